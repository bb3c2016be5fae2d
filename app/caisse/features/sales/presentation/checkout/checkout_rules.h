#pragma once

#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the checkout step hands to the payment screen.
struct CheckoutStep {
    PosQuote quote;
    Json lines = Json::array();
    std::optional<Json> client;
    bool invoiceRequested = false;
};

// What an invoice cannot be made without, and what is recommended for sending it.
// Each phrase begins with its article, to follow "il manque".
struct InvoiceCheck {
    QStringList missing;
    QStringList warnings;
};

InvoiceCheck checkInvoiceDetails(const std::optional<Json>& client);

// "default_address" when an object, else the first of "addresses" when an
// object, else an empty object.
Json billingAddressOf(const Json& client);

struct QuoteSummaryRow {
    QString label;
    qint64 amountMinor = 0;
    bool muted = false;
    bool emphasis = false;

    bool operator==(const QuoteSummaryRow&) const = default;
};

QList<QuoteSummaryRow> quoteSummaryRows(const PosQuote& quote);

// 21 -> "21", 5.5 -> "5,5", 12.25 -> "12,25" (the summary's "dont TVA" text).
QString summaryRateText(double rate);
// 21 -> "21", 5.5 -> "5,5" (the drop-down's text), every decimal up to six.
QString plainRateText(double rate);
// Whole percentages without decimals, others with one, through the kit's figures.
QString percentText(double percent);

// Index of the rule whose "rate" is nearest to 21, the earlier one on a tie; -1 for none.
int defaultTaxRuleIndex(const QList<Json>& rules);
// "name · 5.5 %".
QString taxRuleEntryText(const Json& rule);

// The body of a checkout pricing: "lines", "tax_rule_uuid" (null for automatic),
// "customer_id" only with a client.
Json checkoutQuoteBody(const Json& lines, const std::optional<QString>& taxRuleUuid, const std::optional<Json>& client);

// "120 points / 200 · tampons 3 / 10 · remise membre 5 %".
QString loyaltySubtitle(const Json& loyalty);
// "Inscrire à la fidélité" or "Inscrire à la fidélité (−5 % dès maintenant)".
QString enrolButtonLabel(const Json& loyalty);
// "email · TVA … · phone · Coordonnées complètes", the parts that exist.
QString clientSubtitle(const Json& client);
// "Facture impossible : il manque … Complète la fiche client ou choisis « Non »."
QString invoiceBlockedMessage(const InvoiceCheck& check);
