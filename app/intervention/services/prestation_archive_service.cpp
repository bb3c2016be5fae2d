/*
 * Posts an archive request with a fixed reason and completes without a value once the answer is
 * accepted. The frame sends it under the shared area's rules, then archiveOfAnswer looks for a
 * refusal inside the successful answer.
 */
#include "intervention/services/prestation_archive_service.h"

#include "intervention/services/interventions_backend.h"

namespace {

QCoro::Task<void> archiveOfAnswer(QCoro::Task<Json> request)
{
    // A list or an object without "success" false is an acceptance.
    const Json answer = co_await std::move(request);
    // Only the boolean false refuses; a refusal without a message gets the fixed text.
    if (json::at(answer, "success") == Json(false))
        throw Exception(json::optText(answer, "message").value_or(QStringLiteral("Archivage refusé")));
}

} // namespace

PrestationArchiveService::PrestationArchiveService(AuthenticatedHttpClient client)
    : _backend(std::move(client), interventionsBackendArea())
{
}

QCoro::Task<void> PrestationArchiveService::archiverIntervention(const WriteHandle& write, qint64 interventionId) const
{
    Json body = Json::object();
    body["reason"] = "Archivée depuis TIskreL";
    return archiveOfAnswer(
        _backend.post(write, ApiPath("/daily-services/interventions").id(interventionId).add(QStringLiteral("archive")), std::move(body)));
}
