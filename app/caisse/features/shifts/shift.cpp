/*
 * Reads the server's JSON for cash shifts and their reports into plain structs. Shift and
 * ShiftReport are the two roots; they read their lists and nested blocks through the smaller
 * types' own fromJson. Identifiers and key amounts go through the required readers, most other
 * counters fall back to 0, and figures whose absence has a meaning stay optional. Some fields are
 * read and dropped, so they pass through the same readers without being stored.
 */
#include "caisse/features/shifts/shift.h"

#include "caisse/services/json_fields.h"

using namespace caisse_json;

namespace {

// Makes an absent figure 0, for totals where nothing recorded and zero can be shown alike. Where
// the two differ, the code calls optionalTruncated directly.
qint64 shiftNumber(const Json& object, const char* key) { return optionalTruncated(object, key).value_or(0); }

} // namespace

// Unlike the other readers here, this one accepts a value that is no object, such as null, and
// answers with none.
std::optional<CashdroTotals> CashdroTotals::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    CashdroTotals read;
    // These four stay optional so that an absent count is not taken for a counted zero; the flows
    // below default to 0.
    read.openingMinor = optionalTruncated(value, "opening_minor");
    read.expectedMinor = optionalTruncated(value, "expected_minor");
    read.countedMinor = optionalTruncated(value, "counted_minor");
    read.varianceMinor = optionalTruncated(value, "variance_minor");
    read.salesMinor = shiftNumber(value, "sales_minor");
    read.ordersMinor = shiftNumber(value, "orders_minor");
    read.refundsMinor = shiftNumber(value, "refunds_minor");
    read.inMinor = shiftNumber(value, "in_minor");
    read.outMinor = shiftNumber(value, "out_minor");
    return read;
}

// Reads one entry of a shift's movements. The id, type and amount are required; a missing reason
// becomes empty and a missing source counts as "drawer".
CashMovement CashMovement::fromJson(const Json& object)
{
    requireObject(object, "movements");
    CashMovement read;
    read.id = requiredText(object, "id");
    read.type = requiredText(object, "type");
    read.amountMinor = requiredInteger(object, "amount_minor");
    read.reason = optionalText(object, "reason").value_or(QString());
    read.source = optionalText(object, "source").value_or(QStringLiteral("drawer"));
    (void)optionalText(object, "actor_email");
    (void)optionalText(object, "created_at");
    return read;
}

// Reads one shift with its movements. The opening fund is required, while the cash totals fall
// back to 0 when absent.
Shift Shift::fromJson(const Json& object)
{
    requireObject(object, "shift");
    Shift read;
    read.id = requiredText(object, "id");
    (void)requiredText(object, "store_uuid");
    (void)optionalText(object, "store_name");
    (void)requiredText(object, "till_uuid");
    read.tillName = optionalText(object, "till_name").value_or(QString());
    (void)optionalText(object, "currency");
    read.openingFundMinor = requiredInteger(object, "opening_fund_minor");
    read.cashInMinor = optionalInteger(object, "cash_in_minor").value_or(0);
    read.cashOutMinor = optionalInteger(object, "cash_out_minor").value_or(0);
    read.expectedCashMinor = optionalInteger(object, "expected_cash_minor").value_or(0);
    // The opener, the closing time and the variance stay optional, so a caller can tell an absent
    // value from an empty text or a zero.
    read.openedByEmail = optionalText(object, "opened_by_email");
    read.closedAt = optionalText(object, "closed_at");
    (void)optionalInteger(object, "counted_minor");
    read.varianceMinor = optionalInteger(object, "variance_minor");
    (void)optionalText(object, "close_note");
    read.movements = recordsAt<CashMovement>(object, "movements");
    // Two cases leave cashdro empty: no such member, and a member that is no object.
    if (const Json* cashdro = member(object, "cashdro"))
        read.cashdro = CashdroTotals::fromJson(*cashdro);
    return read;
}

