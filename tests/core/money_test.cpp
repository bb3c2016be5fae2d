/*
 * Checks exact money arithmetic, where amounts are whole cents and halves round away from zero.
 * The main table is judged twice: its rows go in one batch to a Python process running the same
 * operations on decimals and fractions, and one by one through the C++ functions. Both sides
 * reduce a result to an integer written as text, or "none", and both must match the row's expected
 * text. Rows and Python answers are paired by position alone, so the script has to print exactly
 * one line per row. The remaining tests probe the decimal type directly: its text, its typed form,
 * its operators and its limits.
 */
#include "core/utils/money.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// One operation of the money helper on text inputs; "none" where it gives none.
struct MoneyCase {
    // Selects the branch in both ours() and the script's run(), so a new operation needs the same
    // name in both. An unknown one gives "none" here but raises ValueError in Python, which ends
    // the script with a non-zero exit code.
    const char* op;
    // Its form depends on the operation: typed text, a JSON literal (where an inner pair of quotes
    // makes it a JSON string), an integer, or a packed list. "share" packs amount and part, so
    // "5,1" with b "2" means 5 × 1 / 2 = 2.5, which rounds to 3.
    const char* a;
    // Empty where the operation takes one input. For "units" it is the number of decimals to keep
    // as an integer: 4.515 with 2 gives 451.5, hence 452.
    const char* b;
    // The integer result as text. For "withVat", 350 at 21 % carries 73.5 of tax, rounded to 74
    // before it is added, hence 424. "withoutVat" comes back from there: 424 × 100 / 121 is about
    // 350.4, hence 350.
    const char* expected;
};

