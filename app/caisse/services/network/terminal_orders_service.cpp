/*
 * Carries counter orders, store pickups and quick orders over the shared CaisseApi, with reads
 * through load and writes through call with the caller's handle. Two path helpers and one POST
 * helper keep the addresses and call options alike. Most results are "data" with its kind
 * unchecked, null when absent, so callers must test what they get. The paged list has a reader of
 * its own, as it also needs the page count outside "data".
 */
#include "caisse/services/network/terminal_orders_service.h"

#include "caisse/services/json_fields.h"

namespace {

ApiPath counterOrdersPath() { return ApiPath("/v1/terminal/orders"); }
ApiPath quickOrdersPath() { return ApiPath("/v1/terminal/quick-orders"); }

CaisseCall ordersPost(Json body) { return CaisseCall{.method = "POST", .body = std::move(body)}; }

QCoro::Task<OpenQuickOrdersPage> openQuickOrdersPageOf(QCoro::Task<Json> call)
{
    const Json answer = co_await std::move(call);
    OpenQuickOrdersPage page;
    page.orders = caisse_json::optionalList(answer, "data");
    // An absent "meta" becomes an empty object, so the lookup below finds nothing in it instead of
    // failing.
    const Json meta = caisse_json::optionalObject(answer, "meta");
    const std::optional<qint64> last = caisse_json::optionalInteger(meta, "last_page");
    // The number under "meta" wins: 4 there and 9 beside "data" gives 4, 9 alone gives 9, neither
    // gives 1. The outer one is not even read when "meta" has its own.
    page.lastPage = last ? *last : caisse_json::optionalInteger(answer, "last_page").value_or(1);
    co_return page;
}

} // namespace

QCoro::Task<Json> TerminalOrdersService::counterOrders() const { return caisse_answer::data(_api.load(counterOrdersPath())); }

QCoro::Task<void> TerminalOrdersService::createCounterOrder(const WriteHandle& write, Json body) const
{
    return caisse_answer::done(_api.call(write, counterOrdersPath(), ordersPost(std::move(body))));
}

QCoro::Task<void> TerminalOrdersService::counterOrderAction(const WriteHandle& write, QString orderUuid, QString action, Json body) const
{
    // The action becomes the last part of the path, so it must be a word the API knows, not a
    // label.
    return caisse_answer::done(_api.call(write, counterOrdersPath().id(orderUuid).add(action), ordersPost(std::move(body))));
}

QCoro::Task<Json> TerminalOrdersService::storePickups() const { return caisse_answer::data(_api.load("/v1/terminal/store-pickups")); }

QCoro::Task<void> TerminalOrdersService::deliverPickup(const WriteHandle& write, QString pickupId, Json body) const
{
    return caisse_answer::done(
        _api.call(write, ApiPath("/v1/terminal/store-pickups").id(pickupId).add("deliver"), ordersPost(std::move(body))));
}

QCoro::Task<Json> TerminalOrdersService::quickOrderStores() const
{
    return caisse_answer::data(_api.load(quickOrdersPath().add("stores")));
}

QCoro::Task<Json> TerminalOrdersService::quickOrderConfig(QString storeUuid) const
{
    CaisseCall call;
    // Added even when empty, unlike the search text of the open orders.
    call.query.add(QStringLiteral("store_uuid"), storeUuid);
    return caisse_answer::data(_api.load(quickOrdersPath().add("config"), std::move(call)));
}

QCoro::Task<Json> TerminalOrdersService::openQuickOrders(QString query) const
{
    CaisseCall call;
    // An empty search leaves "q" out altogether, which lists the open orders unfiltered.
    call.query.addNonEmpty(QStringLiteral("q"), query);
    call.queryForm = QueryForm::Form;
    return caisse_answer::data(_api.load(quickOrdersPath().add("open"), std::move(call)));
}

QCoro::Task<OpenQuickOrdersPage> TerminalOrdersService::openQuickOrdersPage(QString query, int page) const
{
    // Same address as openQuickOrders plus the page. caisse_answer::data would not do here, since
    // it drops everything beside "data" and the last page with it.
    CaisseCall call;
    call.query.addNonEmpty(QStringLiteral("q"), query);
    call.query.add(QStringLiteral("page"), page);
    call.queryForm = QueryForm::Form;
    return openQuickOrdersPageOf(_api.load(quickOrdersPath().add("open"), std::move(call)));
}

QCoro::Task<Json> TerminalOrdersService::saveQuickOrder(const WriteHandle& write, std::optional<QString> editedUuid, Json body) const
{
    // An edited order is replaced at its own path; without a uuid the body goes to the collection
    // as a new one.
    if (editedUuid)
        return caisse_answer::data(
            _api.call(write, quickOrdersPath().id(*editedUuid), CaisseCall{.method = "PUT", .body = std::move(body)}));
    return caisse_answer::data(_api.call(write, quickOrdersPath(), ordersPost(std::move(body))));
}

QCoro::Task<Json> TerminalOrdersService::quickOrderDelivery(QString orderUuid) const
{
    return caisse_answer::data(_api.load(quickOrdersPath().id(orderUuid).add("delivery")));
}

QCoro::Task<Json> TerminalOrdersService::sendQuickOrder(const WriteHandle& write, QString orderUuid, Json body) const
{
    return caisse_answer::data(_api.call(write, quickOrdersPath().id(orderUuid).add("send"), ordersPost(std::move(body))));
}
