#include "Extends_FolderItem.h"

#include "FolderListing.h"
#include "Sys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

// The searches and purges walk the tree natively, in the order of a recursive Windows listing:
// a folder's own entries first, then each sub-folder with everything below it. Walking the tree
// ourselves keeps every action inside the searched folder (a listing run elsewhere could name
// entries outside it) and matches names exactly, without wildcards.
namespace Extends_FolderItem {

namespace {

// The searches give up after two minutes, as their listing command would have.
constexpr int SearchTimeoutMs = 120000;

enum class Kind { Files, Folders };

bool matches(const QFileInfo &entry, Kind kind, const QString &name)
{
    if (entry.fileName().compare(name, Qt::CaseInsensitive) != 0)
        return false;
    return kind == Kind::Folders ? entry.isDir() : !entry.isDir();
}

// Collects matching entries in listing order; stops at the first when firstOnly is set.
// False when the deadline ran out before the walk was complete.
bool walk(const QString &folder, Kind kind, const QString &name, bool firstOnly,
          const QDeadlineTimer &deadline, QStringList &out)
{
    const QFileInfoList list = util::FolderListing::entries(folder);
    for (const QFileInfo &entry : list) {
        if (matches(entry, kind, name)) {
            out << entry.filePath();
            if (firstOnly)
                return true;
        }
    }
    for (const QFileInfo &entry : list) {
        if (!util::FolderListing::isRealFolder(entry))
            continue;
        Sys::Yield();
        if (deadline.hasExpired())
            return false;
        if (!walk(entry.filePath(), kind, name, firstOnly, deadline, out))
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
    if (!name.isEmpty() && !walk(folder, kind, name, true, deadline, found)) {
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
    if (!walk(folder, kind, name, false, QDeadlineTimer(QDeadlineTimer::Forever), found))
        return false;
    return removeListed(found, kind);
}

// One walk for several purges: the matches of each name, in listing order. A file's removal
// changes no folder and no other name's match, and a match inside a folder removed before it is
// skipped as gone: the purges one after the other find no more and no less.
void walkAll(const QString &folder, const QStringList &names, const QList<Kind> &kinds,
             QList<QStringList> &out)
{
    const QFileInfoList list = util::FolderListing::entries(folder);
    for (const QFileInfo &entry : list)
        for (qsizetype i = 0; i < names.size(); ++i)
            if (matches(entry, kinds.at(i), names.at(i)))
                out[i] << entry.filePath();
    for (const QFileInfo &entry : list) {
        if (!util::FolderListing::isRealFolder(entry))
            continue;
        Sys::Yield();
        walkAll(entry.filePath(), names, kinds, out);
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
    walkAll(folder, names, kinds, found);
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
