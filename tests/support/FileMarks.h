#pragma once

#include <QString>

// What a test needs to make a tree the program cannot delete whole, as a user's machine may have
// it: marks a file system keeps on a file (as chattr sets them) and mounts of the test's own.
namespace testsupport {

// Sets or clears a mark of a file or folder (FS_IMMUTABLE_FL, FS_APPEND_FL); false when the
// file system or this process may not.
bool markFile(const QString &path, int flag, bool on);

// A mark set on a file for as long as the object lives, through a descriptor held on the file:
// it is cleared wherever the file has been moved meanwhile.
class HeldMark
{
public:
    HeldMark() = default;
    ~HeldMark() { lift(); }
    HeldMark(const HeldMark &) = delete;
    HeldMark &operator=(const HeldMark &) = delete;
    // Sets flag on the file at path (one mark at a time); false when it could not be set.
    bool set(const QString &path, int flag);
    void lift();
    bool isSet() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    int m_flag = 0;
};

// Moves this process into a mount namespace of its own, once, so that mounts it and the
// programs it starts make are seen nowhere else; false when it may not.
bool ownMountNamespace();

} // namespace testsupport
