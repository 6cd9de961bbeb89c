// Aliases, sharing and developer plug-ins end to end on the shared stack: what the pages change
// reaches the real Apache through the real helper, and after the restart the site answers
// under its alias, under its shared address and with the plug-ins folder; the external-address
// lookup against a page of the stack's own.
#include "FeatureWizard.h"

#include "features/DeveloperPlugin.h"
#include "platform/ProcessRunner.h"
#include "server/XAMPP.h"
#include "support/Curl.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/stack/StackApp.h"
#include "wizard/ui/InputAlias.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

using features::Sharing;

// Each test drives the real wizard pages against the shared stack. The pages change the registry
// and the configuration files, restart() has Apache reload, and curl checks what is actually
// served; cleanup and cleanupTestCase put the stack back.
class TestFeaturesStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aliasServedAfterRestart();
    void shareServedAndRemoved();
    void externalAddressReplies_data();
    void externalAddressReplies();
    void pluginFolderServedWhenChosen();
    void refusedConfigurationChangesNothingServed_data();
    void refusedConfigurationChangesNothingServed();

private:
    // A site folder Apache can read, registered under a name of the test's own.
    QString makeSite(const QByteArray &index);
    // A WordPress options table of the site's own and its wp-config.php, as a share reads them.
    bool giveDatabase(testsupport::MariaDb &db, const QString &site);
    QByteArray fetch(const QStringList &arguments);
    void restart();
    // Presses Add on the alias page and types "alias<id>" into the box it opens.
    void addAlias();
    bool configOk(QString *output);

    // The application opened on the shared stack; every test reads and writes its registry.
    std::unique_ptr<App> m_app;
    // Filled by openStackApp together with m_app, and reset just before it in cleanupTestCase.
    std::unique_ptr<testsupport::HelperProcess> m_ownHelper;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<FeatureWizard> m_w;
    // Keeps each site's temporary folder on disk until cleanupTestCase clears the list, after the
    // configuration no longer names those folders.
    QList<std::shared_ptr<QTemporaryDir>> m_folders;
    // Paths a test wrote inside the stack; cleanup removes each one, file or folder, even after a
    // failed check.
    QStringList m_stackFiles;
    QString m_stack;
    // A random six-digit suffix for the site, alias and plug-in folder names of one test.
    QString m_id;
    // The preferences file and folder state from before the run, which cleanupTestCase restores or
    // removes.
    QByteArray m_prefsBefore;
    bool m_hadPrefs = false;
    bool m_madePrefsFolder = false;
};

void TestFeaturesStack::initTestCase()
{
    // Without the shared stack every slot is skipped, and cleanupTestCase returns at once because
    // m_app stays null.
    if (!testsupport::haveStack())
        QSKIP("needs the shared stack");
    m_stack = platform::Paths::stackFolder();
    QVERIFY(testsupport::openStackApp(m_app, m_ownHelper));
    m_app->dev = QStringLiteral(".test");
    // The preferences file of the shared stack is put back as it was.
    m_hadPrefs = QFileInfo::exists(App::prefsFile());
    m_prefsBefore = testsupport::readFile(App::prefsFile());
    m_madePrefsFolder = !QFileInfo::exists(App::prefsFolder());
    // The folder is created so a preferences file can be written; m_madePrefsFolder records
    // whether to remove it again.
    QDir().mkpath(App::prefsFolder());
}

void TestFeaturesStack::cleanupTestCase()
{
    if (!m_app)
        return;
    // Leave the shared stack without the test's sites, shares and plug-ins.
    m_w.reset();
    m_app->Sites = OrderedJson::object();
    m_app->qjPlugins = OrderedJson::object();
    m_app->last_ui_event = OrderedJson();
    // UpdateServer rewrites the configuration from the now empty registry, and Reload has Apache
    // take it, so the stack serves none of the test's sites.
    m_app->UpdateServer();
    XAMPP().Reload();
    if (m_hadPrefs)
        testsupport::writeFile(App::prefsFile(), m_prefsBefore);
    else
        QFile::remove(App::prefsFile());
    if (m_madePrefsFolder)
        QDir().rmdir(App::prefsFolder());
    // The temporary site folders go only now, once no configuration names them.
    m_folders.clear();
    m_ownHelper.reset();
    m_app.reset();
}

