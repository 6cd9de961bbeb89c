#include "app/App.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "server/PHPSettings.h"
#include "server/XAMPP.h"
#include "support/Curl.h"
#include "support/HelperChannel.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/stack/StackApp.h"

#include <QRandomGenerator>
#include <QtTest>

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
    void sharedSiteSupportFromDatabase();
    void runningCheckFollowsTheStack();

private:
    QByteArray fetch(const QString &host);

    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    QString m_stack;
};

void TestServerStack::initTestCase()
{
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
    QVERIFY(testsupport::writeFile(folder.path() + QStringLiteral("/index.php"),
                                   "<?php echo 'site " + id.toUtf8()
                                       + " ', defined('WRENFIELDMOOR') ? WRENFIELDMOOR : 'none';"));
    QFile::setPermissions(folder.path() + QStringLiteral("/index.php"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    m_app->Sites = OrderedJson::object();
    m_app->Sites[name.toStdString()] = OrderedJson { { "siteName", name.toStdString() },
                                                     { "sitePath", folder.path().toStdString() },
                                                     { "ipAddress", "127.0.0.1" },
                                                     { "dbName", "none" },
                                                     { "dbUser", "none" },
                                                     { "dbPass", "" } };
    const qint64 logSize = QFileInfo(testsupport::runtimeLog()).size();

    PHPSettings::WritePHPSettings(QStringLiteral("Wrenfieldmoor - v3.9.4"));
    m_app->UpdateServer();
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));

    const QString vhosts = QString::fromUtf8(
        testsupport::readFile(m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf")));
    QVERIFY(vhosts.contains(QStringLiteral("ServerName ") + name));
    platform::ProcessRunner check(m_stack + QStringLiteral("/apache/bin/httpd"),
                                  { QStringLiteral("-t"), QStringLiteral("-f"),
                                    m_stack + QStringLiteral("/apache/conf/httpd.conf") });
    QVERIFY(check.runBlocking());
    QVERIFY2(check.exitCode() == 0, qPrintable(check.output()));
    QVERIFY(testsupport::readFile(platform::Paths::hostsFile())
                .contains(QByteArray(QByteArray("127.0.0.1\t") + name.toUtf8())));
    QVERIFY(
        testsupport::readFile(testsupport::runtimeLog()).mid(logSize).contains("update_server"));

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
    QVERIFY(!testsupport::readFile(platform::Paths::hostsFile()).contains(name.toUtf8()));
}

static bool mysql(const QString &sql)
{
    platform::ProcessRunner client(QStringLiteral("mariadb"),
                                   { QStringLiteral("--no-defaults"), QStringLiteral("-h127.0.0.1"),
                                     QStringLiteral("-uroot"), QStringLiteral("-e"), sql });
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
    m_app->Sites["plain.test"] = OrderedJson { { "siteName", "plain.test" }, { "share", "" } };
    m_app->Sites["blog.test"] = OrderedJson { { "siteName", "blog.test" },
                                              { "sitePath", folder.path().toStdString() },
                                              { "ipAddress", "127.0.0.1" },
                                              { "dbName", db.toStdString() },
                                              { "dbUser", "x" },
                                              { "dbPass", "x" },
                                              { "share", "192.168.7.9" } };
    PHPSettings::WritePHPSettings(QStringLiteral("Wrenfieldmoor - v3.9.4"));
    mysql(QStringLiteral("DROP DATABASE %1;").arg(db));
    m_app->Sites = OrderedJson::object();
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(dialogs.messages().join('\n')));

    const QString temp = m_app->tempFolder();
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
    QCOMPARE(php.output(),
             QStringLiteral("http://192.168.7.9/x\\'y/blog.test|"
                            "http://192.168.7.9/192.168.7.9|blog.test"));
}

void TestServerStack::runningCheckFollowsTheStack()
{
    XAMPP xampp;
    QVERIFY(xampp.IsServerRunning());
    platform::ProcessRunner stop(m_stack + QStringLiteral("/xampp_cli"),
                                 { QStringLiteral("stop"), QStringLiteral("xampp") });
    stop.setTimeout(120000);
    QVERIFY(stop.runBlocking());
    const bool stopped = !xampp.IsServerRunning();
    // Start it again for the others that share it; a server of the old run may still be letting
    // go of its port for a moment.
    QString output;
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
