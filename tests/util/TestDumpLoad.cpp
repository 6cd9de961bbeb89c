#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"
#include "util/DumpClientCommands.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/Sys.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

using testsupport::MariaDb;

namespace {

// fake_mysql_server.py on a loopback address: a server elsewhere that logs who connects, the
// password it is given when it asks for clear text, and every statement.
class ServerElsewhere
{
public:
    ServerElsewhere(const QString &address, int port)
    {
        m_log = m_dir.filePath(QStringLiteral("connections.log"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        { qEnvironmentVariable("WFM_SOURCE_DIR")
                              + QStringLiteral("/tests/util/fake_mysql_server.py"),
                          m_log, address, QString::number(port) });
        if (m_process.waitForStarted(60000) && m_process.waitForReadyRead(60000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~ServerElsewhere()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    // The logged events of one kind ("connection", "login", "password", "command").
    QStringList events(const QString &kind) const
    {
        QStringList out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("event")).toString() == kind)
                out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_process;
    int m_port = 0;
};

// The environment of a desktop set to a Chinese locale that reads text as GBK, for as long as
// it lives: the locale made in locales.
class GbkLocale
{
public:
    explicit GbkLocale(const QString &locales)
        : m_locpath(qgetenv("LOCPATH"))
        , m_lcAll(qgetenv("LC_ALL"))
    {
        qputenv("LOCPATH", QFile::encodeName(locales));
        qputenv("LC_ALL", "zh_CN.GBK");
    }
    ~GbkLocale()
    {
        if (m_locpath.isEmpty())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", m_locpath);
        qputenv("LC_ALL", m_lcAll);
    }

private:
    QByteArray m_locpath;
    QByteArray m_lcAll;
};

} // namespace

// A dump loaded by ImportSQL ends as the same dump fed to the mysql client by hand with the
// same options: the same tables, rows, counters, routines and triggers, the same exit status,
// and the same error at the same line of the dump.
class TestDumpLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsAsTheClientDoes_data();
    void loadsAsTheClientDoes();
    void clientCommandsAreRefused_data();
    void clientCommandsAreRefused();
    void aLineReadInPiecesIsRefused();
    void noPasswordInClearText();
    void checkedDumpIsTheLoadedDump();
    void dumpThatIsNoPlainFile_data();
    void dumpThatIsNoPlainFile();
    void dumpThatCannotBeReadIsRefused_data();
    void dumpThatCannotBeReadIsRefused();
    void killedLoadLeavesNoLogin_data();
    void killedLoadLeavesNoLogin();

private:
    // An option file for the administrator, as ImportSQL writes one for its connection.
    QString optionFile();
    // Runs a tool with the option file; its output, trimmed, and its exit code.
    QString runTool(const QString &name, const QStringList &arguments, const QString &input,
                    const QString &output, int &exitCode);
    // Everything a load leaves in the database, one entry per table, routine and trigger.
    QStringList contents(const QString &database);

    std::unique_ptr<MariaDb> m_db;
    QTemporaryDir m_dir;
    // Where the GBK locale is, "" when it could not be made.
    QString m_gbkLocales;
};

void TestDumpLoad::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack's MariaDB");
    m_db = std::make_unique<MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    // The tools run by hand take their character set from the locale, as on a desktop: UTF-8.
    qputenv("LC_ALL", "C.UTF-8");
    // A desktop set to read text as GBK, a character set in which a quote or a backslash can
    // be the second byte of a character. Its locale is made as localedef makes one for such a
    // desktop, here in the test's own folder.
    const QString locales = m_dir.filePath(QStringLiteral("locales"));
    platform::ProcessRunner localedef(QStringLiteral("localedef"),
                                      { QStringLiteral("-i"), QStringLiteral("zh_CN"),
                                        QStringLiteral("-f"), QStringLiteral("GBK"),
                                        locales + QStringLiteral("/zh_CN.GBK") });
    if (QDir().mkpath(locales) && localedef.run() && localedef.succeeded())
        m_gbkLocales = locales;
}

QString TestDumpLoad::optionFile()
{
    const QString path = m_dir.filePath(QStringLiteral("client.cnf"));
    if (!QFileInfo::exists(path)) {
        QByteArray text;
        const QString stackOptions
            = platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\mysql\\bin\\my.ini"));
        if (QFileInfo(stackOptions).isFile())
            text += "!include " + QFile::encodeName(stackOptions) + '\n';
        text += "!include " + QFile::encodeName(MariaDb::adminOptionFile()) + '\n';
        text += "[client]\nhost=" + MariaDb::host().toUtf8()
            + "\nport=" + QByteArray::number(MariaDb::port())
            + "\nuser=" + MariaDb::adminUser().toUtf8() + '\n';
        testsupport::writeFile(path, text);
    }
    return path;
}

QString TestDumpLoad::runTool(const QString &name, const QStringList &arguments,
                              const QString &input, const QString &output, int &exitCode)
{
    platform::ProcessRunner runner(Sys::GetBinary(name),
                                   QStringList { QStringLiteral("--defaults-file=") + optionFile() }
                                       + arguments);
    if (!input.isEmpty())
        runner.setStandardInputFile(input);
    if (!output.isEmpty())
        runner.setStandardOutputFile(output);
    runner.run();
    exitCode
        = runner.outcome() == platform::ProcessRunner::Outcome::Finished ? runner.exitCode() : -1;
    return runner.output().trimmed();
}

QStringList TestDumpLoad::contents(const QString &database)
{
    QStringList out;
    QSqlQuery q(m_db->admin());
    const auto all = [&](const QString &sql, const QStringList &values = {}) {
        QStringList rows;
        q.prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec())
            return QStringList { sql + QStringLiteral(": ") + q.lastError().text() };
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << row.join(QLatin1Char('|'));
        }
        return rows;
    };
    const QString db = QLatin1Char('`') + database + QStringLiteral("`.`");
    for (const QString &table :
         all(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                            "TABLE_SCHEMA = ? ORDER BY TABLE_NAME"),
             { database })) {
        const QString name = db + table + QLatin1Char('`');
        // The definition holds the AUTO_INCREMENT counter; the checksum, every row's bytes.
        out << QStringLiteral("table ") + table + QStringLiteral(": ")
                + all(QStringLiteral("SHOW CREATE TABLE ") + name).join(QString())
                + QStringLiteral(" rows ")
                + all(QStringLiteral("SELECT COUNT(*) FROM ") + name).join(QString())
                + QStringLiteral(" checksum ")
                + all(QStringLiteral("CHECKSUM TABLE ") + name)
                      .join(QString())
                      .section(QLatin1Char('|'), 1);
    }
    out << all(QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME, ROUTINE_DEFINITION FROM "
                              "information_schema.ROUTINES WHERE ROUTINE_SCHEMA = ? ORDER BY 2"),
               { database });
    out << all(QStringLiteral("SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, "
                              "EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM "
                              "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = ? ORDER BY 1"),
               { database });
    return out;
}

