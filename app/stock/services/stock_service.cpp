/*
 * Builds the HTTP requests for inventories, stock movements, transfers and the lists around them,
 * and turns the answers into JSON. Reads pass through _get and writes through _send, which also
 * needs a WriteHandle; both end in _decode. countWebshopPhysical builds its own request for
 * another base address but joins the same path at decodeStockWrite. Methods that return a list of
 * entries pass the decoded answer on to _list, while the others return it whole.
 */
#include "stock/services/stock_service.h"

#include "core/utils/typed_number.h"

#include <QLocale>

#include <cmath>

namespace {

// A quantity as the JSON number whose text is its exact decimal (4 as 4.0,
// 1.255 as 1.255), never rounded: one a JSON number cannot carry back is
// refused before anything is sent.
Json stockNumber(const exact::Decimal& quantity)
{
    if (const std::optional<Json> number = typed::Reading::of(quantity).json())
        return *number;
    // The public methods are plain functions that build their body before starting a coroutine, so
    // this exception leaves the call itself and not the awaiting of its task.
    throw Exception(QStringLiteral("Quantité : nombre attendu."));
}

// The constructor and _decode share this one description, so requests and answers follow the same
// settings. Being local to the function, it is built at first use and does not depend on the order
// in which static objects of other files are set up.
const BackendArea& stockArea()
{
    static const BackendArea area{
        .base = &AppConfig::kProductsApiBaseUrl,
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

// The client and the request are taken by value so that the coroutine owns them; a reference could
// dangle while it is suspended, for instance once the service is gone.
QCoro::Task<Json> decodeStockAnswer(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await client.load(std::move(request));
    co_return StockService::_decode(response);
}

// The write handle is copied into the coroutine for the same reason, although the public methods
// take it by reference.
QCoro::Task<Json> decodeStockWrite(AuthenticatedHttpClient client, WriteHandle write, HttpRequest request)
{
    const HttpResponse response = co_await client.send(write, std::move(request));
    co_return StockService::_decode(response);
}

// Awaits the request it is given and reads the list from the answer; a failure of the request
// reaches whoever awaits this task.
QCoro::Task<QList<Json>> stockListOf(QCoro::Task<Json> request)
{
    const Json answer = co_await std::move(request);
    co_return StockService::_list(answer);
}

// An empty quantity becomes an explicit null rather than 0, so that a withdrawn count differs from
// a product counted at 0.
Json stockQuantityJson(std::optional<double> quantity) { return quantity ? Json(*quantity) : Json(nullptr); }

} // namespace

StockService::StockService(AuthenticatedHttpClient client) : _backend(std::move(client), stockArea()) {}

Json StockService::_decode(const HttpResponse& response)
{
    // A success without a body reads as an empty object; one whose body does
    // not read (a proxy's HTML page) fails: the counts it carried were not taken.
    return backend::decode(response, stockArea().answers);
}

QList<Json> StockService::_list(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    QList<Json> result;
    // An answer without data is an empty list, whereas data of another type is an error, so that a
    // malformed answer is not mistaken for "nothing there".
    if (data.is_null())
        return result;
    if (!data.is_array())
        throw FormatException(backend::unexpectedAnswer());
    // Entries that are not objects are left out, so callers can read members from each element
    // they receive.
    for (const Json& item : data)
        if (item.is_object())
            result.append(item);
    return result;
}

// The request is complete before the coroutine starts, so the path and the query need not outlive
// this call; only the sending and the decoding wait.
QCoro::Task<Json> StockService::_get(ApiPath path, ApiQuery query) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = _backend.url(path, query);
    request.headers = _backend.headers(false);
    return decodeStockAnswer(_backend.client(), std::move(request));
}

QCoro::Task<Json> StockService::_send(const WriteHandle& write, QByteArray method, ApiPath path, std::optional<Json> body) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = _backend.url(path);
    // Both headers go on every write, with a body or without.
    request.headers = _backend.headers(true);
    // Without a body the request goes out empty, as for validateTransfer and cancelTransfer.
    // validateInventory passes an object in any case, so it sends an empty one when no option is
    // set.
    if (body)
        request.body = json::dump(*body);
    return decodeStockWrite(_backend.client(), write, std::move(request));
}

// Returns the whole answer and not just its data, so any paging details beside the list remain
// available to the caller.
QCoro::Task<Json> StockService::inventories(int page) const
{
    ApiQuery query;
    query.add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), 30);
    return _get("/inventory-workflows", std::move(query));
}

QCoro::Task<Json> StockService::inventory(qint64 workflowId) const
{
    return _get(ApiPath("/inventory-workflows").id(workflowId));
}

QCoro::Task<QList<Json>> StockService::inventoryCatalog(qint64 workflowId) const
{
    return stockListOf(_get(ApiPath("/inventory-workflows").id(workflowId).add(QStringLiteral("catalog"))));
}

