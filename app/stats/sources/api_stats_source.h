#pragma once

// The source of a module whose backend computes the whole report: it hands
// the period, granularity and filters to its loader and reads the answer
// leniently (wrong kinds read as empty, unparsable numbers as 0).

#include "core/utils/json.h"
#include "stats/stats_source.h"

#include <functional>

class ApiStatsSource : public StatsSource {
public:
    // from and to as ISO dates, the granularity word, the chosen filters.
    using Loader = std::function<QCoro::Task<Json>(QString from, QString to, QString granularity, StatsTextMap filters)>;

    ApiStatsSource(QString title, QString fileName, Loader loader);

    QString title() const override { return _title; }
    QString fileName() const override { return _fileName; }
    QCoro::Task<StatsReport> load(StatsQuery query) const override;

    // The report of one decoded answer.
    static StatsReport reportOf(const Json& answer);

private:
    QString _title;
    QString _fileName;
    Loader _loader;
};

// A number by its format word: "percent", "money" (cents), "hours"
// (seconds), "decimal", anything else a rounded count.
QString formatStatsValue(double value, const QString& format);
