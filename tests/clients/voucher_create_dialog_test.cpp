/*
 * Drives the voucher creation dialog through its steps, from client search and source choice to
 * amount, submission and result, for both gift cards and promo codes. The static helpers for
 * amounts, validity and labels are checked first from tables, without a window. The other tests
 * open the real dialog on a host widget, with a fake backend answering its requests. The dialog
 * runs as a coroutine whose result lands in a shared outcome, so a test can act on the widgets and
 * later see what the caller was told. Routes must be registered before the step that requests
 * them.
 */
#include "clients/widgets/voucher_create_dialog.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/async.h"
#include "core/utils/json.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Has both a uuid and an id. The routes registered below use "c-7", so the uuid must win over the
// number 7.
const char* kClient = R"({"uuid":"c-7","id":7,"display_name":"Café du Marché","email":"cafe@example.test","phone_mobile":"+32 470 00 00 07"})";

// Awaits the dialog and stores its result. The outer optional tells whether the dialog has ended,
// the inner one whether a voucher was created and for which source. The parameters are taken by
// value because the coroutine outlives the call that starts it; the shared pointer keeps the
// outcome alive as long as the coroutine needs it.
QCoro::Task<void> voucherDialogRun(QWidget* host, bool giftCard, std::shared_ptr<std::optional<std::optional<QString>>> outcome)
{
    const std::optional<QString> created = co_await showVoucherCreateDialog(host, giftCard, GestionService(), {});
    outcome->emplace(created);
}

// Lists the top-level keys in the order the body carries them. Json keeps that order, so the
// comparisons below check the order as well as which fields are present.
QStringList voucherBodyKeys(const QByteArray& body)
{
    QStringList keys;
    const Json parsed = json::parse(body);
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Holds what an open dialog needs. The host is declared after the backend and the session, so it
// is destroyed, with any widget it still owns, before them.
class VoucherDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // The host must be shown, since open() waits for isVisible() and a widget embedded in a
        // hidden parent never reports itself visible.
        host.resize(1000, 800);
        host.show();
    }
    void TearDown() override
    {
        // The pointer is a QPointer, so it is null when a test already finished the dialog and Qt
        // deleted it. Otherwise the dialog is closed here, and the event loop then gets time to
        // end the coroutine before the configuration goes away.
        if (dialog)
            dialog->_close();
        kit::settle(5);
        AppConfig::unload();
    }

    // Starts the dialog and waits until it is on screen. A failed ASSERT leaves only this helper,
    // not the test that called it.
    void open(bool giftCard = true)
    {
        launch(&host, voucherDialogRun(&host, giftCard, outcome));
        // The assignment inside the condition is intended: each poll looks the dialog up again and
        // keeps it in the fixture for the other helpers.
        ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.findChild<VoucherCreateDialog*>()) && dialog->isVisible(); }));
        kit::settle();
    }
    template <typename T = QWidget>
    T* key(const QString& name) const
    {
        return kit::byKey<T>(dialog, name, true);
    }
    // A client chosen, its sources loaded, on the amount step.
    void toAmount(const char* client = kClient)
    {
        // Skips the search and hands the client over directly. The source then arrives from the
        // backend, so the route for the sources must already be registered.
        dialog->_selectClient(json::parse(client));
        ASSERT_TRUE(kit::waitUntil([&] { return dialog->selectedSource().has_value(); }));
        kit::click(key<QPushButton>(QStringLiteral("voucher-continue")));
        ASSERT_EQ(dialog->step(), 2);
    }
    void type(const char* field, const QString& text)
    {
        auto* line = key<QLineEdit>(QString::fromLatin1(field));
        // Selecting everything first makes the typed text replace the old value; typing "6" over a
        // prefilled "12" must give "6", not "126".
        line->selectAll();
        kit::typeText(line, text);
    }
    QString summary(const char* row) const
    {
        // New rows show once the event loop has run.
        kit::settle();
        auto* label = kit::byKey<QLabel>(dialog, QString::fromLatin1(row), true);
        // A missing row gives "(none)", which cannot be mistaken for a row that is there but
        // empty.
        return label ? label->text() : QStringLiteral("(none)");
    }

    FakeBackend backend;
    TestSession session;
    QWidget host;
    QPointer<VoucherCreateDialog> dialog;
    std::shared_ptr<std::optional<std::optional<QString>>> outcome = std::make_shared<std::optional<std::optional<QString>>>();
};

} // namespace

