/*
 * Runs the editor page on a page stack against a scripted backend, from its opening to the value
 * it hands back. The fixture pins the clock, serves the tax rules, quote types and clients, and
 * keeps a shared result that stays empty while the page is open and is filled once it closes.
 * Rules and types arrive after the page shows, so the tests that create a quote wait for both
 * before filling it in. Saves that are refused, unanswered or still running are told apart by what
 * was sent, whether the page is still on the stack, and whether the result is filled.
 */
#include "gestion_test_support.h"

#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/save_bar.h"
#include "gestion/document_editor_page.h"
#include "gestion/widgets/commercial_reorderable_lines.h"
#include "gestion/widgets/document_line_card.h"
#include "gestion/widgets/document_totals_block.h"
#include "gestion/widgets/gestion_client_field.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// The bar is looked up from the window, not inside the page. With no bar the text is empty and
// matches none of the expected messages, so a waiting test simply goes on polling.
QString editorSnack(QWidget* any)
{
    auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
    return bar ? bar->text() : QString();
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended. Filling
// the outer optional says that the page has closed; the QVariant inside says with what, and is
// invalid when the editor was left without saving.
QCoro::Task<void> keepEditorResult(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> into)
{
    into->emplace(co_await std::move(task));
}

// One rate is a number and the other a text: "21.00" has to be read as 21 for 100,00 to become
// 121,00 below.
const char* const kRules = R"({"data":[{"id":"r6","rate":6,"code":"be-6"},{"id":"r21","rate":"21.00","code":"be-21"}]})";

// The editor pushed on a navigator, its result kept.
class DocumentEditorPageTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The dates expected below follow from this one: 30 days after 18 March 2025 is 17 April
        // 2025.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 18), QTime(10, 0)));
        // These answers must be in place before open(), because the page fetches rules and quote
        // types without being asked.
        backend.on("GET", "/g/tax-rules", 200, kRules);
        backend.on("GET", "/g/quote-types", 200, R"({"data":[{"id":4,"name":"Rénovation"}]})");
        backend.on("GET", "/g/clients/search", 200, R"({"data":[{"uuid":"u-1","display_name":"Dupont"}]})");
        stack.resize(1200, 900);
        stack.setRoot(root);
        stack.show();
    }
    // pop() has to close a page without its question: the unanswered create reaches this point
    // with an unsaved form, which maybePop() would leave on the stack, and the loop would not end.
    void TearDown() override
    {
        // A page still open closes, so that its route's awaiter ends too.
        while (stack.canPop())
            stack.pop();
        // Lets the coroutine write its result while the stack and the backend still exist. It
        // counts on the test having opened a page.
        kit::waitUntil([&] { return result->has_value(); });
        Clock::setForTesting(std::nullopt);
        BackendTest::TearDown();
    }

    // Visibility is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The tests use the returned pointer only while the page is on the stack.
    DocumentEditorPage* open(GestionNewDocument kind, std::optional<Json> document = std::nullopt)
    {
        auto* page = new DocumentEditorPage(kind, std::move(document));
        launch(root, keepEditorResult(pushPageForResult(root, page), result));
        EXPECT_TRUE(kit::waitUntil([&] { return page->isVisible(); }));
        kit::settle();
        return page;
    }
    // Setting the text starts the delayed search, so the row to click exists only after the
    // backend has answered. A failed ASSERT here leaves this helper, not the test that called it.
    void chooseClient(DocumentEditorPage* page)
    {
        kit::byKey<QLineEdit>(page, QStringLiteral("gestion-client-search"))->setText(QStringLiteral("Dup"));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("gestion-client-result"), true); }));
        kit::click(kit::byKey(page, QStringLiteral("gestion-client-result"), true));
    }
    void save(DocumentEditorPage* page)
    {
        auto* button = kit::byKey<QPushButton>(page, QStringLiteral("document-save"), true);
        ASSERT_TRUE(button);
        kit::click(button);
    }

    // Shortens the pause between typing and searching, which each chooseClient() has to sit out.
    ScopedTunable debounce{kGestionClientSearchDebounce, 20ms};
    // Keeps a message on screen long enough for the tests to read it.
    ScopedTunable snack{kSnackBarDuration, 20s};
    TiskrelPageStack stack;
    QWidget* root = new QWidget;
    // Shared with the coroutine started by open(). A test that opens a second page must empty it
    // first, or the old value would pass for the new page's.
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
};

