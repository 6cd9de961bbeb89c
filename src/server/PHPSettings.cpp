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

#include <fcntl.h>
#include <string>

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
            const QString found
                = Extends_FolderItem::FindFile(root, QStringLiteral("wp-config.php"));
            const QString config
                = QFileInfo(found).absolutePath() + QStringLiteral("/wp-config.php");
            if (!QFileInfo(config).isFile())
                continue;
            // The site is written by others too: its file is read through the held site
            // folder, never through a link on its way or in its place.
            QString text;
            const QString site = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
            const util::HeldFd held(
                ::open(QFile::encodeName(site).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            std::string bytes;
            if (held.ok() && platform::Paths::isInside(config, site)
                && util::TreeWalker::readFileBelow(
                    held.get(),
                    QFile::encodeName(QDir(site).relativeFilePath(config)).toStdString(), &bytes))
                text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            else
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
