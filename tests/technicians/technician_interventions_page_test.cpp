/*
 * Opens the technicians' planning page against a local fake backend and checks both the requests
 * it sends and the widgets it shows. A fixture test runs under a frozen clock and default answers,
 * opens the page, waits for the loads to end and the expected widget to appear, then reads widgets
 * by key and the recorded requests. Tests that look at the page in the middle of a load hold the
 * answer back and release it later. Held answers must be released before waiting for the requests
 * to end, and a page is destroyed before its requests are counted as over. The picker limits are
 * checked without a page.
 */
#include "core/config/app_config.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "technicians/technician_interventions_page.h"
#include "technicians/technicians_pages.h"
#include "technicians/weekly_agenda.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The two users differ in shape: k1 has a first name and "couleur", k2 has a surname alone and
// "color". Both must reach the technician box, whose expected count of 3 is these two plus one
// entry that is there without any user.
constexpr const char* kPlanningUsers =
    R"({"data":[{"keycloak_id":"k1","prenom":"Marie","nom":"Dupont","couleur":"#2E7D32"},{"keycloak_id":"k2","nom":"Martin","color":"#FFD54F"}]})";

// The day answer of a date: one intervention at 08:00 named after the date and the filters.
QByteArray planningDay(const RecordedRequest& request)
{
    // The date and status come back in the client name, so a test can tell from the screen which
    // request an answer belongs to: "2026-03-04 en_cours" with a filter, "2026-03-04" once trimmed
    // without one.
    const QString date = request.queryValue("date");
    const QString name = date + u' ' + request.queryValue("status");
    // The date is also the id. The week is merged by id, so seven days must give seven different
    // ids for the count to read 7.
    Json record = {{"id", json::str(date)}, {"nomClient", json::str(name.trimmed())}, {"adresse", "Rue Haute 5, 5000 Namur"},
                   {"date_debut", json::str(date + "T08:00:00")}, {"date_fin", json::str(date + "T10:30:00")},
                   {"keycloak_id", "k1"}, {"utilisateur", {{"prenom", "Marie"}, {"nom", "Dupont"}, {"couleur", "#2E7D32"}}},
                   {"statut", {{"code", "en_cours"}, {"label", "En cours"}}}};
    return json::dump(Json{{"data", Json::array({record})}});
}

// Shared ground for the page tests. Members are destroyed in reverse order, so the shortened
// pauses go first and the backend last, after the session and the held answers.
class PlanningPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base URL ends in /int, which is why the routes below are registered under /int.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/int\n").arg(backend.baseUrl()));
        // 4 March 2026 is a Wednesday, so "today" and the first day of its week (Monday 2 March)
        // differ and a test can tell them apart.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
        backend.on("GET", "/int/company/users", 200, kPlanningUsers);
        backend.on("GET", "/int/interventions", [](const RecordedRequest& request) { return FakeResponse::json(200, planningDay(request)); });
    }
    void TearDown() override
    {
        // Release comes before the wait, because a request whose answer is still held would not
        // end. The clock and the configuration are reset after that, once no request can depend on
        // them.
        held.release();
        EXPECT_TRUE(kit::requestsEnded());
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }

    // Returns as soon as the page is shown, with its loads possibly still running, so callers wait
    // before they look. The width is a parameter because the filter layout and the card columns
    // depend on it.
    std::unique_ptr<TechnicianInterventionsPage> open(bool agenda, int width = 1100)
    {
        auto page = std::make_unique<TechnicianInterventionsPage>(agenda);
        page->resize(width, 760);
        page->show();
        return page;
    }
    // The day list and the week grid have separate loading flags; the page is at rest when both
    // are off.
    static bool settled(const TechnicianInterventionsPage& page) { return !page.isLoading() && !page.isAgendaLoading(); }
    // One entry per request, in the order recorded and with repeats kept, so a retry or a needless
    // reload shows up as an extra date.
    QStringList dates() const
    {
        QStringList sent;
        for (const RecordedRequest& request : backend.requests("GET", "/int/interventions"))
            sent << request.queryValue("date");
        return sent;
    }
    // Widgets waiting for deletion are dropped first, otherwise one that the page has just
    // replaced could still be found. Gives null when nothing matches. Look the widget up again
    // after a change instead of keeping the pointer.
    static QWidget* shown(QWidget* root, const QString& key)
    {
        kit::dropDeleted();
        return kit::byKey(root, key, true);
    }
    // isVisible() is false for a tile inside a hidden parent, so tiles of a view that is not on
    // screen are not counted.
    static int tiles(QWidget* root)
    {
        kit::dropDeleted();
        int count = 0;
        for (QWidget* tile : root->findChildren<QWidget*>("technicians-tile"))
            count += tile->isVisible() ? 1 : 0;
        return count;
    }

    FakeBackend backend;
    HeldAnswers held;
    TestSession session;
    // A week load pauses between its days and a failed request waits before its retry; 1 ms keeps
    // the page tests from spending real time on either.
    ScopedTunable noDayPause{TechnicianInterventionsService::kDayPause, 1ms};
    ScopedTunable quickServerRetry{TechnicianInterventionsService::kServerRetryStep, 1ms};
    ScopedTunable quickFailureRetry{TechnicianInterventionsService::kFailureRetryStep, 1ms};
};

