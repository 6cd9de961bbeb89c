/*
 * Mounts a tmpfs of the given size at a folder when running as root, records why not otherwise,
 * and detaches it on destruction.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

SmallDisk::SmallDisk(const QString &mountPoint, qint64 bytes)
    : m_path(mountPoint)
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("a full disk is made with a tmpfs mount, which needs root "
                                  "(run the tests under the isolated runner)");
        return;
    }
    QDir().mkpath(m_path);
    // mode=0777 lets accounts other than root write there; 1048576 bytes gives
    // "size=1048576,mode=0777".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData())
        != 0) {
        m_reason = QStringLiteral("cannot mount a tmpfs at %1: %2")
                       .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

} // namespace testsupport
