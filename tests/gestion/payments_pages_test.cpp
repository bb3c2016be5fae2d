/*
 * Drives the payments screens (list, entry form, detail page and allocation sheet) against a fake
 * backend, and checks both what they display and the exact requests they send. The first tests
 * call the reading and label helpers directly; the later ones build real widgets, find them by key
 * in the window and poll until an expected state appears. A typical test registers answers, shows
 * a page, acts on it, then compares recorded queries or bodies. Answers must be registered before
 * the page that asks for them is shown. Where the absence of a request matters, the test first
 * lets pending work finish, since a count taken too early would prove nothing.
 */
#include "gestion_test_support.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/widgets/gestion_status_chip.h"
#include "gestion/payments_page.h"
#include "support/screen_checks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Fixture for the tests that need widgets or the backend; the pure helper tests above them use
// plain TEST. GoogleTest builds a new instance for each test, so the tunables declared as members
// are already in force when SetUp runs and last until after TearDown.
class PaymentsPagesTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    // Freezes the date at 10 March 2026. The form test depends on it: the date button must read
    // "10/03/2026" and the body sent must carry "2026-03-10".
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the clock is changed and restored
        // while the base set-up is in force.
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime));
    }
    // Undoes SetUp in reverse. The settling comes first so that code resumed by a closing dialog
    // still runs under the fixed clock and before the base class is torn down.
    void TearDown() override
    {
        // A dialog left open ends with its page: let its opener resume and stop.
        kit::settle(5);
        Clock::setForTesting(std::nullopt);
        BackendTest::TearDown();
    }

    // Text of the snack bar found in the window of the given widget. Without a bar it returns an
    // empty string, so a poll comparing it with a message just goes on waiting instead of
    // dereferencing null.
    static QString snack(QWidget* any)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // A shown widget of the window by its key, once it takes input.
    template <typename T = QWidget>
    static T* shown(QWidget* any, const QString& key)
    {
        // Lets pending work run before the first look, so that a widget about to be replaced or
        // disabled is less likely to be picked up.
        kit::settle();
        T* found = nullptr;
        // Each poll looks the key up again, so the pointer returned is the one from the last
        // attempt. EXPECT does not stop the test: after a time-out the result may be null or still
        // disabled, which is why callers that go on to use the widget assert on it. The failure
        // message lists the texts visible at that moment.
        EXPECT_TRUE(kit::waitUntil([&] { return (found = kit::byKey<T>(any->window(), key, true)) && found->isEnabled(); }))
            << key.toStdString() << ": " << kit::visibleTexts(any->window()).join(QStringLiteral(" | ")).toStdString();
        return found;
    }
    // What the page started has ended: nothing more is on its way.
    static bool nothingInFlight()
    {
        // The outcome is stored before settling, because the settling that follows lets the page
        // act on the last answer. Call this before asserting that a request was not sent;
        // otherwise one still on its way would be missed.
        const bool ended = kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; });
        kit::settle();
        return ended;
    }

    // Long enough for a message to be still on display when a slow machine gets round to reading
    // it.
    ScopedTunable snackStays{kSnackBarDuration, 20s};
    // Short enough to keep the search test quick, yet long enough for two keys typed in a row to
    // fall into one search: "12" must give one request, not one for "1" and another for "12".
    ScopedTunable quickSearch{kInvoiceSearchDebounce, 120ms};
};

// A single payment on a single page, so the list has no second page to ask for. The id 41 is also
// the one the creation test has the backend return, so the detail it opens matches this row.
const QByteArray kOnePayment = R"({"data":[{"id":41,"amount_minor":1250,"payer_name":"Café du Marché","payment_date":"2026-03-02"}],
    "meta":{"total":1,"last_page":1}})";

