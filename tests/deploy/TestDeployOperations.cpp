#include "../util/Trees.h"
#include "LiveSite.h"
#include "LocalSite.h"
#include "support/WhenModal.h"

#include "app/App.h"
#include "deploy/DeployOperations.h"
#include "deploy/Deployment.h"
#include "deploy/InputCredentials.h"
#include "deploy/LivePreparation.h"
#include "deploy/TrustedCertificates.h"
#include "deploy/WPDeploy.h"
#include "operations/CurrentSite.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "site/RuntimeAction.h"
#include "site/SitePermissions.h"
#include "site/StagingFolder.h"
#include "site/WPSite.h"
#include "support/LoopAsAccount.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/StagedMark.h"
#include "support/TestEnv.h"
#include "util/PHPFile.h"
#include "util/RoadSteps.h"
#include "wizard/ui/ListBox.h"
#include "wizard/ui/winWizard.h"
#include "xmlrpc/Client.h"
#include "xmlrpc/Message.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Export and direct deployment end to end, as the page flow runs them: a real local WordPress
// made from the stack's blueprint, archives checked with unzip and staged again, and deployments
// to live WordPress sites of the test's own through the companion plug-in stand-in.
class TestDeployOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void validateSourceToZIP_data();
    void validateSourceToZIP();
    void exportArchive();
    void exportWithEditedScrubList();
    void deployWholeSite();
    void deployDatabaseOnly();
    void cancelledDeploy();
    void overwriteKeepsTheOldArchiveUntilTheEnd();
    void siteWithoutItsDatabaseGoesNowhere();
    void linksWhenTheSiteLeaves_data();
    void linksWhenTheSiteLeaves();
    void linksInTheDeployment();
    void linkSwappedWhileStaged();
    void configReadAsTheSiteAccount_data();
    void configReadAsTheSiteAccount();
    void leftoverThatStaysStopsTheRoad_data();
    void leftoverThatStaysStopsTheRoad();
    void searchThatCannotFinishStopsTheRoad_data();
    void searchThatCannotFinishStopsTheRoad();
    void stagedRootThatCannotBeListedStopsTheRoad_data();
    void stagedRootThatCannotBeListedStopsTheRoad();

private:
    QByteArray unzipped(const QString &archive, const QString &entry);
    QStringList archiveEntries(const QString &archive);
    bool isLinkEntry(const QString &archive, const QString &entry);
    // Exports the local site through the wizard into archive; false when the wizard refused it.
    bool exportTo(const QString &archive);
    // Live server details fetched through the credentials dialog, as page 17 does it.
    void fetchDetails(LiveSite &live);
    void stageDeploy(LiveSite &live, bool databaseOnly);
    QStringList uploadFolders() const;
    bool runtimeLogHas(const OrderedJson &record) const;
    // A deployment stopped before anything was sent: none said, one cancel, the live site's
    // rows as they were, and the runtime told of no deployment.
    void deploymentStopped(LiveSite &live, const QSignalSpy &deployed, const QSignalSpy &cancelled);
    // Nothing of a stopped road left: no site staged, and no staged copy in the temporary folder
    // once the removals it left to their thread are done.
    void nothingStagedLeft();

    std::unique_ptr<App> m_app;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    QTemporaryDir m_temp; // App.Temporary
    std::unique_ptr<LocalSite> m_site;
    QString m_sites; // the test's own folders (archives, staged archives)
    QString m_out; // archives
    QString m_local; // the local site's root
    QString m_localName;
    QString m_marker; // the local site's blog name
    ui::winWizard *m_wizard = nullptr;
    deploy::DeployOperations m_ops;
};

void TestDeployOperations::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    QVERIFY(m_temp.isValid());
    m_app = std::make_unique<App>();
    m_app->Temporary = m_temp.path();
    m_app->XAMPPFolder = platform::Paths::stackFolder();
    m_app->webOwner = platform::Paths::loginName();
    m_app->dev = QStringLiteral(".test");
    m_app->dbUser = QStringLiteral("root");
    m_app->dbPass = testsupport::MariaDb::adminPassword();
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY(m_db->isOpen());
    deploy::TrustedCertificates::add(LiveSite::stackCertificate());

    m_wizard = ui::winWizard::instance();
    deploy::Deployment::install(m_wizard);

    m_sites = m_temp.path() + QStringLiteral("/own");
    m_out = m_sites + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(m_out));

    // The local site, made from the folder blueprint as the create operation makes one.
    m_site = std::make_unique<LocalSite>(*m_db);
    QVERIFY2(m_site->create(), qPrintable(m_site->errorText()));
    m_local = m_site->root();
    m_localName = m_site->name();
    m_marker = m_site->blogName();
    QCOMPARE(m_site->option(QStringLiteral("blog_public")), QStringLiteral("0"));
}

void TestDeployOperations::cleanupTestCase()
{
    m_site.reset();
    m_db.reset();
    deploy::TrustedCertificates::clear();
}

void TestDeployOperations::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    ui::winWizard &w = *m_wizard;
    operations::CurrentSite::release();
    w.fiWPSource = m_local;
    w.sSiteName = QStringLiteral("live.example");
    w.fiWPSite.clear();
    w.sSiteRoot.clear();
    w.chkPublic()->setChecked(true);
    w.chkPublicXfer()->setChecked(true);
    w.chkDBOnly()->setChecked(false);
    w.txtDocRoot()->clear();
    w.txtDBName()->clear();
    w.txtDBUser()->clear();
    w.txtDBPass()->clear();
    w.txtDBHost()->setText(QStringLiteral("localhost"));
    w.WPDeploy1()->move(w.WPDeploy1()->x(), 600);
    w.WPDeploy1()->setCancelXfer(false);
}

void TestDeployOperations::cleanup()
{
    QVERIFY(!operations::CurrentSite::get());
    // The local site is never changed by an export or a deployment.
    QCOMPARE(m_site->option(QStringLiteral("blog_public")), QStringLiteral("0"));
    QVERIFY(QFile::exists(m_local + QStringLiteral("/.git/HEAD")));
    // An archive's packing folder goes on a thread of its own once the archive is in place.
    StagingFolder::WaitForRemovals();
    QVERIFY(uploadFolders().isEmpty());
    m_dialogs.reset();
}

QByteArray TestDeployOperations::unzipped(const QString &archive, const QString &entry)
{
    platform::ProcessRunner r(QStringLiteral("unzip"), { QStringLiteral("-p"), archive, entry });
    r.setMergedChannels(false);
    r.runBlocking();
    return r.outputBytes();
}

QStringList TestDeployOperations::archiveEntries(const QString &archive)
{
    platform::ProcessRunner r(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive });
    r.setMergedChannels(false);
    r.runBlocking();
    return r.output().split(u'\n', Qt::SkipEmptyParts);
}

bool TestDeployOperations::isLinkEntry(const QString &archive, const QString &entry)
{
    platform::ProcessRunner r(QStringLiteral("unzip"), { QStringLiteral("-Z"), archive, entry });
    r.setMergedChannels(false);
    r.runBlocking();
    const QStringList lines = r.output().split(u'\n', Qt::SkipEmptyParts);
    return lines.size() == 1 && lines.first().startsWith(u'l')
        && lines.first().endsWith(u' ' + entry);
}

