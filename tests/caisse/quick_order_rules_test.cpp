/*
 * Checks the rules of an order line mostly through tables of cases, each row naming itself in the
 * failure message. Products come from one helper that a lambda reshapes, and lines are built from
 * them through QuickOrderLine::added, whose quantity, bounds, rule text and problem are then read
 * back. The day rules depend on the current time, so their test fixes the time zone first and then
 * the Clock. The last test pins the texts for numbers and days, down to the separators.
 */
#include "caisse/quick_order/quick_order_lines.h"
#include "core/utils/clock.h"
#include "support/time_zone_scope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// `shape` runs last, so a case can override any value set here.
Product rulesProduct(std::function<void(Product&)> shape = {})
{
    Product product;
    product.uuid = QStringLiteral("p-1");
    product.name = QStringLiteral("Éclair");
    product.unitHtMinor = 1000;
    product.unitTtcMinor = 1060;
    if (shape)
        shape(product);
    return product;
}

// The destructor clears the test time rather than putting back an earlier one, so scopes must not
// be nested: the end of the inner one would leave the outer without its time.
struct ClockScope {
    explicit ClockScope(const QDateTime& now) { Clock::setForTesting(now); }
    ~ClockScope() { Clock::setForTesting(std::nullopt); }
};

QDateTime localAt(int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

} // namespace

TEST(QuickOrderRules, ValidOrderQuantityRaisesToTheMinimumThenTheMultiple)
{
    // The minimum acts first, then the rounding up to a multiple: 1 rises to 3, then to 6. 1.1 is
    // 4.4 steps of 0.25, so it becomes 5 steps, 1.25. A multiple of 0 has no steps to count and is
    // skipped.
    struct Case {
        const char* name;
        std::optional<double> minimum, multiple;
        double in, out;
    } cases[] = {
        {"min 3, multiple 6", 3, 6, 1, 6},
        {"multiple 0.4 keeps 1.2", std::nullopt, 0.4, 1.2, 1.2},
        {"multiple 0.25", std::nullopt, 0.25, 1.1, 1.25},
        {"neither", std::nullopt, std::nullopt, 1, 1},
        {"three decimals", std::nullopt, std::nullopt, 1.23456, 1.235},
        {"multiple 0 ignored", 2, 0, 1, 2},
    };
    for (const Case& c : cases) {
        const Product product = rulesProduct([&](Product& p) {
            p.orderMinQuantity = c.minimum;
            p.orderMultiple = c.multiple;
        });
        // EXPECT_EQ compares doubles exactly. In binary 3 × 0.4 gives 1.2000000000000002, so the
        // result has to be rounded to the same double as 1.2.
        EXPECT_EQ(validOrderQuantity(product, c.in), c.out) << c.name;
    }
}

TEST(QuickOrderRules, LinesStartAtTheirFirstValidQuantityAndDescribeTheirBounds)
{
    const Product guided = rulesProduct([](Product& p) {
        p.orderMinQuantity = 12;
        p.orderMultiple = 6;
    });
    const Product persons = rulesProduct([](Product& p) {
        p.saleMode = QStringLiteral("weight_or_persons");
        p.personsMin = 4;
        p.personsMax = 40;
        p.gramsPerPerson = 150;
    });
    const Product weight = rulesProduct([](Product& p) {
        p.saleMode = QStringLiteral("weight");
        p.weightMaxKg = 5;
    });
    // The flag given to added() decides whether the guide counts: the same product starts at 12 in
    // steps of 6 with it, and at 1 with an empty rule without it. Weight and persons bounds hold
    // with the flag off, and with no personsMin the minimum is still 1 person.
    struct Case {
        const char* name;
        QuickOrderLine line;
        double quantity;
        QString rule;
        double minimum, step;
    } cases[] = {
        {"guide 12/6", QuickOrderLine::added(guided, true), 12, "par 6 · min. 12", 12, 6},
        {"off", QuickOrderLine::added(guided, false), 1, "", 0, 1},
        {"weight without minimum starts at 1 kg", QuickOrderLine::added(weight, false), 1, "max. 5 kg", 0, 0.1},
        {"persons", QuickOrderLine::added(persons, false, std::nullopt, QStringLiteral("persons")), 4,
         "min. 4 pers. · max. 40 pers. · 150 g/pers.", 4, 1},
        {"persons without minimum", QuickOrderLine::added(rulesProduct([](Product& p) { p.gramsPerPerson = 100; }), false, 2.0,
                                                          QStringLiteral("persons")),
         2, "min. 1 pers. · 100 g/pers.", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.line.quantity, c.quantity) << c.name;
        EXPECT_EQ(c.line.rule(), c.rule) << c.name;
        EXPECT_EQ(c.line.minimum(), c.minimum) << c.name;
        EXPECT_EQ(c.line.step(), c.step) << c.name;
    }
    const QuickOrderLine line = QuickOrderLine::added(persons, false, 8.0, QStringLiteral("persons"));
    EXPECT_EQ(line.unit(), QStringLiteral("pers."));
    // 8 persons at 150 g each make 1200 g.
    EXPECT_DOUBLE_EQ(*line.estimatedWeightKg(), 1.2);
    EXPECT_EQ(QuickOrderLine::added(guided, true).saleMode, QString());
    EXPECT_EQ(QuickOrderLine::added(weight, true).saleMode, QStringLiteral("weight"));
}

