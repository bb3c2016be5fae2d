/*
 * Drives the caisse administration screens against a fake backend and writes a picture of each
 * one, once per colour scheme. The fixture first applies the scheme, points the configuration at
 * the fake server and registers canned JSON answers, so the widgets a test body builds afterwards
 * find their data. Each body then follows the same path: put the widget in a shown frame, wait
 * until its data has arrived, check that the named widgets are drawn, and save the image. The
 * dialog tests also press cancel and await the task's result. Scheme and configuration outlive a
 * test, so they are put back after each one.
 */
#include "caisse/caisse_admin_page.h"
#include "caisse/caisse_admin_pages.h"
#include "caisse/caisse_settings_panels.h"
#include "caisse/store_caisse_settings.h"
#include "caisse/store_payments.h"
#include "core/config/app_config.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/settings_kit/settings_form.h"
#include "settings/settings_hubs.h"
#include "core/settings_kit/settings_list_card.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Renders the back-office sections, the stores' page and the page of the
// module in both schemes to PNG files for a look by eye: under
// $TISKREL_ARTIFACTS when set, else a temporary folder.
namespace {

// An empty variable counts as unset. With TISKREL_ARTIFACTS=/tmp/out the images go to
// /tmp/out/caisse_admin. The result of mkpath is not looked at here: when the folder cannot be
// made, writing the image fails and save() returns false.
QString caisseAdminShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-admin-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse_admin");
    QDir().mkpath(base);
    return base;
}

