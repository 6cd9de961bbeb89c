#include "Extends_FolderItem.h"

#include "Extends_String.h"
#include "FolderListing.h"
#include "ShellRunner.h"
#include "SiteJournal.h"
#include "TreeRemoval.h"
#include "TreeWalker.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Extends_FolderItem {

namespace {

// What the space check counts for each entry beyond its size: one block of the file system.
constexpr qint64 DiskBlock = 4096;

QString executableAt(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

bool hasParentStep(const QString &path)
{
    const QStringList parts
        = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QLatin1String(".."));
}

bool isAbsoluteName(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter());
}

QString refusal(const QString &archive, const QString &why)
{
    return QStringLiteral("Error - UnZip refused ") + QFileInfo(archive).fileName()
        + QStringLiteral(": ") + why;
}

// What an archive may ask of the unpack. A WordPress site with years of uploads holds tens of
// thousands of files and a handful of links; these leave room for far more and still keep the
// inspection's lists, the command lines that read the links and the walks over what unzip wrote
// (which hold a descriptor for every folder they are in) within what the program can hold.
constexpr qint64 MaxEntries = 1000000;
constexpr qint64 MaxLinks = 20000;
constexpr qint64 MaxDeclaredBytes = qint64(1) << 40; // 1 TB
constexpr qint64 MaxLinkTarget = PATH_MAX - 1; // the longest target the system writes
constexpr qsizetype MaxDepth = 128; // the parts of an entry's name
// The names one run of unzip reads link targets for: far below what a command line may hold.
constexpr qsizetype LinkReadBytes = 256 << 10;

// The count of entries the listing's header gives, once its second line has arrived; -1 before,
// or when the line gives none.
qint64 listedCount(const QByteArray &head)
{
    const qsizetype first = head.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : head.indexOf('\n', first + 1);
    if (second < 0)
        return -1;
    static const QRegularExpression counted(QStringLiteral("number of entries: (\\d+)$"));
    const QRegularExpressionMatch count
        = counted.match(QString::fromUtf8(head.mid(first + 1, second - first - 1)));
    if (!count.hasMatch())
        return -1;
    // A count too large for a number here is too many.
    bool parsed = false;
    const qint64 n = count.captured(1).toLongLong(&parsed);
    return parsed ? n : LLONG_MAX;
}

struct Listed
{
    QString name;
    qint64 size = 0; // as the listing gives it; -1 when it is beyond what a number here holds
    bool link = false;
};

// One line of the archive's long listing (unzip -Z -s): eight columns without spaces (mode,
// version, system, size, type, method, date, time), one space, then the name as the names-only
// listing gives it, spaces and all. False for a line of another shape.
bool listedEntry(const QString &line, Listed &entry)
{
    qsizetype at = 0;
    QStringView columns[8];
    for (QStringView &column : columns) {
        while (at < line.size() && line.at(at) == QLatin1Char(' '))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line.at(at) != QLatin1Char(' '))
            ++at;
        if (at == start || at >= line.size())
            return false;
        column = QStringView(line).mid(start, at - start);
    }
    entry.name = line.mid(at + 1);
    bool sized = false;
    entry.size = columns[3].toLongLong(&sized);
    if (!sized || entry.size < 0)
        entry.size = -1;
    entry.link = columns[0].startsWith(QLatin1Char('l'));
    return !entry.name.isEmpty();
}

// Whether unzip takes the name, given after the archive, for that one entry: it reads "*",
// "?", "[...]" and "\\" as a pattern, and a leading "-" as an option.
bool plainName(const QString &name)
{
    static const QString special = QStringLiteral("*?[]\\");
    bool plain = !name.startsWith(QLatin1Char('-'));
    for (const QChar c : name)
        plain = plain && !special.contains(c);
    return plain;
}

