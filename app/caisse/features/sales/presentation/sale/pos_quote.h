#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

class Cart;

// The server's pricing of a cart and the answer to a submitted sale. Built
// only by their readers, which fail with FormatException on a missing key
// or a value of the wrong kind, also for the keys they do not keep.

struct QuoteVatLine {
    double rate = 0.0; // percent: 21 for 21 %
    qint64 taxMinor = 0;

    static QuoteVatLine fromJson(const Json& object);
};

struct QuoteTotals {
    qint64 subtotalMinor = 0;
    qint64 discountMinor = 0;
    qint64 taxMinor = 0;
    qint64 totalMinor = 0; // the amount to pay, VAT included
    qint64 promoMinor = 0; // the part of the discounts that comes from promotions
    QList<QuoteVatLine> taxBreakdown;

    static QuoteTotals fromJson(const Json& object);
};

struct QuoteLine {
    QString productUuid;
    QString description;
    double quantity = 1.0; // units or kilograms
    qint64 lineTtcMinor = 0;
    qint64 promoMinor = 0;
    std::optional<QString> promoLabel;

    static QuoteLine fromJson(const Json& object);
};

struct QuotePromotion {
    QString label;
    qint64 discountMinor = 0;

    static QuotePromotion fromJson(const Json& object);
};

struct PosQuote {
    QString quoteUuid;
    QuoteTotals totals;
    QList<QuoteLine> lines;
    QList<QuotePromotion> promotions;

    // Reads the "data" object of the quote answer.
    static PosQuote fromJson(const Json& data);
};

struct SaleResult {
    QString saleUuid;
    QString state; // "completed", "pending", anything else: refused
    std::optional<QString> error;
    std::optional<QString> documentNumber;
    Json response = Json::object(); // the sale as the server recorded it
    // The change the till recorded for the cash it took (received − due):
    // the answer carries none. Not read from JSON; the payment screen sets it.
    qint64 changeMinor = 0;

    bool isCompleted() const { return state == u"completed"; }
    bool isPending() const { return state == u"pending"; }

    // Reads the "data" object of a sale answer.
    static SaleResult fromJson(const Json& data);
};

// The "lines" of a quote request, one per cart line in cart order:
// "product_uuid", "quantity" (thousandths / 1000) and, only when above 0,
// "discount_rate" (basis points / 100).
Json quoteRequestLines(const Cart& cart);