TEST(VoucherDialogFields, AmountAndValidity)
{
    // Amounts are whole cents. " 1 500,50 " loses its blanks and gives 150050, while "1 2 3" is
    // refused because its blanks do not group thousands. "12,500" is accepted as 1250 since the
    // third decimal is zero, but "12,345" is not. The limit is inclusive: "100000" passes and one
    // cent more fails.
    const struct {
        const char* typed;
        std::optional<qint64> cents;
        const char* message;
    } amounts[] = {
        {"100000", 10000000, ""},          {"100000,01", std::nullopt, "Maximum 100 000 €."},
        {"0", std::nullopt, "Montant invalide."}, {"1,2.5", std::nullopt, "Montant invalide."},
        {"", std::nullopt, "Indique un montant."}, {" 1 500,50 ", 150050, ""},
        {"-3", std::nullopt, "Montant invalide."}, {"1e3", std::nullopt, "Montant invalide."},
        {"1 2 3", std::nullopt, "Montant invalide."},
        // No more than cents: what is sent is what the summary shows.
        {"12,345", std::nullopt, "Deux décimales au plus."},
        {"1,005", std::nullopt, "Deux décimales au plus."},
        {"0,005", std::nullopt, "Deux décimales au plus."},
        {"12,50", 1250, ""}, {"12,500", 1250, ""}, {"0,01", 1, ""}, {"4.51", 451, ""},
    };
    // The two functions must agree: a value with cents has an empty message, and a value without
    // cents has a reason.
    for (const auto& a : amounts) {
        EXPECT_EQ(VoucherCreateDialog::_amountCents(QString::fromUtf8(a.typed)), a.cents) << a.typed;
        EXPECT_EQ(VoucherCreateDialog::_validateAmount(QString::fromUtf8(a.typed)), QString::fromUtf8(a.message)) << a.typed;
    }
    // Exact cents: 0,1 and 0,2 make 0,3, as they would not in binary.
    EXPECT_EQ(*VoucherCreateDialog::_amountCents(QStringLiteral("0,1")) + *VoucherCreateDialog::_amountCents(QStringLiteral("0,2")),
              *VoucherCreateDialog::_amountCents(QStringLiteral("0,3")));
    // Thousands are split by a narrow no-break space (U+202F) and the euro sign follows a no-break
    // space (U+00A0), so the expected text must use these exact characters.
    EXPECT_EQ(VoucherCreateDialog::_money(10000000), "100\u202F000,00\u00A0€");
    EXPECT_EQ(VoucherCreateDialog::_money(30), "0,30\u00A0€");
    EXPECT_EQ(VoucherCreateDialog::_money(*VoucherCreateDialog::_amountCents(QStringLiteral("1 234,56"))), "1\u202F234,56\u00A0€");
    // No months can mean two things: an empty field is valid and stands for no limit, whereas "0"
    // or "61" is refused. The third column tells them apart. "12,0" counts as 12 because its
    // decimal part is zero.
    const struct {
        const char* typed;
        std::optional<int> months;
        bool refused;
    } validities[] = {{"", std::nullopt, false},    {"0", std::nullopt, true},       {"61", std::nullopt, true},
                      {"60", 60, false},             {"1", 1, false},                 {" 12 ", 12, false},
                      {"12 mois", std::nullopt, true}, {"1e1", std::nullopt, true},     {"1,5", std::nullopt, true},
                      {"-3", std::nullopt, true},     {"99999999999", std::nullopt, true}, {"12,0", 12, false}};
    for (const auto& v : validities) {
        EXPECT_EQ(VoucherCreateDialog::_validityValue(QString::fromUtf8(v.typed)), v.months) << v.typed;
        EXPECT_EQ(VoucherCreateDialog::_validateValidity(QString::fromUtf8(v.typed)).isEmpty(), !v.refused) << v.typed;
    }
}

