/*
 * Follows a till's cash machine configuration from JSON to the machine front built from it. The
 * first test reads and writes the configuration, passes it through the settings notifier and has
 * the factory build a class for each kind. The registry tests make the app's providers, push
 * configurations with applyRemote and look at the result: which backend a probe reaches, what the
 * settings dialog shows, and which front an open operation keeps. Two of them replace the machine
 * factory with an override that puts a scripted gateway behind a LocalCashMachine, so no machine
 * has to answer over HTTP. Each registry test ends by awaiting the providers' dispose.
 */
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/cash_machine/brands/cashmatic_machine.h"
#include "caisse/features/cash_machine/brands/glory_machine.h"
#include "caisse/features/cash_machine/cash_machine_registry.h"
#include "caisse/features/cash_machine/cashdro/cashdro_machine.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/cash_machine/presentation/cash_machine_settings_sheet.h"
#include "caisse_app_kit.h"
#include "cash_machine_kit.h"
#include "core/ui/theme.h"
#include "support/fake_backend.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

CashdroConfig readConfig(const Json& object) { return CashdroConfig::fromJson(object); }

QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        // isHidden() is true only for a label hidden on its own account, so the texts of a dialog
        // that was never shown are still collected; isVisible() would drop them all.
        if (!label->text().isEmpty() && !label->isHidden())
            texts.append(label->text());
    }
    return texts;
}

