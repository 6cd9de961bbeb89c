// The roads through the wizard's pages with the operations recorded instead of run: what each
// Next stages and validates, where Back and Next lead, and the links.
#include "operations/DeployHooks.h"
#include "operations/ProgressPage.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "util/SiteJournal.h"
#include "wizard/ui/winWait.h"

#include <QtTest>

using testsupport::RecordingWizard;

namespace {

// Drives a recording wizard through its pages and checks, for each road (create, list and remove,
// copy and move, scrub options, import, export, deploy and share), what a Next or Back stages into
// the wizard's fields, which page it lands on and which operation names it records.
// RecordingDeploy replaces the deploy hooks, so that toggling deploy controls records a name
// instead of acting. Each test gets fresh state from init(): a fake environment with a running
// stack, scripted dialogs, installed hooks, a blueprints folder holding one folder and one
// archive, and an opened wizard. cleanup() destroys these in roughly reverse order, and the hooks
// are uninstalled before the dialogs and environment go.
class RecordingDeploy : public operations::DeployHooks
{
public:
    // Hook names in call order, so a test can assert both that a hook ran and that it ran only
    // once.
    QStringList calls;
    void DirectDeploy(ui::winWizard &) override { calls << QStringLiteral("DirectDeploy"); }
    void FetchServerDetails(ui::winWizard &) override
    {
        calls << QStringLiteral("FetchServerDetails");
    }
};

class TestWizardPageFlow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so no test sees another's sites, files
    // or dialog answers.
    void init();
    // The wizard is reset before the hooks are replaced with null, so it is gone while the
    // recorder is still installed. The environment is reset last because the other objects were
    // built on it.
    void cleanup();
    void createStagesValidatesAndShowsCreating();
    void createRefusals_data();
    void createRefusals();
    void existingRootAskedBeforeEmptied();
    void createdPageLink();
    void progressNextAfterASiteNotReady_data();
    void progressNextAfterASiteNotReady();
    void siteListListsAndModes();
    void removeAsksFirst();
    void copyAndMoveStaging_data();
    void copyAndMoveStaging();
    void copyNextValidatesAndCaptions();
    void copyNextWithScrubOptions();
    void scrubPageBackAndNext();
    void rootTheCheckMadeGoesWhenTheRoadDoesNotRun_data();
    void rootTheCheckMadeGoesWhenTheRoadDoesNotRun();
    void importRoad();
    void exportAndDeployRoads();
    void deployTransferPage();
    void userChoicesReachTheDeployHooks();

private:
    // Registers a site record in the application's registry, creating its root folder first unless
    // root is empty. This lets a test describe a site whose folder was never made.
    void addSite(const QString &name, const QString &root);
    // Owns the fake application state (Documents, Temporary, XAMPPFolder, Sites) that the wizard
    // reads.
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    // Supplies the scripted Yes, No and path answers and keeps every message, question and link or
    // folder request for assertions.
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    // Shared so that DeployHooks::install can hold it while the test still reads its calls list.
    std::shared_ptr<RecordingDeploy> m_deploy;
    std::unique_ptr<RecordingWizard> m_w;
    // Folder under the stack holding the create page's sources, filled in init().
    QString m_blueprints;
};

} // namespace

void TestWizardPageFlow::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    // The stack is marked running, presumably so that the roads under test are not stopped by a
    // stopped stack.
    m_env->installFakeXAMPP()->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_deploy = std::make_shared<RecordingDeploy>();
    operations::DeployHooks::install(m_deploy);
    m_blueprints = m_env->app->XAMPPFolder + QStringLiteral("/blueprints");
    // A folder blueprint named Starter, which the refusal rows use as a valid source.
    QVERIFY(QDir().mkpath(m_blueprints + QStringLiteral("/Starter")));
    // The only archive blueprint; the create page is expected to offer it first in its version
    // list.
    QVERIFY(testsupport::writeFile(m_blueprints + QStringLiteral("/wordpress-6.1.zip"), "zip"));
    m_w = std::make_unique<RecordingWizard>();
    m_w->open();
}

void TestWizardPageFlow::cleanup()
{
    m_w.reset();
    operations::DeployHooks::install(nullptr);
    m_dialogs.reset();
    m_env.reset();
}

void TestWizardPageFlow::addSite(const QString &name, const QString &root)
{
    if (!root.isEmpty())
        QVERIFY(QDir().mkpath(root));
    // Replaces any earlier record of the same name, because the registry is keyed by site name.
    m_env->app->Sites[name.toStdString()] = testsupport::WizardTestEnv::record(name, root);
}

