/*
 * Covers stock transfers from the texts of their list to the requests of their forms. The tests
 * push a page onto a window, feed it from a fake backend and act through its widgets, or call its
 * coroutines directly where the timing matters. The detail page offers moves according to the
 * status and the quantities left, and stays busy from the press to the end of the reload. The
 * creation form checks its depots and lines before it posts. Answers that are held back let the
 * tests look at a page while a request is still pending, then release it in a chosen order.
 */
#include "inventory_wizard_fixture.h"
#include "support/test_write.h"

#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/error_view.h"
#include "core/widgets/paged_list.h"
#include "stock/screens/stock_transfer_detail_page.h"
#include "stock/screens/stock_transfers_page.h"
#include "stock/screens/transfer_form.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Builds transfer 7 with one line, id 3; that id ends the keys of the line's buttons, as in
// "transfer-ship-3". The source depot has only a name and the destination only a code, so both
// ways of naming a depot are used.
Json transferWith(const char* status, double requested, double shipped, double received)
{
    Json transfer = Json::parse(R"({"id":7,"source_warehouse":{"name":"Réserve"},"destination_warehouse":{"code":"MAG"},"lines":[]})");
    transfer["status"] = status;
    transfer["lines"].push_back(Json{{"id", 3}, {"product", {{"name", "Farine"}}}, {"quantity_requested", requested},
                                     {"quantity_shipped", shipped}, {"quantity_received", received}});
    return transfer;
}

} // namespace

TEST(TransferTexts, LabelsTonesAndDepots)
{
    EXPECT_EQ(StockTransfersPage::countLabel(1), "1 transfert");
    EXPECT_EQ(StockTransfersPage::countLabel(2), "2 transferts");
    // A status with no entry shows its own code and has no tone.
    const QList<std::tuple<QString, QString, std::optional<QString>>> statuses{
        {"draft", "Brouillon", std::nullopt}, {"validated", "Validé", std::nullopt}, {"shipped", "Expédié", "warning"},
        {"partially_received", "Reçu en partie", "warning"}, {"received", "Reçu", "done"}, {"cancelled", "Annulé", "danger"},
        {"en_attente", "en_attente", std::nullopt}};
    for (const auto& [status, label, tone] : statuses) {
        EXPECT_EQ(StockTransfersPage::statusLabel(status), label);
        EXPECT_EQ(StockTransfersPage::statusTone(status), tone);
    }
    // Without a name the code stands in, and without either a general word does.
    EXPECT_EQ(StockTransfersPage::warehouseName(Json{{"code", "MAG"}}), "MAG");
    EXPECT_EQ(StockTransfersPage::warehouseName(Json::object()), "Dépôt");
    // Notes made of blanks are left out, separator included; a missing date leaves a dash in its
    // place.
    EXPECT_EQ(StockTransfersPage::cardDetails(Json::parse(R"({"created_at":"2026-12-14","lines":[{},{},{}],"notes":"  "})")), "14/12/2026 · 3 produits");
    EXPECT_EQ(StockTransfersPage::cardDetails(Json::parse(R"({"lines":[{}],"notes":"Samedi"})")), "— · 1 produit · Samedi");
}

TEST_F(InventoryWizardTest, TheTransferDetailOffersWhatItsStatusAllows)
{
    // shipped and received are out of 10 requested; the four flags say which buttons must be on
    // the page.
    struct Case {
        const char* status;
        double shipped, received;
        bool validate, cancel, ship, receive;
    };
    // Shipping needs a remainder of the request, receiving a remainder of what was shipped. With
    // 10 shipped and 4 received, 6 can be received and none shipped; with 4 and 4, 6 can be
    // shipped and none received. A draft is validated before anything moves.
    for (const Case& c : QList<Case>{{"draft", 0, 0, true, true, false, false},
                                     {"validated", 0, 0, false, true, true, false},
                                     {"shipped", 10, 4, false, false, false, true},
                                     {"partially_received", 4, 4, false, false, true, false},
                                     {"received", 10, 10, false, false, false, false},
                                     {"cancelled", 0, 0, false, false, false, false}}) {
        SCOPED_TRACE(c.status);
        backend.on("GET", "/p/stock-transfers/7", 200, json::dump(transferWith(c.status, 10, c.shipped, c.received)));
        auto* detail = new StockTransferDetailPage(7, StockService());
        // Each round needs its own result, since the last one was filled when its page closed.
        closed = std::make_shared<std::optional<QVariant>>();
        launch(root, keep(pushPageForResult(root, detail), closed));
        ASSERT_TRUE(kit::waitUntil([&] { return detail->transfer().has_value() && !detail->isLoading(); }));
        // A missing button cannot be waited for, so the page is given time to settle before
        // absence is checked.
        kit::settle();
        EXPECT_EQ(kit::byKey(&stack, QStringLiteral("transfer-validate"), true) != nullptr, c.validate);
        EXPECT_EQ(kit::byKey(&stack, QStringLiteral("transfer-cancel"), true) != nullptr, c.cancel);
        EXPECT_EQ(kit::byKey(&stack, QStringLiteral("transfer-ship-3"), true) != nullptr, c.ship);
        EXPECT_EQ(kit::byKey(&stack, QStringLiteral("transfer-receive-3"), true) != nullptr, c.receive);
        // The buttons are searched in the whole stack, so this page must go before the next one
        // opens.
        closePageWithResult(detail);
        kit::waitUntil([&] { return closed->has_value(); });
    }
}

