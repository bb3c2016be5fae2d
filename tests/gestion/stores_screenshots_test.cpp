/*
 * Opens the real store pages and dialogs on canned answers and saves a picture of each state.
 * SetUp() chooses the colour scheme, points the configuration at the fake backend and registers
 * the answers, all before a widget exists. Each step then keeps one order: wait until loading has
 * ended, check that the named parts are drawn, take the picture, and close a dialog completely
 * before going on. Taking a picture earlier would catch a half-loaded screen. One answer, the
 * saving of a product, is held back so that the saving state can be seen.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/json.h"
#include "gestion/stores/store_activity_page.h"
#include "gestion/stores/store_closures_dialog.h"
#include "gestion/stores/store_create_dialog.h"
#include "gestion/stores/store_dialog.h"
#include "gestion/stores/store_products_page.h"
#include "gestion/stores/store_users_dialog.h"
#include "gestion/stores/stores_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

// Renders the stores page (full screen and embedded) and both store dialogs,
// light and dark, to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS/gestion when set, else the temporary folder.
namespace {

// An empty TISKREL_ARTIFACTS counts as unset. The result of mkpath() is not looked at here: if the
// folder cannot be made, the save in shot() fails and reports it.
QString storeShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-gestion-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/gestion");
    QDir().mkpath(base);
    return base;
}

// The three stores write "active" as true, 1 and 0, and the last has no kind, so the pages are
// drawn from mixed data. The third one supplies the inactive mark the first test looks for. The
// first one, data[0], is the store opened in the dialogs and subpages.
const char* kShotStores = R"({"data":[
  {"id":1,"code":"PLACE","name":"Boulangerie de la Place","kind":"own","active":true,"address":"Place Communale 4, 1300 Wavre","latitude":50.7,
   "order_cutoff_time":"18:30:00","establishment_code":"PLACE"},
  {"id":2,"code":"EPI-TILLEULS","name":"Épicerie des Tilleuls","kind":"reseller","active":1,"address":"Avenue des Tilleuls 12",
   "order_cutoff_time":"17:00:00","reseller_client_id":4,"delivery_note_auto":true,"delivery_note_time":"06:00:00"},
  {"id":3,"code":"GARE","name":"Kiosque de la gare","active":0,"address":"Rue de la Gare 1"}]})";

// Reseller 4 is the one the first test picks in the create dialog, and also the one linked to the
// second store.
const char* kShotOptions = R"({"data":{"warehouses":[{"id":1,"name":"Fournil"}],"journals":[{"establishment_code":"PLACE","label":"Boulangerie de la Place"}],
  "resellers":[{"id":4,"name":"Hôtel Les Tilleuls","email":"reception@tilleuls.example.test"}],"recurring_clients":[{"id":2,"name":"Café du Marché"}]}})";

// Gives launch() a task without a result around the dialog's own. The store is taken by value
// because a coroutine keeps its parameters in its frame, while a reference to the caller's
// temporary would dangle after the first suspension. The host is only a pointer and must outlive
// the dialog.
QCoro::Task<void> storeShotEdit(QWidget* host, Json store)
{
    co_await showStoreDialog(host, GestionService(), std::move(store));
}

// The parameter is the colour scheme, true for dark. It selects the theme in SetUp() and the
// ending of the file names.
class StoreScreenshots : public ::testing::TestWithParam<bool> {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // The address is known only once the fake backend exists. The /g added here is the prefix
        // of the routes registered below.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/stores", 200, kShotStores);
        backend.on("GET", "/g/stores/options", 200, kShotOptions);
        backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
        // The first document is a draft with neither number nor currency, the second has both.
        // last_page is 3, so there are more pages for the pager to offer.
        backend.on("GET", "/g/stores/1/activity", 200, R"({"data":[{"id":1,"number":null,"date":"2026-12-14","status":"draft","total_minor":1250},
          {"id":2,"number":"CMD-2026-0124","date":"2026-12-13","status":"validated","total_minor":4190,"currency":"EUR"}],"last_page":3})");
        // One closure of a single day with a reason, and one of several days without.
        backend.on("GET", "/g/stores/1/closures", 200, R"({"data":[{"id":1,"starts_on":"2026-12-25","ends_on":"2026-12-25","reason":"Noël"},
          {"id":2,"starts_on":"2027-01-02","ends_on":"2027-01-04"}]})");
        backend.on("GET", "/g/stores/1/users", 200, R"({"data":{"users":[{"keycloak_id":"k1","name":"Marie Dupont"}],
          "candidates":[{"keycloak_id":"k2","name":"Julien Petit"}]}})");
        // The products differ in their minimum quantity: p1 has one of its own, p2 has null beside
        // a product minimum, and p3 has none at all and is not available.
        backend.on("GET", "/g/stores/1/products", 200, R"({"data":[
          {"uuid":"p1","name":"Baguette tradition","reference":"REF-001","min_quantity":2.5,"product_min_quantity":6},
          {"uuid":"p2","name":"Pain au chocolat","reference":"","min_quantity":null,"product_min_quantity":6},
          {"uuid":"p3","name":"Éclair au café","reference":"REF-005","available":false}],"meta":{"current_page":1,"last_page":2}})");
        // Held until its picture is taken.
        backend.on("PUT", "/g/stores/1/products/p2", productSave.hold(FakeResponse::json(200, R"({"data":{}})")));
    }
    // Pending work gets its turn before the configuration is unloaded. The light theme is put back
    // because it was applied to the whole program and would carry over into later tests.
    void TearDown() override
    {
        kit::settle(5);
        AppConfig::unload();
        TiskrelTheme::apply(false);
    }
    // Saves one PNG per name and scheme, so "edit" in dark becomes stores-edit-dark.png. A name
    // used twice in one scheme overwrites the earlier picture. A failed save is reported without
    // stopping the pictures that follow.
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(storeShotsFolder() + QStringLiteral("/stores-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }

    FakeBackend backend;
    TestSession session;
    HeldAnswers productSave;
};

} // namespace

// Takes the stores page in both layouts, the create dialog for each kind of store, and the edit
// dialog.
TEST_P(StoreScreenshots, PagesAndDialogs)
{
    for (const bool embedded : {false, true}) {
        StoresPage page(embedded);
        page.resize(1000, 760);
        page.show();
        // Waits for the three stores as well as for the end of loading, since a page that loaded
        // nothing would also have stopped loading.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && page.stores().size() == 3; }));
        SCOPED_TRACE(embedded);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, embedded ? QStringList{"stores-panel", "stores-new", "store-row-1", "store-row-2", "store-row-3",
                                                                            "store-row-inactive"}
                                                              : QStringList{"stores-page", "stores-new", "stores-list", "store-card-1", "store-card-2",
                                                                            "store-card-3", "store-card-inactive"}));
        shot(&page, embedded ? QStringLiteral("embedded") : QStringLiteral("page"));
        // The create dialog is photographed from the full page only.
        if (embedded)
            continue;
        kit::click(kit::byKey<QWidget>(&page, QStringLiteral("stores-new"), true));
        StoreCreateDialog* dialog = nullptr;
        // The lambda also stores the dialog it finds, for use below. It is null until the dialog
        // exists, and the && keeps isLoading() from being called on it before then.
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = page.findChild<StoreCreateDialog*>()) && !dialog->isLoading(); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"store-create-frame", "focus-panel-title", "focus-dialog-scroll", "store-create-code",
                                                      "store-create-name", "store-create-kind-own", "store-create-cancel", "store-create-save"}));
        shot(&page, QStringLiteral("create-own"));
        // The resellers come from the options, so this relies on the wait above. The form now
        // shows its reseller part, and the next picture differs from the first.
        dialog->setKind(QStringLiteral("reseller"));
        dialog->chooseReseller(4);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"store-create-frame", "focus-panel-title", "focus-dialog-scroll", "store-create-code",
                                                      "store-create-kind-reseller", "store-create-cancel", "store-create-save"}));
        shot(&page, QStringLiteral("create-reseller"));
        kit::click(kit::byKey<QPushButton>(&page, QStringLiteral("store-create-cancel"), true));
        // The dialog belongs to the page, which is destroyed at the end of this pass, so it has to
        // be closed first.
        ASSERT_TRUE(kit::waitUntil([&] { return !page.findChild<StoreCreateDialog*>(); }));
    }
    QWidget host;
    host.resize(1000, 900);
    host.show();
    // Opens the edit dialog directly on a bare host, without going through the page.
    launch(&host, storeShotEdit(&host, json::parse(kShotStores)["data"][0]));
    StoreDialog* edit = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (edit = host.findChild<StoreDialog*>()) && edit->optionsLoaded(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"store-dialog-frame", "focus-panel-title", "focus-dialog-scroll", "store-name", "store-cancel", "store-save"}));
    shot(&host, QStringLiteral("edit"));
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-cancel"), true));
    // The launched task still points at the host, a local variable, so the dialog must be gone
    // before the test returns.
    ASSERT_TRUE(kit::waitUntil([&] { return !host.findChild<StoreDialog*>(); }));
}

TEST_P(StoreScreenshots, ActivityProductsAndDialogs)
{
    const Json store = json::parse(kShotStores)["data"][0];
    for (const int width : {1000, 480}) {
        StoreActivityPage page(store);
        page.resize(width, 700);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
        SCOPED_TRACE(width);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"store-activity-page", "store-activity-list", "store-activity-row-1", "store-activity-row-2",
                                                      "store-activity-pager", "store-activity-previous", "store-activity-next"}));
        // The threshold of the page itself decides the name. The two widths must stay on either
        // side of it, or the second picture would overwrite the first.
        shot(&page, width < StoreActivityPage::kNarrowBelow ? QStringLiteral("activity-narrow") : QStringLiteral("activity"));
    }
    {
        StoreProductsPage page(false, true, GestionService(), store);
        page.resize(900, 600);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
        kit::settle();
        // Ticking the box sends the PUT whose answer is held, so p2 stays in its saving state for
        // as long as the check and the picture need. The list below therefore asks for the saving
        // mark of p2 and not for its box.
        kit::click(kit::byKey<QCheckBox>(&page, QStringLiteral("store-product-available-p2"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return page.isSaving(QStringLiteral("p2")); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"store-products-page", "store-products-search", "store-products-scroll", "store-product-p1",
                                                      "store-product-p2", "store-product-p3", "store-product-available-p1",
                                                      "store-product-saving-p2"}));
        shot(&page, QStringLiteral("products"));
        // Lets the answer go and waits for the save to finish while the page still exists.
        productSave.release();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isSaving(QStringLiteral("p2")); }));
    }
    // Serves both dialogs in turn. The first must have disappeared before the second opens, so
    // that each picture shows a single one.
    QWidget host;
    host.resize(1000, 900);
    host.show();
    launch(&host, openStoreClosuresDialog(&host, GestionService(), store));
    StoreClosuresDialog* closures = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (closures = host.findChild<StoreClosuresDialog*>()) && !closures->isBusy(); }));
    // Counted from today, so the chosen start lies ahead whenever the test runs. The date in the
    // picture changes from day to day.
    closures->_chooseStart(QDate::currentDate().addDays(2));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"store-closures", "store-closure-1", "store-closure-2", "store-closure-remove-1",
                                                  "store-closure-start", "store-closure-end", "store-closure-reason", "store-closure-add",
                                                  "store-closures-close"}));
    shot(&host, QStringLiteral("closures"));
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-closures-close"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !host.findChild<StoreClosuresDialog*>(); }));
    launch(&host, openStoreUsersDialog(&host, GestionService(), store));
    StoreUsersDialog* users = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (users = host.findChild<StoreUsersDialog*>()) && !users->isBusy(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"store-users", "store-user-k1", "store-user-remove-k1", "store-users-candidate",
                                                  "store-users-attach", "store-users-close"}));
    shot(&host, QStringLiteral("users"));
    kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-users-close"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !host.findChild<StoreUsersDialog*>(); }));
}

// Runs both tests once in light and once in dark.
INSTANTIATE_TEST_SUITE_P(Schemes, StoreScreenshots, ::testing::Values(false, true));