TEST(QuickOrderRules, ProblemsOfWeightAndPersonsLines)
{
    const Product persons = rulesProduct([](Product& p) {
        p.saleMode = QStringLiteral("weight_or_persons");
        p.personsMin = 2;
    });
    const Product weight = rulesProduct([](Product& p) {
        p.saleMode = QStringLiteral("weight");
        p.weightMinKg = 0.5;
        p.weightMaxKg = 5;
    });
    // A piece line has no problem here, even at -1. Zero gets its own message although it is also
    // below the 0.5 kg minimum, so that check has to come first. The whole-number and maximum
    // checks leave slack for binary error: 3.0000001 and 5.0000000001 pass, 2.5 and 5.01 don't.
    struct Case {
        const char* name;
        Product product;
        QString mode;
        double quantity;
        std::optional<QString> problem;
    } cases[] = {
        {"piece line", rulesProduct(), QString(), -1, std::nullopt},
        {"zero", weight, "weight", 0, "Indiquez une quantité supérieure à zéro."},
        {"2.5 persons", persons, "persons", 2.5, "Indiquez un nombre entier de personnes."},
        {"3.0000001 persons", persons, "persons", 3.0000001, std::nullopt},
        {"below the minimum", persons, "persons", 1, "Minimum 2 pers. par ligne."},
        {"within the slack above the maximum", weight, "weight", 5.0000000001, std::nullopt},
        {"above the maximum", weight, "weight", 5.01, "Maximum 5 kg par ligne. Ajoutez une seconde ligne au-delà."},
        {"below the weight minimum", weight, "weight", 0.4, "Minimum 0,5 kg par ligne."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickOrderLine::added(c.product, false, c.quantity, c.mode).problem(), c.problem) << c.name;
}

TEST(QuickOrderRules, TheEarliestDayAndTheLatenessHint)
{
    const TimeZoneScope zone("Europe/Brussels");
    const Product plain = rulesProduct();
    const Product neverLate = rulesProduct([](Product& p) { p.orderLeadTimeHours = 0; });
    const Product ownLead = rulesProduct([](Product& p) { p.orderLeadTimeHours = 48; });
    // The lead is added to now, then rounded up to the next midnight unless it lands on one:
    // Monday 15:00 gives Tuesday 15:00, so Wednesday. From 25 October 00:30 the 24 hours end at
    // 23:30 the same day, so the 26th; from 28 March 23:30 they end at 00:30 on the 30th, so the
    // 31st.
    struct Case {
        const char* name;
        QDateTime now;
        qint64 lead;
        QDate earliest;
    } cases[] = {
        {"Monday 15:00 + 24 h", localAt(2026, 1, 5, 15), 24, QDate(2026, 1, 7)},
        {"Monday midnight + 24 h", localAt(2026, 1, 5), 24, QDate(2026, 1, 6)},
        // 24 hours are an exact duration: the autumn Sunday has 25 of them, the spring one 23.
        {"across the autumn change", localAt(2026, 10, 25, 0, 30), 24, QDate(2026, 10, 26)},
        {"across the spring change", localAt(2026, 3, 28, 23, 30), 24, QDate(2026, 3, 31)},
        {"spring: midnight exactly", localAt(2026, 3, 28, 23, 0), 24, QDate(2026, 3, 30)},
    };
    for (const Case& c : cases) {
        const ClockScope clock(c.now);
        const QDateTime earliest = earliestOrderDate(c.lead);
        EXPECT_EQ(earliest.date(), c.earliest) << c.name;
        EXPECT_EQ(earliest.time(), QTime(0, 0)) << c.name;
    }
    // From this Monday 15:00, 48 hours end on Wednesday 15:00, which makes Thursday the 8th the
    // first day allowed.
    const ClockScope clock(localAt(2026, 1, 5, 15));
    EXPECT_EQ(orderLateReason(plain, localAt(2026, 1, 7), 48), QStringLiteral("Pas avant le jeu. 8 janv."));
    EXPECT_EQ(orderLateReason(plain, localAt(2026, 1, 8, 18), 48), std::nullopt);
    EXPECT_EQ(orderLateReason(plain, std::nullopt, 48), std::nullopt);
    // A product's own lead wins over the one passed in. Its 0 turns the check off altogether:
    // rounding up from Monday 15:00 would otherwise make Tuesday the first day and refuse this
    // date.
    EXPECT_EQ(orderLateReason(neverLate, localAt(2026, 1, 5), 48), std::nullopt);
    EXPECT_EQ(orderLateReason(ownLead, localAt(2026, 1, 7), 0), QStringLiteral("Pas avant le jeu. 8 janv."));
}

TEST(QuickOrderRules, QuantityPercentAndCompactDayTexts)
{
    // The kit's figures: at most three decimals, halves away from zero, grouped.
    const std::pair<double, const char*> quantities[] = {{2.0, "2"},       {12.0, "12"},          {1.5, "1,5"},
                                                         {0.125, "0,125"}, {0.1 + 0.2, "0,3"},    {1.0005, "1,001"},
                                                         {2.0015, "2,002"}, {1234.5, "1\u202f234,5"}, {-0.0001, "0"}};
    // The thousands are set apart by a narrow no-break space, and a value that rounds to zero
    // loses its minus sign.
    for (const auto& [value, text] : quantities)
        EXPECT_EQ(quantityLabel(value), QString::fromUtf8(text)) << text;
    // Halves away from zero on the decimal shown (printf's binary gives 0,12, 1, 2,67 and "-0").
    const std::pair<double, const char*> percents[] = {
        {10, "10"},        {12.5, "12,5"},     {7.25, "7,25"},     {12.999, "13"},   {0.5, "0,5"},
        {0.125, "0,13"},   {1.005, "1,01"},    {2.675, "2,68"},    {-0.125, "-0,13"}, {-0.001, "0"},
        {-0.004, "0"},     {0.005, "0,01"},    {33.335, "33,34"},  {1234.5, "1\u202F234,5"},
    };
    for (const auto& [value, text] : percents)
        EXPECT_EQ(_percentLabel(value), QString::fromUtf8(text)) << text;
    // As Node 20's Intl.DateTimeFormat("fr-BE", {weekday: "short", day: "numeric", month: "short"}) writes them.
    const std::pair<QDate, const char*> days[] = {
        {QDate(2026, 1, 5), "lun. 5 janv."},  {QDate(2026, 2, 10), "mar. 10 févr."}, {QDate(2026, 3, 11), "mer. 11 mars"},
        {QDate(2026, 4, 16), "jeu. 16 avr."}, {QDate(2026, 5, 22), "ven. 22 mai"},   {QDate(2026, 6, 20), "sam. 20 juin"},
        {QDate(2026, 7, 19), "dim. 19 juil."}, {QDate(2026, 8, 3), "lun. 3 août"},   {QDate(2026, 9, 8), "mar. 8 sept."},
        {QDate(2026, 10, 14), "mer. 14 oct."}, {QDate(2026, 11, 19), "jeu. 19 nov."}, {QDate(2026, 12, 25), "ven. 25 déc."},
    };
    // One date in each month, with every weekday among them, so each short name is covered,
    // including those without a point such as mars and août.
    for (const auto& [day, text] : days)
        EXPECT_EQ(compactDate(QDateTime(day, QTime(0, 0))), QString::fromUtf8(text)) << text;
}
