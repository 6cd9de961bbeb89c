/*
 * Runs the App's server control against the real shared stack: a slot registers one site in
 * m_app->Sites, UpdateServer writes the virtual hosts and the hosts file, XAMPP().Reload or the
 * elevated reload command applies them, and curl fetches the page from Apache. initTestCase opens
 * the App together with its own helper and must succeed before any slot runs. Every slot works on
 * the same running Apache, and each one that registers a site empties Sites again, so the next
 * starts from a stack without test sites. The shared-site slots build their PHP support files
 * through PHPSettings and need MariaDB; one of them also needs root.
 */
#include "app/App.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "server/PHPSettings.h"
#include "server/XAMPP.h"
#include "support/Curl.h"
#include "support/HelperChannel.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/stack/StackApp.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

#include <memory>

// The server control end to end on the shared stack: a registered site is served by the real
// Apache after UpdateServer and Reload through the real helper; the running check follows the
// stack's control command.
class TestServerStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registeredSiteIsServed();
    void vhostsChangeIsServedAfterGracefulReload();
    void failedReloadFallsBackToRestart_data();
    void failedReloadFallsBackToRestart();
    void sharedSiteSupportFromDatabase();
    void sharedSiteConfigWhereWordPressReadsIt_data();
    void sharedSiteConfigWhereWordPressReadsIt();
    void runningCheckFollowsTheStack();

private:
    // Fetches the root page of host from the local server; callers compare the body with what
    // installSite returned.
    QByteArray fetch(const QString &host);
    // Registers a site alone in the registry, its folder in folder, and installs the server
    // configuration: its name, and what its home page says.
    std::pair<QString, QByteArray> installSite(const QTemporaryDir &folder);
    // The registry holds this site alone, without a database.
    void registerAlone(const QString &name, const QString &folder);
    // The process id in Apache's httpd.pid, or 0 when the file is missing or holds no number; a
    // graceful reload must keep it and a restart must change it.
    qint64 apacheParent() const;
    bool apacheAnswers() const;

    std::unique_ptr<App> m_app;
    // Filled by openStackApp together with m_app.
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    // Root folder of the shared stack; the paths to xampp_cli, httpd and its configuration are
    // built from it.
    QString m_stack;
};

void TestServerStack::initTestCase()
{
    // A skip here skips every slot of this class.
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    m_stack = platform::Paths::stackFolder();
    QVERIFY(testsupport::openStackApp(m_app, m_ownHelper));
}

void TestServerStack::cleanupTestCase()
{
    m_ownHelper.reset();
    m_app.reset();
}

QByteArray TestServerStack::fetch(const QString &host)
{
    return testsupport::fetchPage(host, QStringLiteral("/"), 10);
}

void TestServerStack::registerAlone(const QString &name, const QString &folder)
{
    // Replacing the whole object drops any site left from an earlier slot.
    m_app->Sites = OrderedJson::object();
    m_app->Sites[name.toStdString()] = OrderedJson { { "siteName", name.toStdString() },
                                                     { "sitePath", folder.toStdString() },
                                                     { "ipAddress", "127.0.0.1" },
                                                     { "dbName", "none" },
                                                     { "dbUser", "none" },
                                                     { "dbPass", "" } };
}

std::pair<QString, QByteArray> TestServerStack::installSite(const QTemporaryDir &folder)
{
    // The folder is also made traversable by group and others, and index.php readable by them.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    QFile::setPermissions(folder.path(),
                          open | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                              | QFileDevice::ExeOther);
    // A six-digit id (100000 to 999998) keeps names and page texts distinct between runs, so a
    // stale page can't pass for the new one.
    const QString id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    const QString name = QStringLiteral("wfmreload") + id + QStringLiteral(".test");
    testsupport::writeFile(folder.path() + QStringLiteral("/index.php"),
                           "<?php echo 'site " + id.toUtf8() + "';");
    QFile::setPermissions(folder.path() + QStringLiteral("/index.php"), open);
    registerAlone(name, folder.path());
    m_app->last_ui_event = OrderedJson();
    m_app->UpdateServer();
    // The expected body is exactly what index.php echoes.
    return { name, QByteArray("site ") + id.toUtf8() };
}

qint64 TestServerStack::apacheParent() const
{
    // toLongLong gives 0 for an empty or non-numeric text, which the parent > 0 check in the
    // graceful-reload slot rejects.
    return testsupport::readFile(m_stack + QStringLiteral("/apache/logs/httpd.pid"))
        .trimmed()
        .toLongLong();
}

