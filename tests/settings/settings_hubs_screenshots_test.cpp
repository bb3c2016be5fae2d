/*
 * Builds the settings screens on windows of fixed sizes, waits for their data from a fake server,
 * checks that the named widgets are drawn well and saves a picture. The fixture gives the server's
 * answers before a panel is made, and each test runs once per colour scheme. One answer is a
 * failure on purpose, so that the error text and its retry button appear in a picture too.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "focus/menu_settings_panel.h"
#include "settings/settings_hubs.h"
#include "settings/settings_module_panels.h"
#include "settings/settings_switches.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "settings_test_kit.h"

#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Renders the module hubs, the menu tab and both switches in both schemes
// to PNG files for a look by eye: under $TISKREL_ARTIFACTS when set, else a
// temporary folder.
namespace {

// The parameter is the scheme: true for dark, false for light.
class HubScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\nDEVIS_API_BASE_URL=%1/gestion\n"
                                           "CLIENTS_API_BASE_URL=%1/clients\n")
                                .arg(backend.baseUrl()));
        backend.on("GET", "/clients/settings", 200, R"({"data":{"show_store_customers":true}})");
        // The refusal the sales hub test needs: clicking the switch fails and brings up the error
        // line.
        backend.on("PUT", "/clients/settings", 500, R"({"message":"Le réglage n’a pas pu être enregistré."})");
        backend.on("GET", "/gestion/products/order-settings", 200, R"({"data":{"manage_product_order":false}})");
        backend.on("GET", "/main/access", 200, R"({"data":{}})");
        backend.on("GET", "/main/dock-preferences", 200, R"({"data":{}})");
        backend.on("GET", "/gestion/company/features", 200, R"({"data":{"horeca":true,"product_order":true}})");
        // The three modules differ on purpose: a complete one, one without "enabled", and one with
        // nothing but a key.
        backend.on("GET", "/gestion/settings/modules", 200,
                   R"({"data":[{"key":"gestion","label":"Gestion commerciale","description":"Devis et factures.","enabled":true},)"
                   R"({"key":"surveys","label":"Relevés","description":"Relevés de chantier."},{"key":"interventions"}]})");
    }
    void TearDown() override
    {
        // Theme and configuration belong to the whole process, so both are put back for the tests
        // that follow.
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    // Ends the file name, so the two runs do not overwrite each other's pictures.
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }

    QWidget* framed(QWidget* widget, int width, int height) { return settingsShotWindow(windows, widget, width, height); }

    TestSession session;
    FakeBackend backend;
    // Owns the framed windows. Declared last, it is destroyed first, while the backend its widgets
    // talk to still exists.
    std::vector<std::unique_ptr<QWidget>> windows;
};

} // namespace

// Takes one wide hub with a side bar, one narrow hub without looking for a side bar, and the
// products hub with its switch.
TEST_P(HubScreenshots, HubsWideAndNarrow)
{
    auto* sales = new SettingsModuleHub(SettingsHub::ventes);
    QWidget* wide = framed(sales, 1280, 760);
    // Index 4 is the customers section of the sales hub, the one holding the switch.
    sales->_select(4);
    auto* setting = qobject_cast<StoreCustomersSetting*>(sales->content());
    // The switch must have its value from the server before it can be flipped.
    ASSERT_TRUE(kit::waitUntil([&] { return setting->value().has_value(); }));
    kit::click(setting->row()->control());
    // The refused write has to be back before the picture, since the checks below look for its
    // error and retry widgets.
    ASSERT_TRUE(kit::waitUntil([&] { return setting->error().has_value(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(wide, {"settings-sidebar", "settings-sidebar-search", "settings-sidebar-list", "settings-store-customers",
                                                 "settings-show-store-customers", "settings-store-customers-error", "settings-store-customers-retry"}));
    EXPECT_TRUE(saveSettingsShot(wide, "hub-sales-clients-wide-" + scheme()));

    auto* invoicing = new SettingsModuleHub(SettingsHub::facturation);
    QWidget* narrow = framed(invoicing, 560, 760);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(narrow, {"settings-section-frame"}));
    EXPECT_TRUE(saveSettingsShot(narrow, "hub-invoicing-narrow-" + scheme()));

    auto* products = new SettingsModuleHub(SettingsHub::produits);
    QWidget* productsWindow = framed(products, 1100, 600);
    auto* section = qobject_cast<ProductOrderSettingsSection*>(products->content());
    // Waits for the read, so the picture shows the loaded switch and not a loading state.
    ASSERT_TRUE(kit::waitUntil([&] { return section->value().has_value(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(productsWindow, {"settings-sidebar", "settings-sidebar-list", "settings-product-order-section",
                                                           "settings-product-order", "settings-product-order-switch"}));
    EXPECT_TRUE(saveSettingsShot(productsWindow, "hub-products-order-" + scheme()));
}

TEST_P(HubScreenshots, MenuAndModulesTabs)
{
    auto* menu = new MenuSettingsPanel();
    QWidget* menuWindow = framed(menu, 900, 820);
    // The editor exists only once the menu's data has been read.
    ASSERT_TRUE(kit::waitUntil([&] { return menu->editor() != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(menuWindow, {"settings-menu-panel", "dock-customize-page", "dock-reset"}));
    EXPECT_TRUE(saveSettingsShot(menuWindow, "tab-menu-" + scheme()));

    auto* modules = new ModulesSettingsPanel();
    QWidget* modulesWindow = framed(modules, 900, 520);
    ASSERT_TRUE(kit::waitUntil([&] { return !modules->isLoading(); }));
    // The rows carry the key of their module, so this also proves that an entry with a key alone
    // gets its row.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(modulesWindow, {"settings-modules-panel", "module-gestion", "module-surveys", "module-interventions"}));
    EXPECT_TRUE(saveSettingsShot(modulesWindow, "tab-modules-" + scheme()));
}

// The suite runs light first, then dark.
INSTANTIATE_TEST_SUITE_P(Schemes, HubScreenshots, ::testing::Values(false, true));
