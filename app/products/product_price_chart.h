#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

// One point of the price history that reads: a date and an amount.
struct ProductPricePoint {
    QString date; // the "date" text, as given
    qint64 moment = 0; // milliseconds since the epoch
    double amount = 0; // currency units
    QString type; // "sale" or "purchase"

    bool operator==(const ProductPricePoint&) const = default;
};

// The points whose date reads as a date and whose amount reads as a number,
// sorted by the date text.
QList<ProductPricePoint> productPricePoints(const QList<Json>& points);

// Draws the sale and purchase series on the chart's area: a plot box from
// x = 58 with margins 10 (right) and 8 (top, bottom), four grid lines with
// their amounts, the top at 1.1 times the largest amount.
class ProductPricePainter {
public:
    struct Colours {
        QColor accent; // sale series
        QColor line;   // grid
        QColor muted;  // grid labels
    };
    static inline const QColor kPurchaseColour = QColor::fromRgb(0x00, 0x96, 0x88);

    ProductPricePainter(QList<ProductPricePoint> points, Colours colours);

    double top() const;
    // The y of grid line i (0 to 3) and its amount.
    static double gridY(int i, QSizeF size);
    double gridAmount(int i) const { return (1.0 - i / 3.0) * top(); }
    // Where each point of the series lies, in list order.
    QList<QPointF> positions(const QString& type, QSizeF size) const;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const ProductPricePainter& old) const { return old._points != _points; }

    static constexpr double kLeft = 58;
    static constexpr double kRight = 10;
    static constexpr double kTop = 8;
    static constexpr double kBottom = 8;

private:
    QList<ProductPricePoint> _points;
    Colours _colours;
};

// The sale and purchase price history: the legend, the drawing area (180
// high) and the first and last dates; "Aucun historique de prix." without a
// point that reads.
class ProductPriceChart : public QWidget {
public:
    explicit ProductPriceChart(const QList<Json>& points, QWidget* parent = nullptr);

    const QList<ProductPricePoint>& points() const { return _points; }
    // The drawing area, or null when there is no point.
    QWidget* area() const { return _area; }

    static constexpr int kAreaHeight = 180;

private:
    QList<ProductPricePoint> _points;
    QWidget* _area = nullptr;
};
