/*
 * Checks the day filter used by the production screens and the way quantities are written and
 * typed. The first tests cover the plain functions for range labels, period length, shifting and
 * suggestions; the next ones drive a real DayFilterBar and read what its callback reports. The
 * last two cover the quantity text and the dialog that checks a typed quantity before giving it
 * back. The day tests depend on a fixed clock, since labels and chips change with the current
 * date.
 */
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/choice_chip.h"
#include "core/utils/json.h"
#include "gestion/production/day_filter_bar.h"
#include "gestion/production/production_quantity.h"
#include "support/widget_kit.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Today is Tuesday 4 March 2025 at noon, local time.
class ProductionFiltersTest : public ::testing::Test {
protected:
    // Labels leave out the current year and chips such as "Aujourd’hui" follow the clock, so
    // without a fixed date these expectations would hold on one day only.
    void SetUp() override { Clock::setForTesting(QDateTime(QDate(2025, 3, 4), QTime(12, 0))); }
    // Runs after a failed test as well, so neither this date nor the 2027 one set in the label
    // test reaches a later test in the same process.
    void TearDown() override { Clock::setForTesting(std::nullopt); }
};

QDate d(int y, int m, int day) { return QDate(y, m, day); }

} // namespace

TEST_F(ProductionFiltersTest, LabelsOfDaysAndPeriods)
{
    // A single day carries its weekday, a range does not. The month is written once when both ends
    // share it, and the year appears only when it differs from the current one, so May 2024 ends
    // with 2024 while March 2025 has no year. A range across two years names both, even though
    // 2025 is the current year here.
    const struct {
        DayRange range;
        const char* label;
    } cases[] = {
        {DayRange::day(d(2025, 3, 4)), "mardi 4 mars"},
        {DayRange::day(d(2026, 1, 5)), "lundi 5 janvier 2026"},
        {{d(2025, 3, 3), d(2025, 3, 9)}, "du 3 au 9 mars"},
        {{d(2025, 2, 28), d(2025, 3, 2)}, "du 28 février au 2 mars"},
        {{d(2025, 12, 29), d(2026, 1, 4)}, "du 29 décembre 2025 au 4 janvier 2026"},
        {{d(2024, 5, 1), d(2024, 5, 3)}, "du 1 au 3 mai 2024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rangeFilterLabel(c.range), QString::fromUtf8(c.label));
    // Neither year the current one: both carry their year.
    Clock::setForTesting(QDateTime(QDate(2027, 6, 1), QTime(9, 0)));
    EXPECT_EQ(rangeFilterLabel({d(2025, 12, 29), d(2026, 1, 4)}), QStringLiteral("du 29 décembre 2025 au 4 janvier 2026"));
}

TEST_F(ProductionFiltersTest, PeriodsAreCutAndArrowsMoveByTheirLength)
{
    // A period holds at most 31 days, both ends counted. From 1 March to 20 April would be 51
    // days, so the end moves back to 31 March.
    EXPECT_EQ(dayFilterPeriodEnd(d(2025, 3, 1), d(2025, 4, 20)), d(2025, 3, 31));
    EXPECT_EQ(dayFilterPeriodEnd(d(2025, 3, 1), d(2025, 3, 20)), d(2025, 3, 20));
    const DayRange three{d(2025, 3, 3), d(2025, 3, 5)};
    // One step equals the length of the range: 3 to 5 March is three days, so the next range
    // starts on the 6th. Going back lands on 28 February to 2 March, which crosses the end of a
    // 28-day month.
    EXPECT_EQ(three.shifted(1), (DayRange{d(2025, 3, 6), d(2025, 3, 8)}));
    EXPECT_EQ(three.shifted(-1), (DayRange{d(2025, 2, 28), d(2025, 3, 2)}));
    // Through the autumn clock change the ends stay at midnight.
    const QTimeZone brussels("Europe/Brussels");
    // 26 October 2025 lasts 25 hours in Brussels. Adding seven times 24 hours to midnight on the
    // 20th would give 23:00 on the 26th, one day short, so the shift has to count calendar days.
    const DayRange week = DayRange{d(2025, 10, 20), d(2025, 10, 26)}.shifted(1);
    EXPECT_EQ(week, (DayRange{d(2025, 10, 27), d(2025, 11, 2)}));
    EXPECT_EQ(week.start.startOfDay(brussels).time(), QTime(0, 0));
    EXPECT_EQ(DayRange::of(QDateTime(d(2025, 10, 26), QTime(23, 30))), DayRange::day(d(2025, 10, 26)));
}

TEST_F(ProductionFiltersTest, SuggestionsNeedADateAndALabel)
{
    EXPECT_EQ(daySuggestion(json::parse(R"({"date":"2026-03-05","label":"Livraison"})"))->text, QStringLiteral("Livraison · 05/03/2026"));
    // A full timestamp is accepted as well as a bare date; only its day is kept.
    EXPECT_EQ(daySuggestion(json::parse(R"({"date":"2026-03-05T08:00:00+01:00","label":"Tournée"})"))->date, d(2026, 3, 5));
    EXPECT_FALSE(daySuggestion(json::parse(R"({"date":"2026-03-05","label":"  "})")));
    EXPECT_FALSE(daySuggestion(json::parse(R"({"date":"demain","label":"Livraison"})")));
}

TEST_F(ProductionFiltersTest, TheBarOffersItsChipsAndReportsEveryChoice)
{
    // Declared before the bar because the callback holds a reference to it: the bar is destroyed
    // first.
    QList<DayRange> changes;
    // The second suggestion has an unreadable date and must not produce a chip; its label is
    // looked for below.
    const QList<Json> suggestions{json::parse(R"({"date":"2025-03-04","label":"Marché"})"), json::parse(R"({"date":"x","label":"Rien"})")};
    auto bar = std::make_unique<DayFilterBar>(suggestions, DayRange::day(d(2025, 3, 4)), [&](DayRange r) { changes.append(r); }, true,
                                              QStringLiteral("Prévues le"), true, QStringLiteral("store-orders-date"));
    bar->show();
    ASSERT_TRUE(kit::waitUntil([&] { return bar->isVisible(); }));
    kit::settle();
    const QStringList texts = kit::visibleTexts(bar.get());
    for (const char* text : {"Hier", "Aujourd’hui", "Demain", "Après-demain", "Marché · 04/03/2025", "Plusieurs jours…", "Autre date…"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(texts.join(u'|').contains(QStringLiteral("Rien")));
    int selected = 0;
    for (TiskrelChoiceChip* chip : bar->findChildren<TiskrelChoiceChip*>())
        selected += chip->isSelected() ? 1 : 0;
    // Two chips stand for 4 March, "Aujourd’hui" and the "Marché" suggestion, and both are marked.
    // Selection follows the date, not the chip that was pressed.
    EXPECT_EQ(selected, 2);

    // The shown day again still reports.
    kit::click(kit::byText(bar.get(), QStringLiteral("Aujourd’hui")));
    kit::click(kit::byKey<QToolButton>(bar.get(), QStringLiteral("day-filter-next")));
    // Stops the test here if a report is missing, since the next lines index into the list.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], DayRange::day(d(2025, 3, 4)));
    EXPECT_EQ(changes[1], DayRange::day(d(2025, 3, 5)));

    // A period: the field says so; disabled, nothing reacts.
    bar->setRange({d(2025, 3, 3), d(2025, 3, 9)});
    kit::settle();
    EXPECT_TRUE(kit::visibleTexts(bar.get()).contains(QStringLiteral("Période")));
    EXPECT_EQ(kit::byKey<QToolButton>(bar.get(), QStringLiteral("day-filter-next"))->toolTip(), QStringLiteral("Période suivante"));
    bar->setBarEnabled(false);
    bar->step(1);
    bar->chooseDay(d(2025, 3, 1));
    // Still two: setRange() changes what is shown without calling back, and step() and chooseDay()
    // do nothing while the bar is disabled.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(kit::byKey<TiskrelChoiceChip>(bar.get(), QStringLiteral("day-filter-period"))->isSelected());
}

TEST_F(ProductionFiltersTest, ThePeriodPickerCutsTheEndAndShows)
{
    QWidget window;
    window.resize(900, 700);
    QList<DayRange> changes;
    // The window owns the bar through the parent argument, so nothing deletes it here.
    auto* bar = new DayFilterBar({}, DayRange::day(d(2025, 3, 1)), [&](DayRange r) { changes.append(r); }, true, QStringLiteral("Prévues le"),
                                 true, QStringLiteral("store-orders-date"), &window);
    window.show();
    ASSERT_TRUE(kit::waitUntil([&] { return bar->isVisible(); }));
    kit::click(kit::byKey<QWidget>(&window, QStringLiteral("day-filter-period"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QDateEdit>(&window, QStringLiteral("day-filter-period-end"), true) != nullptr; }));
    kit::settle();
    // Only the end is changed; the start stays at the bar's day, 1 March. The date asked for is
    // past the 31-day limit, so the reported range ends on 31 March.
    kit::byKey<QDateEdit>(&window, QStringLiteral("day-filter-period-end"), true)->setDate(d(2025, 4, 20));
    kit::click(kit::byKey<QPushButton>(&window, QStringLiteral("day-filter-period-show"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !changes.isEmpty(); }));
    EXPECT_EQ(changes.first(), (DayRange{d(2025, 3, 1), d(2025, 3, 31)}));
}

TEST(ProductionQuantity, WritesQuantities)
{
    // At most three decimals are kept and trailing zeros are dropped, so 2.0004 gives "2". A value
    // that is no number, such as a word or null, gives a dash. -0.0004 rounds to zero and must
    // lose its minus sign.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {{"12", "12"},           {"1.5", "1,5"},          {"0.125", "0,125"}, {"2.0004", "2"},
                 {"100", "100"},         {"\"douze\"", "—"},       {"null", "—"},
                 // The kit's figures: grouped, halves away from zero on the decimal shown.
                 {"1234.5", "1\u202f234,5"}, {"1.0005", "1,001"}, {"-0.0004", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(productionQuantity(json::parse(c.value)), QString::fromUtf8(c.text)) << c.value;
}

TEST(ProductionQuantity, TheDialogChecksWhatIsSaved)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(kit::waitUntil([&] { return window.isVisible(); }));
    auto run = [&](ProductionQuantityOptions options, const QString& typed, const char* button) {
        // Two optionals keep three outcomes apart: the outer one is empty while the dialog is
        // open, the inner one is empty after a cancel, and otherwise it holds the returned text.
        auto state = std::make_shared<std::optional<std::optional<QString>>>();
        // The coroutine takes all it needs as parameters, which are copied into its frame.
        // Captures would live in this temporary lambda and be gone once the dialog first suspends.
        launch(&window, [](QWidget* w, ProductionQuantityOptions o, std::shared_ptr<std::optional<std::optional<QString>>> s)
                            -> QCoro::Task<void> {
            *s = co_await showProductionQuantityDialog(w, QStringLiteral("plan-quantity"), QStringLiteral("Aide"), QStringLiteral("3"),
                                                       QStringLiteral("Quantité prévue"), QStringLiteral("plan-save"),
                                                       QStringLiteral("Pain · lundi"), o);
        }(&window, options, state));
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&window, QStringLiteral("plan-quantity"), true) != nullptr; }));
        kit::settle();
        auto* field = kit::byKey<QLineEdit>(&window, QStringLiteral("plan-quantity"), true);
        field->clear();
        kit::typeText(field, typed);
        kit::click(kit::byKey<QPushButton>(&window, QString::fromLatin1(button), true));
        kit::settle();
        return state;
    };
    // Refused texts keep the dialog open with the message.
    for (const char* bad : {"-1", "abc", "", "1e3", "2E2", "3 kg"}) {
        // Exponent forms are refused even though an ordinary number parser accepts 1e3. Empty text
        // is refused because allowEmpty is not set.
        auto state = run({}, QString::fromLatin1(bad), "plan-save");
        EXPECT_FALSE(state->has_value()) << bad;
        EXPECT_TRUE(kit::visibleTexts(&window).contains(QStringLiteral("Indiquez une quantité supérieure ou égale à zéro."))) << bad;
        // Closes the refused dialog so that the next round finds only its own field.
        kit::click(kit::byKey<QPushButton>(&window, QStringLiteral("production-cancel"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return state->has_value(); }));
        EXPECT_FALSE(state->value());
    }
    auto comma = run({}, QStringLiteral("1,5"), "plan-save");
    ASSERT_TRUE(kit::waitUntil([&] { return comma->has_value(); }));
    // The dialog checks the text but returns it as typed, comma included; turning it into a number
    // is left to the caller.
    EXPECT_EQ(comma->value(), QStringLiteral("1,5"));
    auto blank = run({.allowEmpty = true}, QStringLiteral("  "), "plan-save");
    ASSERT_TRUE(kit::waitUntil([&] { return blank->has_value(); }));
    // The spaces come back untouched, so a caller that allows empty input must treat blank text as
    // empty.
    EXPECT_EQ(blank->value(), QStringLiteral("  "));
    // Reset skips the check on the field: "-x" would be refused by save, yet the dialog closes and
    // answers with the word "reset".
    auto reset = run({.canReset = true}, QStringLiteral("-x"), "production-reset");
    ASSERT_TRUE(kit::waitUntil([&] { return reset->has_value(); }));
    EXPECT_EQ(reset->value(), QStringLiteral("reset"));
}