// Half-cent amounts on purpose: each sits where a double's binary value
// falls on the wrong side of the half.
const MoneyCase kMoneyCases[] = {
    // Typed text, rounded beyond two decimals.
    {"typed", "4,515", "", "452"},
    {"typed", "-4,515", "", "-452"},
    {"typed", "1 234,50", "", "123450"},
    {"typed", "1\u00a0234,50", "", "123450"},
    {"typed", "1\u202f234,5", "", "123450"},
    {"typed", " -3 ", "", "-300"},
    {"typed", "12.5", "", "1250"},
    {"typed", "12,345", "", "1235"},
    {"typed", "1,005", "", "101"},
    {"typed", "2,675", "", "268"},
    {"typed", "0,285", "", "29"},
    {"typed", "1,0049999", "", "100"},
    {"typed", "12,", "", "1200"},
    {"typed", ",5", "", "50"},
    {"typed", "+7", "", "700"},
    {"typed", "12,5", "", "1250"},
    {"typed", " 1 234,5 ", "", "123450"},
    {"typed", "0,005", "", "1"},
    {"typed", "-0,005", "", "-1"},
    {"typed", "0,004", "", "0"},
    // Nobody types an exponent: a typo, never a thousand.
    {"typed", "1e1", "", "none"},
    {"typed", "1E3", "", "none"},
    {"typed", "1e3", "", "none"},
    {"typed", "2,5e-1", "", "none"},
    {"typed", "92233720368547758,08", "", "none"},
    {"typed", "1e17", "", "none"},
    {"typed", "1,2,3", "", "none"},
    {"typed", "1.234,50", "", "none"},
    {"typed", "abc", "", "none"},
    {"typed", "", "", "none"},
    {"typed", "-", "", "none"},
    {"typed", "inf", "", "none"},
    {"typed", "1e", "", "none"},
    // Typed text, more than two decimals refused.
    {"typedExact", "4,51", "", "451"},
    {"typedExact", "4,510", "", "451"},
    {"typedExact", "4,515", "", "none"},
    {"typedExact", "25", "", "2500"},
    {"typedExact", "0,001", "", "none"},
    {"typedExact", "1E3", "", "none"},
    // Received euros: numbers as their shortest text, or numeric text.
    {"json", "4.515", "", "452"},
    {"json", "\"4.515\"", "", "452"},
    {"json", "2.675", "", "268"},
    {"json", "1.005", "", "101"},
    {"json", "-0.285", "", "-29"},
    {"json", "21", "", "2100"},
    {"json", "21.0", "", "2100"},
    {"json", "\" 8.11 \"", "", "811"},
    {"json", "1e-3", "", "0"},
    {"json", "\"1,5\"", "", "none"},
    {"json", "null", "", "none"},
    {"json", "true", "", "none"},
    {"json", "[]", "", "none"},
    // Received cents carrying a fraction.
    {"wholeCents", "999.9", "", "1000"},
    {"wholeCents", "\"450.5\"", "", "451"},
    {"wholeCents", "-450.5", "", "-451"},
    {"wholeCents", "451.49999", "", "451"},
    // cents × an exact quantity.
    {"times", "4191", "1.5", "6287"},
    {"times", "9", "2.5", "23"},
    {"times", "-9", "2.5", "-23"},
    {"times", "1999", "2.5", "4998"},
    {"times", "3890", "12.5", "48625"},
    {"times", "1", "0.5", "1"},
    {"times", "1", "0.4999", "0"},
    {"thousandths", "1500", "1001", "1502"},
    {"thousandths", "1299", "250", "325"},
    {"thousandths", "-1500", "1001", "-1502"},
    // Quantities held as doubles, read as the decimal they show.
    {"timesDouble", "1500", "1.001", "1502"},
    {"timesDouble", "9", "2.5", "23"},
    {"units", "1.0005", "3", "1001"},
    {"units", "4.515", "2", "452"},
    {"units", "-0.0005", "3", "-1"},
    // Sums of exact fractions amount × part / whole, rounded once.
    {"fractionSum", "3:0.3:0.2", "", "5"},
    {"fractionSum", "7:0.15:0.3", "", "4"},
    {"fractionSum", "1999:1:3;1999:2:3", "", "1999"},
    {"fractionSum", "1:1:6;1:1:3", "", "1"},
    {"fractionSum", "-7:0.15:0.3", "", "-4"},
    {"fractionSum", "1000:1:3;1000:1:3", "", "667"},
    // Rates: percent, basis points, what is left after a discount.
    {"percent", "2150", "21", "452"},
    {"percent", "4550", "12.5", "569"},
    {"percent", "70763", "5", "3538"},
    {"basisPoints", "811", "500", "41"},
    {"basisPoints", "4550", "1250", "569"},
    {"lessPercent", "8110", "5", "7705"},
    {"lessPercent", "48625", "10", "43763"},
    {"lessPercent", "1000", "100", "0"},
    // VAT from HT, the amount with it, and HT back from TTC.
    {"vat", "2150", "21", "452"},
    {"vat", "67225", "6", "4034"},
    {"withVat", "2150", "21", "2602"},
    {"withVat", "350", "21", "424"},
    {"withVat", "550", "21", "666"},
    {"withVat", "750", "21", "908"},
    {"withVat", "1450", "21", "1755"},
    {"withVat", "1000", "5.5", "1055"},
    {"withVat", "-350", "21", "-424"},
    {"withoutVat", "424", "21", "350"},
    {"withoutVat", "2602", "21", "2150"},
    {"withoutVat", "1755", "21", "1450"},
    {"withoutVat", "1055", "5.5", "1000"},
    {"withoutVat", "1", "0", "1"},
    // The amounts of the screens that used to work them out on doubles:
    // intervention labour (45 min and 1 h 45 as hours × the rate), travel
    // (km × the price per km, in cents with their fraction), purchase ×
    // coefficient; HR costs, supplier prices and promotion cents as received.
    {"times", "3090", "0.75", "2318"},
    {"times", "4530", "0.75", "3398"},
    {"times", "4530", "1.75", "7928"},
    {"fractionSum", "41.5:3:1", "", "125"},
    {"fractionSum", "34.5:13:1", "", "449"},
    {"times", "113", "1.5", "170"},
    {"json", "1.005", "", "101"},
    {"json", "4.515", "", "452"},
    {"json", "0.285", "", "29"},
    {"json", "2.675", "", "268"},
    {"json", "1234.565", "", "123457"},
    {"wholeCents", "451.5", "", "452"},
    {"wholeCents", "100.5", "", "101"},
    // A share in proportion.
    {"share", "5,1", "2", "3"},
    {"share", "-5,1", "2", "-3"},
    {"share", "4245,67225", "70763", "4033"},
    {"share", "7,1", "0", "0"},
};

