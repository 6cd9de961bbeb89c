#include "FolderListing.h"

#include <QDir>

#include <algorithm>

namespace util::FolderListing {

QFileInfoList entries(const QString &folder)
{
    QFileInfoList list = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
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
