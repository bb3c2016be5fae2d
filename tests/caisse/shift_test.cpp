/*
 * Checks how amounts are written and read, how a till session is parsed, and which rows a session
 * report prints. JSON literals go through Shift::fromJson or ShiftReport::fromJson, and the parsed
 * values then feed shiftSummary or the functions that build PrintRow lists for paper and screen.
 * Amounts travel as whole cents until they are formatted, so the expected texts can be worked out
 * by hand from the JSON. The tests share no mutable state and can run in any order.
 */
#include "caisse/features/shifts/shift.h"
#include "caisse/features/shifts/shift_format.h"
#include "caisse/features/shifts/shift_report_lines.h"
#include "core/utils/exceptions.h"
#include "core/utils/typed_number.h"

#include <gtest/gtest.h>

namespace {

// Builds a new object on each call, so a test may add or erase keys without affecting another. It
// has no closed_at, which is what makes the parsed session count as open.
Json openShift() { return Json::parse(R"({"id":"sh-1","store_uuid":"st-1","till_uuid":"t-1","opening_fund_minor":15000})"); }

// Keeps the labels in row order and drops amounts and styles, for tests that only ask which rows
// are present.
QStringList leftTexts(const QList<PrintRow>& rows)
{
    QStringList texts;
    for (const PrintRow& row : rows)
        texts.append(row.left);
    return texts;
}

} // namespace

// The sign goes in front of the whole text, so -5 still shows its minus although its euro part is
// 0. Grouping counts digits only: -99999 gives -999,99 with no separator, while 100000 is the
// first amount to need one. The smallest qint64 is listed because its absolute value does not fit
// in a qint64, so a formatter that simply negated it would overflow.
TEST(CaisseShiftFormat, FormatMinor)
{
    // Thousands grouped by a narrow no-break space, a no-break space before "€".
    const std::vector<std::pair<qint64, QString>> cases{
        {0, QStringLiteral("0,00\u00A0€")},
        {5, QStringLiteral("0,05\u00A0€")},
        {-1234, QStringLiteral("-12,34\u00A0€")},
        {123456789, QStringLiteral("1\u202F234\u202F567,89\u00A0€")},
        {-5, QStringLiteral("-0,05\u00A0€")},
        {100, QStringLiteral("1,00\u00A0€")},
        {100000, QStringLiteral("1\u202F000,00\u00A0€")},
        {-99999, QStringLiteral("-999,99\u00A0€")},
        {std::numeric_limits<qint64>::min(), QStringLiteral("-92\u202F233\u202F720\u202F368\u202F547\u202F758,08\u00A0€")},
    };
    for (const auto& [cents, text] : cases)
        EXPECT_EQ(formatMinor(cents), text) << cents;
    // Compares the euro sign by code point, which does not depend on how the literals above are
    // encoded.
    EXPECT_EQ(formatMinor(1).back(), QChar(0x20AC));
    // An ordinary space would let a line break fall inside the amount.
    EXPECT_FALSE(formatMinor(123456789).contains(u' '));
}