// The same operations on Python's decimal, ROUND_HALF_UP (away from zero on
// halves), read one case a line: op, a, b separated by tabs.
const char* const kPythonMoney = R"PY(
import json, re, sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
from fractions import Fraction
getcontext().prec = 100
NUMBER = re.compile(r'[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?')
LIMIT = 2 ** 63

def read(text):
    text = text.strip()
    return Decimal(text) if NUMBER.fullmatch(text) else None

def typed(text):
    text = ''.join(c for c in text if not c.isspace()).replace(',', '.')
    return None if 'e' in text.lower() else read(text)

def received(literal):
    value = json.loads(literal, parse_float=lambda s: Decimal(repr(float(s))))
    if isinstance(value, bool) or value is None or isinstance(value, (list, dict)):
        return None
    if isinstance(value, str):
        return read(value)
    return Decimal(value)

def whole(value):
    if value is None:
        return None
    rounded = value.quantize(Decimal(1), rounding=ROUND_HALF_UP)
    return int(rounded) if -LIMIT <= rounded < LIMIT else None

def exact(value):
    if value is None or value * 100 != (value * 100).to_integral_value():
        return None
    return whole(value * 100)

def run(op, a, b):
    if op == 'typed':
        v = typed(a)
        return whole(v * 100) if v is not None else None
    if op == 'typedExact':
        return exact(typed(a))
    if op == 'json':
        v = received(a)
        return whole(v * 100) if v is not None else None
    if op == 'wholeCents':
        return whole(received(a))
    if op == 'times':
        return whole(Decimal(a) * Decimal(b))
    if op == 'thousandths':
        return whole(Decimal(a) * Decimal(b) / 1000)
    if op in ('percent', 'vat'):
        return whole(Decimal(a) * Decimal(b) / 100)
    if op == 'basisPoints':
        return whole(Decimal(a) * Decimal(b) / 10000)
    if op == 'lessPercent':
        return whole(Decimal(a) * (100 - Decimal(b)) / 100)
    if op == 'withVat':
        return int(a) + whole(Decimal(a) * Decimal(b) / 100)
    if op == 'withoutVat':
        return whole(Decimal(a) * 100 / (100 + Decimal(b)))
    if op == 'timesDouble':
        return whole(Decimal(a) * Decimal(repr(float(b))))
    if op == 'units':
        return whole(Decimal(repr(float(a))).scaleb(int(b)))
    if op == 'fractionSum':
        total = sum(Fraction(Decimal(t)) * Fraction(Decimal(p)) / Fraction(Decimal(w))
                    for t, p, w in (term.split(':') for term in a.split(';')))
        return whole(Decimal(total.numerator) / Decimal(total.denominator))
    if op == 'share':
        amount, part = a.split(',')
        return 0 if int(b) == 0 else whole(Decimal(amount) * Decimal(part) / Decimal(b))
    raise ValueError(op)

for line in sys.stdin.read().split('\n')[:-1]:
    op, a, b = line.split('\t')
    result = run(op, a, b)
    print('none' if result is None else result)
)PY";

