/*
 * Turns raw price history into a chart of two lines, sale and purchase. The JSON points are
 * filtered and sorted once, when the chart widget is built; the drawing area keeps a copy and
 * makes a painter from it at each paint event. Both series share one amount scale and one time
 * axis, taken from the whole list, so their heights and dates compare directly. The first and last
 * points set the ends of the axis, so the painter relies on the order of the list.
 */
#include "products/product_price_chart.h"

#include "core/ui/focus_palette.h"
#include "core/ui/theme.h"
#include "products/services/product_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The drawing area: asks the painter again whenever it gets other points.
class ProductPriceArea : public QWidget {
public:
    explicit ProductPriceArea(QList<ProductPricePoint> points, QWidget* parent = nullptr)
        : QWidget(parent), _points(std::move(points))
    {
        setObjectName(QStringLiteral("product-price-area"));
        setAccessibleName(QStringLiteral(
            "Évolution des prix de vente et d’achat. Les montants et dates sont détaillés ci-dessous."));
        setFixedHeight(ProductPriceChart::kAreaHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const FocusPalette& palette = FocusPalette::of(this);
        QPainter painter(this);
        // The painter is made anew each time, so the colours follow the palette found at this
        // paint.
        ProductPricePainter(_points, {palette.accent, palette.line, palette.muted}).paint(painter, QSizeF(size()));
    }

private:
    QList<ProductPricePoint> _points;
};

QLabel* productChartLabel(const QString& text, const QColor& colour, const char* key)
{
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(key));
    label->setTextFormat(Qt::PlainText);
    label->setFont(TiskrelTheme::font(TiskrelTextStyle::bodySmall));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

} // namespace

QList<ProductPricePoint> productPricePoints(const QList<Json>& points)
{
    QList<ProductPricePoint> kept;
    for (const Json& point : points) {
        const Json& date = json::at(point, "date");
        const Json& amount = json::at(point, "amount");
        if (date.is_null() || amount.is_null())
            continue;
        const QDateTime moment = productParseMoment(json::textOf(date));
        bool ok = false;
        const double value = json::textOf(amount).trimmed().toDouble(&ok);
        if (!moment.isValid() || !ok || !std::isfinite(value))
            continue;
        const Json& type = json::at(point, "type");
        kept.append({json::textOf(date), moment.toMSecsSinceEpoch(), value, type.is_null() ? QString() : json::textOf(type)});
    }
    // Stable, so points with the same date text keep the order they came in.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ProductPricePoint& a, const ProductPricePoint& b) { return a.date < b.date; });
    return kept;
}

ProductPricePainter::ProductPricePainter(QList<ProductPricePoint> points, Colours colours)
    : _points(std::move(points)), _colours(std::move(colours))
{
}

// The flag lets the first amount replace the initial 0, so a list of negative amounts gives a
// negative maximum. That, like an empty list or only zeros, falls back to 1, which keeps the
// division in positions() valid. A largest amount of 200 gives 220, with grid amounts 220, 146.67,
// 73.33 and 0.
double ProductPricePainter::top() const
{
    double largest = 0;
    bool any = false;
    for (const ProductPricePoint& point : _points) {
        largest = any ? std::max(largest, point.amount) : point.amount;
        any = true;
    }
    const double top = largest * 1.1;
    return std::isnan(top) || top <= 0 ? 1.0 : top;
}

double ProductPricePainter::gridY(int i, QSizeF size) { return kTop + (size.height() - kTop - kBottom) * i / 3.0; }

QList<QPointF> ProductPricePainter::positions(const QString& type, QSizeF size) const
{
    QList<QPointF> out;
    if (_points.isEmpty())
        return out;
    // The ends come from the whole list, not just this series, so a purchase and a sale of the
    // same moment share an x.
    const double t0 = double(_points.first().moment);
    const double t1 = double(_points.last().moment);
    const double plotHeight = size.height() - kTop - kBottom;
    const double scale = top();
    for (const ProductPricePoint& point : _points) {
        if (point.type != type)
            continue;
        // With a single moment the span is zero; 0.5 avoids dividing by it and centres the points.
        // At width 368 the plot is 300 wide, so 0.5 gives x = 208; an amount of 110 under a top of
        // 220 gives y = 90 at height 180.
        const double f = t1 == t0 ? 0.5 : (double(point.moment) - t0) / (t1 - t0);
        out.append({kLeft + f * (size.width() - kLeft - kRight), kTop + (1.0 - point.amount / scale) * plotHeight});
    }
    return out;
}

void ProductPricePainter::paint(QPainter& painter, QSizeF size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    for (int i = 0; i <= 3; ++i) {
        const double y = gridY(i, size);
        painter.setPen(QPen(_colours.line, 0));
        painter.drawLine(QPointF(kLeft, y), QPointF(size.width(), y));
        painter.setPen(_colours.muted);
        // Starts 6 above the line so the 10 pixel text sits about level with it, and ends at 55,
        // short of the plot's left edge at 58.
        painter.drawText(QRectF(0, y - 6, 55, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         productMoney(Json(gridAmount(i))));
    }
    const QList<QPair<QString, QColor>> series{{QStringLiteral("sale"), _colours.accent},
                                               {QStringLiteral("purchase"), kPurchaseColour}};
    for (const auto& [type, colour] : series) {
        const QList<QPointF> dots = positions(type, size);
        if (dots.isEmpty())
            continue;
        // A series of one point has a path without a segment, so only its dot shows.
        QPainterPath path(dots.first());
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (qsizetype i = 0; i < dots.size(); ++i) {
            if (i > 0)
                path.lineTo(dots[i]);
            painter.drawEllipse(dots[i], 3, 3);
        }
        // The brush is cleared first, or drawPath() would fill the area the line encloses.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 2));
        painter.drawPath(path);
    }
    painter.restore();
}

ProductPriceChart::ProductPriceChart(const QList<Json>& points, QWidget* parent)
    : QWidget(parent), _points(productPricePoints(points))
{
    setObjectName(QStringLiteral("product-price-chart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const FocusPalette& palette = FocusPalette::standard();
    // Returns before first() and last() are used, which need a non-empty list; area() stays null
    // here.
    if (_points.isEmpty()) {
        column->addWidget(productChartLabel(QStringLiteral("Aucun historique de prix."), palette.muted, "product-price-empty"));
        return;
    }
    auto* legend = new QHBoxLayout;
    legend->setSpacing(16);
    legend->addWidget(productChartLabel(QStringLiteral("● Vente"), palette.accent, "product-price-legend-sale"));
    legend->addWidget(productChartLabel(QStringLiteral("● Achat"), ProductPricePainter::kPurchaseColour,
                                        "product-price-legend-purchase"));
    legend->addStretch(1);
    column->addLayout(legend);
    _area = new ProductPriceArea(_points, this);
    column->addWidget(_area);
    auto* dates = new QHBoxLayout;
    dates->addWidget(productChartLabel(productDate(Json(json::str(_points.first().date))), palette.muted, "product-price-first"));
    dates->addStretch(1);
    dates->addWidget(productChartLabel(productDate(Json(json::str(_points.last().date))), palette.muted, "product-price-last"));
    column->addLayout(dates);
}
