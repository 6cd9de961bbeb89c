#include "SitePermissions.h"

#include "app/App.h"
#include "platform/Paths.h"
#include "util/Extends_FolderItem.h"
#include "util/FolderListing.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace {

QString webOwner()
{
    App *app = App::instance();
    return app && !app->webOwner.isEmpty() ? app->webOwner : platform::Paths::loginName();
}

std::optional<uid_t> userId(const QString &name)
{
    if (const passwd *pw = ::getpwnam(QFile::encodeName(name).constData()))
        return pw->pw_uid;
    return std::nullopt;
}

std::optional<gid_t> groupId(const QString &name)
{
    if (const group *gr = ::getgrnam(QFile::encodeName(name).constData()))
        return gr->gr_gid;
    return std::nullopt;
}

bool memberOf(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int n = ::getgroups(count, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

// Owner and group this process may give its files: as root any, otherwise only itself and a
// group it belongs to. A part it may not set stays as it is (-1 to lchown).
struct Ownership
{
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    bool any() const { return uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1); }
};

Ownership allowed(const QString &user, const QString &groupName)
{
    Ownership o;
    const bool root = ::geteuid() == 0;
    if (const auto uid = userId(user); uid && (root || *uid == ::geteuid()))
        o.uid = *uid;
    if (const auto gid = groupId(groupName); gid && (root || memberOf(*gid)))
        o.gid = *gid;
    return o;
}

void apply(const QString &path, const Ownership &o)
{
    if (o.any()) {
        [[maybe_unused]] const int rc = ::lchown(QFile::encodeName(path).constData(), o.uid, o.gid);
    }
}

void addModes(const QString &path, mode_t add)
{
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    const mode_t mode = st.st_mode & 07777;
    if ((mode | add) != mode)
        ::chmod(p.constData(), mode | add);
}

// Calls f for every entry below folder (not the folder itself), depth first, without following
// links into other places.
template<typename F>
void walk(const QString &folder, F &&f)
{
    for (const QFileInfo &entry : util::FolderListing::entries(folder)) {
        f(entry);
        if (util::FolderListing::isRealFolder(entry))
            walk(entry.filePath(), f);
    }
}

// "User" and "Group" of the stack's httpd.conf.
QString serverDirective(const char *directive)
{
    QFile conf(
        platform::Paths::fromWindows(QStringLiteral("c:\\xampplite\\apache\\conf\\httpd.conf")));
    if (!conf.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QRegularExpression re(
        QStringLiteral("^\\s*%1\\s+(\\S+)\\s*$").arg(QLatin1String(directive)),
        QRegularExpression::CaseInsensitiveOption);
    QTextStream in(&conf);
    while (!in.atEnd()) {
        const auto m = re.match(in.readLine());
        if (m.hasMatch()) {
            QString value = m.captured(1);
            value.remove(QLatin1Char('"'));
            return value;
        }
    }
    return {};
}

} // namespace

QString SitePermissions::WebServerUser()
{
    // Apache takes the account of its configuration only when started as root; a stack started
    // by the web owner serves as the web owner.
    const QString configured = serverDirective("User");
    if (configured.isEmpty() || configured.startsWith(QLatin1Char('#')) || !userId(configured))
        return webOwner();
    return configured;
}

QString SitePermissions::WebServerGroup()
{
    const QString user = WebServerUser();
    if (user != webOwner()) {
        const QString configured = serverDirective("Group");
        if (!configured.isEmpty() && groupId(configured))
            return configured;
    }
    if (const passwd *pw = ::getpwnam(QFile::encodeName(user).constData()))
        if (const group *gr = ::getgrgid(pw->pw_gid))
            return QString::fromLocal8Bit(gr->gr_name);
    return QString();
}

void SitePermissions::SetOwnerAndGroup(const QString &path)
{
    apply(path, allowed(webOwner(), QStringLiteral("staff")));
}

void SitePermissions::PrepareForWebServer(const QString &root)
{
    if (!QFileInfo(root).isDir())
        return;
    const Ownership site = allowed(webOwner(), QStringLiteral("staff"));
    apply(root, site);
    addModes(root, 0755);
    walk(root, [&](const QFileInfo &entry) {
        apply(entry.filePath(), site);
        if (!entry.isSymLink())
            addModes(entry.filePath(), entry.isDir() ? 0755 : 0644);
    });

    const QString server = WebServerUser();
    if (server == webOwner())
        return;
    // A site recovered into a sub-folder keeps its wp-content there.
    const QString content = Extends_FolderItem::FindFolder(root, QStringLiteral("wp-content"));
    const QFileInfo contentInfo(content);
    if (contentInfo.fileName().compare(QLatin1String("wp-content"), Qt::CaseInsensitive) != 0
        || !util::FolderListing::isRealFolder(contentInfo))
        return;
    const Ownership shared = allowed(QString(), WebServerGroup());
    if (shared.gid == static_cast<gid_t>(-1))
        return;
    const auto share = [&](const QFileInfo &entry) {
        if (entry.isSymLink())
            return;
        apply(entry.filePath(), shared);
        addModes(entry.filePath(), entry.isDir() ? (S_ISGID | 0775) : 0664);
    };
    share(contentInfo);
    walk(content, share);
}
