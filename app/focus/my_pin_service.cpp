#include "focus/my_pin_service.h"

#include "core/config/app_config.h"
#include "core/http/backend_answer.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

namespace {

HttpHeaders jsonHeaders() { return HttpHeaders{{"Accept", "application/json"}, {"Content-Type", "application/json"}}; }

QByteArray pinBody(const QString& pin, const QString& confirmation)
{
    Json body = Json::object();
    body["pin"] = json::str(pin);
    body["pin_confirmation"] = json::str(confirmation);
    return json::dump(body);
}

} // namespace

QUrl MyPinService::_uri() { return url::join(AppConfig::tiskrelApiBaseUrl(), QStringLiteral("/me/pin")); }

Json MyPinService::_decode(const HttpResponse& response)
{
    // An answer that is not JSON (a proxy's HTML page...) has no message of its own.
    const std::optional<Json> parsed = json::tryParse(response.body);
    if (!parsed) {
        if (response.status < 400)
            throw FormatException(backend::unexpectedAnswer());
        throw Exception(QStringLiteral("Le code PIN n’a pas pu être enregistré."));
    }
    const Json& body = *parsed;
    if (response.status < 400) {
        const Json& data = json::at(body, "data");
        if (!data.is_object())
            throw FormatException(QStringLiteral("Réponse du code PIN invalide."));
        return data;
    }
    const Json& errors = json::at(body, "errors");
    if (errors.is_object() && !errors.empty()) {
        const Json& first = errors.begin().value();
        if (first.is_array() && !first.empty())
            throw Exception(json::textOf(first.front()));
        if (first.is_string())
            throw Exception(json::textOf(first));
    }
    const Json& message = json::at(body, "message");
    if (!message.is_null())
        throw Exception(json::textOf(message));
    throw Exception(QStringLiteral("Le code PIN n’a pas pu être enregistré."));
}

QCoro::Task<bool> MyPinService::enabled() const
{
    AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.get(_uri(), jsonHeaders());
    const Json data = _decode(response);
    const Json& flag = json::at(data, "pin_enabled");
    co_return flag.is_boolean() && flag.get<bool>();
}

QCoro::Task<void> MyPinService::save(QString pin, QString confirmation) const
{
    AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.put(_uri(), pinBody(pin, confirmation), jsonHeaders());
    _decode(response);
}

QCoro::Task<void> MyPinService::remove() const
{
    AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.del(_uri(), {}, jsonHeaders());
    _decode(response);
}
