#include "Extends_FolderItem.h"

#include "Extends_String.h"
#include "FolderListing.h"
#include "ShellRunner.h"
#include "Sys.h"
#include "TreeRemoval.h"
#include "YieldingRun.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Extends_FolderItem {

namespace {

QString absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Folders no delete may take, whatever path reached it: the root, the home folder and the
// folders above it, and anything directly below the root.
bool isProtectedFromDelete(const QString &path)
{
    const QString p = absolute(path);
    if (p == QLatin1String("/") || p.count(QLatin1Char('/')) < 2)
        return true;
    const QString home = absolute(platform::Paths::userHome());
    return platform::Paths::isInside(home, p);
}

bool exists(const QFileInfo &fi)
{
    return fi.exists() || fi.isSymLink();
}

// Moves one file (or link) into the folder, replacing nothing: the caller has removed any
// namesake. Across file systems the file is copied, then the original removed.
bool moveFileInto(const QString &file, const QString &folder)
{
    const QString target = folder + QLatin1Char('/') + QFileInfo(file).fileName();
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    std::error_code ec;
    std::filesystem::copy(std::filesystem::path(QFile::encodeName(file).toStdString()),
                          std::filesystem::path(QFile::encodeName(target).toStdString()),
                          std::filesystem::copy_options::copy_symlinks, ec);
    if (ec)
        return false;
    return QFile::remove(file);
}

bool copyFileInto(const QString &file, const QString &folder)
{
    const QString target = folder + QLatin1Char('/') + QFileInfo(file).fileName();
    std::error_code ec;
    std::filesystem::copy(std::filesystem::path(QFile::encodeName(file).toStdString()),
                          std::filesystem::path(QFile::encodeName(target).toStdString()),
                          std::filesystem::copy_options::copy_symlinks, ec);
    return !ec;
}

// Removes a namesake before a file takes its place: a file or link, or an empty folder.
bool removeNamesake(const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    const QFileInfo fi(path);
    if (!exists(fi))
        return true;
    if (util::FolderListing::isRealFolder(fi))
        return QDir().rmdir(path);
    return QFile::remove(path);
}

} // namespace

QString unlistedText(const QString &folder, int err)
{
    return ShellSafePath(folder) + QStringLiteral(" could not be read (")
        + QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(").");
}

QString GetResult()
{
    return sResult;
}

QString ShellSafePath(const QString &item)
{
    return QDir::toNativeSeparators(item);
}

bool CopyFolderTo(const QString &item, const QString &destination)
{
    const QString source = Extends_String::StripLastSlashKeepRoot(item);
    const QString dest = Extends_String::StripLastSlashKeepRoot(destination);
    const QFileInfo fi(source);
    QDir().mkpath(dest);

    platform::ProcessRunner runner;
    runner.setProgram(QStringLiteral("cp"));
    // -a: everything, hidden files too, links as links, modes and times kept; -f: read-only
    // files are replaced; -T: merge into a target folder that already exists.
    if (fi.isDir() && !fi.isSymLink()) {
        const QString target = dest + QLatin1Char('/') + fi.fileName();
        runner.setArguments({ QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("-T"),
                              QStringLiteral("--"), source, target });
    } else {
        runner.setArguments({ QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("-t"),
                              dest, QStringLiteral("--"), source });
    }
    const bool ok = util::ShellRunner::run(runner, TimeOut);
    sResult = ok ? runner.output() : util::ShellRunner::failureText(runner);
    return ok;
}

bool DeleteFolder(const QString &item)
{
    const QString path = Extends_String::StripLastSlashKeepRoot(item);
    const QFileInfo fi(path);
    if (path.isEmpty() || isProtectedFromDelete(path)) {
        sResult = QStringLiteral("Error - DeleteFolder refused to delete ") + ShellSafePath(item);
        return false;
    }
    if (!exists(fi)) {
        sResult.clear();
        return true;
    }
    if (!fi.isDir()) {
        sResult = QStringLiteral("Error - DeleteFolder: ") + ShellSafePath(item)
            + QStringLiteral(" is not a folder.");
        return false;
    }
    // Others may write in the tree (a site's wp-content): it goes a held folder at a time,
    // never following a link, and a link to a folder goes as the link. Events are processed
    // meanwhile, as while any command runs.
    bool ok = false;
    QString why;
    util::runYielding([&] { ok = TreeRemoval::removeItem(path, &why); });
    // As after any command: the events that came meanwhile run before the caller goes on.
    Sys::DoEvents(0);
    sResult = ok ? QString()
                 : QStringLiteral("Error - DeleteFolder could not delete ") + ShellSafePath(item)
            + QStringLiteral(": ") + why;
    return ok;
}

