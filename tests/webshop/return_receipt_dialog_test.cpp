/*
 * Checks the dialog that records which returned articles arrived and which go back to stock. Two
 * tests read the counters and the JSON body straight from a dialog built without a host; the third
 * opens it over a window and follows a submit that is held, fails and is then repeated. HeldSubmit
 * takes the place of the server call: it records each body, waits on a signal when told to, and
 * then throws or returns. The dialog must keep its entries through the failure and close with true
 * once the submit succeeds.
 */
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "webshop/return_receipt_dialog.h"

#include "support/widget_kit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QAction>

#include <qcoro/qcorosignal.h>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A submit that waits until the test lets it end, then fails or succeeds.
struct HeldSubmit {
    // Shared pointers let the test, the submit function and a running coroutine see the same
    // state, whichever of them ends first.
    std::shared_ptr<QList<QByteArray>> bodies = std::make_shared<QList<QByteArray>>();
    // Holds one submit only: run() clears it before waiting, so the next submit goes straight
    // through.
    std::shared_ptr<bool> held = std::make_shared<bool>(false);
    // Fired by the test to let a held submit end.
    std::shared_ptr<QAction> gate = std::make_shared<QAction>();
    // Empty means success; any other text becomes the message of the exception.
    std::shared_ptr<QString> failure = std::make_shared<QString>();

    // The signal is not remembered, so this has an effect only once a submit is already waiting on
    // the gate.
    void release() { gate->trigger(); }

    // A static function with parameters taken by value, because a coroutine keeps its parameters
    // in its own frame; the captures of a lambda would be gone if the lambda were destroyed during
    // the wait.
    static QCoro::Task<void> run(Json body, std::shared_ptr<QList<QByteArray>> bodies, std::shared_ptr<bool> held,
                                 std::shared_ptr<QAction> gate, std::shared_ptr<QString> failure)
    {
        // Recorded before the wait, so the test can count a submit that is still held.
        bodies->append(json::dump(body));
        if (*held) {
            *held = false;
            co_await qCoro(gate.get(), &QAction::triggered);
        }
        // Read after the wait, so the outcome can still be chosen while the submit is held.
        if (!failure->isEmpty())
            throw Exception(*failure);
    }
    ReturnReceiptDialog::Submit submit() const
    {
        return [bodies = bodies, held = held, gate = gate, failure = failure](Json body) { return run(std::move(body), bodies, held, gate, failure); };
    }
};

// Expects three of article "5" and one of "6"; these counts are the upper bounds of the received
// counters.
ReturnReceiptDialog::Inputs receiptInputs(const HeldSubmit& held, bool byOrderLine = false, bool refundOnly = false, bool shipping = false)
{
    return {{{"5", "Vase", 3}, {"6", "Bol", 1}}, byOrderLine, refundOnly, shipping, held.submit()};
}

} // namespace

TEST(ReturnReceiptDialogTest, CountersFollowTheirBounds)
{
    HeldSubmit held;
    ReturnReceiptDialog dialog(nullptr, receiptInputs(held));
    dialog.resize(700, 900);
    dialog.show();
    // Both counters start at the full expected quantity, so an undamaged return needs no clicks.
    EXPECT_EQ(dialog.received("5"), 3);
    EXPECT_EQ(dialog.restock("5"), 3);
    ReturnReceiptCounter* received = dialog.receivedCounter("5");
    ReturnReceiptCounter* restock = dialog.restockCounter("5");
    EXPECT_FALSE(received->plus()->isEnabled());
    EXPECT_EQ(received->plus()->toolTip(), QStringLiteral("Augmenter Reçu — Vase"));
    EXPECT_EQ(restock->minus()->toolTip(), QStringLiteral("Diminuer À remettre en stock — Vase"));
    EXPECT_EQ(received->accessibleName(), QStringLiteral("Vase : Reçu"));
    EXPECT_TRUE(kit::byText(&dialog, QStringLiteral("Attendu : 3")));

    // Lowering "Reçu" lowers the restock; raising it again leaves it.
    kit::click(received->minus());
    kit::click(received->minus());
    // Two clicks take received from 3 to 1, and restock follows because it can never exceed what
    // was received.
    EXPECT_EQ(dialog.received("5"), 1);
    EXPECT_EQ(dialog.restock("5"), 1);
    kit::click(received->plus());
    EXPECT_EQ(dialog.received("5"), 2);
    EXPECT_EQ(dialog.restock("5"), 1);
    kit::click(restock->plus());
    EXPECT_EQ(dialog.restock("5"), 2);
    EXPECT_FALSE(restock->plus()->isEnabled());
    // Out-of-range values are clamped and not refused: 9 becomes 2 for restock, whose bound is the
    // received count, and 9 becomes 3 for received, whose bound is the expected count.
    dialog.setRestock("5", 9);
    EXPECT_EQ(dialog.restock("5"), 2);
    dialog.setReceived("5", 9);
    EXPECT_EQ(dialog.received("5"), 3);
    dialog.setReceived("6", 0);
    EXPECT_FALSE(dialog.receivedCounter("6")->minus()->isEnabled());
    // Negative input ends at zero, and the restock of that article goes down with it.
    dialog.setReceived("6", -2);
    EXPECT_EQ(dialog.received("6"), 0);
    EXPECT_EQ(dialog.restock("6"), 0);

    // The label stands beside the buttons from 300 pixels.
    received->resize(300, 60);
    EXPECT_TRUE(received->labelBeside());
    received->resize(299, 60);
    EXPECT_FALSE(received->labelBeside());

    // "À choisir plus tard" and a blank remark send neither key; a zero count is sent.
    dialog.remark()->setPlainText(QStringLiteral("   "));
    // Compared as bytes, so the order of the keys counts too, with the articles before the
    // shipping flag.
    EXPECT_EQ(json::dump(dialog.body()), QByteArray(R"({"items":{"5":{"received":3,"restock":2},"6":{"received":0,"restock":0}},"include_shipping":false})"));
    EXPECT_EQ(dialog.cardCount(), 5);
}

