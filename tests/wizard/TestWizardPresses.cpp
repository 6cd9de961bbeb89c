// One press is one command: a double-click, a held key or a second key press right after a page
// switch acts on no page the user has not seen; Return goes to the focused button; a press made
// while a staged site is being let go does nothing; the window says why it stays open.
#include "operations/DeployHooks.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QToolTip>
#include <QtTest>

using testsupport::RecordingWizard;

namespace {

class RecordingDeploy : public operations::DeployHooks
{
public:
    void DirectDeploy(ui::winWizard &) override { }
    void FetchServerDetails(ui::winWizard &) override { }
};

// Asks the window to close while the create operation runs.
class ClosingWizard : public RecordingWizard
{
public:
    // Set during the create operation: whether the window was still visible right after close()
    // was asked for, and the tooltip text shown at that moment (empty when no tooltip was up).
    bool stayed = false;
    QString note;
    void OpCreatingWebsite() override
    {
        RecordingWizard::OpCreatingWebsite();
        // close() is called from inside the running operation, so the refusal and its tooltip can
        // only be observed here, before the operation returns.
        close();
        stayed = isVisible();
        note = QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

// Caution that page 26 (lblAdmin1) must show once Next on the export page is pressed with direct
// deploy chosen.
const QString DeployCaution
    = QStringLiteral("This operation is destructive and will overwrite your live website!");

// Waits until the page a press has shown takes presses again.
void settle()
{
    // One double-click interval plus a 100 ms margin: with a 400 ms interval this waits 500 ms, so
    // the next press cannot pair with the previous one as a double-click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
}

// Sends a press and a release straight to the widget, with no event queue in between; autoRepeat
// marks both as key-repeat events.
void sendKey(QWidget *to, int key, bool autoRepeat)
{
    // The text is "\r" for Return and for Enter alike; only the key code and the repeat flag
    // differ between calls.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(to, &release);
}

} // namespace

class TestWizardPresses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void doubleClickShowsOnePage_data();
    void doubleClickShowsOnePage();
    void heldOrRepeatedReturnShowsOnePage();
    void returnGoesToTheFocusedButton();
    void nextDuringTheReleaseOfAStagedSite_data();
    void nextDuringTheReleaseOfAStagedSite();
    void blueprintsDifferingInLetterCase();
    void refusedCloseSaysWhy();

private:
    // Centre of a control in window coordinates, because the QTest mouse calls below address the
    // window handle, not the button.
    QPoint centreOf(QWidget *control) const { return m_w->windowGeometry(control).center(); }
    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<RecordingWizard> m_w;
    // Folder of blueprint zips under the fake XAMPP folder; init puts wordpress-6.1.zip there.
    QString m_blueprints;
};

// Runs before each test. It sets up a fake XAMPP marked as running, the recording deploy hooks,
// one blueprint zip and one registered site, blog.test, whose folder exists. The wizard opens with
// validation recording on and is exposed on screen before the test body starts.
void TestWizardPresses::init()
{
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_env->installFakeXAMPP()->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    operations::DeployHooks::install(std::make_shared<RecordingDeploy>());
    m_blueprints = m_env->app->XAMPPFolder + QStringLiteral("/blueprints");
    QVERIFY(testsupport::writeFile(m_blueprints + QStringLiteral("/wordpress-6.1.zip"), "zip"));
    const QString sites = m_env->app->Documents;
    QVERIFY(QDir().mkpath(sites + QStringLiteral("/blog.test")));
    m_env->app->Sites["blog.test"] = testsupport::WizardTestEnv::record(
        QStringLiteral("blog.test"), sites + QStringLiteral("/blog.test"));
    m_w = std::make_unique<RecordingWizard>();
    m_w->recordValidation = true;
    m_w->open();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

void TestWizardPresses::cleanup()
{
    // The wizard is destroyed before the hooks, dialogs and environment it uses are taken away.
    m_w.reset();
    operations::DeployHooks::install(nullptr);
    m_dialogs.reset();
    m_env.reset();
}

// Columns: the page shown first, whether "to server" is checked, the objectName of that page's
// Next button, the page expected after the double-click, and the page expected after one later
// click at the same spot.
void TestWizardPresses::doubleClickShowsOnePage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("directDeploy");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("thenShown");
    // Every Next sits where the next page's Next does.
    QTest::newRow("main menu") << 2 << false << "pbSimplyNext" << 3 << 4;
    QTest::newRow("export, direct deploy") << 17 << true << "pbExportNext" << 26 << 27;
    QTest::newRow("created") << 9 << false << "pbDoneNext" << 2 << 3;
}

void TestWizardPresses::doubleClickShowsOnePage()
{
    QFETCH(int, page);
    QFETCH(bool, directDeploy);
    QFETCH(QString, next);
    QFETCH(int, shown);
    QFETCH(int, thenShown);
    // Flow: double-click Next, check that exactly one page was shown and that no create or deploy
    // ran. Then wait, click once at the same place, and check that this click belongs to the new
    // page.
    RecordingWizard &w = *m_w;
    w.showPage(page);
    if (directDeploy)
        w.radioToServer()->setChecked(true);
    auto *button = w.control<QPushButton>(next);
    QVERIFY(button && button->isEnabled());
    // Cleared so that only the operations started by the double-click are checked.
    w.ran.clear();
    // The first click of the pair shows the next page. The second lands on that page's Next and
    // must not act on it.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, centreOf(button));
    QCOMPARE(w.currentPage(), shown);
    // Neither operation may have run from the second click; on failure the message lists
    // everything that did run.
    QVERIFY2(!w.ran.contains(QStringLiteral("OpCreatingWebsite"))
                 && !w.ran.contains(QStringLiteral("OpDirectDeploy")),
             qPrintable(w.ran.join(QLatin1Char(','))));
    if (directDeploy) {
        QVERIFY(w.lblAdmin1()->isVisible());
        QVERIFY(w.lblAdmin1()->text().contains(DeployCaution));
    }
    // Once the page has settled, a click at the same place is the new page's.
    settle();
    // The old button's centre is reused because, by the data comment, the new page's Next sits at
    // the same place.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, centreOf(button));
    QCOMPARE(w.currentPage(), thenShown);
}

// Starts on the main menu (page 2). Only the first fresh press and the last one advance; presses
// in between, including auto-repeats sent after settle(), change nothing.
void TestWizardPresses::heldOrRepeatedReturnShowsOnePage()
{
    RecordingWizard &w = *m_w;
    QCOMPARE(w.currentPage(), 2);
    w.ran.clear();
    sendKey(&w, Qt::Key_Return, false);
    QCOMPARE(w.currentPage(), 3);
    // A second press at once belongs to the first.
    sendKey(&w, Qt::Key_Return, false);
    QCOMPARE(w.currentPage(), 3);
    // A held key repeats, however long after.
    settle();
    sendKey(&w, Qt::Key_Return, true);
    sendKey(&w, Qt::Key_Enter, true);
    QCOMPARE(w.currentPage(), 3);
    // Empty, because neither the swallowed presses nor the move from page 2 to page 3 recorded any
    // operation.
    QVERIFY(w.ran.isEmpty());
    // A new press goes on.
    sendKey(&w, Qt::Key_Return, false);
    QCOMPARE(w.currentPage(), 4);
    // The fresh press on page 3 validates first and then creates, in that order, with nothing else
    // recorded.
    QCOMPARE(w.ran, QStringList({ "ValidateSourceToDestination()", "OpCreatingWebsite" }));

    // The same held on page 17 with direct deploy: the caution page stays.
    w.showPage(17);
    w.radioToServer()->setChecked(true);
    w.ran.clear();
    sendKey(&w, Qt::Key_Return, false);
    sendKey(&w, Qt::Key_Return, true);
    QCOMPARE(w.currentPage(), 26);
    settle();
    sendKey(&w, Qt::Key_Return, true);
    QCOMPARE(w.currentPage(), 26);
    QVERIFY(w.ran.isEmpty());
}

void TestWizardPresses::returnGoesToTheFocusedButton()
{
    RecordingWizard &w = *m_w;
    // The window is made active first so that the focus set below takes effect for the key clicks.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.showPage(3);
    w.ran.clear();
    w.pbCreateBack()->setFocus();
    // Return on the focused Back button must go back to page 2 instead of triggering page 3's
    // default create.
    QTest::keyClick(w.pbCreateBack(), Qt::Key_Return);
    QCOMPARE(w.currentPage(), 2);
    QVERIFY(!w.ran.contains(QStringLiteral("OpCreatingWebsite")));

    // On the scrub page Back is not the default either.
    w.scrubBack = 12;
    w.scrubNext = 14;
    w.showPage(13);
    w.pbScrubBack()->setFocus();
    QTest::keyClick(w.pbScrubBack(), Qt::Key_Enter);
    QCOMPARE(w.currentPage(), 12);

    // Focus elsewhere: the default button.
    w.showPage(3);
    // With the focus in the site-name field, Return goes to the default button, which on page 3
    // creates the site and shows page 4.
    w.txtCreateSiteName()->setFocus();
    w.ran.clear();
    QTest::keyClick(w.txtCreateSiteName(), Qt::Key_Return);
    QCOMPARE(w.currentPage(), 4);
    QVERIFY(w.ran.contains(QStringLiteral("OpCreatingWebsite")));
}

// Columns: the page shown, the button that leaves it and lets the staged site go, the Next pressed
// during that release, and the page the wizard must end on.
void TestWizardPresses::nextDuringTheReleaseOfAStagedSite_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("leave");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("landsOn");
    QTest::newRow("scrub page Back") << 13 << "pbScrubBack"
                                     << "pbScrubNext" << 12;
    QTest::newRow("main-menu reset") << 9 << "pbDoneNext"
                                     << "pbSimplyNext" << 2;
}

