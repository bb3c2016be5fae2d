/*
 * Paints check boxes, radio buttons and sliders in the colours of the current scheme and leaves
 * other drawing to Fusion. The overrides of the style act as switches: they pick out the few
 * elements handled here and pass the rest to QProxyStyle. Each painter asks TiskrelTheme::colors()
 * for the widget's colours on every call, so the style keeps no colours of its own and a theme
 * switch needs only a repaint. Sizes come from pixelMetric(), and the drawing code scales to
 * whatever rectangle it is given.
 */
#include "core/ui/tiskrel_style.h"

#include "core/ui/theme.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace {

// The colour comes by value, so the scheme's own entry stays untouched. Alpha is multiplied, not
// replaced, so a tint stays a tint when disabled: the slider's 0.24 becomes about 0.09.
QColor styleFaded(QColor color, bool enabled)
{
    if (!enabled)
        color.setAlphaF(color.alphaF() * 0.38f);
    return color;
}

// Draws three states: empty, ticked, and a dash for the partly checked State_NoChange.
void styleDrawCheck(const QStyleOption* option, QPainter* painter, const QWidget* widget)
{
    const TiskrelColors& c = TiskrelTheme::colors(widget);
    const bool enabled = option->state & QStyle::State_Enabled;
    // Partly checked counts as on here, so it gets the filled box; tick or dash is decided further
    // down.
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    const int side = std::min(option->rect.width(), option->rect.height());
    // The largest centred square, less a margin of 1 that the focus ring needs. In a rectangle 24
    // wide and 18 high the side is 18, shifted right by 3, and the box measures 16.
    const QRectF box = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                              option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                           .adjusted(1, 1, -1, -1);
    // The painter belongs to the caller, so pen, brush and render hint are put back by the
    // restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(styleFaded(c.primary, enabled));
        painter->drawRoundedRect(box, 3, 3);
        // The stroke grows with the mark: 18 / 8 gives 2.25. Below a side of 12.8 the minimum of
        // 1.6 takes over and keeps the tick visible.
        QPen pen(styleFaded(c.onPrimary, enabled), std::max(1.6, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        if (option->state & QStyle::State_NoChange) {
            painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                              QPointF(box.right() - box.width() * 0.25, box.center().y()));
        } else {
            // The corners are fractions of the box, so the tick scales with it. In a box of 16 it
            // runs from (3.5, 8.3) down to (6.7, 11.5) and up to (12.5, 4.8).
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->drawPath(tick);
        }
    } else {
        // An empty box: its outline shows on every ground of the scheme.
        painter->setPen(QPen(styleFaded(c.outline, enabled), 1.6));
        painter->setBrush(Qt::NoBrush);
        // A pen paints half its width outside its path. Pulling the path in by 0.8, half of 1.6,
        // gives the empty box the same outer size as the filled one, so toggling doesn't make it
        // jump.
        painter->drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 3, 3);
    }
    // The ring takes up the margin left around the box, and its radius is one larger to stay
    // parallel to the box's corners.
    if (option->state & QStyle::State_HasFocus && enabled) {
        painter->setPen(QPen(c.primary, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(-1, -1, 1, 1), 4, 4);
    }
    painter->restore();
}

void styleDrawRadio(const QStyleOption* option, QPainter* painter, const QWidget* widget)
{
    const TiskrelColors& c = TiskrelTheme::colors(widget);
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool on = option->state & QStyle::State_On;
    const int side = std::min(option->rect.width(), option->rect.height());
    // The inset is the margin of 1 plus half the pen: a side of 18 gives a ring of 14.4, whose
    // stroke reaches 16 across, the size of a check box.
    const QRectF ring = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                               option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                            .adjusted(1.8, 1.8, -1.8, -1.8);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(styleFaded(on ? c.primary : c.outline, enabled), 1.6));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(styleFaded(c.primary, enabled));
        // Taking 26 % off each side leaves a dot 48 % as wide as the ring, about 6.9 in a ring of
        // 14.4.
        const qreal inset = ring.width() * 0.26;
        painter->drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
}

} // namespace

