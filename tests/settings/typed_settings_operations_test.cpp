/*
 * Checks, for the management and webshop settings services, that an operation sends exactly one
 * request with the expected method, encoded target and body bytes. The tests list calls in a
 * table, and the fixture's expectSent() runs them one after another against a fake backend and
 * compares the newest recorded request with the row. Both services reach the same fake, told apart
 * by the path prefixes set in the configuration. The last test covers identifiers that must be
 * refused before anything is sent.
 */
#include "core/config/app_config.h"
#include "settings/services/gestion_settings_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "webshop/services/webshop_settings_service.h"

#include "settings_test_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each operation the settings screens call, and the request it must send.
struct SettingsCall {
    // Appears in the failure messages alone, to tell which row of the table went wrong.
    const char* name;
    // A function and not a ready task, because a QCoro task starts running as soon as it is
    // created. A table of tasks would send its requests all at once and expectSent() could not tie
    // a request to its row.
    std::function<QCoro::Task<void>()> call;
    const char* method;
    // The target as it goes over the wire, with its query and still encoded, such as "j%2F1" for
    // the id "j/1".
    const char* target;
    const char* body; // "" for no body at all
};

// Gives operations with different result types the one type the table holds. The task is taken by
// value so that it lives in this coroutine until it has finished, and a failure passes through the
// co_await to the caller.
template <typename T>
QCoro::Task<void> dropped(QCoro::Task<T> task)
{
    co_await std::move(task);
}

class TypedSettingsOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The single arg() fills both places of %1, so both addresses lead to the fake. The parts
        // "/g/" and "/w/" then show in the target which of the two addresses a service used.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nWEBSHOP_API_BASE_URL=%1/w/\n").arg(backend.baseUrl()));
    }
    // The configuration is reached through static functions and outlives the fixture, so it is
    // unloaded before another test can see the address of a fake that is gone.
    void TearDown() override { AppConfig::unload(); }

    // Works on the growing list of requests instead of clearing it: a call must add exactly one.
    // The calls are awaited in turn, so the last request belongs to the row at hand.
    void expectSent(const QList<SettingsCall>& calls)
    {
        for (const SettingsCall& c : calls) {
            const int before = int(backend.requests().size());
            kit::await(c.call());
            const QList<RecordedRequest> sent = backend.requests();
            // Catches both a call that sent nothing and one that sent twice. It also guards last()
            // below, which needs a list that is not empty, and it ends the run at the first row
            // that fails.
            ASSERT_EQ(sent.size(), before + 1) << c.name;
            EXPECT_EQ(sent.last().method, QString::fromUtf8(c.method)) << c.name;
            EXPECT_EQ(sent.last().target, QString::fromUtf8(c.target)) << c.name;
            // Compares bytes, not parsed JSON, so "{}" and no body are different results and
            // spacing counts.
            EXPECT_EQ(sent.last().body, QByteArray(c.body)) << c.name;
        }
    }

    // Members are destroyed in reverse order, so the session goes first and the fake outlives it.
    FakeBackend backend;
    TestSession session;
};

Json mention()
{
    Json body = Json::object();
    body["legal_mention"] = "Autoliquidation";
    return body;
}

} // namespace