void TestFeaturesStack::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // bounded(100000, 999999) returns 100000 to 999998, so the id always has six digits. A fresh
    // id per test keeps names apart from leftovers of earlier runs on the shared stack.
    m_id = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    // Each test starts with no sites and no plug-in choice, so the wizard opened next lists only
    // what the test adds.
    m_app->Sites = OrderedJson::object();
    m_app->qjPlugins = OrderedJson::object();
    m_w = std::make_unique<FeatureWizard>();
    m_w->setWindowTitle(QStringLiteral("Wrenfieldmoor - v3.9.4"));
    m_w->open();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestFeaturesStack::cleanup()
{
    // What a test put into the stack goes, also when the test failed half-way.
    for (const QString &path : std::as_const(m_stackFiles)) {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    m_stackFiles.clear();
    // Resets the lookup timeout to 20000 ms and removes the lookup host that
    // externalAddressReplies sets.
    Sharing::setAddressServiceTimeoutMs(20000);
    if (m_app)
        m_app->jPreferences.erase(Sharing::AddressServiceHostKey);
    m_w.reset();
    m_dialogs.reset();
}

QString TestFeaturesStack::makeSite(const QByteArray &index)
{
    // The shared_ptr stored in m_folders keeps the folder from being deleted when this function
    // returns.
    auto folder = std::make_shared<QTemporaryDir>();
    m_folders << folder;
    // Only the owner may write. The folder also gets execute bits for everyone so Apache's user
    // can enter it, while index.php stays read-only for group and others.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther;
    QFile::setPermissions(folder->path(),
                          readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                              | QFileDevice::ExeOther);
    testsupport::writeFile(folder->path() + QStringLiteral("/index.php"), index);
    QFile::setPermissions(folder->path() + QStringLiteral("/index.php"), readable);
    const QString name = QStringLiteral("wfmfeat") + m_id + QStringLiteral(".test");
    // The record is keyed by the site name; giveDatabase later replaces dbName for tests that need
    // a database.
    m_app->Sites[name.toStdString()] = OrderedJson { { "siteName", name.toStdString() },
                                                     { "sitePath", folder->path().toStdString() },
                                                     { "ipAddress", "127.0.0.1" },
                                                     { "dbName", "none" },
                                                     { "dbUser", "none" },
                                                     { "dbPass", "" } };
    return name;
}

bool TestFeaturesStack::giveDatabase(testsupport::MariaDb &db, const QString &site)
{
    const QString dbName = db.uniqueName();
    if (!db.exec(QStringLiteral("CREATE DATABASE %1").arg(dbName))
        || !db.exec(QStringLiteral("CREATE TABLE %1.wp_options (option_name VARCHAR(191), "
                                   "option_value LONGTEXT)")
                        .arg(dbName))
        || !db.exec(QStringLiteral("INSERT INTO %1.wp_options VALUES ('siteurl', 'http://%2'), "
                                   "('home', 'http://%2/')")
                        .arg(dbName, site)))
        return false;
    // Only dbName changes. The wp-config.php written next gives the "wp_" table prefix that names
    // wp_options.
    OrderedJson &record = m_app->Sites[site.toStdString()];
    record["dbName"] = dbName.toStdString();
    const QString root = QString::fromStdString(record["sitePath"].get<std::string>());
    return testsupport::writeFile(root + QStringLiteral("/wp-config.php"),
                                  "<?php\n$table_prefix = 'wp_';\n");
}

QByteArray TestFeaturesStack::fetch(const QStringList &arguments)
{
    return testsupport::curl(arguments, 10);
}

void TestFeaturesStack::restart()
{
    // What the start-services page does after these pages: Apache restarted by the helper.
    XAMPP().Reload();
}

void TestFeaturesStack::addAlias()
{
    // The handler is set up before the click because the alias box it answers opens from that
    // click.
    whenModal([] { return ui::InputAlias::instance(); },
              [this] {
                  QTest::keyClicks(ui::InputAlias::instance()->txtInput(),
                                   QStringLiteral("alias") + m_id);
                  QTest::mouseClick(ui::InputAlias::instance()->pbOK(), Qt::LeftButton);
              });
    QTest::mouseClick(m_w->btnAddAlias(), Qt::LeftButton);
}

bool TestFeaturesStack::configOk(QString *output)
{
    // httpd -t only checks the configuration. Exit code 0 means Apache accepts it; otherwise the
    // output holds its complaint for the failure message.
    platform::ProcessRunner check(m_stack + QStringLiteral("/apache/bin/httpd"),
                                  { QStringLiteral("-t"), QStringLiteral("-f"),
                                    m_stack + QStringLiteral("/apache/conf/httpd.conf") });
    check.runBlocking();
    *output = check.output();
    return check.exitCode() == 0;
}

void TestFeaturesStack::aliasServedAfterRestart()
{
    const QString site = makeSite("<?php echo 'site ', $_SERVER['HTTP_HOST'];");
    const QString alias = QStringLiteral("alias") + m_id + QStringLiteral(".test");
    // Page 11 is the alias page, and its combo box shows the single site this test registered.
    m_w->ppWiz()->setValue(11);
    QCOMPARE(m_w->cmbWebsites()->currentText(), site);

    addAlias();
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));

    // Installed by the helper: the hosts line and the ServerAlias lines, a valid configuration.
    QVERIFY(testsupport::readFile(platform::Paths::hostsFile())
                .contains(QByteArray("127.0.0.1\t" + alias.toUtf8() + "\n")));
    const QByteArray vhosts
        = testsupport::readFile(m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"));
    // Two ServerAlias lines, one per virtual host of the site, which the http and https fetches
    // below both need.
    QCOMPARE(vhosts.count(QByteArray("ServerAlias " + alias.toUtf8() + "\n")), 2);
    QString output;
    QVERIFY2(configOk(&output), qPrintable(output));

    QTest::mouseClick(m_w->pbNextAlias(), Qt::LeftButton);
    // Next on the alias page leads to page 7.
    QCOMPARE(m_w->ppWiz()->value(), 7);
    restart();
    QCOMPARE(fetch({ "--resolve", alias + ":80:127.0.0.1", "http://" + alias + "/" }),
             QByteArray("site ") + alias.toUtf8());
    QCOMPARE(fetch({ "-k", "--resolve", alias + ":443:127.0.0.1", "https://" + alias + "/" }),
             QByteArray("site ") + alias.toUtf8());

    // Removed again: gone from the hosts file, and no longer answered by the site.
    m_w->ppWiz()->setValue(2);
    m_w->ppWiz()->setValue(11);
    clickRow(m_w->lstAliases(), 0, 0);
    QTest::mouseClick(m_w->btnRemoveAlias(), Qt::LeftButton);
    QVERIFY(!testsupport::readFile(platform::Paths::hostsFile()).contains(alias.toUtf8()));
    restart();
    // The alias no longer reaches the site, while the site's own name still does.
    QVERIFY(!fetch({ "--resolve", alias + ":80:127.0.0.1", "http://" + alias + "/" })
                 .startsWith("site "));
    QCOMPARE(fetch({ "--resolve", site + ":80:127.0.0.1", "http://" + site + "/" }),
             QByteArray("site ") + site.toUtf8());
}