TEST(VoucherDialogTexts, ClientsAndSources)
{
    // A null uuid counts as absent, and the numeric id is then returned as text.
    EXPECT_EQ(VoucherCreateDialog::_clientId(json::parse(R"({"uuid":null,"id":42})")), "42");
    EXPECT_EQ(VoucherCreateDialog::_clientId(json::parse(R"({"name":"X"})")), std::nullopt);
    EXPECT_EQ(VoucherCreateDialog::_clientName(json::parse(R"({"company_name":"ACME"})")), "ACME");
    EXPECT_EQ(VoucherCreateDialog::_clientName(json::parse(R"({})")), "Client");
    // The null mobile number gives way to "phone", the blanks around the address are trimmed, and
    // the two parts are joined by a middle dot.
    EXPECT_EQ(VoucherCreateDialog::_clientDetail(json::parse(R"({"email":" a@b.be ","phone_mobile":null,"phone":"02 000"})")), "a@b.be · 02 000");
    // Leading blanks are skipped before the first letter is upper-cased; a name with nothing else
    // in it gives "?".
    EXPECT_EQ(VoucherCreateDialog::_initial(QStringLiteral("  émile")), "É");
    EXPECT_EQ(VoucherCreateDialog::_initial(QStringLiteral(" ")), "?");
    // A row without a name of its own is labelled from its provider; one with a shop name uses
    // that.
    EXPECT_EQ(VoucherCreateDialog::_sourceName(json::parse(R"({"provider":"tiskrel"})")), "Tiskrel");
    EXPECT_EQ(VoucherCreateDialog::_sourceName(json::parse(R"({"provider":"prestashop"})")), "Boutique PrestaShop");
    EXPECT_EQ(VoucherCreateDialog::_sourceName(json::parse(R"({"shop_name":"Place"})")), "Place");
}

