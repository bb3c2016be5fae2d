/*
 * Builds a line with a label on the left and its value on the right, a thin divider, and a helper
 * that scales a font in place.
 */
#include "core/widgets/gestion_info_row.h"

#include "core/ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

GestionInfoRow::GestionInfoRow(const QString& label, const QString& value, bool emphasis, QWidget* parent)
    : QWidget(parent), _emphasis(emphasis)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    _label = new QLabel(label, this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    TiskrelTheme::setTextRole(_label, QStringLiteral("secondary"));
    _value = new QLabel(value, this);
    _value->setTextFormat(Qt::PlainText);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _value->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyMedium, emphasis ? 900 : 700));
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label takes the spare width and wraps, so a long label grows downwards while the value
    // keeps its natural width.
    row->addWidget(_label, 1);
    row->addWidget(_value, 0, Qt::AlignRight);
}

QFrame* gestionDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(120,120,140,0.25); border: none;"));
    return divider;
}

// A QFont holds its size in pixels or in points, and the unit not in use reads -1, so the one in
// use is scaled. Pixel sizes are whole numbers of at least 1: 13 by 1.1 is 14.3 and becomes 14.
void gestionScaleFont(QFont& font, qreal factor)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
}
