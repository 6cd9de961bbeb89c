/*
 * Keeps a record that survives a crash of what site operations make or are about to remove, so
 * that a later run can find what a stopped process left behind. Each Claim records an entry as a
 * synced "add" line in this process's journal file, which stays locked with flock while it is
 * open. made() and removing() append further lines, and release or destruction appends a "drop"
 * line; once a journal holds no entry, its file is removed and its lock goes with it. leftovers()
 * gathers the journals that no live process holds, replays their lines into entries, and keeps
 * each one locked while its Leftover lives. In-process state sits behind one recursive mutex, and
 * entries whose made item has since vanished are pruned before each record and each listing.
 */
#include "SiteJournal.h"

#include "platform/Paths.h"
#include "util/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SiteJournal {

namespace {

// The journal folder, opened only when it and the data folder above it are this account's own
// and no one else's to write: whoever could write there could name anything for removal.
int openJournalFolder(bool create)
{
    const QString shared = platform::Paths::sharedPreferences();
    if (create)
        QDir().mkpath(shared);
    // Each pair names one folder of the chain below the shared-preferences folder together with
    // its mode, and the journal folder is the last of them; create is passed through unchanged.
    return util::OwnFiles::openChain(
        shared, { { ".wrenfieldmoor", 0755 }, { "data", 0755 }, { "journal", 0700 } }, create);
}

// Database and Drop are stored as kind "database"; every other kind, Unknown included, is stored
// as "path".
QString kindName(Kind kind)
{
    return kind == Kind::Database || kind == Kind::Drop ? QStringLiteral("database")
                                                        : QStringLiteral("path");
}

// The role tells kinds apart that share a kind name. Database and Unknown get none, so decode
// reads "database" without a role back as Database.
QString roleName(Kind kind)
{
    switch (kind) {
    case Kind::Work:
        return QStringLiteral("work");
    case Kind::SiteRoot:
        return QStringLiteral("site");
    case Kind::Placed:
        return QStringLiteral("placed");
    case Kind::Removal:
        return QStringLiteral("removal");
    case Kind::Destination:
        return QStringLiteral("destination");
    case Kind::Install:
        return QStringLiteral("install");
    case Kind::Reload:
        return QStringLiteral("reload");
    case Kind::Drop:
        return QStringLiteral("drop");
    case Kind::Served:
        return QStringLiteral("served");
    default:
        return QString();
    }
}

QJsonObject encode(const Entry &e)
{
    QJsonObject o { { QStringLiteral("id"), e.id },
                    { QStringLiteral("kind"), kindName(e.kind) },
                    { QStringLiteral("value"), e.value },
                    { QStringLiteral("site"), e.site } };
    if (!roleName(e.kind).isEmpty())
        o.insert(QStringLiteral("role"), roleName(e.kind));
    if (!e.names.isEmpty())
        o.insert(QStringLiteral("names"), QJsonArray::fromStringList(e.names));
    // Removal and serving fields are written only for their kinds, and the flags only when true,
    // since decode reads a missing flag as false.
    if (e.kind == Kind::Removal) {
        o.insert(QStringLiteral("database"), e.database);
        o.insert(QStringLiteral("successor"), e.successor);
        if (e.keepFolder)
            o.insert(QStringLiteral("keepFolder"), true);
    }
    if (e.kind == Kind::Served) {
        o.insert(QStringLiteral("database"), e.database);
        if (e.keepDatabase)
            o.insert(QStringLiteral("keepDatabase"), true);
    }
    // Device and inode are written as decimal strings because a JSON number is a double and would
    // lose digits above 2^53.
    if (e.hasIdentity()) {
        o.insert(QStringLiteral("device"), QString::number(e.device));
        o.insert(QStringLiteral("inode"), QString::number(e.inode));
    }
    return o;
}

// Accepts both forms, a decimal string as encode writes or a plain JSON number, and reads a
// negative number as 0. For example "9007199254740993" reads back exactly, whereas the number
// 9007199254740993 would come back as 9007199254740992.
quint64 number(const QJsonValue &v)
{
    return v.isString() ? v.toString().toULongLong() : quint64(qMax<qint64>(0, v.toInteger()));
}

// Fields missing from the object read as empty, false or 0. A kind and role pair not listed below
// gives Unknown, and an entry with no value is later dropped by parse.
Entry decode(const QJsonObject &o)
{
    Entry e;
    e.id = o.value(QStringLiteral("id")).toInteger();
    e.value = o.value(QStringLiteral("value")).toString();
    e.site = o.value(QStringLiteral("site")).toString();
    e.database = o.value(QStringLiteral("database")).toString();
    e.successor = o.value(QStringLiteral("successor")).toString();
    e.keepFolder = o.value(QStringLiteral("keepFolder")).toBool();
    e.keepDatabase = o.value(QStringLiteral("keepDatabase")).toBool();
    for (const QJsonValue &n : o.value(QStringLiteral("names")).toArray())
        e.names << n.toString();
    e.device = number(o.value(QStringLiteral("device")));
    e.inode = number(o.value(QStringLiteral("inode")));
    const QString kind = o.value(QStringLiteral("kind")).toString();
    const QString role = o.value(QStringLiteral("role")).toString();
    if (kind == QLatin1String("database") && role == QLatin1String("drop"))
        e.kind = Kind::Drop;
    else if (kind == QLatin1String("database"))
        e.kind = Kind::Database;
    else if (kind == QLatin1String("path") && role == QLatin1String("work"))
        e.kind = Kind::Work;
    else if (kind == QLatin1String("path") && role == QLatin1String("site"))
        e.kind = Kind::SiteRoot;
    else if (kind == QLatin1String("path") && role == QLatin1String("placed"))
        e.kind = Kind::Placed;
    else if (kind == QLatin1String("path") && role == QLatin1String("removal"))
        e.kind = Kind::Removal;
    else if (kind == QLatin1String("path") && role == QLatin1String("destination"))
        e.kind = Kind::Destination;
    else if (kind == QLatin1String("path") && role == QLatin1String("install"))
        e.kind = Kind::Install;
    else if (kind == QLatin1String("path") && role == QLatin1String("reload"))
        e.kind = Kind::Reload;
    else if (kind == QLatin1String("path") && role == QLatin1String("served"))
        e.kind = Kind::Served;
    else
        e.kind = Kind::Unknown;
    return e;
}

// Replays one line onto list. An "entries" object replaces the list whole, "add" appends, "made"
// and "removing" update every entry with the id, and "drop" removes them. Any other op is ignored.
void applyLine(const QJsonObject &o, QList<Entry> &list)
{
    if (o.contains(QStringLiteral("entries"))) {
        // A whole journal in one object.
        list.clear();
        for (const QJsonValue &v : o.value(QStringLiteral("entries")).toArray())
            list << decode(v.toObject());
        return;
    }
    const QString op = o.value(QStringLiteral("op")).toString();
    const qint64 id = o.value(QStringLiteral("id")).toInteger();
    if (op == QLatin1String("add")) {
        list << decode(o.value(QStringLiteral("entry")).toObject());
    } else if (op == QLatin1String("made")) {
        for (Entry &e : list)
            if (e.id == id) {
                e.device = number(o.value(QStringLiteral("device")));
                e.inode = number(o.value(QStringLiteral("inode")));
            }
    } else if (op == QLatin1String("removing")) {
        for (Entry &e : list)
            if (e.id == id)
                e.removing = true;
    } else if (op == QLatin1String("drop")) {
        list.removeIf([id](const Entry &e) { return e.id == id; });
    }
}

// The entries a journal's text leaves: one object, or one change a line (a torn last line, from
// a machine stopped midway, counts for nothing).
QList<Entry> parse(const QByteArray &text)
{
    QList<Entry> list;
    // A journal of a single line is itself one JSON document and is taken here. With two or more
    // lines the whole text is not valid JSON, so each line is read on its own.
    const QJsonDocument whole = QJsonDocument::fromJson(text);
    if (whole.isObject()) {
        applyLine(whole.object(), list);
    } else {
        // A torn line fails to parse and is skipped: an add cut short leaves no entry, and a drop
        // cut short leaves its entry in place.
        for (const QByteArray &line : text.split('\n')) {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                applyLine(doc.object(), list);
        }
    }
    // Entries whose add carried no value, or no entry object at all, count for nothing.
    list.removeIf([](const Entry &e) { return e.value.isEmpty(); });
    return list;
}

// Writes one compact JSON line, looping over short writes and retrying on EINTR; a write of zero
// bytes counts as a failure. With sync, fdatasync must also succeed, so true means the line has
// reached the disk.
bool appendLine(int fd, const QJsonObject &o, bool sync)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return !sync || ::fdatasync(fd) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the journal file name from the folder when it is still the open file.
void unlinkIfSame(int folder, const QString &name, int fd)
{
    struct stat open, named;
    const QByteArray n = QFile::encodeName(name);
    // AT_SYMLINK_NOFOLLOW makes a link now standing under the name compare as itself, so it never
    // matches and nothing is unlinked.
    if (::fstat(fd, &open) == 0
        && ::fstatat(folder, n.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(open, named))
        ::unlinkat(folder, n.constData(), 0);
}

// Draws each character uniformly from the 36 letters and digits; sizeof counts the closing NUL,
// hence the - 1. Eight characters give 36^8, about 2.8e12, possible names.
QString randomText(int count)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < count; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return out;
}

// Reads the identity of the path itself, not of a link's target. On false, device and inode are
// left untouched.
bool identityOf(const QString &path, quint64 *device, quint64 *inode)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

// One journal file of this process, locked while it is open.
struct Journal
{
    QString folderPath; // the journal folder it lies in
    QString name;
    // Descriptor of the journal folder; name is always reached through it with the *at calls.
    int folder = -1;
    // The journal file, opened with O_APPEND and holding the exclusive flock for as long as it
    // stays open.
    int fd = -1;
    // What the journal still holds; kept in step with the lines written to fd.
    QList<Entry> entries;
};

struct State
{
    // Recursive because record and entries prune while holding the lock, and the forget that prune
    // calls takes the lock again.
    std::recursive_mutex mutex;
    QList<Journal> journals; // the last one is where new entries go while its folder is current
    // Ids count up from 1 across all journals of the process, so 0 can stand for "not recorded".
    qint64 lastId = 0;
    pid_t pid = 0; // the process whose journals these are
};

void close(Journal &j)
{
    if (j.fd >= 0)
        ::close(j.fd);
    if (j.folder >= 0)
        ::close(j.folder);
    // Reset to -1 so a second close does nothing.
    j.fd = j.folder = -1;
}

// Never destroyed: claims held by objects that outlive everything else still find it.
State &state()
{
    static State *s = new State;
    if (s->pid != ::getpid()) {
        // A child forked from the process that holds these journals: they stay its parent's
        // (closing the copies leaves the parent's locks alone), and the child keeps its own.
        for (Journal &j : s->journals)
            close(j);
        s->journals.clear();
        s->pid = ::getpid();
    }
    return *s;
}

// A new journal file in the current journal folder, made and locked; false when the folder
// cannot be trusted or nothing can be written there.
bool openJournal(Journal &j)
{
    // The path is taken before the folder is opened; currentJournal compares it with folder() to
    // tell whether this journal is still the current one.
    j.folderPath = folder();
    j.folder = openJournalFolder(true);
    if (j.folder < 0)
        return false;
    // Up to 20 names are tried. O_EXCL with O_NOFOLLOW never reuses or follows anything already
    // under the name; EEXIST draws a new name, and any other error ends the attempts.
    for (int attempt = 0; attempt < 20; ++attempt) {
        j.name = QString::number(::getpid()) + QLatin1Char('-') + randomText(8)
            + QStringLiteral(".json");
        const QByteArray n = QFile::encodeName(j.name);
        const int fd
            = ::openat(j.folder, n.constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // Another start may have taken the new, empty file for a leftover before the lock was
        // ours (it would remove it): then a new one.
        struct stat open, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &open) == 0
            && ::fstatat(j.folder, n.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(open, named)) {
            j.fd = fd;
            return true;
        }
        ::close(fd);
    }
    // Also closes the folder descriptor opened above.
    close(j);
    return false;
}

Journal *currentJournal(State &s)
{
    // The newest journal is reused while the journal folder's path is unchanged. Otherwise a new
    // journal is opened in the current folder and appended, and older journals stay open until
    // their entries are dropped.
    if (!s.journals.isEmpty() && s.journals.last().folderPath == folder())
        return &s.journals.last();
    Journal j;
    if (!openJournal(j))
        return nullptr;
    s.journals << j;
    return &s.journals.last();
}

void dropFrom(State &s, qsizetype index, qint64 id)
{
    Journal &j = s.journals[index];
    // Returns with nothing written when this journal did not hold the id.
    if (j.entries.removeIf([id](const Entry &e) { return e.id == id; }) == 0)
        return;
    if (j.entries.isEmpty()) {
        // Nothing left: the file goes, and with it the lock.
        unlinkIfSame(j.folder, j.name, j.fd);
        close(j);
        s.journals.removeAt(index);
        return;
    }
    // The drop line is not synced, so if a crash loses it the entry is read back from the file as
    // still open.
    appendLine(j.fd,
               QJsonObject { { QStringLiteral("op"), QStringLiteral("drop") },
                             { QStringLiteral("id"), id } },
               false);
}

void forget(qint64 id)
{
    // Id 0, from a failed record or a released claim, is ignored. The scan stops at the first
    // journal holding the id, since dropFrom may remove that journal from the list.
    if (id == 0)
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (qsizetype i = 0; i < s.journals.size(); ++i)
        for (const Entry &e : std::as_const(s.journals[i].entries))
            if (e.id == id) {
                dropFrom(s, i, id);
                return;
            }
}

// Strikes off what was made and is gone again: nothing is left of it to recover.
void prune(State &s)
{
    // Ids are gathered first and dropped afterwards, because forget can remove a journal from
    // s.journals while the loop is walking it.
    QList<qint64> gone;
    for (const Journal &j : std::as_const(s.journals))
        for (const Entry &e : j.entries) {
            // Only work folders, site roots and destinations with a noted identity are checked. If
            // the path is gone, or now holds another file with a different device or inode, the
            // entry is struck off.
            if ((e.kind != Kind::Work && e.kind != Kind::SiteRoot && e.kind != Kind::Destination)
                || !e.hasIdentity())
                continue;
            quint64 device = 0, inode = 0;
            if (!identityOf(e.value, &device, &inode) || device != e.device || inode != e.inode)
                gone << e.id;
        }
    for (const qint64 id : std::as_const(gone))
        forget(id);
}

qint64 record(Entry e)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Prunes first, then writes a synced "add" line and keeps the entry in memory only after the
    // write succeeds. Returns 0 when no journal could be opened or written.
    prune(s);
    Journal *j = currentJournal(s);
    if (!j)
        return 0;
    // The id is used up even when the write fails, so no id is ever given out twice.
    e.id = ++s.lastId;
    if (!appendLine(j->fd,
                    QJsonObject { { QStringLiteral("op"), QStringLiteral("add") },
                                  { QStringLiteral("entry"), encode(e) } },
                    true)) {
        // A journal opened only for this entry and left empty is removed again, so leftovers finds
        // no empty file.
        if (j->entries.isEmpty()) {
            unlinkIfSame(j->folder, j->name, j->fd);
            close(*j);
            s.journals.removeLast();
        }
        return 0;
    }
    j->entries << e;
    return e.id;
}

