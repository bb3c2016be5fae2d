#pragma once

#include "caisse/features/returns/presentation/return_banner.h"
#include "caisse/features/sales/presentation/pos_quote.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class CashMachine;

// What the payment screen is given, in its order.
struct PaymentScreenRequest {
    PosQuote quote;
    QStringList allowedPaymentMethods;
    CashMachine* cashMachine = nullptr;
    std::optional<Json> client;
    std::optional<ExchangeCredit> exchange;
    qint64 giftCardValidityMonths = 12;
    bool giftCardsEnabled = false;
    bool manualCashAllowed = true;
    QString tillId;
    QString sellerName;
    std::optional<QString> depositMethod;
    qint64 depositMinor = 0;
    QString scope;
    std::optional<QString> storeOrderUuid;
    bool hasPaymentTerminal = false;
    std::optional<QString> paymentTerminalName;
    bool invoiceRequested = false;
};

// The payment screen ("/encaissement"): the recorded sale, none when the
// seller leaves without paying. This version says it is not there yet.
QCoro::Task<std::optional<SaleResult>> openPaymentScreen(QWidget* context, CaisseApi& api, PaymentScreenRequest request);
