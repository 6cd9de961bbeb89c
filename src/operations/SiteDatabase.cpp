/*
 * Drops a site's MySQL database and user through a one-off connection that exists only for the
 * call, so each drop leaves no connection behind.
 */
#include "SiteDatabase.h"

#include "app/App.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QSqlDatabase>
#include <QUuid>

namespace operations {

bool SiteDatabase::drop(const QString &name, QString *error)
{
    if (name.isEmpty())
        return true;
    App *app = App::instance();
    // A fresh UUID in the name keeps this connection from replacing another one that is open.
    const QString connection
        = QStringLiteral("wfm-site-db-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(3306);
        db.setUserName(app->dbUser);
        db.setPassword(app->dbPass);
        ok = Extends_MySQLCommunityServer::DestroyUserDB(db, name);
        if (!ok && error)
            *error = Extends_MySQLCommunityServer::GetResult(db);
        db.close();
    }
    // This runs after the block, once db is gone: a handle still alive would keep the connection
    // in use.
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace operations
