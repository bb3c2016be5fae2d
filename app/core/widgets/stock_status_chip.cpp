/*
 * Draws a short status text on a rounded pill whose colours follow a tone name. stockChipColors()
 * maps the tone to a background and text pair, and the chip looks the pair up at each paint rather
 * than storing it, so a repaint is enough to follow a theme change.
 */
#include "core/widgets/stock_status_chip.h"

#include <QPainter>

// An absent tone equals none of the names, so it takes the last return like an unknown one.
// Background and text fall back separately.
StockChipColors stockChipColors(const std::optional<QString>& tone, const TiskrelColors& colors)
{
    if (tone == u"done")
        return {QColor(0xC8, 0xE6, 0xC9), QColor(0x1B, 0x5E, 0x20)};
    if (tone == u"warning")
        return {QColor(0xFF, 0xE0, 0xB2), QColor(0xE6, 0x51, 0x00)};
    if (tone == u"danger")
        return {colors.errorContainer.isValid() ? colors.errorContainer : colors.error,
                colors.onErrorContainer.isValid() ? colors.onErrorContainer : colors.onError};
    return {colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary,
            colors.onPrimaryContainer.isValid() ? colors.onPrimaryContainer : colors.onPrimary};
}

StockStatusChip::StockStatusChip(const QString& label, std::optional<QString> tone, QWidget* parent)
    : QWidget(parent), _label(label), _tone(std::move(tone))
{
    setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, 800));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(_label);
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

QSize StockStatusChip::sizeHint() const
{
    // A label 40 wide in a font 16 high gives 60 x 26, which paintEvent rounds with a radius of
    // 13.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(_label) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void StockStatusChip::paintEvent(QPaintEvent*)
{
    const StockChipColors tone = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect());
    // Fully curved ends whatever the height.
    const qreal radius = std::min(kRadius, pill.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(tone.text);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignCenter | Qt::TextSingleLine, _label);
}
