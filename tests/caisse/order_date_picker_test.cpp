/*
 * Exercises the picker that offers a day for an order in three ways: tiles for the coming days,
 * named shortcuts, and a calendar for another date. The clock is fixed, so labels and limits
 * follow from a known today, Monday 5 January 2026 unless a test sets another. Each way ends in
 * the same callback, which collects the chosen days, and closed days can be seen but not chosen.
 */
#include "caisse/quick_order/order_date_picker.h"
#include "core/utils/clock.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QCalendarWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class OrderDatePickerTest : public ::testing::Test {
protected:
    OrderDatePickerTest() { Clock::setForTesting(QDateTime(QDate(2026, 1, 5), QTime(15, 0))); }
    // The fixed time is global to the process and would otherwise leak into later tests.
    ~OrderDatePickerTest() override { Clock::setForTesting(std::nullopt); }

    // Builds a picker with its shortcuts as JSON text and its closed days keyed by ISO date. The
    // window owns it, so a test only deletes it when it needs the next one to stand alone.
    OrderDatePicker* show(std::optional<QDate> selected, const char* shortcuts, OrderDatePicker::ClosedDays closed = {})
    {
        auto* picker = new OrderDatePicker(
            selected, Json::parse(shortcuts), [this](QDate day) { chosen.append(day); }, closed, &host);
        picker->resize(900, 600);
        host.resize(900, 600);
        host.show();
        picker->show();
        kit::dropDeleted(); // only the tiles drawn last remain
        return picker;
    }
    QList<_DayButton*> tiles(OrderDatePicker* picker) const { return picker->findChildren<_DayButton*>(); }

    QWidget host;
    QList<QDate> chosen;
};

} // namespace

TEST_F(OrderDatePickerTest, EightTilesFromTodayAndTheirLabels)
{
    OrderDatePicker* picker = show(QDate(2026, 1, 12), "[]", {{"2026-01-07", "Inventaire"}, {"2026-01-08", ""}});
    const QList<_DayButton*> days = tiles(picker);
    ASSERT_EQ(days.size(), 8);
    // The eighth tile is the same weekday as today, one week on, and is named "Lundi" like any
    // other day: only the first two have special names.
    const QStringList labels{"Aujourd’hui", "Demain", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche", "Lundi"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(days[i]->label(), labels[i]);
        EXPECT_EQ(days[i]->size(), QSize(150, 72));
    }
    EXPECT_EQ(days[0]->subtitle(), "5 janvier");
    // The reason follows "Fermé" when there is one; the closed day without a reason shows the word
    // alone.
    EXPECT_EQ(days[2]->subtitle(), "Fermé · Inventaire");
    EXPECT_EQ(days[3]->subtitle(), "Fermé");
    EXPECT_FALSE(days[2]->isEnabled());
    EXPECT_EQ(days[2]->accessibleName(), "Mercredi, magasin fermé");
    EXPECT_TRUE(days[7]->selected());
    EXPECT_FALSE(days[1]->selected());
    EXPECT_EQ(kit::byText(&host, "Dates raccourcies"), nullptr);
    EXPECT_NE(kit::byText(&host, "Autre date…"), nullptr);

    // The first click lands on the closed Wednesday and must add nothing, so only the second one's
    // day is in the list.
    kit::click(days[2]);
    kit::click(days[1]);
    EXPECT_EQ(chosen, QList<QDate>{QDate(2026, 1, 6)});
}

