/*
 * Gives tests an administrator connection to the stack's MariaDB under a unique Qt connection
 * name. It records every database or user name and every extra connection it hands out, so the
 * destructor can drop and remove them. The admin password comes from an option file under the
 * drive root the program started on. exec and rows run statements over the admin connection and
 * log failures; connection builds unopened definitions for other accounts.
 */
#include "MariaDb.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdlib>
#include <string>

namespace testsupport {

namespace {
int s_counter = 0;

// The drive root the test program started on, whose stack's server every test uses: a test may
// point the environment at a drive root of its own, for a while or for the child programs it
// starts, which then learn the server's drive root from WFM_STACK_DRIVE_C.
const std::string s_startDriveRoot = [] {
    // An inherited WFM_STACK_DRIVE_C wins, so a child started under another drive root still finds
    // the starting stack.
    if (const char *kept = std::getenv("WFM_STACK_DRIVE_C"); kept && *kept)
        return std::string(kept);
    const char *root = std::getenv("WRENFIELDMOOR_DRIVE_C");
    if (root && *root)
        ::setenv("WFM_STACK_DRIVE_C", root, 1);
    return std::string(root ? root : "");
}();

QString nextConnectionName()
{
    return QStringLiteral("testsupport-mariadb-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++s_counter);
}
} // namespace

QString MariaDb::adminOptionFile()
{
    const QString root = s_startDriveRoot.empty() ? platform::Paths::driveRoot()
                                                  : QString::fromStdString(s_startDriveRoot);
    return QDir::cleanPath(root + QStringLiteral("/xampplite/mysql/admin.cnf"));
}

QString MariaDb::adminPassword()
{
    QFile file(adminOptionFile());
    QString password;
    if (file.open(QIODevice::ReadOnly)) {
        // The last password= line wins: mid(9) skips the nine characters of "password=" and
        // trimmed drops spaces. A missing file or line gives an empty password.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith("password="))
                password = QString::fromUtf8(line.mid(9)).trimmed();
    }
    return password;
}

QStringList MariaDb::adminClientOptions()
{
    return { QStringLiteral("--defaults-file=") + adminOptionFile() };
}

MariaDb::MariaDb()
    : m_adminName(nextConnectionName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminName);
    db.setHostName(host());
    db.setPort(port());
    db.setUserName(adminUser());
    db.setPassword(adminPassword());
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
    db.open();
}

MariaDb::~MariaDb()
{
    // Names are dropped only while the admin connection is up. Each user is tried for all three
    // hosts, and IF EXISTS covers the ones never created.
    if (isOpen()) {
        for (const QString &name : std::as_const(m_names)) {
            exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name));
            for (const char *h : { "localhost", "127.0.0.1", "%" })
                exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(name, QLatin1String(h)));
        }
    }
    for (const QString &name : std::as_const(m_connections))
        QSqlDatabase::removeDatabase(name);
    {
        QSqlDatabase db = QSqlDatabase::database(m_adminName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_adminName);
}

QSqlDatabase MariaDb::admin() const
{
    return QSqlDatabase::database(m_adminName, false);
}

bool MariaDb::isOpen() const
{
    return admin().isOpen();
}

QString MariaDb::errorText() const
{
    return admin().lastError().text();
}

QSqlDatabase MariaDb::connection(const QString &user, const QString &password,
                                 const QString &database, bool viaSocket)
{
    const QString name = nextConnectionName();
    m_connections << name;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    if (viaSocket) {
        db.setHostName(QStringLiteral("localhost"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket());
    } else {
        db.setHostName(host());
        db.setPort(port());
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
    }
    return db;
}

QSqlDatabase MariaDb::adminSettings(const QString &database)
{
    return connection(adminUser(), adminPassword(), database);
}

QString MariaDb::uniqueName(const QString &prefix)
{
    // Process id, counter and a random number keep names apart across processes and runs, e.g.
    // wfmt_4242_3_51720.
    const QString name = QStringLiteral("%1_%2_%3_%4")
                             .arg(prefix)
                             .arg(QCoreApplication::applicationPid())
                             .arg(++s_counter)
                             .arg(QRandomGenerator::global()->bounded(100000));
    m_names << name;
    return name;
}

void MariaDb::dropAtEnd(const QString &name)
{
    if (!m_names.contains(name))
        m_names << name;
}

bool MariaDb::siteDatabase(const QString &name, const QString &password, const QString &optionRows)
{
    // Registered before creation, so a half-made database or user is still dropped.
    dropAtEnd(name);
    if (!exec(QStringLiteral("CREATE DATABASE `%1`").arg(name)))
        return false;
    for (const char *host : { "localhost", "127.0.0.1" }) {
        if (!exec(QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY '%3'")
                      .arg(name, QLatin1String(host), password))
            || !exec(
                QStringLiteral("GRANT ALL ON `%1`.* TO '%1'@'%2'").arg(name, QLatin1String(host))))
            return false;
    }
    return exec(QStringLiteral("CREATE TABLE `%1`.wp_options (option_id int, option_name "
                               "varchar(191), option_value longtext, autoload varchar(20))")
                    .arg(name))
        && exec(QStringLiteral("INSERT INTO `%1`.wp_options VALUES ").arg(name) + optionRows);
}

bool MariaDb::exec(const QString &sql)
{
    QSqlQuery query(admin());
    if (query.exec(sql))
        return true;
    qWarning().noquote() << "MariaDb:" << sql << "failed:" << query.lastError().text();
    return false;
}

QStringList MariaDb::rows(const QString &sql)
{
    QStringList out;
    QSqlQuery query(admin());
    if (!query.exec(sql)) {
        qWarning().noquote() << "MariaDb:" << sql << "failed:" << query.lastError().text();
        return out;
    }
    while (query.next()) {
        QStringList values;
        // Each column is converted, NULL spelled out: a row (3, NULL, 'a') becomes "3|NULL|a".
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.value(i).isNull() ? QStringLiteral("NULL")
                                               : query.value(i).toString());
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

bool MariaDb::databaseExists(const QString &name)
{
    // True only when a row comes back; a failed query also yields an empty list and so false.
    return !rows(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE "
                                "SCHEMA_NAME = '%1'")
                     .arg(name))
                .isEmpty();
}

bool MariaDb::userExists(const QString &name)
{
    return !rows(QStringLiteral("SELECT User FROM mysql.user WHERE User = '%1'").arg(name))
                .isEmpty();
}

QString MariaDb::wordPressOption(const QString &user, const QString &password,
                                 const QString &database, const QString &name)
{
    QSqlDatabase c = connection(user, password, database);
    // Opened with the site's own credentials, so a refused login shows as "[no login]".
    if (!c.open())
        return QStringLiteral("[no login]");
    QSqlQuery q(c);
    q.prepare(QStringLiteral("SELECT option_value FROM wp_options WHERE option_name = ?"));
    q.addBindValue(name);
    // Only the first matching row is read; a failed query and a missing row both give "[no row]".
    return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("[no row]");
}

} // namespace testsupport
