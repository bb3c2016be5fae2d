/*
 * Sends the three dock arrangement requests to a single path and turns each answer into a
 * DockPreferences. The requests differ only in verb and body; the JSON that comes back goes
 * through one decoding step, so reading, saving and resetting report the server's arrangement in
 * the same way. The static functions give the same address, headers and decoding without sending
 * anything.
 */
#include "focus/dock_preference_service.h"

namespace {

// Every failed status reads the same, whatever its body; a success must be JSON.
const BackendArea& dockPreferenceArea()
{
    static const BackendArea area{
        .base = &AppConfig::kTiskrelServerApiUrl,
        .answers = {.noBody = backend::NoBody::Never,
                    .notJson = backend::NotJson::Unexpected,
                    .messages = {backend::statusText(QStringLiteral("Menu non enregistré (HTTP %1)."))}},
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
    };
    return area;
}

ApiPath dockPreferencePath() { return ApiPath("/dock-preferences"); }

DockPreferences dockPreferencesIn(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    // An answer with no "data" object is not an error: it reads as the empty arrangement.
    if (!data.is_object())
        return DockPreferences();
    return DockPreferences::fromJson(data);
}

// The request task is taken by value so that it lives in this coroutine's frame until the answer
// arrives.
QCoro::Task<DockPreferences> dockPreferencesOf(QCoro::Task<Json> asked) { co_return dockPreferencesIn(co_await std::move(asked)); }

} // namespace

DockPreferenceService::DockPreferenceService(AuthenticatedHttpClient client) : _backend(std::move(client), dockPreferenceArea()) {}

QUrl DockPreferenceService::_uri() { return BackendFrame::urlOf(dockPreferenceArea(), dockPreferencePath()); }

HttpHeaders DockPreferenceService::_headers() { return dockPreferenceArea().headers; }

DockPreferences DockPreferenceService::_decode(const HttpResponse& response)
{
    return dockPreferencesIn(backend::decode(response, dockPreferenceArea().answers));
}

QCoro::Task<DockPreferences> DockPreferenceService::load() const { return dockPreferencesOf(_backend.get(dockPreferencePath())); }

QCoro::Task<DockPreferences> DockPreferenceService::save(const WriteHandle& write, DockPreferences preferences) const
{
    return dockPreferencesOf(_backend.put(write, dockPreferencePath(), preferences.toJson()));
}

QCoro::Task<DockPreferences> DockPreferenceService::reset(const WriteHandle& write) const { return dockPreferencesOf(_backend.del(write, dockPreferencePath())); }
