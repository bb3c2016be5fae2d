/*
 * Drives the dialog that turns a cart into a store order and the one that picks an open order to
 * pay, against a scripted backend and a loopback ticket printer. A dialog test scripts the answers
 * first, opens the dialog, acts on widgets by object name, waits for a text to appear, then checks
 * the recorded requests. Each opening returns a coroutine task whose result arrives when the
 * dialog closes, so a test ends by closing it and awaiting that task. The fixture pins the clock
 * to 10 March 2026, on which the day labels depend.
 */
#include "caisse/services/printing/print_service.h"
#include "caisse/features/sales/presentation/orders/store_orders_sheet.h"
#include "caisse/quick_order/order_date_picker.h"
#include "core/utils/clock.h"
#include "order_dialogs_kit.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>

using namespace std::chrono_literals;

namespace {

// Paths are registered without a query. Requests carrying ?store_uuid= or ?q= still match them,
// and tests check the query through the recorded target.
const QString kSave = QStringLiteral("/api/v1/terminal/quick-orders");
const QString kConfig = QStringLiteral("/api/v1/terminal/quick-orders/config");
const QString kOpen = QStringLiteral("/api/v1/terminal/quick-orders/open");

// The same price is set with and without tax, so the expected totals do not depend on which of the
// two is summed.
Product storeProduct(const char* uuid, const char* name, qint64 ttc)
{
    Product product;
    product.uuid = QString::fromUtf8(uuid);
    product.name = QString::fromUtf8(name);
    product.unitTtcMinor = ttc;
    product.unitHtMinor = ttc;
    return product;
}

// One line of 2 pieces at 5,00\u00A0€ and 0.5 kg at 20,00\u00A0€: 20,00\u00A0€ in all.
Cart storeCart(qint64 pieceTtc = 500)
{
    // Quantities are in thousandths: 2000 is 2 pieces and 500 is 0.5 kg. The total is 2 x 500 +
    // 0.5 x 2000 = 2000 cents. Raising pieceTtc makes room for larger deposits.
    CartFields fields;
    fields.lines = {CartLine(storeProduct("p-1", "Pain", pieceTtc), 2000), CartLine(storeProduct("p-2", "Brie", 2000), 500)};
    return Cart(QStringLiteral("cart-1"), QStringLiteral("scope"), fields);
}

// Counts the tickets a printer on loopback receives.
class TicketListener {
public:
    // No port is given, so the system picks a free one and parallel runs do not collide.
    TicketListener() { server.listen(QHostAddress::LocalHost); }
    // Reads the port actually obtained, which is only known once the constructor has started
    // listening.
    PrinterConfig config() const
    {
        PrinterConfig printer;
        printer.kind = PrinterKind::networkEscpos;
        printer.host = QStringLiteral("127.0.0.1");
        printer.port = server.serverPort();
        return printer;
    }
    // Returns everything received since the listener was created, not just what is new. readAll
    // empties a socket, so its bytes are kept in a buffer of its own; joining buffers per socket
    // keeps two tickets that arrive interleaved from mixing.
    QByteArray received()
    {
        // nextPendingConnection hands out each connection once and then null, which ends the loop.
        // The server remains the parent of the sockets, so the list does not own them.
        while (QTcpSocket* socket = server.nextPendingConnection())
            sockets.append(socket);
        QByteArray all;
        for (QTcpSocket* socket : sockets) {
            bytes[socket] += socket->readAll();
            all += bytes[socket];
        }
        return all;
    }
    // Counts ESC @, the ESC/POS initialise command, taken as one per ticket. The count is
    // cumulative, so later expectations must include earlier tickets.
    int tickets() { return int(received().count(QByteArray("\x1b@", 2))); }

