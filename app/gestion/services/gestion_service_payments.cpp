// GestionService: payments and allocation, recurring billing, invoice
// reminders, vouchers and gift cards.
#include "gestion/services/gestion_service.h"

#include "core/utils/money.h"
#include "gestion/services/document_reader.h"

namespace {

// Builds the small JSON objects sent as request bodies below. Values are assigned by key, so a key
// listed twice keeps its last value. The elements of an initializer_list are const, so each value
// is copied. Bodies a caller has already built, such as the payment in createPayment, are moved
// into the request instead and do not pass through here.
Json paymentsBody(std::initializer_list<std::pair<const char*, Json>> members)
{
    // Starting from an object rather than a default Json makes an empty member list give {} and
    // not null.
    Json body = Json::object();
    for (const auto& [key, value] : members)
        body[key] = value;
    return body;
}

// Shared by voucherSources and issueVoucher, which differ only in the last word. The word is read
// as Latin-1, which suits the plain ASCII literals passed here.
ApiPath clientVoucherPath(const QString& clientId, const char* word) { return ApiPath("/clients").id(clientId).add(QString::fromLatin1(word)); }

} // namespace

// Sends the request and keeps the entries of the answer's "data" that still have something to pay,
// in the order they came. It is static, since the const method openInvoices can call it. Client
// and request are taken by value so that they live in the coroutine frame while the exchange is
// pending, after openInvoices has returned.
QCoro::Task<QList<Json>> GestionService::_openInvoices(AuthenticatedHttpClient client, HttpRequest request)
{
    const HttpResponse response = co_await _exchange(client, std::move(request));
    QList<Json> open;
    // The reference is not const so that a kept invoice can be moved into the result instead of
    // copied. A missing balance counts as 0 and the test is strictly greater: balances of 1250, 0,
    // -300 and none at all leave only the first invoice.
    for (Json& invoice : _list(json::at(_read(response).value, "data"))) {
        // Only a whole number counts: 12.5 and "12.5" are no balance.
        if (doc::wholeNumber(invoice, "balance_minor").value_or(0) > 0)
            open.append(std::move(invoice));
    }
    co_return open;
}

// ---- payments and allocation