void noteMade(qint64 id, const QString &path)
{
    if (id == 0)
        return;
    quint64 device = 0, inode = 0;
    // The identity is read before locking and through lstat, so a link is recorded as itself. A
    // path that cannot be read leaves the entry as it was.
    if (!identityOf(path, &device, &inode))
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (Journal &j : s.journals)
        for (Entry &e : j.entries)
            if (e.id == id) {
                e.device = device;
                e.inode = inode;
                // Synced, so the identity is on disk to compare against after a crash.
                appendLine(j.fd,
                           QJsonObject { { QStringLiteral("op"), QStringLiteral("made") },
                                         { QStringLiteral("id"), id },
                                         { QStringLiteral("device"), QString::number(device) },
                                         { QStringLiteral("inode"), QString::number(inode) } },
                           true);
                return;
            }
}

void noteRemoving(qint64 id)
{
    // Marks the entry in memory and on disk with a synced "removing" line; an id that no journal
    // holds is ignored.
    if (id == 0)
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (Journal &j : s.journals)
        for (Entry &e : j.entries)
            if (e.id == id) {
                e.removing = true;
                appendLine(j.fd,
                           QJsonObject { { QStringLiteral("op"), QStringLiteral("removing") },
                                         { QStringLiteral("id"), id } },
                           true);
                return;
            }
}