TEST_F(InventoryWizardTest, ShippingPrefillsTheRemainderAndSendsOnlyAboveZero)
{
    // This answer never changes, so the remainder is 10 less 4 at each opening, even after a
    // shipment was taken.
    backend.on("GET", "/p/stock-transfers/7", 200, json::dump(transferWith("partially_received", 10, 4, 4)));
    backend.onSequence("POST", "/p/stock-transfers/7/lines/3/ship",
                       {FakeResponse::json(200, "{}"), FakeResponse::json(422, R"({"message":"Trop expédié."})")});
    auto* detail = new StockTransferDetailPage(7, StockService());
    launch(root, keep(pushPageForResult(root, detail), closed));
    // Each pair gives the text typed and the total of requests expected by then. 0 sends nothing;
    // 8 is sent although only 6 remain, as the backend judges the excess; 20 is sent and refused.
    // For 0 the count already matches, so it is the later wait on the dialog that holds the loop.
    for (const auto& [typed, sent] : QList<std::pair<QString, int>>{{"0", 0}, {"8", 1}, {"20", 2}}) {
        SCOPED_TRACE(typed.toStdString());
        kit::click(shown(QStringLiteral("transfer-ship-3")));
        auto* field = shown<QLineEdit>(QStringLiteral("quantity-field"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), "6");
        field->setText(typed);
        kit::click(shown(QStringLiteral("quantity-save")));
        // A refused quantity keeps its dialog, and the press with it.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/stock-transfers/7/lines/3/ship") == sent; }));
        // The refused dialog stays open for the checks after the loop.
        if (typed == u"20")
            break;
        // Taken (or nothing to send): the dialog goes before the next one opens.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("quantity-field"), true) == nullptr && !detail->isBusy(); }));
        kit::settle();
    }
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/stock-transfers/7/lines/3/ship").last().body), R"({"quantity":20.0})");
    // Refused: told in the dialog, which keeps the quantity typed.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&stack, QStringLiteral("Trop expédié.")) != nullptr; }));
    EXPECT_EQ(shown<QLineEdit>(QStringLiteral("quantity-field"))->text(), "20");
    // A refusal does not end the press: the page stays busy for as long as the dialog is open.
    EXPECT_TRUE(detail->isBusy());
    // Giving up closes the dialog and frees the page, with no further request.
    QTest::keyClick(shown(QStringLiteral("quantity-field")), Qt::Key_Escape);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("quantity-field"), true) == nullptr && !detail->isBusy(); }));
    closePageWithResult(detail);
    kit::waitUntil([&] { return closed->has_value(); });
}