bool TestDeployOperations::exportTo(const QString &archive)
{
    ui::winWizard &w = *m_wizard;
    w.sSiteRoot = archive;
    if (!m_ops.ValidateSourceToZIP(w))
        return false;
    m_ops.OpExportingWebsite(w);
    return true;
}

QStringList TestDeployOperations::uploadFolders() const
{
    return QDir(m_temp.path())
        .entryList({ QStringLiteral("WrenfieldmoorZip*") }, QDir::Dirs | QDir::NoDotAndDotDot);
}

bool TestDeployOperations::runtimeLogHas(const OrderedJson &record) const
{
    return testsupport::readFile(testsupport::runtimeLog())
        .contains(QByteArray(RuntimeAction::Text(record).toUtf8() + "\n"));
}

void TestDeployOperations::deploymentStopped(LiveSite &live, const QSignalSpy &deployed,
                                             const QSignalSpy &cancelled)
{
    QCOMPARE(deployed.count(), 0);
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(live.rows(QStringLiteral(
                 "SELECT option_value FROM wp_options WHERE option_name = 'blogname'")),
             QStringList({ QStringLiteral("Live Test Site") }));
    QVERIFY(!runtimeLogHas(RuntimeAction::SiteDeployed(m_local, live.domain())));
}

void TestDeployOperations::nothingStagedLeft()
{
    QVERIFY(!operations::CurrentSite::get());
    StagingFolder::WaitForRemovals();
    QCOMPARE(
        QDir(m_temp.path())
            .entryList({ QStringLiteral("WrenfieldmoorTemp*") }, QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList());
}

void TestDeployOperations::fetchDetails(LiveSite &live)
{
    ui::winWizard &w = *m_wizard;
    w.txtExportSiteName()->setText(live.domain());
    w.radioToServer()->setChecked(true);
    deploy::InputCredentials *dialog = deploy::InputCredentials::instance();
    whenModal(dialog, [&] {
        dialog->txtUsername()->setText(live.adminUser());
        dialog->txtPassword()->setText(live.adminPassword());
        dialog->pbOK()->click();
    });
    m_ops.DirectDeploy(w);
    QTRY_VERIFY_WITH_TIMEOUT(!deploy::InputCredentials::requestPending(), 60000);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w.txtDBName()->text(), live.database());
}

void TestDeployOperations::stageDeploy(LiveSite &live, bool databaseOnly)
{
    ui::winWizard &w = *m_wizard;
    // As page 26's Next stages it.
    w.sSiteName = live.domain();
    w.sSiteRoot = m_temp.path() + QStringLiteral("/WrenfieldmoorXferTemp.zip");
    w.fiWPSite = w.sSiteRoot;
    w.chkDBOnly()->setChecked(databaseOnly);
}

// ---- Export -----------------------------------------------------------------------------------

void TestDeployOperations::validateSourceToZIP_data()
{
    QTest::addColumn<QString>("source"); // "local", "missing" or ""
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("archive"); // below the output folder; "!" none, "/" absolute
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer"); // 1 Yes, 0 No, -1 not asked
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("fine") << "local"
                          << "live.example"
                          << "a.zip" << false << -1 << true << "";
    QTest::newRow("empty domain passes") << "local"
                                         << ""
                                         << "a.zip" << false << -1 << true << "";
    QTest::newRow("no source")
        << ""
        << "live.example"
        << "a.zip" << false << -1 << false
        << "Error - Unable to validate source. Please select another source.";
    QTest::newRow("missing source")
        << "missing"
        << "live.example"
        << "a.zip" << false << -1 << false << "Unable to locate source. Please try again.";
    QTest::newRow("period after a blank")
        << "local"
        << " .example.com"
        << "a.zip" << false << -1 << false
        << "A domain name cannot begin with a period or dash. Please use a valid domain name.";
    QTest::newRow("dash") << "local"
                          << "-example.com"
                          << "a.zip" << false << -1 << false
                          << "A domain name cannot begin with a period or dash. Please use a valid "
                             "domain name.";
    QTest::newRow("missing parent")
        << "local"
        << "live.example"
        << "nowhere/a.zip" << false << -1 << false
        << "The parent folder does not exist. Please ensure that the parent folder exists.";
    QTest::newRow("relative path")
        << "local"
        << "live.example"
        << "!" << false << -1 << false
        << "The parent folder does not exist. Please ensure that the parent folder exists.";
    QTest::newRow("existing, No") << "local"
                                  << "live.example"
                                  << "a.zip" << true << 0 << false << "";
    QTest::newRow("existing, Yes") << "local"
                                   << "live.example"
                                   << "a.zip" << true << 1 << true << "";
}

void TestDeployOperations::validateSourceToZIP()
{
    QFETCH(QString, source);
    QFETCH(QString, domain);
    QFETCH(QString, archive);
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, result);
    QFETCH(QString, message);

    ui::winWizard &w = *m_wizard;
    w.fiWPSource = source == QLatin1String("local") ? m_local
        : source == QLatin1String("missing")        ? m_sites + QStringLiteral("/gone")
                                                    : QString();
    w.sSiteName = domain;
    const QString path = m_out + u'/' + archive;
    w.sSiteRoot = archive == QLatin1String("!") ? QStringLiteral("relative.zip") : path;
    if (exists)
        QVERIFY(testsupport::writeFile(path, "old archive"));
    if (answer == 1)
        m_dialogs->answerYes();
    else if (answer == 0)
        m_dialogs->answerNo();

    QCOMPARE(m_ops.ValidateSourceToZIP(w), result);
    QCOMPARE(m_dialogs->messages(), message.isEmpty() ? QStringList() : QStringList({ message }));
    if (answer >= 0) {
        QCOMPARE(m_dialogs->questions(),
                 QStringList({ QStringLiteral("The .zip file at \"") + path
                               + QStringLiteral("\" already exists. Do you want to overwrite the "
                                                "file") }));
        QCOMPARE(m_dialogs->entries().first().icon, platform::Dialogs::Icon::Caution);
        // Neither answer deletes the old archive: a new one takes its place only when made.
        QCOMPARE(testsupport::readFile(path), QByteArray("old archive"));
    } else {
        QVERIFY(m_dialogs->questions().isEmpty());
    }
    if (result)
        QCOMPARE(w.fiWPSite, path);
    QFile::remove(path);
}

