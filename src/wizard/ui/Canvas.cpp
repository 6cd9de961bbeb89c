/*
 * Shows a stored picture at the top-left corner of a transparent widget that never takes focus;
 * setBackdrop stores the picture and asks for a repaint, and a null picture paints nothing.
 */
#include "Canvas.h"

#include <QPainter>

namespace ui {

Canvas::Canvas(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::setBackdrop(const QPixmap &picture)
{
    m_backdrop = picture;
    update();
}

void Canvas::paintEvent(QPaintEvent *)
{
    if (m_backdrop.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_backdrop);
}

} // namespace ui
