// The scrub page's list buttons on a real site object's scrub list, through the real scrub-item
// dialog: what each keeps, changes and selects.
#include "operations/CurrentSite.h"
#include "operations/ScrubListView.h"
#include "site/WPSite.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/WizardTesting.h"
#include "wizard/ui/InputScrub.h"
#include "wizard_ui/DialogTesting.h"

#include <QtTest>

using testsupport::RecordingWizard;

namespace {

// One row of a scrub list as the site keeps it. Going by the rows checked below, within 0 shows as
// "Database", 1 as "Files Only" and 2 as "Database+Files".
struct Item
{
    QString from;
    QString to;
    int within;
};

} // namespace

// Each test gets a fresh environment, dialog script and open wizard from init, so no list or
// selection carries over from one test to the next.
class TestScrubListEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addOnAnEmptyList();
    void addIsRefusedWithoutBothTexts_data();
    void addIsRefusedWithoutBothTexts();
    void addTakesBlanksAsTyped();
    void editKeepsPlaceAndSelection();
    void editCancelledOrEmptiedChangesNothing();
    void removeSelectsTheLastRow();
    void removingTheOnlyRowLeavesNothingToActOn();
    void arrows();

private:
    // Starts the site with the given items and shows the scrub page with the row selected.
    void start(const QList<Item> &items, int selected);
    // Presses a button of page 13 whose dialog is answered with the texts, then OK (or Cancel,
    // or the close box).
    void withDialog(QAbstractButton *button, const QString &search, const QString &replace,
                    int within, const QString &how = QStringLiteral("ok"));
    QList<Item> items() const;
    QStringList rows() const;

    std::unique_ptr<testsupport::WizardTestEnv> m_env;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<RecordingWizard> m_w;
};

void TestScrubListEditor::init()
{
    // The fake XAMPP is marked running before the wizard opens.
    m_env = std::make_unique<testsupport::WizardTestEnv>();
    m_env->installFakeXAMPP()->running = true;
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_w = std::make_unique<RecordingWizard>();
    m_w->open();
    m_w->show();
    // The wizard must be on screen before buttons are clicked and modal dialogs are answered over
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
}

// Resets in the reverse of init's order, so the wizard goes before the dialogs and environment it
// was made under.
void TestScrubListEditor::cleanup()
{
    m_w.reset();
    m_dialogs.reset();
    m_env.reset();
}

void TestScrubListEditor::start(const QList<Item> &list, int selected)
{
    // A source with index.php and a sample config that defines DB_NAME gives WPSite enough to
    // build the site object; an empty Folder means the build failed, and Error says why.
    const QString source = m_env->app->Documents + QStringLiteral("/source");
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/index.php"), "<?php"));
    QVERIFY(testsupport::writeFile(source + QStringLiteral("/wp-config-sample.php"),
                                   "<?php\ndefine('DB_NAME', 'x');\n"));
    Common::myWPSite
        = std::make_shared<WPSite>(source, QStringLiteral("ed.test"),
                                   m_env->app->Documents + QStringLiteral("/ed.test"), true, false);
    QVERIFY2(!Common::myWPSite->Folder.isEmpty(), qPrintable(Common::myWPSite->Error));
    // Items are added to the site object before the page is shown, so the list view starts from
    // the site's own scrub list.
    for (const Item &i : list)
        Common::myWPSite->AddScrubItem(i.from, i.to, i.within);
    m_w->showPage(13);
    operations::ScrubListView::display(*Common::myWPSite, m_w->listScrubs());
    // A negative index leaves no row selected, as an empty list needs.
    if (selected >= 0)
        m_w->listScrubs()->setListIndex(selected);
}

void TestScrubListEditor::withDialog(QAbstractButton *button, const QString &search,
                                     const QString &replace, int within, const QString &how)
{
    // If the dialog cannot be answered as asked, the verification fails the running test.
    QVERIFY(clickAnsweringScrubDialog(button, search, replace, within, how));
}