void TestWizardPageFlow::createStagesValidatesAndShowsCreating()
{
    RecordingWizard &w = *m_w;
    const QString sites = m_env->app->Documents;
    // Page 3 is the create page; its Next, pbCreateSite, leads to page 4, the creating progress
    // page.
    w.showPage(3);
    // The list shows a capitalised label for the archive written in init, so the displayed text
    // differs from the file name on disk.
    QCOMPARE(w.cmbVersions()->currentText(), QStringLiteral("WordPress-6.1.zip"));
    w.txtCreateSiteName()->setText(QStringLiteral("blog"));
    // Cleared so that only operations started by this click are compared.
    w.ran.clear();
    w.pbCreateSite()->click();
    QCOMPARE(w.currentPage(), 4);
    QCOMPARE(w.ran, QStringList { "OpCreatingWebsite" });
    // The archive is found under its own name, whatever the list shows.
    QCOMPARE(w.fiWPSource, m_blueprints + QStringLiteral("/wordpress-6.1.zip"));
    // The typed name gains the .test suffix, so "blog" becomes blog.test. The root is that name
    // under Documents with a trailing slash, while fiWPSite is the same path without the slash.
    QCOMPARE(w.sSiteName, QStringLiteral("blog.test"));
    QCOMPARE(w.sSiteRoot, sites + QStringLiteral("/blog.test/"));
    QCOMPARE(w.fiWPSite, sites + QStringLiteral("/blog.test"));
    // The create step makes the root folder itself, before the recorded operation would have run.
    const QFileInfo root(w.fiWPSite);
    QVERIFY(root.isDir());
    // Masking with 0x7777 keeps only Qt's permission flags. The expected set is read, write and
    // execute for owner and user, and read and execute only for group and other.
    QCOMPARE(root.permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                 | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                 | QFileDevice::ExeOther);
    // A good create shows no message at all, not even an informational one.
    QVERIFY(m_dialogs->messages().isEmpty());
}

void TestWizardPageFlow::createRefusals_data()
{
    QTest::addColumn<QString>("blueprint");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // Starter is a valid source here, so the refusal comes from the name: "taken" plus .test
    // matches the site that createRefusals registers.
    QTest::newRow("taken name") << "Starter"
                                << "taken"
                                << "A site definition for \"taken.test\" already exists. Please "
                                   "select another name.";
    // An edit text naming no existing blueprint is refused with a different message than an empty
    // one.
    QTest::newRow("missing blueprint") << "Gone.zip"
                                       << "blog"
                                       << "Unable to locate source. Please try again.";
    QTest::newRow("no blueprint")
        << ""
        << "blog"
        << "Error - Unable to validate source. Please select another source.";
    // The leading-period and leading-dash rows share one message, so both characters are checked
    // before any suffix is added.
    QTest::newRow("leading dot") << "Starter"
                                 << ".blog"
                                 << "A domain name cannot begin with a period or dash. Please use "
                                    "a valid domain name.";
    QTest::newRow("leading dash") << "Starter"
                                  << "-blog"
                                  << "A domain name cannot begin with a period or dash. Please "
                                     "use a valid domain name.";
}

void TestWizardPageFlow::createRefusals()
{
    QFETCH(QString, blueprint);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // Registered in every row, so only the "taken name" row collides with it.
    addSite(QStringLiteral("taken.test"), m_env->app->Documents + QStringLiteral("/taken.test"));
    RecordingWizard &w = *m_w;
    w.showPage(3);
    // The edit text is set directly, so a blueprint missing from the list can be tried.
    w.cmbVersions()->setEditText(blueprint);
    w.txtCreateSiteName()->setText(name);
    w.ran.clear();
    w.pbCreateSite()->click();
    // Every refusal leaves the wizard on page 3 with nothing run and exactly one message, shown
    // with the Stop icon.
    QCOMPARE(w.currentPage(), 3);
    QVERIFY(w.ran.isEmpty());
    QCOMPARE(m_dialogs->messages(), QStringList { message });
    QCOMPARE(m_dialogs->entries().last().icon, platform::Dialogs::Icon::Stop);
}

