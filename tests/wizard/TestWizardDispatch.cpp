// The page table and the dispatch of the entry operations, the window's Open and Close, the
// services and main-menu page flow, and the recovery from an operation's error.
#include "operations/DeployHooks.h"
#include "operations/FeatureHooks.h"
#include "platform/RuntimeError.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/WizardSetup.h"

#include <QtTest>

using testsupport::RecordingWizard;

namespace {

// Counts the plug-in list fills, and which page was shown when each ran.
class CountingFeatures : public operations::FeatureHooks
{
public:
    // One entry per DisplayPlugins call, holding ppWiz's value at that moment. The open test
    // compares this value with the page number, so the list shows both how often the plug-in lists
    // were filled and on which page.
    QList<int> displayedOn;
    void DisplayPlugins(ui::winWizard &w) override { displayedOn << w.ppWiz()->value(); }
};

// Its create operation disables ppWiz and then throws a RuntimeError. The error test uses this to
// check that the dispatch shows the message, enables ppWiz again, returns to the main menu and is
// no longer busy.
class FailingWizard : public RecordingWizard
{
public:
    void OpCreatingWebsite() override
    {
        ppWiz()->setEnabled(false);
        throw platform::RuntimeError(80805, QStringLiteral("Missing mysqldump dependency file."));
    }
};

// Each slot gets a fresh environment from init: a fake XAMPP reported as running, scripted
// dialogs, and CountingFeatures installed as the feature hooks.
class TestWizardDispatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pageTable_data();
    void pageTable();
    void openChoosesThePageByTheServices_data();
    void openChoosesThePageByTheServices();
    void closeButtonsSaveAndClose_data();
    void closeButtonsSaveAndClose();
    void closeRefusedWhileBusy();
    void mainMenuNext_data();
    void mainMenuNext();
    void runServerNextEntersMustUsePlugins();
    void restartNext();
    void startAndStopNext();
    void returnToMainMenuRunsTheReset_data();
    void returnToMainMenuRunsTheReset();
    void sitesButtonOpensLocalhost();
    void nestedPageShowFromAnOperation();
    void operationErrorIsShownAndTheWizardRecovers();
    void installedFactoryMakesTheWizard();

private:
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    // Returned by installFakeXAMPP. Tests set running on it before opening a wizard, which decides
    // the first page open shows.
    testsupport::FakeXAMPP *m_xampp = nullptr;
    // Also handed to FeatureHooks::install, and kept here so tests can read displayedOn.
    std::shared_ptr<CountingFeatures> m_features;
};

} // namespace

void TestWizardDispatch::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_xampp = m_env->installFakeXAMPP();
    m_xampp->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_features = std::make_shared<CountingFeatures>();
    operations::FeatureHooks::install(m_features);
}

void TestWizardDispatch::cleanup()
{
    // Both hook sets are installed through static install calls, so both are set back to none
    // after every test, before the environment is released.
    operations::FeatureHooks::install(nullptr);
    operations::DeployHooks::install(nullptr);
    m_dialogs.reset();
    m_env.reset();
}

