/*
 * Checks the value types and text helpers of the statistics without any page. The period tests
 * turn a reference day into a start and an end, first by hand-picked dates and then against a
 * calendar computed by Python, and pin the day counts from which the default granularity is
 * chosen. The remaining tests cover copying a query and the exact French texts for hours, money,
 * decimals and changes. The time zone matters only where a test sets one, to show that days are
 * counted by date and not by seconds.
 */
#include "stats/models/stats_models.h"
#include "stats_test_kit.h"
#include "support/time_zone_scope.h"

#include <gtest/gtest.h>

namespace {

QString day(const QDateTime& at) { return at.date().toString(Qt::ISODate); }

QDateTime noonOf(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)); }

// The order must match the six pairs in each row of the Python script below, because the two
// outputs are compared as plain bytes.
const QList<StatsPreset> kPresets{StatsPreset::currentMonth, StatsPreset::previousMonth, StatsPreset::currentQuarter,
                                  StatsPreset::currentYear, StatsPreset::previousYear, StatsPreset::custom};

} // namespace

TEST(StatsPeriodTest, PresetsAroundAReferenceDay)
{
    struct Case {
        QDate today;
        StatsPreset preset;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {{2025, 1, 31}, StatsPreset::previousMonth, "2024-12-01", "2024-12-31"},
        {{2025, 1, 31}, StatsPreset::currentMonth, "2025-01-01", "2025-01-31"},
        {{2025, 3, 15}, StatsPreset::currentQuarter, "2025-01-01", "2025-03-31"},
        {{2025, 11, 10}, StatsPreset::currentQuarter, "2025-10-01", "2025-12-31"},
        {{2025, 11, 10}, StatsPreset::previousYear, "2024-01-01", "2024-12-31"},
        {{2025, 6, 1}, StatsPreset::custom, "2025-06-01", "2025-06-01"},
        {{2024, 2, 29}, StatsPreset::currentMonth, "2024-02-01", "2024-02-29"},
        {{2024, 2, 29}, StatsPreset::currentYear, "2024-01-01", "2024-12-31"},
        {{2024, 3, 10}, StatsPreset::previousMonth, "2024-02-01", "2024-02-29"},
    };
    for (const Case& c : cases) {
        // The reference time is noon, while both ends are expected at midnight: the time of day
        // must not leak into the period.
        const StatsPeriod period = StatsPeriod::fromPreset(c.preset, noonOf(c.today.year(), c.today.month(), c.today.day()));
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString() + " " + statsPresetLabel(c.preset).toStdString());
        EXPECT_EQ(period.preset, c.preset);
        EXPECT_EQ(day(period.start), c.start);
        EXPECT_EQ(day(period.end), c.end);
        EXPECT_EQ(period.start.time(), QTime(0, 0));
        EXPECT_EQ(period.end.time(), QTime(0, 0));
    }
    // A single day keeps the day granularity.
    EXPECT_EQ(StatsPeriod::fromPreset(StatsPreset::custom, noonOf(2025, 6, 1)).defaultGranularity(), StatsGranularity::day);
}

// Every day of two years, one of them leap, against Python's calendar.
TEST(StatsPeriodTest, PresetsOfEveryDayMatchPythonsCalendar)
{
    // Prints one line per day: the date, then six start/end pairs. last() steps to the first of
    // the next month and goes back a day, so December rolls into the next year. The quarter starts
    // at (m - 1) // 3 * 3 + 1, which gives 10 for November. The last pair is the custom preset,
    // from the first of the month to the day itself.
    const QByteArray expected = stats_test::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import datetime as dt
def last(y, m):
    return (dt.date(y + m // 12, m % 12 + 1, 1) - dt.timedelta(days=1))
d = dt.date(2024, 1, 1)
while d.year < 2026:
    y, m = d.year, d.month
    pm_y, pm_m = (y - 1, 12) if m == 1 else (y, m - 1)
    q = (m - 1) // 3 * 3 + 1
    rows = [(dt.date(y, m, 1), last(y, m)), (dt.date(pm_y, pm_m, 1), last(pm_y, pm_m)),
            (dt.date(y, q, 1), last(y, q + 2)), (dt.date(y, 1, 1), dt.date(y, 12, 31)),
            (dt.date(y - 1, 1, 1), dt.date(y - 1, 12, 31)), (dt.date(y, m, 1), d)]
    print(d.isoformat(), ' '.join(a.isoformat() + '/' + b.isoformat() for a, b in rows))
    d += dt.timedelta(days=1)
)")});
    QByteArray actual;
    for (QDate today(2024, 1, 1); today.year() < 2026; today = today.addDays(1)) {
        QStringList rows;
        for (StatsPreset preset : kPresets) {
            // One minute before midnight, the latest minute of the day, still has to belong to
            // that day.
            const StatsPeriod period = StatsPeriod::fromPreset(preset, QDateTime(today, QTime(23, 59)));
            rows.append(day(period.start) + u'/' + day(period.end));
        }
        actual += (today.toString(Qt::ISODate) + u' ' + rows.join(u' ') + u'\n').toUtf8();
    }
    EXPECT_EQ(actual, expected);
}

TEST(StatsPeriodTest, DefaultGranularityByWholeDays)
{
    const QDate start(2025, 1, 1);
    // The number is the distance between the two dates, so a full 31-day month counts 30. Both
    // sides of each limit are listed: 31 is still day and 32 is week, 120 is still week and 121 is
    // month. A full common year gives 364 and a leap year 365.
    const std::pair<int, StatsGranularity> cases[] = {
        {0, StatsGranularity::day},    {30, StatsGranularity::day},   {31, StatsGranularity::day},
        {32, StatsGranularity::week},  {120, StatsGranularity::week}, {121, StatsGranularity::month},
        {364, StatsGranularity::month}, {365, StatsGranularity::month},
    };
    for (const auto& [n, granularity] : cases) {
        const StatsPeriod period{StatsPreset::custom, QDateTime(start, QTime(0, 0)), QDateTime(start.addDays(n), QTime(0, 0))};
        EXPECT_EQ(period.days(), n);
        EXPECT_EQ(period.defaultGranularity(), granularity) << n;
    }
}

// Across the spring clock change the period is an hour short, not a day.
TEST(StatsPeriodTest, SpringClockChangeCountsCalendarDays)
{
    TimeZoneScope brussels("Europe/Brussels");
    const StatsPeriod march{StatsPreset::custom, QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 1), QTime(0, 0))};
    // Proves that the zone is in effect before the real check. The span is 2,674,800 seconds,
    // which whole-day division would cut to 30; counting by date gives 31.
    ASSERT_EQ(march.start.secsTo(march.end), 31 * 86400 - 3600);
    EXPECT_EQ(march.days(), 31);
    const StatsPeriod q1 = StatsPeriod::fromPreset(StatsPreset::currentQuarter, QDateTime(QDate(2026, 3, 29), QTime(12, 0)));
    EXPECT_EQ(day(q1.end), "2026-03-31");
}

