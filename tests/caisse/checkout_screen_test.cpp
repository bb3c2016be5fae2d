/*
 * Tests the client step of the checkout against a fake backend, with the router and the HTTP
 * clients in between. Each test sets the tax rules, pushes a screen on the router and keeps the
 * task that push returns; what the step ends with comes out of that task, a CheckoutStep when it
 * continues and an empty value when it is left. Where a test has to see the step while it waits
 * for a price, a gate holds the pricing back.
 */
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/checkout/checkout_screen.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/page_stack.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class CheckoutScreenTest : public ::testing::Test {
protected:
    CheckoutScreenTest() : api(http, device, backend.url("/api"))
    {
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(router.view());
        host.resize(1200, 800);
        host.show();
    }
    void TearDown() override
    {
        // Disposing ends the pages still on the stack before the check counts on no request being
        // left. EXPECT rather than ASSERT lets the two closes run even when that check fails.
        router.dispose();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Members are built in this order and destroyed in reverse: api is made from backend, http and
    // device, so it stands after them, and the router and its host window are gone before it.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
    CaisseRouter router;
};

} // namespace

TEST_F(CheckoutScreenTest, BackIsRefusedWhilePricingAndContinueHandsTheStepOn)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200,
               R"({"data":[{"uuid":"r-6","name":"Réduit","rate":6},{"uuid":"r-21","name":"Normal","rate":21}]})");
    FakeGate pricing; // the first pricing answers once the step is seen busy
    // The handler keeps a copy of the gate, yet opening the one in the test releases it, so copies
    // share one state. Once open, it lets later pricings straight through.
    backend.on("POST", "/api/v1/terminal/sales/quote", [pricing](const RecordedRequest&) {
        pricing.pass();
        return FakeResponse::json(200, R"({"data":{"quote_uuid":"q1","totals":{"total_minor":990}}})");
    });
    const Json lines = Json::parse(R"([{"product_uuid":"p-1","quantity":1}])");
    // The cards are drawn again after each answer: a button is clicked once it
    // shows, enabled, as its new self.
    const auto clickText = [](QWidget* in, const char* text) {
        QWidget* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            found = kit::byText(in, text);
            return found && found->isVisible() && found->isEnabled();
        })) << text;
        kit::click(found);
    };
    // The screen starts from a quote of 500 and the server answers 990, so the 9,90 € on the
    // button further down can only come from the new pricing.
    auto* screen = new CheckoutScreen(api, router, std::nullopt, lines, false,
                                      PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q0","totals":{"total_minor":500}})")));
    QCoro::Task<std::any> pushed = router.push(QStringLiteral("/etape-client"), screen);
    ASSERT_TRUE(kit::waitUntil([&] { return screen->flow().busy(); }));
    EXPECT_TRUE(router.topRefusesBack());
    EXPECT_FALSE(kit::byKey<QWidget>(screen, "checkout-pay")->isEnabled());
    pricing.open();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(screen, "Continuer vers le paiement · 9,90\u00A0€") != nullptr; }));
    EXPECT_FALSE(router.topRefusesBack());

    QStringList steps;
    for (QWidget* child : screen->findChildren<QWidget*>())
        if (child->accessibleName().startsWith(QStringLiteral("Étape ")))
            steps << child->accessibleName();
    EXPECT_EQ(steps, (QStringList{"Étape 1 sur 4 : Panier (terminée)", "Étape 2 sur 4 : Client (en cours)",
                                  "Étape 3 sur 4 : Paiement", "Étape 4 sur 4 : Ticket"}));

    clickText(screen, "Oui, facture");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(screen, "Choisir un client") != nullptr; }));
    EXPECT_NE(kit::byText(screen, "Coordonnées incomplètes : il manque une fiche client (une facture est nominative)."),
              nullptr);
    clickText(screen, "Continuer vers le paiement · 9,90\u00A0€");
    ASSERT_TRUE(kit::waitUntil([&] {
        return kit::byText(screen, "Facture impossible : il manque une fiche client (une facture est nominative). "
                                   "Complète la fiche client ou choisis « Non ».") != nullptr;
    }));
    // The refused step is still on top: asking for an invoice with no client must not end the
    // push.
    EXPECT_EQ(router.topName(), "/etape-client");

    clickText(screen, "Non, ticket");
    clickText(screen, "Continuer vers le paiement · 9,90\u00A0€");
    const std::any result = kit::await(std::move(pushed));
    // The pointer form of any_cast gives null instead of throwing when the step came back empty.
    // The pointer leads into result, which has to outlive it.
    const CheckoutStep* step = std::any_cast<CheckoutStep>(&result);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->quote.totals.totalMinor, 990);
    EXPECT_EQ(step->lines, lines);
    EXPECT_FALSE(step->invoiceRequested);
}

TEST_F(CheckoutScreenTest, TwoColumnsFrom950PixelsOfContent)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, R"({"data":[]})");
    auto* screen = new CheckoutScreen(api, router, std::nullopt, Json::array(), false,
                                      PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q0"})")));
    QCoro::Task<std::any> pushed = router.push(QStringLiteral("/etape-client"), screen);
    // Counts visible columns only, since a hidden one would still be found among the children.
    const auto columns = [&] {
        int shown = 0;
        for (QWidget* column : screen->findChildren<QWidget*>(QStringLiteral("checkout-column")))
            shown += column->isVisible() ? 1 : 0;
        return shown;
    };
    // 1200 less the margins of 24 leaves more than 950.
    ASSERT_TRUE(kit::waitUntil([&] { return columns() == 2; }));
    // Margins of 24 on both sides take 48: 990 leaves at most 942, under the limit, and 1100
    // leaves about 1052, over it again.
    host.resize(990, 800);
    ASSERT_TRUE(kit::waitUntil([&] { return columns() == 1; }));
    host.resize(1100, 800);
    ASSERT_TRUE(kit::waitUntil([&] { return columns() == 2; }));
    kit::click(kit::byKey<QWidget>(screen, "checkout-back"));
    EXPECT_FALSE(kit::await(std::move(pushed)).has_value());
}

TEST_F(CheckoutScreenTest, AnAnswerAfterTheStepHasGoneChangesNothing)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, R"({"data":[{"uuid":"r-21","name":"Normal","rate":21}]})");
    FakeGate pricing; // the pricing answers once the step has gone
    backend.on("POST", "/api/v1/terminal/sales/quote", [pricing](const RecordedRequest&) {
        pricing.pass();
        return FakeResponse::json(200, R"({"data":{"quote_uuid":"q1","totals":{"total_minor":990}}})");
    });
    auto* screen = new CheckoutScreen(api, router, std::nullopt, Json::array(), false,
                                      PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q0"})")));
    QCoro::Task<std::any> pushed = router.push(QStringLiteral("/etape-client"), screen);
    ASSERT_TRUE(kit::waitUntil([&] { return screen->flow().busy(); }));
    // The step goes while its pricing is still held. TearDown disposes the router once more, so
    // dispose has to bear being called twice.
    router.dispose();
    EXPECT_FALSE(kit::await(std::move(pushed)).has_value());
    pricing.open();
    // A second pricing sent now; once no request is left, the first one's answer has come back too.
    kit::await(api.call(testWrite(), "/v1/terminal/sales/quote", CaisseCall{.method = "POST", .body = Json::object()}));
    ASSERT_TRUE(kit::requestsEnded());
    // The two are the screen's held pricing and the call just made; a third would mean the late
    // answer had set off another.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/quote"), 2);
}
