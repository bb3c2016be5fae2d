/*
 * Manages the two credentials the API client holds: the device's instance id and the seller's
 * token. Restoring sets the id and clears the token, unlocking sets the token from the server's
 * answer, and locking clears it again. Nothing is cached here, so the client is the single place
 * where this state lives.
 */
#include "caisse/core/vortan/terminal_identity.h"

#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

#include <QUuid>

QCoro::Task<void> TerminalIdentity::restore()
{
    // This copy lives in the coroutine's frame, so the code after a wait needs neither this object
    // nor its _api.
    const std::shared_ptr<CaisseApi> api = _api;
    QCoro::Task<std::optional<QString>> reading = SecureStorage::read(instanceIdKey());
    std::optional<QString> id = co_await std::move(reading);
    // An empty stored id counts as missing. The new one is stored before the client gets it, so a
    // write that throws leaves the client without it.
    if (!id || id->isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QCoro::Task<void> writing = SecureStorage::write(instanceIdKey(), *id);
        co_await std::move(writing);
    }
    api->setInstanceId(*id);
    api->setAccessToken(std::nullopt);
}

QCoro::Task<Json> TerminalIdentity::users(std::optional<QString> storeUuid)
{
    CaisseCall call;
    call.asDevice = true;
    if (storeUuid)
        call.query.addNonEmpty(QStringLiteral("store_uuid"), *storeUuid);
    // In statements of their own: g++ 12 may destroy the temporaries of a co_await expression twice.
    QCoro::Task<Json> fetching = caisse_answer::data(_api->load("/v1/terminal/users", std::move(call)));
    const Json data = co_await std::move(fetching);
    // Any answer that is not an array becomes an empty list.
    co_return data.is_array() ? data : Json::array();
}

QCoro::Task<Json> TerminalIdentity::unlock(WriteHandle write, QString keycloakId, QString pin)
{
    const std::shared_ptr<CaisseApi> api = _api;
    CaisseCall call;
    call.method = "POST";
    call.body = Json{{"utilisateur_keycloak_id", json::str(keycloakId)}, {"pin", json::str(pin)}};
    call.asDevice = true;
    QCoro::Task<Json> unlocking = caisse_answer::data(api->call(write, "/v1/terminal/unlock", std::move(call)));
    const Json data = co_await std::move(unlocking);
    const Json& token = json::at(data, "access_token");
    // Checked before the client is touched: an unreadable answer throws and leaves its current
    // token as it was.
    if (!data.is_object() || !token.is_string())
        throw ApiFailure(QStringLiteral("Réponse du serveur illisible."));
    api->setAccessToken(json::qstr(token.get<std::string>()));
    co_return data;
}

QCoro::Task<void> TerminalIdentity::lock(WriteHandle write)
{
    const std::shared_ptr<CaisseApi> api = _api;
    std::exception_ptr failure;
    // The failure is held back so that the token is cleared on both paths, and only after the
    // request that needs it.
    try {
        CaisseCall lock;
        lock.method = "POST";
        QCoro::Task<Json> sending = api->call(write, "/v1/terminal/lock", std::move(lock));
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    api->setAccessToken(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
}

QString TerminalIdentity::displayName(const Json& person)
{
    const auto part = [&person](const char* key) {
        const Json& value = json::at(person, key);
        return value.is_string() ? json::qstr(value.get<std::string>()) : QString();
    };
    // Trimming removes the joining space when a part is absent: "Ana" without a "nom" gives "Ana".
    return (part("prenom") + u' ' + part("nom")).trimmed();
}
