/*
 * Checks how a configuration document becomes a CaisseConfig, and how the service loads, stores
 * and falls back on one. A load that succeeds stores the raw document next to the scope of its
 * till. When the server is down or its answer is unreadable, the stored copy is used if its scope
 * matches, and otherwise the built-in default. A refusal such as 401 or 422 is thrown to the
 * caller instead.
 */
#include "caisse/services/config/caisse_config_service.h"
#include "caisse_storage_kit.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/fake_plugins.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace caisse_kit;

namespace {

// Lets a test give a document as plain text. A refused document leaves here as an exception, which
// the refusal checks rely on.
CaisseConfig decoded(const char* text) { return CaisseConfig::fromJson(Json::parse(text)); }

} // namespace

TEST(CaisseConfigDecoding, TheDocumentsEdgeCases)
{
    // An empty document is not quite the built-in default: gift cards are on when a document says
    // nothing about them, and off when there is no document at all.
    CaisseConfig expectedEmpty = CaisseConfig::builtInDefault();
    expectedEmpty.giftCardsEnabled = true;
    EXPECT_EQ(decoded("{}"), expectedEmpty);
    EXPECT_FALSE(CaisseConfig::builtInDefault().giftCardsEnabled);
    EXPECT_EQ(decoded(R"({"settings":null,"limits":null})"), expectedEmpty);

    // Pairs a document with the condition its decoded form must meet. The name is printed when the
    // condition fails, as the condition itself cannot be.
    struct Case {
        const char* name;
        const char* document;
        std::function<bool(const CaisseConfig&)> holds;
    };
    // The cases fix when a value counts as given. An empty methods list gives the three default
    // methods, while a discount limit of 0 is a real limit and beats the seller's 25. Only the
    // exact text "ht" takes VAT out of the prices, so "HT" leaves it in, and only a literal false
    // hides the quick order prices. Fractions are cut and not rounded: 9101.7 gives port 9101, and
    // 12.9 months give 12.
    const std::vector<Case> cases{
        {"empty methods", R"({"settings":{"payments":{"methods":[]}}})",
         [](const CaisseConfig& c) { return c.allowedPaymentMethods == QStringList{"cash", "bancontact", "card"}; }},
        {"methods kept in order", R"({"settings":{"payments":{"methods":["gift_card","cash"]}}})",
         [](const CaisseConfig& c) { return c.allowedPaymentMethods == QStringList{"gift_card", "cash"}; }},
        {"limit 0 wins over the seller's 25", R"({"limits":{"discount_max_percent":0},"settings":{"discounts":{"seller_max_percent":25}}})",
         [](const CaisseConfig& c) { return c.maxDiscountPercent == 0; }},
        {"the seller's 25 without limits", R"({"settings":{"discounts":{"seller_max_percent":25}}})",
         [](const CaisseConfig& c) { return c.maxDiscountPercent == 25; }},
        {"printer enabled as text", R"({"settings":{"printer":{"enabled":"true","host":"10.0.0.9"}}})",
         [](const CaisseConfig& c) { return c.receiptPrinter.kind == PrinterKind::none && c.receiptPrinter.host == "10.0.0.9"; }},
        {"printer enabled without host", R"({"settings":{"printer":{"enabled":true}}})",
         [](const CaisseConfig& c) { return c.receiptPrinter.kind == PrinterKind::networkEscpos && !c.receiptPrinter.enabled(); }},
        {"printer in full", R"({"settings":{"printer":{"enabled":true,"host":"p","port":9101.7,"paper_mm":58,"open_drawer_on_cash":false,"auto_print":false},
                                          "labels":{"enabled":true,"host":"l","copies":2}}})",
         [](const CaisseConfig& c) {
             // The label width is not in the document, so 50 is the default being checked, while
             // the 2 copies come from the document.
             return c.receiptPrinter.enabled() && c.receiptPrinter.port == 9101 && c.receiptPrinter.paperMm == 58
                 && !c.receiptPrinter.openDrawerOnCash && !c.autoPrintTickets && c.receiptPrinter.labels.available()
                 && c.receiptPrinter.labels.copies == 2 && c.receiptPrinter.labels.widthMm == 50;
         }},
        {"price mode ht", R"({"settings":{"display":{"price_mode":"ht"}}})", [](const CaisseConfig& c) { return !c.pricesIncludeVat; }},
        {"price mode HT", R"({"settings":{"display":{"price_mode":"HT"}}})", [](const CaisseConfig& c) { return c.pricesIncludeVat; }},
        {"price mode ttc", R"({"settings":{"display":{"price_mode":"ttc"}}})", [](const CaisseConfig& c) { return c.pricesIncludeVat; }},
        {"show prices null", R"({"settings":{"quick_order":{"show_prices":null}}})", [](const CaisseConfig& c) { return c.quickOrderShowPrices; }},
        {"show prices 0", R"({"settings":{"quick_order":{"show_prices":0}}})", [](const CaisseConfig& c) { return c.quickOrderShowPrices; }},
        {"show prices false", R"({"settings":{"quick_order":{"show_prices":false,"ticket_copies":2}}})",
         [](const CaisseConfig& c) { return !c.quickOrderShowPrices && c.quickOrderTicketCopies == 2; }},
        {"terminal without name", R"({"payment_terminal":{}})",
         [](const CaisseConfig& c) { return c.hasPaymentTerminal && !c.paymentTerminalName; }},
        {"terminal null", R"({"payment_terminal":null})", [](const CaisseConfig& c) { return !c.hasPaymentTerminal; }},
        {"terminal named", R"({"payment_terminal":{"name":"Lane 3000"}})",
         [](const CaisseConfig& c) { return c.paymentTerminalName == "Lane 3000"; }},
        {"cash machine null", R"({"cash_machine":null})", [](const CaisseConfig& c) { return !c.cashdroSettings && !c.cashMachineName; }},
        {"cash machine", R"({"cash_machine":{"name":"CashDro 1","host":"192.168.1.20","username":"u","password":"secret","port":443,"use_https":true}})",
         [](const CaisseConfig& c) {
             // The timeout of 4 seconds is a default too, as the document gives none.
             return c.cashdroSettings && c.cashdroSettings->host == "192.168.1.20" && c.cashdroSettings->useHttps
                 && c.cashdroSettings->port == 443 && c.cashdroSettings->timeoutSeconds == 4 && c.cashMachineName == "CashDro 1";
         }},
        {"validity 12.9", R"({"settings":{"gift_cards":{"validity_months":12.9}}})",
         [](const CaisseConfig& c) { return c.giftCardValidityMonths == 12; }},
        {"shift, orders, loyalty, display",
         R"({"settings":{"shift":{"default_opening_fund_minor":15000.5,"require_variance_note":true},
                         "orders":{"reservation_hours":24,"min_deposit_percent":30,"allow_deposits":false},
                         "loyalty":{"enabled":true},
                         "display":{"sort_by_best_sellers":false,"show_reference":false,"product_order":true}}})",
         [](const CaisseConfig& c) {
             // The opening fund of 15000.5 minor units is cut to 15000, like the other fractions.
             return c.openingFundDefaultMinor == 15000 && c.varianceNoteRequired && c.stockReservationHours == 24
                 && c.minimumDepositPercent == 30 && !c.depositsAllowed && c.loyaltyEnabled && !c.bestSellersFirst
                 && !c.showProductReference && c.useCatalogOrder;
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(decoded(c.document))) << c.name;

    // A value of the wrong kind refuses the whole document and does not fall back to a default for
    // that one setting. The tolerance is narrow: "true" as text is accepted for the printer above
    // and merely leaves it off, but "oui" for loyalty is refused.
    for (const char* refused : {R"({"settings":{"payments":{"methods":["cash",1]}}})", R"({"cash_machine":"CashDro"})",
                                R"({"version":2})", R"({"settings":[]})", R"({"settings":{"printer":{"host":12}}})",
                                R"({"settings":{"loyalty":{"enabled":"oui"}}})", R"({"payment_terminal":true})",
                                R"({"cash_machine":{"port":"80"}})", R"({"settings":{"labels":{"enabled":1}}})",
                                R"({"limits":{"discount_max_percent":"10"}})"})
        EXPECT_THROW(decoded(refused), FormatException) << refused;
}

