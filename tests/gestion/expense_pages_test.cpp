/*
 * Drives the expense list, detail and editor pages against a fake backend, and checks the text and
 * request rules beneath them without any page. The page tests set the fake's answers first, then
 * open a page, act on its keyed widgets and wait for a condition, because answers come through the
 * event loop. What was sent is read back from the fake's recorded requests, what was shown from
 * the widgets. The clock is pinned to 9 March 2027, on which the default period, the editor's date
 * and the expected texts depend.
 */
#include "gestion_test_support.h"

#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/widgets/error_view.h"
#include "core/widgets/gestion_status_chip.h"
#include "core/widgets/list_period.h"
#include "gestion/expenses/expense_detail_page.h"
#include "gestion/expenses/expense_editor_page.h"
#include "gestion/expenses/expense_rules.h"
#include "gestion/expenses/expenses_page.h"
#include "gestion/gestion_pages.h"
#include "gestion/purchases/purchase_invoices_page.h"
#include "support/fake_plugins.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Looks from the window down, so any widget of that window will do as a starting point. No bar
// gives an empty text, which lets a wait simply compare until the message comes.
QString expenseSnack(QWidget* any)
{
    auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
    return bar ? bar->text() : QString();
}

// Searches all top-level windows, because the detail and the editor open outside the page that
// launched them. A hidden page counts as absent, so the same call serves to wait for an opening
// and for a closing.
template <typename T>
T* shownPage(const char* key)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* page = kit::byKey<T>(top, QString::fromLatin1(key)); page && page->isVisible())
            return page;
    return nullptr;
}

// Builds one page of the list's answer. Row ids run on from page to page at 30 a page: the first
// row of page 2 is (2 - 1) * 30 + 0 + 1 = 31. The total is fixed at 40 whatever the count, so a
// test can tell the total from the rows loaded.
QByteArray expensesAnswer(int page, int last, const char* meta, int count = 30)
{
    Json answer = Json::object();
    answer["data"] = Json::array();
    for (int i = 0; i < count; ++i)
        answer["data"].push_back(Json{{"id", (page - 1) * 30 + i + 1}, {"label", "Loyer " + std::to_string(i)}, {"amount_minor", 50000},
                                      {"expense_date", "2027-02-01"}, {"payment_status", "pending"}});
    // A null meta leaves the key out altogether, and last is then unused. Otherwise last_page and
    // total overwrite whatever the given text holds for them.
    if (meta) {
        answer["meta"] = Json::parse(meta);
        answer["meta"]["last_page"] = last;
        answer["meta"]["total"] = 40;
    }
    return QByteArray::fromStdString(answer.dump());
}

// Pins the clock and closes leftover windows around each page test. Answers have to be set on the
// backend before a page is opened, as the list loads on showing.
class ExpensePagesTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        Clock::setForTesting(QDateTime(QDate(2027, 3, 9), QTime(10, 0)));
    }
    void TearDown() override
    {
        // Windows are closed and the event loop is run before the base class tears down, because
        // closing a page can itself set off work, such as the list's reload after a changed
        // detail.
        Clock::setForTesting(std::nullopt);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::settle(5);
        BackendTest::TearDown();
    }

    // Requests come in the order they were sent, so lists()[0] is the first load and the size
    // counts the loads so far. It has to be called again after each step to see new ones.
    QList<RecordedRequest> lists() const { return backend.requests("GET", "/g/expenses"); }

    // Returns the list page once its first load is over. The check inside is an EXPECT because an
    // ASSERT can't be used in a function that returns a value; a failed load therefore still hands
    // back a page.
    std::unique_ptr<ExpensesPage> openList(bool create = false)
    {
        auto page = std::make_unique<ExpensesPage>(create);
        page->resize(1100, 800);
        page->show();
        // Both halves are needed: a page that has not asked yet may not be loading either, and
        // would pass for a loaded one.
        EXPECT_TRUE(kit::waitUntil([&] { return !lists().isEmpty() && !page->list()->isLoading(); }));
        kit::settle(5);
        return page;
    }

    // Keeps a message up for 20 seconds, so that a slow run can't miss it between two looks.
    ScopedTunable snack{kSnackBarDuration, 20s};
    FakePlugins plugins;
};

