/*
 * Drives the manual payment and postal letter dialogs, first alone over a plain widget, then
 * opened by document pages that talk to a fake backend. In the lone tests a launched coroutine
 * awaits the dialog and notes in a shared DialogOutcome what was handed to the write and what came
 * back, so a cancel, a refusal before sending and a success can be told apart. The page tests
 * count the requests, compare their bodies and check that kit_writes::Watch lists nothing outside
 * the kit. Both groups fix the clock, because the payment's date is taken from it, and put it back
 * afterwards.
 */
#include "gestion_test_support.h"

#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/busy_action.h"
#include "gestion/commercial_detail_page.h"
#include "gestion/gestion_document_detail_page.h"
#include "gestion/purchases/purchase_invoice_detail_page.h"
#include "gestion/widgets/manual_payment.h"
#include "support/request_kit.h"
#include "gestion/widgets/postal_send.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Shared between the test, the launched coroutine and the write, hence held by shared_ptr. The
// flag done is needed beside value because a cancelled dialog also ends, but with no value.
struct DialogOutcome {
    bool done = false;
    std::optional<Json> value;
    std::optional<Json> sent; // what the dialog handed its write
};

// Plays the server for both dialogs: it keeps the payload and answers with a fixed message, by
// which a test can see that the dialog returns the write's answer and not its own input.
QCoro::Task<Json> recordedPayment(std::shared_ptr<DialogOutcome> out, Json payment)
{
    out->sent = std::move(payment);
    co_return json::parse(R"({"message":"Enregistré."})");
}

// The parameters are taken by value so that they live in the coroutine's frame; the caller's
// temporaries are gone long before the dialog closes.
QCoro::Task<void> paymentInto(std::shared_ptr<DialogOutcome> out, QWidget* host, qint64 balance, QString currency, QList<Json> methods,
                              bool refund)
{
    // The lambda is no coroutine itself: it hands its capture on as a parameter, so the task owns
    // its share of the outcome even if the lambda is destroyed first.
    DocumentDialogSave save{.write = [out](Json payment) { return recordedPayment(out, std::move(payment)); }, .unknown = AfterUnknown::nothingToRead("a test write reads nothing back")};
    out->value = co_await manualPaymentDialog(host, balance, currency, methods, refund, std::move(save));
    // Set last, so a test that waits for done can read value straight away.
    out->done = true;
}

QCoro::Task<void> postalInto(std::shared_ptr<DialogOutcome> out, QWidget* host, QList<Json> addresses, PostalPriceLoader price)
{
    DocumentDialogSave save{.write = [out](Json options) { return recordedPayment(out, std::move(options)); }, .unknown = AfterUnknown::nothingToRead("a test write reads nothing back")};
    // The blanks-only argument is the recipient, and the dialog must then show no recipient line.
    out->value = co_await postalSendDialog(host, addresses, QStringLiteral("Facture F-1"), QStringLiteral("  "), {}, price, std::move(save));
    out->done = true;
}

// Gives an empty text both for a missing label and for a hidden one. Tests can thus poll before
// the label exists, and comparing with an empty text means that nothing is shown.
QString labelText(QWidget* host, const char* key)
{
    auto* label = kit::byKey<QLabel>(host->window(), QString::fromLatin1(key));
    return label && label->isVisible() ? label->text() : QString();
}

class PaymentDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This day becomes the default payment date and the last one the calendar offers.
        Clock::setForTesting(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
        host.resize(900, 900);
        host.show();
    }
    // The test clock is shared by the whole process, so leaving it set would carry the fixed date
    // into later tests.
    void TearDown() override { Clock::setForTesting(std::nullopt); }
    QWidget host;
};

TEST(ManualPaymentAmount, ReadsCentsAndRefusesExponentsMixedSeparatorsAndAThirdDecimal)
{
    // Cents are sent: 0,005 or 4,515 used to be rounded unseen.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"123.45", 12345}, {" 50,5 ", 5050}, {"0.005", std::nullopt}, {"-0.005", std::nullopt}, {"1 000", 100000}, {"1.234,56", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"1e3", std::nullopt}, {"2E2", std::nullopt},
        {"4.515", std::nullopt}, {"1,005", std::nullopt}, {"-2,675", std::nullopt}, {"-2,67", -267}, {"12 €", std::nullopt},
        {"12345678901234567890", std::nullopt}};
    for (const auto& [text, cents] : cases)
        EXPECT_EQ(ManualPaymentDialogState::readMinor(QString::fromUtf8(text)), cents) << text;
}

