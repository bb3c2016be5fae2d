#pragma once

#include "core/http/authenticated_http_client.h"
#include "core/http/http_types.h"
#include "core/http/plain_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// How one terminal API call goes out; the defaults are a seller GET without body.
struct CaisseCall {
    QByteArray method = "GET";
    std::optional<Json> body;
    HttpHeaders headers;
    // How long the head of the answer may take; CaisseApi::kDefaultTimeout when none.
    std::optional<std::chrono::milliseconds> timeout;
    // Through the signed-in user's AuthenticatedHttpClient (the seller list
    // and the unlock) rather than with the seller's token.
    bool asDevice = false;
};

// The till's one road to the terminal API ("CAISSE_API_URL", paths under
// "v1/terminal/"). Seller calls go through the plain client with the token
// of the unlocked seller; device calls through the back-office user's
// authenticated client. Never retries, and a write is never resent by the
// network layer either (its idempotency key makes the seller's retry safe);
// every failure of an answer becomes an ApiFailure with a French message.
// Both clients belong to the owner, which closes them.
class CaisseApi {
public:
    // The base read from AppConfig::caisseApiUrl().
    CaisseApi(PlainHttpClient http, AuthenticatedHttpClient device);
    CaisseApi(PlainHttpClient http, AuthenticatedHttpClient device, const QString& configuredBase);

    // The configured text made to end in "/", so that relative paths resolve under it.
    static QUrl _base(const QString& configured);

    const QUrl& baseUri() const { return _baseUri; }

    // Sent on every call once known.
    const std::optional<QString>& instanceId() const { return _instanceId; }
    void setInstanceId(std::optional<QString> instanceId) { _instanceId = std::move(instanceId); }
    // The unlocked seller's token; in memory only.
    const std::optional<QString>& accessToken() const { return _accessToken; }
    void setAccessToken(std::optional<QString> token) { _accessToken = std::move(token); }

    // path is relative, without a leading "/", and may carry a query. Gives
    // the answer's JSON object, {"not_modified": true} for a 304. Throws
    // ApiFailure; the session's own failures on the device road pass unchanged.
    QCoro::Task<Json> call(QString path, CaisseCall options = {}) const;

    static inline Tunable kDefaultTimeout{std::chrono::seconds(15)};

private:
    PlainHttpClient _http;
    AuthenticatedHttpClient _device;
    QUrl _baseUri;
    std::optional<QString> _instanceId;
    std::optional<QString> _accessToken;
};
