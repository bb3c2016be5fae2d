#pragma once

#include <QProxyStyle>

class QStyleOptionSlider;

// Fusion, except for check boxes, radio buttons and sliders: those take the
// colours in force where they are drawn (a light card in the dark theme, the
// shell's palette), read at paint time, since a palette captured when a
// widget was first polished may belong to another scheme.
class TiskrelStyle : public QProxyStyle {
public:
    TiskrelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

private:
    void _drawSlider(const QStyleOptionSlider* option, QPainter* painter, const QWidget* widget) const;
};