void TestWizardPageFlow::existingRootAskedBeforeEmptied()
{
    RecordingWizard &w = *m_w;
    const QString root = m_env->app->Documents + QStringLiteral("/blog.test");
    // Puts a file into the root that "blog" will resolve to, so the create step meets a non-empty
    // existing folder.
    QVERIFY(testsupport::writeFile(root + QStringLiteral("/keep.txt"), "mine"));
    w.showPage(3);
    w.txtCreateSiteName()->setText(QStringLiteral("blog"));

    // Scripts the answer to the overwrite question that the following click asks.
    m_dialogs->answerNo();
    w.pbCreateSite()->click();
    QCOMPARE(w.currentPage(), 3);
    QCOMPARE(m_dialogs->questions(),
             QStringList { QStringLiteral("The folder at \"") + root
                           + QStringLiteral("/\" already exists. Do you want to overwrite the "
                                            "folder?") });
    // After a No the folder's contents are untouched and the page does not change.
    QCOMPARE(testsupport::readFile(root + QStringLiteral("/keep.txt")), QByteArray("mine"));

    // The second attempt asks the question again; with Yes the folder is emptied, including hidden
    // entries, but kept.
    m_dialogs->answerYes();
    w.pbCreateSite()->click();
    QCOMPARE(w.currentPage(), 4);
    QVERIFY(QFileInfo(root).isDir());
    QVERIFY(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // After the question is answered, the wizard is enabled again and the wait window is hidden,
    // so a dialog does not leave the UI locked.
    QVERIFY(w.ppWiz()->isEnabled());
    QVERIFY(!ui::winWait::instance()->isVisible());
}

void TestWizardPageFlow::createdPageLink()
{
    RecordingWizard &w = *m_w;
    w.showPage(4);
    w.lblVisit()->setText(QStringLiteral("http://blog.test"));
    // The Next button is enabled by hand, because nothing here runs the operation that would
    // enable it.
    w.pbCreatingNext()->setEnabled(true);
    w.pbCreatingNext()->click();
    // From the creating page, Next leads to page 9, which shows lblVisit as a link with a
    // pointing-hand cursor.
    QCOMPARE(w.currentPage(), 9);
    QCOMPARE(w.lblVisit()->cursor().shape(), Qt::PointingHandCursor);
    // A click inside the label asks the dialogs layer to open its text as a URL, recorded as a
    // "url" entry.
    QTest::mouseClick(w.lblVisit(), Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(m_dialogs->entries().last().kind, QStringLiteral("url"));
    QCOMPARE(m_dialogs->entries().last().text, QStringLiteral("http://blog.test"));
}

void TestWizardPageFlow::progressNextAfterASiteNotReady_data()
{
    QTest::addColumn<int>("page");
    // Each row is a progress page whose run ends not ready.
    QTest::newRow("creating") << 4;
    QTest::newRow("copying") << 14;
    QTest::newRow("importing") << 21;
}

void TestWizardPageFlow::progressNextAfterASiteNotReady()
{
    // A road that left its site registered but not ready: its Next leads to the main menu. The
    // next road, on any progress page, starts afresh: once done, its Next leads to its closing
    // page again.
    QFETCH(int, page);
    RecordingWizard &w = *m_w;
    // Maps each progress page to its closing page. Iterating over the whole map checks that, after
    // a not-ready run on the row's page, a finished run on any progress page still leads to its
    // own closing page. Example, row "copying": not ready on 14 leads to 2, then done on 4 leads
    // to 9; not ready on 14 again leads to 2, then done on 14 leads to 15.
    const QMap<int, int> closing { { 4, 9 }, { 14, 15 }, { 21, 15 } };
    for (auto next = closing.cbegin(); next != closing.cend(); ++next) {
        w.showPage(page);
        // Drives the page's progress display through two steps and a not-ready end, as an
        // operation would.
        operations::ProgressPage notReady(w, page);
        notReady.start();
        notReady.stepDone(1);
        notReady.stepDone(2);
        notReady.endNotReady();
        QVERIFY(notReady.nextButton()->isEnabled());
        notReady.nextButton()->click();
        // Page 2 is the main menu that the page flow returns to.
        QCOMPARE(w.currentPage(), 2);

        w.showPage(next.key());
        operations::ProgressPage done(w, next.key());
        // A run that starts and ends normally; its Next must not be led to the main menu by the
        // previous not-ready run.
        done.start();
        done.end();
        done.nextButton()->click();
        QCOMPARE(w.currentPage(), next.value());
    }
}

void TestWizardPageFlow::siteListListsAndModes()
{
    const QString sites = m_env->app->Documents;
    addSite(QStringLiteral("alpha.test"), sites + QStringLiteral("/alpha.test"));
    // Made without a folder, then given a sitePath that was never created, so the record points at
    // nothing.
    addSite(QStringLiteral("gone.test"), QString());
    m_env->app->Sites["gone.test"]["sitePath"]
        = QString(sites + QStringLiteral("/gone.test")).toStdString();
    // A record with only a siteName and no sitePath at all.
    m_env->app->Sites[std::string("bare.test")] = OrderedJson { { "siteName", "bare.test" } };
    RecordingWizard &w = *m_w;
    w.showPage(5);
    ui::ListBox *list = w.listListSites();
    // All three records are listed. The missing folder and the absent path both show as [Not
    // Found] in the root column.
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->headings(), QStringList({ "Site Name", "Site Root Folder" }));
    QCOMPARE(list->columnWidths(), QStringLiteral("35%,65%"));
    QCOMPARE(list->cell(0, 0), QStringLiteral("alpha.test"));
    QCOMPARE(list->cell(0, 1), sites + QStringLiteral("/alpha.test"));
    QCOMPARE(list->cell(1, 1), QStringLiteral("[Not Found]"));
    QCOMPARE(list->cell(2, 1), QStringLiteral("[Not Found]"));
    // Nothing is selected on entry, so the action button starts disabled.
    QVERIFY(!w.pbListSitesAction()->isEnabled());

    // Selecting a row enables the action. The mode radios then change the button caption, the
    // selection type, and the hint for multiple selection, which only Remove shows.
    list->setListIndex(1);
    QVERIFY(w.pbListSitesAction()->isEnabled());
    w.optRemove()->setChecked(true);
    QCOMPARE(w.pbListSitesAction()->text(), QStringLiteral("Remove >"));
    QCOMPARE(list->rowSelectionType(), int(ui::ListBox::MultipleRows));
    QCOMPARE(w.lblMulti()->text(), QStringLiteral("Ctrl + click to select multiple sites"));
    w.optMove()->setChecked(true);
    QCOMPARE(w.pbListSitesAction()->text(), QStringLiteral("Move >"));
    QCOMPARE(list->rowSelectionType(), int(ui::ListBox::SingleRow));
    QCOMPARE(w.lblMulti()->text(), QString());
    // Leaves Remove chosen so the next entry to page 5 can prove the mode is reset.
    w.optRemove()->setChecked(true);

    // Every entry returns to copy mode.
    w.showPage(2);
    w.showPage(5);
    QVERIFY(w.optCopy()->isChecked());
    QCOMPARE(w.pbListSitesAction()->text(), QStringLiteral("Copy >"));
    QCOMPARE(list->rowSelectionType(), int(ui::ListBox::SingleRow));
    QCOMPARE(w.lblMulti()->text(), QString());
    QVERIFY(!w.pbListSitesAction()->isEnabled());

    // An empty registry lists nothing.
    m_env->app->Sites = OrderedJson::object();
    w.showPage(2);
    w.showPage(5);
    QCOMPARE(list->rowCount(), 0);
    QVERIFY(!w.pbListSitesAction()->isEnabled());
}

void TestWizardPageFlow::removeAsksFirst()
{
    const QString sites = m_env->app->Documents;
    for (const char *n : { "a.test", "b.test", "c.test" })
        addSite(QLatin1String(n), sites + QLatin1Char('/') + QLatin1String(n));
    RecordingWizard &w = *m_w;
    w.showPage(5);
    w.optRemove()->setChecked(true);
    // Two rows that are not adjacent, allowed because Remove switches the list to multiple
    // selection.
    w.listListSites()->setRowSelected(0, true);
    w.listListSites()->setRowSelected(2, true);
    w.ran.clear();
    m_dialogs->answerNo();
    w.pbListSitesAction()->click();
    // After a No the wizard stays on the list page, nothing is run, and the remove mode stays
    // chosen.
    QCOMPARE(w.currentPage(), 5);
    QVERIFY(w.ran.isEmpty());
    QCOMPARE(m_dialogs->questions(),
             QStringList { "This operation cannot be undone and all content will be deleted "
                           "(database, site root folder, and all content). \n\nAre you sure you "
                           "want to remove the selected website(s)?" });
    // The remove question uses the Caution icon, not Stop.
    QCOMPARE(m_dialogs->entries().last().icon, platform::Dialogs::Icon::Caution);
    QVERIFY(w.optRemove()->isChecked());

    m_dialogs->answerYes();
    w.pbListSitesAction()->click();
    // With Yes the wizard goes to page 10 and runs the remove operation. The selection is left as
    // it was, so rows 0 and 2 are still the chosen ones.
    QCOMPARE(w.currentPage(), 10);
    QCOMPARE(w.ran, QStringList { "OpRemoveSite" });
    QCOMPARE(w.listListSites()->selectedRows(), QList<int>({ 0, 2 }));
}

void TestWizardPageFlow::copyAndMoveStaging_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("name");
    // Copy proposes the site's base name with "-copy" appended, while move keeps the base name.
    QTest::newRow("copy") << false << "blog.test"
                          << "blog-copy";
    QTest::newRow("move") << true << "blog.test"
                          << "blog";
    // Only one trailing .test is taken off: a.test.test proposes a.test.
    QTest::newRow("suffix twice") << true << "a.test.test"
                                  << "a.test";
}

