#pragma once

#include "core/utils/write_handle.h"

#include "caisse/services/network/caisse_api.h"

#include <optional>

// One page of the open quick orders: its list under "data" and the number
// of the last page ("last_page" under "meta" or beside "data"; 1 when absent).
struct OpenQuickOrdersPage {
    Json orders = Json::array();
    qint64 lastPage = 1;
};

// Counter orders, store pickups and quick orders of the terminal API. Each
// operation gives the answer's "data" as it came and reads the api when it
// is called: a service made for one call may go at once.
class TerminalOrdersService {
public:
    explicit TerminalOrdersService(const CaisseApi& api) : _api(api) {}

    QCoro::Task<Json> counterOrders() const;
    QCoro::Task<void> createCounterOrder(const WriteHandle& write, Json body) const;
    // action: "pickup" or "cancel".
    QCoro::Task<void> counterOrderAction(const WriteHandle& write, QString orderUuid, QString action, Json body) const;

    QCoro::Task<Json> storePickups() const;
    QCoro::Task<void> deliverPickup(const WriteHandle& write, QString pickupId, Json body) const;

    QCoro::Task<Json> quickOrderStores() const;
    QCoro::Task<Json> quickOrderConfig(QString storeUuid) const;
    // Open orders, those matching query when it is not empty.
    QCoro::Task<Json> openQuickOrders(QString query) const;
    // That page of them (from 1); a "data", "meta" or "last_page" of another
    // kind fails with a FormatException naming it.
    QCoro::Task<OpenQuickOrdersPage> openQuickOrdersPage(QString query, int page) const;
    // A new order (POST), or the edited one replaced (PUT).
    QCoro::Task<Json> saveQuickOrder(const WriteHandle& write, std::optional<QString> editedUuid, Json body) const;
    QCoro::Task<Json> quickOrderDelivery(QString orderUuid) const;
    QCoro::Task<Json> sendQuickOrder(const WriteHandle& write, QString orderUuid, Json body) const;

private:
    const CaisseApi& _api;
};
