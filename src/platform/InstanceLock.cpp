#include "InstanceLock.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock()
    : InstanceLock(Paths::driveRoot() + QLatin1Char('/') + QLatin1String(FileName))
{ }

InstanceLock::InstanceLock(const QString &file)
    : m_fileName(QDir::cleanPath(QFileInfo(file).absoluteFilePath()))
{ }

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceLock::tryLock()
{
    if (m_fd >= 0)
        return true;
    m_heldElsewhere = false;
    const QString folder = QFileInfo(m_fileName).absolutePath();
    QDir().mkpath(folder);
    const int dir
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(m_fileName).fileName());
    // Opened for reading only, never through a link, never blocking on a pipe put in its place,
    // never truncated: whoever made the file, the program writes nothing through it.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir, name.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(dir, name.constData(), flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(dir, name.constData(), flags);
    }
    ::close(dir);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // A flock needs no more than a read descriptor: an account that may read the file may hold
    // the lock and keep the program from starting. Only its owner (and root) may.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace platform