PaymentTotals PaymentTotals::fromJson(const Json& object)
{
    requireObject(object, "payments");
    PaymentTotals read;
    read.method = requiredText(object, "method");
    // Only the net amount is kept per method; the sales and refund parts are read but not stored.
    read.netMinor = shiftNumber(object, "net_minor");
    (void)optionalTruncated(object, "sales_minor");
    (void)optionalTruncated(object, "refunds_minor");
    return read;
}

VatTotals VatTotals::fromJson(const Json& object)
{
    requireObject(object, "vat");
    VatTotals read;
    // The rate stays optional: a missing rate must not be mistaken for a rate of 0, whereas
    // missing amounts can count as 0.
    read.vatRate = optionalNumber(object, "vat_rate");
    read.htMinor = shiftNumber(object, "ht_minor");
    read.taxMinor = shiftNumber(object, "tax_minor");
    return read;
}

// A missing label becomes an empty text and missing figures 0, so a promotion is not refused for
// lacking them.
PromotionTotals PromotionTotals::fromJson(const Json& object)
{
    requireObject(object, "promotions");
    PromotionTotals read;
    read.label = optionalText(object, "label").value_or(QString());
    read.discountMinor = shiftNumber(object, "discount_minor");
    read.count = shiftNumber(object, "count");
    (void)optionalTruncated(object, "free_qty");
    return read;
}

// Reads a whole report. The kind sits beside the "report" object and defaults to "X"; all other
// figures come from inside that object, block by block.
ShiftReport ShiftReport::fromJson(const Json& data)
{
    requireObject(data, "data");
    ShiftReport read;
    read.kind = optionalText(data, "kind").value_or(QStringLiteral("X"));
    const Json report = optionalObject(data, "report");

    const Json sales = optionalObject(report, "sales");
    // This block and the similar ones below are filled by position, not by name. The values must
    // follow the order of the struct's fields: swapping two numbers would still compile and would
    // mix up the totals.
    read.sales = {shiftNumber(sales, "count"), shiftNumber(sales, "total_minor"), shiftNumber(sales, "discount_minor"),
                  shiftNumber(sales, "promo_minor")};
    const Json returns = optionalObject(report, "returns");
    read.returns = {shiftNumber(returns, "count"), shiftNumber(returns, "total_minor"), shiftNumber(returns, "promo_minor")};
    read.netMinor = shiftNumber(report, "net_minor");

    const Json cash = optionalObject(report, "cash");
    // Seven plain figures come first, then two optional ones: the counted amount and the variance
    // stay empty when absent, so a missing count does not look like an empty drawer.
    read.cash = {shiftNumber(cash, "opening_fund_minor"),
                 shiftNumber(cash, "sales_minor"),
                 shiftNumber(cash, "orders_minor"),
                 shiftNumber(cash, "refunds_minor"),
                 shiftNumber(cash, "in_minor"),
                 shiftNumber(cash, "out_minor"),
                 shiftNumber(cash, "expected_minor"),
                 optionalTruncated(cash, "counted_minor"),
                 optionalTruncated(cash, "variance_minor")};

    const Json orders = optionalObject(report, "orders");
    read.orders = {shiftNumber(orders, "deposits_minor"), shiftNumber(orders, "balances_minor"),
                   shiftNumber(orders, "refunds_minor")};
    const Json unconfirmed = optionalObject(report, "unconfirmed");
    // The unconfirmed sales and returns are kept apart and are not added to the totals above.
    read.unconfirmed = {shiftNumber(unconfirmed, "sales"), shiftNumber(unconfirmed, "returns")};

    // Each list is read record by record through the fromJson of its type.
    read.payments = recordsAt<PaymentTotals>(report, "payments");
    read.vat = recordsAt<VatTotals>(report, "vat");
    read.promotions = recordsAt<PromotionTotals>(report, "promotions");
    // As in Shift, the block is optional and stays empty when it is missing or no object.
    if (const Json* cashdro = member(report, "cashdro"))
        read.cashdro = CashdroTotals::fromJson(*cashdro);
    return read;
}