// Gives each test its own fake backend and storage, with an api built on two real clients.
class CaisseConfigServiceTest : public ::testing::Test {
protected:
    // The api is built from the two clients and the backend, so those members must stay declared
    // before it.
    CaisseConfigServiceTest() : api(http, device, backend.url("/api")) {}
    // Requests must have ended before the clients are closed. One still running is reported as a
    // failure of the test that left it behind.
    ~CaisseConfigServiceTest() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // Can be called several times in a test: the answer given last is the one the next load must
    // receive.
    void answer(int status, QByteArray body) { backend.on("GET", "/api/v1/terminal/config", status, std::move(body)); }

    FakePlugins plugins;
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    // The scope is a JSON array written as text, so it is compared as one string and not part by
    // part.
    const QString scope = QStringLiteral(R"(["acme","s1","t1"])");
};

TEST_F(CaisseConfigServiceTest, LoadsStoresAndFallsBack)
{
    EXPECT_EQ(kit::await(CaisseConfigService::cached(scope)), CaisseConfig::builtInDefault());

    // Yesterday's document, with a member the till does not know.
    answer(200, R"({"data":{"version":"7","future":{"x":[1,2.0]},"settings":{"loyalty":{"enabled":true}},)"
                R"("cash_machine":{"host":"h","username":"u","password":"s3cret"}}})");
    const CaisseConfig loaded = kit::await(CaisseConfigService::load(api, scope));
    EXPECT_TRUE(loaded.loyaltyEnabled);
    // The stored form wraps the document together with its scope, which is how a later read can
    // tell whose copy it is.
    const Json stored = json::parse(plugins.storage.value(CaisseConfigService::cacheKey()).toUtf8());
    EXPECT_EQ(stored["scope"], json::str(scope));
    // The document is stored as it was received, not rebuilt from the decoded config: the unknown
    // member, the order of the members and the 2.0 all survive.
    EXPECT_EQ(json::dump(stored["document"]),
              R"({"version":"7","future":{"x":[1,2.0]},"settings":{"loyalty":{"enabled":true}},"cash_machine":{"host":"h","username":"u","password":"s3cret"}})");

    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool thrown;
    };
    // Server errors and unreadable answers fall back silently on the stored copy, even when the
    // status is 200. A 401 or 422 is a deliberate answer from the server, so it must reach the
    // caller and not be hidden behind an old configuration.
    const std::vector<Case> cases{
        {"503", 503, R"({"message":"maintenance"})", false},
        {"500 unreadable", 500, "<html></html>", false},
        {"data not an object", 200, R"({"data":[1]})", false},
        {"a member of the wrong kind", 200, R"({"data":{"settings":{"payments":{"methods":[3]}}}})", false},
        {"401", 401, R"({"message":"Session vendeur expirée."})", true},
        {"422", 422, R"({"message":"Caisse refusée."})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        if (c.thrown) {
            // Written as try and catch, not EXPECT_THROW, because the status inside the failure is
            // checked as well.
            try {
                kit::await(CaisseConfigService::load(api, scope));
                ADD_FAILURE() << "no failure";
            } catch (const ApiFailure& failure) {
                EXPECT_EQ(failure.status(), c.status);
            }
        } else {
            EXPECT_EQ(kit::await(CaisseConfigService::load(api, scope)), loaded);
        }
    }
    // The stored copy is yesterday's still.
    EXPECT_EQ(json::parse(plugins.storage.value(CaisseConfigService::cacheKey()).toUtf8()), stored);

    // Another till (another store, another company) never uses this copy.
    EXPECT_EQ(kit::await(CaisseConfigService::cached(QStringLiteral(R"(["other","s9","t9"])"))), CaisseConfig::builtInDefault());
    answer(503, "{}");
    EXPECT_EQ(kit::await(CaisseConfigService::load(api, QStringLiteral(R"(["other","s9","t9"])"))), CaisseConfig::builtInDefault());
    // The failed load for the other till must also leave this till's copy in place.
    EXPECT_EQ(kit::await(CaisseConfigService::cached(scope)), loaded);
}

