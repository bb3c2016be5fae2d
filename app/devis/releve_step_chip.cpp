/*
 * Shows a workflow status as a coloured pill. The label text is chosen once, at construction,
 * while the colours are worked out in _paint, which is handed to the theme's keepFresh so that
 * they can be set again from the palette of the moment. The raw status is kept because _paint
 * chooses by it, not by the French label.
 */
#include "devis/releve_step_chip.h"

#include "core/ui/theme.h"
#include "devis/releve_format.h"

ReleveStepChip::ReleveStepChip(const QString& workflowStatus, QWidget* parent)
    : QLabel(releve::stepLabel(workflowStatus), parent), _status(workflowStatus)
{
    setObjectName(QStringLiteral("releve-step-chip"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QFont bold = font();
    bold.setPixelSize(12);
    bold.setBold(true);
    setFont(bold);
    TiskrelTheme::keepFresh(this, [this] { _paint(); });
}

void ReleveStepChip::_paint()
{
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QColor fill = c.surfaceContainerHigh;
    QColor ink = c.onSurfaceVariant;
    // Two steps have fixed colours and one takes the theme's primary container. A status matching
    // none of them keeps the neutral pair set above.
    if (_status == u"office_review") {
        fill = QColor(0xFF, 0xE0, 0xB2);
        ink = QColor(0x7A, 0x3E, 0x00);
    } else if (_status == u"ready_for_pricing") {
        fill = c.primaryContainer;
        ink = c.onPrimaryContainer;
    } else if (_status == u"quote_created") {
        fill = QColor(0xC8, 0xE6, 0xC9);
        ink = QColor(0x1B, 0x5E, 0x20);
    }
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 10px; }")
                      .arg(ink.name(), fill.name()));
}
