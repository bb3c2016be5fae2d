/*
 * Drives the recurring invoice list, detail and editor pages as real widgets against a fake
 * backend, and checks the reading of numbers and line amounts without one. A page test registers
 * its answers, shows the page, acts through widget keys and then waits, because requests complete
 * on the event loop. Results are read from the requests `backend` kept, the snack bar and the
 * texts on screen. The fixture fixes the date and the tax rules, which the editor's defaults and
 * the waits on `taxRules()` rely on.
 */
#include "gestion_test_support.h"

#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "gestion/recurring_invoice_detail_page.h"
#include "gestion/recurring_invoice_editor_page.h"
#include "gestion/services/recurring_invoice_record.h"
#include "gestion/recurring_invoices_page.h"
#include "gestion/widgets/commercial_reorderable_lines.h"
#include "support/screen_checks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// `snack` and `shown` start from the widget's window, so a page inside a stack also finds what
// hangs on the stack's window, while `type` searches just below the root it is given.
class RecurringInvoicesTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    // The base goes first, before `backend` is used. The date is the one expected in a new
    // template, 10/03/2026, and the two tax rules are what the editor tests wait for with
    // `taxRules().size() == 2`.
    void SetUp() override
    {
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime));
        backend.on("GET", "/g/tax-rules", 200, R"({"data":[{"id":"t-21","name":"TVA","rate":21},{"id":"t-6","name":"Réduit","rate":6}]})");
    }
    void TearDown() override
    {
        // A dialog left open ends with its page: let its opener resume and stop.
        kit::settle(5);
        Clock::setForTesting(std::nullopt);
        BackendTest::TearDown();
    }

    // Gives an empty text when no bar is found, so a comparison fails instead of reading through a
    // null pointer.
    static QString snack(QWidget* any)
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Waits for the widget to be there and enabled, then returns it. A timeout fails the test with
    // the key and the texts on screen, but doesn't stop it: the caller may then get null, or a
    // widget still disabled.
    template <typename T = QWidget>
    static T* shown(QWidget* any, const QString& key)
    {
        kit::settle();
        T* found = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] { return (found = kit::byKey<T>(any->window(), key, true)) && found->isEnabled(); }))
            << key.toStdString() << ": " << kit::visibleTexts(any->window()).join(QStringLiteral(" | ")).toStdString();
        return found;
    }
    // What the page started has ended: nothing more is on its way.
    static bool nothingInFlight()
    {
        // The count is shared by all clients, not kept per page, so a request from another page
        // still alive holds this up too. Settling afterwards lets the code that waits on the
        // answers run before the test looks.
        const bool ended = kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; });
        kit::settle();
        return ended;
    }
    // Replaces the text by selecting it first, then typing over it. An empty `text` leaves nothing
    // to type, which is why tests that need an empty field call `clear()`.
    static void type(QWidget* root, const char* key, const QString& text)
    {
        auto* edit = kit::byKey<QLineEdit>(root, QString::fromLatin1(key));
        ASSERT_TRUE(edit) << key;
        edit->selectAll();
        kit::typeText(edit, text);
    }

    // Long enough for a message to be still on screen when a slow run comes to read it.
    ScopedTunable snackStays{kSnackBarDuration, 20s};
};

// Shared by the list, detail and editor tests. Three values matter there: `t-old` is a tax rule
// the backend doesn't list, the currency isn't the EUR of a new template, and the "x" among the
// lines isn't an object and has to be dropped.
const QByteArray kTemplate = R"({"id":12,"title":"Entretien","reference":"ABO-12","client_uuid":"c-1","client_name":"Café du Marché",
    "status":"active","frequency":"monthly","frequency_label":"Chaque mois","interval_count":3,"starts_on":"2025-01-15",
    "next_run_on":"2026-04-15","due_days":15,"auto_issue":true,"generated_count":4,"last_generated_at":"2026-03-15",
    "subtotal_minor":2500,"currency":"USD","lines":[{"description":"Visite","quantity":2,"unit_price":12.5,"tax_rule_uuid":"t-old"},"x"]})";

// ---- the list

