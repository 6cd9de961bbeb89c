/*
 * Keeps one wait window at a time. instance() reuses the window held in a guarded pointer and
 * makes a new one once that window is destroyed or reports itself closed. openOver() sets the
 * message and shows the window within the given widget. The constructor lays out the label and the
 * wheel, and closeEvent ignores closes the user starts.
 */
#include "winWait.h"

#include "Common.h"
#include "ProgressWheel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>

namespace ui {

namespace {
QPointer<winWait> s_winWait;
}

winWait *winWait::instance()
{
    if (!s_winWait || s_winWait->isClosed())
        s_winWait = new winWait;
    return s_winWait;
}

winWait *winWait::openOver(QWidget *within, const QString &text)
{
    winWait *wait = instance();
    wait->lblWait()->setText(text);
    wait->showWithin(within);
    return wait;
}

winWait::winWait()
    : SheetDialog(QStringLiteral("winWait"), 457, 135, false)
{
    m_factory.label("lblWait", 111, 57, 342, 58).multiline().tab(0);
    m_factory.progressWheel("pwAnalyze", 89, 58, 16, 16).tab(1);
    Event_Open();
}

QLabel *winWait::lblWait() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("lblWait")));
}

ProgressWheel *winWait::pwAnalyze() const
{
    return qobject_cast<ProgressWheel *>(control(QStringLiteral("pwAnalyze")));
}

void winWait::Event_Open()
{
    Common::AdjustWindowsUI(this);
}

void winWait::closeEvent(QCloseEvent *event)
{
    // The user cannot close the wait window; its caller closes it when the work is done.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    hide();
    SheetDialog::closeEvent(event);
}

} // namespace ui
