/*
 * Paints a small envelope mark when the key is gmail; for another key the widget is hidden and its
 * size is zero. The box, the size hint and the painting all follow from the same key test.
 */
#include "communication/provider_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

ProviderLogo::ProviderLogo(const QString& providerKey, qreal size, QWidget* parent) : QWidget(parent), _key(providerKey), _size(size)
{
    setObjectName(QStringLiteral("provider-logo"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (drawsMark())
        setAccessibleName(QStringLiteral("Gmail"));
    else
        setVisible(false);
}

QSizeF ProviderLogo::box() const { return drawsMark() ? QSizeF(_size, _size * 0.75) : QSizeF(0, 0); }

QSize ProviderLogo::sizeHint() const
{
    const QSizeF size = box();
    // Rounds up so the mark is not cut: size 18 gives a box of 18 by 13.5 and a hint of 18 by 14.
    return {qCeil(size.width()), qCeil(size.height())};
}

void ProviderLogo::paintEvent(QPaintEvent*)
{
    if (!drawsMark())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The mark drawn on a 24 by 18 grid, scaled to the box.
    const QSizeF size = box();
    painter.scale(size.width() / 24.0, size.height() / 18.0);
    painter.setPen(Qt::NoPen);
    // Sides: blue on the left, green on the right.
    painter.setBrush(QColor(0x42, 0x85, 0xF4));
    painter.drawRoundedRect(QRectF(0, 1.5, 5.5, 16.5), 1.5, 1.5);
    painter.setBrush(QColor(0x34, 0xA8, 0x53));
    painter.drawRoundedRect(QRectF(18.5, 1.5, 5.5, 16.5), 1.5, 1.5);
    // The envelope's fold: red in the middle, yellow at the right corner.
    QPainterPath fold;
    fold.moveTo(0, 3);
    fold.lineTo(12, 11.5);
    fold.lineTo(24, 3);
    fold.lineTo(24, 7.5);
    fold.lineTo(12, 16);
    fold.lineTo(0, 7.5);
    fold.closeSubpath();
    painter.setBrush(QColor(0xEA, 0x43, 0x35));
    painter.drawPath(fold);
    // The corner lies over the fold's right end and so is painted last: at x = 18.5 the fold's
    // edges are at 11.5 - 6.5 * 8.5 / 12, about 6.9, and 16 - 4.6 = 11.4.
    QPainterPath corner;
    corner.moveTo(18.5, 6.9);
    corner.lineTo(24, 3);
    corner.lineTo(24, 7.5);
    corner.lineTo(18.5, 11.4);
    corner.closeSubpath();
    painter.setBrush(QColor(0xFB, 0xBC, 0x04));
    painter.drawPath(corner);
}
