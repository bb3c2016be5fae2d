/*
 * Tests the SAV report page against a fake backend: which query each filter sends, and how rows,
 * totals, empty answers and failures are drawn. The fixture pins the clock to 10 February 2028 and
 * answers /g/sav with a set document, so months and texts are predictable. Tests count loads:
 * open() takes the first, and a later filter change or reload adds one, which waitLoads() waits
 * for before the new request or the redrawn page is read. The formatting and month functions are
 * static and are checked without a page.
 */
#include "gestion_test_support.h"

#include "core/ui/intervention_detail_hook.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/widgets/choice_chip.h"
#include "gestion/sav_page.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace gestion_test;

class SavPageTest : public BackendTest {
protected:
    // The base comes first because the route is registered on its backend. 2028 is a leap year, so
    // "this month" ends on the 29th.
    void SetUp() override
    {
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2028, 2, 10), QTime(9, 0)));
        backend.on("GET", "/g/sav", 200, kAnswer);
    }
    // The clock and the detail opener outlive the fixture, so both are put back here; left set,
    // they would change the next test.
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        setInterventionDetailOpener({});
        BackendTest::TearDown();
    }

    QList<RecordedRequest> loads() const { return backend.requests("GET", "/g/sav"); }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns a pointer. On return one load is counted, so the first filter change
    // is waited for with a count of 2.
    std::unique_ptr<SavPage> open()
    {
        auto page = std::make_unique<SavPage>();
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return loads().size() == 1 && !page->isLoading(); }));
        kit::settle();
        return page;
    }
    // The count is the total since the test began, not an increase. It is compared for equality,
    // so a change that fired two loads could run past it and time out. An ASSERT failing here
    // leaves this helper, not the calling test.
    void waitLoads(SavPage& page, int count)
    {
        ASSERT_TRUE(kit::waitUntil([&] { return loads().size() == count && !page.isLoading(); }));
        // What a layout takes on a shown page appears on the next turn of the loop.
        kit::settle();
    }

    // Of the three entries in rows, two give a card: a full one, and one with an empty client and
    // id 0. The third is a bare string and gives none.
    static inline const QByteArray kAnswer =
        R"({"rows":[{"date":"2028-02-03","time":"08:30","status":"validée","client":"Dupont","chantier":"Toiture",)"
        R"("technician":"Luc","work_description":"Remplacement","materials":"Tuiles","total_minutes":61,"distance_km":12.34,)"
        R"("purchase_amount":1234.5,"cost":"89.9","intervention_id":12},{"client":"","intervention_id":0},"x"],)"
        R"("totals":{"count":2,"total_minutes":150,"cost":1324.4},)"
        R"("technicians":[{"keycloak_id":"kc-1","name":"Luc"},{"keycloak_id":"kc-2","name":"Anne"}]})";
};

TEST(SavFormats, EuroKmAndMinutes)
{
    struct Case {
        const char* value;
        const char* euro;
        const char* km;
        const char* minutes;
    };
    // Minutes are rounded before being split: 59.5 becomes 60 and so "1 h", and 1234.5 becomes
    // 1235 = 20 × 60 + 35, "20 h 35". A quoted number counts as a number; null, true and other
    // text count as zero.
    const Case cases[] = {
        // The kit's figures: grouped, a no-break space before the unit.
        {"1234.5", "1\u202f234,50\u00a0€", "1\u202f234,5\u00a0km", "20 h 35"},
        {"null", "0,00\u00a0€", "0,0\u00a0km", "0 min"},
        {"12.34", "12,34\u00a0€", "12,3\u00a0km", "12 min"},
        {"30", "30,00\u00a0€", "30,0\u00a0km", "30 min"},
        {"59.5", "59,50\u00a0€", "59,5\u00a0km", "1 h"},
        {"120", "120,00\u00a0€", "120,0\u00a0km", "2 h"},
        {"61", "61,00\u00a0€", "61,0\u00a0km", "1 h 01"},
        {"\"90\"", "90,00\u00a0€", "90,0\u00a0km", "1 h 30"},
        {"\"abc\"", "0,00\u00a0€", "0,0\u00a0km", "0 min"},
        {"true", "0,00\u00a0€", "0,0\u00a0km", "0 min"},
        // Halves away from zero on the decimal shown (printf's binary gives 0,2 and 2,6).
        {"0.25", "0,25\u00a0€", "0,3\u00a0km", "0 min"},
        {"2.65", "2,65\u00a0€", "2,7\u00a0km", "3 min"},
        {"2.675", "2,68\u00a0€", "2,7\u00a0km", "3 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Json value = json::parse(c.value);
        EXPECT_EQ(SavPage::_euro(value), QString::fromUtf8(c.euro));
        EXPECT_EQ(SavPage::_km(value), QString::fromUtf8(c.km));
        EXPECT_EQ(SavPage::_minutes(value), QString::fromUtf8(c.minutes));
    }
}

TEST(SavMonths, LeapFebruaryAndJanuary)
{
    EXPECT_EQ(SavPage::thisMonth(QDate(2028, 2, 10)), (TiskrelDateRange{QDate(2028, 2, 1), QDate(2028, 2, 29)}));
    // January has to step back into the previous year: 15 January 2026 gives December 2025.
    EXPECT_EQ(SavPage::lastMonth(QDate(2026, 1, 15)), (TiskrelDateRange{QDate(2025, 12, 1), QDate(2025, 12, 31)}));
}

TEST_F(SavPageTest, WithoutFilterNothingIsSentAndTheAnswerShows)
{
    auto page = open();
    EXPECT_EQ(loads()[0].query, QString());
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Choisir une période")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Toutes les dates")));
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("sav-reset"), true));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-summary-count"))->text(), QStringLiteral("2"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-summary-minutes"))->text(), QStringLiteral("2 h 30"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-summary-cost"))->text(), QStringLiteral("1\u202f324,40\u00a0€"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-count"))->text(), QStringLiteral("Interventions · 2"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("03/02/2028 08:30")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Client non renseigné")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("1\u202f234,50\u00a0€")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("12,3\u00a0km")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Voir l’intervention #12")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("—")));
    auto* technicians = kit::byKey<QComboBox>(page.get(), QStringLiteral("sav-technician"));
    // The two technicians follow an entry for all of them, so index 2 is the second technician,
    // Anne, whose id is kc-2.
    ASSERT_EQ(technicians->count(), 3);
    EXPECT_EQ(technicians->itemText(0), QStringLiteral("Tous les techniciens"));
    EXPECT_EQ(technicians->itemText(2), QStringLiteral("Anne"));
    EXPECT_EQ(technicians->width(), 260);
}

