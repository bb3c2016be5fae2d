/*
 * Exercises the list and detail pages shared by orders, credit notes, delivery notes, tickets and
 * proformas. Plain tests feed JSON to static helpers and compare texts, action labels and status
 * transitions. Fixture tests show a page against a fake backend, wait for a visible state, act
 * through widgets or page methods, then count the recorded requests. Answers held at the backend
 * fix the moment a reply lands, which makes busy states, overtaken loads and missing replies
 * repeatable. Loads and actions finish asynchronously, so a wait has to come before the checks
 * that depend on them.
 */
#include "gestion_test_support.h"

#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/date_range_picker.h"
#include "gestion/gestion_document_detail_page.h"
#include "gestion/gestion_documents_page.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

using namespace gestion_test;
using namespace std::chrono_literals;

// Searches from the window rather than the widget passed in, so any widget of the page will do.
// With no bar found the result is an empty string, which lets callers poll it inside waitUntil.
QString documentsSnack(QWidget* any)
{
    auto* bar = kit::byKey<TiskrelSnackBar>(any->window(), QStringLiteral("tiskrel-snack-bar"));
    return bar ? bar->text() : QString();
}

// Keeps the order in which actionsFor returns its entries, so comparing the lists checks the order
// of the buttons as well as their presence.
QStringList labelsOf(GestionDocumentKind kind, const char* response)
{
    QStringList labels;
    for (const DocumentDetailActionEntry& entry : GestionDocumentDetailPage::actionsFor(kind, json::parse(response)))
        labels.append(entry.label);
    return labels;
}

// ---- the list page

TEST(GestionDocumentsPageTexts, CountsTitlesAndSubtitles)
{
    using K = GestionDocumentKind;
    // Tickets are counted as ventes, "bon de livraison" takes its plural on the first word, and
    // "pro forma" takes none.
    const std::tuple<K, qint64, const char*> counts[] = {{K::orders, 1, "1 commande"},         {K::orders, 12, "12 commandes"},
                                                         {K::deliveryNotes, 1, "1 bon de livraison"}, {K::deliveryNotes, 3, "3 bons de livraison"},
                                                         {K::tickets, 2, "2 ventes"},          {K::proformas, 2, "2 pro forma"}};
    for (const auto& [kind, total, text] : counts)
        EXPECT_EQ(GestionDocumentsPage::countLabel(kind, total), QString::fromUtf8(text));

    EXPECT_EQ(GestionDocumentsPage::cardTitle(K::creditNotes, json::parse(R"({"document_number":null})")), QStringLiteral("avoir brouillon"));
    // The shop's reference wins over order_number when metadata holds both.
    EXPECT_EQ(GestionDocumentsPage::cardTitle(K::orders, json::parse(R"({"metadata":{"shop_order_reference":"WEB-7","order_number":"9"}})")),
              QStringLiteral("WEB-7"));
    // A numeric document_number is turned into text, and metadata that is a string instead of an
    // object is tolerated.
    EXPECT_EQ(GestionDocumentsPage::cardTitle(K::orders, json::parse(R"({"document_number":12,"metadata":"x"})")), QStringLiteral("12"));
    // A null name gives the fallback client text, and a missing date leaves a dash in its place.
    EXPECT_EQ(GestionDocumentsPage::cardSubtitle(json::parse(R"({"client_snapshot":{"display_name":null},"metadata":{}})")),
              QStringLiteral("Client non renseigné · —"));
    EXPECT_EQ(GestionDocumentsPage::cardSubtitle(json::parse(
                  R"({"document_date":"2024-03-05","metadata":{"customer_name":"Anne","for_date":"2024-03-07","shop_name":"Gare"}})")),
              QStringLiteral("Anne · 05/03/2024 · Pour le 07/03/2024 · Gare"));
    // Tickets have no editor for a new document, hence the empty optional; the list test below
    // finds no "new" button for them either.
    EXPECT_FALSE(GestionDocumentsPage::_newType(K::tickets).has_value());
    EXPECT_EQ(GestionDocumentsPage::_newType(K::creditNotes), GestionNewDocument::creditNote);
}

class GestionDocumentsPageTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    // Snack bars stay up for 20 seconds, so a message is still there when a slow run gets round to
    // reading it.
    ScopedTunable snack{kSnackBarDuration, 20s};
};

TEST_F(GestionDocumentsPageTest, FiltersWaitForFiltrerAndAnExactDaySendsItAsBothEnds)
{
    // The second row carries locked as the string "true", which must not draw a lock.
    backend.on("GET", "/g/orders", 200,
               R"({"data":[{"id":1,"document_number":"BC-1","status":"draft","locked":true,"total_minor":1250},)"
               R"({"id":2,"status":"confirmed","locked":"true"}],"meta":{"last_page":1,"total":2}})");
    GestionDocumentsPage page(GestionDocumentKind::orders);
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/orders") == 1 && kit::byText(&page, QStringLiteral("BC-1")); }));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("2 commandes")));
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("document-card-lock")).size(), 1); // only the boolean true

    kit::byKey<QLineEdit>(&page, QStringLiteral("documents-search"))->setText(QStringLiteral(" BC "));
    // Index 2 sends confirmed as the status, and index 1 of the lock filter sends 1. The invoice
    // page's lock filter sends 0 for index 2.
    kit::byKey<QComboBox>(&page, QStringLiteral("documents-status"))->setCurrentIndex(2);
    kit::byKey<QComboBox>(&page, QStringLiteral("documents-locked"))->setCurrentIndex(1);
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/orders"), 1);

    kit::click(kit::byKey(&page, QStringLiteral("documents-exact-date"), true));
    // The calendar is looked up from the window, because the picker opens outside the page's own
    // widgets.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("date-pick-calendar"), true); }));
    kit::byKey<QCalendarWidget>(page.window(), QStringLiteral("date-pick-calendar"))->setSelectedDate(QDate(2024, 3, 5));
    kit::click(kit::byKey(page.window(), QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("05/03/2024")); }));
    // Confirming a day only fills the filter: the request count stays at one until the apply
    // button is pressed.
    EXPECT_EQ(backend.count("GET", "/g/orders"), 1);

    kit::click(kit::byKey(&page, QStringLiteral("filters-apply"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/orders") == 2; }));
    // Requests are numbered from zero, so 1 is the one sent by the apply button and 0 is the load
    // made when the page was shown.
    const RecordedRequest sent = backend.requests("GET", "/g/orders").at(1);
    EXPECT_EQ(sent.queryValue(QStringLiteral("q")), QStringLiteral("BC"));
    EXPECT_EQ(sent.queryValue(QStringLiteral("status")), QStringLiteral("confirmed"));
    EXPECT_EQ(sent.queryValue(QStringLiteral("locked")), QStringLiteral("1"));
    // One exact day travels as a range whose two ends are equal, here 2024-03-05 for both.
    EXPECT_EQ(sent.queryValue(QStringLiteral("from")), QStringLiteral("2024-03-05"));
    EXPECT_EQ(sent.queryValue(QStringLiteral("to")), QStringLiteral("2024-03-05"));
}

TEST_F(GestionDocumentsPageTest, OneSelectedOrderOffersInvoicingButNotGrouping)
{
    backend.on("GET", "/g/orders", 200, R"({"data":[{"id":1},{"id":2},{"id":3}],"meta":{"last_page":1,"total":3}})");
    GestionDocumentsPage page(GestionDocumentKind::orders);
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, QStringLiteral("3 commandes")); }));
    EXPECT_TRUE(kit::byKey(&page, QStringLiteral("documents-new"), true));
    kit::click(kit::byKey(&page, QStringLiteral("documents-select"), true));
    // Check boxes appear on the cards only in selection mode, so finding three shows that the mode
    // has reached the whole list.
    ASSERT_TRUE(kit::waitUntil([&] { return page.findChildren<QWidget*>(QStringLiteral("document-card-check")).size() == 3; }));
    // Order 3 is picked before order 1 on purpose: a selection that followed the list would give 1
    // then 3 and fail the comparison below.
    page.toggleSelected(QStringLiteral("3"));
    kit::settle();
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Facturer (1)")));
    // Grouping needs at least two orders, so its button is absent with one selected and appears
    // with the second.
    EXPECT_FALSE(kit::byKey(&page, QStringLiteral("documents-group"), true));
    page.toggleSelected(QStringLiteral("1"));
    kit::settle();
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Regrouper (2)")));
    EXPECT_EQ(page.selectedIds(), (QStringList{"3", "1"}));
    // The same button leaves selection mode, and leaving it drops the selected ids.
    kit::click(kit::byKey(&page, QStringLiteral("documents-select"), true));
    EXPECT_TRUE(page.selectedIds().isEmpty());

    GestionDocumentsPage tickets(GestionDocumentKind::tickets, true);
    backend.on("GET", "/g/tickets", 200, R"({"data":[],"meta":{"last_page":1,"total":0}})");
    tickets.show();
    kit::settle();
    EXPECT_FALSE(kit::byKey(&tickets, QStringLiteral("documents-new"), true));
    EXPECT_FALSE(kit::byKey(tickets.window(), QStringLiteral("document-editor-page"), true));
}

