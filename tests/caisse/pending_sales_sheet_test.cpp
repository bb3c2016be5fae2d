/*
 * Opens the real sheet of pending sales on a shown widget and plays the server with scripted
 * answers, then checks the French texts and the buttons that appear. The answers are registered
 * before the sheet opens, since it asks for the list by itself. From there a test clicks by key or
 * by text, polls until the result is drawn, clicks "Fermer" and awaits the sheet's task, so that
 * no request is left when the fixture is torn down. The row titles are also checked alone, without
 * any widget.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/payment/pending_sales_sheet.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class PendingSalesTest : public ::testing::Test {
protected:
    PendingSalesTest() : api(http, device, backend.url("/api")) { host.resize(900, 800); host.show(); }
    void TearDown() override
    {
        // Asked before the two clients are closed, so the check sees what the test itself left
        // under way.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Answers arrive through the event loop, so the text is polled for; false means it did not
    // turn up before the wait gave up.
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }
    // The rows are drawn again after each answer: only the buttons that stay are found.
    QWidget* replay(int index)
    {
        kit::dropDeleted();
        // The index is the row's place in the server's list, from 0: the third sale is
        // pending-replay-2. A null result means the row has no button, which the tests read as a
        // resolved sale.
        return kit::byKey<QWidget>(&host, QStringLiteral("pending-replay-%1").arg(index), true);
    }

    // The order of these members matters: api is built from the two clients and the backend's
    // address, so it stays below them, and it is destroyed before them.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

TEST(PendingSaleTitle, InLocalTime)
{
    // The fixed zone makes the expected hours the same on any machine. In March Brussels is one
    // hour ahead of UTC, so 08:05Z reads 09:05; in July it is two, so 23:30 on the 14th becomes
    // 01:30 on the 15th. A time without offset is taken as local and stays 09:05. A date without
    // time, a word or a missing field gives the general title instead of an error.
    const TimeZoneScope brussels("Europe/Brussels");
    const struct {
        const char* sale;
        const char* title;
    } cases[] = {
        {R"({"created_at":"2025-03-03T08:05:00Z"})", "Vente du 03/03 à 09:05"},
        {R"({"created_at":"2025-07-14T23:30:00+00:00"})", "Vente du 15/07 à 01:30"},
        {R"({"created_at":"2025-03-03T09:05:00"})", "Vente du 03/03 à 09:05"},
        {R"({"created_at":""})", "Vente en attente"},
        {R"({"created_at":"hier"})", "Vente en attente"},
        {R"({"created_at":"2025-03-03"})", "Vente en attente"},
        {R"({})", "Vente en attente"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pendingSaleTitle(Json::parse(c.sale)), QString::fromUtf8(c.title)) << c.sale;
}

TEST_F(PendingSalesTest, EachReplayAnswerGivesItsRowAMessage)
{
    const TimeZoneScope brussels("Europe/Brussels");
    // The third uuid holds a slash, to test the encoding of the path, and the sixth sale has no
    // uuid, so it cannot be replayed.
    backend.on("GET", "/api/v1/terminal/sales/pending", 200,
               R"({"data":[{"sale_uuid":"s-1","created_at":"2025-03-03T08:05:00Z"},{"sale_uuid":"s-2"},{"sale_uuid":"s/3"},
                           {"sale_uuid":"s-4"},{"sale_uuid":"s-5"},{"created_at":"2025-03-03T08:05:00Z"}]})");
    backend.on("GET", "/api/v1/terminal/sales/s-1", 200, R"({"data":{"sale_uuid":"s-1","state":"completed","response":{"document_number":"T-12"}}})");
    // Completed but without a document number: the row then says "Ticket numéroté confirmé" in
    // place of a number.
    backend.on("GET", "/api/v1/terminal/sales/s-2", 200, R"({"data":{"sale_uuid":"s-2","state":"completed"}})");
    backend.on("GET", "/api/v1/terminal/sales/s/3", 200, R"({"data":{"sale_uuid":"s/3","state":"pending"}})");
    backend.on("GET", "/api/v1/terminal/sales/s-4", 200, R"({"data":{"sale_uuid":"s-4","state":"rejected","error":"Stock négatif."}})");
    backend.on("GET", "/api/v1/terminal/sales/s-5", 200, R"({"data":{"sale_uuid":"s-5","state":"rejected"}})");
    QCoro::Task<void> showing = pendingSalesSheet(&host, api);
    ASSERT_TRUE(shows("Vente du 03/03 à 09:05"));

    const struct {
        int row;
        const char* message;
    } cases[] = {
        {0, "Ticket T-12 confirmé"},
        {1, "Ticket numéroté confirmé"},
        {2, "Toujours sans confirmation : réessaie plus tard."},
        {3, "Stock négatif."},
        {4, "Vente rejetée par Gestion."},
    };
    for (const auto& c : cases) {
        // Looked up again for every row, because the answer to the previous replay redraws the
        // list and a button pointer kept from before would be dead.
        ASSERT_TRUE(kit::waitUntil([&] { return replay(c.row) != nullptr; }));
        kit::click(replay(c.row));
        ASSERT_TRUE(shows(c.message)) << c.message;
    }
    // The route is registered and looked up with a plain slash, while target keeps what was sent.
    // Unencoded, the uuid would read as two path segments.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/sales/s/3")[0].target, "/api/v1/terminal/sales/s%2F3");
    // Resolved rows lose their button; the pending one and the one without uuid keep it.
    EXPECT_EQ(replay(0), nullptr);
    // A rejected sale counts as resolved too: its fate is known, so there is nothing left to ask.
    EXPECT_EQ(replay(3), nullptr);
    ASSERT_NE(replay(2), nullptr);
    kit::click(replay(5));
    // A replay would have left on the press: once no request is left, it would have been received.
    ASSERT_TRUE(kit::requestsEnded());
    // One request for the list and five for the replays of rows 0 to 4; the click on row 5 added
    // none.
    EXPECT_EQ(backend.requests().size(), 6);
    EXPECT_NE(kit::byText(&host, "Rafraîchir"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}

TEST_F(PendingSalesTest, TwoReplaysAtOnceAndRefreshWaitsForThem)
{
    FakeGate replays; // both replays answer once the two are under way
    // The handlers hold copies of the gate, so open() on the local one frees them only because
    // copies share their state.
    const auto slow = [replays](const char* body) {
        return [body, replays](const RecordedRequest&) {
            replays.pass();
            return FakeResponse::json(200, body);
        };
    };
    // The first answer fills the sheet, the second is kept for the click on "Rafraîchir".
    backend.onSequence("GET", "/api/v1/terminal/sales/pending",
                       {FakeResponse::json(200, R"({"data":[{"sale_uuid":"a"},{"sale_uuid":"b"}]})"),
                        FakeResponse::json(503, R"({"message":"Service indisponible."})")});
    backend.on("GET", "/api/v1/terminal/sales/a", slow(R"({"data":{"sale_uuid":"a","state":"completed","response":{"document_number":"T-1"}}})"));
    backend.on("GET", "/api/v1/terminal/sales/b", slow(R"({"data":{"sale_uuid":"b","state":"pending"}})"));
    QCoro::Task<void> showing = pendingSalesSheet(&host, api);
    ASSERT_TRUE(kit::waitUntil([&] { return replay(0) && replay(1); }));
    kit::click(replay(0));
    ASSERT_TRUE(kit::waitUntil([&] { return replay(1) != nullptr; }));
    kit::click(replay(1));
    // b has just started and answers late: whatever a did meanwhile, a replay
    // runs. The former buttons go first (deleted later); the new ones are not
    // shown before the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* refresh = kit::byKey<QPushButton>(&host, QStringLiteral("pending-refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_FALSE(refresh->isEnabled());
    // b reaches the server while the gate still holds a, which proves that the replays overlap.
    // The count for a must stay at 1: redrawing the rows must not send it again.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/sales/b") == 1; }));
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/sales/a"), 1);
    replays.open();

    ASSERT_TRUE(shows("Ticket T-1 confirmé"));
    ASSERT_TRUE(shows("Toujours sans confirmation : réessaie plus tard."));
    // The button comes back only when both replays are over, and it may be redrawn meanwhile,
    // hence the fresh lookup and the null check on each turn.
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        QWidget* again = kit::byText(&host, "Rafraîchir");
        return again && again->isEnabled();
    }));
    // A failed refresh shows its error above the rows, which stay.
    kit::click(kit::byText(&host, "Rafraîchir"));
    ASSERT_TRUE(shows("Service indisponible."));
    EXPECT_NE(kit::byText(&host, "Ticket T-1 confirmé"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}

TEST_F(PendingSalesTest, EmptyFailedAndAllResolvedLists)
{
    // One answer for each of the three openings below, in order: no data at all, data of the wrong
    // type, then a single sale.
    backend.onSequence("GET", "/api/v1/terminal/sales/pending",
                       {FakeResponse::json(200, "{}"), FakeResponse::json(200, R"({"data":"x"})"),
                        FakeResponse::json(200, R"({"data":[{"sale_uuid":"a"}]})")});
    backend.on("GET", "/api/v1/terminal/sales/a", 200, R"({"data":{"sale_uuid":"a","state":"completed"}})");
    QCoro::Task<void> empty = pendingSalesSheet(&host, api);
    ASSERT_TRUE(shows("Aucune vente en attente : tout est en ordre."));
    EXPECT_EQ(kit::byText(&host, "Rafraîchir"), nullptr);
    // Closed before the next opening, since the texts are searched in the whole host and a sheet
    // left open could satisfy the next checks.
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(empty));

    QCoro::Task<void> failed = pendingSalesSheet(&host, api);
    // The status is 200 but data is a string: the sheet reports a failure rather than an empty
    // list, which would wrongly tell the cashier that nothing is pending.
    ASSERT_TRUE(shows(PendingSalesDialog::kOfflineText));
    EXPECT_EQ(kit::byText(&host, "Rafraîchir"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(failed));

    QCoro::Task<void> resolved = pendingSalesSheet(&host, api);
    ASSERT_TRUE(kit::waitUntil([&] { return replay(0) != nullptr; }));
    EXPECT_NE(kit::byText(&host, "Rafraîchir"), nullptr);
    kit::click(replay(0));
    ASSERT_TRUE(shows("Ticket numéroté confirmé"));
    // The only sale is now resolved, so there is nothing left to refresh and the button goes,
    // whereas it was there before the replay.
    EXPECT_EQ(kit::byText(&host, "Rafraîchir"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(resolved));
}