void TestDumpLoad::loadsAsTheClientDoes_data()
{
    // dump: the dump, or what a source database is made of when made is a dumping tool's
    // options ("export": the program's own export); failure: how the client's output begins
    // ("" for a load without error, and then a made dump loads the source's contents); gbk:
    // both load on a desktop set to a GBK locale.
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("gbk");

    const QByteArray tooLong = "CREATE TABLE m (id INT, v VARCHAR(3)) ENGINE=%1;\n"
                               "INSERT INTO m VALUES (1,'abc');\n"
                               "INSERT INTO m VALUES (2,'abcdef');\n"
                               "INSERT INTO m VALUES (3,'x');\n";
    for (const char *engine : { "MyISAM", "Aria", "InnoDB" })
        QTest::newRow(qPrintable(QStringLiteral("%1, no mode header, too long a value in row 2")
                                     .arg(QLatin1String(engine))))
            << QByteArray(tooLong).replace("%1", engine) << QString()
            << QStringLiteral("ERROR 1406 (22001) at line 3: Data too long for column 'v'")
            << false;
    QTest::newRow("4-byte character into a MyISAM utf8mb3 table, as a compact dump writes it")
        << QByteArray("/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
                      "/*!40101 SET character_set_client = utf8 */;\n"
                      "CREATE TABLE `e` (\n"
                      "  `id` int(11) NOT NULL,\n"
                      "  `v` varchar(20) DEFAULT NULL,\n"
                      "  PRIMARY KEY (`id`)\n"
                      ") ENGINE=MyISAM DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_general_ci;\n"
                      "/*!40101 SET character_set_client = @saved_cs_client */;\n"
                      "INSERT INTO `e` VALUES (1,'plain');\n"
                      "INSERT INTO `e` VALUES (2,'smile \xF0\x9F\x98\x80');\n"
                      "INSERT INTO `e` VALUES (3,'after');\n")
        << QString() << QStringLiteral("ERROR 1366 (22007) at line 10: Incorrect string value")
        << false;
    QTest::newRow("a bad row in the middle")
        << QByteArray("CREATE TABLE b (id INT PRIMARY KEY, v VARCHAR(3));\n"
                      "INSERT INTO b VALUES (1,'a');\n"
                      "INSERT INTO b VALUES (2,'b');\n"
                      "INSERT INTO b VALUES (2,'c');\n"
                      "INSERT INTO b VALUES (4,'d');\n")
        << QString() << QStringLiteral("ERROR 1062 (23000) at line 4: Duplicate entry '2'")
        << false;

    // Statements whose body is the INSERT on the next line.
    QTest::newRow("trigger without BEGIN")
        << QByteArray("CREATE TABLE a (id INT);\nCREATE TABLE log (v INT);\n"
                      "CREATE TRIGGER tr AFTER INSERT ON a FOR EACH ROW\n"
                      "INSERT INTO log VALUES (NEW.id);\n"
                      "INSERT INTO log VALUES (500);\n"
                      "INSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2);\n")
        << QString() << QString() << false;
    QTest::newRow("procedure without BEGIN") << QByteArray("CREATE TABLE log (v INT);\n"
                                                           "CREATE PROCEDURE p()\n"
                                                           "INSERT INTO log VALUES (1);\n"
                                                           "INSERT INTO log VALUES (2);\n"
                                                           "CALL p();\n")
                                             << QString() << QString() << false;
    const QByteArray underDelimiter = "CREATE TABLE a (id INT);\nCREATE TABLE log (v INT);\n"
                                      "%1 ;;\n"
                                      "CREATE TRIGGER tr AFTER INSERT ON a FOR EACH ROW BEGIN\n"
                                      "INSERT INTO log VALUES (NEW.id);\n"
                                      "INSERT INTO log VALUES (500);\n"
                                      "END;;\n"
                                      "%1 ;\n"
                                      "INSERT INTO a VALUES (1);\n";
    for (const char *command : { "\\d", "DELIMITER", "delimiter" })
        QTest::newRow(qPrintable(QStringLiteral("trigger under ") + QLatin1String(command)))
            << QByteArray(underDelimiter).replace("%1", command) << QString() << QString() << false;
    QTest::newRow("quotes inside an executable comment")
        << QByteArray("CREATE TABLE q (v TEXT);\n"
                      "/*!40101 SET @s = '*/\n"
                      "INSERT INTO q VALUES (1);\n"
                      "INSERT INTO q VALUES (2);\n"
                      "' */;\n"
                      "INSERT INTO q VALUES (@s);\n")
        << QString() << QString() << false;

    // What one statement sees of the ones before it.
    QTest::newRow("LAST_INSERT_ID after one-row inserts")
        << QByteArray("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT);\n"
                      "CREATE TABLE r (x INT);\n"
                      "INSERT INTO t VALUES (NULL,1);\n"
                      "INSERT INTO t VALUES (NULL,2);\n"
                      "INSERT INTO t VALUES (NULL,3);\n"
                      "INSERT INTO r VALUES (LAST_INSERT_ID());\n")
        << QString() << QString() << false;
    QTest::newRow("a row's subquery on its own table")
        << QByteArray("CREATE TABLE s (id INT, n INT);\n"
                      "INSERT INTO s VALUES (1,(SELECT COUNT(*) FROM s));\n"
                      "INSERT INTO s VALUES (2,(SELECT COUNT(*) FROM s));\n"
                      "INSERT INTO s VALUES (3,(SELECT COUNT(*) FROM s));\n")
        << QString() << QString() << false;
    QTest::newRow("AUTO_INCREMENT counter after NULL and given ids")
        << QByteArray("CREATE TABLE c (id INT AUTO_INCREMENT PRIMARY KEY, v INT);\n"
                      "INSERT INTO c VALUES (NULL,1);\n"
                      "INSERT INTO c VALUES (10,2);\n"
                      "INSERT INTO c VALUES (NULL,3);\n"
                      "INSERT INTO c VALUES (5,4);\n"
                      "INSERT INTO c VALUES (NULL,5);\n")
        << QString() << QString() << false;

    // The client sends a last statement without a delimiter as it is.
    QTest::newRow("a last statement without ;") << QByteArray(
        "CREATE TABLE e (v INT);\nINSERT INTO e VALUES (1);\nINSERT INTO e VALUES (2)")
                                                << QString() << QString() << false;
    QTest::newRow("a last statement without ; over two lines, a line end after it")
        << QByteArray("CREATE TABLE e (v TEXT);\nINSERT INTO e\nVALUES ('1'), ('it''s ; not')\n")
        << QString() << QString() << false;
    QTest::newRow("a last statement without ; that the server refuses")
        << QByteArray("CREATE TABLE e (v INT);\nINSERT INTO e VALUES (1),(\n") << QString()
        << QStringLiteral("ERROR 1064 (42000)") << false;

    // Dumps of one source made by the dumping tool as the program and others run it.
    const QByteArray source
        = "SET NAMES utf8mb4;\n"
          "CREATE TABLE inno (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40), b BLOB) "
          "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
          "CREATE TABLE my (id INT PRIMARY KEY, v TEXT) ENGINE=MyISAM DEFAULT CHARSET=utf8mb4;\n"
          "CREATE TABLE log (v INT);\n"
          "INSERT INTO inno VALUES (NULL,'plain',NULL),(NULL,'it''s \\\\ \"q\"',0x00FF0A0D),"
          "(NULL,'line\\nbreak',''),(9,'\xC3\xBC\xE2\x9C\x93',NULL);\n"
          "INSERT INTO my VALUES (1,'plain'),(2,'smile \xF0\x9F\x98\x80'),"
          "(3,'INSERT INTO my VALUES (9,''x'');');\n"
          "CREATE TRIGGER tr AFTER INSERT ON inno FOR EACH ROW INSERT INTO log VALUES (NEW.id);\n"
          "CREATE PROCEDURE p() INSERT INTO log VALUES (1);\n"
          "CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;\n";
    QTest::newRow("the program's own export")
        << source << QStringLiteral("export") << QString() << false;
    // Without the dump's SET NAMES the client talks utf8mb4, as the tool wrote it.
    QTest::newRow("--compact --skip-extended-insert")
        << source << QStringLiteral("--compact --skip-extended-insert") << QString() << false;
    // Names in double quotes throughout, strings with backslashes.
    QTest::newRow("--compatible=ansi")
        << source << QStringLiteral("--compatible=ansi") << QString() << false;
    // The dump sets the trigger's mode around it and sets the saved one back: the rows after it
    // hold backslashes in strings as the client reads them by default.
    QTest::newRow("--triggers, a trigger made under ANSI_QUOTES")
        << QByteArray("CREATE TABLE a (id INT, v VARCHAR(40));\n"
                      "CREATE TABLE b (id INT, v VARCHAR(40));\n"
                      "SET sql_mode = 'ANSI_QUOTES,STRICT_TRANS_TABLES';\n"
                      "CREATE TRIGGER \"tr\" BEFORE INSERT ON \"a\" FOR EACH ROW "
                      "SET NEW.\"v\" = CONCAT(NEW.\"v\", '\\\\', \"NEW\".\"id\");\n"
                      "SET sql_mode = DEFAULT;\n"
                      "INSERT INTO a VALUES (1,'C:\\\\dir'),(2,'it\\'s');\n"
                      "INSERT INTO b VALUES (1,'C:\\\\dir\\\\'),(2,'it\\'s \\\\r'),(3,'\\\\');\n")
        << QStringLiteral("--triggers") << QString() << false;

    // A latin1 table, its text converted to utf8mb4 by the tool or written as latin1 bytes,
    // loads the same whatever the desktop's locale: "\xE9\\" is one character in GBK.
    const QByteArray latin1
        = "CREATE TABLE l (id INT PRIMARY KEY, v VARCHAR(40)) DEFAULT CHARSET=latin1;\n"
          "INSERT INTO l VALUES (1,'caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m \xC2\xA3'),"
          "(2,'C:\\\\d\xC3\xA9\\\\'),(3,'it''s d\xC3\xA9j\xC3\xA0'),(4,'x\xC3\xA9\\\\');\n";
    for (const bool gbk : { false, true }) {
        const QString under
            = gbk ? QStringLiteral(", under a GBK locale") : QStringLiteral(", under UTF-8");
        QTest::newRow(qPrintable(QStringLiteral("a latin1 table by the dump tool") + under))
            << latin1 << QStringLiteral("--skip-extended-insert") << QString() << gbk;
        QTest::newRow(qPrintable(QStringLiteral("a latin1 table dumped as latin1") + under))
            << latin1 << QStringLiteral("--default-character-set=latin1") << QString() << gbk;
    }
    QTest::newRow("UTF-8 text in a utf8mb4 table, under a GBK locale")
        << source << QStringLiteral("--skip-extended-insert") << QString() << true;
}

