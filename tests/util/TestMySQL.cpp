/*
 * Runs the database helpers CreateUserDB, DestroyUserDB, ExportSQL and ImportSQL against the
 * stack's live MariaDB server and checks what they leave behind on the server and on disk. The
 * helpers report through one shared result text, read with GetResult() and set directly through
 * sResult, so each check reads it right after the call it concerns. TimeOut is a shared setting
 * too; the one test that lowers it restores it before any check can return early. initTestCase
 * skips every test when the stack is absent, and each test takes its database and account names
 * from uniqueName.
 */
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QDirIterator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Extends_MySQLCommunityServer;
using testsupport::MariaDb;

namespace {

// Passwords of site users can hold anything an option file or SQL needs escaped.
const QString TrickyPassword = QStringLiteral("pa'ss\"w\\d #;x y");

// Runs the statements in order on db and stops at the first one that fails, logging that statement
// with the server's error; true only when every statement ran, so an empty list gives true.
bool runAll(QSqlDatabase db, const QStringList &statements)
{
    for (const QString &sql : statements) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qWarning().noquote() << sql << q.lastError().text();
            return false;
        }
    }
    return true;
}

// Renders each row of table t as "id|txt|HEX(bin)|num", ordered by id, so two databases can be
// compared as plain strings. For example, the row (2, NULL, '', -2) becomes "2|NULL||-2". A NULL
// bin gives HEX(NULL), which reads back as an empty string. When the query fails, the error text
// is the only element, so a comparison fails and shows the reason.
QStringList tableRows(QSqlDatabase db)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, txt, HEX(bin), num FROM t ORDER BY id")))
        return { q.lastError().text() };
    while (q.next())
        out << QStringList { q.value(0).toString(),
                             q.value(1).isNull() ? QStringLiteral("NULL") : q.value(1).toString(),
                             q.value(2).toString(), q.value(3).toString() }
                   .join(QLatin1Char('|'));
    return out;
}

// True while some process has the text on its command line.
bool onSomeCommandLine(const QByteArray &text)
{
    // Reads every /proc entry's cmdline as raw bytes; entries that have no readable cmdline fail
    // to open and are passed over.
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile f(it.next() + QStringLiteral("/cmdline"));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestMySQL : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accountsAndDumpRoundTrip();
    void accountStatementsAreCheckedOneByOne();
    void failedCreateTakesBackWhatItMade_data();
    void failedCreateTakesBackWhatItMade();
    void dumpToolsGetTheWholeHour();
    void unsafeNamesAreRefused();
    void failingDumpKeepsTheGoodFile();
    void failingImportIsReported();
    void rowsLoadAsWrittenWhateverTheLines();
    void importTimeOutKeepsEventsAndSecrets();

private:
    // Created once in initTestCase and shared by every test; a skip there skips all tests, so the
    // tests never reach it unset.
    std::unique_ptr<MariaDb> m_db;
};

void TestMySQL::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack's MariaDB");
    m_db = std::make_unique<MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
}

