#include "PHPSettings.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "util/ConfigFile.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Resources of a static library are registered by hand, from the global namespace.
static void initServerResources()
{
    Q_INIT_RESOURCE(server);
}

namespace PHPSettings {

namespace {

QString resourceText()
{
    static QString text;
    if (text.isEmpty()) {
        initServerResources();
        QFile f(QStringLiteral(":/server/shares_support.php"));
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(f.readAll());
    }
    return text;
}

QString field(const OrderedJson &record, const char *name)
{
    if (!record.is_object() || !record.contains(name))
        throw std::runtime_error(std::string("a shared site's record has no \"") + name + "\"");
    const OrderedJson &v = record[name];
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
}

QString withoutTrailingSlash(QString s)
{
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The value of one option of the site's database, "" when it cannot be read.
QString option(QSqlDatabase &db, const QString &prefix, const QString &name)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT option_value FROM `%1options` WHERE option_name = '%2';")
                        .arg(prefix, name)))
        return {};
    return query.next() ? query.value(0).toString() : QString();
}

// Reads name in the held folder as the site's owner reaches it. A plain file there is read as it
// is. A link is followed a part at a time from held folders, never by its path as a whole, and
// what it leads to is read only when it is a file of that owner in a folder of that owner (or of
// anyone's, when the owner is root): a link the site holds never makes the program read what
// another account or root keeps. 0, or errno: ENOENT, ENOTDIR or EINVAL when no plain file is
// there, EACCES for one the link may not lead to.
int readAsOwner(int folder, const std::string &name, uid_t owner, std::string *bytes)
{
    util::HeldFd at(::dup(folder));
    std::deque<std::string> todo { name };
    bool throughLink = false;
    int links = 0;
    while (at.ok() && !todo.empty()) {
        const std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            at = util::HeldFd(::openat(at.get(), "..", util::TreeWalker::FolderFlags));
            continue;
        }
        struct stat st;
        if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (S_ISLNK(st.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(at.get(), part.c_str(), target.data(), target.size());
            if (++links > 40 || n <= 0 || n >= ssize_t(target.size()))
                return ELOOP;
            target.resize(std::size_t(n));
            if (target.front() == '/')
                at = util::HeldFd(::open("/", util::TreeWalker::FolderFlags));
            std::deque<std::string> parts;
            for (std::size_t from = 0; from <= target.size();) {
                const std::size_t slash = std::min(target.find('/', from), target.size());
                parts.push_back(target.substr(from, slash - from));
                from = slash + 1;
            }
            todo.insert(todo.begin(), parts.begin(), parts.end());
            throughLink = true;
            continue;
        }
        if (!todo.empty()) {
            at = util::HeldFd(::openat(at.get(), part.c_str(), util::TreeWalker::FolderFlags));
            continue;
        }
        struct stat held;
        const util::HeldFd file(util::TreeWalker::openRegularFile(at.get(), part.c_str(), &held));
        if (!file.ok())
            return errno;
        struct stat in;
        if (throughLink && owner != 0
            && (held.st_uid != owner || ::fstat(at.get(), &in) != 0 || in.st_uid != owner))
            return EACCES;
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
        bytes->clear();
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(file.get(), block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errno;
            if (got == 0)
                return 0;
            bytes->append(block, std::size_t(got));
        }
    }
    return at.ok() ? ENOENT : errno;
}

// The wp-config.php of the site at root, where WordPress reads it (see readAsOwner for how):
// 0 with its text, or errno. The site's owner is the owner of its root folder.
int readSiteConfig(const QString &root, QString *text)
{
    const QString site = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const util::HeldFd held(
        ::open(QFile::encodeName(site).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!held.ok() || ::fstat(held.get(), &st) != 0)
        return errno;
    const QString found
        = QDir::cleanPath(Extends_FolderItem::FindFile(site, QStringLiteral("wp-config.php")));
    // A search that could not see the whole site is no sign the site has none: the one above
    // it is then not read in its place.
    if (found == site && Extends_FolderItem::GetResult().startsWith(QLatin1String("Error - ")))
        return EIO;
    util::HeldFd folder;
    if (platform::Paths::isInside(found, site) && found != site) {
        // The folders FindFile went through, each opened from the one above without a link.
        folder = util::HeldFd(::dup(held.get()));
        const QStringList steps = QDir(site)
                                      .relativeFilePath(QFileInfo(found).path())
                                      .split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &step : steps) {
            if (!folder.ok() || step == QLatin1String(".."))
                return folder.ok() ? ENOENT : errno;
            if (step != QLatin1String("."))
                folder = util::HeldFd(::openat(folder.get(), QFile::encodeName(step).constData(),
                                               util::TreeWalker::FolderFlags));
        }
    } else {
        folder = util::HeldFd(::openat(held.get(), "..", util::TreeWalker::FolderFlags));
    }
    if (!folder.ok())
        return errno;
    std::string bytes;
    const int err = readAsOwner(folder.get(), "wp-config.php", st.st_uid, &bytes);
    if (err == 0)
        *text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return err;
}

} // namespace