TEST_F(PaymentDialogsTest, ManualPaymentPreviewErrorsAndResult)
{
    struct Case {
        qint64 balance;
        const char* currency;
        // When false, the dialog is given an empty list of methods.
        bool methods;
        const char* typed; // null: the start value
        const char* reference;
        const char* headline;
        const char* remaining;
        const char* error;  // null: it closes
        // The payload expected by the write, or null when the case ends in an error.
        const char* result;
    };
    // The preview follows the typing, before any submit: 123,45 − 50,50 leaves 72,95. An amount
    // that is unreadable, not positive or above the balance gives a dash and the same headline,
    // and only the submit tells the exact reason. A missing method does not disturb the preview,
    // 123,45 − 10,00 = 113,45, but it stops the submit. The reference is trimmed, and left out of
    // the payload when empty.
    const Case cases[] = {
        {12345, "EUR", true, nullptr, "", "Paiement complet", "0,00\u00a0€", nullptr,
         R"({"payment_date":"2026-12-10","method":"transfer","amount":"123.45"})"},
        {12345, "EUR", true, "50,5", "  VIR-7 ", "Paiement partiel", "72,95\u00a0€", nullptr,
         R"({"payment_date":"2026-12-10","method":"transfer","amount":"50.50","reference":"VIR-7"})"},
        {12345, "EUR", true, "200", "", "Saisissez un montant valide.", "—", "Le montant dépasse le reste à payer (123,45\u00a0€).", nullptr},
        {12345, "EUR", true, "", "", "Saisissez un montant valide.", "—", "Indiquez un montant positif.", nullptr},
        {12345, "EUR", true, "0", "", "Saisissez un montant valide.", "—", "Indiquez un montant positif.", nullptr},
        {12345, "EUR", true, "-5", "", "Saisissez un montant valide.", "—", "Indiquez un montant positif.", nullptr},
        {12345, "EUR", true, "1 000", "", "Saisissez un montant valide.", "—", "Le montant dépasse le reste à payer (123,45\u00a0€).", nullptr},
        {12345, "EUR", true, "1e1", "", "Saisissez un montant valide.", "—", "Montant : nombre attendu.", nullptr},
        {12345, "EUR", true, "0,005", "", "Saisissez un montant valide.", "—", "Montant : au plus 2 décimales.", nullptr},
        {12345, "EUR", false, "10", "", "Paiement partiel", "113,45\u00a0€", "Choisissez un moyen de paiement.", nullptr},
        {0, "EUR", true, nullptr, "", "Saisissez un montant valide.", "—", "Indiquez un montant positif.", nullptr},
        {5000, "CHF", true, "20", "", "Paiement partiel", "30,00\u00a0CHF", nullptr,
         R"({"payment_date":"2026-12-10","method":"transfer","amount":"20.00"})"},
    };
    for (const Case& c : cases) {
        auto out = std::make_shared<DialogOutcome>();
        QList<Json> methods;
        // No case picks a method, and the payloads say "transfer", so the first of the list must
        // be preselected.
        if (c.methods)
            methods = {json::parse(R"({"code":"transfer","label":"Virement"})"), json::parse(R"({"code":"cash","label":"Espèces"})")};
        launch(&host, paymentInto(out, &host, c.balance, QString::fromLatin1(c.currency), methods, false));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(host.window(), QStringLiteral("manual-payment-submit"), true); }));
        kit::settle();
        auto* amount = kit::byKey<QLineEdit>(host.window(), QStringLiteral("manual-payment-amount"));
        if (c.balance == 0)
            EXPECT_EQ(amount->text(), QStringLiteral("0,00"));
        // The pointer is tested, not the text: null keeps the prefilled balance, while an empty
        // text clears the field and types nothing, which must be refused.
        if (c.typed) {
            amount->clear();
            QTest::keyClicks(amount, QString::fromUtf8(c.typed));
        }
        if (*c.reference)
            QTest::keyClicks(kit::byKey<QLineEdit>(host.window(), QStringLiteral("manual-payment-reference")), QString::fromUtf8(c.reference));
        EXPECT_EQ(labelText(&host, "manual-payment-headline"), QString::fromUtf8(c.headline)) << c.typed;
        EXPECT_EQ(labelText(&host, "manual-payment-remaining"), QString::fromUtf8(c.remaining)) << c.typed;
        kit::click(kit::byKey(host.window(), QStringLiteral("manual-payment-submit"), true));
        if (c.error) {
            ASSERT_TRUE(kit::waitUntil([&] { return labelText(&host, "manual-payment-error") == QString::fromUtf8(c.error); })) << c.typed;
            // A change of the amount clears the error line.
            QTest::keyClicks(amount, QStringLiteral("1"));
            EXPECT_EQ(labelText(&host, "manual-payment-error"), QString());
            // The refusal came from the dialog's own check, so it is still open and the write was
            // never called.
            EXPECT_FALSE(out->done);
            EXPECT_FALSE(out->sent.has_value());
            // The dialog must be closed before the next round, which looks its widgets up by the
            // same keys. A cancel ends it without a value.
            kit::click(kit::byKey(host.window(), QStringLiteral("manual-payment-cancel"), true));
            ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
            EXPECT_FALSE(out->value.has_value());
        } else {
            ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
            ASSERT_TRUE(out->sent.has_value());
            // The expected text is parsed and dumped again so that both sides are written the same
            // way and spacing plays no part.
            EXPECT_EQ(json::dump(*out->sent), json::dump(json::parse(c.result)));
            // The dialog gives the write's answer.
            ASSERT_TRUE(out->value.has_value());
            EXPECT_EQ(json::text(*out->value, "message"), QStringLiteral("Enregistré."));
        }
        kit::settle();
    }
}