TEST_F(DocumentEditorPageTest, TypingFollowsInPlaceAndTheCreateBodyClosesThePage)
{
    backend.on("POST", "/g/quotes", 201, R"({"data":{"id":31,"document_number":"D-31"}})");
    DocumentEditorPage* page = open(GestionNewDocument::quote);
    EXPECT_EQ(page->title(), QStringLiteral("Nouveau devis"));
    // The rule reaches the first line only when the answer arrives; typing earlier could show
    // totals without VAT.
    ASSERT_TRUE(kit::waitUntil([&] { return page->form().lines.at(0).taxRuleId == QStringLiteral("r21"); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QComboBox>(page, QStringLiteral("document-quote-type"))->count() == 1; }));
    EXPECT_EQ(kit::byKey<QPushButton>(page, QStringLiteral("document-date"))->text(), QStringLiteral("Date : 18/03/2025"));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Valable jusqu’au : 17/04/2025")));

    save(page);
    // Read at once, without waiting: this refusal comes from the form itself. The single POST
    // counted at the end confirms that nothing was sent here.
    EXPECT_EQ(editorSnack(page), QStringLiteral("Choisis un client."));
    chooseClient(page);

    auto* description = kit::byKey<QPlainTextEdit>(page, QStringLiteral("line-description"), true);
    kit::typeText(description, QStringLiteral("Pose"));
    auto* price = kit::byKey<QLineEdit>(page, QStringLiteral("line-price"), true);
    kit::typeText(price, QStringLiteral("100"));
    // The same field keeps focus and caret while the figures follow.
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("line-price"), true), price);
    // A field rebuilt or refilled on each keystroke would lose the focus or move the caret; after
    // three characters it must stand at 3.
    EXPECT_TRUE(price->hasFocus());
    EXPECT_EQ(price->cursorPosition(), 3);
    // One line of quantity 1 at 100,00 with 21 % VAT gives 121,00, in the save bar and in the
    // totals block alike; the line's own amount stays without VAT.
    EXPECT_EQ(page->saveBar()->hint()->text(), QStringLiteral("Brouillon · 121,00\u00a0€ TVAC"));
    EXPECT_EQ(kit::byKey<DocumentTotalsBlock>(page, QStringLiteral("document-totals"))->inclText(), QStringLiteral("121,00\u00a0€"));
    EXPECT_EQ(kit::byKey<QLabel>(page, QStringLiteral("line-amount"))->text(), QStringLiteral("100,00\u00a0€"));

    auto* types = kit::byKey<QComboBox>(page, QStringLiteral("document-quote-type"));
    types->setCurrentIndex(0);
    // Qt emits activated() only for a choice made by the user, so setCurrentIndex() alone would
    // not reach a handler of that signal.
    emit types->activated(0);
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    const auto sent = backend.requests("POST", "/g/quotes");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body,
              QByteArray(R"({"client_uuid":"u-1","client_snapshot":{"uuid":"u-1","display_name":"Dupont"},)"
                         R"("document_date":"2025-03-18","valid_until":"2025-04-17","quote_type_id":"4","customer_note":"",)"
                         R"("global_discount_rate":0,"global_discount_fixed_minor":0,"title":"","introduction":"",)"
                         R"("internal_note":"","conclusion":"","legal_mentions":"","sections":[],)"
                         R"("lines":[{"section_position":null,"line_type":"service","description":"Pose","quantity":1.0,)"
                         R"("unit_price_minor":10000,"discount_rate":0.0,"tax_rule_uuid":"r21","position":0}]})"));
    // The page hands back the content of "data", not the whole answer.
    EXPECT_EQ(json::dump(result->value().value<Json>()), QByteArray(R"({"id":31,"document_number":"D-31"})"));
    // Only the root is left.
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(DocumentEditorPageTest, AStaleVersionKeepsTheFormAndTheNextSaveResendsIt)
{
    backend.on("PUT", "/g/invoices/7", [this](const RecordedRequest&) {
        // The request being answered is already counted, so the first one sees 1 and gets the 409;
        // the next gets the 200.
        const bool first = backend.count("PUT", "/g/invoices/7") == 1;
        return first ? reply(409, R"({"message":"Ce document a été modifié entre-temps."})")
                     : reply(200, R"({"data":{"id":7,"current_version":4}})");
    });
    const Json stored = json::parse(R"({"id":7,"current_version":3,"client_uuid":"u-9","client_snapshot":{"display_name":"Martin"},)"
                                    R"("document_date":"2025-02-01","due_date":"2025-03-03","global_discount_fixed_minor":1250,)"
                                    R"("lines":[{"id":70,"line_type":"product","description":"Porte","quantity":"2.5",)"
                                    R"("unit_price_minor":10000,"tax_rule_uuid":"r6"}]})");
    DocumentEditorPage* page = open(GestionNewDocument::invoice, stored);
    EXPECT_EQ(page->title(), QStringLiteral("Modifier facture"));
    EXPECT_EQ(kit::byKey<QLineEdit>(page, QStringLiteral("document-global-fixed"))->text(), QStringLiteral("12,50"));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Échéance : 03/03/2025")));

    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return editorSnack(page) == QStringLiteral("Ce document a été modifié entre-temps."); }));
    // The message can show before the save has ended, and a press during a save sends nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isSaving(); }));
    EXPECT_EQ(stack.top(), page);
    EXPECT_FALSE(result->has_value());
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    const auto sent = backend.requests("PUT", "/g/invoices/7");
    ASSERT_EQ(sent.size(), 2);
    // The refusal must not touch the version held by the form: both bodies carry expected_version
    // 3, byte for byte the same.
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_TRUE(sent[0].body.startsWith(R"({"expected_version":3,"client_uuid":"u-9",)")) << sent[0].body.toStdString();
    // An invoice sends its date as due_date, where a quote uses valid_until.
    EXPECT_TRUE(sent[0].body.contains(R"("document_date":"2025-02-01","due_date":"2025-03-03")"));
    EXPECT_EQ(json::text(result->value().value<Json>(), "current_version"), QStringLiteral("4"));
}