// The remainder a move offers is read exactly from the received quantities:
// 0.3 less 0.1 is 0,2, not the 0,19999999999999998 of a difference of doubles.
TEST_F(InventoryWizardTest, TheRemainderOfferedIsExact)
{
    // The quantities are Json and not double, so that numbers and strings both reach the page as a
    // backend may send them.
    const struct {
        Json requested;
        Json shipped;
        const char* shown;
    } cases[] = {{0.3, 0.1, "0,2"}, {1.1, 0.2, "0,9"}, {"2.5", "0.7", "1,8"}, {10, 4, "6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The zeros are only placeholders, replaced next by the values of the case in their own
        // JSON type.
        Json transfer = transferWith("validated", 0, 0, 0);
        transfer["lines"][0]["quantity_requested"] = c.requested;
        transfer["lines"][0]["quantity_shipped"] = c.shipped;
        backend.on("GET", "/p/stock-transfers/7", 200, json::dump(transfer));
        auto* detail = new StockTransferDetailPage(7, StockService());
        closed = std::make_shared<std::optional<QVariant>>();
        launch(root, keep(pushPageForResult(root, detail), closed));
        kit::click(shown(QStringLiteral("transfer-ship-3")));
        auto* field = shown<QLineEdit>(QStringLiteral("quantity-field"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
        QTest::keyClick(field, Qt::Key_Escape);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("quantity-field"), true) == nullptr && !detail->isBusy(); }));
        closePageWithResult(detail);
        ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    }
    // Each dialog was left with Escape, so no shipment was sent.
    EXPECT_EQ(backend.count("POST", "/p/stock-transfers/7/lines/3/ship"), 0);
}

// A line's move is the page's press: a double press opens one dialog, and
// the transfer's actions stay held until the reload after it has ended.
TEST_F(InventoryWizardTest, ADoublePressOnALineOpensOneDialogAndItsReloadHoldsTheActions)
{
    // Holds the reload back, so the page can be looked at between the end of the move and the new
    // figures.
    HeldAnswers reread;
    // Held by pointer so that copies of the handler count together.
    auto reads = std::make_shared<std::atomic<int>>(0);
    const FakeBackend::Handler later = reread.hold(FakeResponse::json(200, json::dump(transferWith("partially_received", 10, 10, 4))));
    // The first read shows 4 of 10 shipped and is answered at once; later reads show all 10
    // shipped and wait for the release.
    backend.on("GET", "/p/stock-transfers/7", [reads, later](const RecordedRequest& request) {
        if (++*reads == 1)
            return FakeResponse::json(200, json::dump(transferWith("partially_received", 10, 4, 4)));
        return later(request);
    });
    backend.on("POST", "/p/stock-transfers/7/lines/3/ship", 200, "{}");
    auto* detail = new StockTransferDetailPage(7, StockService());
    launch(root, keep(pushPageForResult(root, detail), closed));
    auto* ship = shown<QPushButton>(QStringLiteral("transfer-ship-3"));
    ASSERT_TRUE(ship);
    // A double press, then one more click aimed at the same button while the first press is still
    // being handled.
    QTest::mouseDClick(ship, Qt::LeftButton);
    kit::click(ship);
    ASSERT_TRUE(shown(QStringLiteral("quantity-field")));
    kit::settle();
    // Counts visible fields only, as a dialog on its way out may still exist hidden in the tree.
    const auto fields = [&] {
        int open = 0;
        for (QLineEdit* field : stack.findChildren<QLineEdit*>(QStringLiteral("quantity-field")))
            open += field->isVisible() ? 1 : 0;
        return open;
    };
    EXPECT_EQ(fields(), 1);
    EXPECT_TRUE(detail->isBusy());

    // Saves the quantity as prefilled, the 6 that remain.
    kit::click(shown(QStringLiteral("quantity-save")));
    // At this point the shipment is answered and the dialog gone; only the reload is pending, and
    // it alone must keep the page busy.
    ASSERT_TRUE(kit::waitUntil([&] { return reread.arrived() == 1 && fields() == 0; }));
    EXPECT_TRUE(detail->isBusy()) << "held through the reload";
    reread.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !detail->isBusy() && !detail->isLoading() && detail->transfer(); }));
    EXPECT_EQ(backend.count("POST", "/p/stock-transfers/7/lines/3/ship"), 1);
    EXPECT_EQ(kit::byKey(&stack, QStringLiteral("transfer-ship-3"), true), nullptr) << "shipped whole";
    // 10 shipped and 4 received leave 6 to receive, so this button takes the place of the other.
    ASSERT_TRUE(shown(QStringLiteral("transfer-receive-3")));
    EXPECT_TRUE(shown(QStringLiteral("transfer-receive-3"))->isEnabled());
    closePageWithResult(detail);
    kit::waitUntil([&] { return closed->has_value(); });
}