// Reads the targets of the links (in the listing's order, each with the size the listing gives)
// with as few runs of unzip as the command lines allow: asked for several entries, unzip writes
// them one after the other in the archive's order, which is the listing's, and the sizes cut
// its output apart. False when a run fails or its output is not the sum of the sizes asked for
// (a run that writes more is stopped).
bool readLinkTargets(const QString &tool, const QString &archive, const QList<Listed> &links,
                     QList<QByteArray> &targets)
{
    targets.clear();
    targets.reserve(links.size());
    qsizetype next = 0;
    while (next < links.size()) {
        QStringList arguments { QStringLiteral("-p"), archive };
        qint64 expected = 0;
        qsizetype bytes = 0;
        const qsizetype first = next;
        while (next < links.size() && (next == first || bytes < LinkReadBytes)) {
            arguments << links.at(next).name;
            bytes += links.at(next).name.size() + 1;
            expected += links.at(next).size;
            ++next;
        }
        platform::ProcessRunner read(tool, arguments);
        read.setMergedChannels(false);
        if (!util::ShellRunner::run(read, TimeOut,
                                    [&] { return read.outputBytes().size() <= expected; }))
            return false;
        const QByteArray out = read.outputBytes();
        if (out.size() != expected)
            return false;
        qsizetype at = 0;
        for (qsizetype i = first; i < next; ++i) {
            targets << out.mid(at, links.at(i).size);
            at += links.at(i).size;
        }
    }
    return true;
}

QString unpackedName(QString name);

// Looks at every entry before anything is written, so that no entry can land outside the
// target folder: no absolute names, no ".." steps, and links only to places inside the archive's
// top folder (LinkStaysInside: a link leading out could lead the entries after it, or a later
// reader, out of the folder); and the archive asks no more than the bounds above. "" when the
// archive may be unpacked, else the reason for refusing it. The entries' names go to entries,
// the room they take on disk to unpackedBytes, the sum of the sizes the listing gives them to
// listedBytes, the targets read of the links to linkTargets (when given). One listing gives
// names, sizes and kinds, and one run of the tool reads the links' targets: each run reads the
// archive's whole directory again.
QString inspect(const QString &tool, const QString &archive, QStringList &entries,
                qint64 *unpackedBytes, qint64 *listedBytes,
                QHash<QString, QByteArray> *linkTargets = nullptr)
{
    *unpackedBytes = 0;
    *listedBytes = 0;
    const auto many = [](qint64 n) { return QLocale(QLocale::English).toString(n); };
    platform::ProcessRunner longList(tool, { QStringLiteral("-Z"), QStringLiteral("-s"), archive });
    longList.setMergedChannels(false);
    // Two header lines, the second with the count of entries, then one line per entry: an
    // archive that says it holds too many is refused before its listing is read whole.
    bool tooMany = false;
    const bool listed = util::ShellRunner::run(longList, TimeOut, [&] {
        tooMany = listedCount(longList.outputBytes().left(4096)) > MaxEntries;
        return !tooMany;
    });
    if (tooMany || listedCount(longList.outputBytes().left(4096)) > MaxEntries)
        return refusal(archive,
                       QStringLiteral("it holds more than %1 entries.").arg(many(MaxEntries)));
    if (!listed) {
        platform::ProcessRunner again(tool,
                                      { QStringLiteral("-Z"), QStringLiteral("-s"), archive });
        util::ShellRunner::run(again, TimeOut); // with its complaints, for the message
        return util::ShellRunner::failureText(again);
    }
    const QStringList lines = longList.output().split(QLatin1Char('\n'));
    const qint64 total = listedCount(longList.outputBytes().left(4096));
    if (total < 0 || lines.size() < total + 2)
        return refusal(archive, QStringLiteral("its entries cannot be inspected."));
    QList<Listed> listing(total);
    entries.clear();
    entries.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        Listed &entry = listing[i];
        if (!listedEntry(lines.at(i + 2), entry))
            return refusal(archive, QStringLiteral("its entries cannot be inspected."));
        entries << entry.name;
        if (entry.size < 0 || entry.size > MaxDeclaredBytes - *listedBytes)
            return refusal(archive, QStringLiteral("its entries hold more than 1 TB together."));
        // Every entry takes at least one block on disk.
        *unpackedBytes += (entry.size / DiskBlock + 1) * DiskBlock;
        *listedBytes += entry.size;
    }
    // A name asked for (a link's target below) reads every entry of that name, and the last
    // one unpacked wins: each name must stand for one entry only.
    QSet<QString> seen;
    seen.reserve(entries.size());
    for (const QString &name : std::as_const(entries)) {
        if (seen.contains(name))
            return refusal(
                archive,
                QStringLiteral("entry \"%1\" is in the archive more than once.").arg(name));
        seen.insert(name);
    }

    QList<Listed> links;
    for (const Listed &entry : std::as_const(listing)) {
        const QString &name = entry.name;
        if (isAbsoluteName(name) || hasParentStep(name))
            return refusal(archive,
                           QStringLiteral("entry \"%1\" would be written outside the target "
                                          "folder.")
                               .arg(name));
        if (unpackedName(name).split(QLatin1Char('/'), Qt::SkipEmptyParts).size() > MaxDepth)
            return refusal(archive,
                           QStringLiteral("entry \"%1\" lies more than %2 folders deep.")
                               .arg(name)
                               .arg(MaxDepth));
        if (!entry.link)
            continue;
        if (links.size() == MaxLinks)
            return refusal(archive,
                           QStringLiteral("it holds more than %1 links.").arg(many(MaxLinks)));
        // A link: its content is where it points. Names that unzip would read as a pattern
        // or an option cannot be asked for safely; nor can a target be empty.
        if (!plainName(name) || entry.size == 0)
            return refusal(
                archive, QStringLiteral("link \"%1\" points outside the target folder.").arg(name));
        if (entry.size > MaxLinkTarget)
            return refusal(archive,
                           QStringLiteral("link \"%1\" points to a path longer than %2 bytes.")
                               .arg(name)
                               .arg(MaxLinkTarget));
        links << entry;
    }
    QList<QByteArray> targets;
    if (!readLinkTargets(tool, archive, links, targets))
        return refusal(archive, QStringLiteral("its links cannot be read."));
    if (linkTargets) {
        for (qsizetype i = 0; i < links.size(); ++i)
            linkTargets->insert(links.at(i).name, targets.at(i));
    }
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QString &name = links.at(i).name;
        // The archive's entries begin with its top folder: the link stays inside that.
        const qsizetype slash = unpackedName(name).indexOf(QLatin1Char('/'));
        const QString place = slash < 0 ? unpackedName(name) : unpackedName(name).mid(slash + 1);
        if (!LinkStaysInside(place, QString::fromUtf8(targets.at(i))))
            return refusal(
                archive, QStringLiteral("link \"%1\" points outside the target folder.").arg(name));
    }
    return {};
}