// Runs one row through the C++ functions and writes the outcome the way the script prints it, so
// that the two can be compared as plain text.
QString ours(const MoneyCase& c)
{
    const QString op = QString::fromUtf8(c.op);
    const QString a = QString::fromUtf8(c.a);
    const QString b = QString::fromUtf8(c.b);
    // Dereferences the reading without a check, so operands that pass through here must be text
    // that Decimal::read accepts: a decimal point and no comma, such as "12.5".
    const auto decimal = [](const QString& text) { return *exact::Decimal::read(text); };
    // Stays empty when the input is refused or the operation is not known, and then becomes "none"
    // at the end.
    std::optional<qint64> result;
    if (op == u"typed")
        result = exact::readCents(a);
    else if (op == u"typedExact")
        result = exact::readCents(a, exact::Excess::refuse);
    else if (op == u"json")
        result = exact::centsOfJson(Json::parse(a.toStdString()));
    else if (op == u"wholeCents")
        result = exact::wholeCentsOfJson(Json::parse(a.toStdString()));
    else if (op == u"times")
        result = exact::times(a.toLongLong(), decimal(b));
    else if (op == u"thousandths")
        result = exact::timesThousandths(a.toLongLong(), b.toLongLong());
    else if (op == u"percent")
        result = exact::percentOf(a.toLongLong(), decimal(b));
    else if (op == u"basisPoints")
        result = exact::basisPointsOf(a.toLongLong(), b.toLongLong());
    else if (op == u"lessPercent")
        result = exact::lessPercent(a.toLongLong(), decimal(b));
    else if (op == u"vat")
        result = exact::vatOf(a.toLongLong(), decimal(b));
    else if (op == u"withVat")
        result = exact::withVat(a.toLongLong(), decimal(b));
    else if (op == u"withoutVat")
        result = exact::withoutVat(a.toLongLong(), decimal(b));
    else if (op == u"timesDouble")
        result = exact::times(a.toLongLong(), b.toDouble());
    else if (op == u"units")
        result = exact::units(a.toDouble(), b.toInt());
    else if (op == u"fractionSum") {
        // Terms are separated by semicolons and each one is amount:part:whole. "3:0.3:0.2" stands
        // for 3 × 0.3 / 0.2 = 4.5, which rounds to 5.
        exact::FractionSum sum;
        for (const QString& term : a.split(u';')) {
            const QStringList parts = term.split(u':');
            sum.add(decimal(parts[0]), decimal(parts[1]), decimal(parts[2]));
        }
        // Rounding has to wait until all terms are in. Two terms of 1000 × 1 / 3 add up to 666.67
        // and give 667, while rounding each to 333 first would give 666.
        result = sum.rounded();
    } else if (op == u"share")
        result = exact::share(a.section(u',', 0, 0).toLongLong(), a.section(u',', 1, 1).toLongLong(), b.toLongLong());
    // An empty result must stay distinct from zero: "0,004" is a valid amount that rounds to 0,
    // whereas "abc" gives "none".
    return result ? QString::number(*result) : QStringLiteral("none");
}

