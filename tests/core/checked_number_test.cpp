#include "core/utils/checked_number.h"
#include "support/source_scan.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct WholeCase {
    double value;
    std::optional<qint64> rounded;
    std::optional<qint64> truncated;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const WholeCase kWholeCases[] = {
    {0.0, 0, 0},
    {7.0, 7, 7},
    {2.5, 3, 2},
    {-2.5, -3, -2},
    {0.5, 1, 0},
    {-0.4, 0, 0},
    {2.9, 3, 2},
    {-2.9, -3, -2},
    // Halves a double holds just below: rounded on the decimal shown.
    {2.675, 3, 2},
    {0.49999999999999994, 0, 0},
    {1.0005, 1, 1},
    {-7.5, -8, -7},
    {1e15, qint64(1000000000000000), qint64(1000000000000000)},
    // Past qint64, not finite: none, never a cast.
    {1e300, std::nullopt, std::nullopt},
    {-1e300, std::nullopt, std::nullopt},
    {9.3e18, std::nullopt, std::nullopt},
    {-9.3e18, std::nullopt, std::nullopt},
    {9223372036854775808.0, std::nullopt, std::nullopt},
    {kNan, std::nullopt, std::nullopt},
    {kInf, std::nullopt, std::nullopt},
    {-kInf, std::nullopt, std::nullopt},
};

} // namespace

TEST(CheckedNumber, WholeNumbersOnlyWhenTheyFit)
{
    for (const WholeCase& c : kWholeCases) {
        SCOPED_TRACE(QString::number(c.value, 'g', 17).toStdString());
        EXPECT_EQ(checked::rounded(c.value), c.rounded);
        EXPECT_EQ(checked::truncated(c.value), c.truncated);
    }
    // The largest double below 2^63 still converts.
    EXPECT_EQ(checked::truncated(9223372036854774784.0), qint64(9223372036854774784LL));
    EXPECT_EQ(checked::truncated(-9223372036854775808.0), std::numeric_limits<qint64>::min());
}

TEST(CheckedNumber, SumsDifferencesNegationsAndProductsOnlyWhenTheyFit)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        qint64 a;
        qint64 b;
        std::optional<qint64> sum, difference, product;
    };
    const Case cases[] = {
        {2, 3, 5, -1, 6},
        {-2, 3, 1, -5, -6},
        {kMax, 0, kMax, kMax, 0},
        {kMax, 1, std::nullopt, kMax - 1, kMax},
        {kMin, -1, std::nullopt, kMin + 1, std::nullopt},
        {kMin, 1, kMin + 1, std::nullopt, kMin},
        {kMax, kMax, std::nullopt, 0, std::nullopt},
        {kMin, kMin, std::nullopt, 0, std::nullopt},
        {0, kMin, kMin, std::nullopt, 0},
        {qint64(3037000500), qint64(3037000500), qint64(6074001000), 0, std::nullopt},
        {qint64(3037000499), qint64(3037000499), qint64(6074000998), 0, qint64(9223372030926249001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.a).arg(c.b).toStdString());
        EXPECT_EQ(checked::add(c.a, c.b), c.sum);
        EXPECT_EQ(checked::sub(c.a, c.b), c.difference);
        EXPECT_EQ(checked::mul(c.a, c.b), c.product);
    }
    EXPECT_EQ(checked::neg(5), -5);
    EXPECT_EQ(checked::neg(kMax), kMin + 1);
    EXPECT_EQ(checked::neg(kMin), std::nullopt);
    EXPECT_EQ(checked::toInt(2147483647), 2147483647);
    EXPECT_EQ(checked::toInt(-2147483648LL), -2147483647 - 1);
    EXPECT_EQ(checked::toInt(2147483648LL), std::nullopt);
    EXPECT_EQ(checked::truncatedInt(3.9), 3);
    EXPECT_EQ(checked::truncatedInt(2147483648.0), std::nullopt);
    EXPECT_EQ(checked::truncatedInt(kNan), std::nullopt);

    // A total stays none from its first step past the range, even if a later
    // step would bring it back.
    checked::Total total;
    total.add(kMax);
    EXPECT_EQ(total.value(), kMax);
    total.add(1);
    EXPECT_FALSE(total.fits());
    total.subtract(5);
    EXPECT_EQ(total.value(), std::nullopt);
    checked::Total missing;
    missing.add(std::optional<qint64>(4));
    missing.add(std::optional<qint64>());
    missing.add(1);
    EXPECT_EQ(missing.value(), std::nullopt);
    checked::Total below;
    below.subtract(kMax);
    below.subtract(1);
    EXPECT_EQ(below.value(), kMin);
    below.subtract(1);
    EXPECT_EQ(below.value(), std::nullopt);
}

