/*
 * Reads, sets and removes a PIN with GET, PUT and DELETE on one backend path. The public methods
 * are plain functions that hand the backend's task to a small coroutine here, which waits for the
 * answer and passes it through pinData. A write whose answer has no data object therefore fails
 * just as a read does. The synchronous _decode applies the same area rules and the same check to a
 * response already in hand.
 */
#include "focus/my_pin_service.h"

#include "core/utils/exceptions.h"

namespace {

const QString& pinNotSaved()
{
    static const QString text = QStringLiteral("Le code PIN n’a pas pu être enregistré.");
    return text;
}

// A success must be JSON; a refusal says its first field error, else its
// "message", else the fixed text (an answer that is not JSON, a proxy's
// page, has no message of its own).
const BackendArea& myPinArea()
{
    static const BackendArea area{
        .base = &AppConfig::kTiskrelServerApiUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .messages = {backend::firstFieldError(), backend::messageMember(),
                                 [](const backend::Answer&) -> std::optional<QString> { return pinNotSaved(); }}},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
    };
    return area;
}

ApiPath myPinPath() { return ApiPath("/me/pin"); }

Json pinBody(const QString& pin, const QString& confirmation)
{
    Json body = Json::object();
    body["pin"] = json::str(pin);
    body["pin_confirmation"] = json::str(confirmation);
    return body;
}

// The "data" object of an answer.
Json pinData(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (!data.is_object())
        throw FormatException(QStringLiteral("Réponse du code PIN invalide."));
    // Returned as a copy, since the reference points into an answer that may be a temporary of the
    // caller.
    return data;
}

// The task comes by value so that the coroutine's frame owns it across the wait.
QCoro::Task<Json> pinDataOf(QCoro::Task<Json> asked) { co_return pinData(co_await std::move(asked)); }

QCoro::Task<bool> pinEnabledIn(QCoro::Task<Json> asked)
{
    const Json data = co_await pinDataOf(std::move(asked));
    const Json& flag = json::at(data, "pin_enabled");
    // Only a JSON true gives true: 1, "true" or null in this field reads as not enabled.
    co_return flag.is_boolean() && flag.get<bool>();
}

QCoro::Task<void> pinAnswered(QCoro::Task<Json> asked) { co_await pinDataOf(std::move(asked)); }

} // namespace

MyPinService::MyPinService(AuthenticatedHttpClient client) : _backend(std::move(client), myPinArea()) {}

QUrl MyPinService::_uri() { return BackendFrame::urlOf(myPinArea(), myPinPath()); }

Json MyPinService::_decode(const HttpResponse& response) { return pinData(backend::decode(response, myPinArea().answers)); }

QCoro::Task<bool> MyPinService::enabled() const { return pinEnabledIn(_backend.get(myPinPath())); }

QCoro::Task<void> MyPinService::save(const WriteHandle& write, QString pin, QString confirmation) const
{
    return pinAnswered(_backend.put(write, myPinPath(), pinBody(pin, confirmation)));
}

QCoro::Task<void> MyPinService::remove(const WriteHandle& write) const { return pinAnswered(_backend.del(write, myPinPath())); }
