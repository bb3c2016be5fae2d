/*
 * Sends the settings requests of two backends and turns their answers into JSON or PDF bytes.
 * Three static areas hold the base, headers and error wording for JSON calls, the document upload
 * and the preview. The service keeps a frame on the JSON area and builds the other two per call
 * around the same client. The free functions at the end wrap the service for callers that hold it
 * by shared pointer.
 */
#include "core/settings_kit/business_settings_service.h"

#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"

namespace {

// 403 names the missing permission when the answer gives one.
std::optional<QString> businessSettingsForbidden(const backend::Answer& answer)
{
    // Giving nothing for other statuses leaves their wording to the other lines of the list.
    if (answer.status != 403)
        return std::nullopt;
    const Json& body = answer.object();
    const Json& permission = json::at(body, "permission");
    if (!permission.is_null())
        return QStringLiteral("Accès refusé (permission %1).").arg(json::textOf(permission));
    return json::text(body, "message", QStringLiteral("Accès refusé."));
}

// An empty body is {}; a success holding JSON that is not an object comes
// as "data"; a success that is not JSON (a proxy's page) fails. A refusal
// that is not JSON speaks in its status's own sentence.
backend::Rules businessSettingsRules(QList<backend::MessageLine> messages)
{
    // The resulting order is the not-JSON line, the caller's own lines, then the general one. The
    // caller's lines must come before the general one, which ends in a status text and would leave
    // them nothing to say.
    messages.prepend(backend::notJsonMessage());
    messages.append({backend::firstFieldError(), backend::messageMember(), backend::statusText(QStringLiteral("Erreur %1."))});
    return {.noBody = backend::NoBody::Empty, .othersAsData = true, .messages = std::move(messages)};
}

const BackendArea& businessSettingsArea()
{
    // Built on the first call and kept until exit, so the returned reference stays valid for the
    // frames made from it.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = businessSettingsRules({businessSettingsForbidden}),
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}},
    };
    return area;
}

// The document designer's save: no text of its own for 403.
const BackendArea& businessSettingsUploadArea()
{
    // No Content-Type here: a multipart body's type has to carry its boundary, and the fixed JSON
    // type of the area above would make the form unreadable.
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = businessSettingsRules({}),
        .headers = {{"Accept", "application/json"}},
    };
    return area;
}

// The preview: a refusal, or a success that is not a PDF, says the answer's
// "message" or the status.
const BackendArea& businessSettingsPreviewArea()
{
    static const BackendArea area{
        .base = &AppConfig::kDevisApiBaseUrl,
        .answers = {.messages = {backend::messageMember(), backend::statusText(QStringLiteral("Aperçu indisponible (%1)."))}},
        .headers = {{"Accept", "application/pdf"}},
    };
    return area;
}

// Shared by the preview and the save, so both send the same form for the same input. Fields go in
// the order given. No logo means no "logo" part at all, whereas a logo that is present but empty
// still adds one.
MultipartBody businessSettingsForm(const SettingsTextFields& fields, const std::optional<QByteArray>& logo,
                                   const QString& logoFileName)
{
    MultipartBody form;
    for (const auto& [name, value] : fields)
        form.addField(name, value);
    if (logo)
        form.addFile(QStringLiteral("logo"), logoFileName, "application/octet-stream", *logo);
    return form;
}

} // namespace

BusinessSettingsService::BusinessSettingsService(AuthenticatedHttpClient client) : _backend(std::move(client), businessSettingsArea()) {}

QString BusinessSettingsService::_gestionBase() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

// The "/settings" prefix is repeated in webshop() and webshopWrite(); the three must change
// together.
QString BusinessSettingsService::_webshop()
{
    return BackendFrame::baseOf(AppConfig::kWebshopApiBaseUrl) + QStringLiteral("/settings");
}

// Applies the rules of the JSON area to an answer already in hand, without sending anything.
Json BusinessSettingsService::_decode(const HttpResponse& response) { return backend::decode(response, businessSettingsArea().answers); }

QCoro::Task<Json> BusinessSettingsService::gestion(ApiPath path, ApiQuery query) const { return _backend.get(path, query); }

QCoro::Task<Json> BusinessSettingsService::gestionWrite(WriteHandle write, QByteArray method, ApiPath path, std::optional<Json> body) const
{
    return _backend.send(write, std::move(method), path, {}, std::move(body));
}

QCoro::Task<Json> BusinessSettingsService::webshop(ApiPath path) const
{
    // The prefix is joined as plain text, so path has to bring its own slash: "/delivery" becomes
    // "/settings/delivery".
    return _backend.on(AppConfig::kWebshopApiBaseUrl).get(QStringLiteral("/settings") + path.text());
}

QCoro::Task<Json> BusinessSettingsService::webshopWrite(WriteHandle write, QByteArray method, ApiPath path, std::optional<Json> body) const
{
    return _backend.on(AppConfig::kWebshopApiBaseUrl).send(write, std::move(method), QStringLiteral("/settings") + path.text(), {}, std::move(body));
}

QCoro::Task<QByteArray> BusinessSettingsService::gestionPdf(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo,
                                                            QString logoFileName) const
{
    const BackendFrame preview(_backend.client(), businessSettingsPreviewArea());
    HttpRequest request =
        preview.multipart(ApiPath("/settings/documents/preview"), businessSettingsForm(fields, logo, logoFileName));
    const HttpResponse response = co_await preview.client().send(write, std::move(request));
    // The status alone is not enough: a 200 answer holding an HTML page lacks the "%PDF" start and
    // goes to the refusal below, so the caller never receives it as a document.
    if (backend::isAccepted(response.status, preview.area().answers) && response.body.size() >= kMinimumPdfSize &&
        response.body.startsWith("%PDF"))
        co_return response.body;
    // Has to throw, since no result is returned after it.
    backend::refuse(response, preview.area().answers);
}

QCoro::Task<Json> BusinessSettingsService::gestionMultipart(WriteHandle write, SettingsTextFields fields, std::optional<QByteArray> logo,
                                                            QString logoFileName) const
{
    const BackendFrame upload(_backend.client(), businessSettingsUploadArea());
    // Unlike the preview, the answer is read as JSON under the upload area's rules.
    return upload.send(write, upload.multipart(ApiPath("/settings/documents"), businessSettingsForm(fields, logo, logoFileName)));
}

// The service is taken by value and awaited here, so the coroutine holds a share of it until the
// answer arrives, even if the caller drops its own. Returning the inner task directly would lose
// that hold.
QCoro::Task<Json> businessSettingsGet(std::shared_ptr<const BusinessSettingsService> service, ApiPath path)
{
    co_return co_await service->gestion(path);
}

QCoro::Task<Json> businessSettingsWrite(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, QByteArray method, ApiPath path,
                                        std::optional<Json> body)
{
    co_return co_await service->gestionWrite(write, std::move(method), path, std::move(body));
}

// For a path that has to be computed and may fail. path() runs inside the coroutine, so an
// exception from it comes out of the task like a failed request, not out of the call itself, and
// nothing has been sent by then.
QCoro::Task<Json> businessSettingsWrite(WriteHandle write, std::shared_ptr<const BusinessSettingsService> service, QByteArray method,
                                        std::function<ApiPath()> path, std::optional<Json> body)
{
    ApiPath at = path();
    co_return co_await service->gestionWrite(write, std::move(method), std::move(at), std::move(body));
}
