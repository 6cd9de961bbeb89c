#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>

// The accounts of the local sites on the MySQL (MariaDB) server, and whole databases moved
// between the server and SQL dump files. The connection is the caller's, set up with the server's
// host, port, the administrator's user and password and, for dumps, the database concerned.
//
// Results go to sResult: "" after success, otherwise the text of the failure ("Error - DB
// Connect: ...", "Error - CreateUserDB. ...", "Error - DestroyUserDB. ...", or what mysqldump or
// mysql said). The operations also return true on success.
namespace Extends_MySQLCommunityServer {

inline QString sResult;
// Time-out of a dump export or import, in seconds: the hour the wait for the tool allows.
inline qint64 TimeOut = 3600;

QString GetResult(const QSqlDatabase &c = QSqlDatabase());

// Creates the database `name` and the user name@localhost (and name@127.0.0.1, so that the
// user logs in over TCP as well as the socket) with the password and every privilege on that
// database. Names are letters, digits and "_" only; the server's own databases are refused.
// The statements run on a connection of their own, to the "mysql" database: c itself, its
// database name and its open state, stay as they were. sResult is set only on failure.
bool CreateUserDB(const QSqlDatabase &c, const QString &name, const QString &password);

// Drops the user name (at localhost and 127.0.0.1) and the database name, each only where it
// exists; "" stands for c's database name. sResult is set only on failure.
bool DestroyUserDB(const QSqlDatabase &c, const QString &name = QString());

// True when DestroyUserDB and CreateUserDB take the name: letters, digits and "_" only, and not
// one of the server's own databases.
bool IsSiteDatabaseName(const QString &name);

// Dumps c's database with mysqldump (routines, one INSERT per row, no table locks) into target,
// or into "<database>.sql" inside target when it is a folder. The file is replaced only by a
// complete dump. Raises platform::RuntimeError 80805 when mysqldump is missing.
bool ExportSQL(const QSqlDatabase &c, const QString &target);

// ExportSQL in two halves, for a caller with other work to do meanwhile: the constructor starts
// mysqldump and returns; finish() waits for it (processing events) and ends as ExportSQL does.
// An export that is not finished is stopped, and its partial file removed, when the object goes.
class Export
{
public:
    Export(const QSqlDatabase &c, const QString &target);
    ~Export();
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;

    bool finish();

private:
    struct Running;
    std::unique_ptr<Running> m_running;
};

// Loads a dump file into c's database with mysql, statement by statement as it was written; a
// failure leaves the client's error text ("ERROR ... at line N: ...", the line of the dump) in
// sResult. A dump that cannot be read whole (gone, unreadable, a folder, a link or anything else
// that is not a plain file) is refused, with the message that says so. The file is opened once: a
// dump that holds a command of the client other than those the dump tools write is refused before
// anything is loaded (DumpClientCommands), with the message that names its line in sResult, and the
// client reads the very file that was checked. A load that runs past the time-out is ended and
// reported ("The SQL process timed out before completing. Not all data was imported."). Raises
// platform::RuntimeError 80805 when mysql is missing.
bool ImportSQL(const QSqlDatabase &c, const QString &dump);

// The mysql client's options of an import, besides its option file (account, host, port) and
// the database: the same client run by hand with these loads a dump exactly as ImportSQL does.
QStringList ImportFlags();

} // namespace Extends_MySQLCommunityServer