void TestDumpLoad::loadsAsTheClientDoes()
{
    QFETCH(QByteArray, dump);
    QFETCH(QString, made);
    QFETCH(QString, failure);
    QFETCH(bool, gbk);
    if (gbk && m_gbkLocales.isEmpty())
        QSKIP("localedef could not make a GBK locale");
    MariaDb &db = *m_db;
    static int count = 0;
    const QString file = m_dir.filePath(QStringLiteral("dump%1.sql").arg(++count));
    QVERIFY(testsupport::writeFile(file, dump));
    int code = 0;

    QString source;
    if (!made.isEmpty()) {
        source = db.uniqueName(QStringLiteral("wfmsrc"));
        QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(source)));
        const QString said
            = runTool(QStringLiteral("mysql"), { QStringLiteral("--database=") + source }, file,
                      QString(), code);
        QVERIFY2(code == 0, qPrintable(said));
        if (made == QLatin1String("export")) {
            QVERIFY2(Extends_MySQLCommunityServer::ExportSQL(db.adminSettings(source), file),
                     qPrintable(Extends_MySQLCommunityServer::GetResult()));
        } else {
            const QString said = runTool(QStringLiteral("mysqldump"),
                                         made.split(QLatin1Char(' '))
                                             + QStringList { QStringLiteral("--"), source },
                                         QString(), file, code);
            QVERIFY2(code == 0, qPrintable(said));
        }
    }

    const QString byLoader = db.uniqueName(QStringLiteral("wfmload"));
    const QString byClient = db.uniqueName(QStringLiteral("wfmclient"));
    for (const QString &name : { byLoader, byClient })
        QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(name)));

    std::optional<GbkLocale> locale;
    if (gbk)
        locale.emplace(m_gbkLocales);
    const bool loaded = Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(byLoader), file);
    QString loaderSaid = Extends_MySQLCommunityServer::GetResult();
    QString clientSaid = runTool(QStringLiteral("mysql"),
                                 Extends_MySQLCommunityServer::ImportFlags()
                                     + QStringList { QStringLiteral("--database=") + byClient },
                                 file, QProcess::nullDevice(), code);
    loaderSaid.replace(byLoader, QStringLiteral("<db>"));
    clientSaid.replace(byClient, QStringLiteral("<db>"));

    QCOMPARE(loaded, code == 0);
    QCOMPARE(loaderSaid, clientSaid);
    QCOMPARE(contents(byLoader), contents(byClient));
    // The road shows the error with its line, from the first characters of the output.
    QVERIFY2(failure.isEmpty() ? clientSaid.isEmpty() : clientSaid.left(255).startsWith(failure),
             qPrintable(clientSaid));
    // The tables hold the source's rows unchanged. (Routines are dumped only on request, and
    // an ANSI dump leaves the table options out: its tables take the database's.)
    const auto tables = [this](const QString &database) {
        return contents(database).filter(QRegularExpression(QStringLiteral("^table ")));
    };
    if (!source.isEmpty() && failure.isEmpty() && !made.contains(QStringLiteral("compatible")))
        QCOMPARE(tables(byLoader), tables(source));
}

