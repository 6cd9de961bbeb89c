#pragma once

#include <QFileInfoList>
#include <QString>

// The entries of one folder in the order the program walks them: hidden ones included, links
// not followed, names in a fixed case-insensitive order (ties broken by exact comparison so the
// order never depends on the file system).
namespace util::FolderListing {

// unlisted, when given, gets the system's reason (an errno) when the folder is there but could
// not be listed whole, else 0: such a listing says nothing of what the folder holds. A folder
// that is not there (nor anything at its name but a folder) lists nothing, and is no failure.
QFileInfoList entries(const QString &folder, int *unlisted = nullptr);

// A real folder, not a link to one: the walks descend only into these.
bool isRealFolder(const QFileInfo &entry);

// The entry of the folder with that name, compared without regard to case; "" when none.
QString entryNamed(const QString &folder, const QString &name);

} // namespace util::FolderListing
