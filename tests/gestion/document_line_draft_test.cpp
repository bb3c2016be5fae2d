/*
 * Checks the arithmetic behind the editor, from typed text to the totals shown. A LineDraft keeps
 * quantity, price and discount as the text in the fields, reads them as exact decimals and gives a
 * line amount in cents. The same draft produces the payload to save, and the tests hold the two to
 * the same amount. Tax rules supply the rates, and totals puts lines, rates and global discounts
 * together for the summary and the save bar. Text that does not read as a number counts as zero in
 * the amounts and is refused by name, so a typo cannot become another figure.
 */
#include "gestion/document_line_draft.h"
#include "core/utils/received_formats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace docedit;

namespace {

// Makes a line as the editor would and then overwrites its number fields with raw text. An empty
// type leaves line_type unset, and the line then counts as a service. That also shows in the
// payload: a type set here comes first, while the default one is written after section_position.
LineDraft typedLine(const char* type, const char* quantity, const char* price, const char* discount,
                    const char* description = "Pose")
{
    LineDraft line = LineDraft::make(QString::fromUtf8(description), std::nullopt);
    if (type[0] != '\0')
        line.data["line_type"] = type;
    line.quantity = QString::fromUtf8(quantity);
    line.price = QString::fromUtf8(price);
    line.discount = QString::fromUtf8(discount);
    return line;
}

// The three rules differ in how the rate is written, as a number or as text, and the 21 % one is
// not first. The tests can thus tell a choice by rate from a choice by position.
QList<Json> sampleRules()
{
    return {Json::parse(R"({"id":"r6","rate":6,"code":"BE6"})"), Json::parse(R"({"id":"r21","rate":"21.00","code":"BE21"})"),
            Json::parse(R"({"id":"r0","rate":0,"code":"EXP"})")};
}

// Comma and point both work as the decimal mark, and a space may separate thousands. The grouping
// has to be right, so 1 234,5 is read but 1 00 is refused. Exponents, units and a second comma
// make the whole text unreadable; no leading part of it is kept.
TEST(LineDraftNumber, ReadsTypedTexts)
{
    struct Case {
        const char* text;
        double expected;
    } cases[] = {{"1 234,5", 1234.5}, {"", 0},        {"abc", 0},  {" 12.5 ", 12.5}, {"-3", -3},
                 {"1,2,3", 0},        {".5", 0.5},    {"+7", 7},   {"12,", 12},      {"4,515", 4.515},
                 // What the kit's reader refuses reads as nothing, never as another number.
                 {"1e3", 0},          {"2E2", 0},     {"1e400", 0}, {"inf", 0},      {"NaN", 0},
                 {"12 h", 0},         {"1 00", 0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(LineDraft::number(QString::fromUtf8(c.text)), c.expected) << c.text;
        // No row holds a typed zero, so an expected 0 here means text that was refused. A row for
        // a real 0 would need a flag of its own, since number alone cannot tell the two apart.
        EXPECT_EQ(LineDraft::decimal(QString::fromUtf8(c.text)).has_value(), c.expected != 0) << c.text;
    }
}

TEST(LineDraft, MadeInTheEditor)
{
    // The product id is what makes this line a product; the one made below without an id is a
    // service. The price is written with two decimals and a comma, the way the field shows it.
    const LineDraft priced = LineDraft::make(QStringLiteral("Pose"), 12.5, QStringLiteral("p1"), QStringLiteral("r21"));
    EXPECT_EQ(priced.price, QStringLiteral("12,50"));
    EXPECT_EQ(priced.quantity, QStringLiteral("1"));
    EXPECT_EQ(priced.discount, QStringLiteral("0"));
    EXPECT_EQ(priced.type(), QStringLiteral("product"));
    EXPECT_EQ(LineDraft::make({}, 0.0).price, QStringLiteral("0,00"));
    // No space between the thousands in a field text, although a typed one is accepted.
    EXPECT_EQ(LineDraft::make({}, 1234.5).price, QStringLiteral("1234,50"));
    // A missing price leaves the field empty, while a price of 0.0 just above is written as 0,00.
    const LineDraft empty = LineDraft::make({}, std::nullopt);
    EXPECT_TRUE(empty.price.isEmpty());
    EXPECT_EQ(empty.type(), QStringLiteral("service"));
    EXPECT_FALSE(empty.hasContent());
    EXPECT_FALSE(empty.isFilled());
}

// The first row traces the rule: 2 at 10,00 less 10 % is 1800 cents. Halves round away from zero
// on the exact product, so 1,5 × 41,91 = 62,865 gives 6287. A discount above 100 is held at 100,
// in the amount and in the payload. A discount line is typed as a positive price and counted and
// sent as a negative one. Layout lines amount to 0 whatever their price field says.
TEST(LineDraft, AmountsFilledAndPayloads)
{
    struct Case {
        const char* type;
        const char* quantity;
        const char* price;
        const char* discount;
        const char* description;
        qint64 amount; // cents
        // Filled asks for more than readable numbers: a priced line also needs a description that
        // is not blank, a quantity other than zero and a price that is given and not negative. A
        // title needs its text, while a subtotal and a page break are filled without any.
        bool filled;
        // Null skips the payload check, for rows that are about the amount or the filled state.
        const char* payload; // without the stored fields
    } cases[] = {
        {"", "2", "10,00", "10", "Pose", 1800, true,
         R"({"section_position":null,"line_type":"service","description":"Pose","quantity":2.0,"unit_price_minor":1000,"discount_rate":10.0,"position":0})"},
        {"discount", "1", "5", "0", "Remise", -500, true,
         R"({"line_type":"discount","section_position":null,"description":"Remise","quantity":1,"unit_price_minor":-500,"discount_rate":0,"position":0})"},
        {"discount", "3", "5", "10", "Remise", -1350, true,
         R"({"line_type":"discount","section_position":null,"description":"Remise","quantity":1,"unit_price_minor":-500,"discount_rate":0,"position":0})"},
        {"", "1", "1 000,50", "0", "Pose", 100050, true, nullptr},
        // A typo in a number field: the line is not filled, nothing is read into it.
        {"", "1e3", "5", "0", "Pose", 0, false, nullptr},
        {"", "2", "5E1", "0", "Pose", 0, false, nullptr},
        {"", "2", "5", "1e1", "Pose", 1000, false, nullptr},
        {"", "1", "-5", "0", "Pose", -500, false, nullptr},
        {"", "0", "5", "0", "Pose", 0, false, nullptr},
        {"", "1", "5", "0", "  ", 500, false, nullptr},
        {"", "1", "", "0", "Pose", 0, false, nullptr},
        {"", "inf", "5", "0", "Pose", 0, false, nullptr},
        // The exact products, rounded once where doubles fall below the half.
        {"", "1,5", "41,91", "0", "Pose", 6287, true, nullptr},
        {"", "10", "8,11", "5", "Pose", 7705, true, nullptr},
        {"", "2,5", "0,09", "0", "Pose", 23, true, nullptr},
        {"", "3", "4,51", "0,5", "Pose", 1346, true,
         R"({"section_position":null,"line_type":"service","description":"Pose","quantity":3.0,"unit_price_minor":451,"discount_rate":0.5,"position":0})"},
        {"discount", "1", "2,67", "0", "Remise", -267, true, nullptr},
        // A price is sent in cents: a third decimal is refused, never shown one way and saved another.
        {"", "1", "4,515", "0", "Pose", 0, false, nullptr},
        {"", "10", "0,125", "0", "Pose", 0, false, nullptr},
        {"discount", "1", "2,675", "0", "Remise", 0, false, nullptr},
        {"", "2", "10", "150", "Pose", 0, true,
         R"({"section_position":null,"line_type":"service","description":"Pose","quantity":2.0,"unit_price_minor":1000,"discount_rate":100.0,"position":0})"},
        {"text", "2", "10", "0", "Note", 0, true, nullptr},
        {"title", "1", "", "0", " Lot 1 ", 0, true,
         R"({"line_type":"title","section_position":null,"description":"Lot 1","quantity":1,"unit_price_minor":0,"discount_rate":0,"tax_rule_uuid":null,"position":0})"},
        {"title", "1", "", "0", "", 0, false, nullptr},
        {"subtotal", "1", "", "0", "", 0, true, nullptr},
        {"page_break", "1", "", "0", "", 0, true, nullptr},
    };
    for (const Case& c : cases) {
        const LineDraft line = typedLine(c.type, c.quantity, c.price, c.discount, c.description);
        SCOPED_TRACE(std::string(c.type) + " " + c.quantity + " " + c.price + " " + c.discount);
        EXPECT_EQ(line.totalExcl(), c.amount);
        EXPECT_EQ(line.isFilled(), c.filled);
        if (c.payload) {
            // Both sides are written out by the same dump, so spacing in the literal does not
            // matter. The order of the keys does, and so does a quantity written 2.0 where another
            // row has 1.
            EXPECT_EQ(line.toPayload(0).dump(), Json::parse(c.payload).dump());
        }
    }
}

// Works out the amount twice, from the typed texts and from the payload, and wants the same cents.
// Many rows land exactly on half a cent, where the slightest inexactness would show: 1,5 × 451 is
// 676,5 and gives 677, and 7 × 5 less 10 % is 31,5 and gives 32.
TEST(LineDraft, TheAmountShownIsTheOneTheSavedLineGives)
{
    // The backend's line amount: quantity × unit_price_minor × (100 - discount_rate) / 100,
    // half away from zero, on what is sent.
    const auto savedAmount = [](const Json& payload) {
        // The readers return optionals that are dereferenced directly, so the payload has to carry
        // all three values as numbers.
        const exact::Decimal quantity = *exact::Decimal::fromJson(payload.at("quantity"));
        const exact::Decimal unit = *exact::Decimal::fromJson(payload.at("unit_price_minor"));
        const exact::Decimal off = *exact::Decimal::fromJson(payload.at("discount_rate"));
        const exact::Decimal hundred = exact::Decimal::of(100);
        // The division comes last and is where the rounding happens, so there is a single
        // rounding. The fallback of -1 is an amount that no row expects, which makes a failed
        // division show up as a mismatch.
        return (quantity * unit * (hundred - off)).dividedBy(hundred).value_or(-1);
    };
    const struct {
        const char* quantity;
        const char* price;
        const char* discount;
        qint64 amount;
    } cases[] = {
        {"10", "0,13", "0", 130},   {"1,5", "0,03", "0", 5},     {"2,5", "0,01", "0", 3},  {"3", "0,15", "50", 23},
        {"1,5", "4,51", "0", 677},  {"10", "8,11", "5", 7705},   {"7", "0,05", "10", 32},  {"0,5", "0,01", "0", 1},
        {"1 000", "1,01", "0", 101000}, {"2", "-0,25", "0", -50}, {"2,675", "1", "0", 268}, {"1", "0,01", "50", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " × " + c.price + " less " + c.discount);
        LineDraft line = typedLine("", c.quantity, c.price, c.discount);
        EXPECT_EQ(line.totalExcl(), c.amount);
        EXPECT_EQ(savedAmount(line.toPayload(0)), c.amount);
    }
    // A third decimal in the price: the form says so, naming the field.
    for (const char* price : {"0,125", "4,515", "0,001"}) {
        const LineDraft line = typedLine("", "10", price, "0");
        // The price is refused and the amount drops to 0. Rounding 0,125 instead would show one
        // price and save another.
        EXPECT_EQ(line.refusal(), QStringLiteral("Prix HT : au plus 2 décimales.")) << price;
        EXPECT_EQ(line.totalExcl(), 0) << price;
        EXPECT_EQ(line.priceCents(), 0) << price;
    }
    // Three digits are typed, but the last is a zero, so the value still fits in whole cents and
    // passes.
    EXPECT_EQ(typedLine("", "10", "0,100", "0").refusal(), std::nullopt);
}

TEST(LineDraft, StoredLineSendsItsFieldsBackInTheirOrder)
{
    // Section ids are compared with their type, so the text 7 and the number 7 are different
    // sections. The doubled number shows that the first match wins.
    const QList<Json> sections = {Json::parse(R"({"id":"7"})"), Json::parse(R"({"id":7})"), Json::parse(R"({"id":7})")};
    const Json stored = Json::parse(
        R"({"id":42,"line_type":"product","description":"Carrelage","quantity":2.5,"unit":"m²","unit_price_minor":1999,)"
        R"("discount_rate":null,"tax_rule_uuid":"r21","product_uuid":"p9","commercial_document_section_id":7,)"
        R"("metadata":{"is_option":"1"},"position":3})");
    // The stored cents become field text, 1999 as 19,99, and the null discount becomes 0. The
    // section is the number 7, which is first found at index 1.
    LineDraft line = LineDraft::fromStored(stored, sections);
    EXPECT_EQ(line.quantity, QStringLiteral("2,5"));
    EXPECT_EQ(line.price, QStringLiteral("19,99"));
    EXPECT_EQ(line.discount, QStringLiteral("0"));
    EXPECT_EQ(line.sectionIndex, 1);
    EXPECT_TRUE(line.isOption());
    EXPECT_TRUE(line.isFilled());
    // Fields that came from the backend go back in the places they had, including the id and the
    // unit, which the draft's number fields do not hold. Position is overwritten in place with the
    // argument 0, the null discount is sent as 0.0, and section_position, which the stored line
    // lacked, is added at the end. The option flag keeps its original form as text.
    EXPECT_EQ(json::dump(line.toPayload(0)),
              QByteArray(R"({"id":42,"line_type":"product","description":"Carrelage","quantity":2.5,"unit":"m²",)"
                         R"("unit_price_minor":1999,"discount_rate":0.0,"tax_rule_uuid":"r21","product_uuid":"p9",)"
                         R"("commercial_document_section_id":7,"metadata":{"is_option":"1"},"position":0,)"
                         R"("section_position":1})"));

    // A discount is stored as a negative price and edited as a positive one, so -500 opens as
    // 5,00. With no commercial_document_section_id, the section is taken from section_id.
    const LineDraft discount = LineDraft::fromStored(
        Json::parse(R"({"line_type":"discount","unit_price_minor":-500,"section_id":"7"})"), sections);
    EXPECT_EQ(discount.price, QStringLiteral("5,00"));
    EXPECT_EQ(discount.sectionIndex, 0);
    // A stored null price opens as 0,00, unlike the empty field of a new line without a price. A
    // section id that matches none of the list leaves the line without a section.
    const LineDraft bare = LineDraft::fromStored(Json::parse(R"({"unit_price_minor":null,"section_id":"8"})"), sections);
    EXPECT_EQ(bare.price, QStringLiteral("0,00"));
    EXPECT_EQ(bare.quantity, QStringLiteral("1"));
    EXPECT_FALSE(bare.sectionIndex.has_value());
    EXPECT_FALSE(bare.productUuid.has_value());
}

// Numbers and numeric texts lose their trailing zeros and get a comma, so the text 2.50 becomes
// 2,5. Null gives the fallback passed in, and a text that is no number is kept as it stands.
TEST(LineDraft, StoredNumbersStartTheFieldsWithTheDecimalComma)
{
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"12.5", "12,5"}, {R"("12.5")", "12,5"}, {R"("2.50")", "2,5"}, {"2", "2"},     {"2.0", "2"},
        {"0.005", "0,005"}, {"-1.5", "-1,5"},    {"null", "—"},        {R"("env.")", "env."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(docedit::fieldTextOf(Json::parse(c.value), QStringLiteral("—")), QString::fromUtf8(c.text)) << c.value;
    const LineDraft line = LineDraft::fromStored(Json::parse(R"({"quantity":"12.5","discount_rate":7.5,"unit_price_minor":450})"), {});
    EXPECT_EQ(line.quantity, QStringLiteral("12,5"));
    EXPECT_EQ(line.discount, QStringLiteral("7,5"));
    EXPECT_EQ(line.totalExcl(), 5203); // 12,5 × 4,50 € less 7,5 %: 52,03125 €
    EXPECT_EQ(docedit::amountFieldText(1250), QStringLiteral("12,50"));
    // The minus sign has to survive although the whole part is 0.
    EXPECT_EQ(docedit::amountFieldText(-5), QStringLiteral("-0,05"));
}

// The flag is accepted as true, as the number 1 and as the text 1. The word true as text does not
// count, nor does null.
TEST(LineDraft, OptionFlags)
{
    struct Case {
        const char* metadata;
        bool option;
    } cases[] = {{"true", true}, {"1", true}, {R"("1")", true}, {"false", false}, {"0", false},
                 {R"("true")", false}, {"null", false}};
    for (const Case& c : cases) {
        LineDraft line = LineDraft::make(QStringLiteral("x"), 1.0);
        line.data["metadata"] = Json::object({{"is_option", Json::parse(c.metadata)}});
        EXPECT_EQ(line.isOption(), c.option) << c.metadata;
    }
    LineDraft notObject = LineDraft::make(QStringLiteral("x"), 1.0);
    // Metadata may come as something other than an object. Looking up a key in it has to be
    // avoided, and the line is simply not an option.
    notObject.data["metadata"] = "is_option";
    EXPECT_FALSE(notObject.isOption());
}

// Rates in the rules use a decimal point, and the text 21,0 reads as 0 here, although the same
// text typed into a line's field would be read as 21. Spaces around the number are allowed, and a
// missing or null rate is 0.
TEST(TaxRules, RatesAndDefaultRule)
{
    struct Case {
        const char* rule;
        double rate;
    } cases[] = {{R"({"rate":21})", 21}, {R"({"rate":"21.00"})", 21}, {R"({"rate":"21,0"})", 0},
                 {R"({"rate":null})", 0}, {R"({})", 0},                {R"({"rate":" 6 "})", 6}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(rate(Json::parse(c.rule)), c.rate) << c.rule;
    EXPECT_DOUBLE_EQ(rate(Json()), 0);

    // The rule with a rate of 21 is chosen wherever it stands in the list. Ids come back as text,
    // so the number 2 below becomes the text 2.
    EXPECT_EQ(defaultTaxRule(sampleRules()), QStringLiteral("r21"));
    EXPECT_EQ(defaultTaxRule({Json::parse(R"({"id":1,"rate":12})"), Json::parse(R"({"id":2,"rate":21})")}),
              QStringLiteral("2"));
    // Neither rule reads as 21, because the comma makes the first one 0, so the first of the list
    // is taken and not the highest rate.
    EXPECT_EQ(defaultTaxRule({Json::parse(R"({"id":"a","rate":"21,0"})"), Json::parse(R"({"id":"b","rate":6})")}),
              QStringLiteral("a"));
    EXPECT_FALSE(defaultTaxRule({}).has_value());
    EXPECT_DOUBLE_EQ(rateOf(sampleRules(), QStringLiteral("r6")), 6);
    // An unknown id and a missing one both give a rate of 0, so such a line bears no VAT and
    // causes no error.
    EXPECT_DOUBLE_EQ(rateOf(sampleRules(), QStringLiteral("zz")), 0);
    EXPECT_DOUBLE_EQ(rateOf(sampleRules(), std::nullopt), 0);
}

// The client's codes narrow the choice, but the rule already on the line stays on offer: r0
// remains beside r6, so opening a line does not drop its rule. A billing object takes the place of
// the top-level codes even when it is empty. If the codes are missing, empty, not a list or match
// nothing, the full list is offered, so there is still something to choose.
TEST(TaxRules, OfferedByTheClientsBillingCodes)
{
    // Joins the ids in the order returned, so the rows also check that the rules keep their own
    // order.
    const auto ids = [](const QList<Json>& rules) {
        QStringList out;
        for (const Json& rule : rules)
            out << json::text(rule, "id");
        return out.join(u',');
    };
    LineDraft line = LineDraft::make(QStringLiteral("x"), 1.0, std::nullopt, QStringLiteral("r0"));
    const LineDraft unruled = LineDraft::make(QStringLiteral("x"), 1.0);
    struct Case {
        const char* client;
        const LineDraft* line;
        const char* expected;
    } cases[] = {
        {R"({"billing":{"allowed_vat_rule_codes":["BE6"]}})", &line, "r6,r0"},
        {R"({"billing":{"allowed_vat_rule_codes":["BE6"]}})", &unruled, "r6"},
        {R"({"allowed_vat_rule_codes":["BE21"]})", &unruled, "r21"},
        {R"({"billing":{},"allowed_vat_rule_codes":["BE21"]})", &unruled, "r6,r21,r0"},
        {R"({"billing":{"allowed_vat_rule_codes":[]}})", &unruled, "r6,r21,r0"},
        {R"({"billing":{"allowed_vat_rule_codes":"BE6"}})", &unruled, "r6,r21,r0"},
        {R"({"billing":{"allowed_vat_rule_codes":["XX"]}})", &unruled, "r6,r21,r0"},
        {"null", &unruled, "r6,r21,r0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(taxRulesFor(sampleRules(), Json::parse(c.client), *c.line)), QString::fromUtf8(c.expected))
            << c.client;
}

// The order of the steps decides the cents. Line amounts are rounded and summed, the global rate
// and the fixed amount come off together, and VAT is worked out on the rest, rate by rate. In the
// screenshots row, 270,00 and 437,63 make 707,63; 5 % is 35,38, which leaves 672,25, and 6 % of
// that is 40,335, shown as 40,34. VAT on the unrounded 672,2485 would give 40,33.
TEST(DocumentTotals, TotalsSubtotalsAndSaveBar)
{
    const QList<Json> rules = {Json::parse(R"({"id":"r21","rate":21})"), Json::parse(R"({"id":"r6","rate":6})")};
    // Holds the rules by reference, so the list has to outlive the lookup.
    const RateLookup lookup = [&rules](const std::optional<QString>& id) { return rateOf(rules, id); };
    const auto priced = [](const char* type, const char* price, const char* rule) {
        LineDraft line = typedLine(type, "1", price, "0");
        line.taxRuleId = QString::fromUtf8(rule);
        return line;
    };
    const auto ruled = [](const char* quantity, const char* price, const char* discount, const char* rule) {
        LineDraft line = typedLine("", quantity, price, discount);
        line.taxRuleId = QString::fromUtf8(rule);
        return line;
    };
    // An option of 1000 in the first row must leave the totals alone: 100 less 10 % less 20 is
    // 70,00.
    LineDraft option = priced("", "1000", "r21");
    option.data["metadata"] = {{"is_option", true}};

    // The global discounts stop at zero: 100 less 50 % less 80 gives 0,00. They are not applied to
    // a net that is already negative, so 50 less 80 stays at -30,00 with its negative VAT.
    struct Case {
        const char* name;
        QList<LineDraft> lines;
        const char* globalRate;
        const char* globalFixed;
        const char* excl;
        const char* vat;
        const char* incl;
    } cases[] = {
        {"global discount", {priced("", "100", "r21"), option}, "10", "20", "70,00\u00a0€", "14,70\u00a0€", "84,70\u00a0€"},
        {"negative net", {priced("", "50", "r21"), priced("discount", "80", "r21")}, "10", "5", "-30,00\u00a0€", "-6,30\u00a0€",
         "-36,30\u00a0€"},
        {"layout only", {priced("title", "", ""), priced("text", "9", ""), priced("subtotal", "", ""),
                         priced("page_break", "", "")}, "10", "5", "0,00\u00a0€", "0,00\u00a0€", "0,00\u00a0€"},
        {"discount over net", {priced("", "100", "r6")}, "50", "80", "0,00\u00a0€", "0,00\u00a0€", "0,00\u00a0€"},
        {"comma rate", {priced("", "200", "r6")}, "12,5", "", "175,00\u00a0€", "10,50\u00a0€", "185,50\u00a0€"},
        // Half cents: each rounded once on the exact value, the totals the sums of what shows.
        {"half-cent VAT", {priced("", "21,50", "r21")}, "", "", "21,50\u00a0€", "4,52\u00a0€", "26,02\u00a0€"},
        {"the quote of the screenshots", {ruled("6", "45", "0", "r6"), ruled("12.5", "38,90", "10", "r6")}, "5", "",
         "672,25\u00a0€", "40,34\u00a0€", "712,59\u00a0€"},
        {"VAT rate by rate", {priced("", "1,50", "r21"), priced("", "1,50", "r6"), priced("", "0,05", "r21"), priced("", "0,05", "r21")},
         "", "", "3,10\u00a0€", "0,43\u00a0€", "3,53\u00a0€"},
        {"fixed and rate share", {ruled("3", "0,35", "0", "r21")}, "1", "0,005", "1,03\u00a0€", "0,22\u00a0€", "1,25\u00a0€"},
        // The sandbox's own table (documents.test.mjs) works these out by the same rules.
        {"each line to the cent", {ruled("1,5", "0,03", "0", "r21"), ruled("1,5", "0,03", "0", "r21")}, "", "", "0,10\u00a0€",
         "0,02\u00a0€", "0,12\u00a0€"},
        {"two rates, each rounded once", {ruled("1,5", "7,01", "0", "r21"), ruled("3", "3,33", "0", "r6"), ruled("0,5", "0,01", "0", "r6")},
         "5", "", "19,49\u00a0€", "2,67\u00a0€", "22,16\u00a0€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Totals t = totals(c.lines, lookup, globalValue(QString::fromUtf8(c.globalRate)),
                                globalValue(QString::fromUtf8(c.globalFixed)));
        EXPECT_EQ(figures::amount(t.excl), QString::fromUtf8(c.excl));
        EXPECT_EQ(figures::amount(t.vat), QString::fromUtf8(c.vat));
        EXPECT_EQ(figures::amount(t.incl), QString::fromUtf8(c.incl));
        // The total is the exact sum of the two figures above it, so the rounded amounts shown
        // always add up.
        EXPECT_EQ(t.incl, t.excl + t.vat);
        // The preview is given the raw texts of the global fields and reads them itself, and has
        // to arrive at the same total as the summary.
        const qint64 preview =
            previewTotal(c.lines, rules, QString::fromUtf8(c.globalRate), QString::fromUtf8(c.globalFixed));
        EXPECT_EQ(saveBarText(preview), QStringLiteral("Brouillon · ") + QString::fromUtf8(c.incl) + QStringLiteral(" TVAC"));
    }

    // A global rate that is no typed number takes nothing off (the form
    // refuses it before a save); a rate given as infinite or not a number
    // takes the whole net.
    const QList<LineDraft> hundred = {priced("", "100", "r21")};
    for (const char* text : {"inf", "nan", "1e1"}) {
        EXPECT_EQ(previewTotal(hundred, rules, QString::fromUtf8(text), {}), 12100) << text;
        EXPECT_EQ(totals(hundred, lookup, globalValue(QString::fromUtf8(text)), 0).incl, 12100) << text;
    }
    // These values go straight to totals. Typed as text they would have passed through
    // globalValue, which turns them into zero.
    EXPECT_EQ(totals(hundred, lookup, INFINITY, 0).incl, 0);
    EXPECT_EQ(totals(hundred, lookup, NAN, 0).incl, 0);
}

// Only text that is there and cannot be read is refused. Empty number fields pass, although such a
// line is not filled, and title and text lines are not checked because their numbers are not used.
// A price has two ways to fail, with a message for each: not a number, or more than two decimals.
TEST(LineDraft, ATypoInANumberFieldIsRefusedNamingTheField)
{
    struct Case {
        const char* type;
        const char* quantity;
        const char* price;
        const char* discount;
        const char* refusal; // null: none
    } cases[] = {
        {"", "1e3", "5", "0", "Qté : nombre attendu."},
        {"", "2", "12 €", "0", "Prix HT : nombre attendu."},
        {"", "2", "5", "10 %", "Remise % : nombre attendu."},
        {"", "1 000", "4,51", "", nullptr},
        {"", "1 000", "4,515", "", "Prix HT : au plus 2 décimales."},
        {"", "", "", "", nullptr},
        {"title", "1e3", "x", "0", nullptr},
        {"text", "1e3", "x", "0", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QString> refusal = typedLine(c.type, c.quantity, c.price, c.discount).refusal();
        SCOPED_TRACE(std::string(c.type) + " " + c.quantity + " " + c.price + " " + c.discount);
        // The null case is compared apart, because fromUtf8 turns a null pointer into an empty
        // string, which is not the same as an optional without a value.
        if (c.refusal)
            EXPECT_EQ(refusal, QString::fromUtf8(c.refusal));
        else
            EXPECT_FALSE(refusal.has_value());
    }
}

// The result is keyed by the index of the subtotal line, and the running sum starts again at zero
// after each one. Index 3 gets 2 × 10 = 2000, as the title adds nothing and the option is left
// out. Index 4 follows directly and gets 0, and index 6 gets the 500 of the single line before it.
TEST(DocumentTotals, SubtotalsRunBetweenSubtotalLines)
{
    LineDraft option = typedLine("", "1", "1000", "0");
    option.data["metadata"] = {{"is_option", 1}};
    const QList<LineDraft> lines = {typedLine("title", "1", "", "0", "Lot"), typedLine("", "2", "10", "0"),
                                    option,                                 typedLine("subtotal", "1", "", "0", ""),
                                    typedLine("subtotal", "1", "", "0", ""), typedLine("", "1", "5", "0"),
                                    typedLine("subtotal", "1", "", "0", "")};
    const QHash<int, qint64> amounts = subtotals(lines);
    // QHash's value returns 0 for a key that is missing, so the 0 expected at index 4 would prove
    // little without this count.
    EXPECT_EQ(amounts.size(), 3);
    EXPECT_EQ(amounts.value(3), 2000);
    EXPECT_EQ(amounts.value(4), 0);
    EXPECT_EQ(amounts.value(6), 500);
}

// Halves round away from zero on the decimal value as written, not on the double: 1.005 is stored
// slightly below the half and still gives 101. Infinities, NaN and amounts too large for a qint64
// give 0, since converting them directly to an integer is undefined in C++.
TEST(DocumentTotals, NonFiniteAmountsShowAsZero)
{
    struct Case {
        double euros;
        qint64 cents;
    } cases[] = {{84.7, 8470}, {0.005, 1}, {-0.005, -1}, {4.515, 452}, {1.005, 101}, {INFINITY, 0}, {-INFINITY, 0}, {NAN, 0}, {1e300, 0}, {-0.0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(cents(c.euros), c.cents) << c.euros;
    // The exponent makes the quantity unreadable, so the amount shows as zero and no infinity gets
    // into the figures.
    const LineDraft huge = typedLine("", "1e400", "5", "0");
    EXPECT_EQ(figures::amount(huge.totalExcl()), QStringLiteral("0,00\u00a0€"));
}

} // namespace