// The balance the amount starts from (and "Solde complet" puts back) is the
// French figure, and what is sent from it is the same cents: it used to show
// "60.50", a decimal point in a French field.
TEST_F(PaymentDialogsTest, TheBalanceIsPrefilledInFrenchAndSentAsTheSameCents)
{
    // Each row pairs the cents given to the dialog with the two writings of them: the French one
    // in the field and the plain one in the payload.
    struct Case {
        qint64 balance;
        bool refund;
        const char* shown;
        const char* sent;
    };
    // 123456 cents are shown with a narrow no-break space between the thousands and sent as
    // 1234.56, with a point and no grouping. 5 cents must keep their zeros in both forms. The
    // amount 6050 runs as a payment and as a refund, which must agree.
    const Case cases[] = {
        {6050, true, "60,50", "60.50"},
        {6050, false, "60,50", "60.50"},
        {5, true, "0,05", "0.05"},
        {123456, false, "1\u202f234,56", "1234.56"},
        {100000000, true, "1\u202f000\u202f000,00", "1000000.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto out = std::make_shared<DialogOutcome>();
        launch(&host, paymentInto(out, &host, c.balance, QStringLiteral("EUR"), {json::parse(R"({"code":"cash","label":"Espèces"})")}, c.refund));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(host.window(), QStringLiteral("manual-payment-submit"), true); }));
        kit::settle();
        auto* amount = kit::byKey<QLineEdit>(host.window(), QStringLiteral("manual-payment-amount"));
        EXPECT_EQ(amount->text(), QString::fromUtf8(c.shown));
        // The field's own text must be readable again, narrow spaces included, or an untouched
        // prefilled amount could not be submitted.
        EXPECT_EQ(ManualPaymentDialogState::readMinor(amount->text()), c.balance);
        // The amount is changed first so that the button has something to put back; otherwise the
        // next check would hold even if the press did nothing.
        amount->setText(QStringLiteral("0,01"));
        kit::click(kit::byKey(host.window(), QStringLiteral("manual-payment-full"), true));
        EXPECT_EQ(amount->text(), QString::fromUtf8(c.shown));
        kit::click(kit::byKey(host.window(), QStringLiteral("manual-payment-submit"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
        ASSERT_TRUE(out->sent.has_value());
        EXPECT_EQ(json::text(*out->sent, "amount"), QString::fromLatin1(c.sent));
        kit::settle();
    }
}

TEST_F(PaymentDialogsTest, RefundTextsDateBoundsAndAnOutsideTapLeavesItOpen)
{
    auto out = std::make_shared<DialogOutcome>();
    launch(&host, paymentInto(out, &host, 4500, QStringLiteral("EUR"), {json::parse(R"({"code":"cash","label":"Espèces"})")}, true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(host.window(), QStringLiteral("manual-payment-submit"), true); }));
    kit::settle();
    EXPECT_TRUE(kit::byText(host.window(), QStringLiteral("Enregistrer le remboursement")));
    EXPECT_TRUE(kit::byText(host.window(), QStringLiteral("Reste à rembourser")));
    EXPECT_TRUE(kit::byText(host.window(), QStringLiteral("Après ce remboursement")));
    // Nothing was typed: the amount starts at the full 45,00 balance, so the refund counts as
    // complete.
    EXPECT_EQ(labelText(&host, "manual-payment-headline"), QStringLiteral("Remboursement complet"));
    EXPECT_EQ(labelText(&host, "manual-payment-explanation"), QStringLiteral("Ce remboursement règle le solde de l’avoir."));
    // This corner of the route lies outside the dialog's card, which makes the click the outside
    // tap. It must not close the dialog and lose what was typed.
    QTest::mouseClick(FocusRoute::of(kit::byKey(host.window(), QStringLiteral("manual-payment-submit"), true)), Qt::LeftButton, {}, QPoint(3, 3));
    kit::settle();
    EXPECT_FALSE(out->done);
    auto* state = host.window()->findChild<ManualPaymentDialogState*>();
    ASSERT_TRUE(state);
    // Set on the state directly, so that the date differs from today's and a later reset to the
    // default would show.
    state->setDate(QDate(2026, 3, 7));
    EXPECT_EQ(state->_isoDate(), QStringLiteral("2026-03-07"));
    kit::click(kit::byKey(host.window(), QStringLiteral("manual-payment-date"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return host.window()->findChild<QCalendarWidget*>() != nullptr; }));
    auto* calendar = host.window()->findChild<QCalendarWidget*>();
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    // The upper bound is the fixed clock's day, so a payment cannot be dated in the future.
    EXPECT_EQ(calendar->maximumDate(), QDate(2026, 12, 10));
    // This closes the calendar's own route without choosing a day; the payment dialog beneath
    // stays open and must keep the date it had.
    FocusRoute::of(calendar)->close();
    ASSERT_TRUE(kit::waitUntil([&] { return host.window()->findChild<QCalendarWidget*>() == nullptr; }));
    kit::settle();
    EXPECT_EQ(state->_isoDate(), QStringLiteral("2026-03-07"));
    kit::click(kit::byKey(host.window(), QStringLiteral("manual-payment-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
}

// Each page that records a payment typed in the dialog, with the dialog the
// program opens: a refusal is told inside it, what was typed kept and the
// document not read again; the next "Enregistrer" records the same payment,
// closes it, tells the page's words and reads the document again.
struct PagePayment {
    const char* name;
    const char* read;  // the document's address
    const char* write; // where the payment goes
    const char* document;
    const char* told;
    // Makes a new page that belongs to the caller; the test puts it in a unique_ptr.
    std::function<QWidget*()> open;
    // Starts the payment on a page made by the same row's open, which is what makes the
    // static_cast in these functions valid.
    std::function<void(QWidget*)> press;
};

// The documents differ in shape: the invoice and the credit note carry settlement and capabilities
// beside data, the purchase invoice holds settlement with can_pay inside data. The balance is
// 58,90 in all three, so the 12,35 typed later is a valid partial amount.
QList<PagePayment> pagePayments()
{
    return {
        {"invoice", "/g/invoices/8", "/g/invoices/8/payments",
         R"({"data":{"id":8,"status":"issued"},"capabilities":{"pay":true},
              "settlement":{"balance_minor":5890,"methods":[{"code":"transfer","label":"Virement"}]}})",
         "Paiement enregistré.",
         [] { return new CommercialDetailPage(QStringLiteral("invoices"), QStringLiteral("8")); },
         [](QWidget* page) { static_cast<CommercialDetailPage*>(page)->trigger(QStringLiteral("paid")); }},
        {"credit note", "/g/credit-notes/9", "/g/credit-notes/9/payments",
         R"({"data":{"id":9,"status":"issued"},"capabilities":{"pay":true},
              "settlement":{"balance_minor":5890,"methods":[{"code":"transfer","label":"Virement"}]}})",
         "Remboursement enregistré.",
         [] { return new GestionDocumentDetailPage(GestionDocumentKind::creditNotes, QStringLiteral("9"), GestionService()); },
         [](QWidget* page) { static_cast<GestionDocumentDetailPage*>(page)->trigger(QStringLiteral("refunded")); }},
        {"purchase invoice", "/g/purchase-invoices/7", "/g/purchase-invoices/7/payments",
         R"({"data":{"id":7,"status":"validated","currency":"EUR",
              "settlement":{"can_pay":true,"balance_minor":5890,"methods":[{"code":"transfer","label":"Virement"}]}}})",
         "Paiement enregistré.",
         [] { return new PurchaseInvoiceDetailPage(QStringLiteral("7"), GestionService()); },
         [](QWidget* page) { kit::click(kit::byKey(page, QStringLiteral("purchase-invoice-paid"), true)); }},
    };
}