TEST(PaymentsAmountReading, TypedAmountsInCentsOrRefusedNamingTheField)
{
    // Cents are sent: an amount reads with at most two decimals, above zero,
    // never with an exponent; what does not read is refused, not rounded.
    constexpr std::optional<qint64> kRefused;
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        // Inputs of the generator beside this file, read by the reader's rules.
        {"12,5", 1250}, {"  1 234,56  ", 123456}, {"1.234,56", kRefused}, {"0,004", kRefused},
        {"0,005", kRefused}, {"1,005", kRefused}, {"4,515", kRefused}, {"-3", kRefused},
        {"abc", kRefused}, {"", kRefused}, {"12,345", kRefused}, {"-0,005", kRefused},
        {"1e2", kRefused}, {"inf", kRefused}, {"1e400", kRefused}, {"1e300", kRefused},
        {"12\u00a0050", 1205000}, {"12\u00a050", kRefused}, {"174.0171", kRefused}, {"1.224", kRefused}, {"44 287 965,698", kRefused},
        {"-996", kRefused}, {"34 670 341,1", 3467034110}, {"  -61303308.184 ", kRefused}, {"3.8089", kRefused},
        {"0.9643", kRefused}, {"  7,7 ", 770}, {"0.92", 92}, {"90242182,6", 9024218260},
        {"0.046", kRefused}, {"-0,321", kRefused}, {"4,0686", kRefused}, {"  -0.686 ", kRefused},
        {"  0,16 ", 16}, {"0.579", kRefused}, {"61 601 843.4", 6160184340}, {"966,909", kRefused},
        {"242,6197", kRefused}, {"3.174", kRefused}, {"0,5309", kRefused}, {"420,6739", kRefused},
        {"-617,63", kRefused}, {"41903630.523", kRefused}, {"94 907 098,23", 9490709823}, {"209,42", 20942},
        {"  1343488,92 ", 134348892}, {"  602 ", 60200}, {"-261,1491", kRefused}, {"90926748,599", kRefused},
        {"8", 800}, {"0,458", kRefused}, {"667", 66700}, {"166,026", kRefused},
        {"-7.062", kRefused}, {"0,17", 17}, {"0,115", kRefused}, {"15778887", 1577888700},
        {"0.8", 80}, {"4,2", 420}, {"1,8", 180}, {"-3.939", kRefused},
        {"  73168206 ", 7316820600}, {"4,6663", kRefused}, {"5.7", 570}, {"-21733534.4", kRefused},
        {"  -76 944 842.9410 ", kRefused}, {"78.9", 7890}, {"-52 610 090,46", kRefused}, {"-89 907 762,1109", kRefused},
        {"22 179 284", 2217928400}, {"4.375", kRefused}, {"  18.200 ", 1820}, {"268,403", kRefused},
        {"24 429 324.3", 2442932430}, {"8.971", kRefused}, {"67 392 002", 6739200200}, {"0.180", 18},
        {"  0 ", kRefused}, {"74 181.956", kRefused}, {"1", 100}, {"3.940", 394},
        {"36939081", 3693908100}, {"956", 95600}, {"291,04", 29104}, {"0,627", kRefused},
        {"4.527", kRefused}, {"0,36", 36}, {"-642", kRefused}, {"5,3", 530},
        {"52879291.83", 5287929183}, {"717.54", 71754}, {"0,227", kRefused}, {"-74 100 968,1", kRefused},
        {"406", 40600}, {"  19009522,0 ", 1900952200}, {"0.892", kRefused}, {"875.838", kRefused},
        {"-0,9", kRefused}, {"-0.27", kRefused}, {"482,01", 48201}, {"762.798", kRefused},
        {"344.4", 34440}, {"-673,396", kRefused}, {"82515544", 8251554400}, {"  9 368 934 ", 936893400},
        {"169.405", kRefused}, {"77841932.3291", kRefused}, {"  0.663 ", kRefused}, {"685,499", kRefused},
        {"  -739.9043 ", kRefused}, {"65 237 159,2", 6523715920}, {"9,424", kRefused}, {"3,28", 328},
        {"  60784699.8949 ", kRefused}, {"12 291 204,8", 1229120480}, {"422.163", kRefused}, {"0", kRefused},
        {"51 082 242,37", 5108224237}, {"42029014,7", 4202901470}, {"6.638", kRefused}, {"  150.592 ", kRefused},
        {"-0", kRefused}, {"  0,0 ", kRefused}, {"36 997 487", 3699748700}, {"1,4766", kRefused},
        {"32748392,47", 3274839247}, {"0,035", kRefused}, {"-0", kRefused}, {"6 248 140", 624814000},
        {"-305.72", kRefused}, {"763.578", kRefused}, {"0.961", kRefused}, {"6.209", kRefused},
        {"-72 768 160,2", kRefused}, {"48 533 748.722", kRefused}, {"-41 932 725", kRefused}, {"  85068053.150 ", 8506805315},
        {"915,25", 91525}, {"529.9651", kRefused}, {"  0.0 ", kRefused}, {"96002073.121", kRefused},
        {"587.073", kRefused}, {"  91 026 743.5507 ", kRefused}, {"  0.805 ", kRefused}, {"-34 418 602,535", kRefused},
        {"72222242.4644", kRefused}, {"  4,137 ", kRefused}, {"5,295", kRefused}, {"-0", kRefused},
        {"0,997", kRefused}, {"0.8", 80}, {"0,04", 4}, {"84", 8400},
        {"0.62", 62}, {"-59 001 972,31", kRefused}, {"2.419", kRefused}, {"790", 79000},
        {"25279897.0", 2527989700}, {"  88053869,6 ", 8805386960}, {"  6,32 ", 632}, {"148,254", kRefused},
        {"-69341140,2", kRefused}, {"7.8919", kRefused}, {"  0.1 ", 10}, {"6,0", 600},
        {"5,5", 550}, {"1.6", 160}, {"407", 40700}, {"64250144.009", kRefused},
        {"800.76", 80076}, {"  167,533 ", kRefused}, {"-838.167", kRefused}, {"  532.102 ", kRefused},
        {"85823309.6253", kRefused}, {"314,042", kRefused}, {"55 699 358.975", kRefused}, {"920.4205", kRefused},
        {"557", 55700}, {"0", kRefused}, {"-0.3", kRefused}, {"592", 59200},
        {"  -877.2399 ", kRefused}, {"0.382", kRefused}, {"0,3", 30}, {"972.7553", kRefused},
        {"-0.7", kRefused}, {"301,037", kRefused}, {"13560984.1482", kRefused}, {"209.512", kRefused},
        {"1 057 033,0", 105703300}, {"449.13", 44913}, {"68786595.6", 6878659560}, {"429.6", 42960},
        {"2,104", kRefused}, {"6,682", kRefused}, {"0.8", 80}, {"0.3", 30},
        {"4,4", 440}, {"0.8", 80}, {"91 080 982,927", kRefused}, {"0,4959", kRefused},
        {"824", 82400}, {"62352926.2792", kRefused}, {"-2,368", kRefused}, {"0.15", 15},
        {"-7,1", kRefused}, {"  -19776752,127 ", kRefused}, {"-603.8", kRefused}, {"  0 ", kRefused},
        {"-496,5378", kRefused}, {"-5,966", kRefused}, {"  0.844 ", kRefused}, {"-0.799", kRefused},
        {"3,1", 310}, {"18 738 371,404", kRefused}, {"  -518,726 ", kRefused}, {"  0.07 ", 7},
        {"  761.852 ", kRefused},
    };
    // Each case is checked three ways so that the accessors cannot disagree: the value in cents,
    // the success flag, and for a refusal a message that starts with the field's label.
    for (const auto& [text, cents] : cases) {
        const typed::Reading reading = paymentAmountReading(QString::fromUtf8(text));
        // scaled(2) shifts the amount by two decimals: "12,5" becomes 1250. For a refused text
        // both sides are empty optionals, which compare equal.
        EXPECT_EQ(reading.scaled(2), cents) << text;
        EXPECT_EQ(reading.ok(), cents.has_value()) << text;
        if (!cents)
            EXPECT_TRUE(reading.refusal().startsWith(QStringLiteral("Montant (€) : "))) << text;
    }
    // One example for each reason of refusal: not a number, too many decimals, below the minimum.
    // A text can fail on two counts: "0,004" is both too fine and too small, and the form test
    // expects the message about decimals for it.
    EXPECT_EQ(paymentAmountReading(QStringLiteral("1e3")).refusal(), QStringLiteral("Montant (€) : nombre attendu."));
    EXPECT_EQ(paymentAmountReading(QStringLiteral("12.345")).refusal(), QStringLiteral("Montant (€) : au plus 2 décimales."));
    EXPECT_EQ(paymentAmountReading(QStringLiteral("0")).refusal(), QStringLiteral("Montant (€) : au moins 0,01."));
}