QString makeItem(Kind kind, const QString &parent, const QString &prefix, const QString &site,
                 bool isFolder, unsigned mode, Claim *claim, int *fd)
{
    // Makes a uniquely named folder or file below parent, with the links in parent resolved.
    // Returns the path, or "" with errno set.
    const QString base = withoutLinks(parent);
    // A missing parent, or one that is not a folder, fails with ENOENT.
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        errno = ENOENT;
        return QString();
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix + randomText(6);
        const QString path = base + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        // A name already taken, even by a dangling link, is skipped without a creation attempt.
        if (::lstat(native.constData(), &st) == 0)
            continue;
        // The claim is recorded before the item exists, so a crash between the two still leaves
        // the name in the journal. A Placed claim records the parent folder, with the new name in
        // names.
        Claim c
            = kind == Kind::Placed ? Claim(kind, base, site, { name }) : Claim(kind, path, site);
        int made = -1;
        if (isFolder) {
            // Folders are always made 0700; mode applies only to files.
            made = ::mkdir(native.constData(), 0700);
        } else {
            made = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
            // The open descriptor goes to the caller, who must close it.
            if (made >= 0)
                *fd = made;
        }
        if (made < 0) {
            const int err = errno;
            c.release();
            // EEXIST means something took the name between the lstat and the creation, so another
            // name is tried; any other failure has already released the claim.
            if (err == EEXIST)
                continue;
            errno = err;
            return QString();
        }
        // Other kinds note the new item's device and inode at once. A Placed claim already carries
        // the parent's identity from its constructor.
        if (kind != Kind::Placed)
            c.made();
        *claim = std::move(c);
        return path;
    }
    // When all 100 names were taken, the failure is reported as EEXIST.
    errno = EEXIST;
    return QString();
}

} // namespace