void TestDumpLoad::clientCommandsAreRefused_data()
{
    // line: the line the loader refuses, 0 for none. Where elsewhere is set, the dump's command
    // connects to 127.0.0.2, and the client run by hand on the dump connects there exactly when
    // the loader refuses it. Each boundary below was found with the client itself.
    // Where gbk is set, both load on a desktop set to a GBK locale.
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("gbk");

    const auto row
        = [](const char *name, const QByteArray &dump, int line, bool elsewhere, bool gbk = false) {
              QTest::newRow(name) << dump << line << elsewhere << gbk;
          };
    const QByteArray table = "CREATE TABLE t (v TEXT);\n";
    row("connect on a line of its own",
        table + "connect x 127.0.0.2\nINSERT INTO t VALUES ('after');\n", 2, true);
    row("CONNECT ended by the delimiter", table + "CONNECT x 127.0.0.2;\n", 2, true);
    row("connect after a comment line", "-- a note\n" + table + "connect x 127.0.0.2\n", 3, true);
    row("connect in Windows line ends", table + "connect x 127.0.0.2\r\n", 2, true);
    row("connect after a comment that starts the statement",
        table + "/* c */ connect x 127.0.0.2;\n", 2, true);
    row("connect under another delimiter", "DELIMITER ;;\nconnect x 127.0.0.2;;\n", 2, true);
    row("\\r after a statement on its line", table + "SELECT 1; \\r x 127.0.0.2\n", 2, true);
    row("\\r inside an executable comment", table + "/*!40101 \\r x 127.0.0.2 */;\n", 2, true);
    // The client reads "/*!" as such on its own line only: a "\\d" on a later line of the
    // comment has its argument dropped up to the delimiter, not to the "*/".
    row("\\r after \\d on a later line of an executable comment",
        table + "/*!40101 SELECT 1\n\\d ;; \\r x 127.0.0.2 */ ;;\n", 3, true);
    row("\\r after \\d on the line of an executable comment",
        table + "/*!40101 SELECT 1 \\d ;; \\r x 127.0.0.2 */ ;;\n", 0, true);
    row("\\r after a string with an escaped quote",
        table + "INSERT INTO t VALUES ('it\\'s'); \\r x 127.0.0.2\n", 2, true);
    row("\\r where the server no longer escapes in strings",
        "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 'x\\';\\r x 127.0.0.2\n", 2, true);
    row("\\r after a mode set by a function, on the same line",
        "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES'); SELECT 'x\\'; "
        "\\r x 127.0.0.2 ';\n",
        1, true);
    row("the same mode through a variable",
        "SET @m = 'NO_BACKSLASH_ESCAPES';\nSET sql_mode = @m;\nSELECT 'x\\';\\r x 127.0.0.2\n", 3,
        true);

    row("connect inside a string", table + "INSERT INTO t VALUES ('a\nconnect x 127.0.0.2\n');\n",
        0, true);
    row("\\r inside a string", table + "INSERT INTO t VALUES ('a \\r x 127.0.0.2');\n", 0, true);
    row("\\r inside a quoted name", table + "SELECT 1 AS `\\r x 127.0.0.2`;\n", 0, true);
    row("\\r inside a comment", table + "/* \\r x 127.0.0.2 */ SELECT 1;\n", 0, true);
    row("\\r after a line comment", table + "SELECT 1; -- \\r x 127.0.0.2\n", 0, true);
    row("connect inside a statement", table + "SELECT\nconnect x 127.0.0.2\n;\n", 0, true);
    // With backslash escapes off a backslash in a string is a byte, and a string holds the line
    // ends of its value as they are: neither gives the client a command.
    const QByteArray plain = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, "
                             "SQL_MODE='NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES' */;\n"
        + table;
    row("connect on a line of a string, backslash escapes off",
        plain + "INSERT INTO t VALUES ('C:\\dir\\\nconnect x 127.0.0.2\nsource /dev/null\n');\n", 0,
        true);
    row("\\r inside a string, backslash escapes off",
        plain + "INSERT INTO t VALUES ('a \\r x 127.0.0.2 \\');\n", 0, true);
    row("connect after the mode is set back",
        plain + "INSERT INTO t VALUES ('x\\');\n/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
            + "INSERT INTO t VALUES ('it\\'s\nconnect x 127.0.0.2\n');\nconnect x 127.0.0.2\n",
        8, true);

    // Other commands: the load would stop half way, switch character sets, print.
    row("quit half way", table + "quit\nINSERT INTO t VALUES ('lost');\n", 2, false);
    row("\\q mid-line", table + "INSERT INTO t VALUES ('x'); \\q\n", 2, false);
    row("\\G", table + "SELECT * FROM t\\G\n", 2, false);
    row("charset", table + "charset latin1\n", 2, false);
    row("source under sandbox", table + "\\. /dev/null\n", 2, false);
    // What the dump tools write.
    row("sandbox switch of a dump tool",
        "/*M!999999\\- enable the sandbox mode */\n" + table
            + "INSERT INTO t VALUES ('\\\\c \\\\G \\r\\n'),('connect x 127.0.0.2');\n",
        0, false);
    row("routine under \\d", table + "\\d $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\n\\d ;\n",
        0, false);

    // The client takes a delimiter command's argument from its first 255 bytes: another
    // delimiter, or none (and it keeps ";"). A longer one is refused, whatever follows.
    const QByteArray delimiter = "DELIMITER" + QByteArray(240, ' ');
    row("DELIMITER whose argument the client cuts",
        delimiter + "ABCDEFGHIJKLMNOPQ\nSELECT 1 ABCDEF\nconnect x 127.0.0.2\n", 1, true);
    row("DELIMITER whose argument lies past the client's buffer",
        delimiter + "      ABCDEFGHIJKLMNOPQ\nSELECT 1;\nconnect x 127.0.0.2\n", 1, true);
    row("DELIMITER that fills the client's buffer",
        delimiter + " ABCDE\nSELECT 1 ABCDE\nconnect x 127.0.0.2\n", 3, true);
    row("DELIMITER ended by the delimiter, cut by the client",
        "/* c */ DELIMITER" + QByteArray(240, ' ') + "ABCDEFGH;\nSELECT 1 ABCDE\n"
            + "connect x 127.0.0.2\n",
        1, true);
    row("\\d cut by the client",
        "SELECT 1; \\d" + QByteArray(241, ' ') + "ABCDEFGHIJKL#MN\nSELECT 2 ABCDEFGHIJKL\n"
            + "connect x 127.0.0.2\n",
        1, true);
    // The client sends a statement left open at the end as it is.
    row("an open last statement", table + "INSERT INTO t VALUES ('cut short\n", 2, false);
    row("an open last statement after a closed one on its line",
        table + "INSERT INTO t VALUES ('a');\nSELECT 1; /* cut short\n", 3, false);
    // A last statement without a delimiter is looked at as the client reads it: a backslash
    // command in it is run, a command's name on a line of its own is statement text.
    row("\\r in a last statement without ;", table + "INSERT INTO t VALUES ('a') \\r x 127.0.0.2\n",
        2, true);
    row("connect on the line after a last statement without ;",
        table + "INSERT INTO t VALUES ('a')\nconnect x 127.0.0.2\n", 0, true);

    // "--" at the start of a statement is a comment whatever follows it.
    row("connect after --' on a line of its own", "--'\nconnect x 127.0.0.2\n--';\n", 2, true);
    row("connect after --' behind a statement",
        table + "SELECT 1; --'\nconnect x 127.0.0.2\n--';\n", 3, true);
    row("connect after --' behind a comment", "/* c */--'\nconnect x 127.0.0.2\n--';\n", 2, true);
    row("\\r after -- at the start of a statement", table + "--\\r x 127.0.0.2\n", 0, true);
    row("--' inside a statement opens a string",
        table + "SELECT 1 AS x --'\nconnect x 127.0.0.2\n';\n", 0, true);

    // Under ANSI_QUOTES the client reads a backslash in a double-quoted name as a byte, and one
    // in a string as an escape; a mode it cannot follow leaves every backslash suspect.
    row("\\r after a double-quoted name under ANSI_QUOTES",
        "SET sql_mode='ANSI_QUOTES';\nSELECT 1 AS \"a\\\";\\r x 127.0.0.2\n\";\n", 2, true);
    row("\\r after a double-quoted name under ORACLE",
        "SET sql_mode='ORACLE';\nSELECT 1 AS \"a\\\";\\r x 127.0.0.2\n\";\n", 2, true);
    row("\\r inside a string under ANSI_QUOTES",
        "SET sql_mode='ANSI_QUOTES';\nSELECT 'a \\r x 127.0.0.2';\n", 0, true);
    row("a mode named with an escape",
        "SET sql_mode='NO_BACKSLASH_\\ESCAPES';\n"
        "SELECT 'x\\';\\r x 127.0.0.2\n",
        2, true);

    // A client reading GBK takes the backslash after 0x81 for the second byte of a character:
    // to it the string ends there, and "\r" follows. The load's client reads utf8mb4, in which
    // no ASCII byte is part of another character, whatever the locale. A statement that sets
    // character_set_client switches the client's reading back to the locale's GBK, but not from
    // utf8mb4 into GBK; the client's own charset command does, and is refused.
    const QByteArray gbkString = "INSERT INTO t VALUES ('\x81\\');\\r x 127.0.0.2\n');\n";
    row("\\r after a GBK character ending in a backslash, under a GBK locale", table + gbkString, 0,
        true, true);
    row("SET NAMES gbk, then the same, under a GBK locale", "SET NAMES gbk;\n" + table + gbkString,
        0, true, true);
    row("/*!40101 SET NAMES gbk */, then the same, under a GBK locale",
        "/*!40101 SET NAMES gbk */;\n" + table + gbkString, 0, true, true);
    row("SET character_set_client = gbk, then the same, under a GBK locale",
        "SET character_set_client = gbk;\n" + table + gbkString, 0, true, true);
    row("SET NAMES utf8mb4 and back to gbk, then the same, under a GBK locale",
        "/*!40101 SET NAMES utf8mb4 */;\n" + table + "SET NAMES gbk;\n" + gbkString, 0, true, true);
    row("charset gbk, then a GBK character ending in a backslash",
        table + "charset gbk\n" + gbkString, 2, true);
    row("\\C gbk inside an executable comment, then a GBK character ending in a backslash",
        table + "/*!40101 \\C gbk */;\n" + gbkString, 2, true);
}