// Labels do not depend on case, on surrounding spaces, on the accent of "especes" or on whether
// words are joined by a space, a hyphen or an underscore: "credit_card", "Credit Card" and
// "CREDIT-CARD" all give "Carte". Values that are not strings are accepted too: null gives an
// empty label and the number 12 gives "12".
TEST(PaymentsMethodLabel, CodesAndFreeTexts)
{
    // The left column is JSON text to be parsed, hence the quotes kept inside the raw strings;
    // null and 12 go without them in order to test the other JSON types.
    const std::pair<const char*, const char*> cases[] = {
        {R"("credit_card")", "Carte"}, {R"("Credit Card")", "Carte"}, {R"("CREDIT-CARD")", "Carte"},
        {R"("Bank transfer")", "Virement"}, {R"("ESPÈCES")", "Espèces"}, {R"("especes")", "Espèces"},
        {R"(" chèque ")", "Chèque"}, {R"("bank_transfer")", "Virement"}, {R"("online")", "Paiement en ligne"}, {R"("Apple_Pay")", "Apple Pay"}, {R"("paypal")", "PayPal"},
        {R"("bancontact")", "Bancontact"}, {R"("Bankoverschrijving")", "Virement"}, {R"("Domiciliation")", "Domiciliation"},
        {"null", ""}, {"12", "12"},
    };
    for (const auto& [value, label] : cases)
        EXPECT_EQ(paymentMethodLabel(json::parse(value)), QString::fromUtf8(label)) << value;
}

// Covers the singular and plural of the count, then the reading of minor units from JSON.
TEST(PaymentsCount, OneAndMany)
{
    EXPECT_EQ(PaymentsPage::countLabel(1), QStringLiteral("1 paiement"));
    EXPECT_EQ(PaymentsPage::countLabel(12), QStringLiteral("12 paiements"));
    // A minor amount is a whole number, or a string holding one. 1250.0 is written as a decimal
    // and reads as 0, as does "12.50"; "1250" reads as 1250. The other tests rely on this 0: a
    // list row shows 0,00 € and an invoice with a balance of 12.5 is not offered.
    EXPECT_EQ(paymentMinor(json::parse(R"({"a":1250.0,"b":"1250","c":"12.50","d":1250})"), "a"), 0);
    EXPECT_EQ(paymentMinor(json::parse(R"({"b":"1250"})"), "b"), 1250);
    EXPECT_EQ(paymentMinor(json::parse(R"({"c":"12.50"})"), "c"), 0);
}

// Checks that a page request takes the search text present in the field when it is sent, even if
// the user has not applied it, and that the text goes out trimmed.
TEST_F(PaymentsPagesTest, ListQueriesUseTheFieldAsItStands)
{
    // Page 1 is held until the search is typed.
    HeldAnswers firstPage;
    // A last_page of 2 is what makes the list go on to ask for a second page without any action
    // from the test.
    const FakeResponse answer = FakeResponse::json(200, R"({"data":[{"id":1}],"meta":{"last_page":2,"total":2}})");
    const FakeBackend::Handler heldFirst = firstPage.hold(answer);
    // Only page 1 is held back; any other page is answered at once. This leaves a known moment,
    // between the two requests, in which to change the search field.
    backend.on("GET", "/g/payments", [answer, heldFirst](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("page")) == QStringLiteral("1"))
            return heldFirst(request);
        return answer;
    });
    PaymentsPage page;
    page.resize(1000, 700);
    page.show();
    // The first request must have reached the server before the field is filled; otherwise it
    // might carry the search text and the check on its query below would fail.
    ASSERT_TRUE(kit::waitUntil([&] { return firstPage.waiting() == 1; }));
    // Typed while page 1 is on its way, never applied: page 2 still takes it.
    page.searchField()->setText(QStringLiteral("Martin"));
    firstPage.release();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/payments") == 2; }));
    const auto sent = backend.requests("GET", "/g/payments");
    // The full query strings are compared, so the order of the parameters counts as well, and an
    // empty search must leave the q parameter out altogether.
    EXPECT_EQ(sent[0].query, QStringLiteral("page=1&per_page=30"));
    EXPECT_EQ(sent[1].query, QStringLiteral("q=Martin&page=2&per_page=30"));

    // Replaces the handler registered above; from here a single page is announced, so one press of
    // the button adds one request and brings the count to 3.
    backend.on("GET", "/g/payments", 200, kOnePayment);
    page.searchField()->setText(QStringLiteral("  Café du "));
    kit::click(shown(&page, QStringLiteral("filters-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/payments") == 3; }));
    EXPECT_EQ(backend.requests("GET", "/g/payments")[2].queryValue(QStringLiteral("q")), QStringLiteral("Café du"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("1 paiement")); }));
    EXPECT_EQ(page.searchField()->width(), 420);

    // An empty list has its own sentence, and the count label must not appear beside it as "0
    // paiement".
    backend.on("GET", "/g/payments", 200, R"({"data":[],"meta":{"total":0}})");
    kit::click(shown(&page, QStringLiteral("filters-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Aucun paiement.")); }));
    EXPECT_FALSE(kit::byText(&page, QStringLiteral("0 paiement")));
}

