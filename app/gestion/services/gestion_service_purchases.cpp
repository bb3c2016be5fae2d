// GestionService: purchases and purchase invoices, expenses, stock levels
// and damaged goods.
#include "gestion/services/gestion_service.h"

#include "core/utils/multipart.h"

#include <cmath>

namespace {

Json purchasesStatusBody(const QString& status)
{
    Json body = Json::object();
    body["status"] = json::str(status);
    return body;
}

// "2" for the whole number 2, "2.5" for two and a half: the shortest text
// that reads back as the same number.
QString shortestQuantityText(double quantity)
{
    // Whole numbers go through an integer because the JSON text of a double 2 is "2.0". The limit
    // of 9e15 lies just under 2^53, below which a double holds each whole number exactly, and well
    // inside qint64, so the cast cannot overflow. A negative zero comes out as "0".
    if (std::isfinite(quantity) && quantity == std::trunc(quantity) && std::abs(quantity) < 9e15)
        return QString::number(qint64(quantity));
    // The JSON writer gives the short form that reads back as the same double, so 0.1 stays "0.1"
    // and does not show its binary tail.
    return QString::fromStdString(Json(quantity).dump());
}

} // namespace

// Sets nothing but the address; the method and headers keep the defaults of HttpRequest. It serves
// the downloads below, whose answer is a file and not JSON. It takes no query, so a request that
// needs one is put together by hand, as in damagedGoodsCsv.
HttpRequest GestionService::_rawRequest(const ApiPath& path) const
{
    HttpRequest request;
    request.url = _backend.url(path);
    return request;
}

// Fetches a file as it stands. It is static and owns its client and request, so nothing here
// reaches back to the service object once the exchange is pending.
QCoro::Task<QByteArray> GestionService::_rawBytes(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await _exchange(client, std::move(request));
    // Only a plain 200 skips _read. Its result is dropped, as it is called just for the error it
    // may throw; when it does not throw, the body is still returned.
    if (response.status != 200)
        _read(response); // an error fails with its text; a 2xx only on JSON that is not an object
    co_return response.body;
}

// The looser twin of _rawBytes: any status that isSuccess() accepts returns the body without a
// look at its content. A CSV sent with another success status than 200 thus never goes through the
// JSON reader.
QCoro::Task<QByteArray> GestionService::_successBytes(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await _exchange(client, std::move(request));
    // Called for the exception it raises with the server's text; the value it would return is not
    // used.
    if (!response.isSuccess())
        _read(response);
    co_return response.body;
}

// ---- purchases and purchase invoices

