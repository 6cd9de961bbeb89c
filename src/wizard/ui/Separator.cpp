/*
 * A sunken horizontal line that never takes keyboard focus.
 */
#include "Separator.h"

namespace ui {

Separator::Separator(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
}

} // namespace ui