// An entry's name as unzip writes it below the target. An archiver on Windows may write "\\"
// between the parts of a name; unzip turns it into "/".
QString unpackedName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// Whether every entry of the archive is now in the folder.
bool allUnpacked(const QStringList &entries, const QString &folder)
{
    for (const QString &entry : entries) {
        const QString name = unpackedName(entry);
        if (name.isEmpty())
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) != 0)
            return false;
    }
    return true;
}

// The bytes the process has handed to write() so far (its own messages included); -1 when the
// system does not tell.
qint64 bytesWrittenBy(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (pid <= 0 || !io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The free space of the file system that holds path (or would hold it, when it does not exist
// yet); -1 when it cannot be told.
qint64 freeSpace(const QString &path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(p) && QFileInfo(p).absolutePath() != p)
        p = QFileInfo(p).absolutePath();
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(p).constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20) + QStringLiteral(" MB");
}

// What an unpack left in its own folder, seen in one walk that follows no link: the bytes its
// files and links hold, what macOS archivers leave behind in the folder the clean-up works in
// (as the purges find them), and the first link that leads out of the archive's top folder.
// The walk also takes from every file and folder what the archive may not give: write for
// others, and the set-user-ID and set-group-ID bits (unzip keeps the archive's modes).
struct Unpacked
{
    qint64 bytes = 0;
    QString macFolder; // the "__MACOSX" folder at the top of the clean-up folder
    QStringList desktopFiles; // every ".DS_Store" below the clean-up folder, outside macFolder
    QString linkOut; // the name below the unpack folder of a link that leads out
};

constexpr mode_t Withheld = S_IWOTH | S_ISUID | S_ISGID;

bool isNamed(const char *entry, QLatin1String name)
{
    // Cheap on the bytes first; the names then compare as the purges compare them.
    const size_t length = std::strlen(entry);
    if (length < size_t(name.size()) || length > 4 * size_t(name.size()))
        return false;
    return QFile::decodeName(entry).compare(name, Qt::CaseInsensitive) == 0;
}

// The walk over the unpack folder work (util::TreeWalker, held folders, no link followed),
// whose clean-up folder is cleanUp (work itself or one of its folders). Nothing but unzip, which
// has ended, writes in the unpack folder, which no other account may enter: what was seen of an
// entry stays true while the walk acts on it. A folder that cannot be read or a mode that
// cannot be set stops the walk, which then tells nothing.
class UnpackedWalk : public util::TreeWalker::Visitor
{
public:
    UnpackedWalk(const QString &work, const QString &cleanUp)
        : m_work(work)
    {
        // The clean-up folder is work itself, or one of work's own folders, whose entries then
        // walk as its top.
        const bool here = cleanUp == work;
        m_in.push_back({ here, here });
        if (!here)
            m_cleanUpName = QFile::encodeName(QFileInfo(cleanUp).fileName()).toStdString();
    }

    Unpacked seen;

    using Go = util::TreeWalker::Go;
    using Place = util::TreeWalker::Place;

    Go enter(const Place &at, int fd) override
    {
        const In in = m_in.back();
        const char *name = at.entry.name.c_str();
        const bool mac = in.cleanUp && in.top && isNamed(name, QLatin1String("__MACOSX"));
        if (mac)
            seen.macFolder = path(at);
        const bool entersCleanUp
            = at.depth == 0 && !m_cleanUpName.empty() && at.entry.name == m_cleanUpName;
        const mode_t kept = at.entry.st.st_mode & 07777 & ~Withheld;
        if (kept != (at.entry.st.st_mode & 07777) && ::fchmod(fd, kept) != 0)
            return Go::Stop;
        m_in.push_back({ (in.cleanUp && !mac) || entersCleanUp, entersCleanUp });
        return Go::Into;
    }

    bool leave(const Place &, int) override
    {
        m_in.pop_back();
        return true;
    }

    bool other(const Place &at) override
    {
        const struct stat &st = at.entry.st;
        const char *name = at.entry.name.c_str();
        seen.bytes += st.st_size;
        const mode_t kept = st.st_mode & 07777 & ~Withheld;
        if (S_ISLNK(st.st_mode)) {
            // The link as unzip wrote it, held to the rule its listing was checked by.
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(at.folder, name, target.data(), size_t(target.size()));
            const QString below = QFile::decodeName(QByteArray::fromStdString(at.below));
            const qsizetype slash = below.indexOf(QLatin1Char('/'));
            if (seen.linkOut.isEmpty()
                && (n < 0
                    || !LinkStaysInside(slash < 0 ? below : below.mid(slash + 1),
                                        QFile::decodeName(target.left(n)))))
                seen.linkOut = below;
        } else if (kept != (st.st_mode & 07777) && ::fchmodat(at.folder, name, kept, 0) != 0) {
            return false;
        }
        if (!m_in.back().cleanUp || !isNamed(name, QLatin1String(".DS_Store")))
            return true;
        // A link counts as a file unless it leads to a folder.
        struct stat led;
        if (S_ISLNK(st.st_mode) && ::fstatat(at.folder, name, &led, 0) == 0 && S_ISDIR(led.st_mode))
            return true;
        seen.desktopFiles << path(at);
        return true;
    }

    bool unopened(const Place &, util::TreeWalker::Unopened, int) override { return false; }
    bool unlisted(const std::string &, int) override { return false; }

private:
    // Whether the folder walked lies in the clean-up folder, and whether it is that folder.
    struct In
    {
        bool cleanUp;
        bool top;
    };

    QString path(const Place &at) const
    {
        return m_work + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(at.below));
    }

    QString m_work;
    std::string m_cleanUpName; // the clean-up folder's name among work's own, when not work
    std::vector<In> m_in; // for each folder on the way down, the last the one walked
};

