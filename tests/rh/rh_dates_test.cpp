#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "rh/payroll_panel.h"
#include "rh/rh_dates.h"
#include "rh/time_corrections_panel.h"
#include "settings/settings_test_kit.h"
#include "support/time_zone_scope.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// What Python's datetime and zoneinfo give for the same instants and days.
Json rhPythonDays()
{
    QProcess python;
    python.start(QStringLiteral("python3"), {settingsSourceDir() + QStringLiteral("/tests/rh/rh_dates_check.py")});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        throw std::runtime_error("the Python check did not run: " + python.readAllStandardError().toStdString());
    return json::parse(python.readAllStandardOutput());
}

QDateTime rhInstant(const Json& seconds) { return QDateTime::fromSecsSinceEpoch(seconds.get<qint64>(), Qt::UTC); }

QString rhText(const Json& text) { return json::qstr(text.get<std::string>()); }

QDate rhDate(const Json& text) { return QDate::fromString(json::qstr(text.get<std::string>()), Qt::ISODate); }

class RhDatesTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::setForTesting(std::nullopt); }
};

} // namespace

// Each zone's two Sundays of 2025's changes, every half hour, the month
// ends around them (29/02/2024 included), ranges across the changes and the
// history window: the helpers agree with zoneinfo, on calendar days.
TEST_F(RhDatesTest, TheLocalDaysAgreeWithZoneinfoInBothZones)
{
    const Json expected = rhPythonDays();
    for (const char* zone : {"Europe/Brussels", "America/New_York"}) {
        const TimeZoneScope scope(zone);
        const Json& cases = expected.at(zone);
        int naiveDiffers = 0;
        for (const Json& c : cases.at("monday")) {
            Clock::setForTesting(rhInstant(c[0]));
            const TiskrelDateRange first = TimeCorrectionsPanel::firstPeriod(Clock::now().date());
            EXPECT_EQ(rhDay(first.start), rhText(c[1])) << zone << " at " << c[0];
            EXPECT_EQ(first.end, Clock::now().date()) << zone << " at " << c[0];
            EXPECT_EQ(first.start.dayOfWeek(), 1);
            naiveDiffers += c[1] != c[2];
        }
        // The last hour of the autumn Sunday is where 24-hour steps land on Tuesday.
        EXPECT_EQ(naiveDiffers, 2) << zone;
        for (const Json& c : cases.at("ranges"))
            EXPECT_EQ(rhPeriodAccepted({rhDate(c[0]), rhDate(c[1])}), c[2].get<bool>()) << zone << " " << c[0] << " → " << c[1];
        for (const Json& c : cases.at("window")) {
            Clock::setForTesting(rhInstant(c[0]));
            const TiskrelDateRange window = rhHistoryWindow(Clock::now());
            EXPECT_EQ(rhDay(window.start), rhText(c[1])) << zone << " at " << c[0];
            EXPECT_EQ(rhDay(window.end), rhText(c[2])) << zone << " at " << c[0];
        }
        for (const Json& c : cases.at("month")) {
            Clock::setForTesting(rhInstant(c[0]));
            const QDate today = Clock::now().date();
            EXPECT_EQ(rhDay(rhMonthFirst(today)), rhText(c[1])) << zone << " at " << c[0];
            EXPECT_EQ(rhDay(rhMonthLast(today)), rhText(c[2])) << zone << " at " << c[0];
        }
    }
}

// The worked example of the autumn change in Brussels, written out.
TEST_F(RhDatesTest, TheLastHourOfTheAutumnSundayStillGivesItsMonday)
{
    const TimeZoneScope scope("Europe/Brussels");
    Clock::setForTesting(QDateTime(QDate(2025, 10, 26), QTime(23, 30), Qt::LocalTime));
    EXPECT_EQ(rhDay(TimeCorrectionsPanel::firstPeriod(Clock::now().date()).start), "2025-10-20");
    // 15/03 to 15/04 is 32 calendar days, whatever the change between.
    EXPECT_FALSE(rhPeriodAccepted({QDate(2025, 3, 15), QDate(2025, 4, 15)}));
    EXPECT_TRUE(rhPeriodAccepted({QDate(2025, 3, 15), QDate(2025, 4, 14)}));
    EXPECT_EQ(rhDay(QDate(2024, 2, 3)), "2024-02-03");
}

// A session's day and time in Brussels carry the offset of that day, on
// both sides of each change and whatever the machine's own zone.
TEST_F(RhDatesTest, ASessionMomentCarriesTheOffsetBrusselsHasThatDay)
{
    const struct {
        QDate day;
        QTime time;
        const char* sent;
    } cases[] = {
        {QDate(2026, 3, 28), QTime(8, 0), "2026-03-28T08:00:00+01:00"}, {QDate(2026, 3, 29), QTime(1, 30), "2026-03-29T01:30:00+01:00"},
        {QDate(2026, 3, 29), QTime(8, 0), "2026-03-29T08:00:00+02:00"}, {QDate(2026, 9, 1), QTime(8, 0), "2026-09-01T08:00:00+02:00"},
        {QDate(2026, 10, 24), QTime(23, 0), "2026-10-24T23:00:00+02:00"}, {QDate(2026, 10, 25), QTime(8, 0), "2026-10-25T08:00:00+01:00"},
        {QDate(2026, 12, 3), QTime(8, 0), "2026-12-03T08:00:00+01:00"}, {QDate(2027, 7, 14), QTime(16, 45), "2027-07-14T16:45:00+02:00"},
    };
    for (const char* zone : {"Europe/Brussels", "America/New_York", "UTC"}) {
        const TimeZoneScope scope(zone);
        for (const auto& c : cases)
            EXPECT_EQ(rhBrusselsMoment(c.day, c.time), c.sent) << zone;
    }
}
