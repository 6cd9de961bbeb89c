/*
 * Writes a file whole: the content goes into a temporary file in the target's folder, is flushed
 * to disk, and is then renamed over the target, so the path names either the old file or the
 * complete new one. Each failure removes the temporary file and returns a message; an empty string
 * means success.
 */
#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

QString write(const QString &path, const QByteArray &content, Access access, Folder folder)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (folder == CreateFolder && !QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder %1").arg(dir);

    // OwnerOnly gives 0600 and any other access 0644, set by fchmod so the umask cannot narrow it.
    const mode_t mode = access == OwnerOnly ? 0600 : 0644;
    QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    // mkstemp replaces the six X, e.g. "/d/.prefs.json.XXXXXX", and creates the file exclusively.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return QStringLiteral("cannot write in %1: %2")
            .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    // errno is read before close and unlink can change it.
    auto fail = [&](const char *what) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(tmpl.constData());
        return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, reason);
    };
    if (::fchmod(fd, mode) != 0)
        return fail("cannot set the access rights of");
    const char *p = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        // write may take fewer bytes than asked; the loop advances by n and retries on EINTR.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write");
        }
        p += n;
        left -= n;
    }
    // Flushed before the rename, so the renamed file never lacks its data.
    if (::fsync(fd) != 0)
        return fail("cannot write");
    if (::close(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmpl.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, reason);
    }
    // rename replaces the directory entry at path, so a link there is replaced, not followed.
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(tmpl.constData());
        return QStringLiteral("cannot replace %1: %2").arg(path, reason);
    }
    return {};
}

} // namespace AtomicFile