std::optional<Unpacked> walkUnpacked(const QString &work, const QString &cleanUp)
{
    const util::HeldFd top(
        ::open(QFile::encodeName(work).constData(), util::TreeWalker::FolderFlags));
    if (!top.ok())
        return std::nullopt;
    UnpackedWalk walk(work, cleanUp);
    if (!util::TreeWalker().walk(top.get(), walk))
        return std::nullopt;
    return walk.seen;
}

// Removes a folder of the unpack's or the packing's own and everything in it, a held folder at
// a time, never following a link. What cannot be removed stays.
void removeOwnFolder(const QString &folder)
{
    TreeRemoval::removeItem(folder);
}

// Makes the folder and the folders above it that are missing, none of them writable by others
// whatever the umask lets through.
void makeFolders(const QString &folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (QFileInfo::exists(folder) || parent == folder)
        return;
    makeFolders(parent);
    ::mkdir(QFile::encodeName(folder).constData(), 0755);
}

// Moves every entry of the held folder from into the held folder to (at path), as unzip's "-o"
// would have written them there: a folder meets a real folder of its name by moving its own
// entries into it; anything else takes the place of what has its name there, a file or a link
// that is never followed. Walked with util::TreeWalker: every folder of both is held, and an
// entry is moved from the held folder it is in into the held folder it goes to.
class MoveInto : public util::TreeWalker::Visitor
{
public:
    MoveInto(int to, const QByteArray &path)
        : m_path(path)
    {
        m_to.emplace_back(::dup(to));
    }

