#include "clients/services/client_organilog_import_service.h"

#include "core/auth/configured_trust.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/backend_frame.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

namespace {

struct OrganilogReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// The import of the clients backend. A refusal speaks through its message,
// or its plain text; a page or an empty body through the status. The
// upload has an exchange of its own: only the address, the headers and
// these rules are the frame's.
const BackendArea& organilogArea()
{
    static const BackendArea area{
        .base = &AppConfig::kClientsApiBaseUrl,
        .answers = {.messages = {backend::messageOrError(), backend::statusText(QStringLiteral("Erreur import Organilog %1"))}},
        .headers = {{"Accept", "application/json"}},
    };
    return area;
}

QNetworkRequest organilogRequest(const QString& token, const QByteArray& contentType)
{
    QNetworkRequest request(BackendFrame::urlOf(organilogArea(), ApiPath("/clients/import")));
    // A redirect is not followed: the token never leaves for another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    configured_trust::applyTo(request);
    for (const auto& [name, value] : organilogArea().headers.entries())
        request.setRawHeader(name, value);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const QString company = AppSession::instance().activeCompanySlug().value_or(QString());
    if (!company.isEmpty())
        request.setRawHeader("X-Vortan-Company-Slug", company.toUtf8());
    request.setRawHeader("Content-Type", contentType);
    return request;
}

// One send of the file with that token.
QCoro::Task<HttpResponse> organilogSend(std::shared_ptr<QNetworkAccessManager> network, QString token, QByteArray bytes,
                                        QString fileName)
{
    MultipartBody form;
    form.addField(QStringLiteral("source"), QStringLiteral("organilog"));
    form.addFile(QStringLiteral("file"), fileName, "text/csv", bytes);
    const QNetworkRequest request = organilogRequest(token, form.contentType());
    std::unique_ptr<QNetworkReply, OrganilogReplyDeleter> reply(network->post(request, form.encode()));

    const bool finished = co_await qCoro(reply.get()).waitForFinished(ClientOrganilogImportService::kUploadLimit.value());
    if (!finished) {
        reply->abort();
        throw TimeoutException(AuthenticatedHttpClient::timeoutMessage());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = int(reply->error());
    if (!status.isValid() || (code > 0 && code < 200))
        throw NetworkException(AuthenticatedHttpClient::connectionMessage());
    HttpResponse response;
    response.status = status.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.add(name, value);
    response.body = reply->readAll();
    response.url = reply->url();
    co_return response;
}

QCoro::Task<Json> organilogImport(std::shared_ptr<QNetworkAccessManager> network, AppSession* session, QByteArray bytes,
                                  QString fileName)
{
    QString token = co_await session->validAccessToken(false);
    HttpResponse response = co_await organilogSend(network, token, bytes, fileName);
    if (response.status == 401) {
        token = co_await session->validAccessToken(true, token);
        response = co_await organilogSend(network, token, bytes, fileName);
    }
    co_return ClientOrganilogImportService::_decodeSuccess(response);
}

} // namespace

ClientOrganilogImportService::ClientOrganilogImportService()
    : _network(std::make_shared<QNetworkAccessManager>()), _session(&AppSession::instance())
{
}

QCoro::Task<Json> ClientOrganilogImportService::importCsv(QByteArray bytes, QString fileName) const
{
    return organilogImport(_network, _session, std::move(bytes), std::move(fileName));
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
