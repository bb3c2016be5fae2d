/*
 * Reads and writes settings on the gestion and webshop backends. The four JSON calls differ in
 * base URL and method and meet in _send(), whose answer _decode() checks for a refusal before
 * parsing it. The two multipart calls share one request builder but read their answers
 * differently: gestionMultipart() expects JSON, gestionPdf() the bytes of a PDF. An answer that
 * cannot be used ends in an exception.
 */
#include "settings/business_settings_service.h"

#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"

namespace {

// 403 names the missing permission when the answer gives one.
std::optional<QString> businessSettingsForbidden(const backend::Answer& answer)
{
    // Other statuses get no text here and are left to the later entries of the rules.
    if (answer.status != 403)
        return std::nullopt;
    const Json& body = answer.object();
    const Json& permission = json::at(body, "permission");
    // A permission "settings.write" gives "Accès refusé (permission settings.write)."; without
    // one, the body's message is used, then the fixed text.
    if (!permission.is_null())
        return QStringLiteral("Accès refusé (permission %1).").arg(json::textOf(permission));
    return json::text(body, "message", QStringLiteral("Accès refusé."));
}

// The JSON exchange: an empty body is {}; the body of a refusal that is not
// JSON stands for {"message": plainErrorMessage}.
const backend::Rules& businessSettingsRules()
{
    // The entries go from specific to general, with the bare status last: 500 gives "Erreur 500."
    static const backend::Rules rules{
        .noBody = backend::NoBody::Empty,
        .notJson = backend::NotJson::PlainMessage,
        .messages = {businessSettingsForbidden, backend::firstFieldError(), backend::messageMember(),
                     backend::statusText(QStringLiteral("Erreur %1."))},
    };
    return rules;
}

// The multipart upload: no text of its own for 403.
const backend::Rules& businessSettingsUploadRules()
{
    static const backend::Rules rules{
        .noBody = backend::NoBody::Empty,
        .notJson = backend::NotJson::PlainMessage,
        .messages = {backend::firstFieldError(), backend::messageMember(), backend::statusText(QStringLiteral("Erreur %1."))},
    };
    return rules;
}

// The body of an accepted answer: {} when empty, a value that is not an
// object wrapped as "data"; a body that is not JSON (a proxy's page) fails.
Json businessSettingsSuccessValue(const HttpResponse& response)
{
    if (response.body.isEmpty())
        return Json::object();
    std::optional<Json> value = json::tryParse(response.body);
    if (!value)
        throw FormatException(backend::unexpectedAnswer());
    if (value->is_object())
        return std::move(*value);
    Json wrapped = Json::object();
    // A body [1, 2] becomes {"data": [1, 2]}, so callers receive an object whenever nothing is
    // thrown. A JSON null parses as well and is wrapped, unlike an empty body.
    wrapped["data"] = std::move(*value);
    return wrapped;
}

QUrl businessSettingsUrl(const QString& base, const QString& path)
{
    // The path counts as already encoded: "%20" stays an encoded space and a query string keeps
    // its meaning. It must begin with "/", since base and path are joined without a separator.
    return QUrl::fromEncoded((base + path).toUtf8(), QUrl::TolerantMode);
}

HttpRequest businessSettingsUpload(const QUrl& url, const QByteArray& accept, const SettingsTextFields& fields,
                                   const std::optional<QByteArray>& logo, const QString& logoFileName)
{
    MultipartBody body;
    for (const auto& [name, value] : fields)
        body.addField(name, value);
    // Without a logo the form has no such part and the file name goes unused.
    if (logo)
        body.addFile(QStringLiteral("logo"), logoFileName, "application/octet-stream", *logo);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The content type carries the boundary that separates the parts, so it has to come from the
    // same body that is encoded below.
    request.headers = HttpHeaders{{"Accept", accept}, {"Content-Type", body.contentType()}};
    request.body = body.encode();
    request.multipart = true;
    return request;
}

QString businessSettingsPdfFailure(const HttpResponse& response)
{
    if (const std::optional<Json> decoded = json::tryParse(response.body); decoded && decoded->is_object()) {
        const Json& message = json::at(*decoded, "message");
        if (!message.is_null())
            return json::textOf(message);
    }
    // Also reached by an accepted answer that is not a usable PDF, so the number can be 200.
    return QStringLiteral("Aperçu indisponible (%1).").arg(response.status);
}

} // namespace