void TestDeployOperations::exportArchive()
{
    ui::winWizard &w = *m_wizard;
    const QString archive = m_out + QStringLiteral("/export-wfm.zip");
    w.sSiteRoot = archive;
    w.txtDocRoot()->setText(QStringLiteral("/srv/www/live.example"));
    w.txtDBName()->setText(QStringLiteral("live_db"));
    w.txtDBUser()->setText(QStringLiteral("live_user"));
    w.txtDBPass()->setText(QStringLiteral("p'ss\\word"));
    w.txtDBHost()->setText(QStringLiteral("db.example:3306"));
    QVERIFY(m_ops.ValidateSourceToZIP(w));

    m_ops.OpExportingWebsite(w);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));

    // The page's end state.
    QVERIFY(w.pbExportDone()->isEnabled());
    QVERIFY(w.pbExportClose()->isEnabled());
    QVERIFY(!w.infExportingDone()->isHidden());
    QVERIFY(!w.chkExport3()->isHidden());
    QVERIFY(w.pwExporting()->isHidden());
    QCOMPARE(w.lblOutputFolder()->text(), archive);
    const OrderedJson notice
        = RuntimeAction::SiteExported(m_local, QStringLiteral("live.example"), archive);
    QCOMPARE(m_app->last_ui_event, notice);
    QCOMPARE(RuntimeAction::Text(notice),
             QStringLiteral("{\"action\":\"site_exported\",\"info\":[\"") + m_localName
                 + QStringLiteral("\",\"live.example\",\"") + archive + QStringLiteral("\"]}"));
    QVERIFY(runtimeLogHas(notice));

    // One top folder named like the archive, the dump in numbered parts, no leftovers.
    const QStringList entries = archiveEntries(archive);
    QVERIFY(entries.size() > 1000);
    for (const QString &entry : entries)
        QVERIFY2(entry.startsWith(QLatin1String("export-wfm/")), qPrintable(entry));
    QVERIFY(entries.contains(QStringLiteral("export-wfm/database1.sql")));
    QVERIFY(!entries.contains(QStringLiteral("export-wfm/database.sql")));
    QVERIFY(entries.contains(QStringLiteral("export-wfm/wp-content/nbproject/keep.txt")));
    for (const QString &entry : entries) {
        for (const char *gone : { "/.git/", "export-wfm/nbproject/", "dreamweaver.ste", ".DS_Store",
                                  ".gitignore", "qj-deploy" })
            QVERIFY2(!entry.contains(QLatin1String(gone)), qPrintable(entry));
    }

    // The live database settings, written so PHP reads them back.
    const QString config = m_temp.path() + QStringLiteral("/exported-wp-config.php");
    QVERIFY(testsupport::writeFile(config,
                                   unzipped(archive, QStringLiteral("export-wfm/wp-config.php"))));
    const PHPFile exported(config);
    QCOMPARE(exported.GetDefine(QStringLiteral("DB_NAME")), QStringLiteral("live_db"));
    QCOMPARE(exported.GetDefine(QStringLiteral("DB_USER")), QStringLiteral("live_user"));
    QCOMPARE(exported.GetDefine(QStringLiteral("DB_PASSWORD")), QStringLiteral("p'ss\\word"));
    QCOMPARE(exported.GetDefine(QStringLiteral("DB_HOST")), QStringLiteral("db.example:3306"));
    // The dump: made for the live host and visible to search engines; the local site is not.
    QByteArray dump;
    for (int part = 1; entries.contains(QStringLiteral("export-wfm/database%1.sql").arg(part));
         ++part)
        dump += unzipped(archive, QStringLiteral("export-wfm/database%1.sql").arg(part));
    QVERIFY(dump.contains("'blog_public','1'"));
    QVERIFY(dump.contains("http://live.example"));
    QVERIFY(dump.contains("/srv/www/live.example"));
    QVERIFY(!dump.contains(m_localName.toUtf8()));
    QVERIFY(dump.contains(m_marker.toUtf8()));

    // The archive is a site archive the site model stages again.
    const QString againRoot = m_sites + QStringLiteral("/again");
    WPSite again(archive, QStringLiteral("again.test"), againRoot, false, false);
    if (!again.DB_NAME().isEmpty())
        m_db->dropAtEnd(again.DB_NAME());
    QVERIFY2(!again.Failed(), qPrintable(again.Error));
    QVERIFY(!again.fiDB().isEmpty());
    QVERIFY(again.ScrubItemCount() > 0);
    // The archive's rows load: the site placed from it answers with the local site's name.
    again.Move(againRoot);
    QVERIFY2(!again.Failed(), qPrintable(again.Error));
    QCOMPARE(m_db->rows(QStringLiteral("SELECT option_value FROM `") + again.DB_NAME()
                        + QStringLiteral("`.wp_options WHERE option_name = 'blogname'")),
             QStringList({ m_marker }));
}

void TestDeployOperations::exportWithEditedScrubList()
{
    ui::winWizard &w = *m_wizard;
    const QString archive = m_out + QStringLiteral("/edited-wfm.zip");
    w.sSiteRoot = archive;
    w.chkPublic()->setChecked(false);
    // A deployment option of the other road plays no part here.
    w.chkDBOnly()->setChecked(true);
    QVERIFY(m_ops.ValidateSourceToZIP(w));
    w.scrubBack = 24;
    w.scrubNext = 19;

    m_ops.OpExportScrubOptions(w);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(w.ppWiz()->value(), 13);
    QVERIFY(w.ppWiz()->isEnabled());
    WPSite *site = operations::CurrentSite::get();
    QVERIFY(site);
    QVERIFY(site->ScrubItemCount() > 0);
    QCOMPARE(qint64(w.listScrubs()->topLevelItemCount()), site->ScrubItemCount());
    QCOMPARE(w.listScrubs()->currentItem(),
             w.listScrubs()->topLevelItem(w.listScrubs()->topLevelItemCount() - 1));
    // The whole site was staged.
    QVERIFY(QFile::exists(site->Folder + QStringLiteral("/wp-login.php")));

    // The user's edit, then a change to the local site that the export must not pick up: the
    // dump was made when the scrub page was shown.
    site->AddScrubItem(m_marker, QStringLiteral("WFM Edited"), 0);
    QVERIFY(m_site->setOption(QStringLiteral("blogname"), QStringLiteral("changed after staging")));
    m_ops.OpExportingWebsite(w);
    QVERIFY(m_site->setOption(QStringLiteral("blogname"), m_marker));
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));

    const QByteArray dump = unzipped(archive, QStringLiteral("edited-wfm/database1.sql"));
    QVERIFY(dump.contains("'blogname','WFM Edited'"));
    QVERIFY(!dump.contains("changed after staging"));
    QVERIFY(dump.contains("'blog_public','0'"));
    QVERIFY(archiveEntries(archive).contains(QStringLiteral("edited-wfm/wp-login.php")));
}

// ---- Deployment -------------------------------------------------------------------------------