    QTcpServer server;
    QList<QTcpSocket*> sockets;
    QHash<QTcpSocket*, QByteArray> bytes;
};

// Holds the providers and the running creation task for one test. The pinned clock is global, so
// it is set on construction and given back on destruction.
class StoreOrdersTest : public OrderDialogsTest {
protected:
    StoreOrdersTest() { Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(9, 0))); }
    ~StoreOrdersTest() override
    {
        Clock::setForTesting(std::nullopt);
        // Checked before dispose, while the objects that an answer would reach still exist.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }

    // Starts the creation and returns its dialog without client or day, which a save needs. The
    // task stays in creation until finish consumes it, so each open should be paired with one
    // finish.
    StoreOrderDialog* open(Cart cart = storeCart(), CaisseConfig config = {}, PrinterConfig printer = {}, StoreOrderKey key = {})
    {
        PrintService& printService = providers->printService();
        // Awaited before the dialog opens, because a successful save may print at once with
        // whatever printer is set by then. A default PrinterConfig means none is set.
        kit::await(printService.applyRemote(printer));
        // The store identifier "st 1" contains a space on purpose: it shows whether the query is
        // encoded.
        creation = openStoreOrderCreation(&host, api, config, cart, printService, QStringLiteral("Marie"),
                                          QStringLiteral("Boulangerie du coin"), QStringLiteral("st 1"), std::move(key));
        auto* dialog = waitFor<StoreOrderDialog>("store-order-dialog");
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Client and day set, as the pickers would.
    StoreOrderDialog* openReady(Cart cart = storeCart(), CaisseConfig config = {}, PrinterConfig printer = {})
    {
        StoreOrderDialog* dialog = open(std::move(cart), std::move(config), printer);
        // The numeric id and the blanks around the phone are there to be normalised: the request
        // carries "42" and "0470".
        dialog->setClient(Json::parse(R"({"id":42,"display_name":"Anne Dupont","email":"anne@dupont.be","phone":" 0470 "})"));
        dialog->setDay(QDate(2026, 3, 14));
        return dialog;
    }
    // Returns without waiting for an answer; the caller waits for the text or button it expects.
    void save(const QString& deposit)
    {
        type("store-order-deposit", deposit);
        press("store-order-save");
    }
    // Closes through the "done" button if the order was saved, otherwise through "cancel", then
    // compares the task's result with expected. It returns whether they match, so finish(false) is
    // true after a cancelled order.
    bool finish(bool expected)
    {
        if (find("store-order-done"))
            press("store-order-done");
        else
            press("store-order-cancel");
        // Awaiting consumes the task, so finish cannot be called again before another open.
        return kit::await(std::move(*creation)) == expected;
    }

    std::shared_ptr<CaisseProviders> providers = makeProviders();
    // Optional because there is no task until open has run.
    std::optional<QCoro::Task<bool>> creation;
};

} // namespace

// A save that got a refusal may be tried again from a new dialog, and both attempts must carry the
// same order_uuid.
TEST_F(StoreOrdersTest, TheOrdersUuidLivesWithTheCartAndAnUnansweredSaveSaysSo)
{
    // Failing to load the store's settings does not block the form: the save below still goes out.
    backend.on("GET", kConfig, 500, R"({"message":"non"})");
    backend.onSequence("POST", kSave,
                       {FakeResponse::json(422, R"({"message":"Refusé."})"),
                        FakeResponse::json(201, R"({"data":{"uuid":"q-1","order_number":"CMD-7","total_minor":1990}})")});
    // Shared between the test and the copies of the callback, so each of them appends to the same
    // list.
    auto kept = std::make_shared<QStringList>();
    const StoreOrderKey fresh{.keep = [kept](QString uuid) -> QCoro::Task<void> {
        kept->append(uuid);
        co_return;
    }};
    // The index runs over both openings, since the recorded requests are not cleared in between.
    const auto sentUuid = [&](int i) { return json::text(json::parse(backend.requests("POST", kSave).at(i).body), "order_uuid"); };
    // A first opening keeps its uuid with the cart before the save goes out.
    StoreOrderDialog* dialog = open(storeCart(), {}, {}, fresh);
    dialog->setClient(Json::parse(R"({"id":42,"display_name":"Anne Dupont"})"));
    dialog->setDay(QDate(2026, 3, 14));
    save("0");
    ASSERT_TRUE(shows("Refusé."));
    // Exactly one uuid was kept, and it is the dialog's own.
    ASSERT_EQ(*kept, QStringList{dialog->orderUuid()});
    EXPECT_EQ(sentUuid(0), kept->first());
    EXPECT_TRUE(finish(false));
    // Opened again for the same cart, it sends that same uuid, kept once.
    dialog = open(storeCart(), {}, {}, StoreOrderKey{.uuid = kept->first(), .keep = fresh.keep});
    dialog->setClient(Json::parse(R"({"id":42,"display_name":"Anne Dupont"})"));
    dialog->setDay(QDate(2026, 3, 14));
    save("0");
    ASSERT_TRUE(kit::waitUntil([&] { return find("store-order-done") != nullptr; }));
    EXPECT_EQ(sentUuid(1), kept->first());
    // The second key already carried a uuid, so keep was not called again.
    EXPECT_EQ(kept->size(), 1);
    EXPECT_TRUE(finish(true));
}

