#pragma once

#include <QString>

namespace platform {

// The single-instance rule, kept per stack: one program at a time on a drive root, whatever
// its executable is called. The lock is a flock on "<drive root>/Wrenfieldmoor.lock", a file
// only the account the stack runs the program as (and root) can open: the stack's set-up makes
// it for that account; the program makes it for its own where it may write the drive root. Any
// account that could read it could hold the lock. The lock is held by the open file, so it goes
// with the process however that ends, and no child process inherits it.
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
