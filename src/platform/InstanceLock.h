#pragma once

#include <QString>

namespace platform {

// The single-instance rule, kept per stack: one program at a time on a drive root, whatever
// its executable is called and whichever account runs it. The lock is a flock on
// "<drive root>/Wrenfieldmoor.lock", a file every account that runs the program can open for
// reading (the stack's set-up makes it; the program makes it where it may write the drive
// root). The lock is held by the open file, so it goes with the process however that ends, and
// no child process inherits it.
class InstanceLock
{
public:
    // The lock of the stack under the current drive root.
    InstanceLock();
    // The lock on another file (for the tests of the rule itself).
    explicit InstanceLock(const QString &file);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // The file name inside the drive root.
    static constexpr const char *FileName = "Wrenfieldmoor.lock";

    bool tryLock();
    bool isLocked() const { return m_fd >= 0; }
    // After a tryLock() that failed: another program holds the lock (rather than the file
    // being out of reach, as in a drive root this account may not write that has none yet).
    bool isHeldElsewhere() const { return m_heldElsewhere; }
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
    int m_fd = -1;
    bool m_heldElsewhere = false;
};

} // namespace platform
