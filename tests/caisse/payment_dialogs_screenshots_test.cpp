/*
 * Runs five payment dialogs one after the other over the same CaisseApp and saves a picture of
 * each in both schemes. SetUp registers the replies; the test then starts a dialog's coroutine,
 * brings it by clicks or typing to the state worth a picture, checks its parts, saves the shot and
 * leaves through one of its buttons. Each coroutine is awaited before the next dialog opens,
 * because the text lookups search the whole app and labels such as Fermer and Annuler come back in
 * several dialogs.
 */
#include "caisse/caisse_app.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_payment_sheet.h"
#include "caisse/features/sales/presentation/payment/pending_sales_sheet.h"
#include "caisse/features/sales/presentation/payment/terminal_payment_sheet.h"
#include "caisse/features/sales/presentation/complete/ticket_invoice_sheet.h"
#include "caisse/features/sales/presentation/payment/unattached_payments_sheet.h"
#include "caisse_app_kit.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The card-terminal, gift card, unattached payments, pending sales and
// ticket invoice dialogs in both schemes, written as PNG files for a look by eye.
namespace {

// Writes to the caisse folder under TISKREL_ARTIFACTS when that variable is set, else to a folder
// under the temporary one. Gives false when the grab is empty or the file can't be written.
bool savePaymentShot(QWidget* widget, const QString& name)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    // save() does not create folders, so the path is made first; mkpath() also succeeds when it is
    // already there.
    QDir().mkpath(base);
    // Settling comes before grab(), which paints the widget as it stands at that moment.
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(base + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class PaymentDialogScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(GetParam());
        // 4590 is also the amount the test asks for, so the dialog is shown a payment accepted in
        // full.
        backend.on("POST", "/api/v1/terminal/terminal-payments", 201, R"({"data":{"state":"completed","message":"Paiement accepté.","amount_minor":4590}})");
        // The star stands for the code typed later. The card holds 2500 against the 4590 to pay,
        // so the picture is of a card that covers only a part.
        backend.on("GET", "/api/v1/terminal/gift-cards/*", 200,
                   R"({"data":{"code":"MM-CADEAU-25","integration_uuid":"i","status":"active","kind":"gift_card","provider_label":"Carte cadeau maison","shop_name":"Atelier","balance_minor":2500,"valid_until":"2027-12-31"}})");
        backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200,
                   R"({"data":[{"id":"tp-1","amount_minor":42000,"completed_at":"2026-01-15T09:12:00Z"},{"id":"tp-2","amount_minor":1250,"completed_at":"2026-01-15T10:02:00Z"}]})");
        backend.on("GET", "/api/v1/terminal/sales/pending", 200,
                   R"({"data":[{"sale_uuid":"a","created_at":"2026-01-15T10:42:00Z"},{"sale_uuid":"b","created_at":"2026-01-15T11:05:00Z"}]})");
        // Sale a alone has a reply of its own, since it is the one the test replays.
        backend.on("GET", "/api/v1/terminal/sales/a", 200, R"({"data":{"sale_uuid":"a","state":"completed","response":{"document_number":"T-2026-0040"}}})");
        backend.on("GET", "/api/v1/terminal/sales/lookup", 200,
                   R"({"data":{"sale_uuid":"s","state":"completed","response":{"document_number":"T-2026-0001","created_at":"2026-01-15T08:05:00Z","totals":{"total_minor":4550}}}})");
    }
    // Light is put back, as the theme outlives the fixture.
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(PaymentDialogScreenshots, Dialogs)
{
    CaisseApp app;
    app.resize(1100, 760);
    app.show();
    CaisseApi& api = app.providers()->api();

    QCoro::Task<std::optional<TerminalPaymentOutcome>> paying = openTerminalPaymentSheet(&app, api, 4590, QStringLiteral("q"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Continuer") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"terminal-payment-dialog", "terminal-payment-amount", "terminal-payment-continue"}));
    EXPECT_TRUE(savePaymentShot(&app, "terminal-payment-" + scheme()));
    kit::click(kit::byText(&app, "Continuer"));
    kit::await(std::move(paying));

    QCoro::Task<std::optional<GiftCardPayment>> gift = openGiftCardPaymentSheet(&app, api, 4590);
    // The wait makes sure of a line edit under this key; the next line uses the pointer without a
    // check.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&app, "gift-card-code", true) != nullptr; }));
    kit::byKey<QLineEdit>(&app, "gift-card-code")->setText("MM-CADEAU-25");
    kit::click(kit::byText(&app, "Vérifier le code"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&app, "gift-card-debit", true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"gift-card-payment-dialog", "gift-card-line", "gift-card-amount", "gift-card-debit"}));
    EXPECT_TRUE(savePaymentShot(&app, "gift-card-payment-" + scheme()));
    // No redeem reply is registered, so the dialog is left by Annuler and not by a debit.
    kit::click(kit::byText(&app, "Annuler"));
    kit::await(std::move(gift));

    QCoro::Task<std::optional<SaleResult>> unattached = unattachedPaymentsSheet(&app, api);
    // 42000 minor units show as 420,00 €, with a no-break space before the sign.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "420,00\u00A0€") != nullptr; }));
    // Rows are keyed by position, 0 and 1, not by the ids tp-1 and tp-2.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"unattached-payments-dialog", "unattached-finish-0", "unattached-finish-1"}));
    EXPECT_TRUE(savePaymentShot(&app, "unattached-payments-" + scheme()));
    kit::click(kit::byText(&app, "Fermer"));
    kit::await(std::move(unattached));

    QCoro::Task<void> pending = pendingSalesSheet(&app, api);
    // Sale a is replayed before the shot, so the picture holds both states: a confirmed with its
    // ticket number, and b still to replay under index 1.
    QWidget* replay = kit::waitForControl(&app, "pending-replay-0");
    ASSERT_NE(replay, nullptr);
    kit::click(replay);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Ticket T-2026-0040 confirmé") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"pending-sales-dialog", "pending-replay-1", "pending-refresh"}));
    EXPECT_TRUE(savePaymentShot(&app, "pending-sales-" + scheme()));
    kit::click(kit::byText(&app, "Fermer"));
    kit::await(std::move(pending));

    QCoro::Task<void> invoice = openTicketInvoiceSheet(&app, api);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(&app, "ticket-invoice-number", true) != nullptr; }));
    kit::byKey<QLineEdit>(&app, "ticket-invoice-number")->setText("T-2026-0001");
    kit::click(kit::byKey<QWidget>(&app, "ticket-invoice-search"));
    // This text shows that the ticket was found and a client is now asked for; the shot is taken
    // before one is chosen.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&app, "Aucun client choisi") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&app, {"ticket-invoice-dialog", "ticket-invoice-number", "ticket-invoice-choose", "ticket-invoice-issue"}));
    EXPECT_TRUE(savePaymentShot(&app, "ticket-invoice-" + scheme()));
    kit::click(kit::byText(&app, "Annuler"));
    kit::await(std::move(invoice));
}

// The suffix is dark or light in place of the plain index that gtest would use.
INSTANTIATE_TEST_SUITE_P(Schemes, PaymentDialogScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
