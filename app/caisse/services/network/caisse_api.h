#pragma once

#include "core/utils/write_handle.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/backend_frame.h"
#include "core/http/http_types.h"
#include "core/http/plain_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// A write whose answer never came (time limit, connection closed after it
// went out): it may have been recorded. Screens say so and look it up, or
// send it again under the same key, never under a new one.
class CaisseOutcomeUnknown : public ApiFailure, public OutcomeUnknown {
public:
    using ApiFailure::ApiFailure;
};

// How one terminal API call goes out; the defaults are a seller GET without body.
struct CaisseCall {
    QByteArray method = "GET";
    std::optional<Json> body{};
    HttpHeaders headers{};
    // How long the head of the answer may take; CaisseApi::kDefaultTimeout when none.
    std::optional<std::chrono::milliseconds> timeout{};
    // Through the signed-in user's AuthenticatedHttpClient (the seller list
    // and the unlock) rather than with the seller's token.
    bool asDevice = false;
    ApiQuery query{};
    // Searches travel as a form writes them (a blank as "+").
    QueryForm queryForm = QueryForm::Percent;
    // The few answers larger than the frame's ordinary cap (the catalog snapshot).
    AnswerSize answerSize = AnswerSize::ordinary;
};

// The till's one road to the terminal API ("CAISSE_API_URL", paths under
// "/v1/terminal"), on the backend frame's addresses (ApiPath, ApiQuery) and
// its area's headers; screens reach it through the typed operations of the
// till's services, never by a path. Seller calls go through the plain client with the token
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

    // The configured text made to end in "/".
    static QUrl _base(const QString& configured);

    const QUrl& baseUri() const { return _baseUri; }

    // Sent on every call once known.
    const std::optional<QString>& instanceId() const { return _instanceId; }
    void setInstanceId(std::optional<QString> instanceId) { _instanceId = std::move(instanceId); }
    // The unlocked seller's token; in memory only.
    const std::optional<QString>& accessToken() const { return _accessToken; }
    void setAccessToken(std::optional<QString> token) { _accessToken = std::move(token); }

    // The address of path (below the base, from "/v1/...") with that query.
    QUrl url(const ApiPath& path, const ApiQuery& query = {}, QueryForm form = QueryForm::Percent) const;

    // A read (GET or HEAD; any other method is refused, StateError, and
    // nothing is sent). Gives the answer's JSON object, {"not_modified":
    // true} for a 304. Throws ApiFailure; the session's own failures on the
    // device road pass unchanged.
    QCoro::Task<Json> load(ApiPath path, CaisseCall options = {}) const;
    // A write, sent with the handle of the kit piece that runs it; its
    // answer as load's.
    QCoro::Task<Json> call(const WriteHandle& write, ApiPath path, CaisseCall options) const;
    // The body of a successful read as it came, for a caller that reads a
    // large one itself; none for a 304. Failures as load's.
    QCoro::Task<std::optional<QByteArray>> loadBody(ApiPath path, CaisseCall options = {}) const;

    static inline Tunable kDefaultTimeout{std::chrono::seconds(15)};
    // Whether the write that failed this way may have been recorded all the
    // same: no answer, a server error, or an answer nobody can read.
    static bool mayHaveTakenPlace(const ApiFailure& failure);
    // What a write whose outcome is unknown says.
    static inline const QString kOutcomeUnknownText =
        QStringLiteral("Le serveur n’a pas répondu : l’opération a peut-être été enregistrée. Vérifie avant de recommencer.");

    // Steps 5 to 8, the answer as call gives it: {"not_modified": true} for a
    // 304, the JSON object of a success, else an ApiFailure whose message is
    // the answer's own "message" or a French text (a page or a body that is
    // not JSON reads as unreadable).
    static Json _answer(const HttpResponse& response);
    // The answer as callForBody gives it: none for a 304, the body of a
    // success, else the ApiFailure of _answer.
    static std::optional<QByteArray> _body(HttpResponse response);

private:
    HttpRequest _request(const ApiPath& path, const CaisseCall& options) const;

    PlainHttpClient _http;
    AuthenticatedHttpClient _device;
    QUrl _baseUri;
    std::optional<QString> _instanceId;
    std::optional<QString> _accessToken;
};

// How the till's services read the envelope {"data": ...} of an answer. The
// readers are strict like caisse_json's: a "data" of the wrong kind fails
// with a FormatException naming it.
namespace caisse_answer {

// Of "data" as it came: itself when a list (an object), an empty one when null.
Json listIn(const Json& data);
Json objectIn(const Json& data);

// "data" as it came; null when absent.
QCoro::Task<Json> data(QCoro::Task<Json> call);
// The list under "data"; an empty one when absent or null.
QCoro::Task<Json> list(QCoro::Task<Json> call);
// The object under "data"; an empty one when absent or null.
QCoro::Task<Json> object(QCoro::Task<Json> call);
// The call awaited, its answer dropped.
QCoro::Task<void> done(QCoro::Task<Json> call);

} // namespace caisse_answer