void TestMySQL::accountsAndDumpRoundTrip()
{
    MariaDb &db = *m_db;
    const QString site = db.uniqueName(QStringLiteral("wfmsite"));
    QSqlDatabase c = db.adminSettings(QStringLiteral("unrelated"));

    // Preset so the comparison below proves that a successful call does not overwrite the result
    // text.
    sResult = QStringLiteral("earlier");
    QVERIFY2(CreateUserDB(c, site, TrickyPassword), qPrintable(GetResult()));
    // Success leaves the result alone, and the caller's connection as it was.
    QCOMPARE(GetResult(), QStringLiteral("earlier"));
    QCOMPARE(c.databaseName(), QStringLiteral("unrelated"));
    QVERIFY(!c.isOpen());

    // The site user works over TCP and over the socket, and owns its database.
    QSqlDatabase socketUser = db.connection(site, TrickyPassword, site, true);
    QVERIFY2(socketUser.open(), qPrintable(socketUser.lastError().text()));
    QSqlDatabase user = db.connection(site, TrickyPassword, site);
    QVERIFY2(user.open(), qPrintable(user.lastError().text()));
    // The rows hold doubled and escaped quotes, a backslash, NUL, CR and LF bytes, a NULL text, an
    // empty blob and non-ASCII text, and a stored function is added, so the round trip covers both
    // escaping and routines.
    QVERIFY(runAll(
        user,
        { QStringLiteral(
              "CREATE TABLE t (id INT PRIMARY KEY, txt TEXT NULL, bin BLOB, num DOUBLE)"),
          QStringLiteral("INSERT INTO t VALUES (1, 'it''s \"quoted\" \\\\ back', 0x00FF0A0D, 1.5),"
                         " (2, NULL, '', -2), (3, 'ünïcödé ✓', 0x5C27, 0)"),
          QStringLiteral("CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2") }));
    const QStringList rows = tableRows(user);
    QCOMPARE(rows.size(), 3);

    // Export into a folder: the file is named after the database.
    QTemporaryDir tmp;
    // Given a folder rather than a file path, and leaves the result empty on success.
    QVERIFY2(ExportSQL(user, tmp.path()), qPrintable(GetResult()));
    QCOMPARE(GetResult(), QString());
    const QString dump = tmp.path() + QLatin1Char('/') + site + QStringLiteral(".sql");
    const QByteArray text = testsupport::readFile(dump);
    QVERIFY(text.contains("INSERT INTO `t` VALUES (1,"));
    QVERIFY(text.contains("INSERT INTO `t` VALUES (2,")); // one row per statement
    QVERIFY(text.contains("FUNCTION `twice`"));
    user.close();
    socketUser.close();

    QVERIFY2(DestroyUserDB(c, site), qPrintable(GetResult()));
    QVERIFY(!db.databaseExists(site));
    QVERIFY(!db.userExists(site));
    // Reopening with the dropped account's credentials must fail, which shows the account itself
    // is gone and not just its database.
    QVERIFY(!user.open());

    // Into a new database, loaded as its callers load dumps: with the administrator's account.
    const QString copy = db.uniqueName(QStringLiteral("wfmcopy"));
    QVERIFY2(CreateUserDB(c, copy, QStringLiteral("second")), qPrintable(GetResult()));
    // The dump is loaded with the administrator's settings on the copy database, not with the
    // copy's own account.
    QVERIFY2(ImportSQL(db.adminSettings(copy), dump), qPrintable(GetResult()));
    QCOMPARE(GetResult(), QString());
    QSqlDatabase copyUser = db.connection(copy, QStringLiteral("second"), copy);
    QVERIFY(copyUser.open());
    // Compared with the rows read before the export, so every escaped value must come back
    // exactly.
    QCOMPARE(tableRows(copyUser), rows);
    QCOMPARE(db.rows(QStringLiteral("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE "
                                    "ROUTINE_SCHEMA = '%1'")
                         .arg(copy)),
             QStringList { QStringLiteral("twice") });
    copyUser.close();

    // "" names the connection's own database.
    QSqlDatabase adminOnCopy = db.adminSettings(copy);
    QVERIFY2(DestroyUserDB(adminOnCopy), qPrintable(GetResult()));
    QVERIFY(!db.databaseExists(copy));
    QVERIFY(!db.userExists(copy));
    // The settings object passed in still names the copy after the call.
    QCOMPARE(adminOnCopy.databaseName(), copy);
}

void TestMySQL::accountStatementsAreCheckedOneByOne()
{
    MariaDb &db = *m_db;
    QSqlDatabase c = db.adminSettings();

    // A database whose user is already gone is still dropped.
    const QString orphan = db.uniqueName(QStringLiteral("wfmorphan"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(orphan)));
    QVERIFY2(DestroyUserDB(c, orphan), qPrintable(GetResult()));
    QVERIFY(!db.databaseExists(orphan));

    // Creating what exists fails, and says so.
    const QString site = db.uniqueName(QStringLiteral("wfmtwice"));
    QVERIFY(CreateUserDB(c, site, QStringLiteral("pw")));
    // A second create of the same name fails, with the function's own error prefix in the result.
    QVERIFY(!CreateUserDB(c, site, QStringLiteral("pw")));
    QVERIFY2(GetResult().startsWith(QLatin1String("Error - CreateUserDB. ")),
             qPrintable(GetResult()));

    // A database left behind without its user: the statements after the failing one do not run
    // unseen, the failure is reported.
    const QString half = db.uniqueName(QStringLiteral("wfmhalf"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(half)));
    QVERIFY(!CreateUserDB(c, half, QStringLiteral("pw")));
    QVERIFY(GetResult().contains(QLatin1String("database exists"), Qt::CaseInsensitive));

    // No connection: nothing is sent.
    QSqlDatabase wrong = db.connection(QStringLiteral("root"), QStringLiteral("not-the-password"));
    const QString never = db.uniqueName(QStringLiteral("wfmnever"));
    QVERIFY(!CreateUserDB(wrong, never, QStringLiteral("pw")));
    QVERIFY2(GetResult().startsWith(QLatin1String("Error - DB Connect: ")),
             qPrintable(GetResult()));
    QVERIFY(!DestroyUserDB(wrong, site));
    QVERIFY(GetResult().startsWith(QLatin1String("Error - DB Connect: ")));
    QVERIFY(!db.databaseExists(never));
    // The earlier site survives the failed DestroyUserDB, and the database named in the failed
    // create was never made.
    QVERIFY(db.databaseExists(site));
}