TEST_F(InventoryWizardTest, TheListFiltersOnlyWhenAsked)
{
    backend.on("GET", "/p/stock-transfers", 200, R"({"data":[],"meta":{"total":0}})");
    auto* list = new StockTransfersPage(StockService(), ProductsService());
    launch(root, keep(pushPageForResult(root, list), closed));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/stock-transfers") == 1; }));
    EXPECT_EQ(backend.requests().last().query, "page=1&per_page=30");
    auto* status = shown<QComboBox>(QStringLiteral("transfer-status"));
    // findText matches the whole text by default, so "Reçu en partie" is not picked by mistake.
    status->setCurrentIndex(status->findText(QStringLiteral("Reçu")));
    // Time for a request that must not come: choosing a status sends nothing until the filters are
    // applied.
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/p/stock-transfers"), 1);
    kit::click(shown(QStringLiteral("filters-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/stock-transfers") == 2; }));
    // The label is turned back into its code, and the list starts again from page 1.
    EXPECT_EQ(backend.requests("GET", "/p/stock-transfers").last().query, "status=received&page=1&per_page=30");
    closePageWithResult(list);
    kit::waitUntil([&] { return closed->has_value(); });
}

// Follows one form from its first refusal to the created transfer. The steps build on each other:
// the depots chosen early and the line added by the scans end up in the request body checked last.
TEST_F(InventoryWizardTest, TheTransferForm)
{
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    // Depot 3 is inactive and must not be offered.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":1,"name":"Stock Magasin Centre"},{"id":2,"name":"Réserve"},{"id":3,"name":"Vieux","active":0}]})");
    // The barcode finds exactly one product, which carries it as its ean; any other search finds
    // two.
    backend.on("GET", "/p/products", [](const RecordedRequest& request) {
        const QString q = request.queryValue("q");
        if (q == u"5400000000001")
            return FakeResponse::json(200, R"({"data":[{"id":11,"name":"Farine","ean":"5400000000001"}]})");
        return FakeResponse::json(200, R"({"data":[{"id":11,"name":"Farine"},{"id":12,"name":"Farine bio"}]})");
    });
    // The answer is late so that a second save can start while the first still waits for the
    // stores. Ids come as strings, one of them no number.
    backend.on("GET", "/g/stores", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, R"({"data":[{"id":"s1","products_warehouse_id":"1"},{"id":"s2","products_warehouse_id":"x"}]})");
        answer.delayMs = 300;
        return answer;
    });
    backend.on("POST", "/p/stock-transfers", 201, R"({"id":40,"status":"draft"})");
    auto* form = new TransferForm(StockService(), ProductsService(), GestionService());
    launch(root, keep(pushPageForResult(root, form), closed));
    auto* source = shown<QComboBox>(QStringLiteral("transfer-source"));
    ASSERT_TRUE(kit::waitUntil([&] { return source->count() == 3; })); // the blank and two active depots

    // The checks, in order.
    launch(form, form->_save(testWrite()));
    ASSERT_TRUE(kit::waitUntil([&] { return form->message() == std::optional<QString>(QStringLiteral("Choisis deux dépôts différents.")); }));
    // Index 0 is the blank, so this is "Réserve", id 2, and the destination below is depot 1.
    source->setCurrentIndex(2);
    shown<QComboBox>(QStringLiteral("transfer-destination"))->setCurrentIndex(1);
    // The depots now pass, which brings the next check to the front.
    launch(form, form->_save(testWrite()));
    ASSERT_TRUE(kit::waitUntil([&] { return form->message() == std::optional<QString>(QStringLiteral("Ajoute au moins un produit.")); }));

    // One character sends nothing; an exact scan adds once per Enter; two results add nothing.
    ScopedTunable delay(kTransferSearchDelay, std::chrono::milliseconds(50));
    auto* search = shown<QLineEdit>(QStringLiteral("transfer-search"));
    search->setText(QStringLiteral("F"));
    // Awaited to its end, so the count of 0 is certain and not just early.
    kit::await(form->_find());
    EXPECT_EQ(backend.count("GET", "/p/products"), 0);
    search->clear();
    // The same code twice must raise one line to 2, not add a second line. Enter also empties the
    // field, ready for the next scan.
    for (int scan = 1; scan <= 2; ++scan) {
        QTest::keyClicks(search, QStringLiteral("5400000000001"));
        QTest::keyClick(search, Qt::Key_Return);
        ASSERT_TRUE(kit::waitUntil([&] { return !form->lines().isEmpty() && form->lines().first().quantity == scan; }));
        EXPECT_TRUE(search->text().isEmpty());
    }
    // The next search is the third request: the scans' timers never fired.
    QTest::keyClicks(search, QStringLiteral("farine"));
    ASSERT_TRUE(kit::waitUntil([&] { return form->results().size() == 2; }));
    // Two scans and one typed search; a timer left over from a scan would have made it more.
    ASSERT_EQ(backend.count("GET", "/p/products"), 3);
    EXPECT_EQ(backend.requests("GET", "/p/products").last().queryValue("q"), "farine");
    // The search for "farine" found the scanned product again, but with two results nothing is
    // chosen for the user.
    EXPECT_EQ(form->lines().first().quantity, 2);
    EXPECT_EQ(form->lines().size(), 1);
    // Adding 1 and then -1 brings the new line to 0, which removes it.
    form->_add(form->results()[1], 1);
    form->_add(form->results()[1], -1);
    EXPECT_EQ(form->lines().size(), 1);

    // Two presses while the stores load create one transfer; "Non" sends no picking, a blank note no "notes".
    shown<QPlainTextEdit>(QStringLiteral("transfer-note"))->setPlainText(QStringLiteral("   "));
    source->setCurrentIndex(2);
    shown<QComboBox>(QStringLiteral("transfer-destination"))->setCurrentIndex(1);
    // The second call arrives while the first waits for the stores and must not create a transfer
    // of its own.
    launch(form, form->_save(testWrite()));
    launch(form, form->_save(testWrite()));
    kit::click(shown(QStringLiteral("picking-no")));
    ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    ASSERT_EQ(backend.count("POST", "/p/stock-transfers"), 1);
    // Quantities are sent as decimals, hence 2.0 for two scans.
    EXPECT_EQ(QString::fromUtf8(backend.requests("POST", "/p/stock-transfers").first().body),
              R"({"source_warehouse_id":2,"destination_warehouse_id":1,"lines":[{"product_id":11,"quantity":2.0}]})");
    // The page closes with the created transfer as JSON text, from which its opener can read the
    // id.
    EXPECT_EQ(json::parse(closed->value().toByteArray())["id"], 40);
}

