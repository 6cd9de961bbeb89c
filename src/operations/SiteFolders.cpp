#include "SiteFolders.h"

#include "app/App.h"
#include "platform/Paths.h"
#include "platform/SiteRoot.h"
#include "util/Extends_FolderItem.h"
#include "util/HeldRoot.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace operations {

namespace {

QString text(const OrderedJson &v)
{
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

} // namespace

namespace {

// The web owner and the group "staff", mode 0755, on the folder held open; each only as far as
// this process may change it.
void giveSiteOwnership(int folder)
{
    App *app = App::instance();
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    if (app && !app->webOwner.isEmpty()) {
        if (const passwd *pw = ::getpwnam(app->webOwner.toLocal8Bit().constData()))
            uid = pw->pw_uid;
    }
    if (const group *gr = ::getgrnam("staff"))
        gid = gr->gr_gid;
    // Owner first, then group, then mode; each only as far as this process may.
    if (uid != uid_t(-1))
        (void)::fchown(folder, uid, gid_t(-1));
    if (gid != gid_t(-1))
        (void)::fchown(folder, uid_t(-1), gid);
    ::fchmod(folder, 0755);
}

} // namespace

void SiteFolders::applySiteOwnership(const QString &folder)
{
    const util::HeldFd fd(
        ::open(QFile::encodeName(folder).constData(), util::TreeWalker::FolderFlags));
    if (fd.ok())
        giveSiteOwnership(fd.get());
}

std::shared_ptr<util::HeldRoot> SiteFolders::holdSiteRoot(const QString &folder,
                                                          const struct stat *asked, QString *why)
{
    // The folder above may be one another account writes: the root is made and then reached
    // from the folder above held open, never through a link put in its place, and taken only
    // while it is the folder this process made, a folder of root's or its own, or the one the
    // user was asked about.
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::shared_ptr<util::HeldRoot>();
    };
    bool made = false;
    std::shared_ptr<util::HeldRoot> held = util::HeldRoot::hold(folder, asked == nullptr, &made);
    if (!held) {
        const int err = errno;
        return refuse(err == ELOOP || err == ENOTDIR
                          ? QStringLiteral("a link or a file stands in its place")
                          : QString::fromLocal8Bit(std::strerror(err ? err : EIO)));
    }
    const struct stat &st = held->identity();
    if (asked) {
        if (!util::TreeWalker::same(st, *asked))
            return refuse(QStringLiteral("it is no longer the folder that was there"));
    } else if (made ? st.st_uid != ::geteuid() : st.st_uid != 0 && st.st_uid != ::geteuid()) {
        return refuse(QStringLiteral("a folder of another account stands in its place"));
    } else {
        // Nothing stood there when it was looked for: what stands there now came meanwhile, and
        // the new site does not land among it.
        std::vector<std::string> names;
        if (!util::TreeWalker::namesIn(held->fd(), &names) || !names.empty())
            return refuse(QStringLiteral("something was put into it meanwhile"));
    }
    giveSiteOwnership(held->fd());
    return held;
}

bool SiteFolders::createSiteRoot(const QString &folder)
{
    return holdSiteRoot(folder) != nullptr;
}

QString SiteFolders::canonical(const QString &path)
{
    return platform::SiteRoot::canonical(path);
}

bool SiteFolders::nested(const QString &a, const QString &b)
{
    const QString ca = canonical(a);
    const QString cb = canonical(b);
    if (ca.isEmpty() || cb.isEmpty())
        return false;
    return platform::Paths::isInside(ca, cb) || platform::Paths::isInside(cb, ca);
}

