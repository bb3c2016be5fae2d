/*
 * Loads the technicians' days and the detail of one task from the interventions backend. Each
 * public method starts a GET on its frame and passes the pending task to a helper, which awaits
 * it, checks the shape of "data" and converts it to model values. Loading a detail first splits
 * the task id into an intervention id and a task index.
 */
#include "intervention/services/prestation_journaliere_service.h"

#include "intervention/services/interventions_backend.h"

#include <algorithm>

namespace {

QCoro::Task<QList<TechnicianDayData>> techniciansOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    const Json& workers = json::at(json::at(answer, "data"), "workers");
    if (!workers.is_array())
        throw Exception(QStringLiteral("Réponse JSON invalide : data.workers attendu"));
    QList<TechnicianDayData> days;
    // Entries that are not objects are skipped, while a missing list has already failed above.
    for (const Json& worker : workers)
        if (worker.is_object())
            days.append(TechnicianDayData::fromListApi(_workerFromDailyServiceApi(worker)));
    // QString's < compares UTF-16 code units, toLower() needs no locale.
    std::stable_sort(days.begin(), days.end(), [](const TechnicianDayData& a, const TechnicianDayData& b) {
        // The day decides first; equal days and names keep the backend's order.
        if (a.date != b.date)
            return a.date < b.date;
        return a.name.toLower() < b.name.toLower();
    });
    co_return days;
}

QCoro::Task<PrestationDetailData> detailOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw Exception(QStringLiteral("Réponse JSON invalide : data objet attendu"));
    co_return prestationDetailFromDailyService(data);
}

} // namespace

PrestationJournaliereService::PrestationJournaliereService(AuthenticatedHttpClient client)
    : _backend(std::move(client), interventionsBackendArea())
{
}

QCoro::Task<QList<TechnicianDayData>> PrestationJournaliereService::loadTechnicians() const
{
    return techniciansOfAnswer(_backend.get(ApiPath("/daily-services/mobile")));
}

PrestationDetailService::PrestationDetailService(AuthenticatedHttpClient client)
    : _backend(std::move(client), interventionsBackendArea())
{
}

// Zero and above is a plain intervention id: 42 gives (42, 0). Below zero both numbers are packed:
// -42003 gives n = 42003, so intervention 42 and index 3 - 1 = 2. The index may not exceed 998, or
// it would carry into the intervention id.
std::pair<qint64, qint64> PrestationDetailService::_decodeTaskId(qint64 taskId)
{
    if (taskId >= 0)
        return {taskId, 0};
    // Negated before the division so that the smallest id does not overflow.
    const quint64 n = quint64(0) - quint64(taskId);
    return {qint64(n / 1000), qint64(n % 1000) - 1};
}

QCoro::Task<PrestationDetailData> PrestationDetailService::loadDetail(qint64 taskId) const
{
    const auto [interventionId, taskIndex] = _decodeTaskId(taskId);
    return detailOfAnswer(_backend.get(ApiPath("/daily-services/interventions").id(interventionId),
                                       ApiQuery().add(QStringLiteral("task_index"), taskIndex)));
}