// The bool parameter is the scheme, true for dark. It reaches the theme in SetUp and the file
// names through name(), so a test body needs no branch of its own.
class CaisseAdminScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // The base URL ends in /gestion, which is why the routes registered below carry that
        // prefix.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/gestion\n").arg(backend.baseUrl()));
        backend.on("GET", "/gestion/caisse/tills", 200, R"({"data":[{"id":1,"name":"Caisse 1","store_name":"Boutique Centre","active":true},
            {"id":2,"name":"Caisse 2","store_name":"Marché de la gare","active":false}]})");
        // One seller for each state of the progress display: no target at all, part of the way
        // (337550 of 500000 is 67.51 %) and beyond the target (270000 of 200000 is 135 %).
        backend.on("GET", "/gestion/caisse/objectives", 200, R"({"data":{"sellers":[
            {"name":"Léa Martin","keycloak_id":"k-1","target_minor":null,"achieved_minor":0,"progress":null},
            {"name":"Tom Peeters","keycloak_id":"k-2","target_minor":500000,"achieved_minor":337550,"progress":67.51},
            {"name":"Nina Dubois","keycloak_id":"k-3","target_minor":200000,"achieved_minor":270000,"progress":135}]}})");
        // One entry without an error and one with, so both forms of the row end up in the picture.
        backend.on("GET", "/gestion/caisse/stock-outbox", 200, R"({"data":[
            {"id":9,"document_number":"T-2026-0042","line_count":3,"attempts":2,"last_error":null},
            {"id":10,"document_number":"T-2026-0045","line_count":1,"attempts":5,"last_error":"Dépôt introuvable"}]})");
        backend.on("GET", "/gestion/caisse/stores", 200, R"({"data":[{"id":"s-1","name":"Boutique Centre"},{"id":"s-2","name":"Marché de la gare"}]})");
        // The stored choice is method 7, which the list marks as inactive, so the form has to cope
        // with a selection that is no longer on offer. The printer and quick_order groups come
        // from effective_settings alone.
        backend.on("GET", "/gestion/caisse/settings", 200, R"({"data":{
            "settings":{"ticket":{"auto_send_mode":"selected","auto_send_method_id":7},"display":{"price_mode":"ttc","show_reference":true}},
            "effective_settings":{"printer":{"enabled":true,"host":"192.168.1.50","port":9100,"auto_print":true},
                                  "quick_order":{"ticket_copies":1,"show_prices":true,"quantity_rules":"guide"}},
            "sending_methods":[{"id":3,"name":"SMS","channel":"sms","active":true},{"id":7,"name":"Ancien courriel","channel":"email","active":false}]}})");
        // The store's own values differ from the inherited ones: paper 58 against 80, printer off
        // against on. Groups or keys missing from "settings", such as the host, exist just on the
        // inherited side. Delivery points and date shortcuts each come once complete and once with
        // a label alone.
        backend.on("GET", "/gestion/caisse/stores/s-1/settings", 200, R"({"data":{
            "settings":{"printer":{"paper_mm":58,"enabled":false},"quick_order":{"delivery_points":[
                {"label":"Marché du samedi","address":"Place du Jeu de Balle, 1000 Bruxelles"},{"label":"Gare"}]}},
            "inherited_settings":{"printer":{"enabled":true,"host":"192.168.1.50","port":9100,"paper_mm":80,"auto_print":true},
                                  "ticket":{"auto_send_mode":"selected","auto_send_method_id":7},
                                  "quick_order":{"date_shortcuts":[{"label":"Noël","date":"2026-12-25"},{"label":"Braderie"}]}},
            "sending_methods":[{"id":3,"name":"SMS","channel":"sms","active":true}]}})");
    }
    // Answers needed by the payment and promotion panels of the hub; call it before the hub is
    // built. The data mixes shapes on purpose of coverage: the account id appears as text "12" and
    // as number 12, the second account has no label, and the second terminal has an external id in
    // place of a name.
    void panelRoutes()
    {
        backend.on("GET", "/gestion/caisse/payment-providers", 200, R"({"data":{"providers":["mollie","sumup","fake"],
            "accounts":[{"id":12,"provider":"mollie","label":"Mollie boutique","mode":"live","status":"active"},
                        {"id":13,"provider":"sumup","mode":"sandbox","status":"disabled"}],
            "terminals":[{"id":1,"provider_account_id":"12","name":"Comptoir","status":"en ligne","enabled":true},
                         {"id":2,"provider_account_id":12,"external_id":"tml_8Hq2","enabled":false}]}})");
        backend.on("GET", "/gestion/caisse/promotions", 200, R"({"data":[
            {"id":1,"name":"Croissants du matin","label":"6e offert","type":"quantity_offer","active":true,"stores":[{"id":1},{"id":3}]},
            {"id":2,"name":"Noël","type":"percent_offer","percent":10,"active":false,"starts_at":"2026-12-01","ends_at":"2026-12-24"}]})");
    }
    // Theme and configuration are set through static calls, so without this reset a later test in
    // the same process would inherit the dark scheme or the address of a fake server that is gone.
    // The fixture's windows still exist at this point, as members are destroyed after TearDown.
    void TearDown() override
    {
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }
    // The suffix keeps the two runs apart: "stock-outbox" becomes "stock-outbox-light" or
    // "stock-outbox-dark". Without it the second run would overwrite the images of the first.
    QString name(const char* what) const
    {
        return QString::fromLatin1(what) + (GetParam() ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
    // Takes over the widget: adding it to the layout makes the frame its parent, and the frame
    // belongs to windows. Callers therefore create widgets with a bare new and must not delete
    // them; the returned pointer is valid until the fixture is destroyed. The zero margins let the
    // widget fill the given size.
    QWidget* framed(QWidget* widget, int width, int height)
    {
        auto* frame = new QWidget();
        windows.emplace_back(frame);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(widget);
        frame->resize(width, height);
        frame->show();
        return frame;
    }
    // Returns false both for an empty grab and for a failed write, so the EXPECT around it also
    // catches a missing or read-only folder. An existing image of the same name is replaced.
    bool save(QWidget* widget, const QString& file)
    {
        kit::settle(5);
        const QPixmap shot = widget->grab();
        return !shot.isNull() && shot.save(caisseAdminShotsFolder() + QLatin1Char('/') + file + QStringLiteral(".png"));
    }
    // Polled by the wait loops. It answers true as soon as no known loading widget below root
    // reports loading, which includes a root that holds none of them yet. Callers whose content
    // appears later must test for that content first.
    static bool loaded(QWidget* root)
    {
        for (SettingsListCard* card : root->findChildren<SettingsListCard*>())
            if (card->isLoading())
                return false;
        for (SettingsForm* form : root->findChildren<SettingsForm*>())
            if (form->isLoading())
                return false;
        for (QuickOrderListSettings* card : root->findChildren<QuickOrderListSettings*>())
            if (card->isLoading())
                return false;
        // findChildren searches descendants and leaves out root itself, so a payment panel that is
        // the hub's content has to be tested directly.
        if (auto* accounts = qobject_cast<PaymentAccountsPanel*>(root); accounts && accounts->isLoading())
            return false;
        return true;
    }

    // Members are destroyed in reverse order: the windows go first, while the backend and the
    // session they may still use are alive. Keep windows last.
    TestSession session;
    FakeBackend backend;
    std::vector<std::unique_ptr<QWidget>> windows;
};

} // namespace