// The till's amounts (a fund, a movement, cash counted, a payment) read by
// the kit's reader at two decimals, up to their bound.
TEST(CaisseShiftFormat, AmountsReadAtTwoDecimalsUpToTheirBound)
{
    // nullopt means refused, which is not the same as an amount of 0. Comma and point both work as
    // decimal mark, but not together as in 1.234,56. A third decimal is refused instead of
    // rounded, so 0,285 becomes neither 28 nor 29 cents. The bound is 9999999999 euros, or
    // 999999999900 cents, and one euro more is refused. Exponents, inf and nan, which general
    // floating-point parsers accept, are refused too.
    const std::vector<std::pair<QString, std::optional<qint64>>> cases{
        {"12,5", 1250},
        {"  1 000,00  ", 100000},
        {QStringLiteral("1\u00A0000,10"), 100010},
        {"12.34", 1234},
        {"0,285", std::nullopt},
        {"4,515", std::nullopt},
        {"0,005", std::nullopt},
        {"0,01", 1},
        {"9999999999", 999999999900},
        {"1e1", std::nullopt},
        {"1E3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-3", std::nullopt},
        {"10000000000", std::nullopt},
        {"1.234,56", std::nullopt},
        {"12 €", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    // scaled(2) turns the number read into cents, 12,5 into 1250, and yields nullopt for a refused
    // text, so one comparison covers both outcomes.
    for (const auto& [text, cents] : cases)
        EXPECT_EQ(typed::read(text, QStringLiteral("Montant (€)"), typed::amountRules()).scaled(2), cents) << text.toStdString();
}

TEST(CaisseShiftFormat, SummaryLabelsAndRates)
{
    Json open = openShift();
    // While the session is open, the summary quotes this figure: 15000 cents give 150,00.
    open["expected_cash_minor"] = 15000;
    EXPECT_EQ(shiftSummary(Shift::fromJson(open)), "Session ouverte · espèces théoriques 150,00\u00A0€");

    Json closed = openShift();
    // Setting closed_at is enough to switch the summary to its closed wording. A variance that is
    // absent and one of 0 give the same text.
    closed["closed_at"] = "2024-05-02T18:00:00Z";
    EXPECT_EQ(shiftSummary(Shift::fromJson(closed)), "Session clôturée · écart nul");
    closed["variance_minor"] = 0;
    EXPECT_EQ(shiftSummary(Shift::fromJson(closed)), "Session clôturée · écart nul");
    // The variance keeps its sign in the summary: -250 cents give -2,50.
    closed["variance_minor"] = -250;
    EXPECT_EQ(shiftSummary(Shift::fromJson(closed)), "Session clôturée · écart -2,50\u00A0€");

    // A code without a label comes back unchanged, as unknown_way does, so a row for it still has
    // a name.
    const std::vector<std::pair<QString, QString>> labels{
        {"cash", "Espèces"},           {"bancontact", "Bancontact"}, {"gift_card", "Carte cadeau"},
        {"exchange", "Échange"},       {"card", "Carte bancaire"},   {"cashdro", "Monnayeur (CashDro)"},
        {"other", "Autre moyen"},      {"store_credit", "Avoir"},    {"transfer", "Virement"},
        {"unknown_way", "unknown_way"},
    };
    for (const auto& [code, label] : labels)
        EXPECT_EQ(paymentMethodLabel(code), label);

    // At most one decimal is kept, and none when it would be 0. Halves go away from zero: 12.25
    // gives 12,3 where rounding to even would give 12,2. The double nearest 5.55 lies slightly
    // below it, so the expected 5,6 rules out rounding the exact binary value. No rate at all is
    // worded differently from a rate of 0.
    const std::vector<std::pair<std::optional<double>, QString>> rates{
        {21.0, QStringLiteral("21\u00A0%")},    {5.5, QStringLiteral("5,5\u00A0%")},
        {0.0, QStringLiteral("0\u00A0%")},      {12.25, QStringLiteral("12,3\u00A0%")},
        {5.55, QStringLiteral("5,6\u00A0%")},   {std::nullopt, QStringLiteral("Taux inconnu")},
    };
    // The -1 only appears in a failure message, where it stands for the entry without a rate.
    for (const auto& [rate, text] : rates)
        EXPECT_EQ(vatRateText(rate), text) << rate.value_or(-1);
}

TEST(CaisseShift, ReadsASession)
{
    Json bare = openShift();
    // An empty array here reads as no cashdro block instead of being refused as a wrong type.
    bare["cashdro"] = Json::array();
    const Shift shift = Shift::fromJson(bare);
    // Absent keys fall back by kind: text to empty, lists to empty, cash_in_minor to 0. The
    // variance stays nullopt, so an absent one can be told from a variance of 0.
    EXPECT_EQ(shift.tillName, "");
    EXPECT_TRUE(shift.movements.isEmpty());
    EXPECT_EQ(shift.cashdro, std::nullopt);
    EXPECT_TRUE(shift.isOpen());
    EXPECT_EQ(shift.cashInMinor, 0);
    EXPECT_EQ(shift.varianceMinor, std::nullopt);

    Json full = openShift();
    full["till_name"] = "Caisse 1";
    full["closed_at"] = "2024-05-02T18:00:00Z";
    // The first movement has a null reason and no source, which read as an empty text and
    // "drawer". The second is a correction of 200, whose displayed type is "out".
    full["movements"] = Json::parse(R"([{"id":"m1","type":"in","amount_minor":500,"reason":null},
                                        {"id":"m2","type":"correction","amount_minor":200,"reason":"Erreur","source":"cashdro"}])");
    // The fraction of 1000.9 is cut off, giving 1000, whereas a fractional opening_fund_minor of
    // the session itself is refused further down. The absent expected_minor stays nullopt.
    full["cashdro"] = Json::parse(R"({"opening_minor":1000.9,"sales_minor":300})");
    const Shift read = Shift::fromJson(full);
    EXPECT_EQ(read.tillName, "Caisse 1");
    EXPECT_FALSE(read.isOpen());
    // Must stop the test on failure, since the next lines index both movements.
    ASSERT_EQ(read.movements.size(), 2);
    EXPECT_EQ(read.movements[0].displayType(), "in");
    EXPECT_EQ(read.movements[0].reason, "");
    EXPECT_EQ(read.movements[0].source, "drawer");
    EXPECT_EQ(read.movements[1].displayType(), "out");
    EXPECT_EQ(read.movements[1].source, "cashdro");
    ASSERT_TRUE(read.cashdro.has_value());
    EXPECT_EQ(read.cashdro->openingMinor, 1000);
    EXPECT_EQ(read.cashdro->expectedMinor, std::nullopt);
    EXPECT_EQ(read.cashdro->salesMinor, 300);

    struct Case {
        const char* key;
        Json value;
    };
    // Each entry spoils one key of an object that otherwise parses. The list covers absent
    // identifiers, fractions of a cent, numbers sent as text, and wrong types even in fields that
    // may be left out. Items inside movements are held to the same strictness: one without an
    // amount is refused, and so is one whose actor_email is a number.
    const std::vector<Case> refused{
        {"id", nullptr},
        {"store_uuid", nullptr},
        {"till_uuid", 5},
        {"opening_fund_minor", 150.5},
        {"opening_fund_minor", "150"},
        {"cash_in_minor", 1.5},
        {"store_name", 3},
        {"close_note", true},
        {"counted_minor", "12"},
        {"movements", Json::parse(R"(["m1"])")},
        {"movements", Json::parse(R"([{"id":"m","type":"in"}])")},
        {"movements", Json::parse(R"([{"id":"m","type":"in","amount_minor":1,"actor_email":7}])")},
        {"cashdro", Json::parse(R"({"in_minor":"5"})")},
    };
    for (const Case& c : refused) {
        Json object = openShift();
        // A null entry removes the key, so these cases test its absence and not a JSON null.
        if (c.value.is_null())
            object.erase(c.key);
        else
            object[c.key] = c.value;
        // Only a FormatException passes; an exception of the JSON library's own type escaping from
        // fromJson would fail the case.
        EXPECT_THROW(Shift::fromJson(object), FormatException) << c.key << " " << c.value.dump();
    }
}

// Fills all the blocks at once, so that conditional rows appear and their order can be checked
// against a single table for both outputs.
TEST(CaisseShiftReport, EveryBlockRowByRowInBothLabelSets)
{
    // The figures agree with each other, which helps when changing one. Net is 45000 - 2000 =
    // 43000. The drawer expects 15000 + 20000 + 3000 - 2000 + 1000 - 500 = 36500, and 36000
    // counted leaves -500. The cashdro block expects 50000 + 8000 + 2000 - 500 + 1000 - 500 =
    // 60000, and 59900 counted leaves -100.
    const ShiftReport report = ShiftReport::fromJson(Json::parse(R"({
        "kind": "Z",
        "report": {
            "sales": {"count": 12, "total_minor": 45000, "discount_minor": 1200, "promo_minor": 500},
            "returns": {"count": 1, "total_minor": 2000, "promo_minor": 100},
            "net_minor": 43000,
            "orders": {"deposits_minor": 3000, "balances_minor": 7000, "refunds_minor": 500},
            "unconfirmed": {"sales": 1, "returns": 0},
            "promotions": [{"label": "Pain -20 %", "discount_minor": 300, "count": 3, "free_qty": 0},
                           {"label": "2+1 croissants", "discount_minor": 200, "count": 2}],
            "payments": [{"method": "cash", "net_minor": 20000, "sales_minor": 22000, "refunds_minor": 2000},
                         {"method": "card", "net_minor": 23000}],
            "vat": [{"vat_rate": 6, "ht_minor": 30000, "tax_minor": 1800},
                    {"vat_rate": 5.5, "ht_minor": 2000, "tax_minor": 110},
                    {"vat_rate": null, "ht_minor": 1000, "tax_minor": 0}],
            "cash": {"opening_fund_minor": 15000, "sales_minor": 20000, "orders_minor": 3000, "refunds_minor": 2000,
                     "in_minor": 1000, "out_minor": 500, "expected_minor": 36500, "counted_minor": 36000,
                     "variance_minor": -500},
            "cashdro": {"opening_minor": 50000, "expected_minor": 60000, "counted_minor": 59900, "variance_minor": -100,
                        "sales_minor": 8000, "orders_minor": 2000, "refunds_minor": 500, "in_minor": 1000,
                        "out_minor": 500}}})"));
    EXPECT_EQ(report.kind, "Z");
    // These counts are parsed, but the table below has no row for them.
    EXPECT_EQ(report.unconfirmed.sales, 1);

    struct Row {
        QString print;
        QString screen;
        QString right;
        bool bold;
        bool heading;
    };
    // Money going out is positive in the JSON and negative in its row: returns of 2000 give
    // -20,00. Net promotions are 100 - 500 = -400 cents. "Ventes monnayeur" adds sales and orders,
    // 8000 + 2000, and payment rows show net_minor, so cash gives 200,00 and not 220,00. Paper
    // labels are shorter or lose accents in places, yet payment method names keep theirs.
    const QList<Row> expected{
        {"Ventes (12)", "Ventes (12)", "450,00\u00A0€", false, false},
        {"Retours (1)", "Retours (1)", "-20,00\u00A0€", false, false},
        {"Total net", "Total net", "430,00\u00A0€", true, false},
        {"Commandes au comptoir", "Commandes au comptoir", "", true, true},
        {"Acomptes", "Acomptes", "30,00\u00A0€", false, false},
        {"Soldes au retrait", "Soldes au retrait", "70,00\u00A0€", false, false},
        {"Acomptes rembourses", "Acomptes remboursés", "-5,00\u00A0€", false, false},
        {"Remises", "Remises", "", true, true},
        {"Remises accordees", "Remises accordées", "-12,00\u00A0€", false, false},
        {"dont promotions", "dont promotions", "-5,00\u00A0€", false, false},
        {"Promotions reprises", "Promotions reprises", "1,00\u00A0€", false, false},
        {"Promotions nettes", "Promotions nettes", "-4,00\u00A0€", true, false},
        {"Pain -20 % (3)", "· Pain -20 % (3)", "-3,00\u00A0€", false, false},
        {"2+1 croissants (2)", "· 2+1 croissants (2)", "-2,00\u00A0€", false, false},
        {"Moyens de paiement", "Moyens de paiement", "", true, true},
        {"Espèces", "Espèces", "200,00\u00A0€", false, false},
        {"Carte bancaire", "Carte bancaire", "230,00\u00A0€", false, false},
        {"TVA par taux", "TVA par taux", "", true, true},
        {"6\u00A0% HT 300,00\u00A0€", "6\u00A0% · HT 300,00\u00A0€", "18,00\u00A0€", false, false},
        {"5,5\u00A0% HT 20,00\u00A0€", "5,5\u00A0% · HT 20,00\u00A0€", "1,10\u00A0€", false, false},
        {"Taux inconnu HT 10,00\u00A0€", "Taux inconnu · HT 10,00\u00A0€", "0,00\u00A0€", false, false},
        {"Tiroir (especes)", "Tiroir (espèces)", "", true, true},
        {"Fond initial", "Fond initial", "150,00\u00A0€", false, false},
        {"Ventes en especes", "Ventes en espèces", "200,00\u00A0€", false, false},
        {"Commandes en especes", "Commandes en espèces", "30,00\u00A0€", false, false},
        {"Remb. en especes", "Remboursements en espèces", "-20,00\u00A0€", false, false},
        {"Apports", "Apports", "10,00\u00A0€", false, false},
        {"Retraits", "Retraits", "-5,00\u00A0€", false, false},
        {"Especes theoriques", "Espèces théoriques", "365,00\u00A0€", true, false},
        {"Especes comptees", "Espèces comptées", "360,00\u00A0€", false, false},
        {"Ecart", "Écart", "-5,00\u00A0€", true, false},
        {"Monnayeur (CashDro)", "Monnayeur (CashDro)", "", true, true},
        {"Contenu ouverture", "Contenu à l’ouverture", "500,00\u00A0€", false, false},
        {"Ventes monnayeur", "Ventes au monnayeur", "100,00\u00A0€", false, false},
        {"Remb. monnayeur", "Remboursements", "-5,00\u00A0€", false, false},
        {"Chargements", "Chargements", "10,00\u00A0€", false, false},
        {"Retraits", "Retraits", "-5,00\u00A0€", false, false},
        {"Contenu attendu", "Contenu attendu", "600,00\u00A0€", true, false},
        {"Contenu releve", "Contenu relevé", "599,00\u00A0€", false, false},
        {"Ecart monnayeur", "Écart monnayeur", "-1,00\u00A0€", true, false},
    };
    const QList<PrintRow> printed = reportPrintLines(report);
    const QList<PrintRow> screen = reportScreenLines(report);
    // Both sizes are asserted first because the loop indexes the two lists by the positions of the
    // expected one.
    ASSERT_EQ(printed.size(), expected.size());
    ASSERT_EQ(screen.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Row& row = expected[i];
        SCOPED_TRACE(row.print.toStdString());
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        EXPECT_EQ(printed[i], (PrintRow{row.print, row.right, row.bold, row.heading}));
        EXPECT_EQ(screen[i], (PrintRow{row.screen, row.right, row.bold, row.heading}));
    }

    // The sales summary stops after the payment methods.
    const QList<PrintRow> summary = salesSummaryPrintLines(report);
    // Three total rows, four for orders, seven for discounts and three for payment methods make
    // 17.
    ASSERT_EQ(summary.size(), 17);
    EXPECT_EQ(summary, printed.mid(0, 17));
}

TEST(CaisseShiftReport, BlocksFollowTheirConditions)
{
    // An empty object is a valid report of kind X. Totals, payments, VAT and drawer keep their
    // headings even with nothing to list, while the orders, discounts and cashdro blocks
    // disappear. Inside the drawer, the rows for cash orders, counted cash and variance are left
    // out too.
    const ShiftReport empty = ShiftReport::fromJson(Json::object());
    EXPECT_EQ(empty.kind, "X");
    EXPECT_EQ(leftTexts(reportPrintLines(empty)),
              (QStringList{"Ventes (0)", "Retours (0)", "Total net", "Moyens de paiement", "TVA par taux", "Tiroir (especes)",
                           "Fond initial", "Ventes en especes", "Remb. en especes", "Apports", "Retraits", "Especes theoriques"}));
    EXPECT_EQ(leftTexts(salesSummaryPrintLines(empty)), (QStringList{"Ventes (0)", "Retours (0)", "Total net", "Moyens de paiement"}));

    // Negative deposits open the block; a negative refund of deposits prints no row of its own.
    const ShiftReport negative = ShiftReport::fromJson(Json::parse(
        R"({"report":{"orders":{"deposits_minor":-100,"refunds_minor":-50},"sales":{"promo_minor":500},
            "returns":{"promo_minor":100},"cashdro":{"sales_minor":100.8}}})"));
    // Once a block is open, some of its rows print even at 0, as "Soldes au retrait" does here
    // without any balances_minor. Promotions alone open the discounts block, and "Remises
    // accordees" stays out because there is no discount_minor.
    const QStringList rows = leftTexts(reportPrintLines(negative));
    EXPECT_TRUE(rows.contains("Commandes au comptoir"));
    EXPECT_TRUE(rows.contains("Soldes au retrait"));
    EXPECT_FALSE(rows.contains("Acomptes rembourses"));
    EXPECT_FALSE(rows.contains("Remises accordees"));
    EXPECT_FALSE(rows.contains("Especes comptees"));
    EXPECT_FALSE(rows.contains("Ecart"));
    EXPECT_FALSE(rows.contains("Contenu ouverture"));
    EXPECT_FALSE(rows.contains("Contenu attendu"));
    EXPECT_TRUE(rows.contains("Monnayeur (CashDro)"));
    const QList<PrintRow> printed = reportPrintLines(negative);
    // Returns the amount of the first row with this label. "(absent)" can equal no amount, so a
    // row that is not there shows up clearly in the failure message.
    const auto rowOf = [&printed](const QString& label) {
        for (const PrintRow& row : printed)
            if (row.left == label)
                return row.right;
        return QStringLiteral("(absent)");
    };
    EXPECT_EQ(rowOf("dont promotions"), "-5,00\u00A0€");
    EXPECT_EQ(rowOf("Promotions reprises"), "1,00\u00A0€");
    EXPECT_EQ(rowOf("Promotions nettes"), "-4,00\u00A0€");
    // 100.8 is cut to 100 cents and the absent orders_minor adds nothing, hence 1,00.
    EXPECT_EQ(rowOf("Ventes monnayeur"), "1,00\u00A0€");

    // A counted drawer without variance prints a zero variance.
    const ShiftReport counted = ShiftReport::fromJson(Json::parse(R"({"report":{"cash":{"counted_minor":100}}})"));
    const QList<PrintRow> countedRows = reportPrintLines(counted);
    // The variance is the very last row because this report has no cashdro block to follow the
    // drawer.
    EXPECT_EQ(countedRows.constLast(), (PrintRow{"Ecart", "0,00\u00A0€", true, false}));
}

TEST(CaisseShiftReport, IllTypedReportsFail)
{
    // Each text is valid JSON, so the refusal comes from the report's own reading. Absent blocks
    // are fine, but a block or value of the wrong type is not: vat_rate may be null, yet "21" as
    // text is refused. A payment must also name its method, unlike the amounts next to it, which
    // may be left out.
    const char* refused[] = {
        R"({"kind": 1})",
        R"({"report": []})",
        R"({"report": {"sales": {"count": "3"}}})",
        R"({"report": {"sales": []}})",
        R"({"report": {"payments": [{"net_minor": 5}]}})",
        R"({"report": {"payments": [{"method": "cash", "sales_minor": "5"}]}})",
        R"({"report": {"payments": ["cash"]}})",
        R"({"report": {"vat": [{"vat_rate": "21"}]}})",
        R"({"report": {"promotions": [{"label": 5}]}})",
        R"({"report": {"promotions": [{"label": "x", "free_qty": "1"}]}})",
        R"({"report": {"cash": {"counted_minor": "5"}}})",
    };
    for (const char* text : refused)
        EXPECT_THROW(ShiftReport::fromJson(Json::parse(text)), FormatException) << text;
}
