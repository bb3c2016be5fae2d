/*
 * Turns the JSON answers for a priced cart and a submitted sale into plain structs, and a cart
 * into the lines a quote request carries. Each reader first checks that it was given an object,
 * then copies key by key. PosQuote::fromJson is the entry for a quote and hands the nested parts
 * to the other readers, so one bad value deep inside a line fails the whole quote. Optional keys
 * without a value fall back to zero, one or empty text.
 */
#include "caisse/features/sales/presentation/sale/pos_quote.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/sales/cart.h"

using namespace caisse_json;

QuoteVatLine QuoteVatLine::fromJson(const Json& object)
{
    requireObject(object, "tax_breakdown");
    QuoteVatLine read;
    const std::optional<double> vatRate = optionalNumber(object, "vat_rate");
    const std::optional<double> rate = optionalNumber(object, "rate");
    // Both keys are read before choosing, so each has its kind checked even when the other wins.
    // vat_rate wins whenever it is present, zero included: vat_rate 0 with rate 21 gives 0, and
    // neither gives 0.
    read.rate = vatRate ? *vatRate : rate.value_or(0.0);
    read.taxMinor = optionalInteger(object, "tax_minor").value_or(0);
    return read;
}

QuoteTotals QuoteTotals::fromJson(const Json& object)
{
    requireObject(object, "totals");
    QuoteTotals read;
    read.subtotalMinor = optionalInteger(object, "subtotal_minor").value_or(0);
    read.discountMinor = optionalInteger(object, "discount_minor").value_or(0);
    read.taxMinor = optionalInteger(object, "tax_minor").value_or(0);
    read.totalMinor = optionalInteger(object, "total_minor").value_or(0);
    read.promoMinor = optionalInteger(object, "promo_minor").value_or(0);
    read.taxBreakdown = recordsAt<QuoteVatLine>(object, "tax_breakdown");
    return read;
}

QuoteLine QuoteLine::fromJson(const Json& object)
{
    requireObject(object, "lines");
    QuoteLine read;
    read.productUuid = requiredText(object, "product_uuid");
    read.description = optionalText(object, "description").value_or(QString());
    // A line without a quantity counts as one unit, not zero.
    read.quantity = optionalNumber(object, "quantity").value_or(1.0);
    read.lineTtcMinor = optionalInteger(object, "line_ttc_minor").value_or(0);
    read.promoMinor = optionalInteger(object, "promo_minor").value_or(0);
    read.promoLabel = optionalText(object, "promo_label");
    // Not kept, but held to their kinds all the same.
    (void)optionalText(object, "reference");
    for (const char* key : {"unit_ht_minor", "line_ht_minor", "tax_minor", "free_qty"})
        (void)optionalInteger(object, key);
    (void)optionalNumber(object, "vat_rate");
    return read;
}

QuotePromotion QuotePromotion::fromJson(const Json& object)
{
    requireObject(object, "promotions");
    QuotePromotion read;
    read.label = optionalText(object, "label").value_or(QString());
    read.discountMinor = optionalInteger(object, "discount_minor").value_or(0);
    (void)optionalText(object, "uuid");
    (void)optionalInteger(object, "free_qty");
    return read;
}

PosQuote PosQuote::fromJson(const Json& data)
{
    requireObject(data, "data");
    PosQuote read;
    read.quoteUuid = requiredText(data, "quote_uuid");
    (void)optionalText(data, "version");
    (void)optionalText(data, "currency");
    read.totals = QuoteTotals::fromJson(optionalObject(data, "totals"));
    read.lines = recordsAt<QuoteLine>(data, "lines");
    read.promotions = recordsAt<QuotePromotion>(data, "promotions");
    return read;
}

SaleResult SaleResult::fromJson(const Json& data)
{
    requireObject(data, "data");
    SaleResult read;
    read.saleUuid = requiredText(data, "sale_uuid");
    read.state = requiredText(data, "state");
    read.error = optionalText(data, "error");
    const Json* response = member(data, "response");
    // A response that is absent or not an object is passed over: the empty object stays and there
    // is no document number. Inside an object, document_number is still held to being text.
    if (response && response->is_object()) {
        read.response = *response;
        read.documentNumber = optionalText(*response, "document_number");
    }
    return read;
}

Json quoteRequestLines(const Cart& cart)
{
    Json lines = Json::array();
    for (const CartLine& line : cart.lines()) {
        Json entry = Json::object();
        entry["product_uuid"] = json::str(line.product().uuid);
        // Quantities are whole thousandths in the cart, so 1500 goes out as 1.5.
        entry["quantity"] = double(line.quantityMillis()) / 1000.0;
        // The rate goes out in percent: 1250 basis points become 12.5. A line without discount
        // leaves the key out instead of sending 0.
        if (line.discountBasisPoints() > 0)
            entry["discount_rate"] = double(line.discountBasisPoints()) / 100.0;
        lines.push_back(entry);
    }
    return lines;
}