QList<Item> TestScrubListEditor::items() const
{
    QList<Item> out;
    // Reads the current site's items rather than the widget, so the tests compare the list the
    // operation uses with the one shown.
    WPSite *site = operations::CurrentSite::get();
    for (qint64 i = 0; i < site->ScrubItemCount(); ++i) {
        const ScrubItemRef it = site->GetScrubItem(i);
        out.append({ it->from, it->to, int(it->within) });
    }
    return out;
}

QStringList TestScrubListEditor::rows() const
{
    QStringList out;
    ui::ListBox *l = m_w->listScrubs();
    for (int r = 0; r < l->rowCount(); ++r)
        out << l->cell(r, 0) + QLatin1Char('|') + l->cell(r, 1) + QLatin1Char('|') + l->cell(r, 2);
    return out;
}

void TestScrubListEditor::addOnAnEmptyList()
{
    start({}, -1);
    // Each add appends a row and selects it: the first add selects index 0 and the second selects
    // index 1.
    withDialog(m_w->btnAddScrub(), QStringLiteral("old.com"), QStringLiteral("new.test"), 1);
    QCOMPARE(rows(), QStringList { "old.com|new.test|Files Only" });
    QCOMPARE(m_w->listScrubs()->listIndex(), 0);
    withDialog(m_w->btnAddScrub(), QStringLiteral("/srv/a"), QStringLiteral("/home/b"), 2);
    QCOMPARE(rows().last(), QStringLiteral("/srv/a|/home/b|Database+Files"));
    QCOMPARE(items().last().within, 2);
    QCOMPARE(m_w->listScrubs()->listIndex(), 1);
}

void TestScrubListEditor::addIsRefusedWithoutBothTexts_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<QString>("how");
    // OK with an empty replace text, Cancel, and the close box must each leave the list as it was.
    QTest::newRow("empty replace") << "a"
                                   << ""
                                   << "ok";
    QTest::newRow("cancel") << "a"
                            << "b"
                            << "cancel";
    QTest::newRow("close box") << "a"
                               << "b"
                               << "close";
}

void TestScrubListEditor::addIsRefusedWithoutBothTexts()
{
    QFETCH(QString, search);
    QFETCH(QString, replace);
    QFETCH(QString, how);
    start({ { "x", "y", 0 } }, 0);
    withDialog(m_w->btnAddScrub(), search, replace, 0, how);
    QCOMPARE(rows(), QStringList { "x|y|Database" });
    QCOMPARE(m_w->listScrubs()->listIndex(), 0);
    // A refused add is silent: no message box is shown, and the old row stays selected.
    QVERIFY(m_dialogs->messages().isEmpty());
}

void TestScrubListEditor::addTakesBlanksAsTyped()
{
    start({}, -1);
    // A search text of two spaces is kept untrimmed, as typed.
    withDialog(m_w->btnAddScrub(), QStringLiteral("  "), QStringLiteral("x"), 0);
    QCOMPARE(items().size(), 1);
    QCOMPARE(items().first().from, QStringLiteral("  "));
}

void TestScrubListEditor::editKeepsPlaceAndSelection()
{
    start({ { "a", "1", 0 }, { "b", "2", 0 }, { "c", "3", 0 }, { "d", "4", 0 }, { "e", "5", 0 } },
          2);
    bool filled = false;
    QTimer check;
    check.setInterval(5);
    // Polls every 5 ms for the open InputScrub dialog and records whether it came up holding row
    // 2's texts. The !filled guard keeps the first true result, so texts typed into the dialog
    // later cannot undo it.
    connect(&check, &QTimer::timeout, this, [&] {
        if (auto *d = qobject_cast<ui::InputScrub *>(QApplication::activeModalWidget());
            d && !filled) {
            // The dialog shows the item being edited.
            filled = d->txtScrubSearch()->text() == QLatin1String("c")
                && d->txtScrubReplace()->text() == QLatin1String("3")
                && d->cboScrubWithin()->currentIndex() == 0;
        }
    });
    check.start();
    withDialog(m_w->btnEditScrub(), QStringLiteral("C"), QStringLiteral("33"), 2);
    QVERIFY(filled);
    QCOMPARE(rows().at(2), QStringLiteral("C|33|Database+Files"));
    QCOMPARE(rows().size(), 5);
    // The edited row keeps its place among the five rows and stays selected.
    QCOMPARE(m_w->listScrubs()->listIndex(), 2);
}