TEST_F(VoucherDialogTest, IssuesAGiftCardAndKeepsItsReferenceOnARetry)
{
    backend.on("GET", "/g/clients/c-7/gift-card-shops", 200,
               R"({"data":[{"value":"shop-1","provider":"prestashop","name":"Boutique"},{"value":"tiskrel","provider":"tiskrel"}]})");
    // The first submission fails and the second succeeds, which is what makes the reference
    // comparable between two attempts.
    backend.onSequence("POST", "/g/clients/c-7/gift-cards",
                       {FakeResponse::json(500, R"({"message":"Serveur indisponible."})"),
                        FakeResponse::json(200, R"({"data":{"code":"CARTE-77","invoice_number":" F-2026-0012 ","provider":"tiskrel"}})")});
    open();
    // No client is chosen yet, so the first step cannot be left.
    EXPECT_FALSE(key<QPushButton>(QStringLiteral("voucher-continue"))->isEnabled());
    toAmount();
    // "tiskrel" is chosen though it comes second.
    EXPECT_EQ(json::text(*dialog->selectedSource(), "value"), "tiskrel");
    type("voucher-amount", QStringLiteral("100000"));
    auto* validity = key<QLineEdit>(QStringLiteral("voucher-validity"));
    // The validity field starts filled, so it has to be emptied to ask for a card without limit.
    // The summary then reads "Sans limite" and the body has no valid_months.
    validity->selectAll();
    QTest::keyClick(validity, Qt::Key_Backspace);
    key<QPlainTextEdit>(QStringLiteral("voucher-description"))->setPlainText(QStringLiteral("  Noël  "));
    EXPECT_EQ(summary("voucher-summary-amount"), "100\u202F000,00\u00A0€");
    EXPECT_EQ(summary("voucher-summary-validity"), "Sans limite");
    EXPECT_EQ(summary("voucher-summary-reason"), "Noël");
    EXPECT_EQ(summary("voucher-summary-source"), "Tiskrel");

    kit::click(key<QPushButton>(QStringLiteral("voucher-submit")));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->submitError().has_value(); }));
    EXPECT_EQ(*dialog->submitError(), "Serveur indisponible.");
    // A refused submission stays on the amount step with its fields, so the same button can send
    // it again.
    EXPECT_EQ(dialog->step(), 2);
    kit::click(key<QPushButton>(QStringLiteral("voucher-submit")));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->created().has_value(); }));

    const QList<RecordedRequest> sent = backend.requests("POST", "/g/clients/c-7/gift-cards");
    ASSERT_EQ(sent.size(), 2);
    // The cleared validity is left out altogether rather than sent as null or zero.
    EXPECT_EQ(voucherBodyKeys(sent[0].body), QStringList({"source", "amount", "description", "reference"}));
    const Json first = json::parse(sent[0].body);
    EXPECT_EQ(first["source"], "tiskrel");
    // The body carries euros, not the cents used inside: 10000000 cents leave as 100000.0.
    EXPECT_EQ(first["amount"], 100000.0);
    EXPECT_EQ(first["description"], "Noël");
    // The retry must repeat the first reference. With a new one, nothing would tie the second
    // request to the first, whose outcome may not be known.
    EXPECT_EQ(json::parse(sent[1].body)["reference"], first["reference"]);
    const QUuid reference(json::qstr(first["reference"].get<std::string>()));
    // Text that is not a UUID would parse to a null QUuid and fail here, so this also checks the
    // format. The expected kind is a random UUID.
    EXPECT_EQ(reference.version(), QUuid::Random);
    EXPECT_EQ(reference.variant(), QUuid::DCE);
    kit::settle();
    EXPECT_EQ(key<QLabel>(QStringLiteral("voucher-created-code"))->text(), "CARTE-77");
    EXPECT_EQ(key<QLabel>(QStringLiteral("voucher-created-invoice"))->text(), "Facture brouillon F-2026-0012");
    // The step indicator is gone once the voucher exists.
    EXPECT_EQ(key(QStringLiteral("voucher-progress")), nullptr);

    // Another one draws a new reference; closing still reports the first.
    kit::click(key<QPushButton>(QStringLiteral("voucher-create-another")));
    // Starting another voucher returns to the client step and puts the validity back to its
    // starting value of 12, although it was cleared for the first card.
    EXPECT_EQ(dialog->step(), 0);
    EXPECT_NE(dialog->reference(), json::qstr(first["reference"].get<std::string>()));
    // The field belongs to the amount step while the dialog is back on the first one, so it is
    // looked up without the flag that key() passes.
    EXPECT_EQ(kit::byKey<QLineEdit>(dialog, QStringLiteral("voucher-validity"))->text(), "12");
    kit::click(key<QPushButton>(QStringLiteral("voucher-cancel")));
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    // The first star follows the shared pointer, the second the outer optional. Cancelling the
    // second voucher must not hide that the first was created, so the result is its source and not
    // nullopt.
    EXPECT_EQ(**outcome, std::optional<QString>(QStringLiteral("tiskrel")));
}