// One row per page: its number, the object name of its widget, and the one operation its entry
// runs, or an empty string where entering the page runs none.
void TestWizardDispatch::pageTable_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("operation");
    const struct
    {
        int page;
        const char *name;
        const char *op;
    } table[] = {
        { 1, "pgRunServer", "" },
        { 2, "pgSimply", "OpSimplyMenu" },
        { 3, "pgCreate", "" },
        { 4, "pgCreating", "OpCreatingWebsite" },
        { 5, "pgListSites", "OpListSitesToCopyRemove" },
        { 6, "pgStopServer", "OpStopServices" },
        { 7, "pgStartServer", "OpStartServices" },
        { 8, "pgRestart", "" },
        { 9, "pgDone", "" },
        { 10, "pgRemoving", "OpRemoveSite" },
        { 11, "pgAlias", "OpCreateAliases" },
        { 12, "pgCopy", "" },
        { 13, "pgScrub", "" },
        { 14, "pgCopying", "OpCopyingWebsite" },
        { 15, "pgCopyDone", "" },
        { 16, "pgExportImport", "" },
        { 17, "pgExport", "" },
        { 18, "pgExportDetail", "" },
        { 19, "pgExporting", "OpExportingWebsite" },
        { 20, "pgImport", "" },
        { 21, "pgImporting", "OpImportingWebsite" },
        { 22, "pgOutput", "" },
        { 23, "pgShareSites", "OpListShareSites" },
        { 24, "pgExportFile", "" },
        { 25, "pgShare", "" },
        { 26, "pgExportXfer", "" },
        { 27, "pgXfer", "OpDirectDeploy" },
    };
    // Rows are named after the pages, so a failing row names its page.
    for (const auto &row : table)
        QTest::newRow(row.name) << row.page << QString::fromLatin1(row.name)
                                << QString::fromLatin1(row.op);
}

void TestWizardDispatch::pageTable()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(QString, operation);
    RecordingWizard w;
    w.open();
    QCOMPARE(w.page(page)->objectName(), name);
    w.ran.clear();
    // First leaves for another page, 3 when testing page 1 and 1 otherwise, so the page is entered
    // from elsewhere. ran is cleared again so it holds only what that entry ran.
    w.showPage(page == 1 ? 3 : 1);
    w.ran.clear();
    w.showPage(page);
    QCOMPARE(w.ran, operation.isEmpty() ? QStringList() : QStringList { operation });
}

void TestWizardDispatch::openChoosesThePageByTheServices_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("page");
    QTest::newRow("running") << true << 2;
    QTest::newRow("not running") << false << 1;
}

void TestWizardDispatch::openChoosesThePageByTheServices()
{
    QFETCH(bool, running);
    QFETCH(int, page);
    m_xampp->running = running;
    RecordingWizard w;
    w.open();
    QCOMPARE(w.currentPage(), page);
    // Only the running case enters the main menu, and that entry runs OpSimplyMenu. Page 1 runs
    // nothing.
    QCOMPARE(w.ran, running ? QStringList { "OpSimplyMenu" } : QStringList());
    // Import/export must be visible whenever the main menu is the page shown. The isHidden checks
    // only require that these controls were not hidden explicitly, whichever page is current.
    QVERIFY(w.radioImportExport()->isVisibleTo(&w) || w.currentPage() != 2);
    QVERIFY(!w.radioImportExport()->isHidden());
    QVERIFY(!w.radioAlias()->isHidden());
    QVERIFY(!w.chkMultiSite()->isHidden());
    QCOMPARE(w.sepWiz()->x(), 20);
    // The plug-in lists are filled after the first page is chosen: by the reset on the main
    // menu, then by the Open event itself.
    QCOMPARE(m_features->displayedOn.last(), page);
    // Running gives two fills, one by the reset on page 2 and one by Open. Not running gives
    // Open's single fill, on page 1.
    QCOMPARE(m_features->displayedOn.size(), running ? 2 : 1);
}

// The close button of each page that has one, thirteen in all.
void TestWizardDispatch::closeButtonsSaveAndClose_data()
{
    QTest::addColumn<QString>("button");
    for (const char *b :
         { "pbRunServerClose", "pbSimplyClose", "pbCreatingClose", "pbStopServerClose",
           "pbStartServerClose", "pbDoneClose", "pbRemovingClose", "pbCopyingClose",
           "pbCopyDoneClose", "pbExportClose", "pbImportClose", "pbOutputClose", "pbCloseShare" })
        QTest::newRow(b) << QString::fromLatin1(b);
}