QString SiteFolders::protectedReason(const QString &folder, const QString &ownSite)
{
    const QString c = canonical(folder);
    if (c.isEmpty() || c == QLatin1String("/") || c.count(QLatin1Char('/')) < 2)
        return QStringLiteral("it is a top-level folder");
    auto holds = [&c](const QString &other) {
        const QString o = canonical(other);
        return !other.isEmpty() && !o.isEmpty() && platform::Paths::isInside(o, c);
    };
    if (holds(platform::Paths::userHome()))
        return QStringLiteral("it holds the home folder");
    App *app = App::instance();
    if (app) {
        if (holds(app->Documents))
            return QStringLiteral("it holds the websites folder");
        if (holds(app->Desktop))
            return QStringLiteral("it holds the desktop folder");
        if (holds(app->XAMPPFolder))
            return QStringLiteral("it holds the stack folder");
        if (holds(app->fiApp))
            return QStringLiteral("it holds the program's data folder");
        if (app->Sites.is_object()) {
            for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                if (key.compare(ownSite, Qt::CaseInsensitive) == 0 || !it.value().is_object())
                    continue;
                const QString root = text(it.value().value("sitePath", OrderedJson()));
                if (!root.isEmpty() && holds(root))
                    return QStringLiteral("it holds the website ") + key;
            }
        }
    }
    if (holds(platform::Paths::stackFolder()))
        return QStringLiteral("it holds the stack folder");
    // Nor may a site root lie inside what the program, the servers or another site own.
    auto within = [&c](const QString &other) {
        const QString o = canonical(other);
        return !other.isEmpty() && !o.isEmpty() && platform::Paths::isInside(c, o);
    };
    if (within(platform::Paths::stackFolder()) || (app && within(app->XAMPPFolder)))
        return QStringLiteral("it lies inside the stack folder");
    if (app && within(app->fiApp))
        return QStringLiteral("it lies inside the program's data folder");
    if (app && app->Sites.is_object()) {
        for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (key.compare(ownSite, Qt::CaseInsensitive) == 0 || !it.value().is_object())
                continue;
            const QString root = text(it.value().value("sitePath", OrderedJson()));
            if (!root.isEmpty() && within(root))
                return QStringLiteral("it lies inside the website ") + key;
        }
    }
    return QString();
}

QString SiteFolders::notASiteRoot(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    // Read once, from the folder held open (a link at its name is no real folder): what it holds
    // is judged in the folder that was listed, whatever stands at its name meanwhile.
    const util::HeldFd fd(
        ::open(QFile::encodeName(folder).constData(), util::TreeWalker::FolderFlags));
    if (!fd.ok()) {
        const int err = errno;
        return err == ENOENT || err == ELOOP || err == ENOTDIR
            ? QString()
            : QStringLiteral("it could not be read (") + QString::fromLocal8Bit(std::strerror(err))
                + QLatin1Char(')');
    }
    // A folder that could not be listed says nothing of what it holds: it is no empty folder
    // that may go.
    std::vector<std::string> names;
    if (!util::TreeWalker::namesIn(fd.get(), &names)) {
        const int err = errno ? errno : EIO;
        return QStringLiteral("it could not be read (") + QString::fromLocal8Bit(std::strerror(err))
            + QLatin1Char(')');
    }
    if (names.empty())
        return QString();
    for (const char *marker : { "wp-config.php", "wp-load.php", "index.php" }) {
        struct stat st;
        if (std::find(names.cbegin(), names.cend(), marker) != names.cend()
            && ::fstatat(fd.get(), marker, &st, 0) == 0)
            return QString();
    }
    return QStringLiteral("it does not look like a website's root folder");
}

QString SiteFolders::deleteRefusal(const QString &folder, const QString &ownSite)
{
    const QFileInfo fi(folder);
    if (folder.isEmpty() || (!fi.exists() && !fi.isSymLink()))
        return QString();
    QString reason = protectedReason(folder, ownSite);
    if (reason.isEmpty())
        reason = notASiteRoot(folder);
    return reason;
}

namespace {

// Why the entry held open cannot be removed, or (a folder) have its entries removed: its
// immutable or append-only mark; "" when it has none or the file system keeps no such marks.
QString markOf(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return QString();
    if (flags & FS_IMMUTABLE_FL)
        return QStringLiteral("it is marked immutable");
    if (flags & FS_APPEND_FL)
        return QStringLiteral("it is marked append-only");
    return QString();
}

// Why the entries of the folder held open cannot be removed; "" when they can.
QString folderBlock(int fd)
{
    if (const QString mark = markOf(fd); !mark.isEmpty())
        return mark;
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS)
            return QStringLiteral("it lies on a read-only file system");
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString();
}