TEST_F(SavPageTest, PeriodAndTechnicianAreSent)
{
    auto page = open();
    page->_setPeriod({QDate(2025, 3, 3), QDate(2025, 3, 17)});
    waitLoads(*page, 2);
    EXPECT_EQ(loads()[1].queryValue(QStringLiteral("from")), QStringLiteral("2025-03-03"));
    EXPECT_EQ(loads()[1].queryValue(QStringLiteral("to")), QStringLiteral("2025-03-17"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("03/03/2025 → 17/03/2025")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Période sélectionnée")));
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("sav-reset"), true));

    auto* technicians = kit::byKey<QComboBox>(page.get(), QStringLiteral("sav-technician"));
    technicians->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so it
    // is emitted by hand.
    emit technicians->activated(2);
    waitLoads(*page, 3);
    EXPECT_EQ(loads()[2].queryValue(QStringLiteral("keycloak_id")), QStringLiteral("kc-2"));
    // The reload brings the list of technicians again; the choice has to survive that.
    EXPECT_EQ(kit::byKey<QComboBox>(page.get(), QStringLiteral("sav-technician"))->currentText(), QStringLiteral("Anne"));

    kit::click(kit::byKey(page.get(), QStringLiteral("sav-reset"), true));
    waitLoads(*page, 4);
    // One click clears the period and the technician together, with a single load.
    EXPECT_EQ(loads()[3].query, QString());
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("sav-reset"), true));
}

TEST_F(SavPageTest, MonthChipsFollowThePeriod)
{
    auto page = open();
    // Both chips are fetched once and used after several reloads, so a reload has to keep these
    // widgets and update them in place.
    auto* thisMonth = kit::byKey<TiskrelChoiceChip>(page.get(), QStringLiteral("sav-this-month"));
    auto* lastMonth = kit::byKey<TiskrelChoiceChip>(page.get(), QStringLiteral("sav-last-month"));
    kit::click(thisMonth);
    waitLoads(*page, 2);
    EXPECT_EQ(loads()[1].queryValue(QStringLiteral("from")), QStringLiteral("2028-02-01"));
    EXPECT_EQ(loads()[1].queryValue(QStringLiteral("to")), QStringLiteral("2028-02-29"));
    EXPECT_TRUE(thisMonth->isSelected());
    EXPECT_FALSE(lastMonth->isSelected());
    // Chosen again: the same period, loaded again.
    kit::click(thisMonth);
    waitLoads(*page, 3);
    EXPECT_TRUE(page->period().has_value());

    // A range picked by hand over the same days selects the chip too.
    page->_resetFilters();
    waitLoads(*page, 4);
    EXPECT_FALSE(thisMonth->isSelected());
    kit::click(kit::byKey(page.get(), QStringLiteral("sav-period"), true));
    QCalendarWidget* start = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (start = kit::byKey<QCalendarWidget>(page->window(), QStringLiteral("date-range-start"), true)); }));
    EXPECT_EQ(start->minimumDate(), QDate(2023, 1, 1));
    EXPECT_EQ(start->maximumDate(), QDate(2029, 1, 1));
    // The start goes first: moving it past the end pulls the end along, so an end set before it
    // could be lost.
    start->setSelectedDate(QDate(2028, 2, 1));
    kit::byKey<QCalendarWidget>(page->window(), QStringLiteral("date-range-end"))->setSelectedDate(QDate(2028, 2, 29));
    kit::click(kit::byKey(page->window(), QStringLiteral("date-range-confirm"), true));
    waitLoads(*page, 5);
    EXPECT_TRUE(thisMonth->isSelected());

    // The month is worked out from the clock at the click, not from when the page was opened in
    // February 2028: 15 January 2026 gives 1 to 31 December 2025.
    Clock::setForTesting(QDateTime(QDate(2026, 1, 15), QTime(9, 0)));
    kit::click(lastMonth);
    waitLoads(*page, 6);
    EXPECT_EQ(loads()[5].queryValue(QStringLiteral("from")), QStringLiteral("2025-12-01"));
    EXPECT_EQ(loads()[5].queryValue(QStringLiteral("to")), QStringLiteral("2025-12-31"));
    EXPECT_TRUE(lastMonth->isSelected());
}