// A transfer whose answer never came may have been created: the press tells
// it, not the form beside it, and "Créer le transfert" is not offered again,
// a press meanwhile sending nothing.
TEST_F(InventoryWizardTest, ATransferWithoutAnswerIsNotCreatedTwice)
{
    using namespace std::chrono_literals;
    // A short limit makes the held creation give up within the test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":1,"name":"Stock Magasin Centre"},{"id":2,"name":"Réserve"}]})");
    // No stores, so the save goes on to the creation without a question to answer.
    backend.on("GET", "/g/stores", 200, R"({"data":[]})");
    HeldAnswers never;
    backend.on("POST", "/p/stock-transfers", never.hold(FakeResponse::json(201, R"({"id":40,"status":"draft"})")));
    auto* form = new TransferForm(StockService(), ProductsService(), GestionService());
    launch(root, keep(pushPageForResult(root, form), closed));
    auto* source = shown<QComboBox>(QStringLiteral("transfer-source"));
    ASSERT_TRUE(kit::waitUntil([&] { return source->count() == 3; }));
    source->setCurrentIndex(2);
    shown<QComboBox>(QStringLiteral("transfer-destination"))->setCurrentIndex(1);
    // Added by hand, as the product search plays no part here.
    ProductItem flour;
    flour.id = 11;
    flour.name = QStringLiteral("Farine");
    form->_add(flour, 1);
    // Looked up at each use, so a button replaced in the meantime is not kept by a stale pointer.
    const auto action = [&] { return kit::byKey(&stack, QStringLiteral("transfer-save"), true); };
    ASSERT_TRUE(kit::waitUntil([&] { return action() && action()->isEnabled(); }));
    kit::click(action());
    // Once the request has arrived the write is certainly under way, and the button must already
    // be off.
    ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
    EXPECT_FALSE(action()->isEnabled());
    kit::click(action());
    ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning(); }));
    auto* bar = kit::byKey<TiskrelSnackBar>(&stack, QStringLiteral("tiskrel-snack-bar"), true);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), outcomeUnknownMessage());
    EXPECT_FALSE(form->message().has_value());
    // Gives the page time to offer the button again, which it must not do.
    kit::settle();
    EXPECT_FALSE(action()->isEnabled());
    kit::click(action());
    EXPECT_EQ(backend.count("POST", "/p/stock-transfers"), 1);
    // The form stays open: without an answer there is no transfer to hand back.
    EXPECT_FALSE(closed->has_value());
    // Lets the late answer out and waits until nothing is in flight, so the request does not run
    // on past the test.
    never.release();
    ASSERT_TRUE(kit::waitUntil([&] { return never.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
}

// Without depots the form says why, failed or none active, and asks again on "Réessayer".
TEST_F(InventoryWizardTest, TheTransferFormSaysWhyItHasNoDepotsAndAsksAgain)
{
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/p/warehouses", 500, R"({"message":"Serveur indisponible"})");
    auto* form = new TransferForm(StockService(), ProductsService(), GestionService());
    launch(root, keep(pushPageForResult(root, form), closed));
    ASSERT_TRUE(kit::waitUntil([&] { return form->depotsNotice()->isVisible(); }));
    auto* message = kit::byKey<QLabel>(form, QStringLiteral("transfer-depots-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("Les dépôts n’ont pas pu être chargés : "))) << message->text().toStdString();
    // Only the blank entry is there.
    EXPECT_EQ(shown<QComboBox>(QStringLiteral("transfer-source"))->count(), 1);

    // This answer succeeds but holds no active depot, so the notice must stay with another text.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":3,"name":"Vieux","active":false}]})");
    kit::click(shown<QPushButton>(QStringLiteral("transfer-depots-retry")));
    // The notice was already visible after the failure, so the request count and the new text are
    // what show that the second answer was handled.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/warehouses") == 2 && form->depotsNotice()->isVisible() &&
                                            message->text() == u"Aucun dépôt actif : un transfert en demande deux."; }));

    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":1,"name":"Stock Magasin Centre"},{"id":2,"name":"Réserve"}]})");
    kit::click(shown<QPushButton>(QStringLiteral("transfer-depots-retry")));
    auto* source = shown<QComboBox>(QStringLiteral("transfer-source"));
    // The blank and two depots, with the notice gone; depots() below leaves the blank out and
    // gives 2.
    ASSERT_TRUE(kit::waitUntil([&] { return source->count() == 3 && !form->depotsNotice()->isVisible(); }));
    EXPECT_EQ(shown<QComboBox>(QStringLiteral("transfer-destination"))->count(), 3);
    EXPECT_EQ(form->depots().size(), 2);
}

