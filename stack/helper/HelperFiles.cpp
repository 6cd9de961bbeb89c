/*
 * Gives the helper file access bound to folder descriptors instead of path strings. A Folder is
 * opened one component at a time without following links. Every read, replacement and removal then
 * works relative to its descriptor with the *at calls, so a link or rename along the path cannot
 * redirect it. Removals require that the sender owns the entry or the folder holding it.
 * trustedProgram separately checks by path that a program and every folder above it belong to root
 * and can be written by no one else. Errors come back as text, empty on success.
 */
#include "HelperFiles.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace helper::files {

namespace {

// Upper bound on a file read into memory; readAll fails once its buffer passes 16 MiB.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // Writes may be partial, so the loop resumes where the last one stopped; EINTR retries,
        // and a zero-byte write counts as failure so the loop cannot spin.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray &bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, n);
        // Checked after each chunk, so up to one buffer past the limit is read before failing.
        if (bytes.size() > MaxFileBytes)
            return false;
    }
}

QByteArray randomSuffix()
{
    static std::mt19937 engine { std::random_device {}() };
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray out;
    // Ten characters from 36 for replaceFile's temporary name; O_EXCL there still rejects a
    // collision.
    for (int i = 0; i < 10; ++i)
        out += alphabet[std::uniform_int_distribution<int>(0, 35)(engine)];
    return out;
}

uid_t ownerOf(int fd)
{
    struct stat st
    {
    };
    // uid_t(-1) on failure, so a descriptor that cannot be checked does not count as the sender's.
    return ::fstat(fd, &st) == 0 ? st.st_uid : uid_t(-1);
}

QString notTheirs(const QByteArray &name)
{
    return QStringLiteral("%1 belongs to another account").arg(QFile::decodeName(name));
}

QString removeIn(int parent, const QByteArray &name, int depth, uid_t sender)
{
    struct stat st
    {
    };
    // AT_SYMLINK_NOFOLLOW judges a link as itself; an entry already gone counts as removed.
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QString() : errorText();
    // Allowed when the sender owns the entry or the folder holding it, the same rule
    // deleteMatching uses.
    if (st.st_uid != sender && ownerOf(parent) != sender)
        return notTheirs(name);
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT ? QString()
                                                                               : errorText();
    // Bounds the recursion so a deep tree cannot exhaust the stack; depth is 0 at removeTree.
    if (depth > 64)
        return QStringLiteral("folders nested too deep");
    const int fd
        = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errorText(); // swapped for something else meanwhile: leave it
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return errorText();
    }
    QList<QByteArray> names;
    // Names are gathered before any removal, since removing entries while readdir walks the folder
    // could skip or repeat names.
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    }
    QString problem;
    for (const QByteArray &n : names) {
        // Every child is tried even after a failure; only the first problem is reported.
        const QString why = removeIn(::dirfd(dir), n, depth + 1, sender);
        if (problem.isEmpty())
            problem = why;
    }
    ::closedir(dir);
    // Fails when a child was left behind; that error is reported only when no child gave a reason
    // already.
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT
        && problem.isEmpty())
        problem = errorText();
    return problem;
}

} // namespace

Folder::Folder(const QString &path)
{
    // Each component is opened by openat from the previous descriptor with O_NOFOLLOW and
    // O_DIRECTORY, and the old descriptor is closed, so "/a/b" opens "/", then "a", then "b".
    // Empty components are skipped, "/" alone opens the root folder, and "." or ".." fails with
    // EINVAL.
    if (!path.startsWith(QLatin1Char('/'))) {
        m_error = QStringLiteral("%1 is not an absolute path").arg(path);
        return;
    }
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0)
            break;
        if (part == QLatin1String("..") || part == QLatin1String(".")) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
            break;
        }
        const int next = ::openat(fd, encoded(part).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    // Any failing step leaves fd negative, and that step's errno goes into the message.
    if (fd < 0) {
        m_error = QStringLiteral("%1 is not a plain folder (%2)").arg(path, errorText());
        return;
    }
    m_fd = fd;
}