class PagePaymentTest : public gestion_test::BackendTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the clock is fixed and released while
        // the fake backend is in place.
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        BackendTest::TearDown();
    }
    // Keeps the page's message on screen while the test waits for the second read of the document.
    ScopedTunable snack{kSnackBarDuration, std::chrono::milliseconds(20000)};
};

TEST_F(PagePaymentTest, ARefusalStaysInTheDialogWithWhatWasTypedAndTheNextPressRecordsIt)
{
    // One backend serves all the rounds. The exact request counts below hold because each document
    // has its own read and write addresses.
    for (const PagePayment& c : pagePayments()) {
        SCOPED_TRACE(c.name);
        // Both presses go out from the kit's save step.
        const kit_writes::Watch watch;
        backend.on("GET", c.read, 200, c.document);
        // The first POST is refused with 422 and the second accepted, which gives one refusal and
        // one success within the same dialog.
        backend.onSequence("POST", c.write, {FakeResponse::json(422, R"({"message":"Période clôturée."})"), FakeResponse::json(200, R"({"data":{}})")});
        std::unique_ptr<QWidget> page(c.open());
        page->resize(1100, 900);
        page->show();
        // The page must have finished loading, since the later counts of GET take this one read as
        // their start.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", c.read) == 1 && kit::requestsEnded(); }));
        kit::settle();
        c.press(page.get());
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("manual-payment-submit"), true); }));
        // Closing may delete the route. A QPointer turns null in that case, so the check after the
        // second press accepts either a closed route or a vanished one.
        QPointer<FocusRoute> route = FocusRoute::of(kit::byKey(page->window(), QStringLiteral("manual-payment-dialog"), true));
        ASSERT_TRUE(route);
        auto* amount = kit::byKey<QLineEdit>(page->window(), QStringLiteral("manual-payment-amount"));
        // A third decimal is refused inside, nothing sent; it used to be rounded unseen.
        amount->setText(QStringLiteral("12,345"));
        kit::click(kit::byKey(page->window(), QStringLiteral("manual-payment-submit"), true));
        EXPECT_EQ(labelText(page.get(), "manual-payment-error"), QStringLiteral("Montant : au plus 2 décimales."));
        // With no request still under way, the zero count below cannot be a matter of timing.
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(backend.count("POST", c.write), 0);
        amount->setText(QStringLiteral("12,35"));
        kit::byKey<QLineEdit>(page->window(), QStringLiteral("manual-payment-reference"))->setText(QStringLiteral("VIR-7"));

        kit::click(kit::byKey(page->window(), QStringLiteral("manual-payment-submit"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return labelText(page.get(), "manual-payment-error") == QStringLiteral("Période clôturée."); }))
            << kit::visibleTexts(page->window()).join(" | ").toStdString();
        ASSERT_TRUE(route && !route->isClosed());
        EXPECT_EQ(amount->text(), QStringLiteral("12,35"));
        EXPECT_EQ(kit::byKey<QLineEdit>(page->window(), QStringLiteral("manual-payment-reference"))->text(), QStringLiteral("VIR-7"));
        // The button becomes usable again only once the refused write has ended; a click on a
        // disabled button would be lost and the second POST would never go out.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("manual-payment-submit"), true)->isEnabled(); }));
        // Still the one read from opening: a refusal must not reload the document behind the
        // dialog.
        EXPECT_EQ(backend.count("GET", c.read), 1);

        kit::click(kit::byKey(page->window(), QStringLiteral("manual-payment-submit"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
        // The second read shows that the page refreshed itself after the recorded payment.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", c.read) == 2; }));
        auto* bar = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"));
        ASSERT_TRUE(kit::waitUntil([&] { return bar && bar->text() == QString::fromUtf8(c.told); }));
        const QList<RecordedRequest> sent = backend.requests("POST", c.write);
        ASSERT_EQ(sent.size(), 2);
        // The same payment both times.
        EXPECT_EQ(sent[0].body, R"({"payment_date":"2026-12-10","method":"transfer","amount":"12.35","reference":"VIR-7"})");
        EXPECT_EQ(sent[1].body, sent[0].body);
        // The list is joined and compared with an empty text rather than tested for emptiness, so
        // a failure prints the offending entries.
        EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
        page.reset();
        kit::settle();
    }
}

// A letter from a document's page: its price is asked by a POST that only
// reads, each time the choice changes, and the letter is sent by the kit's
// save step; neither goes out outside the kit.
TEST_F(PagePaymentTest, APostalLettersPriceAndSendGoOutFromTheKit)
{
    // Gives the credit note one complete address and leave to send, which the page needs to open
    // the letter dialog.
    backend.on("GET", "/g/credit-notes/9", 200, R"({"data":{"id":9,"status":"issued"},
        "postal":{"can_send":true,"addresses":[{"key":"a1","label":"Siège","line":"Rue 1, 1300 Wavre","complete":true}]}})");
    backend.on("POST", "/g/postal/price", 200, R"({"data":{"price":"1,75 €","pages":1}})");
    backend.on("POST", "/g/credit-notes/9/postal", 200, R"({"message":"Courrier mis en file."})");
    const kit_writes::Watch watch;
    std::unique_ptr<GestionDocumentDetailPage> page(new GestionDocumentDetailPage(GestionDocumentKind::creditNotes, QStringLiteral("9"), GestionService()));
    page->resize(1100, 900);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/credit-notes/9") == 1 && kit::requestsEnded(); }));
    kit::settle();
    page->trigger(QStringLiteral("postal"));
    // A shown price means that the first price request has been answered, so the next one can be
    // counted as the second.
    ASSERT_TRUE(kit::waitUntil([&] { return labelText(page.get(), "postal-send-price") == QStringLiteral("1,75 €"); }));
    auto* state = page->window()->findChild<PostalSendDialogState*>();
    ASSERT_TRUE(state);
    // Changes the choice through the state instead of the combo box, which starts a new price
    // request.
    state->_change(QStringLiteral("delivery_product"), QStringLiteral("registered"));
    // The second price must have arrived too, as the confirm button stays disabled while a price
    // is being asked.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/postal/price") == 2 && !state->isBusy(); }));
    kit::click(kit::byKey(page->window(), QStringLiteral("postal-send-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/credit-notes/9/postal") == 1 && !isAnyWriteRunning(); }));
    // The dialog must be gone and the requests ended before the body is read and the watch is
    // consulted.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page->window(), QStringLiteral("postal-send-dialog"), true) && kit::requestsEnded(); }));
    // The product chosen after opening must reach the server, not the one the dialog started with.
    EXPECT_EQ(json::text(Json::parse(backend.requests("POST", "/g/credit-notes/9/postal").value(0).body.toStdString()), "delivery_product"),
              QStringLiteral("registered"));
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}