void TestWizardPageFlow::copyAndMoveStaging()
{
    QFETCH(bool, move);
    QFETCH(QString, site);
    QFETCH(QString, name);
    const QString sites = m_env->app->Documents;
    addSite(site, sites + QStringLiteral("/") + site);
    RecordingWizard &w = *m_w;
    // Checked before entering, so the test can show that choosing a site clears it.
    w.chkCopyScrubOptions()->setChecked(true);
    w.showPage(5);
    (move ? w.optMove() : w.optCopy())->setChecked(true);
    w.listListSites()->setListIndex(0);
    w.pbListSitesAction()->click();
    // Page 12 is the copy/move destination page. Its root field is the proposed name plus .test
    // under Documents, ending in a slash.
    QCOMPARE(w.currentPage(), 12);
    QCOMPARE(w.txtCopySiteName()->text(), name);
    QCOMPARE(w.txtCopySiteRoot()->toPlainText(),
             sites + QLatin1Char('/') + name + QStringLiteral(".test/"));
    QVERIFY(!w.chkCopyScrubOptions()->isChecked());
    // No source is staged yet; the copy page's Next sets it.
    QVERIFY(w.fiWPSource.isEmpty());
}

void TestWizardPageFlow::copyNextValidatesAndCaptions()
{
    const QString sites = m_env->app->Documents;
    addSite(QStringLiteral("blog.test"), sites + QStringLiteral("/blog.test"));
    // A file in the source root, so the source is a folder with contents during these checks.
    QVERIFY(testsupport::writeFile(sites + QStringLiteral("/blog.test/index.php"), "<?php"));
    RecordingWizard &w = *m_w;

    // A copy under the site's own name is refused.
    w.showPage(5);
    w.listListSites()->setListIndex(0);
    w.pbListSitesAction()->click();
    w.txtCopySiteName()->setText(QStringLiteral("blog"));
    w.txtCopySiteRoot()->setPlainText(sites + QStringLiteral("/elsewhere/blog.test/"));
    QVERIFY(QDir().mkpath(sites + QStringLiteral("/elsewhere")));
    // A copy under the source's own name is refused even with a different root, and the copying
    // caption still reads as a copy.
    w.pbCopyNext()->click();
    QCOMPARE(w.currentPage(), 12);
    QCOMPARE(m_dialogs->lastMessage(),
             QStringLiteral("A site definition for \"blog.test\" already "
                            "exists. Please select another name."));
    QCOMPARE(w.infCopying1()->text(),
             QStringLiteral("Creating database and copying folders, files, and tables."));

    // A move keeps it.
    w.pbCopyBack()->click();
    QCOMPARE(w.currentPage(), 5);
    w.optMove()->setChecked(true);
    w.listListSites()->setListIndex(0);
    w.pbListSitesAction()->click();
    w.txtCopySiteRoot()->setPlainText(sites + QStringLiteral("/elsewhere/blog.test/"));
    w.ran.clear();
    // A move may keep the name, so it leads to page 14 and records the source root and site name.
    w.pbCopyNext()->click();
    QCOMPARE(w.currentPage(), 14);
    QCOMPARE(w.ran, QStringList { "OpCopyingWebsite" });
    QCOMPARE(w.fiWPSource, sites + QStringLiteral("/blog.test"));
    QCOMPARE(w.sSiteName, QStringLiteral("blog.test"));
    QCOMPARE(w.infCopying1()->text(),
             QStringLiteral("Preparing database and moving folders, files, and tables."));

    // Within the source, or holding it: refused.
    w.showPage(5);
    w.optMove()->setChecked(true);
    w.listListSites()->setListIndex(0);
    w.pbListSitesAction()->click();
    w.txtCopySiteName()->setText(QStringLiteral("inner"));
    // Only the case differs from the real source path, yet the page still refuses, so the
    // containment check ignores case.
    w.txtCopySiteRoot()->setPlainText(sites + QStringLiteral("/BLOG.test/inner.test/"));
    w.pbCopyNext()->click();
    QCOMPARE(w.currentPage(), 12);
    w.txtCopySiteRoot()->setPlainText(sites + QStringLiteral("/blog.test/inner.test/"));
    w.pbCopyNext()->click();
    QCOMPARE(m_dialogs->lastMessage(),
             QStringLiteral("You cannot move or copy the site root to or within itself."));
    QCOMPARE(w.currentPage(), 12);

    // Calls the copying page's Next handler directly. It links to the name typed on the copy page
    // and goes to closing page 15.
    w.pbCopyingNext_Action(w.pbCopyingNext());
    QCOMPARE(w.lblLink()->text(), QStringLiteral("http://inner.test"));
    QCOMPARE(w.currentPage(), 15);
}