// Each row covers a different path. Alpha is fully allocated. Bravo has its amount as a string and
// an unreadable date, shown as a dash, with 101 - 100 = 1 cent left. The third has no payer, is
// outgoing and leaves 1200 - 700 = 500, shown as 5,00 USD. Delta's 1250.0 is not a whole number,
// so it counts as 0 and leaves nothing to allocate.
TEST_F(PaymentsPagesTest, RowsShowWhatIsLeftToAllocateInThePaymentsCurrency)
{
    backend.on("GET", "/g/payments", 200, R"({"data":[
        {"id":1,"amount_minor":5000,"allocated_minor":5000,"payer_name":"Alpha","payment_date":"2026-03-02","method":"credit_card","bank_reference":"VIR-1"},
        {"id":2,"amount_minor":"101","allocated_minor":100,"payer_name":"Bravo","payment_date":"pas une date"},
        {"id":3,"amount_minor":1200,"allocated_minor":700,"currency":"USD","direction":"outgoing","payment_date":"2026-03-04"},
        {"id":4,"amount_minor":1250.0,"payer_name":"Delta","payment_date":"2026-03-05","method":"Chèque"}],"meta":{"total":4}})");
    PaymentsPage page;
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.findChildren<QPushButton*>(QStringLiteral("payment-row")).size() == 4; }));
    kit::settle();
    QStringList rows;
    // Flattens each row into one line of text, so a failure shows the whole row rather than a
    // single label. The direction has no text to compare; it is told from the presence of the
    // "payment-outgoing" widget.
    for (QPushButton* row : page.findChildren<QPushButton*>(QStringLiteral("payment-row"))) {
        QStringList parts;
        for (const char* key : {"payment-row-title", "payment-row-subtitle", "payment-row-amount", "payment-row-remaining"})
            parts.append(row->findChild<QLabel*>(QString::fromLatin1(key))->text());
        parts.append(row->findChild<QWidget*>(QStringLiteral("payment-outgoing")) ? QStringLiteral("out") : QStringLiteral("in"));
        rows.append(parts.join(QStringLiteral(" | ")));
    }
    EXPECT_EQ(rows, QStringList({
                        "Alpha | 02/03/2026 · Carte · VIR-1 | 50,00\u00a0€ | Affecté | in",
                        "Bravo | — | 1,01\u00a0€ | 0,01\u00a0€ à affecter | in",
                        "Payeur non renseigné | 04/03/2026 | 12,00\u00a0USD | 5,00\u00a0USD à affecter | out",
                        "Delta | 05/03/2026 · Chèque | 0,00\u00a0€ | Affecté | in",
                    }));
    // Index 1 is Bravo's row, where a single cent is left: the smallest remainder is already
    // enough to be flagged.
    EXPECT_TRUE(page.findChildren<QLabel*>(QStringLiteral("payment-row-remaining"))[1]->property("warning").toBool());
}

