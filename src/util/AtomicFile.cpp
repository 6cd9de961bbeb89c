#include "AtomicFile.h"

#include "RoadSteps.h"
#include "TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util::AtomicFile {

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A new file beside the target, created with the given rights less what the umask or the
// folder's default access list take away. Its name goes to `name`.
int createTemporary(const QString &dir, const QString &fileName, mode_t rights, QByteArray &name)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray stem = QFile::encodeName(dir + QStringLiteral("/.") + fileName) + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem;
        for (int i = 0; i < 6; ++i)
            name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, rights);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, const QByteArray &content)
{
    const char *p = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A file in a folder we may not write to can still be rewritten in place.
QString writeInPlace(const QString &path, const QByteArray &content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(path, lastError());
    const bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    const QString reason = ok ? QString() : lastError();
    if (::close(fd) != 0 && ok)
        return QStringLiteral("cannot write %1: %2").arg(path, lastError());
    return ok ? QString() : QStringLiteral("cannot write %1: %2").arg(path, reason);
}

// The file a chain of links leads to, whether or not it exists; a chain that never ends is
// taken as no link.
QString linkEnd(const QString &path)
{
    QString end = path;
    for (int hops = 0; hops < 128; ++hops) {
        if (!QFileInfo(end).isSymLink())
            return end;
        end = QFileInfo(end).symLinkTarget();
    }
    return path;
}

} // namespace

QString write(const QString &givenPath, const QByteArray &content, Access access, Folder folder)
{
    QString path = givenPath;
    if (access == KeepExisting) {
        // A link is kept: the file it leads to gets the new content.
        path = linkEnd(givenPath);
        const QFileInfo target(path);
        if (target.exists() && !target.isWritable())
            return QStringLiteral("cannot write %1: access denied").arg(path);
    }
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (folder == CreateFolder && !QDir().mkpath(dir))
        return QStringLiteral("cannot create the folder %1").arg(dir);

    struct stat old;
    const bool existed
        = access == KeepExisting && ::stat(QFile::encodeName(path).constData(), &old) == 0;
    // The file is private until its rights are set; a new file kept as the system makes it
    // takes the umask and the folder's defaults, as any other new file there.
    const bool asCreated = access == KeepExisting && !existed;
    QByteArray tmp;
    const int fd = createTemporary(dir, info.fileName(), asCreated ? 0666 : 0600, tmp);
    if (fd < 0) {
        if (existed && errno == EACCES)
            return writeInPlace(path, content);
        return QStringLiteral("cannot write in %1: %2").arg(dir, lastError());
    }
    auto fail = [&](const char *what) {
        const QString reason = lastError();
        ::close(fd);
        ::unlink(tmp.constData());
        return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, reason);
    };
    if (!asCreated) {
        const mode_t mode = existed ? (old.st_mode & 07777) : access == OwnerOnly ? 0600 : 0644;
        if (::fchmod(fd, mode) != 0)
            return fail("cannot set the access rights of");
    }
    if (existed) {
        // Where the process may: only root hands a file to another owner.
        [[maybe_unused]] const int rc = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (!writeAll(fd, content))
        return fail("cannot write");
    if (::fsync(fd) != 0)
        return fail("cannot write");
    // The temporary file is complete and about to replace its target: a test may stop the
    // program right here ("write private file" for a file that holds secrets).
    util::RoadStep::mark(access == OwnerOnly ? "write private file" : "write file");
    if (::close(fd) != 0) {
        const QString reason = lastError();
        ::unlink(tmp.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, reason);
    }
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = lastError();
        ::unlink(tmp.constData());
        return QStringLiteral("cannot replace %1: %2").arg(path, reason);
    }
    return {};
}

bool isTemporaryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(name).hasMatch();
}

QStringList removeLeftovers(int folder)
{
    QStringList removed;
    std::vector<util::HeldEntry> entries;
    if (folder < 0)
        return removed;
    util::TreeWalker::entriesIn(folder, util::TreeWalker::Order::AsListed, &entries);
    for (const util::HeldEntry &entry : entries) {
        const QString name = QFile::decodeName(entry.name.c_str());
        if (!entry.isFile() || entry.st.st_uid != ::geteuid() || !isTemporaryName(name))
            continue;
        if (::unlinkat(folder, entry.name.c_str(), 0) == 0)
            removed << name;
    }
    return removed;
}

} // namespace util::AtomicFile
