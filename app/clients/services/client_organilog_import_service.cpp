#include "clients/services/client_organilog_import_service.h"

#include "core/http/authenticated_http_client.h"
#include "core/http/backend_frame.h"
#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"


namespace {

// The import of the clients backend. A refusal speaks through its message,
// or its plain text; a page or an empty body through the status.
const BackendArea& organilogArea()
{
    static const BackendArea area{
        .base = &AppConfig::kClientsApiBaseUrl,
        .answers = {.messages = {backend::messageOrError(), backend::statusText(QStringLiteral("Erreur import Organilog %1"))}},
        .headers = {{"Accept", "application/json"}},
    };
    return area;
}

// The file sent once through the frame: the session's token (renewed once
// after a 401), the company, never put on the wire twice; a lost answer is
// an unknown outcome, never a failure to try again.
QCoro::Task<Json> organilogImport(BackendFrame frame, WriteHandle write, QByteArray bytes, QString fileName)
{
    MultipartBody form;
    form.addField(QStringLiteral("source"), QStringLiteral("organilog"));
    form.addFile(QStringLiteral("file"), fileName, "text/csv", bytes);
    HttpRequest request = frame.multipart(ApiPath("/clients/import"), form);
    request.sendOnce = true;
    request.headLimit = ClientOrganilogImportService::kUploadLimit.value();
    const HttpResponse response = co_await frame.answer(write, std::move(request));
    co_return ClientOrganilogImportService::_decodeSuccess(response);
}

} // namespace

ClientOrganilogImportService::ClientOrganilogImportService() : _frame(AuthenticatedHttpClient(), organilogArea()) {}

QCoro::Task<Json> ClientOrganilogImportService::importCsv(const WriteHandle& write, QByteArray bytes, QString fileName) const
{
    return organilogImport(_frame, write, std::move(bytes), std::move(fileName));
}

Json ClientOrganilogImportService::_decodeSuccess(const HttpResponse& response)
{
    backend::failIfError(response, organilogArea().answers);
    const QByteArray trimmed = response.body.trimmed();
    Json out = Json::object();
    if (trimmed.isEmpty()) {
        out["status"] = response.status;
        return out;
    }
    std::optional<Json> parsed = json::tryParse(response.body);
    if (!parsed)
        throw FormatException(backend::unexpectedAnswer());
    Json value = std::move(*parsed);
    if (value.is_object())
        return value;
    out["status"] = response.status;
    out["body"] = json::str(QString::fromUtf8(trimmed));
    return out;
}
