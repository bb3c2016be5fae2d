#pragma once

// The frame every backend service stands on: the URL on the area's base
// address, the area's headers, the send through the authenticated client,
// and the answer read by the area's rules (backend_answer.h). By default a
// body that is not JSON never reaches the user as it came: a success fails
// with "Réponse inattendue du serveur.", an error speaks through the area's
// table and plainErrorMessage, and an HTML page is never shown as text.
//
// Writing a service on it:
//   1. In the service's .cpp, one function-local static BackendArea: the
//      configuration key of the base address (AppConfig::kXxxApiBaseUrl),
//      the answer rules with the area's message table (its own texts, first
//      line that speaks wins) and exception, the headers of every request
//      and those of requests with a JSON body, the query form.
//   2. The service holds one BackendFrame, made from the client it is given
//      and that area; its static _decode is the frame's decode with those
//      rules. Another backend with the same rules: _backend.on(key).
//   3. An operation builds its path with ApiPath (identifiers from data go
//      through id(), one encoded segment each; "", "." and ".." throw
//      "Identifiant invalide." there, before any request) and its query with
//      ApiQuery, awaits get/post/put/del/send, and reads the envelope it gets
//      back (backend::itemsOf, backend::readPageNumbers, "data"...).
//      A request the area's defaults do not make (a multipart form, other
//      headers): request(...) or multipart(...), adjusted, then send(request)
//      for the decoded answer or answer(request) for the answer as it came
//      once its status passed.
//   An operation that awaits twice copies the frame into a local first: the
//   service may be gone when it resumes.

#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/backend_answer.h"
#include "core/utils/multipart.h"
#include "core/utils/url_utils.h"

#include <qcoro/qcorotask.h>

#include <optional>

// A path below the base: fixed words as written, identifiers from data each
// percent-encoded as one segment ("a/b" stays one segment). An identifier
// that is "", "." or ".." throws ArgumentError ("Identifiant invalide.")
// from id(), so no request goes to the collection or above it.
//   ApiPath("/clients").id(clientId).add("peppol/verify")  ->  /clients/42/peppol/verify
class ApiPath {
public:
    ApiPath(QString fixed) : _text(std::move(fixed)) {}
    ApiPath(const char* fixed) : _text(QString::fromUtf8(fixed)) {}

    ApiPath& id(const QString& identifier);
    ApiPath& id(qint64 identifier);
    // "/" then the fixed word(s).
    ApiPath& add(const QString& fixed);
    const QString& text() const { return _text; }

private:
    QString _text;
};

// The query of one request, keys in the order added, encoded by url::encodeQuery.
class ApiQuery {
public:
    ApiQuery& add(const QString& key, const QString& value);
    ApiQuery& add(const QString& key, qint64 value);
    // The text trimmed; left out when nothing remains.
    ApiQuery& addTrimmed(const QString& key, const QString& text);
    // Left out when the text is empty.
    ApiQuery& addNonEmpty(const QString& key, const QString& text);
    // "1", only when on.
    ApiQuery& addFlag(const QString& key, bool on);
    // A key whose value is empty is then written alone, without "=", as
    // some form readers expect ("q" rather than "q=").
    ApiQuery& writeEmptyKeysAlone(bool on = true);

    bool isEmpty() const { return _items.isEmpty(); }
    const url::Query& items() const { return _items; }
    bool writesEmptyKeysAlone() const { return _emptyKeysAlone; }

private:
    url::Query _items;
    bool _emptyKeysAlone = false;
};

// How an area's backend reads its query strings.
enum class QueryForm {
    Percent, // every key and value percent-encoded, a blank as %20
    Form,    // the same but a blank travels as "+" (a literal "+" stays %2B)
};

// What a service tells the frame about its backend.
struct BackendArea {
    const AppConfig::Key* base = nullptr;
    backend::Rules answers{};
    HttpHeaders headers{};     // on every request
    HttpHeaders bodyHeaders{}; // in addition on requests with a JSON body
    QueryForm query = QueryForm::Percent;
};

// A cheap handle, copied with the service: the client is shared, the area is
// the service's static one.
class BackendFrame {
public:
    BackendFrame(AuthenticatedHttpClient client, const BackendArea& area);

    // The same frame on another base address.
    BackendFrame on(const AppConfig::Key& base) const;

    // The configured value, read now, with one trailing "/" removed.
    static QString baseOf(const AppConfig::Key& key);
    QString base() const { return baseOf(*_base); }
    QUrl url(const ApiPath& path, const ApiQuery& query = {}) const;
    // The same address for a sender with an exchange of its own.
    static QUrl urlOf(const BackendArea& area, const ApiPath& path, const ApiQuery& query = {});
    // The same on a base the sender holds as text (one trailing "/" removed).
    static QUrl urlAt(const QString& base, QueryForm form, const ApiPath& path, const ApiQuery& query = {});
    HttpHeaders headers(bool withJsonBody) const;

    // The request send() makes of these.
    HttpRequest request(QByteArray method, const ApiPath& path, const ApiQuery& query = {},
                        std::optional<Json> body = std::nullopt) const;
    // A POST of the form: the area's headers, its Content-Type the form's.
    HttpRequest multipart(const ApiPath& path, const MultipartBody& form) const;

    // One request, its answer decoded by the area's rules. A write (any
    // method but GET and HEAD) takes the WriteHandle of the kit piece that
    // started it (write_handle.h).
    QCoro::Task<Json> send(const WriteHandle& write, QByteArray method, ApiPath path, ApiQuery query, std::optional<Json> body) const;
    QCoro::Task<Json> get(ApiPath path, ApiQuery query = {}) const;
    QCoro::Task<Json> post(const WriteHandle& write, ApiPath path, std::optional<Json> body = std::nullopt) const;
    QCoro::Task<Json> put(const WriteHandle& write, ApiPath path, Json body) const;
    QCoro::Task<Json> patch(const WriteHandle& write, ApiPath path, Json body) const;
    QCoro::Task<Json> del(const WriteHandle& write, ApiPath path, std::optional<Json> body = std::nullopt) const;
    // A request made by request() or multipart(), its answer decoded; a
    // write with its handle.
    QCoro::Task<Json> send(const WriteHandle& write, HttpRequest request) const;
    // A read made by request() (GET or HEAD): any other method is refused
    // (StateError) and nothing is sent.
    QCoro::Task<Json> load(HttpRequest request) const;
    // The answer as it came, once its status passed the rules (an error
    // status throws as decode would): files, and answers read another way.
    QCoro::Task<HttpResponse> answer(const WriteHandle& write, HttpRequest request) const;
    QCoro::Task<HttpResponse> loadAnswer(HttpRequest request) const;

    Json decode(const HttpResponse& response) const { return backend::decode(response, _area->answers); }
    void failIfError(const HttpResponse& response) const { backend::failIfError(response, _area->answers); }

    const AuthenticatedHttpClient& client() const { return _client; }
    const BackendArea& area() const { return *_area; }

private:
    static QCoro::Task<Json> sendOnBackendFrame(AuthenticatedHttpClient client, const BackendArea* area, HttpRequest request);
    static QCoro::Task<HttpResponse> answerOnBackendFrame(AuthenticatedHttpClient client, const BackendArea* area,
                                                          HttpRequest request);

    AuthenticatedHttpClient _client;
    const BackendArea* _area;
    const AppConfig::Key* _base;
};
