/*
 * Spins twelve spokes. A timer advances m_step every 80 ms while the widget is shown, and each
 * paint draws the spokes out from the centre with an alpha that fades with how far they lie behind
 * that step.
 */
#include "ProgressWheel.h"

#include <QPainter>
#include <QtMath>

namespace ui {

namespace {
constexpr int spokes = 12;
}

ProgressWheel::ProgressWheel(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0 - 0.5;
    const qreal inner = outer * 0.45;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(qMax(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        QColor c = pen.color();
        c.setAlphaF(1.0 - age * (0.85 / spokes));
        pen.setColor(c);
        p.setPen(pen);
        // Spoke 0 points straight up, and each next spoke lies 30 degrees further clockwise.
        const qreal a = qDegreesToRadians(i * 360.0 / spokes - 90.0);
        p.drawLine(QPointF(qCos(a) * inner, qSin(a) * inner),
                   QPointF(qCos(a) * outer, qSin(a) * outer));
    }
}

void ProgressWheel::showEvent(QShowEvent *)
{
    m_timer.start();
}

void ProgressWheel::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

} // namespace ui
