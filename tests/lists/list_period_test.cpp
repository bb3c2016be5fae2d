/*
 * Checks how a named period becomes a pair of days, how periods and dates are worded, and how the
 * dropdown reports a choice. Ranges are tested first with a given day and then with the day taken
 * from the shared clock. The dropdown test relies on the order of periods that the label test
 * fixes.
 */
#include "core/widgets/list_period.h"

#include "core/utils/clock.h"
#include "support/widget_kit.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

// One expected range: for the given day and period, the first and the last day, both included.
struct RangeCase {
    QDate today;
    ListPeriod period;
    QDate start;
    QDate end;
};

} // namespace

TEST(ListPeriodTest, RangesOnFixedDates)
{
    // Chosen for the calendar's edges: January steps back into the previous year, February has 29
    // days in 2024 and 28 in 2023, and 31 March must give February although that month has no
    // 31st.
    const QList<RangeCase> cases{
        {QDate(2025, 1, 15), ListPeriod::lastMonth, QDate(2024, 12, 1), QDate(2024, 12, 31)},
        {QDate(2024, 3, 10), ListPeriod::thisMonth, QDate(2024, 3, 1), QDate(2024, 3, 31)},
        {QDate(2024, 2, 10), ListPeriod::thisMonth, QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2023, 2, 10), ListPeriod::thisMonth, QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2024, 12, 5), ListPeriod::thisMonth, QDate(2024, 12, 1), QDate(2024, 12, 31)},
        {QDate(2024, 3, 31), ListPeriod::lastMonth, QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2024, 7, 1), ListPeriod::thisYear, QDate(2024, 1, 1), QDate(2024, 12, 31)},
        {QDate(2024, 1, 1), ListPeriod::lastYear, QDate(2023, 1, 1), QDate(2023, 12, 31)},
    };
    for (const RangeCase& c : cases) {
        const auto range = listPeriod::range(c.period, c.today);
        ASSERT_TRUE(range) << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(range->start, QDateTime(c.start, QTime(0, 0))) << c.today.toString(Qt::ISODate).toStdString();
        // The end is midnight at the start of the last day, not the end of that day.
        EXPECT_EQ(range->end, QDateTime(c.end, QTime(0, 0))) << c.today.toString(Qt::ISODate).toStdString();
    }
    // No limit on dates is expressed as no range at all, so callers must test the result before
    // reading it.
    EXPECT_FALSE(listPeriod::range(ListPeriod::all, QDate(2024, 5, 5)));
}

TEST(ListPeriodTest, RangeFollowsTheClockAndSendsDays)
{
    Clock::setForTesting(QDateTime(QDate(2025, 1, 15), QTime(10, 0)));
    const auto range = listPeriod::range(ListPeriod::lastMonth);
    // Reset before the first assertion, since a failing ASSERT leaves the test at once and would
    // keep the clock fixed for later ones.
    Clock::setForTesting(std::nullopt);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->fromDay(), "2024-12-01");
    EXPECT_EQ(range->toDay(), "2024-12-31");
}

TEST(ListPeriodTest, LabelsInOrder)
{
    QStringList labels;
    for (const ListPeriod period : listPeriod::values())
        labels << listPeriod::label(period);
    EXPECT_EQ(labels, QStringList({"Toutes les dates", "Ce mois-ci", "Mois précédent", "Cette année", "Année précédente"}));
}

TEST(ListPeriodTest, ListDate)
{
    EXPECT_EQ(listDate(Json("2024-05-03")), "03/05/2024");
    // The date as written, whatever the zone.
    EXPECT_EQ(listDate(Json("2024-05-03T23:30:00+02:00")), "03/05/2024");
    EXPECT_EQ(listDate(Json("2024-05-03T00:30:00.123Z")), "03/05/2024");
    EXPECT_EQ(listDate(Json("2024-05-03 08:15")), "03/05/2024");
    // Text that is no real date, including 30 February, comes back as written, while empty text
    // and null give a dash.
    EXPECT_EQ(listDate(Json("demain")), "demain");
    EXPECT_EQ(listDate(Json("2024-02-30")), "2024-02-30");
    EXPECT_EQ(listDate(Json("")), "—");
    EXPECT_EQ(listDate(Json()), "—");
    EXPECT_EQ(listDate(Json(42)), "42");
}

TEST(ListPeriodTest, DropdownReportsChoicesAndClearing)
{
    QList<ListPeriod> reported;
    PeriodDropdown dropdown(ListPeriod::thisYear, [&](ListPeriod p) { reported << p; });
    dropdown.show();
    EXPECT_TRUE(kit::byText(&dropdown, "Période"));
    QComboBox* combo = dropdown.comboBox();
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->currentText(), "Cette année");
    combo->setCurrentIndex(2);
    // Index -1 clears the selection, which is reported as the period "all". The initial value is
    // not reported, so two entries are expected.
    combo->setCurrentIndex(-1);
    EXPECT_EQ(reported, QList<ListPeriod>({ListPeriod::lastMonth, ListPeriod::all}));
    EXPECT_EQ(dropdown.value(), ListPeriod::all);
}