// ---- texts

TEST(ExpenseTexts, CategoryColoursChipsAndRows)
{
    // A colour is read with or without the leading #, in either case, and is made opaque: #FF8800
    // gives 0xFF FF8800. Of eight digits the last six count, so 12345678 gives 345678. Unreadable
    // or absent colours, and an absent category, fall back to the same grey.
    const struct {
        const char* expense;
        QRgb colour;
    } colours[] = {
        {R"({"category": {"color": "#FF8800"}})", 0xFFFF8800},
        {R"({"category": {"color": "zz"}})", 0xFF6B7280},
        {R"({})", 0xFF6B7280},
        {R"({"category": {}})", 0xFF6B7280},
        {R"({"category": {"color": "12345678"}})", 0xFF345678},
        {R"({"category": {"color": "#0a0B0c"}})", 0xFF0A0B0C},
    };
    for (const auto& item : colours)
        EXPECT_EQ(expense::categoryColor(Json::parse(item.expense)).rgba(), item.colour) << item.expense;

    // Overdue wins over the payment status, and it does so by borrowing the status "returned",
    // whose tone is negative. Only a JSON true counts: the string "true" leaves the expense
    // "paid".
    EXPECT_EQ(expense::chipStatus(Json::parse(R"({"overdue": true, "payment_status": "paid"})")), "returned");
    EXPECT_EQ(gestionStatusTone(expense::chipStatus(Json::parse(R"({"overdue": true})"))), GestionStatusTone::negative);
    EXPECT_EQ(expense::chipStatus(Json::parse(R"({"overdue": "true", "payment_status": "paid"})")), "paid");
    EXPECT_EQ(expense::chipStatus(Json::object()), "");
    // An expense with neither status nor label makes a chip with no text, not one with a
    // placeholder.
    EXPECT_EQ(GestionStatusChip(expense::chipStatus(Json::object()), expense::chipLabel(Json::object())).text(), "");

    // The word is the same for one and for many.
    EXPECT_EQ(expense::countLabel(1), "1 frais");
    EXPECT_EQ(expense::countLabel(40), "40 frais");
    // A locked expense carries the padlock before its label, and one without a label is listed as
    // "Frais".
    EXPECT_EQ(expense::listTitle(Json::parse(R"({"locked": true, "label": "Loyer"})")), "🔒 Loyer");
    EXPECT_EQ(expense::listTitle(Json::object()), "Frais");
    // The parts are joined by a middle dot. A blank supplier is dropped with its separator, while
    // a missing date keeps its place as a dash.
    EXPECT_EQ(expense::listSubtitle(Json::parse(R"({"category": {"name": "Énergie"}, "supplier_name": " ", "expense_date": "2027-02-01"})")),
              "Énergie · 01/02/2027");
    EXPECT_EQ(expense::listSubtitle(Json::parse(R"({"supplier_name": "Engie"})")), "Engie · —");
}

// Where several fields are wrong, one message is given and the label's comes first: the first row
// has a blank label and no amount, and is told about the label.
TEST(ExpenseTexts, TheLabelIsCheckedBeforeTheAmount)
{
    // A null refusal means the draft must be accepted. Zero, negative and empty amounts share one
    // message, unreadable ones get another. "0,004" is told about its decimals, not about being
    // too small. Exponents, "inf" and a dot for thousands are refused, while a comma or a dot for
    // decimals and outer spaces are accepted. Tax follows the same number rules, except that zero
    // and an empty field are allowed.
    const struct {
        const char* label;
        const char* amount;
        const char* refusal;
        const char* tax = "0";
    } cases[] = {
        {"   ", "", "Donnez un libellé au frais."},
        {"", "12,5", "Donnez un libellé au frais."},
        {"Taxi", "0", "Indiquez un montant supérieur à zéro."},
        {"Taxi", "-3", "Indiquez un montant supérieur à zéro."},
        {"Taxi", "-5", "Indiquez un montant supérieur à zéro."},
        {"Taxi", "", "Indiquez un montant supérieur à zéro."},
        {"Taxi", "abc", "Montant TVAC : nombre attendu."},
        {"Taxi", "inf", "Montant TVAC : nombre attendu."},
        {"Taxi", "1e3", "Montant TVAC : nombre attendu."},
        {"Taxi", "1.234,5", "Montant TVAC : nombre attendu."},
        {"Taxi", "0,004", "Montant TVAC : au plus 2 décimales."},
        {"Taxi", "12345678901234567890", "Montant TVAC : nombre attendu."},
        {"Taxi", " 12,5 ", nullptr},
        {"Taxi", "0.01", nullptr},
        // The tax typed with a letter O used to be sent as 0.
        {"Taxi", "121", "dont TVA : nombre attendu.", "21,O0"},
        {"Taxi", "121", "dont TVA : nombre attendu.", "abc"},
        {"Taxi", "121", "dont TVA : nombre attendu.", "1e3"},
        {"Taxi", "121", "dont TVA : nombre positif attendu.", "-5"},
        {"Taxi", "121", "dont TVA : nombre attendu.", "1.234,5"},
        {"Taxi", "121", "dont TVA : au plus 2 décimales.", "0,004"},
        {"Taxi", "121", "dont TVA : nombre attendu.", "12345678901234567890"},
        {"Taxi", "121", nullptr, "21,00"},
        {"Taxi", "121", nullptr, ""},
        // More digits than the body's number carries back: refused, never sent rounded.
        {"Taxi", "1234567890123456,78", "Montant TVAC : nombre attendu."},
        {"Taxi", "121", "dont TVA : nombre attendu.", "1234567890123456,78"},
    };
    for (const auto& item : cases) {
        expense::Draft draft;
        draft.label = QString::fromUtf8(item.label);
        draft.amount = QString::fromUtf8(item.amount);
        draft.tax = QString::fromUtf8(item.tax);
        const std::optional<QString> refused = expense::refusal(draft);
        // The label and the amount are printed on a mismatch, since the failing line is the same
        // for all rows.
        if (item.refusal)
            EXPECT_EQ(refused.value_or(QString()), QString::fromUtf8(item.refusal)) << item.label << "|" << item.amount;
        else
            EXPECT_FALSE(refused) << item.amount;
    }
}

// The bodies are compared as whole strings, so a key that moves, appears or goes missing fails the
// test, not just a wrong value.
TEST(ExpenseTexts, TheBodyKeepsItsKeysInOrderAndItsAmountsInEuros)
{
    expense::Draft draft;
    draft.label = QStringLiteral("  Loyer mars ");
    draft.expenseDate = QDate(2027, 3, 9);
    draft.amount = QStringLiteral("12");
    draft.tax = QStringLiteral("0");
    // Supplier and notes hold only white space here. They are trimmed to nothing and their keys
    // are left out, as are those of the category, reference and due date that were never set.
    draft.supplier = QStringLiteral("   ");
    draft.notes = QStringLiteral("\n");
    // The amount typed as "12" goes as 12.0, a decimal number of euros and not 1200 cents.
    // Currency, status and recurrence come out although the draft never set them.
    EXPECT_EQ(json::dump(expense::body(draft)),
              R"({"label":"Loyer mars","expense_date":"2027-03-09","amount":12.0,"tax":0.0,"currency":"EUR","payment_status":"pending","recurrence":"none"})");

    // With each optional field filled, its key takes its own place between the others instead of
    // being added at the end. The category id stays the string it was in the draft.
    draft.categoryId = QStringLiteral("4");
    draft.supplier = QStringLiteral(" Engie ");
    draft.reference = QStringLiteral(" F-1 ");
    draft.dueDate = QDate(2027, 4, 1);
    draft.amount = QStringLiteral("12,5");
    draft.tax = QStringLiteral("2,17");
    draft.paymentStatus = QStringLiteral("paid");
    draft.recurrence = QStringLiteral("monthly");
    draft.notes = QStringLiteral(" Bail ");
    EXPECT_EQ(json::dump(expense::body(draft)),
              R"({"label":"Loyer mars","expense_category_id":"4","supplier_name":"Engie","reference":"F-1","expense_date":"2027-03-09",)"
              R"("due_date":"2027-04-01","amount":12.5,"tax":2.17,"currency":"EUR","payment_status":"paid","recurrence":"monthly","notes":"Bail"})");

    // Each amount goes as the decimal typed, a half cent and thousands included.
    const std::pair<const char*, const char*> exact[] = {{"0,3", "0.3"}, {"4,51", "4.51"}, {"1 234,56", "1234.56"}, {"9 999 999 999,99", "9999999999.99"}};
    // The number's own text is compared, not its value within a tolerance: a sum that drifted to
    // 0.30000000000000004 would fail here. A blank between thousands is taken, unlike the dot that
    // the refusal rules turn down.
    for (const auto& [typed, sent] : exact) {
        draft.amount = QString::fromUtf8(typed);
        draft.tax = QString::fromUtf8(typed);
        const Json body = expense::body(draft);
        EXPECT_EQ(body["amount"].dump(), sent) << typed;
        EXPECT_EQ(body["tax"].dump(), sent) << typed;
    }

    // A tax left empty or blank is sent as 0.0, the same as a typed zero, and its key stays in the
    // body.
    for (const char* tax : {"", "0", "  "}) {
        draft.tax = QString::fromUtf8(tax);
        EXPECT_EQ(json::dump(expense::body(draft)["tax"]), "0.0") << tax;
    }
}

// ---- list

TEST_F(ExpensePagesTest, TheDefaultPeriodIsThisYearAndAllSendsNoDates)
{
    backend.on("GET", "/g/expenses", 200, expensesAnswer(1, 1, R"({"can_manage": false})", 1));
    auto page = openList();
    // The whole calendar year of the pinned clock, not the year up to today.
    EXPECT_EQ(lists()[0].query, "from=2027-01-01&to=2027-12-31&page=1&per_page=30");
    // From here the period, the search text and the status are changed without a request going
    // out.
    auto* period = page->findChild<QComboBox*>(QStringLiteral("period-dropdown-field"));
    // The index is looked up in listPeriod::values(), so the test relies on the box listing the
    // periods in that order.
    period->setCurrentIndex(int(listPeriod::values().indexOf(ListPeriod::all)));
    kit::typeText(kit::byKey(page.get(), "expenses-search"), QStringLiteral("  loyer "));
    kit::byKey<QComboBox>(page.get(), "expenses-status")->setCurrentIndex(3);
    kit::settle(3);
    // Still the first load alone: the filters take effect with the apply button.
    EXPECT_EQ(lists().size(), 1);
    kit::click(kit::byKey(page.get(), "expenses-apply", true));
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2; }));
    // The search text is trimmed, the dates are gone and paging starts at 1 again.
    EXPECT_EQ(lists()[1].query, "q=loyer&status=overdue&page=1&per_page=30");
    EXPECT_EQ(page->listIdentity(), "expenses-1");
}

