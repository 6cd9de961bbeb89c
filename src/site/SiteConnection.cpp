/*
 * Defines a named MySQL connection to the local server and removes that definition when the object
 * is destroyed. The administrator credentials come from App, and a query asks whether a name is
 * taken as a schema or an account.
 */
#include "SiteConnection.h"

#include "app/App.h"

#include <QSqlQuery>
#include <QUuid>

// A new UUID for each object keeps definitions distinct in Qt's registry, so no object uses or
// removes another's.
SiteConnection::SiteConnection(const QString &user, const QString &password,
                               const QString &database)
    : m_name(QStringLiteral("wfm-site-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
    m_db.setHostName(QStringLiteral("127.0.0.1"));
    m_db.setPort(3306);
    m_db.setUserName(user);
    m_db.setPassword(password);
    m_db.setDatabaseName(database);
    m_db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=60"));
}

SiteConnection::~SiteConnection()
{
    if (m_db.isOpen())
        m_db.close();
    // The handle is dropped first, because removeDatabase warns while any QSqlDatabase still
    // refers to that connection.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QString SiteConnection::AdminUser()
{
    App *app = App::instance();
    return app && !app->dbUser.isEmpty() ? app->dbUser : QStringLiteral("root");
}

std::optional<bool> SiteConnection::hasDatabaseOrAccount(const QString &name)
{
    for (const char *sql : { "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE "
                             "SCHEMA_NAME = ?",
                             "SELECT User FROM mysql.user WHERE User = ?" }) {
        QSqlQuery query(m_db);
        query.prepare(QLatin1String(sql));
        query.addBindValue(name);
        if (!query.exec())
            return std::nullopt;
        if (query.next())
            return true;
    }
    return false;
}

QString SiteConnection::AdminPassword()
{
    App *app = App::instance();
    return app ? app->dbPass : QString();
}