QString phpLiteralText(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return out;
}

QString sharesSupportText(const QString &share, const QString &siteName, const QString &siteUrl,
                          const QString &homeUrl)
{
    QString text = resourceText();
    text.replace(QStringLiteral("%share_domain%"), phpLiteralText(share), Qt::CaseInsensitive);
    text.replace(QStringLiteral("%orig_domain%"), phpLiteralText(siteName), Qt::CaseInsensitive);
    text.replace(QStringLiteral("%site_url%"), phpLiteralText(siteUrl), Qt::CaseInsensitive);
    text.replace(QStringLiteral("%home_url%"), phpLiteralText(homeUrl), Qt::CaseInsensitive);
    return text;
}

bool WritePHPSettings(const QString &windowTitle)
{
    App *app = App::instance();
    try {
        // The prepend file is the program's to make: on a stack that has none yet, the first
        // write creates it.
        ConfigFile prepend(
            platform::Paths::fromWindows(QStringLiteral("c:\\xampplite\\all\\prepend.php")),
            QString::fromLatin1(BeginMarker), QString::fromLatin1(EndMarker),
            ConfigFile::Missing::IsNew);
        prepend.Data.clear();
        prepend.WriteLine(QStringLiteral("<?php define('WRENFIELDMOOR','")
                          + phpLiteralText(windowTitle + QStringLiteral("-Win"))
                          + QStringLiteral("'); ?>"));

        QString support;
        for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
            const OrderedJson &record = it.value();
            const QString share = record.is_object() && record.contains("share")
                ? field(record, "share")
                : QString();
            if (share.isEmpty())
                continue;
            const QString root = field(record, "sitePath");
            // Where WordPress takes it from: the folder of the first one below the root, or
            // the folder above the root. Others write into the site and may write above it:
            // it is read through held folders, the folder above as the root's own parent.
            QString text;
            const int err = readSiteConfig(root, &text);
            if (err == ENOENT || err == ENOTDIR || err == EINVAL)
                continue;
            if (err != 0)
                platform::showMessage(QStringLiteral("Error - Unable to read wp-config.php."));

            QString prefix = QStringLiteral("wp_");
            if (text.contains(QLatin1String("$table_prefix"), Qt::CaseInsensitive)) {
                QString statement
                    = Extends_String::DelLeftMost(text, QStringLiteral("$table_prefix"));
                statement = Extends_String::GetLeftMost(statement, QStringLiteral(";"));
                statement.replace(QLatin1Char('"'), QLatin1Char('\''));
                prefix = Extends_String::GetLeftMost(
                    Extends_String::DelLeftMost(statement, QStringLiteral("'")),
                    QStringLiteral("'"));
            }
            // The prefix names a table in a query run as the administrator.
            static const QRegularExpression safePrefix(QStringLiteral("^[A-Za-z0-9_]+$"));
            if (!safePrefix.match(prefix).hasMatch())
                continue;

            const QString siteName = field(record, "siteName");
            const QString dbName = field(record, "dbName");
            QString home;
            QString siteUrl;
            const QString connection = QUuid::createUuid().toString();
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
                db.setHostName(QStringLiteral("127.0.0.1"));
                db.setPort(3306);
                db.setUserName(app->dbUser);
                db.setPassword(app->dbPass);
                db.setDatabaseName(dbName);
                db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=60"));
                if (db.open()) {
                    home = withoutTrailingSlash(option(db, prefix, QStringLiteral("home")));
                    siteUrl = withoutTrailingSlash(option(db, prefix, QStringLiteral("siteurl")));
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(connection);
            if (home.isEmpty() || siteUrl.isEmpty())
                continue;

            const qsizetype at = home.indexOf(siteName, 0, Qt::CaseInsensitive);
            if (at >= 0 && !siteName.isEmpty())
                home.replace(at, siteName.size(), share);
            if (!siteName.isEmpty())
                siteUrl.replace(siteName, share, Qt::CaseInsensitive);
            support = sharesSupportText(share, siteName, siteUrl, home);
        }

        if (!support.isEmpty())
            prepend.WriteLine(QStringLiteral("<?php require_once('shares_support.php'); ?>"));

        // A share-support file that cannot be written is said and the prepend copy is still
        // written; the two go to the server together or not at all (false).
        const QString supportFile = app->tempFolder() + QStringLiteral("/shares_support.php");
        QFile::remove(supportFile);
        QFile out(supportFile);
        const QByteArray bytes = support.toUtf8();
        const bool supportWritten
            = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
        out.close();
        if (!supportWritten)
            platform::showMessage(QStringLiteral("Error - Unable to update shares_support.php"));

        prepend.WriteLine(QStringLiteral("<?php require_once('qj_runtime.php'); ?>"));
        prepend.fiFile = app->tempFolder() + QStringLiteral("/prepend.php");
        return prepend.Write() && supportWritten;
    } catch (const std::exception &e) {
        platform::showMessage(QStringLiteral("Error - Unable to update the PHP settings. ")
                              + QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace PHPSettings