TEST_F(ExpensePagesTest, EveryPageUpdatesTheFlagCategoriesAndTotals)
{
    // One answer for each load, in order: page 1 of 2, page 2 reached by scrolling, then the
    // reload after apply. The second has other totals and no categories, the third no meta, so
    // each load shows which values are replaced and which are kept.
    backend.onSequence("GET", "/g/expenses",
                       {FakeResponse::json(200, expensesAnswer(1, 2, R"({"can_manage": true, "categories": [{"id": 4, "name": "Énergie"}, "x"],
                                                                         "totals": {"period_minor": 120000}})")),
                        FakeResponse::json(200, expensesAnswer(2, 2, R"({"can_manage": true, "categories": [], "totals": {"period_minor": 5}})", 10)),
                        FakeResponse::json(200, expensesAnswer(1, 1, nullptr, 2))});
    auto page = openList();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "expenses-new", true) != nullptr; }));
    EXPECT_TRUE(page->canManage());
    // The answer lists two categories, but "x" is not an object and is dropped.
    ASSERT_EQ(page->categories().size(), 1);
    auto* categories = kit::byKey<QComboBox>(page.get(), "expenses-category");
    // The entry for no particular category plus the one received. Its id came as the number 4 and
    // is kept as text.
    EXPECT_EQ(categories->count(), 2);
    EXPECT_EQ(categories->itemText(1), "Énergie");
    EXPECT_EQ(categories->itemData(1).toString(), "4");
    // Only "period_minor": four tiles, the others at zero.
    for (const char* text : {"Frais de la période", "1\u202f200,00\u00a0€", "Restant à payer", "En retard", "Coût HTVA", "0,00\u00a0€", "40 frais"})
        EXPECT_NE(kit::byText(page.get(), QString::fromUtf8(text)), nullptr) << text;

    auto* bar = page->list()->view()->verticalScrollBar();
    // The scroll is repeated at each look, because the bar's maximum can still grow while the rows
    // are being laid out. A single jump could stop short of the end and never ask for page 2.
    ASSERT_TRUE(kit::waitUntil([&] {
        bar->setValue(bar->maximum());
        return lists().size() == 2 && page->totals().value("period_minor", 0) == 5;
    }));
    // Page 2 came with an empty category list, and the choice from page 1 stays.
    EXPECT_EQ(page->categories().size(), 1);

    // No "meta": the totals and the flag go, the categories stay.
    kit::click(kit::byKey(page.get(), "expenses-apply", true));
    // The flag has to be waited for as well as the request: a request is recorded before its
    // answer has been applied to the page.
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 3 && !page->canManage(); }));
    EXPECT_TRUE(page->totals().empty());
    EXPECT_EQ(page->categories().size(), 1);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "expenses-totals", true) == nullptr; }));
    EXPECT_EQ(kit::byKey(page.get(), "expenses-new", true), nullptr);
}

