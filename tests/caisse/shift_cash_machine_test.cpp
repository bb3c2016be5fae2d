// The cash session's dialogs on a till with a cash machine: its content
// read at opening and closing, and movements counted by the machine.
#include "caisse/services/network/caisse_api.h"
#include "caisse/core/providers.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/cash_machine/presentation/cash_machine_payment_sheet.h"
#include "caisse/features/shifts/shift_screens.h"
#include "caisse_app_kit.h"
#include "cash_machine_kit.h"
#include "support/widget_kit.h"
#include "support/request_kit.h"
#include "dialog_ways_out.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using cash_kit::reply;

namespace {

// Serves both as the server's answer to an opening or a close and, through machineShift(), as the
// session handed to the dialogs. The drawer's expected cash (5000) and the machine's (14000) are
// separate amounts; the closing test measures its machine variance against the second.
const QByteArray kMachineShiftJson = R"({"id":"s1","store_uuid":"st-1","till_uuid":"t-1","till_name":"Caisse 1","opening_fund_minor":5000,
    "cash_in_minor":0,"cash_out_minor":0,"expected_cash_minor":5000,"movements":[],"cashdro":{"expected_minor":14000}})";

// Runs the dialogs on real providers with a scripted machine behind them: a test queues the
// gateway's replies, drives the dialog through its widgets, then reads what reached the backend
// and which calls the gateway noted.
class ShiftCashMachineTest : public caisse_kit::CaisseScreenTest {
protected:
    // The order matters: the cash machine factory is replaced before the providers are made, and
    // the settings are applied after that, so the machine they lead to is built on the scripted
    // gateway. The two closing assertions prove the factory really ran, since the tests use the
    // gateway pointer without checking it.
    void SetUp() override
    {
        // The machine owns the gateway and the fixture keeps only a raw pointer to it, good for as
        // long as that machine lives. Were the factory called again, the pointer would move to the
        // newest gateway and replies queued on the former would not be used.
        caisseOverridesStandIn()->cashMachine = [this](const CashMachineSettings&, std::shared_ptr<CashdroHttpClient>, AppDatabase& database) {
            auto owned = std::make_unique<cash_kit::ScriptedGateway>();
            gateway = owned.get();
            return std::make_unique<LocalCashMachine>(std::move(owned), database);
        };
        providers = makeProviders();
        scope = std::make_unique<CaisseProviderScope>(providers);
        scope->resize(1000, 800);
        scope->show();
        CashdroConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.username = QStringLiteral("caisse");
        config.password = QStringLiteral("secret");
        providers->cashMachineSettings().applyRemote(config, QStringLiteral("CashDro atelier"));
        // The scope "scope-1" given here is the one under which the tests later ask for unresolved
        // operations and start a sale; a different value there would find nothing.
        providers->cashStation().setState(CashStation{QStringLiteral("scope-1"), QStringLiteral("Marie"), QStringLiteral("t-1")});
        ASSERT_NE(providers->cashMachine(), nullptr);
        ASSERT_NE(gateway, nullptr);
    }
    // The widgets go first, so no dialog is left to use the providers; then the requests must have
    // ended, and only then are the providers disposed of and that work awaited.
    void TearDown() override
    {
        scope.reset();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }

    QWidget* host() { return scope.get(); }
    bool shows(const QString& text) { return kit::waitUntil([&] { return kit::byText(host(), text) != nullptr; }); }
    // Waits for a button that can really be clicked, found by its label. When the wait runs out,
    // it returns whatever the last lookup gave, which may be null or a button still hidden or
    // disabled.
    QPushButton* buttonNamed(const QString& text)
    {
        QPushButton* found = nullptr;
        kit::waitUntil([&] {
            kit::dropDeleted(); // a button drawn again is found as its new self
            found = qobject_cast<QPushButton*>(kit::byText(host(), text));
            return found && found->isVisible() && found->isEnabled();
        });
        return found;
    }
    // Finds the button by key, so a changed label does not matter here. A failed ASSERT leaves
    // only this helper, not the test that called it, so the test's later steps still run and may
    // fail in turn.
    void press(const QString& key)
    {
        QPushButton* button = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            button = kit::byKey<QPushButton>(host(), key, true);
            return button && button->isEnabled();
        }));
        kit::click(button);
    }
    // Replaces the whole text in one go. QLineEdit then emits textChanged but not textEdited, so a
    // dialog listening only for the latter would not notice.
    void type(const QString& key, const QString& text)
    {
        QLineEdit* field = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(host(), key, true)) != nullptr; }));
        field->setText(text);
    }
    // The index counts only the requests with this method and path, from 0 for the first, so a
    // test can compare a retry with the first try.
    Json sentBody(const QString& method, const QString& path, int index = 0)
    {
        return Json::parse(backend.requests(method, path).at(index).body.toStdString());
    }
    Shift machineShift() { return Shift::fromJson(Json::parse(kMachineShiftJson.toStdString())); }

    // As a member, the short interval holds for the whole test, so an operation that starts as
    // waiting reaches its next scripted status after about 20 ms.
    ScopedTunable fastPolls{CashMachineOperationDialog::kPollInterval, 20ms};
    // Declared before the scope, so that the scope, which is built on the providers, is destroyed
    // first even if TearDown did not reset it.
    std::shared_ptr<CaisseProviders> providers;
    std::unique_ptr<CaisseProviderScope> scope;
    cash_kit::ScriptedGateway* gateway = nullptr;
};

} // namespace