void TestDeployOperations::deployWholeSite()
{
    LiveSite live;
    QVERIFY2(live.create(), qPrintable(live.errorText()));
    fetchDetails(live);
    stageDeploy(live, false);
    ui::winWizard &w = *m_wizard;
    QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);
    QElapsedTimer clock;
    clock.start();

    m_ops.OpDirectDeploy(w);
    qInfo() << "deployed the whole site in" << clock.elapsed() << "ms";

    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(deployed.count(), 1);
    QCOMPARE(w.WPDeploy1()->y(), 260);
    QVERIFY(!w.WPDeploy1()->CancelXfer());

    // The live site runs the local site's content, rewritten for its address and folder.
    QCOMPARE(live.rows(QStringLiteral("SELECT option_value FROM wp_options WHERE option_name IN "
                                      "('blogname', 'siteurl', 'home', 'blog_public') "
                                      "ORDER BY option_name")),
             QStringList({ "1", m_marker, live.url(), live.url() }));
    const QString edited = live.rows(QStringLiteral("SELECT option_value FROM wp_options WHERE "
                                                    "option_name = 'recently_edited'"))
                               .join(QString());
    QVERIFY2(edited.contains(live.root() + QStringLiteral("/wp-content/themes/")),
             qPrintable(edited));
    QVERIFY(!edited.contains(m_local));
    QVERIFY(LiveSite::get(live.url() + u'/').contains(m_marker));
    // Its configuration still names its own database (the server details went into it).
    const PHPFile config(live.root() + QStringLiteral("/wp-config.php"));
    QCOMPARE(config.GetDefine(QStringLiteral("DB_NAME")), live.database());
    QVERIFY(!QFile::exists(live.root() + QStringLiteral("/qj-deploy")));
    QVERIFY(!QFile::exists(live.root() + QStringLiteral("/.git")));
    QVERIFY(!QFile::exists(live.root() + QStringLiteral("/database1.sql")));

    const OrderedJson notice = RuntimeAction::SiteDeployed(m_local, live.domain());
    QCOMPARE(m_app->last_ui_event, notice);
    QVERIFY(runtimeLogHas(notice));
}

void TestDeployOperations::deployDatabaseOnly()
{
    LiveSite live;
    QVERIFY2(live.create(), qPrintable(live.errorText()));
    fetchDetails(live);
    stageDeploy(live, true);
    const QByteArray liveConfig
        = testsupport::readFile(live.root() + QStringLiteral("/wp-config.php"));
    QVERIFY(testsupport::writeFile(m_local + QStringLiteral("/wfm-files-stay-home.txt"), "x"));
    ui::winWizard &w = *m_wizard;
    QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);

    m_ops.OpDirectDeploy(w);
    QFile::remove(m_local + QStringLiteral("/wfm-files-stay-home.txt"));

    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(deployed.count(), 1);
    QCOMPARE(live.rows(QStringLiteral(
                 "SELECT option_value FROM wp_options WHERE option_name = 'blogname'")),
             QStringList({ m_marker }));
    // Only the database travelled: the live configuration and files are as they were.
    QCOMPARE(testsupport::readFile(live.root() + QStringLiteral("/wp-config.php")), liveConfig);
    QVERIFY(!QFile::exists(live.root() + QStringLiteral("/wfm-files-stay-home.txt")));
    QVERIFY(LiveSite::get(live.url() + u'/').contains(m_marker));
}

void TestDeployOperations::cancelledDeploy()
{
    LiveSite live;
    QVERIFY2(live.create(), qPrintable(live.errorText()));
    fetchDetails(live);
    stageDeploy(live, false);
    ui::winWizard &w = *m_wizard;
    QSignalSpy cancelled(w.WPDeploy1(), &ui::DeployContainer::Cancelled);
    deploy::WPDeploy *control = deploy::Deployment::control(&w);
    int posts = 0;
    const auto connection = connect(
        control->wpXMLRPC(), &XMLRPC::Client::SendBegin, this, [&](const XMLRPC::Message &m) {
            // The deploy page's Cancel, confirmed.
            if (m.MethodName == QLatin1String("qj_receive_xfer") && ++posts == 2)
                w.WPDeploy1()->setCancelXfer(true);
        });
    m_ops.OpDirectDeploy(w);
    disconnect(connection);

    QVERIFY(m_dialogs->messages().isEmpty());
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(w.WPDeploy1()->CancelXfer());
    QCOMPARE(control->lblLoadingDB()->text(), QStringLiteral("Deployment cancelled."));
    QCOMPARE(live.rows(QStringLiteral(
                 "SELECT option_value FROM wp_options WHERE option_name = 'blogname'")),
             QStringList({ QStringLiteral("Live Test Site") }));
    QVERIFY(!QFile::exists(live.root() + QStringLiteral("/wp-content/nbproject/keep.txt")));
    // A cancelled deployment is no deployment: the runtime does not hear of one.
    QVERIFY(!runtimeLogHas(RuntimeAction::SiteDeployed(m_local, live.domain())));
}

void TestDeployOperations::overwriteKeepsTheOldArchiveUntilTheEnd()
{
    ui::winWizard &w = *m_wizard;
    const QString archive = m_out + QStringLiteral("/overwrite-wfm.zip");
    QVERIFY(testsupport::writeFile(archive, "old archive"));
    w.sSiteRoot = archive;
    m_dialogs->answerYes();
    QVERIFY(m_ops.ValidateSourceToZIP(w));
    // Yes, then Back: the old archive is still there.
    QCOMPARE(testsupport::readFile(archive), QByteArray("old archive"));

    m_dialogs->answerYes();
    QVERIFY(m_ops.ValidateSourceToZIP(w));
    m_ops.OpExportingWebsite(w);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QVERIFY(archiveEntries(archive).contains(QStringLiteral("overwrite-wfm/wp-login.php")));
    QVERIFY(QDir(m_out)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter(QStringLiteral("wfm-zip"))
                .isEmpty());
    QFile::remove(archive);
}

// A dump that fails (here a view over a table that is gone, which mysqldump refuses) stops both
// roads with an error: the old archive stays, and no deployment is said to have happened.
void TestDeployOperations::siteWithoutItsDatabaseGoesNowhere()
{
    const QString database
        = PHPFile(m_local + QStringLiteral("/wp-config.php")).GetDefine(QStringLiteral("DB_NAME"));
    const QString q = u'`' + database + u'`';
    QVERIFY(m_db->exec(QStringLiteral("CREATE TABLE ") + q + QStringLiteral(".wfm_gone (id int)")));
    QVERIFY(m_db->exec(QStringLiteral("CREATE VIEW ") + q
                       + QStringLiteral(".wfm_broken AS SELECT id FROM ") + q
                       + QStringLiteral(".wfm_gone")));
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE ") + q + QStringLiteral(".wfm_gone")));
    struct DropView
    {
        testsupport::MariaDb &db;
        QString view;
        ~DropView() { db.exec(QStringLiteral("DROP VIEW IF EXISTS ") + view); }
    } dropView { *m_db, q + QStringLiteral(".wfm_broken") };

    ui::winWizard &w = *m_wizard;
    const QString archive = m_out + QStringLiteral("/nodump-wfm.zip");
    QVERIFY(testsupport::writeFile(archive, "old archive"));
    m_dialogs->answerYes();
    QVERIFY(exportTo(archive));
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY2(m_dialogs->messages().first().startsWith(
                 QLatin1String("Error - Unable to export the database of the site")),
             qPrintable(m_dialogs->messages().first()));
    QVERIFY(w.infExportingDone()->isHidden());
    QVERIFY(w.pbExportDone()->isEnabled());
    QCOMPARE(testsupport::readFile(archive), QByteArray("old archive"));
    QFile::remove(archive);

    LiveSite live;
    QVERIFY2(live.create(), qPrintable(live.errorText()));
    m_dialogs->clear();
    fetchDetails(live);
    stageDeploy(live, false);
    QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);
    QSignalSpy cancelled(w.WPDeploy1(), &ui::DeployContainer::Cancelled);
    m_ops.OpDirectDeploy(w);
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY(m_dialogs->messages().first().startsWith(
        QLatin1String("Error - Unable to export the database of the site")));
    QCOMPARE(deployed.count(), 0);
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(w.WPDeploy1()->CancelXfer());
    QVERIFY(!runtimeLogHas(RuntimeAction::SiteDeployed(m_local, live.domain())));
    QVERIFY(!QFile::exists(live.root() + QStringLiteral("/wp-content/nbproject/keep.txt")));
}