TEST_F(StoreOrdersTest, DepositsAndTheRequestInKeyOrder)
{
    backend.on("GET", kConfig, 500, R"({"message":"non"})");
    backend.onSequence("POST", kSave,
                       {FakeResponse::json(422, R"({"message":"Refusé.","errors":{"for_date":["Jour complet."],"x":["y"]}})"),
                        FakeResponse::json(201, R"({"data":{"uuid":"q-1","order_number":"CMD-7","total_minor":1990}})")});
    StoreOrderDialog* dialog = openReady();
    ASSERT_TRUE(shows("2 produits · 20,00\u00A0€ indicatif"));
    ASSERT_TRUE(shows("samedi 14 mars"));
    ASSERT_TRUE(shows("anne@dupont.be · 0470"));
    // Read before any save, then expected in both requests: a retry from the same dialog does not
    // draw a new uuid.
    const QString uuid = dialog->orderUuid();

    // 20 equals the estimate of 20,00, and a deposit must be strictly below it.
    save("20");
    ASSERT_TRUE(shows("L’acompte doit être inférieur au total de la commande."));
    // A typo or a third decimal is refused naming the field, what was typed kept, nothing sent.
    // (Each refusal differs from the one before, so that each is seen anew.)
    const QString notNumber = QStringLiteral("Acompte reçu : nombre attendu.");
    // The reason depends on what is wrong with the text. 12,345 and 0,005 have a third decimal;
    // 1e1 and the twenty-digit entry are not taken as numbers at all; the seventeen-digit one is a
    // number, but above the bound of 9999999999.
    const QString decimals = QStringLiteral("Acompte reçu : au plus 2 décimales.");
    for (const auto& [typo, refusal] : {std::pair{"abc", notNumber}, std::pair{"12,345", decimals}, std::pair{"1e1", notNumber},
                                        std::pair{"-5", QStringLiteral("Acompte reçu : nombre positif attendu.")}, std::pair{"0,005", decimals},
                                        std::pair{"12345678901234567890", notNumber},
                                        std::pair{"12345678901234567", QStringLiteral("Acompte reçu : au plus 9999999999.")}}) {
        save(QString::fromUtf8(typo));
        ASSERT_TRUE(shows(refusal)) << typo;
        EXPECT_EQ(find<QLineEdit>("store-order-deposit")->text(), QString::fromUtf8(typo));
    }
    EXPECT_EQ(backend.count("POST", kSave), 0);

    find<QPlainTextEdit>("store-order-note")->setPlainText("  sans graines  ");
    save("12,5");
    // The message for the field is shown in place of the general "Refusé." from the same answer.
    ASSERT_TRUE(shows("Jour complet."));
    save("12,5");
    ASSERT_TRUE(shows("Commande CMD-7"));
    // Compared as text and not as parsed JSON, because the order of keys matters here. 12,5
    // becomes 1250 cents, the thousandths 2000 and 500 become 2.0 and 0.5, and the note has lost
    // its outer blanks.
    const QString expected = QStringLiteral(
        R"({"order_uuid":"%1","store_uuid":"st 1","for_date":"2026-03-14","customer":{"id":"42","name":"Anne Dupont","email":"anne@dupont.be","phone":"0470"},"seller_name":"Marie","note":"sans graines","deposit_minor":1250,"deposit_method":"cash","lines":[{"product_uuid":"p-1","quantity":2.0},{"product_uuid":"p-2","quantity":0.5}]})")
                                 .arg(uuid);
    EXPECT_EQ(json::qstr(sent("POST", kSave, 0).dump()), expected);
    EXPECT_EQ(json::qstr(sent("POST", kSave, 1).dump()), expected);
    EXPECT_EQ(backend.requests("GET", kConfig).at(0).target, "/api/v1/terminal/quick-orders/config?store_uuid=st%201");

    ASSERT_TRUE(dialog->ticket().has_value());
    EXPECT_EQ(dialog->ticket()->storeName, "Boulangerie du coin");
    EXPECT_EQ(dialog->ticket()->dateLabel, "samedi 14 mars");
    EXPECT_EQ(dialog->ticket()->customerPhone, "0470");
    // The total on the ticket is the server's 1990, not the 2000 estimated from the cart.
    EXPECT_EQ(dialog->ticket()->totalMinor, 1990);
    EXPECT_EQ(dialog->ticket()->lines, (QList<QPair<QString, QString>>{{"2", "Pain"}, {"0,5", "Brie"}}));
    EXPECT_TRUE(dialog->ticket()->showPrices);
    // Having no printer only produces a message: the order is saved and the dialog still finishes
    // with true.
    ASSERT_TRUE(shows("Aucune imprimante de tickets n’est réglée."));
    EXPECT_TRUE(finish(true));
}