// For each button: show its page, click it, then check that the window hid and the preferences
// were written with a site added after open.
void TestWizardDispatch::closeButtonsSaveAndClose()
{
    QFETCH(QString, button);
    RecordingWizard w;
    w.open();
    w.show();
    // The file is removed first, so finding it with kept.test proves the click wrote it and not
    // open.
    QFile::remove(App::prefsFile());
    m_env->app->Sites[std::string("kept.test")]
        = testsupport::WizardTestEnv::record(QStringLiteral("kept.test"), QStringLiteral("/x"));
    auto *b = w.control<QPushButton>(button);
    QVERIFY(b);
    w.showPage(w.pageOf(b));
    // Enabled by hand so the click is delivered whatever state the page left the button in.
    b->setEnabled(true);
    b->click();
    QVERIFY(!w.isVisible());
    QVERIFY(testsupport::readFile(App::prefsFile()).contains("kept.test"));
}

// An operation that tries to close the window while it runs gets false, and the window stays
// visible. Once the operation has returned, close succeeds.
void TestWizardDispatch::closeRefusedWhileBusy()
{
    class Holding : public RecordingWizard
    {
    public:
        // Starts true, so the assertion below fails if the override never ran.
        bool closedMeanwhile = true;
        void OpCreatingWebsite() override { closedMeanwhile = close(); }
    };
    Holding w;
    w.open();
    w.show();
    w.showPage(4);
    QVERIFY(!w.closedMeanwhile);
    QVERIFY(w.isVisible());
    QVERIFY(w.close());
}

// For each main-menu option: the page its Next leads to and the operations that entry runs. Remove
// and alias run their list operations; the other options run none.
void TestWizardDispatch::mainMenuNext_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("stop or restart") << "radioStopRestart" << 8 << QStringList();
    QTest::newRow("remove") << "radioRemove" << 5 << QStringList { "OpListSitesToCopyRemove" };
    QTest::newRow("create") << "radioCreate" << 3 << QStringList();
    QTest::newRow("alias") << "radioAlias" << 11 << QStringList { "OpCreateAliases" };
    QTest::newRow("import export") << "radioImportExport" << 16 << QStringList();
}

void TestWizardDispatch::mainMenuNext()
{
    QFETCH(QString, option);
    QFETCH(int, page);
    QFETCH(QStringList, ran);
    // One site is present, so Remove and Alias are enabled; emptyRegistry shows both disabled
    // without one.
    m_env->app->Sites[std::string("a.test")]
        = testsupport::WizardTestEnv::record(QStringLiteral("a.test"), QStringLiteral("/x"));
    RecordingWizard w;
    w.realList = false;
    w.open();
    w.control<QRadioButton>(option)->setChecked(true);
    w.ran.clear();
    w.pbSimplyNext()->click();
    QCOMPARE(w.currentPage(), page);
    QCOMPARE(w.ran, ran);
}

// Next on page 1 saves the must-use plug-ins. A row named with the [must use] mark is checked and
// the others are unchecked. The plug-in map gains that row under its name without the mark, and
// the preferences are saved before the start page is shown.
void TestWizardDispatch::runServerNextEntersMustUsePlugins()
{
    m_xampp->running = false;
    RecordingWizard w;
    w.open();
    QCOMPARE(w.currentPage(), 1);
    ui::ListBox *list = w.lstPlugins1();
    list->setColumnCheckable(0, true);
    list->addRow({ QStringLiteral("Debug Bar [must use]"), QStringLiteral("Ver. 1") });
    list->setCellTag(0, 0, QStringLiteral("/plugins/debug-bar.php"));
    list->addRow({ QStringLiteral("Query Monitor"), QStringLiteral("Ver. 2") });
    list->setCellTag(1, 0, QStringLiteral("/plugins/qm.php"));
    // Other is not in the list and is still there after Next, which is why the map ends with two
    // entries.
    m_env->app->qjPlugins = OrderedJson { { "Other", "/plugins/other.php" } };
    list->setToolTip(QStringLiteral("tip"));
    QFile::remove(App::prefsFile());

    w.pbRunServerNext()->click();
    QCOMPARE(w.currentPage(), 7);
    QCOMPARE(w.ran, QStringList { "OpStartServices" });
    QVERIFY(list->cellCheck(0, 0));
    QVERIFY(!list->cellCheck(1, 0));
    // Next clears the tooltip set above.
    QVERIFY(list->toolTip().isEmpty());
    const OrderedJson &p = m_env->app->qjPlugins;
    // Two entries: Other kept, plus Debug Bar mapped to /plugins/debug-bar.php from its cell tag.
    // Query Monitor was unchecked and is not added.
    QCOMPARE(p.size(), size_t(2));
    QCOMPARE(p["Debug Bar"].get<std::string>(), std::string("/plugins/debug-bar.php"));
    QVERIFY(!p.contains("Query Monitor"));
    QVERIFY(testsupport::readFile(App::prefsFile()).contains("debug-bar.php"));

    // An empty list: the preferences are saved and the start page shown all the same.
    list->deleteAllRows();
    w.showPage(1);
    QFile::remove(App::prefsFile());
    w.pbRunServerNext()->click();
    QCOMPARE(w.currentPage(), 7);
    QVERIFY(QFile::exists(App::prefsFile()));
}

