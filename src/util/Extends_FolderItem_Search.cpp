#include "Extends_FolderItem.h"

#include "Sys.h"
#include "TreeWalker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

// The searches and purges walk the tree natively (util::TreeWalker's held folders), in the order
// of a recursive Windows listing: a folder's own entries first, then each sub-folder with
// everything below it. Walking the tree
// ourselves keeps every action inside the searched folder (a listing run elsewhere could name
// entries outside it) and matches names exactly, without wildcards.
namespace Extends_FolderItem {

namespace {

// The searches give up after two minutes, as their listing command would have.
constexpr int SearchTimeoutMs = 120000;

enum class Kind { Files, Folders };

// The entry's name as shown, its path below the searched folder's.
QString entryPath(const QString &folder, const util::HeldEntry &entry)
{
    return QDir(folder).filePath(QFile::decodeName(QByteArray::fromStdString(entry.name)));
}

// A link counts as what it leads to (its own kind is only looked at, never entered).
bool matches(int folder, const util::HeldEntry &entry, Kind kind, const QString &name)
{
    if (QFile::decodeName(QByteArray::fromStdString(entry.name)).compare(name, Qt::CaseInsensitive)
        != 0)
        return false;
    bool isDir = entry.isFolder();
    if (entry.isLink()) {
        struct stat st;
        isDir = ::fstatat(folder, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    return kind == Kind::Folders ? isDir : !isDir;
}

// The folder as given, held open; -1 when it cannot be.
int openGiven(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The sub-folder entry of the held folder, held open as listed; not open when it was swapped
// for a link or another folder since (passed over).
util::HeldFd subFolder(int folder, const util::HeldEntry &entry)
{
    return util::HeldFd(util::TreeWalker::openFolderAsListed(folder, entry.name.c_str(), entry.st));
}

// Collects matching entries in listing order; stops at the first when firstOnly is set.
// False when the deadline ran out before the walk was complete. Every folder is held open as
// listed: the searched trees are sites that other accounts write into while the program may
// run as root, and a folder swapped for a link meanwhile leads the search nowhere.
bool walk(int folder, const QString &path, Kind kind, const QString &name, bool firstOnly,
          const QDeadlineTimer &deadline, QStringList &out, int depth = 0)
{
    std::vector<util::HeldEntry> list;
    util::TreeWalker::entriesIn(folder, util::TreeWalker::Order::Fixed, &list);
    for (const util::HeldEntry &entry : list) {
        if (matches(folder, entry, kind, name)) {
            out << entryPath(path, entry);
            if (firstOnly)
                return true;
        }
    }
    if (depth >= util::TreeWalker::MaxDepth)
        return true;
    for (const util::HeldEntry &entry : list) {
        if (!entry.isFolder())
            continue;
        Sys::Yield();
        if (deadline.hasExpired())
            return false;
        const util::HeldFd sub = subFolder(folder, entry);
        if (!sub.ok())
            continue;
        if (!walk(sub.get(), entryPath(path, entry), kind, name, firstOnly, deadline, out,
                  depth + 1))
            return false;
        if (firstOnly && !out.isEmpty())
            return true;
    }
    return true;
}

QString find(const QString &folder, const QString &name, Kind kind)
{
    if (!QFileInfo(folder).isDir()) {
        sResult = QStringLiteral("The system cannot find the path specified.");
        return folder;
    }
    QStringList found;
    const QDeadlineTimer deadline(SearchTimeoutMs);
    const util::HeldFd held(openGiven(folder));
    if (!name.isEmpty() && held.ok()
        && !walk(held.get(), folder, kind, name, true, deadline, found)) {
        sResult = QStringLiteral("Error - the search timed out.");
        return folder;
    }
    if (found.isEmpty()) {
        sResult = QStringLiteral("File Not Found");
        return folder;
    }
    sResult = found.first();
    return found.first();
}

// What purge does with the matches it listed.
bool removeListed(const QStringList &found, Kind kind)
{
    for (const QString &path : found) {
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink())
            continue;
        if (kind == Kind::Folders) {
            if (!DeleteFolder(path))
                return false;
        } else {
            if (!QFile::remove(path))
                return false;
            QCoreApplication::processEvents();
        }
    }
    return true;
}

// Lists every match first, then deletes each that still exists: an entry inside one deleted
// before it is gone by then and skipped.
bool purge(const QString &folder, const QString &name, Kind kind)
{
    if (name.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QStringList found;
    const util::HeldFd held(openGiven(folder));
    if (!held.ok()
        || !walk(held.get(), folder, kind, name, false, QDeadlineTimer(QDeadlineTimer::Forever),
                 found))
        return false;
    return removeListed(found, kind);
}

// One walk for several purges: the matches of each name, in listing order. A file's removal
// changes no folder and no other name's match, and a match inside a folder removed before it is
// skipped as gone: the purges one after the other find no more and no less.
void walkAll(int folder, const QString &path, const QStringList &names, const QList<Kind> &kinds,
             QList<QStringList> &out, int depth = 0)
{
    std::vector<util::HeldEntry> list;
    util::TreeWalker::entriesIn(folder, util::TreeWalker::Order::Fixed, &list);
    for (const util::HeldEntry &entry : list)
        for (qsizetype i = 0; i < names.size(); ++i)
            if (matches(folder, entry, kinds.at(i), names.at(i)))
                out[i] << entryPath(path, entry);
    if (depth >= util::TreeWalker::MaxDepth)
        return;
    for (const util::HeldEntry &entry : list) {
        if (!entry.isFolder())
            continue;
        Sys::Yield();
        if (const util::HeldFd sub = subFolder(folder, entry); sub.ok())
            walkAll(sub.get(), entryPath(path, entry), names, kinds, out, depth + 1);
    }
}

} // namespace

bool PurgeByNames(const QString &folder, const QStringList &fileNames,
                  const QStringList &folderNames)
{
    const QStringList names = fileNames + folderNames;
    if (names.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QList<Kind> kinds(fileNames.size(), Kind::Files);
    kinds.append(QList<Kind>(folderNames.size(), Kind::Folders));
    QList<QStringList> found(names.size());
    const util::HeldFd held(openGiven(folder));
    if (!held.ok())
        return false;
    walkAll(held.get(), folder, names, kinds, found);
    bool all = true;
    for (qsizetype i = 0; i < names.size(); ++i)
        all = (!names.at(i).isEmpty() && removeListed(found.at(i), kinds.at(i))) && all;
    return all;
}

QString FindFile(const QString &folder, const QString &name)
{
    return find(folder, name, Kind::Files);
}

QString FindFolder(const QString &folder, const QString &name)
{
    return find(folder, name, Kind::Folders);
}

bool PurgeFileByName(const QString &folder, const QString &name)
{
    return purge(folder, name, Kind::Files);
}

bool PurgeFolderByName(const QString &folder, const QString &name)
{
    return purge(folder, name, Kind::Folders);
}

} // namespace Extends_FolderItem
