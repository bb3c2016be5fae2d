/*
 * Opens the cash machine dialogs in the light and dark themes, checks that their parts are drawn
 * properly and saves a picture of each. The settings sheet runs on the app's providers with a
 * replaced cash machine, while the sale and the payout use a machine and database local to the
 * test. The held sale has two uses: it keeps its picture steady, and it is the unfinished
 * operation that blocks the payout. After that the dialogs are closed in turn and their tasks
 * awaited.
 */
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/cash_machine/presentation/cash_machine_settings_sheet.h"
#include "caisse_app_kit.h"
#include "cash_machine_kit.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

// The cash machine dialogs in both schemes, written as PNG files for a look
// by eye: under $TISKREL_ARTIFACTS when set, else a temporary folder.
namespace {

// Returns false when the widget gives an empty picture or the file cannot be written. A folder
// that cannot be created shows up the same way, through the failed save.
bool saveCashShot(QWidget* widget, const QString& name)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    // Lets pending layout and painting finish, otherwise the picture could show a half-built
    // dialog.
    kit::settle(5);
    const QPixmap shot = widget->grab();
    return !shot.isNull() && shot.save(base + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The parameter is true for the dark theme and false for the light one.
class CashMachineScreenshots : public caisse_kit::CaisseScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { TiskrelTheme::apply(GetParam()); }
    // The theme is shared by the whole process, so it goes back to light for the tests that
    // follow.
    void TearDown() override { TiskrelTheme::apply(false); }
    QString scheme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
};

} // namespace

TEST_P(CashMachineScreenshots, SettingsAndOperationDialogs)
{
    // Set before the providers are made, so that the machine they build is this one. Its probe
    // throws, which gives the settings sheet a long error message to draw without any network.
    caisseOverridesStandIn()->cashMachine = [](const CashMachineSettings&, std::shared_ptr<CashdroHttpClient>, AppDatabase& database) {
        auto gateway = std::make_unique<cash_kit::ScriptedGateway>();
        gateway->onProbe = [] { throw CashMachineException(QStringLiteral("Identifiants CashDro refusés. Vérifie la configuration du poste."), -1); };
        return std::make_unique<LocalCashMachine>(std::move(gateway), database);
    };
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    CashdroConfig config;
    config.host = QStringLiteral("192.168.1.40");
    config.username = QStringLiteral("caisse");
    config.password = QStringLiteral("secret");
    // Gives the settings sheet a configured machine to show, and so a connection to test.
    providers->cashMachineSettings().applyRemote(config, QStringLiteral("CashDro comptoir"));
    CaisseProviderScope scope(providers);
    scope.resize(900, 700);
    scope.show();
    // Opened as the till opens them, so that they wear the till's look.
    QCoro::Task<void> settingsSheet = cashMachineSettingsSheet(&scope);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&scope, "Tester la connexion") != nullptr; }));
    kit::click(kit::byText(&scope, "Tester la connexion"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&scope, "Identifiants CashDro refusés. Vérifie la configuration du poste.") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&scope, {"cash-machine-settings", "cash-machine-message", "cash-machine-test", "cash-machine-close"}));
    // Searched from the window, because the dialog need not be a child of the scope itself.
    EXPECT_TRUE(saveCashShot(scope.window()->findChild<CashMachineSettingsDialog*>(), "cash-machine-settings-" + scheme()));
    kit::click(kit::byText(&scope, "Fermer"));
    kit::await(std::move(settingsSheet));

    QTemporaryDir dbFolder;
    AppDatabase database(dbFolder.path());
    auto* gateway = new cash_kit::ScriptedGateway;
    LocalCashMachine machine(std::unique_ptr<CashMachineGateway>(gateway), database);
    // The start itself already reports 300 of 1250, so 9,50 € is shown before any poll has
    // answered.
    gateway->starts.push_back(cash_kit::reply(CashOperationState::processing, QStringLiteral("op-1"), 300));
    gateway->statuses.push_back(cash_kit::reply(CashOperationState::processing, QStringLiteral("op-1"), 300));
    // The sale's first poll stays in flight until the seller has cancelled.
    ScopedTunable quickPoll(CashMachineOperationDialog::kPollInterval, std::chrono::milliseconds(1));
    gateway->holdStatusesAfter(0);
    QCoro::Task<std::optional<CashMachineOutcome>> sale = openCashMachinePaymentSheet(&scope, 1250, machine, "t-1", "Zoé", "q-1", "s-1", "till");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&scope, "Introduction des espèces\nReste à introduire : 9,50\u00A0€") != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&scope, {"cash-operation-dialog", "cash-operation-title", "cash-operation-amount", "cash-operation-cancel"}));
    EXPECT_TRUE(saveCashShot(scope.window()->findChild<CashMachineOperationDialog*>(), "cash-machine-sale-" + scheme()));
    // The same till name as the sale, whose operation is still running, so this payout opens on
    // the blocked view.
    QCoro::Task<std::optional<CashTransaction>> blocked =
        openCashMachineOperationSheet(&scope, CashOperationKind::payout, machine, "t-1", "Zoé", "r-1", "till", 800);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&scope, "Reprendre le suivi") != nullptr; }));
    // Both dialogs are open at this point; only the blocked one has "Reprendre le suivi", which is
    // how it is told apart from the sale.
    const QList<CashMachineOperationDialog*> dialogs = scope.window()->findChildren<CashMachineOperationDialog*>();
    for (CashMachineOperationDialog* dialog : dialogs) {
        if (kit::byText(dialog, "Reprendre le suivi")) {
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(dialog, {"cash-operation-title", "cash-operation-amount", "cash-operation-resume", "cash-operation-close"}));
            EXPECT_TRUE(saveCashShot(dialog, "cash-machine-blocked-" + scheme()));
        }
    }
    // The running sale offers "Annuler l’opération" instead, so this text belongs to the blocked
    // dialog. Its task is awaited before the sale's own "Fermer" is looked for.
    kit::click(kit::byText(&scope, "Fermer"));
    EXPECT_EQ(kit::await(std::move(blocked)), std::nullopt);
    // The sale waits on its slow poll; the seller cancels it.
    gateway->cancels.push_back(cash_kit::reply(CashOperationState::cancelled, QStringLiteral("op-1")));
    ASSERT_TRUE(kit::waitUntil([&] { return gateway->statusesInFlight == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { auto* b = kit::byText(&scope, "Annuler l’opération"); return b && b->isEnabled(); }));
    kit::click(kit::byText(&scope, "Annuler l’opération"));
    // The cancel waits for the poll in flight, so without this release the sale would never reach
    // its closed state.
    gateway->releaseStatuses();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&scope, "Fermer") != nullptr; }));
    kit::click(kit::byText(&scope, "Fermer"));
    EXPECT_EQ(kit::await(std::move(sale)), std::nullopt);
    // Shuts the providers down while the scope that uses them still exists.
    kit::await(providers->dispose());
}

// Runs the test once per theme; the theme name at the end of each file name keeps the second run
// from overwriting the first.
INSTANTIATE_TEST_SUITE_P(Schemes, CashMachineScreenshots, ::testing::Bool());