TEST_F(RecurringInvoicesTest, FiltersApplyOnlyOnFiltrerAndMetaDrivesTheMenus)
{
    // The two pages disagree: the first denies `can_manage` and names a frequency, the second
    // allows it and names none. The checks below show the rule: the last page read decides the
    // right, while an empty frequency list doesn't erase the known ones.
    backend.on("GET", "/g/recurring-invoices", [](const RecordedRequest& request) {
        const bool first = request.queryValue(QStringLiteral("page")) == QStringLiteral("1");
        return FakeResponse::json(200, first ? R"({"data":[{"id":1,"title":"A","client_name":"Alpha","next_run_on":"2026-04-01"}],
            "meta":{"last_page":2,"total":2,"can_manage":false,"frequencies":{"monthly":"Tous les mois"}}})"
                                             : R"({"data":[{"id":2,"reference":"R-2","frequency_label":"Chaque mois"}],
            "meta":{"last_page":2,"total":2,"can_manage":true,"frequencies":{}}})");
    });
    RecurringInvoicesPage page;
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/recurring-invoices") == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return page.mayManage(); }));
    EXPECT_TRUE(shown(&page, QStringLiteral("recurring-new")));
    EXPECT_EQ(page.frequencyLabels(), (QList<QPair<QString, QString>>{{"monthly", "Tous les mois"}}));
    auto* frequency = kit::byKey<QComboBox>(&page, QStringLiteral("recurring-frequency"));
    EXPECT_EQ(frequency->count(), 2);
    EXPECT_EQ(frequency->itemText(1), QStringLiteral("Tous les mois"));
    ASSERT_TRUE(kit::waitUntil([&] { return page.findChildren<QPushButton*>(QStringLiteral("recurring-row")).size() == 2; }));
    QStringList subtitles;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("recurring-row-subtitle")))
        subtitles.append(label->text());
    // Missing parts are filled in: the second row has no client and no date, so it shows "Client"
    // and "—". The reference and the frequency label appear just where the record has them.
    EXPECT_EQ(subtitles, QStringList({"Alpha · Prochaine : 01/04/2026", "R-2 · Client · Prochaine : — · Chaque mois"}));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("2 gabarits")));

    // Typing and choosing send nothing; "Filtrer" sends one new list.
    backend.clearRequests();
    backend.on("GET", "/g/recurring-invoices", 200, R"({"data":[{"id":3}],"meta":{"total":1}})");
    kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-search"))->setText(QStringLiteral(" Café "));
    // Setting the text doesn't act like a key press, so Enter is emitted by hand to show that it
    // doesn't search either.
    emit kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-search"))->returnPressed();
    auto* status = kit::byKey<QComboBox>(&page, QStringLiteral("recurring-status"));
    status->setCurrentIndex(2);
    // `setCurrentIndex` doesn't emit `activated`, which Qt keeps for choices by the user; without
    // this line the handler for a real choice wouldn't be tried.
    emit status->activated(2);
    frequency->setCurrentIndex(1);
    emit frequency->activated(1);
    ASSERT_TRUE(nothingInFlight());
    EXPECT_EQ(backend.count("GET", "/g/recurring-invoices"), 0);
    kit::click(shown(&page, QStringLiteral("recurring-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("1 gabarit")); }));
    ASSERT_EQ(backend.count("GET", "/g/recurring-invoices"), 1);
    // The search is trimmed and percent-encoded (é is C3 A9 in UTF-8), index 2 of the status box
    // means `paused`, and the new search starts again at page 1.
    EXPECT_EQ(backend.requests()[0].query, QStringLiteral("q=Caf%C3%A9&status=paused&frequency=monthly&page=1&per_page=30"));
    EXPECT_TRUE(kit::byKey(&page, QStringLiteral("recurring-1")));
    // A meta without "can_manage" takes the button away again.
    EXPECT_FALSE(page.mayManage());
    EXPECT_EQ(page.frequencyLabels().size(), 1);

    backend.on("GET", "/g/recurring-invoices", 200, R"({"data":[],"meta":{"total":0}})");
    kit::click(shown(&page, QStringLiteral("recurring-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("Aucun gabarit de facture récurrente.")); }));
}

// ---- the detail

// The editors' typed numbers go through the kit's reader: no exponent, no unit.
TEST(RecurringTypedNumbers, ReadAsTheKitReadsThem)
{
    // `std::nullopt` means not readable, which callers must keep apart from 0. The comma is the
    // decimal mark, so "4,515" is 4.515 and not 4515; a point works too, but "1.234,5" with both
    // is refused. A space between thousands is accepted.
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"2,5", 2.5},          {" 12.5 ", 12.5},     {"1 000", 1000},        {"-3", -3},
        {"4,515", 4.515},      {"1e3", std::nullopt}, {"2E2", std::nullopt}, {"3 pièces", std::nullopt},
        {"", std::nullopt},    {"inf", std::nullopt}, {"1.234,5", std::nullopt}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(recurring_invoice::typedNumber(QString::fromUtf8(text)), value) << text;
    // A fraction is refused, not cut to 2. Negative numbers do read, so a caller that wants a
    // range has to check it, as the editor does for the payment delay.
    const std::pair<const char*, std::optional<qint64>> wholes[] = {
        {"12", 12},            {" 30 ", 30},          {"1 000", 1000},        {"-2", -2},
        {"1e2", std::nullopt}, {"2,5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, value] : wholes)
        EXPECT_EQ(recurring_invoice::typedInteger(QString::fromUtf8(text)), value) << text;
}

// A template's line opens with its exact quantity: an untouched save sends
// it back, and the total shown is the one billed (2,675 × 10 € is 26,75 €,
// not 2,68 × 10 €).
TEST(RecurringInvoiceLineField, OpensWithTheStoredQuantityAsItIs)
{
    // `line` is the stored JSON, `field` the text the editor opens with, `sent` the number read
    // back from it and `total` the amount in cents. For example 1.005 × 2 is 2.01, so 201;
    // rounding the quantity to 1.01 first would give 202. And 0.125 × 0.1 is 1.25 cents, which
    // rounds to 1.
    const struct {
        const char* line;
        const char* field;
        double sent;
        qint64 total;
    } cases[] = {
        {R"({"quantity":2.675,"unit_price":10})", "2,675", 2.675, 2675},
        {R"({"quantity":"2.675","unit_price":"10"})", "2,675", 2.675, 2675},
        {R"({"quantity":1.005,"unit_price":2})", "1,005", 1.005, 201},
        {R"({"quantity":0.125,"unit_price":0.1})", "0,125", 0.125, 1},
        {R"({"quantity":1.5,"unit_price":12.5})", "1,5", 1.5, 1875},
        {R"({"quantity":2,"unit_price":12.5})", "2", 2, 2500},
        {R"({"quantity":" 3.50 ","unit_price":1})", "3,5", 3.5, 350},
        {R"({"quantity":-0.005,"unit_price":100})", "-0,005", -0.005, -50},
        {R"({"quantity":1234.5,"unit_price":1})", "1234,5", 1234.5, 123450},
        // What does not read opens as 0, as before.
        {R"({"quantity":"abc","unit_price":1})", "0", 0, 0},
        {R"({"quantity":"1e999","unit_price":1})", "0", 0, 0},
        {R"({"quantity":true,"unit_price":1})", "0", 0, 0},
        {R"({"unit_price":1})", "0", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RecurringInvoiceLine line = RecurringInvoiceLine::fromJson(json::parse(c.line));
        EXPECT_EQ(line.quantity, QString::fromUtf8(c.field));
        // Compared without tolerance: the text has to read back as the very same double, or an
        // untouched save would change the stored quantity.
        EXPECT_EQ(line.quantityValue(), c.sent);
        EXPECT_EQ(line.total(), c.total);
    }
}

// A stored price opens as the exact French text the reader takes back:
// never a decimal point, never a double's rounding.
TEST(RecurringInvoiceLine, ThePriceOpensAsItsExactFrenchText)
{
    // The left side is a raw JSON value, so "12.5" with its own quotes is a string and `null` is a
    // real null. Unlike a quantity, a price that doesn't read keeps its text: "abc" stays "abc"
    // rather than opening as 0.
    const std::pair<const char*, const char*> cases[] = {
        {"12.5", "12,5"},     {"12.50", "12,5"},    {"4.515", "4,515"}, {"0.005", "0,005"}, {"-3.25", "-3,25"},
        {"10", "10"},         {R"("12.5")", "12,5"}, {R"("abc")", "abc"}, {"null", ""},
    };
    for (const auto& [price, shown] : cases) {
        SCOPED_TRACE(price);
        const RecurringInvoiceLine line = RecurringInvoiceLine::fromJson(json::parse(QByteArray(R"({"unit_price":)") + price + "}"));
        EXPECT_EQ(line.unitPrice, QString::fromUtf8(shown));
    }
    // Read back, the half cent stays where it was.
    const RecurringInvoiceLine half = RecurringInvoiceLine::fromJson(json::parse(R"({"quantity":1,"unit_price":4.515})"));
    EXPECT_EQ(half.unitPriceValue(), 4.515);
}

// Of the three statuses, just the active one offers a pause; paused and ended templates share a
// menu with "Réactiver" in its place.
TEST(RecurringInvoiceDetail, MenusAndLineFigures)
{
    using Items = QList<QPair<QString, QString>>;
    EXPECT_EQ(RecurringInvoiceDetailPage::menuFor(QStringLiteral("active")),
              (Items{{"edit", "Modifier"}, {"pause", "Mettre en pause"}, {"end", "Terminer"}, {"delete", "Supprimer"}}));
    const Items others{{"edit", "Modifier"}, {"resume", "Réactiver"}, {"end", "Terminer"}, {"delete", "Supprimer"}};
    EXPECT_EQ(RecurringInvoiceDetailPage::menuFor(QStringLiteral("paused")), others);
    EXPECT_EQ(RecurringInvoiceDetailPage::menuFor(QStringLiteral("ended")), others);

    const auto figures = [](const char* line) {
        const auto [subtitle, amount] = RecurringInvoiceDetailPage::lineFigures(json::parse(line), QStringLiteral("EUR"));
        return subtitle + QStringLiteral(" = ") + amount;
    };
    // The expected texts hold no-break spaces: U+00A0 before the currency and the narrow U+202F
    // between thousands. An ordinary space looks much the same in a failure message but doesn't
    // match.
    EXPECT_EQ(figures(R"({"quantity":2,"unit_price":12.5})"), QStringLiteral("2 × 12,50\u00a0€ = 25,00\u00a0€"));
    EXPECT_EQ(figures(R"({"quantity":"1.5","unit_price":"10"})"), QStringLiteral("1,50 × 10,00\u00a0€ = 15,00\u00a0€"));
    // The figures shown are rounded, but the amount isn't made from them: 0.333 × 3 is 0.999, so
    // 1,00, while 0,33 × 3 would give 0,99.
    EXPECT_EQ(figures(R"({"quantity":0.333,"unit_price":3})"), QStringLiteral("0,33 × 3,00\u00a0€ = 1,00\u00a0€"));
    // The exact products, where doubles fall below the half cent.
    EXPECT_EQ(figures(R"({"quantity":2.5,"unit_price":0.09})"), QStringLiteral("2,50 × 0,09\u00a0€ = 0,23\u00a0€"));
    // Here 1.005 shows as 1,01, yet 3 × 1.005 is 3.015 and rounds up to 3,02; taking the rounded
    // price would give 3,03.
    EXPECT_EQ(figures(R"({"quantity":3,"unit_price":"1.005"})"), QStringLiteral("3 × 1,01\u00a0€ = 3,02\u00a0€"));
    EXPECT_EQ(figures(R"({"quantity":1.005,"unit_price":2})"), QStringLiteral("1,01 × 2,00\u00a0€ = 2,01\u00a0€"));
    EXPECT_EQ(figures(R"({"quantity":1234,"unit_price":1})"), QStringLiteral("1\u202f234 × 1,00\u00a0€ = 1\u202f234,00\u00a0€"));
    EXPECT_EQ(figures(R"({"quantity":"1e999","unit_price":"abc"})"), QStringLiteral("0 × 0,00\u00a0€ = 0,00\u00a0€"));
    EXPECT_EQ(figures(R"({})"), QStringLiteral("0 × 0,00\u00a0€ = 0,00\u00a0€"));
}

TEST_F(RecurringInvoicesTest, DetailShowsTheTemplate)
{
    RecurringInvoiceDetailPage page(json::parse(kTemplate), GestionService());
    page.resize(1000, 900);
    page.show();
    kit::settle();
    // The texts follow from `kTemplate`: the label joined to an `interval_count` of 3, the dates
    // turned round to day first, and 2500 minor units as 25,00 in the template's own USD.
    for (const char* text : {"Chaque mois × 3", "15/04/2026", "15 jour(s)", "Oui", "4 · dernière le 15/03/2026", "25,00\u00a0USD",
                             "2 × 12,50\u00a0USD", "ABO-12 · Café du Marché"})
        EXPECT_TRUE(kit::byText(&page, QString::fromUtf8(text))) << text;
    // The record has no end date and no note, and the page leaves both out rather than showing
    // them empty.
    EXPECT_FALSE(kit::byText(&page, QStringLiteral("Fin")));
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("recurring-note")));
    EXPECT_TRUE(kit::byKey(&page, QStringLiteral("recurring-generate"), true));

    RecurringInvoiceDetailPage bare(json::parse(R"({"id":1,"status":"ended","customer_note":"Merci"})"), GestionService());
    bare.show();
    kit::settle();
    EXPECT_TRUE(kit::byText(&bare, QStringLiteral("Aucune ligne.")));
    EXPECT_TRUE(kit::byKey(&bare, QStringLiteral("recurring-note"), true));
    EXPECT_FALSE(kit::byKey(&bare, QStringLiteral("recurring-generate"), true));
}

// Makes the same visit twice, first looking only, then pausing the template. The list has to
// reload after the second and not after the first.
TEST_F(RecurringInvoicesTest, GoingBackReportsWhetherSomethingChanged)
{
    backend.on("GET", "/g/recurring-invoices", 200, QByteArray(R"({"data":[)") + kTemplate + R"(],"meta":{"total":1}})");
    backend.on("POST", "/g/recurring-invoices/12/status", 200, R"({"data":{"id":12,"title":"Entretien","status":"paused"}})");
    TiskrelPageStack stack;
    stack.resize(1000, 800);
    auto* list = new RecurringInvoicesPage;
    stack.push(list);
    stack.show();
    for (const bool act : {false, true}) {
        SCOPED_TRACE(act);
        ASSERT_TRUE(kit::waitUntil([&] { return list->findChild<QPushButton*>(QStringLiteral("recurring-row")); }));
        kit::settle();
        const int loads = backend.count("GET", "/g/recurring-invoices");
        kit::click(list->findChild<QPushButton*>(QStringLiteral("recurring-row")));
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2; }));
        auto* detail = qobject_cast<RecurringInvoiceDetailPage*>(stack.top());
        if (act) {
            kit::click(shown(detail, QStringLiteral("recurring-menu")));
            kit::click(shown(detail, QStringLiteral("choice-pause")));
            ASSERT_TRUE(kit::waitUntil([&] { return json::text(detail->item(), "status") == QStringLiteral("paused") && !detail->isBusy(); }));
            kit::settle();
            EXPECT_FALSE(kit::byKey(detail, QStringLiteral("recurring-generate"), true));
        }
        stack.maybePop();
        ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
        // After an action the list reloads.
        ASSERT_TRUE(kit::waitUntil([&] { return !act || backend.count("GET", "/g/recurring-invoices") > loads; }));
        // With no action the wait above passes at once, so this is what gives an unwanted reload
        // the time to be counted.
        ASSERT_TRUE(nothingInFlight());
        EXPECT_EQ(backend.count("GET", "/g/recurring-invoices"), loads + (act ? 1 : 0));
    }
}

TEST_F(RecurringInvoicesTest, GenerationDeletionAndFailures)
{
    // Three answers for three confirmed generations: one with a number and a fresh record, one
    // with neither, one refusal. The page takes over the record from the first, keeps it after the
    // second and shows the server's message for the third.
    backend.onSequence("POST", "/g/recurring-invoices/12/generate",
                       {FakeResponse::json(200, R"({"data":{"invoice":{"document_number":"F-2026-0050"},"recurring":{"id":12,"status":"active","title":"Après"}}})"),
                        FakeResponse::json(200, R"({"data":{"invoice":{}}})"),
                        FakeResponse::json(422, R"({"message":"Échéance déjà générée."})")});
    RecurringInvoiceDetailPage page(json::parse(kTemplate), GestionService());
    page.resize(1000, 800);
    page.show();
    // Clicks the button, then answers the confirmation dialog. Both go through `shown`, which
    // waits until the previous action has left the button enabled again.
    const auto generate = [&](bool confirm) {
        kit::click(shown(&page, QStringLiteral("recurring-generate")));
        kit::click(shown(&page, confirm ? QStringLiteral("confirm-accept") : QStringLiteral("confirm-cancel")));
    };
    generate(false);
    ASSERT_TRUE(nothingInFlight());
    EXPECT_EQ(backend.count("POST", "/g/recurring-invoices/12/generate"), 0);
    generate(true);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Facture F-2026-0050 générée."); }));
    EXPECT_EQ(json::text(page.item(), "title"), QStringLiteral("Après"));
    EXPECT_TRUE(page.changed());
    generate(true);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Facture brouillon générée."); }));
    EXPECT_EQ(json::text(page.item(), "title"), QStringLiteral("Après"));
    generate(true);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Échéance déjà générée."); }));
    EXPECT_EQ(json::text(page.item(), "title"), QStringLiteral("Après"));

    // While one action runs, another is refused.
    HeldAnswers failure;
    // The answer is held back until `release()`, which keeps the action running long enough to
    // look at the page meanwhile. Answered at once, the busy state could pass before it is seen.
    backend.on("POST", "/g/recurring-invoices/12/status", failure.hold(FakeResponse::json(500, R"({"message":"Panne."})")));
    kit::click(shown(&page, QStringLiteral("recurring-menu")));
    kit::click(shown(&page, QStringLiteral("choice-end")));
    ASSERT_TRUE(kit::waitUntil([&] { return page.isBusy(); }));
    EXPECT_TRUE(kit::waitUntil([&] {
        QWidget* generate = kit::byKey(&page, QStringLiteral("recurring-generate"), true);
        return generate && !generate->isEnabled();
    }));
    failure.release();
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Panne."); }));
    EXPECT_EQ(backend.count("POST", "/g/recurring-invoices/12/status"), 1);
    EXPECT_EQ(json::text(page.item(), "status"), QStringLiteral("active"));
}

// Goes through the deletion twice, cancelled and then accepted. Only the accepted one sends the
// DELETE, closes the detail and loads the list a second time.
TEST_F(RecurringInvoicesTest, DeletingClosesTheDetailAndReloadsTheList)
{
    backend.on("GET", "/g/recurring-invoices", 200, QByteArray(R"({"data":[)") + kTemplate + R"(],"meta":{"total":1}})");
    backend.on("DELETE", "/g/recurring-invoices/12", 200, "");
    TiskrelPageStack stack;
    stack.resize(1000, 800);
    auto* list = new RecurringInvoicesPage;
    stack.push(list);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return list->findChild<QPushButton*>(QStringLiteral("recurring-row")); }));
    kit::settle();
    kit::click(list->findChild<QPushButton*>(QStringLiteral("recurring-row")));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2; }));
    QWidget* detail = stack.top();
    kit::click(shown(detail, QStringLiteral("recurring-menu")));
    kit::click(shown(detail, QStringLiteral("choice-delete")));
    kit::click(shown(detail, QStringLiteral("confirm-cancel")));
    ASSERT_TRUE(nothingInFlight());
    EXPECT_EQ(backend.count("DELETE", "/g/recurring-invoices/12"), 0);
    kit::click(shown(detail, QStringLiteral("recurring-menu")));
    kit::click(shown(detail, QStringLiteral("choice-delete")));
    kit::click(shown(detail, QStringLiteral("confirm-accept")));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/recurring-invoices") == 2; }));
    EXPECT_EQ(backend.count("DELETE", "/g/recurring-invoices/12"), 1);
}