TEST_F(StoreOrdersTest, EmptyDepositsBlanksAndDecimals)
{
    backend.on("GET", kConfig, 200, R"({"data":{}})");
    backend.on("POST", kSave, 201, R"({"data":{"uuid":"q-1"}})");
    struct Case {
        const char* typed;
        qint64 pieceTtc;
        std::optional<qint64> deposit;
    };
    // An empty field means no deposit, so neither deposit key is sent. 1 250 euros needs the
    // dearer cart: with pieces at 1 000,00 the total is 2 010,00, whereas the usual 20,00 would
    // refuse that deposit.
    for (const Case& test : {Case{"", 500, std::nullopt}, Case{"1 250", 100000, 125000}, Case{" 12,34 ", 500, 1234}, Case{"0,01", 500, 1}}) {
        // Starts the count again, so that waiting for exactly one save works on each pass.
        backend.clearRequests();
        openReady(storeCart(test.pieceTtc));
        save(QString::fromUtf8(test.typed));
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", kSave) == 1; })) << test.typed;
        const Json body = sent("POST", kSave);
        EXPECT_EQ(body.contains("deposit_method"), test.deposit.has_value()) << test.typed;
        if (test.deposit)
            EXPECT_EQ(body["deposit_minor"], *test.deposit) << test.typed;
        else
            EXPECT_FALSE(body.contains("deposit_minor"));
        EXPECT_FALSE(body.contains("note"));
        // finish presses "cancel" when this button is not there yet, so it has to be awaited
        // first.
        ASSERT_NE(waitFor("store-order-done"), nullptr);
        EXPECT_TRUE(finish(true));
    }

    // An estimate of 0 cannot be saved, even without a deposit.
    CartFields free;
    free.lines = {CartLine(storeProduct("p-0", "Offert", 0), 1000)};
    openReady(Cart(QStringLiteral("c0"), QStringLiteral("scope"), free));
    // An empty deposit is held to the same rule as a typed one, and nothing lies below an estimate
    // of 0.
    save("");
    ASSERT_TRUE(shows("L’acompte doit être inférieur au total de la commande."));
    EXPECT_TRUE(finish(false));
}