// Opens two sessions in a row, one with a readable machine and one whose read fails. The failure
// must not block the opening: the machine's amount is then left out of the request, not sent as
// zero.
TEST_F(ShiftCashMachineTest, TheOpeningSendsTheMachinesContentWhenItCanBeRead)
{
    backend.on("POST", "/api/v1/terminal/shifts", 201, "{\"data\":" + kMachineShiftJson + "}");
    // The two parts of the content are added up for the server: 12000 + 3000 = 15000, the
    // cashdro_opening_minor expected below.
    gateway->levelsAnswer = CashMachineLevels{12000, 3000};
    for (const bool readable : {true, false}) {
        if (!readable)
            gateway->levelsFailure = CashMachineException(QStringLiteral("Le CashDro ne répond pas (délai dépassé)."), std::nullopt, true);
        // A QCoro task starts running when it is called, so the sheet is already on its way while
        // the test presses its button; awaiting the task first would block before the press.
        QCoro::Task<std::optional<Shift>> opening = openShiftSheet(host(), providers->api(), 5000);
        press(QStringLiteral("caisse-open-shift-submit"));
        ASSERT_TRUE(kit::await(std::move(opening)).has_value());
    }
    EXPECT_EQ(sentBody("POST", "/api/v1/terminal/shifts", 0), Json::parse(R"({"opening_fund_minor":5000,"cashdro_opening_minor":15000})"));
    EXPECT_EQ(sentBody("POST", "/api/v1/terminal/shifts", 1), Json::parse(R"({"opening_fund_minor":5000})"));
}

// Follows one machine load through a refused recording, a closed dialog and a second recording.
// The cash is in the machine from the first step on, so it must be neither forgotten nor loaded
// twice.
TEST_F(ShiftCashMachineTest, ALoadCountedByTheMachineIsKeptUntilTheServerRecordsIt)
{
    backend.onSequence("POST", "/api/v1/terminal/shifts/s1/movements",
                       {FakeResponse::json(422, R"({"message":"Session verrouillée."})"), FakeResponse::json(201, R"({"data":{}})")});
    // The start only says that the machine is waiting; the amount, 5000, comes with the status
    // read by the next poll.
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-7")));
    gateway->statuses.push_back(reply(CashOperationState::completed, QStringLiteral("op-7"), 5000));

    QCoro::Task<bool> moving = movementSheet(host(), providers->api(), machineShift());
    kit::click(buttonNamed(QStringLiteral("Monnayeur")));
    ASSERT_TRUE(shows(QStringLiteral("Le montant est compté par le monnayeur.")));
    EXPECT_NE(kit::byText(host(), QStringLiteral("Chargement")), nullptr);
    // With the machine chosen there is no amount to type, since the only figure that counts is the
    // machine's own.
    EXPECT_FALSE(kit::byKey<QLineEdit>(host(), QStringLiteral("caisse-movement-amount"), true));
    type(QStringLiteral("caisse-movement-reason"), QStringLiteral("Fond du matin"));
    ASSERT_NE(buttonNamed(QStringLiteral("Démarrer sur le monnayeur")), nullptr);
    press(QStringLiteral("caisse-movement-submit"));
    // This button appears once the operation has ended, so finding it also waits for the poll;
    // pressing it hands the counted amount to the movement.
    kit::click(buttonNamed(QStringLiteral("Continuer")));
    // The server refuses: the machine's count stays, the dialog says "Plus tard".
    ASSERT_TRUE(shows(QStringLiteral("Session verrouillée.")));
    ASSERT_TRUE(shows(QStringLiteral("Chargement compté par la machine : 50,00\u00A0€")));
    kit::click(buttonNamed(QStringLiteral("Plus tard")));
    // False tells the caller that no movement was recorded, though the cash did move.
    EXPECT_FALSE(kit::await(std::move(moving)));
    EXPECT_EQ(gateway->calls.filter(QStringLiteral("start ")).size(), 1);

    // Opened again, the dialog finds the load and records it without the machine.
    QCoro::Task<bool> again = movementSheet(host(), providers->api(), machineShift());
    ASSERT_TRUE(shows(QStringLiteral("Chargement de 50,00\u00A0€ fait sur le monnayeur mais pas encore enregistré : indique le motif puis enregistre.")));
    // The drawer can no longer be chosen: the cash already lies in the machine, and booking it to
    // the drawer would put both contents wrong.
    EXPECT_FALSE(kit::byKey<QPushButton>(host(), QStringLiteral("caisse-movement-drawer"), true)->isEnabled());
    type(QStringLiteral("caisse-movement-reason"), QStringLiteral("Fond du matin"));
    ASSERT_NE(buttonNamed(QStringLiteral("Enregistrer")), nullptr);
    press(QStringLiteral("caisse-movement-submit"));
    EXPECT_TRUE(kit::await(std::move(again)));
    // Still one start in all: the second dialog sent the stored result and did not ask the machine
    // to count again.
    EXPECT_EQ(gateway->calls.filter(QStringLiteral("start ")).size(), 1);
    const Json sent = sentBody("POST", "/api/v1/terminal/shifts/s1/movements", 1);
    EXPECT_EQ(sent["type"], "in");
    EXPECT_EQ(sent["source"], "cashdro");
    EXPECT_EQ(sent["operation_ref"], "op-7");
    EXPECT_EQ(sent["amount_minor"], 5000);
    EXPECT_EQ(sent["reason"], "Fond du matin");
    // The id is the same in both requests although the dialog was closed in between, so it is kept
    // with the operation and not made anew for each dialog. The second request thus repeats the
    // first movement and is not another one.
    EXPECT_EQ(sent["id"], sentBody("POST", "/api/v1/terminal/shifts/s1/movements", 0)["id"]);
    // Only after the server's 201 is the operation marked as imported, which takes it off the
    // unresolved list; otherwise the next dialog would offer it again.
    EXPECT_TRUE(gateway->calls.contains(QStringLiteral("imported op-7")));
    EXPECT_TRUE(kit::await(providers->cashMachine()->unresolved(QStringLiteral("scope-1"))).isEmpty());
}

