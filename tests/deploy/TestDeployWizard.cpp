// Export and deployment driven through the wizard's own pages and buttons, with the page flow's
// handlers calling this subsystem through the deploy hooks Deployment::install puts in place.
#include "LiveSite.h"
#include "LocalSite.h"
#include "WhenModal.h"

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

#include <QSignalBlocker>
#include <QtTest>

class TestDeployWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void exportThroughTheScrubPage();
    void deployDatabaseOnly();

private:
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

QTEST_MAIN(TestDeployWizard)
#include "TestDeployWizard.moc"