TEST_F(ExpensePagesTest, AnOverdueRowShowsItsLabelInTheErrorTone)
{
    // The row is pending and overdue at once. The chip takes its words from status_label and its
    // tone from the overdue flag.
    backend.on("GET", "/g/expenses", 200,
               R"({"data": [{"id": 1, "label": "Assurance", "overdue": true, "payment_status": "pending", "status_label": "En retard",
                             "amount_minor": 9900, "category": {"name": "Assurances", "color": "#FF8800"}, "locked": true}],
                   "meta": {"total": 1}})");
    auto page = openList();
    auto* chip = kit::byKey<GestionStatusChip>(page.get(), "expense-row-chip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "En retard");
    EXPECT_EQ(chip->tone(), GestionStatusTone::negative);
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "expense-row-title")->text(), "🔒 Assurance");
    // Neither supplier nor date was sent, so only the category and the dash for the date are left.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "expense-row-meta")->text(), "Assurances · —");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "expense-row-amount")->text(), "99,00\u00a0€");
    EXPECT_NE(kit::byText(page.get(), "1 frais"), nullptr);
}

// Runs two rounds on one list page: the first opens the detail and closes it untouched, the second
// pays the expense before closing.
TEST_F(ExpensePagesTest, TheDetailReloadsTheListOnlyWhenSomethingChanged)
{
    backend.on("GET", "/g/expenses", 200,
               R"({"data": [{"id": 5, "label": "Loyer", "payment_status": "pending", "amount_minor": 80000}], "meta": {"total": 1}})");
    backend.on("POST", "/g/expenses/5/pay", 200, R"({"data": {"id": 5, "label": "Loyer", "payment_status": "paid", "payment_date": "2027-03-09",
                                                              "amount_minor": 80000}})");
    auto page = openList();
    for (const bool pay : {false, true}) {
        SCOPED_TRACE(pay);
        // Taken anew in each round, so that the check at the end counts this round's loads alone:
        // 1 stays 1 without paying, and 1 becomes 2 after it.
        const int loads = int(lists().size());
        kit::click(kit::byKey(page.get(), "expense-row", true));
        ExpenseDetailPage* detail = nullptr;
        // The page found is kept from inside the wait, which saves a second search once it is
        // there.
        ASSERT_TRUE(kit::waitUntil([&] { return (detail = shownPage<ExpenseDetailPage>("expense-detail-page")) != nullptr; }));
        kit::settle(5);
        if (pay) {
            kit::click(kit::byKey(detail->window(), "expense-pay", true));
            QWidget* accept = nullptr;
            // The confirmation is looked for in the window, not inside the page. Nothing is posted
            // until it is accepted.
            ASSERT_TRUE(kit::waitUntil([&] { return (accept = kit::byKey(detail->window(), "confirm-accept", true)) != nullptr; }));
            EXPECT_NE(kit::byText(detail->window(), "Le frais « Loyer » sera réglé à la date du jour."), nullptr);
            kit::click(accept);
            ASSERT_TRUE(kit::waitUntil([&] { return detail->hasChanged(); }));
            // The answer says "paid", and the pay button goes with the old state. The date checked
            // next also comes from that answer.
            ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(detail->window(), "expense-pay", true) == nullptr; }));
            EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(detail, "09/03/2027") != nullptr; }));
        }
        // Its window closed: the route is left without an answer of its own.
        detail->window()->close();
        // Searched for again by key instead of asked of the old pointer, which is not used once
        // its window has been closed.
        ASSERT_TRUE(kit::waitUntil([] { return shownPage<ExpenseDetailPage>("expense-detail-page") == nullptr; }));
        if (pay)
            EXPECT_TRUE(kit::waitUntil([&] { return lists().size() > loads; }));
        // A reload, when one goes, starts as the window closes: once nothing is on its way, none is left to come.
        kit::settle();
        ASSERT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
        kit::settle();
        // An exact count, so a needless reload fails in the first round and a doubled one in the
        // second.
        EXPECT_EQ(lists().size(), loads + (pay ? 1 : 0));
    }
}

