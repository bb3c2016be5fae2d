/*
 * Builds the Ticket that a receipt is printed from, either from a sale response or from the
 * ticket's own stored JSON, and writes that JSON. fromSaleResponse adapts the response's field
 * names and fills gaps from the sale lines, while fromJson expects the form that toJson writes.
 * Both finish with requireFittingTotals, so figures that would overflow in the receipt's totals
 * make the ticket unreadable. The print queue reads its rows through Ticket::fromJson, so a change
 * of keys affects receipts already waiting there.
 */
#include "caisse/services/printing/ticket.h"

#include "caisse/services/json_fields.h"
#include "core/utils/checked_number.h"
#include "core/utils/checked_sums.h"
#include "core/utils/money.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace caisse_json;

namespace {

template <typename T>
Json ticketJsonList(const QList<T>& records)
{
    // Starts as an array so that an empty list is written as [] and not as null.
    Json list = Json::array();
    for (const T& record : records)
        list.push_back(record.toJson());
    return list;
}

// An absent, null or non-object value means no identity; it does not make the ticket unreadable.
std::optional<TicketIdentity> identityIfObject(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_object())
        return std::nullopt;
    return TicketIdentity::fromJson(*value);
}

std::optional<TicketLoyalty> loyaltyIfObject(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_object())
        return std::nullopt;
    return TicketLoyalty::fromJson(*value);
}

// A line's tax as received: whole cents, a real cut towards zero; 0 when it
// is beyond what qint64 holds (1e20, or an unsigned past 2^63).
qint64 lineTaxOf(const Json& tax)
{
    if (tax.is_number_float())
        return checked::truncated(tax.get<double>()).value_or(0);
    // The JSON library keeps non-negative integers as unsigned, and a large one read straight as
    // qint64 would turn negative, so the range is compared first.
    if (tax.is_number_unsigned()) {
        const std::uint64_t raw = tax.get<std::uint64_t>();
        return raw <= std::uint64_t(std::numeric_limits<qint64>::max()) ? qint64(raw) : 0;
    }
    return tax.get<qint64>();
}

// The receipt's totals block subtracts received amounts (subtotal less
// discount, discount less promotions) and prints magnitudes: a ticket whose
// figures leave qint64 there is unreadable, never printed wrapped.
void requireFittingTotals(const Ticket& ticket)
{
    // Even a subtraction can leave the range: the largest qint64 less a discount of -1 does not
    // fit.
    if (!checked::difference(ticket.subtotalMinor, ticket.discountMinor))
        wrongKind("discount_minor");
    // Promotions count for no more than the discount: with a discount of 500 and promotions of
    // 700, the difference taken is 500 - 500 = 0.
    if (!checked::difference(ticket.discountMinor, qMin(ticket.promoMinor, ticket.discountMinor)))
        wrongKind("promo_minor");
    // The lowest qint64 has no positive counterpart, so its magnitude cannot be printed.
    for (const qint64 figure : {ticket.subtotalMinor, ticket.discountMinor, ticket.promoMinor, ticket.taxMinor, ticket.totalMinor, ticket.changeMinor})
        if (!checked::magnitude(figure))
            wrongKind("totals");
}

// total + more, or the answer's key named as unexpected when the sum leaves
// qint64: a receipt never prints a wrapped amount.
qint64 addedAmount(qint64 total, qint64 more, const char* key)
{
    qint64 sum = 0;
    // The builtin returns true when the sum does not fit, so the wrapped value in sum is not used.
    if (__builtin_add_overflow(total, more, &sum))
        wrongKind(key);
    return sum;
}

} // namespace