bool TestServerStack::apacheAnswers() const
{
    // The body goes to /dev/null and -w prints only the status code, so the output is the bare
    // code.
    return testsupport::curl({ QStringLiteral("-o"), QStringLiteral("/dev/null"),
                               QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                               QStringLiteral("http://127.0.0.1/blank.php") },
                             5)
        == "200";
}

void TestServerStack::registeredSiteIsServed()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    QVERIFY(QFile::setPermissions(folder.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    const QString id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    const QString name = QStringLiteral("wfmcore") + id + QStringLiteral(".test");
    // The page prints the site id and the WRENFIELDMOOR constant, or 'none' when it is undefined,
    // so the fetch shows whether the server defines it for the site.
    QVERIFY(testsupport::writeFile(folder.path() + QStringLiteral("/index.php"),
                                   "<?php echo 'site " + id.toUtf8()
                                       + " ', defined('WRENFIELDMOOR') ? WRENFIELDMOOR : 'none';"));
    QFile::setPermissions(folder.path() + QStringLiteral("/index.php"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    registerAlone(name, folder.path());
    // Only log text written after this size is searched, so entries from earlier slots or runs
    // can't satisfy the checks.
    const qint64 logSize = QFileInfo(testsupport::runtimeLog()).size();

    m_app->UpdateServer();
    // UpdateServer must finish without showing any message; the messages are printed when it does.
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));

    const QString vhosts = QString::fromUtf8(
        testsupport::readFile(m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf")));
    QVERIFY(vhosts.contains(QStringLiteral("ServerName ") + name));
    // httpd -t only checks the syntax of the whole configuration, starting at the main httpd.conf,
    // and exits non-zero on an error.
    platform::ProcessRunner check(m_stack + QStringLiteral("/apache/bin/httpd"),
                                  { QStringLiteral("-t"), QStringLiteral("-f"),
                                    m_stack + QStringLiteral("/apache/conf/httpd.conf") });
    QVERIFY(check.runBlocking());
    QVERIFY2(check.exitCode() == 0, qPrintable(check.output()));
    QVERIFY(testsupport::readFile(platform::Paths::hostsFile())
                .contains(QByteArray(QByteArray("127.0.0.1\t") + name.toUtf8())));
    QVERIFY(
        testsupport::readFile(testsupport::runtimeLog()).mid(logSize).contains("update_server"));

    // The event set before Reload must show up in the runtime log; QTRY polls for it for up to 5
    // seconds.
    m_app->last_ui_event
        = OrderedJson { { "action", "site_created" }, { "info", { name.toStdString() } } };
    XAMPP().Reload();
    QCOMPARE(fetch(name), QByteArray("site ") + id.toUtf8() + " Wrenfieldmoor - v3.9.4-Win");
    QTRY_VERIFY_WITH_TIMEOUT(
        testsupport::readFile(testsupport::runtimeLog()).mid(logSize).contains("\"site_created\""),
        5000);
    QVERIFY(testsupport::readFile(testsupport::runtimeLog()).mid(logSize).contains(name.toUtf8()));

    // Leave the shared stack without the site.
    m_app->Sites = OrderedJson::object();
    m_app->last_ui_event = OrderedJson();
    m_app->UpdateServer();
    XAMPP().Reload();
    // Once Sites is emptied and Apache reloaded, the name is gone from the hosts file again.
    QVERIFY(!testsupport::readFile(platform::Paths::hostsFile()).contains(name.toUtf8()));
}

void TestServerStack::vhostsChangeIsServedAfterGracefulReload()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    // Taken before anything changes, to compare with the id after the reload.
    const qint64 parent = apacheParent();
    QVERIFY(parent > 0);
    const auto [name, page] = installSite(folder);
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
    // UpdateServer alone doesn't make the running Apache serve the site; only the reload below
    // does.
    QVERIFY(fetch(name) != page);

    // Served as soon as the reload is done, by the same server: it took the new configuration
    // without stopping.
    XAMPP().Reload();
    QCOMPARE(fetch(name), page);
    QCOMPARE(apacheParent(), parent);

    m_app->Sites = OrderedJson::object();
    m_app->UpdateServer();
    XAMPP().Reload();
    // After the site is removed and Apache reloaded, the page is no longer served.
    QVERIFY(fetch(name) != page);
}

void TestServerStack::failedReloadFallsBackToRestart_data()
{
    QTest::addColumn<bool>("restartFails");
    QTest::newRow("the restart serves the site") << false;
    QTest::newRow("the restart fails too") << true;
}

void TestServerStack::failedReloadFallsBackToRestart()
{
    QFETCH(bool, restartFails);
    testsupport::ScriptedDialogs dialogs;
    const QString cli = m_stack + QStringLiteral("/xampp_cli");
    const QString httpd = m_stack + QStringLiteral("/apache/bin/httpd");
    const QString conf = m_stack + QStringLiteral("/apache/conf/httpd.conf");
    // The untouched configuration, written back by the guard below.
    const QByteArray confText = testsupport::readFile(conf);
    QVERIFY(!confText.isEmpty());
    // Runs a program to its end within the timeout and reports whether it succeeded.
    const auto run = [](const QString &program, const QStringList &arguments) {
        platform::ProcessRunner runner(program, arguments);
        runner.setTimeout(120000);
        runner.runBlocking();
        return runner.succeeded();
    };
    // Whatever happens, the stack goes back to its own configuration and runs.
    const auto restore = qScopeGuard([&] {
        testsupport::writeFile(conf, confText);
        run(cli, { QStringLiteral("restart"), QStringLiteral("apache") });
    });

    // Apache runs from a configuration file that is gone: a graceful reload makes it read that
    // file again, and it ends.
    QTemporaryDir startedFrom;
    const QString copy = startedFrom.filePath(QStringLiteral("httpd.conf"));
    QVERIFY(QFile::copy(conf, copy));
    // The stack's own Apache is stopped so that the one started from the copy takes its place.
    QVERIFY(run(cli, { QStringLiteral("stop"), QStringLiteral("apache") }));
    QVERIFY(
        run(httpd, { QStringLiteral("-f"), copy, QStringLiteral("-k"), QStringLiteral("start") }));
    // Polls for up to 60 seconds until the new server answers on 127.0.0.1.
    QTRY_VERIFY_WITH_TIMEOUT(apacheAnswers(), 60000);
    QVERIFY(QFile::remove(copy));
    // The parent id of the server started from the copy; a successful restart must replace it.
    const qint64 before = apacheParent();

    // A restart that cannot start Apache either: a port of the configuration is taken.
    QTcpServer holder;
    // The socket takes a free local port, and the Listen line makes a fresh Apache try to bind
    // that port too and fail. holder is declared after restore, so it is destroyed first and the
    // port is free again when the guard restarts Apache.
    if (restartFails) {
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        QVERIFY(testsupport::writeFile(
            conf,
            confText + "\nListen 127.0.0.1:" + QByteArray::number(holder.serverPort()) + "\n"));
    }

    QTemporaryDir folder;
    const auto [name, page] = installSite(folder);
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
    // The reload command is run directly through ShellElevated, so its full text reply can be
    // checked.
    const QString reply = m_app->ShellElevated(XAMPP::reloadCommand(*m_app), nullptr, QString());
    QVERIFY2(reply.contains(QLatin1String("Apache ended while it reloaded its configuration")),
             qPrintable(reply));
    QVERIFY2(reply.contains(QLatin1String("restarting Apache instead")), qPrintable(reply));
    // What the roads tell the user: the reasons of the reload and of the restart after it.
    const QString failure = XAMPP::reloadFailure(reply);
    if (restartFails) {
        // The restart's own outcome: a failure, with its reason.
        QVERIFY2(reply.contains(QLatin1String("Apache did not start")), qPrintable(reply));
        QVERIFY2(reply.contains(QLatin1String("Error - ")), qPrintable(reply));
        QVERIFY2(failure.contains(QLatin1String("Apache ended while it reloaded")),
                 qPrintable(failure));
        QVERIFY2(failure.contains(QLatin1String("Apache did not start")), qPrintable(failure));
        // With the port held, no Apache answers until the guard restores the configuration.
        QVERIFY(!apacheAnswers());
    } else {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(!reply.contains(QLatin1String("Error - ")), qPrintable(reply));
        QCOMPARE(fetch(name), page);
        // A different parent id shows that a new server started, not that the old one reloaded.
        QVERIFY(apacheParent() != before);
    }

    // Done before the guard runs, so the restored Apache starts without the test site.
    m_app->Sites = OrderedJson::object();
    m_app->UpdateServer();
}

static bool mysql(const QString &sql)
{
    platform::ProcessRunner client(
        QStringLiteral("mariadb"),
        testsupport::MariaDb::adminClientOptions()
            + QStringList { QStringLiteral("-h127.0.0.1"), QStringLiteral("-e"), sql });
    client.setTimeout(30000);
    return client.runBlocking() && client.exitCode() == 0;
}

void TestServerStack::sharedSiteSupportFromDatabase()
{
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    // wp-config.php in a sub-folder, its prefix in double quotes.
    QVERIFY(testsupport::writeFile(folder.path() + QStringLiteral("/wp/wp-config.php"),
                                   "<?php\n$table_prefix = \"wfq_\";\n"));
    const QString db = QStringLiteral("wfmcore_share");
    // The home address holds a quote and a backslash that must not end the PHP literal, and the
    // site name twice (only the first becomes the share in home).
    QVERIFY(mysql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; "
                       "CREATE TABLE %1.wfq_options (option_name VARCHAR(64), option_value TEXT); "
                       "INSERT INTO %1.wfq_options VALUES "
                       "('home', 'http://blog.test/x\\\\''y/blog.test/'), "
                       "('siteurl', 'http://blog.test/blog.test/');")
            .arg(db)));
    m_app->Sites = OrderedJson::object();
    // plain.test has an empty share and sits next to the shared blog.test.
    m_app->Sites["plain.test"] = OrderedJson { { "siteName", "plain.test" }, { "share", "" } };
    m_app->Sites["blog.test"] = OrderedJson { { "siteName", "blog.test" },
                                              { "sitePath", folder.path().toStdString() },
                                              { "ipAddress", "127.0.0.1" },
                                              { "dbName", db.toStdString() },
                                              { "dbUser", "x" },
                                              { "dbPass", "x" },
                                              { "share", "192.168.7.9" } };
    PHPSettings::WritePHPSettings(QStringLiteral("Wrenfieldmoor - v3.9.4"));
    // The database and Sites are cleared right after WritePHPSettings, so everything checked below
    // was written by that one call.
    mysql(QStringLiteral("DROP DATABASE %1;").arg(db));
    m_app->Sites = OrderedJson::object();
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));

    const QString temp = m_app->tempFolder();
    // prepend.php pulls in shares_support.php, the file run below.
    QVERIFY(testsupport::readFile(temp + QStringLiteral("/prepend.php"))
                .contains("<?php require_once('shares_support.php'); ?>"));
    // Real PHP reads the values back exactly.
    platform::ProcessRunner php(
        QStringLiteral("php"),
        { QStringLiteral("-r"),
          QStringLiteral("$_SERVER['HTTP_HOST'] = '192.168.7.9'; include $argv[1]; "
                         "echo WP_HOME, '|', WP_SITEURL, '|', $wrenfieldmoor_orig_domain;"),
          temp + QStringLiteral("/shares_support.php") });
    php.setTimeout(30000);
    QVERIFY(php.runBlocking());
    // For a request to the share address, home keeps its backslash and quote, its first blog.test
    // becomes the share and its trailing slash goes; siteurl has both names replaced, and the
    // original domain reads blog.test.
    QCOMPARE(php.output(),
             QStringLiteral("http://192.168.7.9/x\\'y/blog.test|"
                            "http://192.168.7.9/192.168.7.9|blog.test"));
}

