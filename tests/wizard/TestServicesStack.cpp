// Stopping and starting the shared stack through the wizard: the stop page stops Apache and
// MariaDB, cleans the stack's temporary folder and lets the helper go; the start page launches
// the helper again, proves the channel, installs the configuration and restarts the stack with
// its notice. A helper that cannot be launched sends the user back to the run-services page; a
// server that does not come up is named with why, and the page keeps the user there.
#include "features/DeveloperPlugin.h"
#include "platform/ProcessRunner.h"
#include "server/ElevatedChannel.h"
#include "support/HelperChannel.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/WizardSetup.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class TestServicesStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopServices();
    void startWithoutAHelperToLaunch();
    void startServices();
    void restartThatFailsIsShown();
    void startWithPort80HeldByAnotherProgram();
    void pluginChosenButInstallRefused();

private:
    bool running(const char *image) const
    {
        return m_env->app->GetProcessID(QLatin1String(image)) != 0;
    }

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<wizard::WizardWindow> m_w;
    QString m_id;
    qint64 m_logStart = 0;
    QString m_staleRequest;
};

void TestServicesStack::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    const QString stack = platform::Paths::stackFolder();
    QVERIFY(QFileInfo::exists(stack + QStringLiteral("/all/WrenfieldmoorHelper")));
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    Common::myXAMPP = std::make_shared<XAMPP>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_logStart = QFileInfo(testsupport::runtimeLog()).size();
    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
    m_w->show();
}

void TestServicesStack::cleanupTestCase()
{
    if (!m_env)
        return;
    m_w.reset();
    ElevatedChannel::setPollLimit(60);
    // Leave the shared stack running, whatever happened.
    const QString stack = platform::Paths::stackFolder();
    if (!running("mysqld") || !running("httpd")) {
        platform::ProcessRunner start(stack + QStringLiteral("/xampp_cli"),
                                      { QStringLiteral("start") });
        start.setTimeout(120000);
        start.runBlocking();
    }
    if (!running("WrenfieldmoorHelper")) {
        platform::ProcessRunner helper(
            testsupport::sourceDir() + QStringLiteral("/stack/helper/setup-helper"),
            { QStringLiteral("--start"), stack, platform::Paths::driveRoot() });
        helper.setTimeout(60000);
        helper.runBlocking();
    }
    m_dialogs.reset();
    m_env.reset();
}

void TestServicesStack::stopServices()
{
    wizard::WizardWindow &w = *m_w;
    QVERIFY(running("WrenfieldmoorHelper"));
    const QString tmp = m_env->app->XAMPPFolder + QStringLiteral("/tmp/");
    QVERIFY(testsupport::writeFile(tmp + QStringLiteral("wfmflow") + m_id + QStringLiteral(".tmp"),
                                   "x"));
    QVERIFY(testsupport::writeFile(tmp + QStringLiteral("wfmflow") + m_id + QStringLiteral(".keep"),
                                   "x"));
    auto removeKept = qScopeGuard(
        [&] { QFile::remove(tmp + QStringLiteral("wfmflow") + m_id + QStringLiteral(".keep")); });

    QDir().mkpath(App::prefsFolder());
    w.showPage(3);
    w.showPage(2);
    w.radioStopRestart()->setChecked(true);
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 8);
    w.radioRestartStop()->setChecked(true);
    w.pbRestartNext()->click();
    QCOMPARE(w.currentPage(), 6);
    QVERIFY(w.pbStopServerNext()->isEnabled());
    QVERIFY(w.pbStopServerClose()->isEnabled());
    QVERIFY(!w.chkStopServer()->isHidden());
    QVERIFY(!w.infStopServerDone()->isHidden());
    QCOMPARE(w.infStopServerDone()->text(), QStringLiteral("Done!"));
    QVERIFY(w.pwStopServer()->isHidden());
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));

    QVERIFY(!running("httpd"));
    QVERIFY(!running("mysqld"));
    QTRY_VERIFY_WITH_TIMEOUT(!running("WrenfieldmoorHelper"), 60000);
    QVERIFY(!QFileInfo::exists(tmp + QStringLiteral("wfmflow") + m_id + QStringLiteral(".tmp")));
    QVERIFY(QFileInfo::exists(tmp + QStringLiteral("wfmflow") + m_id + QStringLiteral(".keep")));
    QVERIFY(QFileInfo::exists(testsupport::runtimeLog()));

    w.pbStopServerNext()->click();
    QCOMPARE(w.currentPage(), 1);
}