QCoro::Task<Json> GestionService::purchases(int page, QString search, QString status, QString supplier) const
{
    ApiQuery query;
    query.addTrimmed(QStringLiteral("q"), search)
        .addNonEmpty(QStringLiteral("status"), status)
        .addNonEmpty(QStringLiteral("supplier"), supplier)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", ApiPath("/purchases"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::purchase(QString id) const
{
    return _object(client(), _request("GET", ApiPath("/purchases").id(id)), Shape::data);
}

QCoro::Task<void> GestionService::updatePurchaseStatus(const WriteHandle& write, QString id, QString status) const
{
    // Nothing comes back, so a screen that shows the purchase must load it again with purchase()
    // to see what the server stored.
    return _nothing(client(), _request(write, "POST", ApiPath("/purchases").id(id).add(QStringLiteral("status")), {}, purchasesStatusBody(status)));
}

QCoro::Task<Json> GestionService::sendPurchaseOrder(const WriteHandle& write, QString id, QString recipient, QString subject, QString body) const
{
    // Named mail because the parameter body is the text of the message, which becomes one member
    // of this object. All three keys are sent even when their text is empty.
    Json mail = Json::object();
    mail["recipient"] = json::str(recipient);
    mail["subject"] = json::str(subject);
    mail["body"] = json::str(body);
    return _object(client(), _request(write, "POST", ApiPath("/purchases").id(id).add(QStringLiteral("send")), {}, std::move(mail)),
                   Shape::dataOrEmpty);
}

QCoro::Task<QByteArray> GestionService::purchaseOrderPdf(QString id) const
{
    // Goes through the raw helpers, since the answer is a document and the JSON readers used
    // elsewhere would not fit.
    return _rawBytes(client(), _rawRequest(ApiPath("/purchases").id(id).add(QStringLiteral("pdf"))));
}

QCoro::Task<Json> GestionService::purchaseInvoices(int page, QString search, QString status, QString locked) const
{
    ApiQuery query;
    // The locked filter is text and not a bool, which leaves room for a third state: empty means
    // that it is not sent and both kinds are listed.
    query.addTrimmed(QStringLiteral("q"), search)
        .addNonEmpty(QStringLiteral("status"), status)
        .addNonEmpty(QStringLiteral("locked"), locked)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", ApiPath("/purchase-invoices"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::purchaseInvoice(QString id) const
{
    return _object(client(), _request("GET", ApiPath("/purchase-invoices").id(id)), Shape::data);
}

QCoro::Task<QByteArray> GestionService::purchaseInvoiceDocument(QString id) const
{
    // The format is written into the last path word because _rawRequest has no query argument.
    // This relies on add() passing the question mark and equals sign through unescaped, so keep it
    // in mind when changing how ApiPath encodes.
    return _rawBytes(client(), _rawRequest(ApiPath("/purchase-invoices").id(id).add(QStringLiteral("document?format=pdf"))));
}

QCoro::Task<QByteArray> GestionService::purchaseInvoiceAttachment(QString id, int index) const
{
    // An attachment is addressed by its position within the invoice, not by an id of its own. The
    // index is sent unchanged, so the caller must count from the same start as the server.
    return _rawBytes(client(), _rawRequest(ApiPath("/purchase-invoices").id(id).add(QStringLiteral("attachments")).id(index)));
}

QCoro::Task<Json> GestionService::recordPurchasePayment(const WriteHandle& write, QString id, Json payment) const
{
    return _object(client(), _request(write, "POST", ApiPath("/purchase-invoices").id(id).add(QStringLiteral("payments")), {}, std::move(payment)),
                   Shape::whole);
}

QCoro::Task<Json> GestionService::lockPurchaseInvoice(const WriteHandle& write, QString id) const
{
    // Locking needs no data, yet an empty JSON object is sent as the body rather than none.
    return _object(client(), _request(write, "POST", ApiPath("/purchase-invoices").id(id).add(QStringLiteral("lock")), {}, Json::object()),
                   Shape::data);
}

// ---- expenses

QCoro::Task<Json> GestionService::expenses(int page, GestionExpenseFilter filter) const
{
    ApiQuery query;
    // Each filter stands alone, and from and to can be given one without the other. The dates are
    // passed on as text, with no check here of their format or order.
    query.addTrimmed(QStringLiteral("q"), filter.search)
        .addNonEmpty(QStringLiteral("status"), filter.status)
        .addNonEmpty(QStringLiteral("category"), filter.category)
        .addNonEmpty(QStringLiteral("locked"), filter.locked)
        .addNonEmpty(QStringLiteral("from"), filter.from)
        .addNonEmpty(QStringLiteral("to"), filter.to)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", ApiPath("/expenses"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::createExpense(const WriteHandle& write, Json expense) const
{
    return _object(client(), _request(write, "POST", ApiPath("/expenses"), {}, std::move(expense)), Shape::dataOrWhole);
}

QCoro::Task<QList<Json>> GestionService::expenseCategories() const
{
    return _dataList(client(), _request("GET", ApiPath("/expense-categories")));
}

QCoro::Task<Json> GestionService::payExpense(const WriteHandle& write, QString id) const
{
    // No amount or date is sent, only the empty object, so those details are left to the server.
    return _object(client(), _request(write, "POST", ApiPath("/expenses").id(id).add(QStringLiteral("pay")), {}, Json::object()), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::lockExpense(const WriteHandle& write, QString id) const
{
    return _object(client(), _request(write, "POST", ApiPath("/expenses").id(id).add(QStringLiteral("lock")), {}, Json::object()), Shape::dataOrWhole);
}

// ---- stock levels and damaged goods

QCoro::Task<Json> GestionService::stockLevel(QString productId) const
{
    return _object(client(), _request("GET", ApiPath("/stock-levels").id(productId)), Shape::whole);
}

// Lists stock under optional filters. Unlike the other paged lists of this service part, it sends
// no per_page, so the number of rows on a page is the server's choice and must not be assumed to
// be 30.
QCoro::Task<Json> GestionService::stockLevels(QString search, GestionStockFilter filter) const
{
    ApiQuery query;
    // The test is on whether an id is set, not on its value, so an id of 0 would still be sent as
    // a filter.
    if (filter.warehouseId)
        query.add(QStringLiteral("warehouse_id"), *filter.warehouseId);
    if (filter.categoryId)
        query.add(QStringLiteral("category_id"), *filter.categoryId);
    if (filter.brandId)
        query.add(QStringLiteral("brand_id"), *filter.brandId);
    query.addTrimmed(QStringLiteral("q"), search)
        .addFlag(QStringLiteral("has_reservation"), filter.hasReservation)
        .addFlag(QStringLiteral("low_stock"), filter.lowStock)
        .addFlag(QStringLiteral("out_of_stock"), filter.outOfStock)
        .add(QStringLiteral("page"), filter.page);
    return _object(client(), _request("GET", ApiPath("/stock-levels"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::damagedGoods(QString origin) const
{
    return _object(client(), _request("GET", ApiPath("/damaged-goods"), ApiQuery().addNonEmpty(QStringLiteral("origin"), origin)),
                   Shape::whole);
}

QCoro::Task<QByteArray> GestionService::damagedGoodsCsv(QString origin) const
{
    // Built by hand because this call needs both a query and its own Accept header. The origin is
    // passed just as in damagedGoods, so that the export covers the same selection as the list;
    // change the two together.
    HttpRequest request;
    request.url = _backend.url(ApiPath("/damaged-goods/export"), ApiQuery().addNonEmpty(QStringLiteral("origin"), origin));
    request.headers.set("Accept", "text/csv");
    return _successBytes(client(), std::move(request));
}

// Builds the declaration as a multipart form, the format that lets a photo travel beside text
// fields. It does not carry the write handle; declareDamagedGoods adds it afterwards.
HttpRequest GestionService::_damagedGoodsRequest(GestionDamagedGoods declaration) const
{
    MultipartBody form;
    // Form fields are text. QString::number ignores the user's locale, so 1200 is written "1200"
    // without a group separator.
    form.addField(QStringLiteral("product_id"), QString::number(declaration.productId));
    form.addField(QStringLiteral("warehouse_id"), QString::number(declaration.warehouseId));
    // A quantity text that is present wins and is sent exactly as given. Only when it is empty is
    // the number formatted: 2.0 becomes "2" and 2.5 stays "2.5".
    form.addField(QStringLiteral("quantity"), declaration.quantityText.isEmpty() ? shortestQuantityText(declaration.quantity)
                                                                               : declaration.quantityText);
    form.addField(QStringLiteral("occurred_on"), declaration.occurredOn);
    if (!declaration.notes.isEmpty())
        form.addField(QStringLiteral("notes"), declaration.notes);
    // The key comes with the declaration and is not made here. A retry must pass the same key
    // again, or the server has no means to recognise the repeat.
    form.addField(QStringLiteral("idempotency_key"), declaration.idempotencyKey);
    form.addFile(QStringLiteral("photo"), declaration.photoFileName, "application/octet-stream", declaration.photo);
    HttpRequest request;
    request.method = "POST";
    request.url = _backend.url(ApiPath("/damaged-goods/manual"));
    request.headers.set("Accept", "application/json");
    // The content type names the boundary that separates the parts, so it must come from the same
    // form that is encoded below.
    request.headers.set("Content-Type", form.contentType());
    request.body = form.encode();
    request.multipart = true;
    return request;
}

QCoro::Task<Json> GestionService::declareDamagedGoods(const WriteHandle& write, GestionDamagedGoods declaration) const
{
    // The request did not go through the _request overload that takes a write handle, so the
    // handle is attached here, before the request is moved away.
    HttpRequest request = _damagedGoodsRequest(std::move(declaration));
    request.by(write);
    return _object(client(), std::move(request), Shape::whole);
}

