#include "SitePermissions.h"

#include "app/App.h"
#include "platform/Paths.h"
#include "util/TreeWalker.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <fcntl.h>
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

// Gives what fd holds open the owner and group, then the modes add asks for; write for others is
// taken away (a site's files are written by its owner and, in wp-content, the web server only).
// The modes are read after the owner changed, as the change clears set-ID bits of files.
void fit(int fd, const Ownership &o, mode_t add)
{
    if (o.any()) {
        [[maybe_unused]] const int rc = ::fchown(fd, o.uid, o.gid);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    const mode_t mode = st.st_mode & 07777;
    const mode_t fitted = (mode | add) & ~mode_t(S_IWOTH);
    if (fitted != mode) {
        [[maybe_unused]] const int rc = ::fchmod(fd, fitted);
    }
}

// The walk below a held folder: every folder and file gets owner, group and modes as above; a
// link (when links is set) and anything else only owner and group, on the entry itself.
class Fitter : public util::TreeWalker::Visitor
{
public:
    Fitter(const Ownership &ownership, mode_t folderModes, mode_t fileModes, bool links)
        : m_ownership(ownership)
        , m_folderModes(folderModes)
        , m_fileModes(fileModes)
        , m_links(links)
    { }

    util::TreeWalker::Go enter(const util::TreeWalker::Place &, int fd) override
    {
        fit(fd, m_ownership, m_folderModes);
        return util::TreeWalker::Go::Into;
    }

    bool other(const util::TreeWalker::Place &place) override
    {
        const char *name = place.entry.name.c_str();
        if (place.entry.isFile()) {
            struct stat held;
            const util::HeldFd file(util::TreeWalker::openRegularFile(place.folder, name, &held));
            if (file.ok())
                fit(file.get(), m_ownership, m_fileModes);
        } else if ((m_links || !place.entry.isLink()) && m_ownership.any()) {
            [[maybe_unused]] const int rc = ::fchownat(place.folder, name, m_ownership.uid,
                                                       m_ownership.gid, AT_SYMLINK_NOFOLLOW);
        }
        return true;
    }

private:
    Ownership m_ownership;
    mode_t m_folderModes;
    mode_t m_fileModes;
    bool m_links;
};

// The first folder of that name below the held folder, in the order of Extends_FolderItem::
// FindFolder (a folder's own entries first, then each sub-folder with everything below it), held
// open; none when the first entry of that name is not a real folder, or there is none.
util::HeldFd findFolder(int folder, const QString &name, int depth = 0)
{
    std::vector<util::HeldEntry> entries;
    util::TreeWalker::entriesIn(folder, util::TreeWalker::Order::Fixed, &entries);
    const auto named = [&](const util::HeldEntry &entry) {
        return QFile::decodeName(QByteArray::fromStdString(entry.name))
                   .compare(name, Qt::CaseInsensitive)
            == 0;
    };
    for (const util::HeldEntry &entry : entries) {
        if (named(entry) && (entry.isFolder() || entry.isLink()))
            return util::HeldFd(entry.isFolder() ? util::TreeWalker::openFolderAsListed(
                                    folder, entry.name.c_str(), entry.st)
                                                 : -1);
    }
    if (depth >= util::TreeWalker::MaxDepth)
        return util::HeldFd();
    for (const util::HeldEntry &entry : entries) {
        if (!entry.isFolder())
            continue;
        const util::HeldFd sub(
            util::TreeWalker::openFolderAsListed(folder, entry.name.c_str(), entry.st));
        if (!sub.ok())
            continue;
        if (util::HeldFd found = findFolder(sub.get(), name, depth + 1); found.ok())
            return found;
    }
    return util::HeldFd();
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
    // The site folder as given; below it, every folder is held open as listed and nothing is
    // reached through a path or a link: the web server's account writes wp-content meanwhile.
    const util::HeldFd top(
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.ok())
        PrepareForWebServer(top.get());
}

void SitePermissions::PrepareForWebServer(int root)
{
    const util::HeldFd top(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!top.ok())
        return;
    const Ownership site = allowed(webOwner(), QStringLiteral("staff"));
    fit(top.get(), site, 0755);
    Fitter owned(site, 0755, 0644, true);
    util::TreeWalker(util::TreeWalker::Order::Fixed).walk(top.get(), owned);

    const QString server = WebServerUser();
    if (server == webOwner())
        return;
    const Ownership shared = allowed(QString(), WebServerGroup());
    if (shared.gid == static_cast<gid_t>(-1))
        return;
    // A site recovered into a sub-folder keeps its wp-content there.
    const util::HeldFd content = findFolder(top.get(), QStringLiteral("wp-content"));
    if (!content.ok())
        return;
    fit(content.get(), shared, S_ISGID | 0775);
    Fitter serverWrites(shared, S_ISGID | 0775, 0664, false);
    util::TreeWalker(util::TreeWalker::Order::Fixed).walk(content.get(), serverWrites);
}
