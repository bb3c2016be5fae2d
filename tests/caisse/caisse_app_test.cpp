/*
 * Runs the till widget, its router and its container of services against a fake backend, from
 * opening to closing. Backend answers are registered before openTill, because the till asks for
 * its sellers as soon as it is pushed on the stack. openTill hands back a raw pointer, and each
 * test that uses it deletes the till itself, which is what sets off the closing under test. The
 * container can outlive the widget while a last request runs, so its end is watched through a weak
 * pointer. Tests about the services alone build the container with makeProviders and never open a
 * till.
 */
#include "caisse/caisse_app.h"
#include "caisse/caisse_pages.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/cash_machine/cash_machine.h"
#include "caisse/features/cash_machine/local_cash_machine.h"
#include "caisse/features/enrollment/terminal_screen.h"
#include "caisse/features/sales/presentation/payment/payment_screen.h"
#include "caisse/services/printing/print_service.h"
#include "caisse_app_kit.h"
#include "support/fake_gate.h"
#include "support/test_write.h"
#include "core/utils/background_write.h"
#include "cash_machine_kit.h"
#include "caisse_storage_kit.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/host_slots.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Keeps the real LocalCashMachine logic and replaces only its gateway with a scripted one, so the
// container can own a working machine object with no device behind it.
class FakeCashMachine : public LocalCashMachine {
public:
    explicit FakeCashMachine(AppDatabase& database) : LocalCashMachine(std::make_unique<cash_kit::ScriptedGateway>(), database) {}
};

// The till opened as the shell opens a module: the root page of a space's
// stack under a header host with its slots.
class CaisseAppTest : public caisse_kit::CaisseScreenTest {
protected:
    // The host keeps the address of spaceSlots, so spaceSlots must stay declared before host:
    // members are built in declaration order and destroyed in reverse.
    CaisseAppTest() : host(&spaceSlots)
    {
        stack = new TiskrelPageStack();
        host.setChild(stack);
        host.resize(900, 700);
        host.show();
    }

    // The checks here are EXPECT and not ASSERT because a fatal gtest assertion can only be used
    // in a function that returns void. On a failure the test still gets its app pointer and goes
    // on.
    CaisseApp* openTill()
    {
        auto* app = new CaisseApp();
        stack->push(app);
        // Started: the device identity read (which forgets any seller) and the sellers asked for and answered.
        EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/users") >= 1; }));
        EXPECT_TRUE(kit::requestsEnded());
        return app;
    }

    TiskrelHostSlots spaceSlots;
    TiskrelHeaderHost host;
    TiskrelPageStack* stack;
};

} // namespace

TEST_F(CaisseAppTest, ClosingWithoutASellerSendsNothing)
{
    backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(2));
    CaisseApp* app = openTill();
    // openTill accepts one request or more. Here it must be exactly one, so starting the till does
    // not ask for the sellers twice.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/users") == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(app->router().location(), "/");
    // Compares the handler objects themselves: the slot must hold this till's own handler, not
    // merely some handler.
    ASSERT_EQ(spaceSlots.backHandler.value(), app->backHandler());
    // Only a weak pointer is kept, since a shared one would hold the container alive and the wait
    // below would never end.
    const std::weak_ptr<CaisseProviders> container = app->providers();
    delete app;
    // The slot is emptied during the delete itself, so it is checked at once. The container goes a
    // little later, so it is waited for.
    EXPECT_TRUE(spaceSlots.backHandler.isEmpty());
    ASSERT_TRUE(kit::waitUntil([&] { return container.expired(); }));
    // Counted only after the container has gone, when nothing is left that could still send a
    // lock.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 0);
}