void TestServerStack::sharedSiteConfigWhereWordPressReadsIt_data()
{
    // The site's root is "owner/site", both of the site's owner. config: where its
    // wp-config.php is ("" for the folder above the root, else a link in the root leading
    // there, "@" first for one spelled as an absolute path); its folder and the file belong to
    // whose ("owner", "other", "root"). read: the file's table prefix is used.
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("whose");
    QTest::addColumn<bool>("read");
    QTest::newRow("in the folder above the root") << QString() << QStringLiteral("owner") << true;
    QTest::newRow("a link out of the site to a file of the owner")
        << QStringLiteral("../kept/wp-config.php") << QStringLiteral("owner") << true;
    QTest::newRow("an absolute link to a file of the owner")
        << QStringLiteral("@owner/kept/wp-config.php") << QStringLiteral("owner") << true;
    QTest::newRow("a link to a file of another account")
        << QStringLiteral("../../other/wp-config.php") << QStringLiteral("other") << false;
    QTest::newRow("a link to a file of root")
        << QStringLiteral("@root/wp-config.php") << QStringLiteral("root") << false;
}

// A shared site's wp-config.php is read where WordPress reads it, through a link the owner
// made too, but never from another account's folder.
void TestServerStack::sharedSiteConfigWhereWordPressReadsIt()
{
    QFETCH(QString, config);
    QFETCH(QString, whose);
    QFETCH(bool, read);
    if (::geteuid() != 0)
        QSKIP("needs root, to give the folders their owners");
    // Two account ids, one for the site's owner and one for a stranger; root is 0.
    const uid_t owner = 4101;
    const uid_t other = 4102;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString site = top.filePath(QStringLiteral("owner/site"));
    QVERIFY(QDir().mkpath(site));
    QVERIFY(testsupport::writeFile(site + QStringLiteral("/index.php"), "<?php\n"));
    // lchown changes the owner of a link itself, not of the file it points to, so the link can
    // belong to the owner while its target belongs to someone else.
    const auto give = [](const QString &path, uid_t uid) {
        return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
    };
    // Without config, the file sits in owner/, the folder above the site root.
    QString file = top.filePath(QStringLiteral("owner/wp-config.php"));
    if (!config.isEmpty()) {
        const bool absolute = config.startsWith(QLatin1Char('@'));
        // A relative target is stored in the link as written and resolved against the site folder
        // to find the file: ../../other/wp-config.php from owner/site is other/wp-config.php under
        // top.
        const QString target = absolute ? top.filePath(config.mid(1)) : config;
        file = absolute ? target : QDir::cleanPath(site + QLatin1Char('/') + config);
        QVERIFY(QFile::link(target, site + QStringLiteral("/wp-config.php")));
        QVERIFY(give(site + QStringLiteral("/wp-config.php"), owner));
    }
    QVERIFY(testsupport::writeFile(file, "<?php\n$table_prefix = 'shr_';\n"));
    const uid_t fileOwner = whose == QLatin1String("owner") ? owner
        : whose == QLatin1String("other")                   ? other
                                                            : 0;
    // The file and its folder get the chosen owner; then owner/ and the site folder go to the
    // site's owner, which for the folder-above case gives owner/ to the same account again.
    QVERIFY(give(QFileInfo(file).path(), fileOwner) && give(file, fileOwner));
    QVERIFY(give(top.filePath(QStringLiteral("owner")), owner) && give(site, owner));

    const QString db = QStringLiteral("wfmcore_sharecfg");
    // The options table uses the file's prefix shr_, so the share address can only appear if that
    // prefix was read.
    QVERIFY(mysql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; "
                       "CREATE TABLE %1.shr_options (option_name VARCHAR(64), option_value TEXT); "
                       "INSERT INTO %1.shr_options VALUES ('home', 'http://cfg.test/'), "
                       "('siteurl', 'http://cfg.test/');")
            .arg(db)));
    m_app->Sites = OrderedJson::object();
    m_app->Sites["cfg.test"] = OrderedJson { { "siteName", "cfg.test" },
                                             { "sitePath", site.toStdString() },
                                             { "ipAddress", "127.0.0.1" },
                                             { "dbName", db.toStdString() },
                                             { "dbUser", "x" },
                                             { "dbPass", "x" },
                                             { "share", "192.168.7.9" } };
    PHPSettings::WritePHPSettings(QStringLiteral("Wrenfieldmoor - v3.9.4"));
    mysql(QStringLiteral("DROP DATABASE %1;").arg(db));
    m_app->Sites = OrderedJson::object();

    const QString temp = m_app->tempFolder();
    const QByteArray support = testsupport::readFile(temp + QStringLiteral("/shares_support.php"));
    if (read) {
        QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));
        // A config that was read yields a support file that rewrites the site to the share
        // address.
        QVERIFY(support.contains("http://192.168.7.9"));
    } else {
        // Read as not there: the message, and the prefix wp_, whose table the site lacks.
        QCOMPARE(dialogs.messages(),
                 QStringList { QStringLiteral("Error - Unable to read wp-config.php.") });
        QCOMPARE(support, QByteArray());
    }
}

