// The wait window: shown without blocking, its wheel turning, closed only by its caller.
#include "wizard/ui/Common.h"
#include "wizard/ui/ProgressWheel.h"
#include "wizard/ui/winWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

using namespace ui;

// The wait window is reached through winWait::instance(). As with the dialogs, once an instance is
// closed the next reference builds a new one.
class TestWinWait : public QObject
{
    Q_OBJECT

private slots:
    void design()
    {
        winWait *w = winWait::instance();
        QCOMPARE(w->size(), QSize(457, 135));
        QCOMPARE(w->windowTitle(), QStringLiteral("Wrenfieldmoor"));
        // No close box in the frame, so the window offers the user no way to close it.
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        // The label starts 6 pixels to the right of the 16-pixel wheel: 89 + 16 = 105, and the
        // label is at 111.
        QCOMPARE(w->lblWait()->geometry(), QRect(111, 57, 342, 58));
        QVERIFY(w->lblWait()->wordWrap());
        QVERIFY(w->lblWait()->text().isEmpty());
        QVERIFY(w->lblWait()->font().bold());
        QCOMPARE(w->lblWait()->font().family(), Common::uiFamily());
        QCOMPARE(w->pwAnalyze()->geometry(), QRect(89, 58, 16, 16));
        w->close();
    }

    void shownWithoutBlockingAndClosedByItsCaller()
    {
        QWidget wizard;
        wizard.resize(750, 550);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));

        winWait *w = winWait::instance();
        w->lblWait()->setText(QStringLiteral("Please wait while we analyze site files."));
        w->showWithin(&wizard); // returns at once
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->parentWidget(), &wizard);
        // The wheel is turning once the window is shown.
        QVERIFY(w->pwAnalyze()->isSpinning());

        // Neither Escape nor the window manager's close request ends it.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(w->isVisible());
        QCloseEvent fromWindowManager;
        // Marks the close event as spontaneous, as one coming from the window system is. The
        // window refuses such events, while a close() from code still ends it.
        QSpontaneKeyEvent::setSpontaneous(&fromWindowManager);
        // Delivered as the platform delivers it (sendEvent would clear the spontaneous mark).
        static_cast<QObject *>(w)->event(&fromWindowManager);
        // The request is left unaccepted and the window stays.
        QVERIFY(!fromWindowManager.isAccepted());
        QVERIFY(w->isVisible());
        QVERIFY(!w->isClosed());

        // Its caller does.
        w->close();
        QVERIFY(w->isClosed());
        // Closing stops the wheel and ends the instance, so instance() here builds a new window,
        // which is closed again at once.
        QVERIFY(!w->pwAnalyze()->isSpinning());
        QVERIFY(winWait::instance() != w);
        winWait::instance()->close();
    }
};

QTEST_MAIN(TestWinWait)
#include "TestWinWait.moc"