// Closes the till with a seller's token in place, once with a lock that succeeds and once with one
// that fails with 500. Both passes must end with the container released and both clients closed,
// so a refused lock never keeps the till alive.
TEST_F(CaisseAppTest, ClosingLocksTheSellerOnceThenClosesEverything)
{
    // The lock goes out as the kit's named job, not outside it.
    const kit_writes::Watch watch;
    for (const int lockStatus : {200, 500}) {
        SCOPED_TRACE(lockStatus);
        // The recorded requests are dropped between passes. Otherwise the second pass would find
        // two locks where it expects one.
        backend.clearRequests();
        backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(2));
        FakeGate locking; // the lock answers once the test has seen the container live on
        // The handler holds a copy of the gate while the test calls held() and open() on its own
        // copy, which works because copies share one state.
        backend.on("POST", "/api/v1/terminal/lock", [locking, lockStatus](const RecordedRequest&) {
            locking.pass();
            return FakeResponse::json(lockStatus, R"({"message":"Serveur en panne."})");
        });
        CaisseApp* app = openTill();
        std::shared_ptr<CaisseProviders> providers = app->providers();
        // Setting the token directly stands for an unlocked seller without going through the code
        // pad. It is the difference from the test above, where closing sends no lock.
        providers->api().setAccessToken(QStringLiteral("seller-token"));
        AppDatabase& database = providers->database();
        // A saved cart means the container is closed with a database that has really been opened
        // and written to.
        kit::await(database.saveCart(caisse_kit::sampleCart("scope", "c-1")));
        // Another page took the slot meanwhile: it is left alone.
        const auto other = std::make_shared<const TiskrelBackHandler>([]() -> QCoro::Task<bool> { co_return false; });
        // Only the 500 pass replaces the handler. After the delete the slot must therefore be
        // empty in the 200 pass and still hold the other page's handler in the 500 pass.
        if (lockStatus == 500)
            spaceSlots.backHandler.setValue(other);
        const CaisseApi apiCopy = providers->api(); // shares the container's two clients
        const std::weak_ptr<CaisseProviders> container = providers;
        CaisseProviders* raw = providers.get();
        // The test's own shared pointer must go before the till does. From here on, only the
        // closing itself can keep the container alive, and raw may be read only while container
        // has not expired.
        providers.reset();
        delete app;
        EXPECT_EQ(spaceSlots.backHandler.value(), lockStatus == 500 ? other : nullptr);
        // The container lives on while the lock runs.
        EXPECT_FALSE(container.expired());
        EXPECT_FALSE(raw->isDisposed());
        // One held request means that the lock has reached the backend and is waiting there, so
        // the next check sees the container in the middle of the request.
        ASSERT_TRUE(kit::waitUntil([&] { return locking.held() == 1; }));
        EXPECT_FALSE(container.expired());
        locking.open();
        ASSERT_TRUE(kit::waitUntil([&] { return container.expired(); }));
        const QList<RecordedRequest> locks = backend.requests("POST", "/api/v1/terminal/lock");
        ASSERT_EQ(locks.size(), 1);
        // The lock must leave with the seller's token, so closing may not clear the token before
        // this request is built.
        EXPECT_EQ(locks[0].header("authorization"), "Bearer seller-token");
        EXPECT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
        // The copied api outlives the container but shares its clients. Its failure with the
        // connection message shows that the clients were closed, not just released.
        EXPECT_EQ(caisse_kit::failureOf(apiCopy.load("/v1/terminal/users")), "Connexion indisponible. Vérifie le réseau du magasin.");
        // The 500 pass leaves the other handler in the slot, so it is cleared by hand.
        spaceSlots.backHandler.clear();
    }
    // On a failure, the names of the writes made outside a named job are printed, joined by
    // commas.
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
}

