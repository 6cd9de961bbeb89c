#pragma once

#include <QString>

// What a test needs to make a tree the program cannot delete whole, as a user's machine may have
// it: marks a file system keeps on a file (as chattr sets them) and mounts of the test's own.
namespace testsupport {

// Sets or clears a mark of a file or folder (FS_IMMUTABLE_FL, FS_APPEND_FL); false when the
// file system or this process may not.
bool markFile(const QString &path, int flag, bool on);

// Moves this process into a mount namespace of its own, once, so that mounts it and the
// programs it starts make are seen nowhere else; false when it may not.
bool ownMountNamespace();

} // namespace testsupport