TEST_F(ExpensePagesTest, BothActionsWaitWhileOneRunsAndAFailureKeepsTheExpense)
{
    // The refusal is held at the fake while the busy page is looked at.
    HeldAnswers refusal;
    backend.on("POST", "/g/expenses/5/lock", refusal.hold(FakeResponse::json(422, R"({"message": "Déjà transmis."})")));
    // Already paid but still lockable, so the lock button is there and the pay button is not.
    const Json shown = Json::parse(R"({"id": 5, "label": "Loyer", "can_lock": true, "payment_status": "paid", "payment_date": "2027-03-01",
                                       "notes": "Bail 3-6-9"})");
    auto page = std::make_unique<ExpenseDetailPage>(shown, GestionService());
    page->resize(1000, 800);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "expense-lock", true) != nullptr; }));
    // Paid without a method: the date alone; no recurrence: "—".
    for (const char* text : {"Payé le", "01/03/2027", "—", "Bail 3-6-9", "Note"})
        EXPECT_NE(kit::byText(page.get(), QString::fromUtf8(text)), nullptr) << text;
    EXPECT_EQ(kit::byKey(page.get(), "expense-pay", true), nullptr);
    kit::click(kit::byKey(page.get(), "expense-lock", true));
    QWidget* accept = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (accept = kit::byKey(page->window(), "confirm-accept", true)) != nullptr; }));
    kit::click(accept);
    // The answer is still held, so the page stays busy for as long as the checks take.
    ASSERT_TRUE(kit::waitUntil([&] { return page->isBusy(); }));
    // The button is fetched anew at each look, so the check holds even if the page has rebuilt it
    // meanwhile.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* lock = kit::byKey<QWidget>(page.get(), "expense-lock", true);
        return lock && !lock->isEnabled();
    }));
    refusal.release();
    // The server's own message is shown as it came.
    ASSERT_TRUE(kit::waitUntil([&] { return expenseSnack(page.get()) == u"Déjà transmis."; }));
    // Only when the page is idle and the button enabled again can the user try once more.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* lock = kit::byKey<QWidget>(page.get(), "expense-lock", true);
        return !page->isBusy() && lock && lock->isEnabled();
    }));
    // A refused action must not count as a change, or closing the page would reload the list for
    // nothing.
    EXPECT_FALSE(page->hasChanged());
    EXPECT_EQ(page->expense(), shown);
}

