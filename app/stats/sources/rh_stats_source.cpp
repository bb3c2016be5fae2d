/*
 * Compares one period's staff figures with those of the period just before it and builds key
 * figures, an hours chart, a table per worker and the filters. load starts two requests with the
 * same parameters; the current one must succeed, while a failure of the previous one is reduced to
 * an empty object. reportOf then works on the two JSON answers alone: chart, table and filters
 * come from the current one, and the previous one serves only the changes of the key figures.
 */
#include "stats/sources/rh_stats_source.h"

#include "core/utils/checked_number.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "stats/sources/stats_readers.h"

#include <cmath>
#include <exception>

namespace {

namespace sr = stats_read;

// The previous period's answer, its failure read as nothing to compare with.
QCoro::Task<Json> rhStatsLenient(QCoro::Task<Json> request)
{
    // Only exceptions derived from std::exception are absorbed; others still reach the caller.
    // With the empty object reportOf has no earlier totals to read, and the current report is
    // still built.
    try {
        co_return co_await std::move(request);
    } catch (const std::exception&) {
        co_return Json::object();
    }
}

QString rhStatsIso(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

QString rhStatsName(const Json& worker)
{
    // Trimming removes the joining space when either name is empty.
    return (sr::text(json::at(worker, "first_name")) + QLatin1Char(' ') + sr::text(json::at(worker, "last_name"))).trimmed();
}

// Whole numbers as digits, others with one rounded decimal and a comma.
QString rhStatsDays(double days) { return figures::number(days, 1); }

// Received euros as exact cents (4.515 is 452 cents, never 451 from
// 4.515 × 100 on a double), shown as the other amounts are.
QString rhStatsCost(const Json& euros) { return statsMoney(double(exact::centsOfJson(euros).value_or(0))); }

// A received count or number of days as a French reader reads it (4.5 is
// "4,5"); a text that is no number as it is, nothing as "0".
QString rhStatsTextOrZero(const Json& value)
{
    if (value.is_null())
        return QStringLiteral("0");
    if (const std::optional<exact::Decimal> number = exact::Decimal::fromJson(value))
        return figures::number(*number, 2);
    return sr::text(value);
}

} // namespace

RhStatsSource::RhStatsSource(RhService service) : _service(std::move(service)) {}

// Both bounds count as days, and times are ignored. For 10 to 16 June, days is 6, the end is 9
// June and the start 3 June: seven days again. The length is kept, not the calendar month: 1 to 31
// March of a common year gives 29 January to 28 February.
std::pair<QDate, QDate> RhStatsSource::previousPeriod(const StatsPeriod& period)
{
    const QDate start = period.start.date();
    const qint64 days = start.daysTo(period.end.date());
    const QDate end = start.addDays(-1);
    return {end.addDays(-days), end};
}

// Only these three filters are forwarded, in this order and after the granularity; empty values
// and other keys in the query are left out. The keys match those of the filters that reportOf
// offers.
RhService::Filters RhStatsSource::parameters(const StatsQuery& query)
{
    RhService::Filters filters{{QStringLiteral("granularity"), statsGranularityName(query.granularity)}};
    for (const char* key : {"establishment", "department", "worker_id"})
        for (const auto& [k, v] : query.filters)
            if (k == QLatin1String(key) && !v.isEmpty())
                filters.append({k, v});
    return filters;
}

QCoro::Task<StatsReport> RhStatsSource::load(StatsQuery query) const
{
    const RhService service = _service;
    const RhService::Filters filters = parameters(query);
    const auto [previousStart, previousEnd] = previousPeriod(query.period);
    // Both in flight together; the load settles when both have.
    QCoro::Task<Json> current = service.statistics(sr::isoDay(query.period.start), sr::isoDay(query.period.end), filters);
    QCoro::Task<Json> previous = rhStatsLenient(service.statistics(rhStatsIso(previousStart), rhStatsIso(previousEnd), filters));
    Json now;
    // A failure of the current request is held back until the previous one has been awaited too,
    // then rethrown. Rethrowing at once could leave the second request running after load had
    // ended.
    std::exception_ptr failure;
    try {
        now = co_await std::move(current);
    } catch (...) {
        failure = std::current_exception();
    }
    const Json before = co_await std::move(previous);
    if (failure)
        std::rethrow_exception(failure);
    co_return reportOf(now, before);
}

StatsReport RhStatsSource::reportOf(const Json& current, const Json& previous)
{
    const QList<Json> series = sr::strictObjects(json::at(current, "series"));
    const QList<Json> workers = sr::strictObjects(json::at(current, "workers"));
    const Json options = sr::object(json::at(current, "options"));
    const QList<Json> establishments = sr::strictElements(json::at(options, "establishments"));
    const QList<Json> departments = sr::strictElements(json::at(options, "departments"));
    const QList<Json> optionWorkers = sr::strictObjects(json::at(options, "workers"));
    const Json totals = sr::object(json::at(current, "totals"));
    const Json before = sr::object(json::at(previous, "totals"));
    // A null cost total hides the cost in three places: the key figure, the table's last column
    // and the matching cell of each row. The tests must stay the same, or cells and columns no
    // longer line up.
    const bool costed = !json::at(totals, "estimated_internal_cost").is_null();

    StatsReport report;
    enum class Shown { hours, days, count, money };
    const struct {
        const char* label;
        const char* key;
        Shown shown;
        bool higherIsBetter;
    } figures[] = {
        {"Heures prestées", "worked_seconds", Shown::hours, true},
        {"Heures supplémentaires", "overtime_seconds", Shown::hours, false},
        {"Retards", "late_seconds", Shown::hours, false},
        {"Départs anticipés", "early_departure_seconds", Shown::hours, false},
        {"Jours de congé", "approved_leave_days", Shown::days, true},
        {"Anomalies de pointage", "anomalies", Shown::count, false},
        {"Coût interne estimé", "estimated_internal_cost", Shown::money, false},
    };
    for (const auto& figure : figures) {
        if (figure.shown == Shown::money && !costed)
            continue;
        // The change is computed on the raw numbers, while the shown text is formatted apart. The
        // cost is read again from its JSON value so that rhStatsCost can work on exact cents.
        const double value = sr::number(json::at(totals, figure.key));
        QString shown;
        switch (figure.shown) {
        case Shown::hours: shown = statsHours(value); break;
        case Shown::days: shown = rhStatsDays(value); break;
        case Shown::count: shown = QString::number(checked::truncated(value).value_or(0)); break;
        case Shown::money: shown = rhStatsCost(json::at(totals, figure.key)); break;
        }
        report.kpis.append(StatsKpi{QString::fromUtf8(figure.label), shown, statsChange(value, sr::number(json::at(before, figure.key))),
                                    figure.higherIsBetter});
    }

    // Without points the report gets no series. Otherwise each point adds one label and one value
    // to both lines, so the three lists keep the same length.
    if (!series.isEmpty()) {
        StatsSeries chart{QStringLiteral("Heures prestées"), {}, {}, [](double value) { return statsHours(value); }};
        StatsLine worked{QStringLiteral("Heures prestées"), {}};
        StatsLine overtime{QStringLiteral("Heures sup."), {}};
        for (const Json& point : series) {
            chart.labels.append(sr::text(json::at(point, "label")));
            worked.values.append(sr::number(json::at(point, "worked_seconds")));
            overtime.values.append(sr::number(json::at(point, "overtime_seconds")));
        }
        chart.lines = {worked, overtime};
        report.series = chart;
    }

    StatsTable table{QStringLiteral("Par travailleur"),
                     {QStringLiteral("Travailleur"), QStringLiteral("Jours"), QStringLiteral("Heures"), QStringLiteral("Heures sup."),
                      QStringLiteral("Retards"), QStringLiteral("Anomalies")},
                     {}, {}, {}};
    if (costed)
        table.columns.append(QStringLiteral("Coût estimé"));
    for (const Json& entry : workers) {
        const Json worker = sr::object(json::at(entry, "worker"));
        const QString name = rhStatsName(worker);
        QList<QString> cells{name,
                             rhStatsTextOrZero(json::at(entry, "days_worked")),
                             statsHours(sr::number(json::at(entry, "worked_seconds"))),
                             statsHours(sr::number(json::at(entry, "overtime_seconds"))),
                             statsHours(sr::number(json::at(entry, "late_seconds"))),
                             rhStatsTextOrZero(json::at(entry, "anomalies"))};
        if (costed)
            cells.append(rhStatsCost(json::at(entry, "estimated_internal_cost")));
        // The row carries the worker's id and name under "worker_id", a key that parameters
        // forwards to the service.
        table.rows.append(StatsRow{cells, QStringLiteral("worker_id"), sr::text(json::at(worker, "id")), name});
    }
    report.tables = {table};

    // Establishments and departments use the name as both value and label; workers use the id as
    // value. The keys must match those in parameters, or a choice would not be sent.
    StatsFilter establishment{QStringLiteral("establishment"), QStringLiteral("Établissement"), {}};
    for (const Json& name : establishments)
        establishment.options.append({sr::text(name), sr::text(name)});
    StatsFilter department{QStringLiteral("department"), QStringLiteral("Service"), {}};
    for (const Json& name : departments)
        department.options.append({sr::text(name), sr::text(name)});
    StatsFilter worker{QStringLiteral("worker_id"), QStringLiteral("Travailleur"), {}};
    for (const Json& entry : optionWorkers)
        worker.options.append({sr::text(json::at(entry, "id")), rhStatsName(entry)});
    report.filters = {establishment, department, worker};
    return report;
}