// Computes the whole table in one Python process rather than one process per row. Returns one text
// per row in table order, or an empty list when Python cannot be started.
QStringList pythonResults()
{
    // One line per row with op, a and b separated by tabs. The script splits on tabs and newlines
    // without any escaping, so no field of the table may contain either. It also drops the empty
    // piece after the last newline, which is why every row, the last included, ends with one.
    QByteArray input;
    for (const MoneyCase& c : kMoneyCases)
        input += QByteArray(c.op) + '\t' + c.a + '\t' + c.b + '\n';
    QProcess python;
    // The system interpreter is preferred when it exists at its usual path; otherwise the name is
    // looked up through PATH.
    python.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kPythonMoney)});
    // The empty list makes the caller's size check stop the test with its "python3 is needed"
    // message.
    if (!python.waitForStarted(10000))
        return {};
    python.write(input);
    // The script reads its input to the end before it computes anything, so without this close it
    // would wait for more and never answer.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    // An exception in the script, such as a malformed row, shows up here with Python's own
    // traceback as the failure message.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Only the piece after the final newline is empty, because a result is either "none" or at
    // least one digit. Skipping empty parts therefore loses no row and keeps positions aligned
    // with the table.
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(Money, TableAgreesWithPythonDecimal)
{
    const QStringList python = pythonResults();
    // Has to be fatal: the loop uses a position in the answers as an index into the table, so a
    // different size would pair answers with the wrong rows or run past its end.
    ASSERT_EQ(python.size(), qsizetype(std::size(kMoneyCases))) << "python3 is needed";
    for (qsizetype i = 0; i < python.size(); ++i) {
        const MoneyCase& c = kMoneyCases[i];
        // Names the row in any failure below, since the two compared texts alone would not tell
        // which operation was run.
        SCOPED_TRACE(std::string(c.op) + " " + c.a + " " + c.b);
        // Checks the table itself against Python first. When this line passes and the next one
        // fails, the C++ side is what differs; when both fail, the expected text is the likelier
        // suspect.
        EXPECT_EQ(python[i], QString::fromUtf8(c.expected));
        EXPECT_EQ(ours(c), QString::fromUtf8(c.expected));
    }
}

// Covers reading, normalized text and the trip through a double. The loop over cents moves by 7 up
// to 100000, then roughly triples up to 100000000000, so it samples small amounts densely and
// still reaches a billion euros in few steps. Both sides of its comparison are read back as
// decimals, because "1234.50" and "1234.5" are the same amount in different texts.
TEST(Money, DecimalsKeepTheirExactValue)
{
    struct Case {
        const char* text;
        // The normalized form: no exponent, no leading or trailing zeros, no sign on zero.
        // "007.10" becomes "7.1" and "-0.0" becomes "0".
        const char* exact;
        // Counted after normalization, so "1.50" has 1 decimal and "1e3" has 0.
        int decimals;
        // Compared with plain equality and no tolerance: the conversion must give the very double
        // the compiler gives for the same literal.
        double nearest;
    } cases[] = {
        {"4.515", "4.515", 3, 4.515}, {"-3", "-3", 0, -3},       {"1.50", "1.5", 1, 1.5},      {"0.05", "0.05", 2, 0.05},
        {"1e3", "1000", 0, 1000},     {"2.5E-1", "0.25", 2, 0.25}, {"-0.0", "0", 0, 0},          {"007.10", "7.1", 1, 7.1},
        {"123456789012345678", "123456789012345678", 0, 123456789012345678.0},
    };
    for (const Case& c : cases) {
        const std::optional<exact::Decimal> value = exact::Decimal::read(QString::fromUtf8(c.text));
        // Fatal because the lines below dereference the value.
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->text(), QString::fromUtf8(c.exact)) << c.text;
        EXPECT_EQ(value->decimals(), c.decimals) << c.text;
        EXPECT_EQ(value->toDouble(), c.nearest) << c.text;
    }
    // Beyond 18 digits or places, or an exponent out of reach: not read.
    for (const char* text : {"1234567890123456789", "0.0000000000000000001", "1e19", "1e-100000", "1e999999"})
        EXPECT_FALSE(exact::Decimal::read(QString::fromUtf8(text))) << text;
    // The nearest double of cents is what a JSON body sends: its shortest text is the amount.
    for (qint64 cents = -100000; cents <= 100000000000; cents = cents < 100000 ? cents + 7 : cents * 3 + 1)
        ASSERT_EQ(exact::Decimal::read(json::textOf(Json(exact::euros(cents))))->text(), exact::Decimal::read(exact::decimalText(cents))->text())
            << cents;
    // Less than one euro below zero: the sign must survive although the euro part is 0.
    EXPECT_EQ(exact::decimalText(-5), QStringLiteral("-0.05"));
    // Cents are padded to two decimals, unlike Decimal's own text, which would end in "1234.5".
    EXPECT_EQ(exact::decimalText(123450), QStringLiteral("1234.50"));
    EXPECT_EQ(json::textOf(Json(exact::euros(452))), QStringLiteral("4.52"));
}

