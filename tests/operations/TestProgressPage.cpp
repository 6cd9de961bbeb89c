// The progress marks of the four site-operation pages: start, step done and end, by the
// controls' visibility, enabled state and the wheel's place.
#include "operations/ProgressPage.h"
#include "wizard/ui/winWizard.h"

#include <QtTest>

using operations::ProgressPage;

// Drives each of the four progress pages through a whole run (start, two finished steps, end, then
// a fresh start) and checks which controls show, which buttons are enabled and where the wheel
// sits.
class TestProgressPage : public QObject
{
    Q_OBJECT

private slots:
    void marks_data();
    void marks();
};

void TestProgressPage::marks_data()
{
    QTest::addColumn<int>("page");
    // The order matters: marks() reaches each control by its index in this list, so index 0 is the
    // wheel, 1-3 the ticks, 4-6 the captions, 7 the done caption, and 8 and 9 the close and next
    // buttons.
    QTest::addColumn<QStringList>("names"); // wheel, ticks 1-3, captions 1-3, done, close, next
    QTest::newRow("creating") << 4 << QStringList { "pwCreating",      "chkCreating1",
                                                    "chkCreating2",    "chkCreating3",
                                                    "infCreating1",    "infCreating2",
                                                    "infCreating3",    "infCreatingDone",
                                                    "pbCreatingClose", "pbCreatingNext" };
    QTest::newRow("removing") << 10 << QStringList { "pwRemoving",      "chkRemoving1",
                                                     "chkRemoving2",    "chkRemoving3",
                                                     "infRemoving1",    "infRemoving2",
                                                     "infRemoving3",    "infRemovingDone",
                                                     "pbRemovingClose", "pbRemovingNext" };
    QTest::newRow("copying") << 14
                             << QStringList { "pwCopying",    "chkCopying1",    "chkCopying2",
                                              "chkCopying3",  "infCopying1",    "infCopying2",
                                              "infCopying3",  "infCopyingDone", "pbCopyingClose",
                                              "pbCopyingNext" };
    QTest::newRow("importing") << 21 << QStringList { "pwImporting",   "chkImport1",
                                                      "chkImport2",    "chkImport3",
                                                      "infImporting1", "infImporting2",
                                                      "infImporting3", "infImportingDone",
                                                      "pbImportClose", "pbImportResultNext" };
}

void TestProgressPage::marks()
{
    QFETCH(int, page);
    QFETCH(QStringList, names);
    ui::winWizard w;
    w.ppWiz()->setValue(page);
    QList<QWidget *> c;
    for (const QString &n : names) {
        c << w.control(n);
        // A name the wizard lacks fails here with that name, before any index below can
        // dereference a null control.
        QVERIFY2(c.last(), qPrintable(n));
    }
    QWidget *wheel = c[0];
    // Reads the widget's own hidden flag, which setVisible sets even though the test never shows
    // the wizard.
    auto shown = [](QWidget *x) { return !x->isHidden(); };
    auto top = [&w](QWidget *x) { return w.windowGeometry(x).top(); };

    // The finished look of an earlier run.
    for (QWidget *x : c)
        x->setVisible(true);
    wheel->setVisible(false);
    c[8]->setEnabled(true);
    c[9]->setEnabled(true);

    ProgressPage p(w, page);
    p.start();
    QVERIFY(shown(wheel));
    QCOMPARE(top(wheel), 249);
    // At start only the first caption and the wheel show: no ticks, no later captions, no done
    // caption.
    for (int i : { 1, 2, 3, 5, 6, 7 })
        QVERIFY2(!shown(c[i]), qPrintable(names[i]));
    QVERIFY(shown(c[4]));
    QVERIFY(!c[8]->isEnabled() && !c[9]->isEnabled());

    p.stepDone(1);
    QVERIFY(shown(c[1]) && shown(c[5]) && !shown(c[2]) && !shown(c[6]));
    // Each finished step moves the wheel down one row, 249 to 281 to 314, which puts it 2 pixels
    // below the next step's tick.
    QCOMPARE(top(wheel), 281);
    QCOMPARE(top(wheel), top(c[2]) + 2);
    p.stepDone(2);
    QVERIFY(shown(c[2]) && shown(c[6]) && !shown(c[3]));
    QCOMPARE(top(wheel), 314);
    QVERIFY(!c[8]->isEnabled() && !c[9]->isEnabled());

    p.end();
    QVERIFY(!shown(wheel));
    for (int i : { 1, 2, 3, 4, 5, 6, 7 })
        QVERIFY2(shown(c[i]), qPrintable(names[i]));
    QVERIFY(c[8]->isEnabled() && c[9]->isEnabled());

    // The next run starts cleanly.
    p.start();
    // A second start puts the wheel back on the first row and hides the third tick and the done
    // caption that end() showed.
    QCOMPARE(top(wheel), 249);
    QVERIFY(!shown(c[3]) && !shown(c[7]) && shown(wheel));
}

QTEST_MAIN(TestProgressPage)
#include "TestProgressPage.moc"
