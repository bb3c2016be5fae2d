#pragma once

// The store-order report as a working page for the people who prepare
// orders: variant cards, period shortcuts and filters, the key figures and
// tables of the chosen variant, and the exports. A pure view: it keeps no
// state and every action goes back to the statistics screen, which builds
// it anew.

#include "stats/stats_page.h"

#include <QFrame>

class OrderReportContent : public QWidget {
    Q_OBJECT
public:
    OrderReportContent(StatsOrderReportInputs inputs, QWidget* parent = nullptr);

    const StatsOrderReportInputs& inputs() const { return _inputs; }
    // The query's "report" filter, else the first variant.
    QString selected() const;
    // The value a filter's dropdown shows.
    QString _filterValue(const StatsFilter& filter) const;

    // Columns of the variant cards (4/2/1), of the fields (3/2/1) and of the key-figure tiles.
    static int variantColumns(int width);
    static int fieldColumns(int width);
    static int kpiColumns(int width, int count);
    // The shortcuts of the day of now: label and period, in order.
    static QList<std::pair<QString, StatsPeriod>> shortcuts(const QDateTime& now);
    // The filter value that asks for every origin.
    static QString everyOrigin() { return QStringLiteral("all"); }

private:
    QWidget* _variantCards();
    QWidget* _periodPanel();
    QWidget* _reportPanel();

    StatsOrderReportInputs _inputs;
};

// One table of the report: title, subtitle, and the cells in a grid that
// scrolls sideways when it is wider than the page.
class _ReportTable : public QFrame {
    Q_OBJECT
public:
    explicit _ReportTable(const StatsTable& table, QWidget* parent = nullptr);
    // Amount and quantity columns are aligned right.
    static bool numericColumn(const QString& title);
};