TEST_F(StoreOrdersTest, StoreSettingsApplyWhenTheyArrive)
{
    CaisseConfig config;
    // Until the store's settings arrive, the first method of this list is the one selected.
    config.allowedPaymentMethods = {QStringLiteral("card"), QStringLiteral("cash")};
    config.quickOrderShowPrices = false;
    config.quickOrderTicketCopies = 3;
    TicketListener printer;
    // These settings replace the till's own. ticket_copies 0 overrides 3, and since show_prices is
    // absent here prices are shown, although the till's config says false. "card" is no longer
    // offered, so the selection moves to the first new method. The 7 among the shortcuts is not an
    // object and does not spoil the valid entry beside it.
    backend.on("GET", kConfig, 200, R"({"data":{"quick_order":{"ticket_copies":0,"date_shortcuts":[{"date":"2026-03-20","label":"Fête"},7]},
        "payments":{"methods":["gift_card","bancontact"]}}})");
    backend.on("POST", kSave, 201, R"({"data":{"uuid":"q-1","store_name":"Dépôt","order_number":"C-1"}})");
    StoreOrderDialog* dialog = openReady(storeCart(), config, printer.config());
    EXPECT_EQ(dialog->depositMethod(), "card");
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->depositMethod() == "gift_card"; }));
    EXPECT_EQ(dialog->paymentMethods(), (QStringList{"gift_card", "bancontact"}));
    EXPECT_EQ(dialog->ticketCopies(), 0);
    EXPECT_TRUE(dialog->showTicketPrices());
    auto* method = find<QComboBox>("store-order-deposit-method");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->itemText(0), "Carte cadeau");

    // The day chooser offers the shortcut and closes on a tile.
    press("store-order-date");
    ASSERT_TRUE(shows("Pour quelle date ?"));
    ASSERT_TRUE(shows("Fête · 20/03/2026"));
    press("order-date-day-2026-03-11");
    // The form names the weekday even for the next day, where the list of orders to pay would say
    // "demain".
    ASSERT_TRUE(shows("mercredi 11 mars"));

    save("5");
    ASSERT_TRUE(shows("Commande C-1"));
    EXPECT_EQ(sent("POST", kSave)["deposit_method"], "gift_card");
    // The store name in the answer takes the place of the one given at opening.
    EXPECT_EQ(dialog->ticket()->storeName, "Dépôt");
    // No copy by itself; the reprint prints one.
    kit::deliverPosted();
    // Posted events were delivered first, so an automatic print would have left its message by
    // now.
    EXPECT_FALSE(dialog->printMessage().has_value());
    press("store-order-reprint");
    ASSERT_TRUE(shows("Ticket imprimé."));
    // The message may show before the listener has read the bytes, hence a second wait.
    ASSERT_TRUE(kit::waitUntil([&] { return printer.tickets() == 1; }));
    EXPECT_TRUE(finish(true));

    // Empty methods hide the picker; the chosen method stays.
    backend.on("GET", kConfig, 200, R"({"data":{"quick_order":{"show_prices":false},"payments":{"methods":[]}}})");
    dialog = openReady(storeCart(), config);
    // The list starts with the till's two methods, so its becoming empty marks the arrival of the
    // new settings.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->paymentMethods().isEmpty(); }));
    EXPECT_EQ(find("store-order-deposit-method"), nullptr);
    EXPECT_EQ(dialog->depositMethod(), "card");
    EXPECT_FALSE(dialog->showTicketPrices());
    EXPECT_TRUE(finish(false));
}

// With the store's settings unavailable, the till's own count of two copies applies.
TEST_F(StoreOrdersTest, AutomaticCopiesAtTheListenerAndTheirMessages)
{
    CaisseConfig config;
    config.quickOrderTicketCopies = 2;
    TicketListener printer;
    backend.on("GET", kConfig, 404, R"({})");
    backend.on("POST", kSave, 201, R"({"data":{"uuid":"q-2","order_number":"C-2"}})");
    openReady(storeCart(), config, printer.config());
    save("");
    ASSERT_TRUE(shows("2 tickets imprimés."));
    ASSERT_TRUE(kit::waitUntil([&] { return printer.tickets() == 2; }));
    ASSERT_TRUE(printer.received().contains("C-2"));

    // Stops accepting connections, so the reprint finds nobody at that port. The order was saved
    // before this, and the dialog still ends with true.
    printer.server.close();
    press("store-order-reprint");
    ASSERT_TRUE(shows("Imprimante injoignable. Vérifie qu’elle est allumée puis réimprime."));
    EXPECT_TRUE(finish(true));
}