Folder::Folder(const Folder &parent, const QString &name)
{
    if (!parent.isOpen()) {
        m_error = parent.error();
        return;
    }
    // Only one entry of the parent is opened, so names that would leave it or walk further are
    // refused.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/'))) {
        m_error = QStringLiteral("%1 is not a plain name").arg(name);
        return;
    }
    m_fd = ::openat(parent.fd(), encoded(name).constData(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        m_error = QStringLiteral("%1 is not a plain folder (%2)").arg(name, errorText());
}

Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Folder::isRootsAlone() const
{
    struct stat st
    {
    };
    // True when root owns the folder and neither its group nor others may write it.
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_uid == 0
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool Folder::isSameAs(const Folder &other) const
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    // Compares device and inode, so descriptors reached by different paths compare equal when they
    // reach one folder.
    return m_fd >= 0 && other.m_fd >= 0 && ::fstat(m_fd, &a) == 0 && ::fstat(other.m_fd, &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString readOwnFile(const Folder &folder, const QString &name, uid_t owner, QByteArray &bytes)
{
    bytes.clear();
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check then rejects.
    const int fd = ::openat(folder.fd(), encoded(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 cannot be opened as a plain file (%2)").arg(name, errorText());
    struct stat st
    {
    };
    QString why;
    // Exactly one link is required, so the file has no second name outside this folder.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = QStringLiteral("%1 is not a plain file").arg(name);
    else if (st.st_nlink != 1)
        why = QStringLiteral("%1 has more than one link").arg(name);
    else if (st.st_uid != owner)
        why = QStringLiteral("%1 does not belong to the owner of the data folder").arg(name);
    else if (!readAll(fd, bytes))
        why = QStringLiteral("%1 cannot be read").arg(name);
    ::close(fd);
    return why;
}

QString replaceFile(const Folder &folder, const QString &name, const QByteArray &bytes,
                    QByteArray *old, bool *existed)
{
    const QByteArray target = encoded(name);
    // A new file gets owner 0, group 0 and mode 0644. An existing one keeps its owner, group and
    // permission bits minus set-user-ID and set-group-ID, so 04755 becomes 0755.
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0644;
    if (existed)
        *existed = false;
    if (old)
        old->clear();
    struct stat st
    {
    };
    if (::fstatat(folder.fd(), target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("%1 is not a plain file").arg(name);
        uid = st.st_uid;
        gid = st.st_gid;
        mode = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
        // The old content is read only when the caller asked for it or for whether the file
        // existed.
        if (old || existed) {
            const int fd = ::openat(folder.fd(), target.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return QStringLiteral("%1 cannot be read (%2)").arg(name, errorText());
            QByteArray content;
            const bool read = readAll(fd, content);
            ::close(fd);
            if (!read)
                return QStringLiteral("%1 cannot be read").arg(name);
            if (old)
                *old = content;
            if (existed)
                *existed = true;
        }
    } else if (errno != ENOENT) {
        return QStringLiteral("%1: %2").arg(name, errorText());
    }

    // The content goes to a hidden file beside the target, such as ".data.json.k3x9q0a1bz.part",
    // created with O_EXCL and mode 0600. renameat then swaps it in one step, so readers see the
    // old file or the new one, never a half-written one.
    const QByteArray part = "." + target + "." + randomSuffix() + ".part";
    const int fd = ::openat(folder.fd(), part.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot write beside %1 (%2)").arg(name, errorText());
    bool ok = writeAll(fd, bytes);
    ok = ok && ::fchown(fd, uid, gid) == 0;
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    // The errno of the first failing step is kept before close can change it.
    const QString why = ok ? QString() : errorText();
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok || ::renameat(folder.fd(), part.constData(), folder.fd(), target.constData()) != 0) {
        const QString because = why.isEmpty() ? errorText() : why;
        ::unlinkat(folder.fd(), part.constData(), 0);
        return QStringLiteral("cannot replace %1 (%2)").arg(name, because);
    }
    return {};
}

QString readEntry(const Folder &folder, const QString &name, QByteArray &bytes, bool &exists)
{
    bytes.clear();
    exists = false;
    const int fd = ::openat(folder.fd(), encoded(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing entry is not an error: exists stays false and the text is empty.
    if (fd < 0)
        return errno == ENOENT
            ? QString()
            : QStringLiteral("%1 cannot be opened as a plain file (%2)").arg(name, errorText());
    struct stat st
    {
    };
    QString why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = QStringLiteral("%1 is not a plain file").arg(name);
    else if (!readAll(fd, bytes))
        why = QStringLiteral("%1 cannot be read").arg(name);
    // exists is true only when the entry is a regular file that was read whole.
    exists = why.isEmpty();
    ::close(fd);
    return why;
}

QString deleteMatching(const Folder &folder, const QString &pattern, uid_t sender)
{
    // fdopendir gets a duplicate because closedir closes the descriptor it holds and the folder's
    // own must stay open; the duplicate shares the folder's read position, hence the rewind.
    const int fd = ::dup(folder.fd());
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return errorText();
    }
    ::rewinddir(dir);
    const QByteArray p = encoded(pattern);
    QList<QByteArray> names;
    while (dirent *e = ::readdir(dir)) {
        // FNM_CASEFOLD ignores case, so "*.log" also matches "A.LOG".
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0
            && ::fnmatch(p.constData(), e->d_name, FNM_CASEFOLD) == 0)
            names << QByteArray(e->d_name);
    }
    ::closedir(dir);
    QString problem;
    for (const QByteArray &n : names) {
        struct stat st
        {
        };
        // Folders, and entries gone since the listing, are skipped.
        if (::fstatat(folder.fd(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || S_ISDIR(st.st_mode))
            continue;
        if (st.st_uid != sender && ownerOf(folder.fd()) != sender) {
            if (problem.isEmpty())
                problem = notTheirs(n);
            continue;
        }
        if (::unlinkat(folder.fd(), n.constData(), 0) != 0 && errno != ENOENT && problem.isEmpty())
            problem = QStringLiteral("%1: %2").arg(QFile::decodeName(n), errorText());
    }
    return problem;
}

QString removeTree(const Folder &folder, const QString &name, uid_t sender)
{
    return removeIn(folder.fd(), encoded(name), 0, sender);
}

namespace {

// Every folder from "/" down to the resolved path belongs to root and no one else can write it;
// the last one is a regular file of root's (or a folder, for lastIsFolder).
bool rootsAlone(const QString &real, bool lastIsFolder, QString &error)
{
    QString walked;
    const QStringList parts = real.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Starting at -1 checks "/" first, so "/usr/bin/env" checks "/", "/usr", "/usr/bin" and
    // "/usr/bin/env"; lstat makes any link on the way fail the type check.
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            walked += QLatin1Char('/') + parts.at(i);
        const QString at = walked.isEmpty() ? QStringLiteral("/") : walked;
        struct stat st
        {
        };
        if (::lstat(encoded(at).constData(), &st) != 0) {
            error = QStringLiteral("%1 cannot be checked (%2)").arg(at, errorText());
            return false;
        }
        // Only the last entry may be a file, and only when lastIsFolder is false.
        const bool last = i == parts.size() - 1;
        const bool file = last && !lastIsFolder;
        if (st.st_uid != 0 || (file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))) {
            error = QStringLiteral("%1 does not belong to root").arg(at);
            return false;
        }
        // A folder others may write is safe only when it is sticky: then only root can move
        // root's entries in it.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (file || last || !(st.st_mode & S_ISVTX))) {
            error = QStringLiteral("%1 can be written by others than root").arg(at);
            return false;
        }
    }
    return true;
}

QString resolved(const QString &path, QString &error)
{
    char buffer[PATH_MAX];
    // realpath resolves every link, "." and "..", so the checks see the actual location; on
    // failure the result is empty and error is set.
    if (!::realpath(encoded(path).constData(), buffer)) {
        error = QStringLiteral("%1 cannot be found (%2)").arg(path, errorText());
        return {};
    }
    return QFile::decodeName(buffer);
}

} // namespace

QString trustedProgram(const QString &path, QString &error)
{
    // The folder that holds the name (a link, maybe, such as the stack's links to the system's
    // programs), the name itself, and what it leads to.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only absolute paths are accepted; the slash found is the one before the last name.
    if (!path.startsWith(QLatin1Char('/')) || slash < 0) {
        error = QStringLiteral("%1 is not an absolute path").arg(path);
        return {};
    }
    // For "/env" the slash is at 0, so the folder is "/".
    const QString folder = resolved(slash == 0 ? QStringLiteral("/") : path.left(slash), error);
    if (folder.isEmpty() || !rootsAlone(folder, true, error))
        return {};
    // Joins the resolved folder and "/name" without doubling the slash when the folder is "/".
    const QString entry = (folder == QLatin1String("/") ? QString() : folder) + path.mid(slash);
    struct stat st
    {
    };
    // The name must itself be root's, so a link another account placed there is refused even if it
    // leads to a program of root's.
    if (::lstat(encoded(entry).constData(), &st) != 0 || st.st_uid != 0) {
        error = QStringLiteral("%1 does not belong to root").arg(entry);
        return {};
    }
    const QString real = resolved(entry, error);
    if (real.isEmpty() || !rootsAlone(real, false, error))
        return {};
    // The resolved path is returned, so the result names the checked file rather than the link.
    return real;
}

} // namespace helper::files