// ---- the editor

TEST_F(RecurringInvoicesTest, ANewEditorStartsWithItsDefaults)
{
    // No record is given, so what shows are the defaults: monthly, every 1, due in 30 days,
    // starting on the fixture's date, with one line.
    RecurringInvoiceEditorPage page{GestionService()};
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.taxRules().size() == 2; }));
    EXPECT_EQ(page.title(), QStringLiteral("Nouvelle facture récurrente"));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("recurring-save"), true)->text(), QStringLiteral("Créer le gabarit"));
    EXPECT_EQ(kit::byKey<QComboBox>(&page, QStringLiteral("recurring-frequency-box"))->currentText(), QStringLiteral("Chaque mois"));
    EXPECT_EQ(kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-interval"))->text(), QStringLiteral("1"));
    EXPECT_EQ(kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-due-days"))->text(), QStringLiteral("30"));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("recurring-start"))->text(), QStringLiteral("10/03/2026"));
    EXPECT_EQ(kit::byKey<QPushButton>(&page, QStringLiteral("recurring-client"))->text(), QStringLiteral("Rechercher un client"));
    EXPECT_EQ(page.lines().size(), 1);
    // A lone line has no remove button, which keeps the user from dropping to none. The buttons
    // appear with the second line, on both, and go again when one is left.
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("recurring-line-remove-1"), true));
    kit::click(kit::byKey(&page, QStringLiteral("recurring-add-line")));
    kit::settle();
    EXPECT_EQ(page.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^recurring-line-remove-"))).size(), 2);
    EXPECT_TRUE(kit::byKey(&page, QStringLiteral("recurring-line-remove-1"), true));
    kit::click(kit::byKey(&page, QStringLiteral("recurring-line-remove-1"), true));
    kit::settle();
    EXPECT_EQ(page.lines().size(), 1);
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("recurring-line-remove-1"), true));
}

