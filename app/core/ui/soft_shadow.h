#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

// A soft shadow under a widget with rounded corners: a sibling painted just
// below it from one small blurred picture stretched around its edges. It
// looks like a drop-shadow effect without rendering the widget and all its
// children into a picture and blurring it again on every paint. It follows
// the widget's place, size and visibility, and goes with it. The blur
// radius, offset and colour mean what they mean for QGraphicsDropShadowEffect;
// the parent needs room for the blur around the widget, as it does there.
class TiskrelSoftShadow : public QWidget {
    Q_OBJECT
public:
    TiskrelSoftShadow(QWidget* target, qreal blurRadius, QPointF offset, const QColor& color, int cornerRadius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _follow();

    QWidget* _target;
    QPointF _offset;
    int _reach;
    int _cornerRadius;
    QPixmap _tile;
};