// Follows the form through three attempts: one stopped by its own checks, one refused with a 422
// and one refused with a 403. The sheet has to stay open with its contents throughout, so each
// attempt builds on what the previous one left in the fields.
TEST_F(PaymentsPagesTest, TheFormChecksOnSaveAndSendsItsBody)
{
    backend.on("GET", "/g/payments", 200, R"({"data":[],"meta":{"total":0}})");
    backend.on("POST", "/g/payments", 422, R"({"message":"Refusé","errors":{"amount_minor":["Montant trop élevé."]}})");
    // Passing true opens the entry form together with the list, so the test can look for the save
    // button without pressing anything first.
    PaymentsPage page(true);
    page.resize(1000, 800);
    page.show();
    auto* save = shown<QPushButton>(&page, QStringLiteral("payment-save"));
    ASSERT_TRUE(save);
    QWidget* window = page.window();
    // Method and date come filled in; the date is that of the clock fixed in SetUp.
    EXPECT_EQ(kit::byKey<QLineEdit>(window, QStringLiteral("payment-method"))->text(), QStringLiteral("Virement"));
    EXPECT_EQ(kit::byKey<QPushButton>(window, QStringLiteral("payment-date"))->text(), QStringLiteral("Date : 10/03/2026"));
    // The amount is wrong and the payer is still empty: both messages must appear after one press,
    // which shows that the checks do not stop at the first error.
    kit::typeText(kit::byKey(window, QStringLiteral("payment-amount")), QStringLiteral("0,004"));
    kit::click(save);
    EXPECT_TRUE(kit::byText(window, QStringLiteral("Montant (€) : au plus 2 décimales.")));
    EXPECT_TRUE(kit::byText(window, QStringLiteral("Indique le payeur")));
    // Waits for the network to be quiet first, so that the zero below means the form really held
    // the request back.
    ASSERT_TRUE(nothingInFlight());
    EXPECT_EQ(backend.count("POST", "/g/payments"), 0);

    // Every field: a 422 keeps the sheet open with the backend's text.
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-amount"))->setText(QStringLiteral(" 1 234,56 "));
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-payer"))->setText(QStringLiteral(" Café du Marché "));
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-reference"))->setText(QStringLiteral(" +++090/9337/55493+++ "));
    kit::click(save);
    // The text shown comes from the errors entry for the amount, which tells the user more than
    // the general "Refusé" of the same answer.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(window, QStringLiteral("Montant trop élevé.")); }));
    EXPECT_FALSE(kit::byText(window, QStringLiteral("Montant (€) : au plus 2 décimales.")));
    EXPECT_EQ(kit::byKey<QLineEdit>(window, QStringLiteral("payment-amount"))->text(), QStringLiteral(" 1 234,56 "));
    // value(0) yields an empty request when none was recorded, so a missing POST fails the
    // comparison instead of reading past the end of the list. The body is compared byte for byte,
    // including the order of its keys.
    EXPECT_EQ(backend.requests("POST", "/g/payments").value(0).body,
              QByteArray(R"({"amount_minor":123456,"payment_date":"2026-03-10","payer_name":"Café du Marché",)"
                         R"("bank_reference":"+++090/9337/55493+++","method":"Virement","status":"confirmed","direction":"incoming"})"));

    // The optional keys left out; a 403 names the permission.
    backend.on("POST", "/g/payments", 403, R"({"message":"x","permission":"gestion.payments.manage"})");
    // A method made only of spaces counts as empty after trimming, so its key is dropped from the
    // body just like that of the cleared reference.
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-method"))->setText(QStringLiteral("  "));
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-reference"))->clear();
    // The button is looked up again through the helper, which waits until it takes input once more
    // after the failed attempt.
    kit::click(shown<QPushButton>(&page, QStringLiteral("payment-save")));
    ASSERT_TRUE(kit::waitUntil(
        [&] { return kit::byText(window, QStringLiteral("Accès refusé par Gestion (permission gestion.payments.manage).")); }));
    EXPECT_EQ(backend.requests("POST", "/g/payments").value(1).body,
              QByteArray(R"({"amount_minor":123456,"payment_date":"2026-03-10","payer_name":"Café du Marché","status":"confirmed","direction":"incoming"})"));
    EXPECT_TRUE(kit::byKey(window, QStringLiteral("payment-form"), true));
}

// Covers a save whose result is unknown. The form may not send the payment a second time by
// itself, nor let a press during the wait do so, since the first request may have gone through.
TEST_F(PaymentsPagesTest, ATimeOutKeepsTheFormAndASecondPressSendsNothing)
{
    // Long enough for the request to reach the server on a loaded machine; the answer never comes in time.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/payments", 200, R"({"data":[],"meta":{"total":0}})");
    HeldAnswers late;
    backend.on("POST", "/g/payments", late.hold(FakeResponse::json(201, R"({"data":{"id":77}})")));
    // Declared before the page, so it covers everything the page does and is still alive when the
    // page is destroyed.
    const kit_writes::Watch watch;
    PaymentsPage page(true);
    page.resize(1000, 800);
    page.show();
    auto* save = shown<QPushButton>(&page, QStringLiteral("payment-save"));
    ASSERT_TRUE(save);
    QWidget* window = page.window();
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-amount"))->setText(QStringLiteral("12,50"));
    kit::byKey<QLineEdit>(window, QStringLiteral("payment-payer"))->setText(QStringLiteral("Dupont"));
    kit::click(save);
    // Checked with no waiting in between: the label and the disabled state must change within the
    // click itself, leaving no gap for a second press.
    EXPECT_EQ(save->text(), QStringLiteral("Enregistrement…"));
    EXPECT_FALSE(save->isEnabled());
    // Emitting the signal by hand gets past the disabled button, which would swallow a real click.
    // The page's own handler therefore has to ignore it, and the count of a single POST at the end
    // proves that it does.
    emit save->clicked();
    // Taken while the save is still waiting for its answer, so that any higher count later on
    // comes from the new reading of the list.
    const int listReads = backend.count("GET", "/g/payments");
    // The payment may have been recorded: the user is told to look, and the
    // list is read again before "Enregistrer" is offered.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(window, outcomeUnknownMessage()); }));
    EXPECT_TRUE(kit::byKey(window, QStringLiteral("payment-form"), true));
    EXPECT_TRUE(kit::waitUntil([&] { return save->isEnabled(); }));
    EXPECT_GT(backend.count("GET", "/g/payments"), listReads);
    EXPECT_EQ(save->text(), QStringLiteral("Enregistrer"));
    // The timed-out request has ended and none other goes.
    kit::settle();
    // With nothing in flight, the count of POST requests below is final.
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
    EXPECT_EQ(backend.count("POST", "/g/payments"), 1);
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}

