/*
 * Paints the monitor's icon at each size it offers, scaling every shape with the side length.
 */
#include "monitor/monitor_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarnbrook {
namespace {

QPixmap PaintIcon(int size) {
    QPixmap pixmap(size, size);
    // Transparent, so the corners outside the round badge stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;

    painter.save();
    painter.setPen(Qt::NoPen);
    QLinearGradient badge(0, 0, 0, s);
    badge.setColorAt(0, QColor(0x3d, 0x8f, 0xd1));
    badge.setColorAt(1, QColor(0x1d, 0x5c, 0x96));
    painter.setBrush(badge);
    // Inset by half a pixel so the antialiased edge stays inside the pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    painter.restore();

    painter.save();
    const QRectF letter(s * 0.2, s * 0.32, s * 0.6, s * 0.38);
    // The outline is one pixel wide up to 24 pixels, then grows with the size: 2 at 48, about 2.7
    // at 64.
    painter.setPen(QPen(QColor(0x1d, 0x5c, 0x96), qMax(1.0, s / 24)));
    painter.setBrush(Qt::white);
    painter.drawRect(letter);
    QPainterPath flap;
    flap.moveTo(letter.topLeft());
    // The flap's point sits at the letter's middle, 60% of the way down.
    flap.lineTo(letter.center().x(), letter.top() + letter.height() * 0.6);
    flap.lineTo(letter.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    painter.restore();
    return pixmap;
}

}  // namespace

QIcon MonitorIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(PaintIcon(size));
    return icon;
}

}  // namespace tarnbrook