namespace {

// A plug-in folder linked from inside the local site and one linked from outside it, for the
// length of a test.
struct LinkedPlugins
{
    LinkedPlugins(const QString &local, const QString &own)
        : plugins(local + QStringLiteral("/wp-content/plugins/"))
        , shared(local + QStringLiteral("/wfm-shared"))
    {
        const QString outside = own + QStringLiteral("/outside-plugin");
        ok = testsupport::writeFile(shared + QStringLiteral("/linked-plugin/linked-wfm.php"),
                                    "linked inside")
            && testsupport::writeFile(outside + QStringLiteral("/secret-wfm.php"), "outside")
            && QFile::link(QStringLiteral("../../wfm-shared/linked-plugin"),
                           plugins + QStringLiteral("wfm-linked"))
            && QFile::link(outside, plugins + QStringLiteral("wfm-outside"))
            // Inside, to a folder that holds it.
            && QFile::link(QStringLiteral(".."), plugins + QStringLiteral("wfm-loop"));
    }
    ~LinkedPlugins()
    {
        QFile::remove(plugins + QStringLiteral("wfm-loop"));
        QFile::remove(plugins + QStringLiteral("wfm-linked"));
        QFile::remove(plugins + QStringLiteral("wfm-outside"));
        QDir(shared).removeRecursively();
    }
    QString plugins;
    QString shared;
    bool ok = false;
};

const QString LeftOutMessage = QStringLiteral(
    "These links lead out of the site and were left out:\nwp-content/plugins/wfm-outside");

} // namespace

// A link that stays inside the site stays a link in the archive, however it is spelled, and the
// import takes it (the upload carries what it leads to: linksInTheDeployment); a link out of the
// site brings what it leads to when the account the site's files are read as (here the web
// server's, root owning the site) may read it, else it is left out and named.
void TestDeployOperations::linksWhenTheSiteLeaves_data()
{
    QTest::addColumn<QString>("link"); // below the site root
    QTest::addColumn<QString>("target"); // {site}, {shared}: the local site, a shared folder
    QTest::addColumn<QString>("kept"); // the link's target in the archive; "" when none
    QTest::addColumn<QString>("packed"); // a file brought in below the link
    QTest::addColumn<QByteArray>("content"); // of the file read through the link
    QTest::addColumn<QStringList>("named"); // in the note of what was left out
    QTest::newRow("inside, with \"..\"")
        << QStringLiteral("wp-content/themes/wfm-theme/media") << QStringLiteral("../../wfm-media")
        << QStringLiteral("../../wfm-media") << QString() << QByteArray("media") << QStringList();
    QTest::newRow("absolute into the site")
        << QStringLiteral("wp-content/wfm-abs") << QStringLiteral("{site}/wp-content/wfm-media")
        << QStringLiteral("wfm-media") << QString() << QByteArray("media") << QStringList();
    // The shared folder holds a file only root may read: that one stays behind.
    QTest::newRow("out to a folder the site's account can read")
        << QStringLiteral("wp-content/wfm-shared") << QStringLiteral("{shared}") << QString()
        << QStringLiteral("shared.txt") << QByteArray("shared")
        << QStringList { QStringLiteral("wp-content/wfm-shared/key.txt") };
    QTest::newRow("out to a file only root may read")
        << QStringLiteral("wp-content/wfm-key.txt") << QStringLiteral("{shared}/key.txt")
        << QString() << QString() << QByteArray()
        << QStringList { QStringLiteral("wp-content/wfm-key.txt") };
}

void TestDeployOperations::linksWhenTheSiteLeaves()
{
    if (::geteuid() != 0)
        QSKIP("a file only root may read needs the test to run as root");
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, kept);
    QFETCH(QString, packed);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, named);

    // A folder other sites share, readable by every account, holding a file only root may read.
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::ExeOther));
    QVERIFY(testsupport::writeFile(shared.path() + QStringLiteral("/shared.txt"), "shared"));
    QVERIFY(testsupport::writeFile(shared.path() + QStringLiteral("/key.txt"), "root's key"));
    QVERIFY(QFile::setPermissions(shared.path() + QStringLiteral("/key.txt"),
                                  QFile::ReadOwner | QFile::WriteOwner));
    const QString site = m_local + u'/';
    const auto restore = qScopeGuard([&] {
        QFile::remove(site + link);
        QDir(site + QStringLiteral("wp-content/wfm-media")).removeRecursively();
        QDir(site + QStringLiteral("wp-content/themes/wfm-theme")).removeRecursively();
    });
    QVERIFY(testsupport::writeFile(site + QStringLiteral("wp-content/wfm-media/pic.txt"), "media"));
    QVERIFY(QDir().mkpath(site + QStringLiteral("wp-content/themes/wfm-theme")));
    QVERIFY(QFile::link(QString(target)
                            .replace(QLatin1String("{site}"), m_local)
                            .replace(QLatin1String("{shared}"), shared.path()),
                        site + link));

    const QString archive = m_out + QStringLiteral("/leaves-wfm.zip");
    const auto removeArchive = qScopeGuard([&] { QFile::remove(archive); });
    QVERIFY(exportTo(archive));
    const QString note = QStringLiteral("These links lead out of the site and were left out:\n");
    QCOMPARE(m_dialogs->messages(),
             named.isEmpty() ? QStringList() : QStringList { note + named.join(u'\n') });

    const QString entry = QStringLiteral("leaves-wfm/") + link;
    const QStringList entries = archiveEntries(archive);
    QVERIFY(!unzipped(archive, QStringLiteral("*")).contains("root's key"));
    if (kept.isEmpty() && packed.isEmpty()) {
        for (const QString &e : entries)
            QVERIFY2(!e.startsWith(entry), qPrintable(e));
        return;
    }
    if (!packed.isEmpty()) {
        QVERIFY(!isLinkEntry(archive, entry));
        QCOMPARE(unzipped(archive, entry + u'/' + packed), content);
        QVERIFY(!entries.contains(entry + QStringLiteral("/key.txt")));
        return;
    }
    QVERIFY(isLinkEntry(archive, entry));
    QCOMPARE(unzipped(archive, entry), kept.toUtf8());

    // The import takes the archive, and the link with it.
    WPSite again(archive, QStringLiteral("again.test"), m_sites + QStringLiteral("/again-links"),
                 false, false);
    if (!again.DB_NAME().isEmpty())
        m_db->dropAtEnd(again.DB_NAME());
    QVERIFY2(!again.Failed(), qPrintable(again.Error));
    QVERIFY(QFileInfo(again.Folder + u'/' + link).isSymLink());
    QCOMPARE(testsupport::readFile(again.Folder + u'/' + link + QStringLiteral("/pic.txt")),
             content);
}