BusinessSettingsService::BusinessSettingsService(AuthenticatedHttpClient client) : _client(std::move(client)) {}

QString BusinessSettingsService::_gestionBase() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

QString BusinessSettingsService::_webshop()
{
    // Webshop paths are relative to the settings: "/x" leads to "/settings/x" under the base.
    // Gestion paths have to name that segment themselves.
    return BackendFrame::baseOf(AppConfig::kWebshopApiBaseUrl) + QStringLiteral("/settings");
}

Json BusinessSettingsService::_decode(const HttpResponse& response)
{
    backend::failIfError(response, businessSettingsRules());
    return businessSettingsSuccessValue(response);
}

QCoro::Task<Json> BusinessSettingsService::_send(QByteArray method, QUrl url, std::optional<Json> body) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = HttpHeaders{{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}};
    // No value means no body at all, whereas a JSON null would be sent as "null".
    if (body)
        request.body = json::dump(*body);
    // The copy lives in the coroutine's frame, so the exchange does not depend on this object
    // during the wait.
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.send(std::move(request));
    co_return _decode(response);
}

QCoro::Task<Json> BusinessSettingsService::gestion(QString path) const
{
    return _send("GET", businessSettingsUrl(_gestionBase(), path), std::nullopt);
}

QCoro::Task<Json> BusinessSettingsService::gestionWrite(QByteArray method, QString path, std::optional<Json> body) const
{
    return _send(std::move(method), businessSettingsUrl(_gestionBase(), path), std::move(body));
}

QCoro::Task<Json> BusinessSettingsService::webshop(QString path) const
{
    return _send("GET", businessSettingsUrl(_webshop(), path), std::nullopt);
}

QCoro::Task<Json> BusinessSettingsService::webshopWrite(QByteArray method, QString path, std::optional<Json> body) const
{
    return _send(std::move(method), businessSettingsUrl(_webshop(), path), std::move(body));
}

QCoro::Task<QByteArray> BusinessSettingsService::gestionPdf(SettingsTextFields fields, std::optional<QByteArray> logo,
                                                            QString logoFileName) const
{
    HttpRequest request = businessSettingsUpload(businessSettingsUrl(_gestionBase(), QStringLiteral("/settings/documents/preview")),
                                                 "application/pdf", fields, logo, logoFileName);
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.send(std::move(request));
    // The status alone is not enough: a web page or a cut-off file sent with 200 must not reach
    // the caller as a PDF, so the size and the leading "%PDF" are tested too.
    if (response.status < 300 && response.body.size() >= kMinimumPdfSize && response.body.startsWith("%PDF"))
        co_return response.body;
    throw Exception(businessSettingsPdfFailure(response));
}

QCoro::Task<Json> BusinessSettingsService::gestionMultipart(SettingsTextFields fields, std::optional<QByteArray> logo,
                                                            QString logoFileName) const
{
    // Takes the same form as the preview but posts it to the settings themselves and asks for
    // JSON.
    HttpRequest request = businessSettingsUpload(businessSettingsUrl(_gestionBase(), QStringLiteral("/settings/documents")),
                                                 "application/json", fields, logo, logoFileName);
    const AuthenticatedHttpClient client = _client;
    const HttpResponse response = co_await client.send(std::move(request));
    // The status first: a refusal's page says why in French, not as a parse error.
    backend::failIfError(response, businessSettingsUploadRules());
    co_return businessSettingsSuccessValue(response);
}
