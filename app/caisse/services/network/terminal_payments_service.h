#pragma once

#include "core/utils/write_handle.h"

#include "caisse/services/network/caisse_api.h"

// Card terminal payments and gift cards of the terminal API. Each operation
// gives the answer's "data" (readers of caisse_answer) and reads the api
// when it is called: a service made for one call may go at once.
class TerminalPaymentsService {
public:
    explicit TerminalPaymentsService(const CaisseApi& api) : _api(api) {}

    // A payment asked of the card terminal, its state, its cancel: as they came.
    QCoro::Task<Json> startTerminalPayment(const WriteHandle& write, Json body) const;
    QCoro::Task<Json> terminalPayment(QString paymentUuid) const;
    QCoro::Task<Json> cancelTerminalPayment(const WriteHandle& write, QString paymentUuid) const;
    // The list of card payments no sale holds.
    QCoro::Task<Json> unattachedPayments() const;

    // The shops that issue gift cards, as they came.
    QCoro::Task<Json> giftCardShops() const;
    // Gift cards sold, as they came.
    QCoro::Task<Json> sellGiftCards(const WriteHandle& write, Json body) const;
    // One card, as it came.
    QCoro::Task<Json> giftCard(QString code) const;
    // The object of a debit.
    QCoro::Task<Json> redeemGiftCard(const WriteHandle& write, QString code, Json body) const;
    // A debit put back, as it came.
    QCoro::Task<Json> creditGiftCard(const WriteHandle& write, QString code, Json body) const;

private:
    const CaisseApi& _api;
};
