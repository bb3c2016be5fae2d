/*
 * Draws the webshop settings panel against a fake backend and writes one PNG for each shop,
 * section and scheme that the test visits. SetUp applies the scheme, points the configuration at
 * the fake server and registers the answers; the test then selects a shop, chooses its sections in
 * turn, waits for settled(), checks the drawing and calls save(). The pictures are compared with
 * no reference: a run passes when loading ends, the drawing checks hold and the files are written.
 * The theme, the configuration and the selected shop are shared by the whole process, so they are
 * set before the panel exists.
 */
#include "core/config/app_config.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/ui/theme.h"
#include "settings/webshop_settings_panel.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QScrollArea>

#include <gtest/gtest.h>

// Every section of the webshop settings for a PrestaShop and a Shopify
// shop, in both schemes, written as PNG files for a look by eye.
namespace {

// The bool parameter is the scheme: true is dark, false is light.
class WebshopSettingsScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // The /w at the end of the base URL is the prefix of the routes registered below; a change
        // to one needs the same change to the others.
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\n").arg(backend.baseUrl()));
        // The selection is a singleton and outlives the fixture. The test leaves shop 2 selected,
        // so without this the second scheme would start from there.
        WebshopSelectedShop::instance().set(std::nullopt);
        // The ids 1 and 2 are the ones the test selects. The two shops differ on purpose in shape:
        // the first has its fields filled and a colour with a leading #, the second leaves out
        // carriers and sync fields and gives its colour without the #.
        backend.on("GET", "/w/settings/integrations", 200, R"({"can_create": true,
          "logistics_statuses": {"to_pick": "À préparer", "shipped": "Expédiée", "cancelled": "Annulée"},
          "shopify_logistics_statuses": {"to_pick": "À préparer", "shipped": "Expédiée"},
          "sending_methods": [{"id": 3, "name": "Brevo boutique", "sender": "boutique@dupont.example"}],
          "backup_warehouses": [{"id": 5, "name": "Dépôt de Liège"}, {"id": 6, "name": "Magasin de Namur"}],
          "data": [
            {"id": 1, "provider": "prestashop", "name": "Boutique en ligne Dupont", "active": true, "sync_enabled": true,
             "sync_interval_minutes": 15, "settings": {"shop_color": "#C2185B", "messages_method_id": 9, "backup_warehouse_ids": [5]},
             "statuses": [{"id": 11, "external_id": "2", "name": "Paiement accepté", "active": true, "logistics_status": "to_pick"},
                          {"id": 13, "external_id": "6", "name": "Annulé", "active": false, "logistics_status": null}],
             "carriers": [{"external_id": "7", "name": "Bpost"}],
             "payment_providers": {"mollie": {"configured": true}}},
            {"id": 2, "provider": "shopify", "name": "Atelier Dupont", "settings": {"shop_color": "2E7D32"},
             "statuses": [{"id": 21, "external_id": "paid", "name": "Payée", "active": true, "logistics_status": null}]}]})");
        // One finished and one failed run, the latter with its error text, and no active run.
        backend.on("GET", "/w/admin/synchronisations", 200, R"({"runs":[
          {"id": 3, "status": "completed", "created_at": "2026-12-16T08:30:00Z", "payload": {"scopes": ["statuses", "products"]}},
          {"id": 2, "status": "failed", "created_at": "2026-12-15T08:30:00Z", "error": "Clé API refusée.", "payload": {"scopes": ["stocks"]}}],
          "activeRun": null})");
        // The second route has null for its carriers, shop and printer, and the second agent was
        // never seen, so the empty cases are drawn too.
        backend.on("GET", "/w/settings/printing", 200, R"({"data":{
          "agents":[{"name":"Poste expédition","active":true,"last_seen_at":"2026-12-16T17:42:00Z"},{"name":"Ancien poste","active":false,"last_seen_at":null}],
          "printers":[{"name":"Zebra ZD421"}],
          "routes":[{"id":1,"document_type":"label","carrier":{"name":"Bpost"},"integration":{"name":"Boutique en ligne Dupont"},"printer":{"name":"Zebra ZD421"}},
                    {"id":2,"document_type":"delivery_note","carrier":null,"internal_carrier":null,"integration":null,"printer":null}]}})");
        backend.on("GET", "/w/settings/internal-carriers", 200,
                   R"({"data":[{"id":1,"name":"Livraison maison","provider":"interne","active":true},{"id":2,"name":"Coursier vélo","provider":null,"active":false}]})");
        backend.on("GET", "/w/settings/carrier-reasons", 200,
                   R"({"data":[{"id":1,"label":"Colis trop lourd","active":true},{"id":2,"label":"Point relais fermé","active":false}]})");
        backend.on("GET", "/w/settings/mobile-releases", 200,
                   R"({"data":[{"id":1,"version_name":"3.2.0","version_code":320,"mandatory":true,"archived_at":null},
                               {"id":2,"version_name":"3.1.4","version_code":314,"mandatory":false,"archived_at":"2026-11-02"}]})");
    }
    void TearDown() override
    {
        // The panel goes while the backend and session members still live; the events are then
        // settled before the check that no request is left open.
        scroll.reset();
        kit::settle();
        EXPECT_TRUE(kit::requestsEnded());
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    // Polled by waitUntil after each choice: one form, card or printing section still loading
    // keeps the picture from being taken.
    bool settled() const
    {
        for (auto* form : panel->findChildren<SettingsForm*>())
            if (form->isLoading())
                return false;
        for (auto* card : panel->findChildren<SettingsListCard*>())
            if (card->isLoading())
                return false;
        for (auto* printing : panel->findChildren<WebshopPrintingSection*>())
            if (printing->isLoading())
                return false;
        // The sync section's runs are not covered by the three loops above, so the presence of
        // their widget is the sign that they have arrived.
        if (panel->shownSection() == QLatin1String("sync") && !kit::byKey(panel, "webshop-sync-runs"))
            return false;
        return panel->content() != nullptr;
    }
    bool save(const QString& name)
    {
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        // With TISKREL_ARTIFACTS set to /tmp/out, the name prestashop-sync in the dark scheme
        // gives /tmp/out/webshop-settings/prestashop-sync-dark.png; without the variable the
        // temporary folder takes the place of /tmp/out.
        const QString folder =
            (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/webshop-settings");
        QDir().mkpath(folder);
        kit::settle(5);
        const QString scheme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
        // Grabbing the inner widget, not the scroll area, puts the section's full height in the
        // picture, also what lies below the visible 900 pixels. The result is false when the file
        // can't be written.
        return scroll->widget()->grab().save(folder + QStringLiteral("/%1-%2.png").arg(name, scheme));
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<QScrollArea> scroll;
    // Owned by the scroll area once setWidget has run, so it dangles after scroll.reset().
    WebshopSettingsPanel* panel = nullptr;
};

} // namespace

TEST_P(WebshopSettingsScreenshots, EverySectionOfBothShops)
{
    scroll = std::make_unique<QScrollArea>();
    scroll->setWidgetResizable(true);
    panel = new WebshopSettingsPanel();
    scroll->setWidget(panel);
    scroll->resize(960, 900);
    scroll->show();
    // The sections are chosen only after the panel's own first load has ended.
    ASSERT_TRUE(kit::waitUntil([this] { return !panel->isLoading(); }));
    for (const qint64 shop : {1, 2}) {
        WebshopSelectedShop::instance().set(shop);
        for (const WebshopSettingsSection& section : WebshopSettingsPanel::sections()) {
            // The Shopify shop is not asked for this section, so it yields one picture fewer than
            // the other shop in each scheme.
            if (shop == 2 && section.key == QLatin1String("sav"))
                continue;
            panel->_choose(section.key);
            // A section that never settles ends the test here, while a bad drawing or a failed
            // save is noted and the loop goes on.
            ASSERT_TRUE(kit::waitUntil([this] { return settled(); })) << section.key.toStdString();
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(scroll->widget(), {"settings-section-picker"})) << section.key.toStdString();
            EXPECT_TRUE(save(QStringLiteral("%1-%2").arg(shop == 1 ? QStringLiteral("prestashop") : QStringLiteral("shopify"), section.key)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, WebshopSettingsScreenshots, ::testing::Bool());
