/*
 * Sells gift cards through the sale sheet against a fake backend and records what would be
 * printed. The fixture's open() starts the sheet as a coroutine and waits for its shops; a test
 * then types an amount, submits, and follows the sold view until closing it marks the shared state
 * done. The sale uuid links the attempts: it stays the same while the outcome is unknown and is
 * dropped once a sale is refused. Printing goes through a callback that appends to a list, so
 * automatic and requested prints are counted alike.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/gift_cards/gift_card_sale_sheet.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "dialog_ways_out.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct PrintCall {
    QString number;
    qint64 totalMinor = 0;
    QList<GiftCardPrint> cards;
};

// A free coroutine with parameters by value, so its frame owns copies of them. A capturing lambda
// written as a coroutine would lose its captures once the lambda object is destroyed. The list
// behind the pointer must outlive the call.
QCoro::Task<void> recordPrint(QList<PrintCall>* calls, QString number, qint64 totalMinor, QList<GiftCardPrint> cards)
{
    calls->append(PrintCall{number, totalMinor, cards});
    co_return;
}

class GiftCardSaleSheetTest : public ::testing::Test {
protected:
    // The shops are answered from the start because the sheet asks for them on opening. The second
    // has no integration uuid, so only one can be offered.
    GiftCardSaleSheetTest() : api(http, device, backend.url("/api"))
    {
        host.resize(900, 800);
        host.show();
        backend.on("GET", "/api/v1/terminal/gift-card-shops", 200,
                   R"({"data":[{"name":"Boutique du Parc","integration_uuid":"int-1"},{"name":"Sans intégration"}]})");
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }
    // Returns once the dialog is visible and its shop list is filled, meaning the shops request
    // has been answered. It needs at least one shop able to issue cards; without one the wait
    // cannot succeed.
    GiftCardSaleDialog* open(bool autoPrint, QStringList methods = {"gift_card", "card", "cash"})
    {
        QList<PrintCall>* calls = &prints;
        GiftCardSalePrint onPrint = [calls](QString number, qint64 total, QList<GiftCardPrint> cards) {
            return recordPrint(calls, number, total, cards);
        };
        // Drives the sheet without blocking the test and sets state->done when it ends. The task
        // is kept in the fixture so that it lives beyond this function.
        showing.emplace(kit::detail::drive<void>(openGiftCardSaleSheet(&host, api, autoPrint, methods, onPrint), state));
        GiftCardSaleDialog* dialog = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] {
            dialog = host.window()->findChild<GiftCardSaleDialog*>();
            return dialog && dialog->isVisible() && kit::byKey<QComboBox>(dialog, "caisse-gift-sale-shop")->count() > 0;
        }));
        return dialog;
    }
    QPushButton* submit(QWidget* dialog) { return kit::byKey<QPushButton>(dialog, "caisse-gift-sale-submit"); }
    // Reads a hidden line as no error, so text left in the label does not count.
    QString errorOf(QWidget* dialog)
    {
        auto* line = kit::byKey<QLabel>(dialog, "caisse-gift-sale-error");
        return line->isVisible() ? line->text() : QString();
    }
    // The kit's word on a write whose outcome is unknown, over the sheet.
    bool kitToldUnknown()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(host.window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar && bar->text() == outcomeUnknownMessage();
    }
    // The index counts the sales in the order they were sent, from 0. Use it once that request has
    // arrived: an index past the end gives an empty body, which holds no uuid to read.
    QString sentUuid(int index) { return QString::fromStdString(json::parse(backend.requests("POST", "/api/v1/terminal/gift-card-sales").value(index).body)["sale_uuid"].get<std::string>()); }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
    QList<PrintCall> prints;
    std::shared_ptr<kit::detail::AwaitState<void>> state = std::make_shared<kit::detail::AwaitState<void>>();
    // Declared last and so destroyed first, before the host, the api and the print list that the
    // running sheet uses.
    std::optional<QCoro::Task<void>> showing;
};

TEST_F(GiftCardSaleSheetTest, TheSaleUuidFollowsEachOutcomeAndTheVoucherPrints)
{
    // One answer per attempt: a 503, an empty success held back by the gate, a 422 refusal and the
    // completed sale.
    const QList<FakeResponse> answers{FakeResponse::json(503, R"({"message":"Gestion indisponible."})"), FakeResponse::json(200, "{}"),
                                      FakeResponse::json(422, R"({"message":"Montant refusé."})"),
                                      FakeResponse::json(201, R"({"data":{"document_number":"T-88","totals":{"total_minor":2500},
                            "gift_cards":[{"code":"GC-7K2P","amount_minor":2500,"shop_name":"Boutique du Parc","qr_png":"data:image/png;base64,iVBORw0KGgo="}]}})")};
    const auto calls = std::make_shared<std::atomic<int>>(0);
    FakeGate silent; // the second sale gets no answer before it gives up
    backend.on("POST", "/api/v1/terminal/gift-card-sales", [answers, calls, silent](const RecordedRequest&) {
        const int call = (*calls)++;
        if (call == 1)
            silent.pass();
        // Any further call would get the last answer again instead of running past the list.
        return answers.value(std::min(call, int(answers.size()) - 1));
    });
    GiftCardSaleDialog* dialog = open(true);
    // "gift_card" is left out of the ways to pay for a gift card, so the first method that
    // remains, "card", is preselected and two entries are listed.
    EXPECT_EQ(dialog->method(), "card");
    auto* methods = kit::byKey<QComboBox>(dialog, "caisse-gift-sale-method");
    ASSERT_EQ(methods->count(), 2);
    EXPECT_EQ(methods->itemText(0), "Carte bancaire");
    EXPECT_EQ(methods->itemText(1), "Espèces");
    EXPECT_EQ(kit::byKey<QComboBox>(dialog, "caisse-gift-sale-shop")->count(), 1);
    EXPECT_EQ(submit(dialog)->text(), "Encaisser ≈ 0,00\u00A0€");
    EXPECT_FALSE(submit(dialog)->isEnabled());
    kit::byKey<QLineEdit>(dialog, "caisse-gift-sale-amount")->setText(QStringLiteral("25"));
    EXPECT_EQ(submit(dialog)->text(), "Encaisser ≈ 25,00\u00A0€");
    // In Qt, setCurrentIndex() does not emit activated(), which is kept for a choice made by the
    // user; the test emits it by hand to act as one.
    methods->setCurrentIndex(1);
    emit methods->activated(1);
    EXPECT_EQ(dialog->method(), "cash");

    kit::click(submit(dialog));
    ASSERT_TRUE(kit::waitUntil([&] { return errorOf(dialog) == "Gestion indisponible."; }));
    const QString first = sentUuid(0);
    // "25" becomes 2500 minor units, both as the card's value and as the cash payment that covers
    // it.
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/gift-card-sales")[0].body,
              QStringLiteral(R"({"sale_uuid":"%1","cards":[{"amount_minor":2500,"integration_uuid":"int-1"}],"payments":[{"method":"cash","amount_minor":2500}]})")
                  .arg(first)
                  .toUtf8());
    {
        // Only that sale runs under the short limit.
        ScopedTunable limit{CaisseApi::kDefaultTimeout, 300ms};
        kit::click(submit(dialog));
        // Holds the short limit in place until the sale has reached the gate, so that this request
        // is sure to have started under it.
        ASSERT_TRUE(kit::waitUntil([&] { return silent.arrived() == 1; }));
    }
    ASSERT_TRUE(kit::waitUntil([&] { return errorOf(dialog) == CaisseApi::kOutcomeUnknownText; }));
    silent.open();
    // The 503 did not settle the first attempt, so the second went out under the same uuid.
    EXPECT_EQ(sentUuid(1), first);
    // The unknown outcome reaches the kit, which says so; the sale is offered
    // again, to go out under the same uuid.
    EXPECT_TRUE(kit::waitUntil([&] { return kitToldUnknown(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return submit(dialog)->isEnabled(); }));
    EXPECT_TRUE(dialog->saleUuid());
    kit::click(submit(dialog));
    ASSERT_TRUE(kit::waitUntil([&] { return errorOf(dialog) == "Montant refusé."; }));
    EXPECT_EQ(sentUuid(2), first);
    // The 422 is a clear refusal: nothing was sold, so the uuid is given up and the next press
    // starts a sale with a new one.
    EXPECT_FALSE(dialog->saleUuid());
    kit::click(submit(dialog));
    ASSERT_TRUE(kit::waitUntil([&] { return host.window()->findChild<QWidget*>(QStringLiteral("caisse-gift-card-sold")); }));
    EXPECT_NE(sentUuid(3), first);
    // Automatic printing is on, so one print was made before any button was pressed.
    ASSERT_EQ(prints.size(), 1);
    EXPECT_EQ(prints[0].number, "T-88");
    EXPECT_EQ(prints[0].totalMinor, 2500);
    ASSERT_EQ(prints[0].cards.size(), 1);
    EXPECT_EQ(prints[0].cards[0].code, "GC-7K2P");
    QWidget* sold = host.window()->findChild<QWidget*>(QStringLiteral("caisse-gift-card-sold"));
    ASSERT_TRUE(kit::waitUntil([&] { return sold->isVisible(); }));
    EXPECT_NE(kit::byText(sold, "Carte cadeau vendue"), nullptr);
    EXPECT_NE(kit::byText(sold, "Ticket T-88 · 25,00\u00A0€"), nullptr);
    EXPECT_NE(kit::byText(sold, "GC-7K2P · 25,00\u00A0€ · Boutique du Parc"), nullptr);
    kit::click(kit::byKey<QWidget>(sold, "caisse-gift-sold-print"));
    kit::click(kit::byKey<QWidget>(sold, "caisse-gift-sold-print"));
    // One automatic print and two presses on the print button make 3.
    ASSERT_TRUE(kit::waitUntil([&] { return prints.size() == 3; }));
    kit::click(kit::byText(sold, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
}

// The sale is the kit's press, which holds the dialog by itself: no way out
// leaves it while the sale runs, and the sale goes out as the kit's write.
TEST_F(GiftCardSaleSheetTest, NoWayOutClosesItWhileTheSaleRuns)
{
    // Set up before the sheet opens, so that the sale is watched from its start; the last line of
    // the test reads what it gathered.
    const kit_writes::Watch watch;
    FakeGate release;
    backend.on("POST", "/api/v1/terminal/gift-card-sales", [release](const RecordedRequest&) {
        release.pass();
        return FakeResponse::json(200, R"({"data":{"gift_cards":[{"code":"GC-1","amount_minor":1000}]}})");
    });
    GiftCardSaleDialog* dialog = open(false, {"gift_card"});
    // "gift_card" was the only method given. Nothing remains to list, and the sale falls back to
    // cash.
    EXPECT_EQ(dialog->method(), "cash");
    EXPECT_EQ(kit::byKey<QComboBox>(dialog, "caisse-gift-sale-method")->count(), 0);
    kit::byKey<QLineEdit>(dialog, "caisse-gift-sale-amount")->setText(QStringLiteral("10"));
    kit::click(submit(dialog));
    // The sale has arrived and waits at the gate, so the checks that follow see the sheet in the
    // middle of a sale.
    ASSERT_TRUE(kit::waitUntil([&] { return release.arrived() == 1; }));
    // The drawing follows the press: the fields and "Annuler" wait with it,
    // and a second press sends nothing.
    EXPECT_TRUE(dialog->submitting());
    EXPECT_FALSE(dialog->canSubmit());
    EXPECT_TRUE(submit(dialog)->property("tkBusy").toBool());
    EXPECT_FALSE(submit(dialog)->isEnabled());
    EXPECT_FALSE(kit::byText(dialog, "Annuler")->isEnabled());
    EXPECT_FALSE(kit::byKey<QLineEdit>(dialog, "caisse-gift-sale-amount")->isEnabled());
    EXPECT_FALSE(kit::byKey<QComboBox>(dialog, "caisse-gift-sale-shop")->isEnabled());
    kit::click(submit(dialog));
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    // Escape goes to the amount field first, although it is disabled; the helper on the next line
    // then tries the ways out on the route itself.
    QTest::keyClick(kit::byKey<QLineEdit>(dialog, "caisse-gift-sale-amount"), Qt::Key_Escape);
    EXPECT_TRUE(caisse_kit::standsEveryWayOut(route));
    release.open();
    QWidget* sold = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (sold = host.window()->findChild<QWidget*>(QStringLiteral("caisse-gift-card-sold"))) && sold->isVisible(); }));
    // Still one request, although the button was clicked a second time while the sale ran.
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/gift-card-sales").size(), 1);
    // Automatic printing off: nothing until "Imprimer"; no totals nor number: the typed amount.
    EXPECT_TRUE(prints.isEmpty());
    // The two spaces after "Ticket" surround the missing document number. The total comes from the
    // typed 10, or 1000 minor units.
    EXPECT_NE(kit::byText(sold, "Ticket  · 10,00\u00A0€"), nullptr);
    // The answer named no shop, so the card's line ends after the amount.
    EXPECT_NE(kit::byText(sold, "GC-1 · 10,00\u00A0€"), nullptr);
    kit::click(kit::byKey<QWidget>(sold, "caisse-gift-sold-print"));
    ASSERT_TRUE(kit::waitUntil([&] { return prints.size() == 1; }));
    EXPECT_EQ(prints[0].totalMinor, 1000);
    kit::click(kit::byText(sold, "Fermer"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(GiftCardSaleSheetTest, TheTypedAmountReadsAtTwoDecimalsAndATypoIsSaidWithNothingSent)
{
    const QString notNumber = QStringLiteral("Montant de la carte : nombre attendu.");
    const QString decimals = QStringLiteral("Montant de la carte : au plus 2 décimales.");
    // A comma or a point marks the decimals, a space may group thousands, and outer spaces are
    // ignored: "1 000" gives 100000 minor units. The highest amount allowed is 9999999999, that is
    // 999999999900 minor units. Zero and an empty field disable the sale without an error, while
    // other unusable entries name their reason.
    const struct {
        const char* typed;
        std::optional<qint64> cents;
        QString refusal; // empty: none shown
    } cases[] = {
        {"12,5", 1250}, {"  12,50  ", 1250}, {"1 000", 100000}, {"0,01", 1}, {"9999999999", 999999999900},
        // A half cent used to be rounded into the sale ("0,005" sold a card of 1 cent).
        {"0,005", std::nullopt, decimals}, {"0,004", std::nullopt, decimals}, {"12.345", std::nullopt, decimals},
        {"0", std::nullopt}, {"", std::nullopt}, {"-5", std::nullopt, QStringLiteral("Montant de la carte : nombre positif attendu.")},
        {"abc", std::nullopt, notNumber}, {"NaN", std::nullopt, notNumber}, {"inf", std::nullopt, notNumber},
        {"2,5e1", std::nullopt, notNumber}, {"1E3", std::nullopt, notNumber}, {"1.234,5", std::nullopt, notNumber},
        {"12345678901234567890", std::nullopt, notNumber},
        {"10000000000000000", std::nullopt, QStringLiteral("Montant de la carte : au plus 9999999999.")},
    };
    GiftCardSaleDialog* dialog = open(false, {"cash"});
    ASSERT_NE(dialog, nullptr);
    auto* amount = kit::byKey<QLineEdit>(dialog, "caisse-gift-sale-amount");
    for (const auto& c : cases) {
        amount->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog->amountMinor(), c.cents) << c.typed;
        // The button follows the parsed amount: it is enabled exactly when there is a value in
        // minor units to send.
        EXPECT_EQ(submit(dialog)->isEnabled(), c.cents.has_value()) << c.typed;
        EXPECT_EQ(errorOf(dialog), c.refusal) << c.typed;
        // Reading the amount must not rewrite the field, or the text would change under the user's
        // hands while typing.
        EXPECT_EQ(amount->text(), QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/gift-card-sales"), 0);
    kit::click(kit::byText(dialog, "Annuler"));
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
}

TEST_F(GiftCardSaleSheetTest, NoIssuingSourceKeepsItClosedToSales)
{
    // In the first case the shops answer but none has a usable integration uuid, a missing one and
    // an empty one counting alike. In the second the request itself fails.
    const struct {
        int status;
        const char* answer;
        const char* error; // empty: none
    } cases[] = {{200, R"({"data":[{"name":"Sans intégration"},{"name":"Vide","integration_uuid":""}]})", ""},
                 {500, R"({"message":"Erreur serveur."})", "Erreur serveur."}};
    for (const auto& c : cases) {
        backend.on("GET", "/api/v1/terminal/gift-card-shops", c.status, c.answer);
        QList<PrintCall>* calls = &prints;
        GiftCardSalePrint onPrint = [calls](QString number, qint64 total, QList<GiftCardPrint> cards) { return recordPrint(calls, number, total, cards); };
        auto done = std::make_shared<kit::detail::AwaitState<void>>();
        // Opened by hand, since open() waits for a listed shop and none comes here. Each round has
        // its own done state, so the first round's end cannot pass for the second's.
        QCoro::Task<void> running = kit::detail::drive<void>(openGiftCardSaleSheet(&host, api, true, {"cash"}, onPrint), done);
        GiftCardSaleDialog* dialog = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            dialog = host.window()->findChild<GiftCardSaleDialog*>();
            // The notice that no shop is available appears in both cases, whether the list was
            // unusable or never came.
            return dialog && kit::byKey<QLabel>(dialog, "caisse-gift-sale-no-shop")->isVisible();
        }));
        // A valid amount leaves the missing shop as the reason why the button stays disabled.
        kit::byKey<QLineEdit>(dialog, "caisse-gift-sale-amount")->setText(QStringLiteral("10"));
        EXPECT_FALSE(submit(dialog)->isEnabled());
        // An answer without usable shops is not an error and shows only the notice; the failed
        // request also shows the server's message.
        EXPECT_EQ(errorOf(dialog), QString::fromUtf8(c.error));
        kit::click(kit::byText(dialog, "Annuler"));
        // The sheet has to be finished before the next round, which looks for its dialog by type
        // in the same window.
        ASSERT_TRUE(kit::waitUntil([&] { return done->done; }));
    }
}

} // namespace
