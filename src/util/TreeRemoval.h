#pragma once

#include <QString>

#include <string>
#include <sys/stat.h>
#include <vector>

// The one way the program removes a tree it made in a folder others may reach: a folder at a
// time through descriptors, never following a link, so that nothing swapped in meanwhile leads
// the removal out of the tree (util::TreeWalker: a folder swapped for a link is removed as the
// link). Any depth: the walk holds a bounded number of folders open and takes memory in
// proportion to the depth; a folder moved out of the tree meanwhile stops the removal there,
// and nothing outside the tree is touched. Plain system calls only: a removal may still run on
// a thread of its own while the program ends.
namespace TreeRemoval {

// Opens an absolute folder path one component at a time without following any link; -1 with
// errno set (ELOOP or ENOTDIR: a link or a file is in the way).
int openFolderNoLinks(const QString &path);

// The names in the open folder, but for "." and "..".
std::vector<std::string> namesIn(int folder);

// Removes the folder name below the open folder at with everything in it; when expected is
// given, only while name is still that very folder (device and inode). True when it is gone.
// Otherwise why, when given, gets what was left in place and why, as one sentence for the user
// about the folder (none when it was not that folder).
bool removeTree(int at, const char *name, const struct stat *expected, QString *why = nullptr);

// Removes what path names: a folder with everything in it (removeTree), anything else, a link
// included, as the entry it is. The folders above it are taken as the path gives them; the
// entry itself is never followed. True when it is gone; otherwise errno says why, and why, when
// given, what was left in place (removeTree; else the system's text for errno).
bool removeItem(const QString &path, QString *why = nullptr);

} // namespace TreeRemoval