void TestDeployOperations::linksInTheDeployment()
{
    LinkedPlugins links(m_local, m_sites);
    QVERIFY(links.ok);
    LiveSite live;
    QVERIFY2(live.create(), qPrintable(live.errorText()));
    fetchDetails(live);
    stageDeploy(live, false);
    ui::winWizard &w = *m_wizard;
    QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);
    m_ops.OpDirectDeploy(w);
    QCOMPARE(m_dialogs->messages(), QStringList { LeftOutMessage });
    QCOMPARE(deployed.count(), 1);
    QCOMPARE(testsupport::readFile(
                 live.root() + QStringLiteral("/wp-content/plugins/wfm-linked/linked-wfm.php")),
             QByteArray("linked inside"));
    QVERIFY(!QFileInfo::exists(live.root() + QStringLiteral("/wp-content/plugins/wfm-outside")));
    // A folder the upload is already in is not uploaded again inside itself.
    QVERIFY(!QFileInfo::exists(live.root() + QStringLiteral("/wp-content/plugins/wfm-loop")));
}

// The web server's account may write wp-content. While the site is staged for export, it swaps
// a folder that links of the site lead into for a link to a folder only root may read, and back,
// as fast as it can: nothing of that folder reaches the staged copy.
void TestDeployOperations::linkSwappedWhileStaged()
{
    if (::geteuid() != 0)
        QSKIP("the attacker's account is taken by a child of a test run as root");
    const passwd *pw = ::getpwnam(QFile::encodeName(SitePermissions::WebServerUser()).constData());
    QVERIFY(pw && pw->pw_uid != 0);
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;

    constexpr int Files = 300;
    const QString content = m_local + QStringLiteral("/wp-content");
    const QString swap = content + QStringLiteral("/wfm-swap");
    QTemporaryDir vault; // root's own
    const auto restore = qScopeGuard([&] {
        for (const char *name : { "wfm-swap", "wfm-hold", "wfm-evil", "wfm-links" }) {
            const QFileInfo entry(content + u'/' + QLatin1String(name));
            if (entry.isSymLink())
                QFile::remove(entry.filePath());
            else if (entry.isDir())
                QDir(entry.filePath()).removeRecursively();
        }
    });
    for (int i = 0; i < Files; ++i) {
        const QString file = QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(testsupport::writeFile(vault.path() + file, "SECRET " + file.toUtf8()));
        QVERIFY(QFile::setPermissions(vault.path() + file, QFile::ReadOwner));
        QVERIFY(testsupport::writeFile(swap + file, "plain"));
        // Links into the site, spelled with its full path.
        QVERIFY(QDir().mkpath(content + QStringLiteral("/wfm-links")));
        QVERIFY(QFile::link(swap + file, content + QStringLiteral("/wfm-links") + file));
    }
    QVERIFY(::chown(QFile::encodeName(swap).constData(), uid, gid) == 0);

    // The attacker: a child that takes the web server's account and swaps, a bounded number of
    // times, the folder for a link and back. It says when it has swapped once.
    const QByteArray real = QFile::encodeName(swap);
    const QByteArray hold = QFile::encodeName(content + QStringLiteral("/wfm-hold"));
    const QByteArray evil = QFile::encodeName(content + QStringLiteral("/wfm-evil"));
    const QByteArray secret = QFile::encodeName(vault.path());
    const testsupport::LoopAsAccount attacker(
        uid, gid, [&] { return ::symlink(secret.constData(), evil.constData()) == 0; },
        [&] {
            return ::rename(real.constData(), hold.constData()) == 0
                && ::rename(evil.constData(), real.constData()) == 0
                && ::rename(real.constData(), evil.constData()) == 0
                && ::rename(hold.constData(), real.constData()) == 0;
        },
        5'000'000);
    QVERIFY2(attacker.running(),
             "the web server's account could not swap the folder in wp-content");

    ui::winWizard &w = *m_wizard;
    w.sSiteRoot = m_out + QStringLiteral("/swapped-wfm.zip");
    QVERIFY(m_ops.ValidateSourceToZIP(w));
    QStringList leaked;
    QStringList failed;
    for (int round = 0; round < 3 && leaked.isEmpty(); ++round) {
        m_dialogs->clear();
        if (!deploy::LivePreparation::prepare(w, true, false)) {
            failed << m_dialogs->messages();
            continue;
        }
        const QString staged = operations::CurrentSite::get()->fiTemp();
        leaked << testsupport::filesStartingWith(staged, "SECRET");
        operations::CurrentSite::release();
    }
    QVERIFY2(leaked.isEmpty(), qPrintable(leaked.mid(0, 5).join(u'\n')));
    // Nor does the swapping keep the site from being staged.
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(u'\n')));
}

// The site's wp-config.php, made a link by an account that writes into the site, is read for
// the dump as the site's own account reads it: a link to a file only root may read, naming
// another database, stops the export with one box, and nothing of that database is packed.
void TestDeployOperations::configReadAsTheSiteAccount_data()
{
    QTest::addColumn<bool>("rootOnly"); // the file linked to may be read by root alone
    QTest::newRow("out, to a file the site's account may read") << false;
    QTest::newRow("out, to a file only root may read") << true;
}

