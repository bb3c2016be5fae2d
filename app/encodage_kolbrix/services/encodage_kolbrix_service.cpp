/*
 * Talks to the interventions backend: reads the queue, reads one service and marks one as
 * processed. Two static areas describe how answers are judged, one for the reads and one for the
 * processing call. Each public method builds the request and hands it to a small coroutine that
 * waits for the JSON and turns it into a struct or an exception. The signed id is split on the way
 * out, its absolute value going into the path and its sign into the query.
 */
#include "encodage_kolbrix/services/encodage_kolbrix_service.h"

namespace {

// The reads: only 200 is a success and anything else fails with its status
// alone, the body unread; a success must be a JSON object.
const BackendArea& encodageReadArea()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const BackendArea area{
        .base = &AppConfig::kInterventionsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .notJson = backend::NotJson::Unexpected,
                    .accepted = {200},
                    .notAnObject = QStringLiteral("Réponse invalide : objet attendu"),
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = {backend::statusText(QStringLiteral("Erreur HTTP %1"))},
                    .failure = &backend::throwAs<Exception>},
        .headers = {{"Accept", "application/json"}},
    };
    return area;
}

// The processing call: a blank success body is a success, a failed status
// speaks through plainErrorMessage.
const BackendArea& encodageProcessArea()
{
    static const BackendArea area{
        .base = &AppConfig::kInterventionsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Blank,
                    .notJson = backend::NotJson::Unexpected,
                    .accepted = {200},
                    .shapeFailure = &backend::throwAs<Exception>,
                    .messages = {},
                    .failure = &backend::throwAs<Exception>},
        .headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
    };
    return area;
}

// Negated in unsigned arithmetic so that the smallest id does not overflow.
quint64 absoluteId(qint64 signedId) { return signedId < 0 ? quint64(0) - quint64(signedId) : quint64(signedId); }

// -42 and 42 both give /daily-services/validated/42. The path alone therefore does not tell the
// two services apart, and callers must send modeQuery of the same signed id with it.
ApiPath detailPath(qint64 signedId)
{
    return ApiPath("/daily-services/validated").add(QString::number(absoluteId(signedId)));
}

ApiQuery modeQuery(qint64 signedId) { return ApiQuery().add(QStringLiteral("encoding_mode"), encodageMode(signedId)); }

// Takes the request by value and so owns it while suspended. A failure of the request or of the
// reading reaches whoever awaits the returned task.
QCoro::Task<EncodageKolbrixListResponse> listOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return EncodageKolbrixListResponse::fromJson(answer);
}

QCoro::Task<EncodageKolbrixDetail> detailOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return EncodageKolbrixDetail::fromJson(answer);
}

// Returning normally means the service was accepted. {"success": false, "message": "X"} throws
// with the text X, while an answer without "success" counts as accepted.
QCoro::Task<void> processOfAnswer(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    // Only the JSON false refuses: "false" as text is a success.
    if (const Json& success = json::at(answer, "success"); success.is_boolean() && !success.get<bool>())
        throw Exception(json::text(answer, "message", QStringLiteral("Validation refusée")));
}

} // namespace

// 0 has no sign and counts as "invoice".
QString encodageMode(qint64 signedId) { return signedId < 0 ? QStringLiteral("chantier") : QStringLiteral("invoice"); }

EncodageKolbrixService::EncodageKolbrixService(AuthenticatedHttpClient client)
    : _backend(std::move(client), encodageReadArea())
{
}

QCoro::Task<EncodageKolbrixListResponse> EncodageKolbrixService::loadList() const
{
    // No mode is sent here: one request covers work-site and invoice services together.
    return listOfAnswer(_backend.get(ApiPath("/daily-services/validated")));
}

QCoro::Task<EncodageKolbrixDetail> EncodageKolbrixService::loadDetail(qint64 signedId) const
{
    return detailOfAnswer(_backend.get(detailPath(signedId), modeQuery(signedId)));
}

EncodageKolbrixValidationService::EncodageKolbrixValidationService(AuthenticatedHttpClient client)
    : _backend(std::move(client), encodageProcessArea())
{
}

QCoro::Task<void> EncodageKolbrixValidationService::validerEncodage(const WriteHandle& write, qint64 signedId) const
{
    // For -42 this posts to /daily-services/validated/42/process with encoding_mode=chantier; the
    // path and the query say everything, so no body is given.
    return processOfAnswer(_backend.send(write, "POST", detailPath(signedId).add(QStringLiteral("process")), modeQuery(signedId), std::nullopt));
}
