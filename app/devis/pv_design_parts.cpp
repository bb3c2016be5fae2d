/*
 * Builds the small widgets the wizard's steps are put together from: a button row that becomes a
 * stack when narrow, a toned badge, and factories for buttons and plain-text labels. The row
 * checks its direction again on each resize, while the badge rebuilds its style sheet from the
 * tone it stores. The badge and the result step both take their ink from pvToneColor, so a tone's
 * light and dark shades are set in one place.
 */
#include "devis/pv_design_parts.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

PvStepButtonRow::PvStepButtonRow(const QList<QPushButton*>& buttons, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pv-step-buttons"));
    _row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(8);
    for (int i = 0; i < buttons.size(); ++i) {
        _row->addWidget(buttons[i]);
        // Empty spacer: no spacing beside it, no height when stacked. A
        // lone button stays at the left.
        if (i == 0)
            _row->addStretch(1);
    }
    _apply(width());
}

void PvStepButtonRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _apply(event->size().width());
}

void PvStepButtonRow::_apply(int width)
{
    const bool split = width >= kSplitFrom;
    // A resize that stays on the same side of kSplitFrom leaves the layout alone. At 520 the row
    // is split, at 519 it is stacked; the direction is compared too, so the flag and the layout
    // cannot drift apart.
    if (split == _split && _row->direction() == (split ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    _split = split;
    _row->setDirection(split ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QColor pvToneColor(PvTone tone, bool dark)
{
    switch (tone) {
    case PvTone::good:
        return dark ? QColor(0x5C, 0xC9, 0x7B) : QColor(0x1B, 0x7F, 0x3B);
    case PvTone::warning:
        return dark ? QColor(0xF2, 0xA6, 0x4A) : QColor(0xB4, 0x5A, 0x00);
    case PvTone::bad:
        // Leaves the switch for the final return, which also gives the function a result for a
        // value outside the enum.
        break;
    }
    return dark ? QColor(0xFF, 0x8A, 0x80) : QColor(0xC6, 0x28, 0x28);
}

PvBadge::PvBadge(const QString& text, PvTone tone, QWidget* parent) : QLabel(text, parent), _tone(tone)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    TiskrelTheme::keepFresh(this, [this] { _restyle(); });
}

void PvBadge::setState(const QString& text, PvTone tone)
{
    setText(text);
    _tone = tone;
    _restyle();
}

void PvBadge::_restyle()
{
    setProperty("tone", int(_tone));
    const QColor ink = pvToneColor(_tone, TiskrelTheme::colors(this).dark);
    QColor fill = ink;
    fill.setAlphaF(0.14);
    // The fill is written with HexArgb because the plain name() drops the alpha set above.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 3px 10px; font-weight: 600; }")
                      .arg(ink.name(), fill.name(QColor::HexArgb)));
}

QPushButton* pvButton(const QString& text, const QString& icon, bool filled, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    TiskrelTheme::setVariant(button, filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    tiskrelSetButtonIcon(button, icon, 18, [filled](const TiskrelColors& c) { return filled ? c.onPrimary : c.primary; });
    return button;
}

QLabel* pvText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