TEST(StatsQueryTest, CopyWithReplacesOnlyWhatIsGiven)
{
    const StatsQuery first{StatsPeriod::fromPreset(StatsPreset::currentYear, noonOf(2025, 5, 5)), StatsGranularity::month, {}};
    // Only the named field is replaced, and the filters are replaced as a whole, not merged. The
    // source query stays as it was, which the last check on first confirms.
    const StatsQuery filtered = first.copyWith({.filters = StatsTextMap{{"zeta", "1"}, {"alpha", "2"}}});
    EXPECT_EQ(filtered.period.start, first.period.start);
    EXPECT_EQ(filtered.granularity, StatsGranularity::month);
    ASSERT_EQ(filtered.filters.size(), 2);
    EXPECT_EQ(filtered.filters.first().first, "zeta"); // insertion order, not sorted
    const StatsQuery daily = filtered.copyWith({.granularity = StatsGranularity::day});
    EXPECT_EQ(daily.filters, filtered.filters);
    EXPECT_EQ(daily.granularity, StatsGranularity::day);
    EXPECT_TRUE(first.filters.isEmpty());
    EXPECT_EQ(statsGranularityName(StatsGranularity::week), "week");
    EXPECT_EQ(statsGranularityLabel(StatsGranularity::week), "Semaine");
    EXPECT_EQ(statsPresetLabel(StatsPreset::previousYear), "Année précédente");
}

TEST(StatsFormatsTest, ValueFormats)
{
    const QString nnbsp(QChar(0x202F));
    // Hours take seconds and round to the minute, halves up: 5430 s is 90.5 minutes, shown as 1 h
    // 31. Money takes cents and rounds halves away from zero, so -0.5 gives -0,01, while -0.4
    // becomes a zero without a sign. An amount of 1e20 is beyond a 64-bit integer and is expected
    // as zero. One decimal also rounds halves away from zero, but keeps the sign in -0,0.
    const std::pair<QString, QString> texts[] = {
        {statsHours(0), "0 h"},
        {statsHours(3600), "1 h"},
        {statsHours(5430), "1 h 31"},
        {statsHours(29), "0 h"},
        {statsHours(30), "0 h 01"},
        {statsHours(-5460), "-1 h 31"},
        {statsHours(-3600), "-1 h"},
        {statsHours(-1800), "-0 h 30"},
        {statsMoney(0), "0,00\u00A0€"},
        {statsMoney(99999), "999,99\u00A0€"},
        {statsMoney(100000), "1" + nnbsp + "000,00\u00A0€"},
        {statsMoney(123456), "1" + nnbsp + "234,56\u00A0€"},
        {statsMoney(1234567), "12" + nnbsp + "345,67\u00A0€"},
        {statsMoney(123456789012), "1" + nnbsp + "234" + nnbsp + "567" + nnbsp + "890,12\u00A0€"},
        {statsMoney(-5), "-0,05\u00A0€"},
        {statsMoney(-0.4), "0,00\u00A0€"},
        {statsMoney(450.5), "4,51\u00A0€"},
        {statsMoney(1e20), "0,00\u00A0€"},
        {statsMoney(0.5), "0,01\u00A0€"},
        {statsMoney(-0.5), "-0,01\u00A0€"},
        {statsMoney(250, "CHF"), "2,50\u00A0CHF"},
        {statsOneDecimal(7.9), "7,9"},
        {statsOneDecimal(12.25), "12,3"},
        {statsOneDecimal(-12.25), "-12,3"},
        {statsOneDecimal(0.15), "0,2"},
        {statsOneDecimal(-0.04), "-0,0"},
        {statsOneDecimal(3), "3,0"},
    };
    for (const auto& [actual, expected] : texts)
        EXPECT_EQ(actual, expected);

    // The first argument is the new value and the second the old one. An old value of zero,
    // negative zero included, has no percentage. The difference is measured against the size of
    // the old value: from -100 to -50 is a gain of 50, where dividing by -100 itself would report
    // a loss.
    EXPECT_FALSE(statsChange(50, 0));
    EXPECT_FALSE(statsChange(50, -0.0));
    EXPECT_DOUBLE_EQ(*statsChange(150, 100), 50);
    EXPECT_DOUBLE_EQ(*statsChange(-50, -100), 50);
    EXPECT_DOUBLE_EQ(*statsChange(0, 80), -100);
}
