/*
 * Checks the French text of numbers, amounts, percentages, dates and times. Expected figures are
 * written with visible placeholders, which fr() replaces with the separators exported by figures,
 * so the tests follow those constants. Numbers run through one table for both number and fixed;
 * units and dates are checked case by case.
 */
#include "core/utils/figures.h"

#include <QString>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Expected texts with the grouping and unit spaces spelled out.
QString fr(const char16_t* text)
{
    QString out = QString::fromUtf16(text);
    out.replace(u'_', figures::kThousands);
    out.replace(u'~', figures::kBeforeUnit);
    return out;
}

// The same value is formatted twice: number drops trailing zeros, fixed keeps them. With one
// decimal, 12.0 gives "12" and "12,0".
struct NumberCase {
    double value;
    int decimals;
    const char16_t* number;
    const char16_t* fixed;
};

// A double holds 1.005 as slightly less than that, so rounding the stored value would give 1,00.
// Rounding the decimal it shows gives 1,01.
const NumberCase kNumbers[] = {
    {1604.3, 1, u"1_604,3", u"1_604,3"},
    {12.0, 1, u"12", u"12,0"},
    {0.5, 2, u"0,5", u"0,50"},
    // Half-cent values go away from zero on the decimal they show.
    {4.515, 2, u"4,52", u"4,52"},
    {1.005, 2, u"1,01", u"1,01"},
    {0.285, 2, u"0,29", u"0,29"},
    {-2.675, 2, u"-2,68", u"-2,68"},
    {2.5, 0, u"3", u"3"},
    // Never "-0".
    {-0.004, 2, u"0", u"0,00"},
    {-0.0, 1, u"0", u"0,0"},
    {1234567.891, 2, u"1_234_567,89", u"1_234_567,89"},
    {-1234.5, 1, u"-1_234,5", u"-1_234,5"},
    // Beyond 64 bits of units: the whole part, still grouped, no cast.
    {1e20, 2, u"100_000_000_000_000_000_000", u"100_000_000_000_000_000_000"},
};

TEST(Figures, NumbersUseTheDecimalCommaAndRoundHalfAwayFromZero)
{
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(figures::number(c.value, c.decimals), fr(c.number));
        EXPECT_EQ(figures::fixed(c.value, c.decimals), fr(c.fixed));
    }
    // Values that are not finite have no digits to show and give a dash.
    EXPECT_EQ(figures::number(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("—"));
    EXPECT_EQ(figures::number(std::numeric_limits<double>::infinity()), QStringLiteral("—"));
    EXPECT_EQ(figures::number(*exact::Decimal::read(u"10.55"), 1), QStringLiteral("10,6"));
}

TEST(Figures, UnitsStayWithTheirFigure)
{
    // Amounts are whole hundredths: 1850 is 18,50.
    EXPECT_EQ(figures::money(1850), fr(u"18,50~€"));
    EXPECT_EQ(figures::money(-123450), fr(u"-1_234,50~€"));
    EXPECT_EQ(figures::money(-1), fr(u"-0,01~€"));
    // The lowest qint64 has no positive counterpart, so its sign cannot be removed by negating it
    // in that type.
    EXPECT_EQ(figures::money(std::numeric_limits<qint64>::min()), fr(u"-92_233_720_368_547_758,08~€"));
    EXPECT_EQ(figures::percent(7.9), fr(u"7,9~%"));
    EXPECT_EQ(figures::percent(*exact::Decimal::read(u"5.5")), fr(u"5,5~%"));
    EXPECT_EQ(figures::whole(1234), fr(u"1_234"));
    EXPECT_EQ(figures::withUnit(figures::number(301.2, 1), QStringLiteral("V")), fr(u"301,2~V"));
}

} // namespace

#include "core/utils/french_dates.h"

namespace {

TEST(FrenchDates, DatesAndTimesAreLocalAndFrench)
{
    // A QDateTime built without a zone is in local time, which is what the expected texts show.
    const QDateTime from(QDate(2025, 3, 5), QTime(8, 0));
    const QDateTime to(QDate(2025, 3, 5), QTime(8, 45));
    EXPECT_EQ(frenchDateTime(from), QStringLiteral("05/03/2025 08:00"));
    EXPECT_EQ(frenchTimeRange(from, to), QStringLiteral("08:00 – 08:45"));
    // Once the two days differ, each end carries its own date; on a single day only the times
    // appear.
    EXPECT_EQ(frenchTimeRange(from, to.addDays(1)), QStringLiteral("05/03/2025 08:00 – 06/03/2025 08:45"));
    EXPECT_EQ(frenchDateTimeOfIso(QStringLiteral("2025-03-05T08:00")), QStringLiteral("05/03/2025 08:00"));
    // A date without a time gives no invented 00:00.
    EXPECT_EQ(frenchDateTimeOfIso(QStringLiteral("2027-03-01")), QStringLiteral("01/03/2027"));
    // A zone is converted to local time, whatever this machine's zone is.
    const QDateTime utc(QDate(2026, 12, 16), QTime(17, 42), Qt::UTC);
    EXPECT_EQ(frenchDateTimeOfIso(QStringLiteral("2026-12-16T17:42:00Z")), frenchDateTime(utc.toLocalTime()));
    EXPECT_EQ(frenchDateTimeOfIso(QStringLiteral("demain")), QStringLiteral("—"));
    // With both arguments empty the result is empty, where "demain" alone gives the dash.
    EXPECT_EQ(frenchDateTimeOfIso(QString(), QString()), QString());
    EXPECT_EQ(frenchDate(QDate()), QString());
}

} // namespace