void TestWizardPresses::nextDuringTheReleaseOfAStagedSite()
{
    QFETCH(int, page);
    QFETCH(QString, leave);
    QFETCH(QString, next);
    QFETCH(int, landsOn);
    RecordingWizard &w = *m_w;
    // Stages blog.test as the current site and returns the staging folder's path, which must exist
    // before the release.
    const QString staging
        = testsupport::stageCurrentSite(m_env->app->Documents + QStringLiteral("/blog.test"));
    QVERIFY(QFileInfo(staging).isDir());
    w.scrubBack = 12;
    w.scrubNext = 14;
    w.showPage(page);
    w.ran.clear();
    // The staging folder is deleted with events turning: the user presses Next meanwhile.
    bool pressed = false;
    bool nextLive = true;
    // A zero timer fires only if the leave click turns the event loop while it works; pressed
    // proves it did. Inside the timer, Next's enabled state is sampled, then it is clicked and
    // Return is sent, and both must be ignored.
    QTimer::singleShot(0, &w, [&] {
        pressed = true;
        auto *button = w.control<QPushButton>(next);
        nextLive = button->isEnabled();
        button->click();
        sendKey(&w, Qt::Key_Return, false);
    });
    w.control<QPushButton>(leave)->click();
    QVERIFY(pressed);
    // Next was already disabled while the release ran.
    QVERIFY(!nextLive);
    QCOMPARE(w.currentPage(), landsOn);
    // Neither the copy nor the validation it would start ran from the presses made during the
    // release.
    QVERIFY2(!w.ran.contains(QStringLiteral("OpCopyingWebsite"))
                 && !w.ran.contains(QStringLiteral("ValidateSourceToDestination()")),
             qPrintable(w.ran.join(QLatin1Char(','))));
    // After the release the staging folder is gone, no current site is held, and the wizard's
    // pages accept input again.
    QVERIFY(!QFileInfo::exists(staging));
    QVERIFY(!operations::CurrentSite::get());
    QVERIFY(w.ppWiz()->isEnabled());
}

