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

// Lists every match first, then deletes each that still exists: an entry inside one deleted
// before it is gone by then and skipped.
bool purge(const QString &folder, const QString &name, Kind kind)
{
    if (name.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QStringList found;
    if (!walk(folder, kind, name, false, QDeadlineTimer(QDeadlineTimer::Forever), found))
        return false;
    for (const QString &path : std::as_const(found)) {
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

} // namespace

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