// A create whose answer never came may have made the document, which has no
// key to find it by: the save is not offered again (it used to come back at
// once and make a second one), and a press meanwhile sends nothing.
TEST_F(DocumentEditorPageTest, ACreateWithoutAnAnswerIsNotSentASecondTime)
{
    // With the answer held back, this limit ends the request after one second, and its outcome
    // then counts as unknown.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers late;
    backend.on("POST", "/g/quotes", late.hold(reply(201, R"({"data":{"id":31,"document_number":"D-31"}})")));
    DocumentEditorPage* page = open(GestionNewDocument::quote);
    ASSERT_TRUE(kit::waitUntil([&] { return page->form().lines.at(0).taxRuleId == QStringLiteral("r21"); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QComboBox>(page, QStringLiteral("document-quote-type"))->count() == 1; }));
    chooseClient(page);
    kit::typeText(kit::byKey<QPlainTextEdit>(page, QStringLiteral("line-description"), true), QStringLiteral("Pose"));
    kit::typeText(kit::byKey<QLineEdit>(page, QStringLiteral("line-price"), true), QStringLiteral("100"));
    auto* types = kit::byKey<QComboBox>(page, QStringLiteral("document-quote-type"));
    types->setCurrentIndex(0);
    emit types->activated(0);
    auto* button = kit::byKey<QPushButton>(page, QStringLiteral("document-save"), true);
    kit::click(button);
    // The signal is emitted directly, so it reaches the page even if the button is already
    // disabled. This tests the page's own guard against a second save, not just the state of the
    // button.
    emit button->clicked();
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(page->isSaving());
    // Both conditions are needed: the button's final state is settled only once the save has
    // ended.
    ASSERT_TRUE(kit::waitUntil([&] { return editorSnack(page) == outcomeUnknownMessage() && !page->isSaving(); }));
    EXPECT_FALSE(button->isEnabled());
    emit button->clicked();
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/g/quotes"), 1);
    EXPECT_EQ(stack.top(), page);
    EXPECT_FALSE(result->has_value());
    // Let go only after the checks, so the late 201 cannot explain anything they saw.
    late.release();
}

