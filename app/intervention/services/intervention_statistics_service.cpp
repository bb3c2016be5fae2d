/*
 * Asks the interventions backend for the statistics of a period and hands back the JSON object
 * unchanged. statistics builds the request, and statisticsOfAnswer awaits it and throws when the
 * body is not a JSON object.
 */
#include "intervention/services/intervention_statistics_service.h"

#include "intervention/services/interventions_backend.h"

namespace {

QCoro::Task<Json> statisticsOfAnswer(QCoro::Task<HttpResponse> request)
{
    const HttpResponse response = co_await std::move(request);
    std::optional<Json> report = json::tryParse(response.body);
    if (!report || !report->is_object())
        throw Exception(backend::unexpectedAnswer());
    co_return std::move(*report);
}

} // namespace

InterventionStatisticsService::InterventionStatisticsService(AuthenticatedHttpClient client)
    : _backend(std::move(client), interventionsBackendArea())
{
}

QCoro::Task<Json> InterventionStatisticsService::statistics(QString from, QString to, QString granularity) const
{
    const ApiQuery query = ApiQuery()
                               .add(QStringLiteral("from"), from)
                               .add(QStringLiteral("to"), to)
                               .add(QStringLiteral("granularity"), granularity);
    HttpRequest request = _backend.request("GET", ApiPath("/interventions/statistics"), query);
    // Assigning replaces the headers the request held, so the area's Content-Type is not kept for
    // this GET.
    request.headers = {{"Accept", "application/json"}};
    return statisticsOfAnswer(_backend.loadAnswer(std::move(request)));
}
