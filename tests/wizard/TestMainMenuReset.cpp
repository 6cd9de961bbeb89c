// The main-menu reset: every road back to its starting state, by registry content, suffix,
// blueprint folder and websites folder.
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"

#include <QtTest>

using testsupport::RecordingWizard;

// Each slot opens a fresh RecordingWizard over the environment built in init, then checks the main
// menu's controls either right after open or after page 2 has been entered again from another
// page.
class TestMainMenuReset : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyRegistry();
    void registryWithTwoSites();
    void everyRoadBackToItsDefaults();
    void noSuffixGivesTheFullExampleName();
    void blueprintFolder();
    void missingOrEmptyBlueprintFolder();
    void deletedWebsitesFolderFallsBackToTheDesktop();
    void stagingAndCurrentSiteCleared();

private:
    // Built anew before every test function and destroyed after it, so sites, folders and
    // preferences set by one slot never reach the next.
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    // The folder whose entries fill cmbVersions. It is built from the current environment's
    // XAMPPFolder, so it is only usable while m_env exists.
    QString blueprints() const { return m_env->app->XAMPPFolder + QStringLiteral("/blueprints"); }
};

void TestMainMenuReset::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    // With the fake services reported as running, open() lands on page 2, the main menu, so every
    // test starts where the reset has already run once.
    m_env->installFakeXAMPP()->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void TestMainMenuReset::cleanup()
{
    // Released in the reverse of init's order: dialogs first, then the environment.
    m_dialogs.reset();
    m_env.reset();
}

// With no sites, every road that needs an existing site is disabled. Create and Import are checked
// together, so they sit in separate radio groups. The export combo stays empty, which leaves both
// export name fields blank and Next disabled.
void TestMainMenuReset::emptyRegistry()
{
    RecordingWizard w;
    w.open();
    QVERIFY(w.radioCreate()->isChecked());
    QVERIFY(!w.radioRemove()->isEnabled());
    QVERIFY(!w.radioAlias()->isEnabled());
    QVERIFY(!w.pbSites()->isEnabled());
    QVERIFY(w.radioImport()->isChecked());
    QVERIFY(!w.radioExport()->isEnabled());
    QVERIFY(!w.radioShare()->isEnabled());
    QVERIFY(w.radioImport()->isEnabled());
    QCOMPARE(w.cmbExportWebsites()->count(), 0);
    QCOMPARE(w.txtExportSiteName()->text(), QString());
    QCOMPARE(w.txtExportFile()->text(), QString());
    QVERIFY(!w.pbExportNext()->isEnabled());
}

void TestMainMenuReset::registryWithTwoSites()
{
    // Neither site folder is created, so what the menu shows here comes from the registry entries
    // alone.
    m_env->app->Sites[std::string("alpha.test")] = testsupport::WizardTestEnv::record(
        QStringLiteral("alpha.test"), QStringLiteral("/nowhere/a"));
    m_env->app->Sites[std::string("beta.test")] = testsupport::WizardTestEnv::record(
        QStringLiteral("beta.test"), QStringLiteral("/nowhere/b"));
    RecordingWizard w;
    w.open();
    QVERIFY(w.radioRemove()->isEnabled());
    QVERIFY(w.radioAlias()->isEnabled());
    QVERIFY(w.pbSites()->isEnabled());
    // alpha.test is listed first and selected. Its export name is alpha.com, the .test part
    // replaced by .com, and the archive name adds .zip to give alpha.com.zip.
    QCOMPARE(w.cmbExportWebsites()->count(), 2);
    QCOMPARE(w.cmbExportWebsites()->itemText(0), QStringLiteral("alpha.test"));
    QCOMPARE(w.cmbExportWebsites()->itemText(1), QStringLiteral("beta.test"));
    QCOMPARE(w.cmbExportWebsites()->currentIndex(), 0);
    QCOMPARE(w.txtExportSiteName()->text(), QStringLiteral("alpha.com"));
    QCOMPARE(w.txtExportFile()->text(), QStringLiteral("alpha.com.zip"));
    QVERIFY(w.pbExportNext()->isEnabled());
    // Once sites exist, Export becomes the checked default of its group in place of Import, and
    // Share is still left unchecked.
    QVERIFY(w.radioExport()->isChecked());
    QVERIFY(w.radioExport()->isEnabled() && w.radioShare()->isEnabled()
            && w.radioImport()->isEnabled());
    QVERIFY(!w.radioShare()->isChecked());

    // A site removed meanwhile: the next entry follows the registry.
    m_env->app->Sites.erase("alpha.test");
    // The detour through page 3 makes the return to page 2 a fresh entry, which refills the combo
    // from the registry. One entry is left, so beta.test's export name, beta.com, is shown.
    w.showPage(3);
    w.showPage(2);
    QCOMPARE(w.cmbExportWebsites()->count(), 1);
    QCOMPARE(w.txtExportSiteName()->text(), QStringLiteral("beta.com"));
}