QString folder()
{
    return platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor/data/journal");
}

Claim::Claim(Kind kind, const QString &value, const QString &site, const QStringList &names)
{
    Entry e;
    e.kind = kind;
    // Database and Drop values are kept as given, while paths have their links resolved. An empty
    // resolved path records nothing and leaves the claim with id 0, but m_value still keeps the
    // given value.
    e.value = kind == Kind::Database || kind == Kind::Drop ? value : withoutLinks(value);
    e.site = site;
    e.names = names;
    if (kind == Kind::Placed)
        identityOf(e.value, &e.device, &e.inode);
    m_value = e.value.isEmpty() ? value : e.value;
    if (!e.value.isEmpty())
        m_id = record(e);
}

Claim Claim::removal(const QString &name, const QString &root, const QString &database,
                     const QString &successor, bool keepFolder)
{
    Claim c;
    // An empty root gives a claim that holds no id.
    if (root.isEmpty())
        return c;
    Entry e;
    e.kind = Kind::Removal;
    e.value = withoutLinks(root);
    e.site = name;
    e.database = database;
    e.successor = successor.isEmpty() ? QString() : withoutLinks(successor);
    e.keepFolder = keepFolder;
    // The root's identity is taken now, as the path stands, and recorded with the entry.
    identityOf(e.value, &e.device, &e.inode);
    c.m_value = e.value.isEmpty() ? root : e.value;
    if (!e.value.isEmpty())
        c.m_id = record(e);
    return c;
}

