#include "Extends_FolderItem.h"

#include "Extends_String.h"
#include "FolderListing.h"
#include "ShellRunner.h"
#include "SiteJournal.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

QString unpackedName(QString name);

// One line of the archive's long listing (unzip -Z -s): eight columns without spaces (mode,
// version, system, size, type, method, date, time), one space, then the name as the names-only
// listing gives it, spaces and all. False for a line of another shape.
bool listedEntry(const QString &line, QString &name, qint64 &size, bool &link)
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
    name = line.mid(at + 1);
    bool sized = false;
    size = columns[3].toLongLong(&sized);
    if (!sized)
        size = 0;
    link = columns[0].startsWith(QLatin1Char('l'));
    return !name.isEmpty();
}

// Looks at every entry before anything is written, so that no entry can land outside the
// target folder: no absolute names, no ".." steps, and links only to places inside the archive's
// top folder (LinkStaysInside: a link leading out could lead the entries after it, or a later
// reader, out of the folder). "" when the archive may be unpacked, else the reason for refusing it.
// The entries' names go to entries, the room they take on disk to unpackedBytes, the sum of the
// sizes the listing gives them to listedBytes. One listing gives names, sizes and kinds: each run
// of the tool reads the archive's whole directory again.
QString inspect(const QString &tool, const QString &archive, QStringList &entries,
                qint64 *unpackedBytes, qint64 *listedBytes)
{
    *unpackedBytes = 0;
    *listedBytes = 0;
    platform::ProcessRunner longList(tool, { QStringLiteral("-Z"), QStringLiteral("-s"), archive });
    longList.setMergedChannels(false);
    if (!util::ShellRunner::run(longList, TimeOut)) {
        platform::ProcessRunner again(tool,
                                      { QStringLiteral("-Z"), QStringLiteral("-s"), archive });
        util::ShellRunner::run(again, TimeOut); // with its complaints, for the message
        return util::ShellRunner::failureText(again);
    }
    // Two header lines, the second with the count of entries, then one line per entry.
    const QStringList lines = longList.output().split(QLatin1Char('\n'));
    static const QRegularExpression counted(QStringLiteral("number of entries: (\\d+)$"));
    const QRegularExpressionMatch count
        = lines.size() > 1 ? counted.match(lines.at(1)) : QRegularExpressionMatch();
    const qsizetype total = count.hasMatch() ? count.captured(1).toLongLong() : -1;
    if (total < 0 || lines.size() < total + 2)
        return refusal(archive, QStringLiteral("its entries cannot be inspected."));
    QList<bool> links;
    entries.clear();
    entries.reserve(total);
    links.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        QString name;
        qint64 size = 0;
        bool link = false;
        if (!listedEntry(lines.at(i + 2), name, size, link))
            return refusal(archive, QStringLiteral("its entries cannot be inspected."));
        entries << name;
        links << link;
        // Every entry takes at least one block on disk.
        *unpackedBytes += ((size > 0 ? size : 0) / DiskBlock + 1) * DiskBlock;
        *listedBytes += size > 0 ? size : 0;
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

    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &name = entries.at(i);
        if (isAbsoluteName(name) || hasParentStep(name))
            return refusal(archive,
                           QStringLiteral("entry \"%1\" would be written outside the target "
                                          "folder.")
                               .arg(name));
        if (!links.at(i))
            continue;
        // A link: its content is where it points. Names that unzip would read as a pattern
        // or an option cannot be asked for safely.
        static const QString special = QStringLiteral("*?[]\\");
        bool plain = !name.startsWith(QLatin1Char('-'));
        for (const QChar c : name)
            plain = plain && !special.contains(c);
        QString target;
        if (plain) {
            platform::ProcessRunner read(tool, { QStringLiteral("-p"), archive, name });
            read.setMergedChannels(false);
            if (util::ShellRunner::run(read, TimeOut))
                target = QString::fromUtf8(read.outputBytes());
        }
        // The archive's entries begin with its top folder: the link stays inside that.
        const qsizetype slash = unpackedName(name).indexOf(QLatin1Char('/'));
        const QString place = slash < 0 ? unpackedName(name) : unpackedName(name).mid(slash + 1);
        if (target.isEmpty() || !LinkStaysInside(place, target))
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

// The bytes the archive's entries now hold in the folder: the sizes of its files and links.
qint64 unpackedSize(const QStringList &entries, const QString &folder)
{
    qint64 total = 0;
    QSet<QString> counted;
    for (const QString &entry : entries) {
        const QString name = unpackedName(entry);
        if (counted.contains(name))
            continue;
        counted.insert(name);
        struct stat st;
        if (!name.isEmpty()
            && ::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) == 0
            && !S_ISDIR(st.st_mode))
            total += st.st_size;
    }
    return total;
}

