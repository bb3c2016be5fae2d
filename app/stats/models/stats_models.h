#pragma once

// The statistics vocabulary: a source answers a query with a report, which
// the screen draws and the export writes. Plain immutable values.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

enum class StatsPreset { currentMonth, previousMonth, currentQuarter, currentYear, previousYear, custom };
enum class StatsGranularity { day, week, month };

QString statsPresetLabel(StatsPreset preset);
QString statsGranularityLabel(StatsGranularity granularity);
// The word a backend receives: "day", "week", "month".
QString statsGranularityName(StatsGranularity granularity);

// Text keys to text values, kept in the order they were added.
using StatsTextMap = QList<std::pair<QString, QString>>;

struct StatsPeriod {
    StatsPreset preset = StatsPreset::custom;
    QDateTime start; // first day, local midnight
    QDateTime end;   // last day, included, local midnight

    // The period of a preset around the calendar day of reference (now by default).
    static StatsPeriod fromPreset(StatsPreset preset, std::optional<QDateTime> reference = std::nullopt);
    // Whole calendar days from start to end.
    qint64 days() const;
    // day up to 31 days, week up to 120, month beyond.
    StatsGranularity defaultGranularity() const;
};

struct StatsQuery {
    StatsPeriod period;
    StatsGranularity granularity = StatsGranularity::day;
    StatsTextMap filters;

    struct Changes {
        std::optional<StatsPeriod> period{};
        std::optional<StatsGranularity> granularity{};
        std::optional<StatsTextMap> filters{};
    };
    StatsQuery copyWith(Changes changes) const;
    // This month of today, by day, unfiltered.
    static StatsQuery initial();
};

struct StatsKpi {
    QString label;
    QString value;
    std::optional<double> change;
    bool higherIsBetter = true;
};

struct StatsLine {
    QString label;
    QList<double> values; // one per label of the series
};

struct StatsSeries {
    QString title;
    QList<QString> labels;
    QList<StatsLine> lines;
    std::function<QString(double)> format;
};

struct StatsRow {
    QList<QString> cells;
    std::optional<QString> filterKey;
    std::optional<QString> filterValue;
    std::optional<QString> filterLabel;
};

struct StatsTable {
    QString title;
    QList<QString> columns;
    QList<StatsRow> rows;
    std::optional<QString> variant;
    std::optional<QString> subtitle;
};

struct StatsFilter {
    QString key;
    QString label;
    StatsTextMap options; // value to readable label, in display order
};

struct StatsReport {
    QList<StatsKpi> kpis;
    std::optional<StatsSeries> series;
    QList<StatsTable> tables;
    QList<StatsFilter> filters;
    std::optional<QString> scopeLabel;
};

// Change in percent from previous to current; none against a zero base.
std::optional<double> statsChange(double current, double previous);
// Seconds as "7 h" or "7 h 05".
QString statsHours(double seconds);
// Cents as "1 234,56 €": narrow no-break spaces between groups, a no-break
// space before the unit, rounded half away from zero; 0 for a value past qint64.
QString statsMoney(double cents, const QString& currency = QStringLiteral("€"));

// A number with exactly one decimal after the decimal comma, ties away from
// zero ("12,5", "-0,0"): the change column and the decimal format.
QString statsOneDecimal(double value);
