/*
 * Opens the promotions sheet and the seller's own sales sheet against a fake backend and checks
 * the French texts on screen. Each test first sets the backend's answers, starts the sheet's
 * coroutine on a shared host widget, clicks buttons found by their text, and finally clicks
 * "Fermer" and awaits the coroutine. Closing has to come before that await, because the sheet
 * stays open until then.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/sale/sales_info_dialogs.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/focus_dialog.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

class SalesInfoDialogsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the backend and both clients exist before the api
    // that is given them.
    SalesInfoDialogsTest() : api(http, device, backend.url("/api")) { host.resize(900, 800); host.show(); }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so both clients are still closed when a request is left over.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Polls, since texts appear only after an answer has arrived. Callers wrap it in ASSERT_TRUE
    // to stop before clicking a widget that was not found.
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(&host, text) != nullptr; }); }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

TEST_F(SalesInfoDialogsTest, PromotionsListAndAFailedRefreshKeepsIt)
{
    // One answer per load: the opening, then the two refreshes.
    backend.onSequence("GET", "/api/v1/terminal/promotions/active",
                       {FakeResponse::json(200, R"({"data":[]})"),
                        FakeResponse::json(200, R"({"data":[{"label":"","selection_summary":"Pains"}]})"),
                        FakeResponse::json(500, R"({"message":"Serveur indisponible."})")});
    QCoro::Task<void> showing = activePromotionsSheet(&host, api);
    ASSERT_TRUE(shows("Aucune promotion en cours sur ce magasin."));
    kit::click(kit::byText(&host, "Rafraîchir"));
    // The promotion has an empty label, so this generic word takes its place.
    ASSERT_TRUE(shows("Promotion"));
    EXPECT_NE(kit::byText(&host, "Pains"), nullptr);
    kit::click(kit::byText(&host, "Rafraîchir"));
    ASSERT_TRUE(shows("Serveur indisponible."));
    // The error is shown along with the list of the previous load, not in its place.
    EXPECT_NE(kit::byText(&host, "Promotion"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}

TEST_F(SalesInfoDialogsTest, MySalesSummary)
{
    // Amounts are in cents: 4550 reads 45,50, and the refund of 1250 is shown negative as -12,50.
    // Seven items over two sales give 3,5 per sale.
    backend.onSequence("GET", "/api/v1/terminal/sales/mine",
                       {FakeResponse::json(200, R"({"data":{"total_minor":4550,"count":2,"items":7,
                            "refunds":{"count":1,"total_minor":1250},
                            "by_method":[{"method":"cash","amount_minor":3000},{"method":"card","amount_minor":1550}],
                            "tickets":[{"document_number":"T-1","payments":[{"method":"cash"},{"method":"card"}],"total_minor":4550},
                                       {"payments":[],"total_minor":0}]}})"),
                        FakeResponse::json(200, R"({"data":{}})")});
    QCoro::Task<void> showing = openMySalesSheet(&host, api);
    ASSERT_TRUE(shows("45,50\u00A0€"));
    // The second ticket has neither number nor payments, so it shows the waiting text and a lone
    // dash.
    for (const char* text : {"2 ventes encaissées", "Articles / vente", "3,5", "Retour", "-12,50\u00A0€",
                             "Encaissements par moyen", "Espèces", "Espèces · Carte bancaire", "T-1 · —", "—",
                             "Ticket en attente de numéro · —"})
        EXPECT_NE(kit::byText(&host, text), nullptr) << text << "\n" << kit::visibleTexts(&host).join("|").toStdString();
    EXPECT_EQ(kit::byText(&host, "Panier moyen"), nullptr);

    kit::click(kit::byText(&host, "Rafraîchir"));
    // An empty data object counts as zero sales, not as an error.
    ASSERT_TRUE(shows("Aucune vente encaissée pour l’instant aujourd’hui."));
    EXPECT_NE(kit::byText(&host, "0,00\u00A0€"), nullptr);
    EXPECT_NE(kit::byText(&host, "0 vente encaissée"), nullptr);
    // With zero sales there is nothing to divide by, so the ratio row has to disappear.
    EXPECT_EQ(kit::byText(&host, "Articles / vente"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}

TEST_F(SalesInfoDialogsTest, MySalesFirstFailureOffersNoRefresh)
{
    backend.on("GET", "/api/v1/terminal/sales/mine", 403, R"({"message":"Vendeur inconnu."})");
    QCoro::Task<void> showing = openMySalesSheet(&host, api);
    ASSERT_TRUE(shows("Vendeur inconnu."));
    // Unlike a failed refresh, a failed first load leaves no earlier content, and only closing is
    // offered.
    EXPECT_EQ(kit::byText(&host, "Rafraîchir"), nullptr);
    kit::click(kit::byText(&host, "Fermer"));
    kit::await(std::move(showing));
}