// ---- the detail page's actions

TEST(GestionDocumentDetailActions, FollowKindStatusCapabilitiesAndSource)
{
    using K = GestionDocumentKind;
    // Labels are compared in order. A balance of 500 offers "Remboursée" on an issued credit note
    // and 0 does not. A failed Peppol send turns sending into "Renvoyer". With the same status and
    // lines, a webshop order can be duplicated but not edited, while a store_daily one can be
    // edited and have its status changed. Postal sending needs no manage right. A ticket wants a
    // boolean true, so 1 offers nothing, and an existing sale invoice blocks invoicing unless it
    // is marked counter.
    struct Case {
        K kind;
        const char* response;
        QStringList labels;
    } cases[] = {
        {K::creditNotes, R"({"data":{"status":"draft"},"capabilities":{"manage":true,"peppol":true}})", {"Modifier", "Émettre"}},
        {K::creditNotes, R"({"data":{"status":"issued"},"capabilities":{"manage":true,"peppol":true,"pay":true},)"
                         R"("peppol":{"can_send":true,"status":"failed"},"settlement":{"balance_minor":500}})",
         {"Remboursée", "Renvoyer par Peppol", "PDF"}},
        {K::creditNotes, R"({"data":{"status":"issued"},"capabilities":{"peppol":"true","pay":true},"settlement":{"balance_minor":0}})", {"PDF"}},
        {K::orders, R"({"data":{"status":"confirmed","source":"webshop","lines":[{}]},"capabilities":{"manage":true}})",
         {"Imprimer ticket", "Dupliquer", "PDF"}},
        {K::orders, R"({"data":{"status":"confirmed","source":"store_daily","lines":[{}]},"capabilities":{"manage":true}})",
         {"Imprimer ticket", "Modifier", "Changer le statut", "PDF"}},
        {K::orders, R"({"data":{"status":"completed","lines":[]},"capabilities":{"manage":true}})", {"Imprimer ticket", "Changer le statut", "PDF"}},
        {K::orders, R"({"data":{"status":"draft","lines":[{}]},"postal":{"can_send":true}})", {"Imprimer ticket", "Envoyer par courrier", "PDF"}},
        {K::deliveryNotes, R"({"data":{"status":"issued"},"capabilities":{"manage":true}})", {"Modifier", "PDF"}},
        {K::proformas, R"({"data":{"status":"issued"},"capabilities":{"manage":true}})", {"PDF"}},
        {K::tickets, R"({"data":{},"can_invoice_customer":true})", {"Facturer au nom d’un client"}},
        {K::tickets, R"({"data":{},"can_invoice_customer":true,"sale_invoice":{"counter":true}})", {"Facturer au nom d’un client"}},
        {K::tickets, R"({"data":{},"can_invoice_customer":true,"sale_invoice":{"counter":false}})", {}},
        {K::tickets, R"({"data":{},"can_invoice_customer":1})", {}},
    };
    for (const Case& c : cases) {
        // Adds the JSON to a failure message, since the cases share a single assertion.
        SCOPED_TRACE(c.response);
        EXPECT_EQ(labelsOf(c.kind, c.response), c.labels);
    }
    // A completed order can only be returned, and a cancelled one has nowhere left to go.
    EXPECT_EQ(GestionDocumentDetailPage::orderTransitions(QStringLiteral("completed")), QStringList{"returned"});
    EXPECT_EQ(GestionDocumentDetailPage::orderTransitions(QStringLiteral("processing")), (QStringList{"ready", "shipped", "cancelled"}));
    EXPECT_TRUE(GestionDocumentDetailPage::orderTransitions(QStringLiteral("cancelled")).isEmpty());
}

