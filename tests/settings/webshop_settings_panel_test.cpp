/*
 * Drives the web shop settings panel through its widgets, against a fake HTTP backend, and checks
 * both what is shown and the exact requests sent. A typical test registers answers by method and
 * path, opens the panel on one section with show(), acts on controls found by their key, then
 * waits for a request count or a text before it asserts. The fixture holds the backend, the
 * session, the plugins and the host widget; the selected shop is application-wide and so is
 * cleared before each test. Answers have to be registered before the step that asks for them, and
 * a form has to be idle again before the next save. A few cases call the panel's static helpers
 * directly, without any widget.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"
#include "core/widgets/choice_chip.h"
#include "settings/webshop_settings_panel.h"

#include "settings_test_kit.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QPointer>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Several tests depend on the odd values here. Method 9 is missing from "sending_methods", which
// lists 3 and 4. PayPal's "configured" is the text "true" and not a boolean. The second shop's
// colour has five digits, and it has no statuses, carriers or payment providers. Changing one of
// these for one test can empty another of its meaning.
const QByteArray kIntegrations = R"({
  "can_create": true,
  "logistics_statuses": {"to_pick": "À préparer", "shipped": "Expédiée"},
  "shopify_logistics_statuses": {"paid": "Payée"},
  "sending_methods": [{"id": 3, "name": "Brevo", "sender": "shop@example.com"}, {"id": 4, "name": "SMTP", "sender": null}],
  "backup_warehouses": [{"id": 5, "name": "Liège"}, {"id": 6, "name": "Namur"}],
  "data": [
    {"id": 1, "provider": "prestashop", "name": "Maison", "active": true, "sync_enabled": false,
     "settings": {"shop_color": "#1e88e5", "messages_method_id": 9, "backup_warehouse_ids": [5]},
     "statuses": [{"id": 11, "external_id": "2", "name": "Payée", "active": true, "logistics_status": "to_pick"},
                  {"id": 12, "external_id": "4", "name": "Expédiée", "active": false, "logistics_status": null}],
     "carriers": [{"external_id": "7", "name": "Bpost"}],
     "payment_providers": {"mollie": {"configured": true}, "paypal": {"configured": "true"}}},
    {"id": 2, "provider": "shopify", "name": "Atelier", "settings": {"shop_color": "12345"}}
  ]})";

// Owns everything a test needs around the panel. Tests get raw pointers to widgets that belong to
// the host, so these pointers end with it, either at the next show() or in TearDown.
class WebshopSettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base URL ends in "/w/", which is why each path registered or counted in these tests
        // starts with "/w/".
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w/\n").arg(backend.baseUrl()));
        // The selection outlives a test because it sits in a shared instance. Left as it was, a
        // shop picked by one test would decide which shop the next one opens on.
        WebshopSelectedShop::instance().set(std::nullopt);
    }
    void TearDown() override
    {
        // The widgets go first, while the backend and the configuration are still there for
        // whatever they have under way. After that the check that no request is left can hold, and
        // the configuration is unloaded last.
        host.reset();
        kit::settle();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    // Opens the panel in a fresh, visible host and returns once its shop list has loaded. The
    // section inside may still be loading its own data at that point, so callers wait for that
    // separately, with loadedForm() or a wait of their own. The wait uses EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    WebshopSettingsPanel* show(std::optional<QString> section)
    {
        // Calling show() again in one test destroys the previous host together with its panel,
        // which the tests that loop over sections rely on.
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        auto* panel = new WebshopSettingsPanel({}, section, host.get());
        column->addWidget(panel);
        host->resize(900, 1400);
        host->show();
        EXPECT_TRUE(kit::waitUntil([panel] { return !panel->isLoading(); }));
        return panel;
    }
    // Waits for the section's form to finish loading. content() is read again on each try, since
    // the panel may swap the widget while the wait runs, and a form pointer kept from before could
    // be stale. The result is null when the content is not a SettingsForm, so callers assert on it
    // before use.
    static SettingsForm* loadedForm(WebshopSettingsPanel* panel)
    {
        SettingsForm* form = nullptr;
        kit::waitUntil([&] {
            form = qobject_cast<SettingsForm*>(panel->content());
            return form && !form->isLoading();
        });
        return form;
    }

    // Members are destroyed in reverse order, so the host declared last goes before the backend it
    // talks to, even if TearDown has not emptied it.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<QWidget> host;
};

} // namespace

// The remembered id 99 is not in the list, so the panel falls back to the first shop, id 1. The
// chips are keyed by position and not by id: "webshop-settings-shop-0" stands for id 1 and
// "webshop-settings-shop-1" for id 2.
TEST_F(WebshopSettingsPanelTest, ShopsSwitcherAndSectionsFollowTheList)
{
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    WebshopSelectedShop::instance().set(99); // a shop gone elsewhere
    auto* panel = show(QStringLiteral("general"));
    ASSERT_TRUE(panel->shownShop());
    EXPECT_EQ(json::optInt(*panel->shownShop(), "id"), 1);
    auto* first = kit::byKey<TiskrelChoiceChip>(host.get(), "webshop-settings-shop-0");
    auto* second = kit::byKey<TiskrelChoiceChip>(host.get(), "webshop-settings-shop-1");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isSelected());
    EXPECT_FALSE(second->isSelected());
    // "#1e88e5" splits into 1E, 88 and E5. The chip exposes the parsed colour as a property, so
    // the check does not depend on how the dot is painted.
    EXPECT_EQ(first->property("shopColor").value<QColor>(), QColor(0x1E, 0x88, 0xE5));
    EXPECT_TRUE(kit::byKey<QPushButton>(host.get(), "webshop-settings-add"));

    // The Shopify shop offers no "sav": its general form stands in; its colour is not six digits.
    kit::click(second);
    // A click on a chip writes the shared selection as well as changing what the panel shows; both
    // are checked because the two could drift apart.
    EXPECT_EQ(WebshopSelectedShop::instance().value(), 2);
    EXPECT_EQ(json::optInt(*panel->shownShop(), "id"), 2);
    EXPECT_EQ(panel->shownSection(), QStringLiteral("general"));
    panel->_choose(QStringLiteral("sav"));
    EXPECT_EQ(panel->shownSection(), QStringLiteral("general"));
    EXPECT_EQ(qobject_cast<SettingsForm*>(panel->content())->title(), QStringLiteral("Boutique"));
    // The second argument is the colour returned when the stored one does not parse. Red is used
    // because no shop in the test data has it, so a result of red can only be that fallback.
    EXPECT_EQ(WebshopSettingsPanel::_shopColor(json::parse(R"({"settings":{"shop_color":"12345"}})"), Qt::red), QColor(Qt::red));
    // Picking a shop or a section asks for the list no more.
    ASSERT_TRUE(kit::waitUntil([panel] { return qobject_cast<SettingsForm*>(panel->content()) &&
                                                !qobject_cast<SettingsForm*>(panel->content())->isLoading(); }));
    EXPECT_EQ(kit::byKey<QPushButton>(host.get(), "webshop-settings-add") != nullptr, true);
}

// The text "true" is not the boolean true, so no add button appears. With a single shop there is
// nothing to switch between, and the switcher is left out altogether.
TEST_F(WebshopSettingsPanelTest, OneShopNoSwitcherAndCanCreateMustBeTrue)
{
    backend.on("GET", "/w/settings/integrations", 200,
               R"({"can_create": "true", "data": [{"id": 4, "provider": "prestashop", "name": "Seule"}]})");
    // Served before the panel opens: the section asks for its list as soon as it shows.
    backend.on("GET", "/w/settings/mobile-releases", 200,
               R"({"data":[{"id":1,"version_name":"2.1","version_code":21,"mandatory":true,"archived_at":null},
                           {"id":2,"version_name":"2.0","version_code":20,"mandatory":false,"archived_at":"2026-01-01"}]})");
    auto* panel = show(QStringLiteral("releases"));
    EXPECT_FALSE(kit::byKey<QWidget>(host.get(), "webshop-settings-switcher"));
    EXPECT_FALSE(kit::byKey<QPushButton>(host.get(), "webshop-settings-add"));
    // The line is put together from the version name, the code in brackets and a suffix for a
    // mandatory release: "2.1", 21 and true give "2.1 (21) · obligatoire".
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(host.get(), QStringLiteral("2.1 (21) · obligatoire")); }));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Archivée")));
    // Release rows are keyed by the release's id, unlike the shop chips, which go by position. The
    // archive button carries the same key in each row, so it has to be looked up inside one row.
    auto* offered = kit::byKey<QWidget>(host.get(), "webshop-release-1");
    auto* archived = kit::byKey<QWidget>(host.get(), "webshop-release-2");
    ASSERT_TRUE(offered && archived);
    EXPECT_TRUE(kit::byKey<QPushButton>(offered, "webshop-release-archive"));
    EXPECT_FALSE(kit::byKey<QPushButton>(archived, "webshop-release-archive"));
    // Registering the same method and path again replaces the earlier answer. The reload therefore
    // meets an empty list, and the panel has to show its message in place of the release section.
    backend.on("GET", "/w/settings/integrations", 200, R"({"data": []})");
    panel->_reload();
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(host.get(), QStringLiteral("Aucune boutique pour cette société.")); }));
}

// Shop 1 stores sending method 9, which the list no longer offers. The form adds an entry for it,
// so the stored value stays selected and visible instead of silently turning into another choice.
TEST_F(WebshopSettingsPanelTest, GeneralFormShowsTheVanishedMethodAndSavesWarehousesPacked)
{
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    backend.on("PATCH", "/w/settings/integrations/1", 200, R"({"data":{}})");
    auto* panel = show(QStringLiteral("general"));
    SettingsForm* form = loadedForm(panel);
    ASSERT_TRUE(form);
    SettingsFieldEditor* method = form->editor(QStringLiteral("settings.messages_method_id"));
    ASSERT_TRUE(method);
    EXPECT_EQ(method->selection(), QStringLiteral("9"));
    // The added entry sits at index 1, ahead of the two real methods. Brevo is shown with its
    // sender after a dash; the null sender of SMTP leaves the name alone, with no dangling dash.
    EXPECT_EQ(method->choices().value(1).second, QStringLiteral("Méthode n°9 (inactive ou introuvable)"));
    EXPECT_EQ(method->choices().value(2).second, QStringLiteral("Brevo — shop@example.com"));
    EXPECT_EQ(method->choices().value(3).second, QStringLiteral("SMTP"));
    // The stored list [5] is spread over numbered fields: the first takes "5" and the second stays
    // empty. Saving does the reverse and packs the fields into one list.
    EXPECT_EQ(form->editor(QStringLiteral("settings.backup_warehouse_1"))->selection(), QStringLiteral("5"));
    EXPECT_EQ(form->editor(QStringLiteral("settings.backup_warehouse_2"))->selection(), QString());
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Tester PrestaShop")));

    // Keeps the second field's choices and selects warehouse 5 there too, so the same warehouse
    // now stands in two fields. The save has to send it once.
    form->editor(QStringLiteral("settings.backup_warehouse_2"))->setChoices(
        form->editor(QStringLiteral("settings.backup_warehouse_2"))->choices(), QStringLiteral("5"));
    form->_save();
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("PATCH", "/w/settings/integrations/1") == 1; }));
    const Json body = json::parse(backend.requests("PATCH", "/w/settings/integrations/1")[0].body);
    const Json& settings = body["settings"];
    // Two fields holding the text "5" become the list [5], with a number and no duplicate. The
    // numbered helper fields exist only in the form, so they must not reach the server.
    EXPECT_EQ(settings["backup_warehouse_ids"], Json::parse("[5]"));
    EXPECT_FALSE(settings.contains("backup_warehouse_1"));
    EXPECT_FALSE(settings.contains("backup_warehouse_3"));
    // The shop's stored settings hold none of the next three keys, so these values are the form's
    // own defaults. An untouched save writes them out, which means that changing a default in the
    // form changes what shops get at their next save.
    EXPECT_EQ(settings["delivery_note_source"], "gestion");
    EXPECT_EQ(settings["picking_location_order"], "asc");
    EXPECT_EQ(settings["mobile_order_order"], "oldest_first");
    // Fields with nothing in them go out as an explicit null and are not left out of the body, so
    // the server is told that they are empty.
    EXPECT_TRUE(settings["tracking_sender_name"].is_null());
    EXPECT_TRUE(body["sync_interval_minutes"].is_null());
    // These two come from the shop itself and not from its "settings" object, and are sent back at
    // the top level of the body as they were loaded.
    EXPECT_EQ(body["sync_enabled"], false);
    EXPECT_EQ(body["active"], true);
    // Waits until the form is idle, so the test does not end with the save, or a load that follows
    // it, still running.
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading() && !form->isSaving(); }));
}

// Calls the panel's static helpers with plain JSON, without a window or a request, to cover inputs
// that would be slow to produce through the form.
TEST_F(WebshopSettingsPanelTest, PackingAndNewIntegrationValues)
{
    // Packing keeps the order of the fields, so "6" then "5" gives [6,5]. Null and repeated
    // entries are dropped, and so is text that is not a whole number: "x", "1.5" and "7" leave
    // [7]. Values without any warehouse field come back unchanged, with no empty list added, so
    // saving another form cannot wipe the stored warehouses.
    struct Case {
        const char* values;
        const char* packed;
    } cases[] = {
        {R"({"settings":{"backup_warehouse_1":"5","backup_warehouse_2":"5","backup_warehouse_3":""}})",
         R"({"settings":{"backup_warehouse_ids":[5]}})"},
        {R"({"settings":{"backup_warehouse_1":"6","backup_warehouse_2":null,"backup_warehouse_3":"5"}})",
         R"({"settings":{"backup_warehouse_ids":[6,5]}})"},
        {R"({"settings":{"backup_warehouse_1":"x","backup_warehouse_2":"1.5","backup_warehouse_3":"7"}})",
         R"({"settings":{"backup_warehouse_ids":[7]}})"},
        {R"({"settings":{"shop_color":"#fff"}})", R"({"settings":{"shop_color":"#fff"}})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebshopSettingsPanel::_packed(Json::parse(c.values)), Json::parse(c.packed)) << c.values;

    // A new shop keeps only the credentials of its own provider. Shopify loses "api_key" and
    // "external_shop_id" and keeps "access_token"; PrestaShop, below, loses "access_token" and
    // "webhook_secret" and keeps "api_key". The keys are removed, not sent as null.
    const Json shopify = WebshopSettingsPanel::_newIntegration(Json::parse(
        R"({"name":"A","provider":"shopify","base_url":"u","api_key":null,"external_shop_id":null,"access_token":"t"})"));
    EXPECT_EQ(shopify, Json::parse(R"({"name":"A","provider":"shopify","base_url":"u","access_token":"t"})"));
    const Json presta = WebshopSettingsPanel::_newIntegration(
        Json::parse(R"({"name":"B","provider":"prestashop","api_key":"k","access_token":"t","webhook_secret":"s"})"));
    EXPECT_EQ(presta, Json::parse(R"({"name":"B","provider":"prestashop","api_key":"k"})"));

    // The leading "#" is optional and the case of the digits does not matter: "00ff00" and
    // "#00FF00" both give (0, 255, 0).
    const Json colours[] = {Json::parse(R"({"settings":{"shop_color":"00ff00"}})"),
                            Json::parse(R"({"settings":{"shop_color":"#00FF00"}})")};
    for (const Json& colour : colours)
        EXPECT_EQ(WebshopSettingsPanel::_shopColor(colour, Qt::red), QColor(0, 255, 0));
    // The rule is six hexadecimal digits with at most one "#". It is stricter than QColor, which
    // reads "#0f0" as a short form of green, so handing the text straight to QColor would fail
    // this loop.
    for (const char* bad : {"#0f0", "00ff0g", "", "##00ff00"})
        EXPECT_EQ(WebshopSettingsPanel::_shopColor(Json{{"settings", {{"shop_color", bad}}}}, Qt::red), QColor(Qt::red)) << bad;
}

// Saving sends the whole table and not just what changed. Status 11 is set back to index 0, the
// automatic entry, and status 12 is not touched, yet both appear in the body.
TEST_F(WebshopSettingsPanelTest, MappingsSendEveryStatusNullForAutomatique)
{
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    backend.on("PUT", "/w/settings/integrations/1/status-mappings", 200, R"({"data":{}})");
    auto* panel = show(QStringLiteral("mappings"));
    auto* mappings = qobject_cast<WebshopStatusMappings*>(panel->content());
    ASSERT_TRUE(mappings);
    // The "(inactif)" suffix comes from "active": false on status 12. An inactive status is still
    // listed and still sent.
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Expédiée (inactif)"), false));
    auto* first = kit::byKey<QComboBox>(host.get(), "webshop-mapping-11");
    ASSERT_TRUE(first);
    // The stored code "to_pick" is shown through the "logistics_statuses" labels that came with
    // the list, here "À préparer".
    EXPECT_EQ(first->currentText(), QStringLiteral("À préparer"));
    first->setCurrentIndex(0);
    kit::click(kit::byKey<QPushButton>(host.get(), "webshop-mappings-save"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("PUT", "/w/settings/integrations/1/status-mappings") == 1; }));
    // The keys are the statuses' own ids, 11 and 12, and not their "external_id" values, "2" and
    // "4". Automatic is written as null, the same value an unmapped status is loaded with.
    EXPECT_EQ(json::parse(backend.requests()[backend.requests().size() - 1].body),
              Json::parse(R"({"mappings":{"11":null,"12":null}})"));
    ASSERT_TRUE(kit::waitUntil([mappings] { return !mappings->isSaving(); }));
}

// A stored secret is not shown, so the form can only say that one exists and send a new one when
// something was typed. The three parts check an untouched save, a save with a typed key, and the
// connection test.
TEST_F(WebshopSettingsPanelTest, SavFormSendsSecretsOnlyWhenTypedAndTestsWithoutBody)
{
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    backend.on("PATCH", "/w/settings/integrations/1", 200, R"({"data":{}})");
    backend.on("POST", "/w/settings/integrations/1/payment-providers/mollie/test", 200, R"({"ok":true})");
    auto* panel = show(QStringLiteral("sav"));
    SettingsForm* form = loadedForm(panel);
    ASSERT_TRUE(form);
    // The hint appears because Mollie's "configured" is a real boolean true. It tells the user
    // that leaving the field empty keeps the stored key.
    EXPECT_EQ(form->editor(QStringLiteral("payment_credentials.mollie.api_key"))->field().hint,
              QStringLiteral("Enregistrée : laisser vide pour la conserver"));
    // "configured" must be exactly true.
    EXPECT_EQ(form->editor(QStringLiteral("payment_credentials.paypal.client_id"))->field().hint, QString());
    form->_save();
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("PATCH", "/w/settings/integrations/1") == 1; }));
    Json body = json::parse(backend.requests("PATCH", "/w/settings/integrations/1")[0].body);
    // Mollie is missing as a whole, since its one field is a secret nobody typed; sending null
    // would ask the server to drop the stored key. PayPal's client id and mode are ordinary
    // fields, so they go out untouched, the id as null.
    EXPECT_EQ(body["payment_credentials"], Json::parse(R"({"paypal":{"client_id":null,"mode":"live"}})"));
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading() && !form->isSaving(); }));

    // The spaces are deliberate. A secret is sent exactly as typed, unlike the labels of the
    // carrier reasons, which are trimmed. The wait above this step matters too: the form must be
    // idle before text is put in and saved again.
    form->editor(QStringLiteral("payment_credentials.mollie.api_key"))->setText(QStringLiteral(" live_x "));
    form->_save();
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("PATCH", "/w/settings/integrations/1") == 2; }));
    body = json::parse(backend.requests("PATCH", "/w/settings/integrations/1")[1].body);
    EXPECT_EQ(body["payment_credentials"]["mollie"], Json::parse(R"({"api_key":" live_x "})"));
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading() && !form->isSaving(); }));

    // kit::byText finds the widget by its caption, hence the cast to a button.
    kit::click(qobject_cast<QPushButton*>(kit::byText(host.get(), QStringLiteral("Tester Mollie"))));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/w/settings/integrations/1/payment-providers/mollie/test") == 1; }));
    // With no body, nothing typed in the form takes part in the test; the server can only use what
    // it has stored for this shop.
    EXPECT_TRUE(backend.requests("POST", "/w/settings/integrations/1/payment-providers/mollie/test")[0].body.isEmpty());
}

// Opening the section while the server reports an active run must pick that run up without a
// press. The expected path is the list, then two polls, then the list once more.
TEST_F(WebshopSettingsPanelTest, SyncResumesTheActiveRunAndStopsAtTheEnd)
{
    // Shortens the wait between polls to 20 ms for this test, so that two polls fit well within
    // the time limit of a wait.
    ScopedTunable quick{kWebshopSyncPoll, std::chrono::milliseconds(20)};
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    // The answers are served in order. The first read names run 8 as active, which starts the
    // following; the second, made once the run has ended, lists it as finished. The unreadable
    // date and the unknown scope "zzz" are there to show that neither keeps the row from
    // appearing.
    backend.onSequence("GET", "/w/admin/synchronisations",
                       {FakeResponse::json(200, R"({"runs":[],"activeRun":{"id":8,"status":"running","progress":{"percent":40}}})"),
                        FakeResponse::json(200, R"({"runs":[{"id":8,"status":"completed","created_at":"bad",
                                                             "payload":{"scopes":["products","zzz"]}}],"activeRun":null})")});
    // The first poll says running, so another is made; the second says completed, which ends the
    // polling. That accounts for the count of 2 checked below.
    backend.onSequence("GET", "/w/admin/synchronisations/8/statut",
                       {FakeResponse::json(200, R"({"id":8,"status":"running"})"),
                        FakeResponse::json(200, R"({"id":8,"status":"completed"})")});
    auto* panel = show(QStringLiteral("sync"));
    auto* sync = qobject_cast<WebshopSyncSection*>(panel->content());
    ASSERT_TRUE(sync);
    ASSERT_TRUE(kit::waitUntil([sync] { return sync->isFollowing(); }));
    // Start is disabled while a run is followed, so a second run cannot be launched on top of the
    // first from here.
    EXPECT_FALSE(kit::byKey<QPushButton>(sync, "webshop-sync-start")->isEnabled());
    // A known scope is translated, "products" becoming "Produits", and an unknown one is shown as
    // received. Waiting for this text also proves that the list was read a second time, as the
    // first answer held no runs.
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(host.get(), QStringLiteral("Produits, zzz")); }));
    EXPECT_FALSE(sync->isPolling());
    EXPECT_EQ(kit::byKey<QLabel>(sync, "webshop-sync-line")->text(), QStringLiteral("Terminée"));
    EXPECT_EQ(backend.count("GET", "/w/admin/synchronisations/8/statut"), 2);
    // The shop id travels twice, as a query parameter and as a header, and both must name the shop
    // on screen.
    EXPECT_EQ(backend.requests("GET", "/w/admin/synchronisations")[0].queryValue(QStringLiteral("integration_id")), QStringLiteral("1"));
    EXPECT_EQ(backend.requests("GET", "/w/admin/synchronisations")[0].header(QStringLiteral("X-Webshop-Integration")), QStringLiteral("1"));
}

// Polls every 15 ms against a server that takes 120 ms to answer, so about eight ticks fall due
// during each answer. A tick that sent its request regardless would push the count far past 2.
TEST_F(WebshopSettingsPanelTest, SyncScopesInOrderAndSlowPollsNeverOverlap)
{
    ScopedTunable quick{kWebshopSyncPoll, std::chrono::milliseconds(15)};
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    backend.on("GET", "/w/admin/synchronisations", 200, R"({"runs":[],"activeRun":null})");
    backend.on("POST", "/w/admin/synchronisations", 200, R"({"id":5})");
    // Counted inside the handler, since it also decides the answer: the first poll gets "running",
    // and from the second on it is "completed".
    int polls = 0;
    backend.on("GET", "/w/admin/synchronisations/5/statut", [&polls](const RecordedRequest&) {
        ++polls;
        FakeResponse response = FakeResponse::json(200, polls >= 2 ? R"({"id":5,"status":"completed"})" : R"({"id":5,"status":"running"})");
        response.delayMs = 120; // far slower than the ticks
        return response;
    });
    auto* panel = show(QStringLiteral("sync"));
    auto* sync = qobject_cast<WebshopSyncSection*>(panel->content());
    ASSERT_TRUE(sync);
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/admin/synchronisations") == 1; }));
    // Images is not among the scopes chosen at the start, so this click turns it on. The other
    // three in the expected body were on already.
    kit::click(kit::byKey<TiskrelChoiceChip>(sync, "webshop-sync-scope-images"));
    kit::click(kit::byKey<QPushButton>(sync, "webshop-sync-start"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/w/admin/synchronisations") == 1; }));
    // The scopes go out in a fixed order, with the one just clicked at the end. The comparison is
    // between JSON arrays, where order counts.
    EXPECT_EQ(json::parse(backend.requests("POST", "/w/admin/synchronisations")[0].body),
              Json::parse(R"({"integration_id":1,"scopes":["statuses","carriers","customer_groups","images"]})"));
    // Both conditions are needed: before the start there is no current run, and isFollowing()
    // alone would already be false then.
    ASSERT_TRUE(kit::waitUntil([sync] { return sync->current() && !sync->isFollowing(); }));
    kit::settle(); // any tick still queued
    EXPECT_EQ(polls, 2); // one at a time: never a third poll behind the second
    EXPECT_EQ(json::text(*sync->current(), "status"), QStringLiteral("completed"));
    EXPECT_FALSE(sync->isPolling());
    // The first read came with the opening of the section, the second with the end of the run, so
    // that the finished run can appear in the list.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/admin/synchronisations") == 2; }));

    // Leaving the section stops the polling.
    backend.on("POST", "/w/admin/synchronisations", 200, R"({"id":6})");
    // Run 6 is reported as running on each poll, so it cannot end by itself. If the polling stops,
    // it is because the section was left.
    backend.on("GET", "/w/admin/synchronisations/6/statut", 200, R"({"id":6,"status":"running"})");
    kit::click(kit::byKey<QPushButton>(sync, "webshop-sync-start"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/admin/synchronisations/6/statut") >= 1; }));
    // Leaving the section may delete it, and a QPointer turns null when that happens. A raw
    // pointer could not be tested afterwards.
    const QPointer<WebshopSyncSection> section(sync);
    panel->_choose(QStringLiteral("releases"));
    backend.on("GET", "/w/settings/mobile-releases", 200, R"({"data":[]})");
    kit::settle();
    kit::dropDeleted();
    // Taken after the pending events and deletions have been worked through, so a poll already on
    // its way when the section was left is included. From here on the count has to stand still.
    const int sent = backend.count("GET", "/w/admin/synchronisations/6/statut");
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/settings/mobile-releases") == 1; }));
    // Gone, or at least no longer polling: no timer is left to send another.
    ASSERT_TRUE(kit::waitUntil([&] { return !section || !section->isPolling(); }));
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/w/admin/synchronisations/6/statut"), sent);
}

TEST_F(WebshopSettingsPanelTest, PrintingRowsAndTheAgentTokenShownOnce)
{
    // The agent's last contact is told in Brussels time, as the French read it.
    const TimeZoneScope brussels("Europe/Brussels");
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything and
    // has to write to a static. Being static, the list would carry over to a repeated run of the
    // test, hence the clear().
    static QStringList logged;
    logged.clear();
    // From here to the matching reinstall, each Qt log message lands in the list. The token must
    // not turn up in the log any more than on screen, and this is how that is checked.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged.append(text);
    });
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    // The first route leaves carrier, shop and printer null, and the second names all three, so
    // that each fallback text is seen next to its filled-in form.
    backend.on("GET", "/w/settings/printing", 200, R"({"data":{
        "agents":[{"name":"Poste 1","active":true,"last_seen_at":null},{"name":"Poste 2","active":false,"last_seen_at":"2026-12-16T17:42:00Z"}],
        "printers":[{"name":"Zebra"}],
        "routes":[{"id":3,"document_type":"label","carrier":null,"internal_carrier":null,"integration":null,"printer":null},
                  {"id":4,"document_type":"delivery_note","carrier":{"name":"Bpost"},"integration":{"name":"Maison"},"printer":{"name":"Zebra"}}]}})");
    backend.on("POST", "/w/settings/printing/agents", 200,
               R"({"data":{"server_url":"https://w.example.com","agent_id":"ag-1","token":"S3CRET-TOKEN"}})");
    auto* panel = show(QStringLiteral("printing"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(host.get(), QStringLiteral("Jamais connecté")); }));
    // The server's time is in UTC. Brussels is one hour ahead in December, so 17:42Z is shown as
    // 18:42. Without the fixed zone the result would depend on the machine running the test.
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Vu le 16/12/2026 18:42")));
    // A null carrier reads as all carriers. On the second line of the same rule a null shop leaves
    // nothing before the arrow, so the expected text below begins with a space.
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Étiquette · tous transporteurs")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral(" → aucune imprimante")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Bon de livraison · Bpost")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Maison → Zebra")));

    kit::click(kit::byKey<QPushButton>(host.get(), "webshop-printing-new-agent"));
    QWidget* save = kit::waitForControl(host.get(), QStringLiteral("settings-dialog-save"));
    ASSERT_TRUE(save);
    // Saved with nothing typed: the name is optional and goes out as null, as the body checked
    // below shows.
    kit::click(save);
    QWidget* copy = kit::waitForControl(host.get(), QStringLiteral("webshop-agent-copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(json::parse(backend.requests("POST", "/w/settings/printing/agents")[0].body), Json::parse(R"({"name":null})"));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Le jeton ne sera plus affiché.")));
    kit::click(copy);
    // The copy button puts address, agent and token on the clipboard as three labelled lines. The
    // dialog is the one moment when the token can be taken down.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Serveur : https://w.example.com\nAgent : ag-1\nJeton : S3CRET-TOKEN"));
    kit::click(kit::byKey<QPushButton>(host.get(), "webshop-agent-close"));
    // The list is read at opening and again after the dialog closes, so that the new agent can
    // show up.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/settings/printing") == 2; }));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byText(host.get(), QStringLiteral("Jamais connecté")); }));
    // Lets the closed dialog really go away before the texts are scanned; a label still waiting
    // for its deletion could otherwise be taken for a leak.
    kit::settle();
    kit::dropDeleted();
    for (const QString& text : kit::visibleTexts(host.get()))
        EXPECT_FALSE(text.contains(QStringLiteral("S3CRET"))) << text.toStdString();
    // Restored before the captured messages are checked, so that the lambda no longer receives
    // messages while the list is being read.
    qInstallMessageHandler(previous);
    for (const QString& text : logged)
        EXPECT_FALSE(text.contains(QStringLiteral("S3CRET"))) << text.toStdString();
    // The clipboard belongs to the whole application, so the token would otherwise still be on it
    // for the tests that follow.
    QApplication::clipboard()->clear();
    (void)panel;
}

namespace {

// What a user does in a form: types into a text field, picks an entry of a drop-down.
void webshopType(SettingsFieldEditor* editor, const QString& text)
{
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // line, but is marked as failed.
    ASSERT_NE(editor, nullptr);
    auto* line = qobject_cast<QLineEdit*>(editor->input());
    ASSERT_NE(line, nullptr) << editor->field().key.toStdString();
    // Emptied first because typing adds to the text already there, and a loaded form may have
    // filled the field.
    line->clear();
    kit::typeText(line, text);
}

// Selects by the key stored with each entry and not by its label, so that a change of wording does
// not matter. findData() gives -1 for a missing key, which the assertion turns into a readable
// failure.
void webshopPick(SettingsFieldEditor* editor, const QString& key)
{
    ASSERT_NE(editor, nullptr);
    auto* combo = qobject_cast<QComboBox*>(editor->input());
    ASSERT_NE(combo, nullptr);
    const int index = combo->findData(key);
    ASSERT_GE(index, 0) << key.toStdString();
    combo->setCurrentIndex(index);
    // Qt emits activated() for a choice made by the user and not for setCurrentIndex(), so it is
    // sent by hand for code that listens to that signal.
    emit combo->activated(index);
}

// Gives the text of the snack bar now in the window, or an empty string when there is none, so
// that it can be called over and over inside a wait.
QString webshopSnack(QWidget* root)
{
    auto* bar = kit::byKey<TiskrelSnackBar>(root->window(), QStringLiteral("tiskrel-snack-bar"), true);
    return bar ? bar->text() : QString();
}

} // namespace

// A new Shopify shop: the PrestaShop keys are not sent, a refusal keeps the
// dialog open with what was typed, a click outside or "Fermer" while it
// writes leaves it open, and the new shop is then the one shown.
TEST_F(WebshopSettingsPanelTest, TheAddDialogSendsShopifyValuesAndStaysOpenOnFailure)
{
    // Keeps a snack on screen for a minute, long enough for the wait to read it however slow the
    // machine is.
    ScopedTunable snackStays{kSnackBarDuration, std::chrono::seconds(60)};
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    HeldAnswers held;
    int posts = 0;
    // The first creation is refused straight away. Later ones are held back until release(), which
    // leaves time to press "Fermer" while the write is still open.
    backend.on("POST", "/w/settings/integrations", [&](const RecordedRequest& request) {
        if (++posts == 1)
            return FakeResponse::json(422, R"({"message":"La boutique ne répond pas à cette adresse."})");
        return held.hold(FakeResponse::json(201, R"({"data":{"id":7,"name":"Atelier 2"}})"))(request);
    });
    auto* panel = show(QStringLiteral("general"));
    kit::click(kit::byKey<QPushButton>(host.get(), "webshop-settings-add"));
    QWidget* dialog = kit::waitForControl(host.get(), QStringLiteral("webshop-add-integration"));
    ASSERT_NE(dialog, nullptr);
    auto* form = kit::byKey<SettingsForm>(dialog, QStringLiteral("settings-form"));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading(); }));
    EXPECT_EQ(form->editor(QStringLiteral("provider"))->selection(), QStringLiteral("prestashop"));

    webshopType(form->editor(QStringLiteral("name")), QStringLiteral("Atelier 2"));
    webshopPick(form->editor(QStringLiteral("provider")), QStringLiteral("shopify"));
    webshopType(form->editor(QStringLiteral("base_url")), QStringLiteral("https://atelier-2.myshopify.com"));
    // The next two fields belong to PrestaShop only. They are filled in on purpose, after Shopify
    // was picked, to prove that they are left out by provider and not because they were empty.
    webshopType(form->editor(QStringLiteral("api_key")), QStringLiteral("cle-presta"));
    webshopType(form->editor(QStringLiteral("external_shop_id")), QStringLiteral("3"));
    webshopType(form->editor(QStringLiteral("access_token")), QStringLiteral("shpat_0123"));
    kit::click(kit::byKey<QPushButton>(form, QStringLiteral("settings-form-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return webshopSnack(host.get()) == u"La boutique ne répond pas à cette adresse."; }));
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isSaving(); }));
    // Compared as raw bytes and not as parsed JSON, so the order of the keys and the absence of
    // extra ones both count.
    const QByteArray sent = R"({"name":"Atelier 2","provider":"shopify","base_url":"https://atelier-2.myshopify.com","access_token":"shpat_0123"})";
    EXPECT_EQ(backend.requests("POST", "/w/settings/integrations").value(0).body, sent);
    // Still open, with every value as typed.
    EXPECT_TRUE(kit::byKey(host.get(), QStringLiteral("webshop-add-integration"), true));
    EXPECT_EQ(form->editor(QStringLiteral("name"))->text(), QStringLiteral("Atelier 2"));
    EXPECT_EQ(form->editor(QStringLiteral("provider"))->selection(), QStringLiteral("shopify"));
    EXPECT_EQ(form->editor(QStringLiteral("base_url"))->text(), QStringLiteral("https://atelier-2.myshopify.com"));
    EXPECT_EQ(form->editor(QStringLiteral("access_token"))->text(), QStringLiteral("shpat_0123"));
    // A refusal must not touch the selection. It is still unset here, because showing the first
    // shop by default does not write it either.
    EXPECT_EQ(WebshopSelectedShop::instance().value(), std::nullopt);

    // A click on the barrier leaves it open.
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    // The point (3, 3) lies in the corner of the barrier, away from the dialog itself, so the
    // press counts as a click outside.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    kit::settle();
    EXPECT_TRUE(kit::byKey(host.get(), QStringLiteral("webshop-add-integration"), true));

    // Registered before the second save because the panel reads the list again as soon as the shop
    // is created. Without shop 7 in it, the selection would name a shop that is not there.
    backend.on("GET", "/w/settings/integrations", 200,
               R"({"can_create":true,"data":[{"id":1,"provider":"prestashop","name":"Maison"},{"id":7,"provider":"shopify","name":"Atelier 2"}]})");
    kit::click(kit::byKey<QPushButton>(form, QStringLiteral("settings-form-save")));
    // Once the request has arrived and is held, the form is certain to be in the middle of its
    // write; a press on "Fermer" any earlier could miss that state.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // "Fermer" cannot cut the write short: its outcome must reach the panel.
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("webshop-add-close")));
    kit::settle();
    EXPECT_TRUE(kit::byKey(host.get(), QStringLiteral("webshop-add-integration"), true));
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return webshopSnack(host.get()) == u"Intégration ajoutée."; }));
    // The second attempt sends the same bytes as the first, so the refusal did not alter the
    // values kept in the form.
    EXPECT_EQ(backend.requests("POST", "/w/settings/integrations").value(1).body, sent);
    // The id 7 is taken from the answer to the creation. The list read afterwards then turns that
    // id into the shop on display.
    EXPECT_EQ(WebshopSelectedShop::instance().value(), 7);
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(host.get(), QStringLiteral("webshop-add-integration"), true); }));
    ASSERT_TRUE(kit::waitUntil([panel] { return !panel->isLoading() && panel->shownShop(); }));
    EXPECT_EQ(json::optInt(*panel->shownShop(), "id"), 7); // in the list asked again
    EXPECT_EQ(panel->shownSection(), QStringLiteral("general"));
}

// A creation whose answer never came cannot be looked up: its save is not
// offered again (pressed again it used to send a second shop), and closing
// the dialog reads the list again, where a shop made meanwhile shows.
TEST_F(WebshopSettingsPanelTest, ANewShopWhoseAnswerNeverCameIsNotSentAgainAndTheListIsReadOnClosing)
{
    using namespace std::chrono_literals;
    // Cuts the client's wait for an answer down to one second, so that it gives up on the held
    // request within the test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    HeldAnswers late;
    // The request reaches the backend but its answer is held, so from the client's side the shop
    // may or may not have been created.
    backend.on("POST", "/w/settings/integrations", late.hold(FakeResponse::json(201, R"({"data":{"id":7,"name":"Atelier 2"}})")));
    auto* panel = show(QStringLiteral("general"));
    ASSERT_TRUE(kit::waitUntil([panel] { return !panel->isLoading(); }));
    kit::click(kit::byKey<QPushButton>(host.get(), "webshop-settings-add"));
    // A QPointer, because a dialog that closed itself after the lost answer would be deleted; the
    // check further down would then see null instead of reading freed memory.
    QPointer<QWidget> dialog = kit::waitForControl(host.get(), QStringLiteral("webshop-add-integration"));
    ASSERT_NE(dialog, nullptr);
    auto* form = kit::byKey<SettingsForm>(dialog, QStringLiteral("settings-form"));
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading(); }));
    webshopType(form->editor(QStringLiteral("name")), QStringLiteral("Atelier 2"));
    auto* save = kit::byKey<QPushButton>(form, QStringLiteral("settings-form-save"));
    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isSaving(); }));
    // Still open with what was typed, and the save sends nothing more.
    ASSERT_TRUE(dialog);
    EXPECT_EQ(form->editor(QStringLiteral("name"))->text(), QStringLiteral("Atelier 2"));
    // Tries both ways in. The click covers the button, and the direct call to _save() covers the
    // form itself, which has to refuse even if something other than the button asks.
    kit::click(save);
    form->_save();
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/w/settings/integrations"), 1);
    // Counted just before closing, so that the reading the test waits for can only come from the
    // closing itself.
    const int reads = backend.count("GET", "/w/settings/integrations");
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("webshop-add-close")));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(host.get(), QStringLiteral("webshop-add-integration"), true); }));
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/w/settings/integrations") > reads; }));
    // Lets the late answer go at the very end. It must not set off another creation, and no
    // request may still be open when the fixture is taken down.
    late.release();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/w/settings/integrations"), 1);
}

// The workflow's choices are the shop's statuses by "external_id" (a later
// one with the same id renames it), the platform named in its texts.
TEST_F(WebshopSettingsPanelTest, TheWorkflowFormOffersStatusesByExternalIdAndNamesThePlatform)
{
    // The statuses mix the awkward cases: an "external_id" given as a number, a plain text among
    // the objects, and the id "2" used twice under different names.
    backend.on("GET", "/w/settings/integrations", 200, R"({"can_create":true,"data":[
      {"id":1,"provider":"prestashop","name":"Maison","settings":{"shipped_status_id":4,"enable_status_push":true},
       "statuses":[{"id":11,"external_id":"2","name":"Paiement accepté"},{"id":12,"external_id":4,"name":"Expédiée"},
                   "texte",{"id":13,"external_id":"2","name":"Payée"},{"id":14,"external_id":"9","name":"Livrée"}]},
      {"id":2,"provider":"shopify","name":"Atelier","settings":{},"statuses":[{"id":21,"external_id":"paid","name":"Payée"}]}]})");
    backend.on("PATCH", "/w/settings/integrations/1", 200, R"({"data":{}})");
    auto* panel = show(QStringLiteral("workflow"));
    SettingsForm* form = loadedForm(panel);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), QStringLiteral("Statuts PrestaShop du workflow"));
    EXPECT_EQ(form->editor(QStringLiteral("settings.enable_status_push"))->field().label,
              QStringLiteral("Mettre à jour PrestaShop après chaque étape"));
    // From the five entries, the text is skipped, the number 4 becomes the key "4", and the second
    // "2" replaces the name of the first while keeping its place. That leaves 2, 4 and 9 in the
    // order in which they first appeared.
    const SettingsOptions expected{{QStringLiteral("2"), QStringLiteral("Payée")},
                                   {QStringLiteral("4"), QStringLiteral("Expédiée")},
                                   {QStringLiteral("9"), QStringLiteral("Livrée")}};
    const char* const keys[] = {"default_order_status_id", "picking_started_status_id", "picking_completed_status_id",
                                "packed_status_id", "shipped_status_id", "delivered_status_id"};
    for (const char* key : keys) {
        SettingsFieldEditor* editor = form->editor(QStringLiteral("settings.") + QLatin1String(key));
        ASSERT_TRUE(editor) << key;
        EXPECT_EQ(editor->choices(), expected) << key;
    }
    EXPECT_EQ(form->editor(QStringLiteral("settings.shipped_status_id"))->selection(), QStringLiteral("4")); // stored as a number
    // Nothing is stored for this step, so the first choice, "2", is selected. It is more than a
    // display default: the save below sends it.
    EXPECT_EQ(form->editor(QStringLiteral("settings.default_order_status_id"))->selection(), QStringLiteral("2"));
    EXPECT_TRUE(form->editor(QStringLiteral("settings.enable_status_push"))->isOn());

    webshopPick(form->editor(QStringLiteral("settings.delivered_status_id")), QStringLiteral("9"));
    form->_save();
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("PATCH", "/w/settings/integrations/1") == 1; }));
    const Json settings = json::parse(backend.requests("PATCH", "/w/settings/integrations/1")[0].body)["settings"];
    // Four steps were neither stored nor touched and take the first choice, "2". The shipped step
    // goes back as the text "4" although it was loaded as a number, and the delivered one holds
    // the "9" just picked.
    EXPECT_EQ(settings, Json::parse(R"({"enable_status_push":true,"default_order_status_id":"2","picking_started_status_id":"2",
        "picking_completed_status_id":"2","packed_status_id":"2","shipped_status_id":"4","delivered_status_id":"9"})"));
    ASSERT_TRUE(kit::waitUntil([form] { return !form->isLoading() && !form->isSaving(); }));

    // Setting the shared selection is enough for the panel to follow, without a chip being
    // pressed. The form is fetched again because the old pointer belongs to the first shop's form.
    WebshopSelectedShop::instance().set(2);
    form = loadedForm(panel);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), QStringLiteral("Statuts Shopify du workflow"));
    EXPECT_EQ(form->editor(QStringLiteral("settings.enable_status_push"))->field().label,
              QStringLiteral("Mettre à jour Shopify après chaque étape"));
    EXPECT_EQ(form->editor(QStringLiteral("settings.packed_status_id"))->choices(),
              (SettingsOptions{{QStringLiteral("paid"), QStringLiteral("Payée")}}));
    EXPECT_FALSE(form->editor(QStringLiteral("settings.enable_status_push"))->isOn());
}

// Carriers and reasons: a switch sends the new value and reloads only when
// it went through; a reason is deleted at once; "Nouveau motif" sends its
// two fields, an "Ordre" left empty or not a whole number as null.
TEST_F(WebshopSettingsPanelTest, CarrierSwitchesReasonDeletionAndNewReasons)
{
    ScopedTunable snackStays{kSnackBarDuration, std::chrono::seconds(60)};
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    // One id is a number and the other a text, and both end up in row keys and request paths. The
    // null provider is there to prove that it is not printed as the word "null".
    backend.on("GET", "/w/settings/internal-carriers", 200, R"({"data":[{"id":1,"name":"Camionnette","provider":null,"active":true},
        {"id":"c-2","name":"Vélo cargo","provider":"Coursiers Namur","active":false}]})");
    backend.on("GET", "/w/settings/carrier-reasons", 200, R"({"data":[{"id":5,"label":"Colis trop lourd","active":true,"sort_order":1},
        {"id":6,"label":"Zone non desservie","active":false,"sort_order":2}]})");
    backend.on("PATCH", "/w/settings/internal-carriers/1", 503, R"({"message":"Service transporteurs indisponible."})");
    backend.on("PATCH", "/w/settings/internal-carriers/c-2", 200, R"({"data":{}})");
    backend.on("PATCH", "/w/settings/carrier-reasons/6", 200, R"({"data":{}})");
    backend.on("DELETE", "/w/settings/carrier-reasons/5", 200, R"({"data":{}})");
    backend.on("POST", "/w/settings/carrier-reasons", 201, R"({"data":{"id":8}})");
    show(QStringLiteral("carriers"));
    // Finds a row's switch at the moment it is needed. A reload rebuilds the rows, so deleted ones
    // are dropped first; otherwise the lookup could return a row on its way out. Gives null when
    // the row does not appear in time.
    auto switchOf = [this](const char* key) -> SettingsSwitch* {
        QWidget* row = nullptr;
        kit::waitUntil([&] {
            kit::dropDeleted();
            row = kit::byKey(host.get(), QString::fromLatin1(key), true);
            return row != nullptr;
        });
        return row ? kit::byKey<SettingsSwitch>(row, QStringLiteral("settings-switch")) : nullptr;
    };
    SettingsSwitch* van = switchOf("webshop-carrier-1");
    ASSERT_TRUE(van);
    EXPECT_TRUE(van->isChecked());
    ASSERT_TRUE(switchOf("webshop-reason-6"));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Coursiers Namur")));
    EXPECT_FALSE(kit::byText(host.get(), QStringLiteral("null")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Zone non desservie (inactif)")));
    EXPECT_TRUE(kit::byText(host.get(), QStringLiteral("Colis trop lourd")));

    // Refused: the snack tells why, the switch stays as loaded, no reload.
    kit::click(van);
    ASSERT_TRUE(kit::waitUntil([&] { return webshopSnack(host.get()) == u"Service transporteurs indisponible."; }));
    EXPECT_EQ(backend.requests("PATCH", "/w/settings/internal-carriers/1").value(0).body, R"({"active":false})");
    // Reading the old pointer again is valid just because nothing was reloaded. After a successful
    // change the switch has to be looked up anew.
    EXPECT_TRUE(van->isChecked());
    EXPECT_EQ(backend.count("GET", "/w/settings/internal-carriers"), 1);

    kit::click(switchOf("webshop-carrier-c-2"));
    // One read at opening and one after the change went through. The refused change to the other
    // carrier added none.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/settings/internal-carriers") == 2; }));
    EXPECT_EQ(backend.requests("PATCH", "/w/settings/internal-carriers/c-2").value(0).body, R"({"active":true})");

    kit::click(switchOf("webshop-reason-6"));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/settings/carrier-reasons") == 2; }));
    EXPECT_EQ(backend.requests("PATCH", "/w/settings/carrier-reasons/6").value(0).body, R"({"active":true})");

    // Deleted at once, without a question.
    ASSERT_TRUE(switchOf("webshop-reason-5"));
    kit::click(kit::byKey<QPushButton>(kit::byKey(host.get(), QStringLiteral("webshop-reason-5"), true), QStringLiteral("webshop-reason-delete")));
    ASSERT_TRUE(kit::waitUntil([&] { return webshopSnack(host.get()) == u"Motif supprimé."; }));
    EXPECT_EQ(backend.count("DELETE", "/w/settings/carrier-reasons/5"), 1);
    // Third read of the reasons: at opening, after the switch and after the deletion.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/settings/carrier-reasons") == 3; }));

    auto* reasons = kit::byKey(host.get(), QStringLiteral("webshop-carrier-reasons"), true);
    ASSERT_NE(reasons, nullptr);
    auto* add = kit::byKey<QPushButton>(reasons, QStringLiteral("settings-list-add"), true);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("Nouveau motif"));
    // Cancelled: nothing is sent.
    kit::click(add);
    kit::click(kit::waitForControl(host.get(), QStringLiteral("settings-dialog-cancel")));
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(host.get(), QStringLiteral("settings-dialog"), true); }));
    EXPECT_EQ(backend.count("POST", "/w/settings/carrier-reasons"), 0);

    // One line per press of "Nouveau motif". The last member has a default, so the accepted cases
    // leave it out.
    struct Case {
        const char *label, *order, *sent; // sent null: refused inside the dialog
        const char* refusal = "";
    };
    // Label and order are trimmed, so " 3 " is sent as the number 3, and an empty order becomes
    // null. "deux" is no number at all; "2,5" is read as one, with its decimal comma, but is not
    // whole, so it gets a different message.
    const Case cases[] = {
        {" Client absent ", " 3 ", R"({"label":"Client absent","sort_order":3})"},
        {"Mauvaise adresse", "", R"({"label":"Mauvaise adresse","sort_order":null})"},
        // An order that does not read used to be sent as none.
        {"Retard", "deux", nullptr, "Ordre : nombre attendu."},
        {"", "2,5", nullptr, "Ordre : nombre entier attendu."},
    };
    // Serves both as the number of creations expected so far and as the index of the next one in
    // the recorded requests. It moves on for accepted cases only.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        kit::click(add);
        QWidget* save = kit::waitForControl(host.get(), QStringLiteral("settings-dialog-save"));
        ASSERT_NE(save, nullptr);
        auto* dialogForm = kit::byKey<SettingsDialogForm>(host.get(), QStringLiteral("settings-dialog"), true);
        ASSERT_NE(dialogForm, nullptr);
        EXPECT_EQ(dialogForm->editor(QStringLiteral("label"))->field().label, QStringLiteral("Motif"));
        EXPECT_EQ(dialogForm->editor(QStringLiteral("sort_order"))->field().label, QStringLiteral("Ordre"));
        webshopType(dialogForm->editor(QStringLiteral("label")), QString::fromUtf8(c.label));
        webshopType(dialogForm->editor(QStringLiteral("sort_order")), QString::fromUtf8(c.order));
        const int reloads = backend.count("GET", "/w/settings/carrier-reasons");
        kit::click(save);
        if (!c.sent) {
            // The refusal is shown at the field, and the text stays as typed so that the user can
            // correct it.
            EXPECT_EQ(dialogForm->editor(QStringLiteral("sort_order"))->errorText(), QString::fromUtf8(c.refusal));
            EXPECT_EQ(dialogForm->editor(QStringLiteral("sort_order"))->text(), QString::fromUtf8(c.order));
            // Any request already on its way is allowed to finish first, so the unchanged count
            // really means that nothing was sent.
            ASSERT_TRUE(kit::requestsEnded());
            EXPECT_EQ(backend.count("POST", "/w/settings/carrier-reasons"), sent);
            kit::click(kit::waitForControl(host.get(), QStringLiteral("settings-dialog-cancel")));
            ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(host.get(), QStringLiteral("settings-dialog"), true); }));
            continue;
        }
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/w/settings/carrier-reasons") == sent + 1; }));
        EXPECT_EQ(json::parse(backend.requests("POST", "/w/settings/carrier-reasons").value(sent).body), Json::parse(c.sent));
        ++sent;
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/w/settings/carrier-reasons") == reloads + 1; }));
        // The dialog has to be gone before the next round, which looks up a dialog by the same key
        // and could otherwise find this one.
        ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(host.get(), QStringLiteral("settings-dialog"), true); }));
        EXPECT_EQ(webshopSnack(host.get()), QStringLiteral("Motif ajouté."));
    }
}

// The colour a chip's icon shows at its centre.
QColor chipDot(TiskrelChoiceChip* chip)
{
    // Drawn at 12 by 12 and read at (6, 6), in the middle of the dot, where the smoothed edge
    // cannot mix in another colour.
    return chip->icon().pixmap(12, 12).toImage().pixelColor(6, 6);
}

// The switcher's dots keep their shops' colours across a theme switch, in
// the selected chip and the others.
TEST_F(WebshopSettingsPanelTest, TheShopDotsStayThroughADarkTheme)
{
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    show(QStringLiteral("general"));
    auto* first = kit::byKey<TiskrelChoiceChip>(host.get(), "webshop-settings-shop-0");
    auto* second = kit::byKey<TiskrelChoiceChip>(host.get(), "webshop-settings-shop-1");
    ASSERT_TRUE(first && second);
    // Dark first and light last, so the theme, which applies to the whole application, is back to
    // light when the test ends.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        TiskrelTheme::apply(dark);
        // The second shop's colour does not parse, so its dot takes the theme's primary colour.
        // That colour is read after the switch since it may differ between themes, whereas the
        // first dot must stay #1e88e5 in both.
        const QColor primary = TiskrelTheme::colors(second).primary;
        EXPECT_TRUE(kit::waitUntil([&] { return chipDot(first) == QColor(0x1E, 0x88, 0xE5) && chipDot(second) == primary; }))
            << chipDot(first).name().toStdString() << " " << chipDot(second).name().toStdString();
    }
}

// A failed load of the runs list or of the printing agents offers
// "Réessayer", which asks again and shows what comes.
TEST_F(WebshopSettingsPanelTest, AFailedListLoadCanBeAskedAgain)
{
    const struct {
        const char* section;
        const char* path;
        const char* answer;
        const char* retry;
        const char* shown;
    } cases[] = {
        {"sync", "/w/admin/synchronisations", R"({"runs":[],"activeRun":null})", "webshop-sync-runs-retry", "Aucune synchronisation manuelle."},
        {"printing", "/w/settings/printing", R"({"data":{"agents":[{"name":"Poste 1","active":true,"last_seen_at":null}],"printers":[],"routes":[]}})",
         "webshop-printing-retry", "Jamais connecté"},
    };
    // Each round builds a new panel through show(), so the second section starts from its own
    // failed load and not from what the first one left.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.section);
        backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
        backend.on("GET", entry.path, 500, R"({"message":"Panne"})");
        show(QString::fromLatin1(entry.section));
        QPushButton* retry = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (retry = kit::byKey<QPushButton>(host.get(), QString::fromLatin1(entry.retry))) != nullptr; }));
        EXPECT_EQ(retry->text(), QStringLiteral("Réessayer"));
        // Counted before the press, so that exactly one more request is expected from it. The good
        // answer is put in place first, as the click may ask at once.
        const int asked = backend.count("GET", entry.path);
        backend.on("GET", entry.path, 200, entry.answer);
        kit::click(retry);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(host.get(), QString::fromUtf8(entry.shown)) != nullptr; }));
        EXPECT_EQ(backend.count("GET", entry.path), asked + 1);
        // The button may still be waiting for its deletion after the list has been redrawn; once
        // that is done, no trace of it may remain.
        kit::dropDeleted();
        EXPECT_EQ(kit::byKey(host.get(), QString::fromLatin1(entry.retry)), nullptr);
    }
}

// A failed run's mark is in the error colour; a finished one keeps the primary.
TEST_F(WebshopSettingsPanelTest, AFailedSyncRunIsMarkedInTheErrorColour)
{
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    // Rows are keyed by position, so "run-0" is the failed run with id 8 and "run-1" the finished
    // one with id 7.
    backend.on("GET", "/w/admin/synchronisations", 200,
               R"({"runs":[{"id":8,"status":"failed","error":"Jeton refusé","payload":{"scopes":["products"]}},
                           {"id":7,"status":"completed","payload":{"scopes":["products"]}}],"activeRun":null})");
    show(QStringLiteral("sync"));
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(host.get(), "webshop-sync-run-1") != nullptr; }));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        TiskrelTheme::apply(dark);
        auto* failed = kit::byKey<TiskrelIconLabel>(host.get(), "webshop-sync-run-0-icon");
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->iconName(), "error");
        // Compared with the error colour of the theme now applied, inside a wait, because the icon
        // may take its new colour a moment after the switch.
        EXPECT_TRUE(kit::waitUntil([&] { return failed->currentColor() == TiskrelTheme::colors(failed).error; }));
        // A finished run has no icon under this key, so the error mark cannot be confused with one
        // that is merely drawn in another colour.
        EXPECT_EQ(kit::byKey(host.get(), "webshop-sync-run-1-icon"), nullptr);
    }
    // Puts the light theme back, as the loop ended on the dark one and the theme outlives this
    // test.
    TiskrelTheme::apply(false);
}

// Each write of the web shop settings: a refusal is told once, by its press,
// and reads nothing again; one whose answer never came is told so and reads
// again what it changed before its control is live again (a switch used to
// be offered again over a state never read back), and a press meanwhile
// sends nothing.
TEST_F(WebshopSettingsPanelTest, EachWriteTellsARefusalOnceAndReadsAgainAfterAnAnswerThatNeverCame)
{
    using namespace std::chrono_literals;
    // The held answers below end in a timeout, once for each row of the table, so the limit is cut
    // to one second to keep the whole test short.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    ScopedTunable snackStays{kSnackBarDuration, std::chrono::seconds(60)};
    backend.on("GET", "/w/settings/integrations", 200, kIntegrations);
    backend.on("GET", "/w/settings/internal-carriers", 200, R"({"data":[{"id":"c-2","name":"Vélo cargo","active":false}]})");
    backend.on("GET", "/w/settings/carrier-reasons", 200, R"({"data":[{"id":5,"label":"Colis trop lourd","active":true}]})");
    backend.on("GET", "/w/settings/mobile-releases", 200,
               R"({"data":[{"id":9,"version_name":"2.1","version_code":21,"archived_at":null}]})");
    backend.on("GET", "/w/settings/printing", 200, R"({"data":{"agents":[],"printers":[],
        "routes":[{"id":3,"document_type":"label","carrier":null,"integration":null,"printer":null}]}})");
    backend.on("GET", "/w/admin/synchronisations", 200, R"({"runs":[],"activeRun":null})");
    struct Row {
        const char* section;
        const char* method;
        const char* path;
        const char* read; // what the unknown outcome reads again (GET)
        const char* holder; // the row that holds the control; empty: the panel
        const char* control;
    };
    // Each entry names a section, the write its control sends, and the list that has to be read
    // again when the outcome is unknown. For the sync entry both use the same path, which works
    // because requests are counted by method as well. The mappings come with the shop list, so it
    // is that list which is read again.
    const Row rows[] = {
        {"carriers", "PATCH", "/w/settings/internal-carriers/c-2", "/w/settings/internal-carriers", "webshop-carrier-c-2", "settings-switch"},
        {"carriers", "PATCH", "/w/settings/carrier-reasons/5", "/w/settings/carrier-reasons", "webshop-reason-5", "settings-switch"},
        {"carriers", "DELETE", "/w/settings/carrier-reasons/5", "/w/settings/carrier-reasons", "webshop-reason-5", "webshop-reason-delete"},
        {"releases", "POST", "/w/settings/mobile-releases/9/archive", "/w/settings/mobile-releases", "webshop-release-9",
         "webshop-release-archive"},
        {"printing", "DELETE", "/w/settings/printing/routes/3", "/w/settings/printing", "webshop-printing-rule-0",
         "webshop-printing-rule-delete"},
        {"mappings", "PUT", "/w/settings/integrations/1/status-mappings", "/w/settings/integrations", "", "webshop-mappings-save"},
        {"sync", "POST", "/w/admin/synchronisations", "/w/admin/synchronisations", "", "webshop-sync-start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.control);
        show(QString::fromLatin1(row.section));
        // Created after show() because each round has a new window. It gathers every snack shown
        // there, so a message told twice would be noticed.
        SettingsSnacks snacks(host->window());
        // The control as drawn now, once live: never one on its way out.
        const auto control = [this, &row]() -> QWidget* {
            kit::dropDeleted();
            QWidget* holder = *row.holder ? kit::byKey(host.get(), QString::fromLatin1(row.holder), true) : host.get();
            QWidget* found = holder ? kit::byKey(holder, QString::fromLatin1(row.control), true) : nullptr;
            return found && found->isEnabled() && !found->property("tkBusy").toBool() ? found : nullptr;
        };
        ASSERT_TRUE(kit::waitUntil([&] { return control() != nullptr; }));

        backend.on(row.method, row.path, 422, R"({"message":"Refusé par la boutique."})");
        const int readsBefore = backend.count("GET", row.read);
        kit::click(control());
        ASSERT_TRUE(kit::waitUntil([&] { return snacks.count(QStringLiteral("Refusé par la boutique.")) >= 1; }));
        ASSERT_TRUE(kit::waitUntil([&] { return control() != nullptr; }));
        // Gives a second snack or an unwanted reading the time to appear before the two checks
        // below rule them out.
        kit::settle();
        EXPECT_EQ(snacks.texts, QStringList{QStringLiteral("Refusé par la boutique.")});
        EXPECT_EQ(backend.count("GET", row.read), readsBefore);

        HeldAnswers late;
        backend.on(row.method, row.path, late.hold(FakeResponse::json(200, R"({"data":{"id":5}})")));
        const int sent = backend.count(row.method, row.path);
        const int reads = backend.count("GET", row.read);
        // A QPointer, because the reading that follows may delete this very control; the second
        // press is then skipped.
        QPointer<QWidget> pressed = control();
        kit::click(pressed);
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        // The second press comes while the first request is still held. The count of sent + 1
        // below shows that it sent nothing.
        if (pressed)
            kit::click(pressed);
        // Notes how many readings had been made when the control was first seen live again; -1
        // means not yet. With one reading before the press the value has to be 2. A 1 would mean
        // that the control came back over a state not read again.
        int readsWhenLive = -1;
        ASSERT_TRUE(kit::waitUntil([&] {
            if (control())
                readsWhenLive = backend.count("GET", row.read);
            return readsWhenLive >= 0;
        }));
        EXPECT_EQ(readsWhenLive, reads + 1);
        EXPECT_EQ(backend.count(row.method, row.path), sent + 1);
        // The unknown outcome has its own message, and it is told once, just like a refusal.
        EXPECT_EQ(snacks.count(outcomeUnknownMessage()), 1);
        // Lets the overdue answer go and waits for all requests to end, so that nothing from this
        // round reaches the counts of the next.
        late.release();
        ASSERT_TRUE(kit::requestsEnded());
    }
}
