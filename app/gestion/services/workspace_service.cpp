#include "gestion/services/workspace_service.h"

#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"
#include "core/utils/multipart.h"

namespace {

QString workspaceErrorText(const Json& map, int status)
{
    const Json& errors = json::at(map, "errors");
    if (errors.is_object()) {
        QStringList lines;
        for (const auto& [field, value] : errors.items()) {
            if (value.is_array()) {
                for (const Json& element : value)
                    if (!element.is_null())
                        lines << json::textOf(element);
            } else if (!value.is_null()) {
                lines << json::textOf(value);
            }
        }
        const QString joined = lines.join(QLatin1Char('\n'));
        if (!joined.isEmpty())
            return joined;
    }
    const Json& message = json::at(map, "message");
    if (!message.is_null())
        return json::textOf(message);
    return QStringLiteral("Erreur Gestion (%1).").arg(status);
}

QCoro::Task<Json> sendWorkspaceRequest(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await client.send(std::move(request));
    co_return WorkspaceService::decode(response);
}

QCoro::Task<HttpResponse> fetchWorkspaceFile(AuthenticatedHttpClient client, HttpRequest request, bool pdf)
{
    HttpResponse response = co_await client.send(std::move(request));
    if (!response.isSuccess())
        WorkspaceService::decode(response); // throws the answer's error text
    if (pdf && !response.body.startsWith("%PDF"))
        throw Exception(QStringLiteral("Le serveur n’a pas renvoyé un PDF valide."));
    co_return response;
}

} // namespace

WorkspaceService::WorkspaceService(AuthenticatedHttpClient client) : _client(std::move(client)) {}

QString WorkspaceService::_base() { return BackendFrame::baseOf(AppConfig::kDevisApiBaseUrl); }

QUrl WorkspaceService::_url(const ApiPath& path, const std::optional<url::Query>& query)
{
    QString text = _base() + path.text();
    if (query) {
        // The query given replaces the one the path may hold.
        const qsizetype question = path.text().indexOf(QLatin1Char('?'));
        if (question >= 0)
            text = _base() + path.text().left(question);
        if (!query->isEmpty())
            text += QLatin1Char('?') + url::encodeQuery(*query);
    }
    return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
}

Json WorkspaceService::decode(const HttpResponse& response)
{
    Json map = Json::object();
    if (response.body.isEmpty()) {
        // No body: nothing to read on a success (a 204 is not a message);
        // an error still speaks through the status's own text.
        if (!response.isSuccess())
            map["message"] = json::str(plainErrorMessage(response.status, response.body));
    } else if (std::optional<Json> parsed = json::tryParse(response.body)) {
        if (parsed->is_object())
            map = std::move(*parsed);
    } else {
        map["message"] = json::str(plainErrorMessage(response.status, response.body));
    }
    if (response.isSuccess())
        return map;
    throw Exception(workspaceErrorText(map, response.status));
}

QCoro::Task<Json> WorkspaceService::request(QByteArray method, ApiPath path, std::optional<Json> data,
                                            std::optional<url::Query> query) const
{
    HttpRequest request;
    request.method = method.toUpper();
    request.url = _url(path, query);
    request.headers.set("Accept", "application/json");
    if (data) {
        request.headers.set("Content-Type", "application/json; charset=utf-8");
        request.body = json::dump(*data);
    } else {
        request.headers.set("Content-Type", "application/json");
    }
    return sendWorkspaceRequest(_client, std::move(request));
}

QCoro::Task<HttpResponse> WorkspaceService::file(ApiPath path, bool pdf) const
{
    HttpRequest request;
    request.url = _url(path);
    request.headers.set("Accept", pdf ? QByteArray("application/pdf") : QByteArray("*/*"));
    return fetchWorkspaceFile(_client, std::move(request), pdf);
}

QCoro::Task<Json> WorkspaceService::upload(ApiPath path, QString fileName, QByteArray bytes, QString field) const
{
    MultipartBody body;
    body.addFile(field, fileName, "application/octet-stream", bytes);
    HttpRequest request;
    request.method = "POST";
    request.url = _url(path);
    request.headers.set("Accept", "application/json");
    request.headers.set("Content-Type", body.contentType());
    request.body = body.encode();
    request.multipart = true;
    return sendWorkspaceRequest(_client, std::move(request));
}
