/*
 * Turns a status code into a tone, the tone into a pair of theme colours, and paints them as a
 * rounded pill around one line of text. The text is settled once, in the constructor, while the
 * colours are worked out again at each paint, so a theme change needs only a repaint. The size
 * hint and the painting must keep using the same font and padding, or the text no longer fits the
 * pill.
 */
#include "core/widgets/gestion_status_chip.h"

#include "core/utils/status_labels.h"

#include <QPainter>
#include <QPainterPath>

GestionStatusTone gestionStatusTone(const QString& status)
{
    if (status == u"draft" || status == u"pending" || status == u"paused")
        return GestionStatusTone::pending;
    if (status == u"cancelled" || status == u"refused" || status == u"returned")
        return GestionStatusTone::negative;
    return GestionStatusTone::standard;
}

GestionStatusColors gestionStatusColors(GestionStatusTone tone, const TiskrelColors& colors)
{
    switch (tone) {
    case GestionStatusTone::pending:
        return {colors.tertiaryContainer(), colors.onTertiaryContainer()};
    case GestionStatusTone::negative:
        // An invalid colour means the scheme has no such container. Background and text change
        // over together, so the pair stays matched.
        if (colors.errorContainer.isValid())
            return {colors.errorContainer, colors.onErrorContainer};
        return {colors.error, colors.onError};
    case GestionStatusTone::standard:
        break;
    }
    if (colors.primaryContainer.isValid())
        return {colors.primaryContainer, colors.onPrimaryContainer};
    return {colors.primary, colors.onPrimary};
}

GestionStatusChip::GestionStatusChip(const QString& status, std::optional<QString> label, QWidget* parent)
    : QWidget(parent), _status(status)
{
    // A given label wins even when it is an empty string; only an absent one falls through to the
    // known labels.
    if (label)
        _text = *label;
    else if (std::optional<QString> known = statusLabel(status))
        _text = *known;
    else
        _text = status.isEmpty() ? QStringLiteral("—") : status;
    setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall, 800));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(_text);
    connect(TiskrelTheme::notifier(), &TiskrelThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

GestionStatusColors GestionStatusChip::colors() const { return gestionStatusColors(tone(), TiskrelTheme::colors(this)); }

QSize GestionStatusChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 40 wide in a font 16 high gives a pill of 60 by 26.
    return {metrics.horizontalAdvance(_text) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void GestionStatusChip::paintEvent(QPaintEvent*)
{
    const GestionStatusColors tone = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect());
    // Half the height makes both ends half circles: 13 for a pill 26 high.
    const qreal radius = pill.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.background);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(tone.text);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignCenter | Qt::TextSingleLine, _text);
}
