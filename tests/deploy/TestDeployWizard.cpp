// Export and deployment driven through the wizard's own pages and buttons, with the page flow's
// handlers calling this subsystem through the deploy hooks Deployment::install puts in place.
#include "LiveSite.h"
#include "LocalSite.h"
#include "support/WhenModal.h"

#include "deploy/Deployment.h"
#include "deploy/InputCredentials.h"
#include "deploy/TrustedCertificates.h"
#include "deploy/WPDeploy.h"
#include "site/RuntimeAction.h"
#include "support/MariaDb.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/ui/ListBox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalBlocker>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class TestDeployWizard : public QObject
{
    Q_OBJECT

public:
    explicit TestDeployWizard(bool liveTestSiteResolves)
        : m_liveTestSiteResolves(liveTestSiteResolves)
    { }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void exportThroughTheScrubPage();
    void deployDatabaseOnly();
    void deployToTheLiveTestSiteByItsName();

private:
    bool m_liveTestSiteResolves = false;
    // The main menu, then page 17 with the local site chosen and the export-as name typed.
    void toExportPage(const QString &exportAs);

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::shared_ptr<testsupport::FakeXAMPP> m_xampp;
    std::unique_ptr<testsupport::MariaDb> m_db;
    std::unique_ptr<LocalSite> m_site;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<wizard::WizardWindow> m_w;
    QTemporaryDir m_out;
};

void TestDeployWizard::initTestCase()
{
    if (!testsupport::haveStack())
        QSKIP("needs the stack");
    // The shared stack's drive root; the registry gets the local site in memory only.
    m_env = std::make_unique<testsupport::WizardTestEnv>(false);
    m_xampp = std::make_shared<testsupport::FakeXAMPP>();
    m_xampp->running = true;
    Common::myXAMPP = m_xampp;
    m_db = std::make_unique<testsupport::MariaDb>();
    QVERIFY(m_db->isOpen());
    deploy::TrustedCertificates::add(LiveSite::stackCertificate());

    m_site = std::make_unique<LocalSite>(*m_db);
    QVERIFY2(m_site->create(), qPrintable(m_site->errorText()));
    m_env->app->Sites[m_site->name().toStdString()]
        = OrderedJson { { "siteName", m_site->name().toStdString() },
                        { "sitePath", m_site->root().toStdString() },
                        { "ipAddress", "127.0.0.1" } };

    deploy::Deployment::install();
    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
    m_w->show();
}

void TestDeployWizard::cleanupTestCase()
{
    if (!m_env)
        return;
    m_w.reset();
    m_env->app->Sites.erase(m_site->name().toStdString());
    m_site.reset();
    m_db.reset();
    m_env.reset();
    deploy::TrustedCertificates::clear();
}