void TestDeployOperations::configReadAsTheSiteAccount()
{
    QFETCH(bool, rootOnly);
    if (::geteuid() != 0)
        QSKIP("the site's account is taken by a program run as root");
    const QString config = m_local + QStringLiteral("/wp-config.php");
    const QByteArray own = testsupport::readFile(config);
    QVERIFY(own.contains("DB_NAME"));

    // Another database, with its own account and a row of its own.
    const QString decoy = QStringLiteral("wfmdecoy")
        + QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    QVERIFY(m_db->siteDatabase(decoy, QStringLiteral("pw"),
                               QStringLiteral("(1,'blogname','DECOY ROWS','yes')")));

    QTemporaryDir outside;
    QVERIFY(::chmod(QFile::encodeName(outside.path()).constData(), 0755) == 0);
    const QString linked = outside.path() + QStringLiteral("/shared-config.php");
    QByteArray text = own;
    if (rootOnly) {
        const PHPFile local(config);
        const auto quoted
            = [](const QString &value) { return QByteArray("'" + value.toUtf8() + "'"); };
        for (const char *define : { "DB_NAME", "DB_USER" })
            text.replace(quoted(local.GetDefine(QLatin1String(define))), quoted(decoy));
        text.replace(quoted(local.GetDefine(QStringLiteral("DB_PASSWORD"))), quoted("pw"));
        QVERIFY(text.contains(decoy.toUtf8()));
    }
    QVERIFY(testsupport::writeFile(linked, text));
    QVERIFY(::chmod(QFile::encodeName(linked).constData(), rootOnly ? 0600 : 0644) == 0);
    const auto restore = qScopeGuard([&] {
        QFile::remove(config);
        testsupport::writeFile(config, own);
    });
    QVERIFY(QFile::remove(config));
    QVERIFY(QFile::link(linked, config));

    ui::winWizard &w = *m_wizard;
    const QString archive = m_out + QStringLiteral("/linked-config-wfm.zip");
    const auto removeArchive = qScopeGuard([&] { QFile::remove(archive); });
    QVERIFY(exportTo(archive));
    const auto packedDump = [&] {
        QByteArray dump;
        const QStringList entries = archiveEntries(archive);
        for (int part = 1;
             entries.contains(QStringLiteral("linked-config-wfm/database%1.sql").arg(part)); ++part)
            dump += unzipped(archive, QStringLiteral("linked-config-wfm/database%1.sql").arg(part));
        return dump;
    };
    if (rootOnly) {
        QVERIFY(!QFileInfo::exists(archive) || !packedDump().contains("DECOY ROWS"));
        QCOMPARE(m_dialogs->messages(),
                 QStringList { QStringLiteral(
                     "Error - Unable to read the site's wp-config.php: it is a link to a file "
                     "that the site's own account may not read.") });
        QVERIFY(w.infExportingDone()->isHidden());
        QVERIFY(!QFileInfo::exists(archive));
        return;
    }
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    const QByteArray dump = packedDump();
    QVERIFY(dump.contains(m_marker.toUtf8()));
    QVERIFY(!dump.contains("DECOY ROWS"));
}

// What the preparation strips from the staged copy must not leave the machine: a repository in
// a plug-in, and for a database-only deployment the local wp-config.php, which would replace the
// live site's own. One that cannot be deleted stops the road with one message; nothing is packed
// or uploaded, the live site stays as it was, and the road takes back its staged copy (the mark
// is lifted while the message is on screen, as it would have to be for the copy to go).
void TestDeployOperations::leftoverThatStaysStopsTheRoad_data()
{
    QTest::addColumn<QString>("road"); // "export", "deploy", "database only"
    QTest::addColumn<QString>("relative"); // the staged file that cannot be deleted
    QTest::addColumn<QString>("markAt"); // the step from whose beginning on it cannot
    QTest::addColumn<QString>("said"); // how the one message begins
    const QString repository = QStringLiteral("wp-content/plugins/wfm-plugin/.git/config");
    const QString leftovers
        = QStringLiteral("Error - Unable to remove the development files from the staged site: ");
    QTest::newRow("export, a plug-in's repository")
        << "export" << repository << "purge" << leftovers;
    QTest::newRow("deployment, a plug-in's repository")
        << "deploy" << repository << "purge" << leftovers;
    QTest::newRow("database-only deployment, wp-config.php")
        << "database only" << QStringLiteral("wp-config.php") << "purge configuration"
        << QStringLiteral("Error - Unable to remove wp-config.php from the staged site, so "
                          "nothing was deployed: ");
}

void TestDeployOperations::leftoverThatStaysStopsTheRoad()
{
    QFETCH(QString, road);
    QFETCH(QString, relative);
    QFETCH(QString, markAt);
    QFETCH(QString, said);
    const QString plugin = m_local + QStringLiteral("/wp-content/plugins/wfm-plugin");
    const auto removePlugin = qScopeGuard([&] { QDir(plugin).removeRecursively(); });
    QVERIFY(testsupport::writeFile(plugin + QStringLiteral("/wfm-plugin.php"), "<?php\n"));
    QVERIFY(testsupport::writeFile(plugin + QStringLiteral("/.git/HEAD"), "ref: main\n"));
    QVERIFY(testsupport::writeFile(plugin + QStringLiteral("/.git/config"), "[core]\n"));

    // Past the purge, the copy's files are scrubbed: a road that went on would pack or upload
    // the file once it can be moved again.
    const QByteArray step = markAt.toUtf8();
    testsupport::StagedMark::arm(m_temp.path(), relative, step.constData(), "scrub dump");
    const auto disarm = qScopeGuard([] { testsupport::StagedMark::disarm(); });
    m_dialogs->whileTelling([] { testsupport::StagedMark::lift(); });

    ui::winWizard &w = *m_wizard;
    if (road == QLatin1String("export")) {
        const QString archive = m_out + QStringLiteral("/leftover-wfm.zip");
        const auto removeArchive = qScopeGuard([&] { QFile::remove(archive); });
        QVERIFY(exportTo(archive));
        QVERIFY(testsupport::StagedMark::marked());
        QCOMPARE(m_dialogs->messages().size(), 1);
        QVERIFY2(m_dialogs->messages().first().startsWith(said),
                 qPrintable(m_dialogs->messages().first()));
        QVERIFY(w.infExportingDone()->isHidden());
        QVERIFY(w.pbExportDone()->isEnabled());
        QVERIFY(!QFileInfo::exists(archive));
        QVERIFY(!runtimeLogHas(
            RuntimeAction::SiteExported(m_local, QStringLiteral("live.example"), archive)));
    } else {
        LiveSite live;
        QVERIFY2(live.create(), qPrintable(live.errorText()));
        fetchDetails(live);
        stageDeploy(live, road == QLatin1String("database only"));
        const QByteArray liveConfig
            = testsupport::readFile(live.root() + QStringLiteral("/wp-config.php"));
        QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);
        QSignalSpy cancelled(w.WPDeploy1(), &ui::DeployContainer::Cancelled);
        m_ops.OpDirectDeploy(w);
        QVERIFY(testsupport::StagedMark::marked());
        QCOMPARE(m_dialogs->messages().size(), 1);
        QVERIFY2(m_dialogs->messages().first().startsWith(said),
                 qPrintable(m_dialogs->messages().first()));
        deploymentStopped(live, deployed, cancelled);
        QVERIFY(w.WPDeploy1()->CancelXfer());
        // The live site as it was: its own configuration, no plug-in.
        QCOMPARE(testsupport::readFile(live.root() + QStringLiteral("/wp-config.php")), liveConfig);
        QVERIFY(!QFileInfo::exists(live.root() + QStringLiteral("/wp-content/plugins/wfm-plugin")));
    }
    nothingStagedLeft();
}

namespace {

// Another account moves a folder of a deep chain in the local site elsewhere while a search is
// at the chain's bottom, from the beginning of a step of the road on (or from the start).
struct SearchCut
{
    static inline QString bottom;
    static inline QString tenth;
    static inline QString away;
    static inline QByteArray armAt;
    static inline std::unique_ptr<trees::WhenOpened> when;
    static inline std::atomic<bool> moved = false;

    static void arm()
    {
        when = std::make_unique<trees::WhenOpened>(bottom, [] {
            moved = ::rename(QFile::encodeName(tenth).constData(),
                             QFile::encodeName(away).constData())
                == 0;
        });
    }
    static void atStep(const char *name, bool ending)
    {
        if (!ending && !when && armAt == name)
            arm();
    }
};

} // namespace

