// The stack's database administrator is the program's alone: the stack's set-up gives it a
// password of its own and hands it to the program through the program's preferences. Another
// local account neither logs in as the administrator (and so cannot move the server's logs to
// where they would be run as PHP) nor looks into the server's folders, while the program, once
// started, makes a site's database with it.
#include "app/App.h"
#include "platform/Paths.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "util/Extends_MySQLCommunityServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Stranger = 4244; // any other local account, in no group

// A text member of a JSON object; "" when there is none.
QString textOf(const OrderedJson &object, const char *key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
        ? QString::fromStdString(object[key].get<std::string>())
        : QString();
}

OrderedJson parseJson(const QByteArray &text)
{
    try {
        return OrderedJson::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception &) {
        return OrderedJson();
    }
}

// The stack's set-up step that hands the password to the program: the password on its input.
bool writePassword(const QString &prefsFile, const QByteArray &password)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("php"),
            { testsupport::sourceDir() + QStringLiteral("/stack/mysql/admin-password.php"),
              prefsFile });
    if (!p.waitForStarted(60000))
        return false;
    p.write(password + '\n');
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestStackAdministrator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void otherAccountsAreNotTheAdministrator_data();
    void otherAccountsAreNotTheAdministrator();
    void otherAccountsStayOutOfTheServersFiles_data();
    void otherAccountsStayOutOfTheServersFiles();
    void startedProgramMakesASiteDatabase();
    void setUpHandsThePasswordToThePreferences_data();
    void setUpHandsThePasswordToThePreferences();
    void setUpAgainKeepsTheLogin();
    void otherAccountsCannotHoldTheSetUp_data();
    void otherAccountsCannotHoldTheSetUp();

private:
    // A shell line as the given account; true when it succeeded.
    static bool as(uid_t uid, const QString &line);

    std::unique_ptr<testsupport::MariaDb> m_db;
    QString m_stack;
    QString m_logFile;
    QString m_slowLogFile;
};

bool TestStackAdministrator::as(uid_t uid, const QString &line)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
              QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("sh"),
              QStringLiteral("-c"), line });
    p.closeWriteChannel();
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestStackAdministrator::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack fixture");
    if (::geteuid() != 0)
        QSKIP("needs root to stand in for another local account");
    m_stack = testsupport::stackFolder();
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    m_logFile = m_db->rows(QStringLiteral("SELECT @@general_log_file")).value(0);
    m_slowLogFile = m_db->rows(QStringLiteral("SELECT @@slow_query_log_file")).value(0);
}

void TestStackAdministrator::cleanupTestCase()
{
    // Whatever an attack got the server to do is undone.
    if (!m_db || !m_db->isOpen())
        return;
    m_db->exec(QStringLiteral("SET GLOBAL general_log = OFF"));
    m_db->exec(QStringLiteral("SET GLOBAL slow_query_log = OFF"));
    m_db->exec(QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(m_logFile));
    m_db->exec(QStringLiteral("SET GLOBAL slow_query_log_file = '%1'").arg(m_slowLogFile));
}

void TestStackAdministrator::otherAccountsAreNotTheAdministrator_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("variable");
    const QString tcp = QStringLiteral("-h127.0.0.1 -P3306");
    const QString socket = QStringLiteral("--socket=/run/mysqld/mysqld.sock");
    QTest::newRow("general log over tcp") << tcp << QStringLiteral("general_log");
    QTest::newRow("general log over the socket") << socket << QStringLiteral("general_log");
    QTest::newRow("slow log over tcp") << tcp << QStringLiteral("slow_query_log");
}