TEST_F(StoreOrdersTest, AnUnreadableAnswerFreesTheForm)
{
    backend.on("GET", kConfig, 200, R"({})");
    // A success status is not enough: without a uuid the answer is reported as a connection
    // failure, and the order does not count as created.
    backend.on("POST", kSave, 201, R"({"data":{"order_number":"sans uuid"}})");
    StoreOrderDialog* dialog = openReady();
    save("");
    ASSERT_TRUE(shows("Connexion indisponible."));
    // The form must leave its saving state, or the seller could not try again.
    EXPECT_FALSE(dialog->saving());
    EXPECT_TRUE(find<QAbstractButton>("store-order-save")->isEnabled());
    EXPECT_TRUE(finish(false));
}

// Calls the label functions directly, with today passed in, so these checks need neither a dialog
// nor the pinned clock.
TEST(StoreOrdersRules, DateLabelsAndQuantities)
{
    const QDate today(2026, 3, 10);
    // A past day is marked as late, only the date part of a timestamp is used, and a text that is
    // no date gives an empty label just as null does.
    for (auto [date, label] : std::initializer_list<std::pair<Json, const char*>>{
             {"2026-03-10", "aujourd’hui"}, {"2026-03-11", "demain"}, {"2026-03-09", "lundi 9 mars (en retard)"},
             {"2026-03-14T10:00:00", "samedi 14 mars"}, {"demain", ""}, {nullptr, ""}})
        EXPECT_EQ(OrdersToPayDialog::_dateLabel(date, today), QString::fromUtf8(label)) << date.dump();
    // A day of 23 hours still counts as one.
    EXPECT_EQ(OrdersToPayDialog::_dateLabel("2026-03-30", QDate(2026, 3, 29)), "demain");

    // At most three decimals are kept and trailing zeros dropped: 0.125 stays 0,125 while 2.0
    // becomes 2.
    for (auto [quantity, text] : std::initializer_list<std::pair<double, const char*>>{
             {1.5, "1,5"}, {2.0, "2"}, {0.125, "0,125"}, {1.25, "1,25"}, {12.0, "12"},
             // The kit's figures: grouped, halves away from zero, never "-0".
             {1234.5, "1\u202f234,5"}, {2.0015, "2,002"}, {-0.0001, "0"}})
        EXPECT_EQ(StoreOrderDialog::_quantityText(quantity), QString::fromUtf8(text));
    EXPECT_EQ(StoreOrderDialog::_paymentMethodLabel("cashdro"), "Monnayeur (CashDro)");
    EXPECT_EQ(StoreOrderDialog::_paymentMethodLabel("other"), "Autre moyen");
    // An unlisted method is shown by its code.
    EXPECT_EQ(StoreOrderDialog::_paymentMethodLabel("cheque"), "cheque");
}