// What a user types: the decimal comma or point and blanks read, an
// exponent never does (where the machine reader takes "1e3" as 1000).
TEST(Money, TypedTextHasNoExponent)
{
    const struct {
        const char* typed;
        const char* exact; // null: none
    } cases[] = {
        {"12,5", "12.5"},     {"12.5", "12.5"},       {" 1 234,5 ", "1234.5"}, {"1\u202f234,5", "1234.5"},
        {"4,515", "4.515"},   {"-0,005", "-0.005"},   {"1 2,5", "12.5"},       {"1e1", nullptr},
        {"1E3", nullptr},     {"2,5e1", nullptr},     {"1 e 3", nullptr},      {"-1e-2", nullptr},
        {"12 €", nullptr},    {"1,2,3", nullptr},     {"", nullptr},
    };
    // Blanks are dropped wherever they stand, so "1 2,5" reads as 12.5 and "1 e 3" still counts as
    // an exponent once joined.
    for (const auto& c : cases) {
        const std::optional<exact::Decimal> value = exact::Decimal::readTyped(QString::fromUtf8(c.typed));
        // The fallback to "none" turns an unexpected refusal into an ordinary mismatch instead of
        // dereferencing an empty optional.
        if (c.exact)
            EXPECT_EQ(value ? value->text() : QStringLiteral("none"), QString::fromUtf8(c.exact)) << c.typed;
        else
            EXPECT_FALSE(value) << c.typed;
    }
    // The counterpart of the refused "1e3": the same characters are a number for the machine
    // reader, so the two readers cannot be swapped.
    EXPECT_EQ(exact::Decimal::read(QStringLiteral("1e3"))->text(), QStringLiteral("1000"));
}

TEST(Money, ArithmeticAndItsLimits)
{
    const exact::Decimal a = *exact::Decimal::read(QStringLiteral("1.005"));
    const exact::Decimal b = *exact::Decimal::readTyped(QStringLiteral("2,5"));
    EXPECT_EQ((a + b).text(), QStringLiteral("3.505"));
    EXPECT_EQ((a - b).text(), QStringLiteral("-1.495"));
    EXPECT_EQ((a * b).text(), QStringLiteral("2.5125"));
    // The argument is the number of decimals kept in the integer: -1.495 is -149.5 hundredths, and
    // the half goes away from zero to -150.
    EXPECT_EQ((a - b).rounded(2), -150);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    // The second argument counts decimals, so these are 2.50 and 2.5. Equality goes by value, not
    // by how many decimals were given.
    EXPECT_EQ(exact::Decimal::of(250, 2), exact::Decimal::of(25, 1));
    // 1.005 / 3 = 0.335, returned as an integer with 3 decimals, hence 335.
    EXPECT_EQ(a.dividedBy(exact::Decimal::of(3), 3), 335);
    EXPECT_FALSE(a.dividedBy(exact::Decimal()));
    // A product past 128 bits is no number, and no amount.
    const exact::Decimal big = exact::Decimal::of(999999999999999999);
    // Close to 10^54, while a signed 128-bit integer ends near 1.7 × 10^38. The overflow marks the
    // value as invalid rather than wrapping around to a plausible number.
    const exact::Decimal huge = big * big * big;
    EXPECT_FALSE(huge.isValid());
    EXPECT_FALSE(huge.rounded(2));
    // The product is about 10^36, far beyond a 64-bit amount, and times answers 0 here where
    // rounded gives no value. A caller therefore cannot tell this case from a true zero by the
    // result alone.
    EXPECT_EQ(exact::times(999999999999999999, big), 0);
    // This product still fits in 128 bits, but its integer result does not fit in 64, whose limit
    // is about 9.2 × 10^18. The range is thus checked again when rounding, not only when
    // multiplying.
    EXPECT_FALSE((big * big).rounded(0));
}