void TestStackAdministrator::otherAccountsAreNotTheAdministrator()
{
    // The attacker logs in as the administrator and has the server write its log, which holds
    // the attacker's statements, as a PHP file into a folder the server's account may write.
    QFETCH(QString, connection);
    QFETCH(QString, variable);
    QTemporaryDir decoys;
    QVERIFY(decoys.isValid());
    QVERIFY(QFile::setPermissions(decoys.path(), QFileDevice::Permissions(0x7777)));
    const QString planted = decoys.filePath(QStringLiteral("gen.php"));
    const QString before = m_db->rows(QStringLiteral("SELECT @@%1_file").arg(variable)).value(0);

    // The server answers the stranger: what it refuses is the login.
    QVERIFY(as(Stranger, QStringLiteral("mariadb-admin --no-defaults %1 ping").arg(connection)));
    const QString attack
        = QStringLiteral("mariadb --no-defaults %1 -uroot -N -e \"SET GLOBAL %2_file = '%3'; "
                         "SET GLOBAL %2 = ON; SELECT '<?php echo 42;'\"")
              .arg(connection, variable, planted);
    QVERIFY2(!as(Stranger, attack), qPrintable(attack));
    QVERIFY(!as(Stranger,
                QStringLiteral("mariadb --no-defaults %1 -uroot -N -e 'SELECT COUNT(*) FROM "
                               "mysql.user'")
                    .arg(connection)));
    QCOMPARE(m_db->rows(QStringLiteral("SELECT @@%1_file").arg(variable)).value(0), before);
    QVERIFY(!QFileInfo::exists(planted));
}

void TestStackAdministrator::otherAccountsStayOutOfTheServersFiles_data()
{
    // A folder or file, and the shell test that reads it (the stranger reaches its parent).
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("read");
    QTest::newRow("data folder") << QStringLiteral("$S/mysql/data") << QStringLiteral("ls");
    QTest::newRow("file folder") << QStringLiteral("$S/mysql/files") << QStringLiteral("ls");
    QTest::newRow("administrator's option file")
        << QStringLiteral("$S/mysql/admin.cnf") << QStringLiteral("cat");
    QTest::newRow("program's preferences") << App::prefsFile() << QStringLiteral("cat");
    // Password-reset links of local sites stand in the web server's logs.
    QTest::newRow("web server's access log")
        << QStringLiteral("$S/apache/logs/access.log") << QStringLiteral("cat");
    QTest::newRow("web server's error log")
        << QStringLiteral("$S/apache/logs/error.log") << QStringLiteral("cat");
}

void TestStackAdministrator::otherAccountsStayOutOfTheServersFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, read);
    path.replace(QStringLiteral("$S"), m_stack);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const QString parent = QFileInfo(path).absolutePath();
    QVERIFY2(as(Stranger, QStringLiteral("cd '%1'").arg(parent)), qPrintable(parent));
    QVERIFY2(!as(Stranger, QStringLiteral("%1 '%2' >/dev/null").arg(read, path)), qPrintable(path));
}