// Disposes the container directly, with no till around it, and then uses the objects it handed
// out: they must fail cleanly and not reach the backend.
TEST_F(CaisseAppTest, DisposingClosesTheDatabaseAndBothClients)
{
    backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(1));
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    AppDatabase& database = providers->database();
    // This write has to work first. Otherwise the failure expected after dispose could come from a
    // database that never opened.
    kit::await(database.saveCart(caisse_kit::sampleCart("scope", "c-1")));
    CaisseApi api = providers->api(); // a copy shares both clients
    kit::await(providers->dispose());
    EXPECT_TRUE(providers->isDisposed());
    // The text "(no failure)" stands for a call that succeeded, so any other text proves that
    // reading the carts was refused.
    EXPECT_NE(caisse_kit::failureOf(database.carts("scope")), "(no failure)");
    EXPECT_EQ(caisse_kit::failureOf(api.load("/v1/terminal/users")), "Connexion indisponible. Vérifie le réseau du magasin.");
    TestSession stillSignedIn;
    // The same request is made again as the device, because the api shares two clients and closing
    // only one of them would go unnoticed with a single call.
    EXPECT_EQ(caisse_kit::failureOf(api.load("/v1/terminal/users", {.asDevice = true})),
              "Connexion indisponible. Vérifie le réseau du magasin.");
    // The backend had a valid answer ready, so a count of zero shows that both calls failed before
    // anything was sent.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/users"), 0);
}

TEST_F(CaisseAppTest, TheBackActionPopsOnlyPushedPages)
{
    CaisseApp* app = openTill();
    CaisseRouter& router = app->router();
    // False tells the caller that the till had no page of its own to pop, and the location must
    // stay as it was.
    EXPECT_FALSE(kit::await(app->handleBack()));
    EXPECT_EQ(router.location(), "/");

    auto* payment = new QLabel(QStringLiteral("Encaissement"));
    std::optional<std::any> result;
    // The router and the result are passed as parameters because a coroutine keeps its parameters
    // in its frame. Both are references, so the objects behind them must outlive the awaited task.
    const auto waitFor = [](CaisseRouter& r, QWidget* page, std::optional<std::any>& out) -> QCoro::Task<void> {
        out = co_await r.push(QStringLiteral("/encaissement"), page);
    };
    // A QCoro task starts running as soon as it is called, up to its first suspension. That is why
    // the new page is already on top in the next line, before anything is awaited.
    QCoro::Task<void> pushing = waitFor(router, payment, result);
    EXPECT_EQ(router.topName(), "/encaissement");
    // The shell's generic back never removes the till itself.
    EXPECT_FALSE(stack->maybePop());
    EXPECT_TRUE(kit::await(app->handleBack()));
    kit::await(std::move(pushing));
    // Two levels are checked: the outer optional is filled because push returned, while the
    // std::any inside is empty because the back action pops without a value.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(router.topName(), "");

    // A page popped with a value gives it back.
    QCoro::Task<void> again = waitFor(router, new QLabel(QStringLiteral("Étape client")), result);
    router.pop(std::any(QStringLiteral("client-7")));
    kit::await(std::move(again));
    // any_cast throws when the stored type differs, so this also checks that the value came back
    // as the QString it was popped with.
    EXPECT_EQ(std::any_cast<QString>(*result), "client-7");
    delete app;
}

// The routes /caisse and /vente need a value of the right type. No value, a JSON array and a plain
// string are each tried, and all of them must lead back to "/" with the unlock screen on top, not
// to a half-built page.
TEST_F(CaisseAppTest, RoutesWithoutTheirValueShowTheUnlock)
{
    CaisseApp* app = openTill();
    CaisseRouter& router = app->router();
    for (const std::any& wrong : {std::any(), std::any(Json::array()), std::any(QStringLiteral("x"))}) {
        router.go(QStringLiteral("/caisse"), wrong);
        EXPECT_EQ(router.location(), "/");
        EXPECT_TRUE(qobject_cast<TerminalScreen*>(router.view()->top()));
        router.go(QStringLiteral("/vente"), wrong);
        EXPECT_EQ(router.location(), "/");
    }
    delete app;
}