void TestServicesStack::startWithoutAHelperToLaunch()
{
    wizard::WizardWindow &w = *m_w;
    QVERIFY(!running("WrenfieldmoorHelper"));
    const QString vhosts = m_env->app->tempFolder() + QStringLiteral("/httpd-vhosts.conf");
    const QDateTime before = QFileInfo(vhosts).lastModified();
    const QStringList requestsBefore
        = QDir(m_env->app->tempFolder()).entryList({ QStringLiteral("*.in") }, QDir::Files);

    // A drive root without the helper program: nothing to launch, so nobody answers. It has
    // the channel's key and a preferences folder, so that the request is written and the
    // preferences saved as on the real stack.
    const QString key
        = platform::Paths::stackFolder() + QStringLiteral("/all/WrenfieldmoorHelper.key");
    testsupport::TempDriveRoot elsewhere;
    QVERIFY(QDir().mkpath(platform::Paths::stackFolder() + QStringLiteral("/all")));
    QVERIFY(QFile::copy(
        key, platform::Paths::stackFolder() + QStringLiteral("/all/WrenfieldmoorHelper.key")));
    QVERIFY(QDir().mkpath(App::prefsFolder()));
    ElevatedChannel::setPollLimit(2);
    w.pbRunServerNext()->click();
    ElevatedChannel::setPollLimit(60);
    QCOMPARE(w.currentPage(), 1);
    // Back on page 1 the user is told why, once.
    QCOMPARE(m_dialogs->messages(),
             QStringList { QStringLiteral("Error - The privileged helper did not answer, so the "
                                          "services were not started. Click Next to try again.") });
    m_dialogs->clear();
    QCOMPARE(QFileInfo(vhosts).lastModified(), before);
    QVERIFY(!running("httpd"));
    // The unanswered probe is left in the channel's folder for the next start to clear.
    const QStringList requests
        = QDir(m_env->app->tempFolder()).entryList({ QStringLiteral("*.in") }, QDir::Files);
    QVERIFY(requests.size() > requestsBefore.size());
    for (const QString &r : requests)
        if (!requestsBefore.contains(r))
            m_staleRequest = m_env->app->tempFolder() + QLatin1Char('/') + r;
}

void TestServicesStack::startServices()
{
    wizard::WizardWindow &w = *m_w;
    QCOMPARE(w.currentPage(), 1);
    // Other programs on the shared stack may have removed the preferences folder.
    QDir().mkpath(App::prefsFolder());
    w.pbRunServerNext()->click();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w.currentPage(), 7);
    QVERIFY(w.pbStartServerNext()->isEnabled());
    QVERIFY(!w.chkStartServer()->isHidden());
    QVERIFY(!w.infStartServerDone()->isHidden());
    QCOMPARE(w.infStartServerDone()->text(), QStringLiteral("Done!"));

    QTRY_VERIFY_WITH_TIMEOUT(running("httpd") && running("mysqld"), 60000);
    QVERIFY(running("WrenfieldmoorHelper"));
    QVERIFY(Common::myXAMPP->IsServerRunning());
    if (!m_staleRequest.isEmpty())
        QVERIFY(!QFileInfo::exists(m_staleRequest));
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::readFile(testsupport::runtimeLog())
                                 .mid(m_logStart)
                                 .contains("{\"action\":\"start_services\"}"),
                             30000);
    QVERIFY(
        testsupport::readFile(testsupport::runtimeLog()).mid(m_logStart).contains("update_server"));

    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 2);
}

void TestServicesStack::restartThatFailsIsShown()
{
    // The helper's real outcome in place of "Done!": a web server that cannot come up.
    wizard::WizardWindow &w = *m_w;
    const QString stack = platform::Paths::stackFolder();
    const QString conf = stack + QStringLiteral("/apache/conf/httpd.conf");
    const QByteArray good = testsupport::readFile(conf);
    auto restore = qScopeGuard([&] {
        testsupport::writeFile(conf, good);
        platform::ProcessRunner start(stack + QStringLiteral("/xampp_cli"),
                                      { QStringLiteral("start") });
        start.setTimeout(120000);
        start.runBlocking();
    });
    QVERIFY(testsupport::writeFile(conf, good + "\nNoSuchDirective here\n"));
    w.showPage(2);
    w.radioStopRestart()->setChecked(true);
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 8);
    w.radioRestart()->setChecked(true);
    w.pbRestartNext()->click();
    QCOMPARE(w.currentPage(), 7);
    const QString shown = w.infStartServerDone()->text();
    QVERIFY(!w.infStartServerDone()->isHidden());
    QVERIFY2(shown.startsWith(QLatin1String("Error - The web server (Apache) did not start: ")),
             qPrintable(shown));
    // Apache's own words, and the step as it ran here.
    QVERIFY2(shown.contains(QLatin1String("NoSuchDirective")), qPrintable(shown));
    QVERIFY2(shown.contains(stack + QStringLiteral("/xampp_cli restart xampp")), qPrintable(shown));
    QVERIFY(!shown.contains(QLatin1String("c:\\")));
    QVERIFY(w.chkStartServer()->isHidden());
    QVERIFY(w.pbStartServerClose()->isEnabled());
    // No dead end: Next leads back to the start page, for another try.
    QVERIFY(w.pbStartServerNext()->isEnabled());
    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 1);
}