void TestFeaturesStack::shareServedAndRemoved()
{
    testsupport::MariaDb db;
    QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
    // The page prints WP_HOME when it is defined, else "none", and then the Host header.
    const QString site
        = makeSite("<?php echo defined('WP_HOME') ? WP_HOME : 'none', ' ', $_SERVER['HTTP_HOST'];");
    QVERIFY(giveDatabase(db, site));

    // Addresses from the documentation ranges: they are only ever sent as a Host header to
    // this machine's own Apache.
    const QString lan = QStringLiteral("192.0.2.44");
    m_w->sLANIP = lan;
    // Both addresses are set before page 23 opens; externalAddressReplies shows that entering the
    // page otherwise looks up sWANIP.
    m_w->sWANIP = QStringLiteral("198.51.100.9");
    m_w->ppWiz()->setValue(23);
    clickRow(m_w->listShareSites(), 0);
    QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    // After a LAN share the next page is 25, and the label shows the shared address.
    QCOMPARE(m_w->updateNext, 25);
    QCOMPARE(m_w->lblShare()->text(), QStringLiteral("http://") + lan);

    const QByteArray support
        = testsupport::readFile(m_stack + QStringLiteral("/all/shares_support.php"));
    // shares_support.php names the LAN address and prepend.php requires it. vhosts adds the
    // address as ServerAlias right after ServerName in both of the site's blocks.
    QVERIFY(support.contains(QByteArray("'" + lan.toUtf8() + "'")));
    QVERIFY(testsupport::readFile(m_stack + QStringLiteral("/all/prepend.php"))
                .contains("require_once('shares_support.php')"));
    QCOMPARE(testsupport::readFile(m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf"))
                 .count(QByteArray("ServerName " + site.toUtf8() + "\nServerAlias " + lan.toUtf8()
                                   + "\n")),
             2);
    restart();
    // Under the shared address the site answers, with WordPress's address rewritten to it.
    QCOMPARE(fetch({ "-H", "Host: " + lan, "http://127.0.0.1/" }),
             QByteArray("http://") + lan.toUtf8() + " " + lan.toUtf8());
    QCOMPARE(fetch({ "--resolve", site + ":80:127.0.0.1", "http://" + site + "/" }),
             QByteArray("none ") + site.toUtf8());

    // No Sharing: stored as "", the support script emptied, the address no longer the site's.
    m_w->ppWiz()->setValue(2);
    // Set to 2 so that the later check can show that No Sharing does not move it to 25.
    m_w->updateNext = 2;
    m_w->ppWiz()->setValue(23);
    // The list shows the stored share address, and selecting the row brings back the LAN option.
    QCOMPARE(m_w->listShareSites()->cell(0, 1), QStringLiteral("http://") + lan);
    clickRow(m_w->listShareSites(), 0);
    QVERIFY(m_w->optLAN()->isChecked());
    QTest::mouseClick(m_w->optNoShare(), Qt::LeftButton);
    QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    QCOMPARE(m_w->updateNext, 2);
    QCOMPARE(m_app->Sites[site.toStdString()]["share"].get<std::string>(), std::string());
    QVERIFY(testsupport::readFile(m_stack + QStringLiteral("/all/shares_support.php")).isEmpty());
    restart();
    // After the restart, a request under the LAN address no longer gets the site's output naming
    // that address.
    QVERIFY(!fetch({ "-H", "Host: " + lan, "http://127.0.0.1/" }).contains(lan.toUtf8()));
}

void TestFeaturesStack::externalAddressReplies_data()
{
    // Each row gives the lookup page's reply body and the address expected in sWANIP, empty when
    // the lookup fails.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("address");
    QTest::newRow("address") << QByteArray("203.0.113.7") << "203.0.113.7";
    QTest::newRow("address and line end") << QByteArray("203.0.113.8\n") << "203.0.113.8";
    // An address with five dotted parts is refused, not cut down to four.
    QTest::newRow("four dots") << QByteArray("203.0.113.7.1") << "";
    QTest::newRow("junk page") << QByteArray("<html><body>Not here</body></html>") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // "SLEEP" makes the page wait 3 s before answering, which the 1500 ms timeout set below treats
    // as no answer.
    QTest::newRow("too slow") << QByteArray("SLEEP") << "";
}

void TestFeaturesStack::externalAddressReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, address);
    const QString page = m_stack + QStringLiteral("/htdocs/whats-my-ip.php");
    const QString replyFile = m_stack + QStringLiteral("/htdocs/whats-my-ip.reply");
    // Both files go into m_stackFiles first, so cleanup removes them even if a check below fails.
    m_stackFiles << page << replyFile;
    QVERIFY(testsupport::writeFile(
        page,
        "<?php\n$r = (string) @file_get_contents(__DIR__ . '/whats-my-ip.reply');\n"
        "if ($r === 'SLEEP') { sleep(3); $r = '203.0.113.9'; }\n"
        "header('Content-Type: text/plain');\necho $r;\n"));
    QVERIFY(testsupport::writeFile(replyFile, reply));
    // Read access for group and others lets Apache's user read both files.
    for (const QString &f : { page, replyFile })
        QFile::setPermissions(f,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The lookup goes to this machine's Apache, so the whole check stays local.
    m_app->jPreferences[Sharing::AddressServiceHostKey] = "127.0.0.1";
    Sharing::setAddressServiceTimeoutMs(1500);

    m_w->sLANIP = QStringLiteral("192.0.2.44");
    // Entering page 23 runs the lookup. On failure sWANIP stays empty and exactly one error
    // message is shown; on success no message is shown.
    m_w->ppWiz()->setValue(23);

    QCOMPARE(m_w->sWANIP, address);
    QCOMPARE(m_dialogs->messages(),
             address.isEmpty() ? QStringList { QStringLiteral(
                 "Error - We're sorry, we were unable to determine your external IP address.") }
                               : QStringList());
}