// The loader refuses a dump that holds a command of the client, before anything of it is
// loaded, and the line it names is the one the client would act on.
void TestDumpLoad::clientCommandsAreRefused()
{
    QFETCH(QByteArray, dump);
    QFETCH(int, line);
    QFETCH(bool, elsewhere);
    QFETCH(bool, gbk);
    if (gbk && m_gbkLocales.isEmpty())
        QSKIP("localedef could not make a GBK locale");
    QCOMPARE(DumpClientCommands::firstRefusedLine(dump), qsizetype(line));
    // Read as a file is, in pieces: the same verdict.
    for (const std::size_t piece : { 1, 7 })
        QCOMPARE(DumpClientCommands::firstRefusedLine(dump, nullptr, piece), qsizetype(line));

    ServerElsewhere server(QStringLiteral("127.0.0.2"), MariaDb::port());
    QVERIFY(server.port() > 0);
    MariaDb &db = *m_db;
    static int count = 0;
    const QString file = m_dir.filePath(QStringLiteral("commands%1.sql").arg(++count));
    QVERIFY(testsupport::writeFile(file, dump));
    const QString byLoader = db.uniqueName(QStringLiteral("wfmload"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(byLoader)));
    std::optional<GbkLocale> locale;
    if (gbk)
        locale.emplace(m_gbkLocales);
    const bool loaded = Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(byLoader), file);
    const QString said = Extends_MySQLCommunityServer::GetResult();
    QVERIFY(server.events(QStringLiteral("connection")).isEmpty());
    if (line > 0) {
        QVERIFY(!loaded);
        QVERIFY2(said.startsWith(QStringLiteral("The database dump was not loaded: "))
                     && said.contains(QStringLiteral("line %1 (").arg(line)),
                 qPrintable(said));
        QCOMPARE(contents(byLoader), contents(db.uniqueName(QStringLiteral("wfmnone"))));
    }
    if (elsewhere) {
        const QString byClient = db.uniqueName(QStringLiteral("wfmclient"));
        QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(byClient)));
        int code = 0;
        runTool(QStringLiteral("mysql"),
                Extends_MySQLCommunityServer::ImportFlags()
                    + QStringList { QStringLiteral("--database=") + byClient },
                file, QProcess::nullDevice(), code);
        QCOMPARE(!server.events(QStringLiteral("connection")).isEmpty(), line > 0);
    }
}

