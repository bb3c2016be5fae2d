/*
 * Asks three services for matches to one text and turns each outcome into a SearchLoadResult. The
 * public calls hand the service and the query by value to a static coroutine, so a suspended load
 * refers to nothing in this object. An exception during a load becomes the text in error, which
 * lets the page await all three results without a try block.
 */
#include "search/services/global_search_service.h"

#include "core/utils/exceptions.h"

#include <QRegularExpression>

GlobalSearchService::GlobalSearchService(AuthenticatedHttpClient client)
    : _clients(client), _devis(client), _products(std::move(client))
{
}

QCoro::Task<SearchLoadResult<ClientItem>> GlobalSearchService::clients(QString query) const
{
    return _loadClients(_clients, std::move(query));
}

QCoro::Task<SearchLoadResult<Json>> GlobalSearchService::quotes(QString query) const { return _loadDevis(_devis, std::move(query)); }

QCoro::Task<SearchLoadResult<ProductItem>> GlobalSearchService::products(QString query) const
{
    return _loadProducts(_products, std::move(query));
}

QString GlobalSearchService::message(const std::exception& failure)
{
    // Anchored at the start: "Exception: Hors ligne" becomes "Hors ligne", while the word further
    // on stays.
    static const QRegularExpression prefix(QStringLiteral("^Exception:\\s*"));
    return errorText(failure).remove(prefix);
}

QCoro::Task<SearchLoadResult<ClientItem>> GlobalSearchService::_loadClients(ClientsService service, QString query)
{
    SearchLoadResult<ClientItem> result;
    ClientsService::ListOptions options;
    options.status = QStringLiteral("active");
    options.perPage = kPerArea;
    try {
        const ClientListPage page = co_await service.list(query, options);
        result.items = page.items;
    } catch (const std::exception& failure) {
        result.error = message(failure);
    }
    co_return result;
}

QCoro::Task<SearchLoadResult<Json>> GlobalSearchService::_loadDevis(DevisService service, QString query)
{
    SearchLoadResult<Json> result;
    try {
        const Json answer = co_await service.listQuotes(query);
        const Json& data = json::at(answer, "data");
        // Without an array the result is empty and carries no error.
        if (data.is_array())
            for (const Json& quote : data) {
                // No page size is passed to listQuotes(), so the limit is applied here: of 20
                // quotes, the first six are kept.
                if (result.items.size() == kPerArea)
                    break;
                // An entry that is not an object becomes {}, so the page can read members from it;
                // it still counts towards the limit.
                result.items.append(quote.is_object() ? quote : Json::object());
            }
    } catch (const std::exception& failure) {
        result.error = message(failure);
    }
    co_return result;
}

QCoro::Task<SearchLoadResult<ProductItem>> GlobalSearchService::_loadProducts(ProductsService service, QString query)
{
    SearchLoadResult<ProductItem> result;
    ProductsService::ListOptions options;
    options.perPage = kPerArea;
    try {
        const ProductListPage page = co_await service.list(query, options);
        result.items = page.items;
    } catch (const std::exception& failure) {
        result.error = message(failure);
    }
    co_return result;
}