TEST_F(CaisseAppTest, DialogsReadTheContainerOfTheirScreen)
{
    // The seller list answered first, so no request is left running at the end.
    backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(2));
    CaisseApp* app = openTill();
    // Waits until the tiles are drawn, so the screen taken as the dialog's origin below is the one
    // that stays.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&host, QStringLiteral("caisse-seller-tiles"), true) != nullptr; }));
    QWidget* screen = app->router().view()->top();
    CaisseApi* seen = nullptr;
    bool lookedUp = false;
    const auto builder = [&](FocusRoute*) -> QWidget* {
        auto* content = new QLabel(QStringLiteral("Dialogue de la caisse"));
        // The lookup is queued because the label has no parent yet while the builder runs, so no
        // container could be found above it. The label is also the context object: if it were
        // deleted first, Qt would drop the call.
        QMetaObject::invokeMethod(content, [&, content] {
            lookedUp = true;
            if (CaisseProviders* providers = CaisseProviders::of(content))
                seen = &providers->api();
        }, Qt::QueuedConnection);
        return content;
    };
    QCoro::Task<std::optional<int>> fromTill = showCaisseDialog<int>(builder, screen);
    ASSERT_TRUE(kit::waitUntil([&] { return lookedUp; }));
    // The addresses are compared, so the dialog must reach the very api object of the till and not
    // a copy of it.
    EXPECT_EQ(seen, &app->providers()->api());
    FocusRoute::of(kit::byText(&host, "Dialogue de la caisse"))->closeWith(7);
    EXPECT_EQ(kit::await(std::move(fromTill)), 7);

    // From a page with no till above it, the dialog works without a container.
    QWidget backOffice;
    backOffice.show();
    // Both flags are reset because the same builder serves the second dialog. Without this the
    // wait would pass at once on the first dialog's result.
    lookedUp = false;
    seen = nullptr;
    QCoro::Task<std::optional<int>> outside = showCaisseDialog<int>(builder, &backOffice, false);
    ASSERT_TRUE(kit::waitUntil([&] { return lookedUp; }));
    EXPECT_EQ(seen, nullptr);
    // Not dismissed by a tap outside it.
    FocusRoute* route = FocusRoute::of(kit::byText(&backOffice, "Dialogue de la caisse"));
    // The point is near the corner of the route widget, away from the label in the dialog, so the
    // click lands on the barrier.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(route->isClosed()); // the barrier answers the press itself
    route->close();
    // close() gives no value, unlike closeWith(7) above, so the awaited result is an empty
    // optional.
    EXPECT_EQ(kit::await(std::move(outside)), std::nullopt);
    delete app;
}