TEST_F(ShiftCashMachineTest, ASalePaymentLeftWithoutASaleIsBookedAsALoad)
{
    backend.on("POST", "/api/v1/terminal/shifts/s1/movements", 201, R"({"data":{}})");
    // 20,00\u00A0€ went in for a sale of 12,35\u00A0€; the machine gave 7,65\u00A0€ back, and the sale's screen went away.
    gateway->starts.push_back(reply(CashOperationState::completed, QStringLiteral("op-8"), 2000, -765));
    // The sale's payment completes at once and nothing records it afterwards, so it stays
    // unresolved under the scope that the movement dialog looks in.
    kit::await(providers->cashMachine()->startSale(1235, "t-1", "Marie", "q-1", "sale-1", "scope-1"));

    QCoro::Task<bool> moving = movementSheet(host(), providers->api(), machineShift());
    ASSERT_TRUE(shows(QStringLiteral("Encaissement de 12,35\u00A0€ fait sur le monnayeur mais pas encore enregistré : indique le motif puis enregistre.")));
    EXPECT_NE(kit::byText(host(), QStringLiteral("Encaissement compté par la machine : 12,35\u00A0€")), nullptr);
    type(QStringLiteral("caisse-movement-reason"), QStringLiteral("Vente abandonnée"));
    press(QStringLiteral("caisse-movement-submit"));
    EXPECT_TRUE(kit::await(std::move(moving)));
    const Json sent = sentBody("POST", "/api/v1/terminal/shifts/s1/movements");
    EXPECT_EQ(sent["type"], "in");
    EXPECT_EQ(sent["source"], "cashdro");
    EXPECT_EQ(sent["operation_ref"], "op-8");
    // The net amount is booked, not what was put in: 2000 - 765 = 1235. It goes in as an ordinary
    // "in" movement that carries the machine's operation reference.
    EXPECT_EQ(sent["amount_minor"], 1235);
    EXPECT_TRUE(gateway->calls.contains(QStringLiteral("imported op-8")));
    EXPECT_TRUE(kit::await(providers->cashMachine()->unresolved(QStringLiteral("scope-1"))).isEmpty());
}