TEST_F(StoreOrdersTest, OrdersToPaySearchDebounceAndStaleAnswers)
{
    // Long enough for the three setText calls below to fall within one delay, short enough to keep
    // the test quick.
    ScopedTunable debounce(OrdersToPayDialog::kSearchDebounce, 150ms);
    FakeGate late; // the answer for "du" waits until the search typed after it is answered
    // The gate is captured by copy, and late.open() on the test's own copy releases it, so copies
    // share one state. The backend must keep answering other requests while this one is held, as
    // the next search relies on it.
    backend.on("GET", kOpen, [late](const RecordedRequest& request) {
        const QString q = request.queryValue("q");
        if (q == "du") {
            late.pass();
            return FakeResponse::json(200, R"({"data":[{"uuid":"old","order_number":"VIEILLE"}]})");
        }
        // The value is compared as sent, where a plus sign stands for the space.
        if (q == "dup+p")
            return FakeResponse::json(200, R"({"data":[]})");
        // The second order has neither number nor customer, which puts "Commande" and "Client" in
        // their places.
        return FakeResponse::json(200, R"({"data":[
            {"uuid":"o-1","order_number":"C-1","customer_name":"Anne","for_date":"2026-03-10","note":"Sans sel",
             "lines":[{"quantity":1.5,"description":"Brie"},{"quantity":2.0,"description":"Pain"}]},
            {"uuid":"o-2","for_date":"2026-03-09","lines":[]}]})");
    });
    QCoro::Task<std::optional<Json>> choosing = openStoreOrdersToPay(&host, api);
    ASSERT_TRUE(shows("C-1 · Anne"));
    ASSERT_TRUE(shows("Pour aujourd’hui"));
    ASSERT_TRUE(shows("1,5 × Brie, 2 × Pain"));
    ASSERT_TRUE(shows("Remarque : Sans sel"));
    ASSERT_TRUE(shows("Commande · Client"));
    ASSERT_TRUE(shows("Pour lundi 9 mars (en retard)"));

    auto* search = find<QLineEdit>("store-orders-search");
    search->setText("a");
    search->setText("ab");
    search->setText("abc");
    // One request for the initial list and one for "abc": the shorter texts never left the field.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", kOpen) == 2; }));
    EXPECT_EQ(backend.requests("GET", kOpen).at(1).target, "/api/v1/terminal/quick-orders/open?q=abc&page=1");

    // "du" is answered late, after the field moved on: its answer is dropped.
    search->setText("du");
    // Waits until "du" has really been sent; typing sooner would let the delay swallow it, and
    // there would be no stale answer to test.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", kOpen) == 3; }));
    search->setText(" dup p ");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", kOpen) == 4; }));
    EXPECT_EQ(backend.requests("GET", kOpen).at(3).target, "/api/v1/terminal/quick-orders/open?q=dup+p&page=1");
    // The newer search is answered and drawn while "du" is still held back.
    ASSERT_TRUE(shows("Aucune commande à encaisser."));
    late.open();
    // The released answer has to be over before its absence is checked; otherwise the check could
    // pass merely because it had not arrived.
    ASSERT_TRUE(kit::requestsEnded());
    kit::deliverPosted(); // anything its answer drew is shown
    EXPECT_EQ(kit::byText(&host, "VIEILLE · Client"), nullptr);

    search->clear();
    ASSERT_TRUE(shows("C-1 · Anne"));
    // The button name ends with the order's uuid, and pressing it completes the task with that
    // order's JSON.
    press("store-order-pay-o-1");
    const std::optional<Json> chosen = kit::await(std::move(choosing));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ((*chosen)["uuid"], "o-1");
}

// The orders to pay are read on every page, up to a bound: an order on the
// second page is offered too, and past the bound the list says it stops.
TEST_F(StoreOrdersTest, OrdersToPayAreReadOnEveryPageUpToABound)
{
    struct Case {
        int lastPage;
        int read;
        bool beyond;
    };
    // Three pages are read in full. With five pages more than kPages, reading stops at kPages and
    // the list says so.
    for (const Case& c : {Case{3, 3, false}, Case{OrdersToPayDialog::kPages + 5, OrdersToPayDialog::kPages, true}}) {
        SCOPED_TRACE(c.lastPage);
        backend.clearRequests();
        // Copied for the handler, which stays registered after this pass of the loop.
        const int last = c.lastPage;
        // Each page holds one order numbered after it, so seeing C-3 proves that page 3 was read.
        backend.on("GET", kOpen, [last](const RecordedRequest& request) {
            const QString page = request.queryValue("page");
            return FakeResponse::json(200, QStringLiteral(R"({"data":[{"uuid":"o-%1","order_number":"C-%1","customer_name":"Anne"}],"meta":{"last_page":%2}})")
                                               .arg(page).arg(last).toUtf8());
        });
        QCoro::Task<std::optional<Json>> choosing = openStoreOrdersToPay(&host, api);
        ASSERT_TRUE(shows(QStringLiteral("C-%1 · Anne").arg(c.read)));
        EXPECT_TRUE(kit::byText(&host, "C-1 · Anne"));
        // An exact count also rules out a page read twice or one asked for past the bound.
        EXPECT_EQ(backend.count("GET", kOpen), c.read);
        EXPECT_EQ(kit::byText(&host, OrdersToPayDialog::kBeyondText) != nullptr, c.beyond);
        // An order from the last page read can be chosen like one from the first.
        press(QStringLiteral("store-order-pay-o-%1").arg(c.read));
        const std::optional<Json> chosen = kit::await(std::move(choosing));
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ((*chosen)["uuid"], QStringLiteral("o-%1").arg(c.read).toStdString());
    }
}
