#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// What a site road (create, copy, move, import, export) is about to make outside what it keeps:
// a site's database and account, a site folder, the entries it puts into a folder that existed,
// a work folder or file. Each thing is written down in the data folder before it is made, and
// struck off once it is either removed again or handed to a registered site. A program that dies
// midway (killed, or the machine stopped) leaves its journal behind, and the next start removes
// what it names.
//
// Every process keeps one journal file in "<data folder>/journal", which it holds locked (flock)
// from the moment it makes it: a journal is live exactly while a process holds that lock, in
// whatever pid namespace or container the process runs. Changes are appended one line each, so
// a process killed midway leaves whole lines behind; the file goes when nothing is left in it.
// Journals are only read and written in a data folder and journal folder that belong to the
// account the program runs as and that no one else can write.
namespace SiteJournal {

enum class Kind {
    Database, // a database and its account, named by the site road
    Work, // a work folder or file below the stack's or the data folder's temporary folder
    SiteRoot, // a folder the road made for a site (the topmost one it made)
    Placed, // entries the road puts into a folder that existed: the folder, and their names
    // A registered site a road takes away (the old site of a move, or a site removed): its
    // root, database and record's name, and where its successor stands ("" for a removal).
    // Until the road marks it as being removed, the site is put back whole; after that, its
    // removal is finished.
    Removal,
    // The root the destination check made for a new site (it did not exist): removed when it
    // holds no files once what the road placed in it is gone, and no registered site has it.
    Destination,
    // The server configuration is being installed with a new site (value: its root) before the
    // registry names it: when the registry does not, the configuration is installed again.
    Install,
    // A web server reload is owed (value: the server configuration it is to take): from before
    // the configuration of a road is installed until the reload was asked for and answered. A
    // start after a stop asks for it.
    Reload,
    // A removed site's database and account (value: their name), owed a drop the road could not
    // make (the database server did not answer): dropped by the next start while no registered
    // site names it, and the user told so.
    Drop,
    // A site a road registered and had the web server serve (value: its root; the identity of
    // the folder the road held there; its database), from before the reload until the road found
    // the path still leading to that folder. A start after a stop checks it as the road would
    // have: a root lost meanwhile takes the site out of the registry and the server
    // configuration, and its database goes unless the road was to keep it.
    Served,
    Unknown, // anything else a journal may hold: never acted on
};

struct Entry
{
    qint64 id = 0;
    Kind kind = Kind::Unknown;
    QString value; // the database name, or the absolute path without links
    QStringList names; // Placed: the entries of the folder
    QString site; // the site it was made for, for the message (Removal: the one taken away)
    QString database; // Removal: the site's database and account
    QString successor; // Removal: the root of the site that takes its place
    bool removing = false; // Removal: past the point where the site could be put back
    bool keepFolder = false; // Removal: the site's folder stays (only its record and database go)
    bool keepDatabase = false; // Served: the database stays, should the root be lost
    // The file system identity of the thing once it was made (of the folder for Placed); 0 when
    // the road died before it could note it.
    quint64 device = 0;
    quint64 inode = 0;
    bool hasIdentity() const { return inode != 0; }
};

// The folder of the journals.
QString folder();

// One entry, written into this process's journal before the thing is made, and struck off when
// the claim goes (or on release()). Move-only. A claim whose journal could not be written is
// inactive; the work goes on, since the journal only serves a later recovery.
class Claim
{
public:
    Claim() = default;
    Claim(Kind kind, const QString &value, const QString &site,
          const QStringList &names = QStringList());
    // The removal of the registered site name: its root (whose identity is noted now), its
    // database, and the root of the site that replaces it ("" when none does). With keepFolder,
    // finishing the removal leaves the folder where it is.
    static Claim removal(const QString &name, const QString &root, const QString &database,
                         const QString &successor, bool keepFolder = false);
    // The site name registered at root and served, whose root folder, as the road holds it, is
    // the one of device and inode; with keepDatabase its database stays should that be lost.
    static Claim served(const QString &name, const QString &root, quint64 device, quint64 inode,
                        const QString &database, bool keepDatabase);
    ~Claim();
    Claim(Claim &&other) noexcept;
    Claim &operator=(Claim &&other) noexcept;
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;

    bool isActive() const { return m_id != 0; }
    // The path or name as written into the journal (a path without links in its folders).
    QString value() const { return m_value; }
    // Notes the identity of what the claim names, now that it is made.
    void made();
    // Notes (on the disk before it returns) that the road removes what a Removal names from now
    // on: a start after a stop finishes the removal instead of putting the site back.
    void removing();
    void release();
    // Leaves the entry in the journal for the next start, which removes what it names.
    void leave() { m_id = 0; }

private:
    qint64 m_id = 0;
    QString m_value;
};

// Makes "<parent>/<prefix><six random characters>" as a new folder (mode 0700) or file (mode
// given, opened for writing with O_EXCL: the descriptor goes to *fd), written into the journal
// before it is made and its identity after: kind Work names the new path, kind Placed the parent
// and the new name. Returns the path, "" (errno set) when nothing could be made.
QString makeFolder(Kind kind, const QString &parent, const QString &prefix, const QString &site,
                   Claim *claim);
QString makeFile(Kind kind, const QString &parent, const QString &prefix, const QString &site,
                 unsigned mode, Claim *claim, int *fd);

// The folder path with no links in it, as the journal writes paths: the real path of the
// nearest existing folder above it, followed by the rest. "" when that cannot be found.
QString withoutLinks(const QString &path);

// The entries of this process's journal, without those whose thing was made and is gone again.
QList<Entry> entries();

// A journal no process holds: taken (locked) by this one until the object goes.
class Leftover
{
public:
    Leftover(Leftover &&other) noexcept;
    ~Leftover();
    QString file() const { return m_file; }
    const QList<Entry> &entries() const { return m_entries; }
    // Strikes an entry off; the file goes when none remain.
    void forget(qint64 id);

private:
    friend std::vector<Leftover> leftovers();
    Leftover() = default;
    QString m_file;
    int m_fd = -1;
    int m_folder = -1;
    QList<Entry> m_entries;
};

// The journals no process holds, each taken by this one (a journal that cannot be trusted, or
// whose lock another process holds, is not among them).
std::vector<Leftover> leftovers();

// The topmost folder of path that does not exist yet (what mkpath would make first); "" when
// path exists.
QString firstMissing(const QString &path);

} // namespace SiteJournal