class GestionDocumentDetailPageTest : public BackendTest {
    // Chips speak the documents' words, as in the program.

protected:
    ScopedTunable snack{kSnackBarDuration, 20s};
};

TEST_F(GestionDocumentDetailPageTest, OneActionAtATimeAndAFailureSnacksWithoutReload)
{
    backend.on("GET", "/g/credit-notes/5", 200, R"({"data":{"id":5,"document_number":"AV-5","status":"draft"},"capabilities":{"manage":true}})");
    // The refusal is held at the fake while a second action is tried.
    HeldAnswers refusal;
    backend.on("POST", "/g/credit-notes/5/issue", refusal.hold(FakeResponse::json(422, R"({"message":"Numérotation indisponible."})")));
    GestionDocumentDetailPage page(GestionDocumentKind::creditNotes, QStringLiteral("5"), GestionService());
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.response().has_value(); }));
    kit::settle();

    // The action stops at its confirmation dialog, so it is launched without waiting for its end
    // and the test goes on to press the button itself.
    launch(&page, page._issue());
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("confirm-accept"), true); }));
    EXPECT_TRUE(kit::byText(page.window(), QStringLiteral("Émettre l’avoir ?")));
    kit::click(kit::byKey(page.window(), QStringLiteral("confirm-accept"), true));
    // The second action has to be tried while the first one is busy; without this wait it could
    // start on an idle page.
    ASSERT_TRUE(kit::waitUntil([&] { return page.isBusy(); }));
    // A second action while one runs does nothing.
    WriteStep<QCoro::Task<void>()> other = [](WriteHandle write) {
        // Document 9 is used so that a request from this second action would be counted apart from
        // the one for document 5.
        return discard(GestionService().issue(write, QStringLiteral("credit-notes"), QStringLiteral("9")));
    };
    launch(&page, page._pressAction(std::move(other)));
    refusal.release();
    // The page has to become idle after a refusal too, otherwise no further action could be
    // started on it.
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isBusy(); }));
    EXPECT_EQ(documentsSnack(&page), QStringLiteral("Numérotation indisponible."));
    EXPECT_EQ(backend.count("POST", "/g/credit-notes/5/issue"), 1);
    EXPECT_EQ(backend.count("POST", "/g/credit-notes/9/issue"), 0);
    EXPECT_EQ(backend.count("GET", "/g/credit-notes/5"), 1); // no reload after the failure
}