TEST_F(VoucherDialogTest, APromoCodeSendsNoReferenceAndTheFieldsBlockBadValues)
{
    backend.on("GET", "/g/clients/c-7/shops", 200, R"({"data":[{"value":"shop-9","provider":"prestashop","shop_name":"Place"}]})");
    backend.on("POST", "/g/clients/c-7/voucher", 200, R"({"data":{"code":"PROMO-1"}})");
    open(false);
    toAmount();
    // With no "tiskrel" among the sources, the only shop offered is selected.
    EXPECT_EQ(json::text(*dialog->selectedSource(), "value"), "shop-9");
    type("voucher-amount", QStringLiteral("0"));
    kit::click(key<QPushButton>(QStringLiteral("voucher-submit")));
    // Each click meets one bad field: first the amount 0, then a valid amount with 61 months. The
    // request count below covers both.
    type("voucher-amount", QStringLiteral("15"));
    type("voucher-validity", QStringLiteral("61"));
    kit::click(key<QPushButton>(QStringLiteral("voucher-submit")));
    kit::settle(5);
    EXPECT_EQ(backend.count("POST", "/g/clients/c-7/voucher"), 0);
    EXPECT_TRUE(kit::visibleTexts(dialog).contains("Entre 1 et 60 mois.")) << kit::visibleTexts(dialog).join(" | ").toStdString();

    type("voucher-validity", QStringLiteral("6"));
    kit::click(key<QPushButton>(QStringLiteral("voucher-submit")));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->created().has_value(); }));
    // The empty description is left out and no reference is sent, while the validity of 6 goes out
    // as valid_months.
    EXPECT_EQ(voucherBodyKeys(backend.requests("POST", "/g/clients/c-7/voucher").first().body), QStringList({"source", "amount", "valid_months"}));
    // No provider in the answer: the source's.
    EXPECT_EQ(dialog->createdSource(), "prestashop");
    kit::click(key<QPushButton>(QStringLiteral("voucher-finish")));
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    // The caller receives the provider, "prestashop", and not the value "shop-9" that was sent as
    // the source.
    EXPECT_EQ(**outcome, std::optional<QString>(QStringLiteral("prestashop")));
}

// Typed key by key: no key is dropped on the way, so what the field shows
// is what was typed, and a typo is refused rather than saved as another figure
// ("1e3" as 13, "100" months as 10, eleven digits as nine).
TEST_F(VoucherDialogTest, EveryTypedKeyStaysAndATypoIsRefusedNotSentAsAnotherFigure)
{
    backend.on("GET", "/g/clients/c-7/shops", 200, R"({"data":[{"value":"shop-9","provider":"prestashop","shop_name":"Place"}]})");
    backend.on("POST", "/g/clients/c-7/voucher", 200, R"({"data":{"code":"PROMO-1"}})");
    open(false);
    toAmount();
    struct Row {
        const char* field;
        const char* typed;
        const char* refusal;
    };
    // Each row names the field to spoil, the keys typed and the message expected. Eleven digits
    // must run into the maximum, and "100" months into the range from 1 to 60, instead of being
    // cut short to a figure that would pass.
    for (const Row& row : {Row{"voucher-amount", "1e3", "Montant invalide."}, Row{"voucher-amount", "-5", "Montant invalide."},
                           Row{"voucher-amount", "12345678901", "Maximum 100 000 €."},
                           Row{"voucher-amount", "0,004", "Deux décimales au plus."}, Row{"voucher-validity", "100", "Entre 1 et 60 mois."},
                           Row{"voucher-validity", "1e3", "Entre 1 et 60 mois."}}) {
        SCOPED_TRACE(row.typed);
        // Both fields return to valid values first, so a refusal can only come from the row's own
        // text and not from the previous row.
        type("voucher-amount", QStringLiteral("15"));
        type("voucher-validity", QStringLiteral("6"));
        auto* line = key<QLineEdit>(QString::fromLatin1(row.field));
        line->selectAll();
        QTest::keyClicks(line, QString::fromLatin1(row.typed));
        // Checked before the submission, since a field that silently dropped a key could still
        // show a message, but for another figure.
        EXPECT_EQ(line->text(), QString::fromLatin1(row.typed));
        kit::click(key<QPushButton>(QStringLiteral("voucher-submit")));
        kit::settle(5);
        EXPECT_TRUE(kit::visibleTexts(dialog).contains(QString::fromUtf8(row.refusal))) << kit::visibleTexts(dialog).join(" | ").toStdString();
    }
    // Counted once after the loop: none of the rows may have sent anything.
    EXPECT_EQ(backend.count("POST", "/g/clients/c-7/voucher"), 0);
}