TEST_F(DocumentEditorPageTest, LeavingAsksOnlyWhenSomethingWouldBeLost)
{
    DocumentEditorPage* untouched = open(GestionNewDocument::order);
    // An order has no due date, so the button for it is absent.
    EXPECT_FALSE(kit::byKey(untouched, QStringLiteral("document-due-date")));
    EXPECT_TRUE(stack.maybePop());
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    // Closed without saving: the result is filled, but with an invalid QVariant.
    EXPECT_FALSE(result->value().isValid());

    result->reset();
    DocumentEditorPage* page = open(GestionNewDocument::invoice, json::parse(R"({"id":8,"client_uuid":"u-9","lines":[]})"));
    // Nothing was edited, but a stored document counts as dirty from the start. maybePop() returns
    // false at once and the question appears afterwards.
    EXPECT_FALSE(stack.maybePop());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), QStringLiteral("Abandonner ce facture ?")); }));
    EXPECT_FALSE(stack.maybePop()); // one question at a time
    kit::click(kit::byKey(page->window(), QStringLiteral("confirm-cancel"), true));
    kit::settle();
    EXPECT_EQ(stack.top(), page);

    // Asking again after a cancel must work, so the guard against a second question has to be
    // lifted when the first is answered.
    EXPECT_FALSE(stack.maybePop());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("confirm-accept"), true); }));
    EXPECT_EQ(qobject_cast<QPushButton*>(kit::byKey(page->window(), QStringLiteral("confirm-accept"), true))->text(),
              QStringLiteral("Abandonner"));
    kit::click(kit::byKey(page->window(), QStringLiteral("confirm-accept"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(result->value().isValid());
    EXPECT_EQ(stack.count(), 1);
}

// While its save runs the editor is not left, and asks nothing: its answer
// must come back to it (a refusal then keeps the whole form).
TEST_F(DocumentEditorPageTest, WhileItsSaveRunsTheEditorIsNotLeft)
{
    HeldAnswers held;
    backend.on("PUT", "/g/invoices/7", held.hold(FakeResponse::json(200, R"({"data":{"id":7,"current_version":4}})")));
    const Json stored = json::parse(R"({"id":7,"current_version":3,"client_uuid":"u-9","client_snapshot":{"display_name":"Martin"},)"
                                    R"("document_date":"2025-02-01","due_date":"2025-03-03",)"
                                    R"("lines":[{"id":70,"line_type":"product","description":"Porte","quantity":"2.5",)"
                                    R"("unit_price_minor":10000,"tax_rule_uuid":"r6"}]})");
    DocumentEditorPage* page = open(GestionNewDocument::invoice, stored);
    kit::typeText(kit::byKey<QPlainTextEdit>(page, QStringLiteral("line-description"), true), QStringLiteral(" vitree"));
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // false alone proves little, since it is also the return value when the question is asked. The
    // absent confirm button, looked for after settling, shows that leaving was refused outright.
    EXPECT_FALSE(stack.maybePop());
    kit::settle();
    EXPECT_EQ(kit::byKey(page->window(), QStringLiteral("confirm-accept"), true), nullptr);
    EXPECT_EQ(stack.top(), page);
    EXPECT_FALSE(result->has_value());

    // Once answered, the page closes by itself; the earlier attempt to leave changed nothing.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(json::text(result->value().value<Json>(), "current_version"), QStringLiteral("4"));
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(DocumentEditorPageTest, MovedAndAddedLinesKeepWritingTheirOwnDraft)
{
    DocumentEditorPage* page = open(GestionNewDocument::order);
    kit::click(kit::byKey(page, QStringLiteral("document-add-subtotal"), true));
    kit::click(kit::byKey(page, QStringLiteral("document-add-line"), true));
    ASSERT_EQ(page->cards().size(), 3);
    auto* list = page->findChild<CommercialReorderableLines*>();
    // The order was free line, subtotal, new line; it becomes free line, new line, subtotal.
    ASSERT_TRUE(list->moveUp(2)); // the new free line goes before the subtotal
    ASSERT_EQ(page->form().lines.at(1).type(), QStringLiteral("service"));
    ASSERT_EQ(page->form().lines.at(2).type(), QStringLiteral("subtotal"));

    // Typing in the moved card writes the line now second.
    auto* price = kit::byKey<QLineEdit>(page->cards().at(1), QStringLiteral("line-price"));
    // A card that kept the index it was created with, 2, would now write into the subtotal.
    kit::typeText(price, QStringLiteral("40"));
    auto* first = kit::byKey<QLineEdit>(page->cards().at(0), QStringLiteral("line-price"));
    kit::typeText(first, QStringLiteral("2"));
    EXPECT_EQ(page->form().lines.at(1).price, QStringLiteral("40"));
    EXPECT_EQ(page->form().lines.at(0).price, QStringLiteral("2"));
    // The subtotal adds the lines above it, 2 + 40 = 42, even though neither has a description
    // yet.
    EXPECT_EQ(kit::byKey<QLabel>(page->cards().at(2), QStringLiteral("line-amount"))->text(), QStringLiteral("42,00\u00a0€"));

    kit::click(kit::byKey(page->cards().at(0), QStringLiteral("line-remove")));
    ASSERT_EQ(page->cards().size(), 2);
    EXPECT_EQ(page->form().lines.at(0).price, QStringLiteral("40"));
    EXPECT_EQ(kit::byKey<QLabel>(page->cards().at(1), QStringLiteral("line-amount"))->text(), QStringLiteral("40,00\u00a0€"));
}

} // namespace