TEST_F(GestionDocumentDetailPageTest, ALateFirstAnswerNeverReplacesANewerOne)
{
    // The first answer is held until the second one is shown.
    HeldAnswers first;
    const FakeBackend::Handler heldFirst = first.hold(FakeResponse::json(200, R"({"data":{"id":4,"status":"draft"}})"));
    backend.on("GET", "/g/orders/4", [this, heldFirst](const RecordedRequest& request) {
        // The count already includes the request being answered, so 1 means the page's own first
        // load. Later ones get the confirmed status at once.
        if (backend.count("GET", "/g/orders/4") == 1)
            return heldFirst(request);
        return FakeResponse::json(200, R"({"data":{"id":4,"status":"confirmed"}})");
    });
    GestionDocumentDetailPage page(GestionDocumentKind::orders, QStringLiteral("4"), GestionService());
    page.show();
    // The first request must have reached the backend before the second load starts, otherwise the
    // two could swap answers.
    ASSERT_TRUE(kit::waitUntil([&] { return first.waiting() == 1; }));
    launch(&page, page._load());
    ASSERT_TRUE(kit::waitUntil([&] { return page.response().has_value(); }));
    first.release();
    // Being answered at the backend is not enough: the client must also have finished with the
    // late reply. Checking sooner would pass before the old draft had any chance to overwrite the
    // newer status.
    ASSERT_TRUE(kit::waitUntil([&] { return first.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(json::text(page._document(), "status"), QStringLiteral("confirmed"));
}

TEST_F(GestionDocumentDetailPageTest, PostalWithoutACompleteAddressSaysSo)
{
    // Sending is allowed, yet the only address is incomplete, so the action is offered and ends in
    // a message.
    backend.on("GET", "/g/orders/4", 200,
               R"({"data":{"id":4,"document_number":"BC/2024/4"},"postal":{"can_send":true,"addresses":[{"key":"a","complete":false}]}})");
    GestionDocumentDetailPage page(GestionDocumentKind::orders, QStringLiteral("4"), GestionService());
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.response().has_value(); }));
    page.trigger(QStringLiteral("postal"));
    ASSERT_TRUE(kit::waitUntil([&] { return documentsSnack(&page) == QStringLiteral("Aucune adresse postale complète sur la fiche client."); }));
}

} // namespace

namespace {

TEST_F(GestionDocumentsPageTest, GroupingSendsTheIdsInSelectionOrderWithThePeriodChosen)
{
    backend.on("GET", "/g/orders", 200, R"({"data":[{"id":1},{"id":2},{"id":3}],"meta":{"last_page":1,"total":3}})");
    // The first grouping is refused and the second accepted, so one test covers both what a
    // failure keeps and what a success clears.
    backend.on("POST", "/g/orders/group", [this](const RecordedRequest&) {
        return backend.count("POST", "/g/orders/group") == 1 ? reply(422, R"({"message":"Commandes de clients différents."})")
                                                             : reply(200, R"({"data":{"status":"draft"}})");
    });
    TiskrelPageStack stack;
    stack.resize(1100, 800);
    auto* page = new GestionDocumentsPage(GestionDocumentKind::orders);
    stack.setRoot(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("3 commandes")); }));
    page->setSelecting(true);
    page->toggleSelected(QStringLiteral("3"));
    page->toggleSelected(QStringLiteral("1"));

    // Goes from the group button to the dialog's confirmation, and is run once per attempt. An
    // ASSERT inside a lambda leaves only the lambda, so after a failure here the test body still
    // carries on.
    const auto confirmWithPeriod = [&] {
        ASSERT_TRUE(kit::waitUntil([&] {
            // The button is looked up again on every poll and must be enabled, since on the second
            // round the page has just come out of a refused action.
            auto* group = kit::byKey<QPushButton>(page, QStringLiteral("documents-group"), true);
            return group && group->isEnabled();
        }));
        kit::click(kit::byKey(page, QStringLiteral("documents-group"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("group-orders-confirm"), true); }));
        EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("2 commandes sélectionnées.")));
        // Fetched before the mode changes because the same button is followed through disabled,
        // enabled and pressed.
        auto* confirm = kit::byKey<QPushButton>(page->window(), QStringLiteral("group-orders-confirm"), true);
        kit::click(kit::byKey(page->window(), QStringLiteral("group-orders-mode-period"), true));
        EXPECT_FALSE(confirm->isEnabled()); // no period yet
        kit::click(kit::byKey(page->window(), QStringLiteral("group-orders-period"), true));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("date-range-confirm"), true); }));
        kit::byKey<QCalendarWidget>(page->window(), QStringLiteral("date-range-start"))->setSelectedDate(QDate(2026, 11, 1));
        kit::byKey<QCalendarWidget>(page->window(), QStringLiteral("date-range-end"))->setSelectedDate(QDate(2026, 11, 30));
        kit::click(kit::byKey(page->window(), QStringLiteral("date-range-confirm"), true));
        // Confirming the range is what makes the period complete and the dialog's button usable.
        ASSERT_TRUE(kit::waitUntil([&] { return confirm->isEnabled(); }));
        EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Période couverte\n2026-11-01 → 2026-11-30")));
        // Back to one line per order: the period goes along all the same.
        kit::click(kit::byKey(page->window(), QStringLiteral("group-orders-mode-orders"), true));
        kit::click(confirm);
    };
    confirmWithPeriod();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/orders/group") == 1 && !page->isBusy(); }));
    // The body is compared byte for byte, so key order counts. Ids go out as strings although the
    // list gave numbers, in the order they were picked, and the mode is the one chosen last.
    EXPECT_EQ(backend.requests("POST", "/g/orders/group").at(0).body,
              QByteArray(R"({"orders":["3","1"],"mode":"orders","period_from":"2026-11-01","period_to":"2026-11-30"})"));
    // Keeping the ids lets the second attempt run without selecting again.
    EXPECT_EQ(page->selectedIds(), (QStringList{"3", "1"})); // kept after the failure

    confirmWithPeriod();
    // The answer names no document: the selection is left, the list reloads, nothing opens.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/orders/group") == 2 && !page->isBusy(); }));
    EXPECT_FALSE(page->selecting());
    EXPECT_TRUE(page->selectedIds().isEmpty());
    EXPECT_EQ(stack.count(), 1);
    // One load came from showing the page and the second from the successful grouping; the refusal
    // added none.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/orders") == 2; }));
}