// Returns the first button whose text matches exactly, hidden ones included, or nullptr; callers
// check visibility themselves.
QPushButton* buttonOf(const QWidget& widget, const QString& text)
{
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

TEST(CashMachineSettings, readsTheTillsConfiguration)
{
    // Only the three required fields are given, so the port and timeout read below are the
    // defaults.
    const CashdroConfig defaults = readConfig(Json{{"host", "10.0.0.5"}, {"username", "caisse"}, {"password", "p"}});
    EXPECT_EQ(defaults.port, 80);
    EXPECT_EQ(defaults.timeoutSeconds, 4);
    EXPECT_TRUE(defaults.configured());
    // A whole number written as a float is taken (8080.0 gives 8080), while the same kind of
    // figure as text is refused with a FormatException below.
    EXPECT_EQ(readConfig(Json{{"port", 8080.0}}).port, 8080);
    // An empty password counts as missing: a configuration needs host, username and password to be
    // configured.
    EXPECT_FALSE(readConfig(Json{{"host", "h"}, {"username", "u"}, {"password", ""}}).configured());
    EXPECT_THROW(readConfig(Json{{"port", "80"}}), FormatException);
    const Json written = readConfig(Json{{"host", "h"}, {"port", 81}, {"use_https", true}, {"username", "u"}, {"password", "p"}, {"pos_id", "P"},
                                         {"timeout_seconds", 9}, {"allow_manual_cash", true}})
                             .toJson();
    // Comparing the text rather than the object pins the order of the keys as well as their
    // values.
    EXPECT_EQ(json::dump(written),
              R"({"host":"h","port":81,"use_https":true,"username":"u","password":"p","pos_id":"P","timeout_seconds":9,"allow_manual_cash":true})");
    EXPECT_EQ(readConfig(written).toJson(), written);

    CashMachineSettingsNotifier notifier;
    // A configuration that lacks its password must not switch a machine on: the notifier stays at
    // its default settings, even though a till name comes with it.
    CashdroConfig halfway = defaults;
    halfway.password.clear();
    notifier.applyRemote(halfway, QStringLiteral("Caisse 1"));
    EXPECT_EQ(notifier.state(), CashMachineSettings{});
    // The caller names no kind; a complete configuration alone makes the notifier choose cashdro.
    notifier.applyRemote(defaults, std::nullopt);
    EXPECT_EQ(notifier.state().kind, CashMachineKind::cashdro);
    EXPECT_EQ(notifier.state().cashdro, defaults);

    QTemporaryDir folder;
    AppDatabase database(folder.path());
    // The kind decides, not the configuration: none gives no machine even with a complete
    // configuration and a client at hand. The two other brands below are built without any HTTP
    // client.
    EXPECT_EQ(buildCashMachine(defaults, cashdroHttpClient(defaults), database, CashMachineKind::none), nullptr);
    EXPECT_NE(dynamic_cast<CashdroMachine*>(buildCashMachine(defaults, cashdroHttpClient(defaults), database, CashMachineKind::cashdro).get()), nullptr);
    EXPECT_NE(dynamic_cast<CashmaticMachine*>(buildCashMachine(defaults, nullptr, database, CashMachineKind::cashmatic).get()), nullptr);
    EXPECT_NE(dynamic_cast<GloryMachine*>(buildCashMachine(defaults, nullptr, database, CashMachineKind::glory).get()), nullptr);
}

class CashMachineRegistryTest : public caisse_kit::CaisseScreenTest {};

TEST_F(CashMachineRegistryTest, aNewAddressClosesTheOldClient)
{
    // Two backends on different ports stand for the machine's old and new address; a bare code 1
    // is enough for a probe to succeed.
    FakeBackend first;
    FakeBackend second;
    first.on("GET", "/Cashdro3WS/index.php", 200, R"({"code":1})");
    second.on("GET", "/Cashdro3WS/index.php", 200, R"({"code":1})");
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    CashdroConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = first.port();
    config.username = QStringLiteral("caisse");
    config.password = QStringLiteral("secret");
    providers->cashMachineSettings().applyRemote(config, std::nullopt);
    // This probe puts the first client to use before the address changes; otherwise the test could
    // not tell a replaced client from one that was created late.
    kit::await(providers->cashMachine()->probe());
    config.port = second.port();
    // Only the port differs from the settings already applied, and that must be enough to get a
    // new client.
    providers->cashMachineSettings().applyRemote(config, std::nullopt);
    kit::await(providers->cashMachine()->probe());
    // One request each: a client kept from before the change would give 2 and 0.
    EXPECT_EQ(first.count("GET", "/Cashdro3WS/index.php"), 1);
    EXPECT_EQ(second.count("GET", "/Cashdro3WS/index.php"), 1);
    kit::await(providers->dispose());
}

TEST_F(CashMachineRegistryTest, theDialogShowsTheMachineAndTestsIt)
{
    // Points at the gateway owned by the machine built last, so that the test can change its
    // script while the dialog uses it. It is null until the override has run, and valid only as
    // long as that machine lives.
    cash_kit::ScriptedGateway* gateway = nullptr;
    caisseOverridesStandIn()->cashMachine = [&gateway](const CashMachineSettings&, std::shared_ptr<CashdroHttpClient>, AppDatabase& database) {
        auto owned = std::make_unique<cash_kit::ScriptedGateway>();
        gateway = owned.get();
        return std::make_unique<LocalCashMachine>(std::move(owned), database);
    };
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    CaisseProviderScope scope(providers);
    auto* none = new CashMachineSettingsDialog(nullptr, providers.get(), &scope);
    // With no settings applied there is nothing to test, so the dialog explains that cash is typed
    // in at the counter and hides its test button.
    EXPECT_TRUE(labelTexts(*none).contains("Aucun monnayeur relié à cette caisse : les espèces sont saisies au comptoir."));
    EXPECT_TRUE(buttonOf(*none, "Tester la connexion")->isHidden());

    CashdroConfig config;
    config.host = QStringLiteral("10.0.0.5");
    config.port = 8080;
    config.username = QStringLiteral("caisse");
    config.password = QStringLiteral("secret");
    providers->cashMachineSettings().applyRemote(config, std::nullopt);
    ASSERT_TRUE(kit::waitUntil([&] { return labelTexts(*none).contains("http://10.0.0.5:8080"); }));
    const QStringList texts = labelTexts(*none);
    for (const char* text : {"CashDro", "Pas d’espèces au comptoir tant que le monnayeur est relié.", "Se règle dans Gestion › Magasin › Paiements."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

    QPushButton* test = buttonOf(*none, "Tester la connexion");
    ASSERT_NE(test, nullptr);
    test->click();
    ASSERT_TRUE(kit::waitUntil([&] { return labelTexts(*none).contains("Le monnayeur répond."); }));
    // From here the same gateway fails its probes. The message of a CashMachineException is meant
    // for the seller and appears word for word.
    gateway->onProbe = [] { throw CashMachineException(QStringLiteral("Identifiants CashDro refusés. Vérifie la configuration du poste."), -1); };
    buttonOf(*none, "Tester la connexion")->click();
    ASSERT_TRUE(kit::waitUntil([&] { return labelTexts(*none).contains("Identifiants CashDro refusés. Vérifie la configuration du poste."); }));
    // Finds the label by the start of its text to check that a failure is drawn in the theme's
    // error colour.
    for (const QLabel* label : none->findChildren<QLabel*>()) {
        if (label->text().startsWith("Identifiants")) {
            EXPECT_TRUE(label->styleSheet().contains(TiskrelTheme::colors().error.name()));
        }
    }
    // An exception of another type must not show its own text: "disque plein" is replaced by the
    // general advice on network and power.
    gateway->onProbe = [] { throw std::runtime_error("disque plein"); };
    buttonOf(*none, "Tester la connexion")->click();
    ASSERT_TRUE(kit::waitUntil([&] {
        return labelTexts(*none).contains("Impossible de joindre la machine. Vérifie le réseau et l’alimentation du monnayeur.");
    }));
    kit::await(providers->dispose());
}

namespace {

// Reads the load as completed once the seller finished it (twice: a poll may come first).
class FinishedLoadGateway : public cash_kit::ScriptedGateway {
public:
    QCoro::Task<CashMachineReply> requestFinish(QString operationId) override
    {
        for (int i = 0; i < 2; ++i)
            statuses.push_back(cash_kit::reply(CashOperationState::completed, operationId, 4000));
        // The id is moved on to the base class only after the loop has used it for both replies.
        return ScriptedGateway::requestFinish(std::move(operationId));
    }
};

} // namespace

// A settings change while a load runs on the machine: the open dialog goes on
// with the front it was opened on; the next operation gets the new settings.
TEST_F(CashMachineRegistryTest, anOpenDialogKeepsItsFrontThroughASettingsChange)
{
    // Polls every 20 ms while in scope, so the failing and the completing polls pass quickly.
    ScopedTunable fastPolls{CashMachineOperationDialog::kPollInterval, 20ms};
    QStringList hosts;
    caisseOverridesStandIn()->cashMachine = [&hosts](const CashMachineSettings& settings, std::shared_ptr<CashdroHttpClient>,
                                                     AppDatabase& database) {
        // Each build of a front leaves its host here, which lets the end of the test count the
        // fronts and tell them apart.
        hosts.append(settings.cashdro.host);
        auto gateway = std::make_unique<FinishedLoadGateway>();
        // No status is scripted: every poll fails and is tried again until the seller finishes.
        gateway->starts.push_back(cash_kit::reply(CashOperationState::waiting, QStringLiteral("op-5")));
        // The answer to the finish request is still processing, so the dialog can reach its end
        // only through a later poll.
        gateway->finishes.push_back(cash_kit::reply(CashOperationState::processing, QStringLiteral("op-5"), 4000));
        return std::make_unique<LocalCashMachine>(std::move(gateway), database);
    };
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    CashdroConfig config;
    config.host = QStringLiteral("10.0.0.5");
    config.username = QStringLiteral("caisse");
    config.password = QStringLiteral("secret");
    providers->cashMachineSettings().applyRemote(config, std::nullopt);
    CaisseProviderScope window(providers);
    window.resize(900, 700);
    window.show();
    const auto shows = [&window](const char* text) { return kit::waitUntil([&] { return kit::byText(&window, text) != nullptr; }); };
    const auto button = [&window](const char* text) { return qobject_cast<QPushButton*>(kit::byText(&window, text)); };

    // The dialog gets the front of the first settings by reference. The task is kept and awaited
    // only after the last click, because it ends with the dialog.
    QCoro::Task<std::optional<CashTransaction>> loading =
        openCashMachineOperationSheet(&window, CashOperationKind::load, *providers->cashMachine(), "t-1", "Zoé", "l-1", "till");
    // Waiting for a failed poll's text makes sure that the load is under way before the settings
    // change.
    ASSERT_TRUE(shows("Pas de réponse prévue."));
    config.host = QStringLiteral("10.0.0.6");
    providers->cashMachineSettings().applyRemote(config, std::nullopt);
    // The button may not exist yet on an early try, so it is looked up before its state is asked.
    ASSERT_TRUE(kit::waitUntil([&] { return button("Terminer") && button("Terminer")->isEnabled(); }));
    kit::click(button("Terminer"));
    // 4000 minor units are shown as 40,00 with a no-break space before the euro sign.
    ASSERT_TRUE(shows("Terminé\nChargé : 40,00\u00A0€"));
    kit::click(button("Continuer"));
    const std::optional<CashTransaction> loaded = kit::await(std::move(loading));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->movedMinor(), 4000);

    // The next operation runs on a front of the new settings, over the same records.
    ASSERT_NE(providers->cashMachine(), nullptr);
    // Two builds, one for each host, in the order of the settings: the open dialog caused no
    // further one.
    EXPECT_EQ(hosts, QStringList({"10.0.0.5", "10.0.0.6"}));
    // The load is completed but not imported, so it is still unresolved. The new front finds it
    // although the old front ran it, since both work on the same database.
    const QList<CashTransaction> waiting = kit::await(providers->cashMachine()->unresolved("till"));
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().aliasId, loaded->aliasId);
    kit::await(providers->dispose());
}