// Runs the same creation twice. With an id in the answer, the form closes and the detail page
// loads; without one, the form closes and the list is refreshed, but no detail is requested.
TEST_F(PaymentsPagesTest, ACreatedPaymentOpensItsDetailUnlessItHasNoId)
{
    backend.on("GET", "/g/payments", 200, kOnePayment);
    backend.on("GET", "/g/payments/41", 200, R"({"data":{"id":41,"amount_minor":1250,"status":"confirmed"}})");
    backend.on("POST", "/g/payments", 201, R"({"data":{"id":41}})");
    // The order matters: the second round replaces the POST answer, and that replacement stays in
    // place afterwards.
    for (const bool withId : {true, false}) {
        SCOPED_TRACE(withId);
        if (!withId)
            backend.on("POST", "/g/payments", 201, R"({"data":{"amount_minor":1250}})");
        // Starts each round from zero, so the expected counts are the same for both.
        backend.clearRequests();
        PaymentsPage page(true);
        page.resize(1000, 800);
        page.show();
        QWidget* window = page.window();
        ASSERT_TRUE(shown(&page, QStringLiteral("payment-save")));
        kit::byKey<QLineEdit>(window, QStringLiteral("payment-amount"))->setText(QStringLiteral("12,50"));
        kit::byKey<QLineEdit>(window, QStringLiteral("payment-payer"))->setText(QStringLiteral("Dupont"));
        kit::click(shown(&page, QStringLiteral("payment-save")));
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(window, QStringLiteral("payment-form"), true); }));
        // Two readings of the list: one when the page opens, one after the payment is created.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/payments") == 2; }));
        // With an id the detail opens and loads it.
        ASSERT_TRUE(kit::waitUntil([&] { return !withId || backend.count("GET", "/g/payments/41") == 1; }));
        // Needed above all for the round without an id: an unwanted detail request has to have had
        // time to arrive before the count is compared with 0.
        ASSERT_TRUE(nothingInFlight());
        EXPECT_EQ(backend.count("GET", "/g/payments/41"), withId ? 1 : 0);
        // The detail lives in the page's window. It is deleted here, and the settling that follows
        // lets the deferred deletion happen before the round ends and the page itself goes.
        if (auto* detail = window->findChild<PaymentDetailPage*>())
            detail->deleteLater();
        kit::settle();
    }
}

// The payment has 10000 - 3000 = 7000 left. Against a balance of 12000 the amount allocated is
// 7000, the remainder; against 4550 it is 4550, the balance. Neither the payment nor the invoice
// can thus be exceeded.
TEST_F(PaymentsPagesTest, DetailShowsTheFiguresAndAllocatesTheSmallerAmount)
{
    // The allocations hold one normal entry, one without a document and one that is not even an
    // object. The odd ones must not keep the rest of the page from showing.
    backend.on("GET", "/g/payments/41", 200, R"({"data":{"id":41,"amount_minor":10000,"allocated_minor":3000,"status":"confirmed",
        "payer_name":"Café du Marché","method":"credit_card","payment_date":"2026-03-02",
        "allocations":[{"amount_minor":3000,"document":{"document_number":"F-2026-0007"}},{"amount_minor":1},"x"]}})");
    // Only the first two invoices can be offered. The others have a balance of zero, a negative
    // one, and 12.5, which is not a whole number of minor units.
    backend.on("GET", "/g/invoices", 200, R"({"data":[{"id":"u-1","document_number":"F-1","balance_minor":12000,"document_date":"2026-02-01",
        "client_snapshot":{"display_name":"Café du Marché"}},{"id":"u-2","document_number":"F-2","balance_minor":4550},
        {"id":"u-3","balance_minor":0},{"id":"u-4","balance_minor":-5},{"id":"u-5","balance_minor":12.5}]})");
    backend.on("POST", "/g/payments/41/allocations", 200, R"({"data":{}})");
    // Pairs the position of an invoice in the sheet with the amount expected for it. Page and
    // request log start afresh in each round, since the fake backend keeps answering with the same
    // 7000 left.
    for (const auto& [invoice, cents] : {std::pair{0, 7000}, std::pair{1, 4550}}) {
        SCOPED_TRACE(cents);
        backend.clearRequests();
        const kit_writes::Watch watch;
        PaymentDetailPage page(QStringLiteral("41"), GestionService());
        page.resize(900, 800);
        page.show();
        ASSERT_TRUE(shown(&page, QStringLiteral("payment-allocate")));
        EXPECT_TRUE(kit::byText(&page, QStringLiteral("70,00\u00a0€")));
        // The detail names the method as its row does.
        EXPECT_TRUE(kit::byText(&page, QStringLiteral("Carte")));
        EXPECT_FALSE(kit::byText(&page, QStringLiteral("credit_card")));
        EXPECT_EQ(kit::byKey<GestionStatusChip>(&page, QStringLiteral("payment-status"))->text(), QStringLiteral("Confirmée"));
        EXPECT_TRUE(kit::byText(&page, QStringLiteral("F-2026-0007")));
        EXPECT_TRUE(kit::byText(&page, QStringLiteral("Facture")));
        kit::click(shown(&page, QStringLiteral("payment-allocate")));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.window(), QStringLiteral("Affecter 70,00\u00a0€")); }));
        ASSERT_TRUE(kit::waitUntil([&] { return page.window()->findChildren<QPushButton*>(QStringLiteral("allocation-invoice")).size() == 2; }));
        // The sheet asks only for issued invoices, and without a q parameter as long as nothing
        // has been typed.
        EXPECT_EQ(backend.requests("GET", "/g/invoices").value(0).query, QStringLiteral("status=issued&per_page=50"));
        kit::settle();
        kit::click(page.window()->findChildren<QPushButton*>(QStringLiteral("allocation-invoice"))[invoice]);
        // The detail is read a second time after the allocation so that its figures are fresh.
        // Waiting for the loading to end as well keeps the page from being destroyed in the middle
        // of it.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/payments/41") == 2 && !page.isLoading(); }));
        EXPECT_EQ(backend.requests("POST", "/g/payments/41/allocations").value(0).body,
                  QByteArray(R"({"invoice_uuid":")") + (invoice == 0 ? "u-1" : "u-2") + R"(","amount_minor":)" + QByteArray::number(cents) + "}");
        EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
    }
}