// A withdrawal cancelled on the machine, with no amount in its status, must end without any
// request to the server.
TEST_F(ShiftCashMachineTest, AMachineOperationThatMovedNothingRecordsNothing)
{
    gateway->starts.push_back(reply(CashOperationState::waiting, QStringLiteral("op-8")));
    gateway->statuses.push_back(reply(CashOperationState::cancelled, QStringLiteral("op-8")));
    QCoro::Task<bool> moving = movementSheet(host(), providers->api(), machineShift());
    kit::click(buttonNamed(QStringLiteral("Monnayeur")));
    kit::click(buttonNamed(QStringLiteral("Retrait")));
    type(QStringLiteral("caisse-movement-reason"), QStringLiteral("Dépôt banque"));
    press(QStringLiteral("caisse-movement-submit"));
    // An operation without a result ends on this button and not on the one that continues to the
    // recording.
    kit::click(buttonNamed(QStringLiteral("Fermer")));
    ASSERT_TRUE(shows(QStringLiteral("Aucune espèce n’a bougé sur le monnayeur : rien à enregistrer.")));
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/shifts/s1/movements"), 0);
    // The movement dialog is still open after the cancelled operation, so the cashier could try
    // again; the test has to leave it for the task to end.
    kit::click(buttonNamed(QStringLiteral("Annuler")));
    EXPECT_FALSE(kit::await(std::move(moving)));
}

TEST_F(ShiftCashMachineTest, TheClosingShowsTheMachinesContentAndSendsIt)
{
    backend.on("POST", "/api/v1/terminal/shifts/s1/close", 200, "{\"data\":" + kMachineShiftJson + "}");
    // Set before the sheet opens, because the sheet reads the machine by itself as soon as it is
    // shown.
    gateway->levelsFailure = CashMachineException(QStringLiteral("Le CashDro ne répond pas (délai dépassé)."), std::nullopt, true);
    QCoro::Task<std::optional<Shift>> closing = closeShiftSheet(host(), providers->api(), machineShift(), false);
    ASSERT_TRUE(shows(QStringLiteral("Le CashDro ne répond pas (délai dépassé).")));
    ASSERT_TRUE(shows(QStringLiteral("Contenu attendu")));
    // The failure is cleared before the new read, since it wins over any levels set beside it.
    gateway->levelsFailure.reset();
    gateway->levelsAnswer = CashMachineLevels{12000, 3000};
    kit::click(buttonNamed(QStringLiteral("Relire la machine")));
    ASSERT_TRUE(shows(QStringLiteral("Contenu relevé")));
    // The variance is what was read less what was expected: 15000 - 14000 = 1000, shown as 10,00
    // €. The drawer's own count of 50 matches its 5000, so the difference is the machine's alone.
    ASSERT_TRUE(shows(QStringLiteral("Écart monnayeur : 10,00\u00A0€")));
    type(QStringLiteral("caisse-close-counted"), QStringLiteral("50"));
    press(QStringLiteral("caisse-close-shift-submit"));
    ASSERT_TRUE(kit::await(std::move(closing)).has_value());
    EXPECT_EQ(sentBody("POST", "/api/v1/terminal/shifts/s1/close"), Json::parse(R"({"counted_minor":5000,"cashdro_counted_minor":15000})"));
}

// Holds the machine's read halfway to look at the sheet while it is busy: it must not be left, and
// a second submit must not lead to a second read or a second session.
TEST_F(ShiftCashMachineTest, TheOpeningHoldsItsSheetFromTheMachinesReadAndIsSentOnce)
{
    backend.on("POST", "/api/v1/terminal/shifts", 201, "{\"data\":" + kMachineShiftJson + "}");
    gateway->levelsAnswer = CashMachineLevels{12000, 3000};
    gateway->holdLevels(true);
    QCoro::Task<std::optional<Shift>> opening = openShiftSheet(host(), providers->api(), 5000);
    press(QStringLiteral("caisse-open-shift-submit"));
    // Waits until the read has really begun; the checks that follow would otherwise look at a
    // sheet that is not busy yet.
    ASSERT_TRUE(kit::waitUntil([&] { return gateway->levelsInFlight() == 1; }));
    auto* dialog = kit::byKey<QWidget>(host(), "caisse-open-shift");
    EXPECT_TRUE(caisse_kit::standsEveryWayOut(FocusRoute::of(dialog)));
    // A second press, by Enter in the fund, starts nothing more.
    auto* fund = kit::byKey<QLineEdit>(host(), "caisse-shift-fund");
    QTest::keyClick(fund, Qt::Key_Return);
    EXPECT_FALSE(kit::byKey<QPushButton>(host(), "caisse-open-shift-submit")->isEnabled());
    // The read is released before the await, because the opening cannot finish while it is held.
    gateway->holdLevels(false);
    ASSERT_TRUE(kit::await(std::move(opening)).has_value());
    ASSERT_EQ(backend.count("POST", "/api/v1/terminal/shifts"), 1);
    // This count matches the whole entry "levels", so one means that Enter started no second read.
    EXPECT_EQ(gateway->calls.count(QStringLiteral("levels")), 1);
    EXPECT_EQ(sentBody("POST", "/api/v1/terminal/shifts"), Json::parse(R"({"opening_fund_minor":5000,"cashdro_opening_minor":15000})"));
}