// Both pages come from the registry under one name, and the variant argument alone decides between
// week and day.
TEST_F(PlanningPageTest, TheModuleOpensThisWeeksGridAndTheListVariantTodaysList)
{
    registerTechniciansPages();
    std::unique_ptr<QWidget> agenda(PageRegistry::createPage("TechnicianInterventionsPage", {{PageArg::variant, "agenda"}}));
    auto* page = qobject_cast<TechnicianInterventionsPage*>(agenda.get());
    ASSERT_TRUE(page);
    page->resize(1100, 760);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page, "technicians-week-grid"); }));
    // Exactly the seven days from Monday to Sunday: opening on the grid does not also load a day
    // list, which would add a second 2026-03-04.
    EXPECT_EQ(dates(), (QStringList{"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06", "2026-03-07", "2026-03-08"}));
    auto* grid = static_cast<WeeklyAgenda*>(shown(page, "technicians-week-grid"));
    EXPECT_EQ(grid->days().constFirst(), QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
    EXPECT_EQ(static_cast<QLabel*>(shown(page, "technicians-month"))->text(), "Mars 2026");
    EXPECT_EQ(static_cast<QLabel*>(shown(page, "technicians-count"))->text(), "7");
    EXPECT_EQ(static_cast<QComboBox*>(shown(page, "technicians-technician"))->count(), 3);
    agenda.reset();
    // The first page is gone and its requests are over before the record is cleared, so none of
    // them can slip into the list page's count.
    ASSERT_TRUE(kit::requestsEnded());

    backend.clearRequests();
    std::unique_ptr<QWidget> list(PageRegistry::createPage("TechnicianInterventionsPage", {{PageArg::variant, "list"}}));
    list->resize(1100, 760);
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return shown(list.get(), "technicians-list") != nullptr; }));
    EXPECT_EQ(dates(), QStringList{"2026-03-04"});
    EXPECT_EQ(tiles(list.get()), 1);
    EXPECT_TRUE(kit::byText(list.get(), "2026-03-04"));
    EXPECT_TRUE(kit::byText(list.get(), "08:00 → 10:30"));
}

TEST_F(PlanningPageTest, FiltersStackBelowSevenHundredPixels)
{
    // 699 and 700 sit on either side of the limit: the first stacks the filters, the second does
    // not.
    for (const int width : {699, 700}) {
        auto page = open(false, width);
        ASSERT_TRUE(kit::waitUntil([&] { return settled(*page); }));
        QWidget* filters = shown(page.get(), "technicians-filters");
        ASSERT_TRUE(filters) << kit::visibleTexts(page.get()).join(" | ").toStdString();
        EXPECT_EQ(filters->property("stacked").toBool(), width < 700) << width;
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(PlanningPageTest, CardsTakeColumnsByTheirWidth)
{
    // The pairs are the last width before a change and the first one after it: two columns start
    // at 620, three at 1000.
    for (const auto& [width, columns] : {std::pair{619, 1}, {620, 2}, {999, 2}, {1000, 3}})
        EXPECT_EQ(TechnicianInterventionsPage::cardColumns(width), columns) << width;

    auto page = open(false, 1300);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-list"); }));
    const int before = backend.count("GET", "/int/interventions");
    kit::click(shown(page.get(), "technicians-view-cards"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page.get(), "technicians-cards-grid") != nullptr; }));
    EXPECT_EQ(backend.count("GET", "/int/interventions"), before); // the same day list, nothing asked
    QWidget* grid = shown(page.get(), "technicians-cards-grid");
    // The grid gets its width from a layout pass, so the measures below wait for a real width and
    // the single tile.
    ASSERT_TRUE(kit::waitUntil([&] { return grid->width() > 0 && tiles(grid) == 1; }));
    QWidget* tile = grid->findChild<QWidget*>("technicians-tile");
    const int columns = TechnicianInterventionsPage::cardColumns(grid->width());
    // Columns share what the 12 px gaps leave: a grid of 1200 px has three columns and two gaps,
    // so (1200 - 24) / 3 = 392 px a tile. The tolerance of 1 covers rounding to whole pixels.
    EXPECT_NEAR(tile->width(), (grid->width() - (columns - 1) * 12) / double(columns), 1);
    // Height follows width, with a flatter tile when there is one column. At 1.25 a tile of 392 px
    // is about 314 px high.
    EXPECT_NEAR(tile->width() / double(tile->height()), columns == 1 ? 1.85 : 1.25, 0.02);
}

