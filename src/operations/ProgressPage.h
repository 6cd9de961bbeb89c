#pragma once

#include <QList>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace ui {
class ProgressWheel;
class winWizard;
} // namespace ui

namespace operations {

// The progress controls of one site-operation page (creating 4, removing 10, copying 14,
// importing 21): a wheel that stands on the line of the step under way, three step lines of a
// greyed tick and a caption, "Done!", and the page's Close and Next. An operation marks start,
// the end of step 1 and of step 2, and its end; each start restores the first step's look
// whatever an earlier run left.
class ProgressPage
{
public:
    // The control set of page 4, 10, 14 or 21 of the wizard.
    ProgressPage(ui::winWizard &wizard, int page);

    // Close and Next disabled; "Done!", the ticks and the captions of steps 2 and 3 hidden; the
    // wheel beside step 1; Next leads to the closing page again; one turn of the event loop so
    // the page is painted before work begins.
    void start();
    // Step k (1 or 2) ticked; the wheel moves to step k + 1, whose caption shows.
    void stepDone(int k);
    // The wheel hidden, the third tick and "Done!" shown, Close and Next enabled. Without done,
    // the third tick and "Done!" stay hidden (the operation says what went wrong); a reason
    // given stands on the page in the place of "Done!", also once its box is closed.
    void end(bool done = true, const QString &reason = QString());
    // The end of a road whose site is registered but not ready (its box says why, and so does
    // the page when the reason is given): as end without "Done!", and the page's Next leads to
    // the main menu (winWizard::progressNotReady).
    void endNotReady(const QString &reason = QString());

    // The result line of a progress page: "Done!" in its place, or the reason, on as many lines
    // as it needs.
    static void showResult(QLabel *label, const QString &reason);

    // The wheel's top edge in window coordinates.
    int wheelTop() const;

    ui::ProgressWheel *wheel() const { return m_wheel; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *nextButton() const { return m_next; }

    // The wheel's top edge while step 1 runs (window coordinates).
    static constexpr int firstStepTop = 249;

private:
    int windowTop(const QWidget *control) const;
    void setWindowTop(QWidget *control, int top);

    ui::winWizard &m_wizard;
    ui::ProgressWheel *m_wheel = nullptr;
    QList<QCheckBox *> m_ticks;
    QList<QLabel *> m_captions;
    QLabel *m_done = nullptr;
    QString m_reason; // what stands in the place of "Done!" in this run
    QPushButton *m_close = nullptr;
    QPushButton *m_next = nullptr;
};

} // namespace operations
