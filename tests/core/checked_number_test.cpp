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
    static const QRegularExpression cast(QStringLiteral(
        R"((?<![\w:])(?:qint64|quint64|int64_t|long long|static_cast<\s*(?:qint64|quint64|int64_t|long long)\s*>)\s*\(\s*(?:std::(?:trunc|round|floor|ceil|llround|lround)\s*\(|[^;()]*\.get<double>\(\)\s*\)))"));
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
