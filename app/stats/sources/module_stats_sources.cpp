/*
 * Turns a module's variant word into a statistics source by looking it up in a small table of
 * titles, file names and loaders. A loader takes two dates, a granularity and the chosen filters,
 * and returns the backend's JSON as a task. Three loaders ask a service of their own; the till,
 * chantiers and stock loaders share one management call and differ only in path and extra
 * parameters.
 */
#include "stats/sources/module_stats_sources.h"

#include "clients/services/clients_service.h"
#include "core/reminders/reminder_service.h"
#include "gestion/services/gestion_service.h"
#include "intervention/services/intervention_statistics_service.h"
#include "stats/sources/api_stats_source.h"

namespace {

// One coroutine per backend, its service living in the coroutine's frame.
QCoro::Task<Json> clientsStatistics(QString from, QString to, QString granularity, StatsTextMap)
{
    const ClientsService service;
    co_return co_await service.statistics(from, to, granularity);
}

QCoro::Task<Json> agendaStatistics(QString from, QString to, QString granularity, StatsTextMap)
{
    const InterventionStatisticsService service;
    co_return co_await service.statistics(from, to, granularity);
}

QCoro::Task<Json> remindersStatistics(QString from, QString to, QString granularity, StatsTextMap)
{
    const ReminderService service;
    co_return co_await service.statistics(from, to, granularity);
}

// All parameters are taken by value, so they live in this coroutine's frame. The callers are plain
// functions whose locals are gone while the request is still pending.
QCoro::Task<Json> gestionStatistics(QString path, QString from, QString to, QString granularity, url::Query extra)
{
    const GestionService service;
    co_return co_await service.commonStatistics(path, from, to, granularity, extra);
}

// The till's figures are the only ones narrowed by the chosen filters.
QCoro::Task<Json> caisseStatistics(QString from, QString to, QString granularity, StatsTextMap filters)
{
    // Every pair is passed on, including one whose value is empty.
    url::Query extra;
    for (const auto& [key, value] : filters)
        extra.append({key, value});
    return gestionStatistics(QStringLiteral("caisse/statistics"), from, to, granularity, extra);
}

QCoro::Task<Json> chantiersStatistics(QString from, QString to, QString granularity, StatsTextMap)
{
    return gestionStatistics(QStringLiteral("chantiers/statistics"), from, to, granularity, {});
}

QCoro::Task<Json> stockStatistics(QString from, QString to, QString granularity, StatsTextMap)
{
    return gestionStatistics(QStringLiteral("stock-statistics"), from, to, granularity, {});
}

} // namespace

std::shared_ptr<StatsSource> moduleStatsSource(const QString& variant)
{
    const struct {
        const char* variant;
        const char* title;
        const char* fileName;
        ApiStatsSource::Loader loader;
    } modules[] = {
        {"clients", "Clients", "clients", clientsStatistics},
        {"agenda", "Agenda", "agenda", agendaStatistics},
        {"caisse", "Caisse", "caisse", caisseStatistics},
        {"chantiers", "Chantiers", "chantiers", chantiersStatistics},
        {"stock", "Produits / Stock", "stock", stockStatistics},
        {"rappels", "Rappels", "rappels", remindersStatistics},
    };
    // The comparison is exact and case-sensitive, so "Clients" finds nothing. Titles are decoded
    // as UTF-8 and may carry accents; file names are decoded as Latin-1, so keep them to plain
    // ASCII.
    for (const auto& module : modules)
        if (variant == QLatin1String(module.variant))
            return std::make_shared<ApiStatsSource>(QString::fromUtf8(module.title), QString::fromLatin1(module.fileName),
                                                    module.loader);
    return nullptr;
}