// The local site's wp-config.php lies in a sub-folder, listed after a chain of folders deeper
// than a search holds open (here with 400 descriptors: 100 folders); while the search is at its
// bottom, another account moves a folder of the chain elsewhere. The search cannot vouch for
// the rest of the site, so it is no site without wp-config.php: the road stops and says why,
// rather than sending the site without its database.
void TestDeployOperations::searchThatCannotFinishStopsTheRoad_data()
{
    QTest::addColumn<QString>("road"); // "export", "deploy", "database only"
    QTest::addColumn<QString>("armAt"); // the step from which on the folder is moved; "" at once
    // The search of the local site for its configuration, once the copy is staged and purged.
    QTest::newRow("export") << "export"
                            << "purge";
    QTest::newRow("deployment") << "deploy"
                                << "purge";
    // The staging of a database-only deployment searches for it first.
    QTest::newRow("database-only deployment") << "database only" << QString();
}

void TestDeployOperations::searchThatCannotFinishStopsTheRoad()
{
    QFETCH(QString, road);
    QFETCH(QString, armAt);
    {
        const trees::WhenOpened probe(m_temp.path(), [] {});
        if (!probe.watching())
            QSKIP("fanotify is not open to this test");
    }
    struct rlimit was;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max < 400)
        QSKIP("needs 400 descriptors");
    struct rlimit fewer = was;
    fewer.rlim_cur = 400;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &fewer), 0);
    const QString config = m_local + QStringLiteral("/wp-config.php");
    const QString below = m_local + QStringLiteral("/wp/wp-config.php");
    QTemporaryDir away;
    const auto restore = qScopeGuard([&] {
        util::RoadStep::setWatcher(nullptr);
        SearchCut::when.reset();
        ::setrlimit(RLIMIT_NOFILE, &was);
        QFile::rename(below, config);
        QDir(m_local + QStringLiteral("/wp")).removeRecursively();
        QDir(m_local + QStringLiteral("/a")).removeRecursively();
    });
    QVERIFY(QDir().mkpath(m_local + QStringLiteral("/wp")));
    QVERIFY(QFile::rename(config, below));
    QVERIFY(trees::makeDeep(
        m_local + QStringLiteral("/a"), 150, [](int level) { return 'd' + std::to_string(level); },
        false));
    SearchCut::bottom = m_local + QStringLiteral("/a");
    for (int level = 1; level <= 150; ++level)
        SearchCut::bottom += QStringLiteral("/d%1").arg(level);
    SearchCut::tenth = SearchCut::bottom.section(QLatin1Char('/'), 0, -141);
    QVERIFY(SearchCut::tenth.endsWith(QLatin1String("/d10")));
    SearchCut::away = away.path() + QStringLiteral("/d10");
    SearchCut::moved = false;
    SearchCut::armAt = armAt.toUtf8();
    if (armAt.isEmpty())
        SearchCut::arm();
    else
        util::RoadStep::setWatcher(&SearchCut::atStep);
    const QString reason = QStringLiteral("Error - Unable to find the site's wp-config.php: the "
                                          "search could not finish: ")
        + SearchCut::tenth + QStringLiteral(" was moved while it was searched.");
    const QString said = reason.left(263);

    ui::winWizard &w = *m_wizard;
    if (road == QLatin1String("export")) {
        const QString archive = m_out + QStringLiteral("/cut-wfm.zip");
        const auto removeArchive = qScopeGuard([&] { QFile::remove(archive); });
        QVERIFY(exportTo(archive));
        QVERIFY(SearchCut::when && SearchCut::when->ran() && SearchCut::moved);
        QCOMPARE(m_dialogs->messages(), QStringList { said });
        QVERIFY(w.infExportingDone()->isHidden());
        QVERIFY(!QFileInfo::exists(archive));
    } else {
        LiveSite live;
        QVERIFY2(live.create(), qPrintable(live.errorText()));
        fetchDetails(live);
        stageDeploy(live, road == QLatin1String("database only"));
        QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);
        QSignalSpy cancelled(w.WPDeploy1(), &ui::DeployContainer::Cancelled);
        m_ops.OpDirectDeploy(w);
        QVERIFY(SearchCut::when && SearchCut::when->ran() && SearchCut::moved);
        QCOMPARE(m_dialogs->messages(), QStringList { said });
        deploymentStopped(live, deployed, cancelled);
    }
    nothingStagedLeft();
}

// The staged copy's root is there but cannot be listed when the development files are purged
// from it: what it holds is not known, so the road stops with one message rather than pack or
// upload the project files it keeps.
void TestDeployOperations::stagedRootThatCannotBeListedStopsTheRoad_data()
{
    QTest::addColumn<QString>("road"); // "export", "deploy"
    QTest::newRow("export") << "export";
    QTest::newRow("deployment") << "deploy";
}

void TestDeployOperations::stagedRootThatCannotBeListedStopsTheRoad()
{
    QFETCH(QString, road);
    {
        const trees::WhenOpened probe(m_temp.path(), [] {});
        if (!probe.watching())
            QSKIP("fanotify is not open to this test");
    }
    // The staged copy's root refuses its first open from the beginning of the purge on.
    const trees::DenyAtStep deny("purge", false, [] {
        return operations::CurrentSite::get() ? operations::CurrentSite::get()->Folder : QString();
    });
    const auto said = [&deny]() -> QString {
        return QStringLiteral("Error - ")
            + QString(
                  QStringLiteral("Unable to remove the development files from the staged site: ")
                  + deny.folder() + QStringLiteral(" could not be read (")
                  + QString::fromLocal8Bit(strerror(EPERM)) + QStringLiteral(")."))
                  .left(255);
    };

    ui::winWizard &w = *m_wizard;
    if (road == QLatin1String("export")) {
        const QString archive = m_out + QStringLiteral("/unlisted-wfm.zip");
        const auto removeArchive = qScopeGuard([&] { QFile::remove(archive); });
        QVERIFY(exportTo(archive));
        QVERIFY(deny.denied());
        QCOMPARE(m_dialogs->messages(), QStringList { said() });
        QVERIFY(w.infExportingDone()->isHidden());
        QVERIFY(!QFileInfo::exists(archive));
    } else {
        LiveSite live;
        QVERIFY2(live.create(), qPrintable(live.errorText()));
        fetchDetails(live);
        stageDeploy(live, false);
        QSignalSpy deployed(w.WPDeploy1(), &ui::DeployContainer::Deployed);
        QSignalSpy cancelled(w.WPDeploy1(), &ui::DeployContainer::Cancelled);
        m_ops.OpDirectDeploy(w);
        QVERIFY(deny.denied());
        QCOMPARE(m_dialogs->messages(), QStringList { said() });
        deploymentStopped(live, deployed, cancelled);
        QVERIFY(!QFileInfo::exists(live.root() + QStringLiteral("/nbproject")));
    }
    nothingStagedLeft();
}

QTEST_MAIN(TestDeployOperations)
#include "TestDeployOperations.moc"