// Whether a file system is mounted on the folder held open.
bool mountedOn(int fd)
{
    struct statx sx;
    return ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0
        && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

class BlockerFinder : public util::TreeWalker::Visitor
{
public:
    QString root;
    QString found;

    util::TreeWalker::Go enter(const util::TreeWalker::Place &place, int fd) override
    {
        QString why = folderBlock(fd);
        if (why.isEmpty() && mountedOn(fd))
            why = QStringLiteral("another file system is mounted there");
        if (why.isEmpty())
            return util::TreeWalker::Go::Into;
        return note(place.below, why);
    }
    bool other(const util::TreeWalker::Place &place) override
    {
        // Only a regular file is opened to read its marks: opening anything else may do
        // something (a device), and a link carries none.
        if (!place.entry.isFile())
            return true;
        struct stat held;
        const util::HeldFd fd(
            util::TreeWalker::openRegularFile(place.folder, place.entry.name.c_str(), &held));
        if (!fd.ok())
            return true;
        const QString mark = markOf(fd.get());
        return mark.isEmpty() || note(place.below, mark) != util::TreeWalker::Go::Stop;
    }
    bool unopened(const util::TreeWalker::Place &place, util::TreeWalker::Unopened kind,
                  int err) override
    {
        if (kind != util::TreeWalker::Unopened::Failed)
            return true;
        return note(place.below, QString::fromLocal8Bit(std::strerror(err ? err : EIO)))
            != util::TreeWalker::Go::Stop;
    }
    bool unlisted(const std::string &below, int err) override
    {
        return note(below, QString::fromLocal8Bit(std::strerror(err ? err : EIO)))
            != util::TreeWalker::Go::Stop;
    }
    // What lay beyond went unseen: no sign that nothing is in the way.
    void lostWayUp(const std::string &below, int) override
    {
        note(below, QStringLiteral("it was moved while it was looked through"));
    }

    util::TreeWalker::Go note(const std::string &below, const QString &why)
    {
        found = (below.empty() ? root : root + QLatin1Char('/') + QFile::decodeName(below.c_str()))
            + QStringLiteral(": ") + why;
        return util::TreeWalker::Go::Stop;
    }
};

class EntryCounter : public util::TreeWalker::Visitor
{
public:
    qint64 count = 0;
    util::TreeWalker::Go enter(const util::TreeWalker::Place &, int) override
    {
        ++count;
        return util::TreeWalker::Go::Into;
    }
    bool other(const util::TreeWalker::Place &) override
    {
        ++count;
        return true;
    }
    bool unopened(const util::TreeWalker::Place &, util::TreeWalker::Unopened, int) override
    {
        ++count;
        return true;
    }
};

// The real folder at path and the folder above it, held: the folders above are taken as the
// path gives them (as the removal takes them), the folder itself only when it is no link. False
// when it is not such a folder.
bool holdRoot(const QString &path, util::HeldFd *parent, util::HeldFd *top)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isDir() || fi.isSymLink())
        return false;
    *parent = util::HeldFd(::open(QFile::encodeName(fi.absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = QFile::encodeName(fi.fileName());
    struct stat st;
    if (!parent->ok() || ::fstatat(parent->get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(st.st_mode))
        return false;
    *top = util::HeldFd(util::TreeWalker::openFolderAsListed(parent->get(), name.constData(), st));
    return true;
}

} // namespace

QString SiteFolders::deletionBlocker(const QString &folder)
{
    // The folder goes from the folder above it, and all that is in it from itself.
    util::HeldFd parent, top;
    if (!holdRoot(folder, &parent, &top))
        return QString();
    const QFileInfo fi(folder);
    BlockerFinder finder;
    finder.root = QDir::cleanPath(fi.absoluteFilePath());
    if (!top.ok())
        return finder.root + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (const QString why = folderBlock(parent.get()); !why.isEmpty())
        return QDir::cleanPath(fi.absolutePath()) + QStringLiteral(": ") + why;
    if (const QString why = folderBlock(top.get()); !why.isEmpty())
        return finder.root + QStringLiteral(": ") + why;
    if (mountedOn(top.get()))
        return finder.root + QStringLiteral(": another file system is mounted there");
    // As deep as the removal goes.
    util::TreeWalker(util::TreeWalker::Order::AsListed, INT_MAX).walk(top.get(), finder);
    return finder.found;
}

qint64 SiteFolders::entriesLeft(const QString &folder)
{
    util::HeldFd parent, top;
    if (!holdRoot(folder, &parent, &top) || !top.ok())
        return 0;
    EntryCounter counter;
    util::TreeWalker(util::TreeWalker::Order::AsListed, INT_MAX).walk(top.get(), counter);
    return counter.count;
}

bool SiteFolders::deleteSiteRoot(const QString &folder, const QString &ownSite, QString *why)
{
    const QFileInfo fi(folder);
    if (folder.isEmpty() || (!fi.exists() && !fi.isSymLink()))
        return true;
    QString reason = deleteRefusal(folder, ownSite);
    if (reason.isEmpty() && fi.isSymLink()) {
        // A link is removed as a link; the folder it points to stays.
        if (!QFile::remove(folder)) {
            reason = QStringLiteral("the link cannot be removed");
        } else {
            return true;
        }
    }
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return false;
    }
    const bool ok = Extends_FolderItem::DeleteFolder(folder);
    if (!ok && why)
        *why = Extends_FolderItem::GetResult();
    return ok;
}

} // namespace operations
