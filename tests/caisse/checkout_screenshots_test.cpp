/*
 * Draws the checkout step and four dialogs over it, checks that the named widgets are well laid
 * out and saves a picture of each. The one test runs once per colour scheme and, within it, at a
 * wide and a narrow width; the dialogs are opened one after the other in the wide pass, each
 * closed and its task awaited before the next. The backend's answers are fixed in SetUp, so the
 * texts the test waits for can be traced to them. A full run writes six pictures per scheme.
 */
#include "caisse/caisse_app.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/checkout/checkout_screen.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/features/sales/presentation/sale/sales_info_dialogs.h"
#include "caisse_app_kit.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// The checkout step (wide and narrow) and the client, promotions and
// day's-sales dialogs in both schemes, written as PNG files for a look by eye.
namespace {

// Returns false when the grab is empty or the file cannot be written, so callers must check it.
// The folder comes from an environment variable when that is set, else from the temp directory. A
// second run writes over the first, as a name such as client-form-dark holds only the subject and
// the scheme.
bool saveCheckoutShot(QWidget* widget, const QString& name)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(base + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Clicks the button with that text once it shows, enabled, as its new self
// (the cards are drawn again after each answer).
void clickText(QWidget* root, const char* text)
{
    QWidget* found = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // Deleted widgets are cleared away first; otherwise a button already replaced could still
        // be found by its text.
        kit::dropDeleted();
        found = kit::byText(root, QString::fromUtf8(text));
        return found && found->isEnabled();
    })) << text;
    kit::click(found);
}

class CheckoutScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        backend.on("GET", "/api/v1/terminal/tax-rules", 200,
                   R"({"data":[{"uuid":"r-6","name":"Taux réduit","rate":6},{"uuid":"r-21","name":"Taux normal","rate":21}]})");
        // The amounts add up in cents: 1321 less 60 of promotion plus 79 of tax is 1340. Any
        // basket gets this same answer.
        backend.on("POST", "/api/v1/terminal/sales/quote", 200,
                   R"({"data":{"quote_uuid":"q1","totals":{"subtotal_minor":1321,"discount_minor":60,"tax_minor":79,"total_minor":1340,"promo_minor":60,
                       "tax_breakdown":[{"rate":6,"tax_minor":79}]},"promotions":[{"label":"Croissants : le 6e offert","discount_minor":60}]}})");
        backend.on("GET", "/api/v1/terminal/loyalty/*", 200,
                   R"({"data":{"enrolled":true,"points":120,"points_reward_threshold":200,"stamps":3,"stamps_required":10,"member_discount_percent":5}})");
        backend.on("GET", "/api/v1/terminal/clients/search", 200,
                   R"({"data":[{"id":501,"display_name":"Marie Lambert","email":"marie.lambert@example.be","phone":"0470 12 34 56"},{"id":502,"display_name":"Traiteur Janssens"}]})");
        backend.on("GET", "/api/v1/terminal/promotions/active", 200,
                   R"({"data":[{"label":"Croissants : le 6e offert","rule_summary":"1 offert pour 5","selection_summary":"Viennoiseries","ends_at":"2030-03-05T22:30:00Z"}]})");
        backend.on("GET", "/api/v1/terminal/sales/mine", 200,
                   R"({"data":{"total_minor":4550,"count":2,"average_minor":2275,"items":7,"refunds":{"count":1,"total_minor":1250},
                       "by_method":[{"method":"cash","amount_minor":3000}],"tickets":[{"document_number":"T-1","created_at":"2026-01-15T08:05:00Z","payments":[{"method":"cash"}],"total_minor":4550}]}})");
    }
    // Puts the light scheme back for whichever test runs next in this process.
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(CheckoutScreenshots, StepAndDialogs)
{
    // The record has a name and an email but no address; once an invoice is asked for, the screen
    // offers to complete it.
    const Json client = Json::parse(R"({"id":501,"display_name":"Marie Lambert","email":"marie.lambert@example.be"})");
    for (const int width : {1200, 560}) {
        CaisseApp app;
        app.resize(width, 800);
        app.show();
        auto* screen = new CheckoutScreen(app.providers()->api(), app.router(), client,
                                          Json::parse(R"([{"product_uuid":"p-1","quantity":1}])"), true,
                                          PosQuote::fromJson(Json::parse(R"({"quote_uuid":"q0"})")));
        QCoro::Task<std::any> pushed = app.router().push(QStringLiteral("/etape-client"), screen);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(screen, "Fidélité") != nullptr; }));
        clickText(screen, "Oui, facture");
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(screen, "Compléter la fiche de ce client") != nullptr; }));
        SCOPED_TRACE(width);
        // Both widths are far from the limit, 1200 above and 560 below. The narrow list leaves out
        // the client and tax widgets and looks for a column, the receipt and the payment button.
        const QStringList keys = width >= 950 ? QStringList{"sale-steps", "checkout-receipt", "checkout-client", "checkout-remove-client",
                                                            "checkout-change-client", "checkout-tax-rule", "checkout-pay"}
                                              : QStringList{"sale-steps", "checkout-column", "checkout-receipt", "checkout-pay"};
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, keys));
        EXPECT_TRUE(saveCheckoutShot(&app, QStringLiteral("checkout-%1-%2").arg(width >= 950 ? "wide" : "narrow", scheme())));
        // The dialogs are pictured on the wide window only; a second pass would write over the
        // same files, as their names carry no width.
        if (width < 950)
            continue;
        CaisseApi& api = app.providers()->api();
        // A QCoro task starts running at the call itself, so the search field can be typed in on
        // the very next line.
        QCoro::Task<std::optional<Json>> picking = openClientPickerSheet(screen, api);
        kit::typeText(kit::byKey<QWidget>(&app, "client-query"), "ma");
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Traiteur Janssens") != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"client-picker-dialog", "client-query", "client-picker-new"}));
        EXPECT_TRUE(saveCheckoutShot(&app, "client-picker-" + scheme()));
        // Any widget inside the dialog leads to its route. Closing that lets the task end, and
        // awaiting the task keeps two dialogs from being open at once.
        FocusRoute::of(kit::byKey<QWidget>(&app, "client-query"))->close();
        kit::await(std::move(picking));

        QCoro::Task<std::optional<Json>> completing = openClientFormSheet(screen, api, client);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Compléter la fiche") != nullptr; }));
        // The text fields are keyed by their labels and the other widgets by a name, so a reworded
        // label breaks this list.
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"client-form-dialog", "client-type-particulier", "client-type-entreprise", "Prénom", "Nom",
                                                     "Email (optionnel)", "Téléphone (optionnel)", "Rue", "N°", "Code postal", "Ville",
                                                     "client-form-submit"}));
        EXPECT_TRUE(saveCheckoutShot(&app, "client-form-" + scheme()));
        FocusRoute::of(kit::byText(&app, "Compléter la fiche"))->close();
        kit::await(std::move(completing));

        QCoro::Task<void> promotions = activePromotionsSheet(screen, api);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Viennoiseries", false) != nullptr || kit::byText(&app, "1 offert pour 5 · Viennoiseries") != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"promotions-dialog", "promotions-list", "sales-info-close", "promotions-refresh"}));
        EXPECT_TRUE(saveCheckoutShot(&app, "promotions-" + scheme()));
        clickText(&app, "Fermer");
        kit::await(std::move(promotions));

        QCoro::Task<void> mine = openMySalesSheet(screen, api);
        // The total of 4550 cents is shown as 45,50 €, so the wait ends once the fixed answer has
        // been drawn.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "45,50\u00A0€") != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"my-sales-dialog", "my-sales-total", "my-sales-tickets", "sales-info-close", "my-sales-refresh"}));
        EXPECT_TRUE(saveCheckoutShot(&app, "my-sales-" + scheme()));
        clickText(&app, "Fermer");
        kit::await(std::move(mine));
    }
}

// Bool gives false, then true; the generator turns them into the suffixes light and dark, which
// must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, CheckoutScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
