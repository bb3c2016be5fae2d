/*
 * Runs card terminal payments and gift cards over the shared CaisseApi. Starting, cancelling,
 * selling, redeeming and crediting are POSTs sent with the caller's write handle; the rest are
 * reads. Results are the answer's "data", its kind checked only where the list or object reader is
 * used.
 */
#include "caisse/services/network/terminal_payments_service.h"

namespace {

ApiPath terminalPaymentsPath() { return ApiPath("/v1/terminal/terminal-payments"); }
ApiPath giftCardsPath() { return ApiPath("/v1/terminal/gift-cards"); }

// The body is optional because a cancellation has none: with nullopt, _request leaves out both the
// body and the Content-Type meant for it.
CaisseCall paymentsPost(std::optional<Json> body) { return CaisseCall{.method = "POST", .body = std::move(body)}; }

} // namespace

QCoro::Task<Json> TerminalPaymentsService::startTerminalPayment(const WriteHandle& write, Json body) const
{
    return caisse_answer::data(_api.call(write, terminalPaymentsPath(), paymentsPost(std::move(body))));
}

QCoro::Task<Json> TerminalPaymentsService::terminalPayment(QString paymentUuid) const
{
    return caisse_answer::data(_api.load(terminalPaymentsPath().id(paymentUuid)));
}

QCoro::Task<Json> TerminalPaymentsService::cancelTerminalPayment(const WriteHandle& write, QString paymentUuid) const
{
    return caisse_answer::data(_api.call(write, terminalPaymentsPath().id(paymentUuid).add("cancel"), paymentsPost(std::nullopt)));
}

QCoro::Task<Json> TerminalPaymentsService::unattachedPayments() const
{
    // Absent or null gives an empty list, so callers can loop without a test; another kind throws
    // a FormatException.
    return caisse_answer::list(_api.load(terminalPaymentsPath().add("unattached")));
}

QCoro::Task<Json> TerminalPaymentsService::giftCardShops() const { return caisse_answer::data(_api.load("/v1/terminal/gift-card-shops")); }

QCoro::Task<Json> TerminalPaymentsService::sellGiftCards(const WriteHandle& write, Json body) const
{
    return caisse_answer::data(_api.call(write, "/v1/terminal/gift-card-sales", paymentsPost(std::move(body))));
}

QCoro::Task<Json> TerminalPaymentsService::giftCard(QString code) const
{
    return caisse_answer::data(_api.load(giftCardsPath().id(code)));
}

QCoro::Task<Json> TerminalPaymentsService::redeemGiftCard(const WriteHandle& write, QString code, Json body) const
{
    // Read as an object, unlike the credit below: {} when "data" is absent, a FormatException when
    // it is a list or a text.
    return caisse_answer::object(_api.call(write, giftCardsPath().id(code).add("redeem"), paymentsPost(std::move(body))));
}

QCoro::Task<Json> TerminalPaymentsService::creditGiftCard(const WriteHandle& write, QString code, Json body) const
{
    return caisse_answer::data(_api.call(write, giftCardsPath().id(code).add("credit"), paymentsPost(std::move(body))));
}
