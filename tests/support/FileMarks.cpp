/*
 * Sets and clears file-system inode flags through the FS_IOC_GETFLAGS and FS_IOC_SETFLAGS ioctls.
 * markFile does it once by path. HeldMark keeps the descriptor open and clears the flag on lift or
 * destruction. ownMountNamespace gives the process a private mount namespace.
 */
#include "FileMarks.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

bool markFile(const QString &path, int flag, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Read-modify-write keeps the file's other flags; if the open or the read failed, ok is
    // already false and the set is skipped.
    flags = on ? flags | flag : flags & ~flag;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

namespace {

bool changeFlag(int fd, int flag, bool on)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? flags | flag : flags & ~flag;
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

} // namespace

bool HeldMark::set(const QString &path, int flag)
{
    lift();
    // O_NOFOLLOW makes a symbolic link at path fail instead of marking the link's target.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!changeFlag(fd, flag, true)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_flag = flag;
    return true;
}

void HeldMark::lift()
{
    if (m_fd < 0)
        return;
    changeFlag(m_fd, m_flag, false);
    ::close(m_fd);
    m_fd = -1;
}

bool ownMountNamespace()
{
    static const bool own = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

} // namespace testsupport