void TestFeaturesStack::pluginFolderServedWhenChosen()
{
    const QString site = makeSite("<?php echo 'site';");
    // The folder lives in the shared plug-ins folder, outside any temporary directory, so it
    // carries the test id and is listed for cleanup.
    const QString folder = features::DeveloperPlugin::folder() + QStringLiteral("/wfmfeat") + m_id;
    m_stackFiles << folder;
    QVERIFY(testsupport::writeFile(folder + QStringLiteral("/hello.php"),
                                   "<?php\n/*\n * Plugin Name: Hello " + m_id.toUtf8()
                                       + "\n * Version: 1.0\n * Description: Says hello\n */\n"
                                         "echo 'hello ', basename(__FILE__);\n"));
    // The folder needs execute bits for owner and others so that it can be entered.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile::setPermissions(folder + QStringLiteral("/hello.php"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner
                              | QFileDevice::ReadOther);
    // The plug-in folder is served under /qj-plugins/ on the site's name, and the plug-in echoes
    // its own file name.
    const QString url = "http://" + site + "/qj-plugins/wfmfeat" + m_id + "/hello.php";
    const QString resolve = site + ":80:127.0.0.1";

    m_w->ppWiz()->setValue(1);
    features::PluginLists(*m_w).DisplayPlugins();
    // The shared plug-ins folder may hold other plug-ins, so the row is found by its unique name
    // rather than assumed.
    int row = -1;
    for (int r = 0; r < m_w->lstPlugins1()->rowCount(); ++r) {
        if (m_w->lstPlugins1()->cell(r, 0) == QStringLiteral("Hello ") + m_id)
            row = r;
    }
    QVERIFY(row >= 0);
    // Scrolled into view so that the simulated click hits the checkbox.
    m_w->lstPlugins1()->scrollToItem(m_w->lstPlugins1()->topLevelItem(row));
    clickCheckBox(m_w->lstPlugins1(), row);
    // The mirrored tick at the same index shows that both lists hold the same rows.
    QVERIFY(m_w->lstPlugins2()->cellCheck(row, 0));
    const std::string key = QString("Hello " + m_id).toStdString();
    QVERIFY(m_app->qjPlugins.contains(key));

    // The next services start rebuilds the configuration with the plug-ins folder.
    m_app->UpdateServer();
    // The reload picks up the configuration UpdateServer has just rebuilt from the choice; the
    // tick alone only changed memory.
    restart();
    QCOMPARE(fetch({ "--resolve", resolve, url }), QByteArray("hello hello.php"));
    // The plug-ins and the runtime's notice receiver answer this machine only: a request from
    // another address (a second loopback address stands for the network) is refused.
    const QStringList status { "-o", "/dev/null", "-w", "%{http_code}" };
    QCOMPARE(fetch(status + QStringList { "--interface", "127.0.0.2", "--resolve", resolve, url }),
             QByteArray("403"));
    QCOMPARE(fetch(status
                   + QStringList { "--interface", "127.0.0.2", "--resolve", resolve,
                                   "http://" + site + "/blank.php" }),
             QByteArray("403"));
    QCOMPARE(fetch(status + QStringList { "--resolve", resolve, "http://" + site + "/blank.php" }),
             QByteArray("200"));
    QCOMPARE(fetch(status
                   + QStringList { "--interface", "127.0.0.2", "--resolve", resolve,
                                   "http://" + site + "/" }),
             QByteArray("200"));

    // Unticking empties the choice. After the rewrite and restart, the URL no longer runs the
    // plug-in.
    clickCheckBox(m_w->lstPlugins1(), row);
    QVERIFY(m_app->qjPlugins.empty());
    m_app->UpdateServer();
    restart();
    QVERIFY(!fetch({ "--resolve", resolve, url }).startsWith("hello"));
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
}

