/*
 * Runs a CheckoutFlow against a fake HTTP backend and checks both what it sends (the pricing
 * bodies, the loyalty calls) and what it then exposes. A test registers its routes first, because
 * opening a flow starts it at once, then waits on a condition before reading state, since answers
 * arrive asynchronously. The recorded requests are the shared evidence: their order shows which
 * change caused which pricing. After each test the fixture checks that no request is still pending
 * and closes both HTTP clients.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/checkout/checkout_flow.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/test_write.h"
#include "core/utils/background_write.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The answer carries quote uuid "q" while a flow opens with "q0", so a test can tell whether a
// pricing replaced the opening quote.
QByteArray checkoutQuoteAnswer(qint64 total)
{
    return json::dump(Json{{"data", {{"quote_uuid", "q"}, {"totals", {{"total_minor", total}}}}}});
}

// Uuids follow list order from r-1, so rates {6, 12, 21} become r-1, r-2 and r-3. An empty list
// still gives an empty JSON array, because data starts as an array and not as null.
QByteArray checkoutRules(std::initializer_list<double> rates)
{
    Json data = Json::array();
    int i = 0;
    for (double rate : rates)
        data.push_back({{"uuid", QStringLiteral("r-%1").arg(++i).toStdString()}, {"name", "Taux"}, {"rate", rate}});
    return json::dump(Json{{"data", data}});
}

class CheckoutFlowTest : public ::testing::Test {
protected:
    // Default answers for the routes that most tests share. A test that needs another answer
    // registers the same route again and relies on the later registration taking over. The api
    // member is built from http, device and backend, so it must stay declared after them.
    CheckoutFlowTest() : api(http, device, backend.url("/api"))
    {
        backend.on("POST", "/api/v1/terminal/sales/quote", 200, checkoutQuoteAnswer(990));
        backend.on("GET", "/api/v1/terminal/loyalty/*", 200, R"({"data":{"enrolled":true,"points":12}})");
    }
    // Runs after the test body, so a flow local to the test is already destroyed here. Pending
    // requests are checked before the clients close, as closing first could hide one that was left
    // over.
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Returns a flow that is already started; the opening quote holds a uuid and no totals, so a
    // total seen later comes from a backend answer.
    std::unique_ptr<CheckoutFlow> open(std::optional<Json> client, bool loyalty = false)
    {
        auto flow = std::make_unique<CheckoutFlow>(api, std::move(client), lines, loyalty,
                                                   PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q0"})")));
        flow->start();
        return flow;
    }

    // Bodies come back in the order of the recorded requests, so index 0 is the opening pricing.
    // Requests stay recorded between calls until clearRequests.
    QList<Json> pricings() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : backend.requests("POST", "/api/v1/terminal/sales/quote"))
            bodies.append(Json::parse(request.body.toStdString()));
        return bodies;
    }

    // Both conditions matter: the count alone can hold while an answer is still pending, and an
    // idle flow alone does not prove that a pricing went out. The count is a minimum, so tests
    // that need an exact number assert it afterwards.
    bool settled(const CheckoutFlow& flow, int pricingCount)
    {
        return kit::waitUntil([&] { return !flow.busy() && int(pricings().size()) >= pricingCount; });
    }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    Json lines = Json::parse(R"([{"product_uuid":"p-1","quantity":1}])");
};

} // namespace

TEST_F(CheckoutFlowTest, OpeningPricesWithTheRuleNearest21)
{
    // 21 is matched exactly by the third rule; 20 and 22 are both 1 away, so the first wins; 12 is
    // 9 away against 15 for 6, so the second wins.
    const struct {
        std::initializer_list<double> rates;
        const char* chosen;
    } cases[] = {{{6, 12, 21}, "r-3"}, {{20, 22}, "r-1"}, {{6, 12}, "r-2"}};
    for (const auto& c : cases) {
        // The rounds share one backend. Without this, the second round would count the first
        // round's pricing and settle too early.
        backend.clearRequests();
        backend.on("GET", "/api/v1/terminal/tax-rules", 200, checkoutRules(c.rates));
        auto flow = open(std::nullopt);
        ASSERT_TRUE(settled(*flow, 1));
        ASSERT_TRUE(kit::waitUntil([&] { return flow->selectedTaxRule().has_value(); }));
        const QList<Json> bodies = pricings();
        ASSERT_EQ(bodies.size(), 1) << c.chosen;
        EXPECT_EQ(bodies[0]["tax_rule_uuid"], c.chosen);
        // Without a client the key is absent, whereas a missing tax rule is sent as an explicit
        // null.
        EXPECT_FALSE(bodies[0].contains("customer_id"));
        EXPECT_EQ(flow->quote().totals.totalMinor, 990);
        EXPECT_EQ(flow->selectedTaxRule(), QString::fromLatin1(c.chosen));
    }
}

TEST_F(CheckoutFlowTest, NoRuleAndAClientPricesOnceWithNullRule)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, R"({"data":[]})");
    auto flow = open(Json{{"id", 7}, {"display_name", "Marie"}});
    ASSERT_TRUE(settled(*flow, 1));
    const QList<Json> bodies = pricings();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies[0]["tax_rule_uuid"].is_null());
    EXPECT_EQ(bodies[0]["customer_id"], 7);
    // The flow was opened with loyalty off, so even a known client triggers no lookup.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/loyalty/7"), 0);
}

TEST_F(CheckoutFlowTest, RulesClientAndLoyaltyMakeTwoPricingsThenTheLoyaltyLookup)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, checkoutRules({6, 21}));
    // The slash in the id must reach the backend as %2F, otherwise it would split the path into
    // one more segment.
    auto flow = open(Json{{"id", "a/b"}}, true);
    ASSERT_TRUE(kit::waitUntil([&] { return flow->loyalty().has_value(); }));
    EXPECT_EQ(pricings().size(), 2);
    EXPECT_EQ((*flow->loyalty())["points"], 12);
    const QList<RecordedRequest> all = backend.requests();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last().target, "/api/v1/terminal/loyalty/a%2Fb");

    // Choosing no rule is a real choice: it prices a third time with null, and the default nearest
    // to 21 is not put back.
    kit::await(flow->chooseTaxRule(testWrite(), std::nullopt));
    ASSERT_TRUE(settled(*flow, 3));
    EXPECT_TRUE(pricings()[2]["tax_rule_uuid"].is_null());
    EXPECT_EQ(flow->selectedTaxRule(), std::nullopt);
}

TEST_F(CheckoutFlowTest, InvoiceNeedsACompleteClient)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 500, "{}");
    auto flow = open(std::nullopt);
    // Waits for the rules request to be recorded, so the failing route has really been used before
    // the invoice checks begin.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/tax-rules") == 1; }));
    flow->setInvoiceRequested(true);
    EXPECT_EQ(flow->continueStep(), std::nullopt);
    EXPECT_EQ(flow->error(), "Facture impossible : il manque une fiche client (une facture est nominative). Complète la "
                             "fiche client ou choisis « Non ».");
    // Withdrawing the invoice request also clears the message that blocked the step.
    flow->setInvoiceRequested(false);
    EXPECT_EQ(flow->error(), std::nullopt);

    // This client has no email and no street number. The number is not required and the missing
    // email is merely a warning, so the step goes through with exactly one warning.
    const Json complete = Json::parse(
        R"({"id":3,"display_name":"Marie","default_address":{"street":"Rue","postal_code":"1000","city":"Bxl"}})");
    flow->attachClient(complete);
    ASSERT_TRUE(settled(*flow, 1));
    flow->setInvoiceRequested(true);
    EXPECT_EQ(checkInvoiceDetails(flow->client()).warnings.size(), 1);
    const std::optional<CheckoutStep> step = flow->continueStep();
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->quote.totals.totalMinor, 990);
    EXPECT_EQ(step->lines, lines);
    EXPECT_EQ(step->client, complete);
    EXPECT_TRUE(step->invoiceRequested);
}

TEST_F(CheckoutFlowTest, RemovingTheClientDuringAPricingPricesAgainWithoutIt)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, R"({"data":[]})");
    FakeGate first; // the first pricing answers once the client is removed
    // Shared by the test's handler across calls, and atomic because the handler may run on another
    // thread than the test. The first call waits at the gate and answers 800; later ones answer
    // 1000 at once.
    const auto asked = std::make_shared<std::atomic<int>>(0);
    backend.on("POST", "/api/v1/terminal/sales/quote", [first, asked](const RecordedRequest&) {
        if (++*asked == 1) {
            first.pass();
            return FakeResponse::json(200, checkoutQuoteAnswer(800));
        }
        return FakeResponse::json(200, checkoutQuoteAnswer(1000));
    });
    auto flow = open(Json{{"id", 7}});
    // The removal must land while the first pricing is held at the gate, so the flow has to be
    // busy before going on.
    ASSERT_TRUE(kit::waitUntil([&] { return flow->busy(); }));
    flow->setInvoiceRequested(true);
    flow->removeClient();
    EXPECT_FALSE(flow->invoiceRequested());
    EXPECT_EQ(flow->client(), std::nullopt);
    first.open();
    ASSERT_TRUE(settled(*flow, 2));
    // The held answer of 800 belongs to the removed client; the quote must end on the 1000 of the
    // second pricing.
    ASSERT_TRUE(kit::waitUntil([&] { return flow->quote().totals.totalMinor == 1000; }));
    const QList<Json> bodies = pricings();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0]["customer_id"], 7);
    EXPECT_FALSE(bodies[1].contains("customer_id"));
}

TEST_F(CheckoutFlowTest, PricingFailuresKeepTheQuote)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, checkoutRules({21}));
    backend.on("POST", "/api/v1/terminal/sales/quote", 422, R"({"message":"Règle inconnue."})");
    auto flow = open(std::nullopt);
    ASSERT_TRUE(kit::waitUntil([&] { return flow->error().has_value(); }));
    EXPECT_EQ(flow->error(), "Règle inconnue.");
    EXPECT_EQ(flow->quote().quoteUuid, "q0");
    // The backend offered a rule at 21, but its pricing was refused, so it does not count as
    // selected.
    EXPECT_EQ(flow->selectedTaxRule(), std::nullopt);
}

TEST_F(CheckoutFlowTest, AFailedEnrolmentKeepsTheRecordAndPricesNothing)
{
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, checkoutRules({}));
    backend.on("GET", "/api/v1/terminal/loyalty/*", 200, R"({"data":{"enrolled":false,"member_discount_percent":5}})");
    // The wildcard spans several segments: it also answers loyalty/7/enroll, the path counted
    // below.
    backend.on("POST", "/api/v1/terminal/loyalty/*", 422, R"({"message":"Adhésion refusée."})");
    auto flow = open(Json::parse(R"({"id":7,"display_name":"Marie"})"), true);
    ASSERT_TRUE(kit::waitUntil([&] { return flow->loyalty().has_value(); }));
    ASSERT_TRUE(settled(*flow, 1));
    kit::await(flow->enroll(testWrite()));
    ASSERT_TRUE(flow->error().has_value());
    EXPECT_EQ(flow->error(), "Adhésion refusée.");
    EXPECT_EQ((*flow->loyalty())["enrolled"], false);
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/loyalty/7/enroll"), 1);
    // Still the opening pricing alone: a refused enrolment changes no discount, so nothing is
    // priced again.
    EXPECT_EQ(pricings().size(), 1);
}

// The step's own pricings (at its opening and for a client chosen in a
// dialog) go as the kit's named jobs, never outside the kit.
TEST_F(CheckoutFlowTest, ThePricingsOfTheStepGoOutAsTheKitsJobs)
{
    // Must exist before the flow opens, or the opening pricing would escape it. The outside list
    // is read after the requests have ended, so that it covers all three pricings.
    const kit_writes::Watch watch;
    backend.on("GET", "/api/v1/terminal/tax-rules", 200, checkoutRules({6, 21}));
    auto flow = open(std::nullopt);
    ASSERT_TRUE(settled(*flow, 1));
    flow->attachClient(Json::parse(R"({"id":7,"display_name":"Marie"})"));
    ASSERT_TRUE(settled(*flow, 2));
    flow->removeClient();
    ASSERT_TRUE(settled(*flow, 3));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
}
