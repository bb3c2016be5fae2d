/*
 * Pins down the French texts the product screens show for numbers, money, quantities, dates, HTML
 * descriptions, weekdays and category paths. Plain decimals are compared with what Babel prints
 * for the same values, which needs Python with Babel on the machine; the other tests compare with
 * fixed texts. Tests that depend on the day set the shared Clock and reset it at their end, and
 * the date test also changes the time zone of the whole process for its duration.
 */
#include "core/utils/clock.h"
#include "products/services/product_format.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Babel's texts for each value, with Debian's own Python (not a user-installed one).
QStringList babelTexts(const QList<double>& values, const QString& pattern)
{
    // 17 significant digits are enough for Python to read back exactly the same double.
    QStringList literals;
    for (double value : values)
        literals << QString::number(value, 'g', 17);
    // After -c, argv[1] is the pattern and the values start at argv[2]; even "-1" reaches the
    // script as a value, not as an interpreter option.
    const QString script = QStringLiteral(
        "import sys\nfrom babel.numbers import format_decimal\n"
        "for v in sys.argv[2:]:\n    print(format_decimal(float(v), sys.argv[1], locale='fr_BE'))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script, pattern} + literals);
    // A failure comes back as a single line of text, so the size check in the caller fails and
    // prints it.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {QStringLiteral("python3-babel failed: ") + QString::fromUtf8(python.readAllStandardError())};
    // Skipping empty parts drops the one after the last newline, leaving one text per value.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Chosen for rounding and grouping: exact ties (0.125), decimals a double can't hold exactly
// (1.005, 2.675), carries into a new digit (999.995), a negative that rounds to zero (-0.001), and
// very small and very large values.
const QList<double> kNumbers{0,       1,           -1,          0.5,       1.005,     2.675,   0.125,    0.135,
                             1234.5,  -1234567.125, 0.333,      2.0,       1500.5,    999.995, 999999.999, 1e-7,
                             123456789012.345,    -0.001,      0.015,     12.3456,   100000,  7.0005,   0.0625,
                             3.14159, 1e15,        -2.5,        9.995,     1234567.891};

// Sets TZ for the process and puts the former state back when it goes out of scope.
class TimeZoneScope {
public:
    // The members are initialised before the body runs, so they hold the state from before the
    // change. qgetenv() gives an empty value both for an unset and for an empty variable; _had
    // tells them apart.
    explicit TimeZoneScope(const char* zone) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read the changed TZ.
        tzset();
    }
    ~TimeZoneScope()
    {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray _old;
    bool _had;
};

} // namespace

TEST(ProductFormat, NumbersMatchBabel)
{
    // min and max must say the same as the pattern: "#,##0.##" means 0 to 2 decimals.
    struct Pattern {
        QString text;
        int min;
        int max;
    };
    for (const Pattern& p : QList<Pattern>{{"#,##0.00", 2, 2}, {"#,##0.##", 0, 2}, {"#,##0.###", 0, 3}}) {
        const QStringList expected = babelTexts(kNumbers, p.text);
        // Must stop the test here, since the loop indexes expected by the position in kNumbers.
        ASSERT_EQ(expected.size(), kNumbers.size()) << expected.join('\n').toStdString();
        for (qsizetype i = 0; i < kNumbers.size(); ++i)
            EXPECT_EQ(productDecimal(kNumbers[i], p.min, p.max), expected[i]) << p.text.toStdString() << " " << kNumbers[i];
    }
}

TEST(ProductFormat, MoneyNumberQuantity)
{
    // U+202F separates the thousands, while the currency follows a U+00A0.
    const QChar narrow(0x202F);
    EXPECT_EQ(productMoney(Json(1234.5)), QStringLiteral("1") + narrow + QStringLiteral("234,50\u00a0€"));
    EXPECT_EQ(productMoney(Json("12")), "12,00\u00a0€");
    // Text that isn't a number, including one with a decimal comma, counts as zero; a null gives
    // the dash.
    EXPECT_EQ(productMoney(Json("douze")), "0,00\u00a0€");
    EXPECT_EQ(productMoney(Json("1,5")), "0,00\u00a0€");
    EXPECT_EQ(productMoney(Json()), "—");
    EXPECT_EQ(productMoney(Json(3.456), QStringLiteral("USD")), "3,46\u00a0USD");
    // Money rounds its halves away from zero, on the digits as received.
    EXPECT_EQ(productMoney(Json(0.125)), "0,13\u00a0€");
    EXPECT_EQ(productMoney(Json("4.525")), "4,53\u00a0€");
    // The double nearest to 2.675 lies slightly below it, so rounding its binary value would give
    // 2,67.
    EXPECT_EQ(productMoney(Json(-2.675)), "-2,68\u00a0€");
    EXPECT_EQ(productMoney(Json(-4), QStringLiteral("eur")), "-4,00\u00a0eur");

    EXPECT_EQ(productNumber(Json(0.333)), "0,33");
    EXPECT_EQ(productNumber(Json(2.0)), "2");
    EXPECT_EQ(productNumber(Json("x")), "0");
    EXPECT_EQ(productNumber(Json()), "—");

    EXPECT_EQ(productQuantity(Json(1500)), "1500");
    EXPECT_EQ(productQuantity(Json(1500.0)), "1500");
    EXPECT_EQ(productQuantity(Json("1234567")), "1234567");
    // Whole quantities are written without a thousands separator, but one with decimals gets it.
    EXPECT_EQ(productQuantity(Json(1500.5)), QStringLiteral("1") + narrow + QStringLiteral("500,5"));
    EXPECT_EQ(productQuantity(Json(0.1234)), "0,123");
    // Zero, negative and unreadable quantities give an empty text, not the dash.
    for (const Json& nothing : {Json(0), Json(-3), Json(""), Json(), Json("abc")})
        EXPECT_EQ(productQuantity(nothing), "") << nothing.dump();
}

TEST(ProductFormat, Dates)
{
    // Brussels is at UTC+1 in January, so 00:30+02:00 on the 5th is 23:30 on the 4th there. A time
    // without an offset keeps its written date.
    const TimeZoneScope brussels("Europe/Brussels");
    struct Case {
        Json value;
        QString expected;
    };
    const QList<Case> cases{
        {Json("2026-01-05"), "05/01/2026"},
        {Json("2026-01-05T10:30:00"), "05/01/2026"},
        {Json("2026-01-05 10:30:00.123456"), "05/01/2026"},
        {Json("2026-01-05T23:30:00Z"), "06/01/2026"}, // late in the evening in UTC: the next day here
        {Json("2026-01-05T00:30:00+02:00"), "04/01/2026"},
        {Json("20260105"), "05/01/2026"},
        {Json("05/01/2026"), "—"},
        {Json("2026-13-01"), "—"},
        {Json("demain"), "—"},
        {Json(), "—"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productDate(c.value), c.expected) << c.value.dump();

    Clock::setForTesting(QDateTime(QDate(2026, 2, 27), QTime(23, 50)));
    EXPECT_EQ(productBestBefore(0), "27/02/2026");
    // February 2026 has 28 days: 28 February, 1 March, 2 March.
    EXPECT_EQ(productBestBefore(3), "02/03/2026");
    EXPECT_FALSE(productBestBefore(-1));
    EXPECT_FALSE(productBestBefore(std::nullopt));
    // The fixed time would otherwise carry over into later tests.
    Clock::setForTesting(std::nullopt);
}

TEST(ProductFormat, TextOfHtml)
{
    struct Case {
        std::optional<QString> html;
        QString expected;
    };
    // Line breaks and the ends of paragraphs and list items become newlines, with none left at the
    // end. Other tags go but their content stays, hence the "x" of the script, while comments
    // vanish whole. Runs of spaces shrink to one, but a no-break space is kept.
    const QList<Case> cases{
        {QStringLiteral("<p>Pain au levain</p><P>Cuit au feu de bois</P><br>"), "Pain au levain\nCuit au feu de bois"},
        {QStringLiteral("Une<br>deux<BR/>trois<br  />quatre"), "Une\ndeux\ntrois\nquatre"},
        {QStringLiteral("<ul><li>Farine</li><LI>Sel</LI></ul>"), "Farine\nSel"},
        {QStringLiteral("Caf&eacute; &amp; th&#233; &lt;bio&gt; &#x20AC;&nbsp;5"), QStringLiteral("Café & thé <bio> €\u00A05")},
        {QStringLiteral("  <b>Gras</b> <script>x</script><!-- note --> texte  "), "Gras x texte"},
        {QStringLiteral("Texte simple"), "Texte simple"},
        {std::nullopt, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productText(c.html), c.expected) << c.html.value_or("<none>").toStdString();
}

TEST(ProductFormat, Weekdays)
{
    // Digits in text are accepted, duplicates merged, unknown days dropped and the rest sorted.
    EXPECT_EQ(productWeekdays(Json::parse(R"(["3",1,1,9,"lundi"])")), QList<int>({1, 3}));
    EXPECT_EQ(productWeekdays(Json::parse("[]")), QList<int>({1, 2, 3, 4, 5, 6, 7}));
    // An empty list, or a value that isn't a list, means every day.
    EXPECT_EQ(productWeekdays(Json("1,2")), QList<int>({1, 2, 3, 4, 5, 6, 7}));
    // 1.0 is dropped although it equals 1, and 0 is out of range: days run from 1 for Monday to 7.
    EXPECT_EQ(productWeekdays(Json::parse("[1.0, 0, 7]")), QList<int>({7}));
    EXPECT_EQ(productWeekdaysLabel(Json::parse("[7,6,5,4,3,2,1]")), "Tous les jours");
    EXPECT_EQ(productWeekdaysLabel(Json::parse("[5,1]")), "Lundi, Vendredi");

    // Thursday 5 March 2026.
    Clock::setForTesting(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    const QDate today(2026, 3, 5);
    // "always" ignores the dates: starting tomorrow and ending nine days ago would rule today out
    // in a period.
    EXPECT_TRUE(productAvailableOn(today.addDays(1), QStringLiteral("always"), today.addDays(-9), {}));
    // The last day still counts, and Thursday is day 4.
    EXPECT_TRUE(productAvailableOn(std::nullopt, QStringLiteral("period"), today, {4}));
    EXPECT_TRUE(productAvailableOn(today, QStringLiteral("period"), std::nullopt, {}));
    EXPECT_FALSE(productAvailableOn(today.addDays(1), QStringLiteral("period"), std::nullopt, {}));
    EXPECT_FALSE(productAvailableOn(std::nullopt, QStringLiteral("period"), today.addDays(-1), {}));
    // The capital doesn't lift the limits: Thursday isn't among days 1 and 2.
    EXPECT_FALSE(productAvailableOn(std::nullopt, QStringLiteral("Period"), std::nullopt, {1, 2}));
    Clock::setForTesting(std::nullopt);
}

TEST(ProductFormat, CategoryPaths)
{
    const auto paths = [](const char* list, std::optional<QString> fallback = std::nullopt) {
        QList<Json> categories;
        for (const Json& entry : Json::parse(list))
            categories.append(entry);
        return productCategoryPaths(categories, fallback);
    };
    // A category that is another's parent gets no path of its own, and the order of the list
    // doesn't matter.
    EXPECT_EQ(paths(R"([{"id":2,"name":"Baguettes","parent_id":1},{"id":1,"name":" Pains "}])"), QStringList({"Pains › Baguettes"}));
    EXPECT_EQ(paths("[]", QStringLiteral("  Viennoiseries ")), QStringList({"Viennoiseries"}));
    // A blank fallback gives no path at all, not an empty one.
    EXPECT_EQ(paths("[]", QStringLiteral("   ")), QStringList());
    // A later object with the same id replaces the earlier one in its place.
    EXPECT_EQ(paths(R"([{"id":"1","name":"A"},{"id":2,"name":"B"},{"id":1,"name":"C"},{"name":"sans id"}])"), QStringList({"C", "B"}));
    // Two leaves under one parent, a leaf whose parent is elsewhere, a duplicate path.
    EXPECT_EQ(paths(R"([{"id":1,"name":"Pains"},{"id":2,"name":"Gris","parent_id":1},{"id":3,"name":"Blanc","parent_id":"1"},
                         {"id":4,"name":"Seul","parent_id":99},{"id":5,"name":"Gris","parent_id":1},{"id":6,"name":"","parent_id":1}])"),
              QStringList({"Pains › Gris", "Pains › Blanc", "Seul", "Pains"}));
    // A loop stops after 20 names.
    const QStringList looped = paths(R"([{"id":9,"name":"Feuille","parent_id":1},{"id":1,"name":"A","parent_id":2},{"id":2,"name":"B","parent_id":1}])");
    ASSERT_EQ(looped.size(), 1);
    // 1 and 2 are each other's parent, so the climb from Feuille goes A, B, A and so on; Feuille
    // counts among the 20.
    EXPECT_EQ(looped[0].split(QStringLiteral(" › ")).size(), 20);
    EXPECT_TRUE(looped[0].endsWith(QStringLiteral("A › Feuille")));
}