TEST_F(RecurringInvoicesTest, TheChecksComeInOrderAndTheBodyKeepsItsNumbers)
{
    backend.on("GET", "/g/clients/search", 200, R"({"data":[{"id":77,"company_name":"SPRL Bois","email":"b@bois.be"}]})");
    // Refusing the POST keeps the page open, so its body can still be examined at the end. The
    // text told is the one under `errors.title`, not the general "Refusé".
    backend.on("POST", "/g/recurring-invoices", 422, R"({"message":"Refusé","errors":{"title":["Titre déjà pris."]}})");
    RecurringInvoiceEditorPage page{GestionService()};
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.taxRules().size() == 2; }));
    const auto save = [&] { kit::click(shown(&page, QStringLiteral("recurring-save"))); };
    // Nothing is filled in, yet just one message shows: title, then client, then lines, each once
    // the one before is settled.
    save();
    EXPECT_EQ(snack(&page), QStringLiteral("Donnez un titre au gabarit."));
    type(&page, "recurring-title", QStringLiteral(" Entretien "));
    save();
    EXPECT_EQ(snack(&page), QStringLiteral("Choisissez le client facturé."));

    // A client with an "id" only.
    kit::click(kit::byKey(&page, QStringLiteral("recurring-client")));
    // One letter is too short to search: no request goes out and the picker says there is no
    // client.
    type(&page, "recurring-client-search", QStringLiteral("B"));
    kit::click(shown(&page, QStringLiteral("recurring-client-go")));
    ASSERT_TRUE(nothingInFlight());
    EXPECT_EQ(backend.count("GET", "/g/clients/search"), 0);
    EXPECT_TRUE(kit::byText(page.window(), QStringLiteral("Aucun client pour cette recherche.")));
    type(&page, "recurring-client-search", QStringLiteral("Bois"));
    // Unlike in the list's search box, Enter does start the search here.
    emit kit::byKey<QLineEdit>(page.window(), QStringLiteral("recurring-client-search"))->returnPressed();
    kit::click(shown(&page, QStringLiteral("recurring-client-row")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QPushButton>(&page, QStringLiteral("recurring-client"))->text() == QStringLiteral("SPRL Bois"); }));
    save();
    // The editor opened with a line, but an empty one doesn't count.
    EXPECT_EQ(snack(&page), QStringLiteral("Ajoutez au moins une ligne."));

    type(&page, "recurring-line-description-1", QStringLiteral("Visite"));
    type(&page, "recurring-line-quantity-1", QStringLiteral("2,5"));
    type(&page, "recurring-line-price-1", QStringLiteral("10"));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("recurring-line-total-1"))->text(), QStringLiteral("25,00\u00a0€"));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("recurring-total"))->text(), QStringLiteral("25,00\u00a0€"));
    // A figure that does not read is told and nothing is sent; an empty one takes its default.
    struct Typo {
        const char* field;
        const char* text;
        const char* told;
    };
    for (const Typo& typo : {Typo{"recurring-interval", "abc", "Indiquez un intervalle d’au moins 1."},
                             Typo{"recurring-interval", "0", "Indiquez un intervalle d’au moins 1."},
                             Typo{"recurring-interval", "1e3", "Indiquez un intervalle d’au moins 1."},
                             Typo{"recurring-due-days", "trente", "Indiquez un délai de paiement en jours."},
                             Typo{"recurring-due-days", "-3", "Indiquez un délai de paiement en jours."},
                             Typo{"recurring-line-quantity-1", "2,5x", "Ligne 1 : quantité illisible."},
                             Typo{"recurring-line-price-1", "1e2", "Ligne 1 : prix illisible."}}) {
        SCOPED_TRACE(typo.text);
        // The good text is put back after each try, so a single field is wrong at a time and its
        // own message can be told from the others.
        const QString kept = kit::byKey<QLineEdit>(&page, QString::fromLatin1(typo.field))->text();
        type(&page, typo.field, QString::fromUtf8(typo.text));
        save();
        EXPECT_EQ(snack(&page), QString::fromUtf8(typo.told));
        EXPECT_EQ(kit::byKey<QLineEdit>(&page, QString::fromLatin1(typo.field))->text(), QString::fromUtf8(typo.text));
        EXPECT_EQ(backend.count("POST", "/g/recurring-invoices"), 0);
        type(&page, typo.field, kept);
    }
    kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-interval"))->clear();
    kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-due-days"))->clear();
    save();
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == QStringLiteral("Titre déjà pris."); }));
    EXPECT_TRUE(kit::waitUntil([&] { return !page.isSaving(); }));
    // Compared byte for byte, so the order of keys and the form of numbers count: "2,5" goes as
    // 2.5 and "10" as 10.0. The client has an `id` of 77 and no uuid, so `client_uuid` carries
    // that number as text. Both dates are the fixture's day.
    EXPECT_EQ(backend.requests("POST", "/g/recurring-invoices").value(0).body,
              QByteArray(R"({"title":"Entretien","client_uuid":"77","client_name":"SPRL Bois","frequency":"monthly","interval_count":1,)"
                         R"("starts_on":"2026-03-10","next_run_on":"2026-03-10","due_days":30,"auto_issue":false,"currency":"EUR",)"
                         R"("lines":[{"line_type":"service","description":"Visite","quantity":2.5,"unit_price":10.0,"discount_rate":0}]})"));
    EXPECT_TRUE(page.isVisible());

    // 0 goes as typed; a remaining line without description is left out.
    type(&page, "recurring-interval", QStringLiteral("0"));
    kit::click(kit::byKey(&page, QStringLiteral("recurring-add-line")));
    kit::settle();
    // `body()` lets through the 0 that a save refuses above; the range is checked on saving.
    EXPECT_EQ(json::dump(page.body()["interval_count"]), "0");
    EXPECT_EQ(page.body()["lines"].size(), 1u);
}