void TestScrubListEditor::editCancelledOrEmptiedChangesNothing()
{
    start({ { "a", "1", 1 }, { "b", "2", 0 } }, 0);
    // Neither a cancelled edit nor an OK with an empty replace changes the rows or the selection.
    withDialog(m_w->btnEditScrub(), QStringLiteral("z"), QStringLiteral("9"), 2,
               QStringLiteral("cancel"));
    withDialog(m_w->btnEditScrub(), QStringLiteral("z"), QString(), 2);
    QCOMPARE(rows(), QStringList({ "a|1|Files Only", "b|2|Database" }));
    QCOMPARE(m_w->listScrubs()->listIndex(), 0);
}

void TestScrubListEditor::removeSelectsTheLastRow()
{
    start({ { "a", "1", 0 }, { "b", "2", 0 }, { "c", "3", 0 }, { "d", "4", 0 } }, 1);
    // Removing row 1 of four asks no question and leaves three rows. The selection moves to index
    // 2, the last row.
    m_w->btnRemoveScrub()->click();
    QCOMPARE(rows(), QStringList({ "a|1|Database", "c|3|Database", "d|4|Database" }));
    QCOMPARE(m_w->listScrubs()->listIndex(), 2);
    QVERIFY(m_dialogs->questions().isEmpty());
}

void TestScrubListEditor::removingTheOnlyRowLeavesNothingToActOn()
{
    start({ { "a", "1", 0 } }, 0);
    // Once the only row is gone the selection is -1, and each list button is clicked in turn.
    m_w->btnRemoveScrub()->click();
    QCOMPARE(rows(), QStringList());
    QCOMPARE(m_w->listScrubs()->listIndex(), -1);
    for (QAbstractButton *b : { static_cast<QAbstractButton *>(m_w->btnRemoveScrub()),
                                static_cast<QAbstractButton *>(m_w->btnScrubUp()),
                                static_cast<QAbstractButton *>(m_w->btnScrubDown()),
                                static_cast<QAbstractButton *>(m_w->btnEditScrub()) })
        b->click();
    QVERIFY(items().isEmpty());
    // None of the clicks may change the empty list or leave a dialog open.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestScrubListEditor::arrows()
{
    start({ { "a", "1", 0 }, { "b", "2", 0 }, { "c", "3", 0 }, { "d", "4", 0 } }, 0);
    // Up on the top row changes nothing. Down then swaps a and b, and the selection follows a to
    // index 1.
    m_w->btnScrubUp()->click();
    QCOMPARE(rows().first(), QStringLiteral("a|1|Database"));
    QCOMPARE(m_w->listScrubs()->listIndex(), 0);
    m_w->btnScrubDown()->click();
    QCOMPARE(rows().mid(0, 2), QStringList({ "b|2|Database", "a|1|Database" }));
    QCOMPARE(m_w->listScrubs()->listIndex(), 1);

    // The list is now b,a,c,d. Down on the last row (d) is a no-op, and up swaps d with c, giving
    // b,a,d,c with index 2 selected.
    m_w->listScrubs()->setListIndex(3);
    m_w->btnScrubDown()->click();
    QCOMPARE(rows().last(), QStringLiteral("d|4|Database"));
    QCOMPARE(m_w->listScrubs()->listIndex(), 3);
    m_w->btnScrubUp()->click();
    QCOMPARE(rows(),
             QStringList({ "b|2|Database", "a|1|Database", "d|4|Database", "c|3|Database" }));
    QCOMPARE(m_w->listScrubs()->listIndex(), 2);
    // The list the operation applies is the one shown.
    QCOMPARE(items().at(2).from, QStringLiteral("d"));
}

// QTEST_MAIN builds the application object that the widgets and modal dialogs need, then runs
// every private slot as a test.
QTEST_MAIN(TestScrubListEditor)
#include "TestScrubListEditor.moc"