QCoro::Task<Json> GestionService::createPayment(const WriteHandle& write, Json payment) const
{
    // A plain return, not co_return: this method is no coroutine, so the request is built at once,
    // during the call, and only the task from _object is handed on. Most methods here follow this
    // pattern. The empty braces stand for no query, and the payment is moved in as the caller
    // built it.
    return _object(client(), _request(write, "POST", ApiPath("/payments"), {}, std::move(payment)), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::listPayments(int page, QString search) const
{
    ApiQuery query;
    // The page size is fixed here, so a caller that works out page counts must reckon with 30 rows
    // a page.
    query.addTrimmed(QStringLiteral("q"), search).add(QStringLiteral("page"), page).add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", ApiPath("/payments"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::getPayment(QString id) const
{
    return _object(client(), _request("GET", ApiPath("/payments").id(id)), Shape::dataOrWhole);
}

// Ties part of a payment to an invoice. The payment is named in the path, the invoice and the
// amount in the body. The amount travels as a whole number of minor units, unlike issueVoucher and
// redeemGiftCard, which convert theirs to euros.
QCoro::Task<Json> GestionService::allocatePayment(const WriteHandle& write, QString paymentId, QString invoiceUuid, qint64 amountMinor) const
{
    return _object(client(),
                   _request(write, "POST", ApiPath("/payments").id(paymentId).add(QStringLiteral("allocations")), {},
                            paymentsBody({{"invoice_uuid", json::str(invoiceUuid)}, {"amount_minor", amountMinor}})),
                   Shape::dataOrWhole);
}

// Filters twice: the server is asked for issued invoices, then _openInvoices drops those with no
// positive balance. The result can therefore be shorter than the page asked for: 50 invoices of
// which 12 are settled give 38. No further page is fetched, so a narrower search is the way to
// reach the rest.
QCoro::Task<QList<Json>> GestionService::openInvoices(QString query) const
{
    ApiQuery parameters;
    parameters.add(QStringLiteral("status"), QStringLiteral("issued"))
        .addTrimmed(QStringLiteral("q"), query)
        .add(QStringLiteral("per_page"), 50);
    return _openInvoices(client(), _request("GET", ApiPath("/invoices"), parameters));
}

// ---- recurring invoices and orders

QCoro::Task<Json> GestionService::recurringInvoices(int page, QString search, QString status, QString frequency) const
{
    ApiQuery query;
    query.addTrimmed(QStringLiteral("q"), search)
        .addNonEmpty(QStringLiteral("status"), status)
        .addNonEmpty(QStringLiteral("frequency"), frequency)
        .add(QStringLiteral("page"), page)
        .add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", ApiPath("/recurring-invoices"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::createRecurringInvoice(const WriteHandle& write, Json invoice) const
{
    return _object(client(), _request(write, "POST", ApiPath("/recurring-invoices"), {}, std::move(invoice)), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::updateRecurringInvoice(const WriteHandle& write, QString id, Json invoice) const
{
    // The id goes in the path and is not added to the body; the invoice is sent just as the caller
    // filled it.
    return _object(client(), _request(write, "PUT", ApiPath("/recurring-invoices").id(id), {}, std::move(invoice)), Shape::dataOrWhole);
}

QCoro::Task<void> GestionService::deleteRecurringInvoice(const WriteHandle& write, QString id) const
{
    // Nothing of the answer reaches the caller. A failure can only show as an exception when the
    // task is awaited.
    return _nothing(client(), _request(write, "DELETE", ApiPath("/recurring-invoices").id(id)));
}

QCoro::Task<Json> GestionService::setRecurringInvoiceStatus(const WriteHandle& write, QString id, QString status) const
{
    // The status has its own endpoint, so changing it does not mean sending the whole invoice
    // again as updateRecurringInvoice does. The word is passed on without being compared to a list
    // of known statuses.
    return _object(client(),
                   _request(write, "POST", ApiPath("/recurring-invoices").id(id).add(QStringLiteral("status")), {},
                            paymentsBody({{"status", json::str(status)}})),
                   Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::generateRecurringInvoice(const WriteHandle& write, QString id) const
{
    // No body is given: the id in the path is all that the caller supplies.
    return _object(client(), _request(write, "POST", ApiPath("/recurring-invoices").id(id).add(QStringLiteral("generate"))), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::recurringOrders(QString search, QString status) const
{
    ApiQuery query;
    // The page is fixed at 1 and the method takes no page argument, so one call asks for 30 orders
    // at most. Others are reached by narrowing the search or the status.
    query.addTrimmed(QStringLiteral("q"), search)
        .addNonEmpty(QStringLiteral("status"), status)
        .add(QStringLiteral("page"), 1)
        .add(QStringLiteral("per_page"), 30);
    return _object(client(), _request("GET", ApiPath("/recurring-orders"), query), Shape::whole);
}

QCoro::Task<Json> GestionService::createRecurringOrder(const WriteHandle& write, Json order) const
{
    return _object(client(), _request(write, "POST", ApiPath("/recurring-orders"), {}, std::move(order)), Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::updateRecurringOrder(const WriteHandle& write, QString id, Json order) const
{
    return _object(client(), _request(write, "PUT", ApiPath("/recurring-orders").id(id), {}, std::move(order)), Shape::dataOrWhole);
}

QCoro::Task<void> GestionService::setRecurringOrderStatus(const WriteHandle& write, QString id, QString status) const
{
    // Unlike setRecurringInvoiceStatus, this gives back no record, so a caller that shows the
    // order must change its own copy or load the list again.
    return _nothing(client(), _request(write, "POST", ApiPath("/recurring-orders").id(id).add(QStringLiteral("status")), {},
                                       paymentsBody({{"status", json::str(status)}})));
}

// ---- invoice reminders

QCoro::Task<Json> GestionService::listInvoiceReminders() const
{
    return _object(client(), _request("GET", ApiPath("/invoice-reminders")), Shape::whole);
}

QCoro::Task<Json> GestionService::sendInvoiceReminder(const WriteHandle& write, QString invoiceId, QString levelId) const
{
    // The invoice is in the path, while the reminder level is chosen by the level_id in the body.
    return _object(client(),
                   _request(write, "POST", ApiPath("/invoice-reminders").id(invoiceId).add(QStringLiteral("send")), {},
                            paymentsBody({{"level_id", json::str(levelId)}})),
                   Shape::whole);
}

QCoro::Task<Json> GestionService::sendInvoiceReminderPostal(const WriteHandle& write, QString invoiceId, Json options) const
{
    return _object(client(), _request(write, "POST", ApiPath("/invoice-reminders").id(invoiceId).add(QStringLiteral("postal")), {}, std::move(options)),
                   Shape::whole);
}

// One call serves both directions: true pauses the reminders and false resumes them. The flag is
// sent as a JSON boolean in either case, never left out.
QCoro::Task<Json> GestionService::pauseInvoiceReminders(const WriteHandle& write, QString invoiceId, bool paused) const
{
    return _object(client(),
                   _request(write, "POST", ApiPath("/invoice-reminders").id(invoiceId).add(QStringLiteral("pause")), {},
                            paymentsBody({{"paused", paused}})),
                   Shape::whole);
}

// Adds a client to the reminder exclusions or takes it off again, depending on the flag. The
// client is named in the body, so the path is the same for both.
QCoro::Task<Json> GestionService::excludeReminderClient(const WriteHandle& write, QString clientUuid, bool excluded, std::optional<QString> clientName) const
{
    Json body = Json::object();
    body["client_uuid"] = json::str(clientUuid);
    // Without a name the key is left out altogether. A name that is present but empty is still
    // sent, as an empty string.
    if (clientName)
        body["client_name"] = json::str(*clientName);
    body["excluded"] = excluded;
    return _object(client(), _request(write, "POST", ApiPath("/invoice-reminders/exclusions"), {}, std::move(body)), Shape::whole);
}

// ---- vouchers and gift cards

QCoro::Task<Json> GestionService::vouchers(QString kind, int page, QString provider) const
{
    ApiQuery query;
    query.add(QStringLiteral("kind"), kind).add(QStringLiteral("page"), page).addNonEmpty(QStringLiteral("provider"), provider);
    return _object(client(), _request("GET", ApiPath("/vouchers"), query), Shape::whole);
}

QCoro::Task<QList<Json>> GestionService::voucherSources(QString clientId, bool giftCard) const
{
    // The flag picks the list: for client 7 the path is made of clients, 7 and either
    // gift-card-shops or shops.
    return _dataList(client(), _request("GET", clientVoucherPath(clientId, giftCard ? "gift-card-shops" : "shops")));
}

// Issues either kind with one body. The giftCard flag decides two things, the last word of the
// path and whether a reference may be sent; the other members are handled alike for both.
QCoro::Task<Json> GestionService::issueVoucher(const WriteHandle& write, QString clientId, bool giftCard, QString source, qint64 amountCents, QString description,
                                               std::optional<QString> reference, std::optional<int> validMonths) const
{
    Json body = Json::object();
    body["source"] = json::str(source);
    // The amount stays a whole number of cents up to this point, so no rounding creeps in before
    // the conversion: 1250 stands for 12.50 euros.
    body["amount"] = exact::euros(amountCents); // a JSON decimal of euros
    // With no validity given the key is absent, which the server can tell apart from a value of 0.
    if (validMonths)
        body["valid_months"] = *validMonths;
    // The trimmed text is both tested and sent, so a description made only of spaces is left out.
    if (const QString trimmed = description.trimmed(); !trimmed.isEmpty())
        body["description"] = json::str(trimmed);
    // A reference passed with an ordinary voucher is dropped without an error.
    if (giftCard && reference)
        body["reference"] = json::str(*reference);
    return _object(client(), _request(write, "POST", clientVoucherPath(clientId, giftCard ? "gift-cards" : "voucher"), {}, std::move(body)),
                   Shape::dataOrWhole);
}

QCoro::Task<Json> GestionService::redeemGiftCard(const WriteHandle& write, QString code, QString integrationUuid, qint64 amountCents) const
{
    // The card's code goes in the body, so the path is the same for every card. The amount is
    // given in cents and sent as euros, as in issueVoucher.
    return _object(client(),
                   _request(write, "POST", ApiPath("/gift-cards/redeem"), {},
                            paymentsBody({{"integration_uuid", json::str(integrationUuid)},
                                          {"code", json::str(code)},
                                          {"amount", exact::euros(amountCents)}})),
                   Shape::data);
}
