#include "core/utils/checked_number.h"
#include "support/source_scan.h"

#include <QRegularExpression>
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