// Sets controls on every road to non-default values, re-enters the main menu, and checks that each
// control is back at its default. The reset itself must raise no dialog.
void TestMainMenuReset::everyRoadBackToItsDefaults()
{
    RecordingWizard w;
    w.open();
    // Read after open, because open can move Documents (see the desktop fallback test). Every
    // default root below is built under this value.
    const QString sites = m_env->app->Documents;
    // A user's earlier visit to every road.
    w.radioStopRestart()->setChecked(true);
    w.radioToServer()->setChecked(true);
    for (QCheckBox *box :
         { w.chkExportScrubOptions(), w.chkFetchDetails(), w.chkExportScrubOptionsXfer(),
           w.chkDBOnly(), w.chkImportScrubOptions(), w.chkMultiSite() })
        box->setChecked(true);
    for (QCheckBox *box : { w.chkPublic(), w.chkPublicXfer() })
        box->setChecked(false);
    w.txtDBName()->setText(QStringLiteral("live"));
    w.txtDBHost()->setText(QStringLiteral("db.example.com"));
    w.txtDocRoot()->setText(QStringLiteral("/var/www"));
    w.txtImportZIP()->setText(QStringLiteral("/x.zip"));
    w.listScrubs()->addRow(
        { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Database") });
    // Puts the deploy panel at its shown position. The reset must park it again at
    // deployParkedTop.
    w.WPDeploy1()->move(w.WPDeploy1()->x(), ui::winWizard::deployShownTop);
    w.pbXferCancel()->setEnabled(false);
    w.pbXferNext()->setEnabled(true);
    // updateNext picks the page that a successful start's Next leads to. The reset brings it back
    // to 2, the main menu.
    w.updateNext = 25;
    w.txtCreateSiteName()->setText(QStringLiteral("other"));
    // Clears what has been recorded so far, so the last check sees only dialogs raised during the
    // reset.
    m_dialogs->clear();

    w.showPage(3);
    w.showPage(2);

    QVERIFY(w.radioCreate()->isChecked());
    QVERIFY(!w.radioStopRestart()->isChecked());
    QVERIFY(w.radioToZIP()->isChecked());
    for (QCheckBox *box :
         { w.chkExportScrubOptions(), w.chkFetchDetails(), w.chkExportScrubOptionsXfer(),
           w.chkDBOnly(), w.chkImportScrubOptions(), w.chkMultiSite() })
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    // The public and purge boxes default to checked, the opposite of the boxes checked just above.
    for (QCheckBox *box : { w.chkPublic(), w.chkPublicXfer(), w.chkPurge(), w.chkPurgeXfer() })
        QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    QCOMPARE(w.txtDBName()->text(), QString());
    QCOMPARE(w.txtDBHost()->text(), QStringLiteral("localhost"));
    QCOMPARE(w.txtDocRoot()->text(), QString());
    QCOMPARE(w.txtImportZIP()->text(), QString());
    // Import's Next stays disabled while no ZIP has been chosen.
    QVERIFY(!w.pbImportNext()->isEnabled());
    QCOMPARE(w.listScrubs()->rowCount(), 0);
    QCOMPARE(w.WPDeploy1()->y(), ui::winWizard::deployParkedTop);
    QVERIFY(w.pbXferCancel()->isEnabled());
    QVERIFY(!w.pbXferNext()->isEnabled());
    QCOMPARE(w.updateNext, 2);
    // The example name is mysite, and the root appends the environment's suffix: Documents plus
    // /mysite.test/.
    QCOMPARE(w.txtCreateSiteName()->text(), QStringLiteral("mysite"));
    QCOMPARE(w.txtCreateSiteRoot()->toPlainText(), sites + QStringLiteral("/mysite.test/"));
    QVERIFY(w.pbCreateSite()->isEnabled());
    QCOMPARE(w.txtImportSiteName()->text(), QStringLiteral("mysite"));
    QCOMPARE(w.txtImportRoot()->toPlainText(), sites + QStringLiteral("/mysite.test/"));
    QCOMPARE(w.txtExportFolder()->toPlainText(), sites + QLatin1Char('/'));
    QCOMPARE(w.lblLink()->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(w.lblShare()->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(w.lblOutputFolder()->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(m_dialogs->entries().isEmpty());
}

// When the development suffix is cleared, the example name carries the whole mysite.test instead
// of mysite, while the root stays Documents/mysite.test/ as in the suffixed case.
void TestMainMenuReset::noSuffixGivesTheFullExampleName()
{
    m_env->app->dev.clear();
    RecordingWizard w;
    w.open();
    QCOMPARE(w.txtCreateSiteName()->text(), QStringLiteral("mysite.test"));
    QCOMPARE(w.txtImportSiteName()->text(), QStringLiteral("mysite.test"));
    QCOMPARE(w.txtCreateSiteRoot()->toPlainText(),
             m_env->app->Documents + QStringLiteral("/mysite.test/"));
}

void TestMainMenuReset::blueprintFolder()
{
    QDir dir(blueprints());
    for (const char *folder : { "Starter", "Themes.zip", "__MACOSX" })
        QVERIFY(dir.mkpath(QLatin1String(folder)));
    for (const char *file :
         { "wordpress-5.3.zip", "WordPress-4.9.zip", "Legacy.ZIP", "readme.txt", ".DS_Store" })
        QVERIFY(testsupport::writeFile(dir.filePath(QLatin1String(file)), "x"));
    RecordingWizard w;
    w.open();
    QStringList rows;
    for (int i = 0; i < w.cmbVersions()->count(); ++i)
        rows << w.cmbVersions()->itemText(i);
    // The expected list runs in reverse alphabetical order, ignoring case. The lowercase wordpress
    // file is shown as WordPress. Folders are kept, even one named Themes.zip, while readme.txt,
    // .DS_Store and __MACOSX are left out.
    QCOMPARE(rows,
             QStringList({ "WordPress-5.3.zip", "WordPress-4.9.zip", "Themes.zip", "Starter",
                           "Legacy.ZIP" }));
    QCOMPARE(w.cmbVersions()->currentText(), QStringLiteral("WordPress-5.3.zip"));
    // The chosen blueprint keeps the file's name as it is on disk, lowercase, not the
    // capitalisation shown in the combo.
    QCOMPARE(w.chosenBlueprint(), QStringLiteral("wordpress-5.3.zip"));

    // Read anew at every entry.
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("zzz.zip")), "x"));
    // The new file sorts ahead of every other entry. Seeing it first after the return proves the
    // folder is read again on each entry.
    w.showPage(3);
    w.showPage(2);
    QCOMPARE(w.cmbVersions()->itemText(0), QStringLiteral("zzz.zip"));
}

void TestMainMenuReset::missingOrEmptyBlueprintFolder()
{
    QDir(blueprints()).removeRecursively();
    RecordingWizard w;
    w.open();
    // A missing folder gives an empty combo with nothing selected, index -1.
    QCOMPARE(w.cmbVersions()->count(), 0);
    QCOMPARE(w.cmbVersions()->currentIndex(), -1);
    // The later steps still ran.
    QCOMPARE(w.txtCreateSiteName()->text(), QStringLiteral("mysite"));
    QCOMPARE(w.updateNext, 2);

    // A folder holding only a text file lists nothing either, and the current text is empty
    // instead of being left from an earlier fill.
    QVERIFY(QDir().mkpath(blueprints()));
    QVERIFY(testsupport::writeFile(blueprints() + QStringLiteral("/notes.txt"), "x"));
    w.showPage(3);
    w.showPage(2);
    QCOMPARE(w.cmbVersions()->count(), 0);
    QCOMPARE(w.cmbVersions()->currentText(), QString());
}

// The websites folder is removed before open. Open then sets Documents to the Desktop, and every
// default path built from it follows.
void TestMainMenuReset::deletedWebsitesFolderFallsBackToTheDesktop()
{
    QVERIFY(QDir(m_env->app->Documents).removeRecursively());
    RecordingWizard w;
    w.open();
    const QString desktop = m_env->app->Desktop;
    QCOMPARE(m_env->app->Documents, desktop);
    QCOMPARE(w.txtExportFolder()->toPlainText(), desktop + QLatin1Char('/'));
    QCOMPARE(w.txtCreateSiteRoot()->toPlainText(), desktop + QStringLiteral("/mysite.test/"));
    QCOMPARE(w.txtImportRoot()->toPlainText(), desktop + QStringLiteral("/mysite.test/"));
}

void TestMainMenuReset::stagingAndCurrentSiteCleared()
{
    RecordingWizard w;
    w.open();
    // A site still staged: the reset lets it go, and its staging folder with it.
    const QString source = m_env->app->Documents + QStringLiteral("/blog.test");
    // After staging there is a staging folder and a current site is set, as the next two checks
    // confirm.
    const QString staging = testsupport::stageCurrentSite(source);
    QVERIFY(QFileInfo(staging).isDir());
    QVERIFY(operations::CurrentSite::get());
    w.fiWPSource = source;
    w.fiWPSite = QStringLiteral("/b");
    w.sSiteName = QStringLiteral("c.test");
    w.sSiteRoot = QStringLiteral("/b/");
    w.scrubBack = 12;
    w.scrubNext = 14;
    // Going from page 9 back to page 2 runs the reset. It clears the four site fields, drops the
    // current site and deletes its staging folder.
    w.showPage(9);
    w.showPage(2);
    QVERIFY(w.fiWPSource.isEmpty() && w.fiWPSite.isEmpty() && w.sSiteName.isEmpty()
            && w.sSiteRoot.isEmpty());
    QVERIFY(!operations::CurrentSite::get());
    QVERIFY(!QFileInfo::exists(staging));
    // The site's own folder is never touched.
    QVERIFY(QFileInfo(source + QStringLiteral("/wp-config.php")).isFile());
    QVERIFY(w.ppWiz()->isEnabled());
    // Left as they were.
    QCOMPARE(w.scrubBack, 12);
    QCOMPARE(w.scrubNext, 14);
}

// QtTest's main runs init before and cleanup after each private slot, taking the slots in
// declaration order.
QTEST_MAIN(TestMainMenuReset)
#include "TestMainMenuReset.moc"
