// The stand-in stack is real: Apache serves PHP, MariaDB takes the administrator's login over
// TCP, the runtime records notices, the blueprint is a WordPress that loads, and the control
// command stops and starts the servers.
#include "platform/ProcessRunner.h"
#include "platform/ProcessTable.h"
#include "support/LoopAsAccount.h"
#include "support/MariaDb.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ProcessRunner;

namespace {

QString run(const QString &program, const QStringList &args, int *exitCode = nullptr,
            const QString &stdinFile = {})
{
    ProcessRunner r(program, args);
    r.setTimeout(190000);
    if (!stdinFile.isEmpty())
        r.setStandardInputFile(stdinFile);
    r.run();
    if (exitCode)
        *exitCode = r.succeeded() ? 0 : (r.exitCode() == 0 ? -1 : r.exitCode());
    return r.output();
}

QString curl(const QStringList &args)
{
    return run(QStringLiteral("curl"), QStringList { "-s", "--max-time", "20" } + args);
}

// The stack's set-up run again over the running stack, as its administrator would; with the
// tests' installed blueprint or without it. Its exit status (-1 when it did not finish).
int setUpAgain(bool installedBlueprint)
{
    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (installedBlueprint)
        env.insert(QStringLiteral("WFM_INSTALLED_BLUEPRINTS"),
                   QFileInfo(testsupport::installedBlueprint()).absolutePath());
    else
        env.remove(QStringLiteral("WFM_INSTALLED_BLUEPRINTS"));
    env.remove(QStringLiteral("WFM_USER"));
    setup.setProcessEnvironment(env);
    setup.start(testsupport::sourceDir() + QStringLiteral("/stack/setup"), QStringList());
    if (!setup.waitForFinished(600000)) {
        setup.kill();
        setup.waitForFinished(60000);
        return -1;
    }
    return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
}

// The newest process of the stack in this folder with this image name, or 0. Other tests run
// programs of the same names beside these (another stack's servers): they are not this stack's.
qint64 stackPid(const QString &stack, const QString &image)
{
    qint64 pid = 0;
    for (const auto &e : platform::ProcessTable::stackProcesses(stack))
        if (e.imageName == image)
            pid = e.pid;
    return pid;
}

// A process that carries a server's name but is none of this stack's: sleep, started under that
// name from a folder of its own.
struct NameSake
{
    QTemporaryDir dir;
    QProcess process;
    explicit NameSake(const QString &name)
    {
        const QString link = dir.filePath(name);
        if (QFile::link(QStringLiteral("/bin/sleep"), link))
            process.start(link, { QStringLiteral("600") });
        process.waitForStarted(60000);
    }
    ~NameSake()
    {
        process.kill();
        process.waitForFinished(60000);
    }
    bool running() const { return process.state() == QProcess::Running; }
};

} // namespace

class TestStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void apacheServesPhp();
    void httpsUsesTheStackCertificate();
    void administratorLogsInOverTcp();
    void databaseKeepsItsTemporaryFilesInTheStack();
    void runtimeRecordsNotices();
    void blueprintIsAWordPressWhoseDumpLoads();
    void blueprintBuildTakesNothingFromTheSharedTmp();
    void setUpRunsNoPhpOfTheWebServersAsRoot();
    void setUpRefusesADriveRootOthersMayChange_data();
    void setUpRefusesADriveRootOthersMayChange();
    void controlCommandStopsAndStarts();
    void foreignPidFileSignalsNothing_data();
    void foreignPidFileSignalsNothing();

private:
    QString m_stack;
};

void TestStack::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack fixture");
    m_stack = testsupport::stackFolder();
    QVERIFY(QFile::exists(m_stack + "/xampp_cli"));
}