// What is left to allocate is the amount less what is allocated: a pair that
// passes a whole number is an unreadable payment, on its own page and in the list.
TEST_F(PaymentsPagesTest, AnAmountLessItsAllocationPastAWholeNumberIsUnreadable)
{
    // An allocation larger than the amount is a valid, negative remainder: 1000 - 1500 = -500.
    // Only a result outside the 64-bit range gives no value.
    EXPECT_EQ(paymentRemaining(json::parse(R"({"amount_minor":1000,"allocated_minor":"1500"})")), -500);
    // The largest value less -1 would be one above the range, and on the next line the smallest
    // value less 1 would be one below it. The last case, -1 less the largest value, lands exactly
    // on the minimum and must still be accepted.
    EXPECT_EQ(paymentRemaining(json::parse(R"({"amount_minor":9223372036854775807,"allocated_minor":-1})")), std::nullopt);
    EXPECT_EQ(paymentRemaining(json::parse(R"({"amount_minor":"-9223372036854775808","allocated_minor":1})")), std::nullopt);
    EXPECT_EQ(paymentRemaining(json::parse(R"({"amount_minor":-1,"allocated_minor":9223372036854775807})")),
              std::numeric_limits<qint64>::min());

    // Both numbers are readable on their own; only their difference overflows. The same text
    // serves the detail page and the list.
    const char* unreadable = R"({"id":6,"amount_minor":"-9223372036854775808","allocated_minor":1})";
    backend.on("GET", "/g/payments/6", 200, unreadable);
    PaymentDetailPage detail(QStringLiteral("6"));
    detail.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&detail, QStringLiteral("Réponse inattendue du serveur.")); }));
    // The page must not keep a payment it could not compute, so callers see no value rather than a
    // partial one.
    EXPECT_FALSE(detail.payment().has_value());

    // The first payment is perfectly readable, but one bad entry makes the whole answer
    // unexpected: the list shows the error and no rows at all, rather than silently leaving one
    // out.
    backend.on("GET", "/g/payments", 200, QByteArray(R"({"data":[{"id":1,"amount_minor":5},)") + unreadable + R"(],"meta":{"total":2}})");
    PaymentsPage page;
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Réponse inattendue du serveur.")); }));
    EXPECT_TRUE(page.findChildren<QPushButton*>(QStringLiteral("payment-row")).isEmpty());
}

// 1000 - 1500 leaves -5,00 USD, so there is nothing to allocate and the button is absent; with no
// allocations in the answer, their section is absent too. The answer also comes without the "data"
// wrapper used elsewhere, which the page accepts.
TEST_F(PaymentsPagesTest, DetailWithoutRemainderAndInAnotherCurrency)
{
    backend.on("GET", "/g/payments/5", 200, R"({"id":5,"amount_minor":1000,"allocated_minor":1500,"currency":"USD","direction":"outgoing"})");
    PaymentDetailPage page(QStringLiteral("5"));
    page.show();
    // The payment is set before the interface is sure to be up to date, hence the settling before
    // the texts are searched.
    ASSERT_TRUE(kit::waitUntil([&] { return page.payment().has_value(); }));
    kit::settle();
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("-5,00\u00a0USD")));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Sortant")));
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("payment-allocate")));
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("payment-allocations")));

    // The sheet of a dollar payment counts in dollars.
    backend.on("GET", "/g/invoices", 200, R"({"data":[]})");
    // The sheet is built on its own with a remainder of 700, which its title must show as 7,00 in
    // the currency given.
    PaymentAllocationSheet sheet(GestionService(), QStringLiteral("5"), 700, QStringLiteral("USD"));
    EXPECT_EQ(sheet.title(), QStringLiteral("Affecter 7,00\u00a0USD"));
    // Its list is asked for at once; the test ends once it has come.
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
}

