/*
 * Drives the quick-order screen against a fake backend and fake plugins, and checks the rules of
 * its state object (settings, refusals, order body, ticket) directly, without a screen. A screen
 * test registers its answers, opens the screen, types the seller's PIN, then moves through the
 * seller, store, customer, date, products, note and done steps, waiting for the state and for the
 * drawn body before it acts. Gates, held answers and held storage reads let a test decide the
 * order in which late replies arrive, so races are played out without fixed sleeps. Request counts
 * add up until they are cleared, which is why loops that compare exact counts clear them between
 * rounds. Closing the screen is itself under test: its loads must end while the seller's lock
 * still goes out.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/features/enrollment/pin_pad.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/services/printing/ticket_format.h"
#include "caisse/quick_order/order_confirmation_sender.h"
#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_customer_step.h"
#include "caisse/quick_order/quick_order_products_step.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/quick_order/quick_order_store_picker.h"
#include "caisse/quick_order/quick_order_ticket_preview.h"
#include "caisse_app_kit.h"
#include "caisse_storage_kit.h"
#include "caisse/services/storage/app_database.h"
#include "support/fake_gate.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "escpos_kit.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/utils/background_write.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/host_slots.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/utils/figures.h"

#include "caisse/quick_order/order_date_picker.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QScrollArea>
#include <QTest>
#include <QLabel>
#include <QUuid>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCborMap>
#include <QElapsedTimer>

#include "engine/method_channel.h"
#include "plugins/channels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// These ids serve three times: as the uuid in the stores' answer, as the store_uuid expected in
// later requests, and as the tail of a picker entry's key, so store-b is found under
// "quick-order-store-store-b". Changing one means changing the literals spelled out in the tests
// as well.
const char* const kStoreA = "store-a";
const char* const kStoreB = "store-b";
const char* const kStoreC = "store-c";

// The reseller flag goes out as the JSON given, a boolean in these tests, while the app keeps it
// as text: false is stored as "false" and true is read back as "true".
Json storeEntry(const char* uuid, const char* name, Json reseller = false)
{
    return Json{{"uuid", uuid}, {"name", name}, {"reseller", reseller}};
}

// The list sits under "data", the envelope the other answers here use too. The array is moved in,
// so a caller hands over its own copy.
QByteArray storesAnswer(Json stores) { return json::dump(Json{{"data", std::move(stores)}}); }

// A print service that saves its settings, and a storage whose saves of
// printer settings wait until the test lets them go: the printer step of a
// store's answer then lasts as long as the test wants.
struct HeldPrinter {
    // These members are static because the print service's maker is installed as a plain function
    // address and can carry no object. They therefore outlive a test, and a test sets held and
    // calls again before it installs the handler.
    inline static bool held = false;
    // Counts the printer-settings saves that arrived, held or answered, so a test can tell that a
    // save has begun while its answer is still out.
    inline static int calls = 0;
    // The results kept here are the unanswered halves of the saves. The code that asked for a save
    // stays suspended on it until release() answers.
    inline static QList<engine::MethodResult> waiting;

    static std::shared_ptr<PrintService> service(std::function<AppDatabase&()> database)
    {
        return std::make_shared<PrintService>(std::move(database), PrinterConfigStore{}, PrinterConfig{}, true);
    }
    // Takes the place of the secure storage's handler and keeps using the fake plugins' own map,
    // so keys written before or after the switch stay visible to the test. The map is captured by
    // reference: the plugins must live as long as the handler can be called.
    static void install(FakePlugins& plugins)
    {
        engine::MethodChannel(QString::fromLatin1(channels::kSecureStorage))
            .setMethodCallHandler([&plugins](const engine::MethodCall& call, const engine::MethodResult& result) {
                const QCborMap args = call.arguments.toMap();
                const QString key = args.value(QStringLiteral("key")).toString();
                // A key that was never written is answered with an explicit null, as a success: an
                // absent value is a normal answer and not an error. HeldPrinter delays no read,
                // whatever the key.
                if (call.method == u"read")
                    return plugins.storage.contains(key) ? result.success(plugins.storage.value(key)) : result.success(QCborValue(QCborValue::Null));
                // Methods other than read and write succeed with no value and leave the map as it
                // is, so code that calls them goes on, but a test cannot see their effect here.
                if (call.method != u"write")
                    return result.success();
                // The value enters the map before the save is held. A read made meanwhile already
                // finds it: what is delayed is the writer's confirmation, not the data.
                plugins.storage.insert(key, args.value(QStringLiteral("value")).toString());
                // Saves of other keys, such as the last store taken, are answered at once. Holding
                // them too would stall steps that have nothing to do with the printer.
                if (key != PrinterConfigStore::storageKey())
                    return result.success();
                // Counted before the choice to hold, so waiting for calls == 1 works in both modes
                // and, when held, proves that the store's answer has reached its printer step.
                ++calls;
                if (held)
                    waiting.append(result);
                else
                    result.success();
            });
    }
    // The flag is lowered first, so a save set off by one of these answers goes straight through.
    // The list is swapped for an empty one before the loop, so nothing can be appended to the list
    // being walked and a second release() answers nothing twice.
    static void release()
    {
        held = false;
        for (const engine::MethodResult& result : std::exchange(waiting, {}))
            result.success();
    }
};

// Shared ground of the screen tests. The backend, the fake plugins and the data folder are
// inherited; this class adds the answers a normal start needs, the gestures of a seller and the
// screen itself. Private-looking names with a leading underscore are called by tests to skip steps
// that are not their subject.
class QuickOrderAppTest : public caisse_kit::CaisseScreenTest {
protected:
    // Registers what a start needs to reach the customer step: sellers, unlock, lock, an empty
    // store configuration and a single store, which is taken without asking. A test that wants
    // something else registers the same method and path again before open(), and the later answer
    // replaces this one.
    QuickOrderAppTest()
    {
        backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(2));
        backend.on("POST", "/api/v1/terminal/unlock", 200, caisse_kit::unlockAnswer());
        backend.on("POST", "/api/v1/terminal/lock", 200, R"({"data":null})");
        backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data":{}})");
        serveStores(Json::array({storeEntry(kStoreA, "Centre")}));
    }
    ~QuickOrderAppTest() override
    {
        app.reset();
        kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; });
        quickOrderPrintServiceStandIn() = nullptr;
    }

    // Replaces the list of stores for requests made from now on. With one store the app goes
    // straight to the customer; with several and no usable earlier choice it stops at the store
    // step.
    void serveStores(Json stores) { backend.on("GET", "/api/v1/terminal/quick-orders/stores", 200, storesAnswer(std::move(stores))); }

    // Builds and shows the screen and leaves the seller step to unlock(). The new screen is
    // constructed before the assignment destroys a previous one, so for a moment both exist; tests
    // that count requests or hold answers reset the old one first. The default size lies above the
    // 560 and 850 pixel limits, giving the wide layout.
    QuickOrderApp* open(std::optional<Json> order = std::nullopt, bool duplicate = false, QSize size = {1000, 800})
    {
        app = std::make_unique<QuickOrderApp>(std::move(order), duplicate);
        app->resize(size);
        app->show();
        return app.get();
    }

    // Signs in the first seller by the same path as a person: tile, pad, six digits. The ASSERT
    // macros leave only this helper when they fail, so a test follows it with its own check of the
    // step reached.
    void unlock()
    {
        QWidget* tile = kit::waitForControl(app.get(), "caisse-seller-s-1");
        ASSERT_NE(tile, nullptr);
        kit::click(tile);
        // The pad appears after the tile's click and may be disabled for a while. The keys are
        // sent straight to it, so they have to wait until it is both visible and enabled.
        ASSERT_TRUE(kit::waitUntil([&] {
            return app->unlockPanel() && app->unlockPanel()->pinPad() && app->unlockPanel()->pinPad()->isVisible()
                && app->unlockPanel()->pinPad()->isEnabled();
        }));
        // The digit keys of Qt are consecutive, so '4' becomes Key_0 + 4, that is Key_4. No
        // confirming key follows: the sixth digit completes the code and starts the unlock.
        for (const QChar digit : QStringLiteral("123456"))
            QTest::keyClick(app->unlockPanel()->pinPad(), Qt::Key(Qt::Key_0 + digit.digitValue()), Qt::NoModifier);
    }

    // Once shown (drawn again, as its new self), as a user would.
    void clickWhenShown(const char* key)
    {
        // Declared outside the wait so that the click below goes to the widget found by the last
        // successful poll. A pointer taken before the wait could belong to a view redrawn in
        // between.
        QWidget* widget = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            // Enabled: a control whose press is still ending takes no click.
            return (widget = kit::byKey(app.get(), key, true)) != nullptr && widget->isEnabled();
        })) << key;
        // Reached with a widget that was found and enabled in the same poll. If the wait failed,
        // the ASSERT has already returned, so a null pointer is not clicked.
        kit::click(widget);
    }

    // On that step, its body shown (the one it replaced gone).
    bool onStep(QuickOrderStep step) const
    {
        // The state changes before the new body is drawn, so both are required: a test that looked
        // at the state alone could search for controls in a view that is not there yet. The answer
        // is returned, not asserted, so that a caller's ASSERT_TRUE stops the test itself.
        return kit::waitUntil([&] {
            kit::dropDeleted();
            QWidget* body = app->findChild<TiskrelScreenScaffold*>()->body();
            return app->state()._step == step && body && body->isVisible();
        });
    }

    QString title() const { return app->findChild<TiskrelScreenScaffold*>()->title(); }

    // The secure storage, its reads of the keys held(key) names left waiting
    // in the list returned until the test answers them.
    std::shared_ptr<QList<engine::MethodResult>> holdStorageReads(std::function<bool(const QString&)> held)
    {
        // Shared between the test and the handler, which stays installed after this function
        // returns. A local list taken by reference would be gone at the first read.
        auto reads = std::make_shared<QList<engine::MethodResult>>();
        engine::MethodChannel(QString::fromLatin1(channels::kSecureStorage))
            .setMethodCallHandler([this, reads, held](const engine::MethodCall& call, const engine::MethodResult& result) {
                const QString key = call.arguments.toMap().value(QStringLiteral("key")).toString();
                // A held read gets no answer at all, which leaves its caller suspended. The test
                // later takes the entry out and calls success() on it, with a value or with null.
                if (call.method == u"read" && held(key))
                    return reads->append(result);
                // Reads that are not held are answered from the fake plugins' map, null standing
                // for a missing key, so the rest of the start goes on normally.
                if (call.method == u"read")
                    return plugins.storage.contains(key) ? result.success(plugins.storage.value(key)) : result.success(QCborValue(QCborValue::Null));
                // Writes reach the map without delay even while reads are held. A test can
                // therefore read there what the app saved and use it as the answer to a later held
                // read.
                if (call.method == u"write")
                    plugins.storage.insert(key, call.arguments.toMap().value(QStringLiteral("value")).toString());
                result.success();
            });
        return reads;
    }

    // Owning the screen here makes app.reset() the way a test closes it: destruction happens at
    // that statement, and what the screen does while closing can be checked right after.
    std::unique_ptr<QuickOrderApp> app;
};

} // namespace

// A single store is taken without a question, and Back from the customer step signs the seller
// out. The second Back, on the seller step, reports false: the screen did not use it, so its host
// has to.
TEST_F(QuickOrderAppTest, OneStoreGoesStraightToTheCustomerAndBackLocksTheSeller)
{
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    EXPECT_EQ(title(), QStringLiteral("Pour quel client ?"));
    // The name comes from the backend's answers, not from the PIN. It is compared again after the
    // lock, when it must be empty, so that the next seller does not inherit it.
    EXPECT_EQ(app->state()._sellerName, QStringLiteral("Marie Dupont"));
    EXPECT_EQ(app->state()._storeCount, 1);
    // The store taken is remembered on the device. The server sent reseller as the boolean false
    // and the stored form holds the text "false", so comparing with a boolean here would fail.
    EXPECT_EQ(json::parse(plugins.storage.value(QStringLiteral("prise_commande_magasin")).toUtf8()),
              Json({{"uuid", "store-a"}, {"name", "Centre"}, {"reseller", "false"}}));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/quick-orders/config") == 1; }));
    // The configuration is asked for the store just taken. Without this parameter the test could
    // not tell one store's settings from another's.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/quick-orders/config")[0].queryValue("store_uuid"), "store-a");
    // A single store: no "Changer de magasin".
    EXPECT_EQ(kit::byKey(app.get(), "quick-order-change-store", true), nullptr);

    EXPECT_TRUE(kit::await(app->backHandler()->operator()()));
    ASSERT_TRUE(onStep(QuickOrderStep::seller));
    // The count is read without a wait, so the lock has to be in by the time the seller step shows
    // again.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 1);
    EXPECT_EQ(app->state()._sellerName, QString());
    // Back on the seller step is the shell's own.
    EXPECT_FALSE(kit::await(app->backHandler()->operator()()));
}

// An order being reopened names its store, and that store wins over the one remembered on the
// device as long as the server still lists it. In the first case store-b is taken and the store
// step is skipped. In the second the order's store is gone, so the seller is asked and the
// remembered store-a stays current until a tap.
TEST_F(QuickOrderAppTest, TheStoreOfTheOrderBeingOpenedIsTakenAtOnceWhileItIsListed)
{
    serveStores(Json::array({storeEntry(kStoreA, "Centre"), storeEntry(kStoreB, "Gare"), storeEntry(kStoreC, "Port", true)}));
    struct Case {
        const char* name;
        const char* orderStore;
        QuickOrderStep step;
        std::optional<QString> store;
    } cases[] = {
        {"an order of B", kStoreB, QuickOrderStep::customer, QStringLiteral("store-b")},
        {"a vanished store", "store-gone", QuickOrderStep::store, QStringLiteral("store-a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each round, because taking a store saves it: the first case ends on
        // store-b, and the second would otherwise start from that instead of store-a.
        plugins.storage[QStringLiteral("prise_commande_magasin")] = QStringLiteral(R"({"uuid":"store-a","name":"Centre","reseller":"false"})");
        open(Json{{"id", 7}, {"metadata", {{"store_uuid", c.orderStore}}}});
        // The last store lists its sellers.
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._store.has_value(); }));
        // Unlocking comes after the wait for the remembered store. This keeps two things apart:
        // which store the sellers are listed for, and which store the order then moves to.
        unlock();
        ASSERT_TRUE(onStep(c.step));
        // In the vanished case this still reads store-a: an order naming an unknown store neither
        // clears the current store nor puts the unknown id in its place.
        EXPECT_EQ(app->state()._store->uuid, c.store);
        if (c.step == QuickOrderStep::store) {
            ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-store-store-c", true) != nullptr; }));
            // The current store is marked; a tap keeps the entry's reseller flag.
            EXPECT_NE(kit::byKey(app.get(), "quick-order-store-current", true), nullptr);
            kit::click(kit::byKey(app.get(), "quick-order-store-store-c", true));
            ASSERT_TRUE(onStep(QuickOrderStep::customer));
            // The whole entry is compared, not just its uuid. The flag has to travel from the list
            // through the tap into the state as "true", since the reseller notice checked next
            // depends on it.
            EXPECT_EQ(app->state()._store, (QuickOrderStore{"store-c", "Port", "true"}));
            EXPECT_NE(kit::byKey(app.get(), "quick-order-reseller-notice", true), nullptr);
        }
        app.reset();
        // A load still running when the app closed ends at once.
        EXPECT_TRUE(kit::requestsEnded(30s));
    }
    // Index 0 is the very first request for sellers, made before anyone signed in. It carries
    // store-a, the remembered store, although the order of that round belongs to store-b.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/users")[0].queryValue("store_uuid"), "store-a");
}

// A list of stores that cannot be read must not leave the seller stuck. There are four answers but
// two presses of the retry: two requests are spent before the first press, both unreadable (an
// object, then a text, where a list belongs). The first press meets the 503 and the second the
// real list.
TEST_F(QuickOrderAppTest, AStoreListOfAnotherShapeLandsOnTheStoreStepWithItsRetry)
{
    backend.onSequence("GET", "/api/v1/terminal/quick-orders/stores",
                       {FakeResponse::json(200, R"({"data":{"uuid":"x"}})"), FakeResponse::json(200, R"({"data":"non"})"),
                        FakeResponse::json(503, R"({"message":"Service en pause."})"),
                        FakeResponse::json(200, storesAnswer(Json::array({storeEntry(kStoreA, "Centre"), storeEntry(kStoreB, "Gare")})))});
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::store));
    EXPECT_EQ(title(), QStringLiteral("Pour quel magasin ?"));
    // The two texts come from different places: the first is the app's own for an answer it cannot
    // read, the second is the message the server sent with its 503. Each round ends by pressing
    // the retry, which leads to the next answer in the sequence.
    for (const char* expected : {"Réponse du serveur illisible.", "Service en pause."}) {
        ASSERT_TRUE(kit::waitUntil([&] {
            const auto* picker = app->findChild<_StorePicker*>();
            return picker && picker->message() == QString::fromUtf8(expected);
        })) << expected;
        kit::deliverPosted(); // the message drawn with it is shown
        EXPECT_NE(kit::byText(app.get(), QString::fromUtf8(expected)), nullptr);
        clickWhenShown("quick-order-store-retry");
    }
    // Proves that the last retry replaced the message with entries that can be tapped. Two stores
    // are listed, so the step stays open instead of taking one by itself.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-store-store-b", true) != nullptr; }));
}

// The seller picks store A, goes back and picks store B while A's configuration is still under
// way. A's late result must not overwrite B's. Two moments are tried: A's answer still held by the
// server, and A's answer received but suspended while its printer settings are being saved.
TEST_F(QuickOrderAppTest, ASlowConfigurationOfTheStoreLeftBehindChangesNothing)
{
    serveStores(Json::array({storeEntry(kStoreA, "Centre"), storeEntry(kStoreB, "Gare")}));
    // The two configurations differ in each value checked at the end: host, 5 copies against 2,
    // cash against card. Any setting of A that leaked through would therefore show.
    const QByteArray configA = R"({"data":{"printer":{"enabled":true,"host":"10.0.0.1"},"quick_order":{"ticket_copies":5},"payments":{"methods":["cash"]}}})";
    const QByteArray configB = R"({"data":{"printer":{"enabled":true,"host":"10.0.0.2"},"quick_order":{"ticket_copies":2},"payments":{"methods":["card"]}}})";
    for (const bool heldAfterPrinter : {false, true}) {
        SCOPED_TRACE(heldAfterPrinter ? "held after the printer" : "held before the answer");
        FakeGate release(heldAfterPrinter); // store A's configuration, held until B's is in
        // The handler captures the gate by value and the test opens its own copy later, so copies
        // share one state. When the gate starts open, A's answer passes at once and the delay
        // comes from the held printer save instead.
        backend.on("GET", "/api/v1/terminal/quick-orders/config", [=](const RecordedRequest& request) {
            if (request.queryValue("store_uuid") == "store-a") {
                release.pass();
                return FakeResponse::json(200, configA);
            }
            return FakeResponse::json(200, configB);
        });
        HeldPrinter::calls = 0;
        HeldPrinter::held = heldAfterPrinter;
        HeldPrinter::install(plugins);
        quickOrderPrintServiceStandIn() = &HeldPrinter::service;
        open();
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::store));
        clickWhenShown("quick-order-store-store-a");
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        // Waits for the exact point each round is about before the store is changed. One save
        // means A's answer was accepted and is now in its printer step; one configuration request
        // means A has been asked and is held at the gate.
        if (heldAfterPrinter)
            ASSERT_TRUE(kit::waitUntil([] { return HeldPrinter::calls == 1; }));
        else
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/quick-orders/config") == 1; }));
        QWidget* change = kit::byKey(app.get(), "quick-order-change-store", true);
        ASSERT_NE(change, nullptr);
        kit::click(change);
        ASSERT_TRUE(onStep(QuickOrderStep::store));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-store-store-b", true) != nullptr; }));
        // In the second round this finishes A's save while the seller is already back at the store
        // step. It also lowers the flag, so the save B makes after the next click is answered at
        // once. In the first round nothing is waiting and the call changes nothing.
        HeldPrinter::release();
        clickWhenShown("quick-order-store-store-b");
        // 2 is B's number of copies, so B's answer has been applied before A's is let go. Opening
        // the gate earlier would leave the order of the two answers to chance.
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._copies == 2; }));
        release.open();
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/quick-orders/config") == 2; }));
        // The number of saves tells whether A was left aside. Held before the answer, A must not
        // reach the printer at all, so B's save is the single one. Held after it, A had already
        // saved once, which makes two.
        ASSERT_TRUE(kit::waitUntil([&] { return HeldPrinter::calls == (heldAfterPrinter ? 2 : 1); }));
        // Store A's late answer has come back and been left aside.
        ASSERT_TRUE(kit::requestsEnded());
        kit::deliverPosted();
        EXPECT_EQ(app->state().printer->config().host, QStringLiteral("10.0.0.2"));
        EXPECT_EQ(app->state()._ticketCopies, 2);
        EXPECT_EQ(app->state()._paymentMethods, QStringList{"card"});
        // The deposit's method follows the methods of the store: B offers just "card". Had A's
        // late answer been applied, this would read "cash".
        EXPECT_EQ(app->state()._depositMethod, QStringLiteral("card"));
        app.reset();
        // The next round again compares against exact counts of 1 and 2, so this round's requests
        // must not be added to them.
        backend.clearRequests();
    }
}

// Feeds settings straight into a state and looks at what it holds afterwards. The rules: missing
// entries take defaults, fractions are cut, flags react only to a real boolean, odd list items are
// skipped, and a value of the wrong kind stops the reading at that point.
TEST(QuickOrderStoreSettings, EachSettingAndItsEdgeCases)
{
    // One row is a configuration and a predicate on the resulting state. fails says that the
    // reading ends with a FormatException; the predicate still runs then, since what was read
    // before the stop must be kept.
    struct Case {
        const char* name;
        const char* data;
        std::function<bool(const _QuickOrderAppState&)> holds;
        bool fails = false;
    } cases[] = {
        {"empty answer gives the defaults", "{}",
         [](const auto& s) {
             return s._ticketCopies == 1 && s._showPrices && s._quantityRules == "off" && !s._productOrder && s._showReference
                 && s._paymentMethods.isEmpty() && s._deliveryPoints.isEmpty() && s._discountMaxPercent == 0 && !s._receiptIdentity;
         }},
        {"copies truncated", R"({"quick_order":{"ticket_copies":2.9}})", [](const auto& s) { return s._ticketCopies == 2; }},
        {"copies 50 held to 20", R"({"quick_order":{"ticket_copies":50}})", [](const auto& s) { return s.defaultCopies() == 20; }},
        {"copies -3 held to 0", R"({"quick_order":{"ticket_copies":-3}})", [](const auto& s) { return s.defaultCopies() == 0; }},
        {"show_prices off only by false", R"({"quick_order":{"show_prices":"false"},"display":{"show_reference":0}})",
         [](const auto& s) { return s._showPrices && s._showReference; }},
        {"show_prices false", R"({"quick_order":{"show_prices":false},"display":{"show_reference":false}})",
         [](const auto& s) { return !s._showPrices && !s._showReference; }},
        {"product_order on only by true", R"({"display":{"product_order":1}})", [](const auto& s) { return !s._productOrder; }},
        {"product_order true", R"({"display":{"product_order":true}})", [](const auto& s) { return s._productOrder; }},
        {"excluded in text form", R"({"order_rules":{"excluded_products":["p-1",42]}})",
         [](const auto& s) { return *s._excludedProducts == QSet<QString>{"p-1", "42"}; }},
        {"minimums skip non-numbers", R"({"order_rules":{"min_quantities":{"p-1":6,"p-2":"12"}}})",
         [](const auto& s) { return s._minQuantities->size() == 1 && s._minQuantities->value("p-1") == 6; }},
        {"closed days: later wins, objects only", R"({"order_rules":{"closed_days":[{"date":"2026-01-05","reason":"A"},"x",{"date":"2026-01-05"}]}})",
         [](const auto& s) { return s._closedDays.size() == 1 && s._closedDays.value("2026-01-05") == ""; }},
        {"lead time kept when absent", "{}", [](const auto& s) { return s._leadTimeDefaultHours == 12; }},
        {"lead time truncated", R"({"order_rules":{"lead_time_default_hours":24.7}})", [](const auto& s) { return s._leadTimeDefaultHours == 24; }},
        {"methods: texts only", R"({"payments":{"methods":["cash",3,"card"]}})",
         [](const auto& s) { return s._paymentMethods == QStringList{"cash", "card"}; }},
        {"delivery points with a label", R"({"quick_order":{"delivery_points":[{"label":"  "},{"label":"Gare","address":"Quai 1"},{"address":"x"}]}})",
         [](const auto& s) { return s._deliveryPoints.size() == 1 && json::text(s._deliveryPoints[0], "address") == "Quai 1"; }},
        {"identity not an object", R"({"receipt_identity":"x"})", [](const auto& s) { return !s._receiptIdentity; }},
        {"identity", R"({"receipt_identity":{"legal_name":"SRL"}})",
         [](const auto& s) { return s._receiptIdentity && s._receiptIdentity->legalName == "SRL"; }},
        // A wrong kind stops the reading there: what came before it is kept.
        {"a text for a list", R"({"quick_order":{"ticket_copies":3},"order_rules":{"excluded_products":"p-1","min_quantities":{"p":1}},"payments":{"methods":["x"]}})",
         [](const auto& s) { return s._ticketCopies == 3 && s._excludedProducts->isEmpty() && s._minQuantities->isEmpty() && s._paymentMethods.size() == 3; },
         true},
        {"a text for a number", R"({"quick_order":{"ticket_copies":"2"}})", [](const auto& s) { return s._ticketCopies == 1; }, true},
    };
    // Some rows worked through: 2.9 copies are read as 2; 50 copies are offered as 20 and -3 as 0.
    // A text in place of the excluded products stops the reading after the 3 copies were taken, so
    // the minimum quantities stay empty and the payment methods keep the three a fresh state
    // starts with, whereas a complete reading without payments empties them.
    for (const Case& c : cases) {
        _QuickOrderAppState state;
        // A value no configuration in the table contains. The "kept when absent" row expects
        // exactly this 12 back, which shows that a missing lead time leaves the current one alone
        // instead of setting a default.
        state._leadTimeDefaultHours = 12;
        bool failed = false;
        try {
            state.applyStoreSettings(json::parse(c.data));
        } catch (const FormatException&) {
            // FormatException is the one failure the rows foresee. Another exception type would
            // escape the loop and fail the test.
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << c.name;
        // Checked whether or not the reading failed. The row name is printed with the failure
        // because the predicate alone would report just "false".
        EXPECT_TRUE(c.holds(state)) << c.name;
    }
    // The printer part is read by a function of its own. Missing values fall back to port 9100 and
    // 80 mm paper; "enabled" alone gives a network printer even with an empty host; a port of
    // 9101.8 is cut to 9101. A host is kept while the printer is off.
    struct PrinterCase {
        const char* name;
        const char* printer;
        PrinterKind kind;
        QString host;
        qint64 port, paper;
    } printers[] = {
        {"absent", "null", PrinterKind::none, "", 9100, 80},
        {"enabled without host", R"({"enabled":true})", PrinterKind::networkEscpos, "", 9100, 80},
        {"full", R"({"enabled":true,"host":"10.0.0.9","port":9101.8,"paper_mm":58})", PrinterKind::networkEscpos, "10.0.0.9", 9101, 58},
        {"enabled as text", R"({"enabled":false,"host":"h"})", PrinterKind::none, "h", 9100, 80},
    };
    for (const PrinterCase& c : printers) {
        const PrinterConfig config = quickOrderPrinterOf(json::parse(c.printer));
        EXPECT_EQ(config.kind, c.kind) << c.name;
        EXPECT_EQ(config.host, c.host) << c.name;
        EXPECT_EQ(config.port, c.port) << c.name;
        EXPECT_EQ(config.paperMm, c.paper) << c.name;
        // Holds for each row, the absent printer included: none of these answers mentions the
        // drawer, so this is the default the function sets.
        EXPECT_TRUE(config.openDrawerOnCash) << c.name;
    }
    // A port sent as text is refused rather than converted, in line with the rule for the number
    // of copies above.
    EXPECT_THROW(quickOrderPrinterOf(json::parse(R"({"port":"9100"})")), FormatException);
}

// Checks two ways a seller is signed out without pressing anything: the delayed restart and the
// closing of the screen. Either must send exactly one lock.
TEST_F(QuickOrderAppTest, RestartsLockOnceAndClosingLocksThenEndsEveryRequest)
{
    // Shortens the restart's delay for this test so that it runs out while the test waits for the
    // seller step. The scoped object puts the former value back at the end, on a failed ASSERT
    // too.
    const ScopedTunable quick(QuickOrderApp::kRestartDelay, 30ms);
    // The lock at the restart's delay and at the close is a named job of the kit.
    const kit_writes::Watch watch;
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    // Scheduled twice on purpose: the second call has to replace or join the first. Two
    // independent timers would lock twice, and the count below would read 2.
    app->_scheduleRestart();
    app->_scheduleRestart();
    ASSERT_TRUE(onStep(QuickOrderStep::seller));
    // No restart left to come and no request left running: a second lock would be in by now.
    EXPECT_FALSE(app->restartPending());
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 1);
    EXPECT_FALSE(app->restartPending());

    // The server's answer to the closing lock makes no difference: with a 500, too, one request
    // goes out and it is not repeated.
    for (const int lockStatus : {200, 500}) {
        SCOPED_TRACE(lockStatus);
        backend.on("POST", "/api/v1/terminal/lock", lockStatus, R"({"message":"Serveur en panne."})");
        backend.clearRequests();
        open();
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        // A host keeps the screen's back handler in its slots, and here the slot still holds it
        // when the screen is destroyed. Closing has to work while a copy of the handler outlives
        // the screen.
        TiskrelHostSlots spaceSlots;
        spaceSlots.backHandler.setValue(app->backHandler());
        app.reset();
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/lock") == 1; }));
        // A load still running when the app closed ends at once.
        EXPECT_TRUE(kit::requestsEnded(30s));
        // Lets whatever the closing has queued run before the second count, so that an extra lock
        // started from a queued event would be seen.
        kit::deliverPosted();
        EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 1);
    }
    // The watch lists writes made outside its named jobs. Other writes may be in that list, so
    // just the lines about the lock are picked out, and there must be none.
    QStringList locks;
    for (const QString& line : watch.outside())
        if (line.contains(QStringLiteral("lock")))
            locks << line;
    EXPECT_TRUE(locks.isEmpty()) << locks.join(QStringLiteral(", ")).toStdString();
}

// The server holds the answer of a load past the screen's life: closing ends
// the load at once, not at its time limit (here ten minutes), on the seller's
// road and on the device's; the seller's lock, a write, still goes out. The
// sellers are asked once, for the store of last time, once it is read (held
// here): before, the screen opened asked those of every store, then again.
TEST_F(QuickOrderAppTest, ClosingEndsItsPendingLoadsAtOnceAndStillLocksTheSeller)
{
    // Two limits are raised because the two cases use different clients, one with the seller's
    // token and one with the device's session. With ten minutes on both, a request that ends
    // during the test was ended by the closing and not by running out of time.
    const ScopedTunable patient(CaisseApi::kDefaultTimeout, std::chrono::minutes(10));
    const ScopedTunable patientDevice(AuthenticatedHttpClient::kResponseHeadLimit, std::chrono::minutes(10));
    // Holds the read of the remembered store, on which the list of sellers depends. The test can
    // then look at the screen before the store is known.
    const auto storeReads = holdStorageReads([](const QString& key) { return key == u"prise_commande_magasin"; });
    // unlocked tells whether the seller signs in before the held load is reached. sellersOf is the
    // store the sellers are expected to be asked for: empty in the first round, where nothing is
    // remembered yet, and store-a in the second, because the first round took that store and saved
    // it.
    struct Case {
        const char* name;
        const char* heldPath;
        bool unlocked;
        const char* sellersOf;
    };
    const Case cases[] = {
        {"the store's settings, with the seller's token", "/api/v1/terminal/quick-orders/config", true, ""},
        {"the sellers, with the device's session", "/api/v1/terminal/users", false, kStoreA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        // Both routes are set again in each round, since the held answer below replaces one of
        // them and would still be in place when the other is under test.
        backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data":{}})");
        backend.on("GET", "/api/v1/terminal/users", 200, caisse_kit::sellersAnswer(2));
        HeldAnswers held;
        backend.on("GET", QString::fromLatin1(c.heldPath), held.hold(FakeResponse::json(200, R"({"data":{}})")));
        open();
        ASSERT_TRUE(kit::waitUntil([&] { return storeReads->size() == 1; }));
        // No panel while the store is unknown: had it been built already, it would have asked for
        // the sellers of no particular store and then asked again.
        EXPECT_EQ(app->findChild<SellerUnlockPanel*>(), nullptr);
        const QString last = plugins.storage.value(QStringLiteral("prise_commande_magasin"));
        // Answers with what the map holds now, or with null if nothing was saved. The value was
        // written by the app itself in the previous round, so save and read are tested against
        // each other.
        storeReads->takeFirst().success(last.isEmpty() ? QCborValue(QCborValue::Null) : QCborValue(last));
        if (c.unlocked)
            unlock();
        ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
        app.reset();
        if (c.unlocked)
            EXPECT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/lock") == 1; }));
        EXPECT_TRUE(kit::requestsEnded());
        // The server never got to answer, so the request ended from the client's side. Together
        // with one arrival this excludes both a normal finish and a silent repeat.
        EXPECT_EQ(held.answered(), 0);
        EXPECT_EQ(held.arrived(), 1);
        const QList<RecordedRequest> sellers = backend.requests("GET", "/api/v1/terminal/users");
        // One request, not two: asked once the store was read. ASSERT is used because the next
        // line takes the first entry and would have nothing to take from an empty list.
        ASSERT_EQ(sellers.size(), 1);
        EXPECT_EQ(sellers.first().queryValue(QStringLiteral("store_uuid")), QString::fromLatin1(c.sellersOf));
    }
}

// Leaving an untouched order goes straight back to the seller step, while an order with a customer
// asks first. Both ways out lock the seller, so the total is 1 after the first and 2 after the
// second.
TEST_F(QuickOrderAppTest, AbandonAsksOnlyOnceSomethingWasEntered)
{
    backend.on("GET", "/api/v1/terminal/clients/search", 200, R"({"data":[{"id":5,"display_name":"Jean Dupont","email":"j@d.be"}]})");
    const ScopedTunable debounce(kClientSearchDebounce, 1ms);
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    // Nothing has been entered, so this press must lead to the seller step by itself. A question
    // here would leave the wait below without an answer.
    clickWhenShown("quick-order-cancel");
    ASSERT_TRUE(onStep(QuickOrderStep::seller));
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 1);

    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    kit::typeText(kit::byKey(app.get(), "quick-order-client-search", true), QStringLiteral("du"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-client-0", true) != nullptr; }));
    // Choosing the customer is the entry that makes the later question necessary. It also moves on
    // to the date step, where the customer is shown in a chip at the top.
    kit::click(kit::byKey(app.get(), "quick-order-client-0", true));
    ASSERT_TRUE(onStep(QuickOrderStep::date));
    EXPECT_EQ(kit::byKey(app.get(), "quick-order-chip-customer", true)->property("text").toString(), QStringLiteral("Jean Dupont"));
    // "Keep" comes first: after it the order must still be there, which the second press proves by
    // getting the question again. "Confirm" then abandons it.
    for (const char* answer : {"quick-order-cancel-keep", "quick-order-cancel-confirm"}) {
        clickWhenShown("quick-order-cancel");
        QWidget* button = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            // The question may stand in a window of its own, so the button is searched beyond the
            // screen's own children. Widgets waiting for deletion are dropped first, or the button
            // of the previous round could be found.
            return (button = caisse_kit::visibleInAnyWindow(QString::fromLatin1(answer))) != nullptr;
        }));
        kit::click(button);
        // Waits for the question to disappear before the next press of "cancel", which would
        // otherwise land while the old dialog is still closing.
        ASSERT_TRUE(kit::waitUntil([&] { return caisse_kit::visibleInAnyWindow(QString::fromLatin1(answer)) == nullptr; }));
    }
    ASSERT_TRUE(onStep(QuickOrderStep::seller));
    EXPECT_EQ(app->state()._customer, std::nullopt);
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 2);
}

// Pins two limits from both sides: a width of 559 is narrow and 560 is not; a free height of 649
// gives the compact pad and 650 the full one.
TEST_F(QuickOrderAppTest, NarrowBelow560AndACompactPanelBelow650)
{
    open(std::nullopt, false, {560, 800});
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    for (const auto& [width, narrow] : {std::pair{559, true}, std::pair{560, false}}) {
        app->resize(width, 800);
        // The result is ignored on purpose. If the layout never turns, the EXPECT below reports it
        // together with the width, which says more than a failed wait.
        kit::waitUntil([&] { return app->width() == width && app->isNarrow() == narrow; });
        kit::deliverPosted(); // the header drawn again for it is shown
        EXPECT_EQ(app->isNarrow(), narrow) << width;
        auto* cancel = kit::byKey<QAbstractButton>(app.get(), "quick-order-cancel", true);
        ASSERT_NE(cancel, nullptr);
        // Narrow, the button keeps its key and loses its words, so the test looks at the text and
        // not at whether the button exists.
        EXPECT_EQ(cancel->text().isEmpty(), narrow) << width;
    }
    clickWhenShown("quick-order-cancel");
    ASSERT_TRUE(onStep(QuickOrderStep::seller));
    auto* viewport = kit::byKey<QScrollArea>(app.get(), "quick-order-centered", true)->viewport();
    for (const auto& [height, compact] : {std::pair{649, true}, std::pair{650, false}}) {
        // The limit concerns the height left for the panel, not that of the window. The difference
        // between the two is measured and added, so a wanted 649 gives a window of 649 + extra and
        // a viewport of exactly 649. It is measured again in each round in case the surroundings
        // changed.
        const int extra = app->height() - viewport->height();
        app->resize(900, height + extra);
        ASSERT_TRUE(kit::waitUntil([&] { return viewport->height() == height; })) << height;
        kit::deliverPosted(); // the pad drawn again for that height is shown
        QWidget* key = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (key = kit::byKey(app.get(), "pin-key-1", true)) != nullptr; }));
        // 48 pixels is the key height of the compact pad. Comparing the two booleans covers both
        // directions: the small keys must appear below the limit and must be gone at it.
        EXPECT_EQ(key->height() == 48, compact) << height;
    }
}

// Covers the search from its address to its timing: how the query is encoded, that letters typed
// within the pause make one request, that a late answer to an older text is dropped, and that a
// single letter searches nothing.
TEST_F(QuickOrderAppTest, TheCustomerSearchWaitsForThePauseAndDropsStaleAnswers)
{
    {
        // No request is sent in this block: the clients exist because the service needs them to be
        // built. It checks the address alone: a space becomes a plus sign, é its two UTF-8 bytes
        // %C3%A9, and the store is left out when it is missing or empty.
        PlainHttpClient http;
        AuthenticatedHttpClient device;
        const CaisseApi api(http, device, QStringLiteral("http://127.0.0.1/api"));
        const TerminalCatalogService clients(api);
        const QString search = QStringLiteral("http://127.0.0.1/api/v1/terminal/clients/search?");
        EXPECT_EQ(clients.clientSearchUrl(QStringLiteral("jean é"), std::nullopt).toString(QUrl::FullyEncoded), search + "q=jean+%C3%A9");
        EXPECT_EQ(clients.clientSearchUrl(QStringLiteral("du"), QString()).toString(QUrl::FullyEncoded), search + "q=du");
        EXPECT_EQ(clients.clientSearchUrl(QStringLiteral("du"), QStringLiteral("a b")).toString(QUrl::FullyEncoded),
                  search + "q=du&store_uuid=a+b");
        http.close();
        device.close();
    }

    FakeGate late; // the answer for "dup" waits until the one for "du" typed after it is shown
    backend.on("GET", "/api/v1/terminal/clients/search", [late](const RecordedRequest& request) {
        if (request.queryValue("q") == "dup")
            late.pass();
        // The server sends the searched text back as the customer's name. A result list thus tells
        // which request it came from, which is what the checks on stale answers rely on.
        return FakeResponse::json(200, json::dump(Json{{"data", Json::array({{{"id", 1}, {"display_name", json::str(request.queryValue("q"))}}})}}));
    });
    // Long enough for two simulated letters to fall within one pause and short enough for a wait
    // to pass it quickly.
    const ScopedTunable debounce(kClientSearchDebounce, 40ms);
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/quick-orders/config") == 1; }));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        field = kit::byKey<QLineEdit>(app.get(), "quick-order-client-search", true);
        // The pointer is kept and typed into for the rest of the test, so it is taken once the
        // field is there and has the focus. That the focus comes by itself is part of the check:
        // nobody clicked the field.
        return field && field->hasFocus();
    }));
    kit::typeText(field, QStringLiteral("d"));
    kit::typeText(field, QStringLiteral("u"));
    // Two letters, one request: "d" alone was overtaken by "u" before its pause ended. The count
    // is cumulative and is used as a marker below: 2 for "dup", 3 for the return to "du".
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/clients/search") == 1; }));
    const RecordedRequest first = backend.requests("GET", "/api/v1/terminal/clients/search")[0];
    EXPECT_EQ(first.query, QStringLiteral("q=du&store_uuid=store-a"));
    auto* step = app->findChild<_CustomerStep*>();
    ASSERT_TRUE(kit::waitUntil([&] { return step->results().has_value(); }));

    // "dup" answers late, after the field went back to "du": its answer is dropped.
    kit::typeText(field, QStringLiteral("p"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/clients/search") == 2; }));
    // Replaces the text in one go, and the earlier "du" is asked again as request 3. Meanwhile the
    // one for "dup" waits at the gate, so the newer answer arrives before the older.
    field->setText(QStringLiteral("du"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/clients/search") == 3; }));
    ASSERT_TRUE(kit::waitUntil([&] {
        // late.held() == 1 makes sure the older request is really waiting at this moment. Without
        // it the test could pass because "dup" had been answered early or not asked yet.
        return step->results().has_value() && json::text(step->results()->at(0), "display_name") == QStringLiteral("du") && late.held() == 1;
    }));
    late.open();
    ASSERT_TRUE(kit::requestsEnded());
    ASSERT_TRUE(kit::waitUntil([&] { return !step->isBusy(); }));
    ASSERT_TRUE(step->results().has_value());
    // The list still says "du" after both answers are in. Had the late one been accepted, the
    // echoed name here would be "dup".
    EXPECT_EQ(json::text(step->results()->at(0), "display_name"), QStringLiteral("du"));
    // One letter clears the list and sends nothing: with no pause, a search it
    // started would leave at the next turn and be in flight, then received.
    const ScopedTunable noPause(kClientSearchDebounce, 0ms);
    field->setText(QStringLiteral("d"));
    // The list is emptied in the same call that changes the text, before any event runs, so the
    // seller does not see customers that belong to a longer text.
    EXPECT_FALSE(step->results().has_value());
    QCoreApplication::processEvents();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/clients/search"), 3);
}

// With today set to 5 January and the 13th and 14th closed, the calendar opens on a day that can
// be confirmed at once. A selected 13th moves over both closed days to the 15th, a past 1st moves
// up to today, and the open 20th stays.
TEST(QuickOrderDateStep, TheCalendarOpensOnADayThatCanBeChosen)
{
    // The test clock is set through a static call, so it holds for the whole process until it is
    // cleared at the end.
    Clock::setForTesting(QDateTime(QDate(2026, 1, 5), QTime(15, 0)));
    struct Case {
        const char* name;
        std::optional<QDate> selected;
        QDate shown;
    } cases[] = {
        {"a closed selected day", QDate(2026, 1, 13), QDate(2026, 1, 15)},
        {"a week ahead on a closed day", std::nullopt, QDate(2026, 1, 15)},
        {"a past day", QDate(2026, 1, 1), QDate(2026, 1, 5)},
        {"an open day", QDate(2026, 1, 20), QDate(2026, 1, 20)},
    };
    for (const Case& c : cases) {
        QWidget host;
        host.resize(900, 600);
        // The 14th has an empty reason and counts as closed all the same: being in the map
        // decides, not the text. The picker belongs to the host, which deletes it at the end of
        // each round.
        auto* picker = new OrderDatePicker(c.selected, Json::array(), [](QDate) {}, {{"2026-01-13", "Inventaire"}, {"2026-01-14", ""}}, &host);
        host.show();
        picker->show();
        kit::dropDeleted(); // only the tiles drawn last remain
        kit::click(kit::byKey<QPushButton>(picker, "order-date-other"));
        // The calendar is looked for from the host's window, because it is shown above the picker
        // and not inside it.
        QCalendarWidget* calendar = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (calendar = kit::byKey<QCalendarWidget>(host.window(), "date-pick-calendar", true)); })) << c.name;
        EXPECT_EQ(calendar->selectedDate(), c.shown) << c.name;
        // The confirm button being enabled is the real aim: the day shown must be one that can be
        // taken without touching the calendar.
        EXPECT_TRUE(kit::byKey<QPushButton>(host.window(), "date-pick-confirm", true)->isEnabled()) << c.name;
        kit::click(kit::byKey<QPushButton>(host.window(), "date-pick-cancel", true));
        // The round ends only once the calendar is gone, as the host it stands on is destroyed
        // right after.
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<QCalendarWidget>(host.window(), "date-pick-calendar", true); })) << c.name;
    }
    Clock::setForTesting(std::nullopt);
}

namespace {

// Goes through the product's own toJson(), so a field a test sets on a product reaches the app as
// the server would send it. The version is the same in each snapshot, so a test does not change
// the catalog by changing the version.
QByteArray snapshotOf(const QList<Product>& products)
{
    Json list = Json::array();
    for (const Product& product : products)
        list.push_back(product.toJson());
    return json::dump(Json{{"data", list}, {"version", "v1"}});
}

// Display order and category position are the same for all products made here, so neither can
// decide their order: it comes from the names. Prices are in cents, 106 being the one later totals
// use: two of them make 212.
Product catalogProduct(const char* uuid, const char* name, std::optional<double> minimum = std::nullopt)
{
    Product product;
    product.uuid = QString::fromUtf8(uuid);
    product.name = QString::fromUtf8(name);
    product.unitHtMinor = 100;
    product.unitTtcMinor = 106;
    product.orderMinQuantity = minimum;
    product.displayOrder = 3;
    product.categoryPosition = 2;
    return product;
}

// "Produit 000"… filed as "q-000"…, in catalog order.
QList<Product> numberedProducts(int count)
{
    // The numbers are padded to three digits so that the order by text is the order by number:
    // "Produit 009" comes before "Produit 010". A test can then name the product at a position,
    // such as q-119 for the 120th.
    QList<Product> products;
    for (int i = 0; i < count; ++i)
        products.append(catalogProduct(QStringLiteral("q-%1").arg(i, 3, 10, QChar('0')).toLatin1().constData(),
                                       QStringLiteral("Produit %1").arg(i, 3, 10, QChar('0')).toUtf8().constData()));
    return products;
}

} // namespace

// The catalog's sync outlives the screen that started it: a load it begins
// once the screen is gone (its snapshot, asked once its stored version is
// read) ends with the screen's closing, not at its time limit.
TEST_F(QuickOrderAppTest, ALoadBegunAfterTheScreenWentEndsWithItsClosing)
{
    // As in the earlier closing test, both clients get a limit far beyond the test's length, so a
    // request that ends was ended by the screen's closing.
    const ScopedTunable patient(CaisseApi::kDefaultTimeout, std::chrono::minutes(10));
    const ScopedTunable patientDevice(AuthenticatedHttpClient::kResponseHeadLimit, std::chrono::minutes(10));
    // A first visit leaves the catalog's rows on the device.
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche", 6)}));
    backend.on("GET", "/api/v1/terminal/products/best-sellers", 200, R"({"data":[]})");
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogLoading && app->state()._catalog; }));
    // The first visit leaves more than rows behind: the test needs a second screen whose catalog
    // sync has something on the device to compare with.
    app.reset();
    ASSERT_TRUE(kit::requestsEnded());

    // The next one: the sync's read of its stored version waits, and the
    // server holds the lock and the snapshot.
    const auto versionReads = holdStorageReads([](const QString& key) { return key.startsWith(u"caisse_catalog_version_"); });
    // Two separate holders, because the two answers end differently: the lock is let go by the
    // test, while the snapshot must be given up without being answered.
    HeldAnswers lock;
    HeldAnswers snapshot;
    backend.on("POST", "/api/v1/terminal/lock", lock.hold(FakeResponse::json(200, R"({"data":null})")));
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", snapshot.hold(FakeResponse::json(200, snapshotOf({}))));
    open();
    unlock();
    // The sync is now stopped in front of its version read, before it has asked for a snapshot.
    // Closing at this point makes sure the snapshot request is born after the screen has gone.
    ASSERT_TRUE(kit::waitUntil([&] { return versionReads->size() == 1; }));
    app.reset();
    ASSERT_TRUE(kit::waitUntil([&] { return lock.waiting() == 1; }));
    // Null means no stored version, so the sync goes on to ask for a snapshot. The lock is still
    // held, so the closing is not complete when this new request starts.
    versionReads->takeFirst().success(QCborValue(QCborValue::Null));
    ASSERT_TRUE(kit::waitUntil([&] { return snapshot.waiting() == 1; }));

    // With the lock answered the closing can complete, and the late snapshot has to end with it
    // although the server still holds its reply. The zero below confirms that nothing was
    // answered.
    lock.release();
    EXPECT_TRUE(kit::requestsEnded());
    EXPECT_EQ(snapshot.answered(), 0);
}

// Follows the catalog through its states: no network and no rows gives an error, a retry shares
// one load between callers, a refresh during a load adds nothing, and rows already on the device
// survive an unreadable answer.
TEST_F(QuickOrderAppTest, TheCatalogLoadsOnceWithoutNetworkFromTheLocalRowsAndAfterARetry)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 503, R"({"message":"Catalogue en pause."})");
    backend.on("GET", "/api/v1/terminal/catalog", 503, R"({"message":"Catalogue en pause."})");
    backend.on("GET", "/api/v1/terminal/products/best-sellers", 200, R"({"data":[{"product_uuid":"p-1","rank":"1"}]})");
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogLoading && app->state()._catalogError; }));
    EXPECT_EQ(app->state()._catalogError, QStringLiteral("Catalogue en pause."));
    EXPECT_EQ(app->state()._catalog, nullptr);
    // The ranks are not asked when the catalog itself failed: there would be nothing to rank.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/products/best-sellers"), 0);
    // The scope is the key under which the rows are kept in the local database, as the text of a
    // JSON list. Later tests write rows under this very text before the screen opens, so a change
    // of its form would leave them unread there.
    EXPECT_EQ(app->_catalogScope(), QStringLiteral(R"(["live","boulangerie-dupont","prise-commande"])"));

    // The network is back: two callers share one load; the text rank leaves the ranks missing.
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200,
               snapshotOf({catalogProduct("p-1", "Bûche", 6), catalogProduct("p-2", "Éclair", 6), catalogProduct("p-3", "Tarte")}));
    backend.clearRequests();
    const SharedTask<bool> first = app->_ensureCatalog();
    const SharedTask<bool> second = app->_ensureCatalog();
    // Compares the tasks and not merely their results: both callers hold the same running load,
    // and the single snapshot request counted below follows from that.
    EXPECT_TRUE(first == second);
    // The shared task is wrapped because the kit waits for a plain coroutine. It is passed as a
    // parameter and not captured: a parameter is kept in the coroutine's frame, while the captures
    // of a temporary lambda are gone once the statement has ended.
    kit::await([](SharedTask<bool> a) -> QCoro::Task<void> { co_await a; }(first));
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/catalog/snapshot"), 1);
    ASSERT_NE(app->state()._catalog, nullptr);
    EXPECT_EQ(app->state()._catalog->size(), 3);
    EXPECT_EQ(app->state()._catalogError, std::nullopt);
    // One rank sent as text spoils the list of ranks but not the catalog, which is there with its
    // three products and no error.
    EXPECT_EQ(app->state()._bestSellers, std::nullopt);

    // The next load asks the ranks again; a refresh asked during a load sends nothing more.
    backend.on("GET", "/api/v1/terminal/products/best-sellers", 200, R"({"data":[{"product_uuid":"p-3","rank":1}]})");
    app->_reloadCatalog();
    app->_reloadCatalog();
    // The ranks are the last thing to arrive, which makes them the sign that the reload has got
    // through. They were missing before, so a value can only come from this load.
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._bestSellers.has_value(); }));
    EXPECT_EQ(app->state()._bestSellers->value("p-3"), 1);
    // A second load would be in flight or received by now.
    ASSERT_TRUE(kit::requestsEnded());
    // Two since the counts were cleared: one for the shared first load and one for the pair of
    // refreshes.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/catalog/snapshot"), 2);

    // A snapshot of another shape is not a terminal refusal: its text still shows while no catalog is there.
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, R"({"data":"x"})");
    app.reset();
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogLoading && app->state()._catalog; }));
    // The rows of the earlier load show although the network answer is unreadable.
    EXPECT_EQ(app->state()._catalog->size(), 3);
    EXPECT_EQ(app->state()._catalogError, std::nullopt);
}

// With 300 rows on the device the screen shows the first 120 and reads the rest when something
// needs them. A search and a scan both aim at q-250, beyond that page. In the damaged case the
// rest cannot be read, and the 120 already shown are then treated as the whole.
TEST_F(QuickOrderAppTest, TheFirstPageOfTheLocalRowsIsShownAndTheRestIsReadWhenASearchOrAScanNeedsIt)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 503, R"({"message":"Catalogue en pause."})");
    backend.on("GET", "/api/v1/terminal/catalog", 503, R"({"message":"Catalogue en pause."})");
    const QString scope = QStringLiteral(R"(["live","boulangerie-dupont","prise-commande"])");
    // The barcodes are made from the same padded number, so "54250" belongs to q-250 and a scan
    // can aim at a row known to lie past the first page.
    QList<Product> rows = numberedProducts(300);
    for (int i = 0; i < 300; ++i)
        rows[i].barcode = QStringLiteral("54%1").arg(i, 3, 10, QChar('0'));
    // whole is the number of products expected once the reading has ended: 300 normally, 120 when
    // a later row is damaged.
    struct Case {
        const char* name;
        bool damagedBeyondTheFirstPage;
        bool scan;
        qsizetype whole;
    };
    for (const Case& c : {Case{"search", false, false, 300}, Case{"scan", false, true, 300}, Case{"damaged", true, false, 120}}) {
        SCOPED_TRACE(c.name);
        {
            // The test writes through the app's own database class, in the same folder, and closes
            // it before the screen opens the file. The rows are written anew in each round, so a
            // round does not depend on the one before.
            AppDatabase local(folder.path());
            kit::await(local.replaceCatalog(scope, rows));
            kit::await(local.close());
        }
        // A row past the first page that cannot be read: the first page stays on screen, as the whole.
        if (c.damagedBeyondTheFirstPage)
            caisse_kit::sqliteTool(folder.filePath(AppDatabase::fileName()), "UPDATE catalog_entries SET payload = 'x' WHERE uuid = 'q-250';");
        open();
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogLoading && app->state()._catalog; }));
        // 120 is the size of a page, and q-000 to q-119 are its rows. The size kept beside it says
        // how many there are in total; it is set only while the list is incomplete.
        ASSERT_EQ(app->state()._catalog->size(), 120);
        EXPECT_EQ(app->state()._catalogSize, 300);
        EXPECT_EQ(app->state()._catalog->constFirst().uuid, "q-000");
        EXPECT_EQ(app->state()._catalog->constLast().uuid, "q-119");
        app->_go(QuickOrderStep::products);
        ASSERT_TRUE(onStep(QuickOrderStep::products));
        auto* step = app->findChild<_ProductsStep*>();
        ASSERT_NE(step, nullptr);
        if (c.scan)
            step->_scan(QStringLiteral("54250"));
        else
            step->browser()->searchField()->setText(QStringLiteral("produit 25"));
        // The total disappears once the reading is over, whether it succeeded or not, so this wait
        // serves the damaged case too.
        ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogSize; }));
        EXPECT_EQ(app->state()._catalog->size(), c.whole);
        if (c.scan) {
            // Scanned again once the whole catalog is there.
            ASSERT_TRUE(kit::waitUntil([&] { return app->state()._lines.size() == 1; }));
            EXPECT_EQ(app->state()._lines[0].product.uuid, "q-250");
        } else {
            // "produit 25" fits the ten names from "Produit 250" to "Produit 259" and not "Produit
            // 025", where a zero stands in between. None of the ten is in the first page, so the
            // damaged case finds nothing.
            ASSERT_TRUE(kit::waitUntil([&] { return step->filtered().size() == (c.damagedBeyondTheFirstPage ? 0 : 10); }));
            if (!c.damagedBeyondTheFirstPage) {
                EXPECT_EQ(step->filtered().constFirst().uuid, "q-250");
                EXPECT_EQ(step->filtered().constLast().uuid, "q-259");
            }
        }
        ASSERT_TRUE(kit::requestsEnded());
        app.reset();
    }
}

// Best sellers lead the grid even when they lie beyond the first page. The order of the first five
// products must be the same before and after the rest is read, or the grid would jump under the
// seller's finger.
TEST_F(QuickOrderAppTest, TheFirstPageComesWithTheBestSellersFirstAsTheWholeCatalogShowsThem)
{
    const QList<Product> rows = numberedProducts(300);
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf(rows));
    backend.on("GET", "/api/v1/terminal/products/best-sellers", 200,
               R"({"data":[{"product_uuid":"q-050","rank":2},{"product_uuid":"q-250","rank":1},{"product_uuid":"gone","rank":3}]})");
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogLoading && app->state()._bestSellers && app->state()._catalog; }));
    // q-250 from beyond the page, q-050 out of its place in it, then the page's others.
    ASSERT_EQ(app->state()._catalog->size(), 121);
    // The list has 121 products and the total still says 300, so the page counts as incomplete
    // although a product was added to it.
    EXPECT_EQ(app->state()._catalogSize, 300);
    app->_go(QuickOrderStep::products);
    ASSERT_TRUE(onStep(QuickOrderStep::products));
    auto* step = app->findChild<_ProductsStep*>();
    ASSERT_NE(step, nullptr);
    // Reads the order from what the browser shows, not from the state, because it is the browser
    // that ranks once everything has been read.
    const auto shownUuids = [&](int count) {
        QStringList uuids;
        for (const Product& product : step->browser()->shownProducts().mid(0, count))
            uuids.append(product.uuid);
        return uuids;
    };
    // Rank 1 and rank 2 first, then the catalog order. Rank 3 belongs to a product that does not
    // exist and leaves no gap, and q-050 is not repeated at its old place further down.
    const QStringList expected{"q-250", "q-050", "q-000", "q-001", "q-002"};
    EXPECT_EQ(shownUuids(5), expected);
    // Read whole as the grid reaches its end: the same order, the browser ranking them itself.
    step->browser()->productGrid()->model()->fetchMore({});
    ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogSize && app->state()._catalog->size() == 300; }));
    // The state has the whole catalog a little before the browser shows it, so the grid is waited
    // for separately. 300 also shows that the product added early was not counted twice.
    ASSERT_TRUE(kit::waitUntil([&] { return step->browser()->shownProducts().size() == 300; }));
    EXPECT_EQ(shownUuids(5), expected);
    EXPECT_EQ(step->browser()->shownProducts().constLast().uuid, "q-299");
}

// A category can be opened without reading the whole catalog, using a tree of categories kept with
// the rows. That works only while the store leaves no product out: the tree counts each product,
// so with an exclusion the catalog is read whole and the categories are worked out from it.
TEST_F(QuickOrderAppTest, TheCategoriesOfTheFirstPageComeFromTheKeptTreeAndACategoryIsReadByPages)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 503, R"({"message":"Catalogue en pause."})");
    backend.on("GET", "/api/v1/terminal/catalog", 503, R"({"message":"Catalogue en pause."})");
    const QString scope = QStringLiteral(R"(["live","boulangerie-dupont","prise-commande"])");
    // Pains and tartes one after the other: each category runs past the first page.
    QList<Product> rows = numberedProducts(300);
    for (int i = 0; i < 300; ++i)
        rows[i].categoryPaths = {CategoryPath{QStringLiteral("magasin"), {i % 2 ? QStringLiteral("Tartes") : QStringLiteral("Pains")}}};
    // keptTree says which of the two ways is expected. It follows from the rules: without an
    // exclusion the kept tree is used, and with q-001 left out it is not.
    struct Case {
        const char* name;
        const char* config; // the store's rules
        bool keptTree;
    };
    for (const Case& c : {Case{"nothing left out", R"({"data":{}})", true},
                          Case{"a product left out", R"({"data":{"order_rules":{"excluded_products":["q-001"]}}})", false}}) {
        SCOPED_TRACE(c.name);
        backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, c.config);
        {
            AppDatabase local(folder.path());
            kit::await(local.replaceCatalog(scope, rows));
            kit::await(local.close());
        }
        open();
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogLoading && app->state()._catalog; }));
        ASSERT_TRUE(kit::requestsEnded());
        // Still one page in both cases, since nothing so far has called for more. What follows is
        // therefore caused by opening the categories.
        ASSERT_EQ(app->state()._catalog->size(), 120);
        app->_go(QuickOrderStep::products);
        ASSERT_TRUE(onStep(QuickOrderStep::products));
        auto* step = app->findChild<_ProductsStep*>();
        ASSERT_NE(step, nullptr);
        // The exclusion arrives with the store's settings, apart from the catalog. Opening the
        // categories before it is known would take the kept tree and test the wrong branch.
        if (!c.keptTree)
            ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._excludedProducts->isEmpty(); }));
        kit::byKey<QPushButton>(step, "caisse-catalog-categories")->click();
        auto* categories = kit::byKey<QListView>(step, "caisse-category-grid");
        if (!c.keptTree) {
            // The kept tree counts every product: the store's own are read whole, as before.
            ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._catalogSize && categories->model()->rowCount() == 2; }));
            // All 300 are in the catalog, the excluded one too: the exclusion is applied to the
            // store's view and not to the list held in the state.
            EXPECT_EQ(app->state()._catalog->size(), 300);
            EXPECT_EQ(app->state()._categories.tree, nullptr);
            ASSERT_TRUE(kit::requestsEnded());
            app.reset();
            // The rest of the loop is about pages of a category, which do not exist once
            // everything has been read.
            continue;
        }
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._categories.tree && categories->model()->rowCount() == 2; }));
        EXPECT_EQ(categories->model()->index(1, 0).data().toString(), QStringLiteral("Tartes"));
        // Only the first page of products has been read.
        EXPECT_EQ(app->state()._catalogSize, 300);
        ASSERT_NE(app->state()._categories.tree, nullptr);
        const QModelIndex tartes = categories->model()->index(1, 0);
        // The click goes to a point inside the grid, so the tile must have a place and its centre
        // must lie in the visible part. Before the layout is done the rectangle is empty.
        ASSERT_TRUE(kit::waitUntil([&] {
            const QRect tile = categories->visualRect(tartes);
            return categories->isVisible() && !tile.isEmpty() && categories->viewport()->rect().contains(tile.center());
        }));
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualRect(tartes).center());
        // The odd rows are Tartes, so a page of 120 runs from q-001 to q-239, the 120th odd
        // number. Had the page been cut from the whole catalog instead, it would hold 60.
        ASSERT_TRUE(kit::waitUntil([&] { return step->browser()->path() == QStringList{"Tartes"} && step->browser()->shownProducts().size() == 120; }));
        EXPECT_EQ(step->browser()->shownProducts().constFirst().uuid, "q-001");
        EXPECT_EQ(step->browser()->shownProducts().constLast().uuid, "q-239");
        // The rest of the category as the grid reaches its end, and still not the whole catalog.
        step->browser()->productGrid()->model()->fetchMore({});
        // 150 is half of the 300 rows: the first page of 120 and the 30 that remained, ending with
        // q-299.
        ASSERT_TRUE(kit::waitUntil([&] { return step->browser()->shownProducts().size() == 150; }));
        EXPECT_EQ(step->browser()->shownProducts().constLast().uuid, "q-299");
        EXPECT_EQ(app->state()._catalogSize, 300);
        // The category was read beside the catalog, not into it. The state's list is still the
        // first page, so another category or a search starts from the same position as before.
        EXPECT_EQ(app->state()._catalog->size(), 120);
        ASSERT_TRUE(kit::requestsEnded());
        app.reset();
    }
}

// The store's view is the catalog with its rules applied: p-3 is left out and the minimum of p-2
// rises from 6 to 12, while p-1 keeps its own 6. The catalog underneath stays as the server sent
// it.
TEST_F(QuickOrderAppTest, TheStoreViewAppliesTheStoreRulesAndIsReusedWhileTheyStand)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200,
               snapshotOf({catalogProduct("p-1", "Bûche", 6), catalogProduct("p-2", "Éclair", 6), catalogProduct("p-3", "Tarte")}));
    backend.on("GET", "/api/v1/terminal/products/best-sellers", 200, R"({"data":[]})");
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200,
               R"({"data":{"order_rules":{"excluded_products":["p-3"],"min_quantities":{"p-2":12}}}})");
    open();
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    // The catalog and the settings come by separate requests in no fixed order. Both are needed
    // before the view is asked for, or it would be built without the rules.
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._catalog && !app->state()._excludedProducts->isEmpty(); }));
    const std::shared_ptr<const QList<Product>> view = app->_storeCatalog();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->size(), 2);
    EXPECT_EQ(view->at(0).orderMinQuantity, 6);
    EXPECT_EQ(view->at(1).orderMinQuantity, 12);
    // Catalog order is the order of the search texts: "bûche", "tarte", "éclair".
    Product expected = app->state()._catalog->at(2);
    ASSERT_EQ(expected.uuid, QStringLiteral("p-2"));
    // The expected product is the catalog's own with one field changed. The comparison of whole
    // products shows that the store's rule touches the minimum and nothing else.
    expected.orderMinQuantity = 12;
    EXPECT_EQ(view->at(1), expected);
    // The same pointer, not an equal list: while the rules and the catalog stand, the view is not
    // built again.
    EXPECT_EQ(app->_storeCatalog(), view);
    EXPECT_EQ(app->state()._catalog->size(), 3);
}

// Runs outside the fixture because it needs a different database setting, so it makes its own
// plugins, session and backend. An error that did not come from the server must also end the
// loading and leave a text to show.
TEST(QuickOrderCatalogLoad, AFailureOtherThanARefusalShowsAsTheCatalogErrorWhileNoCatalogShows)
{
    // Without a database folder the local read fails with SQLite's own error.
    FakePlugins plugins;
    TestSession session(QStringLiteral("user-token"), QStringLiteral("boulangerie-dupont"));
    FakeBackend backend;
    // The overrides are read from a global, so they are set before the screen is built and cleared
    // after it is gone.
    caisseOverridesStandIn() = CaisseOverrides{.databaseFolder = QString(), .apiBase = backend.url("/api"), .cashMachine = {}};
    {
        // The inner scope destroys the screen before the overrides are cleared, and while the
        // backend, session and plugins declared above are still alive.
        QuickOrderApp app;
        app._startCatalogLoad();
        ASSERT_TRUE(kit::waitUntil([&] { return app.state()._catalogError.has_value(); }));
        EXPECT_FALSE(app.state()._catalogLoading);
        // The wording belongs to the database library and may differ between builds, so the test
        // asks just that there is one.
        EXPECT_FALSE(app.state()._catalogError->isEmpty());
    }
    caisseOverridesStandIn().reset();
}

namespace {

// A state ready for the review: a store, a customer, a day and no line.
_QuickOrderAppState reviewState()
{
    // The smallest state that passes the checks on the store, the customer and the day. A case
    // adds the one thing it is about, so a refusal can be traced to that addition.
    _QuickOrderAppState s;
    s._store = QuickOrderStore{QStringLiteral("store-a"), QStringLiteral("Centre")};
    s._customer = Json{{"id", 5}, {"display_name", "Paul Dubois"}, {"email", "paul@dubois.be"}};
    // A fixed day far ahead, so the tests do not depend on when they run. The ticket test relies
    // on it being a Friday.
    s._forDate = QDateTime(QDate(2031, 3, 7), QTime(0, 0));
    s._sellerName = QStringLiteral("Marie");
    return s;
}

// The name is fixed because refusals quote it: the message about a multiple of 6 begins with
// "Pain". The price is in cents, tax included.
Product pricedProduct(const char* uuid, qint64 ttc)
{
    Product product = catalogProduct(uuid, "Pain");
    product.unitTtcMinor = ttc;
    return product;
}

} // namespace

// Runs one state per row through the checks made before an order is sent. The order of the checks
// shows: a missing customer is reported before a missing delivery point or an impossible discount,
// even when all three are wrong.
TEST(QuickOrderSubmission, TotalsAndTheChecksInTheirOrder)
{
    // No refusal means the order may be sent. more looks at the state after the check, for amounts
    // and for what would go into the body.
    struct Case {
        const char* name;
        std::function<void(_QuickOrderAppState&)> shape;
        std::optional<QString> refusal;
        std::function<void(const _QuickOrderAppState&)> more = {};
    };
    // One line of quantity 1, so its price is the order's gross total and the percentages can be
    // followed by eye.
    const auto custom = [](qint64 price) { return QuickCustomLine{QStringLiteral("Gâteau"), price, 1}; };
    const std::vector<Case> cases{
        {"12,5 % of 10000", [&](auto& s) { s._customLines = {custom(10000)}; s._discount = "12,5"; s._discountMaxPercent = 20; }, std::nullopt,
         [](const auto& s) { EXPECT_EQ(s._totalMinor(), 8750); EXPECT_EQ(s._discountRate(), 12.5); }},
        {"each product line rounded", [&](auto& s) {
             // Half of 333 is 166.5, rounded to 167 on each line: together 334. Rounding the sum
             // would give 333, so this row tells the two methods apart.
             s._lines = {QuickOrderLine{pricedProduct("p-1", 333), 0.5}, QuickOrderLine{pricedProduct("p-2", 333), 0.5}};
         }, std::nullopt, [](const auto& s) { EXPECT_EQ(s._grossMinor(), 334); }},
        {"a weight line on its exact product", [&](auto& s) {
             // 1.001 times 1500 is 1501.5, rounded up to 1502. Had the weight been rounded to two
             // decimals first, the result would be 1500.
             s._lines = {QuickOrderLine{pricedProduct("p-1", 1500), 1.001, false, QStringLiteral("weight")}};
         }, std::nullopt, [](const auto& s) { EXPECT_EQ(s._grossMinor(), 1502); }},
        {"a deposit in cents", [&](auto& s) { s._customLines = {custom(2000)}; s._deposit = "4,51"; s._depositMethod = "card"; }, std::nullopt,
         [](const auto& s) { EXPECT_EQ(s._depositMinor(), 451); EXPECT_EQ(s._orderBody().value("deposit_minor", 0), 451); }},
        // Sent in cents: a half cent is refused, never rounded into the body.
        {"a half-cent deposit", [&](auto& s) { s._customLines = {custom(2000)}; s._deposit = "4,515"; s._depositMethod = "card"; },
         QStringLiteral("Acompte : au plus 2 décimales.")},
        {"a negative deposit", [&](auto& s) { s._customLines = {custom(2000)}; s._deposit = "-5"; s._depositMethod = "card"; },
         QStringLiteral("Acompte : nombre positif attendu.")},
        {"a deposit with blanks", [&](auto& s) { s._customLines = {custom(200000)}; s._deposit = " 1 234,50 "; s._depositMethod = "card"; }, std::nullopt,
         [](const auto& s) { EXPECT_EQ(s._depositMinor(), 123450); }},
        {"a deposit equal to the total", [&](auto& s) { s._customLines = {custom(1000)}; s._deposit = "10"; },
         QStringLiteral("L’acompte doit être inférieur au total de la commande.")},
        {"an unreadable deposit", [&](auto& s) { s._customLines = {custom(1000)}; s._deposit = "dix"; },
         QStringLiteral("Acompte : nombre attendu.")},
        {"a deposit with an exponent", [&](auto& s) { s._customLines = {custom(1000)}; s._deposit = "1e0"; s._depositMethod = "card"; },
         QStringLiteral("Acompte : nombre attendu.")},
        {"15 % on a new order", [&](auto& s) { s._customLines = {custom(1000)}; s._discount = "15"; s._discountMaxPercent = 10; },
         QStringLiteral("Remise limitée à 10 % pour vous.")},
        {"15 % kept on a reopened order", [&](auto& s) {
             // The 15 % were granted earlier, so they stay valid on a reopened order although the
             // seller's own limit is 10.
             s._customLines = {custom(1000)}; s._discount = "15"; s._initialDiscountRate = 15; s._discountMaxPercent = 10; s._editedOrderId = "o-1";
         }, std::nullopt},
        {"14 % typed on it", [&](auto& s) {
             // Lower than what was granted but still changed, so the limit applies again: 14 is
             // above 10. Just the unchanged rate is exempt.
             s._customLines = {custom(1000)}; s._discount = "14"; s._initialDiscountRate = 15; s._discountMaxPercent = 10; s._editedOrderId = "o-1";
         }, QStringLiteral("Remise limitée à 10 % pour vous.")},
        {"15,0004 counts as unchanged", [&](auto& s) {
             // The difference of 0.0004 counts as none. The discount is then left out of the body,
             // so the rate recorded earlier is not sent again in a slightly different form.
             s._customLines = {custom(1000)}; s._discount = "15,0004"; s._initialDiscountRate = 15; s._editedOrderId = "o-1";
         }, std::nullopt, [](const auto& s) { EXPECT_FALSE(s._orderBody().contains("global_discount_rate")); }},
        {"a discount above 100", [&](auto& s) { s._discount = "101"; }, QStringLiteral("Indiquez une remise entre 0 et 100 %.")},
        {"a discount below 0", [&](auto& s) { s._discount = "-5"; }, QStringLiteral("Indiquez une remise entre 0 et 100 %.")},
        {"a discount with an exponent", [&](auto& s) { s._discount = "1e1"; s._discountMaxPercent = 20; }, QStringLiteral("Remise : nombre attendu.")},
        {"a discount with its unit", [&](auto& s) { s._discount = "10 %"; s._discountMaxPercent = 20; }, QStringLiteral("Remise : nombre attendu.")},
        {"a discount of 100 with a point", [&](auto& s) { s._customLines = {custom(1001)}; s._discount = "100.0"; s._discountMaxPercent = 100; }, std::nullopt,
         [](const auto& s) { EXPECT_EQ(s._totalMinor(), 0); }},
        {"a half cent off", [&](auto& s) { s._customLines = {custom(1001)}; s._discount = "50"; s._discountMaxPercent = 50; }, std::nullopt,
         [](const auto& s) { EXPECT_EQ(s._totalMinor(), 501); }},
        {"a deposit without a method", [&](auto& s) { s._customLines = {custom(1000)}; s._deposit = "2"; s._depositMethod.reset(); },
         QStringLiteral("Choisissez le moyen de paiement de l’acompte."), [](const auto& refused) {
             // The method chosen next: the same order, the same uuid.
             _QuickOrderAppState s = refused;
             // Works on a copy of the refused state, as the row receives it read-only. The uuid
             // set during the refused attempt must come through the second check unchanged.
             s._depositMethod = "cash";
             EXPECT_EQ(s._refusal(), std::nullopt);
             EXPECT_EQ(s._orderUuid, refused._orderUuid);
         }},
        {"a reseller needs no method", [&](auto& s) {
             // A reseller's deposit is noted without a method, so the missing method is no reason
             // to refuse. The amount is still sent, and the method is absent from the body rather
             // than empty.
             s._store->reseller = "true"; s._customLines = {custom(1000)}; s._deposit = "2"; s._depositMethod.reset();
         }, std::nullopt, [](const auto& s) {
             EXPECT_EQ(s._orderBody().value("deposit_minor", 0), 200);
             EXPECT_FALSE(s._orderBody().contains("deposit_method"));
         }},
        {"delivery without a point", [&](auto& s) { s._delivery = true; }, QStringLiteral("Choisissez le point de livraison.")},
        {"enforced rules refuse a quantity off the multiple", [&](auto& s) {
             // 4 is not a multiple of 6. The same product and quantity are used again in the next
             // row, where the rules guide instead of enforce, so the setting alone makes the
             // difference.
             Product boxed = pricedProduct("p-1", 100);
             boxed.orderMultiple = 6;
             s._quantityRules = QStringLiteral("enforce");
             s._lines = {QuickOrderLine{boxed, 4, true}};
         }, QStringLiteral("Pain : par 6.")},
        {"guided rules let it go", [&](auto& s) {
             Product boxed = pricedProduct("p-1", 100);
             boxed.orderMultiple = 6;
             s._quantityRules = QStringLiteral("guide");
             s._lines = {QuickOrderLine{boxed, 4, true}};
         }, std::nullopt},
        {"a customer without id", [&](auto& s) { s._customer = Json{{"id", nullptr}, {"display_name", "Paul"}}; },
         QStringLiteral("Choisissez à nouveau le client de la commande.")},
        {"no customer at all, before any other check", [&](auto& s) { s._customer.reset(); s._delivery = true; s._discount = "101"; },
         QStringLiteral("Choisissez le client de la commande.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row: the check itself writes the uuid into the state, and a
        // shared one would carry it over to the next row.
        _QuickOrderAppState s = reviewState();
        c.shape(s);
        EXPECT_EQ(s._refusal(), c.refusal);
        // A new order gets its uuid before the deposit and discount checks, kept on a refusal.
        const bool beforeTheUuid = c.refusal && (c.refusal->startsWith("Choisissez le point") || c.refusal->startsWith("Pain :")
                                                   || c.refusal->startsWith("Choisissez le client"));
        // The uuid exists after an accepted order and also after a refusal that comes late in the
        // checks. A discount of 101 is refused with the uuid already set; a missing delivery point
        // stops before it. A customer without an id is among the late ones, its message starting
        // with "Choisissez à nouveau". A modified order gets no uuid of its own.
        EXPECT_EQ(s._orderUuid.has_value(), !s._editedOrderId && !beforeTheUuid);
        if (c.more)
            c.more(s);
    }
}

// Compares the body byte by byte: the order of its keys, quantities written as 2.0 and not 2, and
// the note without its outer blanks. The customer's id, the number 5 in the state, goes out as the
// text "5".
TEST(QuickOrderSubmission, TheBodyKeepsItsKeyOrderAndWritesQuantitiesAsReals)
{
    _QuickOrderAppState s = reviewState();
    Product weighed = pricedProduct("p-2", 1000);
    s._lines = {QuickOrderLine{pricedProduct("p-1", 250), 2}, QuickOrderLine{weighed, 0.75, false, QStringLiteral("weight")}};
    // 300 characters: 250 letters, two blanks, 48 letters. The cut keeps 252, which ends on the
    // blanks; these are taken off as well, so 250 letters and the ellipsis are sent.
    const QString longText = QString(250, u'a') + QStringLiteral("  ") + QString(48, u'b');
    s._customLines = {QuickCustomLine{longText, 1200, 1}};
    s._note = QStringLiteral("  Sans noix  ");
    s._discount = QStringLiteral("10");
    s._discountMaxPercent = 10;
    s._deposit = QStringLiteral("5");
    s._depositMethod = QStringLiteral("cash");
    // This call is more than a check: it gives the order its uuid. Building the body first would
    // leave that field without a value.
    ASSERT_EQ(s._refusal(), std::nullopt);
    const QByteArray bytes = json::dump(s._orderBody());
    const QString uuid = *s._orderUuid;
    // A random uuid differs in each run, so the test checks its kind here and then inserts it into
    // the expected text.
    EXPECT_EQ(QUuid::fromString(uuid).version(), QUuid::Random);
    const QByteArray expected = R"({"order_uuid":")" + uuid.toUtf8() +
        R"(","store_uuid":"store-a","for_date":"2031-03-07","customer":{"id":"5","name":"Paul Dubois","email":"paul@dubois.be"},)"
        R"("seller_name":"Marie","note":"Sans noix","global_discount_rate":10.0,"deposit_minor":500,"deposit_method":"cash",)"
        R"("lines":[{"product_uuid":"p-1","quantity":2.0},{"product_uuid":"p-2","quantity":0.75,"sale_mode":"weight"},)"
        R"({"custom":{"description":")" + QString(250, u'a').toUtf8() + R"(…","unit_price_minor":1200},"quantity":1.0}]})";
    EXPECT_EQ(bytes, expected);
    // An independent reader takes the quantities and the rate as reals and the uuid as version 4.
    const QByteArray read = escpos_kit::toolOutput(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import json, sys, uuid\n"
                                               "b = json.load(sys.stdin)\n"
                                               "print(type(b['lines'][0]['quantity']).__name__, type(b['global_discount_rate']).__name__,"
                                               " uuid.UUID(b['order_uuid']).version)")},
        bytes);
    // Python's reader makes an int of 2 and a float of 2.0, so the type names reveal how the
    // numbers were written. A comparison by value could not tell them apart.
    EXPECT_EQ(read.trimmed(), QByteArray("float float 4"));
    // The screen keeps the whole designation.
    EXPECT_EQ(s._customLines.first().description, longText);
}

// The limit is 255 UTF-16 units. Up to there a text is sent as it is; beyond it the first 252 are
// kept and an ellipsis is added. A character made of two units is kept whole or dropped whole.
TEST(QuickOrderSubmission, ALongDesignationIsCutWithoutSplittingASurrogatePair)
{
    // This character takes two units. After 251 letters it fills units 252 and 253, so the cut at
    // 252 would split it and it is dropped; after 250 letters it ends exactly at 252 and stays.
    const QString emoji = QStringLiteral("😀");
    const struct {
        QString text;
        QString sent;
    } cases[] = {
        {QString(255, u'x'), QString(255, u'x')},
        {QString(256, u'x'), QString(252, u'x') + QStringLiteral("…")},
        {QString(251, u'x') + emoji + QString(10, u'y'), QString(251, u'x') + QStringLiteral("…")},
        {QString(250, u'x') + emoji + QString(10, u'y'), QString(250, u'x') + emoji + QStringLiteral("…")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quickOrderDescription(c.text), c.sent);
}

// One function makes the ticket before and after the recording. With an empty answer the amounts
// come from the state; what the server sends replaces them.
TEST(QuickOrderSubmission, TheTicketOfTheRecordingAnswer)
{
    _QuickOrderAppState s = reviewState();
    s._deliveryPoints = {Json{{"label", "Gare"}, {"address", "Quai 1"}}};
    s._delivery = true;
    s._deliveryPoint = QStringLiteral("Gare");
    Product croissant = catalogProduct("p-9", "Croissant");
    // Three platters at 9 euros with two croissants in each: 2700 cents in total, and the detail
    // line says 6 croissants for the whole order.
    QuickCustomLine composed{QStringLiteral("Plateau"), 900, 3, {QStringLiteral("2 × Croissant")}, {{"p-9", 2}}, {croissant}};
    s._customLines = {composed};
    QuickOrderTicket before = s._ticketOf(Json::object());
    EXPECT_EQ(before.orderNumber, QString());
    EXPECT_EQ(before.totalMinor, 2700);
    // The state holds just the label of the chosen point. The address on the ticket is found by
    // looking that label up among the store's delivery points.
    EXPECT_EQ(before.deliveryAddress, QStringLiteral("Quai 1"));
    EXPECT_EQ(before.lineOptions.value(0), QStringList{QStringLiteral("2 × Croissant (6 au total)")});
    // The total from the server wins over the 2700 worked out here, with its fraction cut: 1999.9
    // becomes 1999. The store's name is replaced in the same way.
    const QuickOrderTicket after = s._ticketOf(Json{{"order_number", "42"}, {"total_minor", 1999.9}, {"store_name", "Épi"}});
    EXPECT_EQ(after.orderNumber, QStringLiteral("42"));
    EXPECT_EQ(after.totalMinor, 1999);
    EXPECT_EQ(after.storeName, QStringLiteral("Épi"));
    // Delivery switched off: a collection ticket although a point was chosen.
    s._delivery = false;
    EXPECT_FALSE(s._ticketOf(Json::object()).isDelivery());
    // So close to one that it counts as one, and the detail line drops its "in total" part. An
    // exact comparison with 1 would print a needless total.
    composed.quantity = 1.00005;
    EXPECT_EQ(composed.ticketDetails(), QStringList{QStringLiteral("2 × Croissant")});
}

namespace {

Json storedOrder()
{
    // An order with one line of each awkward kind. The text line, the line of quantity 0 and the
    // entry that is no object are dropped. "2" as text is read as 2. The product missing from the
    // catalog becomes a custom line at 1002 / 4 = 250.5, rounded to 251. The platter keeps its
    // components, named from the catalog or, failing that, from the order. The blank in the id
    // tests the encoding of the address.
    return Json{{"id", "ord 7"},
                {"metadata", {{"store_uuid", "store-a"}, {"for_date", "2020-01-02"}}},
                {"client_uuid", "c-9"},
                {"client_snapshot", {{"name", "Léa Martin"}, {"phone", "0470"}}},
                {"customer_note", "Bien cuit"},
                {"global_discount_rate", "15"},
                {"lines", Json::array({
                              {{"line_type", "text"}, {"description", "Commentaire"}},
                              {{"product_uuid", "p-1"}, {"quantity", "2"}},
                              {{"product_uuid", "p-3"}, {"quantity", 0}},
                              {{"product_uuid", "p-gone"}, {"quantity", 4}, {"total_minor", 1002}, {"description", "Ancien pain"}},
                              {{"quantity", 1}, {"unit_price_minor", 700}, {"description", "Plateau"},
                               {"metadata", {{"components", Json::array({{{"product_uuid", "p-2"}, {"quantity", "2"}},
                                                                          {{"product_uuid", "p-old"}, {"quantity", 1}, {"name", "Tuile"}}})}}}},
                              "not an object",
                          })}};
}

} // namespace

// The same stored order is opened twice. Modifying keeps the day, the discount and the exemptions
// and sends a PUT to the order's address; duplicating takes the customer, the note and the lines,
// and sends a POST with a new uuid.
TEST_F(QuickOrderAppTest, AReopenedOrderIsModifiedWithAPutOrDuplicatedAsANewOrder)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200,
               snapshotOf({catalogProduct("p-1", "Bûche"), catalogProduct("p-2", "Éclair"), catalogProduct("p-3", "Tarte")}));
    backend.on("PUT", "/api/v1/terminal/quick-orders/ord 7", 200, R"({"data":{"uuid":"u-7","order_number":"42","modified":true}})");
    backend.on("POST", "/api/v1/terminal/quick-orders", 200, R"({"data":{"uuid":"u-8","order_number":"43"}})");
    for (const bool duplicate : {false, true}) {
        SCOPED_TRACE(duplicate ? "duplicate" : "modify");
        backend.clearRequests();
        open(storedOrder(), duplicate);
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        // The stored lines can be sorted into products and custom lines only with the catalog at
        // hand, so the two custom lines are the sign that the conversion is done.
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
        const _QuickOrderAppState& s = app->state();
        // The order handed to the screen is used up by the conversion. If it stayed, a later load
        // of the catalog could add the lines again.
        EXPECT_EQ(s._initialOrder, std::nullopt);
        // Put together from two places: the id comes from client_uuid, the rest from the snapshot,
        // whose "name" becomes "display_name". The body sent later turns it back into "name".
        EXPECT_EQ(s._customer, Json({{"id", "c-9"}, {"display_name", "Léa Martin"}, {"phone", "0470"}}));
        EXPECT_EQ(s._note, QStringLiteral("Bien cuit"));
        ASSERT_EQ(s._lines.size(), 1);
        EXPECT_EQ(s._lines[0].quantity, 2);
        EXPECT_EQ(s._customLines[0].description, QStringLiteral("Ancien pain"));
        EXPECT_EQ(s._customLines[0].unitPriceMinor, 251);
        EXPECT_EQ(s._customLines[1].componentLabels, QStringList({QStringLiteral("2 × Éclair"), QStringLiteral("1 × Tuile")}));
        // p-old is not in the catalog, so it stays in the labels the seller reads but is left out
        // of what is sent. The quantity "2" is a number by now.
        EXPECT_EQ(s._customLines[1].orderComponents(), Json::array({{{"product_uuid", "p-2"}, {"quantity", 2}}}));
        // The stored day is long past. A modified order is moved up to today, and a duplicate gets
        // no day, so the seller has to choose one.
        EXPECT_EQ(s._forDate, duplicate ? std::nullopt : std::optional<QDateTime>(QDateTime(QDate::currentDate(), QTime(0, 0))));
        EXPECT_EQ(s._discount, duplicate ? QString() : QStringLiteral("15"));
        // A product that was on the order when it was recorded is marked exempt while that order
        // is modified. A duplicate is a new order and gets no such mark.
        EXPECT_EQ(s._exemptProducts.contains("p-1"), !duplicate);
        if (duplicate)
            app->_pickDay(QDate::currentDate().addDays(3));
        app->_go(QuickOrderStep::note);
        clickWhenShown("quick-order-submit");
        ASSERT_TRUE(onStep(QuickOrderStep::done));
        EXPECT_EQ(title(), duplicate ? QStringLiteral("Commande enregistrée") : QStringLiteral("Commande modifiée"));
        if (duplicate) {
            ASSERT_EQ(backend.count("POST", "/api/v1/terminal/quick-orders"), 1);
            const Json body = json::parse(backend.requests("POST", "/api/v1/terminal/quick-orders")[0].body);
            EXPECT_EQ(QUuid::fromString(json::text(body, "order_uuid")).version(), QUuid::Random);
            EXPECT_FALSE(body.contains("global_discount_rate"));
        } else {
            ASSERT_EQ(backend.count("PUT", "/api/v1/terminal/quick-orders/ord 7"), 1);
            const RecordedRequest put = backend.requests("PUT", "/api/v1/terminal/quick-orders/ord 7")[0];
            // The route above is registered with a plain blank; the raw target shows that the
            // blank was sent as %20. An unencoded blank would break the request line.
            EXPECT_EQ(put.target, QStringLiteral("/api/v1/terminal/quick-orders/ord%207"));
            const Json body = json::parse(put.body);
            EXPECT_FALSE(body.contains("order_uuid"));
            EXPECT_FALSE(body.contains("deposit_minor"));
            // The discount was not touched, so it is left out, as are the deposit and a new uuid:
            // the PUT does not restate what this screen did not change.
            EXPECT_FALSE(body.contains("global_discount_rate"));
            EXPECT_EQ(json::at(body, "customer"), Json({{"id", "c-9"}, {"name", "Léa Martin"}, {"phone", "0470"}}));
            // One product line and two custom lines remain of the six stored entries.
            EXPECT_EQ(json::at(body, "lines").size(), 3u);
        }
        app.reset();
    }
}

// The uuid is what lets the server recognise an order it has already recorded, so it must stay the
// same for as long as the outcome is open and the order unchanged. The four answers are a server
// error, an unreadable success, a clear refusal and a success.
TEST_F(QuickOrderAppTest, RetriesResendTheSameUuidUntilTheOrderChanges)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.onSequence("POST", "/api/v1/terminal/quick-orders",
                       {FakeResponse::json(503, R"({"message":"En pause."})"), FakeResponse::json(200, R"({"data":"x"})"),
                        FakeResponse::json(422, R"({"message":"Refusé.","errors":{"lines":["Ligne invalide."]}})"),
                        FakeResponse::json(200, R"({"data":{"uuid":"u-1","order_number":"42"}})")});
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    const auto press = [&] {
        // The review is made again at each redraw: pressed as its new self.
        QWidget* submit = kit::waitForControl(app.get(), "quick-order-submit");
        EXPECT_NE(submit, nullptr);
        // The count is taken before the click, so one lambda serves for each press. The wait asks
        // for the request and for the end of the saving, because the error and the next state of
        // the button are set after the answer.
        const int before = backend.count("POST", "/api/v1/terminal/quick-orders");
        kit::click(submit);
        EXPECT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/quick-orders") == before + 1 && !app->isSaving(); }));
        return json::text(json::parse(backend.requests("POST", "/api/v1/terminal/quick-orders").last().body), "order_uuid");
    };
    // A server error and an unreadable answer leave the order unknown: it is
    // looked up among the open orders (unreachable here) and sent again the same.
    const QString first = press();
    EXPECT_EQ(app->state()._error, QuickOrderApp::kUnansweredText);
    EXPECT_EQ(press(), first);
    EXPECT_EQ(app->state()._error, QuickOrderApp::kUnansweredText);
    // One look-up for each of the two open outcomes. The refusal that follows needs none: the
    // server has said that nothing was recorded.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/quick-orders/open"), 2);
    EXPECT_EQ(app->state()._step, QuickOrderStep::note);
    // Only the copies change: the same order.
    QWidget* more = kit::waitForControl(app.get(), "quick-order-copies-more");
    ASSERT_NE(more, nullptr);
    // The number of printed copies is not part of the body, so the third attempt still carries the
    // first uuid.
    kit::click(more);
    EXPECT_EQ(press(), first);
    EXPECT_EQ(app->state()._error, QStringLiteral("Ligne invalide."));
    QWidget* note = kit::waitForControl(app.get(), "quick-order-note");
    ASSERT_NE(note, nullptr);
    // This edit comes after a clear refusal, so no recorded order can be waiting under the old
    // uuid, and the changed order gets a new one. While an outcome is open, an edit would keep the
    // uuid.
    kit::typeText(note, QStringLiteral("!"));
    const QString second = press();
    EXPECT_NE(second, first);
    ASSERT_TRUE(onStep(QuickOrderStep::done));
    EXPECT_EQ(kit::byKey<QLabel>(app.get(), "quick-order-done-title", true)->text(), QStringLiteral("Commande 42"));
    // The done view goes back to the seller step by itself after a while, so a restart must
    // already be counting down here.
    EXPECT_TRUE(app->restartPending());
    // Without a printer nothing is sent and the status says so.
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._printStatus.has_value(); }));
    EXPECT_EQ(app->state()._printStatus, QStringLiteral("Aucune imprimante de tickets n’est réglée pour ce magasin."));
}

// Uses a real socket as the printer. Three copies have to arrive over a single connection; with
// the printer gone, the message changes but the order stays recorded and the done view stays open.
TEST_F(QuickOrderAppTest, TheRecordedOrderPrintsItsCopiesInOneConnectionAndSaysWhenThePrinterIsAway)
{
    QTcpServer printer;
    // No port is given, so the system picks a free one. It is then put into the store's
    // configuration, which leads the app to this socket.
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
    QByteArray received;
    int connections = 0;
    QObject::connect(&printer, &QTcpServer::newConnection, &printer, [&] {
        QTcpSocket* socket = printer.nextPendingConnection();
        ++connections;
        // A ticket may arrive in several pieces, so they are collected and the checks wait for the
        // whole. The socket is the context object, which ends the connection of the signal along
        // with it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] { received += socket->readAll(); });
    });
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200,
               json::dump(Json{{"data", {{"printer", {{"enabled", true}, {"host", "127.0.0.1"}, {"port", printer.serverPort()}}}}}}));
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("POST", "/api/v1/terminal/quick-orders", 200,
               R"({"data":{"uuid":"u-1","order_number":"42","store_name":"Centre","total_minor":2500}})");
    Json order = storedOrder();
    // The literal is in two parts because a hexadecimal escape takes in as many hex digits as
    // follow it, and the "c" of the next word is one. The control character itself must not reach
    // the printer: the ticket shows a blank in its place.
    order["customer_note"] = "Bien\x1b" "cuit";
    open(order, true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
    app->_pickDay(QDate::currentDate().addDays(3));
    // The printer's settings come with the store's configuration. Submitting before they are
    // applied would end in the message about a missing printer.
    ASSERT_TRUE(kit::waitUntil([&] { return app->state().printer->config().enabled(); }));
    app->_go(QuickOrderStep::note);
    // One press at a time, waiting for the number to change: the view is drawn again after each
    // press, and the button of the previous drawing would no longer count.
    while (app->state()._copies < 3) {
        const int before = app->state()._copies;
        clickWhenShown("quick-order-copies-more");
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._copies == before + 1; }));
    }
    clickWhenShown("quick-order-submit");
    ASSERT_TRUE(onStep(QuickOrderStep::done));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._printStatus == QStringLiteral("3 tickets imprimés."); }));
    // The app's message can come before the last bytes have been read on this side, so the
    // received text is waited for as well. The heading appears once on each copy.
    ASSERT_TRUE(kit::waitUntil([&] { return received.count("COMMANDE") == 3; }));
    EXPECT_EQ(connections, 1);
    // The printer's code page reads the store, the number, the day in capitals, the lines and the total.
    const QString printed = escpos_kit::cp1252Text(received);
    EXPECT_TRUE(printed.contains(QStringLiteral("Centre")));
    EXPECT_TRUE(printed.contains(QStringLiteral("42")));
    EXPECT_TRUE(printed.contains(longDate(QDateTime(QDate::currentDate().addDays(3), QTime(0, 0))).toUpper()));
    EXPECT_TRUE(printed.contains(QStringLiteral("2 x Bûche")));
    EXPECT_TRUE(printed.contains(QStringLiteral(" EUR")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Bien cuit")));

    // The printer gone: the reprint says so and the order stays recorded.
    const quint16 port = printer.serverPort();
    printer.close();
    // The app still points at the port that was just closed. The failed reprint is therefore due
    // to the missing listener and not to changed settings.
    ASSERT_EQ(port, app->state().printer->config().port);
    QWidget* reprint = kit::waitForControl(app.get(), "quick-order-reprint");
    ASSERT_NE(reprint, nullptr);
    kit::click(reprint);
    ASSERT_TRUE(kit::waitUntil([&] {
        return app->state()._printStatus == QStringLiteral("Imprimante injoignable. Vérifie qu’elle est allumée puis réimprime.");
    }));
    // A printing failure is no failure of the order: the step does not change, and the reprint can
    // be tried again.
    EXPECT_EQ(app->state()._step, QuickOrderStep::done);
}

// Builds the paper directly from tickets, without the screen. Before the recording it says that
// the number will follow; afterwards it shows the number.
TEST(QuickOrderTicketPreview, ThePaperBeforeAndAfterTheRecording)
{
    _QuickOrderAppState s = reviewState();
    // Without a seller's name the line beginning with "Prise le " must still be there, as the
    // checks below show.
    s._sellerName.clear();
    s._note = QStringLiteral("  Sans noix ");
    // Returns copies of the texts, because the paper is local to the lambda and takes its labels
    // with it. The tests then ask whether a text is present and do not depend on the order of the
    // labels.
    const auto texts = [](const QuickOrderTicket& ticket) {
        QuickOrderTicketPaper paper(ticket);
        QStringList shown;
        for (const QLabel* label : paper.findChildren<QLabel*>())
            shown.append(label->text());
        return shown;
    };
    const QStringList before = texts(s._ticketOf(Json::object()));
    EXPECT_TRUE(before.contains(QStringLiteral("Numéro attribué à l’enregistrement")));
    EXPECT_TRUE(before.contains(QStringLiteral("VENDREDI 7 MARS")));
    EXPECT_TRUE(before.contains(QStringLiteral("Sans noix")));
    EXPECT_TRUE(std::any_of(before.cbegin(), before.cend(), [](const QString& t) { return t.startsWith(QStringLiteral("Prise le ")); }));
    // The setting hides the indicative total. The state is the same as before in other respects,
    // so the missing line is due to this switch.
    s._showPrices = false;
    const QStringList after = texts(s._ticketOf(Json{{"order_number", "42"}}));
    EXPECT_TRUE(after.contains(QStringLiteral("42")));
    EXPECT_FALSE(std::any_of(after.cbegin(), after.cend(), [](const QString& t) { return t.startsWith(QStringLiteral("Total indicatif")); }));
}

// Four widths, one on each side of the two limits: the button's long text starts at 560 and the
// second column at 850. Between them the text is long and the cards still stand below one another.
TEST_F(QuickOrderAppTest, TheReviewTakesTwoColumnsFrom850AndTheLongButtonFrom560)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    const struct {
        int width;
        const char* button;
        bool twoColumns;
    } cases[] = {{559, "Enregistrer", false}, {560, "Enregistrer la commande", false}, {849, "Enregistrer la commande", false},
                 {850, "Enregistrer la commande", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        app->resize(c.width, 800);
        QPushButton* submit = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            // The step is drawn again when a limit is crossed, so the button of the old drawing is
            // cleared away before looking. The long and the short text serve as the sign that the
            // right drawing is there.
            kit::dropDeleted();
            submit = kit::byKey<QPushButton>(app.get(), "quick-order-submit", true);
            return submit && submit->text() == QString::fromUtf8(c.button);
        })) << (submit ? submit->text().toStdString() : std::string("no button")) << " at width " << app->width() << " narrow " << app->isNarrow();
        // The layouts the new width asked for are done before places are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Side by side, the summary and the deposit share a row.
        QWidget* summary = kit::byText(app.get(), "Votre commande");
        QWidget* deposit = kit::byText(app.get(), "Acompte");
        ASSERT_TRUE(summary && deposit);
        // Both cards are measured in the coordinates of the screen, since their parents differ and
        // their own positions could not be compared.
        const int summaryY = summary->mapTo(app.get(), QPoint()).y();
        const int depositX = deposit->mapTo(app.get(), QPoint()).x();
        // Places are compared with wide margins, more than 100 pixels to the right and less than
        // 400 below. The test then tells columns from rows without depending on exact spacing.
        EXPECT_EQ(depositX > summary->mapTo(app.get(), QPoint()).x() + 100, c.twoColumns);
        EXPECT_EQ(deposit->mapTo(app.get(), QPoint()).y() < summaryY + 400, c.twoColumns);
    }
}

// Two settings of the done view. With 2 automatic copies a ticket has been due already and the
// button offers to print again; with 0 it offers a first print. The daily notice needs an object
// with a message; a bare text in that place shows nothing.
TEST_F(QuickOrderAppTest, TheDoneViewShowsTheNumberTheDailyNoticeThePrintButtonAndOnlyKnownChannels)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("GET", "/api/v1/terminal/quick-orders/u-1/delivery", 200,
               R"({"data":{"channels":{"email":{"recipient":"lea@martin.be"},"fax":{"recipient":"02 000 00 00"}}}})");
    const struct {
        int ticketCopies;
        Json daily;
        const char* button;
        bool notice;
    } cases[] = {{2, Json{{"message", "Commande du jour : la production est prévenue."}}, "Réimprimer le ticket", true},
                 {0, Json("Commande du jour"), "Imprimer le ticket", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticketCopies);
        backend.on("GET", "/api/v1/terminal/quick-orders/config", 200,
                   json::dump(Json{{"data", {{"quick_order", {{"ticket_copies", c.ticketCopies}}}}}}));
        backend.on("POST", "/api/v1/terminal/quick-orders", 200,
                   json::dump(Json{{"data", {{"uuid", "u-1"}, {"order_number", "42"}, {"daily_order", c.daily}}}}));
        open(storedOrder(), true);
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        // The text of the button follows the store's number of copies, so the settings must be in
        // before the order is submitted, besides the converted lines.
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2 && app->state()._ticketCopies == c.ticketCopies; }));
        app->_pickDay(QDate::currentDate().addDays(3));
        app->_go(QuickOrderStep::note);
        clickWhenShown("quick-order-submit");
        ASSERT_TRUE(onStep(QuickOrderStep::done));
        EXPECT_EQ(kit::byKey<QLabel>(app.get(), "quick-order-done-title", true)->text(), QStringLiteral("Commande 42"));
        EXPECT_EQ(kit::byKey(app.get(), "quick-order-daily-notice", true) != nullptr, c.notice);
        if (c.notice)
            EXPECT_NE(kit::byText(app.get(), "Commande du jour : la production est prévenue."), nullptr);
        // The seller's choice of copies for this order does not change the button.
        auto* reprint = kit::byKey<QPushButton>(app.get(), "quick-order-reprint", true);
        ASSERT_NE(reprint, nullptr);
        EXPECT_EQ(reprint->text(), QString::fromUtf8(c.button));
        // Of "email" and "fax" only the e-mail is offered.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-send-email", true) != nullptr; }));
        EXPECT_EQ(kit::byKey(app.get(), "quick-order-send-fax", false), nullptr);
        // The list of channels is checked as well as the buttons: "fax" is unknown to the app and
        // must be dropped when the answer is read, not just hidden.
        EXPECT_EQ(app->findChild<OrderConfirmationSender*>()->channels(), QStringList{"email"});
        // A press later on gives the done view its 20 seconds again: the
        // restart moves by the time waited before the press.
        ASSERT_TRUE(app->restartPending());
        QElapsedTimer clock;
        clock.start();
        // Time passed plus time left is the moment of the restart on this clock, and it stays put
        // while nobody touches the screen. With 20000 ms left at the start it is 20000; a press
        // after 300 ms sets the time left to 20000 again and moves it to 20300.
        const auto restartAt = [&] { return clock.elapsed() + app->restartRemaining(); };
        const qint64 first = restartAt();
        ASSERT_TRUE(kit::waitUntil([&] { return restartAt() > 0 && clock.elapsed() >= 300; }));
        kit::click(kit::byKey(app.get(), "quick-order-reprint", true));
        ASSERT_TRUE(app->restartPending());
        // The press came at least 300 ms after the first reading, and 50 ms are given away for the
        // coarseness of timers. A press that did not renew the delay would leave the moment where
        // it was.
        EXPECT_GE(restartAt(), first + 250);
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._printStatus.has_value(); }));
        EXPECT_EQ(app->state()._printStatus, QStringLiteral("Aucune imprimante de tickets n’est réglée pour ce magasin."));
        EXPECT_EQ(app->state()._step, QuickOrderStep::done);
        ASSERT_TRUE(kit::requestsEnded());
        app.reset();
    }
}

// Each row is a store's configuration, an action and the cards expected afterwards. The order is
// the same throughout, so the gross total is 1916 cents: 2 × 106, 4 × 251 and 700.
TEST_F(QuickOrderAppTest, TheReviewShowsTheCardsAndAmountsTheStoreAndTheOrderCallFor)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200,
               snapshotOf({catalogProduct("p-1", "Bûche"), catalogProduct("p-2", "Éclair")}));
    // The order's gross total: 2 × 1,06 + 4 × 2,51 + 7,00.
    const auto shows = [&](const char* text) { return kit::byText(app.get(), QString::fromUtf8(text)) != nullptr; };
    // Finds the field at the moment of typing, since the step may have been redrawn since the row
    // began. A missing field ends just this lambda, after recording the failure.
    const auto type = [&](const char* key, const char* text) {
        QWidget* field = kit::byKey(app.get(), key, true);
        ASSERT_NE(field, nullptr);
        kit::typeText(field, QString::fromUtf8(text));
    };
    const auto enabled = [&](const char* key) { return kit::byKey(app.get(), key, true)->isEnabled(); };
    // act and check do nothing by default, so a row can leave out the action. They capture the
    // helpers by reference and run in this same function, while those still exist.
    struct Case {
        const char* name;
        Json config;
        bool reseller = false;
        bool duplicate = true;
        std::function<void()> act = [] {};
        std::function<void()> check = [] {};
    };
    const std::vector<Case> cases{
        {"no delivery points, a right of 12.5 and 12,50 paid",
         {{"limits", {{"discount_max_percent", 12.5}}}, {"payments", {{"methods", {"cash", "card"}}}}},
         false, true, [&] { type("quick-order-deposit", "12,50"); },
         [&] {
             // Without a delivery point the store cannot deliver, so the choice is not shown at
             // all. The next row has one point and shows it.
             EXPECT_FALSE(shows("Livraison"));
             EXPECT_TRUE(shows("Jusqu’à 12,5 % selon votre droit de remise."));
             EXPECT_TRUE(shows("3 lignes"));
             // The day's caption, the day and the store each on their own line; each line's quantity in its tag.
             EXPECT_TRUE(shows("À retirer le"));
             EXPECT_TRUE(shows("× 2"));
             EXPECT_NE(kit::byKey(app.get(), "quick-order-deposit-method", true), nullptr);
             // 19.16 minus 12.50 leaves 6.66. The blank before the euro sign is a non-breaking
             // one, so an ordinary blank here would not match.
             EXPECT_TRUE(shows("Reste à payer au retrait : 6,66\u00a0€"));
             EXPECT_TRUE(shows("L’acompte sera repris en caisse."));
         }},
        {"one point chosen at once, a right of 7.25 and 12.5 paid with a point",
         {{"limits", {{"discount_max_percent", 7.25}}}, {"quick_order", {{"delivery_points", {{{"label", "Gare"}, {"address", "Quai 1"}}}}}}},
         false, true,
         [&] {
             // With a single point there is nothing to choose: switching to delivery takes it at
             // once. The next wait is on the state, as the view is drawn again after it.
             kit::click(kit::byKey(app.get(), "quick-order-delivery", true));
             ASSERT_TRUE(kit::waitUntil([&] { return app->state()._deliveryPoint == QStringLiteral("Gare"); }));
             ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-deposit", true) != nullptr; }));
             kit::deliverPosted(); // the review drawn again for the point is shown, the old one gone
             type("quick-order-deposit", "12.5");
         },
         [&] {
             EXPECT_TRUE(shows("Jusqu’à 7,25 % selon votre droit de remise."));
             EXPECT_TRUE(shows("Gare · Quai 1"));
             EXPECT_TRUE(shows("À livrer le"));
             EXPECT_TRUE(shows("Reste à payer au retrait : 6,66\u00a0€"));
         }},
        {"a deposit equal to the total", {{"limits", {{"discount_max_percent", 10}}}, {"payments", {{"methods", {"cash"}}}}}, false, true,
         [&] { type("quick-order-deposit", "19,16"); },
         [&] {
             EXPECT_TRUE(shows("Jusqu’à 10 % selon votre droit de remise."));
             EXPECT_NE(kit::byKey(app.get(), "quick-order-deposit-method", true), nullptr);
             // A deposit as large as the total leaves nothing to pay later, and such an order
             // would be refused, so neither the remainder nor the note about it is shown.
             EXPECT_EQ(kit::byKey(app.get(), "quick-order-deposit-remaining", true), nullptr);
             EXPECT_FALSE(shows("L’acompte sera repris en caisse."));
         }},
        {"a reseller never chooses a method", Json::object(), true, true, [&] { type("quick-order-deposit", "5"); },
         [&] {
             EXPECT_TRUE(shows("Montant reçu par le magasin"));
             EXPECT_EQ(kit::byKey(app.get(), "quick-order-deposit-method", true), nullptr);
             EXPECT_TRUE(shows("Noté sur la commande, non encaissé."));
             // No right and no discount: no discount card.
             EXPECT_FALSE(shows("Remise sur la commande"));
         }},
        {"a modified order with its discount and no right", {{"quick_order", {{"ticket_copies", 0}}}}, false, false, [] {},
         [&] {
             // The deposit belongs to the first recording. On a modified order the card is missing
             // as a whole, not merely its field.
             EXPECT_FALSE(shows("Acompte"));
             EXPECT_EQ(kit::byKey(app.get(), "quick-order-deposit", true), nullptr);
             EXPECT_TRUE(shows("Remise déjà accordée : vous pouvez la garder, pas l’augmenter."));
             EXPECT_TRUE(shows("Aucune impression automatique."));
             // At 0 copies the number cannot go lower, and in the last row, at 20, it cannot go
             // higher. The 50 set for the store has been held to 20 before it is shown.
             EXPECT_FALSE(enabled("quick-order-copies-less"));
             EXPECT_TRUE(enabled("quick-order-copies-more"));
         }},
        {"twenty copies", {{"quick_order", {{"ticket_copies", 50}}}}, false, true, [] {},
         [&] {
             EXPECT_TRUE(shows("Exemplaires du ticket : 20"));
             EXPECT_TRUE(shows("Impression après l’enregistrement."));
             EXPECT_TRUE(enabled("quick-order-copies-less"));
             EXPECT_FALSE(enabled("quick-order-copies-more"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reseller flag comes with the list of stores and not with the configuration, so each
        // row serves its own list before the screen opens.
        serveStores(Json::array({storeEntry(kStoreA, "Centre", c.reseller)}));
        Json config = c.config;
        // A mark of this answer, so the review waits for it.
        config["display"] = {{"show_reference", false}};
        backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, json::dump(Json{{"data", config}}));
        open(storedOrder(), c.duplicate);
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        // Two independent loads are waited for: the catalog, seen by the two custom lines, and
        // this row's configuration, seen by the mark. Otherwise a row could be checked against the
        // defaults.
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2 && !app->state()._showReference; }));
        if (c.duplicate)
            app->_pickDay(QDate::currentDate().addDays(3));
        app->_go(QuickOrderStep::note);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-submit", true) != nullptr; }));
        kit::deliverPosted(); // the whole review is shown
        // A guard for the arithmetic above: if the order or the prices change, this fails first
        // and explains why the remainders no longer fit.
        ASSERT_EQ(app->state()._grossMinor(), 1916);
        c.act();
        kit::deliverPosted(); // the review drawn again for what was typed is shown
        c.check();
        app.reset();
    }
}

// Which text a refusal shows: the first message of the first field that has one, else the general
// message, else a text of the app's own. The uuid survives each refusal as long as the order is
// not edited.
TEST_F(QuickOrderAppTest, ARefusalShowsItsFirstFieldErrorElseItsMessageAndKeepsTheUuid)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    const struct {
        const char* answer;
        const char* shown;
    } cases[] = {
        {R"({"message":"Refusé.","errors":{"lines":["Ligne invalide.","Autre."],"note":["Trop long."]}})", "Ligne invalide."},
        {R"({"message":"Refusé.","errors":{}})", "Refusé."},
        {R"({"message":"Refusé.","errors":{"lines":[]}})", "Refusé."},
        {R"({"errors":{}})", "Requête refusée."},
    };
    QList<FakeResponse> answers;
    for (const auto& c : cases)
        answers.append(FakeResponse::json(422, c.answer));
    // The answers are queued in the order of the table, so the nth submission meets the nth row.
    // An extra request would shift the rest and show up as a wrong text.
    backend.onSequence("POST", "/api/v1/terminal/quick-orders", answers);
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(app.get(), "quick-order-submit", true) != nullptr; }));
    std::optional<QString> uuid;
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Calls the submission directly, as the button is not the subject here. The loop edits
        // nothing between the attempts, which is the condition for keeping the uuid.
        app->_pressSubmit();
        ++sent;
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/quick-orders") == sent && !app->isSaving(); }));
        EXPECT_EQ(app->state()._error, QString::fromUtf8(c.shown));
        EXPECT_EQ(app->state()._step, QuickOrderStep::note);
        // The error line of the review says it.
        ASSERT_TRUE(kit::waitUntil([&] {
            auto* line = kit::byKey<QLabel>(app.get(), "quick-order-review-error", true);
            return line && line->text() == QString::fromUtf8(c.shown);
        }));
        // Taken from the first round and compared in the later ones. A uuid that was missing
        // throughout would also compare equal, so the last line of the test asks for a value.
        if (!uuid)
            uuid = app->state()._orderUuid;
        EXPECT_EQ(app->state()._orderUuid, uuid);
    }
    ASSERT_TRUE(uuid.has_value());
}

// Going back and changing to a reseller store clears the customer, while the chips still allow the
// seller to reach the last step without one. The submission then sends nothing, says what is
// missing and returns to the customer step.
TEST_F(QuickOrderAppTest, AnOrderWhoseCustomerAStoreChangeClearedIsRefusedAndTheCustomerAskedAgain)
{
    serveStores(Json::array({storeEntry(kStoreA, "Centre"), storeEntry(kStoreB, "Gare", true)}));
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("POST", "/api/v1/terminal/quick-orders", 200, R"({"data":{"uuid":"u-1","order_number":"42"}})");
    // The message stays until it is read.
    const ScopedTunable snack(kSnackBarDuration, 10min);
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return !app->state()._lines.isEmpty() && app->state()._customer.has_value(); }));
    // Choosing the day moves on to the products. The test needs to have been there once, because
    // the products chip is used later to jump over the customer.
    app->_pickDay(QDate::currentDate().addDays(3));
    ASSERT_TRUE(onStep(QuickOrderStep::products));
    // Back to the customer step, then to the reseller store: the customer goes.
    clickWhenShown("quick-order-chip-customer");
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    clickWhenShown("quick-order-change-store");
    ASSERT_TRUE(onStep(QuickOrderStep::store));
    clickWhenShown("quick-order-store-store-b");
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_EQ(app->state()._customer, std::nullopt);
    // The products chip still leads past the customer to the review.
    clickWhenShown("quick-order-chip-products");
    ASSERT_TRUE(onStep(QuickOrderStep::products));
    clickWhenShown("quick-order-basket-next");
    ASSERT_TRUE(onStep(QuickOrderStep::note));
    clickWhenShown("quick-order-submit");
    // The refusal changes the step as well as the error: the seller lands where the missing entry
    // can be made.
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    EXPECT_FALSE(app->isSaving());
    EXPECT_EQ(app->state()._error, QStringLiteral("Choisissez le client de la commande."));
    // The bar belongs to the window and not to the step, so it remains readable while the step
    // under it changes.
    auto* bar = app->window()->findChild<TiskrelSnackBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Choisissez le client de la commande."));
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    // Counted after the last request has ended, so an order that slipped out despite the refusal
    // would have arrived by now.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/quick-orders"), 0);
}

// The preview must show what has just been typed, without waiting for a recording. With 50 % off,
// the 1916 cents of the order become 958. The test also checks the limit of 2000 characters on the
// note.
TEST_F(QuickOrderAppTest, ThePreviewShowsTheNoteAndTotalAsTypedOnTheReview)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data":{"limits":{"discount_max_percent":50}}})");
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2 && app->state()._discountMaxPercent == 50; }));
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    QWidget* note = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        // Both fields have to belong to the same drawing of the step: the discount field appears
        // only once the seller's right to give a discount is known.
        return (note = kit::byKey(app.get(), "quick-order-note", true)) && kit::byKey(app.get(), "quick-order-discount", true);
    }));
    kit::typeText(note, QStringLiteral("Sans sucre"));
    kit::typeText(kit::byKey(app.get(), "quick-order-discount", true), QStringLiteral("50"));
    kit::click(kit::byKey(app.get(), "quick-order-ticket-preview", true));
    QWidget* paper = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (paper = caisse_kit::visibleInAnyWindow("quick-order-ticket-paper")) != nullptr; }));
    // The texts of the paper are read now, before the note is changed below. The comparisons
    // further down work because the note is put back first.
    QStringList shown;
    for (const QLabel* label : paper->findChildren<QLabel*>())
        shown.append(label->text());
    ASSERT_TRUE(app->state()._note.contains(QStringLiteral("Sans sucre")));
    // The note holds 2000 characters: what goes past is refused where it is typed.
    {
        auto* field = qobject_cast<QPlainTextEdit*>(note);
        ASSERT_NE(field, nullptr);
        const QString before = app->state()._note;
        field->moveCursor(QTextCursor::End);
        field->insertPlainText(QString(2100, u'x'));
        // Text that does not fit is cut at the limit: with n characters already there, 2000 - n of
        // the 2100 are taken.
        EXPECT_EQ(app->state()._note, before + QString(2000 - before.size(), u'x'));
        field->moveCursor(QTextCursor::Start);
        // Inserted at the start of a full note. The letter must be refused; accepting it and
        // cutting the end would silently lose text typed earlier.
        field->insertPlainText(QStringLiteral("Z"));
        EXPECT_EQ(field->toPlainText(), before + QString(2000 - before.size(), u'x'));
        EXPECT_EQ(app->state()._note.size(), 2000);
        // Puts back the note the paper was drawn with. Without this the check on the paper's note
        // would compare it with the filled-up text.
        field->setPlainText(before);
        ASSERT_EQ(app->state()._note, before);
    }
    EXPECT_TRUE(shown.contains(app->state()._note.trimmed())) << shown.join(" / ").toStdString() << " note=" << app->state()._note.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Total indicatif : ") + figures::money(app->state()._totalMinor())));
    // Compared by doubling, so the test needs no amount of its own and would notice a rounding
    // that took away a cent.
    EXPECT_EQ(app->state()._totalMinor() * 2, app->state()._grossMinor());
    // Closes the preview the way its host does and waits until it is gone, so that no window is
    // left over when the screen is destroyed.
    FocusRoute::of(paper)->close();
    ASSERT_TRUE(kit::waitUntil([&] { return caisse_kit::visibleInAnyWindow("quick-order-ticket-paper") == nullptr; }));
}

// The server records the order but its answer comes too late. The app gives up waiting, finds its
// own uuid among the open orders and shows the order as recorded. A second POST would risk a
// double order, so the count must stay at 1.
TEST_F(QuickOrderAppTest, AnUnansweredOrderFoundAmongTheOpenOrdersIsShownAsRecordedAndNeverSentAgain)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data":{"payments":{"methods":["cash","card"]}}})");
    FakeGate late;
    backend.on("POST", "/api/v1/terminal/quick-orders", [late](const RecordedRequest&) {
        late.pass();
        return FakeResponse::json(200, R"({"data":{"uuid":"u-1","order_number":"42"}})");
    });
    // The order went through: the open orders hold it under the uuid sent.
    auto sentUuid = std::make_shared<std::string>();
    // Answers with the uuid of the order actually received, as a server that recorded it would.
    // The uuid is made by the app and cannot be known when the route is registered.
    backend.on("GET", "/api/v1/terminal/quick-orders/open", [this](const RecordedRequest&) {
        const QList<RecordedRequest> posts = backend.requests("POST", "/api/v1/terminal/quick-orders");
        const std::string uuid = posts.isEmpty() ? std::string() : json::text(json::parse(posts[0].body), "order_uuid").toStdString();
        return FakeResponse::json(200, QByteArray::fromStdString(Json{{"data", Json::array({Json{{"uuid", "u-1"}, {"order_uuid", uuid},
                                                                                                  {"order_number", "42"}}})}}.dump()));
    });
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    {
        // Short just for this block, so that the time limit ends the submission and not the loads
        // before it. The done step is awaited inside the block, so the look-up has finished before
        // the old limit returns.
        const ScopedTunable quick(CaisseApi::kDefaultTimeout, 300ms);
        QWidget* submit = kit::waitForControl(app.get(), "quick-order-submit");
        ASSERT_NE(submit, nullptr);
        kit::click(submit);
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        ASSERT_TRUE(onStep(QuickOrderStep::done));
    }
    // The server's handler is still waiting at the gate. It is let go so that it can finish; its
    // answer belongs to a request that has already ended and must change nothing.
    late.open();
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/quick-orders"), 1);
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/quick-orders/open"), 1);
    // Finding the order settles the question. If the mark stayed, the next edit or submission
    // would still treat this order as one that may or may not exist.
    EXPECT_FALSE(app->state()._outcomeUnknown);
}

// The first submission runs out of time and the look-up does not find it, so the seller may send
// it again. The second attempt must carry the same uuid even after an edit and a new deposit
// method, because the first may still be recorded later.
TEST_F(QuickOrderAppTest, ATimeOutThenAMethodChosenResendTheSameUuidAndAPressWhileSavingSendsNothing)
{
    // The order and its look-up go out from the kit's press, never outside it.
    const kit_writes::Watch watch;
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("GET", "/api/v1/terminal/quick-orders/open", 200, R"({"data":[{"uuid":"other","order_number":"7"}]})");
    backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data":{"payments":{"methods":["cash","card"]}}})");
    // The handler waits at a gate while the test goes on, so it runs on another thread: hence the
    // atomic counter. It is shared because the handler is copied into the backend.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // The first answer comes after the time limit has ended the request; the second when the test lets it go.
    FakeGate late, release;
    backend.on("POST", "/api/v1/terminal/quick-orders", [calls, late, release](const RecordedRequest&) {
        (++*calls == 1 ? late : release).pass();
        return FakeResponse::json(200, R"({"data":{"uuid":"u-1","order_number":"42"}})");
    });
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    // The deposit's method is "cash" without anybody choosing it: the first method of the store is
    // taken. The later choice of "card" is thus a real change.
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2 && app->state()._depositMethod == QStringLiteral("cash"); }));
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    QWidget* deposit = kit::waitForControl(app.get(), "quick-order-deposit");
    ASSERT_NE(deposit, nullptr);
    kit::typeText(deposit, QStringLiteral("5"));
    // Looks into the body of the nth order received, from 0, so that the two attempts can be
    // compared at the end.
    const auto sent = [&](int i) { return json::parse(backend.requests("POST", "/api/v1/terminal/quick-orders").at(i).body); };

    {
        // Only the submission runs under the short limit; its answer is held past it.
        const ScopedTunable quick(CaisseApi::kDefaultTimeout, 300ms);
        kit::click(kit::byKey(app.get(), "quick-order-submit", true));
        // The request has to reach the server while the short limit is in force. It keeps the
        // limit it started with, and the old one is back for what follows.
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    }
    // Unknown: the open orders are looked up before "Enregistrer" is offered again.
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._error.has_value() && !app->isSaving(); }));
    late.open();
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/quick-orders/open"), 1);
    // The list was read and does not contain the order, which is a different message from the one
    // shown when the list could not be read. In both cases the uuid is kept.
    EXPECT_EQ(app->state()._error, QuickOrderApp::kNotFoundText);
    EXPECT_EQ(app->state()._step, QuickOrderStep::note);
    const std::optional<QString> first = app->state()._orderUuid;
    ASSERT_TRUE(first.has_value());
    // An edit keeps the key of an order that may exist.
    app->_changed();
    EXPECT_EQ(app->state()._orderUuid, first);

    // The deposit's method is no change of the order.
    app->_chooseDepositMethod(QStringLiteral("card"));
    QWidget* submitting = kit::waitForControl(app.get(), "quick-order-submit");
    ASSERT_NE(submitting, nullptr);
    kit::click(submitting);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/quick-orders") == 2; }));
    // The answer to this second attempt waits at the gate, so the test can look at the screen in
    // the middle of a submission.
    ASSERT_TRUE(app->isSaving());
    // While it runs the button turns its ring, and a second submission sends nothing.
    kit::dropDeleted();
    auto* submit = kit::byKey<QPushButton>(app.get(), "quick-order-submit", true);
    ASSERT_NE(submit, nullptr);
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_TRUE(submit->property("tkRing").toBool());
    // Calls the submission past the disabled button, so the guard in the code is tested and not
    // just the look of the control. The counter is read at once here and again after everything
    // has ended.
    app->_pressSubmit();
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/quick-orders"), 2);
    release.open();
    ASSERT_TRUE(onStep(QuickOrderStep::done));
    // Every request has ended: one sent by the second press would have been received.
    ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/quick-orders"), 2);
    EXPECT_EQ(json::text(sent(0), "order_uuid"), *first);
    EXPECT_EQ(json::text(sent(1), "order_uuid"), *first);
    // The order and the look-up are expected within the kit's press. The watch's list is narrowed
    // to the quick orders, as other writes are not the subject.
    QStringList orders;
    for (const QString& line : watch.outside())
        if (line.contains(QStringLiteral("quick-orders")))
            orders << line;
    EXPECT_TRUE(orders.isEmpty()) << orders.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(json::text(sent(0), "deposit_method"), QStringLiteral("cash"));
    // The uuid is the same in both bodies and the method is not: the second attempt is sent with
    // the newest entries, not as a stored copy of the first.
    EXPECT_EQ(json::text(sent(1), "deposit_method"), QStringLiteral("card"));
}

namespace {

// The address for recording an order; the list of open orders lies below it. The tests from here
// on use these two names.
const char* const kQuickOrders = "/api/v1/terminal/quick-orders";
const char* const kOpenOrders = "/api/v1/terminal/quick-orders/open";

// The order of the last POST, as the open orders list it once recorded.
Json recordedOrder(const FakeBackend& backend)
{
    // Takes the last order received, because a case may follow others on the same backend. With
    // none received the uuid is an empty text.
    const QList<RecordedRequest> posts = backend.requests("POST", kQuickOrders);
    const QString uuid = posts.isEmpty() ? QString() : json::text(json::parse(posts.last().body), "order_uuid");
    return Json{{"uuid", "u-1"}, {"order_uuid", json::str(uuid)}, {"order_number", "42"}};
}

} // namespace

// Types a price as a seller would and follows it into the order sent. A typing mistake keeps the
// dialog open with its text and a reason; an accepted price becomes whole cents, so "1 234,5"
// gives 123450.
TEST_F(QuickOrderAppTest, ACustomLineIsSentAtThePriceTypedAndATypoStaysInItsDialogWithNothingSent)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    backend.on("POST", kQuickOrders, 200, R"({"data":{"uuid":"u-1","order_number":"42"}})");
    open(storedOrder(), true);
    unlock();
    ASSERT_TRUE(onStep(QuickOrderStep::customer));
    ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
    app->_go(QuickOrderStep::products);
    ASSERT_TRUE(onStep(QuickOrderStep::products));
    // Two refusals several rows share. "1.234,5" mixes a point and a comma and is no number, while
    // a blank between the thousands is accepted.
    const QString decimals = QStringLiteral("Prix TTC (€) : au plus 2 décimales.");
    const QString notNumber = QStringLiteral("Prix TTC (€) : nombre attendu.");
    struct Case {
        const char* price;
        std::optional<QString> refusal;
        qint64 cents = 0;
    };
    // The bounds meet from both sides: 0,01 is the smallest amount that makes a cent, and the
    // 17-digit number is read as a number but lies above the limit. With 20 digits the text is no
    // longer taken as a number at all.
    const std::vector<Case> cases{
        // A third decimal used to be rounded away: "0,004" made a line at 0 €.
        {"0,004", decimals}, {"0,005", decimals}, {"12,345", decimals},
        {"abc", notNumber}, {"1e3", notNumber}, {"1.234,5", notNumber}, {"12345678901234567890", notNumber},
        {"-5", QStringLiteral("Prix TTC (€) : nombre positif attendu.")},
        {"12345678901234567", QStringLiteral("Prix TTC (€) : au plus 9999999999.")},
        {"0,01", std::nullopt, 1}, {"12,34", std::nullopt, 1234}, {"1 234,5", std::nullopt, 123450},
    };
    QList<qint64> accepted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        clickWhenShown("quick-order-custom-line");
        // A guarded pointer, because the dialog deletes itself once it is accepted. After a
        // refusal it must still be set, which the check below uses to prove that the dialog
        // stayed.
        QPointer<QWidget> dialog;
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = caisse_kit::visibleInAnyWindow("quick-order-custom-dialog")) != nullptr; }));
        kit::byKey<QLineEdit>(dialog, "quick-order-custom-description")->setText(QStringLiteral("Gâteau"));
        kit::typeText(kit::byKey(dialog, "quick-order-custom-price"), QString::fromUtf8(c.price));
        kit::click(kit::byKey(dialog, "quick-order-custom-add"));
        if (c.refusal) {
            // Refused at once: the dialog stays, its refusal shown.
            ASSERT_TRUE(dialog);
            auto* error = kit::byKey<QLabel>(dialog, "quick-order-custom-error");
            ASSERT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), *c.refusal);
            // What was typed stays for the seller to mend.
            EXPECT_EQ(kit::byKey<QLineEdit>(dialog, "quick-order-custom-price")->text(), QString::fromUtf8(c.price));
            FocusRoute::of(dialog)->close();
            // The dialog has to be gone before the next row opens one under the same key, or the
            // old one could be found again.
            ASSERT_TRUE(kit::waitUntil([] { return caisse_kit::visibleInAnyWindow("quick-order-custom-dialog") == nullptr; }));
        } else {
            accepted.append(c.cents);
            // The order brought two custom lines of its own, so the count expected is 2 plus the
            // prices accepted so far. A refused price that added a line would upset this for the
            // next accepted one.
            ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2 + accepted.size(); }));
        }
    }
    EXPECT_EQ(backend.count("POST", kQuickOrders), 0);
    app->_pickDay(QDate::currentDate().addDays(3));
    app->_go(QuickOrderStep::note);
    QWidget* submit = kit::waitForControl(app.get(), "quick-order-submit");
    ASSERT_NE(submit, nullptr);
    kit::click(submit);
    ASSERT_TRUE(onStep(QuickOrderStep::done));
    ASSERT_EQ(backend.count("POST", kQuickOrders), 1);
    // The lines sent: the two of the order taken again, then each price accepted, in cents as typed.
    QList<qint64> sentCents;
    // The order's own custom lines have other descriptions, so the filter leaves the lines typed
    // here, in the order in which they were added.
    const Json body = json::parse(backend.requests("POST", kQuickOrders).first().body);
    for (const Json& line : json::at(body, "lines"))
        if (const Json& custom = json::at(line, "custom"); custom.is_object() && json::text(custom, "description") == u"Gâteau")
            sentCents.append(json::at(custom, "unit_price_minor").get<qint64>());
    EXPECT_EQ(sentCents, accepted);
}

// The open orders come in pages, and the order may be on a later one. The pages are read one after
// the other until the order is found, the last page is reached or the bound is met. The three ways
// of not finding it have three different texts, since just one of them means that the order is not
// there.
TEST_F(QuickOrderAppTest, AnUnansweredOrderIsLookedUpOnEveryPageOfTheOpenOrdersUpToABound)
{
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 200, snapshotOf({catalogProduct("p-1", "Bûche")}));
    // A server error: the order went through all the same.
    backend.on("POST", kQuickOrders, 503, R"({"message":"En pause."})");
    struct Case {
        const char* name;
        // The answer to that page (from 1).
        std::function<Json(int page)> answer;
        int pagesRead;
        std::optional<QString> error; // none: found and shown as recorded
    };
    // An order of somebody else, without the uuid the app looks for. It fills the pages on which
    // the search must go on.
    const Json other = Json{{"uuid", "other"}, {"order_number", "7"}};
    const std::vector<Case> cases{
        {"found on the second of two pages",
         [&](int page) { return Json{{"data", Json::array({page == 1 ? other : recordedOrder(backend)})}, {"meta", {{"last_page", 2}}}}; }, 2,
         std::nullopt},
        {"the last page beside the list",
         [&](int page) { return Json{{"data", Json::array({page == 1 ? other : recordedOrder(backend)})}, {"last_page", 2}}; }, 2, std::nullopt},
        {"on none of the pages", [&](int) { return Json{{"data", Json::array({other})}, {"meta", {{"last_page", 3}}}}; }, 3,
         QuickOrderApp::kNotFoundText},
        // Paging that cannot be read is no "not found": the outcome stays unknown.
        {"a last page of another kind", [&](int) { return Json{{"data", Json::array({other})}, {"meta", {{"last_page", "2"}}}}; }, 1,
         QuickOrderApp::kUnansweredText},
        {"more pages than the bound",
         [&](int) { return Json{{"data", Json::array({other})}, {"meta", {{"last_page", 1000}}}}; }, QuickOrderApp::kLookUpPages,
         QuickOrderApp::kLookUpBoundText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        // The route's handler gets a copy of the row's function. The handler stays registered on
        // the backend after the round is over, so a reference to the row would tie it to the
        // table.
        const std::function<Json(int)> answer = c.answer;
        backend.on("GET", kOpenOrders, [answer](const RecordedRequest& request) {
            return FakeResponse::json(200, QByteArray::fromStdString(answer(request.queryValue(QStringLiteral("page")).toInt()).dump()));
        });
        open(storedOrder(), true);
        unlock();
        ASSERT_TRUE(onStep(QuickOrderStep::customer));
        ASSERT_TRUE(kit::waitUntil([&] { return app->state()._customLines.size() == 2; }));
        app->_pickDay(QDate::currentDate().addDays(3));
        app->_go(QuickOrderStep::note);
        QWidget* submit = kit::waitForControl(app.get(), "quick-order-submit");
        ASSERT_NE(submit, nullptr);
        kit::click(submit);
        // Found means done, without a second POST. Otherwise the seller stays on the step with the
        // reason, and the saving must have ended so that the order can be sent again.
        if (!c.error) {
            ASSERT_TRUE(onStep(QuickOrderStep::done));
            EXPECT_FALSE(app->state()._outcomeUnknown);
        } else {
            ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kQuickOrders) == 1 && !app->isSaving(); }));
            EXPECT_EQ(app->state()._error, *c.error);
            EXPECT_EQ(app->state()._step, QuickOrderStep::note);
        }
        ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
        // A look-up, whatever its result, does not send the order again by itself.
        EXPECT_EQ(backend.count("POST", kQuickOrders), 1);
        QStringList pages;
        for (const RecordedRequest& request : backend.requests("GET", kOpenOrders))
            pages << request.queryValue(QStringLiteral("page"));
        QStringList expected;
        for (int page = 1; page <= c.pagesRead; ++page)
            expected << QString::number(page);
        // Compares the pages and not just their number: they start at 1, follow one another
        // without a gap and are not repeated. Found on page 2 gives "1" and "2"; an unreadable
        // last page stops after "1".
        EXPECT_EQ(pages, expected);
        app.reset();
    }
}
