// The scrub-item dialog: its design and its contract (an empty search text is refused and the
// dialog stays; Cancel, Escape and the close box empty both texts; Return is OK).
#include "DialogTesting.h"

#include "support/ScriptedDialogs.h"
#include "wizard/ui/Common.h"
#include "wizard/ui/InputScrub.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace ui;

// What the caller reads once the dialog is done: both texts and the index of the Within combo.
// within stays -1 only if it is never assigned.
struct ScrubAnswer
{
    QString search;
    QString replace;
    int within = -1;
};

// As with the alias dialog, each slot closes the dialog it used, and instance() then returns a new
// one in its design state.
class TestInputScrub : public QObject
{
    Q_OBJECT

private:
    QWidget *m_wizard = nullptr;

    // Fills in both texts and the Within choice before showing, so a test starts from values a
    // caller had staged, then runs user during the modal period.
    ScrubAnswer ask(const QString &search, const QString &replace, int within,
                    std::function<void(InputScrub *)> user)
    {
        InputScrub *d = InputScrub::instance();
        d->txtScrubSearch()->setText(search);
        d->txtScrubReplace()->setText(replace);
        d->cboScrubWithin()->setCurrentIndex(within);
        whenModal(d, [d, user] { user(d); });
        d->showModalWithin(m_wizard);
        // Fetched again rather than using d, the way the caller reads the dialog after the show
        // call returns. The close() that follows ends the instance.
        InputScrub *now = InputScrub::instance();
        ScrubAnswer a { now->txtScrubSearch()->text(), now->txtScrubReplace()->text(),
                        now->cboScrubWithin()->currentIndex() };
        now->close();
        return a;
    }

private slots:
    void initTestCase()
    {
        m_wizard = new QWidget;
        m_wizard->resize(750, 550);
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard));
    }

    void cleanupTestCase() { delete m_wizard; }

    void design()
    {
        InputScrub *d = InputScrub::instance();
        QCOMPARE(d->size(), QSize(457, 188));
        QCOMPARE(d->windowTitle(), QStringLiteral("Wrenfieldmoor"));
        QVERIFY(d->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(d->txtScrubReplace()->geometry(), QRect(118, 62, 279, 22));
        QCOMPARE(d->txtScrubSearch()->geometry(), QRect(118, 28, 279, 22));
        QCOMPARE(d->pbCancel()->geometry(), QRect(265, 148, 80, 24));
        QCOMPARE(d->pbOK()->geometry(), QRect(357, 148, 80, 24));
        QVERIFY(d->pbOK()->isDefault());
        QCOMPARE(d->infReplace()->geometry(), QRect(14, 63, 95, 20));
        QCOMPARE(d->infReplace()->text(), QStringLiteral("Replace With"));
        QCOMPARE(d->infSearch()->geometry(), QRect(14, 30, 95, 20));
        QCOMPARE(d->infSearch()->text(), QStringLiteral("Search For"));
        QCOMPARE(d->infWithin()->geometry(), QRect(14, 96, 95, 20));
        QCOMPARE(d->infWithin()->text(), QStringLiteral("Within"));
        // The three labels end at 14 + 95 = 109 and are right-aligned, so their text sits next to
        // the fields, which start at 118.
        for (QLabel *l : { d->infReplace(), d->infSearch(), d->infWithin() }) {
            QCOMPARE(l->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
            QVERIFY(!l->font().bold());
            QCOMPARE(l->font().family(), Common::uiFamily());
        }
        QCOMPARE(d->cboScrubWithin()->geometry(), QRect(118, 95, 135, 20));
        QCOMPARE(d->cboScrubWithin()->count(), 3);
        QCOMPARE(d->cboScrubWithin()->itemText(0), QStringLiteral("Database"));
        QCOMPARE(d->cboScrubWithin()->itemText(1), QStringLiteral("Files Only"));
        QCOMPARE(d->cboScrubWithin()->itemText(2), QStringLiteral("Database+Files"));
        // Database, the first of the three choices, is preselected.
        QCOMPARE(d->cboScrubWithin()->currentIndex(), 0);
        // The Within choices have no auto-completion.
        QVERIFY(!d->cboScrubWithin()->completer());
        // Tab order: search, replace, within, Cancel, OK.
        QCOMPARE(nextTabStop(d->txtScrubSearch()), d->txtScrubReplace());
        QCOMPARE(nextTabStop(d->txtScrubReplace()), d->cboScrubWithin());
        QCOMPARE(nextTabStop(d->cboScrubWithin()), d->pbCancel());
        QCOMPARE(nextTabStop(d->pbCancel()), d->pbOK());
        d->close();
    }

    void emptySearchIsRefusedAndTheDialogStays()
    {
        // Records the message boxes raised while it lives, so the refusal text and its icon can be
        // checked afterwards.
        testsupport::ScriptedDialogs dialogs;
        bool stayedOpen = false;
        // The search starts empty while replace is "new" and Within is 1. The refusal must leave
        // those two as they are.
        const ScrubAnswer a = ask(QString(), QStringLiteral("new"), 1, [&](InputScrub *d) {
            QTest::mouseClick(d->pbOK(), Qt::LeftButton);
            // Visibility is read right after the click, before the script goes on to end the
            // dialog.
            stayedOpen = d->isVisible();
            QCOMPARE(d->txtScrubReplace()->text(), QStringLiteral("new"));
            QCOMPARE(d->cboScrubWithin()->currentIndex(), 1);
            // The user then gives a search text; Return acts as OK.
            QTest::keyClicks(d->txtScrubSearch(), QStringLiteral("old"));
            // The script ends with this Return, so ask() reads "old", "new" and 1.
            QTest::keyClick(d->txtScrubSearch(), Qt::Key_Return);
        });
        QVERIFY(stayedOpen);
        // Exactly one entry: the accepted OK after typing raises no second message.
        QCOMPARE(dialogs.entries().size(), 1);
        QCOMPARE(dialogs.entries().first().text,
                 QStringLiteral("Error - Search item cannot be blank. Please enter a value."));
        QCOMPARE(dialogs.entries().first().icon, platform::Dialogs::Icon::Stop);
        QCOMPARE(a.search, QStringLiteral("old"));
        QCOMPARE(a.replace, QStringLiteral("new"));
        QCOMPARE(a.within, 1);
    }

    // Each row gives the starting search and replace texts, the way the dialog is left, and the
    // two texts the caller then reads. Within starts at 2 in every row.
    void contract_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expectSearch");
        QTest::addColumn<QString>("expectReplace");
        QTest::newRow("OK accepts") << "a"
                                    << "b"
                                    << "ok"
                                    << "a"
                                    << "b";
        // An empty replacement closes the dialog; the caller then stores nothing.
        QTest::newRow("OK with empty replacement") << "a"
                                                   << ""
                                                   << "ok"
                                                   << "a"
                                                   << "";
        // A single space does not count as blank. It passes the check and comes back untrimmed,
        // unlike the alias answer.
        QTest::newRow("blanks count as a search text") << " "
                                                       << "b"
                                                       << "ok"
                                                       << " "
                                                       << "b";
        QTest::newRow("Cancel empties both") << "a"
                                             << "b"
                                             << "cancel"
                                             << ""
                                             << "";
        QTest::newRow("Escape acts as Cancel") << "a"
                                               << "b"
                                               << "escape"
                                               << ""
                                               << "";
        QTest::newRow("close box acts as Cancel") << "a"
                                                  << "b"
                                                  << "closebox"
                                                  << ""
                                                  << "";
    }

    void contract()
    {
        QFETCH(QString, search);
        QFETCH(QString, replace);
        QFETCH(QString, how);
        QFETCH(QString, expectSearch);
        QFETCH(QString, expectReplace);
        testsupport::ScriptedDialogs dialogs;
        // Within is preset to 2 for every row and is not compared.
        const ScrubAnswer a = ask(search, replace, 2, [how](InputScrub *d) {
            if (how == "ok")
                QTest::mouseClick(d->pbOK(), Qt::LeftButton);
            else if (how == "cancel")
                QTest::mouseClick(d->pbCancel(), Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(d->txtScrubReplace(), Qt::Key_Escape);
            else
                d->windowHandle()->close();
        });
        QCOMPARE(a.search, expectSearch);
        QCOMPARE(a.replace, expectReplace);
        // No row raises a message, not even the row whose search is one space.
        QVERIFY(dialogs.entries().isEmpty());
    }

    // A field entered by focus, whether from code or by Shift+Tab, selects its whole text, so
    // typing replaces the staged value.
    void focusSelectsTheWholeText()
    {
        ask(QStringLiteral("http://old.test"), QStringLiteral("http://new.test"), 0,
            [](InputScrub *d) {
                d->txtScrubReplace()->setFocus();
                // QTRY waits for the selection, which can be made after the focus change is
                // processed.
                QTRY_COMPARE(d->txtScrubReplace()->selectedText(),
                             QStringLiteral("http://new.test"));
                // Shift+Tab goes back one stop, which in the design's tab order is the search
                // field.
                QTest::keyClick(d->txtScrubReplace(), Qt::Key_Tab, Qt::ShiftModifier);
                QTRY_COMPARE(d->txtScrubSearch()->selectedText(),
                             QStringLiteral("http://old.test"));
                QTest::mouseClick(d->pbCancel(), Qt::LeftButton);
            });
    }

    void everyUseStartsFromTheDesign()
    {
        InputScrub *first = InputScrub::instance();
        // The changed choice and text of the first instance must not carry over into the next one.
        first->cboScrubWithin()->setCurrentIndex(2);
        first->txtScrubSearch()->setText(QStringLiteral("x"));
        first->close();
        InputScrub *second = InputScrub::instance();
        QVERIFY(second != first);
        // Index 2 on the old dialog is back to Database, the design's first choice, on the new
        // one.
        QCOMPARE(second->cboScrubWithin()->currentText(), QStringLiteral("Database"));
        QVERIFY(second->txtScrubSearch()->text().isEmpty());
        second->close();
    }
};

QTEST_MAIN(TestInputScrub)
#include "TestInputScrub.moc"