// Each row gives an obstacle statement, with %1 standing for the name, and the hosts whose
// accounts the call gets to create before the obstacle stops it.
void TestMySQL::failedCreateTakesBackWhatItMade_data()
{
    // What stands in the way of a later statement; it stays, whatever the call made goes.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("database exists")
        << QStringLiteral("CREATE DATABASE `%1`") << QStringList { "localhost", "127.0.0.1" };
    QTest::newRow("TCP account exists")
        << QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY 'other'")
        << QStringList { "localhost" };
}

void TestMySQL::failedCreateTakesBackWhatItMade()
{
    QFETCH(QString, obstacle);
    QFETCH(QStringList, made);
    MariaDb &db = *m_db;
    const QString name = db.uniqueName(QStringLiteral("wfmundo"));
    // The obstacle is put in place first; its own accounts and database are snapshotted below, so
    // the checks after the call can tell what the call added.
    QVERIFY(db.exec(obstacle.arg(name)));
    const QStringList before = db.rows(
        QStringLiteral("SELECT Host FROM mysql.user WHERE User = '%1' ORDER BY Host").arg(name));
    const bool hadDatabase = db.databaseExists(name);

    QVERIFY(!CreateUserDB(db.adminSettings(), name, QStringLiteral("pw")));
    QVERIFY2(GetResult().startsWith(QLatin1String("Error - CreateUserDB. ")),
             qPrintable(GetResult()));
    // Only the obstacle is left: the accounts this call made are gone, the obstacle is not.
    QCOMPARE(db.rows(QStringLiteral("SELECT Host FROM mysql.user WHERE User = '%1' ORDER BY "
                                    "Host")
                         .arg(name)),
             before);
    // None of the made hosts existed beforehand, so getting back exactly the earlier host list
    // proves the call removed the accounts it had made.
    for (const QString &host : made)
        QVERIFY(!before.contains(host));
    QCOMPARE(db.databaseExists(name), hadDatabase);
}

void TestMySQL::dumpToolsGetTheWholeHour()
{
    // The dump tools are polled for an hour (3600 one-second passes); a shorter time-out would
    // cut a large dump off within that wait.
    QCOMPARE(TimeOut, qint64(3600));
}

void TestMySQL::unsafeNamesAreRefused()
{
    MariaDb &db = *m_db;
    QSqlDatabase c = db.adminSettings(QStringLiteral("mysql"));
    // Account count snapshot; comparing it at the end shows that no refused name created an
    // account.
    const QString before
        = db.rows(QStringLiteral("SELECT COUNT(*) FROM mysql.user")).join(QString());

    // A dash, a backtick break-out, a quote-and-host break-out, a system schema in mixed case,
    // information_schema and the empty name are each refused up front with the "Refused" result.
    for (const QString &name :
         { QStringLiteral("a-b"), QStringLiteral("x`; DROP DATABASE mysql; --"),
           QStringLiteral("x'@'%"), QStringLiteral("MySQL"), QStringLiteral("information_schema"),
           QString() }) {
        QVERIFY2(!CreateUserDB(c, name, QStringLiteral("pw")), qPrintable(name));
        QVERIFY(GetResult().startsWith(QLatin1String("Error - CreateUserDB. Refused")));
    }
    // "" stands for the connection's database, here the server's own.
    QVERIFY(!DestroyUserDB(c));
    QVERIFY(GetResult().startsWith(QLatin1String("Error - DestroyUserDB. Refused")));
    QVERIFY(db.databaseExists(QStringLiteral("mysql")));
    QCOMPARE(db.rows(QStringLiteral("SELECT COUNT(*) FROM mysql.user")).join(QString()), before);
}

