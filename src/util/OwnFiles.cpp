/*
 * Opens folders and files only after fstat on the open descriptor shows they belong to the
 * effective user and grant no group or other write. openFolder and openFile open with O_NOFOLLOW
 * and refuse, close and return -1 when refusal finds fault. openChain walks down from top one name
 * at a time through openFolder, so no step below top follows a link. readAll then reads a kept
 * file by offset.
 */
#include "OwnFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace util::OwnFiles {

namespace {

// An empty shown falls back to the raw name, decoded from the local file name encoding.
QString shownOr(const QString &shown, const char *name)
{
    return shown.isEmpty() ? QFile::decodeName(name) : shown;
}

} // namespace

bool ownAndPrivate(const struct stat &st)
{
    // Compared with the effective uid; mode 0755 passes, 0775 fails on S_IWGRP.
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString refusal(const struct stat &st, const QString &shown)
{
    const QString what = S_ISDIR(st.st_mode) ? QStringLiteral("folder") : QStringLiteral("file");
    // Ownership is checked first, so a foreign folder with mode 0777 is reported as another
    // account's.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("The %1 %2 belongs to another account.").arg(what, shown);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("Other accounts can write the %1 %2.").arg(what, shown);
    return QString();
}

int openFolder(int at, const char *name, bool create, mode_t mode, QString *why,
               const QString &given)
{
    const QString shown = shownOr(given, name);
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(at, name, Flags);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST is tolerated: a folder made by someone else between the openat and the mkdirat is
        // opened again below and judged like any other.
        if (::mkdirat(at, name, mode) != 0 && errno != EEXIST) {
            if (why)
                *why = QStringLiteral("Cannot create the folder %1: %2.")
                           .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        fd = ::openat(at, name, Flags);
        struct stat st;
        // Only a folder owned by this account is chmodded; one that another account made in that
        // window keeps its mode and is refused further down.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
            ::fchmod(fd, mode); // whatever the umask took away or added
    }
    if (fd < 0) {
        if (why) {
            // A missing folder leaves why empty so the caller can tell it apart from a refusal.
            if (errno == ENOENT)
                why->clear();
            else if (errno == ELOOP || errno == ENOTDIR)
                *why = QStringLiteral("%1 is a link or not a folder.").arg(shown);
            else
                *why = QStringLiteral("Cannot open the folder %1: %2.")
                           .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return -1;
    }
    struct stat st;
    QString refused;
    if (::fstat(fd, &st) != 0)
        refused = QStringLiteral("Cannot open the folder %1: %2.")
                      .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    else if (!S_ISDIR(st.st_mode))
        refused = QStringLiteral("%1 is a link or not a folder.").arg(shown);
    else
        refused = refusal(st, shown);
    if (!refused.isEmpty()) {
        if (why)
            *why = refused;
        ::close(fd);
        return -1;
    }
    return fd;
}

int openChain(const QString &top, std::initializer_list<Step> chain, bool create, QString *why)
{
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("Cannot open the folder %1: %2.")
                       .arg(top, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    QString path = top;
    for (const Step &step : chain) {
        path += QLatin1Char('/') + QFile::decodeName(step.name);
        // The shown path grows by one name per step, e.g. top "/srv" then "/srv/a", "/srv/a/b", so
        // a reason names the exact folder; each parent descriptor is closed once its child is
        // tried, so no descriptor is left open on failure.
        const int next = openFolder(fd, step.name, create, step.mode, why, path);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

int openFile(int at, const char *name, int flags, QString *why, const QString &given, mode_t mode)
{
    const QString shown = shownOr(given, name);
    // O_NONBLOCK keeps an open of a FIFO from hanging before fstat rejects it as not a regular
    // file.
    const int fd = ::openat(at, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        // errno is saved because building the reason may change it; it is restored for the caller.
        const int error = errno;
        if (why) {
            if (error == ENOENT)
                why->clear();
            else if (error == ELOOP)
                *why = QStringLiteral("The file %1 is a link.").arg(shown);
            else
                *why = QStringLiteral("Cannot open the file %1: %2.")
                           .arg(shown, QString::fromLocal8Bit(std::strerror(error)));
        }
        errno = error;
        return -1;
    }
    struct stat st;
    QString refused;
    if (::fstat(fd, &st) != 0)
        refused = QStringLiteral("Cannot open the file %1: %2.")
                      .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    else if (!S_ISREG(st.st_mode))
        refused = QStringLiteral("%1 is not a file.").arg(shown);
    else
        refused = refusal(st, shown);
    if (!refused.isEmpty()) {
        if (why)
            *why = refused;
        ::close(fd);
        // A refused file reports EPERM, distinct from the ENOENT of a missing one.
        errno = EPERM;
        return -1;
    }
    if (flags & O_NONBLOCK)
        return fd;
    // Reads of a regular file do not block anyway; writes keep the caller's mode.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool readAll(int fd, QByteArray &out)
{
    out.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        // pread reads from offset 0 whatever the descriptor's position and leaves that position
        // unchanged; an interrupted read is retried.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(buffer, got);
        at += got;
    }
}

} // namespace util::OwnFiles
