/*
 * Drives the weekly production plan page against a fake backend, from loading the plan to writing
 * one cell through its editor. Each test sets the backend's answers first, opens the page, then
 * checks both the requests received and what the page shows. Much of it concerns timing: a cell
 * stays busy while its editor is open, an old load must not replace a newer one, and a write
 * without an answer leads to a new read. For that reason the tests wait on request counts and page
 * state, not on fixed delays.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/production/production_plan_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Days are keyed by weekday number as text. Baguette has no day 3, which shows as a dash, while
// Croissant has a planned 0 on day 6, which is a real value. The bare string between the groups
// must be skipped, leaving two groups.
const QByteArray kPlan = R"({"data":{"can_manage":true,"groups":[
  {"name":"Pains","rows":[{"id":12,"name":"Baguette","week":8,"days":{"1":3,"2":5}}]},
  "ignored",
  {"name":"Viennoiseries","rows":[{"id":21,"name":"Croissant","week":0,"days":{"6":0}}]}]}})";

class ProductionPlanTest : public ::testing::Test {
protected:
    // Points the service at the fake backend, which is why the routes below start with /g. This
    // has to happen before a page is created, since the page starts loading on its own.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // The page goes first, while the backend and the configuration still exist; the short
        // settle lets work it left in the event loop finish before the configuration is unloaded.
        page.reset();
        kit::settle(5);
        AppConfig::unload();
    }
    void open()
    {
        page = std::make_unique<ProductionPlanPage>(GestionService());
        page->resize(800, 700);
        page->show();
        // A failed load ends the wait too, because isLoading() turns false either way. Tests that
        // need a good plan must check its content.
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && page->isVisible(); }));
        kit::settle();
    }
    QString cellText(int row, int weekday)
    {
        auto* label = kit::byKey<QLabel>(page.get(), QStringLiteral("plan-value-%1-%2").arg(row).arg(weekday), true);
        // A missing label gives an empty string, so a wrong key fails as a text mismatch and not
        // as a null pointer crash. The row argument is the product id, not a position.
        return label ? label->text() : QString();
    }
    // Taps a cell, types text and saves.
    void edit(int row, int weekday, const QString& text)
    {
        // Returns right after the press on save, without waiting for the request. Callers wait for
        // the PUT themselves, which lets a test act while the write is still running.
        kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("plan-%1-%2").arg(row).arg(weekday), true));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(page.get(), QStringLiteral("plan-quantity"), true) != nullptr; }));
        kit::settle();
        auto* field = kit::byKey<QLineEdit>(page.get(), QStringLiteral("plan-quantity"), true);
        field->clear();
        kit::typeText(field, text);
        kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("plan-save"), true));
    }

    FakeBackend backend;
    TestSession session;
    std::unique_ptr<ProductionPlanPage> page;
};

} // namespace

TEST_F(ProductionPlanTest, ShowsTheWeekAndSendsAnEmptiedCellAsNull)
{
    backend.on("GET", "/g/production/plan", 200, kPlan);
    // The answer leaves out day 2 and gives a new week total, so the cell and "Semaine 3" below
    // can be checked against the server's row.
    backend.on("PUT", "/g/production/plan/12", 200, R"({"data":{"id":12,"days":{"1":3},"week":3}})");
    open();
    EXPECT_EQ(cellText(12, 1), QStringLiteral("3"));
    EXPECT_EQ(cellText(12, 3), QStringLiteral("—"));
    // A planned 0 is shown as such, highlighted.
    EXPECT_EQ(cellText(21, 6), QStringLiteral("0"));
    EXPECT_TRUE(kit::byKey<QWidget>(page.get(), QStringLiteral("plan-21-6"))->property("planned").toBool());
    EXPECT_TRUE(kit::visibleTexts(page.get()).contains(QStringLiteral("Viennoiseries")));

    edit(12, 2, QStringLiteral(" "));
    // The request count alone is not enough: it rises when the backend receives the PUT, before
    // the page has applied the answer.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/production/plan/12") == 1 && !page->isBusy(12, 2); }));
    kit::settle();
    // A blank field means no quantity, sent as null. Sending 0 would plan a zero, which the page
    // shows differently.
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/g/production/plan/12").first().body), QStringLiteral(R"({"weekday":2,"quantity":null})"));
    EXPECT_EQ(cellText(12, 2), QStringLiteral("—"));
    EXPECT_TRUE(kit::visibleTexts(page.get()).contains(QStringLiteral("Semaine 3")));
    // Still the first load only: the row is updated from the PUT answer without reading the plan
    // again.
    EXPECT_EQ(backend.count("GET", "/g/production/plan"), 1);
}

// The quantity is written from inside the day editor: a refusal is told
// there with the text kept, the cell unchanged; the next press saves it and
// the editor closes.
TEST_F(ProductionPlanTest, ARefusedSaveKeepsTheEditorWithWhatWasTyped)
{
    backend.on("GET", "/g/production/plan", 200, kPlan);
    backend.on("PUT", "/g/production/plan/12", 422, R"({"message":"Quantité refusée."})");
    open();
    edit(12, 1, QStringLiteral("2,5"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/production/plan/12") == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::visibleTexts(page->window()).contains(QStringLiteral("Quantité refusée.")); }));
    // The cell's press holds it while its editor is open, refusal included.
    EXPECT_TRUE(page->isBusy(12, 1));
    // The comma typed by the user becomes a JSON number with a point, while the field keeps the
    // text as typed.
    EXPECT_EQ(QString::fromUtf8(backend.requests("PUT", "/g/production/plan/12").first().body), QStringLiteral(R"({"weekday":1,"quantity":2.5})"));
    auto* field = kit::byKey<QLineEdit>(page.get(), QStringLiteral("plan-quantity"), true);
    ASSERT_NE(field, nullptr) << "the editor closed";
    EXPECT_EQ(field->text(), QStringLiteral("2,5"));
    // Reads the page's data on each call, so it shows the plan as it is at that moment. The
    // refused 2,5 must not have replaced the 3.
    const auto planned = [&] { return json::at(json::at(json::at(page->groups().first(), "rows")[0], "days"), "1"); };
    EXPECT_EQ(planned(), Json(3));

    // Replaces the 422 for the same route, so the second press from the still open editor
    // succeeds.
    backend.on("PUT", "/g/production/plan/12", 200, R"({"data":{"id":12,"days":{"1":2.5,"2":5},"week":7.5}})");
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("plan-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<QLineEdit>(page.get(), QStringLiteral("plan-quantity"), true); }));
    EXPECT_EQ(backend.count("PUT", "/g/production/plan/12"), 2);
    EXPECT_TRUE(kit::waitUntil([&] { return cellText(12, 1) == QStringLiteral("2,5") && !page->isBusy(12, 1); }));
}

TEST_F(ProductionPlanTest, AReadOnlyUserGetsNoControls)
{
    QByteArray plan = kPlan;
    // The right is granted by a real true only; the text "yes" must not count. The replacement
    // works on a copy, so kPlan stays as it is for the other tests.
    plan.replace("\"can_manage\":true", "\"can_manage\":\"yes\"");
    backend.on("GET", "/g/production/plan", 200, plan);
    open();
    EXPECT_FALSE(page->canManage());
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), QStringLiteral("plan-add"), true), nullptr);
    EXPECT_EQ(kit::byKey<QToolButton>(page.get(), QStringLiteral("plan-remove-12"), true), nullptr);
    // The cell itself is still there for a reader, but pressing it must not open the editor.
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("plan-12-1"), true));
    kit::settle();
    EXPECT_EQ(kit::byKey<QLineEdit>(page.get(), QStringLiteral("plan-quantity"), true), nullptr);
}

TEST_F(ProductionPlanTest, AnOlderLoadAnsweredLastIsDropped)
{
    // The older load is held until the newer one is shown.
    HeldAnswers older;
    const FakeBackend::Handler heldOlder =
        older.hold(FakeResponse::json(200, R"({"data":{"can_manage":true,"groups":[{"name":"Ancien","rows":[]}]}})"));
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/g/production/plan", [calls, heldOlder](const RecordedRequest& request) {
        // fetch_add returns the count before the addition, so the first request gets 0 and is
        // held, and later ones get the full plan at once.
        if (calls->fetch_add(1) == 0)
            return heldOlder(request);
        return FakeResponse::json(200, kPlan);
    });
    page = std::make_unique<ProductionPlanPage>(GestionService());
    page->show();
    // The first request must have reached the backend before reload() sends the second; otherwise
    // the two could swap places and the wrong one would be held.
    ASSERT_TRUE(kit::waitUntil([&] { return older.waiting() == 1; }));
    page->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return calls->load() == 2 && !page->isLoading(); }));
    older.release();
    // Waits until the old answer has been sent and no request is left open. Checking earlier would
    // pass simply because the answer had not arrived yet.
    ASSERT_TRUE(kit::waitUntil([&] { return older.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    // The older answer has one group, "Ancien", so two groups with "Pains" first prove that it was
    // dropped.
    ASSERT_EQ(page->groups().size(), 2);
    EXPECT_EQ(json::text(page->groups().first(), "name"), QStringLiteral("Pains"));
}

TEST_F(ProductionPlanTest, AnEmptyPlanAndAFailedLoad)
{
    backend.onSequence("GET", "/g/production/plan",
                       {FakeResponse::json(500, R"({"message":"Serveur indisponible."})"),
                        FakeResponse::json(200, R"({"data":{"can_manage":true,"groups":[]}})")});
    open();
    EXPECT_TRUE(kit::visibleTexts(page.get()).join(u'|').contains(QStringLiteral("Serveur indisponible.")));
    page->reload();
    // A successful load has to clear the earlier error as well, or the empty plan message would
    // not be reached.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && !page->error(); }));
    kit::settle();
    EXPECT_TRUE(kit::visibleTexts(page.get()).contains(QStringLiteral("Aucun produit prévu. Ajoutez les produits fabriqués chaque jour.")));
}

// A cell is written by its own press of the kit: a second press of the
// editor's save sends nothing more, another cell cannot be opened meanwhile,
// and a write whose answer never came reads the plan (the row) again before
// the cell is offered again.
TEST_F(ProductionPlanTest, ACellWrittenWithoutAnAnswerIsReadAgainBeforeItIsOfferedAgain)
{
    // Cuts the wait for an answer to one second, so the held PUT below counts as unanswered
    // without slowing the test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/production/plan", 200, kPlan);
    HeldAnswers late;
    backend.on("PUT", "/g/production/plan/12", late.hold(FakeResponse::json(200, R"({"data":{"id":12,"days":{"1":4},"week":4}})")));
    const kit_writes::Watch watch;
    open();
    // Stays at -1 if the press never ends, which the later comparison with 2 would reveal.
    int readsWhenLive = -1;
    // Records how many plan reads had been made at the moment the cell's press ended. A value of 2
    // proves that the second read came before the cell was offered again.
    onPressRunning(page.get(), QStringLiteral("plan-cell-12-1"), page.get(), [&](bool running) {
        if (!running)
            readsWhenLive = backend.count("GET", "/g/production/plan");
    });
    edit(12, 1, QStringLiteral("4"));
    auto* save = kit::byKey<QPushButton>(page.get(), QStringLiteral("plan-save"), true);
    ASSERT_TRUE(save);
    // Sends the second press straight from the button's signal, right after the one made in
    // edit(). The PUT count must stay at one.
    emit save->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/production/plan/12") == 1; }));
    EXPECT_TRUE(page->isBusy(12, 1));
    // Tries another cell while the first is held; the checks at the end show that it neither
    // became busy nor sent a write.
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("plan-21-6"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), outcomeUnknownMessage()); }));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/production/plan") == 2; }));
    // The editor's save is spent: what was recorded shows behind it once closed.
    EXPECT_TRUE(page->isBusy(12, 1));
    // Closing the editor is what frees the cell here; the unknown outcome and the new read alone
    // leave it busy.
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("production-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isBusy(12, 1); }));
    EXPECT_EQ(readsWhenLive, 2);
    EXPECT_FALSE(page->isBusy(21, 6));
    // Lets the backend answer after the client has given up. The late answer must not cause
    // another write.
    late.release();
    kit::settle();
    EXPECT_EQ(backend.count("PUT", "/g/production/plan/12"), 1);
    EXPECT_EQ(backend.count("PUT", "/g/production/plan/21"), 0);
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}