TEST_P(CaisseAdminScreenshots, SalesHubSections)
{
    // Registration and routes come before the hub, so that its pages and their answers are in
    // place when a section is selected.
    registerCaisseAdminPages();
    panelRoutes();
    auto* hub = new SettingsModuleHub(SettingsHub::ventes);
    QWidget* frame = framed(hub, 1280, 860);
    // Each row gives the index handed to _select, the image name and the widget keys expected in
    // that section. Indexes 1 to 4 are not visited. Inserting a section in the hub shifts these
    // numbers.
    const std::tuple<int, const char*, QStringList> sections[] = {
        {0, "hub-caisse-settings", {"settings-form-title"}},
        {5, "hub-store-list", {"store-caisse-settings-list", "store-settings-s-1", "store-settings-s-2"}},
        {6, "hub-tills", {"settings-list-card", "caisse-till-row"}},
        {7, "hub-payment-accounts", {"payment-accounts-panel", "payment-accounts-add", "payment-account-12", "payment-account-13", "payment-terminal-1"}},
        {8, "hub-objectives", {"settings-list-card", "caisse-objective-row", "caisse-objective-edit", "caisse-objective-bar"}},
        {9, "hub-promotions", {"promotions-panel", "promotion-row-1", "promotion-row-2", "promotion-toggle"}}};
    for (const auto& [index, file, keys] : sections) {
        hub->_select(index);
        // The content pointer is tested before loaded() searches below it. A timeout ends the
        // whole test through ASSERT, so later sections are not drawn, whereas a failed drawing
        // check lets the loop go on.
        ASSERT_TRUE(kit::waitUntil([&] { return hub->content() && loaded(hub->content()); })) << file;
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(frame, QStringList{"settings-sidebar", "settings-sidebar-list"} + keys)) << file;
        EXPECT_TRUE(save(frame, name(file)));
    }
}

TEST_P(CaisseAdminScreenshots, StorePageAndModulePage)
{
    auto* store = new StoreCaisseSettingsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Boutique Centre"));
    QWidget* storeFrame = framed(store, 1100, 1500);
    // Without the form() test the wait could end too early, since loaded() is also true for a page
    // that has no form yet.
    ASSERT_TRUE(kit::waitUntil([&] { return store->form() && loaded(store); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(storeFrame, {"store-caisse-settings-page", "store-caisse-settings-form", "delivery-points-settings",
                                                       "delivery-point-row", "delivery-point-add", "date-shortcuts-settings", "date-shortcut-row",
                                                       "settings-form-save"}));
    EXPECT_TRUE(save(storeFrame, name("store-settings")));

    auto* page = new CaisseAdminPage(CaisseSection::stockOutbox);
    QWidget* pageFrame = framed(page, 1000, 520);
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(page); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(pageFrame, {"caisse-admin-page", "caisse-outbox-row", "caisse-outbox-title", "caisse-outbox-line",
                                                      "caisse-outbox-retry"}));
    EXPECT_TRUE(save(pageFrame, name("stock-outbox")));
}

TEST_P(CaisseAdminScreenshots, PromotionDialog)
{
    const Json options = json::parse(R"({"types":{"percent_offer":"Remise en %","threshold_percent":"Remise dès un seuil",
        "quantity_offer":"X achetés, Y offerts","basket_amount_off":"Remise sur le panier"},
        "stackings":{"best":"La meilleure","stack":"Cumulable"},
        "stores":[{"id":1,"name":"Boulangerie de la Place"},{"id":3,"name":"Kiosque de la gare"},{"id":4,"name":"Stand du marché"}]})");
    const QList<Json> categories{json::parse(R"({"id":3,"name":"Pains"})"), json::parse(R"({"id":8,"name":"Viennoiseries"})"),
                                 json::parse(R"({"id":9,"name":"Pâtisseries"})")};
    auto* host = new QWidget();
    QWidget* frame = framed(host, 900, 1000);
    // The options and categories are captured by value, so the builder stays usable after being
    // moved into the dialog call.
    std::function<QWidget*(FocusRoute*)> builder = [options, categories](FocusRoute*) -> QWidget* {
        // The ids match the lists above: store 1 is "Boulangerie de la Place" and category 8 is
        // "Viennoiseries". The percent is text here, unlike the number in the promotions route.
        auto* body = new _PromotionDialog(nullptr, options, categories, json::parse(R"({"id":2,"name":"Matin","label":"Petit-déjeuner",
            "type":"threshold_percent","percent":"10","min_qty":3,"starts_at":"2026-12-01","stores":[{"id":1}],
            "items":[{"item_type":"category","item_value":8}]})"));
        return new FocusDialog(body->title(), body, body->actions(), 620);
    };
    // The task starts running at once and stays pending while the dialog is open. It is kept in a
    // variable so that the checks can run in between and the result be awaited after the click.
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), host, false);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(frame, QStringLiteral("promotion-dialog"), true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(frame, {"focus-panel-title", "focus-dialog-scroll", "promotion-name", "promotion-type",
                                                  "promotion-cancel", "promotion-save"}));
    EXPECT_TRUE(save(frame, name("promotion-dialog")));
    kit::click(kit::byKey(frame, QStringLiteral("promotion-cancel"), true));
    // Cancelling must yield an optional that holds false; an empty optional does not compare equal
    // to false and would fail here.
    EXPECT_EQ(kit::await(std::move(showing)), false);
}