// QProxyStyle takes ownership of the base style. Naming Fusion gives every platform the same base
// instead of its native style.
TiskrelStyle::TiskrelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TiskrelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const
{
    switch (element) {
    case PE_IndicatorCheckBox:
    // Checks inside item views share the painter, so lists and forms show the same mark.
    case PE_IndicatorItemViewItemCheck:
        styleDrawCheck(option, painter, widget);
        return;
    case PE_IndicatorRadioButton:
        styleDrawRadio(option, painter, widget);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

// A check box or radio button takes a press anywhere on its row, not only on
// its mark and text: a stretched row's empty end is still the button.
QRect TiskrelStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_CheckBoxClickRect || element == SE_RadioButtonClickRect)
        return option->rect;
    // Indicator and text rectangles still come from Fusion; only the area that reacts to a click
    // is widened.
    return QProxyStyle::subElementRect(element, option, widget);
}

int TiskrelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    // Marks big enough to see and to hit.
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        // Width and height must stay equal, since the painters use only the shorter side.
        return 18;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void TiskrelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                        const QWidget* widget) const
{
    // A slider whose option fails the cast falls through to Fusion, as do all other complex
    // controls.
    if (control == CC_Slider)
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            _drawSlider(slider, painter, widget);
            return;
        }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// A rounded track, primary up to the handle and a tint of it beyond, and
// a round primary handle.
void TiskrelStyle::_drawSlider(const QStyleOptionSlider* option, QPainter* painter, const QWidget* widget) const
{
    const TiskrelColors& c = TiskrelTheme::colors(widget);
    const bool enabled = option->state & State_Enabled;
    const bool horizontal = option->orientation == Qt::Horizontal;
    // Groove and handle come from the base style, so the painted handle sits where the slider
    // expects the mouse.
    const QRect groove = subControlRect(CC_Slider, option, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const qreal thickness = 4;
    // QRect::center() names a whole pixel, and the 0.5 moves to that pixel's middle: centre 10
    // gives a track from 8.5 to 12.5.
    QRectF track = horizontal ? QRectF(groove.left(), groove.center().y() - thickness / 2 + 0.5, groove.width(), thickness)
                              : QRectF(groove.center().x() - thickness / 2 + 0.5, groove.top(), thickness, groove.height());
    // The tint covers the whole track first; the filled part is then painted over it.
    QColor rest = c.primary;
    rest.setAlphaF(0.24f);
    painter->setBrush(styleFaded(rest, enabled));
    painter->drawRoundedRect(track, thickness / 2, thickness / 2);
    const QPointF middle = QRectF(handle).center();
    // Only one end of the copy moves. With a track from 0 to 200 and the handle at 50, the fill is
    // 0 to 50, or 50 to 200 when upsideDown.
    QRectF done = track;
    // The filled part runs from the minimum's end (upsideDown: the right,
    // or the bottom of a vertical slider) to the handle.
    if (horizontal)
        option->upsideDown ? done.setLeft(middle.x()) : done.setRight(middle.x());
    else
        option->upsideDown ? done.setTop(middle.y()) : done.setBottom(middle.y());
    painter->setBrush(styleFaded(c.primary, enabled));
    painter->drawRoundedRect(done, thickness / 2, thickness / 2);
    const qreal radius = std::min(handle.width(), handle.height()) / 2.0 - 1;
    painter->setBrush(styleFaded(c.primary, enabled));
    painter->drawEllipse(middle, radius, radius);
    // The halo's pen of 3 is centred 2 outside the handle, which leaves a gap of half a pixel
    // between them.
    if (option->state & State_HasFocus && enabled) {
        QColor halo = c.primary;
        halo.setAlphaF(0.2f);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(halo, 3));
        painter->drawEllipse(middle, radius + 2, radius + 2);
    }
    painter->restore();
}