// The client reads a line of 1 GiB or more in pieces, each a line of its own: a command that
// begins a piece is run, even where the line begins with a comment. Such a line is refused.
void TestDumpLoad::aLineReadInPiecesIsRefused()
{
    ServerElsewhere server(QStringLiteral("127.0.0.2"), MariaDb::port());
    QVERIFY(server.port() > 0);
    const QString file = m_dir.filePath(QStringLiteral("longline.sql"));
    {
        // Its first piece ends among the spaces around 1 GiB.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const qint64 gib = qint64(1) << 30;
        const QByteArray block(1 << 20, 'a');
        QVERIFY(out.write("-- ") == 3);
        for (qint64 n = gib - 3 - 64; n > 0; n -= block.size())
            QVERIFY(out.write(block.constData(), qMin<qint64>(n, block.size())) > 0);
        QVERIFY(out.write(QByteArray(128, ' ') + "connect x 127.0.0.2\n") > 0);
    }
    MariaDb &db = *m_db;
    const QString byLoader = db.uniqueName(QStringLiteral("wfmload"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(byLoader)));
    QVERIFY(!Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(byLoader), file));
    QCOMPARE(Extends_MySQLCommunityServer::GetResult(),
             QStringLiteral("The database dump was not loaded: line 1 is longer than the database "
                            "client reads as one line."));
    QVERIFY(server.events(QStringLiteral("connection")).isEmpty());

    const QString byClient = db.uniqueName(QStringLiteral("wfmclient"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(byClient)));
    int code = 0;
    runTool(QStringLiteral("mysql"),
            Extends_MySQLCommunityServer::ImportFlags()
                + QStringList { QStringLiteral("--database=") + byClient },
            file, QProcess::nullDevice(), code);
    QVERIFY(!server.events(QStringLiteral("connection")).isEmpty());
    QFile::remove(file);
}

