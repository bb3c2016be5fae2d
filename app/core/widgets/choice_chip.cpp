/*
 * Paints a chip from one flag: setSelected changes it and redraws through _restyle, while a click
 * is only passed on as chosen, so the look stays as it is until the owner answers.
 */
#include "core/widgets/choice_chip.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"

TiskrelChoiceChip::TiskrelChoiceChip(const QString& label, QWidget* parent) : QPushButton(label, parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(36);
    connect(this, &QPushButton::clicked, this, &TiskrelChoiceChip::chosen);
    // What the leave guard compares.
    setProperty("selected", false);
    // The style sheet holds fixed colour values, so it has to be written again when the theme's
    // colours change.
    TiskrelTheme::keepFresh(this, [this] { _restyle(); });
}

void TiskrelChoiceChip::setSelected(bool selected)
{
    // An owner may call this on a whole group at each change: chips already right keep their style
    // sheet.
    if (_selected == selected)
        return;
    _selected = selected;
    setProperty("selected", selected);
    _restyle();
}

void TiskrelChoiceChip::_restyle()
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    const QColor fill = _selected ? c.primaryContainer : c.surface;
    const QColor ink = _selected ? c.onPrimaryContainer : c.onSurfaceVariant;
    const QColor border = _selected ? c.primaryContainer : c.outlineVariant;
    setIcon(_selected ? materialIcon(QStringLiteral("check"), 18, ink) : QIcon());
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                 " padding: 6px 14px; min-height: 22px; }")
                      .arg(fill.name(), ink.name(), border.name()));
}