// Two searches overlap and the first one is answered last; the results on screen must stay those
// of the newer text.
TEST_F(InventoryWizardTest, AnOlderProductSearchAnsweredLastIsDropped)
{
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/p/warehouses", 200, R"({"data":[]})");
    // The older search is held until the newer one is shown.
    HeldAnswers older;
    const FakeBackend::Handler heldOlder = older.hold(FakeResponse::json(200, R"({"data":[{"id":1,"name":"Ancienne"},{"id":2,"name":"Ancienne bis"}]})"));
    // The text searched decides: "far" is held, anything else is answered at once.
    backend.on("GET", "/p/products", [heldOlder](const RecordedRequest& request) {
        if (request.queryValue("q") == u"far")
            return heldOlder(request);
        return FakeResponse::json(200, R"({"data":[{"id":3,"name":"Farine"},{"id":4,"name":"Farine bio"}]})");
    });
    auto* form = new TransferForm(StockService(), ProductsService(), GestionService());
    launch(root, keep(pushPageForResult(root, form), closed));
    auto* search = shown<QLineEdit>(QStringLiteral("transfer-search"));
    search->setText(QStringLiteral("far"));
    // Called directly, so the typing delay does not decide when the search starts.
    launch(form, form->_find());
    // The older search must be waiting at the backend before the newer one starts, or their order
    // would be left to chance.
    ASSERT_TRUE(kit::waitUntil([&] { return older.waiting() == 1; }));
    search->setText(QStringLiteral("farine"));
    launch(form, form->_find());
    // Both answers hold two products, so the size alone proves nothing; the first id tells them
    // apart.
    ASSERT_TRUE(kit::waitUntil([&] { return form->results().size() == 2 && form->results().first().id == 3; }));
    older.release();
    ASSERT_TRUE(kit::waitUntil([&] { return older.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    // The dropped answer gets its chance to be wrongly shown before the id is checked again.
    kit::settle();
    EXPECT_EQ(form->results().first().id, 3);
    closePageWithResult(form);
    kit::waitUntil([&] { return closed->has_value(); });
}
