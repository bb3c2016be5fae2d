/*
 * Checks the weekly planning grid on two levels: static geometry functions are called with fixed
 * dates and compared with exact pixel values, then the real widget is shown in a window and
 * clicked. The same numbers run through both: a 56-pixel hour column, days of at least 140 pixels,
 * 72 pixels an hour and a grid that starts at six. The tap test asks the geometry function where
 * to click, so a change of layout shows up first in the geometry tests.
 */
#include "core/ui/focus_dialog.h"
#include "core/utils/clock.h"
#include "support/widget_kit.h"
#include "technicians/services/technician_planning_data.h"
#include "technicians/weekly_agenda.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace technicians;

// Seven midnights from Monday 2 March 2026, so index 2 is Wednesday the 4th and index 6 Sunday the
// 8th; the expected x positions below depend on this order.
QList<QDateTime> agendaTestWeek()
{
    QList<QDateTime> days;
    for (int i = 0; i < 7; ++i)
        days.append(QDateTime(QDate(2026, 3, 2).addDays(i), QTime(0, 0)));
    return days;
}

// Without an end the "date_fin" key is left out altogether instead of being set to null, and the
// "no end" case relies on that.
Json agendaTestRecord(const QString& start, const std::optional<QString>& end = std::nullopt)
{
    Json record = {{"nomClient", "Client"}};
    record["date_debut"] = json::str(start);
    if (end)
        record["date_fin"] = json::str(*end);
    return record;
}

