/*
 * Fetches one page of quotes from the management backend and turns the response into a JSON object
 * or a thrown error. listQuotes builds the address from _base() and the filters, awaits the GET
 * and hands the response to _decode. Callers get an object or an exception, not an array or a bare
 * value.
 */
#include "devis/devis_service.h"

#include "core/config/app_config.h"
#include "core/http/plain_error_message.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

namespace {

HttpHeaders jsonHeaders()
{
    return HttpHeaders{{"Accept", "application/json"}, {"Content-Type", "application/json; charset=utf-8"}};
}

Json messageObject(const QString& message)
{
    Json object = Json::object();
    object["message"] = json::str(message);
    return object;
}

} // namespace

QString DevisService::_base() { return url::withoutTrailingSlash(AppConfig::devisApiBaseUrl()); }

Json DevisService::_decode(const HttpResponse& response)
{
    Json decoded = Json::object();
    if (!response.body.isEmpty()) {
        if (auto parsed = json::tryParse(response.body))
            decoded = std::move(*parsed);
        else
            decoded = messageObject(plainErrorMessage(response.status, response.body));
    }
    if (response.isSuccess()) {
        if (decoded.is_object())
            return decoded;
        // A success with the body "null" counts as an empty answer, like one with no body; an
        // array or a bare scalar is refused below.
        if (decoded.is_null())
            return Json::object();
        throw FormatException(QStringLiteral("Réponse Gestion API invalide."));
    }
    const Json object = decoded.is_object() ? decoded : Json::object();
    // The first message of the first field wins: {"errors":{"email":["Requis"]}} throws "Requis".
    // An empty or differently shaped "errors" falls through to "message", then to the status, as
    // in "Gestion API 503."
    const Json& errors = json::at(object, "errors");
    if (errors.is_object() && !errors.empty()) {
        const Json& first = errors.begin().value();
        if (first.is_array() && !first.empty())
            throw Exception(json::textOf(first.front()));
    }
    const Json& message = json::at(object, "message");
    if (!message.is_null())
        throw Exception(json::textOf(message));
    throw Exception(QStringLiteral("Gestion API %1.").arg(response.status));
}

QCoro::Task<Json> DevisService::listQuotes(QString query, QString status, int page) const
{
    AuthenticatedHttpClient client = _client;
    url::Query parameters;
    // Blank filters are left out of the address rather than sent empty, so a query of spaces lists
    // the same quotes as no query.
    const QString text = query.trimmed();
    if (!text.isEmpty())
        parameters.append({QStringLiteral("q"), text});
    if (!status.isEmpty())
        parameters.append({QStringLiteral("status"), status});
    parameters.append({QStringLiteral("page"), QString::number(page)});
    parameters.append({QStringLiteral("per_page"), QStringLiteral("30")});
    const QUrl address = url::join(_base(), QStringLiteral("/quotes"), parameters);
    const HttpResponse response = co_await client.get(address, jsonHeaders());
    co_return _decode(response);
}