TEST_F(OrderDatePickerTest, ShortcutsFromTodaySortedWithClosedDays)
{
    // Covers each way an entry can drop out or be mended: a past day, a number and a word are left
    // out; blanks and a time of day around a valid date are cut off; today itself still counts.
    OrderDatePicker* picker = show(std::nullopt, R"([
        {"date":"2026-01-04","label":"Hier"},
        {"date":"2026-12-24","label":"Réveillon"},
        {"date":"2026-12-10","label":"Marché"},
        {"date":" 2026-12-25T18:00:00 ","label":"Noël"},
        {"date":20260106,"label":"Nombre"},
        {"date":"demain","label":"Mot"},
        {"date":"2026-01-05","label":"Ce jour"}])",
                                   {{"2026-12-24", "Inventaire"}});
    QStringList labels;
    for (const auto& [shortcut, day] : picker->_upcoming(QDate(2026, 1, 5)))
        labels << json::text(shortcut, "label") + u'@' + day.toString(Qt::ISODate);
    // Sorted by day, not by their place in the answer, where 24 December came before 10 December.
    EXPECT_EQ(labels, (QStringList{"Ce jour@2026-01-05", "Marché@2026-12-10", "Réveillon@2026-12-24", "Noël@2026-12-25"}));
    EXPECT_NE(kit::byText(&host, "Dates raccourcies"), nullptr);
    // A closed shortcut stays in the list, disabled and marked, instead of vanishing like a past
    // one.
    auto* closed = qobject_cast<QPushButton*>(kit::byText(&host, "Réveillon · 24/12/2026 · fermé"));
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->isEnabled());
    EXPECT_EQ(kit::byText(&host, "Hier · 04/01/2026"), nullptr);
    kit::click(kit::byText(&host, "Noël · 25/12/2026"));
    EXPECT_EQ(chosen, QList<QDate>{QDate(2026, 12, 25)});
    EXPECT_TRUE(picker->_closed(QDate(2026, 12, 24)));
    EXPECT_FALSE(picker->_closed(QDate(2026, 12, 25)));
}

TEST_F(OrderDatePickerTest, CalendarOpensOnTheSelectedDayOrAWeekAheadAndRefusesClosedDays)
{
    for (std::optional<QDate> selected : {std::optional<QDate>(QDate(2026, 1, 13)), std::optional<QDate>()}) {
        OrderDatePicker* picker = show(selected, "[]", {{"2026-01-20", "Inventaire"}});
        kit::click(kit::byKey<QPushButton>(picker, "order-date-other"));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QCalendarWidget>(host.window(), "date-pick-calendar", true); }));
        auto* calendar = kit::byKey<QCalendarWidget>(host.window(), "date-pick-calendar", true);
        // With no selection the calendar opens on 13 January, the first day after the tiles, which
        // run from the 5th to the 12th.
        EXPECT_EQ(calendar->selectedDate(), selected.value_or(QDate(2026, 1, 13)));
        EXPECT_EQ(calendar->minimumDate(), QDate(2026, 1, 5));
        EXPECT_EQ(calendar->maximumDate(), QDate(2027, 1, 5));
        auto* confirm = kit::byKey<QPushButton>(host.window(), "date-pick-confirm", true);
        // Set by code, the calendar does accept the closed 20th, so it is the confirm button that
        // has to refuse it; the open 21st enables it again.
        calendar->setSelectedDate(QDate(2026, 1, 20));
        EXPECT_FALSE(confirm->isEnabled());
        calendar->setSelectedDate(QDate(2026, 1, 21));
        ASSERT_TRUE(confirm->isEnabled());
        kit::click(confirm);
        ASSERT_TRUE(kit::waitUntil([&] { return !chosen.isEmpty(); }));
        // Taken out of the list so that the next round's wait starts from an empty one.
        EXPECT_EQ(chosen.takeFirst(), QDate(2026, 1, 21));
        delete picker;
    }
}

TEST_F(OrderDatePickerTest, EightDistinctDaysAcrossTheChangeToWinterTime)
{
    // The zone comes before the clock, because 23:30 is a local time and must be read as Brussels
    // time.
    TimeZoneScope zone("Europe/Brussels");
    Clock::setForTesting(QDateTime(QDate(2026, 10, 24), QTime(23, 30)));
    OrderDatePicker* picker = show(std::nullopt, "[]");
    QStringList subtitles;
    for (_DayButton* tile : tiles(picker))
        subtitles << tile->subtitle();
    // 25 October has 25 hours there: 48 hours after midnight on the 24th it is 23:00 on the 25th,
    // so counting in hours from midnight would show that day twice. The tiles have to step by
    // calendar day.
    EXPECT_EQ(subtitles, (QStringList{"24 octobre", "25 octobre", "26 octobre", "27 octobre", "28 octobre",
                                      "29 octobre", "30 octobre", "31 octobre"}));
}