TEST_F(CaisseAppTest, SharedObjectsOfTheContainer)
{
    // The factory is replaced before the container is made, so the machine built from the settings
    // below is the fake one.
    caisseOverridesStandIn()->cashMachine = [](const CashMachineSettings&, std::shared_ptr<CashdroHttpClient>, AppDatabase& database) {
        return std::make_unique<FakeCashMachine>(database);
    };
    const std::shared_ptr<CaisseProviders> providers = makeProviders();
    // One api object serves both the container and the terminal, so a token set through one is
    // seen through the other.
    EXPECT_EQ(&providers->api(), &providers->terminal().api());
    EXPECT_EQ(providers->cashMachine(), nullptr);
    CashMachineSettingsNotifier& settings = providers->cashMachineSettings();
    CashdroConfig config;
    config.host = QStringLiteral("10.0.0.5");
    config.username = QStringLiteral("caisse");
    settings.applyRemote(config, QStringLiteral("CashDro"));
    EXPECT_EQ(settings.state().kind, CashMachineKind::none); // no password: no machine
    config.password = QStringLiteral("secret");
    settings.applyRemote(config, QStringLiteral("CashDro"));
    EXPECT_EQ(settings.state().kind, CashMachineKind::cashdro);
    CashMachine* machine = providers->cashMachine();
    ASSERT_NE(machine, nullptr);
    // Asking again must return the same machine, since a second object would not share the state
    // of the first.
    EXPECT_EQ(providers->cashMachine(), machine);

    QWidget outside;
    CaisseProviderScope scope(providers);
    auto* screen = new QWidget(&scope);
    // A station needs both a machine and a till in use. The machine exists here, but no till has
    // been set.
    EXPECT_EQ(readCashMachineStation(screen), std::nullopt); // no station yet
    providers->cashStation().setState(CashStation{"scope", "Marie", "t-1"});
    const std::optional<CashMachineStation> station = readCashMachineStation(screen);
    ASSERT_TRUE(station);
    EXPECT_EQ(station->machine.get(), machine);
    EXPECT_EQ(station->station.tillId, "t-1");
    EXPECT_EQ(readCashMachineStation(&outside), std::nullopt);
    // Removing the remote configuration takes the machine away again, so the machine pointer above
    // is not used past this line.
    settings.applyRemote(std::nullopt, std::nullopt);
    EXPECT_EQ(providers->cashMachine(), nullptr);

    // Receipts are queued; the till has no usable network printer.
    PrintService& printing = providers->printService();
    const Ticket ticket = Ticket::fromJson(Json{{"sale_uuid", "sale-1"}, {"completed_at", "2026-03-05T14:07:09.120"}, {"total", 1250}});
    // Having no printer is an outcome here and not an error: the job stays queued under the sale's
    // uuid, "sale-1". Reprinting and printing a report have no such fallback, so they fail with a
    // message.
    EXPECT_EQ(kit::await(printing.printTicket(QStringLiteral("scope"), ticket)), TicketPrintOutcome::noPrinter);
    EXPECT_EQ(kit::await(providers->database().printJobState(QStringLiteral("sale-1"))), PrintJobState::queued);
    EXPECT_EQ(caisse_kit::failureOf(printing.reprintTicket(ticket)), "Aucune imprimante réseau configurée pour ce poste.");
    EXPECT_EQ(caisse_kit::failureOf(printing.printReport(QStringLiteral("X"), {})), "Aucune imprimante réseau configurée pour ce poste.");
    kit::await(printing.markPrinted(ticket));
    EXPECT_EQ(kit::await(providers->database().printJobState(QStringLiteral("sale-1"))), PrintJobState::printed);
    kit::await(providers->dispose());
}

TEST_F(CaisseAppTest, TheModuleOpensTheTill)
{
    registerCaissePages();
    // The page is made through the registry by its name, as a QWidget, so the cast below is what
    // proves that the name leads to the till.
    QWidget* page = PageRegistry::createPage(QStringLiteral("CaisseApp"), {}, {QStringLiteral("Lancer la caisse"), nullptr});
    ASSERT_TRUE(qobject_cast<CaisseApp*>(page));
    stack->push(page);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Votre nom"); }));
    delete page;
}

// Follows a seller from the tile to the till choice: tile, code pad, unlock request, token, then
// the list of tills asked for with that token.
TEST_F(CaisseAppTest, AnUnlockedSellerGoesToTheTillChoice)
{
    backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(2));
    backend.on("POST", "/api/v1/terminal/unlock", 200, caisse_kit::unlockAnswer());
    backend.on("GET", "/api/v1/terminal/tills", 200, R"({"data":[]})");
    host.resize(900, 600); // a short screen: the compact pad
    CaisseApp* app = openTill();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&host, "caisse-seller-s-1", true); }));
    auto* terminal = qobject_cast<TerminalScreen*>(app->router().view()->top());
    ASSERT_TRUE(terminal);
    kit::click(kit::byKey(&host, "caisse-seller-s-1", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&host, "pin-key-1", true); }));
    EXPECT_EQ(kit::byKey(&host, "pin-key-1", true)->height(), 48);
    // The sixth press is enough to send the code, as no confirm key is pressed before the location
    // changes.
    for (int i = 0; i < 6; ++i)
        kit::click(kit::byKey(&host, "pin-key-1", true));
    ASSERT_TRUE(kit::waitUntil([&] { return app->router().location() == "/caisse"; }));
    EXPECT_EQ(app->providers()->api().accessToken(), QStringLiteral("seller-token"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, "Aucune caisse n’est encore associée à ce magasin."); }));
    const QList<RecordedRequest> tills = backend.requests("GET", "/api/v1/terminal/tills");
    ASSERT_EQ(tills.size(), 1);
    EXPECT_EQ(tills[0].header("authorization"), "Bearer seller-token");
    // The request identifies the seller through the bearer token and must not carry the company
    // header.
    EXPECT_FALSE(tills[0].hasHeader("x-vortan-company-slug"));
    delete app;
}

