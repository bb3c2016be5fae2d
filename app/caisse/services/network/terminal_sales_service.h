#pragma once

#include "core/utils/write_handle.h"

#include "caisse/services/network/caisse_api.h"

#include <optional>

// The sales, returns, tax rules, promotions and loyalty of the terminal API.
// Each operation gives the answer's "data" (readers of caisse_answer) and
// reads the api when it is called: a service made for one call may go at once.
class TerminalSalesService {
public:
    explicit TerminalSalesService(const CaisseApi& api) : _api(api) {}

    // POST /v1/terminal/sales/quote: the object priced.
    QCoro::Task<Json> quote(const WriteHandle& write, Json body) const;
    // POST /v1/terminal/sales/checkout: the sale's object.
    QCoro::Task<Json> checkout(const WriteHandle& write, Json body) const;
    // The object of one sale.
    QCoro::Task<Json> sale(QString saleUuid) const;
    // The list of parked sales.
    QCoro::Task<Json> pending() const;
    // The object of the seller's own sales of the day.
    QCoro::Task<Json> mine() const;
    // The sale of a document number, as it came.
    QCoro::Task<Json> lookup(QString documentNumber) const;
    // The ways a ticket can be sent, as they came.
    QCoro::Task<Json> delivery(QString saleUuid) const;
    QCoro::Task<void> sendTicket(const WriteHandle& write, QString saleUuid, Json body) const;
    // The invoice's object; limit: how long the head of the answer may take.
    QCoro::Task<Json> invoiceCustomer(const WriteHandle& write, QString saleUuid, Json body, std::chrono::milliseconds limit) const;

    QCoro::Task<Json> taxRules() const;
    QCoro::Task<Json> activePromotions() const;

    // The list of returns still to settle.
    QCoro::Task<Json> pendingReturns() const;
    // A return priced, and a return made; as they came.
    QCoro::Task<Json> previewReturn(const WriteHandle& write, QString saleUuid, Json body) const;
    QCoro::Task<Json> createReturn(const WriteHandle& write, QString saleUuid, Json body) const;
    QCoro::Task<Json> returnOf(QString returnUuid) const;

    // The client's loyalty object, and the same once enrolled.
    QCoro::Task<Json> loyalty(QString clientId) const;
    QCoro::Task<Json> enrollLoyalty(const WriteHandle& write, QString clientId) const;

private:
    const CaisseApi& _api;
};
