#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

// A connection definition to the local MySQL server as the site model uses it: host
// "127.0.0.1", port 3306, a 60-second connection time-out, the account and database given.
// It is not opened here (the account services and the client tools only read its settings);
// the definition is removed when the object goes.
class SiteConnection
{
public:
    SiteConnection(const QString &user, const QString &password, const QString &database);
    ~SiteConnection();
    SiteConnection(const SiteConnection &) = delete;
    SiteConnection &operator=(const SiteConnection &) = delete;

    // The local administrator account: App.dbUser ("root" when unset) and App.dbPass.
    static QString AdminUser();
    static QString AdminPassword();

    QSqlDatabase &db() { return m_db; }

    // Whether the server, on this open connection, has a database or an account of that name;
    // none when it cannot be asked.
    std::optional<bool> hasDatabaseOrAccount(const QString &name);

private:
    QString m_name;
    QSqlDatabase m_db;
};