TEST(ReturnReceiptDialogTest, TheBodyByOrderLineAndTheLockedShipping)
{
    HeldSubmit held;
    // The three flags are order lines, refund only and shipping. The first changes the wording to
    // "Expédié" and the body's key from "items" to "lines".
    ReturnReceiptDialog dialog(nullptr, receiptInputs(held, true, true, true));
    EXPECT_EQ(dialog.cardCount(), 2);
    EXPECT_TRUE(kit::byText(&dialog, QStringLiteral("Expédié : 3"), false));
    EXPECT_TRUE(kit::byText(&dialog, QStringLiteral("Frais de livraison inclus d’office"), false) ||
                dialog.shippingSwitch()->text() == QStringLiteral("Frais de livraison inclus d’office"));
    EXPECT_FALSE(dialog.shippingSwitch()->isEnabled());
    // A locked switch also resists the setter, so the body below still includes shipping.
    dialog.setShipping(false);
    EXPECT_TRUE(dialog.shipping());
    dialog.choose(QStringLiteral("refund"));
    dialog.remark()->setPlainText(QStringLiteral("  Carton abîmé  "));
    EXPECT_EQ(json::dump(dialog.body()),
              QByteArray(R"({"lines":{"5":{"received":3,"restock":3},"6":{"received":1,"restock":1}},"include_shipping":true,"resolution":"refund","note":"Carton abîmé"})"));

    // The remark keeps 2000 characters at most.
    dialog.remark()->setPlainText(QString(2100, QLatin1Char('a')));
    EXPECT_EQ(dialog.remark()->toPlainText().size(), ReturnReceiptDialog::kRemarkLimit);

    // With no article to receive there is nothing to confirm.
    HeldSubmit none;
    ReturnReceiptDialog empty(nullptr, {{}, false, false, false, none.submit()});
    EXPECT_FALSE(empty.confirmButton()->isEnabled());
}

TEST(ReturnReceiptDialogTest, AFailingSubmitKeepsEverything)
{
    QWidget host;
    host.resize(1000, 800);
    host.show();
    HeldSubmit held;
    *held.held = true;
    *held.failure = QStringLiteral("Quantités refusées.");
    // Stays empty until the dialog's task returns, which separates "still open" from "closed with
    // false".
    std::optional<bool> result;
    // The lambda captures nothing and gets what it needs as parameters: it is a temporary that is
    // gone after this statement, while its coroutine runs on until the dialog closes.
    launch(&host, [](QWidget* context, ReturnReceiptDialog::Inputs inputs, std::optional<bool>* out) -> QCoro::Task<void> {
        *out = co_await ReturnReceiptDialog::open(context, std::move(inputs));
    }(&host, receiptInputs(held), &result));
    ReturnReceiptDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.window()->findChild<ReturnReceiptDialog*>()) != nullptr; }));
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_TRUE(route);

    // A tap outside leaves it open.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    kit::settle();
    EXPECT_FALSE(route->isClosed());

    // Each kind of entry is changed from its default, so the checks after the failure would notice
    // a reset.
    dialog->setReceived("5", 2);
    kit::click(dialog->shippingSwitch());
    dialog->choose(QStringLiteral("voucher"));
    dialog->remark()->setPlainText(QStringLiteral("Une anse cassée"));
    kit::click(dialog->confirmButton());
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->isBusy(); }));
    EXPECT_TRUE(dialog->confirmButton()->property("tkBusy").toBool());
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    EXPECT_FALSE(dialog->closeButton()->isEnabled());
    // Closing is ignored while a submit runs; the route is checked below.
    dialog->closeDialog();
    // A confirm reaching the dialog another way while it writes sends nothing.
    launch(dialog, dialog->_submit());
    // Gives the ignored close and the second confirm time to act before their absence of effect is
    // checked.
    kit::settle();
    EXPECT_FALSE(route->isClosed());
    // One body means that the second confirm was stopped before it reached the submit function.
    EXPECT_EQ(held.bodies->size(), 1);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(dialog->error(), QStringLiteral("Quantités refusées."));
    EXPECT_EQ(kit::byKey<QLabel>(dialog, "return-receipt-error")->text(), QStringLiteral("Quantités refusées."));
    // The error is shown in the dialog, and the entries are as they were before the submit.
    EXPECT_EQ(dialog->received("5"), 2);
    EXPECT_TRUE(dialog->shipping());
    EXPECT_EQ(dialog->resolution(), QStringLiteral("voucher"));
    EXPECT_EQ(dialog->remark()->toPlainText(), QStringLiteral("Une anse cassée"));

    // Again, accepted: closes with true.
    held.failure->clear();
    // The hold was used up by the first submit, so this one ends without a release.
    kit::click(dialog->confirmButton());
    ASSERT_TRUE(kit::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    ASSERT_EQ(held.bodies->size(), 2);
    // Lowering received to 2 pulled the restock of "5" down from 3 to 2 as well; article "6" was
    // left at its starting counts.
    EXPECT_EQ(held.bodies->at(1),
              QByteArray(R"({"items":{"5":{"received":2,"restock":2},"6":{"received":1,"restock":1}},"include_shipping":true,"resolution":"voucher","note":"Une anse cassée"})"));
}
