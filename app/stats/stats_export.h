#pragma once

// The report on screen as sheets of texts, written as CSV or as a minimal
// XLSX workbook (no styles, no shared strings, no formulas).

#include "stats/stats_source.h"

#include <QByteArray>

struct StatsSheet {
    QString name;
    QList<QList<QString>> rows; // rows may differ in length, or be empty
    // The rows from this one on are the figures, each column of one type in
    // the workbook; the rows above (titles, headings) are text.
    qsizetype firstDataRow = 0;
};

// "Résumé", then "Évolution" when there is a chart, then one sheet per table.
// filterLabels: the active filters' names and readable values, in order.
QList<StatsSheet> statsSheets(const StatsSource& source, const StatsQuery& query, const StatsReport& report,
                              const StatsTextMap& filterLabels);
QByteArray statsCsv(const QList<StatsSheet>& sheets);
QByteArray statsXlsx(const QList<StatsSheet>& sheets);
// The worksheet names statsXlsx gives, in order: cleaned, cut to 31 units, unique ignoring case.
QList<QString> statsXlsxSheetNames(const QList<StatsSheet>& sheets);
// The XML parts of the workbook by entry name, in archive order.
QList<std::pair<QString, QByteArray>> statsXlsxParts(const QList<StatsSheet>& sheets);