QCoro::Task<Json> StockService::startScanInventory(const WriteHandle& write, QString name, bool resetToZero, qint64 warehouseId) const
{
    Json body = Json::object();
    body["warehouse_id"] = warehouseId;
    body["name"] = json::str(name);
    // The mode is fixed, so this method starts scan inventories only. reset_to_zero is sent even
    // when false, unlike the optional flags of validateInventory and createTransfer.
    body["mode"] = "scan";
    body["reset_to_zero"] = resetToZero;
    return _send(write, "POST", "/inventory-workflows", std::move(body));
}

// Takes changes in the form InventoryScanSession keeps in dirty(), one scan for each entry and in
// the same order.
QCoro::Task<Json> StockService::recordInventoryScans(const WriteHandle& write, qint64 workflowId, StockCounts counts, QMap<qint64, double> expected) const
{
    Json scans = Json::array();
    for (const auto& [productId, quantity] : counts) {
        Json scan = Json::object();
        scan["product_id"] = productId;
        scan["counted_quantity"] = stockQuantityJson(quantity);
        // The expected quantity is added only for products the map names. With counts of 3 for
        // product 7 and none for product 9, and 5 expected for product 7, the first scan carries 3
        // and 5, the second a null count and no expected quantity.
        if (const auto found = expected.constFind(productId); found != expected.constEnd())
            scan["expected_physical_quantity"] = found.value();
        scans.push_back(std::move(scan));
    }
    Json body = Json::object();
    body["scans"] = std::move(scans);
    return _send(write, "POST", ApiPath("/inventory-workflows").id(workflowId).add(QStringLiteral("scans")), std::move(body));
}

QCoro::Task<Json> StockService::countLine(const WriteHandle& write, qint64 lineId, exact::Decimal countedQuantity) const
{
    Json body = Json::object();
    body["counted_quantity"] = stockNumber(countedQuantity);
    return _send(write, "PUT", ApiPath("/inventory-workflows/lines").id(lineId).add(QStringLiteral("count")), std::move(body));
}

QCoro::Task<Json> StockService::validateInventory(const WriteHandle& write, qint64 workflowId, bool checkStockUnchanged) const
{
    Json body = Json::object();
    // The member is left out when the check is not wanted, instead of being sent as false.
    if (checkStockUnchanged)
        body["check_stock_unchanged"] = true;
    return _send(write, "POST", ApiPath("/inventory-workflows").id(workflowId).add(QStringLiteral("validate")), std::move(body));
}

QCoro::Task<Json> StockService::setInitialStock(const WriteHandle& write, qint64 productId, QString productUuid, qint64 warehouseId, double quantity) const
{
    // The reference is derived from the product and the depot, so repeating the call for the same
    // pair gives the same one: product 12 without a uuid in depot 3 gives "initial-stock:12:3".
    // The uuid takes the place of the id when there is one.
    const QString owner = productUuid.isEmpty() ? QString::number(productId) : productUuid;
    Json body = Json::object();
    body["product_id"] = productId;
    body["warehouse_id"] = warehouseId;
    body["type"] = "inventory_adjustment";
    body["quantity"] = quantity;
    body["reference_type"] = "gestion_stock_adjustment";
    body["reference_id"] = json::str(QStringLiteral("initial-stock:%1:%2").arg(owner).arg(warehouseId));
    // An initial stock assumes that the depot holds none of the product yet, so the expected
    // quantity is a constant here and not an argument.
    body["expected_physical_quantity"] = 0;
    body["reason"] = "Stock initial à la création du produit";
    return _send(write, "POST", "/stock-movements", std::move(body));
}

QCoro::Task<Json> StockService::adjustPhysical(const WriteHandle& write, qint64 productId, QString referenceId, qint64 warehouseId, exact::Decimal change,
                                               exact::Decimal expectedPhysical) const
{
    Json body = Json::object();
    body["product_id"] = productId;
    body["warehouse_id"] = warehouseId;
    body["type"] = "inventory_adjustment";
    body["quantity"] = stockNumber(change);
    body["reference_type"] = "gestion_stock_adjustment";
    // Unlike setInitialStock, the reference comes from the caller, who thereby decides whether two
    // calls carry the same one.
    body["reference_id"] = json::str(referenceId);
    // Both quantities go through stockNumber, so either of them can stop the call before anything
    // is sent.
    body["expected_physical_quantity"] = stockNumber(expectedPhysical);
    body["reason"] = "Ajustement rapide (TIskreL)";
    return _send(write, "POST", "/stock-movements", std::move(body));
}