TEST_P(CaisseAdminScreenshots, StorePaymentsAndCashMachineDialog)
{
    // Terminal 7 is tied to a till and terminal 8 to none, with an empty model. The till refers to
    // its terminal as text "7" while the terminal's own id is a number.
    backend.on("GET", "/gestion/caisse/stores/s-1/payments", 200, R"({"data":{
        "methods":{"choices":["cash","card","bancontact","gift_card"],"own":["cash","card"],"inherited":["cash","bancontact"]},
        "tills":[{"id":"t-1","name":"Caisse 1","active":true,"methods":["cash","card"],"payment_terminal_id":"7","cash_machine_id":"m-1"},
                 {"id":"t-2","name":"Caisse 2","active":false,"methods":["cash"],"payment_terminal_id":null,"cash_machine_id":null}],
        "terminals":[{"id":7,"name":"Comptoir","model":"Tap to Pay","till":"Caisse 1","enabled":true},
                     {"id":8,"name":"Terrasse","model":"","till":null,"enabled":false}],
        "available_terminals":[{"id":9,"name":"Mobile"}],
        "cash_machines":[{"id":"m-1","name":"CashDro avant","host":"192.168.1.40","enabled":true,"tills":["Caisse 1"]}]}})");
    auto* page = new StorePaymentsPage(nullptr, QStringLiteral("s-1"), QStringLiteral("Boutique Centre"));
    QWidget* pageFrame = framed(page, 1000, 1100);
    ASSERT_TRUE(kit::waitUntil([&] { return page->data().has_value(); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(pageFrame, {"store-payments-page", "store-methods-own", "store-method-cash", "store-methods-save",
                                                      "store-terminal-7", "store-terminal-add", "store-cashdro-m-1", "store-cashdro-add"}));
    EXPECT_TRUE(save(pageFrame, name("store-payments")));

    // The dialog as the page opens it, over the page.
    QCoro::Task<std::optional<_MachineResult>> asking = askCashMachine(page, json::parse(R"({"id":"m-1","name":"CashDro avant",
        "host":"192.168.1.40","port":8080,"use_https":true,"username":"admin","pos_id":"POS1","timeout_seconds":6,
        "allow_manual_cash":true,"enabled":true,"tills":[]})"), {});
    _CashMachineDialog* dialog = nullptr;
    // The predicate stores what it finds in dialog, and a non-null pointer ends the wait.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<_CashMachineDialog>(pageFrame, QStringLiteral("cashdro-dialog"), true)); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(pageFrame, {"cashdro-dialog-frame", "focus-panel-title", "focus-dialog-scroll", "cashdro-name",
                                                      "cashdro-cancel", "cashdro-save"}));
    EXPECT_TRUE(save(pageFrame, name("cash-machine-dialog")));
    kit::click(kit::byKey(pageFrame, QStringLiteral("cashdro-cancel"), true));
    // Here cancelling gives an empty optional, where the promotion dialog gives false.
    EXPECT_EQ(kit::await(std::move(asking)), std::nullopt);
}

// Runs each of the four tests in light and in dark, which makes eleven images per scheme.
INSTANTIATE_TEST_SUITE_P(Schemes, CaisseAdminScreenshots, ::testing::Values(false, true));
