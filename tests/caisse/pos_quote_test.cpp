/*
 * Pins down how the till reads the server's pricing and sale answers, and what it sends to ask for
 * a quote. Parsing is lenient about absent fields, which take defaults, and strict about present
 * ones of the wrong type, which throw FormatException. In the other direction, a cart's integer
 * quantities and discounts become the decimal numbers of the request.
 */
#include "caisse/services/sales/cart.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "core/utils/exceptions.h"

#include <gtest/gtest.h>

TEST(CaisseQuote, ReadsTheServersPricing)
{
    // The uuid alone is enough for a valid quote: missing amounts read as 0 and missing lists as
    // empty.
    const PosQuote bare = PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q-1"})"));
    EXPECT_EQ(bare.quoteUuid, "q-1");
    EXPECT_EQ(bare.totals.totalMinor, 0);
    EXPECT_EQ(bare.totals.subtotalMinor, 0);
    EXPECT_TRUE(bare.totals.taxBreakdown.isEmpty());
    EXPECT_TRUE(bare.lines.isEmpty());
    EXPECT_TRUE(bare.promotions.isEmpty());

    const PosQuote quote = PosQuote::fromJson(Json::parse(R"({
        "quote_uuid": "q-2", "version": "3", "currency": "EUR",
        "totals": {"subtotal_minor": 1000, "discount_minor": 100, "tax_minor": 51, "total_minor": 900, "promo_minor": 60,
                   "tax_breakdown": [{"rate": 6, "tax_minor": 51}, {"vat_rate": 21, "rate": 6, "tax_minor": 0}, {}]},
        "lines": [{"product_uuid": "p-1", "description": "Pain", "quantity": 0.75, "line_ttc_minor": 300,
                   "promo_minor": 60, "promo_label": "-20 %", "reference": "P1", "unit_ht_minor": 400,
                   "line_ht_minor": 283, "tax_minor": 17, "free_qty": 0, "vat_rate": 6.0},
                  {"product_uuid": "p-2"}],
        "promotions": [{"uuid": "pr-1", "label": "Pain -20 %", "discount_minor": 60, "free_qty": 0}]})"));
    EXPECT_EQ(quote.totals.totalMinor, 900);
    EXPECT_EQ(quote.totals.promoMinor, 60);
    ASSERT_EQ(quote.totals.taxBreakdown.size(), 3);
    EXPECT_EQ(quote.totals.taxBreakdown[0].rate, 6.0);
    // When an entry has both keys, vat_rate wins over rate: 21 here, not 6. With only rate it is
    // used, and with neither the rate is 0.
    EXPECT_EQ(quote.totals.taxBreakdown[1].rate, 21.0);
    EXPECT_EQ(quote.totals.taxBreakdown[2].rate, 0.0);
    ASSERT_EQ(quote.lines.size(), 2);
    EXPECT_EQ(quote.lines[0].quantity, 0.75);
    EXPECT_EQ(quote.lines[0].promoLabel, "-20 %");
    // A line needs only its product_uuid: the quantity then defaults to 1, not 0, and the absent
    // promotion label stays distinct from an empty one.
    EXPECT_EQ(quote.lines[1].quantity, 1.0);
    EXPECT_EQ(quote.lines[1].description, "");
    EXPECT_EQ(quote.lines[1].promoLabel, std::nullopt);
    ASSERT_EQ(quote.promotions.size(), 1);
    EXPECT_EQ(quote.promotions[0].label, "Pain -20 %");
    EXPECT_EQ(quote.promotions[0].discountMinor, 60);
}