void TestDeployWizard::init()
{
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestDeployWizard::cleanup()
{
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QVERIFY(!operations::CurrentSite::get());
    QCOMPARE(m_site->option(QStringLiteral("blog_public")), QStringLiteral("0"));
    m_dialogs.reset();
}

void TestDeployWizard::toExportPage(const QString &exportAs)
{
    m_w->showPage(2);
    m_w->cmbExportWebsites()->setCurrentText(m_site->name());
    QCOMPARE(m_w->txtExportSiteName()->text(), m_site->name().chopped(5) + QStringLiteral(".com"));
    {
        // A live site of the test's own lives in a folder of the stack's web root, which the
        // field's domain filter would not let through as typed.
        const QSignalBlocker raw(m_w->txtExportSiteName());
        m_w->txtExportSiteName()->setText(exportAs);
    }
    m_w->showPage(17);
}

void TestDeployWizard::exportThroughTheScrubPage()
{
    toExportPage(QStringLiteral("live.example"));
    m_w->pbExportNext()->click();
    QCOMPARE(m_w->currentPage(), 18);
    m_w->txtDocRoot()->setText(QStringLiteral("/srv/www/live.example"));
    m_w->pbExportDetailNext()->click();
    QCOMPARE(m_w->currentPage(), 24);
    m_w->txtExportFolder()->setPlainText(m_out.path() + u'/');
    m_w->txtExportFile()->setText(QStringLiteral("wizard-export"));
    m_w->chkExportScrubOptions()->setChecked(true);

    m_w->pbExport()->click();
    QCOMPARE(m_w->currentPage(), 13);
    QVERIFY(m_w->ppWiz()->isEnabled());
    QVERIFY(m_w->listScrubs()->topLevelItemCount() > 0);

    m_w->pbScrubNext()->click();
    QCOMPARE(m_w->currentPage(), 19);
    QVERIFY(m_w->pbExportDone()->isEnabled());
    const QString archive = m_out.path() + QStringLiteral("/wizard-export.zip");
    QVERIFY(QFileInfo(archive).size() > 1000000);
    QCOMPARE(m_env->app->last_ui_event,
             RuntimeAction::SiteExported(m_site->root(), QStringLiteral("live.example"), archive));

    m_w->pbExportDone()->click();
    QCOMPARE(m_w->currentPage(), 22);
    QCOMPARE(m_w->lblOutputFolder()->text(), archive);
}

void TestDeployWizard::deployDatabaseOnly()
{
    LiveSite live;
    QVERIFY2(live.create(), qPrintable(live.errorText()));
    toExportPage(live.domain());

    // Choosing direct deployment asks for the live site's login.
    deploy::InputCredentials *dialog = deploy::InputCredentials::instance();
    whenModal(dialog, [&] {
        dialog->txtUsername()->setText(live.adminUser());
        dialog->txtPassword()->setText(live.adminPassword());
        dialog->pbOK()->click();
    });
    m_w->radioToServer()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!deploy::InputCredentials::requestPending(), 60000);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QVERIFY(m_w->radioToServer()->isChecked());
    QCOMPARE(m_w->XferURL, live.endpoint(true));

    m_w->pbExportNext()->click();
    QCOMPARE(m_w->currentPage(), 26);
    m_w->chkDBOnly()->setChecked(true);
    m_w->pbExportNextXfer()->click();
    QCOMPARE(m_w->currentPage(), 27);
    // The transfer has ended: the page's Next leads on, its Cancel is done.
    QVERIFY(m_w->pbXferNext()->isEnabled());
    QVERIFY(!m_w->pbXferCancel()->isEnabled());
    QCOMPARE(m_w->WPDeploy1()->y(), 260);
    QCOMPARE(deploy::Deployment::control(m_w.get())->lblLoadingDB()->text(),
             QStringLiteral("Finished deploying. Click next to continue."));
    QCOMPARE(live.rows(QStringLiteral(
                 "SELECT option_value FROM wp_options WHERE option_name = 'blogname'")),
             QStringList({ m_site->blogName() }));
    QCOMPARE(m_env->app->last_ui_event, RuntimeAction::SiteDeployed(m_site->root(), live.domain()));

    m_w->pbXferNext()->click();
    QCOMPARE(m_w->currentPage(), 15);
    QCOMPARE(m_w->lblLink()->text(), QStringLiteral("http://") + live.domain());
    QCOMPARE(m_w->WPDeploy1()->y(), 600);
}

