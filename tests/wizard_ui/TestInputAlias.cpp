// The alias-entry dialog: its design, the site-name filter on its field, and its contract with
// the caller (OK keeps the text, Cancel, Escape and the close box give "").
#include "DialogTesting.h"

#include "wizard/ui/Common.h"
#include "wizard/ui/InputAlias.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace ui;

// Each slot reaches the dialog through InputAlias::instance(). Closing ends an instance, so each
// slot and each ask() call closes the dialog it used, and the next reference then starts from the
// design state.
class TestInputAlias : public QObject
{
    Q_OBJECT

private:
    // Parent for the window-modal dialog, 750 by 550 like the wizard window. It is created in
    // initTestCase and deleted in cleanupTestCase, so it outlives every slot.
    QWidget *m_wizard = nullptr;

    // Shows the dialog modally over the stand-in wizard, runs `user` inside, and returns what the
    // caller reads afterwards; then closes the dialog as the caller does.
    QString ask(std::function<void(InputAlias *)> user)
    {
        InputAlias *d = InputAlias::instance();
        // The prompt is set and the field emptied before showing, so each call starts the same way
        // whatever an earlier use left behind.
        d->Message()->setText(QStringLiteral("Enter an additional domain name:"));
        d->txtInput()->setText(QString());
        // The user script is registered before the show call, so it is in place when the dialog
        // turns modal and runs during that modal period.
        whenModal(d, [d, user] { user(d); });
        d->showModalWithin(m_wizard);
        // Read through instance(), as the caller reads it, rather than through d. The text is
        // trimmed, so blanks around the name never reach the caller.
        const QString answer = InputAlias::instance()->txtInput()->text().trimmed();
        // Closing here ends this instance, so the next ask() works on a fresh dialog.
        InputAlias::instance()->close();
        return answer;
    }

private slots:
    void initTestCase()
    {
        m_wizard = new QWidget;
        m_wizard->resize(750, 550);
        m_wizard->show();
        // Waits until the parent is on screen, so the dialogs shown within it in later slots have
        // a visible parent.
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard));
    }

    void cleanupTestCase() { delete m_wizard; }

    void design()
    {
        // The suffix is static state. It is set before instance() so the suffix check below sees
        // .dev.cc, and it is set back to .test at the end for the later slots.
        InputAlias::setLocalSiteSuffix(QStringLiteral(".dev.cc"));
        InputAlias *d = InputAlias::instance();
        QCOMPARE(d->size(), QSize(457, 146));
        QCOMPARE(d->windowTitle(), QStringLiteral("Wrenfieldmoor"));
        QVERIFY(d->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(d->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(d->Message()->geometry(), QRect(20, 20, 417, 41));
        QVERIFY(d->Message()->wordWrap());
        QVERIFY(d->Message()->text().isEmpty());
        QCOMPARE(d->txtInput()->geometry(), QRect(92, 62, 253, 22));
        // Right alignment puts the typed name against the suffix label: the field ends at 92 + 253
        // = 345 and the label starts at 347.
        QCOMPARE(d->txtInput()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        // The push buttons are 24 high once the dialog has opened.
        QCOMPARE(d->pbCancel()->geometry(), QRect(265, 106, 80, 24));
        QCOMPARE(d->pbCancel()->text(), QStringLiteral("Cancel"));
        QCOMPARE(d->pbOK()->geometry(), QRect(357, 106, 80, 24));
        QCOMPARE(d->pbOK()->text(), QStringLiteral("OK"));
        QVERIFY(d->pbOK()->isDefault());
        // Only OK is a default button, so Return in the field presses OK and never Cancel.
        QVERIFY(!d->pbCancel()->isDefault() && !d->pbCancel()->autoDefault());
        QCOMPARE(d->infDev()->geometry(), QRect(347, 63, 46, 20));
        QVERIFY(!d->infDev()->autoFillBackground());
        // Opening sets the suffix and runs the font pass.
        QCOMPARE(d->infDev()->text(), QStringLiteral(".dev.cc"));
        QVERIFY(d->Message()->font().bold());
        QVERIFY(!d->infDev()->font().bold());
        QCOMPARE(d->txtInput()->font().family(), Common::uiFamily());
        // Tab order: field, Cancel, OK.
        QCOMPARE(nextTabStop(d->txtInput()), d->pbCancel());
        QCOMPARE(nextTabStop(d->pbCancel()), d->pbOK());
        d->close();
        InputAlias::setLocalSiteSuffix(QStringLiteral(".test"));
    }

    // The filter works while typing. In "News Blog_2" the capitals become lower case and the space
    // and underscore are dropped, leaving "newsblog2", which OK then hands back unchanged.
    void theFieldTakesOnlySiteNameCharacters()
    {
        const QString answer = ask([](InputAlias *d) {
            QTest::keyClicks(d->txtInput(), QStringLiteral("News Blog_2"));
            QCOMPARE(d->txtInput()->text(), QStringLiteral("newsblog2"));
            QTest::mouseClick(d->pbOK(), Qt::LeftButton);
        });
        QCOMPARE(answer, QStringLiteral("newsblog2"));
    }

    void contract_data()
    {
        // Each row gives the text typed, the way the dialog is left, and what the caller reads
        // afterwards.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK keeps the name") << "news"
                                           << "ok"
                                           << "news";
        QTest::newRow("Return acts as OK") << "news"
                                           << "return"
                                           << "news";
        QTest::newRow("OK on an empty field gives nothing") << ""
                                                            << "ok"
                                                            << "";
        QTest::newRow("Cancel after typing gives nothing") << "news"
                                                           << "cancel"
                                                           << "";
        QTest::newRow("Escape acts as Cancel") << "news"
                                               << "escape"
                                               << "";
        QTest::newRow("close box acts as Cancel") << "news"
                                                  << "closebox"
                                                  << "";
    }

    void contract()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(QString, answer);
        // Kept from inside the script, so the modality and parent can still be checked after the
        // dialog has gone.
        InputAlias *shown = nullptr;
        const QString got = ask([&](InputAlias *d) {
            shown = d;
            QTest::keyClicks(d->txtInput(), typed);
            // Any value other than the four named ways falls to the close-box case, which asks the
            // native window to close as the window system would.
            if (how == "ok")
                QTest::mouseClick(d->pbOK(), Qt::LeftButton);
            else if (how == "cancel")
                QTest::mouseClick(d->pbCancel(), Qt::LeftButton);
            else if (how == "return")
                QTest::keyClick(d->txtInput(), Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(d->txtInput(), Qt::Key_Escape);
            else
                d->windowHandle()->close();
        });
        QCOMPARE(got, answer);
        QVERIFY(shown);
        // Window-modal blocks only the wizard the dialog is shown within, not the application's
        // other windows.
        QCOMPARE(shown->windowModality(), Qt::WindowModal);
        QCOMPARE(shown->parentWidget(), m_wizard);
    }

    // Every use starts from the design state: the next reference after a close is a new dialog.
    void closingEndsTheInstance()
    {
        InputAlias *first = InputAlias::instance();
        // While the dialog is open, instance() keeps returning the same object.
        QCOMPARE(InputAlias::instance(), first);
        // Text left in the field here must not survive the close.
        first->txtInput()->setText(QStringLiteral("left over"));
        first->close();
        QVERIFY(first->isClosed());
        InputAlias *second = InputAlias::instance();
        QVERIFY(second != first);
        QVERIFY(second->txtInput()->text().isEmpty());
        second->close();
    }
};

QTEST_MAIN(TestInputAlias)
#include "TestInputAlias.moc"