bool MoveFolderTo(const QString &item, const QString &destination)
{
    const QString source = Extends_String::StripLastSlashKeepRoot(item);
    const QString dest = Extends_String::StripLastSlashKeepRoot(destination);
    QDir().mkpath(dest);
    const QString target = dest + QLatin1Char('/') + QFileInfo(source).fileName();

    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData())
        == 0) {
        sResult.clear();
        return true;
    }
    if (errno != EXDEV) {
        sResult = QStringLiteral("Error - unable to move ") + ShellSafePath(source)
            + QStringLiteral(" to ") + ShellSafePath(target) + QStringLiteral(": ")
            + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Another file system: the source goes only once its copy is complete.
    if (!CopyFolderTo(source, dest))
        return false;
    return DeleteFolder(source);
}

bool MoveContentsTo(const QString &item, const QString &destination)
{
    const QString dest = Extends_String::StripLastSlashKeepRoot(destination);
    QDir().mkpath(dest);
    sResult.clear();
    bool allMoved = true;
    QString failures;
    // A folder that could not be listed is no empty one: moving "all" of it would leave
    // everything behind and say it was done.
    int unlisted = 0;
    const QFileInfoList list = util::FolderListing::entries(item, &unlisted);
    if (unlisted != 0) {
        sResult = QStringLiteral("Error - unable to move the contents of ") + ShellSafePath(item)
            + QStringLiteral(" to ") + ShellSafePath(dest) + QStringLiteral(": ")
            + unlistedText(item, unlisted);
        return false;
    }
    for (const QFileInfo &entry : list) {
        if (util::FolderListing::isRealFolder(entry)) {
            if (!MoveFolderTo(entry.filePath(), dest))
                return false;
        } else if (!removeNamesake(dest, entry.fileName())
                   || !moveFileInto(entry.filePath(), dest)) {
            allMoved = false;
            failures = QStringLiteral("Error - MoveContentsTo. Unable to move file ")
                + ShellSafePath(entry.filePath());
            platform::showMessage(QStringLiteral("Error - MoveContentsTo. Unable to move file ")
                                      + ShellSafePath(dest),
                                  platform::Dialogs::Icon::Stop);
        }
        QCoreApplication::processEvents();
    }
    if (!allMoved)
        sResult = failures;
    return allMoved;
}

void UpdatePermissions(const QString &, qint64, qint64, const QString &, const QString &) { }

} // namespace Extends_FolderItem

namespace Module1 {

bool CopyContentsToAndIgnoreGIT(const QString &item, const QString &destination)
{
    using namespace Extends_FolderItem;
    const QString dest = Extends_String::StripLastSlash(destination);
    QDir().mkpath(dest);
    // Only this operation's own commands decide what the caller reads afterwards.
    sResult.clear();
    bool allCopied = true;
    QString failures;
    int unlisted = 0;
    const QFileInfoList list = util::FolderListing::entries(item, &unlisted);
    if (unlisted != 0) {
        sResult = QStringLiteral("Error - unable to copy the contents of ") + ShellSafePath(item)
            + QStringLiteral(" to ") + ShellSafePath(dest) + QStringLiteral(": ")
            + unlistedText(item, unlisted);
        return false;
    }
    for (const QFileInfo &entry : list) {
        if (entry.fileName().compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0)
            continue;
        if (util::FolderListing::isRealFolder(entry)) {
            if (!CopyFolderTo(entry.filePath(), dest))
                return false;
        } else if (!removeNamesake(dest, entry.fileName())
                   || !copyFileInto(entry.filePath(), dest)) {
            allCopied = false;
            failures = QStringLiteral("Error - CopyContentsTo. Unable to copy file ")
                + ShellSafePath(entry.filePath());
            platform::showMessage(QStringLiteral("Error - CopyContentsTo. Unable to copy file ")
                                      + ShellSafePath(dest),
                                  platform::Dialogs::Icon::Stop);
        }
    }
    if (!allCopied)
        sResult = failures;
    return allCopied;
}

} // namespace Module1