// Price answers that come after the given delays, in the order of the requests.
struct ScriptedPrices {
    // The options of each request in order of arrival; its size also gives the next request its
    // index.
    QList<Json> sent;
    // The delay and the answer for each request by index. The last entry serves any further
    // requests, so the list must not be empty.
    QList<std::pair<std::chrono::milliseconds, Json>> answers;
    bool holdFirst = false; // the first answer waits until released
    bool released = false;
    // Counts finished requests, failed ones included, so a test can tell that a late answer has
    // really come.
    int ended = 0;
};

QCoro::Task<Json> scriptedPrice(std::shared_ptr<ScriptedPrices> script, Json options)
{
    // The index is taken before the first wait, so requests that overlap still keep their own
    // answers, whichever ends first.
    const int index = int(script->sent.size());
    script->sent.append(options);
    const auto [wait, answer] = script->answers.value(index, script->answers.last());
    co_await delay(wait);
    // Only the first request is held. The short waits hand control back to the event loop, so that
    // the dialog and later requests go on meanwhile.
    while (index == 0 && script->holdFirst && !script->released)
        co_await delay(std::chrono::milliseconds(1));
    ++script->ended;
    // A boolean under "fail", whatever its value, turns the answer into an exception.
    if (json::at(answer, "fail").is_boolean())
        throw Exception(QStringLiteral("Gestion API 503."));
    co_return answer;
}