void TestStackAdministrator::startedProgramMakesASiteDatabase()
{
    // The program's start-up on the stack's drive root reads the login from its preferences, as
    // the stack's set-up left them (only the program's account may read them), and makes and
    // drops a site's database and account with it as the site model does.
    testsupport::ScriptedDialogs dialogs;
    App app;
    QVERIFY(app.LoadData());
    QVERIFY(app.ReadPrefs());
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
    QCOMPARE(app.dbUser, QStringLiteral("root"));
    QVERIFY(!app.dbPass.isEmpty());
    struct stat st
    {
    };
    QVERIFY(::stat(QFile::encodeName(App::prefsFile()).constData(), &st) == 0);
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    const QString name = m_db->uniqueName(QStringLiteral("wfmadm"));
    const QString connection = QStringLiteral("startup-admin");
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(3306);
        admin.setUserName(app.dbUser);
        admin.setPassword(app.dbPass);
        admin.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=60"));
        QVERIFY(admin.open());
        QVERIFY2(Extends_MySQLCommunityServer::CreateUserDB(admin, name, QStringLiteral("Pw-1x")),
                 qPrintable(Extends_MySQLCommunityServer::GetResult()));
        QVERIFY(m_db->connection(name, QStringLiteral("Pw-1x"), name).open());
        QVERIFY(Extends_MySQLCommunityServer::DestroyUserDB(admin, name));
        QVERIFY(!m_db->databaseExists(name));
        admin.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void TestStackAdministrator::setUpHandsThePasswordToThePreferences_data()
{
    // What the drive root holds before the set-up: no preferences at all (the set-up runs
    // before the program ever did), the program's own, or a file the program cannot read.
    QTest::addColumn<QString>("before");
    QTest::newRow("fresh data folder") << QStringLiteral("none");
    QTest::newRow("program's preferences") << QStringLiteral("program");
    QTest::newRow("unreadable preferences") << QStringLiteral("broken");
}

void TestStackAdministrator::setUpHandsThePasswordToThePreferences()
{
    QFETCH(QString, before);
    testsupport::TempDriveRoot root;
    testsupport::ScriptedDialogs dialogs;
    const QString file = App::prefsFile();
    QVERIFY(QDir().mkpath(App::prefsFolder()));
    QByteArray was;
    if (before == QLatin1String("program")) {
        App app;
        QVERIFY(app.LoadData());
        QVERIFY(app.ReadPrefs());
        app.dev = QStringLiteral(".local");
        OrderedJson record = OrderedJson::object();
        record["siteName"] = "kept.local";
        record["dbPass"] = "site-password";
        app.Sites["kept.local"] = record;
        app.WritePrefs();
        was = testsupport::readFile(file);
    } else if (before == QLatin1String("broken")) {
        QVERIFY(testsupport::writeFile(file, "{\"sites\": {"));
        was = testsupport::readFile(file);
    }

    const bool written = writePassword(file, "Set-Up-Made-1");
    if (before == QLatin1String("broken")) {
        // Left for the user to repair, as the program leaves it; the set-up says so and fails.
        QVERIFY(!written);
        QCOMPARE(testsupport::readFile(file), was);
        return;
    }
    QVERIFY(written);
    struct stat st
    {
    };
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    const OrderedJson prefs = parseJson(testsupport::readFile(file));
    QVERIFY(prefs.is_object());
    QCOMPARE(textOf(prefs, "dbPass"), QStringLiteral("Set-Up-Made-1"));
    if (before == QLatin1String("none")) {
        QCOMPARE(prefs.size(), std::size_t(1));
    } else {
        // Every key the program wrote stays, in its place, with its value.
        OrderedJson expected = parseJson(was);
        expected["dbPass"] = "Set-Up-Made-1";
        QCOMPARE(QString::fromStdString(prefs.dump(4)), QString::fromStdString(expected.dump(4)));
    }

    // The program's start-up takes it, and keeps it when it writes its preferences.
    App app;
    QVERIFY(app.LoadData());
    QVERIFY(app.ReadPrefs());
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
    QCOMPARE(app.dbPass, QStringLiteral("Set-Up-Made-1"));
    QCOMPARE(app.dbUser, QStringLiteral("root"));
    if (before == QLatin1String("program")) {
        QCOMPARE(app.dev, QStringLiteral(".local"));
        QVERIFY(app.Sites.contains("kept.local"));
    }
    QCOMPARE(textOf(parseJson(testsupport::readFile(file)), "dbPass"),
             QStringLiteral("Set-Up-Made-1"));
}

void TestStackAdministrator::setUpAgainKeepsTheLogin()
{
    // The stack set up again over the running one: the same password, in the option file and
    // the program's preferences, which keep what the program wrote there.
    const QString optionFile = testsupport::MariaDb::adminOptionFile();
    const QByteArray option = testsupport::readFile(optionFile);
    const OrderedJson prefs = parseJson(testsupport::readFile(App::prefsFile()));
    QVERIFY(prefs.is_object());
    QVERIFY(!testsupport::MariaDb::adminPassword().isEmpty());

    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WFM_INSTALLED_BLUEPRINTS"),
               QFileInfo(testsupport::installedBlueprint()).absolutePath());
    env.remove(QStringLiteral("WFM_USER"));
    setup.setProcessEnvironment(env);
    setup.start(testsupport::sourceDir() + QStringLiteral("/stack/setup"), QStringList());
    QVERIFY(setup.waitForFinished(600000));
    QCOMPARE(setup.exitCode(), 0);

    QCOMPARE(testsupport::readFile(optionFile), option);
    const OrderedJson after = parseJson(testsupport::readFile(App::prefsFile()));
    QCOMPARE(QString::fromStdString(after.dump(4)), QString::fromStdString(prefs.dump(4)));
    QCOMPARE(textOf(after, "dbPass"), testsupport::MariaDb::adminPassword());
    testsupport::MariaDb again;
    QVERIFY2(again.isOpen(), qPrintable(again.errorText()));
    QVERIFY(as(0,
               QStringLiteral("mariadb '--defaults-file=%1' -h127.0.0.1 -P3306 -N -e 'SELECT 1'")
                   .arg(optionFile)));
}