Claim Claim::served(const QString &name, const QString &root, quint64 device, quint64 inode,
                    const QString &database, bool keepDatabase)
{
    Claim c;
    Entry e;
    e.kind = Kind::Served;
    e.value = withoutLinks(root);
    e.site = name;
    e.database = database;
    e.keepDatabase = keepDatabase;
    e.device = device;
    e.inode = inode;
    c.m_value = e.value.isEmpty() ? root : e.value;
    // Recorded only when the resolved root is non-empty and the given device and inode pass
    // hasIdentity; otherwise the claim holds no id.
    if (!e.value.isEmpty() && e.hasIdentity())
        c.m_id = record(e);
    return c;
}

Claim::~Claim()
{
    release();
}

Claim::Claim(Claim &&other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_value(std::move(other.m_value))
{ }

Claim &Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        // Any entry this claim held is dropped before the other's is taken over.
        release();
        m_id = std::exchange(other.m_id, 0);
        m_value = std::move(other.m_value);
    }
    return *this;
}

void Claim::made()
{
    noteMade(m_id, m_value);
}

void Claim::removing()
{
    noteRemoving(m_id);
}

void Claim::release()
{
    // The id is set to 0 as it is read, so a second release, or the destructor after release,
    // drops nothing more.
    forget(std::exchange(m_id, 0));
}

