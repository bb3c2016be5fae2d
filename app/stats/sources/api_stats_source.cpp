/*
 * Turns the JSON answer of a backend into a StatsReport, and numbers into text by a format word.
 * The loader gets the query as plain values, and its answer goes to reportOf, which reads key
 * figures, series, tables and filters in turn, each through its own helper. Those helpers share
 * the small readers at the top, so a field of the wrong kind costs only itself and not the report.
 * Key figures and the series both write their values through formatStatsValue.
 */
#include "stats/sources/api_stats_source.h"

#include "core/utils/checked_number.h"
#include "core/utils/figures.h"

#include <QRegularExpression>

#include <cmath>

namespace {

QString apiStatsText(const Json& value) { return json::textOf(value); }

// A number as it is, else its text parsed (a point for decimals), else 0.
double apiStatsNumber(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    static const QRegularExpression numeric(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString text = apiStatsText(value).trimmed();
    if (!numeric.match(text).hasMatch())
        return 0;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    return ok ? parsed : 0;
}

// A table cell: a number as the kit writes figures, with every decimal it
// came with (1.5 is "1,5", 1234 is "1 234"); a text as it came.
QString apiStatsCell(const Json& cell)
{
    if (cell.is_null())
        return QStringLiteral("—");
    if (cell.is_number()) {
        if (const std::optional<exact::Decimal> value = exact::Decimal::fromJson(cell))
            return figures::number(*value, value->decimals());
        // Beyond an exact decimal (1e20): written from the double, grouped like every figure.
        const double value = cell.get<double>();
        return std::isfinite(value) ? figures::number(value, 6) : QStringLiteral("—");
    }
    return apiStatsText(cell);
}

Json apiStatsObject(const Json& value) { return value.is_object() ? value : Json::object(); }

// Returned by value, so a range-for directly over the result keeps the list alive until its loop
// ends.
Json apiStatsList(const Json& value) { return value.is_array() ? value : Json::array(); }

const Json& apiStatsAt(const Json& object, const char* key) { return json::at(object, key); }

bool apiStatsAbsent(const Json& object, const char* key) { return apiStatsAt(object, key).is_null(); }

// Takes the day in the time zone the QDateTime itself carries; converting to UTC first could shift
// a local midnight to the day before. Padding keeps the width fixed: 5 March 2024 gives
// "2024-03-05".
QString apiStatsIsoDay(const QDateTime& at)
{
    const QDate day = at.date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QChar(u'0'))
        .arg(day.month(), 2, 10, QChar(u'0'))
        .arg(day.day(), 2, 10, QChar(u'0'));
}

StatsKpi apiStatsKpi(const Json& object)
{
    StatsKpi kpi;
    kpi.label = apiStatsText(apiStatsAt(object, "label"));
    // Without a value there is nothing to compare, so a "previous" that did come is ignored. A
    // value that is present but unparsable counts as 0 and is compared.
    if (apiStatsAbsent(object, "value")) {
        kpi.value = QStringLiteral("—");
    } else {
        const double value = apiStatsNumber(apiStatsAt(object, "value"));
        kpi.value = formatStatsValue(value, apiStatsText(apiStatsAt(object, "format")));
        if (!apiStatsAbsent(object, "previous"))
            kpi.change = statsChange(value, apiStatsNumber(apiStatsAt(object, "previous")));
    }
    // Only a literal false turns the sense round; a missing key, the text "false" or the number 0
    // all leave higher as better.
    const Json& higher = apiStatsAt(object, "higher_is_better");
    kpi.higherIsBetter = !(higher.is_boolean() && !higher.get<bool>());
    return kpi;
}

std::optional<StatsSeries> apiStatsSeries(const Json& answer)
{
    const Json object = apiStatsObject(apiStatsAt(answer, "series"));
    StatsSeries series;
    for (const Json& label : apiStatsList(apiStatsAt(object, "labels")))
        series.labels.append(apiStatsText(label));
    // The labels decide whether there is a series: without them the lines are dropped, even when
    // they hold values.
    if (series.labels.isEmpty())
        return std::nullopt;
    series.title = apiStatsText(apiStatsAt(object, "title"));
    for (const Json& line : json::objects(apiStatsAt(object, "lines"))) {
        StatsLine read{apiStatsText(apiStatsAt(line, "label")), {}};
        for (const Json& value : apiStatsList(apiStatsAt(line, "values")))
            read.values.append(apiStatsNumber(value));
        series.lines.append(read);
    }
    const QString format = apiStatsAbsent(object, "format") ? QStringLiteral("count") : apiStatsText(apiStatsAt(object, "format"));
    // The format is captured by value because the function lives on in the report after this call
    // has returned.
    series.format = [format](double value) { return formatStatsValue(value, format); };
    return series;
}

StatsTable apiStatsTable(const Json& object)
{
    StatsTable table;
    table.title = apiStatsText(apiStatsAt(object, "title"));
    for (const Json& column : apiStatsList(apiStatsAt(object, "columns")))
        table.columns.append(apiStatsText(column));
    // A row that is not an array still adds an empty row, so the rows keep the positions they had
    // in the answer.
    for (const Json& row : apiStatsList(apiStatsAt(object, "rows"))) {
        StatsRow read;
        if (row.is_array())
            for (const Json& cell : row)
                read.cells.append(apiStatsCell(cell));
        table.rows.append(read);
    }
    return table;
}

StatsFilter apiStatsFilter(const Json& object)
{
    StatsFilter filter{apiStatsText(apiStatsAt(object, "key")), apiStatsText(apiStatsAt(object, "label")), {}};
    // Options come as one object, each key being the filter value and its text the label shown.
    const Json options = apiStatsObject(apiStatsAt(object, "options"));
    for (auto it = options.begin(); it != options.end(); ++it)
        filter.options.append({json::qstr(it.key()), apiStatsText(it.value())});
    return filter;
}

} // namespace

