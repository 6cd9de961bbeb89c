// Sources the site model cannot stage: the create and copy operations stop with the reason,
// bring the user back to the input page and leave no site registered.
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/ui/winWait.h"

#include <QtTest>

class TestSiteOperationFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void createFromABlueprintWithoutSite();
    void copyOfASourceWithoutSite_data();
    void copyOfASourceWithoutSite();

private:
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<wizard::WizardWindow> m_w;
};

static const char *NoIndex = "Error - Unable to locate main index.php, index.htm, index.html, or "
                             "index.shtml in the site archive.";

// Each test function gets a fresh environment with the fake XAMPP marked as running, and the
// scripted dialogs are set up before the window opens.
void TestSiteOperationFailures::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_env->installFakeXAMPP()->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_w = std::make_unique<wizard::WizardWindow>();
    m_w->open();
}

// Tears down in the reverse of init's order, so the window goes before the dialogs and the
// environment.
void TestSiteOperationFailures::cleanup()
{
    m_w.reset();
    m_dialogs.reset();
    m_env.reset();
}

void TestSiteOperationFailures::createFromABlueprintWithoutSite()
{
    // This blueprint holds only readme.txt and no index file, so staging it must fail with
    // NoIndex.
    const QString blueprint = m_env->app->XAMPPFolder + QStringLiteral("/blueprints/Empty");
    QVERIFY(testsupport::writeFile(blueprint + QStringLiteral("/readme.txt"), "no site"));
    wizard::WizardWindow &w = *m_w;
    w.showPage(3);
    w.showPage(2);
    // From page 2 with the default choice, Next leads to the create page, page 3.
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), 3);
    w.cmbVersions()->setEditText(QStringLiteral("Empty"));
    w.txtCreateSiteName()->setText(QStringLiteral("blog"));
    w.pbCreateSite()->click();
    // Exactly one box is shown, and it carries the staging reason word for word.
    QCOMPARE(m_dialogs->messages(), QStringList { QLatin1String(NoIndex) });
    QCOMPARE(w.currentPage(), 3);
    // After the failure there is no current site, no site is registered, and the window is no
    // longer busy.
    QVERIFY(!operations::CurrentSite::get());
    QVERIFY(m_env->app->Sites.empty());
    QVERIFY(!w.isBusy());
}

void TestSiteOperationFailures::copyOfASourceWithoutSite_data()
{
    // The copy must fail the same way whether or not scrub options are chosen.
    QTest::addColumn<bool>("scrubOptions");
    QTest::newRow("copy") << false;
    QTest::newRow("copy with scrub options") << true;
}

void TestSiteOperationFailures::copyOfASourceWithoutSite()
{
    QFETCH(bool, scrubOptions);
    const QString source = m_env->app->Documents + QStringLiteral("/broken.test");
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/readme.txt"), "no site"));
    // The source is registered so that it is the only row in the site list, which is why index 0
    // selects it.
    m_env->app->Sites["broken.test"]
        = testsupport::WizardTestEnv::record(QStringLiteral("broken.test"), source);
    wizard::WizardWindow &w = *m_w;
    w.showPage(3);
    w.showPage(2);
    w.radioRemove()->setChecked(true);
    w.pbSimplyNext()->click();
    w.listListSites()->setListIndex(0);
    w.pbListSitesAction()->click();
    QCOMPARE(w.currentPage(), 12);
    w.chkCopyScrubOptions()->setChecked(scrubOptions);
    w.pbCopyNext()->click();
    QCOMPARE(m_dialogs->messages(), QStringList { QLatin1String(NoIndex) });
    QCOMPARE(w.currentPage(), 12);
    // The wizard is usable again: it is enabled, the wait window is hidden and no scrubs are
    // listed.
    QVERIFY(w.ppWiz()->isEnabled());
    QVERIFY(!ui::winWait::instance()->isVisible());
    QCOMPARE(w.listScrubs()->rowCount(), 0);
    QVERIFY(!operations::CurrentSite::get());
    // Only the source's own record remains, and its file is untouched.
    QCOMPARE(m_env->app->Sites.size(), size_t(1));
    QVERIFY(QFileInfo::exists(source + QStringLiteral("/readme.txt")));
}

QTEST_MAIN(TestSiteOperationFailures)
#include "TestSiteOperationFailures.moc"