QString makeFolder(Kind kind, const QString &parent, const QString &prefix, const QString &site,
                   Claim *claim)
{
    return makeItem(kind, parent, prefix, site, true, 0700, claim, nullptr);
}

QString makeFile(Kind kind, const QString &parent, const QString &prefix, const QString &site,
                 unsigned mode, Claim *claim, int *fd)
{
    return makeItem(kind, parent, prefix, site, false, mode, claim, fd);
}

QString withoutLinks(const QString &path)
{
    // Resolves links in every component except the last, walking up past components that do not
    // exist yet and appending them unchanged. For example, take /a/l/new/x where /a/l links to /b
    // and new is missing: realpath fails on /a/l/new, rest becomes /new/x, realpath(/a/l) gives
    // /b, and the result is /b/new/x.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (clean == QLatin1String("/"))
        return clean;
    // The last component stays as it is: a link there is the thing itself, never its target.
    const qsizetype last = clean.lastIndexOf(QLatin1Char('/'));
    QString p = last == 0 ? QStringLiteral("/") : clean.left(last);
    QString rest = clean.mid(last);
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(p).constData(), resolved)) {
            const QString out = QFile::decodeName(resolved);
            // When the resolved part is the root, rest already begins with '/', so the result is
            // /x rather than //x.
            return (out == QLatin1String("/") ? QString() : out) + rest;
        }
        // Any other error, or failure even at /, gives "".
        if ((errno != ENOENT && errno != ENOTDIR) || p == QLatin1String("/"))
            return QString();
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        rest = p.mid(slash) + rest;
        p = slash == 0 ? QStringLiteral("/") : p.left(slash);
    }
}

QList<Entry> entries()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Returns, after pruning, a copy of the entries of the first open journal whose folder is the
    // current one; journals left in an earlier folder are not included.
    prune(s);
    for (const Journal &j : std::as_const(s.journals))
        if (j.folderPath == folder())
            return j.entries;
    return {};
}

Leftover::Leftover(Leftover &&other) noexcept
    : m_file(std::move(other.m_file))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_folder(std::exchange(other.m_folder, -1))
    , m_entries(std::move(other.m_entries))
{ }

Leftover::~Leftover()
{
    // Closing the file releases the leftover's lock.
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folder >= 0)
        ::close(m_folder);
}