void TestMySQL::failingDumpKeepsTheGoodFile()
{
    MariaDb &db = *m_db;
    QTemporaryDir tmp;
    const QString dump = tmp.path() + QStringLiteral("/database.sql");
    // An earlier dump already sits at the target path; each failed export below must leave its
    // bytes untouched.
    testsupport::writeFile(dump, "-- a good dump from before\n");

    QSqlDatabase missing = db.adminSettings(db.uniqueName(QStringLiteral("wfmmissing")));
    QVERIFY(!ExportSQL(missing, dump));
    QVERIFY2(GetResult().contains(QLatin1String("Unknown database")), qPrintable(GetResult()));
    QCOMPARE(testsupport::readFile(dump), QByteArray("-- a good dump from before\n"));

    QSqlDatabase refused
        = db.connection(QStringLiteral("root"), QStringLiteral("wrong"), QStringLiteral("mysql"));
    QVERIFY(!ExportSQL(refused, dump));
    QVERIFY2(GetResult().contains(QLatin1String("Access denied")), qPrintable(GetResult()));
    QCOMPARE(testsupport::readFile(dump), QByteArray("-- a good dump from before\n"));
    // Nothing of the failed attempts is left beside it.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList { "database.sql" });
}

void TestMySQL::failingImportIsReported()
{
    MariaDb &db = *m_db;
    const QString target = db.uniqueName(QStringLiteral("wfmimport"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(target)));
    QSqlDatabase c = db.adminSettings(target);
    QTemporaryDir tmp;

    const QString broken = tmp.path() + QStringLiteral("/broken.sql");
    // The first statement succeeds and the second names a missing table, so the result must carry
    // the client's ERROR 1146 and not a silent partial load.
    testsupport::writeFile(broken, "CREATE TABLE ok (id INT);\nINSERT INTO nowhere VALUES (1);\n");
    QVERIFY(!ImportSQL(c, broken));
    QVERIFY2(GetResult().contains(QLatin1String("ERROR 1146")), qPrintable(GetResult()));

    // A folder or a missing file is no dump that can be read: refused, never an empty load.
    QVERIFY(!ImportSQL(c, tmp.path()));
    QCOMPARE(GetResult(),
             QStringLiteral("The database dump was not loaded: ") + tmp.path()
                 + QStringLiteral(" is not a plain file."));
    QVERIFY(!ImportSQL(c, tmp.path() + QStringLiteral("/none.sql")));
    QCOMPARE(GetResult(),
             QStringLiteral("The database dump was not loaded: ") + tmp.path()
                 + QStringLiteral("/none.sql cannot be read (No such file or directory)."));

    // The file itself is fine; only the database named in the settings is absent.
    QSqlDatabase noDatabase = db.adminSettings(db.uniqueName(QStringLiteral("wfmabsent")));
    testsupport::writeFile(tmp.path() + QStringLiteral("/fine.sql"), "SELECT 1;\n");
    QVERIFY(!ImportSQL(noDatabase, tmp.path() + QStringLiteral("/fine.sql")));
    QVERIFY2(GetResult().contains(QLatin1String("Unknown database")), qPrintable(GetResult()));
}