// Another module, another company or signing out asks the shell's page
// stack whether the till may go: with payments taken it asks first, and
// while their checkout runs it is refused without a question.
TEST_F(CaisseAppTest, PaymentsTakenAskBeforeTheTillIsLeftAndACheckoutRunningRefusesIt)
{
    FakeGate checkout;
    backend.on("POST", "/api/v1/terminal/sales/checkout", [checkout](const RecordedRequest&) {
        checkout.pass();
        return FakeResponse::json(200, R"({"data":{"sale_uuid":"s","state":"completed","response":{"document_number":"T-1"}}})");
    });
    CaisseApp* app = openTill();
    // The quote totals 505 minor units, which the question further down must show as 5,05 €.
    PaymentScreenRequest request{.quote = PosQuote::fromJson(json::parse(R"({"quote_uuid":"q-1","totals":{"total_minor":505},"lines":[]})")),
                                 .allowedPaymentMethods = {"cash", "bancontact"},
                                 .tillId = "till-1",
                                 .sellerName = "Marie",
                                 .scope = "till"};
    // Kept with the cart: the question says they stay with it.
    request.keepFractions = [](QList<PaymentFraction>) -> QCoro::Task<void> { co_return; };
    auto* screen = new PaymentScreen(app->providers()->api(), app->router(), std::move(request));
    QCoro::Task<std::any> paying = app->router().push(QStringLiteral("/encaissement"), screen);
    // ASSERT inside this lambda leaves only the lambda, so a button that never appears fails the
    // test without stopping it. Deleted widgets are dropped before each search so that a button of
    // a closed dialog is not found, and posted events are delivered after the click so that its
    // effects are in place on return.
    const auto press = [&](const char* key) {
        QWidget* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            found = kit::byKey<QWidget>(&host, key, true);
            return found && found->isEnabled();
        })) << key;
        kit::click(found);
        kit::deliverPosted();
    };
    // Nothing taken yet: the till may go.
    EXPECT_TRUE(stack->mayLeave(0));
    press("method-bancontact");
    press("add-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->holdsPayments(); }));
    // mayLeave answers false at once and the question only appears afterwards, which is why its
    // title is waited for.
    EXPECT_FALSE(stack->mayLeave(0));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, PaymentScreen::kLeaveTitle) != nullptr; }));
    // The amount uses a comma and a no-break space before the euro sign, so an ordinary space here
    // would not match. The generic leave message must be absent, as the payment screen asks its
    // own question.
    EXPECT_NE(kit::byText(&host, PaymentScreen::kKeptPaymentsText.arg("5,05\u00A0€")), nullptr);
    EXPECT_EQ(kit::byText(&host, TiskrelLeaveGuard::kMessage), nullptr);
    press("confirm-cancel");
    // The first question must be gone before the checkout starts, or the later check that nothing
    // is asked would find this one.
    ASSERT_TRUE(kit::waitUntil([&] { kit::dropDeleted(); return kit::byText(&host, PaymentScreen::kLeaveTitle) == nullptr; }));
    // The checkout on its way: refused, and nothing asked.
    press("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return checkout.held() == 1; }));
    EXPECT_FALSE(stack->mayLeave(0));
    // Gives a question that was wrongly posted the chance to appear before its absence is checked.
    kit::deliverPosted();
    EXPECT_EQ(kit::byText(&host, PaymentScreen::kLeaveTitle), nullptr);
    checkout.open();
    // The push ends once the answered checkout lets the payment screen close, so the stack is
    // asked again only after that.
    kit::await(std::move(paying));
    // Recorded: nothing holds the till any more.
    EXPECT_TRUE(stack->mayLeave(0));
    delete app;
}