void TestServerStack::runningCheckFollowsTheStack()
{
    XAMPP xampp;
    // The stack must be running before it is stopped.
    QVERIFY(xampp.IsServerRunning());
    platform::ProcessRunner stop(m_stack + QStringLiteral("/xampp_cli"),
                                 { QStringLiteral("stop"), QStringLiteral("xampp") });
    stop.setTimeout(120000);
    QVERIFY(stop.runBlocking());
    // Taken before the restart but verified after it, so a failed check never leaves the shared
    // stack stopped for later slots.
    const bool stopped = !xampp.IsServerRunning();
    // Start it again for the others that share it; a server of the old run may still be letting
    // go of its port for a moment.
    QString output;
    // Up to five start attempts, one second apart while the server stays down; all output is kept
    // for the failure message.
    for (int attempt = 0; attempt < 5 && !xampp.IsServerRunning(); ++attempt) {
        platform::ProcessRunner start(m_stack + QStringLiteral("/xampp_cli"),
                                      { QStringLiteral("start") });
        start.setTimeout(120000);
        start.runBlocking();
        output += start.output();
        if (!xampp.IsServerRunning())
            QTest::qWait(1000);
    }
    QVERIFY2(xampp.IsServerRunning(), qPrintable(output));
    QVERIFY(stopped);
    QVERIFY(xampp.IsServerRunning());
}

QTEST_GUILESS_MAIN(TestServerStack)
#include "TestServerStack.moc"