TEST_F(CaisseConfigServiceTest, UnreadableCopiesAndStorageThatFails)
{
    // The copies go wrong one step later each time: not JSON, not an object, no scope, a scope
    // that is not text, and last the right scope with a document that is refused. Each must give
    // the default and not throw.
    for (const char* copy : {"not json", "[1]", R"({"document":{}})", R"({"scope":["x"],"document":{}})",
                             R"({"scope":"[\"acme\",\"s1\",\"t1\"]","document":{"cash_machine":"x"}})"}) {
        plugins.storage[CaisseConfigService::cacheKey()] = copy;
        EXPECT_EQ(kit::await(CaisseConfigService::cached(scope)), CaisseConfig::builtInDefault()) << copy;
    }
    // A copy of the earlier form, without its scope, is not used either.
    plugins.storage[CaisseConfigService::cacheKey()] = R"({"settings":{"loyalty":{"enabled":true}}})";
    EXPECT_EQ(kit::await(CaisseConfigService::cached(scope)), CaisseConfig::builtInDefault());

    // With storage failing, a load still returns what the server sent, here loyalty enabled. Only
    // the copy is lost, so the next cached read gives the default.
    plugins.failStorage = true;
    answer(200, R"({"data":{"settings":{"loyalty":{"enabled":true}}}})");
    EXPECT_TRUE(kit::await(CaisseConfigService::load(api, scope)).loyaltyEnabled);
    EXPECT_EQ(kit::await(CaisseConfigService::cached(scope)), CaisseConfig::builtInDefault());

    CaisseConfigNotifier notifier;
    QSignalSpy changed(&notifier, &CaisseConfigNotifier::changed);
    EXPECT_EQ(notifier.state(), CaisseConfig::builtInDefault());
    // The empty document differs from the built-in default by its gift cards, so this is a real
    // change of state and must be signalled exactly once.
    notifier.setState(decoded("{}"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(notifier.state().giftCardsEnabled);
}