// The names at the top of the folder that the entries would make and that are not there yet:
// what an unpack that is stopped takes away again.
QStringList newTopNames(const QStringList &entries, const QString &folder)
{
    QStringList names;
    for (const QString &entry : entries) {
        const QString top = QDir::cleanPath(unpackedName(entry)).section(QLatin1Char('/'), 0, 0);
        if (top.isEmpty() || top == QLatin1String(".") || names.contains(top))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + top).constData(), &st) != 0)
            names << top;
    }
    return names;
}

void removeNames(const QStringList &names, const QString &folder)
{
    for (const QString &name : names) {
        const QFileInfo entry(folder + QLatin1Char('/') + name);
        if (util::FolderListing::isRealFolder(entry))
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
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

// Removes what macOS archivers leave behind, inside the unpacked folder only: a "__MACOSX"
// folder at its top and every ".DS_Store" file below it.
void removeMacLeftovers(const QString &folder)
{
    for (const QFileInfo &entry : util::FolderListing::entries(folder)) {
        if (util::FolderListing::isRealFolder(entry)
            && entry.fileName().compare(QLatin1String("__MACOSX"), Qt::CaseInsensitive) == 0)
            QDir(entry.filePath()).removeRecursively();
    }
    PurgeFileByName(folder, QStringLiteral(".DS_Store"));
}

// What an unpack into a folder that was empty left there, seen in one walk that follows no
// link: the bytes its files and links hold (all of them the archive's) and what macOS archivers
// leave behind in the folder the clean-up works in (as removeMacLeftovers finds them).
struct Unpacked
{
    qint64 bytes = 0;
    QString macFolder; // the "__MACOSX" folder at the top of the clean-up folder
    QStringList desktopFiles; // every ".DS_Store" below the clean-up folder, outside macFolder
};

bool isNamed(const char *entry, QLatin1String name)
{
    // Cheap on the bytes first; the names then compare as the purges compare them.
    const size_t length = std::strlen(entry);
    if (length < size_t(name.size()) || length > 4 * size_t(name.size()))
        return false;
    return QFile::decodeName(entry).compare(name, Qt::CaseInsensitive) == 0;
}

// Walks the open folder dir (at path; its descriptor is the walk's to close). cleanUp tells
// whether path lies in the clean-up folder, top whether it is that folder itself; cleanUpName,
// when given, is the name of the clean-up folder among path's own. False when a folder could
// not be read: the walk then tells nothing.
bool walkUnpacked(int dir, const QByteArray &path, bool cleanUp, bool top, const char *cleanUpName,
                  Unpacked &seen)
{
    DIR *listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return false;
    }
    bool complete = true;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = false;
            break;
        }
        const QByteArray at = path + '/' + name;
        if (S_ISDIR(st.st_mode)) {
            const bool mac = cleanUp && top && isNamed(name, QLatin1String("__MACOSX"));
            if (mac)
                seen.macFolder = QFile::decodeName(at);
            const bool entersCleanUp = cleanUpName && std::strcmp(name, cleanUpName) == 0;
            const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0
                || !walkUnpacked(sub, at, (cleanUp && !mac) || entersCleanUp, entersCleanUp,
                                 nullptr, seen)) {
                complete = false;
                break;
            }
            continue;
        }
        seen.bytes += st.st_size;
        if (!cleanUp || !isNamed(name, QLatin1String(".DS_Store")))
            continue;
        // A link counts as a file unless it leads to a folder.
        struct stat led;
        if (S_ISLNK(st.st_mode) && ::fstatat(dir, name, &led, 0) == 0 && S_ISDIR(led.st_mode))
            continue;
        seen.desktopFiles << QFile::decodeName(at);
    }
    ::closedir(listing);
    return complete;
}

