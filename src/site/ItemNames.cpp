/*
 * Compares a found path's last name with a wanted name regardless of letter case, then checks the
 * item is a regular file or a real folder.
 */
#include "ItemNames.h"

#include "util/FolderListing.h"

#include <QFileInfo>

namespace ItemNames {

bool named(const QString &item, const QString &name)
{
    // Only the path's last part counts, so "a/B.txt" matches "b.txt".
    return QFileInfo(item).fileName().compare(name, Qt::CaseInsensitive) == 0;
}

bool foundFile(const QString &item, const QString &name)
{
    return named(item, name) && QFileInfo(item).isFile();
}

bool foundFolder(const QString &item, const QString &name)
{
    return named(item, name) && util::FolderListing::isRealFolder(QFileInfo(item));
}

} // namespace ItemNames