TEST_F(PlanningPageTest, AnEmptyWeekShowsTheGridAndZero)
{
    // Replaces the fixture's answer for the route. An empty week is still a week: the grid stays
    // and the "technicians-empty" widget must not appear.
    backend.on("GET", "/int/interventions", 200, R"({"data":[]})");
    auto page = open(true);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-week-grid"); }));
    EXPECT_EQ(static_cast<QLabel*>(shown(page.get(), "technicians-count"))->text(), "0");
    EXPECT_FALSE(shown(page.get(), "technicians-empty"));
}

TEST_F(PlanningPageTest, F5KeepsTheListWhileActualiserShowsTheSpinner)
{
    // On its navigator in a window, as the shell holds it: the bar's button beside was pressed last.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new QPushButton(QStringLiteral("Espaces"), &window);
    column->addWidget(bar);
    auto* stack = new TiskrelPageStack(&window);
    column->addWidget(stack, 1);
    window.resize(1100, 800);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // key press below is sent to that widget.
    ASSERT_TRUE(kit::waitUntil([&] { return window.isActiveWindow(); }));
    bar->setFocus();
    auto* page = new TechnicianInterventionsPage(false);
    stack->push(page);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page, "technicians-list"); }));
    backend.on("GET", "/int/interventions", held.hold([](const RecordedRequest& request) { return FakeResponse::json(200, planningDay(request)); }));
    // The key as the keyboard gives it, to the widget with the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    // A waiting answer means the refresh has reached the backend and cannot finish yet, so the
    // checks that follow see the page in the middle of the load.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(shown(page, "technicians-list"));
    EXPECT_FALSE(shown(page, "technicians-loading"));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1 && settled(*page); }));

    // The fixture's holder has already been released, so the second refresh gets a holder of its
    // own.
    HeldAnswers second;
    backend.on("GET", "/int/interventions", second.hold([](const RecordedRequest& request) { return FakeResponse::json(200, planningDay(request)); }));
    kit::click(shown(page, "technicians-refresh"));
    ASSERT_TRUE(kit::waitUntil([&] { return second.waiting() == 1; }));
    EXPECT_TRUE(shown(page, "technicians-loading"));
    EXPECT_FALSE(shown(page, "technicians-list"));
    second.release();
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page, "technicians-list") != nullptr; }));
}

TEST_F(PlanningPageTest, ChoosingAGridDaySendsNothingAndTheListThenLoadsThatDay)
{
    auto page = open(true);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-week-grid"); }));
    const int before = backend.count("GET", "/int/interventions");
    QWidget* friday = shown(page.get(), "technicians-day-2026-03-06");
    QTest::mouseClick(friday, Qt::LeftButton, Qt::NoModifier, friday->rect().center());
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* value = static_cast<QLabel*>(shown(page.get(), "technicians-date-value"));
        return value && value->text() == "06/03/2026";
    }));
    // Leaves time for a request that should not be sent to go out; comparing the counts at once
    // could miss it.
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/int/interventions"), before);
    EXPECT_EQ(page->selectedDate(), QDateTime(QDate(2026, 3, 6), QTime(0, 0)));

    // Opened in the grid, no day list was loaded: "Liste" loads the chosen day.
    kit::click(shown(page.get(), "technicians-view-list"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page.get(), "technicians-list") != nullptr; }));
    EXPECT_EQ(dates().constLast(), "2026-03-06");
    EXPECT_TRUE(kit::byText(page.get(), "2026-03-06"));
    // Back and forth with nothing changed: the list on hand is the right one.
    kit::click(shown(page.get(), "technicians-view-agenda"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-week-grid"); }));
    // Counted after the return to the grid has settled, so whatever that return loaded is left out
    // and the comparison covers the switch to the list alone.
    const int weekDone = backend.count("GET", "/int/interventions");
    kit::click(shown(page.get(), "technicians-view-list"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page.get(), "technicians-list") != nullptr; }));
    EXPECT_EQ(backend.count("GET", "/int/interventions"), weekDone);
}