// Two properties of the search are tested: keys typed close together lead to one request, and an
// answer that arrives after a newer one does not replace it. The end of the test then uses the
// same sheet for a refused allocation.
TEST_F(PaymentsPagesTest, TheSheetSearchesOnceAfterTheLastKeyAndShowsOnlyTheLatestAnswer)
{
    // The "12" answer is held until the "123" one is shown.
    HeldAnswers slow;
    // Echoes the search text in the document number, so what is on screen tells which request it
    // came from: a search for "123" shows "123-match".
    const auto answer = [](const RecordedRequest& request) {
        return FakeResponse::json(200, QByteArray(R"({"data":[{"id":"u","document_number":")") + request.queryValue(QStringLiteral("q")).toUtf8()
                                           + R"(-match","balance_minor":100}]})");
    };
    const FakeBackend::Handler heldSlow = slow.hold(answer);
    // Only the exact search "12" is held back; the first, empty search and the later "123" are
    // answered at once, which makes the answers arrive in the wrong order on purpose.
    backend.on("GET", "/g/invoices", [answer, heldSlow](const RecordedRequest& request) {
        return request.queryValue(QStringLiteral("q")) == QStringLiteral("12") ? heldSlow(request) : answer(request);
    });
    backend.on("POST", "/g/payments/5/allocations", 422, R"({"message":"Montant refusé."})");
    PaymentAllocationSheet sheet(GestionService(), QStringLiteral("5"), 700);
    sheet.resize(480, 500);
    sheet.show();
    // The opening request has to be finished before typing starts, so that the counts below refer
    // to the search alone.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/invoices") == 1 && !sheet.invoices().isEmpty(); }));
    kit::typeText(kit::byKey(&sheet, QStringLiteral("allocation-search")), QStringLiteral("12"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/invoices") == 2; }));
    // Nothing is left to search.
    EXPECT_FALSE(sheet.isSearchPending());
    // Leaves room for a surplus request to show up before the count is checked a second time.
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/invoices"), 2);
    EXPECT_EQ(backend.requests("GET", "/g/invoices")[1].query, QStringLiteral("status=issued&q=12&per_page=50"));
    // The slow "12" answer comes after the "123" one and is dropped.
    kit::typeText(kit::byKey(&sheet, QStringLiteral("allocation-search")), QStringLiteral("3"));
    // The newer answer has to be on screen before the older one is released; otherwise the order
    // under test would not be guaranteed.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&sheet, QStringLiteral("123-match")); }));
    slow.release();
    // Makes sure the late answer was really sent and then fully received. Without these two waits,
    // the check that "12-match" is absent could pass simply because the answer had not come yet.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() == 1; })) << slow.arrived() << " held, " << slow.answered() << " answered";
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }))
        << AuthenticatedHttpClient::requestsInFlight() << " in flight";
    kit::settle();
    EXPECT_TRUE(kit::byText(&sheet, QStringLiteral("123-match")));
    EXPECT_FALSE(kit::byText(&sheet, QStringLiteral("12-match")));

    // A refusal snacks and keeps the sheet usable.
    kit::settle();
    kit::click(sheet.findChild<QPushButton*>(QStringLiteral("allocation-invoice")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&sheet) == QStringLiteral("Montant refusé."); }));
    // The sheet must leave its busy state after the refusal, or the user could not choose another
    // invoice.
    ASSERT_TRUE(kit::waitUntil([&] { return !sheet.isBusy(); }));
    // The invoice's balance of 100 is smaller than the 700 left on the payment, so 100 is what is
    // sent.
    EXPECT_EQ(backend.requests("POST", "/g/payments/5/allocations").value(0).body, R"({"invoice_uuid":"u","amount_minor":100})");
}

// Saves pictures of the list, the form, the detail and its sheet in both colour schemes. The
// pictures are not compared with a reference: the test fails if a state is not reached, a file
// cannot be written or the drawing checks on the named widgets fail.
TEST_F(PaymentsPagesTest, Screenshots)
{
    backend.on("GET", "/g/payments", 200, R"({"data":[
        {"id":1,"amount_minor":125000,"allocated_minor":125000,"payer_name":"Café du Marché","payment_date":"2026-03-02","method":"credit_card","bank_reference":"VIR-1"},
        {"id":2,"amount_minor":8450,"allocated_minor":3000,"payer_name":"Hôtel Belle Vue","payment_date":"2026-03-03","method":"virement"},
        {"id":3,"amount_minor":1200,"currency":"USD","direction":"outgoing","payment_date":"2026-03-04"}],"meta":{"total":3}})");
    backend.on("GET", "/g/payments/2", 200, R"({"data":{"id":2,"amount_minor":8450,"allocated_minor":3000,"status":"confirmed",
        "payer_name":"Hôtel Belle Vue","method":"virement","payment_date":"2026-03-03","bank_reference":"+++090/9337/55493+++",
        "allocations":[{"amount_minor":3000,"document":{"document_number":"F-2026-0007"}}]}})");
    backend.on("GET", "/g/invoices", 200, R"({"data":[{"id":"u-1","document_number":"F-2026-0012","balance_minor":12000,
        "document_date":"2026-02-01","client_snapshot":{"display_name":"Hôtel Belle Vue"}}]})");
    // qgetenv gives an empty array when the variable is not set, and the pictures then go to the
    // temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/payments");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // Applied before the pages are built, so each one is created under the scheme it is
        // photographed in.
        TiskrelTheme::apply(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        PaymentsPage page(true);
        page.resize(1000, 720);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return page.findChildren<QPushButton*>(QStringLiteral("payment-row")).size() == 3; }));
        ASSERT_TRUE(shown(&page, QStringLiteral("payment-save")));
        kit::settle(5);
        // The window is captured here, not only the page, so that the form opened over it is in
        // the picture.
        EXPECT_TRUE(page.window()->grab().save(folder + QStringLiteral("/form-%1.png").arg(scheme)));
        // Closes the form so that the list can be captured alone. findChildren returns a list of
        // its own, so routes that go away while closing do not disturb the loop.
        for (FocusRoute* route : page.window()->findChildren<FocusRoute*>())
            route->close();
        kit::settle(5);
        EXPECT_TRUE(page.grab().save(folder + QStringLiteral("/list-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"payments-search", "filters-apply", "payments-new"}));

        PaymentDetailPage detail(QStringLiteral("2"));
        detail.resize(1000, 720);
        detail.show();
        kit::click(shown(&detail, QStringLiteral("payment-allocate")));
        // The sheet is captured only once its invoice has arrived, so the picture does not show it
        // still loading.
        ASSERT_TRUE(kit::waitUntil([&] { return detail.window()->findChild<QPushButton*>(QStringLiteral("allocation-invoice")); }));
        kit::settle(5);
        EXPECT_TRUE(detail.grab().save(folder + QStringLiteral("/detail-sheet-%1.png").arg(scheme)));
        for (FocusRoute* route : detail.window()->findChildren<FocusRoute*>())
            route->close();
        kit::settle(5);
        EXPECT_TRUE(detail.grab().save(folder + QStringLiteral("/detail-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&detail, {"payment-card", "payment-allocations", "payment-allocate"}));
    }
    // The loop ends on the dark scheme; the light one is put back for whatever runs next in the
    // same process.
    TiskrelTheme::apply(false);
}

} // namespace
