#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace testsupport {

// The stack's MariaDB for a test: an administrator connection (root, with the password the
// stack's set-up made, over 127.0.0.1:3306), names of the test's own for databases and users, and
// connections as other users. Every database and user named through it is dropped, and every
// connection removed, when the object goes.
class MariaDb
{
public:
    MariaDb();
    ~MariaDb();
    MariaDb(const MariaDb &) = delete;
    MariaDb &operator=(const MariaDb &) = delete;

    static QString host() { return QStringLiteral("127.0.0.1"); }
    static int port() { return 3306; }
    static QString socket() { return QStringLiteral("/run/mysqld/mysqld.sock"); }
    static QString adminUser() { return QStringLiteral("root"); }
    // The stack's set-up keeps the administrator's login in an option file of the stack's (that
    // of the drive root the test started on): its password, and the options that make the
    // stack's command-line clients log in with it (the first of their arguments).
    static QString adminOptionFile();
    static QString adminPassword();
    static QStringList adminClientOptions();

    // The open administrator connection; isOpen() false when the server is not there.
    QSqlDatabase admin() const;
    bool isOpen() const;
    QString errorText() const;

    // A connection definition (not opened) for user on database, over TCP or the socket.
    QSqlDatabase connection(const QString &user, const QString &password,
                            const QString &database = QString(), bool viaSocket = false);
    // The administrator's settings as a fresh connection definition (not opened).
    QSqlDatabase adminSettings(const QString &database = QString());

    // A database and user name of the test's own (letters, digits, "_"), dropped at the end.
    QString uniqueName(const QString &prefix = QStringLiteral("wfmt"));
    // Drop this name's database and users at the end too.
    void dropAtEnd(const QString &name);

    // A database of a site, dropped at the end: an account of its name with the password that
    // may do all in it (from localhost and 127.0.0.1), and a wp_options table holding the rows
    // given as the values of an INSERT. False (with a warning) on failure.
    bool siteDatabase(const QString &name, const QString &password, const QString &optionRows);

    // Runs one statement as the administrator; false (with a warning) on failure.
    bool exec(const QString &sql);
    // The rows of a query as the administrator, each row's values joined with "|".
    QStringList rows(const QString &sql);
    bool databaseExists(const QString &name);
    bool userExists(const QString &name);
    // A WordPress option of the site's database read with the site's own account: "[no login]"
    // when the account cannot log in, "[no row]" when there is no such option.
    QString wordPressOption(const QString &user, const QString &password, const QString &database,
                            const QString &name);

private:
    QString m_adminName;
    QStringList m_connections;
    QStringList m_names;
};

} // namespace testsupport