// Two blueprints whose names differ only in letter case, next to the one from init; this needs a
// case-sensitive file system.
void TestWizardPresses::blueprintsDifferingInLetterCase()
{
    RecordingWizard &w = *m_w;
    QVERIFY(testsupport::writeFile(m_blueprints + QStringLiteral("/Starter.zip"), "zip"));
    QVERIFY(testsupport::writeFile(m_blueprints + QStringLiteral("/starter.zip"), "zip"));
    w.showPage(3);
    w.showPage(2);
    // One entry per zip: the two case variants must not merge into one.
    QCOMPARE(w.cmbVersions()->count(), 3);
    QStringList chosen;
    // Creates a site from each entry in turn and records which file the create used (fiWPSource).
    // Entries not labelled WordPress must show the exact file name.
    for (int row = 0; row < w.cmbVersions()->count(); ++row) {
        w.showPage(3);
        w.cmbVersions()->setCurrentIndex(row);
        w.pbCreateSite()->click();
        QCOMPARE(w.currentPage(), 4);
        const QString file = QFileInfo(w.fiWPSource).fileName();
        if (!w.cmbVersions()->itemText(row).contains(QStringLiteral("WordPress")))
            QCOMPARE(file, w.cmbVersions()->itemText(row));
        chosen << file;
    }
    // The default sort is case-sensitive: 'S' (0x53) sorts before 's' (0x73), which sorts before
    // 'w'. A sorted list therefore shows that each entry picked a different file.
    chosen.sort();
    QCOMPARE(chosen, QStringList({ "Starter.zip", "starter.zip", "wordpress-6.1.zip" }));
}

void TestWizardPresses::refusedCloseSaysWhy()
{
    // The shared wizard is destroyed first so that only the ClosingWizard window is open.
    m_w.reset();
    ClosingWizard w;
    w.recordValidation = true;
    w.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.showPage(3);
    // Creating runs OpCreatingWebsite, which tries to close the window in the middle of its work.
    w.pbCreateSite()->click();
    QCOMPARE(w.currentPage(), 4);
    // The close was refused, and the tooltip up at that moment gave BusyCloseNote as the reason.
    QVERIFY(w.stayed);
    QCOMPARE(w.note, QString::fromLatin1(wizard::WizardWindow::BusyCloseNote));
    // Once the operation has ended the window closes.
    w.close();
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(TestWizardPresses)
#include "TestWizardPresses.moc"