TicketItem TicketItem::fromJson(const Json& object)
{
    requireObject(object, "items");
    TicketItem item;
    item.label = requiredText(object, "label");
    // Quantities are in thousandths: 1000 is one unit, also the default.
    item.quantityMillis = optionalTruncated(object, "quantity_millis").value_or(1000);
    item.lineTtcMinor = optionalInteger(object, "line_ttc_minor").value_or(0);
    // A unit price that was sent wins. Otherwise it is derived from the line: 1500 for a quantity
    // of 3000 gives 1500 * 1000 / 3000 = 500. A zero quantity gives 0, which avoids dividing by
    // it.
    const std::optional<qint64> unit = optionalTruncated(object, "unit_ttc_minor");
    if (unit)
        item.unitTtcMinor = *unit;
    else
        item.unitTtcMinor = item.quantityMillis == 0 ? 0 : exact::share(item.lineTtcMinor, 1000, item.quantityMillis);
    item.promoMinor = optionalTruncated(object, "promo_minor").value_or(0);
    item.promoLabel = optionalText(object, "promo_label");
    item.freeQty = optionalTruncated(object, "free_qty").value_or(0);
    return item;
}

Json TicketItem::toJson() const
{
    Json object = Json::object();
    object["label"] = json::str(label);
    object["quantity_millis"] = quantityMillis;
    // Written even when it was derived, so reading the ticket back takes this value and does not
    // divide again.
    object["unit_ttc_minor"] = unitTtcMinor;
    object["line_ttc_minor"] = lineTtcMinor;
    object["promo_minor"] = promoMinor;
    object["promo_label"] = ticketTextOrNull(promoLabel);
    object["free_qty"] = freeQty;
    return object;
}

TicketVatLine TicketVatLine::fromJson(const Json& object)
{
    requireObject(object, "vat_breakdown");
    TicketVatLine line;
    // Two spellings are accepted, "rate" before "vat_rate", and 0 when neither is there. toJson
    // writes "rate".
    const std::optional<double> rate = optionalNumber(object, "rate");
    line.rate = rate ? *rate : optionalNumber(object, "vat_rate").value_or(0.0);
    line.taxMinor = optionalInteger(object, "tax_minor").value_or(0);
    return line;
}

Json TicketVatLine::toJson() const
{
    Json object = Json::object();
    object["rate"] = rate; // a real: written with its decimal point
    object["tax_minor"] = taxMinor;
    return object;
}

TicketPayment TicketPayment::fromJson(const Json& object)
{
    requireObject(object, "payments");
    TicketPayment payment;
    // The method has no default, unlike the amount: the print service compares it with "cash" to
    // decide on the drawer pulse.
    payment.method = requiredText(object, "method");
    payment.amountMinor = optionalInteger(object, "amount_minor").value_or(0);
    return payment;
}

Json TicketPayment::toJson() const
{
    Json object = Json::object();
    object["method"] = json::str(method);
    object["amount_minor"] = amountMinor;
    return object;
}

std::optional<QString> Ticket::invoiceLabel() const
{
    // A number made of blanks counts as none, and surrounding blanks are dropped: " F12 " gives
    // "Facture F12".
    if (!invoiceNumber || invoiceNumber->trimmed().isEmpty())
        return std::nullopt;
    return QStringLiteral("Facture ") + invoiceNumber->trimmed();
}