// A server that asks for the password in clear text does not get it.
void TestDumpLoad::noPasswordInClearText()
{
    ServerElsewhere server(QStringLiteral("127.0.0.1"), 0);
    QVERIFY(server.port() > 0);
    const QString file = m_dir.filePath(QStringLiteral("plain.sql"));
    QVERIFY(testsupport::writeFile(file, "CREATE TABLE t (v INT);\n"));
    QSqlDatabase c = m_db->adminSettings(QStringLiteral("wfmnone"));
    c.setPort(server.port());
    c.setUserName(QStringLiteral("siteuser"));
    c.setPassword(QStringLiteral("the site's secret"));
    QVERIFY(!Extends_MySQLCommunityServer::ImportSQL(c, file));
    QCOMPARE(server.events(QStringLiteral("login")).size(), 1);
    QCOMPARE(server.events(QStringLiteral("password")), QStringList());
    QCOMPARE(server.events(QStringLiteral("command")), QStringList());
}

// Another account swaps the dump under its name, again and again, while the loader works: what
// the client loads is the file that was checked, or nothing is loaded.
void TestDumpLoad::checkedDumpIsTheLoadedDump()
{
    MariaDb &db = *m_db;
    const QString database = db.uniqueName(QStringLiteral("wfmswap"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(database)));
    const QString dump = m_dir.filePath(QStringLiteral("swapped.sql"));
    const QString other = m_dir.filePath(QStringLiteral("swapped-other.sql"));
    const QByteArray refusedDump = "CREATE OR REPLACE TABLE unchecked (v INT);\n\\W\n";
    QCOMPARE(DumpClientCommands::firstRefusedLine(refusedDump), qsizetype(2));
    QVERIFY(testsupport::writeFile(dump, "CREATE OR REPLACE TABLE checked (v INT);\n"));
    QVERIFY(testsupport::writeFile(other, refusedDump));

    std::atomic<bool> stop { false };
    std::atomic<int> swaps { 0 };
    std::thread swapper([&] {
        const QByteArray a = QFile::encodeName(dump);
        const QByteArray b = QFile::encodeName(other);
        while (!stop) {
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    const auto joined = qScopeGuard([&] {
        stop = true;
        swapper.join();
    });
    const QString tables
        = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                         "'%1'")
              .arg(database);
    int loaded = 0;
    for (int round = 0; round < 40; ++round) {
        const bool ok = Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(database), dump);
        const QString said = Extends_MySQLCommunityServer::GetResult();
        if (ok) {
            ++loaded;
            QCOMPARE(db.rows(tables), QStringList { QStringLiteral("checked") });
        } else {
            QVERIFY2(said.startsWith(QLatin1String("The database dump was not loaded: line 2 (")),
                     qPrintable(said));
            QCOMPARE(db.rows(tables), QStringList());
        }
        QVERIFY(db.exec(
            QStringLiteral("DROP TABLE IF EXISTS `%1`.checked, `%1`.unchecked").arg(database)));
    }
    QVERIFY(swaps > 0);
    qInfo("%d of 40 loads found the checked dump under the name", loaded);
}

void TestDumpLoad::dumpThatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a dump") << QStringLiteral("link");
    QTest::newRow("pipe") << QStringLiteral("pipe");
}