    QByteArray failed; // the path of what could not be moved

    using Go = util::TreeWalker::Go;
    using Place = util::TreeWalker::Place;

    Go enter(const Place &at, int) override
    {
        struct stat there;
        const char *name = at.entry.name.c_str();
        if (::fstatat(to(), name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
            util::HeldFd into(::openat(to(), name, util::TreeWalker::FolderFlags));
            if (!into.ok()) {
                fail(at);
                return Go::Stop;
            }
            m_to.push_back(std::move(into));
            return Go::Into;
        }
        // A folder does not take the place of a file in one step.
        const bool exists = ::fstatat(to(), name, &there, AT_SYMLINK_NOFOLLOW) == 0;
        if ((exists && ::unlinkat(to(), name, 0) != 0)
            || ::renameat(at.folder, name, to(), name) != 0) {
            fail(at);
            return Go::Stop;
        }
        return Go::PassOver;
    }

    bool leave(const Place &, int) override
    {
        m_to.pop_back();
        return true;
    }

    bool other(const Place &at) override
    {
        struct stat there;
        const char *name = at.entry.name.c_str();
        // A file does not take the place of a folder.
        if ((::fstatat(to(), name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode))
            || ::renameat(at.folder, name, to(), name) != 0)
            return fail(at);
        return true;
    }

    bool unopened(const Place &at, util::TreeWalker::Unopened, int) override { return fail(at); }
    bool unlisted(const std::string &below, int) override
    {
        failed = below.empty() ? m_path : m_path + '/' + QByteArray::fromStdString(below);
        return false;
    }

private:
    int to() const { return m_to.back().get(); }

    bool fail(const Place &at)
    {
        failed = m_path + '/' + QByteArray::fromStdString(at.below);
        return false;
    }

    QByteArray m_path;
    std::vector<util::HeldFd> m_to; // the folders moved into on the way down, the last the deepest
};

bool moveInto(int from, int to, const QByteArray &path, QByteArray *failed)
{
    MoveInto move(to, path);
    const bool moved = util::TreeWalker().walk(from, move);
    *failed = move.failed;
    return moved;
}

} // namespace