TEST_F(TypedSettingsOperationsTest, EachManagementOperationSendsItsRequest)
{
    // Crosses 4 methods with 20 paths, far more than the table uses. A call with the wrong method
    // still gets an answer and then fails on the comparison, which names the row. The paths here
    // are written decoded, "j/1" and "k 1", while the table expects them encoded.
    for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        for (const char* path : {"/g/settings/general", "/g/settings/address-from-vat", "/g/settings/modules", "/g/settings/documents",
                                 "/g/settings/journals", "/g/settings/journals/j/1", "/g/settings/payment-methods",
                                 "/g/settings/payment-methods/3", "/g/settings/reminder-levels", "/g/settings/reminder-levels/2",
                                 "/g/tax-rules", "/g/settings/tax-rules/4", "/g/quote-types", "/g/quote-types/5",
                                 "/g/settings/translations", "/g/settings/translations/k 1/fr", "/g/settings/translations/k 1/fr/review",
                                 "/g/settings/translations/k 1", "/g/settings/peppol", "/g/settings/peppol/account"})
            backend.on(method, path, 200, R"({"data":[]})");
    const GestionSettingsService service;
    const Json empty = Json::object();
    ApiQuery query;
    // The plus has to arrive as %2B, or it could be read as a space.
    query.add(QStringLiteral("search"), QStringLiteral("a+b"));
    // The lambdas hold the service, the query and the empty object by reference, which is sound
    // because they run before this test returns. Three kinds of body appear: none for reads,
    // deletes, the address lookup and the approval, "{}" for an empty object, and the filled
    // mention. Tax rules are read at "/g/tax-rules" but their mention is saved under
    // "/g/settings/tax-rules/4".
    const QList<SettingsCall> calls{
        {"general", [&] { return dropped(service.generalSettings()); }, "GET", "/g/settings/general", ""},
        {"save general", [&] { return dropped(service.saveGeneralSettings(testWrite(), mention())); }, "PUT", "/g/settings/general",
         R"({"legal_mention":"Autoliquidation"})"},
        {"address from VAT", [&] { return dropped(service.addressFromVat(testWrite())); }, "POST", "/g/settings/address-from-vat", ""},
        {"modules", [&] { return dropped(service.modules()); }, "GET", "/g/settings/modules", ""},
        {"documents", [&] { return dropped(service.documentsSettings()); }, "GET", "/g/settings/documents", ""},
        {"journals", [&] { return dropped(service.journals()); }, "GET", "/g/settings/journals", ""},
        {"new journal", [&] { return dropped(service.createJournal(testWrite(), empty)); }, "POST", "/g/settings/journals", "{}"},
        {"journal", [&] { return dropped(service.updateJournal(testWrite(), QStringLiteral("j/1"), empty)); }, "PUT", "/g/settings/journals/j%2F1", "{}"},
        {"payment methods", [&] { return dropped(service.paymentMethods()); }, "GET", "/g/settings/payment-methods", ""},
        {"new payment method", [&] { return dropped(service.createPaymentMethod(testWrite(), empty)); }, "POST", "/g/settings/payment-methods", "{}"},
        {"payment method", [&] { return dropped(service.updatePaymentMethod(testWrite(), QStringLiteral("3"), empty)); }, "PUT",
         "/g/settings/payment-methods/3", "{}"},
        {"reminder levels", [&] { return dropped(service.reminderLevels()); }, "GET", "/g/settings/reminder-levels", ""},
        {"new reminder level", [&] { return dropped(service.createReminderLevel(testWrite(), empty)); }, "POST", "/g/settings/reminder-levels", "{}"},
        {"reminder level", [&] { return dropped(service.updateReminderLevel(testWrite(), QStringLiteral("2"), empty)); }, "PUT",
         "/g/settings/reminder-levels/2", "{}"},
        {"reminder level gone", [&] { return dropped(service.deleteReminderLevel(testWrite(), QStringLiteral("2"))); }, "DELETE",
         "/g/settings/reminder-levels/2", ""},
        {"tax rules", [&] { return dropped(service.taxRules()); }, "GET", "/g/tax-rules", ""},
        {"tax rule mention", [&] { return dropped(service.saveTaxRuleMention(testWrite(), QStringLiteral("4"), mention())); }, "PUT",
         "/g/settings/tax-rules/4", R"({"legal_mention":"Autoliquidation"})"},
        {"quote types", [&] { return dropped(service.quoteTypes()); }, "GET", "/g/quote-types", ""},
        {"new quote type", [&] { return dropped(service.createQuoteType(testWrite(), empty)); }, "POST", "/g/quote-types", "{}"},
        {"quote type", [&] { return dropped(service.updateQuoteType(testWrite(), QStringLiteral("5"), empty)); }, "PUT", "/g/quote-types/5", "{}"},
        {"quote type gone", [&] { return dropped(service.deleteQuoteType(testWrite(), QStringLiteral("5"))); }, "DELETE", "/g/quote-types/5", ""},
        {"translations", [&] { return dropped(service.translations(query)); }, "GET", "/g/settings/translations?search=a%2Bb", ""},
        {"new translation", [&] { return dropped(service.createTranslation(testWrite(), empty)); }, "POST", "/g/settings/translations", "{}"},
        {"translation", [&] { return dropped(service.saveTranslation(testWrite(), QStringLiteral("k 1"), QStringLiteral("fr"), empty)); }, "PUT",
         "/g/settings/translations/k%201/fr", "{}"},
        {"translation approved", [&] { return dropped(service.approveTranslation(testWrite(), QStringLiteral("k 1"), QStringLiteral("fr"))); }, "PUT",
         "/g/settings/translations/k%201/fr/review", ""},
        {"translation key gone", [&] { return dropped(service.deleteTranslationKey(testWrite(), QStringLiteral("k 1"))); }, "DELETE",
         "/g/settings/translations/k%201", ""},
        {"peppol", [&] { return dropped(service.peppol()); }, "GET", "/g/settings/peppol", ""},
        {"peppol account", [&] { return dropped(service.savePeppolAccount(testWrite(), empty)); }, "PUT", "/g/settings/peppol/account", "{}"},
    };
    expectSent(calls);
}