namespace {

// Runs a database tool of the stack's MariaDB with the dump file as its output or input.
bool databaseTool(const QString &tool, const QString &file, bool output)
{
    QProcess p;
    if (output)
        p.setStandardOutputFile(file);
    else
        p.setStandardInputFile(file);
    p.start(tool,
            testsupport::MariaDb::adminClientOptions()
                + QStringList { QStringLiteral("--socket=/run/mysqld/mysqld.sock"),
                                QStringLiteral("live_wp") });
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

} // namespace

// What a user does after reading the README: export "As" live.test, log in with the
// administrator's login of live/admin.json, agree to plain http for it, deploy. The stack's live
// test site gets its database back afterwards, for the other tests.
void TestDeployWizard::deployToTheLiveTestSiteByItsName()
{
    if (!m_liveTestSiteResolves)
        QSKIP("live.test does not resolve here (needs root for a hosts file of the test's own)");
    const QJsonObject admin
        = QJsonDocument::fromJson(testsupport::readFile(testsupport::stackFolder()
                                                        + QStringLiteral("/live/admin.json")))
              .object();
    const QString dump = m_out.path() + QStringLiteral("/live_wp.sql");
    QVERIFY(databaseTool(QStringLiteral("mariadb-dump"), dump, true));
    struct Restore
    {
        QString dump;
        ~Restore() { databaseTool(QStringLiteral("mariadb"), dump, false); }
    } restore { dump };

    m_w->showPage(2);
    m_w->cmbExportWebsites()->setCurrentText(m_site->name());
    m_w->txtExportSiteName()->clear();
    QTest::keyClicks(m_w->txtExportSiteName(), QStringLiteral("live.test"));
    QCOMPARE(m_w->txtExportSiteName()->text(), QStringLiteral("live.test"));
    m_w->showPage(17);

    deploy::InputCredentials *dialog = deploy::InputCredentials::instance();
    whenModal(dialog, [&] {
        dialog->txtUsername()->setText(admin.value(QStringLiteral("user")).toString());
        dialog->txtPassword()->setText(admin.value(QStringLiteral("password")).toString());
        dialog->pbOK()->click();
    });
    m_dialogs->answerYes(); // plain http, for this site on this machine
    m_w->radioToServer()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!deploy::InputCredentials::requestPending(), 60000);
    QVERIFY2(m_dialogs->messages().isEmpty(), qPrintable(m_dialogs->messages().join('\n')));
    QCOMPARE(m_dialogs->questions().size(), 1);
    QVERIFY(m_w->radioToServer()->isChecked());
    QCOMPARE(m_w->XferURL, QStringLiteral("http://live.test/xmlrpc.php"));

    m_w->pbExportNext()->click();
    QCOMPARE(m_w->currentPage(), 26);
    m_w->chkDBOnly()->setChecked(true);
    m_w->pbExportNextXfer()->click();
    QCOMPARE(m_w->currentPage(), 27);
    QCOMPARE(m_dialogs->questions().size(), 1); // agreed once for the site
    QCOMPARE(deploy::Deployment::control(m_w.get())->lblLoadingDB()->text(),
             QStringLiteral("Finished deploying. Click next to continue."));
    QCOMPARE(m_db->rows(QStringLiteral("SELECT option_value FROM live_wp.wp_options WHERE "
                                       "option_name IN ('blogname', 'home') ORDER BY option_name")),
             QStringList({ m_site->blogName(), QStringLiteral("http://live.test") }));
    m_w->pbXferNext()->click();
    QCOMPARE(m_w->currentPage(), 15);
    QCOMPARE(m_w->lblLink()->text(), QStringLiteral("http://live.test"));
}

// live.test resolves as on a user's machine, through the hosts line the stack's set-up wrote, but
// in a hosts file of the test's own: bound over /etc/hosts in a mount namespace of this process
// alone (the machine's file is never touched). Done before any thread exists.
// The bound file holds the machine's own lines first, so localhost still resolves.
static bool resolveLiveTestSite()
{
    const QByteArray hosts = qgetenv("WRENFIELDMOOR_HOSTS_FILE");
    if (geteuid() != 0 || hosts.isEmpty() || access(hosts.constData(), R_OK) != 0)
        return false;
    QFile machine(QStringLiteral("/etc/hosts"));
    QFile stack(QString::fromLocal8Bit(hosts));
    if (!machine.open(QIODevice::ReadOnly) || !stack.open(QIODevice::ReadOnly))
        return false;
    static QTemporaryFile joined;
    if (!joined.open())
        return false;
    joined.write(machine.readAll() + "\n" + stack.readAll());
    joined.close();
    const QByteArray bound = QFile::encodeName(joined.fileName());
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount(bound.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

int main(int argc, char **argv)
{
    const bool resolves = resolveLiveTestSite();
    QApplication app(argc, argv);
    TestDeployWizard test(resolves);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestDeployWizard.moc"