void TestWizardPageFlow::copyNextWithScrubOptions()
{
    const QString sites = m_env->app->Documents;
    addSite(QStringLiteral("blog.test"), sites + QStringLiteral("/blog.test"));
    RecordingWizard &w = *m_w;
    w.showPage(5);
    w.listListSites()->setListIndex(0);
    w.pbListSitesAction()->click();
    // Checked after entering the copy page, because entering clears it.
    w.chkCopyScrubOptions()->setChecked(true);
    w.ran.clear();
    w.pbCopyNext()->click();
    // With scrub options, Next runs only the scrub-options step and stores where the scrub page's
    // Back and Next lead: 12 and 14.
    QCOMPARE(w.ran, QStringList { "OpCopyScrubOptions" });
    QCOMPARE(w.scrubBack, 12);
    QCOMPARE(w.scrubNext, 14);
}

void TestWizardPageFlow::scrubPageBackAndNext()
{
    RecordingWizard &w = *m_w;
    const QString source = m_env->app->Documents + QStringLiteral("/blog.test");
    // Each road's Back target, Next target and operation for the shared scrub page 13: copy,
    // import, export and direct deploy.
    const QList<std::tuple<int, int, QString>> roads = {
        { 12, 14, QStringLiteral("OpCopyingWebsite") },
        { 20, 21, QStringLiteral("OpImportingWebsite") },
        { 24, 19, QStringLiteral("OpExportingWebsite") },
        { 26, 27, QStringLiteral("OpDirectDeploy") },
    };
    for (const auto &[back, next, operation] : roads) {
        w.scrubBack = back;
        w.scrubNext = next;
        // The scrub-option step leaves a staged site and its list.
        const QString staging = testsupport::stageCurrentSite(source);
        QVERIFY(QFileInfo(staging).isDir());
        w.showPage(13);
        // One row stands in for the list that the scrub-option step would fill.
        w.listScrubs()->addRow({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x") });
        // Back discards both: the list, the site and its staging folder.
        w.pbScrubBack()->click();
        QCOMPARE(w.currentPage(), back);
        QCOMPARE(w.listScrubs()->rowCount(), 0);
        QVERIFY(!operations::CurrentSite::get());
        QVERIFY(!QFileInfo::exists(staging));
        // Only the staged copy is discarded; the source's wp-config.php is still there.
        QVERIFY(QFileInfo(source + QStringLiteral("/wp-config.php")).isFile());
        // Next hands the staged site on to the operation of its page.
        testsupport::stageCurrentSite(source);
        WPSite *staged = operations::CurrentSite::get();
        w.showPage(13);
        w.ran.clear();
        // The same staged site object stays current while the road's operation is recorded.
        w.pbScrubNext()->click();
        QCOMPARE(w.currentPage(), next);
        QCOMPARE(w.ran, QStringList { operation });
        QCOMPARE(operations::CurrentSite::get(), staged);
        // Released so the next road stages from an empty current site.
        operations::CurrentSite::release();
    }
}

void TestWizardPageFlow::rootTheCheckMadeGoesWhenTheRoadDoesNotRun_data()
{
    QTest::addColumn<QString>("how"); // back, check, quit
    // The quit row with a file put in the root checks that a folder someone else filled is not
    // removed.
    QTest::addColumn<bool>("filled"); // someone put a file into the root meanwhile
    for (const char *how : { "back", "check", "quit" })
        QTest::addRow("%s", how) << QString::fromLatin1(how) << false;
    QTest::newRow("quit, a file put in it") << QStringLiteral("quit") << true;
}

void TestWizardPageFlow::rootTheCheckMadeGoesWhenTheRoadDoesNotRun()
{
    // The copy road with scrub options: its Next checks the destination (which makes the root)
    // and leads to the scrub page; the road runs only from there.
    QFETCH(QString, how);
    QFETCH(bool, filled);
    const QString sites = m_env->app->Documents;
    addSite(QStringLiteral("blog.test"), sites + QStringLiteral("/blog.test"));
    QVERIFY(testsupport::writeFile(sites + QStringLiteral("/blog.test/index.php"), "<?php"));
    RecordingWizard &w = *m_w;
    // Enters the copy page for the single site, asks for scrub options and presses Next. The
    // destination check makes the root Documents/<name>.test and leads to the scrub page, which
    // records only the scrub-options step.
    const auto check = [&](const QString &name) {
        w.showPage(5);
        w.listListSites()->setListIndex(0);
        w.pbListSitesAction()->click();
        w.chkCopyScrubOptions()->setChecked(true);
        w.txtCopySiteName()->setText(name);
        w.txtCopySiteRoot()->setPlainText(sites + QLatin1Char('/') + name
                                          + QStringLiteral(".test"));
        w.ran.clear();
        w.pbCopyNext()->click();
        QCOMPARE(w.ran, QStringList { "OpCopyScrubOptions" });
    };
    const QString root = sites + QStringLiteral("/copy.test");
    check(QStringLiteral("copy"));
    // The check made the root before anything ran.
    QVERIFY(QFileInfo(root).isDir());
    if (filled)
        QVERIFY(testsupport::writeFile(root + QStringLiteral("/theirs.txt"), "theirs"));
    if (how == QLatin1String("back")) {
        w.showPage(13);
        w.pbScrubBack()->click();
        QCOMPARE(w.currentPage(), 12);
    } else if (how == QLatin1String("check")) {
        // A second check under another name. Its Back removes the new root, and (see the unfilled
        // branch) the first one is gone too.
        check(QStringLiteral("other"));
        QVERIFY(QFileInfo(sites + QStringLiteral("/other.test")).isDir());
        w.showPage(13);
        w.pbScrubBack()->click();
        QVERIFY(!QFileInfo::exists(sites + QStringLiteral("/other.test")));
    } else {
        // Closing the wizard counts as not running the road.
        w.close();
    }
    if (filled) {
        QCOMPARE(testsupport::readFile(root + QStringLiteral("/theirs.txt")), QByteArray("theirs"));
    } else {
        // With nothing added, the root the check made is removed however the road was left.
        QVERIFY(!QFileInfo::exists(root));
        // The next try under that name meets no folder: no question.
        m_dialogs->clear();
        // Reopened after the quit row's close, so the later checks drive visible pages.
        w.show();
        check(QStringLiteral("copy"));
        // No overwrite question is asked, because the folder that would prompt it no longer
        // exists.
        QVERIFY(m_dialogs->questions().isEmpty());
        QVERIFY(QFileInfo(root).isDir());
        w.showPage(13);
        w.pbScrubBack()->click();
        QVERIFY(!QFileInfo::exists(root));
    }
    // No site journal entries remain after any of these ways out.
    QCOMPARE(SiteJournal::entries().size(), 0);
}

void TestWizardPageFlow::importRoad()
{
    RecordingWizard &w = *m_w;
    const QString sites = m_env->app->Documents;
    const QString archive = sites + QStringLiteral("/backup.zip");
    QVERIFY(testsupport::writeFile(archive, "zip"));
    w.showPage(16);
    // Page 16 chooses between export, import and share; import leads to page 20.
    w.radioImport()->setChecked(true);
    w.pbExportImportNext()->click();
    QCOMPARE(w.currentPage(), 20);
    // Scripts the path returned by the file browser that the next click opens.
    m_dialogs->answerPath(archive);
    w.bbImportFileBrowse()->click();
    w.txtImportSiteName()->setText(QStringLiteral("restored"));
    w.chkImportScrubOptions()->setChecked(true);
    w.ran.clear();
    w.pbImportNext()->click();
    // With scrub options, the import Next records OpScrubOptions, not the copy or export variant,
    // with scrub targets 20 and 21. It also stages the archive and the .test-suffixed name.
    QCOMPARE(w.ran, QStringList { "OpScrubOptions" });
    QCOMPARE(w.scrubBack, 20);
    QCOMPARE(w.scrubNext, 21);
    QCOMPARE(w.fiWPSource, archive);
    QCOMPARE(w.sSiteName, QStringLiteral("restored.test"));

    // Without custom scrubbing: straight to the import, the root emptied after a Yes.
    w.showPage(20);
    w.chkImportScrubOptions()->setChecked(false);
    w.ran.clear();
    // Answers the question about emptying the existing root that the earlier scrub-enabled Next
    // already made.
    m_dialogs->answerYes();
    w.pbImportNext()->click();
    QCOMPARE(w.currentPage(), 21);
    QCOMPARE(w.ran, QStringList { "OpImportingWebsite" });
    // Enabled by hand, because no import ran to enable it.
    w.pbImportResultNext()->setEnabled(true);
    w.pbImportResultNext()->click();
    QCOMPARE(w.currentPage(), 15);
    QCOMPARE(w.lblLink()->text(), QStringLiteral("http://restored.test"));

    // The Back buttons of pages 17, 20 and 23.
    for (QPushButton *back : { w.pbDBBack(), w.pbImportBack(), w.pbShareSitesBack() }) {
        w.showPage(w.pageOf(back));
        back->click();
        QCOMPARE(w.currentPage(), 16);
    }
}

void TestWizardPageFlow::exportAndDeployRoads()
{
    const QString sites = m_env->app->Documents;
    addSite(QStringLiteral("blog.test"), sites + QStringLiteral("/blog.test"));
    RecordingWizard &w = *m_w;
    // Passing through pages 3 and 2 first shows that page 16 still opens with export chosen.
    w.showPage(3);
    w.showPage(2);
    w.showPage(16);
    QVERIFY(w.radioExport()->isChecked());
    w.pbExportImportNext()->click();
    QCOMPARE(w.currentPage(), 17);
    w.pbExportNext()->click();
    QCOMPARE(w.currentPage(), 18);
    // With a single registered site, Next from page 17 stages that site's root as the export
    // source.
    QCOMPARE(w.fiWPSource, sites + QStringLiteral("/blog.test"));
    w.chkFetchDetails()->setChecked(true);
    // Back from page 18 clears the fetch-details box, so a returning user starts unchecked.
    w.pbExportAsBack()->click();
    QCOMPARE(w.currentPage(), 17);
    QVERIFY(!w.chkFetchDetails()->isChecked());
    w.pbExportNext()->click();
    // Page 18's Next leads to page 24 and page 24's Back to 18, without running anything.
    w.pbExportDetailNext()->click();
    QCOMPARE(w.currentPage(), 24);
    w.pbExportDetailBack()->click();
    QCOMPARE(w.currentPage(), 18);
    w.pbExportDetailNext()->click();

    // The file name is completed and joined to the folder as typed.
    w.txtExportFile()->setText(QStringLiteral("blog"));
    // Makes the recorded validation fail, so the export stays on page 24 after the file name is
    // completed.
    w.validateAnswer = false;
    w.ran.clear();
    w.pbExport()->click();
    QCOMPARE(w.txtExportFile()->text(), QStringLiteral("blog.zip"));
    // "blog" becomes blog.zip. sSiteRoot is that file name joined to Documents.
    QCOMPARE(w.sSiteRoot, sites + QStringLiteral("/blog.zip"));
    QCOMPARE(w.sSiteName, QStringLiteral("blog.com"));
    QCOMPARE(w.ran, QStringList { "ValidateSourceToZIP" });
    QCOMPARE(w.currentPage(), 24);
    w.validateAnswer = true;
    w.chkExportScrubOptions()->setChecked(true);
    w.ran.clear();
    w.pbExport()->click();
    // Validation runs before the scrub-options step, and it runs on every press of Export.
    QCOMPARE(w.ran, QStringList({ "ValidateSourceToZIP", "OpExportScrubOptions" }));
    QCOMPARE(w.scrubBack, 24);
    QCOMPARE(w.scrubNext, 19);
    w.chkExportScrubOptions()->setChecked(false);
    w.ran.clear();
    w.pbExport()->click();
    QCOMPARE(w.currentPage(), 19);
    QCOMPARE(w.ran, QStringList({ "ValidateSourceToZIP", "OpExportingWebsite" }));
    w.pbExportDone()->setEnabled(true);
    // Enabled by hand; Done leads to page 22, where the output folder label is clickable.
    w.pbExportDone()->click();
    QCOMPARE(w.currentPage(), 22);
    w.lblOutputFolder()->setText(sites + QStringLiteral("/blog.zip"));
    QTest::mouseClick(w.lblOutputFolder(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(m_dialogs->entries().last().kind, QStringLiteral("show"));
    // The click asks to show the folder holding the archive, not the archive's own path.
    QCOMPARE(m_dialogs->entries().last().text, sites);

    // The deploy road: the temporary deploy archive, no export validation.
    w.showPage(17);
    m_deploy->calls.clear();
    // Clicking the deploy radio is a user choice, so it reaches the DirectDeploy hook once.
    w.radioToServer()->click();
    QCOMPARE(m_deploy->calls, QStringList { "DirectDeploy" });
    w.pbExportNext()->click();
    QCOMPARE(w.currentPage(), 26);
    w.ran.clear();
    w.pbExportNextXfer()->click();
    QCOMPARE(w.currentPage(), 27);
    QCOMPARE(w.ran, QStringList { "OpDirectDeploy" });
    // Deploy sets no export file name: the archive path is fixed under the stack's temporary
    // folder, and fiWPSite is set to the same path.
    QCOMPARE(w.sSiteRoot, m_env->app->Temporary + QStringLiteral("/WrenfieldmoorXferTemp.zip"));
    QCOMPARE(w.fiWPSite, w.sSiteRoot);
    w.showPage(26);
    w.chkExportScrubOptionsXfer()->setChecked(true);
    w.ran.clear();
    w.pbExportNextXfer()->click();
    QCOMPARE(w.ran, QStringList { "OpExportScrubOptions" });
    QCOMPARE(w.scrubBack, 26);
    QCOMPARE(w.scrubNext, 27);
    w.showPage(26);
    // The deploy page's Back returns to the export page 17.
    w.pbDBBackXfer()->click();
    QCOMPARE(w.currentPage(), 17);

    // Without the stack's temporary folder there is no deploy archive.
    QVERIFY(QDir(m_env->app->Temporary).removeRecursively());
    w.showPage(26);
    w.pbExportNextXfer()->click();
    QCOMPARE(w.currentPage(), 26);
    QCOMPARE(m_dialogs->lastMessage(),
             QStringLiteral("Unable to referrence temp. deployment folder."));

    // Share.
    w.showPage(16);
    w.radioShare()->setChecked(true);
    // Share leads to page 23.
    w.pbExportImportNext()->click();
    QCOMPARE(w.currentPage(), 23);
}

void TestWizardPageFlow::deployTransferPage()
{
    RecordingWizard &w = *m_w;
    // The closing link for a finished deploy is built from this name.
    w.txtExportSiteName()->setText(QStringLiteral("live.example.com"));
    w.showPage(27);
    // Puts the deploy widget at its shown position, so the test can check that leaving the page
    // parks it again.
    w.WPDeploy1()->move(w.WPDeploy1()->x(), ui::winWizard::deployShownTop);
    m_dialogs->answerNo();
    w.pbXferCancel()->click();
    QCOMPARE(m_dialogs->questions(),
             QStringList { "Are you sure you want to cancel the deployment?" });
    // After a No, the cancel flag stays clear and the cancel button stays usable.
    QVERIFY(!w.WPDeploy1()->CancelXfer());
    QVERIFY(w.pbXferCancel()->isEnabled());

    m_dialogs->answerYes();
    w.pbXferCancel()->click();
    QVERIFY(w.WPDeploy1()->CancelXfer());
    // After a Yes, both buttons are disabled until the widget reports Cancelled; only that signal
    // enables Next.
    QVERIFY(!w.pbXferCancel()->isEnabled());
    QVERIFY(!w.pbXferNext()->isEnabled());
    emit w.WPDeploy1()->Cancelled();
    QVERIFY(w.pbXferNext()->isEnabled());
    w.pbXferNext()->click();
    QCOMPARE(w.currentPage(), 2);
    // Next after a cancelled deploy returns to the main menu and moves the widget back to its
    // parked position.
    QCOMPARE(w.WPDeploy1()->y(), ui::winWizard::deployParkedTop);

    w.txtExportSiteName()->setText(QStringLiteral("live.example.com"));
    w.showPage(27);
    // Cleared so this second pass starts as a transfer that was not cancelled.
    w.WPDeploy1()->setCancelXfer(false);
    // A finished deploy disables cancel, and its Next leads to closing page 15 with a link to the
    // deployed name.
    emit w.WPDeploy1()->Deployed();
    QVERIFY(!w.pbXferCancel()->isEnabled());
    w.pbXferNext()->click();
    QCOMPARE(w.currentPage(), 15);
    QCOMPARE(w.lblLink()->text(), QStringLiteral("http://live.example.com"));
}

void TestWizardPageFlow::userChoicesReachTheDeployHooks()
{
    RecordingWizard &w = *m_w;
    w.showPage(18);
    m_deploy->calls.clear();
    // The first click checks the box and calls the fetch hook. The second click unchecks it and
    // calls nothing more.
    w.chkFetchDetails()->click();
    QCOMPARE(m_deploy->calls, QStringList { "FetchServerDetails" });
    w.chkFetchDetails()->click();
    QCOMPARE(m_deploy->calls, QStringList { "FetchServerDetails" });
    // The reset's own changes are no user's choice.
    w.showPage(17);
    // Set in code before page 2 resets the export choice. The reset itself must not reach the
    // hooks, so no DirectDeploy call is recorded.
    w.radioToServer()->setChecked(true);
    m_deploy->calls.clear();
    w.showPage(2);
    QVERIFY(w.radioToZIP()->isChecked());
    QVERIFY(m_deploy->calls.isEmpty());
}

// Generates the test program's main function, which runs every private slot above with init and
// cleanup around each.
QTEST_MAIN(TestWizardPageFlow)
#include "TestWizardPageFlow.moc"