TEST_F(PaymentDialogsTest, PostalFirstAsksWithTheAddressThenTakesTheProposalAndSendsAllFive)
{
    auto script = std::make_shared<ScriptedPrices>();
    script->answers = {{10ms, json::parse(R"({"price":"1,75 €","pages":2,"options":{"print_mode":"duplex","print_spectrum":"color"}})")},
                       {10ms, json::parse(R"({"price":"4,90 €"})")}};
    auto out = std::make_shared<DialogOutcome>();
    PostalPriceLoader price = [script](Json options) { return scriptedPrice(script, std::move(options)); };
    const QList<Json> addresses = {json::parse(R"({"key":"a1","label":"Siège","line":"Rue 1, 1300 Wavre"})"),
                                   json::parse(R"({"key":"a2","label":"Dépôt","line":"Rue 2, 1300 Wavre"})")};
    launch(&host, postalInto(out, &host, addresses, price));
    ASSERT_TRUE(kit::waitUntil([&] { return labelText(&host, "postal-send-detail") == QStringLiteral("2 page(s) · options comprises"); }));
    // The first question carries the address alone, which leaves the server free to propose the
    // other options.
    EXPECT_EQ(json::dump(script->sent[0]), R"({"address_key":"a1"})");
    EXPECT_EQ(labelText(&host, "postal-send-price"), QStringLiteral("1,75 €"));
    // The proposal of the first answer, duplex and color, is taken over into the boxes.
    EXPECT_EQ(kit::byKey<QComboBox>(host.window(), QStringLiteral("postal-send-print-mode"))->currentText(), QStringLiteral("Recto verso"));
    EXPECT_EQ(kit::byKey<QComboBox>(host.window(), QStringLiteral("postal-send-spectrum"))->currentText(), QStringLiteral("Couleur"));
    EXPECT_FALSE(kit::byKey(host.window(), QStringLiteral("postal-send-recipient"), true)); // blanks only
    auto* product = kit::byKey<QComboBox>(host.window(), QStringLiteral("postal-send-product"));
    auto* state = host.window()->findChild<PostalSendDialogState*>();
    state->_change(QStringLiteral("delivery_product"), QStringLiteral("registered"));
    // Checked right after the change: the letter cannot be sent until the price of the new choice
    // is known.
    EXPECT_FALSE(kit::byKey<QPushButton>(host.window(), QStringLiteral("postal-send-confirm"))->isEnabled());
    // The second answer has no page count, so that part of the line disappears.
    ASSERT_TRUE(kit::waitUntil([&] { return labelText(&host, "postal-send-detail") == QStringLiteral("Options comprises"); }));
    EXPECT_EQ(product->currentText(), QStringLiteral("Recommandé"));
    // From now on all five options are sent: the product just chosen, the two proposed by the
    // server, the address, and the dialog's own "left" for the position.
    EXPECT_EQ(json::dump(script->sent[1]),
              R"({"address_key":"a1","delivery_product":"registered","print_mode":"duplex","print_spectrum":"color","address_position":"left"})");
    kit::click(kit::byKey(host.window(), QStringLiteral("postal-send-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->sent.has_value());
    // What is sent must be exactly what the shown price was asked for.
    EXPECT_EQ(json::dump(*out->sent), json::dump(script->sent[1]));
    EXPECT_TRUE(out->value.has_value());
}

TEST_F(PaymentDialogsTest, PostalLateAnswersNeverReplaceALaterChoiceOrPrice)
{
    auto script = std::make_shared<ScriptedPrices>();
    // The first answer, with its proposal, is held until the second one is shown.
    script->answers = {{1ms, json::parse(R"({"price":"1,00 €","options":{"delivery_product":"bulk","print_mode":"duplex"}})")},
                       {10ms, json::parse(R"({"price":"9,99 €","pages":1})")}};
    script->holdFirst = true;
    auto out = std::make_shared<DialogOutcome>();
    PostalPriceLoader price = [script](Json options) { return scriptedPrice(script, std::move(options)); };
    launch(&host, postalInto(out, &host, {json::parse(R"({"key":"a1","label":"Siège","line":"Rue 1"})")}, price));
    // The first request must be out before the choice changes, or there would be no older answer
    // to arrive late.
    ASSERT_TRUE(kit::waitUntil([&] { return script->sent.size() == 1; }));
    auto* state = host.window()->findChild<PostalSendDialogState*>();
    // Made while the first answer is still held, so the second request overtakes it and its price
    // is shown first.
    state->_change(QStringLiteral("delivery_product"), QStringLiteral("fast"));
    ASSERT_TRUE(kit::waitUntil([&] { return labelText(&host, "postal-send-price") == QStringLiteral("9,99 €"); }));
    script->released = true;
    // Both answers have now been given, and settling lets the dialog react to the old one. Without
    // this wait the checks below would hold merely because nothing had arrived yet.
    ASSERT_TRUE(kit::waitUntil([&] { return script->ended == 2; }));
    kit::settle();
    EXPECT_EQ(labelText(&host, "postal-send-price"), QStringLiteral("9,99 €"));
    // The late answer must not leave the dialog waiting for a price either.
    EXPECT_FALSE(state->isBusy());
    EXPECT_EQ(json::text(state->_options(), "delivery_product"), QStringLiteral("fast"));
    // The old proposal is dropped as a whole: its product "bulk" does not replace "fast", and its
    // "duplex" does not touch the print mode, though the user never changed that one.
    EXPECT_EQ(json::text(state->_options(), "print_mode"), QStringLiteral("simplex"));
    kit::click(kit::byKey(host.window(), QStringLiteral("postal-send-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
}

TEST_F(PaymentDialogsTest, PostalFailureAndNoAddress)
{
    auto script = std::make_shared<ScriptedPrices>();
    // As the only entry it serves all requests, so every price asked in this test fails.
    script->answers = {{10ms, json::parse(R"({"fail":true})")}};
    PostalPriceLoader price = [script](Json options) { return scriptedPrice(script, std::move(options)); };
    auto none = std::make_shared<DialogOutcome>();
    // Without an address the dialog ends by itself with no value and asks for no price, so there
    // is nothing to click.
    launch(&host, postalInto(none, &host, {}, price));
    ASSERT_TRUE(kit::waitUntil([&] { return none->done; }));
    EXPECT_FALSE(none->value.has_value());
    EXPECT_TRUE(script->sent.isEmpty());

    auto out = std::make_shared<DialogOutcome>();
    // The address key is a number here and must go out as the text "7".
    launch(&host, postalInto(out, &host, {json::parse(R"({"key":7,"label":"Siège","line":"Rue 1"})")}, price));
    ASSERT_TRUE(kit::waitUntil([&] { return labelText(&host, "postal-send-price") == QStringLiteral("Prix indisponible"); }));
    EXPECT_EQ(labelText(&host, "postal-send-error"), QStringLiteral("Gestion API 503."));
    // A price that cannot be had does not block the letter: confirm still works after the failure.
    kit::click(kit::byKey(host.window(), QStringLiteral("postal-send-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->sent.has_value());
    // With no proposal received, the dialog's own starting choices are sent: cheap, simplex,
    // grayscale and left.
    EXPECT_EQ(json::dump(*out->sent),
              R"({"address_key":"7","delivery_product":"cheap","print_mode":"simplex","print_spectrum":"grayscale","address_position":"left"})");
}

} // namespace