void Leftover::forget(qint64 id)
{
    // A moved-from Leftover, or an id it does not hold, changes nothing.
    if (m_fd < 0 || m_entries.removeIf([id](const Entry &e) { return e.id == id; }) == 0)
        return;
    if (m_entries.isEmpty()) {
        // The file is unlinked while its descriptor stays open, so the lock is held until the
        // Leftover is destroyed.
        unlinkIfSame(m_folder, QFileInfo(m_file).fileName(), m_fd);
        return;
    }
    // The drop line is not synced, as in dropFrom.
    appendLine(m_fd,
               QJsonObject { { QStringLiteral("op"), QStringLiteral("drop") },
                             { QStringLiteral("id"), id } },
               false);
}

std::vector<Leftover> leftovers()
{
    // Returns the journals in the current folder that belong to no live process, each checked,
    // locked, read and held open by its Leftover. Names are sorted, so the order is the same on
    // every run.
    std::vector<Leftover> out;
    const int dirFd = openJournalFolder(false);
    if (dirFd < 0)
        return out;
    const QString path = folder();
    // This process's own journals are live.
    QList<struct stat> own;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        for (const Journal &j : std::as_const(s.journals)) {
            struct stat st;
            if (::fstat(j.fd, &st) == 0)
                own << st;
        }
    }
    // fdopendir is given a duplicate because closedir closes it, and dirFd is still needed below.
    DIR *dir = ::fdopendir(::dup(dirFd));
    QStringList names;
    while (dir) {
        const dirent *d = ::readdir(dir);
        if (!d)
            break;
        const QString name = QFile::decodeName(d->d_name);
        if (name.endsWith(QLatin1String(".json")) && !name.startsWith(QLatin1Char('.')))
            names << name;
    }
    if (dir)
        ::closedir(dir);
    names.sort();
    for (const QString &name : std::as_const(names)) {
        const QByteArray n = QFile::encodeName(name);
        // Appended to (the entries struck off), never written over.
        const int fd = ::openat(dirFd, n.constData(),
                                O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st, named;
        // A single link means the file is not reachable under a second name, and this process's
        // own journals are never taken.
        const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && util::OwnFiles::ownAndPrivate(st) && st.st_nlink == 1
            && std::none_of(own.cbegin(), own.cend(),
                            [&](const struct stat &o) { return sameFile(o, st); });
        // A journal whose lock another process holds is that process's work, wherever it runs.
        if (!trusted || ::flock(fd, LOCK_EX | LOCK_NB) != 0
            || ::fstatat(dirFd, n.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !sameFile(st, named)) {
            ::close(fd);
            continue;
        }
        QByteArray text;
        char buffer[65536];
        for (off_t at = 0;;) {
            // pread reads from offset 0 whatever the descriptor's position. EINTR retries, and an
            // error or the end of the file stops the loop.
            const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer, got);
            at += got;
        }
        // What is struck off goes on a line of its own, also after a torn last line.
        if (!text.isEmpty() && !text.endsWith('\n') && ::write(fd, "\n", 1) != 1) {
            ::close(fd);
            continue;
        }
        Leftover journal;
        journal.m_file = path + QLatin1Char('/') + name;
        journal.m_fd = fd;
        // The Leftover gets its own copy of the folder descriptor, since dirFd is closed when the
        // scan ends.
        journal.m_folder = ::dup(dirFd);
        journal.m_entries = parse(text);
        if (journal.m_entries.isEmpty()) {
            // Nothing in it (a process that ended just as it began one): it goes.
            unlinkIfSame(journal.m_folder, name, fd);
            // Leaving the scope destroys the Leftover, which closes both of its descriptors.
            continue;
        }
        out.push_back(std::move(journal));
    }
    ::close(dirFd);
    return out;
}

QString firstMissing(const QString &path)
{
    // Returns "" when the path exists or is a link, even a dangling one; otherwise the highest
    // missing folder on its way. For example, /a/b/c where /a exists and /a/b does not gives /a/b.
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo::exists(p) || QFileInfo(p).isSymLink())
        return QString();
    while (true) {
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p || QFileInfo::exists(parent))
            return p;
        p = parent;
    }
}

} // namespace SiteJournal