// ---- editor

// A paid expense names its method by its French label, a free text as it came.
TEST_F(ExpensePagesTest, ThePaidLineNamesTheMethodInFrench)
{
    // The two known codes are turned into labels; the third is no code and passes through
    // untouched. Date and method share one line, joined by a middle dot.
    for (const auto& [method, line] : {std::pair{"bank_transfer", "01/03/2027 · Virement"}, std::pair{"card", "01/03/2027 · Carte"},
                                       std::pair{"Domiciliation", "01/03/2027 · Domiciliation"}}) {
        Json expense = Json::parse(R"({"id": 5, "label": "Loyer", "payment_status": "paid", "payment_date": "2027-03-01"})");
        expense["payment_method"] = method;
        ExpenseDetailPage page(expense, GestionService());
        page.resize(1000, 800);
        page.show();
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QString::fromUtf8(line)) != nullptr; })) << method;
    }
}

TEST_F(ExpensePagesTest, TheEditorSavesOnceAndCloses)
{
    backend.on("GET", "/g/expense-categories", 200, R"({"data": [{"id": 4, "name": "Énergie"}]})");
    // The answer takes 300 ms, which leaves the first save running when the second is asked for
    // below.
    backend.on("POST", "/g/expenses", [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::json(201, R"({"data": {"id": 99}})");
        response.delayMs = 300;
        return response;
    });
    // An empty list of categories makes the editor fetch them itself.
    auto page = std::make_unique<ExpenseEditorPage>(GestionService(), QList<Json>{});
    page->show();
    // The choice must be filled before its second entry can be picked further down.
    ASSERT_TRUE(kit::waitUntil([&] { return page->categories().size() == 1; }));
    auto* category = kit::byKey<QComboBox>(page.get(), "expense-field-category");
    EXPECT_EQ(category->itemText(0), "Sans catégorie");
    EXPECT_EQ(category->itemText(1), "Énergie");
    // A new expense starts with today's date from the pinned clock, no due date and a tax of zero.
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), "expense-field-date")->text(), "09/03/2027");
    EXPECT_EQ(kit::byKey<QPushButton>(page.get(), "expense-field-due-date")->text(), "Aucune");
    EXPECT_EQ(kit::byKey<QLineEdit>(page.get(), "expense-field-tax")->text(), "0");

    // Nothing has been typed yet, so this save is refused on the spot. The single POST counted at
    // the end shows that it sent nothing.
    page->save();
    ASSERT_TRUE(kit::waitUntil([&] { return expenseSnack(page.get()) == u"Donnez un libellé au frais."; }));
    kit::byKey<QLineEdit>(page.get(), "expense-field-label")->setText(QStringLiteral("Électricité"));
    kit::byKey<QLineEdit>(page.get(), "expense-field-amount")->setText(QStringLiteral("12,5"));
    category->setCurrentIndex(1);
    // Two saves in a row stand for a double click: the second finds the first still running and
    // must not send another expense.
    page->save();
    page->save();
    EXPECT_TRUE(page->isSaving());
    // Alone in its window: closing the route closes the window.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isVisible(); }));
    ASSERT_EQ(backend.count("POST", "/g/expenses"), 1);
    // The body holds what was typed and picked together with the untouched defaults, the date and
    // the zero tax among them.
    EXPECT_EQ(backend.requests("POST", "/g/expenses").last().body,
              R"({"label":"Électricité","expense_category_id":"4","expense_date":"2027-03-09","amount":12.5,"tax":0.0,"currency":"EUR",)"
              R"("payment_status":"pending","recurrence":"none"})");
}

