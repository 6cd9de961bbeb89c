/*
 * Supplies the windows' pictures by file name. It looks first in the resource folder, otherwise
 * paints a replacement with QPainter, and keeps every result for the life of the program. The
 * painted header layers a sky gradient, a sun glow, four wavy hills from hill(), a bird from
 * drawWren and shadowed title text, back to front, so each layer covers the ones before it. The
 * caution, info and eye icons are drawn on transparent pixmaps of fixed size.
 */
#include "Pictures.h"

#include "Common.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace ui {

namespace {

// Builds a filled band whose top edge is sampled every 4 px from two sine waves and which is
// closed down through the bottom corners. The top stays within base ± 1.35 × amplitude; for base
// 110 and amplitude 9 that is about 97.9 to 122.2. waves sets how many main swells span the width,
// and phase shifts them sideways.
QPainterPath hill(int width, int height, qreal base, qreal amplitude, qreal waves, qreal phase)
{
    QPainterPath path;
    path.moveTo(0, height);
    for (int x = 0; x <= width; x += 4) {
        const qreal t = qreal(x) / width;
        const qreal y = base - amplitude * qSin(t * waves * 2 * M_PI + phase)
            - amplitude * 0.35 * qSin(t * waves * 5.3 * M_PI + phase * 1.7);
        path.lineTo(x, y);
    }
    path.lineTo(width, height);
    path.closeSubpath();
    return path;
}

// A wren: round body, round head, thin beak and the tail cocked straight up.
void drawWren(QPainter &p, QPointF at, qreal scale, const QColor &color)
{
    // save and restore keep the translation and scale from leaking into later drawing. Shapes are
    // given in unscaled units around the body's centre.
    p.save();
    p.translate(at);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(0, 0), 11, 8);
    p.drawEllipse(QPointF(9, -6), 5.5, 5.5);
    QPainterPath beak;
    beak.moveTo(13.5, -7);
    beak.lineTo(20, -5.5);
    beak.lineTo(13.5, -4.5);
    p.drawPath(beak);
    QPainterPath tail;
    tail.moveTo(-8, -3);
    tail.lineTo(-17, -16);
    tail.lineTo(-13, -17.5);
    tail.lineTo(-5, -6);
    p.drawPath(tail);
    // The legs are stroked with a pen of the same colour; its width shrinks with the scale too.
    QPen leg(color, 1.2);
    p.setPen(leg);
    p.drawLine(QPointF(-1, 7), QPointF(-2, 12));
    p.drawLine(QPointF(3, 7), QPointF(4, 12));
    p.restore();
}

QPixmap drawHeader()
{
    const int w = 760, h = 146;
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x1d, 0x45, 0x57));
    sky.setColorAt(0.7, QColor(0x4a, 0x86, 0x88));
    sky.setColorAt(1.0, QColor(0x86, 0xae, 0x9c));
    // The sky covers every pixel, so the pixmap needs no fill of its own.
    p.fillRect(0, 0, w, h, sky);

    // The sun is drawn before the hills so they cover its lower part. Its alpha fades to zero at
    // radius 70, giving a glow with no edge.
    QRadialGradient sun(QPointF(610, 92), 70);
    sun.setColorAt(0.0, QColor(255, 226, 160, 230));
    sun.setColorAt(0.35, QColor(247, 205, 130, 150));
    sun.setColorAt(1.0, QColor(247, 205, 130, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(610, 92), 70, 70);

    p.setBrush(QColor(0x3d, 0x6e, 0x5c));
    // Hills go from farthest to nearest, each with a lower base so that it sits in front of the
    // one before.
    p.drawPath(hill(w, h, 110, 9, 1.6, 0.4));
    p.setBrush(QColor(0x2c, 0x57, 0x47));
    p.drawPath(hill(w, h, 122, 7, 2.3, 2.1));
    p.setBrush(QColor(0x5b, 0x3f, 0x6b, 170)); // heather
    p.drawPath(hill(w, h, 131, 4, 3.1, 1.0));
    p.setBrush(QColor(0x1b, 0x38, 0x2d));
    p.drawPath(hill(w, h, 137, 3, 1.2, 3.0));

    drawWren(p, QPointF(676, 112), 0.95, QColor(0x14, 0x2a, 0x22));

    QFont title(Common::uiFamily());
    title.setPixelSize(36);
    title.setBold(true);
    p.setFont(title);
    // The title is drawn twice: first a translucent dark copy 2 px down and right as a shadow,
    // then the white text over it.
    p.setPen(QColor(0, 0, 0, 70));
    p.drawText(QPointF(37, 64), QStringLiteral("Wrenfieldmoor"));
    p.setPen(Qt::white);
    p.drawText(QPointF(35, 62), QStringLiteral("Wrenfieldmoor"));
    QFont sub(Common::uiFamily());
    sub.setPixelSize(14);
    p.setFont(sub);
    p.setPen(QColor(0xe2, 0xef, 0xe9));
    p.drawText(QPointF(37, 88), QStringLiteral("Local WordPress development, on your desktop"));

    p.setPen(QPen(QColor(0x10, 0x22, 0x1b), 1));
    // A one-pixel line on the bottom row closes the picture's lower edge.
    p.drawLine(0, h - 1, w, h - 1);
    return pm;
}

