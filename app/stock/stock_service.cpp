/*
 * Reads the depots and posts a product's first stock as JSON requests to the products backend.
 * Both operations go through _backend, set up by stockArea, and through stockObjectOf, so a
 * success whose body has the wrong form counts as an empty object while other failures reach the
 * caller.
 */
#include "stock/stock_service.h"

namespace {

// Kept in one place so that _backend and _decode read answers by the same rules.
const BackendArea& stockArea()
{
    static const BackendArea area{
        .base = &AppConfig::kProductsApiBaseUrl,
        // A body that is not JSON counts as an empty object, on success as on failure.
        .answers = {.noBody = backend::NoBody::Blank,
                    .notJson = backend::NotJson::Unexpected,
                    .nullIsEmpty = true,
                    .messages = {backend::firstFieldError(), backend::messageMember(),
                                 backend::statusText(QStringLiteral("Erreur Produits API %1."))}},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

// A success answer that is not a JSON object reads as an empty one.
QCoro::Task<Json> stockObjectOf(QCoro::Task<Json> request)
{
    // Only FormatException is turned into {}; any other exception goes on to the caller.
    try {
        co_return co_await std::move(request);
    } catch (const FormatException&) {
        co_return Json::object();
    }
}

} // namespace

StockService::StockService(AuthenticatedHttpClient client) : _backend(std::move(client), stockArea()) {}

Json StockService::_decode(const HttpResponse& response) { return backend::decode(response, stockArea().answers); }

QCoro::Task<QList<Json>> StockService::warehouses() const
{
    ApiQuery query;
    query.add(QStringLiteral("per_page"), 100);
    const Json answer = co_await stockObjectOf(_backend.get(QStringLiteral("/warehouses"), query));
    QList<Json> result;
    // data refers into answer, so answer has to stay a named local until the loop is done. A
    // "data" that is no list gives an empty result.
    const Json& data = json::at(answer, "data");
    if (data.is_array())
        for (const Json& item : data)
            if (item.is_object())
                result.append(item);
    co_return result;
}

QCoro::Task<Json> StockService::setInitialStock(qint64 productId, QString productUuid, qint64 warehouseId, double quantity) const
{
    // Product 42 without a uuid in depot 3 gets the reference "initial-stock:42:3". Passing the
    // uuid in one call and leaving it out in the next changes the reference, so callers have to be
    // consistent.
    const QString owner = productUuid.isEmpty() ? QString::number(productId) : productUuid;
    Json body = Json::object();
    body["product_id"] = productId;
    body["warehouse_id"] = warehouseId;
    body["type"] = "inventory_adjustment";
    body["quantity"] = quantity;
    body["reference_type"] = "gestion_stock_adjustment";
    body["reference_id"] = QStringLiteral("initial-stock:%1:%2").arg(owner).arg(warehouseId).toStdString();
    body["expected_physical_quantity"] = 0;
    body["reason"] = "Stock initial à la création du produit";
    co_return co_await stockObjectOf(_backend.post(QStringLiteral("/stock-movements"), std::move(body)));
}
