/*
 * Holds a site's root folder open by descriptor, together with the folder above it, so later work
 * reaches it through its /proc descriptor path. hold() opens the parent without following links,
 * optionally creates the folder, opens it and records its identity. intact() checks that identity
 * against the name in the parent and against both paths. below() and named() translate between
 * ordinary paths and the descriptor path.
 */
#include "util/HeldRoot.h"

#include "platform/Paths.h"
#include "platform/SiteRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

std::shared_ptr<HeldRoot> HeldRoot::hold(const QString &path, bool make, bool *made)
{
    if (made)
        *made = false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString real = platform::SiteRoot::canonical(clean);
    const QFileInfo fi(real);
    const QByteArray name = QFile::encodeName(fi.fileName());
    // Relative paths, the root and names that cannot stand under a parent are refused with errno
    // EINVAL.
    if (!QDir::isAbsolutePath(path) || real == QLatin1String("/") || name.isEmpty() || name == "."
        || name == "..") {
        errno = EINVAL;
        return nullptr;
    }
    std::shared_ptr<HeldRoot> held(new HeldRoot);
    held->m_path = clean;
    held->m_real = real;
    held->m_name = name.toStdString();
    held->m_parent
        = HeldFd(TreeWalker::openFolderNoLinks(QFile::encodeName(fi.absolutePath()).constData()));
    if (!held->m_parent.ok())
        return nullptr;
    bool madeHere = false;
    if (make) {
        // An existing folder (EEXIST) is accepted; made then stays false.
        madeHere = ::mkdirat(held->parent(), name.constData(), 0700) == 0;
        if (!madeHere && errno != EEXIST)
            return nullptr;
    }
    held->m_fd = HeldFd(::openat(held->parent(), name.constData(), TreeWalker::FolderFlags));
    // The identity taken here is what intact() compares later.
    if (!held->m_fd.ok() || ::fstat(held->fd(), &held->m_identity) != 0)
        return nullptr;
    held->m_through = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(held->fd());
    if (made)
        *made = madeHere;
    return held;
}

bool HeldRoot::intact() const
{
    struct stat st;
    const auto same = [this](const struct stat &now) {
        return S_ISDIR(now.st_mode) && TreeWalker::same(now, m_identity);
    };
    // The folder of its name in the held folder above, without following a link.
    if (::fstatat(parent(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !same(st))
        return false;
    // And where its paths lead now: a folder above swapped for a link leads elsewhere.
    for (const QString &p : { m_path, m_real })
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || !same(st))
            return false;
    // A link count of zero means the held folder was removed.
    return ::fstat(fd(), &st) == 0 && st.st_nlink > 0;
}

QString HeldRoot::named(const QString &text) const
{
    QString out = text;
    // Text that names the descriptor path is rewritten with the site's path.
    return out.replace(m_through, m_path);
}

QString HeldRoot::below(const QString &pathBelow) const
{
    const QString clean = QDir::cleanPath(pathBelow);
    // The descriptor path comes first, so a path already given through it maps onto itself.
    for (const QString &base : { m_through, m_path, m_real }) {
        if (clean == base)
            return m_through;
        // With m_path "/srv/a" and m_through "/proc/10/fd/7", "/srv/a/x" becomes
        // "/proc/10/fd/7/x"; a path under none of the bases gives "".
        if (platform::Paths::isInside(clean, base))
            return m_through + clean.mid(base.size());
    }
    return QString();
}

QString HeldRoot::lostMessage() const
{
    return QStringLiteral("Error - The site's folder \"") + m_path
        + QStringLiteral("\" was moved or replaced by another account while the site was being "
                         "placed; nothing more was done there.");
}

} // namespace util