void TestServicesStack::startWithPort80HeldByAnotherProgram()
{
    // Another program on port 80 while the stack's Apache is down: the start names the port and
    // the program, shows no tick and does not let the user on to the main menu.
    wizard::WizardWindow &w = *m_w;
    const QString stack = platform::Paths::stackFolder();
    const auto xampp = [&](const QStringList &arguments) {
        platform::ProcessRunner run(stack + QStringLiteral("/xampp_cli"), arguments);
        run.setTimeout(120000);
        run.runBlocking();
    };
    QProcess other;
    auto restore = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(10000);
        xampp({ QStringLiteral("start") });
    });
    xampp({ QStringLiteral("stop"), QStringLiteral("apache") });
    QVERIFY(!running("httpd"));
    QTemporaryDir served;
    other.setWorkingDirectory(served.path());
    other.start(QStringLiteral("python3"),
                { QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("80") });
    QVERIFY(other.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(
        [] {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), 80);
            return probe.waitForConnected(1000);
        }(),
        30000);

    w.showPage(2);
    w.radioStopRestart()->setChecked(true);
    w.pbSimplyNext()->click();
    w.radioRestart()->setChecked(true);
    w.pbRestartNext()->click();
    QCOMPARE(w.currentPage(), 7);
    QVERIFY(!running("httpd"));
    const QString shown = w.infStartServerDone()->text();
    QVERIFY(!w.infStartServerDone()->isHidden());
    QVERIFY2(shown.startsWith(QStringLiteral("Error - The web server (Apache) did not start: port "
                                             "80 is in use by another program, python3 (process ")
                              + QString::number(other.processId()) + u')'),
             qPrintable(shown));
    QVERIFY2(shown.contains(stack + QStringLiteral("/xampp_cli restart xampp")), qPrintable(shown));
    QVERIFY2(!shown.contains(QLatin1String("c:\\")), qPrintable(shown));
    QVERIFY(w.chkStartServer()->isHidden());
    QVERIFY(w.pbStartServerClose()->isEnabled());
    // No dead end: Next leads back to the start page, for another try.
    QVERIFY(w.pbStartServerNext()->isEnabled());
    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 1);
}

void TestServicesStack::pluginChosenButInstallRefused()
{
    // A developer plug-in chosen on the restart page, and a user's vhost the web server refuses:
    // the helper installs none of the start's files. One box in the user's words, no tick and no
    // "Done!", and Next leads back to the start page for another try.
    // The plug-in lists are the features' part of the wizard, as the program wires it.
    wizard::installWizard();
    wizard::WizardWindow &w = *m_w;
    const QString stack = platform::Paths::stackFolder();
    const QString vhosts = stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    const QString plugin = features::DeveloperPlugin::folder() + QStringLiteral("/wfmsvc") + m_id;
    const QByteArray refused = "<VirtualHost *:80>\n    NoSuchDirective here\n</VirtualHost>\n";
    QVERIFY(testsupport::writeFile(plugin + QStringLiteral("/hello.php"),
                                   "<?php\n/*\n * Plugin Name: Hello " + m_id.toUtf8()
                                       + "\n * Version: 1.0\n * Description: Says hello\n */\n"
                                         "echo 'hello';\n"));
    const QByteArray was = testsupport::readFile(vhosts);
    QVERIFY(testsupport::writeFile(vhosts, refused + was));
    auto restore = qScopeGuard([&] {
        const QByteArray now = testsupport::readFile(vhosts);
        if (now.startsWith(refused))
            testsupport::writeFile(vhosts, now.mid(refused.size()));
        QDir(plugin).removeRecursively();
        m_env->app->qjPlugins = OrderedJson::object();
        m_env->app->WritePrefs();
        m_env->app->UpdateServer();
        platform::ProcessRunner start(stack + QStringLiteral("/xampp_cli"),
                                      { QStringLiteral("start") });
        start.setTimeout(120000);
        start.runBlocking();
    });

    w.showPage(3);
    w.showPage(2);
    w.radioStopRestart()->setChecked(true);
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 8);
    ui::ListBox *list = w.lstPlugins2();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r) {
        if (list->cell(r, 0) == QStringLiteral("Hello ") + m_id)
            row = r;
    }
    QVERIFY(row >= 0);
    list->setCellCheck(row, 0, true);
    w.lstPlugins2_CellAction(list, row, 0);
    QCOMPARE(m_env->app->qjPlugins.size(), std::size_t(1));
    m_dialogs->clear();
    w.radioRestart()->setChecked(true);
    w.pbRestartNext()->click();
    QCOMPARE(w.currentPage(), 7);

    const QStringList messages = m_dialogs->messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(
                 QLatin1String("Error - The web server configuration was not installed: ")),
             qPrintable(messages.first()));
    QVERIFY2(!messages.first().contains(QLatin1String("(in \""))
                 && !messages.first().contains(QLatin1String("c:\\")),
             qPrintable(messages.first()));
    QVERIFY(w.chkStartServer()->isHidden());
    QVERIFY(w.infStartServerDone()->text() != QLatin1String("Done!"));
    QVERIFY(w.pbStartServerClose()->isEnabled());
    QVERIFY(w.pbStartServerNext()->isEnabled());
    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 1);
}

QTEST_MAIN(TestServicesStack)
#include "TestServicesStack.moc"