TEST(CaisseQuote, IllTypedAnswersFail)
{
    // Each text breaks one rule. Amounts must be JSON integers, so 12.0 is refused just like 12.5,
    // and free_qty follows the same rule although quantity accepts decimals.
    const char* refused[] = {
        R"({})",
        R"({"quote_uuid": 12})",
        R"({"quote_uuid": "q", "version": 3})",
        R"({"quote_uuid": "q", "currency": ["EUR"]})",
        R"({"quote_uuid": "q", "totals": {"total_minor": 12.5}})",
        R"({"quote_uuid": "q", "totals": {"total_minor": 12.0}})",
        R"({"quote_uuid": "q", "totals": []})",
        R"({"quote_uuid": "q", "totals": {"tax_breakdown": [6]}})",
        R"({"quote_uuid": "q", "lines": ["p-1"]})",
        R"({"quote_uuid": "q", "lines": [{"description": "no uuid"}]})",
        R"({"quote_uuid": "q", "lines": [{"product_uuid": "p", "free_qty": 0.5}]})",
        R"({"quote_uuid": "q", "lines": [{"product_uuid": "p", "reference": 5}]})",
        R"({"quote_uuid": "q", "promotions": [{"uuid": 5}]})",
        R"([])",
    };
    for (const char* text : refused)
        EXPECT_THROW(PosQuote::fromJson(Json::parse(text)), FormatException) << text;
}

TEST(CaisseQuote, SaleResults)
{
    const SaleResult done = SaleResult::fromJson(Json::parse(
        R"({"sale_uuid":"s-1","state":"completed","response":{"document_number":"T-0042","quote":{"lines":[]}}})"));
    EXPECT_TRUE(done.isCompleted());
    EXPECT_FALSE(done.isPending());
    EXPECT_EQ(done.documentNumber, "T-0042");
    EXPECT_EQ(done.response["quote"], Json::parse(R"({"lines":[]})"));

    // A response that is not an object is replaced by an empty one, exactly as if it were absent,
    // so callers can look up keys in it without checking its type.
    for (const char* text : {R"({"sale_uuid":"s-2","state":"pending","response":["not","an object"]})",
                             R"({"sale_uuid":"s-2","state":"pending"})"}) {
        const SaleResult pending = SaleResult::fromJson(Json::parse(text));
        EXPECT_TRUE(pending.isPending());
        EXPECT_FALSE(pending.isCompleted());
        EXPECT_EQ(pending.response, Json::object());
        EXPECT_EQ(pending.documentNumber, std::nullopt);
    }

    // A third state is neither completed nor pending, so callers must not take one test as the
    // negation of the other.
    const SaleResult refused = SaleResult::fromJson(Json::parse(R"({"sale_uuid":"s-3","state":"refused","error":"Carte refusée."})"));
    EXPECT_FALSE(refused.isCompleted());
    EXPECT_FALSE(refused.isPending());
    EXPECT_EQ(refused.error, "Carte refusée.");

    // The uuid is required, and state and document_number must be strings when present; a wrong
    // type inside response also fails.
    for (const char* text : {R"({"state":"completed"})", R"({"sale_uuid":"s","state":1})",
                             R"({"sale_uuid":"s","state":"completed","response":{"document_number":42}})"})
        EXPECT_THROW(SaleResult::fromJson(Json::parse(text)), FormatException) << text;
}

TEST(CaisseQuote, RequestLinesOfACart)
{
    Product bread;
    bread.uuid = QStringLiteral("p-1");
    bread.unitTtcMinor = bread.unitHtMinor = 120;
    Product cheese = bread;
    cheese.uuid = QStringLiteral("p-2");
    // Quantities are in thousandths and discounts in hundredths of a percent: 250 is sent as 0.25
    // and 1250 as 12.5. The bread has no discount, so its line leaves the key out.
    const Cart cart(QStringLiteral("c"), QStringLiteral("s"), {.lines = {CartLine(bread, 1000), CartLine(cheese, 250, 1250)}});
    // The comparison is made on the text, so the order of the keys and the decimal form of 1.0
    // count as well.
    EXPECT_EQ(json::dump(quoteRequestLines(cart)),
              R"([{"product_uuid":"p-1","quantity":1.0},{"product_uuid":"p-2","quantity":0.25,"discount_rate":12.5}])");
    EXPECT_EQ(quoteRequestLines(Cart::empty(QStringLiteral("s"))), Json::array());
}