QCoro::Task<Json> StockService::countWebshopPhysical(const WriteHandle& write, qint64 productId, QString shopUuid, qint64 quantity,
                                                     std::optional<qint64> expectedPhysical) const
{
    Json body = Json::object();
    body["shop_uuid"] = json::str(shopUuid);
    body["quantity"] = quantity;
    // An unknown expected quantity is left out; sending 0 would state that the stock is expected
    // to be empty.
    if (expectedPhysical)
        body["expected_physical_quantity"] = *expectedPhysical;
    HttpRequest request;
    // This frame comes from the service's own backend with only the base address named anew, and
    // the answer is still decoded by the stock rules.
    const BackendFrame webshop = _backend.on(AppConfig::kWebshopApiBaseUrl);
    request.method = "POST";
    request.url = webshop.url(ApiPath("/mobile/products").id(productId).add(QStringLiteral("stock")));
    request.headers = webshop.headers(true);
    request.body = json::dump(body);
    return decodeStockWrite(webshop.client(), write, std::move(request));
}

QCoro::Task<Json> StockService::transfers(int page, QString status) const
{
    ApiQuery query;
    query.addNonEmpty(QStringLiteral("status"), status).add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), 30);
    return _get("/stock-transfers", std::move(query));
}

QCoro::Task<Json> StockService::transfer(qint64 transferId) const { return _get(ApiPath("/stock-transfers").id(transferId)); }

QCoro::Task<Json> StockService::createTransfer(const WriteHandle& write, qint64 sourceWarehouseId, qint64 destinationWarehouseId, QList<StockTransferLine> lines,
                                               std::optional<QString> notes, bool pickingRequested) const
{
    Json body = Json::object();
    body["source_warehouse_id"] = sourceWarehouseId;
    body["destination_warehouse_id"] = destinationWarehouseId;
    // No note and an empty note differ: the first leaves the member out, the second sends an empty
    // text.
    if (notes)
        body["notes"] = json::str(*notes);
    if (pickingRequested)
        body["picking_requested"] = true;
    Json list = Json::array();
    // Lines are sent in the given order and a product listed twice is not merged. Each inner pair
    // begins with a text, which makes the braces build a JSON object and not an array.
    for (const StockTransferLine& line : lines)
        list.push_back(Json{{"product_id", line.productId}, {"quantity", line.quantity}});
    body["lines"] = std::move(list);
    return _send(write, "POST", "/stock-transfers", std::move(body));
}

QCoro::Task<Json> StockService::validateTransfer(const WriteHandle& write, qint64 transferId) const
{
    // The path alone names the transfer and the action, so no body is passed.
    return _send(write, "POST", ApiPath("/stock-transfers").id(transferId).add(QStringLiteral("validate")));
}

QCoro::Task<Json> StockService::cancelTransfer(const WriteHandle& write, qint64 transferId) const
{
    return _send(write, "POST", ApiPath("/stock-transfers").id(transferId).add(QStringLiteral("cancel")));
}

QCoro::Task<Json> StockService::shipLine(const WriteHandle& write, qint64 transferId, qint64 lineId, exact::Decimal quantity) const
{
    Json body = Json::object();
    body["quantity"] = stockNumber(quantity);
    return _send(write, "POST", ApiPath("/stock-transfers").id(transferId).add(QStringLiteral("lines")).id(lineId).add(QStringLiteral("ship")),
                 std::move(body));
}

// Differs from shipLine only in the last part of the path.
QCoro::Task<Json> StockService::receiveLine(const WriteHandle& write, qint64 transferId, qint64 lineId, exact::Decimal quantity) const
{
    Json body = Json::object();
    body["quantity"] = stockNumber(quantity);
    return _send(write, "POST",
                 ApiPath("/stock-transfers").id(transferId).add(QStringLiteral("lines")).id(lineId).add(QStringLiteral("receive")),
                 std::move(body));
}

QCoro::Task<QList<Json>> StockService::warehouses() const
{
    ApiQuery query;
    // A single request is made and no further page is followed, so the page size bounds what is
    // asked for; brands and categories work the same way with larger pages.
    query.add(QStringLiteral("per_page"), 100);
    return stockListOf(_get("/warehouses", std::move(query)));
}

QCoro::Task<QList<Json>> StockService::brands() const
{
    ApiQuery query;
    query.add(QStringLiteral("active"), 1).add(QStringLiteral("per_page"), 200).add(QStringLiteral("sort"), QStringLiteral("name"));
    return stockListOf(_get("/brands", std::move(query)));
}

QCoro::Task<QList<Json>> StockService::categories() const
{
    ApiQuery query;
    // The same filter and sorting as for brands, with the sources of each category requested as
    // well.
    query.add(QStringLiteral("active"), 1)
        .add(QStringLiteral("per_page"), 500)
        .add(QStringLiteral("sort"), QStringLiteral("name"))
        .add(QStringLiteral("with_sources"), 1);
    return stockListOf(_get("/categories", std::move(query)));
}

