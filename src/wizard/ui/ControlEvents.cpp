/*
 * Turns the focus, key and mouse events of one widget into calls of optional function members. The
 * object is a child of the widget and acts as its event filter. of() finds it by object name or
 * makes it, so all callers share one per widget. An unset function lets its event pass untouched.
 */
#include "ControlEvents.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace ui {

ControlEvents::ControlEvents(QWidget *control)
    : QObject(control)
{
    setObjectName(QStringLiteral("wfmControlEvents"));
    control->installEventFilter(this);
}

ControlEvents *ControlEvents::of(QWidget *control)
{
    // Only direct children are searched, so a filter belonging to a child widget is never mistaken
    // for this one.
    if (auto *existing = control->findChild<ControlEvents *>(QStringLiteral("wfmControlEvents"),
                                                             Qt::FindDirectChildrenOnly))
        return existing;
    return new ControlEvents(control);
}

bool ControlEvents::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (gotFocus)
            gotFocus();
        break;
    case QEvent::FocusOut:
        if (lostFocus)
            lostFocus();
        break;
    case QEvent::KeyPress:
        if (keyDown && keyDown(static_cast<QKeyEvent *>(event)->text()))
            return true;
        break;
    case QEvent::KeyRelease:
        // Auto-repeat releases are skipped, so keyUp runs once per physical release while keyDown
        // may run for each repeat.
        if (keyUp && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            keyUp(static_cast<QKeyEvent *>(event)->text());
        break;
    case QEvent::MouseButtonPress:
        if (mouseDown) {
            const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
            // The claim is kept until the release, so only a claimed press consumes and reports
            // its release; an unclaimed release passes on.
            m_mouseClaimed = mouseDown(pos.x(), pos.y());
            if (m_mouseClaimed)
                return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_mouseClaimed) {
            m_mouseClaimed = false;
            if (mouseUp) {
                const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
                mouseUp(pos.x(), pos.y());
            }
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace ui
