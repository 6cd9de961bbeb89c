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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString SiteFolders::deleteRefusal(const QString &folder, const QString &ownSite)
{
    const QFileInfo fi(folder);
    if (folder.isEmpty() || (!fi.exists() && !fi.isSymLink()))
        return QString();
    QString reason = protectedReason(folder, ownSite);
    if (reason.isEmpty() && fi.isDir() && !fi.isSymLink()) {
        const QDir dir(folder);
        const bool empty
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .isEmpty();
        bool looksLikeSite = empty;
        for (const char *marker : { "wp-config.php", "wp-load.php", "index.php" }) {
            if (QFileInfo::exists(dir.filePath(QString::fromLatin1(marker))))
                looksLikeSite = true;
        }
        if (!looksLikeSite)
            reason = QStringLiteral("it does not look like a website's root folder");
    }
    return reason;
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
