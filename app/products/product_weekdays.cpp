/*
 * Draws seven badges side by side from a list of offered days read once at construction. The
 * constructor also fixes the size and builds the accessible text; paintEvent takes each place from
 * badgeRect and the colours from the theme.
 */
#include "products/product_weekdays.h"

#include "core/ui/theme.h"
#include "products/services/product_format.h"

#include <QPainter>
#include <QPainterPath>

ProductWeekdays::ProductWeekdays(const ProductItem& product, QWidget* parent)
    : QWidget(parent), _days(productWeekdays(json::at(product.raw, "available_weekdays")))
{
    setObjectName(QStringLiteral("product-weekdays"));
    QStringList names;
    // Days count from 1 and the names from 0, so day 1 reads index 0.
    for (int day : _days)
        names << productWeekdayNames()[day - 1].toLower();
    setAccessibleName(QStringLiteral("Proposé : ") + names.join(QStringLiteral(", ")));
    setFixedSize(sizeHint());
    // The colours are read while painting, so a repaint is enough to renew them.
    TiskrelTheme::keepFresh(this, [this] { update(); });
}

// Day 3 starts at (3 - 1) * (22 + 4) = 52.
QRect ProductWeekdays::badgeRect(int day) { return {(day - 1) * (kBadge + kGap), 0, kBadge, kBadge}; }

// 7 * 22 + 6 * 4 = 178 wide: no gap follows the last badge.
QSize ProductWeekdays::sizeHint() const { return {7 * kBadge + 6 * kGap, kBadge}; }

void ProductWeekdays::paintEvent(QPaintEvent*)
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = TiskrelTheme::font(TiskrelTextStyle::labelSmall, QFont::Bold);
    font.setPixelSize(11);
    painter.setFont(font);
    for (int day = 1; day <= 7; ++day) {
        const bool offered = _days.contains(day);
        const QRectF badge = badgeRect(day);
        QPainterPath shape;
        shape.addRoundedRect(badge, 6, 6);
        painter.fillPath(shape, offered ? colors.primaryContainer : colors.surfaceContainerHigh);
        painter.setPen(offered ? colors.onPrimaryContainer : colors.outline);
        painter.drawText(badge, Qt::AlignCenter, productWeekdayShortNames()[day - 1]);
    }
}