TEST_F(SavPageTest, OnlyCardsWithAnInterventionOpenIt)
{
    QList<qint64> opened;
    // The outer lambda is a plain function: it notes the id at once and returns a task from an
    // inner coroutine without captures, so no suspended frame refers to a lambda that may be gone.
    // The list is held by reference and declared before the page, hence outlives it.
    setInterventionDetailOpener([&opened](QWidget*, qint64 id) -> QCoro::Task<void> {
        opened.append(id);
        return []() -> QCoro::Task<void> { co_return; }();
    });
    auto page = open();
    const QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("sav-card"));
    ASSERT_EQ(cards.size(), 2);
    // The card without an intervention is clicked first, while the list is still empty: id 0 must
    // open nothing, and the click on the other card then gives id 12 alone.
    QTest::mouseClick(cards[1], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    kit::settle();
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseClick(cards[0], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(kit::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], 12);
}

TEST_F(SavPageTest, WithoutOpenerThePlaceholderIsShown)
{
    auto page = open();
    const QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("sav-card"));
    ASSERT_FALSE(cards.isEmpty());
    QTest::mouseClick(cards[0], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QWidget* placeholder = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // The placeholder is a window of its own, so a search under the page would miss it.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QStringLiteral("intervention-placeholder") && window->isVisible())
                placeholder = window;
        return placeholder != nullptr;
    }));
    EXPECT_TRUE(kit::byText(placeholder, QStringLiteral("Intervention #12")));
    // Closed so that it is not still on screen when a later test looks through the top-level
    // windows.
    placeholder->close();
}

TEST_F(SavPageTest, EmptyStatesAndFailures)
{
    // Replaces the fixture's route. The answers are used in order: opening the page, choosing the
    // month, then _reload().
    backend.onSequence("GET", "/g/sav", {FakeResponse::json(200, R"({"rows":[]})"), FakeResponse::json(200, R"({"rows":[]})"),
                                         FakeResponse::json(500, R"({"message":"Rapport indisponible."})")});
    auto page = open();
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-empty-text"))->text(),
              QStringLiteral("Les prestations validées de type SAV apparaîtront ici."));
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("sav-empty-reset"), true));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-summary-minutes"))->text(), QStringLiteral("0 min"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-summary-cost"))->text(), QStringLiteral("0,00\u00a0€"));
    kit::click(kit::byKey(page.get(), QStringLiteral("sav-this-month")));
    waitLoads(*page, 2);
    // The same empty answer gets another text once a period is set, with a button to drop the
    // filters.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("sav-empty-text"))->text(), QStringLiteral("Aucun résultat pour ces filtres."));
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("sav-empty-reset"), true));
    page->_reload();
    waitLoads(*page, 3);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Rapport indisponible.")));
    // A failed load leaves the filter set, so trying again asks for the same period.
    EXPECT_TRUE(page->period().has_value());
}

TEST_F(SavPageTest, OnlyTheLatestLoadIsShownAndSetsTheTechnicians)
{
    // The first load is held until the second one is shown.
    HeldAnswers first;
    const FakeBackend::Handler heldFirst =
        first.hold(FakeResponse::json(200, R"({"rows":[],"technicians":[{"keycloak_id":"kc-old","name":"Ancien"}]})"));
    // The request without a period is held while the one with "from" is answered at once, so the
    // older request is sure to end last.
    backend.on("GET", "/g/sav", [heldFirst](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("from")).isEmpty())
            return heldFirst(request);
        return FakeResponse::json(
            200, R"({"rows":[{"client":"Récent"}],"technicians":[{"keycloak_id":"kc-new","name":"Nouveau"},{"keycloak_id":"kc-3","name":"Zoé"}]})");
    });
    // open() cannot be used here: it waits for the first load to finish, and that load is held.
    SavPage page;
    page.resize(1000, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return first.waiting() == 1; }));
    page._setPeriod({QDate(2028, 1, 1), QDate(2028, 1, 31)});
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Récent")); }));
    first.release();
    // Both conditions are needed: the backend has answered and the client has no request left.
    // Otherwise the checks below could pass before the late answer arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return first.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Récent")));
    ASSERT_EQ(page.technicians().size(), 2);
    EXPECT_EQ(json::text(page.technicians()[0], "keycloak_id"), QStringLiteral("kc-new"));
}

} // namespace
