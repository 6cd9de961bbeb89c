#include "FolderListing.h"

#include "TreeWalker.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

namespace util::FolderListing {

QFileInfoList entries(const QString &folder, int *unlisted)
{
    if (unlisted)
        *unlisted = 0;
    QFileInfoList list;
    if (folder.isEmpty())
        return list;
    // The folder is opened once and listed through that descriptor, so that a listing that
    // failed is told apart from an empty folder.
    const HeldFd held(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!held.ok() || !TreeWalker::namesIn(held.get(), &names)) {
        const int err = errno;
        if (unlisted && (held.ok() || (err != ENOENT && err != ENOTDIR)))
            *unlisted = err;
        if (!held.ok())
            return list;
    }
    // Each entry's path is the folder's and its name, as a listing of the folder by path gives.
    QString base = QDir::fromNativeSeparators(folder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    list.reserve(qsizetype(names.size()));
    for (const std::string &name : names)
        list << QFileInfo(base + QFile::decodeName(QByteArray::fromStdString(name)));
    std::sort(list.begin(), list.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const int c = QString::compare(a.fileName(), b.fileName(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.fileName() < b.fileName();
    });
    return list;
}

bool isRealFolder(const QFileInfo &entry)
{
    return entry.isDir() && !entry.isSymLink();
}

QString entryNamed(const QString &folder, const QString &name)
{
    for (const QFileInfo &entry : entries(folder))
        if (entry.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return entry.filePath();
    return QString();
}

} // namespace util::FolderListing