// A received or typed double cast to a whole number is undefined past the
// type's range (1e20 as "money"): every such cast goes through checked::,
// whose own code is the one place allowed to convert.
TEST(CheckedNumber, NoDoubleIsCastToAWholeNumberOutsideTheCheckedConversions)
{
    // Every integer type, 64 bits or not: int(std::round(x)) is as undefined
    // past INT_MAX as qint64(std::round(x)) is past 2^63. Widget geometry
    // uses qRound, qCeil or qFloor; received and typed numbers checked::.
    static const QString integer = QStringLiteral(
        R"((?:qint64|quint64|qint32|quint32|qint16|quint16|qint8|quint8|qlonglong|qulonglong|qsizetype|u?int(?:8|16|32|64)_t|)"
        R"(std::u?int(?:8|16|32|64)_t|(?:std::)?size_t|unsigned long long|long long|unsigned long|unsigned int|unsigned short|)"
        R"(unsigned char|unsigned|long|int|short|uint|ulong|ushort|char))");
    static const QRegularExpression cast(
        QStringLiteral(R"((?<![\w:])(?:%1|static_cast<\s*%1\s*>)\s*\(\s*(?:std::(?:trunc|round|floor|ceil|llround|lround|rint|nearbyint)\s*\(|)")
            .arg(integer)
        + QStringLiteral(R"([^;()]*(?:\.get<(?:double|float)>\(\)|\.toDouble\(\)|\.toFloat\(\))\s*\)))"));
    ASSERT_TRUE(cast.isValid()) << cast.errorString().toStdString();
    // The forms it must see, and some it must let pass.
    for (const char* form : {"int(std::round(x))", "static_cast<int>(std::lround(x))", "qint32(std::floor(x))", "short(v.get<double>())",
                             "qint64(std::llround(x))", "unsigned(std::ceil(x))", "static_cast<std::size_t>(text.toDouble())"})
        EXPECT_TRUE(cast.match(QString::fromLatin1(form)).hasMatch()) << form;
    for (const char* form : {"qRound(x)", "qCeil(x)", "checked::rounded(x)", "int(list.size())", "point(std::round(x))"})
        EXPECT_FALSE(cast.match(QString::fromLatin1(form)).hasMatch()) << form;
    QStringList found;
    for (const source_scan::SourceFile& file : source_scan::applicationSources()) {
        if (file.path.startsWith(QStringLiteral("app/core/utils/")))
            continue;
        for (auto match = cast.globalMatch(file.text); match.hasNext();) {
            const QRegularExpressionMatch hit = match.next();
            found << file.path + QStringLiteral(":") + QString::number(source_scan::lineOf(file.text, hit.capturedStart())) + QStringLiteral(" ")
                         + hit.captured(0);
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
}

namespace {

// The whole numbers a reader of received JSON gives: every function of app/
// that takes a const Json& and returns a whole number (json::intOf, an
// area's _minor or _count...), by name.
QSet<QString> receivedNumberReaders(const QList<source_scan::SourceFile>& files)
{
    static const QRegularExpression declared(QStringLiteral(
        R"((?<![\w:<])(?:qint64|int|std::optional<\s*qint64\s*>|std::optional<\s*int\s*>)\s+(?:\w+::)*(\w+)\s*\(\s*const\s+Json\s*&)"));
    QSet<QString> names{QStringLiteral("intOf"), QStringLiteral("optInt")};
    for (const source_scan::SourceFile& file : files)
        for (auto match = declared.globalMatch(file.text); match.hasNext();)
            names.insert(match.next().captured(1));
    return names;
}

// Whether text around a call (from start to end, its closing parenthesis
// included) adds, subtracts or negates the call's value in place.
bool summedOrNegated(const QString& text, qsizetype start, qsizetype end)
{
    // After: an optional's value taken, then a binary + or -.
    qsizetype after = end;
    static const QRegularExpression taken(QStringLiteral(R"(\G\s*\.\s*(?:value_or|value)\s*\()"));
    if (const QRegularExpressionMatch value = taken.match(text, after); value.hasMatch()) {
        int depth = 0;
        qsizetype i = value.capturedEnd() - 1;
        for (; i < text.size(); ++i) {
            if (text[i] == u'(')
                ++depth;
            else if (text[i] == u')' && --depth == 0)
                break;
        }
        after = i + 1;
    }
    while (after < text.size() && text[after].isSpace())
        ++after;
    if (after + 1 < text.size() && (text[after] == u'+' || text[after] == u'-')) {
        const QChar next = text[after + 1];
        if (next != text[after] && next != u'>' && next != u'=')
            return true;
    }
    // Before: a dereference, then +, -, += or -= (binary or unary).
    qsizetype before = start - 1;
    while (before >= 0 && (text[before].isSpace() || text[before] == u'*'))
        --before;
    if (before >= 0 && text[before] == u'=')
        --before;
    if (before >= 0 && (text[before] == u'+' || text[before] == u'-')) {
        const QChar previous = before > 0 ? text[before - 1] : QChar();
        return previous != text[before];
    }
    return false;
}

} // namespace

// Signed overflow is undefined: a whole number read from an answer is added,
// subtracted or negated through checked:: (add, sub, neg, Total). The scan
// sees the value of a reader of received JSON summed or negated in the same
// expression; a number first held in a variable of its own it does not follow.
TEST(CheckedNumber, NoReceivedWholeNumberIsSummedOrNegatedOutsideTheCheckedSums)
{
    const QList<source_scan::SourceFile> files = source_scan::applicationSources();
    const QSet<QString> readers = receivedNumberReaders(files);
    EXPECT_TRUE(readers.contains(QStringLiteral("_minor")));
    EXPECT_TRUE(readers.contains(QStringLiteral("_count")));
    const auto hitsIn = [&readers](const QString& text) {
        QStringList hits;
        static const QRegularExpression call(QStringLiteral(R"((?<![\w:.>])(?:\w+::)*(\w+)\s*\()"));
        for (auto match = call.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch hit = match.next();
            if (!readers.contains(hit.captured(1)))
                continue;
            const qsizetype open = hit.capturedEnd() - 1;
            const QStringList arguments = source_scan::callArguments(text, open + 1);
            // A declaration or a definition takes a type first.
            if (arguments.value(0).startsWith(QStringLiteral("const Json")))
                continue;
            int depth = 0;
            qsizetype close = open;
            for (; close < text.size(); ++close) {
                if (text[close] == u'(')
                    ++depth;
                else if (text[close] == u')' && --depth == 0)
                    break;
            }
            if (summedOrNegated(text, hit.capturedStart(), close + 1))
                hits << QString::number(source_scan::lineOf(text, hit.capturedStart())) + QStringLiteral(" ")
                            + text.mid(hit.capturedStart(), close + 1 - hit.capturedStart()).simplified();
        }
        return hits;
    };
    // The forms it must see, and some it must let pass.
    for (const char* form : {"sum += _count(json::at(month, key));", "due += _minor(json::at(row, \"x\"));",
                             "figures::amount(_minor(a) + _minor(b), c)", "const qint64 d = -*json::intOf(v);",
                             "x = json::optInt(o, \"k\").value_or(0) - 1;", "total -= _minor(v);"})
        EXPECT_FALSE(hitsIn(source_scan::blankComments(QString::fromLatin1(form))).isEmpty()) << form;
    for (const char* form : {"checked::add(_minor(a), _minor(b))", "QString::number(_count(v)) + QStringLiteral(\"x\")",
                             "qint64 _minor(const Json& value);", "sum += checked::neg(_minor(v)).value_or(0);",
                             "const qint64 n = json::intOf(v).value_or(1);", "if (_count(v) > 2)"})
        EXPECT_TRUE(hitsIn(source_scan::blankComments(QString::fromLatin1(form))).isEmpty()) << form;
    // Left to the till's own pass over its received amounts.
    static const QStringList tillsOwn{QStringLiteral("app/caisse/features/returns/presentation/return_sheet.cpp")};
    QStringList found;
    for (const source_scan::SourceFile& file : files) {
        if (file.path.startsWith(QStringLiteral("app/core/utils/checked_number")) || tillsOwn.contains(file.path))
            continue;
        for (const QString& hit : hitsIn(file.text))
            found << file.path + QStringLiteral(":") + hit;
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral("\n")).toStdString();
}
