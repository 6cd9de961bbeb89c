#pragma once

#include <QList>
#include <QString>

// What a site road (create, copy, move, import, export) is about to make outside its own
// staging folders: a site's database and account, a site folder, an archive's work folder.
// Each thing is written down in the data folder before it is made, and struck off once it is
// either removed again or handed to a registered site. A program that dies midway (killed, or
// the machine stopped) leaves its journal behind, and the next start removes what it names.
//
// Every process keeps one journal file, "<data folder>/journal/<process id>.json", replaced as
// a whole on each change (a new file renamed over the old one), and removed when it is empty.
namespace SiteJournal {

enum class Kind { Database, Path };

struct Entry
{
    qint64 id = 0;
    Kind kind = Kind::Path;
    QString value; // the database (and account) name, or the absolute path of a folder or file
    QString site; // the site it was made for, for the message
};

// The folder of the journals.
QString folder();

// Writes the entry into this process's journal before the thing is made; its id, or 0 when the
// journal could not be written (the work goes on: the journal only serves a later recovery).
qint64 record(Kind kind, const QString &value, const QString &site);
// Strikes an entry off: what it names was removed, or now belongs to a registered site.
void forget(qint64 id);
// The entries of this process's journal.
QList<Entry> entries();

// One entry, struck off when the claim goes (or on release()). Move-only.
class Claim
{
public:
    Claim() = default;
    Claim(Kind kind, const QString &value, const QString &site);
    ~Claim();
    Claim(Claim &&other) noexcept;
    Claim &operator=(Claim &&other) noexcept;
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;

    bool isActive() const { return m_id != 0; }
    QString value() const { return m_value; }
    void release();
    // Leaves the entry in the journal for the next start, which removes what it names.
    void leave() { m_id = 0; }

private:
    qint64 m_id = 0;
    QString m_value;
};

// The journal a program left that no longer runs.
struct Leftover
{
    QString file;
    qint64 pid = 0;
    QList<Entry> entries;
};

// The journals of programs that no longer run (a process gone for certain; this process's own
// file only when it has written none in this run, i.e. a file of an earlier program that had
// the same process id).
QList<Leftover> leftovers();
// Keeps of a dead journal only the entries still to remove; the file goes when none remain.
bool keepOnly(const Leftover &journal, const QList<Entry> &remaining);

// The topmost folder of path that does not exist yet (what mkpath would make first); "" when
// path exists.
QString firstMissing(const QString &path);

} // namespace SiteJournal
