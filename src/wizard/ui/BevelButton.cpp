/*
 * Sets up a text-only tool button that never takes the keyboard focus and keeps its raised look.
 */
#include "BevelButton.h"

namespace ui {

BevelButton::BevelButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(false);
}

} // namespace ui
