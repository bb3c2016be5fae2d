/*
 * Drives the voucher page against a fake HTTP backend and saves what it draws. The fixture applies
 * the colour scheme, points the configuration at the fake server and registers canned answers. A
 * test then shows a page, waits until its list holds the two canned rows, and has shot() grab and
 * save it. The checks cover the flow, the named widgets and the saving of the file; the pictures
 * are compared with no reference.
 */
#include "clients/vouchers_page.h"
#include "clients/widgets/voucher_create_dialog.h"
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

// Renders both registers and every step of the creation dialog, light and
// dark, to PNG files for a look by eye: under $TISKREL_ARTIFACTS/clients when
// set, else the temporary folder.
namespace {

// An unset and an empty variable count alike. The folder is made here because saving a pixmap
// creates no missing directory; if mkpath fails, the save in shot() reports it.
QString voucherShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    QDir().mkpath(base);
    return base;
}

// Amounts come both as numbers and as text (50 and "20.00", "35.50" and 20), so both forms reach
// the page. The first card has a long description to lay out, the second has neither description
// nor end date.
const char* kShotGiftCards = R"({"data":[
  {"code":"CARTE-7Q2K-91LM","customer_name":"Café du Marché","provider_label":"Tiskrel","shop_name":"Tiskrel","valid_until":"2027-06-30",
   "description":"Cadeau de fin d’année pour toute l’équipe du café, à utiliser en boutique ou en ligne avant l’été prochain, sans minimum d’achat.",
   "balance":"35.50","amount":50,"integration_uuid":"tiskrel"},
  {"code":"GC-PLACE-2026-004","customer_name":"Claire Lambert","provider_label":"PrestaShop","shop_name":"Boutique de la Place",
   "balance":20,"amount":"20.00","integration_uuid":"shop-1"}],
  "meta":{"current_page":1,"last_page":1,"total":2}})";

// One code is a percentage (amount 0, reduction 10), the other a fixed amount of 5 with no
// customer and no end date.
const char* kShotPromoCodes = R"({"data":[
  {"code":"PROMO-BIENVENUE","customer_name":"Hôtel Les Tilleuls","provider_label":"Tiskrel","valid_until":"2026-12-31",
   "description":"Première commande","amount":0,"reduction_percent":10},
  {"code":"PLACE-5EUR","provider_label":"PrestaShop","shop_name":"Boutique de la Place","amount":5}],
  "meta":{"current_page":1,"last_page":1,"total":2}})";

// The parameter is the scheme, true for dark. It ends each file name, so the second run does not
// overwrite the pictures of the first.
class VoucherScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // The base URL ends in /g, which is why the routes below start with it.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // Both registers ask the same path; only the "kind" query value tells them apart.
        backend.on("GET", "/g/vouchers", [](const RecordedRequest& request) {
            return FakeResponse::json(200, request.queryValue(QStringLiteral("kind")) == u"gift_card" ? kShotGiftCards : kShotPromoCodes);
        });
        backend.on("GET", "/g/clients/search", 200,
                   R"({"data":[{"id":2,"uuid":"c-2","display_name":"Café du Marché","email":"contact@cafedumarche.example.test","phone_mobile":"+32 470 12 34 02"},
                               {"id":4,"uuid":"c-4","display_name":"Hôtel Les Tilleuls","email":"reception@tilleuls.example.test"}]})");
        backend.on("GET", "/g/clients/c-2/gift-card-shops", 200,
                   R"({"data":[{"value":"shop-1","provider":"prestashop","name":"Boutique de la Place"},{"value":"tiskrel","provider":"tiskrel","name":"Tiskrel"}]})");
        backend.on("POST", "/g/clients/c-2/gift-cards", 200, R"({"data":{"code":"CARTE-X4D9-22PQ","invoice_number":"FB-2026-0007","provider":"tiskrel"}})");
    }
    void TearDown() override
    {
        AppConfig::unload();
        // Puts the light theme back, so that a dark run does not leave its scheme to the tests
        // after it.
        TiskrelTheme::apply(false);
    }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(voucherShotsFolder() + QStringLiteral("/vouchers-%1-%2.png").arg(name, scheme())));
    }

    // Declared before the session, so it is built first and destroyed last.
    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_P(VoucherScreenshots, BothRegisters)
{
    for (const bool gift : {true, false}) {
        // The widths lie on either side of the 600 that picks the name below: 1100 gives
        // vouchers-gift-wide-dark.png, 560 gives vouchers-gift-narrow-dark.png.
        for (const int width : {1100, 560}) {
            VouchersPage page(gift);
            page.resize(width, 760);
            page.show();
            ASSERT_TRUE(kit::waitUntil([&] { return page.list()->model()->rowCount() == 2 && !page.list()->isLoading(); }));
            kit::settle(5);
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"voucher-filter-apply", "voucher-create-button"}));
            shot(&page, QStringLiteral("%1-%2").arg(gift ? QStringLiteral("gift") : QStringLiteral("promo"),
                                                    width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow")));
        }
    }
}

TEST_P(VoucherScreenshots, EveryStepOfTheDialog)
{
    VouchersPage page(true);
    page.resize(1100, 820);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !page.list()->isLoading() && page.list()->model()->rowCount() == 2; }));
    kit::click(kit::byKey<QPushButton>(&page, QStringLiteral("voucher-create-button"), true));
    VoucherCreateDialog* dialog = nullptr;
    // The lookup is repeated inside the wait because the dialog may not exist yet just after the
    // click. The assignment keeps the pointer for the steps below.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = page.findChild<VoucherCreateDialog*>()) && dialog->isVisible(); }));
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("voucher-client-search"), true), QStringLiteral("ca"));
    // The fake search returns the same two clients whatever is typed.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->results().size() == 2; }));
    shot(&page, QStringLiteral("dialog-client"));
    kit::settle();
    kit::click(kit::byKey(dialog, QStringLiteral("voucher-client-2"), true));
    // No shop is clicked: the dialog is expected to select one of the two by itself.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->selectedSource().has_value(); }));
    shot(&page, QStringLiteral("dialog-source"));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("voucher-continue"), true));
    kit::typeText(kit::byKey<QLineEdit>(dialog, QStringLiteral("voucher-amount"), true), QStringLiteral("50"));
    shot(&page, QStringLiteral("dialog-amount"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(dialog, {"voucher-amount", "voucher-validity", "voucher-summary", "voucher-submit", "voucher-back"}));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("voucher-submit"), true));
    // Holds a value once the creation has been answered, so the next picture shows the success
    // step.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->created().has_value(); }));
    shot(&page, QStringLiteral("dialog-success"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(dialog, {"voucher-created-code", "voucher-copy-code", "voucher-finish", "voucher-create-another"}));
    kit::click(kit::byKey<QPushButton>(dialog, QStringLiteral("voucher-finish"), true));
    // The page hears of the creation before it goes.
    ASSERT_TRUE(kit::waitUntil([&] { return page.reloadCounter() == 1; }));
    kit::settle(5);
}

INSTANTIATE_TEST_SUITE_P(Schemes, VoucherScreenshots, ::testing::Values(false, true));