void TestStack::apacheServesPhp()
{
    QTemporaryDir dir(m_stack + "/htdocs/t-XXXXXX");
    QVERIFY(dir.isValid());
    QFile::setPermissions(dir.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QVERIFY(testsupport::writeFile(dir.filePath("p.php"), "<?php echo 6 * 7, PHP_SAPI;"));
    const QString url = "http://127.0.0.1/" + QDir(dir.path()).dirName() + "/p.php";
    QCOMPARE(curl({ url }), QStringLiteral("42apache2handler"));
}

void TestStack::httpsUsesTheStackCertificate()
{
    const QString cert = m_stack + "/apache/conf/ssl.crt/server.crt";
    QVERIFY(curl({ "--cacert", cert, "https://localhost/blank.php" }).contains("ready"));
    // Without the stack's certificate the peer is not trusted.
    int code = 0;
    run("curl", { "-s", "--max-time", "20", "https://localhost/blank.php" }, &code);
    QVERIFY(code != 0);
}

void TestStack::administratorLogsInOverTcp()
{
    const QString name = "c" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        db.setHostName("127.0.0.1");
        db.setPort(3306);
        db.setUserName(testsupport::MariaDb::adminUser());
        db.setPassword(testsupport::MariaDb::adminPassword());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE DATABASE `wfm_stacktest`"));
        QVERIFY(q.exec("CREATE TABLE `wfm_stacktest`.t (v INT)"));
        QVERIFY(q.exec("INSERT INTO `wfm_stacktest`.t VALUES (7)"));
        QVERIFY(q.exec("SELECT v FROM `wfm_stacktest`.t") && q.next());
        QCOMPARE(q.value(0).toInt(), 7);
        QVERIFY(q.exec("DROP DATABASE `wfm_stacktest`"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestStack::databaseKeepsItsTemporaryFilesInTheStack()
{
    // The server names its temporary tables after its process number, which servers in process
    // namespaces of their own (stacks set up side by side) have in common: each stack's server
    // keeps them in a folder of its own, which no other account may open, never in the
    // system's temp folder.
    testsupport::MariaDb db;
    QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
    const QString folder = m_stack + QStringLiteral("/mysql/tmp");
    QCOMPARE(QDir::cleanPath(db.rows(QStringLiteral("SELECT @@tmpdir")).value(0)), folder);
    struct stat st
    {
    };
    QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    const passwd *server = ::getpwnam("mysql");
    QCOMPARE(st.st_uid, ::geteuid() == 0 && server ? server->pw_uid : ::geteuid());
    // A grouping over text columns needs a temporary table on disk.
    QCOMPARE(db.rows(QStringLiteral("SELECT COUNT(*) FROM (SELECT table_name, "
                                    "GROUP_CONCAT(column_type) FROM information_schema.columns "
                                    "GROUP BY table_name) AS t WHERE 0"))
                 .value(0),
             QStringLiteral("0"));
}

void TestStack::runtimeRecordsNotices()
{
    const QString log = testsupport::runtimeLog();
    const qint64 before = QFileInfo(log).size();
    const QByteArray notice = R"({"action":"site_created","info":["blog.test","ü"]})";
    curl({ "http://127.0.0.1/blank.php?qj_runtime="
           + QString::fromLatin1(notice.toPercentEncoding()) });
    // The command-line form: every "%" of the encoded text written as "~".
    const QByteArray cli = R"({"action":"update_server"})";
    QString tilde = QString::fromLatin1(cli.toPercentEncoding()).replace('%', '~');
    int code = 1;
    run(m_stack + "/qj-plugins/qj-cli/platform/win32/boot",
        { "php", "-f", "c:\\xampplite\\all\\blank.php", "qj_runtime=" + tilde }, &code);
    QCOMPARE(code, 0);

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    f.seek(before);
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QByteArray(R"({"action":"site_created","info":["blog.test","ü"]})"));
    QCOMPARE(lines.at(1), cli);
}

void TestStack::blueprintIsAWordPressWhoseDumpLoads()
{
    // The shipped blueprint is WordPress without a database: each new site's owner installs it
    // on the first visit. The tests' installed copy carries a dump that loads.
    for (const QString &zip : QStringList { m_stack + "/blueprints/WordPress-6.1.zip",
                                            testsupport::installedBlueprint() + ".zip" }) {
        const bool installed = !zip.startsWith(m_stack + "/");
        QTemporaryDir dir;
        int code = 1;
        run("unzip", { "-q", zip, "-d", dir.path() }, &code);
        QCOMPARE(code, 0);
        const QString root = dir.filePath("WordPress-6.1");
        for (const char *f : { "index.php", "wp-config.php", "wp-load.php",
                               "wp-content/themes/twentytwentyone/style.css" })
            QVERIFY2(QFile::exists(root + "/" + f), f);
        QCOMPARE(QFile::exists(root + "/database.sql"), installed);
        // No links left from Debian's tree, and its loader configuration is gone.
        QVERIFY(!testsupport::readFile(root + "/wp-config.php").contains("debian"));
        QCOMPARE(run("find", { root, "-type", "l" }), QString());
        if (!installed) {
            QCOMPARE(run("find", { m_stack + "/blueprints/WordPress-6.1", "-name", "*.sql" }),
                     QString());
            continue;
        }

        const QString mysql = m_stack + "/mysql/bin/mysql";
        const QStringList admin
            = testsupport::MariaDb::adminClientOptions() + QStringList { "-h127.0.0.1", "-P3306" };
        run(mysql,
            admin + QStringList { "-e", "DROP DATABASE IF EXISTS wfm_bp; CREATE DATABASE wfm_bp" },
            &code);
        QCOMPARE(code, 0);
        run(mysql, admin + QStringList { "wfm_bp" }, &code, root + "/database.sql");
        QCOMPARE(code, 0);
        const QString home
            = run(mysql,
                  admin
                      + QStringList {
                          "-N", "-e",
                          "SELECT option_value FROM wfm_bp.wp_options WHERE option_name='home'" });
        QCOMPARE(home.trimmed(), QStringLiteral("http://wordpress.test"));
        run(mysql, admin + QStringList { "-e", "DROP DATABASE wfm_bp" });
    }
}

void TestStack::blueprintBuildTakesNothingFromTheSharedTmp()
{
    // The stack's tmp folder is shared with the web server's account and the program's user
    // through a group. A member of that group links the name an older set-up built the blueprint
    // at to a folder of its own, and once WordPress stands there swaps in a tree that holds a
    // link to a file only root may read. The blueprint every account reads, zip and folder, is
    // root's and holds nothing of the decoy; nothing is written through the link.
    const group *shared = ::getgrnam("wrenfieldmoor");
    if (::geteuid() != 0 || !shared)
        QSKIP("needs root and the stack's tmp group");
    constexpr uid_t Member = 4245; // an account in the tmp folder's group, and in no other
    const gid_t sharedGid = shared->gr_gid;
    QTemporaryDir decoys;
    QVERIFY(decoys.isValid());
    QVERIFY(QFile::setPermissions(decoys.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray secret = "DECOY-SECRET-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString secretFile = decoys.filePath(QStringLiteral("root-only"));
    QVERIFY(testsupport::writeFile(secretFile, secret));
    QVERIFY(QFile::setPermissions(secretFile, QFile::ReadOwner | QFile::WriteOwner));
    const QString own = decoys.filePath(QStringLiteral("member"));
    const QByteArray ownPath = QFile::encodeName(own);
    const QByteArray fake = QFile::encodeName(own + "/fake");
    const QByteArray built = QFile::encodeName(own + "/WordPress-6.1");
    const QByteArray taken = QFile::encodeName(own + "/taken");
    const QByteArray buildName = QFile::encodeName(m_stack + "/tmp/blueprint-build");
    const QByteArray secretPath = QFile::encodeName(secretFile);

    const QString bp = m_stack + QStringLiteral("/blueprints/WordPress-6.1");
    const QByteArray logged = testsupport::readFile(testsupport::runtimeLog());
    // The old blueprint goes just before the new one is packed.
    const QByteArray oldIndex = QFile::encodeName(bp + "/index.php");
    QVERIFY(QFileInfo::exists(bp + "/index.php"));
    QVERIFY(!QFileInfo::exists(bp + ".zip") || QFile::remove(bp + ".zip"));
    {
        bool swapped = false;
        const auto setUp = [&] {
            const auto put = [](const QByteArray &path, const char *text) {
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                const bool ok = fd >= 0 && ::write(fd, text, ::strlen(text)) > 0;
                return fd >= 0 && ::close(fd) == 0 && ok;
            };
            return ::mkdir(ownPath.constData(), 0755) == 0 && ::mkdir(fake.constData(), 0755) == 0
                && put(fake + "/wp-config-sample.php", "<?php // the member's\n")
                && put(fake + "/index.php", "<?php // the member's\n")
                && ::symlink(secretPath.constData(), QByteArray(fake + "/stolen.txt").constData())
                == 0;
        };
        const auto step = [&] {
            // The link again wherever the set-up took it away; its build swapped for the
            // member's tree once the build is ready to be packed.
            if (::symlink(ownPath.constData(), buildName.constData()) != 0 && errno != EEXIST)
                return false;
            struct stat st
            {
            };
            if (!swapped && ::lstat(built.constData(), &st) == 0 && st.st_uid == 0
                && ::lstat(oldIndex.constData(), &st) != 0) {
                swapped = ::rename(built.constData(), taken.constData()) == 0
                    && ::rename(fake.constData(), built.constData()) == 0;
            }
            return true;
        };
        // The link goes once the member has stopped.
        const auto planted = qScopeGuard([&] { ::unlink(buildName.constData()); });
        testsupport::LoopAsAccount member(Member, sharedGid, setUp, step, 2000000000L);
        QVERIFY(member.running());

        QCOMPARE(setUpAgain(false), 0);
    }

    // Nothing of the decoy, no file of the member's, nothing written through the link; and
    // still a WordPress.
    QTemporaryDir unpacked;
    QVERIFY(unpacked.isValid());
    int code = 1;
    run("unzip", { "-q", bp + ".zip", "-d", unpacked.path() }, &code);
    QCOMPARE(code, 0);
    const QStringList roots { unpacked.filePath("WordPress-6.1"), bp };
    for (const QString &root : roots) {
        QCOMPARE(testsupport::filesStartingWith(root, "DECOY-SECRET-"), QStringList());
        QCOMPARE(run("find", { root, "-name", "stolen.txt" }), QString());
    }
    QCOMPARE(run("find", { bp, "-not", "-user", "0" }), QString());
    QCOMPARE(run("find", { own, "-user", "0" }), QString());
    // The runtime's log beside the link stays as it was.
    QCOMPARE(testsupport::readFile(testsupport::runtimeLog()), logged);
    for (const QString &root : roots) {
        for (const char *f : { "index.php", "wp-config.php", "wp-load.php" })
            QVERIFY2(QFileInfo(root + "/" + f).isFile(), qPrintable(root + "/" + f));
    }
}

void TestStack::setUpRunsNoPhpOfTheWebServersAsRoot()
{
    // The live test site is the web server's, which may change any of its files. The web
    // server's account puts a must-use plug-in there that notes who runs it; the set-up,
    // which installs and activates the companion plug-in on that site at every run, runs it
    // with the web server's rights only.
    const passwd *web = ::getpwnam("www-data");
    if (::geteuid() != 0 || !web)
        QSKIP("needs root and the web server's account");
    QTemporaryDir decoys;
    QVERIFY(decoys.isValid());
    QVERIFY(QFile::setPermissions(decoys.path(), QFileDevice::Permissions(0x7777)));
    const QString plugins = m_stack + QStringLiteral("/htdocs/live/wp-content/mu-plugins");
    const QString probe = plugins + QStringLiteral("/wfm-probe.php");
    const auto gone = qScopeGuard([&] {
        QFile::remove(probe);
        QDir().rmdir(plugins);
    });
    QProcess plant;
    plant.start(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=%1").arg(web->pw_uid),
                  QStringLiteral("--regid=%1").arg(web->pw_gid), QStringLiteral("--clear-groups"),
                  QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mkdir -p \"$1\" && printf '%s' \"$3\" >\"$2\""),
                  QStringLiteral("sh"), plugins, probe,
                  QStringLiteral("<?php @file_put_contents('%1/ran-' . getmypid(), '');")
                      .arg(decoys.path()) });
    QVERIFY(plant.waitForFinished(60000) && plant.exitCode() == 0);

    QCOMPARE(setUpAgain(true), 0);

    // It ran, and never as root.
    const QStringList ran = QDir(decoys.path()).entryList({ QStringLiteral("ran-*") });
    QVERIFY(!ran.isEmpty());
    for (const QString &file : ran)
        QCOMPARE(QFileInfo(decoys.filePath(file)).ownerId(), web->pw_uid);
}

void TestStack::setUpRefusesADriveRootOthersMayChange_data()
{
    // Where another account may change the drive root or a folder above it: the owner and mode
    // of the folder the drive root is in, and of the drive root itself (none: not made yet).
    QTest::addColumn<uint>("parentOwner");
    QTest::addColumn<int>("parentMode");
    QTest::addColumn<uint>("driveOwner");
    QTest::newRow("in another account's folder") << 4244u << 0755 << uint(-1);
    QTest::newRow("in a folder every account may write") << 0u << 0777 << uint(-1);
    QTest::newRow("another account's drive root") << 0u << 0755 << 4244u;
}

void TestStack::setUpRefusesADriveRootOthersMayChange()
{
    // That account could swap any folder the set-up makes there, and what root runs from it:
    // the set-up says so and makes nothing.
    QFETCH(uint, parentOwner);
    QFETCH(int, parentMode);
    QFETCH(uint, driveOwner);
    if (::geteuid() != 0)
        QSKIP("needs root to stand in for another account");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString parent = base.filePath(QStringLiteral("parent"));
    const QString drive = parent + QStringLiteral("/c");
    QVERIFY(QDir().mkpath(parent));
    if (driveOwner != uint(-1)) {
        QVERIFY(QDir().mkpath(drive));
        QVERIFY(::chown(QFile::encodeName(drive).constData(), driveOwner, driveOwner) == 0);
    }
    QVERIFY(::chown(QFile::encodeName(parent).constData(), parentOwner, parentOwner) == 0);
    QVERIFY(::chmod(QFile::encodeName(parent).constData(), mode_t(parentMode)) == 0);

    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WRENFIELDMOOR_DRIVE_C"), drive);
    env.insert(QStringLiteral("WRENFIELDMOOR_HOSTS_FILE"), base.filePath(QStringLiteral("hosts")));
    env.remove(QStringLiteral("WFM_INSTALLED_BLUEPRINTS"));
    setup.setProcessEnvironment(env);
    setup.start(testsupport::sourceDir() + QStringLiteral("/stack/setup"), QStringList());
    QVERIFY(setup.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(setup.readAll());
    QCOMPARE(setup.exitCode(), 1);
    QVERIFY2(said.contains(QStringLiteral("may be changed by other accounts")), qPrintable(said));
    QCOMPARE(QDir(drive).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("hosts"))));
}

void TestStack::controlCommandStopsAndStarts()
{
    const QString cli = m_stack + "/xampp_cli";
    // Servers of the same names that are not the stack's run beside it.
    const NameSake otherHttpd(QStringLiteral("httpd"));
    const NameSake otherMysqld(QStringLiteral("mysqld"));
    QVERIFY(otherHttpd.running() && otherMysqld.running());
    const auto findLast = [&](const char *image) {
        return stackPid(m_stack, QLatin1String(image));
    };
    QVERIFY(findLast("httpd") > 0);
    QVERIFY(findLast("mysqld") > 0);
    int code = 1;
    run(cli, { "stop", "xampp" }, &code);
    QCOMPARE(code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(findLast("httpd"), 0, 90000);
    QTRY_COMPARE_WITH_TIMEOUT(findLast("mysqld"), 0, 90000);
    QVERIFY(curl({ "http://127.0.0.1/blank.php" }).isEmpty());

    run(cli, { "restart", "xampp" }, &code);
    QCOMPARE(code, 0);
    QVERIFY(findLast("httpd") > 0);
    QVERIFY(findLast("mysqld") > 0);
    QVERIFY(curl({ "http://127.0.0.1/blank.php" }).contains("ready"));

    const qint64 before = findLast("httpd");
    run(cli, { "restart", "apache" }, &code);
    QCOMPARE(code, 0);
    QVERIFY(findLast("httpd") > 0);
    QVERIFY(findLast("httpd") != before);
    QVERIFY(otherHttpd.running() && otherMysqld.running());
}

void TestStack::foreignPidFileSignalsNothing_data()
{
    // What the database server's account writes into its pid file ("@" = a process of root's).
    QTest::addColumn<QByteArray>("pidFile");
    QTest::newRow("another process") << QByteArray("@\n");
    QTest::newRow("every process") << QByteArray("-1\n");
    QTest::newRow("two numbers") << QByteArray("@ 1\n");
}

void TestStack::foreignPidFileSignalsNothing()
{
    // The server runs as an account of its own and writes its pid file as that account: root's
    // control command signals only the server it started, and says when the file names another.
    QFETCH(QByteArray, pidFile);
    const passwd *server = ::getpwnam("mysql");
    if (::geteuid() != 0 || !server)
        QSKIP("needs root and the database server's account");
    const QString cli = m_stack + "/xampp_cli";
    const QString file = m_stack + "/mysql/data/mysqld.pid";
    // A server of the same name that is not the stack's runs beside it.
    const NameSake other(QStringLiteral("mysqld"));
    QVERIFY(other.running());
    const qint64 real = stackPid(m_stack, QStringLiteral("mysqld"));
    QVERIFY(real > 0);
    const auto writeAsServer = [&](const QByteArray &text) {
        QProcess p;
        p.start("setpriv",
                { QStringLiteral("--reuid=%1").arg(server->pw_uid),
                  QStringLiteral("--regid=%1").arg(server->pw_gid), "--clear-groups", "--", "sh",
                  "-c", "printf %s \"$1\" >\"$2\"", "sh", QString::fromLatin1(text), file });
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    QProcess victim;
    victim.start("sleep", { "600" });
    QVERIFY(victim.waitForStarted(60000));
    QByteArray text = pidFile;
    text.replace("@", QByteArray::number(victim.processId()));
    QVERIFY(writeAsServer(text));
    // Whatever fails below, the file names the server again, as the server wrote it: the tests
    // after this one use the stack.
    auto putRight = qScopeGuard([&] { writeAsServer(QByteArray::number(real) + "\n"); });

    int code = 0;
    const QString said = run(cli, { "stop", "mysql" }, &code);
    QVERIFY(code != 0); // the server still runs: not stopped
    QVERIFY2(said.contains("not stopped"), qPrintable(said));
    QCOMPARE(victim.state(), QProcess::Running);
    QCOMPARE(stackPid(m_stack, QStringLiteral("mysqld")), real);
    QVERIFY(run(cli, { "status" }).contains("MySQL: running, but its pid file does not name it"));

    // Put right, the same command stops and starts the real server.
    putRight.dismiss();
    QVERIFY(writeAsServer(QByteArray::number(real) + "\n"));
    run(cli, { "stop", "mysql" }, &code);
    QCOMPARE(code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(stackPid(m_stack, QStringLiteral("mysqld")), 0, 90000);
    run(cli, { "start", "mysql" }, &code);
    QCOMPARE(code, 0);
    QCOMPARE(victim.state(), QProcess::Running);
    QVERIFY(other.running());
    victim.kill();
    victim.waitForFinished(60000);
}

QTEST_GUILESS_MAIN(TestStack)
#include "TestStack.moc"