// An invoicing of the selection whose answer never came may have made the
// invoice: the list is read again and the selection goes before anything is
// offered again, and a second press meanwhile sends nothing.
TEST_F(GestionDocumentsPageTest, AnInvoicingWithoutAnAnswerReadsTheListAgainAndSendsOnce)
{
    // Shortens the wait for a response to one second, so the held answer runs into the limit
    // quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/orders", 200, R"({"data":[{"id":1},{"id":2},{"id":3}],"meta":{"last_page":1,"total":3}})");
    HeldAnswers late;
    // The held reply is a success naming document 90. It stays back until the end, so nothing
    // checked before then can come from it.
    backend.on("POST", "/g/orders/invoice-selection", late.hold(FakeResponse::json(200, R"({"data":{"id":"90"}})")));
    TiskrelPageStack stack;
    stack.resize(1100, 800);
    auto* page = new GestionDocumentsPage(GestionDocumentKind::orders);
    stack.setRoot(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("3 commandes")); }));
    page->setSelecting(true);
    page->toggleSelected(QStringLiteral("2"));
    kit::settle();
    auto* invoice = kit::byKey<QPushButton>(page, QStringLiteral("documents-invoice"), true);
    ASSERT_TRUE(invoice);
    kit::click(invoice);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), QStringLiteral("group-orders-confirm"), true); }));
    // The dialog is open: the action is busy, a second press opens nothing.
    emit invoice->clicked();
    kit::click(kit::byKey(page->window(), QStringLiteral("group-orders-confirm"), true));
    // Waits until the request is at the backend, which makes the busy state below that of the
    // sending and not just of the open dialog.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(page->isBusy());
    // A QPointer turns null if the button is destroyed, and the block is skipped when the page no
    // longer shows one.
    if (QPointer<QPushButton> shown = kit::byKey<QPushButton>(page, QStringLiteral("documents-invoice"), true)) {
        EXPECT_FALSE(shown->isEnabled());
        // Emitting the signal directly reaches the connected slots even though the button is
        // disabled, so the page's own guard against a second run is tested too.
        emit shown->clicked();
    }
    ASSERT_TRUE(kit::waitUntil([&] { return documentsSnack(page) == outcomeUnknownMessage(); }));
    // The second read of the list happens without a press, and the page must be idle again once it
    // is done.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/orders") == 2 && !page->isBusy(); }));
    EXPECT_FALSE(page->selecting());
    // With the selection gone the invoice button goes too, so the same order cannot be sent again
    // by a stray press.
    EXPECT_FALSE(kit::byKey(page, QStringLiteral("documents-invoice"), true));
    // Three presses were made, counting the two emitted signals, and a single request left.
    EXPECT_EQ(backend.count("POST", "/g/orders/invoice-selection"), 1);
    EXPECT_EQ(stack.count(), 1);
    // Let go only after the checks, so the late success cannot have influenced them.
    late.release();
}

} // namespace