void TestMySQL::rowsLoadAsWrittenWhateverTheLines()
{
    // A string over several lines that holds INSERT-like lines, and a trigger under another
    // delimiter, load as written.
    MariaDb &db = *m_db;
    const QString target = db.uniqueName(QStringLiteral("wfmrows"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(target)));
    QSqlDatabase c = db.adminSettings(target);
    QTemporaryDir tmp;
    const QString dump = tmp.path() + QStringLiteral("/rows.sql");
    // The first row's string holds ");(2,", the second row's string spans three lines and holds a
    // line that looks like another INSERT, the third stores a NUL byte through '\0', and a trigger
    // defined under the ";;" delimiter counts every row inserted into t.
    testsupport::writeFile(
        dump,
        "CREATE TABLE t (id INT PRIMARY KEY, txt TEXT NULL, bin BLOB, num DOUBLE);\n"
        "CREATE TABLE n (c INT);\nINSERT INTO n VALUES (0);\n"
        "DELIMITER ;;\n"
        "CREATE TRIGGER counted AFTER INSERT ON t FOR EACH ROW BEGIN UPDATE n SET c = c + 1; "
        "END ;;\n"
        "DELIMITER ;\n"
        "INSERT INTO `t` VALUES (1,'it''s \\\\ );(2,',NULL,1.5);\n"
        "INSERT INTO `t` VALUES (2,'over\n"
        "INSERT INTO `t` VALUES (9,\\'x\\');\n"
        "lines',NULL,2);\n"
        "INSERT INTO `t` VALUES (3,NULL,'\\0',3);\n"
        "INSERT INTO `t` VALUES (4,'d',NULL,4);\n");
    QVERIFY2(ImportSQL(c, dump), qPrintable(GetResult()));
    QCOMPARE(GetResult(), QString());
    // The load leaves no temporary files beside the dump.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "rows.sql" });
    QSqlDatabase user = db.adminSettings(target);
    QVERIFY(user.open());
    // Row 3's blob '\0' shows as HEX "00", and NULL blobs show as empty fields.
    QCOMPARE(tableRows(user),
             QStringList({ QStringLiteral("1|it's \\ );(2,||1.5"),
                           QStringLiteral("2|over\nINSERT INTO `t` VALUES (9,'x');\nlines||2"),
                           QStringLiteral("3|NULL|00|3"), QStringLiteral("4|d||4") }));
    QSqlQuery count(user);
    QVERIFY(count.exec(QStringLiteral("SELECT c FROM n")) && count.next());
    // Four rows were inserted, so the trigger fired four times; a statement split inside a string
    // would change this count or the rows above.
    QCOMPARE(count.value(0).toInt(), 4);
    user.close();

    // A statement that fails is reported at its line in the dump, by its error alone.
    const QString failing = tmp.path() + QStringLiteral("/failing.sql");
    testsupport::writeFile(failing,
                           "INSERT INTO `n` VALUES (1);\nINSERT INTO `n` VALUES (2);\nSELECT 1;\n"
                           "INSERT INTO `t` VALUES (4,'again',NULL,5);\n");
    QVERIFY(!ImportSQL(c, failing));
    QVERIFY2(GetResult().startsWith(QLatin1String("ERROR 1062 (23000) at line 4: Duplicate")),
             qPrintable(GetResult()));
}

void TestMySQL::importTimeOutKeepsEventsAndSecrets()
{
    MariaDb &db = *m_db;
    testsupport::ScriptedDialogs dialogs;
    const QString site = db.uniqueName(QStringLiteral("wfmslow"));
    // Unique per run, so finding it on a command line can only mean this import exposed it.
    const QByteArray secret = "secret-" + site.toUtf8();
    QSqlDatabase c = db.adminSettings();
    QVERIFY(CreateUserDB(c, site, QString::fromUtf8(secret)));
    QSqlDatabase user = db.connection(site, QString::fromUtf8(secret), site);
    QTemporaryDir tmp;
    const QString slow = tmp.path() + QStringLiteral("/slow.sql");
    // Sleeps longer than the two-second TimeOut set below, so the import must hit the time-out.
    testsupport::writeFile(slow, "SELECT SLEEP(8);\n");

    // While the client runs, events are processed, and its password is on no command line.
    int checks = 0;
    bool exposed = false;
    QTimer timer;
    // The timer can fire only if ImportSQL lets the event loop run while it waits; each tick also
    // scans every process's command line for the password.
    connect(&timer, &QTimer::timeout, this, [&] {
        ++checks;
        exposed = exposed || onSomeCommandLine(secret);
    });
    timer.start(100);

    const qint64 saved = TimeOut;
    // Restored right after the call and before any QVERIFY, because a failing check returns at
    // once and would leave the shared setting lowered for later tests.
    TimeOut = 2;
    const bool ok = ImportSQL(user, slow);
    TimeOut = saved;

    QVERIFY(!ok);
    // At a 100 ms interval, about two seconds of waiting should give well over five ticks; fewer
    // would mean events were blocked.
    QVERIFY(checks >= 5);
    QVERIFY(!exposed);
    QVERIFY2(GetResult().contains(QLatin1String("timed out")), qPrintable(GetResult()));
    // ScriptedDialogs captures the dialog that the time-out raises, so the exact text and its Stop
    // icon can be checked.
    QCOMPARE(dialogs.messages(),
             QStringList { QStringLiteral("The SQL process timed out before "
                                          "completing. Not all data was "
                                          "imported.") });
    QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Stop);
}

QTEST_GUILESS_MAIN(TestMySQL)
#include "TestMySQL.moc"