Ticket Ticket::fromJson(const Json& object)
{
    requireObject(object, "ticket");
    Ticket ticket;
    ticket.receiptIdentity = identityIfObject(object, "receipt_identity");
    ticket.portalQr = TicketPortalQr::fromJsonIfObject(object, "portal_qr");
    ticket.invoiceQr = TicketPortalQr::fromJsonIfObject(object, "invoice_qr");
    // Required because the print queue finds and updates a receipt's row by this value.
    ticket.saleUuid = requiredText(object, "sale_uuid");
    ticket.documentNumber = optionalText(object, "document_number").value_or(QString());
    ticket.invoiceNumber = optionalText(object, "invoice_number");
    ticket.storeName = optionalText(object, "store_name").value_or(QString());
    ticket.sellerName = optionalText(object, "seller_name").value_or(QString());
    const std::optional<MicroDateTime> completedAt = MicroDateTime::parse(requiredText(object, "completed_at"));
    // wrongKind must not return here, as the next line dereferences completedAt. A stored ticket
    // has no fallback date, unlike a sale response.
    if (!completedAt)
        wrongKind("completed_at");
    ticket.completedAt = *completedAt;
    ticket.items = recordsAt<TicketItem>(object, "items");
    ticket.vatBreakdown = recordsAt<TicketVatLine>(object, "vat_breakdown");
    ticket.payments = recordsAt<TicketPayment>(object, "payments");
    ticket.subtotalMinor = optionalInteger(object, "subtotal_minor").value_or(0);
    ticket.taxMinor = optionalInteger(object, "tax_minor").value_or(0);
    ticket.totalMinor = optionalInteger(object, "total_minor").value_or(0);
    ticket.changeMinor = optionalInteger(object, "change_minor").value_or(0);
    ticket.discountMinor = optionalInteger(object, "discount_minor").value_or(0);
    ticket.promoMinor = optionalInteger(object, "promo_minor").value_or(0);
    ticket.currency = optionalText(object, "currency").value_or(QStringLiteral("EUR"));
    ticket.loyalty = loyaltyIfObject(object, "loyalty");
    // Comes last because it needs all the figures read above. When it throws during a drain, the
    // queue row is set aside as unreadable.
    requireFittingTotals(ticket);
    return ticket;
}

Json Ticket::toJson() const
{
    Json object = Json::object();
    // Null stands for an absent part; identityIfObject and loyaltyIfObject read it back as absent.
    object["receipt_identity"] = receiptIdentity ? receiptIdentity->toJson() : Json(nullptr);
    object["portal_qr"] = portalQr ? portalQr->toJson() : Json(nullptr);
    object["invoice_qr"] = invoiceQr ? invoiceQr->toJson() : Json(nullptr);
    object["sale_uuid"] = json::str(saleUuid);
    object["document_number"] = json::str(documentNumber);
    object["invoice_number"] = ticketTextOrNull(invoiceNumber);
    object["store_name"] = json::str(storeName);
    object["seller_name"] = json::str(sellerName);
    object["completed_at"] = json::str(completedAt.toIsoString());
    object["items"] = ticketJsonList(items);
    object["vat_breakdown"] = ticketJsonList(vatBreakdown);
    object["payments"] = ticketJsonList(payments);
    object["subtotal_minor"] = subtotalMinor;
    object["tax_minor"] = taxMinor;
    object["total_minor"] = totalMinor;
    object["change_minor"] = changeMinor;
    object["discount_minor"] = discountMinor;
    object["promo_minor"] = promoMinor;
    object["currency"] = json::str(currency);
    object["loyalty"] = loyalty ? loyalty->toJson() : Json(nullptr);
    return object;
}

