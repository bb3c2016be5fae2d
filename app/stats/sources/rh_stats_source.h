#pragma once

// The HR statistics: the backend computes one period at a time, so the
// period just before is asked at the same time and the changes are
// computed here.

#include "rh/services/rh_service.h"
#include "stats/stats_source.h"

#include <QDate>

class RhStatsSource : public StatsSource {
public:
    explicit RhStatsSource(RhService service = RhService());

    QString title() const override { return QStringLiteral("Ressources humaines"); }
    QString fileName() const override { return QStringLiteral("rh"); }
    QCoro::Task<StatsReport> load(StatsQuery query) const override;

    // As many calendar days as the query's period, ending the day before it
    // (calendar steps, so a clock change never moves it).
    static std::pair<QDate, QDate> previousPeriod(const StatsPeriod& period);
    // "granularity", then the worker filters that are set, in order.
    static RhService::Filters parameters(const StatsQuery& query);
    static StatsReport reportOf(const Json& current, const Json& previous);

private:
    RhService _service;
};
