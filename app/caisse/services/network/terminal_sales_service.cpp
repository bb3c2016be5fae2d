/*
 * Turns each sale, return, promotion and loyalty operation into one request and hands the pending
 * answer to a reader. Writes go through call with the caller's write handle and a POST, while
 * reads go through load without one. The reader sets what the caller gets: object, list, data as
 * it came, or done when no value is wanted. No method here awaits: each builds its path and body
 * during the call and returns the reader's task.
 */
#include "caisse/services/network/terminal_sales_service.h"

namespace {

ApiPath salesPath() { return ApiPath("/v1/terminal/sales"); }

// Takes the body by value and moves it on, so callers that move their own Json in must not use it
// afterwards.
CaisseCall salesPost(Json body) { return CaisseCall{.method = "POST", .body = std::move(body)}; }

} // namespace

QCoro::Task<Json> TerminalSalesService::quote(const WriteHandle& write, Json body) const
{
    return caisse_answer::object(_api.call(write, salesPath().add("quote"), salesPost(std::move(body))));
}

QCoro::Task<Json> TerminalSalesService::checkout(const WriteHandle& write, Json body) const
{
    return caisse_answer::object(_api.call(write, salesPath().add("checkout"), salesPost(std::move(body))));
}

QCoro::Task<Json> TerminalSalesService::sale(QString saleUuid) const
{
    return caisse_answer::object(_api.load(salesPath().id(saleUuid)));
}

QCoro::Task<Json> TerminalSalesService::pending() const { return caisse_answer::list(_api.load(salesPath().add("pending"))); }

QCoro::Task<Json> TerminalSalesService::mine() const { return caisse_answer::object(_api.load(salesPath().add("mine"))); }

QCoro::Task<Json> TerminalSalesService::lookup(QString documentNumber) const
{
    // The document number goes in the query, unlike the uuids, which are path segments.
    CaisseCall call;
    call.query.add(QStringLiteral("document_number"), documentNumber);
    return caisse_answer::data(_api.load(salesPath().add("lookup"), std::move(call)));
}

QCoro::Task<Json> TerminalSalesService::delivery(QString saleUuid) const
{
    return caisse_answer::data(_api.load(salesPath().id(saleUuid).add("delivery")));
}

QCoro::Task<void> TerminalSalesService::sendTicket(const WriteHandle& write, QString saleUuid, Json body) const
{
    return caisse_answer::done(_api.call(write, salesPath().id(saleUuid).add("send"), salesPost(std::move(body))));
}

QCoro::Task<Json> TerminalSalesService::invoiceCustomer(const WriteHandle& write, QString saleUuid, Json body, std::chrono::milliseconds limit) const
{
    // Built apart from the request so that the timeout can be set on it; the other posts leave it
    // at the default of CaisseCall.
    CaisseCall call = salesPost(std::move(body));
    call.timeout = limit;
    return caisse_answer::object(_api.call(write, salesPath().id(saleUuid).add("invoice-customer"), std::move(call)));
}

QCoro::Task<Json> TerminalSalesService::taxRules() const { return caisse_answer::list(_api.load("/v1/terminal/tax-rules")); }

QCoro::Task<Json> TerminalSalesService::activePromotions() const
{
    return caisse_answer::list(_api.load("/v1/terminal/promotions/active"));
}

QCoro::Task<Json> TerminalSalesService::pendingReturns() const
{
    return caisse_answer::list(_api.load(salesPath().add("returns/pending")));
}

QCoro::Task<Json> TerminalSalesService::previewReturn(const WriteHandle& write, QString saleUuid, Json body) const
{
    return caisse_answer::data(_api.call(write, salesPath().id(saleUuid).add("returns/preview"), salesPost(std::move(body))));
}

QCoro::Task<Json> TerminalSalesService::createReturn(const WriteHandle& write, QString saleUuid, Json body) const
{
    return caisse_answer::data(_api.call(write, salesPath().id(saleUuid).add("returns"), salesPost(std::move(body))));
}

// Takes the return's own uuid, under /v1/terminal/returns; the other return operations sit under
// the sales path.
QCoro::Task<Json> TerminalSalesService::returnOf(QString returnUuid) const
{
    return caisse_answer::data(_api.load(ApiPath("/v1/terminal/returns").id(returnUuid)));
}

QCoro::Task<Json> TerminalSalesService::loyalty(QString clientId) const
{
    return caisse_answer::object(_api.load(ApiPath("/v1/terminal/loyalty").id(clientId)));
}

QCoro::Task<Json> TerminalSalesService::enrollLoyalty(const WriteHandle& write, QString clientId) const
{
    // Only the method is set, as the path alone names the client to enroll.
    return caisse_answer::object(_api.call(write, ApiPath("/v1/terminal/loyalty").id(clientId).add("enroll"), CaisseCall{.method = "POST"}));
}