ApiStatsSource::ApiStatsSource(QString title, QString fileName, Loader loader)
    : _title(std::move(title)), _fileName(std::move(fileName)), _loader(std::move(loader))
{
}

// The query is taken by value, so it lives in the coroutine's frame across the wait. An exception
// from the loader passes through to whoever awaits load.
QCoro::Task<StatsReport> ApiStatsSource::load(StatsQuery query) const
{
    // The loader is copied before the wait: the answer is read without this.
    const Loader loader = _loader;
    const Json answer = co_await loader(apiStatsIsoDay(query.period.start), apiStatsIsoDay(query.period.end),
                                        statsGranularityName(query.granularity), query.filters);
    co_return reportOf(answer);
}

StatsReport ApiStatsSource::reportOf(const Json& answer)
{
    StatsReport report;
    for (const Json& kpi : json::objects(apiStatsAt(answer, "kpis")))
        report.kpis.append(apiStatsKpi(kpi));
    report.series = apiStatsSeries(answer);
    for (const Json& table : json::objects(apiStatsAt(answer, "tables")))
        report.tables.append(apiStatsTable(table));
    for (const Json& filter : json::objects(apiStatsAt(answer, "filters")))
        report.filters.append(apiStatsFilter(filter));
    return report;
}

namespace {

QString apiStatsDecimal(double value)
{
    // A whole number beyond qint64 is written from the double, grouped like
    // every figure: the cast is undefined.
    if (value == std::round(value)) {
        if (const auto whole = checked::rounded(value))
            return QString::number(*whole);
        return figures::number(value, 0);
    }
    // Reached only by values with a fraction: 12.5 becomes "12,5", while 12.0 has already left as
    // "12".
    return statsOneDecimal(value).replace(u'.', u',');
}

} // namespace

QString formatStatsValue(double value, const QString& format)
{
    // The value is already in percent, not a fraction of one: 12.5 gives "12,5 %" and 0.125 is not
    // scaled up.
    if (format == QLatin1String("percent"))
        return apiStatsDecimal(value) + QStringLiteral(" %");
    if (format == QLatin1String("money"))
        return statsMoney(value);
    if (format == QLatin1String("hours"))
        return statsHours(value);
    if (format == QLatin1String("decimal"))
        return apiStatsDecimal(value);
    // A count beyond qint64 is written from the double, grouped like every
    // figure: the cast is undefined.
    if (const auto count = checked::rounded(value))
        return QString::number(*count);
    // Infinity and NaN have no count to show and give "0".
    return std::isfinite(value) ? figures::number(value, 0) : QStringLiteral("0");
}
