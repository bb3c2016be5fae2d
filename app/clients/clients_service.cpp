#include "clients/clients_service.h"

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

namespace {

HttpHeaders acceptJson() { return HttpHeaders{{"Accept", "application/json"}}; }

int integerOr(const Json& value, int fallback)
{
    const auto parsed = client_json::nullableInt(value);
    return parsed ? int(*parsed) : fallback;
}

} // namespace

QString ClientsService::_base() { return url::withoutTrailingSlash(AppConfig::clientsApiBaseUrl()); }

QString ClientsService::_errorMessage(const QByteArray& body)
{
    const auto parsed = json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return QString::fromUtf8(body).trimmed();
    const Json& message = json::at(*parsed, "message");
    const Json& value = message.is_null() ? json::at(*parsed, "error") : message;
    return value.is_null() ? QString() : json::textOf(value).trimmed();
}

Json ClientsService::_decode(const HttpResponse& response)
{
    if (!response.isSuccess()) {
        const QString message = _errorMessage(response.body);
        if (response.status == 422 && message.toLower().contains(QStringLiteral("société")))
            throw Exception(QStringLiteral("Aucune société active trouvée dans Tiskrel Vortan pour cet utilisateur."));
        if (message.isEmpty() && response.status == 403)
            throw Exception(QStringLiteral("Ton compte n’a pas accès aux clients de cette société."));
        if (message.isEmpty())
            throw Exception(QStringLiteral("Erreur Clients API %1.").arg(response.status));
        throw Exception(message);
    }
    Json value = json::parse(response.body);
    if (!value.is_object())
        throw Exception(QStringLiteral("Réponse Clients API invalide."));
    return value;
}

QCoro::Task<ClientListPage> ClientsService::list(QString query, ListOptions options) const
{
    AuthenticatedHttpClient client = _client;
    QUrl address;
    if (options.reviewOnly) {
        address = url::join(_base(), QStringLiteral("/clients/review"));
    } else {
        url::Query parameters;
        const QString text = query.trimmed();
        if (!text.isEmpty())
            parameters.append({QStringLiteral("q"), text});
        if (options.resellersOnly)
            parameters.append({QStringLiteral("is_reseller"), QStringLiteral("1")});
        if (options.mainList)
            parameters.append({QStringLiteral("main_list"), QStringLiteral("1")});
        if (!options.origin.isEmpty())
            parameters.append({QStringLiteral("origin"), options.origin});
        if (!options.status.isEmpty() && options.status != u"all")
            parameters.append({QStringLiteral("status"), options.status});
        parameters.append({QStringLiteral("page"), QString::number(options.page)});
        parameters.append({QStringLiteral("per_page"), QString::number(options.perPage)});
        address = url::join(_base(), QStringLiteral("/clients"), parameters);
    }
    const int page = options.page;
    const HttpResponse response = co_await client.get(address, acceptJson());
    const Json answer = _decode(response);

    ClientListPage result;
    const Json& data = json::at(answer, "data");
    if (data.is_array())
        for (const Json& entry : data)
            if (entry.is_object())
                result.items.append(ClientItem::fromJson(entry));
    const Json meta = json::objectAt(answer, "meta");
    result.currentPage = integerOr(json::at(meta, "current_page"), page);
    result.lastPage = integerOr(json::at(meta, "last_page"), page);
    result.total = integerOr(json::at(meta, "total"), int(result.items.size()));
    co_return result;
}
