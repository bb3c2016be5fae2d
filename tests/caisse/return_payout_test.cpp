/*
 * Stores a finished cash-machine payout for a return, then opens that return's outcome and checks
 * that the stored result is shown. The providers are built with a scripted gateway behind a real
 * local cash machine, so whatever would reach the hardware is recorded in a list of calls. Two
 * cases share those providers and differ by return uuid: one paid in full, one paid short.
 */
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/returns/presentation/return_sheet.h"
#include "caisse_app_kit.h"
#include "cash_machine_kit.h"

#include <gtest/gtest.h>

// The cash-machine part of a refund is paid out at most once per return:
// a payout already completed for the return uuid gives its result again and
// opens no cash-machine dialog.
namespace {

class ReturnPayoutTest : public caisse_kit::CaisseScreenTest {};

TEST_F(ReturnPayoutTest, AStoredCompletedPayoutIsShownWithoutPayingAgain)
{
    // The cash machine owns the gateway; this pointer only looks at it. The calls are therefore
    // read before the providers are disposed of.
    cash_kit::ScriptedGateway* gateway = nullptr;
    caisseOverridesStandIn()->cashMachine = [&gateway](const CashMachineSettings&, std::shared_ptr<CashdroHttpClient>, AppDatabase& database) {
        auto owned = std::make_unique<cash_kit::ScriptedGateway>();
        gateway = owned.get();
        return std::make_unique<LocalCashMachine>(std::move(owned), database);
    };
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    CashdroConfig config;
    config.host = QStringLiteral("10.0.0.5");
    config.username = QStringLiteral("caisse");
    config.password = QStringLiteral("secret");
    // The settings and the station are set before the machine is first asked for. The station's
    // scope is the one the stored payouts carry.
    providers->cashMachineSettings().applyRemote(config, std::nullopt);
    providers->cashStation().setState(CashStation{"scope", "Marie", "t-1"});
    // Asking for the machine runs the factory above, which fills in the gateway pointer.
    ASSERT_NE(providers->cashMachine(), nullptr);

    // Money that left the machine is negative. Of the 250 cents due, -250 settles the return,
    // while -200 leaves 0,50 € for the seller to give from the drawer.
    const struct {
        qint64 outMinor;
        const char* message;
    } cases[] = {{-250, "Rendu au client par le monnayeur : 2,50\u00A0€."},
                 {-200, "Le monnayeur a rendu 2,00\u00A0€ : il manque 0,50\u00A0€. Donne-les au client depuis le tiroir et enregistre un retrait de tiroir."}};
    int index = 0;
    for (const auto& c : cases) {
        const QString returnUuid = QStringLiteral("r-%1").arg(++index);
        CashTransaction paid;
        paid.aliasId = QStringLiteral("alias-%1").arg(index);
        paid.kind = CashOperationKind::payout;
        paid.scope = QStringLiteral("scope");
        // A payout is filed under the return's uuid, in the field a payment uses for its sale.
        // Each case has its own, so the second cannot find the first one's result.
        paid.saleUuid = returnUuid;
        paid.amountMinor = 250;
        paid.state = CashOperationState::completed;
        paid.totalOutMinor = c.outMinor;
        // Saved before the outcome opens, because the dialog looks for an earlier payout when it
        // deals with the cash part.
        kit::await(providers->database().saveCashTransaction(paid));

        CaisseProviderScope window(providers);
        window.resize(800, 600);
        window.show();
        ReturnOutcome outcome;
        outcome.returnUuid = returnUuid;
        outcome.state = QStringLiteral("completed");
        outcome.refundedMinor = 250;
        outcome.cashMachineMinor = 250;
        ReturnVoucherPrint print = [](ReturnOutcome, QString) -> QCoro::Task<void> { co_return; };
        auto done = std::make_shared<kit::detail::AwaitState<void>>();
        QCoro::Task<void> running = kit::detail::drive<void>(showReturnOutcome(&window, outcome, print, QStringLiteral("Parc")), done);
        QWidget* dialog = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = window.window()->findChild<QWidget*>(QStringLiteral("caisse-return-outcome"))) && dialog->isVisible(); }));
        EXPECT_NE(kit::byText(dialog, QString::fromUtf8(c.message)), nullptr) << c.message;
        // Even the short payout offers no retry, which could pay the client twice.
        EXPECT_EQ(kit::byText(dialog, "Réessayer au monnayeur"), nullptr);
        kit::click(kit::byText(dialog, "Fermer"));
        ASSERT_TRUE(kit::waitUntil([&] { return done->done; }));
    }
    ASSERT_NE(gateway, nullptr);
    // No operation was started on the gateway in either case.
    EXPECT_TRUE(gateway->calls.filter(QStringLiteral("start")).isEmpty()) << gateway->calls.join(",").toStdString();
    kit::await(providers->dispose());
}

} // namespace