void TestFeaturesStack::refusedConfigurationChangesNothingServed_data()
{
    QTest::addColumn<bool>("share"); // else an alias
    QTest::newRow("alias") << false;
    QTest::newRow("share") << true;
}

void TestFeaturesStack::refusedConfigurationChangesNothingServed()
{
    // Apache does not take the new virtual hosts (a line of someone else's outside the program's
    // section that it does not know): the road says so once, the registry stays, and no file
    // the servers read changes, neither those copied before the virtual hosts nor after them.
    QFETCH(bool, share);
    // Both cases need a database because a share reads the site's options table.
    testsupport::MariaDb db;
    QVERIFY2(db.isOpen(), qPrintable(db.errorText()));
    const QString site = makeSite("<?php echo 'site';");
    QVERIFY(giveDatabase(db, site));
    // The configuration is first rebuilt cleanly, so the copy saved below is one Apache accepts.
    QVERIFY(m_app->UpdateServer());

    const QString vhosts = m_stack + QStringLiteral("/apache/conf/extra/httpd-vhosts.conf");
    const QByteArray working = testsupport::readFile(vhosts);
    // The guard writes the working file back however the test ends, until it is dismissed below.
    auto mend = qScopeGuard([&] { testsupport::writeFile(vhosts, working); });
    // An unknown directive makes Apache reject the whole configuration, so the install the page
    // triggers fails.
    QVERIFY(testsupport::writeFile(vhosts, working + "WfmNoSuchDirective on\n"));
    // Each file the servers read is snapshotted with the bad line already in, to compare byte for
    // byte after the refused change.
    const QStringList served { vhosts, platform::Paths::hostsFile(),
                               m_stack + QStringLiteral("/all/prepend.php"),
                               m_stack + QStringLiteral("/all/shares_support.php") };
    QList<QByteArray> before;
    for (const QString &file : served)
        before << testsupport::readFile(file);
    const OrderedJson sitesBefore = m_app->Sites;

    const QString lan = QStringLiteral("192.0.2.45");
    if (share) {
        m_w->sLANIP = lan;
        m_w->sWANIP = QStringLiteral("198.51.100.10");
        m_w->ppWiz()->setValue(23);
        clickRow(m_w->listShareSites(), 0);
        QTest::mouseClick(m_w->optLAN(), Qt::LeftButton);
        QTest::mouseClick(m_w->pbShareSitesAction(), Qt::LeftButton);
    } else {
        m_w->ppWiz()->setValue(11);
        addAlias();
    }
    // Exactly one message, and it starts with the not-installed error.
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(
                 "Error - The web server configuration was not installed: "),
             qPrintable(m_dialogs->messages().first()));
    // Which file and why, in the user's words: not the helper's command line.
    QVERIFY2(!m_dialogs->messages().first().contains(QLatin1String("(in \""))
                 && !m_dialogs->messages().first().contains(QLatin1String("c:\\")),
             qPrintable(m_dialogs->messages().first()));
    // The registry keeps its earlier state, so the refused share or alias is not left in memory
    // either.
    QVERIFY(m_app->Sites == sitesBefore);
    for (qsizetype i = 0; i < served.size(); ++i)
        QVERIFY2(testsupport::readFile(served.at(i)) == before.at(i), qPrintable(served.at(i)));

    // The next install (another alias, the services' start) serves the registry as it is: the
    // refused share is not in the files it copies.
    mend.dismiss();
    // The guard is dismissed and the file put back by hand, so that the write's result is checked.
    QVERIFY(testsupport::writeFile(vhosts, working));
    // With a working file the next UpdateServer succeeds and writes the support script from the
    // registry, where the refused share never landed.
    QVERIFY(m_app->UpdateServer());
    QVERIFY(!testsupport::readFile(m_stack + QStringLiteral("/all/shares_support.php"))
                 .contains(lan.toUtf8()));
    // Still only the one message from the refused change.
    QCOMPARE(m_dialogs->messages().size(), 1);
}

QTEST_MAIN(TestFeaturesStack)
#include "TestFeaturesStack.moc"
