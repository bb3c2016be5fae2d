#include "products/products_service.h"

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

namespace {

HttpHeaders acceptJson() { return HttpHeaders{{"Accept", "application/json"}}; }

// This backend reads its query form-encoded: a blank travels as "+", a
// literal "+" stays percent-encoded.
QUrl formUrl(const QString& base, const QString& path, const url::Query& query)
{
    QString text = url::withoutTrailingSlash(base) + path;
    if (!query.isEmpty())
        text += QLatin1Char('?') + url::encodeQuery(query).replace(QStringLiteral("%20"), QStringLiteral("+"));
    return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode);
}

int integerOr(const Json& value, int fallback)
{
    const auto parsed = product_json::integerOrNull(value);
    return parsed ? int(*parsed) : fallback;
}

} // namespace

QString ProductsService::_baseUrl() { return url::withoutTrailingSlash(AppConfig::productsApiBaseUrl()); }

QString ProductsService::_errorMessage(const QByteArray& body)
{
    const auto parsed = json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return QString::fromUtf8(body).trimmed();
    const Json& message = json::at(*parsed, "message");
    const Json& value = message.is_null() ? json::at(*parsed, "error") : message;
    return value.is_null() ? QString() : json::textOf(value).trimmed();
}

void ProductsService::_ensureSuccess(const HttpResponse& response)
{
    if (response.isSuccess())
        return;
    const QString message = _errorMessage(response.body);
    throw Exception(message.isEmpty() ? QStringLiteral("Erreur Produits API %1.").arg(response.status) : message);
}

Json ProductsService::_decode(const HttpResponse& response)
{
    _ensureSuccess(response);
    if (response.body.trimmed().isEmpty())
        return Json::object();
    Json value = json::parse(response.body);
    if (!value.is_object())
        throw FormatException(QStringLiteral("Réponse Produits API invalide."));
    return value;
}

QCoro::Task<ProductListPage> ProductsService::list(QString query, ListOptions options) const
{
    AuthenticatedHttpClient client = _client;
    url::Query parameters;
    const QString text = query.trimmed();
    if (!text.isEmpty())
        parameters.append({QStringLiteral("q"), text});
    if (options.activeOnly)
        parameters.append({QStringLiteral("active"), QStringLiteral("1")});
    if (options.weekday)
        parameters.append({QStringLiteral("weekday"), QString::number(*options.weekday)});
    parameters.append({QStringLiteral("page"), QString::number(options.page)});
    parameters.append({QStringLiteral("per_page"), QString::number(options.perPage)});
    const QUrl address = formUrl(_baseUrl(), QStringLiteral("/products"), parameters);
    const int page = options.page;

    const HttpResponse response = co_await client.get(address, acceptJson());
    const Json answer = _decode(response);

    ProductListPage result;
    const Json& data = json::at(answer, "data");
    if (data.is_array())
        for (const Json& entry : data)
            if (entry.is_object())
                result.items.append(ProductItem::fromJson(entry));
    result.currentPage = integerOr(json::at(answer, "current_page"), page);
    result.lastPage = integerOr(json::at(answer, "last_page"), page);
    result.total = integerOr(json::at(answer, "total"), int(result.items.size()));
    co_return result;
}