TEST_F(ExpensePagesTest, FailedCategoriesLeaveNoneAndAFailedSaveCanBeSentAgain)
{
    backend.on("GET", "/g/expense-categories", 500, R"({"message": "Panne."})");
    // The answer has a general message and one for the field; the snack bar is expected to show
    // the field's.
    backend.on("POST", "/g/expenses", 422, R"({"message": "Montant refusé.", "errors": {"amount": ["Le montant est trop élevé."]}})");
    auto page = std::make_unique<ExpenseEditorPage>(GestionService(), QList<Json>{});
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/expense-categories") == 1; }));
    kit::settle(5);
    // Only the entry for no category is left, so the expense can still be saved without one.
    EXPECT_EQ(kit::byKey<QComboBox>(page.get(), "expense-field-category")->count(), 1);
    // The failure is told, not silent.
    ASSERT_TRUE(kit::waitUntil([&] { return page->categoriesNotice()->isVisible(); }));
    // The reason the server gave follows the editor's own words.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "expense-categories-message")->text(),
              QStringLiteral("Les catégories n’ont pas pu être chargées : Panne."));
    kit::byKey<QLineEdit>(page.get(), "expense-field-label")->setText(QStringLiteral("Taxi"));
    kit::byKey<QLineEdit>(page.get(), "expense-field-amount")->setText(QStringLiteral("12"));
    // The count must equal the attempt, which shows both that the first failure freed the editor
    // to send again and that each save sent one request.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        page->save();
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/expenses") == attempt && !page->isSaving(); }));
        ASSERT_TRUE(kit::waitUntil([&] { return expenseSnack(page.get()) == u"Le montant est trop élevé."; }));
    }
    // The failed saves have left the form as it was typed. The same is checked after the retry,
    // since filling the choice must not reset the other fields.
    EXPECT_EQ(kit::byKey<QLineEdit>(page.get(), "expense-field-label")->text(), "Taxi");

    // "Réessayer" asks again; what comes fills the choice and the notice goes.
    backend.on("GET", "/g/expense-categories", 200, R"({"data": [{"id": 4, "name": "Énergie"}]})");
    kit::click(kit::byKey<QPushButton>(page.get(), "expense-categories-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->categories().size() == 1 && !page->categoriesNotice()->isVisible(); }));
    EXPECT_EQ(kit::byKey<QComboBox>(page.get(), "expense-field-category")->itemText(1), "Énergie");
    EXPECT_EQ(kit::byKey<QLineEdit>(page.get(), "expense-field-label")->text(), "Taxi");

    // Categories given: none asked.
    auto given = std::make_unique<ExpenseEditorPage>(GestionService(), QList<Json>{Json{{"id", 1}, {"name", "Loyer"}}});
    // This editor was handed its categories. The count of 2 below is the failed request and the
    // retry of the first editor, with none added.
    given->show();
    kit::settle(5);
    EXPECT_EQ(backend.count("GET", "/g/expense-categories"), 2);
}

TEST_F(ExpensePagesTest, TheRegistryOpensBothListsAndTheCreateFlagOpensTheEditorOnce)
{
    backend.on("GET", "/g/expenses", 200, expensesAnswer(1, 1, R"({"can_manage": false})", 1));
    backend.on("GET", "/g/expense-categories", 200, R"({"data": []})");
    backend.on("GET", "/g/purchase-invoices", 200, R"({"data": []})");
    // The registry is shared by the whole process, so what was there before is noted, and only
    // what this test added is taken out at the end.
    const QStringList before = PageRegistry::pageClasses();
    const bool dialogsBefore = PageRegistry::hasDialog(QStringLiteral("StoreUsersDialog"));
    registerGestionPages();
    std::unique_ptr<QWidget> invoices(PageRegistry::createPage(QStringLiteral("PurchaseInvoicesPage")));
    EXPECT_NE(qobject_cast<PurchaseInvoicesPage*>(invoices.get()), nullptr);
    // The create flag travels as a page argument, and showing the page is enough to bring up the
    // editor.
    std::unique_ptr<QWidget> created(PageRegistry::createPage(QStringLiteral("ExpensesPage"), {{PageArg::create, true}}));
    auto* page = qobject_cast<ExpensesPage*>(created.get());
    ASSERT_NE(page, nullptr);
    page->show();
    ASSERT_TRUE(kit::waitUntil([] { return shownPage<ExpenseEditorPage>("expense-editor-page") != nullptr; }));
    // Gives a second editor the time to appear, as the count would otherwise be taken too early to
    // notice it.
    kit::settle(10);
    int editors = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && kit::byKey(top, "expense-editor-page"))
            ++editors;
    EXPECT_EQ(editors, 1);
    // The answer set for the list denies managing, and the flag opens the editor all the same.
    EXPECT_FALSE(page->canManage());
    for (const QString& name : PageRegistry::pageClasses())
        if (!before.contains(name))
            PageRegistry::unregisterPage(name);
    // One dialog's earlier presence stands for both: either the two were registered before this
    // test and stay, or both are removed.
    if (!dialogsBefore)
        for (const char* name : {"StoreUsersDialog", "StoreClosuresDialog"})
            PageRegistry::unregisterDialog(QString::fromLatin1(name));
}

} // namespace