void TestStackAdministrator::otherAccountsCannotHoldTheSetUp_data()
{
    // What stands under the set-up's lock name when another account tries to hold it: the
    // set-up's own lock, a file of that account's, or a link to where no file is yet.
    QTest::addColumn<QString>("planted");
    QTest::newRow("set-up's own lock") << QStringLiteral("nothing");
    QTest::newRow("another account's file") << QStringLiteral("file");
    QTest::newRow("link") << QStringLiteral("link");
}

void TestStackAdministrator::otherAccountsCannotHoldTheSetUp()
{
    // One set-up at a time on a drive root: another account that takes the set-up's lock would
    // keep every set-up (and so the stack's start) waiting for ever.
    QFETCH(QString, planted);
    const QString lock = QFileInfo(m_stack).absolutePath() + QStringLiteral("/.stack-setup.lock");
    const QByteArray native = QFile::encodeName(lock);
    QTemporaryDir decoys;
    QVERIFY(decoys.isValid());
    QVERIFY(QFile::setPermissions(decoys.path(), QFileDevice::Permissions(0x7777)));
    const QString decoy = decoys.filePath(QStringLiteral("lock-target"));
    if (planted != QLatin1String("nothing")) {
        QVERIFY(!QFileInfo::exists(lock) || QFile::remove(lock));
        if (planted == QLatin1String("file")) {
            QVERIFY(testsupport::writeFile(lock, QByteArray()));
            QVERIFY(::chown(native.constData(), Stranger, Stranger) == 0);
            QVERIFY(::chmod(native.constData(), 0644) == 0);
        } else {
            QVERIFY(QFile::link(decoy, lock));
        }
    }
    QVERIFY(QFileInfo::exists(lock) || QFileInfo(lock).isSymLink());

    // The other account holds the lock for ten minutes when it can open the file at all.
    QProcess holder;
    holder.start(QStringLiteral("setpriv"),
                 { QStringLiteral("--reuid=%1").arg(Stranger),
                   QStringLiteral("--regid=%1").arg(Stranger), QStringLiteral("--clear-groups"),
                   QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("exec 9<\"$1\" && flock -n 9 && echo held && exec sleep 600"),
                   QStringLiteral("sh"), lock });
    QVERIFY(holder.waitForStarted(60000));
    holder.closeWriteChannel();
    const auto holderGone = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(60000);
    });
    QVERIFY(holder.waitForReadyRead(60000) || holder.state() == QProcess::NotRunning);
    const bool held = holder.readAllStandardOutput().contains("held");

    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WFM_INSTALLED_BLUEPRINTS"),
               QFileInfo(testsupport::installedBlueprint()).absolutePath());
    env.remove(QStringLiteral("WFM_USER"));
    setup.setProcessEnvironment(env);
    setup.start(testsupport::sourceDir() + QStringLiteral("/stack/setup"), QStringList());
    const bool finished = setup.waitForFinished(300000);
    if (!finished) {
        setup.kill();
        setup.waitForFinished(60000);
    }
    QVERIFY2(finished, "the set-up waited on the other account's lock");
    QCOMPARE(setup.exitCode(), 0);
    // Only a file of the other account's own could it open.
    QCOMPARE(held, planted == QLatin1String("file"));

    // Its lock is a file of its own again, that no other account may open; the link's target
    // was never made.
    struct stat after
    {
    };
    QVERIFY(::lstat(native.constData(), &after) == 0);
    QVERIFY(S_ISREG(after.st_mode));
    QCOMPARE(after.st_uid, ::geteuid());
    QCOMPARE(after.st_mode & 0777, mode_t(0600));
    QVERIFY(!QFileInfo::exists(decoy));
    QVERIFY(!QFileInfo(decoy).isSymLink());
}

QTEST_MAIN(TestStackAdministrator)
#include "TestStackAdministrator.moc"
