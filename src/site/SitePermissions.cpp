#include "SitePermissions.h"

#include "app/App.h"
#include "platform/Paths.h"
#include "util/Extends_FolderItem.h"
#include "util/TreeWalker.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <climits>
#include <cstring>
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

// Gives what fd holds open the owner and group, then the modes add asks for. Write for others is
// taken away, and write for the group unless the group is writers (the web server's, in
// wp-content): a site's files are written by its owner and, in wp-content, the web server only.
// The modes are read after the owner changed, as the change clears set-ID bits of files.
void fit(int fd, const Ownership &o, mode_t add, gid_t writers = static_cast<gid_t>(-1))
{
    if (o.any()) {
        [[maybe_unused]] const int rc = ::fchown(fd, o.uid, o.gid);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    const mode_t mode = st.st_mode & 07777;
    mode_t fitted = (mode | add) & ~mode_t(S_IWOTH);
    if (st.st_gid != writers)
        fitted &= ~mode_t(S_IWGRP);
    if (fitted != mode) {
        [[maybe_unused]] const int rc = ::fchmod(fd, fitted);
    }
}

// What the site's secrets may be read by: the owner and the web server, through its account or
// its group.
struct Readers
{
    uid_t server = static_cast<uid_t>(-1);
    gid_t serverGroup = static_cast<gid_t>(-1);
};

// A secret (wp-config.php with the database password, a dump with the site's accounts): read by
// the owner and the web server's group only. Where the web server, another account, cannot be
// given the file through its group, it keeps read for all, as a site whose configuration the
// server cannot read does not work.
void fitSecret(int fd, const Ownership &o, const Readers &readers)
{
    if (o.any()) {
        [[maybe_unused]] const int rc = ::fchown(fd, o.uid, o.gid);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    if (st.st_gid != readers.serverGroup && st.st_uid != readers.server) {
        fit(fd, o, 0644);
        return;
    }
    if ((st.st_mode & 07777) != 0640) {
        [[maybe_unused]] const int rc = ::fchmod(fd, 0640);
    }
}

bool named(const std::string &name, QLatin1String wanted)
{
    return QLatin1String(name.data(), qsizetype(name.size())).compare(wanted, Qt::CaseInsensitive)
        == 0;
}

// Whether the entry is a file another account may have given to the site: it has names besides
// this one, which may lie outside the site, and its owner is none of the accounts whose files
// the site is made of. Another account's file that the web server may write can be linked into
// wp-content by the web server's account; fitting it would hand it to the web owner and open it
// to all.
bool othersFile(const struct stat &st, uid_t server)
{
    return !S_ISDIR(st.st_mode) && st.st_nlink > 1 && st.st_uid != 0 && st.st_uid != ::geteuid()
        && st.st_uid != server;
}

// The web server's account and group.
Readers serverReaders()
{
    return { userId(SitePermissions::WebServerUser()).value_or(static_cast<uid_t>(-1)),
             groupId(SitePermissions::WebServerGroup()).value_or(static_cast<gid_t>(-1)) };
}

// The walk below a held folder: every folder and file gets owner, group and modes as above; a
// link (when links is set) and anything else only owner and group, on the entry itself. The
// site's secrets (every wp-config.php, and in a site folder the road's database.sql) get the
// walk's owner and the web server's group, read by them only; another account's file with other
// names is left as it is. Group write stays only where the group is writers.
class Fitter : public util::TreeWalker::Visitor
{
public:
    Fitter(const Ownership &ownership, mode_t folderModes, mode_t fileModes, bool links,
           gid_t writers = static_cast<gid_t>(-1), bool siteFolder = true)
        : m_ownership(ownership)
        , m_folderModes(folderModes)
        , m_fileModes(fileModes)
        , m_links(links)
        , m_writers(writers)
        , m_siteFolder(siteFolder)
        , m_secret { ownership.uid, allowed(QString(), SitePermissions::WebServerGroup()).gid }
        , m_readers(serverReaders())
    { }

    util::TreeWalker::Go enter(const util::TreeWalker::Place &, int fd) override
    {
        fit(fd, m_ownership, m_folderModes, m_writers);
        return util::TreeWalker::Go::Into;
    }

    bool other(const util::TreeWalker::Place &place) override
    {
        const char *name = place.entry.name.c_str();
        if (place.entry.isFile()) {
            struct stat held;
            const util::HeldFd file(util::TreeWalker::openRegularFile(place.folder, name, &held));
            if (!file.ok() || othersFile(held, m_readers.server))
                return true;
            if (secret(place))
                fitSecret(file.get(), m_secret, m_readers);
            else
                fit(file.get(), m_ownership, m_fileModes, m_writers);
        } else if ((m_links || !place.entry.isLink()) && m_ownership.any()
                   && !othersFile(place.entry.st, m_readers.server)) {
            [[maybe_unused]] const int rc = ::fchownat(place.folder, name, m_ownership.uid,
                                                       m_ownership.gid, AT_SYMLINK_NOFOLLOW);
        }
        return true;
    }

    // A folder that could not be read or held is no folder fitted: the walk goes on, and says
    // so afterwards. One the web server's account keeps swapping is its own doing, and passed
    // over as any of its own entries.
    bool unopened(const util::TreeWalker::Place &place, util::TreeWalker::Unopened why,
                  int err) override
    {
        if (why != util::TreeWalker::Unopened::KeptChanging)
            note(place.below, err);
        return true;
    }

    bool unlisted(const std::string &below, int err) override
    {
        note(below, err);
        return true;
    }

    void lostWayUp(const std::string &below, int) override
    {
        if (unfitted.isEmpty())
            unfitted = QStringLiteral("the folder ") + shown(below)
                + QStringLiteral(" was moved while its modes were set");
    }

    // The first place the walk could not fit, for the user; "" when it fitted the whole tree.
    QString unfitted;

private:
    static QString shown(const std::string &below)
    {
        return below.empty() ? QStringLiteral(".")
                             : QFile::decodeName(QByteArray::fromStdString(below));
    }

    void note(const std::string &below, int err)
    {
        if (unfitted.isEmpty())
            unfitted = QStringLiteral("the folder ") + shown(below)
                + QStringLiteral(" could not be read (")
                + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
    }

    bool secret(const util::TreeWalker::Place &place) const
    {
        return named(place.entry.name, QLatin1String("wp-config.php"))
            || (m_siteFolder && place.depth == 0
                && named(place.entry.name, QLatin1String("database.sql")));
    }

    Ownership m_ownership;
    mode_t m_folderModes;
    mode_t m_fileModes;
    bool m_links;
    gid_t m_writers;
    bool m_siteFolder;
    Ownership m_secret;
    Readers m_readers;
};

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

void SitePermissions::KeepDumpSecret(const QString &root)
{
    const util::HeldFd top(
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.ok())
        return;
    struct stat held;
    const util::HeldFd dump(util::TreeWalker::openRegularFile(top.get(), "database.sql", &held));
    if (!dump.ok())
        return;
    const Readers readers = serverReaders();
    if (!othersFile(held, readers.server))
        fitSecret(dump.get(), allowed(webOwner(), WebServerGroup()), readers);
}

QString SitePermissions::PrepareForWebServer(const QString &root)
{
    // The site folder as given; below it, every folder is held open as listed and nothing is
    // reached through a path or a link: the web server's account writes wp-content meanwhile.
    const util::HeldFd top(
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.ok())
        return QStringLiteral("the site folder could not be read (")
            + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
    return PrepareForWebServer(top.get());
}

QString SitePermissions::PrepareForWebServer(int root)
{
    const util::HeldFd top(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!top.ok())
        return QString::fromLocal8Bit(std::strerror(errno));
    const Ownership site = allowed(webOwner(), QStringLiteral("staff"));
    fit(top.get(), site, 0755);
    // As deep as the site goes: a folder left as it came (an archive's 0777) is one others write.
    Fitter owned(site, 0755, 0644, true);
    util::TreeWalker(util::TreeWalker::Order::Fixed, INT_MAX).walk(top.get(), owned);
    if (!owned.unfitted.isEmpty())
        return owned.unfitted;

    const QString server = WebServerUser();
    if (server == webOwner())
        return QString();
    const Ownership shared = allowed(QString(), WebServerGroup());
    if (shared.gid == static_cast<gid_t>(-1))
        return QString();
    // A site recovered into a sub-folder keeps its wp-content there.
    QString unseen;
    const util::HeldFd content
        = Extends_FolderItem::FindFolderBelow(top.get(), QStringLiteral("wp-content"), &unseen);
    if (!unseen.isEmpty())
        return unseen + QStringLiteral(", so wp-content could not be looked for");
    if (!content.ok())
        return QString();
    fit(content.get(), shared, S_ISGID | 0775, shared.gid);
    Fitter serverWrites(shared, S_ISGID | 0775, 0664, false, shared.gid, false);
    util::TreeWalker(util::TreeWalker::Order::Fixed, INT_MAX).walk(content.get(), serverWrites);
    return serverWrites.unfitted.isEmpty()
        ? QString()
        : serverWrites.unfitted + QStringLiteral(" in wp-content");
}