TEST_F(PlanningPageTest, ALateEarlierLoadIsNotShown)
{
    auto page = open(false);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-list"); }));
    // The "en_cours" answer is held; the "a_confirmer" one comes at once.
    const FakeBackend::Handler late = held.hold([](const RecordedRequest& request) { return FakeResponse::json(200, planningDay(request)); });
    // Routing by status lets the second choice overtake the first: the older request is stuck
    // while the newer one is answered.
    backend.on("GET", "/int/interventions", [late](const RecordedRequest& request) {
        if (request.queryValue("status") == "en_cours")
            return late(request);
        return FakeResponse::json(200, planningDay(request));
    });
    auto* status = static_cast<QComboBox*>(shown(page.get(), "technicians-status"));
    status->setCurrentIndex(status->findData("en_cours"));
    // The first request must have arrived before the second choice is made, or there would be no
    // earlier load to come in late.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    // The box is fetched anew, as the page may have rebuilt its filters after the first choice.
    status = static_cast<QComboBox*>(shown(page.get(), "technicians-status"));
    status->setCurrentIndex(status->findData("a_confirmer"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && kit::byText(page.get(), "2026-03-04 a_confirmer"); }));
    // The old answer goes out once the new one is on screen. Waiting for it to be answered, for
    // the requests to end and for events to run gives a wrong overwrite every chance to show.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_TRUE(kit::byText(page.get(), "2026-03-04 a_confirmer"));
    EXPECT_FALSE(kit::byText(page.get(), "2026-03-04 en_cours"));
}

TEST_F(PlanningPageTest, FailuresShowTheirFixedTexts)
{
    backend.on("GET", "/int/company/users", 500, R"({"message":"panne"})");
    backend.on("GET", "/int/interventions", 404, R"({"message":"introuvable"})");
    auto page = open(false);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-error"); }));
    EXPECT_TRUE(kit::byText(page.get(), "Planning indisponible"));
    EXPECT_TRUE(kit::byText(page.get(), TechnicianInterventionsPage::kDayFailure));
    // The fixed sentence replaces the error's own text, so the status code must not reach the
    // user.
    EXPECT_FALSE(kit::byText(page.get(), "HTTP 404"));

    // Technicians failing alone is silent; a week failing keeps the rest of the screen usable.
    backend.on("GET", "/int/interventions", [](const RecordedRequest& request) {
        // Today alone succeeds. The list can therefore load, while the week fails on its very
        // first day, Monday 2 March.
        return request.queryValue("date") == "2026-03-04" ? FakeResponse::json(200, planningDay(request)) : FakeResponse::json(400, "{}");
    });
    kit::click(kit::byText(shown(page.get(), "technicians-error"), "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-list"); }));
    EXPECT_EQ(static_cast<QComboBox*>(shown(page.get(), "technicians-technician"))->count(), 1);
    kit::click(shown(page.get(), "technicians-view-agenda"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), "technicians-agenda-error"); }));
    EXPECT_TRUE(kit::byText(page.get(), TechnicianInterventionsPage::kWeekFailure));
    EXPECT_TRUE(shown(page.get(), "technicians-filters"));
}

// Needs no page, so it sets and clears the clock itself. The upper limit is 3 March and not 4
// March because the 730 days include 29 February 2028. Dates outside the range move to the nearer
// end, and one inside is kept.
TEST(PlanningPicker, OpensOnTheNearestAllowedDay)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    EXPECT_EQ(TechnicianInterventionsPage::firstPickableDate(), QDate(2024, 1, 1));
    EXPECT_EQ(TechnicianInterventionsPage::lastPickableDate(), QDate(2028, 3, 3)); // 730 days later
    EXPECT_EQ(TechnicianInterventionsPage::pickerStart(QDate(2023, 12, 25)), QDate(2024, 1, 1));
    EXPECT_EQ(TechnicianInterventionsPage::pickerStart(QDate(2028, 3, 10)), QDate(2028, 3, 3));
    EXPECT_EQ(TechnicianInterventionsPage::pickerStart(QDate(2026, 3, 6)), QDate(2026, 3, 6));
    Clock::setForTesting(std::nullopt);
}

// The grid and the list, light and dark, for a look by eye.
TEST_F(PlanningPageTest, Screenshots)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 4), QTime(9, 20)));
    // The images go under the folder named by the environment variable, or under the temporary
    // folder when it is unset or empty.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/technicians");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        for (const bool agenda : {true, false}) {
            auto page = open(agenda, 1280);
            ASSERT_TRUE(kit::waitUntil([&] { return settled(*page) && shown(page.get(), agenda ? "technicians-week-grid" : "technicians-list"); }));
            kit::settle(5);
            const QString name = QStringLiteral("/planning-%1-%2.png").arg(agenda ? "agenda" : "list", dark ? "dark" : "light");
            EXPECT_TRUE(page->grab().save(folder + name));
            // The widgets to check depend on the view: month and count are looked for with the
            // week grid, not with the list.
            const QStringList keys = agenda ? QStringList{"technicians-filters", "technicians-views", "technicians-week-grid", "technicians-month",
                                                          "technicians-count"}
                                            : QStringList{"technicians-filters", "technicians-views", "technicians-list"};
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), keys)) << name.toStdString();
            page.reset();
            ASSERT_TRUE(kit::requestsEnded());
        }
    }
    // The theme applies to the whole application, so the light one is put back for whatever runs
    // next.
    TiskrelTheme::apply(false);
}

} // namespace
