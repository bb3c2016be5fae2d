/*
 * Shows a row of chips for choosing everyone or one technician. A tap only calls the owner's
 * callback; the selection changes when setSelectedId is called, which tells each chip whether it
 * is chosen. The chip then animates its fill between 0 and 1, and paintEvent blends background,
 * text and shadow from that one value.
 */
#include "emplacement/widgets/emplacement_user_selector.h"

#include "core/ui/layouts.h"
#include "core/ui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Whether white reads better than black on the colour (relative luminance).
bool chipIsDark(const QColor& color)
{
    // Undoes the sRGB curve, as the luminance weights apply to linear light.
    const auto linear = [](double channel) { return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    // True up to a luminance of about 0.337. "#4D79E6" has about 0.21, and 0.26 squared is 0.07,
    // so its text is white.
    return (luminance + 0.05) * (luminance + 0.05) <= 0.15;
}

// Blends each channel, alpha included: t = 0 gives from, t = 1 gives to.
QColor chipMix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Shared by sizeHint and paintEvent, so the width measured is that of the text drawn.
QFont chipFont() { return TiskrelTheme::font(TiskrelTextStyle::labelLarge, QFont::Bold); }

const QColor kNearBlack(0x1A, 0x1C, 0x1E);

} // namespace

// The fill starts at its final value, so a chip created as chosen appears filled without an
// animation.
EmplacementChip::EmplacementChip(const QString& label, const QColor& color, bool chosen, QWidget* parent)
    : QAbstractButton(parent), _color(color), _chosen(chosen), _fill(chosen ? 1 : 0), _change(new QVariantAnimation(this))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("chosen", chosen);
    _change->setDuration(kChangeMs);
    connect(_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _fill = value.toDouble();
        update();
    });
}

void EmplacementChip::setChosen(bool chosen)
{
    if (chosen == _chosen)
        return;
    _chosen = chosen;
    setProperty("chosen", chosen);
    _change->stop();
    // Starts from the current fill: a chip switched back at 0.4 fades from 0.4 and does not jump.
    _change->setStartValue(_fill);
    _change->setEndValue(chosen ? 1.0 : 0.0);
    _change->start();
}

QSize EmplacementChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    // Of the 32 pixels, 6 are the inset of the painted box and 26 are padding, 13 on each side of
    // the text.
    return {metrics.horizontalAdvance(text()) + 32, 36};
}

void EmplacementChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    // The inset leaves room for the focus ring, which lies 2 pixels outside the box.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    // Its own shadow, in its colour, while chosen.
    if (_fill > 0) {
        for (int spread = 3; spread >= 1; --spread) {
            QColor shade = _color;
            // Each of the three layers takes a third of 0.25, scaled by the fill, so the shadow
            // fades in with the colour.
            shade.setAlphaF(0.25 * _fill / 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(box.adjusted(-spread, -spread + 2, spread, spread + 2), kRadius + spread, kRadius + spread);
        }
    }
    QColor border = _color;
    border.setAlphaF(0.4);
    painter.setPen(QPen(border, 1));
    painter.setBrush(chipMix(colors.surface, _color, _fill));
    painter.drawRoundedRect(box, kRadius, kRadius);
    const QColor chosenText = chipIsDark(_color) ? QColor(Qt::white) : kNearBlack;
    // The text colour moves with the fill too, from the theme's to the one that contrasts with the
    // chip.
    painter.setPen(chipMix(colors.onSurface, chosenText, _fill));
    painter.setFont(chipFont());
    painter.drawText(box, Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(colors.primary, 1.5, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-2, -2, 2, 2), kRadius + 2, kRadius + 2);
    }
}

EmplacementUserSelector::EmplacementUserSelector(QList<EmplacementUser> users, std::optional<int> selectedId, Choose onSelect,
                                                 QWidget* parent)
    : QWidget(parent), _users(std::move(users)), _selectedId(selectedId), _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("emplacement-users"));
    auto* flow = new TiskrelFlowLayout(this, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // "Tous" has no id, so an empty selectedId marks it as chosen.
    flow->addWidget(_chip(QStringLiteral("Tous"), TiskrelTheme::colors(this).primary, std::nullopt));
    for (const EmplacementUser& user : std::as_const(_users))
        flow->addWidget(_chip(user.name, user.color(), user.id));
}

EmplacementChip* EmplacementUserSelector::_chip(const QString& label, const QColor& color, std::optional<int> id)
{
    auto* chip = new EmplacementChip(label, color, id == _selectedId, this);
    chip->setObjectName(id ? QStringLiteral("emplacement-chip-%1").arg(*id) : QStringLiteral("emplacement-chip-all"));
    // The id is captured by value, and an empty callback is allowed: the tap then does nothing.
    connect(chip, &QAbstractButton::clicked, this, [this, id] {
        if (_onSelect)
            _onSelect(id);
    });
    _chips.append({id, chip});
    return chip;
}

// Does not call the callback, so the owner can call it from there without a loop. Two empty
// optionals compare equal, which selects "Tous"; an id with no chip leaves all of them unchosen.
void EmplacementUserSelector::setSelectedId(std::optional<int> id)
{
    _selectedId = id;
    for (const auto& [chipId, chip] : std::as_const(_chips))
        chip->setChosen(chipId == id);
}