// The store and seller names come from the caller, not from the response, and now serves only when
// the response has no usable creation time.
Ticket Ticket::fromSaleResponse(const Json& response, const QDateTime& now, const QString& sellerName, const QString& storeName)
{
    requireObject(response, "response");
    const Json quote = optionalObject(response, "quote");
    const Json totals = optionalObject(response, "totals");
    const Json* invoice = member(response, "invoice");
    Ticket ticket;

    const Json lines = optionalList(quote, "lines");
    for (const Json& line : lines) {
        // Works on a copy, so missing members can be added under the names TicketItem::fromJson
        // reads while the original line stays as received for the tax pass below.
        Json copy = requireObject(line, "lines");
        if (!copy.contains("label"))
            copy["label"] = json::str(optionalText(line, "description").value_or(QString()));
        if (!copy.contains("quantity_millis"))
            copy["quantity_millis"] = exact::units(optionalNumber(line, "quantity").value_or(1.0), 3);
        ticket.items.append(TicketItem::fromJson(copy));
    }
    // The response names this list "tax_breakdown"; the stored ticket names it "vat_breakdown".
    ticket.vatBreakdown = recordsAt<TicketVatLine>(totals, "tax_breakdown");
    ticket.payments = recordsAt<TicketPayment>(response, "payments");
    ticket.changeMinor = optionalTruncated(response, "change_minor").value_or(0);

    // Only when the totals brought no breakdown is one built from the lines, its rates in order of
    // first appearance.
    if (ticket.vatBreakdown.isEmpty()) {
        // Summed per rate as a real, so that 21 and 21.0 are one rate.
        for (const Json& line : lines) {
            const Json* rate = member(line, "tax_rate");
            if (!rate)
                rate = member(line, "vat_rate");
            const Json* tax = member(line, "tax_minor");
            // A line without a numeric rate and tax is left out of the breakdown; the ticket's
            // total tax is read separately from the totals.
            if (!rate || !tax || !rate->is_number() || !tax->is_number())
                continue;
            const double rateValue = rate->get<double>();
            const qint64 taxValue = lineTaxOf(*tax);
            // Taxes of 100 at 21 and 50 at 21.0 meet in one entry of 150, since both rates are
            // compared as the same double.
            auto found = std::find_if(ticket.vatBreakdown.begin(), ticket.vatBreakdown.end(),
                                      [rateValue](const TicketVatLine& vat) { return vat.rate == rateValue; });
            if (found == ticket.vatBreakdown.end())
                ticket.vatBreakdown.append(TicketVatLine{rateValue, taxValue});
            else
                found->taxMinor = addedAmount(found->taxMinor, taxValue, "tax_minor");
        }
    }

    ticket.receiptIdentity = identityIfObject(response, "receipt_identity");
    ticket.portalQr = TicketPortalQr::fromJsonIfObject(response, "portal_qr");
    ticket.invoiceQr = TicketPortalQr::fromJsonIfObject(response, "invoice_qr");
    ticket.loyalty = loyaltyIfObject(response, "loyalty");

    ticket.saleUuid = requiredText(response, "sale_uuid");
    ticket.documentNumber = optionalText(response, "document_number").value_or(QString());
    // The invoice may be absent or null, and the ticket then simply has no invoice number.
    if (invoice && invoice->is_object())
        ticket.invoiceNumber = optionalText(*invoice, "document_number");

    const Json* createdAt = member(response, "created_at");
    std::optional<MicroDateTime> completedAt;
    // A created_at that is missing, not text or not parseable falls back to now in local time, so
    // a completed sale still gets a receipt.
    if (createdAt && createdAt->is_string())
        completedAt = MicroDateTime::parse(json::qstr(createdAt->get<std::string>()));
    ticket.completedAt = completedAt.value_or(MicroDateTime{now.toLocalTime(), 0});

    ticket.subtotalMinor = optionalInteger(totals, "subtotal_minor").value_or(0);
    ticket.taxMinor = optionalInteger(totals, "tax_minor").value_or(0);
    ticket.totalMinor = optionalInteger(totals, "total_minor").value_or(0);
    ticket.discountMinor = optionalTruncated(totals, "discount_minor").value_or(0);
    // A promotion total in the response wins, even when it is 0. Without one the items are summed:
    // 100 and 250 give 350.
    if (const std::optional<qint64> promo = optionalTruncated(totals, "promo_minor")) {
        ticket.promoMinor = *promo;
    } else {
        for (const TicketItem& item : ticket.items)
            ticket.promoMinor = addedAmount(ticket.promoMinor, item.promoMinor, "promo_minor");
    }
    ticket.currency = optionalText(response, "currency").value_or(QStringLiteral("EUR"));
    ticket.storeName = storeName;
    ticket.sellerName = sellerName;
    // Must follow the promotion total settled above, which it checks against the discount.
    requireFittingTotals(ticket);
    return ticket;
}