QPixmap transparentPixmap(int w, int h)
{
    // A new QPixmap's contents are undefined, so it is cleared to transparent before an icon is
    // drawn on it.
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap drawCaution()
{
    QPixmap pm = transparentPixmap(32, 29);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    // The triangle sits 1.5 px inside the 32 × 29 pixmap so that the 1.5-px outline is not clipped
    // at the edges.
    tri.moveTo(16, 1.5);
    tri.lineTo(30.5, 27.5);
    tri.lineTo(1.5, 27.5);
    tri.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x62, 0x00), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient fill(0, 0, 0, 29);
    fill.setColorAt(0, QColor(0xff, 0xdc, 0x4a));
    fill.setColorAt(1, QColor(0xf0, 0xb4, 0x10));
    p.setBrush(fill);
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x18, 0x00));
    QPainterPath bar;
    // The exclamation mark is a bar narrowing towards the bottom, with a dot below it.
    bar.moveTo(14.3, 9.5);
    bar.lineTo(17.7, 9.5);
    bar.lineTo(16.9, 19.5);
    bar.lineTo(15.1, 19.5);
    bar.closeSubpath();
    p.drawPath(bar);
    p.drawEllipse(QPointF(16, 23.2), 1.8, 1.8);
    return pm;
}

QPixmap drawInfo()
{
    QPixmap pm = transparentPixmap(32, 29);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and to the left of the circle's centre, which lights the
    // top-left side.
    QRadialGradient fill(QPointF(12, 9), 20);
    fill.setColorAt(0, QColor(0x5a, 0xa6, 0xe6));
    fill.setColorAt(1, QColor(0x1f, 0x63, 0xa8));
    p.setPen(QPen(QColor(0x16, 0x4a, 0x80), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QPointF(16, 14.5), 13.2, 13.2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The letter i is a dot above a rounded bar.
    p.drawEllipse(QPointF(16, 8.2), 2.1, 2.1);
    p.drawRoundedRect(QRectF(14.2, 11.8, 3.6, 10.5), 1, 1);
    return pm;
}

} // namespace

QString Pictures::resourceFolder()
{
    // A non-empty environment variable wins. Otherwise the folder is taken beside the executable,
    // not in the working directory.
    const QString fromEnv = qEnvironmentVariable("WFM_RESOURCES_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
}

QPixmap Pictures::drawn(const QString &fileName)
{
    // Names are matched exactly, including case.
    if (fileName == QLatin1String("headLogo1.png"))
        return drawHeader();
    if (fileName == QLatin1String("caution.png"))
        return drawCaution();
    if (fileName == QLatin1String("info.png"))
        return drawInfo();
    return {};
}

QPixmap Pictures::picture(const QString &fileName)
{
    // The cache is function-local and stores every name asked for, null results included. A
    // missing file is therefore searched on disk only once, and a file added later is not seen
    // until the program restarts.
    static QHash<QString, QPixmap> loaded;
    const auto it = loaded.constFind(fileName);
    if (it != loaded.constEnd())
        return it.value();
    QPixmap pm;
    const QString path = QDir(resourceFolder()).filePath(fileName);
    if (QFileInfo::exists(path))
        pm.load(path);
    // A file that exists but fails to load also falls back to the drawn picture.
    if (pm.isNull())
        pm = drawn(fileName);
    loaded.insert(fileName, pm);
    return pm;
}

QPixmap Pictures::eyeIcon(bool crossedOut)
{
    QPixmap pm = transparentPixmap(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x44, 0x44, 0x44);
    p.setPen(QPen(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(1.5, 8);
    // Two quadratic curves between the eye's corners make the almond outline. The filled pupil
    // sits in the middle, and crossedOut adds a slash.
    eye.quadTo(8, 1.5, 14.5, 8);
    eye.quadTo(8, 14.5, 1.5, 8);
    p.drawPath(eye);
    p.setBrush(ink);
    p.drawEllipse(QPointF(8, 8), 2.3, 2.3);
    if (crossedOut) {
        p.setPen(QPen(ink, 1.5));
        p.drawLine(QPointF(3, 13.5), QPointF(13, 2.5));
    }
    return pm;
}

} // namespace ui
