/*
 * Maps style-bit changes onto the Qt::Tool window flag and ignores all other bits.
 */
#include "Win32API.h"

#include <QWidget>

namespace ui {

void Win32API::ChangeWindowStyleEx(QWidget *window, int bits, bool set)
{
    if (!window || !(bits & toolWindowStyle))
        return;
    const bool isTool = window->windowType() == Qt::Tool;
    if (isTool == set)
        return; // nothing to redraw: the window already has the asked-for frame
    const bool wasVisible = window->isVisible();
    const QRect geometry = window->geometry();
    // Changing the flag can hide the window, so the geometry is restored and a window that was
    // shown is shown again.
    window->setWindowFlag(Qt::Tool, set);
    window->setGeometry(geometry);
    if (wasVisible)
        window->show();
}

void Win32API::IsToolbarWindow(QWidget *window, bool value)
{
    ChangeWindowStyleEx(window, toolWindowStyle, value);
}

} // namespace ui