TEST_F(VoucherDialogTest, SearchesOnceAfterTypingAndDropsStaleAnswers)
{
    // Each search is held until the test lets it go: the first answer comes back while the newer search still runs.
    HeldAnswers first;
    HeldAnswers newer;
    // Echoes the search text as the client's name, so a result list shows which search it came
    // from.
    const auto answer = [](const RecordedRequest& request) {
        return FakeResponse::json(200, QByteArray(R"({"data":[{"id":1,"display_name":")") + request.queryValue(QStringLiteral("q")).toUtf8()
                                           + R"("}]})");
    };
    const FakeBackend::Handler heldFirst = first.hold(answer);
    const FakeBackend::Handler heldNewer = newer.hold(answer);
    // Sends "caf" to the first gate and any other text to the second, so the test decides in which
    // order the two answers arrive.
    backend.on("GET", "/g/clients/search", [heldFirst, heldNewer](const RecordedRequest& request) {
        return request.queryValue(QStringLiteral("q")) == u"caf" ? heldFirst(request) : heldNewer(request);
    });
    open();
    auto* search = key<QLineEdit>(QStringLiteral("voucher-client-search"));
    kit::typeText(search, QStringLiteral("c"));
    kit::settle(5);
    // One character is below the minimum of two: the dialog shows its hint and sends nothing.
    EXPECT_EQ(backend.count("GET", "/g/clients/search"), 0);
    EXPECT_TRUE(kit::visibleTexts(dialog).contains("Tape au moins 2 caractères pour rechercher un client."));

    kit::typeText(search, QStringLiteral("af"));
    // "c" and "af" make "caf". A single request carrying the whole word shows that the keys were
    // gathered before the search started.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/clients/search") == 1; }));
    EXPECT_EQ(backend.requests("GET", "/g/clients/search").first().queryValue(QStringLiteral("q")), "caf");
    // A newer search at once with Enter.
    kit::typeText(search, QStringLiteral("e"));
    QTest::keyClick(search, Qt::Key_Return);
    // The newer search must have reached the backend before the older answer is released;
    // otherwise the old answer would not be stale yet.
    ASSERT_TRUE(kit::waitUntil([&] { return newer.waiting() == 1; }));
    bool sawStale = false;
    // Looks for the old result and remembers it. It runs at every poll because a stale list could
    // appear briefly and be replaced before a final check.
    const auto stale = [&] {
        if (!dialog->results().isEmpty() && json::text(dialog->results().first(), "display_name") == u"caf")
            sawStale = true;
    };
    first.release();
    // The first answer has gone out and just one request, the newer search, is still open. The
    // dialog has therefore had its chance to show the old answer when the newer one is released.
    ASSERT_TRUE(kit::waitUntil([&] {
        stale();
        return first.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 1;
    }));
    kit::settle();
    stale();
    newer.release();
    ASSERT_TRUE(kit::waitUntil([&] {
        stale();
        return dialog->hasSearched();
    }));
    EXPECT_FALSE(sawStale);
    EXPECT_EQ(backend.count("GET", "/g/clients/search"), 2);
    ASSERT_EQ(dialog->results().size(), 1);
    EXPECT_EQ(json::text(dialog->results().first(), "display_name"), "cafe");

    // One character again clears the results.
    search->selectAll();
    // Typing over the selection leaves the single character "x". The results must be cleared at
    // once, so there is no wait before the checks.
    kit::typeText(search, QStringLiteral("x"));
    EXPECT_TRUE(dialog->results().isEmpty());
    EXPECT_FALSE(dialog->hasSearched());
}

TEST_F(VoucherDialogTest, AClientWithoutIdentifierAsksNoSources)
{
    open();
    dialog->_selectClient(json::parse(R"({"display_name":"Sans fiche"})"));
    // Leaves time for a request that should not be made; checking at once could miss it.
    kit::settle(5);
    EXPECT_EQ(dialog->step(), 1);
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_NE(key(QStringLiteral("voucher-sources-empty")), nullptr);
    // Without an identifier there is no address to ask for sources, so the step shows its empty
    // notice and cannot be continued.
    EXPECT_FALSE(key<QPushButton>(QStringLiteral("voucher-continue"))->isEnabled());
    // "Modifier" goes back to an empty search.
    kit::click(key<QPushButton>(QStringLiteral("voucher-source-change-client")));
    EXPECT_EQ(dialog->step(), 0);
    EXPECT_EQ(key<QLineEdit>(QStringLiteral("voucher-client-search"))->text(), "");
}