// The walk over target, whose clean-up folder is cleanUp (target itself or one of its folders).
std::optional<Unpacked> walkUnpacked(const QString &target, const QString &cleanUp)
{
    Unpacked seen;
    const QByteArray top = QFile::encodeName(target);
    const int dir = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    // The clean-up folder is target itself, or one of target's own folders, whose entries then
    // walk as its top.
    const bool here = cleanUp == target;
    const QByteArray inner = QFile::encodeName(QFileInfo(cleanUp).fileName());
    if (!walkUnpacked(dir, top, here, here, here ? nullptr : inner.constData(), seen))
        return std::nullopt;
    return seen;
}

bool isEmptyFolder(const QString &folder)
{
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return false;
    bool empty = true;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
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

void dropLinksLeadingOut(const QString &folder, const QString &below, QStringList &dropped)
{
    for (const QFileInfo &entry : util::FolderListing::entries(folder)) {
        const QByteArray native = QFile::encodeName(entry.filePath());
        const QString place = below + entry.fileName();
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            dropLinksLeadingOut(entry.filePath(), place + QLatin1Char('/'), dropped);
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
            if (n < 0 || !LinkStaysInside(place, QFile::decodeName(target.left(n))))
                if (::unlink(native.constData()) == 0)
                    dropped << entry.filePath();
        }
    }
}

} // namespace

QStringList DropLinksLeadingOut(const QString &folder)
{
    QStringList dropped;
    dropLinksLeadingOut(folder, QString(), dropped);
    return dropped;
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

    // The listing is the archive's own word, and an entry may hold far more than it says: the
    // unpack is stopped as soon as unzip has written more than the listing gives (with room
    // for its own messages), and what it wrote is taken away again.
    const bool targetWasThere = QFileInfo::exists(target);
    // Into a folder that holds nothing yet, everything in it afterwards is the archive's: one
    // walk then counts what was written and finds the clean-up's leftovers.
    const bool fresh = !targetWasThere || isEmptyFolder(target);
    QDir().mkpath(target);
    const QStringList made = newTopNames(entries, target);
    platform::ProcessRunner runner(
        tool,
        { QStringLiteral("-q"), QStringLiteral("-o"), archivePath, QStringLiteral("-d"), target });
    runner.setWorkingDirectory(fi.absolutePath());
    const qint64 writeLimit = listed + (64 << 10) + 256 * qint64(entries.size());
    bool overran = false;
    bool ok = util::ShellRunner::run(runner, TimeOut, [&] {
        overran = bytesWrittenBy(runner.processId()) > writeLimit;
        return !overran;
    });
    // The clean-up works in the folder named like the archive when the archive held one; a
    // name such as "..zip" or "...zip" names no folder below the target, and the clean-up never
    // reaches what lies beside it.
    const QString stem = Extends_String::DelRightMost(name, QStringLiteral(".zip"));
    const QFileInfo stemFolder(target + QLatin1Char('/') + stem);
    const bool ownFolder = !stem.isEmpty() && stem != QLatin1String(".")
        && stem != QLatin1String("..") && util::FolderListing::isRealFolder(stemFolder);
    const QString cleanUp = ownFolder ? stemFolder.filePath() : target;
    const std::optional<Unpacked> walked
        = fresh && !overran ? walkUnpacked(target, cleanUp) : std::nullopt;
    overran = overran || (walked ? walked->bytes : unpackedSize(entries, target)) > listed;
    if (overran) {
        removeNames(made, target);
        if (!targetWasThere)
            QDir().rmdir(target);
        sResult = refusal(archivePath,
                          QStringLiteral("its entries hold more than the %1 its listing gives; "
                                         "unpacking was stopped and what it wrote was removed.")
                              .arg(megabytes(listed)));
        return result;
    }
    QString output = ok ? runner.output() : util::ShellRunner::failureText(runner);
    // Exit code 1 is unzip's warning (such as names with "\\" separators): the unpack counts
    // when every entry arrived, and the warning is no failure to report.
    if (!ok && runner.outcome() == platform::ProcessRunner::Outcome::Finished
        && runner.exitCode() == 1 && allUnpacked(entries, target)) {
        ok = true;
        output.clear();
    }

    if (walked) {
        if (!walked->macFolder.isEmpty())
            QDir(walked->macFolder).removeRecursively();
        for (const QString &file : walked->desktopFiles) {
            if (!QFile::remove(file))
                break; // as the purge, which stops at the first it cannot delete
        }
    } else {
        removeMacLeftovers(cleanUp);
    }
    sResult = output;
    return result;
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
        QDir(work).removeRecursively();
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