// A dump is a plain file of its own: a link (to a file the program may read) or a pipe under the
// dump's name is refused, and nothing is loaded.
void TestDumpLoad::dumpThatIsNoPlainFile()
{
    QFETCH(QString, kind);
    MariaDb &db = *m_db;
    const QString database = db.uniqueName(QStringLiteral("wfmplain"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(database)));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dump = dir.filePath(QStringLiteral("database.sql"));
    if (kind == QLatin1String("link")) {
        const QString target = dir.filePath(QStringLiteral("elsewhere.sql"));
        QVERIFY(testsupport::writeFile(target, "CREATE TABLE linked (v INT);\n"));
        QVERIFY(QFile::link(target, dump));
    } else {
        QVERIFY(::mkfifo(QFile::encodeName(dump).constData(), 0600) == 0);
    }
    QVERIFY(!Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(database), dump));
    QCOMPARE(Extends_MySQLCommunityServer::GetResult(),
             QStringLiteral("The database dump was not loaded: ") + dump
                 + QStringLiteral(" is not a plain file."));
    QCOMPARE(db.rows(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                                    "table_schema = '%1'")
                         .arg(database)),
             QStringList());
}

void TestDumpLoad::dumpThatCannotBeReadIsRefused_data()
{
    // dump: what stands where the dump was found, "" for nothing; said: how the refusal ends.
    QTest::addColumn<QString>("dump");
    QTest::addColumn<QString>("said");
    QTest::newRow("gone since it was found")
        << QString() << QStringLiteral(" cannot be read (No such file or directory).");
    QTest::newRow("a folder in its place")
        << QStringLiteral("folder") << QStringLiteral(" is not a plain file.");
    // A plain file by its kind, of no size by its length, whose read fails.
    QTest::newRow("a file whose read fails")
        << QStringLiteral("/proc/self/mem")
        << QStringLiteral(" cannot be read (Input/output error).");
}

// A dump the load cannot read whole is refused with the reason, and nothing is loaded: neither
// the check nor the client takes what it cannot read for an empty dump.
void TestDumpLoad::dumpThatCannotBeReadIsRefused()
{
    QFETCH(QString, dump);
    QFETCH(QString, said);
    MariaDb &db = *m_db;
    const QString database = db.uniqueName(QStringLiteral("wfmunread"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(database)));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString file = dir.filePath(QStringLiteral("database.sql"));
    QVERIFY(testsupport::writeFile(file, "CREATE TABLE found (v INT);\n"));
    QVERIFY(QFile::remove(file));
    if (dump == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(file));
    else if (!dump.isEmpty())
        file = dump;
    QVERIFY(!Extends_MySQLCommunityServer::ImportSQL(db.adminSettings(database), file));
    QCOMPARE(Extends_MySQLCommunityServer::GetResult(),
             QStringLiteral("The database dump was not loaded: ") + file + said);
    QCOMPARE(contents(database), contents(db.uniqueName(QStringLiteral("wfmnone"))));
}

void TestDumpLoad::killedLoadLeavesNoLogin_data()
{
    QTest::addColumn<QString>("killed");
    QTest::newRow("program killed mid-load") << QStringLiteral("program");
    QTest::newRow("client killed mid-load") << QStringLiteral("client");
}

// A load stopped by kill -9, of the program or of its client, leaves nothing in the temporary
// folder: no option file with the login in it, no plug-in folder.
void TestDumpLoad::killedLoadLeavesNoLogin()
{
    QFETCH(QString, killed);
    MariaDb &db = *m_db;
    const QString database = db.uniqueName(QStringLiteral("wfmkill"));
    QVERIFY(db.exec(QStringLiteral("CREATE DATABASE `%1`").arg(database)));
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString dump = m_dir.filePath(QStringLiteral("slow.sql"));
    QVERIFY(testsupport::writeFile(dump, "SELECT SLEEP(120);\n"));

    QProcess driver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temporary.path());
    driver.setProcessEnvironment(env);
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(IMPORTDRIVER_BIN), { database, dump });
    QVERIFY(driver.waitForStarted(60000));
    // The client the program started: a process whose parent is the program.
    const auto childOf = [](qint64 parent) -> qint64 {
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString folder = it.next();
            const QByteArray stat = testsupport::readFile(folder + QStringLiteral("/stat"));
            const qsizetype close = stat.lastIndexOf(')');
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (close > 0 && fields.size() > 1 && fields.at(0) != "Z"
                && fields.at(1).toLongLong() == parent)
                return QFileInfo(folder).fileName().toLongLong();
        }
        return 0;
    };
    qint64 client = 0;
    QTRY_VERIFY_WITH_TIMEOUT((client = childOf(driver.processId())) > 0, 60000);
    // The client is at work on the dump (its login went through).
    QTRY_VERIFY_WITH_TIMEOUT(
        !db.rows(QStringLiteral("SELECT id FROM information_schema.processlist "
                                "WHERE info LIKE 'SELECT SLEEP(120)%'"))
             .isEmpty(),
        60000);
    QVERIFY(::kill(pid_t(killed == QLatin1String("program") ? driver.processId() : client), SIGKILL)
            == 0);
    QVERIFY(driver.waitForFinished(60000));
    if (killed == QLatin1String("client"))
        QVERIFY(driver.readAllStandardOutput().startsWith("DONE 0"));
    // The client goes with the program.
    const auto gone = [&] {
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(client));
        return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
    };
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 60000);
    QCOMPARE(QDir(temporary.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

QTEST_GUILESS_MAIN(TestDumpLoad)
#include "TestDumpLoad.moc"