TEST(WeeklyAgendaGeometry, WidthsAndBlocks)
{
    // The minimum is 56 + 7 * 140 = 1036, used when the available width is smaller or unknown; a
    // wider space such as 1500 is taken whole and shared among the days.
    EXPECT_EQ(WeeklyAgenda::totalWidth(800, 7), 1036);
    EXPECT_EQ(WeeklyAgenda::totalWidth(std::nullopt, 7), 1036);
    EXPECT_EQ(WeeklyAgenda::totalWidth(1500, 7), 1500);
    EXPECT_DOUBLE_EQ(WeeklyAgenda::dayWidth(1500, 7), (1500 - 56) / 7.0);

    // A block is inset 6 pixels sideways and 3 from the top: Monday 08:00 gives x = 56 + 6 = 62, y
    // = 2 * 72 + 3 = 147 and width 140 - 12 = 128. Heights stay between 44 and 230, so a quarter
    // hour (18 pixels) grows to 44 and ten hours (720) shrink to 230. A missing end gets the
    // height of one hour. The offset is clamped as well: 05:30 lands at 0 + 3, and 23:00 at 16 *
    // 72 + 3 = 1155.
    const struct {
        const char* what;
        Json record;
        std::optional<QRectF> rect; // none: not drawn
    } cases[] = {
        {"a quarter hour", agendaTestRecord("2026-03-02T08:00:00", "2026-03-02T08:15:00"), QRectF(62, 147, 128, 44)},
        {"one hour", agendaTestRecord("2026-03-02T08:00:00", "2026-03-02T09:00:00"), QRectF(62, 147, 128, 72)},
        {"ten hours", agendaTestRecord("2026-03-02T08:00:00", "2026-03-02T18:00:00"), QRectF(62, 147, 128, 230)},
        {"no end", agendaTestRecord("2026-03-04T08:00:00"), QRectF(342, 147, 128, 72)},
        {"before six", agendaTestRecord("2026-03-08T05:30:00", "2026-03-08T06:30:00"), QRectF(902, 3, 128, 72)},
        {"at eleven at night", agendaTestRecord("2026-03-03T23:00:00", "2026-03-03T23:30:00"), QRectF(202, 1155, 128, 44)},
        {"another week", agendaTestRecord("2026-03-09T08:00:00", "2026-03-09T09:00:00"), std::nullopt},
        {"no start", agendaTestRecord("plus tard"), std::nullopt},
    };
    const QList<QDateTime> week = agendaTestWeek();
    for (const auto& c : cases) {
        // Each record is laid out alone, so a failure names one case and the result holds either
        // no block or exactly one.
        const QList<AgendaBlock> blocks = WeeklyAgenda::_eventBlocks(week, {c.record}, {}, WeeklyAgenda::dayWidth(1036, 7));
        if (!c.rect) {
            EXPECT_TRUE(blocks.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(blocks.size(), 1) << c.what;
        EXPECT_EQ(blocks.at(0).rect, *c.rect) << c.what;
    }
    // Past the grid's bottom edge: placed, never seen.
    EXPECT_GE(WeeklyAgenda::_eventBlocks(week, {cases[5].record}, {}, 140).at(0).rect.top(), WeeklyAgenda::kGridHeight);
    // The one-hour height of a record without end is for drawing only; the text of its end time
    // stays a placeholder.
    EXPECT_EQ(_time(json::at(cases[3].record, "date_fin")), "--:--");
}

TEST(WeeklyAgendaGeometry, TheInterventionsOwnTechnicianColourWins)
{
    // Two entries share the key k1 to show which one wins, and the third has a blank key that must
    // not match a record whose key is equally blank.
    const QList<Json> technicians = {json::parse(R"({"keycloak_id":"k1","couleur":"#ff0000"})"),
                                     json::parse(R"({"keycloak_id":"k1","couleur":"#0000ff"})"),
                                     json::parse(R"({"keycloak_id":"  ","couleur":"#00ffff"})")};
    Json listed = agendaTestRecord("2026-03-02T08:00:00");
    listed["keycloak_id"] = "k1";
    // Copied before the next change, so each variant differs from the listed record in a single
    // field.
    Json own = listed;
    own["utilisateur"] = {{"couleur", "#ffffff"}};
    Json padded = listed;
    padded["keycloak_id"] = " k1";
    Json blank = agendaTestRecord("2026-03-02T08:00:00");
    blank["keycloak_id"] = "  ";
    const QList<AgendaBlock> blocks = WeeklyAgenda::_eventBlocks(agendaTestWeek(), {listed, own, padded, blank}, technicians, 140);
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks.at(0).color.rgba(), 0xFF0000FFu); // the later record of the same key
    EXPECT_EQ(blocks.at(1).color.rgba(), 0xFFFFFFFFu);
    // White is the record's own colour here, which makes the text dark; the technician's blue
    // would have given the record a different background.
    EXPECT_EQ(blocks.at(1).textColor.rgba(), WeeklyAgenda::kDarkText);
    // Keys are compared as they stand: " k1" with its leading space finds no technician and falls
    // back to the default colour.
    EXPECT_EQ(blocks.at(2).color.rgba(), kDefaultProfileColor);
    EXPECT_EQ(blocks.at(3).color.rgba(), kDefaultProfileColor);
    // Same time, same day: the later one lies exactly over the earlier one.
    EXPECT_EQ(blocks.at(0).rect, blocks.at(1).rect);
}

TEST(WeeklyAgendaGeometry, LuminanceAndTextColour)
{
    // Reference values computed with the npm package relative-luminance 2.0.1.
    const struct {
        QRgb color;
        double luminance;
        bool darkText;
    } cases[] = {
        {0xFFFFFFFF, 1.0, true},
        {0xFF4D79E6, 0.20965695942584975, false},
        {0xFF000000, 0.0, false},
        {0xFF0A0A0A, 0.0030352698354883753, false},
        {0xFFFFD700, 0.6986087742815887, true},
        {0xFF10B981, 0.3639306191994719, false},
        {0xFFC8C8C8, 0.5775804404296506, false},
        {0xFFC9C9C9, 0.584078417891164, true},
        // The alpha byte plays no part.
        {0x20C9C9C9, 0.584078417891164, true},
    };
    for (const auto& c : cases) {
        const QColor color = QColor::fromRgba(c.color);
        // The tolerance leaves room for rounding in the last digits only, and the hexadecimal
        // output names the colour that failed.
        EXPECT_NEAR(WeeklyAgenda::luminance(color), c.luminance, 1e-12) << std::hex << c.color;
        EXPECT_EQ(WeeklyAgenda::textColorOn(color).rgba(), c.darkText ? WeeklyAgenda::kDarkText : 0xFFFFFFFFu) << std::hex << c.color;
    }
}

TEST(WeeklyAgendaGeometry, CurrentTimeLine)
{
    const QList<QDateTime> week = agendaTestWeek();
    const std::optional<QPointF> evening = WeeklyAgenda::_currentTimeLine(week, QDateTime(QDate(2026, 3, 4), QTime(21, 30)), 140);
    ASSERT_TRUE(evening);
    // Wednesday is index 2, so x = 56 + 280 = 336, and 21:30 is 15.5 hours after six, so y = 1116.
    EXPECT_EQ(*evening, QPointF(56 + 2 * 140, 15.5 * 72));
    // No line is drawn one minute before the grid starts, nor for a day outside the displayed
    // week.
    EXPECT_FALSE(WeeklyAgenda::_currentTimeLine(week, QDateTime(QDate(2026, 3, 4), QTime(5, 59)), 140));
    EXPECT_FALSE(WeeklyAgenda::_currentTimeLine(week, QDateTime(QDate(2026, 3, 11), QTime(10, 0)), 140));
}

class WeeklyAgendaWidgetTest : public ::testing::Test {
protected:
    // The clock override is global, so it is lifted here, which also happens when a failed ASSERT
    // leaves a test early.
    void TearDown() override { Clock::setForTesting(std::nullopt); }
};

TEST_F(WeeklyAgendaWidgetTest, HeadersFollowTheSidewaysScrollAndTapsReachTheirTargets)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    QList<QDateTime> tapped;
    Json record = agendaTestRecord("2026-03-03T08:00:00", "2026-03-03T10:00:00");
    record["nomClient"] = "Boulangerie Dupont";
    // The padding is deliberate: the summary is expected to show the address trimmed.
    record["adresse"] = " Rue Haute 5, Namur ";
    record["utilisateur"] = {{"prenom", "Marie"}, {"nom", "Dupont"}};
    record["statut"] = {{"code", "en_cours"}, {"label", "En cours"}};
    QWidget window;
    window.resize(820, 700);
    auto* agenda = new WeeklyAgenda(agendaTestWeek(), QDateTime(QDate(2026, 3, 4), QTime(10, 0)), {record}, {},
                                    [&tapped](const QDateTime& day) { tapped.append(day); }, &window);
    agenda->setGeometry(0, 0, 820, 700);
    window.show();
    // The layout settles through events after show(), so the body's width is polled before
    // anything is measured.
    ASSERT_TRUE(kit::waitUntil([&] { return agenda->body()->width() >= 1036; }));
    EXPECT_EQ(agenda->body()->width(), 1036); // 820 is too narrow: the minimum, scrolled sideways
    QScrollBar* sideways = agenda->scrollArea()->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    sideways->setValue(100);
    QWidget* friday = agenda->dayHeaders().at(4);
    // Friday starts at 56 + 560 = 616 in the body; scrolled by 100 it must appear at 516, which
    // proves that the headers move with the grid.
    EXPECT_EQ(friday->mapTo(agenda, QPoint(0, 0)).x(), 56 + 4 * 140 - 100);

    QTest::mouseClick(friday, Qt::LeftButton, Qt::NoModifier, friday->rect().center());
    EXPECT_EQ(tapped, (QList<QDateTime>{QDateTime(QDate(2026, 3, 6), QTime(0, 0))}));

    // A tap on the block opens its summary.
    agenda->scrollArea()->verticalScrollBar()->setValue(100);
    // Laid out again from the widget's own days, records and day width, so the point clicked is
    // the one drawn. The rectangle is in body coordinates and the click goes to the body, so the
    // scroll offsets need no correction.
    const AgendaBlock block = WeeklyAgenda::_eventBlocks(agenda->days(), agenda->interventions(), {}, agenda->currentDayWidth()).at(0);
    QTest::mouseClick(agenda->body(), Qt::LeftButton, Qt::NoModifier, block.rect.center().toPoint());
    QWidget* sheet = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (sheet = kit::byKey(&window, "technicians-sheet", true)) != nullptr; }));
    EXPECT_TRUE(kit::byText(sheet, "Boulangerie Dupont"));
    EXPECT_TRUE(kit::byText(sheet, "Marie Dupont • 08:00 – 10:00"));
    EXPECT_TRUE(kit::byText(sheet, "Rue Haute 5, Namur"));
    EXPECT_TRUE(kit::byText(sheet, "En cours"));
    // Ends the sheet's route while the window it lies on still exists.
    FocusRoute::of(sheet)->close();
}

TEST_F(WeeklyAgendaWidgetTest, AWideGridFillsItsWidth)
{
    QWidget window;
    window.resize(1600, 700);
    auto* agenda = new WeeklyAgenda(agendaTestWeek(), QDateTime(QDate(2026, 3, 4), QTime(10, 0)), {}, {}, {}, &window);
    agenda->setGeometry(0, 0, 1600, 700);
    window.show();
    const int available = [&] { return agenda->scrollArea()->viewport()->width(); }();
    ASSERT_TRUE(kit::waitUntil([&] { return agenda->body()->width() == agenda->scrollArea()->viewport()->width(); }));
    // Guards the premise of the test: at 1036 or less the minimum width would apply and the grid
    // would prove nothing about filling.
    EXPECT_GT(available, 1036);
    EXPECT_EQ(agenda->scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_DOUBLE_EQ(agenda->currentDayWidth(), (agenda->body()->width() - 56) / 7.0);
}

} // namespace