void TestWizardDispatch::restartNext()
{
    RecordingWizard w;
    w.open();
    w.showPage(8);
    // The page writes no PHP files of its own: the start operation's install writes those it
    // copies (a failure is said once, there), and a stop installs nothing.
    const QString prepend = m_env->app->tempFolder() + QStringLiteral("/prepend.php");
    QFile::remove(prepend);
    // An earlier event is set so the test can show that the stop keeps it and the restart replaces
    // it with start_services.
    m_env->app->last_ui_event = OrderedJson { { "action", "aliases_edited" } };

    w.radioRestartStop()->setChecked(true);
    w.ran.clear();
    w.pbRestartNext()->click();
    QCOMPARE(w.currentPage(), 6);
    QCOMPARE(w.ran, QStringList { "OpStopServices" });
    QCOMPARE(m_env->app->last_ui_event.dump(), std::string("{\"action\":\"aliases_edited\"}"));
    // Even the stop road saves the preferences.
    QVERIFY(QFile::exists(App::prefsFile()));

    w.showPage(8);
    w.radioRestart()->setChecked(true);
    w.ran.clear();
    w.pbRestartNext()->click();
    QCOMPARE(w.currentPage(), 7);
    QCOMPARE(w.ran, QStringList { "OpStartServices" });
    QCOMPARE(m_env->app->last_ui_event.dump(), std::string("{\"action\":\"start_services\"}"));
    QVERIFY(!QFile::exists(prepend));
}

// On the start page, Next follows updateNext (2 by default, 25 once set) when the tick is visible,
// and goes to page 1 when it is not. The stop page's Next leads to page 1.
void TestWizardDispatch::startAndStopNext()
{
    RecordingWizard w;
    w.open();
    w.showPage(7);
    // A visible chkStartServer is the tick of a successful start. It is shown here by hand.
    w.chkStartServer()->setVisible(true);
    w.pbStartServerNext()->setEnabled(true);
    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 2);

    w.showPage(7);
    w.updateNext = 25;
    w.pbStartServerNext()->setEnabled(true);
    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 25);

    // A start that failed (no tick) leads back to the start page, whatever the road's next page.
    w.showPage(7);
    w.chkStartServer()->setVisible(false);
    w.pbStartServerNext()->click();
    QCOMPARE(w.currentPage(), 1);

    w.showPage(6);
    w.pbStopServerNext()->setEnabled(true);
    w.pbStopServerNext()->click();
    QCOMPARE(w.currentPage(), 1);
}

// The ten buttons that lead back to the main menu.
void TestWizardDispatch::returnToMainMenuRunsTheReset_data()
{
    QTest::addColumn<QString>("button");
    for (const char *b :
         { "pbCreateBack", "pbListSitesBack", "pbRestartBack", "pbDoneNext", "pbRemovingNext",
           "pbBackAlias", "pbDoneNext1", "pbExportBack", "pbDoneOutput", "pbDoneShare" })
        QTest::newRow(b) << QString::fromLatin1(b);
}

