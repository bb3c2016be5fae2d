#pragma once

// The views of the statistics body: key-figure cards in a grid, the chart
// card and its bars, drill-down table cards and the error box. They show a
// report as it is and hold no state; actions go back through callbacks.

#include "stats/models/stats_models.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

// ---- pure layout rules, read by the views and by tests

struct StatsKpiColumns {
    int columns = 1;
    double cardWidth = 0;
};
// W ÷ 230 columns (at least one), 12 px between cards.
StatsKpiColumns statsKpiColumns(double width);

enum class StatsChangeTone { muted, good, bad };
// "Pas de comparaison", or "+12,5 % vs période précédente".
QString statsChangeText(std::optional<double> change);
// Never bad under 0.05 in magnitude: what reads +0,0 % is not news.
StatsChangeTone statsChangeTone(const StatsKpi& kpi);
// The opaque green of good news.
QColor statsGoodColor();

// Everything the bar chart draws, in the chart's own pixels.
struct StatsBarsGeometry {
    struct GridLine {
        double y = 0;
        QString label; // right-aligned, ending at x = kAxisLabelRight
    };
    struct Bar {
        int line = 0; // index into the series' lines (its colour)
        int period = 0;
        QRectF rect;
    };
    struct PeriodLabel {
        int period = 0;
        double centerX = 0;
        double centerY = 0;
        QString text;
    };
    double plotHeight = 0;
    double top = 1;      // the value at the top grid line
    double slot = 0;     // width of one period
    double barWidth = 0; // width of one line's bar
    int labelEvery = 1;  // one period label in so many
    QList<GridLine> grid;
    QList<Bar> bars;
    QList<PeriodLabel> labels;

    static constexpr double kPlotLeft = 92;
    static constexpr double kAxisLabelRight = 84;
    static constexpr double kAxisLabelWidth = 84;
    static constexpr double kPeriodLabelWidth = 80;
};
// Nothing at all for a series without labels.
StatsBarsGeometry statsBarsGeometry(const StatsSeries& series, QSizeF size);

// ---- views

class _KpiCard : public QFrame {
public:
    explicit _KpiCard(const StatsKpi& kpi, QWidget* parent = nullptr);
    static constexpr int kHeight = 112;
};

class _KpiGrid : public QWidget {
public:
    explicit _KpiGrid(const QList<StatsKpi>& kpis, QWidget* parent = nullptr);
};

// The bar chart of a series; the geometry above, painted.
class _BarsPainter : public QWidget {
public:
    _BarsPainter(StatsSeries series, QList<QColor> palette, QColor gridColor, QColor labelColor, QFont labelFont,
                 QWidget* parent = nullptr);
    const StatsSeries& series() const { return _series; }
    static constexpr int kHeight = 220;
    // Room above the chart for the half of the top axis label that rises over it.
    static constexpr int kTopRoom = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatsSeries _series;
    QList<QColor> _palette;
    QColor _gridColor;
    QColor _labelColor;
    QFont _labelFont;
};

class _ChartCard : public QFrame {
public:
    explicit _ChartCard(const StatsSeries& series, QWidget* parent = nullptr);
    // Primary, then tertiary (secondary when the scheme has none).
    static QList<QColor> palette(const QWidget* context);
};

class _TableCard : public QFrame {
public:
    _TableCard(const StatsTable& table, std::function<void(const StatsRow&)> onRowTap, QWidget* parent = nullptr);
    static constexpr int kSlot = 28;
};