TEST_F(TypedSettingsOperationsTest, EachWebshopOperationSendsItsRequest)
{
    // The same crossing as for the management paths, with PATCH added because most updates here
    // use it: 5 methods and 15 paths.
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
        for (const char* path : {"/w/settings/integrations", "/w/settings/integrations/7", "/w/settings/integrations/7/test",
                                 "/w/settings/integrations/7/payment-providers/mollie/test",
                                 "/w/settings/integrations/7/payment-providers/paypal/test", "/w/settings/integrations/7/status-mappings",
                                 "/w/settings/internal-carriers", "/w/settings/internal-carriers/c/2", "/w/settings/carrier-reasons",
                                 "/w/settings/carrier-reasons/3", "/w/settings/mobile-releases", "/w/settings/mobile-releases/9/archive",
                                 "/w/settings/printing", "/w/settings/printing/routes/r1", "/w/settings/printing/agents"})
            backend.on(method, path, 200, R"({"data":[]})");
    const WebshopSettingsService service;
    // A list with one pair of text and value makes an object, so this is sent as {"active":true}.
    const Json active{{"active", true}};
    // Shops are addressed by number and the other records by text, so an escape matters for the
    // latter, as "c/2" shows. Updates go by PATCH, except the status mappings, which are sent with
    // PUT. Tests and the archiving are POST requests without a body.
    const QList<SettingsCall> calls{
        {"shops", [&] { return dropped(service.integrations()); }, "GET", "/w/settings/integrations", ""},
        {"new shop", [&] { return dropped(service.createIntegration(testWrite(), active)); }, "POST", "/w/settings/integrations", R"({"active":true})"},
        {"shop", [&] { return dropped(service.updateIntegration(testWrite(), 7, active)); }, "PATCH", "/w/settings/integrations/7", R"({"active":true})"},
        {"shop test", [&] { return dropped(service.testIntegration(testWrite(), 7)); }, "POST", "/w/settings/integrations/7/test", ""},
        {"Mollie test", [&] { return dropped(service.testMollie(testWrite(), 7)); }, "POST", "/w/settings/integrations/7/payment-providers/mollie/test", ""},
        {"PayPal test", [&] { return dropped(service.testPayPal(testWrite(), 7)); }, "POST", "/w/settings/integrations/7/payment-providers/paypal/test", ""},
        {"status mappings", [&] { return dropped(service.saveStatusMappings(testWrite(), 7, active)); }, "PUT", "/w/settings/integrations/7/status-mappings",
         R"({"active":true})"},
        {"carriers", [&] { return dropped(service.internalCarriers()); }, "GET", "/w/settings/internal-carriers", ""},
        {"carrier", [&] { return dropped(service.updateInternalCarrier(testWrite(), QStringLiteral("c/2"), active)); }, "PATCH",
         "/w/settings/internal-carriers/c%2F2", R"({"active":true})"},
        {"reasons", [&] { return dropped(service.carrierReasons()); }, "GET", "/w/settings/carrier-reasons", ""},
        {"new reason", [&] { return dropped(service.createCarrierReason(testWrite(), active)); }, "POST", "/w/settings/carrier-reasons", R"({"active":true})"},
        {"reason", [&] { return dropped(service.updateCarrierReason(testWrite(), QStringLiteral("3"), active)); }, "PATCH", "/w/settings/carrier-reasons/3",
         R"({"active":true})"},
        {"reason gone", [&] { return dropped(service.deleteCarrierReason(testWrite(), QStringLiteral("3"))); }, "DELETE", "/w/settings/carrier-reasons/3", ""},
        {"releases", [&] { return dropped(service.mobileReleases()); }, "GET", "/w/settings/mobile-releases", ""},
        {"release archived", [&] { return dropped(service.archiveMobileRelease(testWrite(), QStringLiteral("9"))); }, "POST",
         "/w/settings/mobile-releases/9/archive", ""},
        {"printing", [&] { return dropped(service.printing()); }, "GET", "/w/settings/printing", ""},
        {"printing rule gone", [&] { return dropped(service.deletePrintingRoute(testWrite(), QStringLiteral("r1"))); }, "DELETE",
         "/w/settings/printing/routes/r1", ""},
        {"printing agent", [&] { return dropped(service.createPrintingAgent(testWrite(), active)); }, "POST", "/w/settings/printing/agents",
         R"({"active":true})"},
    };
    expectSent(calls);
}

// A refused identifier fails the operation once awaited, told like any other
// failure, and sends nothing; the call itself never throws (a row's drawing
// or a press calls it).
TEST_F(TypedSettingsOperationsTest, ARefusedIdentifierFailsTheAwaitedOperation)
{
    const GestionSettingsService gestion;
    const WebshopSettingsService webshop;
    // The optionals let a task be created inside ASSERT_NO_THROW and still be there afterwards to
    // be awaited.
    std::optional<QCoro::Task<Json>> tasks[] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    ASSERT_NO_THROW(tasks[0].emplace(gestion.updateJournal(testWrite(), QStringLiteral(".."), Json::object())));
    // An empty identifier is refused like the dots. Left in, it would give a path that ends at the
    // collection instead of naming one record.
    ASSERT_NO_THROW(tasks[1].emplace(gestion.deleteQuoteType(testWrite(), QString())));
    // Here the key is acceptable and the language is not, so the second identifier of a path has
    // to be checked as well.
    ASSERT_NO_THROW(tasks[2].emplace(gestion.saveTranslation(testWrite(), QStringLiteral("k"), QStringLiteral("."), Json::object())));
    ASSERT_NO_THROW(tasks[3].emplace(webshop.deleteCarrierReason(testWrite(), QStringLiteral(".."))));
    for (std::optional<QCoro::Task<Json>>& task : tasks)
        EXPECT_EQ(settingsFailureOf(std::move(*task)), QStringLiteral("Identifiant invalide."));
    EXPECT_TRUE(backend.requests().isEmpty());
}