// Each button must end on page 2, and ran must hold exactly OpSimplyMenu, proving the return runs
// the main menu's entry operation.
void TestWizardDispatch::returnToMainMenuRunsTheReset()
{
    QFETCH(QString, button);
    RecordingWizard w;
    w.realReset = false;
    w.realList = false;
    w.open();
    auto *b = w.control<QPushButton>(button);
    // ran is cleared after the button's page is shown, so that page's own operation is not
    // counted.
    w.showPage(w.pageOf(b));
    w.ran.clear();
    b->setEnabled(true);
    b->click();
    QCOMPARE(w.currentPage(), 2);
    QCOMPARE(w.ran, QStringList { "OpSimplyMenu" });
}

void TestWizardDispatch::sitesButtonOpensLocalhost()
{
    RecordingWizard w;
    w.open();
    // Enabled by hand, since with an empty registry the Sites button starts disabled, as
    // emptyRegistry shows.
    w.pbSites()->setEnabled(true);
    w.pbSites()->click();
    QCOMPARE(m_dialogs->entries().last().kind, QStringLiteral("url"));
    QCOMPARE(m_dialogs->entries().last().text, QStringLiteral("http://localhost"));
    QCOMPARE(w.currentPage(), 2);
}

// An operation that shows another page from inside itself. The inner page change takes effect, and
// the operation still runs to its end afterwards.
void TestWizardDispatch::nestedPageShowFromAnOperation()
{
    class Nesting : public RecordingWizard
    {
    public:
        void OpImportingWebsite() override
        {
            ran << QStringLiteral("OpImportingWebsite");
            showPage(20);
            ran << QStringLiteral("after");
        }
    };
    Nesting w;
    w.open();
    w.ran.clear();
    w.showPage(21);
    QCOMPARE(w.currentPage(), 20);
    // Page 20 runs no operation when entered, so only the outer operation's two marks appear, in
    // order.
    QCOMPARE(w.ran, QStringList({ "OpImportingWebsite", "after" }));
}

void TestWizardDispatch::operationErrorIsShownAndTheWizardRecovers()
{
    FailingWizard w;
    w.open();
    w.showPage(4);
    // The dialog carries the thrown text after an Error - prefix. The code 80805 does not appear
    // in it.
    QCOMPARE(m_dialogs->lastMessage(),
             QStringLiteral("Error - Missing mysqldump dependency file."));
    QCOMPARE(m_dialogs->entries().last().icon, platform::Dialogs::Icon::Stop);
    // The failed operation had disabled ppWiz. Recovery enables it again, shows the main menu and
    // clears the busy state.
    QVERIFY(w.ppWiz()->isEnabled());
    QCOMPARE(w.currentPage(), 2);
    QVERIFY(!w.isBusy());
}

void TestWizardDispatch::installedFactoryMakesTheWizard()
{
    // After installWizard, wizardWindow() returns a window that is already opened and, with the
    // fake services running, on the main menu.
    wizard::installWizard();
    wizard::WizardWindow *w = wizard::wizardWindow();
    QVERIFY(w);
    QVERIFY(w->isOpened());
    QCOMPARE(w->currentPage(), 2);
    // WizardAppWindow passes its title and suffix label on to the wrapped wizard, as the two
    // comparisons show.
    wizard::WizardAppWindow shown(w);
    shown.setTitle(QStringLiteral("Wrenfieldmoor - v3.9.4"));
    shown.setSuffixLabels(QStringLiteral(".dev"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Wrenfieldmoor - v3.9.4"));
    QCOMPARE(w->infDev1()->text(), QStringLiteral(".dev"));
    // The window is deleted here and the factory cleared, so no later test gets this window or
    // this factory.
    delete w;
    ui::winWizard::setFactory(nullptr);
}

QTEST_MAIN(TestWizardDispatch)
#include "TestWizardDispatch.moc"