bool LinkStaysInside(const QString &place, const QString &target)
{
    if (target.isEmpty() || isAbsoluteName(target))
        return false;
    // An archive made on Windows may part names with "\\": counted as a part here, so such a
    // name is never taken for less than it may climb.
    const auto parts = [](const QString &path) {
        QStringList kept;
        for (const QString &part :
             QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
            if (!part.isEmpty() && part != QLatin1String("."))
                kept << part;
        return kept;
    };
    const QStringList at = parts(place);
    if (at.contains(QLatin1String("..")))
        return false;
    const qsizetype depth = at.size() - 1; // the folders between the root and the link
    qsizetype up = 0;
    bool named = false;
    for (const QString &part : parts(target)) {
        if (part != QLatin1String("..")) {
            named = true;
        } else if (named || ++up > depth) {
            // A ".." after a name would climb out of whatever that name leads to.
            return false;
        }
    }
    return true;
}

namespace {

// Drops the links below the walked folder (at path) that lead out of it, in the order of the
// program's listings.
class LinksLeadingOut : public util::TreeWalker::Visitor
{
public:
    explicit LinksLeadingOut(const QString &folder)
        : m_folder(folder)
    { }

    QStringList dropped;
    QString unseen; // the first place a link leading out may still be, and why

    bool other(const util::TreeWalker::Place &at) override
    {
        if (!at.entry.isLink())
            return true;
        const char *name = at.entry.name.c_str();
        const QString place = QFile::decodeName(QByteArray::fromStdString(at.below));
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(at.folder, name, target.data(), size_t(target.size()));
        if (n >= 0 && LinkStaysInside(place, QFile::decodeName(target.left(n))))
            return true;
        if (::unlinkat(at.folder, name, 0) == 0)
            dropped << m_folder + QLatin1Char('/') + place;
        else if (errno != ENOENT)
            note(at.below,
                 QStringLiteral(" could not be removed (") + systemText(errno) + QLatin1Char(')'));
        return true;
    }

    bool unopened(const util::TreeWalker::Place &at, util::TreeWalker::Unopened why,
                  int err) override
    {
        note(at.below,
             why == util::TreeWalker::Unopened::KeptChanging
                 ? QStringLiteral(" kept changing while it was looked through")
                 : QStringLiteral(" could not be read (") + systemText(err) + QLatin1Char(')'));
        return true;
    }

    bool unlisted(const std::string &below, int err) override
    {
        note(below, QStringLiteral(" could not be read (") + systemText(err) + QLatin1Char(')'));
        return true;
    }

    void lostWayUp(const std::string &below, int) override
    {
        note(below, QStringLiteral(" was moved while it was looked through"));
    }

private:
    static QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

    void note(const std::string &below, const QString &what)
    {
        if (unseen.isEmpty())
            unseen = ShellSafePath(m_folder + QLatin1Char('/')
                                   + QFile::decodeName(QByteArray::fromStdString(below)))
                + what;
    }

    QString m_folder;
};

} // namespace

QStringList DropLinksLeadingOut(const QString &folder, QString *why)
{
    const util::HeldFd top(
        ::open(QFile::encodeName(folder).constData(), util::TreeWalker::FolderFlags));
    if (!top.ok()) {
        *why = ShellSafePath(folder) + QStringLiteral(" could not be read (")
            + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
        return {};
    }
    LinksLeadingOut links(folder);
    // As deep as the tree goes: a link below the walk's reach would travel with the rest.
    util::TreeWalker(util::TreeWalker::Order::Fixed, INT_MAX).walk(top.get(), links);
    *why = links.unseen;
    return links.dropped;
}

QString ZipTool()
{
    const QString stackTool = executableAt(platform::Paths::fromWindows(
        QStringLiteral("C:\\xampplite\\qj-plugins\\qj-cli\\platform\\win32\\cygwin\\bin\\zip")));
    return stackTool.isEmpty() ? platform::ProcessRunner::findProgram(QStringLiteral("zip"))
                               : stackTool;
}

QString UnzipTool()
{
    const QString stackTool = executableAt(
        platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\all\\bin\\unzip")));
    return stackTool.isEmpty() ? platform::ProcessRunner::findProgram(QStringLiteral("unzip"))
                               : stackTool;
}

QString UnZip(const QString &archive, const QString &dest)
{
    const QFileInfo fi(archive);
    const QString name = fi.fileName();
    const QString extension = name.contains(QLatin1Char('.'))
        ? Extends_String::GetRightMost(name, QStringLiteral("."))
        : name;
    if (extension.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        throw platform::RuntimeError(80804,
                                     name + QStringLiteral(" is not a properly named .zip file."));
    const QString tool = UnzipTool();
    if (tool.isEmpty())
        throw platform::RuntimeError(80803, QStringLiteral("Missing unzip.exe dependency file."));

    const QString result = dest.isEmpty() ? fi.absolutePath() : dest;
    const QString target
        = Extends_String::StripLastSlashKeepRoot(QFileInfo(result).absoluteFilePath());
    const QString archivePath = fi.absoluteFilePath();

    QStringList entries;
    qint64 unpacked = 0;
    qint64 listed = 0;
    const QString refused = inspect(tool, archivePath, entries, &unpacked, &listed);
    if (!refused.isEmpty()) {
        sResult = refused;
        return result;
    }
    // An archive that cannot fit is refused before a byte is written: unpacking it would fill
    // the disk and fail midway.
    const qint64 available = freeSpace(target);
    if (available >= 0 && unpacked > available) {
        sResult
            = refusal(archivePath,
                      QStringLiteral("it unpacks to %1, but %2 has only %3 free.")
                          .arg(megabytes(unpacked), ShellSafePath(target), megabytes(available)));
        return result;
    }

    // unzip writes into a folder of its own inside the target, which no other account may
    // enter: the archive's modes (write for others among them) are set there before anything
    // is reachable, and only what passed the walk below moves into the target. The folder is in
    // the site journal before it is made: a program that dies meanwhile leaves it to the next
    // start.
    const bool targetWasThere = QFileInfo::exists(target);
    makeFolders(target);
    SiteJournal::Claim claim;
    const QString work = SiteJournal::makeFolder(SiteJournal::Kind::Placed, target,
                                                 QStringLiteral(".wfm-unzip-"), QString(), &claim);
    if (work.isEmpty()) {
        if (!targetWasThere)
            QDir().rmdir(target);
        sResult = QStringLiteral("Error - unable to write in ") + ShellSafePath(target);
        return result;
    }
    const auto leave = [&](const QString &why) {
        removeOwnFolder(work);
        claim.release();
        if (!targetWasThere)
            QDir().rmdir(target);
        sResult = why;
        return result;
    };
    const QString overrun
        = refusal(archivePath,
                  QStringLiteral("its entries hold more than the %1 its listing gives; "
                                 "unpacking was stopped and what it wrote was removed.")
                      .arg(megabytes(listed)));

    // The listing is the archive's own word, and an entry may hold far more than it says: the
    // unpack is stopped as soon as unzip has written more than the listing gives (with room
    // for its own messages), and what it wrote is taken away again.
    platform::ProcessRunner runner(
        tool,
        { QStringLiteral("-q"), QStringLiteral("-o"), archivePath, QStringLiteral("-d"), work });
    runner.setWorkingDirectory(fi.absolutePath());
    const qint64 writeLimit = listed + (64 << 10) + 256 * qint64(entries.size());
    bool overran = false;
    bool ok = util::ShellRunner::run(runner, TimeOut, [&] {
        overran = bytesWrittenBy(runner.processId()) > writeLimit;
        return !overran;
    });
    if (overran)
        return leave(overrun);
    // Exit code 1 is unzip's warning (such as names with "\\" separators): the unpack counts
    // when every entry arrived, and the warning is no failure to report.
    QString output = ok ? runner.output() : util::ShellRunner::failureText(runner);
    if (!ok && runner.outcome() == platform::ProcessRunner::Outcome::Finished
        && runner.exitCode() == 1 && allUnpacked(entries, work)) {
        ok = true;
        output.clear();
    }
    if (!ok)
        return leave(output);

    // The clean-up works in the folder named like the archive when the archive held one; a
    // name such as "..zip" or "...zip" names no folder below the unpack folder, and the
    // clean-up never reaches what lies beside it.
    const QString stem = Extends_String::DelRightMost(name, QStringLiteral(".zip"));
    const QFileInfo stemFolder(work + QLatin1Char('/') + stem);
    const bool ownFolder = !stem.isEmpty() && stem != QLatin1String(".")
        && stem != QLatin1String("..") && util::FolderListing::isRealFolder(stemFolder);
    const std::optional<Unpacked> walked
        = walkUnpacked(work, ownFolder ? stemFolder.filePath() : work);
    if (!walked)
        return leave(QStringLiteral("Error - unable to read what was unpacked into ")
                     + ShellSafePath(work));
    if (walked->bytes > listed)
        return leave(overrun);
    if (!walked->linkOut.isEmpty())
        return leave(refusal(
            archivePath,
            QStringLiteral("link \"%1\" points outside the target folder.").arg(walked->linkOut)));
    if (!walked->macFolder.isEmpty())
        removeOwnFolder(walked->macFolder);
    for (const QString &file : walked->desktopFiles) {
        if (!QFile::remove(file))
            break; // as the purge, which stops at the first it cannot delete
    }

    const QByteArray targetPath = QFile::encodeName(target);
    const int into = ::open(targetPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int from = into < 0
        ? -1
        : ::openat(into, QFile::encodeName(QFileInfo(work).fileName()).constData(),
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    QByteArray failed;
    const bool moved = from >= 0 && moveInto(from, into, targetPath, &failed);
    if (from >= 0)
        ::close(from);
    if (into >= 0)
        ::close(into);
    removeOwnFolder(work);
    claim.release();
    sResult = moved ? output
                    : QStringLiteral("Error - unable to write ")
            + ShellSafePath(failed.isEmpty() ? target : QFile::decodeName(failed));
    return result;
}

QString InspectZip(const QString &archive, QHash<QString, QByteArray> *linkTargets)
{
    QStringList entries;
    qint64 unpacked = 0;
    qint64 listed = 0;
    return inspect(UnzipTool(), QFileInfo(archive).absoluteFilePath(), entries, &unpacked, &listed,
                   linkTargets);
}

QString Zip(const QString &source, const QString &zipFile)
{
    const QFileInfo fi(Extends_String::StripLastSlashKeepRoot(source));
    const QString name = fi.fileName();
    const QString parent = fi.absolutePath();
    QString archive = zipFile;
    if (archive.isEmpty()) {
        const QString stem = name.contains(QLatin1Char('.'))
            ? Extends_String::DelRightMost(name, QStringLiteral("."))
            : name;
        archive = parent + QLatin1Char('/') + stem + QStringLiteral(".zip");
    }
    // The tool is checked before anything is touched, so a missing tool costs no archive.
    const QString tool = ZipTool();
    if (tool.isEmpty())
        throw platform::RuntimeError(80801, QStringLiteral("Missing zip.exe dependency file."));

    const QFileInfo archiveInfo(archive);
    const QString archiveFolder = archiveInfo.absolutePath();
    QDir().mkpath(archiveFolder);
    // A new archive is written beside the old one and takes its place only when complete;
    // zip would otherwise add to an existing archive.
    // The work folder is in the site journal before it is made: a program that dies while
    // packing leaves it to the next start.
    SiteJournal::Claim claim;
    const QString work = SiteJournal::makeFolder(SiteJournal::Kind::Placed, archiveFolder,
                                                 QStringLiteral(".wfm-zip-"), QString(), &claim);
    if (work.isEmpty()) {
        sResult = QStringLiteral("Error - unable to write in ") + ShellSafePath(archiveFolder);
        return archive;
    }
    const auto removeWork = qScopeGuard([&] {
        removeOwnFolder(work);
        claim.release();
    });
    const QString partial = work + QLatin1Char('/') + archiveInfo.fileName();
    // Links are packed as links (-y): the packer runs as root, and a link that someone who may
    // write in the folder planted must not bring what it points to into the archive.
    platform::ProcessRunner runner(tool,
                                   { QStringLiteral("-q"), QStringLiteral("-1"),
                                     QStringLiteral("-r"), QStringLiteral("-y"), partial,
                                     QStringLiteral("--"), name });
    runner.setWorkingDirectory(parent);
    bool ok = util::ShellRunner::run(runner, TimeOut);
    QString output = ok ? runner.output() : util::ShellRunner::failureText(runner);
    if (ok
        && ::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(archiveInfo.absoluteFilePath()).constData())
            != 0) {
        ok = false;
        output = QStringLiteral("Error - unable to write ") + ShellSafePath(archive);
    }
    if (ok) {
        struct stat folder;
        if (::stat(QFile::encodeName(archiveFolder).constData(), &folder) == 0) {
            // Best effort: only root may hand a file to another owner.
            [[maybe_unused]] int rc
                = ::chown(QFile::encodeName(archive).constData(), folder.st_uid, folder.st_gid);
        }
    }
    sResult = output;
    return archive;
}

} // namespace Extends_FolderItem
