#include "focus/dock_preference_service.h"

#include "core/config/app_config.h"
#include "core/http/backend_answer.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

QUrl DockPreferenceService::_uri()
{
    return url::join(AppConfig::tiskrelApiBaseUrl(), QStringLiteral("/dock-preferences"));
}

HttpHeaders DockPreferenceService::_headers()
{
    HttpHeaders headers;
    headers.set("Accept", "application/json");
    headers.set("Content-Type", "application/json");
    return headers;
}

namespace {

// Every failed status reads the same, whatever its body; a success must be JSON.
const backend::Rules& dockPreferenceAnswers()
{
    static const backend::Rules rules{
        .noBody = backend::NoBody::Never,
        .notJson = backend::NotJson::Unexpected,
        .messages = {backend::statusText(QStringLiteral("Menu non enregistré (HTTP %1)."))},
    };
    return rules;
}

} // namespace

DockPreferences DockPreferenceService::_decode(const HttpResponse& response)
{
    const Json body = backend::decode(response, dockPreferenceAnswers());
    const Json& data = json::at(body, "data");
    if (!data.is_object())
        return DockPreferences();
    return DockPreferences::fromJson(data);
}

QCoro::Task<DockPreferences> DockPreferenceService::load() const
{
    const AuthenticatedHttpClient client = _client;
    const QUrl address = _uri();
    const HttpResponse response = co_await client.get(address, _headers());
    co_return _decode(response);
}

QCoro::Task<DockPreferences> DockPreferenceService::save(DockPreferences preferences) const
{
    const AuthenticatedHttpClient client = _client;
    const QUrl address = _uri();
    const QByteArray body = json::dump(preferences.toJson());
    const HttpResponse response = co_await client.put(address, body, _headers());
    co_return _decode(response);
}

QCoro::Task<DockPreferences> DockPreferenceService::reset() const
{
    const AuthenticatedHttpClient client = _client;
    const QUrl address = _uri();
    const HttpResponse response = co_await client.del(address, QByteArray(), _headers());
    co_return _decode(response);
}