// An edit sends back what the screen can't show or the user didn't change: the currency, the dates
// and a tax rule missing from the list. Saving is then blocked until each figure reads.
TEST_F(RecurringInvoicesTest, AnEditedTemplateKeepsItsCurrencyScheduleAndUnknownRule)
{
    backend.on("PUT", "/g/recurring-invoices/12", 200, R"({"data":{"id":12}})");
    const Json record = json::parse(kTemplate);
    TiskrelPageStack stack;
    stack.resize(1100, 900);
    // A plain page underneath, so that the save can pop the editor and leave a count of 1.
    stack.push(new QWidget);
    auto* page = new RecurringInvoiceEditorPage(GestionService(), record);
    stack.push(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->taxRules().size() == 2; }));
    EXPECT_EQ(page->title(), QStringLiteral("Modifier le gabarit"));
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("recurring-line-quantity-1"))->text(), QStringLiteral("2"));
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("recurring-line-price-1"))->text(), QStringLiteral("12,5"));
    // `t-old` isn't among the fixture's two rules, so the box shows "Aucune"; the body below still
    // carries it, and the rule isn't lost on save.
    EXPECT_EQ(kit::byKey<QComboBox>(page, QStringLiteral("recurring-line-tax-1"))->currentText(), QStringLiteral("Aucune"));
    EXPECT_TRUE(kit::byKey<QCheckBox>(page, QStringLiteral("recurring-auto-issue"))->isChecked());
    EXPECT_EQ(kit::byKey<QPushButton>(page, QStringLiteral("recurring-start"))->text(), QStringLiteral("15/01/2025"));
    const Json body = page->body();
    EXPECT_EQ(json::text(body, "currency"), QStringLiteral("USD"));
    EXPECT_EQ(json::text(body, "starts_on"), QStringLiteral("2025-01-15"));
    EXPECT_EQ(json::text(body, "next_run_on"), QStringLiteral("2026-04-15"));
    // One line comes out, since the "x" in the template's lines isn't an object.
    EXPECT_EQ(json::dump(body["lines"]),
              R"([{"line_type":"service","description":"Visite","quantity":2.0,"unit_price":12.5,"discount_rate":0,"tax_rule_uuid":"t-old"}])");
    // An empty quantity counts as 1 on screen as in the body; 1e999 does not read.
    type(page, "recurring-line-quantity-1", QString());
    kit::byKey<QLineEdit>(page, QStringLiteral("recurring-line-quantity-1"))->clear();
    // `clear()` changes the text without emitting `textEdited`, which Qt keeps for the user's own
    // edits. The signal is sent by hand so that the line takes over the empty text.
    emit kit::byKey<QLineEdit>(page, QStringLiteral("recurring-line-quantity-1"))->textEdited(QString());
    EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("recurring-line-total-1"))->text(), QStringLiteral("12,50\u00a0€"));
    EXPECT_EQ(json::dump(page->body()["lines"][0]["quantity"]), "1.0");
    // The total and `body()` fall back to 1 for what doesn't read, just as for an empty field;
    // telling the two apart is left to the save.
    type(page, "recurring-line-quantity-1", QStringLiteral("1e999"));
    EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("recurring-line-total-1"))->text(), QStringLiteral("12,50\u00a0€"));
    EXPECT_EQ(json::dump(page->body()["lines"][0]["quantity"]), "1.0");
    type(page, "recurring-line-price-1", QStringLiteral("1e999"));
    EXPECT_EQ(json::dump(page->body()["lines"][0]["unit_price"]), "0.0");

    // Saved, what does not read is told, not sent as 1 or 0.
    kit::click(shown(page, QStringLiteral("recurring-save")));
    // Quantity and price are both unreadable now, and the quantity is told first. Emptying it
    // below makes it 1, and then the price is told.
    EXPECT_EQ(snack(page), QStringLiteral("Ligne 1 : quantité illisible."));
    type(page, "recurring-line-quantity-1", QString());
    kit::byKey<QLineEdit>(page, QStringLiteral("recurring-line-quantity-1"))->clear();
    emit kit::byKey<QLineEdit>(page, QStringLiteral("recurring-line-quantity-1"))->textEdited(QString());
    kit::click(shown(page, QStringLiteral("recurring-save")));
    EXPECT_EQ(snack(page), QStringLiteral("Ligne 1 : prix illisible."));
    EXPECT_EQ(backend.count("PUT", "/g/recurring-invoices/12"), 0);
    type(page, "recurring-line-price-1", QStringLiteral("12,5"));
    kit::click(shown(page, QStringLiteral("recurring-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
    EXPECT_EQ(backend.count("PUT", "/g/recurring-invoices/12"), 1);
    EXPECT_EQ(json::dump(json::parse(backend.requests("PUT", "/g/recurring-invoices/12").value(0).body)["lines"][0]),
              R"({"line_type":"service","description":"Visite","quantity":1.0,"unit_price":12.5,"discount_rate":0,"tax_rule_uuid":"t-old"})");
}

TEST_F(RecurringInvoicesTest, MovingTheFirstOfThreeLinesDown)
{
    RecurringInvoiceEditorPage page{GestionService(), json::parse(R"({"id":1,"lines":[{"description":"1"},{"description":"2"},{"description":"3"}]})")};
    page.resize(1100, 1400);
    page.show();
    kit::settle();
    auto* list = page.findChild<CommercialReorderableLines*>();
    ASSERT_TRUE(list);
    // Positions count from 0 here and from 1 in the widget keys, so this moves the line whose
    // fields end in `-1`.
    ASSERT_TRUE(list->moveDown(0));
    kit::settle();
    QStringList order;
    for (const auto& line : page.lines())
        order.append(line->description);
    EXPECT_EQ(order, QStringList({"2", "1", "3"}));
    // Each line's fields moved with it.
    QStringList shownOrder;
    for (int position = 1; position <= 3; ++position)
        shownOrder.append(kit::byKey<QLineEdit>(&page, QStringLiteral("recurring-line-description-%1").arg(position))->text());
    EXPECT_EQ(shownOrder, QStringList({"2", "1", "3"}));
}

// Saves a picture of the list, the detail, the editor and the client picker in the light and then
// the dark theme. No picture is compared with an older one: the test checks that each file is
// written and that the named widgets pass `drawnWellOnceLaidOut`.
TEST_F(RecurringInvoicesTest, Screenshots)
{
    backend.on("GET", "/g/recurring-invoices", 200, QByteArray(R"({"data":[)") + kTemplate + R"(,
        {"id":13,"title":"Location vitrine","client_name":"Hôtel Belle Vue","status":"paused","next_run_on":"2026-05-01","subtotal_minor":12000}],
        "meta":{"total":2,"can_manage":true}})");
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/recurring");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        // Applied before the pages are built, so they are made in the theme they are pictured in.
        TiskrelTheme::apply(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        RecurringInvoicesPage list;
        list.resize(1100, 720);
        list.show();
        ASSERT_TRUE(kit::waitUntil([&] { return list.findChildren<QPushButton*>(QStringLiteral("recurring-row")).size() == 2; }));
        kit::settle(5);
        EXPECT_TRUE(list.grab().save(folder + QStringLiteral("/list-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&list, {"recurring-search", "recurring-status", "recurring-frequency"}));

        RecurringInvoiceDetailPage detail(json::parse(kTemplate), GestionService());
        detail.resize(1100, 900);
        detail.show();
        kit::settle(5);
        EXPECT_TRUE(detail.grab().save(folder + QStringLiteral("/detail-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&detail, {"recurring-summary", "recurring-generate", "recurring-menu"}));

        RecurringInvoiceEditorPage editor(GestionService(), json::parse(kTemplate));
        editor.resize(1100, 1100);
        editor.show();
        ASSERT_TRUE(kit::waitUntil([&] { return editor.taxRules().size() == 2; }));
        kit::click(kit::byKey(&editor, QStringLiteral("recurring-add-line")));
        kit::settle(5);
        EXPECT_TRUE(editor.grab().save(folder + QStringLiteral("/editor-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&editor, {"recurring-title", "recurring-client", "recurring-start", "recurring-save"}));
        kit::click(kit::byKey(&editor, QStringLiteral("recurring-client")));
        ASSERT_TRUE(shown(&editor, QStringLiteral("recurring-client-search")));
        kit::settle(5);
        EXPECT_TRUE(editor.window()->grab().save(folder + QStringLiteral("/client-picker-%1.png").arg(scheme)));
    }
    // Back to light, so that the dark theme of the last pass doesn't carry over into later tests.
    TiskrelTheme::apply(false);
}

} // namespace
