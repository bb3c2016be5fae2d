/*
 * Drives the shell's leave question from end to end: pages that hold unsaved work are opened on a
 * stock space, changed as a user would change them, then left by six ways out. Tables of rows say
 * how to make a page, change it and send its final write, and the tests loop over them. A row
 * builds its page through a factory, pushes it on the space's stack, and ends by destroying the
 * shell and mostly checking that the page went with it. The fixture's canned backend answers, the
 * session and the selection records are shared between rows, so the loops reset what they compare.
 */
#include "shell_fixture.h"

#include "agenda/agenda_company_sections.h"
#include "agenda/agenda_settings_page.h"
#include "caisse/core/providers.h"
#include "caisse/features/enrollment/pin_pad.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse/features/sales/presentation/clients/client_dialogs.h"
#include "caisse/quick_order/quick_order_app.h"
#include "caisse/store_payments.h"
#include "clients/client_create_page.h"
#include "communication/discussions/discussion_details_panel.h"
#include "communication/mail/mail_compose_page.h"
#include "communication/settings/template_editor_page.h"
#include "core/http/authenticated_http_client.h"
#include "core/session/app_session.h"
#include "core/ui/company_switch.h"
#include "core/ui/content_slot.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_hub.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/section_tabs.h"
#include "core/widgets/busy_action.h"
#include "devis/survey_model_editor.h"
#include "gestion/chantier_create_page.h"
#include "gestion/document_editor_page.h"
#include "gestion/expenses/expense_editor_page.h"
#include "gestion/purchases/purchase_editor_page.h"
#include "gestion/purchases/purchase_receipt_page.h"
#include "gestion/recurring_invoice_editor_page.h"
#include "gestion/recurring_order_create_page.h"
#include "prevention/safety_incident_flow.h"
#include "prevention/safety_lmra_flow.h"
#include "prevention/safety_resources.h"
#include "prevention/safety_risk_page.h"
#include "prevention/safety_settings_more.h"
#include "prevention/safety_settings_pages.h"
#include "products/product_form_page.h"
#include "products/product_order_page.h"
#include "rh/rh_page.h"
#include "settings/documents_designer.h"
#include "settings/legal_mentions_editor.h"
#include "settings/peppol_readiness_card.h"
#include "settings/settings_content.h"
#include "stock/screens/transfer_form.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "tiskrel_pages.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <iostream>

using View = FocusHomePage::View;

namespace {

// The write that ends a page's work: what it sends, and how the user
// completes the page and presses it (false when a step never came).
struct FinalSend {
    // Method and path serve twice: they register the answer the write gets, and they count how
    // often it was sent. No two rows share the same pair, which keeps the count of one row free of
    // another's writes.
    QString method;
    QString path;
    // Gets both the page and the shell, since some save buttons are looked up under the page and
    // others under the shell. It returns once the button is pressed and doesn't wait for the
    // answer; the test watches the backend for that.
    std::function<bool(QWidget* page, QWidget* shell)> press;
    // What the write is answered.
    QByteArray answer = R"({"data": {"id": 5, "decision": "stop"}})";
    // The read the page makes once saved, and its answer: held after the
    // write, so that the user leaves before it comes.
    QString reload = {};
    // Body of the answer to `reload`, used just when that path is set. Only the test that leaves
    // after the write holds this read; the test that leaves during the write ignores both fields.
    QByteArray reloaded = {};
};

// One page that holds typed work: how it is made, how the user types into
// it, and the keys of its question's two answers.
struct TypedPage {
    // Shown in the trace, and also compared with the registry's class names: a row named exactly
    // like a class replaces that class's automatic row, while a name with a suffix such as
    // "RhPage, communication" does not. The pointer isn't owned, so its text must outlive the row.
    const char* name;
    // Builds a new page on each call, without a parent; the stack it is pushed on takes it from
    // there. A registry row may give null here, which the leave loop passes over.
    std::function<QWidget*()> make;
    // Types into the page once it shows; false when what it needs never came.
    std::function<bool(QWidget* page)> type;
    // The two keys default to those of the shared question. A page that asks with a dialog of its
    // own, as ClientCreatePage does, must name its own buttons, or the test reports that no
    // question came.
    QString keep = QStringLiteral("confirm-cancel");
    QString abandon = QStringLiteral("confirm-accept");
    // Without a value the row is left out of the two tests on the final write, and still takes
    // part in the leave table.
    std::optional<FinalSend> send = std::nullopt;
    // The shell's back is the page's own step back, which keeps the work.
    bool stepsBack = false;
    // A page found in the registry: opened without its data it may show
    // nothing to type into, and is then passed over.
    bool fromRegistry = false;
};

// A value added here needs a branch in wayName, in leave and in the checks after "Abandonner", and
// a suite with its TEST_F to run it.
enum class Way { otherModule, back, tabSwitch, companySwitch, signOut, windowClose };

// Gives the words for the failure trace. The return after the switch is there for a value outside
// the enum, and leaves the compiler free to warn when a new way has no case.
const char* wayName(Way way)
{
    switch (way) {
    case Way::otherModule: return "another module";
    case Way::back: return "back";
    case Way::tabSwitch: return "tab switch";
    case Way::companySwitch: return "company switch";
    case Way::signOut: return "sign-out";
    case Way::windowClose: return "window close";
    }
    return "";
}

// Waits for the control, since a page may build it only after its data came. A control that
// doesn't appear gives false and not a failed assertion, so that the caller can decide whether the
// row fails or is passed over.
bool typeInto(QWidget* page, const QString& key, const QString& text)
{
    QWidget* field = kit::waitForControl(page, key);
    if (!field)
        return false;
    kit::typeText(field, text);
    return true;
}

// A page that hosts a widget: a form is guarded inside the page it stands on.
QWidget* hosting(QWidget* child)
{
    // The layout hands the child to the page, so deleting the page deletes the form as well. The
    // guard is then met as in use: the widget pushed on the stack is not the one that holds the
    // work.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(child);
    return page;
}

// Same contract as typeInto: it waits, acts, and returns false when the control doesn't come. This
// lets rows chain steps with &&, where the first step that fails stops those behind it.
bool press(QWidget* root, const QString& key)
{
    QWidget* control = kit::waitForControl(root, key);
    if (!control)
        return false;
    kit::click(control);
    return true;
}

// The position source handed to the safety flows. It finishes at once with no position, so the
// rows don't depend on a location service of the machine that runs them.
QCoro::Task<std::optional<GeoPosition>> noPosition()
{
    co_return std::nullopt;
}

// A safety flow once its reference lists came: the place typed, then steps on.
bool typePlace(QWidget* page)
{
    // Fills the four place fields in turn and stops at the first one that doesn't come. In the
    // incident row the client was already typed to make the page hold work, so this types into
    // that field a second time.
    return typeInto(page, "safety-place-client", "Villa Nord") && typeInto(page, "safety-place-street", "Rue Haute")
        && typeInto(page, "safety-place-postal", "1000") && typeInto(page, "safety-place-city", "Bruxelles");
}

// The step is read before the click, and success means exactly one more than it. When the flow
// refuses to go on, the step stays as it was, the wait runs out and the result is false. The page
// must really be a SafetyFlowPage, since the cast checks nothing.
bool nextStep(QWidget* page)
{
    auto* flow = static_cast<SafetyFlowPage*>(page);
    const int step = flow->step();
    kit::click(flow->frame()->mainButton());
    return kit::waitUntil([&] { return flow->step() == step + 1; });
}

// Presses the same main button as nextStep but waits for no new step: on the last step the click
// sends the write. The calling test learns that it was sent from the backend.
bool finalStep(QWidget* page)
{
    kit::click(static_cast<SafetyFlowPage*>(page)->frame()->mainButton());
    return true;
}

// What the SettingsForm row loads. Its "Boulangerie" is the very text the row waits for before it
// types, so the two must change together.
QCoro::Task<Json> loadedSettings()
{
    co_return Json::parse(R"({"shop": {"name": "Boulangerie"}})");
}

// Takes the settings and finishes at once without keeping them. The SettingsForm row has no final
// send, so nothing looks at what would have been stored.
QCoro::Task<void> storedSettings(Json)
{
    co_return;
}

// The seller unlocked with the till's PIN, then a customer chosen: the
// order-taking screen holds an order on its day step.
bool quickOrderCustomer(QWidget* page)
{
    // Goes through the whole unlock because an order can't be started without a seller. The "s-1"
    // in the key is the identifier the fixture's terminal user list gives. The PIN pad must be
    // both visible and enabled before the keys go in, as a disabled widget takes no key press.
    auto* order = static_cast<QuickOrderApp*>(page);
    if (!press(page, "caisse-seller-s-1")
        || !kit::waitUntil([&] {
               return order->unlockPanel() && order->unlockPanel()->pinPad() && order->unlockPanel()->pinPad()->isVisible()
                   && order->unlockPanel()->pinPad()->isEnabled();
           }))
        return false;
    // Qt numbers its digit keys in sequence from Key_0, so the digit's value is added to it: '4'
    // has the value 4 and gives Key_0 + 4, which is Key_4. The unlock answer of the fixture is the
    // same whatever PIN is sent.
    for (const QChar digit : QStringLiteral("123456"))
        QTest::keyClick(order->unlockPanel()->pinPad(), Qt::Key(Qt::Key_0 + digit.digitValue()), Qt::NoModifier);
    // Success needs both the date step and a chosen customer. The click on the result alone
    // doesn't prove that the order holds work, and a leave tried before that could go through
    // without a question.
    return typeInto(page, "quick-order-client-search", "du") && press(page, "quick-order-client-0")
        && kit::waitUntil([&] { return order->state()._step == QuickOrderStep::date && order->state()._customer; });
}

// A new recurring invoice once its client was picked and its line described.
bool recurringInvoiceComplete(QWidget* page)
{
    // The client search, its button and its rows are looked up from the top-level window, not from
    // the page, so they are found even when the picker isn't a child of the page.
    QWidget* window = page->window();
    if (!press(page, "recurring-client") || !typeInto(window, "recurring-client-search", "Bois") || !press(window, "recurring-client-go")
        || !press(window, "recurring-client-row"))
        return false;
    // The button takes the picked client's name, here the company_name of the fixture's search
    // answer. Waiting for it shows that the choice has reached the page before the line is
    // described and the invoice saved.
    auto* client = kit::byKey<QPushButton>(page, QStringLiteral("recurring-client"));
    return kit::waitUntil([&] { return client->text() == "SPRL Bois"; }) && typeInto(page, "recurring-line-description-1", "Entretien");
}

// A new purchase: the supplier named and the line counted and priced.
bool purchaseComplete(QWidget* page)
{
    auto* editor = static_cast<PurchaseEditorPage*>(page);
    // The list is built before the loop starts, so the four fields are looked up before any text
    // is typed. std::pair turns each literal into a const char*, which gives the pairs one common
    // type although the texts differ in length; without that the braced list would not compile.
    for (const auto& [field, text] : {std::pair{editor->headerField("supplier_code"), "F-12"},
                                      std::pair{editor->headerField("supplier_name"), "Moulins Dupont"},
                                      std::pair{editor->lineField(0, "quantity"), "3"},
                                      std::pair{editor->lineField(0, "unit_price"), "12,50"}}) {
        // A renamed field or a purchase without a first line shows up here as false, and the test
        // then fails on its press step, not on a null pointer.
        if (!field)
            return false;
        kit::typeText(field, QString::fromUtf8(text));
    }
    return true;
}

// A receipt once the warehouse that receives it is chosen.
bool receiptWarehouse(QWidget* page)
{
    // The cast gives null both when the control didn't come and when it isn't a combo box; the
    // next check covers the two cases.
    auto* box = qobject_cast<QComboBox*>(kit::waitForControl(page, "receipt-warehouse"));
    // Two entries are the two warehouses the fixture answers. Before they are loaded there is
    // nothing to choose.
    if (!box || !kit::waitUntil([&] { return box->count() == 2; }))
        return false;
    // Setting the index from code doesn't emit activated, which Qt keeps for a user's choice. The
    // signal is therefore emitted by hand, so that a page listening to it hears of the choice.
    box->setCurrentIndex(0);
    emit box->activated(0);
    return true;
}

// A transfer between two depots, its product scanned.
bool transferComplete(QWidget* page)
{
    // The three controls are waited for first and checked together, so one missing control ends
    // the step before anything was changed.
    auto* source = qobject_cast<QComboBox*>(kit::waitForControl(page, "transfer-source"));
    auto* destination = qobject_cast<QComboBox*>(kit::waitForControl(page, "transfer-destination"));
    auto* search = qobject_cast<QLineEdit*>(kit::waitForControl(page, "transfer-search"));
    // The fixture answers two warehouses and the list shows three entries once they are loaded.
    // The indexes 2 and 1 used below exist only from then on.
    if (!source || !destination || !search || !kit::waitUntil([&] { return source->count() == 3; }))
        return false;
    // Source and destination get different entries, 2 and 1, since a transfer goes between two
    // depots.
    source->setCurrentIndex(2);
    destination->setCurrentIndex(1);
    // Keys followed by Return, as a barcode scanner sends them. The code is the ean of the one
    // product in the fixture's product list, so the search has a match to add.
    QTest::keyClicks(search, QStringLiteral("5400000000001"));
    QTest::keyClick(search, Qt::Key_Return);
    // The line is added after an answer from the backend, so the save must wait for it. Pressed
    // earlier, it would find a transfer without a line.
    return kit::waitUntil([&] { return !static_cast<TransferForm*>(page)->lines().isEmpty(); });
}

// The rows written by hand. Calling this creates no page: each row only carries functions, and a
// page exists from the moment a test calls `make`. A new row should have a factory that can run
// several times, because the six ways and the two send tests each call it.
QList<TypedPage> typedPages()
{
    // Captured by value in the receipt row, since this local is gone when the factory runs. Its id
    // 7 returns in the path of that row's write, and its single line is the count field 0 that the
    // row types into.
    const Json order = Json::parse(R"({"id": 7, "uuid": "p-7", "number": "A-7", "lines": [
        {"uuid": "l-1", "product_uuid": "pr-1", "description": "Farine", "quantity": 4, "remaining_quantity": 4, "unit": "kg"}]})");
    return {
        // Nothing of the kit's: a plain line edit on a plain page is watched all the same.
        {"A bare line edit",
         [] {
             // The object name is the key by which the kit's lookups find a control, so a plain Qt
             // widget needs one to be typed into.
             auto* field = new QLineEdit;
             field->setObjectName(QStringLiteral("bare-field"));
             return hosting(field);
         },
         [](QWidget* page) { return typeInto(page, "bare-field", "Rue Haute 5"); }},
        {"ProductFormPage", [] { return new ProductFormPage(ProductsService(), std::nullopt); },
         [](QWidget* page) { return typeInto(page, "product-name", "Pain gris"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/p/products", [](QWidget*, QWidget* shell) { return press(shell, "product-save"); },
                   R"({"id": 5, "uuid": "p-5", "name": "Pain gris"})"}},
        {"ProductOrderPage", [] { return new ProductOrderPage(); },
         [](QWidget* page) {
             // Not typed but moved: the order shown is unsaved work all the same.
             auto* order = static_cast<ProductOrderPage*>(page);
             // The lists come from the backend, and until then there is no order to change.
             if (!kit::waitUntil([&] { return order->categories().has_value(); }))
                 return false;
             // Loaded as 10 then 12, the two categories become 12 then 10, which is also the order
             // the save's answer gives back. `changed` then confirms that the page sees a
             // difference; a move without effect would make the row fail here and not at the
             // missing question.
             order->reorder(ProductOrderPage::OrderList::categories, 0, 1);
             return order->changed();
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/products/order", [](QWidget* page, QWidget*) { return press(page, "product-order-save"); },
                   R"({"data": [{"id": 12, "name": "Viennoiseries", "products": []}, {"id": 10, "name": "Pains", "products": []}]})"}},
        {"RecurringInvoiceEditorPage", [] { return new RecurringInvoiceEditorPage(GestionService()); },
         [](QWidget* page) { return typeInto(page, "recurring-title", "Abonnement"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/recurring-invoices",
                   [](QWidget* page, QWidget* shell) { return recurringInvoiceComplete(page) && press(shell, "recurring-save"); },
                   R"({"data": {"id": 12}})"}},
        {"RecurringOrderCreatePage", [] { return new RecurringOrderCreatePage(GestionService()); },
         [](QWidget* page) { return typeInto(page, "recurring-order-label", "Pain du lundi"); }},
        {"RecurringOrderCreatePage, a standing order",
         [] {
             // An order that already has an id is saved by PUT to its own path, so the 3 here and
             // the 3 in the path below belong together. The client and the line are already filled
             // in, which leaves the save button enough to send after a label is typed.
             return new RecurringOrderCreatePage(GestionService(), Json::parse(R"({"id": 3, "client_uuid": "c-1", "client_name": "Café",
                 "frequency": "weeks", "interval": 1, "lines": [{"product_uuid": "pr-1", "name": "Pain", "quantity": 2}]})"));
         },
         [](QWidget* page) { return typeInto(page, "recurring-order-label", "Pain du lundi"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/recurring-orders/3", [](QWidget*, QWidget* shell) { return press(shell, "recurring-order-save"); },
                   R"({"data": {"id": 3}})"}},
        {"ChantierCreatePage", [] { return new ChantierCreatePage(GestionService()); },
         [](QWidget* page) { return typeInto(page, "chantier-title", "Toiture"); }},
        {"ExpenseEditorPage", [] { return new ExpenseEditorPage(GestionService(), {}); },
         [](QWidget* page) { return typeInto(page, "expense-field-label", "Loyer"); }},
        {"DocumentEditorPage", [] { return new DocumentEditorPage(GestionNewDocument::invoice); },
         [](QWidget* page) {
             // The line is added by a call on the editor and not by keys, so the page has to ask
             // about work that no input event announced.
             auto* editor = static_cast<DocumentEditorPage*>(page);
             editor->_addLine(QStringLiteral("Pose"), 12.345);
             return true;
         }},
        {"PurchaseEditorPage", [] { return new PurchaseEditorPage(std::nullopt, WorkspaceService()); },
         [](QWidget* page) {
             // A new purchase is expected to show its first line at once, so the field is taken
             // without a wait. The description alone makes unsaved work; purchaseComplete adds the
             // rest before the save.
             auto* editor = static_cast<PurchaseEditorPage*>(page);
             QLineEdit* field = editor->lineField(0, "description");
             if (!field)
                 return false;
             kit::typeText(field, QStringLiteral("Farine"));
             return true;
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/purchases",
                   [](QWidget* page, QWidget* shell) { return purchaseComplete(page) && press(shell, "purchase-save"); },
                   R"({"data": {"id": 8}})"}},
        {"PurchaseReceiptPage", [order] { return new PurchaseReceiptPage(order, WorkspaceService()); },
         [](QWidget* page) {
             // Null when the receipt shows no first line, which ends the row as "could not type"
             // before the field is touched.
             QLineEdit* field = static_cast<PurchaseReceiptPage*>(page)->countField(0);
             if (!field)
                 return false;
             // The text is selected first, so that the 3 replaces the count shown. Added behind a
             // 4, for instance, it would make 43, more than the quantity left to receive.
             field->selectAll();
             kit::typeText(field, QStringLiteral("3"));
             return true;
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/purchases/7/receipts",
                   [](QWidget* page, QWidget* shell) { return receiptWarehouse(page) && press(shell, "receipt-confirm"); },
                   R"({"data": {"id": 9}})"}},
        {"TransferForm", [] { return new TransferForm(StockService(), ProductsService(), GestionService()); },
         [](QWidget* page) { return typeInto(page, "transfer-note", "Pour le marche"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/p/stock-transfers",
                   [](QWidget* page, QWidget* shell) { return transferComplete(page) && press(shell, "transfer-save"); },
                   R"({"id": 40, "status": "draft"})"}},
        {"ClientCreatePage", [] { return new ClientCreatePage(ClientsService()); },
         [](QWidget* page) { return typeInto(page, "client-last-name", "Dupont"); }, QStringLiteral("client-create-keep"),
         QStringLiteral("client-create-abandon")},
        {"SettingsForm",
         [] {
             // The form is not a page of its own, so it is put inside one. Its load and store
             // functions are the two small coroutines above, which keeps the backend out of this
             // row.
             return hosting(new SettingsForm(QStringLiteral("Boutique"), QString(),
                                             {SettingsField{QStringLiteral("shop.name"), QStringLiteral("Nom")}}, &loadedSettings,
                                             &storedSettings, {}, false));
         },
         [](QWidget* page) {
             // The loaded name must be in the field before the typing starts. Typed earlier, the
             // text could be overwritten by the load, and the form would then have nothing unsaved
             // to ask about.
             auto* field = qobject_cast<QLineEdit*>(kit::waitForControl(page, "settings-field-shop.name"));
             if (!field || !kit::waitUntil([&] { return field->text() == "Boulangerie"; }))
                 return false;
             kit::typeText(field, QStringLiteral(" du coin"));
             return true;
         }},
        // The purchases settings as the dock opens them, and the HR page on
        // its communication tab: the crawl left both by the window's close
        // without a question.
        {"AchatsSettingsPage",
         [] {
             // The page comes from the registry, so the factory registers the pages itself and
             // doesn't lean on the test having done it. The registration thus runs many times in
             // one process.
             registerTiskrelPages();
             return PageRegistry::createPage(QStringLiteral("AchatsSettingsPage"), {}, PageContext{QStringLiteral("Paramètres"), nullptr});
         },
         [](QWidget* page) { return typeInto(page, "settings-field-accountant_purchases_email", "compta@acme.test"); }},
        {"RhPage, communication",
         [] {
             // Registers the pages first, as the row above does. The 5 opens the page where its
             // notification title can be typed.
             registerTiskrelPages();
             return new RhPage(5);
         },
         [](QWidget* page) { return typeInto(page, "rh-notification-title", "Fermeture le 31"); }},
        {"LegalMentionsEditor", [] { return new LegalMentionsEditor(BusinessSettingsService()); },
         [](QWidget* page) {
             // Waits for the load to end and to have succeeded. The field is typed into after
             // that, so the mentions that come from the backend can't replace the typed text.
             auto* editor = static_cast<LegalMentionsEditor*>(page);
             if (!kit::waitUntil([&] { return !editor->isLoading() && !editor->loadError(); }))
                 return false;
             return typeInto(page, "settings-field-common_legal_mentions", "RPM Liege");
         }},
        {"DocumentsDesigner", [] { return new DocumentsDesigner(BusinessSettingsService()); },
         [](QWidget* page) {
             // The choices come with the settings, so the template chips are looked for once these
             // are loaded without an error.
             auto* designer = static_cast<DocumentsDesigner*>(page);
             if (!kit::waitUntil([&] { return !designer->isLoading() && !designer->loadError(); }))
                 return false;
             // The fixture loads "classic" as the current template, so "modern" is a real change.
             // A click on the chip already chosen would leave nothing unsaved.
             QWidget* chip = kit::waitForControl(page, "documents-template-modern");
             if (!chip)
                 return false;
             kit::click(chip);
             return designer->templateKey() == "modern";
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/settings/documents", [](QWidget* page, QWidget*) { return press(page, "documents-save"); }}},
        {"PeppolReadinessCard", [] { return hosting(new PeppolReadinessCard(BusinessSettingsService(), {}, {})); },
         [](QWidget* page) {
             // Reads the text back after typing, so that a field which refuses the keys ends the
             // row here and not later as a page that failed to ask.
             auto* key = qobject_cast<QLineEdit*>(kit::waitForControl(page, "peppol-api-key"));
             if (!key)
                 return false;
             kit::typeText(key, QStringLiteral("cle-secrete"));
             return key->text() == "cle-secrete";
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/settings/peppol/account", [](QWidget* page, QWidget*) { return press(page, "peppol-account-save"); },
                   R"({"data": {"account": {"configured": true, "active": true, "environment": "test"}}})"}},
        {"SafetyAnalysisFlowPage", [] { return new SafetyAnalysisFlowPage(std::make_shared<SafetyService>(), Json(), &noPosition); },
         [](QWidget* page) { return typeInto(page, "safety-place-client", "Villa Nord"); }},
        {"SafetyIncidentFlowPage", [] { return new SafetyIncidentFlowPage(std::make_shared<SafetyService>(), &noPosition); },
         [](QWidget* page) { return typeInto(page, "safety-place-client", "Villa Nord"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/safety/incidents",
                   [](QWidget* page, QWidget*) {
                       // The path through the flow: the place, the incident type, the
                       // confirmation, then the send. The 1 in "safety-type-1" is the id of the
                       // incident type in the fixture's lists. Each nextStep waits for its step to
                       // be reached, so the next control is looked for on the right screen.
                       return typePlace(page) && nextStep(page) && press(page, "safety-type-1") && nextStep(page)
                           && press(page, "safety-confirmed-yes") && nextStep(page) && finalStep(page);
                   }}},
        {"SafetyLmraFlowPage", [] { return new SafetyLmraFlowPage(std::make_shared<SafetyService>(), Json(), &noPosition); },
         [](QWidget* page) { return typeInto(page, "safety-place-client", "Villa Nord"); }},
        {"SafetyRiskPage",
         [] {
             // "stop" must be among the decisions offered, because its button is the one that
             // sends. The row keeps the default answer of FinalSend, which gives back the same
             // decision.
             return new SafetyRiskPage(std::make_shared<SafetyService>(), {{"continue", "Continuer"}, {"stop", "Arrêter"}}, Json::object());
         },
         [](QWidget* page) { return typeInto(page, "safety-risk-description", "Echafaudage instable"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/safety/lmra/risks",
                   [](QWidget* page, QWidget*) { return press(page, "safety-risk-notified") && press(page, "safety-risk-stop"); }}},
        {"SafetyReminderEditor", [] { return new SafetyReminderEditor(std::make_shared<SafetyService>(), Json(), {{"book", "Livre"}}, {}); },
         [](QWidget* page) { return typeInto(page, "safety-reminder-title", "Travail en hauteur"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/safety/reminders", [](QWidget*, QWidget* shell) { return press(shell, "safety-reminder-save"); }}},
        {"SafetyResourceEditor",
         [] {
             // The id "d1" marks an existing document and comes back in the path of its save, so
             // the two have to change together.
             return new SafetyResourceEditor(std::make_shared<SafetyService>(), Json::parse(R"({"id": "d1", "name_fr": "Plan"})"), {}, {});
         },
         [](QWidget* page) { return typeInto(page, "safety-resource-name", " de prevention"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"POST", "/api/v1/safety/resource-items/d1", [](QWidget*, QWidget* shell) { return press(shell, "safety-resource-save"); }}},
        {"SafetyContactsPage",
         [] { return new SafetyContactsPage(std::make_shared<SafetyService>(), Json::parse(R"({"incident_email": "alerte@acme.test"})"), true); },
         [](QWidget* page) { return typeInto(page, "safety-contact-incident_email", ".be"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/safety/settings", [](QWidget*, QWidget* shell) { return press(shell, "safety-contacts-save"); }}},
        {"AgendaSettingsPage", [] { return new AgendaSettingsPage(AgendaSettingsSection::personal); },
         // Tapped, not typed: the personal choices are unsaved work all the same.
         [](QWidget* page) { return press(page, "agenda-visibility-nobody"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/agenda/parametres", [](QWidget* page, QWidget*) { return press(page, "agenda-settings-save"); }}},
        {"AgendaMessagesSection",
         [] {
             // The key "confirm" is part of the name of the card's header, which the row presses.
             const AgendaMessagesData messages = AgendaMessagesData::fromJson(
                 Json::parse(R"({"events": [{"key": "confirm", "label": "Confirmation", "enabled": true, "subject": "RDV", "body": "B"}]})"));
             return hosting(new AgendaMessagesSection(messages, AgendaSettingsService(), [] {}));
         },
         // The card folds away, the typed subject stays: the section's state is what asks.
         [](QWidget* page) {
             // Opens the card, types, then presses the same header to fold it. The field is then
             // out of sight while the text is still unsaved, so a guard that looked just at the
             // fields shown would let the user go.
             return press(page, "agenda-message-confirm-header") && typeInto(page, "agenda-message-subject", " confirme")
                 && press(page, "agenda-message-confirm-header");
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/agenda/messages", [](QWidget* page, QWidget*) { return press(page, "agenda-messages-save"); }}},
        {"DiscussionDetailsPanel",
         [] {
             // The one active guest only gives the panel something to list. The work is the
             // address typed into the invitation, which isn't sent.
             return hosting(new DiscussionDetailsPanel(
                 {.externals = {Json::parse(R"({"id": 3, "email": "client@acme.test", "name": "Client", "status": "active"})")}}));
         },
         [](QWidget* page) { return typeInto(page, "discussion-invite-email", "compta@acme.test"); }},
        {"MailComposePage",
         [] {
             // The inputs name a mailbox and the mode "new", so the page opens as an empty message
             // and the typed subject is its whole unsaved work.
             return new MailComposePage(MailComposeInputs{.service = MailService(),
                                                          .mailbox = Json::parse(R"({"id": 1, "label": "Accueil", "email": "accueil@acme.test"})"),
                                                          .mode = QStringLiteral("new")});
         },
         [](QWidget* page) { return typeInto(page, "mail-compose-subject", "Devis"); }},
        {"TemplateEditorPage", [] { return new TemplateEditorPage(CommunicationService(), QStringLiteral("invoice.issued")); },
         [](QWidget* page) { return typeInto(page, "template-subject", " du mois"); }, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/communication/templates/invoice.issued/email/fr",
                   [](QWidget* page, QWidget*) { return press(page, "template-save"); }}},
        {"SurveyModelEditorPage",
         [] {
             // The existing model is only the list the editor is given. With nullopt as its last
             // argument no model is opened for change, and the name is typed into a new one.
             return new SurveyModelEditorPage(DevisService(), {Json::parse(R"({"id": "t1", "name": "Toiture"})")}, std::nullopt);
         },
         [](QWidget* page) { return typeInto(page, "survey-model-name", "Releve toiture"); }},
        {"StorePaymentsPage",
         [] {
             // The store "s-1" appears in the paths of the read, of the save and of the read after
             // it. The fixture's answer for the first of these must carry the same id.
             return new StorePaymentsPage(std::make_shared<const BusinessSettingsService>(), QStringLiteral("s-1"),
                                          QStringLiteral("Namur"));
         },
         [](QWidget* page) {
             // The methods are loaded from the backend, so the page is asked for the cash control
             // with a wait, and null means that the load or the control didn't come.
             auto* payments = static_cast<StorePaymentsPage*>(page);
             QWidget* cash = kit::waitForControl(page, "store-method-cash");
             if (!cash)
                 return false;
             // The store's own methods start as cash and card, so this click takes cash away. The
             // row's answer to the read after the save agrees with that: its own methods are card
             // alone.
             kit::click(cash);
             return !payments->chosenMethods().contains("cash");
         },
         QStringLiteral("confirm-cancel"), QStringLiteral("confirm-accept"),
         FinalSend{"PUT", "/api/v1/caisse/stores/s-1/payments/methods",
                   [](QWidget* page, QWidget*) { return press(page, "store-methods-save"); }, R"({"data": {}})",
                   "/api/v1/caisse/stores/s-1/payments",
                   R"({"data": {"methods": {"own": ["card"], "inherited": ["cash"], "choices": ["cash", "card"]},
                       "tills": [], "cash_machines": [], "payment_terminals": []}})"}},
        // The shell's back steps back through the order (the day, the
        // customer) and keeps it: the other ways leave the screen.
        {"QuickOrderApp", [] { return new QuickOrderApp(); }, &quickOrderCustomer, QStringLiteral("confirm-cancel"),
         QStringLiteral("confirm-accept"), std::nullopt, true},
    };
}

// The tests' common ground: a backend that knows the answers the rows need, a shell with a stock
// space, and the six ways out. The counters and lists at its end are filled by callbacks of the
// shell, and the tests read them to learn whether a move really happened.
class LeaveGuardTest : public ShellTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that the answers and the configuration below are laid over a
        // fixture that is already set up.
        ShellTest::SetUp();
        // Read by the two legal mentions rows. It must succeed, since they wait for a load without
        // an error before they type.
        backend.on("GET", "/api/v1/settings/general", 200, R"({"data": {"common_legal_mentions": "TVA BE0123"}})");
        // Offers two templates with "classic" as the current one, which is what makes the designer
        // row's click on "modern" a change.
        backend.on("GET", "/api/v1/settings/documents", 200,
                   R"({"data": {"templates": {"classic": "Classique", "modern": "Moderne"}, "fonts": {"inter": "Inter"},
                       "template": "classic", "profiles": {}, "has_logo": false}})");
        // No PDF to render: the preview shows its failure, the choices stay.
        backend.on("POST", "/api/v1/settings/documents/preview", 503, R"({"message": "Indisponible"})");
        // An account without any settings, so the card offers the field for a key that the row
        // types into.
        backend.on("GET", "/api/v1/settings/peppol", 200, R"({"data": {"account": {}}})");
        // Two categories are the least that can be put in another order. Their names and ids match
        // the save's answer in the row.
        backend.on("GET", "/api/v1/products/order", 200,
                   R"({"data": [{"id": 10, "name": "Pains", "products": []}, {"id": 12, "name": "Viennoiseries", "products": []}]})");
        // Shared by the safety flows. The incident type with id 1 is the one the incident row
        // picks, so removing it would stop that row in the middle of its steps.
        backend.on("GET", "/api/v1/safety/lists", 200, R"({"data": {
            "structural_risks": [], "specific_constraints": [], "building_types": [{"id": 1, "label": "Maison"}],
            "lmra_points": [{"id": 1, "label": "EPI portés"}], "workers": [], "risk_decisions": {"stop": "Arrêter"},
            "incident_types": [{"id": 1, "label": "Chute"}], "incident_decisions": {}, "contact": {}}})");
        // The address typed has no match. The flow is expected to go on to its next step without
        // coordinates, just as it does without a position.
        backend.on("GET", "/api/v1/safety/geocode", 404, R"({"message": "Aucune adresse."})");
        // A custom text in French on the e-mail channel: the path of the row's save names the same
        // channel and language.
        backend.on("GET", "/api/v1/communication/templates/invoice.issued", 200, R"({"data": {"label": "Facture émise",
            "variables": {}, "channels": {"email": {"fr": {"custom": true, "version": 3, "subject": "Votre facture", "body": "Bonjour"}}}}})");
        // The visibility starts as "selected", so pressing "nobody" changes something. If the
        // answer began with "nobody", the press would leave no unsaved work.
        backend.on("GET", "/api/v1/agenda/parametres", 200, R"({"data": {"visibility": "selected", "visible_workers": [], "columns": [],
            "visibilities": {"nobody": "Moi seul", "selected": "Sélection"}, "workers": [{"keycloak_id": "w1", "name": "Marie", "is_me": true}],
            "types": [], "resources": [], "can_manage": false}})");
        // The own list holds cash, which the payments row takes away. The row that holds the read
        // after the save registers another answer for this same path once the page has loaded.
        backend.on("GET", "/api/v1/caisse/stores/s-1/payments", 200,
                   R"({"data": {"methods": {"own": ["cash", "card"], "inherited": ["cash"], "choices": ["cash", "card"]},
                       "tills": [], "cash_machines": [], "payment_terminals": []}})");
        // The products backend, for the product form, transfers and receipts.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/api/v1\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\nPRODUCTS_API_BASE_URL=%1/p\n")
                                .arg(backend.baseUrl()));
        // Exactly two: receiptWarehouse waits for that count, and transferComplete needs two
        // depots that differ and waits for the three entries they lead to.
        backend.on("GET", "/p/warehouses", 200, R"({"data": [{"id": 1, "name": "Magasin"}, {"id": 2, "name": "Réserve"}]})");
        // The ean must equal the code that transferComplete scans.
        backend.on("GET", "/p/products", 200, R"({"data": [{"id": 11, "name": "Farine", "ean": "5400000000001"}]})");
        // The name is the one recurringInvoiceComplete waits to see on the client button.
        backend.on("GET", "/api/v1/clients/search", 200, R"({"data": [{"id": 77, "company_name": "SPRL Bois"}]})");
        // The order-taking screen's terminal API, its database in a folder of the test.
        caisseOverridesStandIn() = CaisseOverrides{.databaseFolder = folder.path(), .apiBase = backend.url("/api"), .cashMachine = {}};
        // The identifier "s-1" is part of the key of the seller's button pressed by
        // quickOrderCustomer.
        backend.on("GET", "/api/v1/terminal/users", 200, R"({"data": [{"keycloak_id": "s-1", "prenom": "Marie", "nom": "Dupont"}]})");
        // Accepts the unlock without regard to the PIN in the request, so the digits typed by the
        // row are free to change as long as the pad takes them.
        backend.on("POST", "/api/v1/terminal/unlock", 200,
                   R"({"data": {"access_token": "seller-token", "utilisateur": {"prenom": "Marie", "nom": "Dupont"}, "societe": {"slug": "acme"}}})");
        // Lets the till be locked again with a plain success, so that leaving the order screen
        // doesn't meet an unknown route.
        backend.on("POST", "/api/v1/terminal/lock", 200, R"({"data": null})");
        backend.on("GET", "/api/v1/terminal/quick-orders/config", 200, R"({"data": {}})");
        // One store to order from, so the screen has a place of sale and no choice between several
        // is needed.
        backend.on("GET", "/api/v1/terminal/quick-orders/stores", 200, R"({"data": [{"uuid": "store-a", "name": "Centre", "reseller": false}]})");
        // Gives the result with index 0 that quickOrderCustomer presses, for whatever text is
        // searched.
        backend.on("GET", "/api/v1/terminal/clients/search", 200, R"({"data": [{"id": 5, "display_name": "Jean Dupont"}]})");
    }
    void TearDown() override
    {
        // The base goes first, so the extra session and the till's settings are still in place for
        // whatever it takes down. Afterwards both are cleared, so the next test starts without
        // them.
        ShellTest::TearDown();
        again.reset();
        caisseOverridesStandIn().reset();
    }

    // The stock module with its two tabs, as the dock shows it.
    FocusSpace* openStock(FocusHomePage& home)
    {
        // Works on a copy of the module and gives it a plain page as content, so the stock backend
        // has no part in these tests. The id stays "stock", which is what the checks on the
        // space's content compare.
        FocusModule stock = *focusModuleById(QStringLiteral("stock"));
        stock.builder = plainPage("stock");
        kit::await(home._openModule(stock));
        FocusSpace* space = home.activeSpace();
        // Sets the module's two tabs straight into the slot that the dock reads. Their order
        // counts: the move to the damaged goods tab is expected to report index 1, where that tab
        // stands here.
        auto root = std::make_shared<TiskrelSectionsSlot>();
        root->ownerId = 77;
        root->tabs = {{"Stock", "inventory_2", {}}, {"Abîmés", "broken_image", {}}};
        root->onSelected = [this](int index) { selectedTabs << index; };
        space->hostSlots()->rootSections.setValue(root);
        // The space belongs to the shell made by the test, so the pointer is good until that shell
        // is reset at the end of the row.
        return space;
    }

    // Asks for the move; the question it meets is answered with `answer`.
    void leave(FocusHomePage& home, Way way, const QString& answer)
    {
        // The assertions inside only return from this function, so a caller must look at
        // HasFatalFailure afterwards before it goes on. Each way starts the move, and the question
        // is answered in one place below the switch.
        switch (way) {
        case Way::otherModule:
            // Started and not awaited: the move stops at the question, and waiting here for its
            // end would keep the click that answers the question from being made.
            launch(&home, home._openModule(pageModule("clients")));
            break;
        case Way::back:
            launch(&home, home._back());
            break;
        case Way::tabSwitch:
            launch(&home, home._openModule(*focusModuleById(QStringLiteral("abimes"))));
            break;
        case Way::companySwitch: {
            // Two questions follow each other here. The shell first asks whether to change
            // company, which is accepted on both calls, and then the page asks about its work,
            // which gets `answer`.
            launch(&home, home._chooseCompany());
            QWidget* company = kit::waitForControl(&home, "focus-company-beta");
            ASSERT_NE(company, nullptr);
            kit::click(company);
            QWidget* confirm = kit::waitForControl(&home, "focus-confirm");
            ASSERT_NE(confirm, nullptr);
            kit::click(confirm);
            break;
        }
        case Way::signOut: {
            // From the account page of another space: every space is asked.
            home._switchTo(home.spaces().last());
            // Choosing the last space just before is needed on both calls: after "Continuer la
            // saisie" the shell shows the space that asked, and the account page is no longer in
            // front.
            QWidget* logout = kit::waitForControl(&home, "focus-logout");
            ASSERT_NE(logout, nullptr);
            kit::click(logout);
            break;
        }
        case Way::windowClose:
            // The close button asks the application, which asks every page.
            EXPECT_FALSE(closeWindow(home));
            break;
        }
        // The question may need a few turns of the event loop to appear, so it is waited for. Null
        // means that the way out went on without asking, or was refused in silence.
        QWidget* button = kit::waitForControl(&home, answer);
        ASSERT_NE(button, nullptr) << "no question";
        kit::click(button);
        // Waits until the button is gone, so a second call can't find and press the question that
        // was just answered.
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&home, answer, true); }));
    }

    // Defined below the fixture, because it also loops over the rows made from the registry, and
    // their function is declared only further down.
    void everyPageAsksAndAbandonGoesOn(Way way);

    // What the window's close button asks of the application.
    bool closeWindow(FocusHomePage& home)
    {
        // Answers at once. True means that the window may close now; false means that it must wait
        // for an answer or for a write. After a question that was agreed to, the callback makes
        // the close, and the counter shows how often that happened.
        return TiskrelLeaveGuard::mayCloseWindow(home.window(), [this] { ++windowCloses; });
    }

    // Counts the closes made by the callback after a question. A close granted at once by the
    // return value doesn't raise it.
    int windowCloses = 0;

    // Indexes that the stock module's tabs reported, in order. An empty list shows that no tab
    // change got through.
    QList<int> selectedTabs;
    // A session made when a sign-out row ended the one before it. Optional, because it can be set
    // up again for each such row and is empty until the first.
    std::optional<TestSession> again;
    FakePlugins plugins;
    // Holds the till's database, removed with the fixture, so that one test's orders don't reach
    // the next.
    QTemporaryDir folder;
    // Cuts the client search's delay to one millisecond while the fixture lives, so the rows don't
    // wait for a pause in typing.
    ScopedTunable searchAtOnce{kClientSearchDebounce, std::chrono::milliseconds(1)};
};

} // namespace

// Every page with typed work, left one way: the page asks; "Continuer la
// saisie" keeps it as typed and the move undone; "Abandonner" makes the move
// the user asked for, not only a close of the page.
namespace {
// Declared ahead of its definition, because the function below needs it while the helpers it is
// built on come later.
QList<TypedPage> registryTypedPages();
} // namespace

void LeaveGuardTest::everyPageAsksAndAbandonGoesOn(Way way)
{
    // Comes before the rows are gathered: the registry's rows are made from the classes registered
    // at that moment.
    registerTiskrelPages();
    for (const TypedPage& typed : typedPages() + registryTypedPages()) {
        // For such a page the shell's back goes one step back inside it and keeps the work, so
        // there is no question to expect.
        if (way == Way::back && typed.stepsBack)
            continue;
        SCOPED_TRACE(std::string(typed.name) + " × " + wayName(way));
        // These records belong to the fixture and not to the shell, so what the row before left
        // would otherwise be taken for a move of this one.
        selected.clear();
        selectedTabs.clear();
        windowCloses = 0;
        // A sign-out row ends with no user, and the next shell needs one. The old session is reset
        // before the new one is made, so that the two don't exist at the same time.
        if (!AppSession::instance().user()) {
            again.reset();
            again.emplace();
        }
        FocusHomePage& home = make({acme(), beta()});
        FocusSpace* space = openStock(home);
        TiskrelPageStack* navigator = space->navigator();
        ASSERT_NE(navigator, nullptr);
        // Guarded pointer: it turns null when the page is deleted, which the last check of the row
        // relies on. A plain pointer would dangle once the page is abandoned.
        QPointer<QWidget> page = typed.make();
        // The registry may give no page without its data. The shell is still taken down here, so
        // the next row starts from a new one.
        if (!page && typed.fromRegistry) {
            shell.reset();
            kit::settle();
            continue;
        }
        navigator->push(page);
        ASSERT_TRUE(kit::waitUntil([&] { return page && page->isVisible(); }));
        // A row written by hand must be able to type and fails otherwise. One from the registry
        // that shows no input has nothing to test and is passed over.
        const bool typedIn = typed.type(page);
        if (!typedIn && typed.fromRegistry) {
            shell.reset();
            kit::settle();
            continue;
        }
        ASSERT_TRUE(typedIn);
        // Moves the account page to a second space, so the page with the work isn't the one in
        // front. Sign-out must find it there all the same.
        if (way == Way::signOut) {
            home._newSpace();
            home._openAccount();
            ASSERT_EQ(home.activeSpaceId(), 2);
        }

        // First answer: keep. If a step inside failed, the checks that follow would only repeat
        // that failure, so the whole test stops.
        leave(home, way, typed.keep);
        if (HasFatalFailure())
            return;
        // Lets the event loop run out before the checks, so a move that went on in spite of the
        // answer has time to show itself.
        kit::settle();
        // The same widget must still be on top and visible. A page that was closed and opened anew
        // would have lost the typed work.
        EXPECT_TRUE(page && navigator->top() == page && page->isVisible()) << "kept";
        EXPECT_EQ(home.activeSpace(), space); // the space that asked is the one shown
        // The rest checks each way at once: no other module or tab, no company chosen, the user
        // still signed in and no window closed.
        EXPECT_EQ(space->content()->moduleId, "stock");
        EXPECT_TRUE(selected.isEmpty());
        EXPECT_TRUE(selectedTabs.isEmpty());
        EXPECT_TRUE(AppSession::instance().user());
        EXPECT_EQ(windowCloses, 0);

        // The same move again with the second answer. That the question comes once more also shows
        // that the first answer didn't mark the work as dealt with.
        leave(home, way, typed.abandon);
        if (HasFatalFailure())
            return;
        switch (way) {
        case Way::otherModule:
            EXPECT_TRUE(kit::waitUntil([&] { return contentTitle() == "Module clients"; }));
            break;
        case Way::back:
            // One page left means that just the typed page was removed and the stock page under it
            // stayed, which the title then confirms.
            EXPECT_TRUE(kit::waitUntil([&] { return navigator && navigator->count() == 1; }));
            EXPECT_EQ(contentTitle(), "Stock");
            break;
        case Way::tabSwitch:
            EXPECT_TRUE(kit::waitUntil([&] { return space->content()->moduleId == "abimes"; }));
            // The typed page is gone from the stack as well, and the tab was reported once, with
            // index 1. Twice in the list would mean that the move ran again after the question.
            EXPECT_EQ(navigator->count(), 1);
            EXPECT_EQ(selectedTabs, QList<int>{1});
            break;
        case Way::companySwitch:
            EXPECT_TRUE(kit::waitUntil([&] { return selected == QStringList{"beta"}; }));
            break;
        case Way::signOut:
            EXPECT_TRUE(kit::waitUntil([&] { return !AppSession::instance().user(); }));
            break;
        case Way::windowClose:
            // Every page agreed: the window closes, and the close it makes passes.
            EXPECT_TRUE(kit::waitUntil([&] { return windowCloses == 1; }));
            // Asking again now gives true: the close made by the callback comes back through the
            // same check, and a second question there would keep the window open.
            EXPECT_TRUE(closeWindow(home));
            break;
        }
        // Destroys the shell with its spaces and stacks. The page must go with it at the latest;
        // one that is still alive was kept by something else, such as an operation that hasn't
        // ended.
        shell.reset();
        kit::settle();
        EXPECT_TRUE(page.isNull());
    }
}

// One suite a way out, so that each runs as a group of its own.
class LeaveGuardByAnotherModule : public LeaveGuardTest {};
class LeaveGuardByBack : public LeaveGuardTest {};
class LeaveGuardByTabSwitch : public LeaveGuardTest {};
class LeaveGuardByCompanySwitch : public LeaveGuardTest {};
class LeaveGuardBySignOut : public LeaveGuardTest {};
class LeaveGuardByWindowClose : public LeaveGuardTest {};
TEST_F(LeaveGuardByAnotherModule, EveryPageWithTypedWorkAsksAndAbandonGoesOnWithTheMove) { everyPageAsksAndAbandonGoesOn(Way::otherModule); }
TEST_F(LeaveGuardByBack, EveryPageWithTypedWorkAsksAndAbandonGoesOnWithTheMove) { everyPageAsksAndAbandonGoesOn(Way::back); }
TEST_F(LeaveGuardByTabSwitch, EveryPageWithTypedWorkAsksAndAbandonGoesOnWithTheMove) { everyPageAsksAndAbandonGoesOn(Way::tabSwitch); }
TEST_F(LeaveGuardByCompanySwitch, EveryPageWithTypedWorkAsksAndAbandonGoesOnWithTheMove) { everyPageAsksAndAbandonGoesOn(Way::companySwitch); }
TEST_F(LeaveGuardBySignOut, EveryPageWithTypedWorkAsksAndAbandonGoesOnWithTheMove) { everyPageAsksAndAbandonGoesOn(Way::signOut); }
TEST_F(LeaveGuardByWindowClose, EveryPageWithTypedWorkAsksAndAbandonGoesOnWithTheMove) { everyPageAsksAndAbandonGoesOn(Way::windowClose); }

// While the final write of a page runs, every way out is refused, without a
// question: what is sent must reach the page (a stop must reach its LMRA).
TEST_F(LeaveGuardTest, DuringTheFinalSendEveryWayOutIsRefusedWithoutAQuestion)
{
    // Takes just the rows written by hand, since the registry's rows carry no final send.
    for (const TypedPage& typed : typedPages()) {
        if (!typed.send)
            continue;
        SCOPED_TRACE(typed.name);
        selected.clear();
        selectedTabs.clear();
        FocusHomePage& home = make({acme(), beta()});
        FocusSpace* space = openStock(home);
        TiskrelPageStack* navigator = space->navigator();
        ASSERT_NE(navigator, nullptr);
        QPointer<QWidget> page = typed.make();
        navigator->push(page);
        ASSERT_TRUE(kit::waitUntil([&] { return page && page->isVisible(); }));
        ASSERT_TRUE(typed.type(page));
        // Declared anew for each row, so its counts of arrived and answered requests start at
        // zero.
        HeldAnswers held;
        // Registered after the page was opened and typed into. The write then hangs at the backend
        // until `release`, which keeps the page in the state of sending for the whole series
        // below.
        backend.on(typed.send->method, typed.send->path, held.hold(FakeResponse::json(200, typed.send->answer)));
        ASSERT_TRUE(typed.send->press(page, &home));
        // From here on the write is on its way. Trying to leave before the request has arrived
        // could still meet the ordinary question.
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));

        // Three signs of a quiet refusal: no question, the page still in the stack, and the space
        // still on stock. The page is looked for by its index and not at the top, which leaves
        // room for something shown above it.
        const auto refusedQuietly = [&](const char* way) {
            EXPECT_EQ(kit::byKey(&home, "confirm-cancel", true), nullptr) << way << ": asked";
            EXPECT_TRUE(page && navigator->indexOf(page) >= 0) << way << ": left";
            EXPECT_EQ(space->content()->moduleId, "stock") << way;
        };
        // Awaited here, whereas the leave table launches its moves: a refused move ends by itself,
        // as it has no answer to wait for.
        kit::await(home._back());
        refusedQuietly("back");
        kit::await(home._openModule(pageModule("clients")));
        refusedQuietly("another module");
        kit::await(home._openModule(*focusModuleById(QStringLiteral("abimes"))));
        refusedQuietly("tab switch");
        EXPECT_TRUE(selectedTabs.isEmpty());
        // The shell's own company question still comes and has to be pressed, so the task is kept
        // and awaited after the clicks. The refusal is due after that confirmation, at the point
        // where the pages are asked.
        auto choosing = home._chooseCompany();
        QWidget* company = kit::waitForControl(&home, "focus-company-beta");
        ASSERT_NE(company, nullptr);
        kit::click(company);
        QWidget* confirm = kit::waitForControl(&home, "focus-confirm");
        ASSERT_NE(confirm, nullptr);
        kit::click(confirm);
        // The task is moved into the wait, which takes it over.
        kit::await(std::move(choosing));
        refusedQuietly("company switch");
        EXPECT_TRUE(selected.isEmpty());
        // Sign-out is tried from a second space, so the write is running in a space that isn't
        // shown.
        home._newSpace();
        home._openAccount();
        QWidget* logout = kit::waitForControl(&home, "focus-logout");
        ASSERT_NE(logout, nullptr);
        kit::click(logout);
        refusedQuietly("sign-out");
        EXPECT_TRUE(AppSession::instance().user());
        // The result is false and the counter stays at zero: the close is refused outright and is
        // not put off until the write has ended.
        EXPECT_FALSE(closeWindow(home));
        refusedQuietly("window close");
        EXPECT_EQ(windowCloses, 0);
        // Still one request: none of the attempts to leave made the page send its write again.
        EXPECT_EQ(held.arrived(), 1);

        // The answer is let through while the page still exists, and the shell is taken down once
        // it has been given. The page must then be gone, which shows that the ended write no
        // longer holds it.
        held.release();
        ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
        shell.reset();
        kit::settle();
        EXPECT_TRUE(page.isNull());
    }
}

// Once the final write was answered the work is saved: leaving asks nothing,
// even before the page has read back what it saved, and sends nothing again.
TEST_F(LeaveGuardTest, AfterTheFinalSendLeavingAsksNothingAndSendsNothingAgain)
{
    for (const TypedPage& typed : typedPages()) {
        if (!typed.send)
            continue;
        SCOPED_TRACE(typed.name);
        FocusHomePage& home = make({acme(), beta()});
        FocusSpace* space = openStock(home);
        TiskrelPageStack* navigator = space->navigator();
        ASSERT_NE(navigator, nullptr);
        QPointer<QWidget> page = typed.make();
        navigator->push(page);
        ASSERT_TRUE(kit::waitUntil([&] { return page && page->isVisible(); }));
        ASSERT_TRUE(typed.type(page));
        // Answered at once this time, since the state of interest comes after the write.
        backend.on(typed.send->method, typed.send->path, 200, typed.send->answer);
        HeldAnswers reading;
        // Held back, so that the user leaves between the save and the read that follows it. For
        // the payments page this is the path it was first loaded from; as the answer is registered
        // after that load, the first arrival is the read after the save.
        if (!typed.send->reload.isEmpty())
            backend.on("GET", typed.send->reload, reading.hold(FakeResponse::json(200, typed.send->reloaded)));
        ASSERT_TRUE(typed.send->press(page, &home));
        // The write was sent once, the page isn't writing any more or has closed itself, and the
        // read after it, if the row has one, has reached the backend. Leaving earlier would meet
        // the refusal of a write that still runs.
        ASSERT_TRUE(kit::waitUntil([&] {
            return backend.count(typed.send->method, typed.send->path) == 1 && !(page && TiskrelLeaveGuard::isWriting(page))
                && (typed.send->reload.isEmpty() || reading.arrived() == 1);
        }));

        // Launched and not awaited, because a wrongly asked question would leave the move waiting;
        // the next wait ends on either outcome.
        launch(&home, home._openModule(pageModule("clients")));
        EXPECT_TRUE(kit::waitUntil([&] { return contentTitle() == "Module clients" || kit::byKey(&home, "confirm-cancel", true); }));
        // The failure is recorded and the question is then answered, so the move ends and the
        // remaining rows are still tried.
        if (QWidget* asked = kit::byKey(&home, typed.abandon, true)) {
            ADD_FAILURE() << "asked";
            kit::click(asked);
        }
        EXPECT_TRUE(kit::waitUntil([&] { return contentTitle() == "Module clients"; }));
        // The held read is answered after the page was left, so its answer may come to a page that
        // is gone; that has to pass without harm.
        reading.release();
        shell.reset();
        // Waits until no request is under way, so that a late second write would have been counted
        // before the check below.
        EXPECT_TRUE(kit::waitUntil([] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
        kit::settle();
        EXPECT_TRUE(page.isNull());
        EXPECT_EQ(backend.count(typed.send->method, typed.send->path), 1) << "sent again";
    }
}

namespace {

// A kit container that swaps its content: how its page is made, how the
// user types into the content shown, how they ask for the other content,
// and whether it shows.
struct SwappingContainer {
    // Text for the trace alone. Unlike the name of a TypedPage it isn't compared with anything.
    const char* name;
    std::function<QWidget*()> make;
    std::function<bool(QWidget* page)> type;
    // Gets the space as well as the page: the dock's sections live in the space's slots, while
    // other containers are asked through the page itself.
    std::function<void(QWidget* page, FocusSpace* space)> swap;
    // Tells whether the other content shows. It is read before the answer, after "Continuer la
    // saisie" and after "Abandonner".
    std::function<bool(QWidget* page)> swapped;
};

// A section with a plain field, then one without.
QList<SettingsHubSection> twoSections()
{
    // The first section is shown at the start and holds the field; the second has nothing to type
    // into. Choosing index 1 therefore takes the typed field away, which is what must be asked
    // about.
    return {{QStringLiteral("Paramètres"), QStringLiteral("tune"),
             [] {
                 auto* field = new QLineEdit;
                 field->setObjectName(QStringLiteral("section-field"));
                 return hosting(field);
             }},
            {QStringLiteral("Journaux"), QStringLiteral("history"), [] { return new QLabel(QStringLiteral("Journaux")); }}};
}

// The shell's dock chooses a section of the page shown.
void chooseSection(FocusSpace* space, int index)
{
    // A page offers its sections some time after it is shown. The wait also makes sure that the
    // index exists, so the call below can't name a section that isn't there.
    ASSERT_TRUE(kit::waitUntil([&] {
        const auto& tabs = space->hostSlots()->sections.value();
        return tabs && tabs->onSelected && tabs->tabs.size() > index;
    }));
    // Copied before it is called: choosing a section may put a new value into the slot, and the
    // function being run could be destroyed with the old one.
    const std::function<void(int)> onSelected = space->hostSlots()->sections.value()->onSelected;
    onSelected(index);
}

QList<SwappingContainer> swappingContainers()
{
    // Two rows use the same hub, once through the dock and once through the page's own selection,
    // as both have to ask.
    return {
        {"SettingsHubPage, a section chosen in the dock", [] { return new SettingsHubPage(QStringLiteral("Facturation"), twoSections()); },
         [](QWidget* page) { return typeInto(page, "section-field", "40"); },
         [](QWidget*, FocusSpace* space) { chooseSection(space, 1); },
         [](QWidget* page) { return static_cast<SettingsHubPage*>(page)->index() == 1; }},
        {"SettingsHubPage, a section chosen by the page", [] { return new SettingsHubPage(QStringLiteral("Facturation"), twoSections()); },
         [](QWidget* page) { return typeInto(page, "section-field", "40"); },
         [](QWidget* page, FocusSpace*) { static_cast<SettingsHubPage*>(page)->_select(1); },
         [](QWidget* page) { return static_cast<SettingsHubPage*>(page)->index() == 1; }},
        {"TiskrelSectionTabs",
         [] {
             // Builds a page whose tabs steer a plain stack of panes. The stack knows nothing of
             // the guard; the question must come from the tabs, before they run the callback that
             // changes the pane.
             auto* page = new QWidget;
             auto* column = new QVBoxLayout(page);
             auto* panes = new QStackedWidget;
             panes->setObjectName(QStringLiteral("tab-panes"));
             auto* field = new QLineEdit;
             field->setObjectName(QStringLiteral("section-field"));
             panes->addWidget(field);
             panes->addWidget(new QLabel(QStringLiteral("Abîmés")));
             column->addWidget(new TiskrelSectionTabs({{QStringLiteral("Stock"), {}, {}}, {QStringLiteral("Abîmés"), {}, {}}}, 0,
                                                      [panes](int index) { panes->setCurrentIndex(index); }));
             column->addWidget(panes);
             return page;
         },
         [](QWidget* page) { return typeInto(page, "section-field", "12"); },
         [](QWidget*, FocusSpace* space) { chooseSection(space, 1); },
         [](QWidget* page) { return kit::byKey<QStackedWidget>(page, QStringLiteral("tab-panes"))->currentIndex() == 1; }},
        {"TiskrelContentSlot, another row picked beside it",
         [] {
             // The field is made outside the builder passed to `replace`, so that builder is good
             // for one run; a second would take the field away from the first host.
             auto* page = new QWidget;
             auto* column = new QVBoxLayout(page);
             auto* pane = new TiskrelContentSlot;
             pane->setObjectName(QStringLiteral("swap-pane"));
             auto* field = new QLineEdit;
             field->setObjectName(QStringLiteral("section-field"));
             pane->replace([field] { return hosting(field); });
             column->addWidget(pane);
             return page;
         },
         [](QWidget* page) { return typeInto(page, "section-field", "95"); },
         [](QWidget* page, FocusSpace*) {
             // `replaceBy` gets the change as a function, to be run when the content has agreed,
             // and the `replace` inside it then puts in the new part. At the start there was
             // nothing to ask, so the first part was set by `replace` directly.
             auto* pane = kit::byKey<TiskrelContentSlot>(page, QStringLiteral("swap-pane"));
             pane->replaceBy([pane] { pane->replace([] { return new QLabel(QStringLiteral("Autre tâche")); }); });
         },
         [](QWidget* page) { return qobject_cast<QLabel*>(kit::byKey<TiskrelContentSlot>(page, QStringLiteral("swap-pane"))->part()) != nullptr; }},
        {"SettingsContent, a legal mention and then Utilisateurs",
         [] {
             return new SettingsContent(SettingsArea::company, std::nullopt, std::make_shared<SettingsData>(),
                                        SettingsContentOperations{});
         },
         [](QWidget* page) {
             // Area 2 holds the legal mentions. The editor is found by its type once the area has
             // been built, and it's then waited for a second time until its text is loaded, so the
             // typing isn't overwritten.
             auto* content = static_cast<SettingsContent*>(page);
             content->_select(2);
             LegalMentionsEditor* editor = nullptr;
             if (!kit::waitUntil([&] { return (editor = page->findChild<LegalMentionsEditor*>()) != nullptr; })
                 || !kit::waitUntil([&] { return !editor->isLoading() && !editor->loadError(); }))
                 return false;
             return typeInto(page, "settings-field-common_legal_mentions", " RPM Liege");
         },
         [](QWidget*, FocusSpace* space) { chooseSection(space, 3); },
         [](QWidget* page) { return static_cast<SettingsContent*>(page)->tab() == 3; }},
    };
}

} // namespace

// Every kit container that swaps its content asks the content first, by
// the same question: "Continuer la saisie" keeps it as typed, "Abandonner"
// makes the swap asked for.
TEST_F(LeaveGuardTest, EveryContainerOfTheKitAsksBeforeItSwapsItsContent)
{
    for (const SwappingContainer& container : swappingContainers()) {
        SCOPED_TRACE(container.name);
        FocusHomePage& home = make({acme(), beta()});
        FocusSpace* space = openStock(home);
        TiskrelPageStack* navigator = space->navigator();
        ASSERT_NE(navigator, nullptr);
        QPointer<QWidget> page = container.make();
        navigator->push(page);
        ASSERT_TRUE(kit::waitUntil([&] { return page && page->isVisible(); }));
        ASSERT_TRUE(container.type(page));
        // The rows use one of two keys for their field, so the second is tried when the first
        // isn't there. The guarded pointer tells later whether this very widget survived.
        QPointer<QWidget> typed = kit::byKey(page, QStringLiteral("settings-field-common_legal_mentions"), true);
        if (!typed)
            typed = kit::byKey(page, QStringLiteral("section-field"), true);
        ASSERT_TRUE(typed);
        // Reads either kind of text field, as the rows don't agree on one. Another widget gives an
        // empty text, which the assertion below turns into a failure.
        const auto textOf = [](const QWidget* field) {
            if (auto* line = qobject_cast<const QLineEdit*>(field))
                return line->text();
            auto* plain = qobject_cast<const QPlainTextEdit*>(field);
            return plain ? plain->toPlainText() : QString();
        };
        const QString text = textOf(typed);
        // Comparing two empty texts would prove nothing about whether the work was kept.
        ASSERT_FALSE(text.isEmpty());

        container.swap(page, space);
        QWidget* keep = kit::waitForControl(&home, "confirm-cancel");
        ASSERT_NE(keep, nullptr) << "no question";
        // The content must still be the old one while the question is open, and not be swapped
        // first and put back later.
        EXPECT_FALSE(container.swapped(page));
        kit::click(keep);
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&home, "confirm-cancel", true); }));
        kit::settle();
        // The same widget with the same text: a container that rebuilt its content after the
        // answer would fail here, even if it filled the text in again.
        ASSERT_TRUE(typed) << "the content went";
        EXPECT_EQ(textOf(typed), text);
        EXPECT_FALSE(container.swapped(page));

        // Asks for the same swap once more, so the container has to put the question again after a
        // "keep".
        container.swap(page, space);
        QWidget* abandon = kit::waitForControl(&home, "confirm-accept");
        ASSERT_NE(abandon, nullptr) << "no question the second time";
        kit::click(abandon);
        EXPECT_TRUE(kit::waitUntil([&] { return container.swapped(page); }));
        // Only the content inside changes. The page that holds it stays on top of the stack, so
        // abandoning the work here is not a way out of the page.
        EXPECT_EQ(navigator->top(), page);
        shell.reset();
        kit::settle();
    }
}

// While a write of the content runs, a swap is refused without a question.
TEST_F(LeaveGuardTest, AContainerDoesNotSwapAContentWhoseWriteRuns)
{
    FocusHomePage& home = make({acme(), beta()});
    FocusSpace* space = openStock(home);
    auto* hub = new SettingsHubPage(QStringLiteral("Facturation"), twoSections());
    space->navigator()->push(hub);
    // The content is needed for the write marked below, so the wait covers it as well as the page.
    ASSERT_TRUE(kit::waitUntil([&] { return hub->isVisible() && hub->content(); }));
    {
        // Marks the content as being written for the length of this block, without a request. Its
        // end lifts the mark.
        const TiskrelLeaveGuard::Writing writing(hub->content());
        chooseSection(space, 1);
        // A refusal shows nothing that could be waited for, so the event loop is run out before
        // the checks that nothing happened.
        kit::settle();
        EXPECT_EQ(kit::byKey(&home, "confirm-cancel", true), nullptr);
        EXPECT_EQ(hub->index(), 0);
    }
    // Nothing was typed, so once the write has ended the same choice goes through without a
    // question. It shows that the refusal lasts no longer than the write.
    chooseSection(space, 1);
    EXPECT_TRUE(kit::waitUntil([&] { return hub->index() == 1; }));
}

// The window does not close under a write of the kit that runs, and asks nothing.
TEST_F(LeaveGuardTest, TheWindowStaysOpenWithoutAQuestionWhileAWriteRuns)
{
    FocusHomePage& home = make({acme(), beta()});
    FocusSpace* space = openStock(home);
    // Nothing is typed into the field, so the page alone gives no reason to keep the window open;
    // the running write is the one thing that can.
    QPointer<QWidget> page = hosting(new QLineEdit);
    space->navigator()->push(page);
    ASSERT_TRUE(kit::waitUntil([&] { return page && page->isVisible(); }));
    {
        // A write that names no widget, unlike the mark on a content in the test before. It holds
        // the window back until the block ends.
        const RunningWrite running;
        EXPECT_FALSE(closeWindow(home));
        kit::settle();
        EXPECT_EQ(kit::byKey(&home, "confirm-cancel", true), nullptr);
    }
    // With the write over, the close is granted by the return value, and the callback isn't used.
    // The counter therefore stays at zero.
    EXPECT_TRUE(closeWindow(home));
    EXPECT_EQ(windowCloses, 0);
}

namespace {

// Declared here because the registry's rows call it, while its definition follows them.
void typeIntoInput(QWidget* input);

// The input of a page a user surely changes: a field typed into, else any
// other watched input; none when the page shows none.
QWidget* inputOf(QWidget* page)
{
    // Goes through the page's widgets in order. The first usable input is kept, and the first text
    // field replaces it if it was of another kind: for a check box, a list and two text fields,
    // the choice goes from the check box to the first text field and stays there.
    QWidget* input = nullptr;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled() || !TiskrelLeaveGuard::isWatched(widget))
            continue;
        // A fixed list with fewer than two entries can't be given another value, so typing into it
        // would leave nothing to ask about.
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        if (combo && !combo->isEditable() && combo->count() < 2)
            continue;
        const auto typedField = [](const QWidget* w) {
            return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
        };
        if (!input || (typedField(widget) && !typedField(input)))
            input = widget;
    }
    return input;
}

// Every page the registry knows, as the leave table's rows: so that a page
// added later with a plain field is tried every way out too.
QList<TypedPage> registryTypedPages()
{
    // Static because the rows point into these byte arrays for their names, and must find them
    // alive after this function has returned. It is filled at the first call that finds registered
    // pages, so registerTiskrelPages has to run before.
    static QList<QByteArray> names;
    if (names.isEmpty()) {
        // The rows written by hand (their page's own question's keys, their data) stand for their page.
        QSet<QByteArray> written;
        // A row written by hand is known by its exact name, so that its class isn't tried a second
        // time without the data it needs.
        for (const TypedPage& typed : typedPages())
            written.insert(QByteArray(typed.name));
        for (const QString& name : PageRegistry::pageClasses())
            if (!written.contains(name.toUtf8()))
                names << name.toUtf8();
    }
    QList<TypedPage> pages;
    // Read as const, so that the loop doesn't detach the list that the rows' names point into.
    for (const QByteArray& name : std::as_const(names)) {
        TypedPage page{name.constData(),
                       [name] { return PageRegistry::createPage(QString::fromUtf8(name), {}, PageContext{QString::fromUtf8(name), nullptr}); },
                       [](QWidget* shown) {
                           // The page may still be loading when it becomes visible, and its inputs
                           // come with the data. Settling first gives them the chance to appear
                           // before one is looked for.
                           kit::settle();
                           QWidget* input = inputOf(shown);
                           if (!input)
                               return false;
                           typeIntoInput(input);
                           return true;
                       }};
        // Lets the leave loop pass over this row when the page can't be made or shows no input,
        // where a row written by hand would fail.
        page.fromRegistry = true;
        pages << page;
    }
    return pages;
}

// Types into one watched input as a user would.
void typeIntoInput(QWidget* input)
{
    // The order of the tests matters little between kinds, but a list has two forms: an editable
    // one is typed into, and another is moved by a key. At the last entry it goes up: with three
    // entries and index 2, 2 + 1 is not below 3, so Up is pressed, as Down would change nothing.
    if (auto* combo = qobject_cast<QComboBox*>(input); combo && combo->lineEdit())
        kit::typeText(combo->lineEdit(), QStringLiteral("7"));
    else if (combo)
        QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    else if (qobject_cast<QAbstractSpinBox*>(input))
        QTest::keyClick(input, Qt::Key_Up);
    else if (qobject_cast<QAbstractButton*>(input))
        kit::click(input);
    else
        kit::typeText(input, QStringLiteral("7"));
}

} // namespace

// Every page the registry knows, opened as the shell opens a module: once
// an input the guard watches is typed into, going back asks. Found from the
// registry, so that a page added later with a plain field is asked about too.
TEST_F(LeaveGuardTest, EveryRegisteredPageThatShowsAnInputAsksOnceItIsTypedInto)
{
    registerTiskrelPages();
    FocusHomePage& home = make({acme(), beta()});
    FocusSpace* space = openStock(home);
    TiskrelPageStack* navigator = space->navigator();
    ASSERT_NE(navigator, nullptr);
    // Pages that asked and pages that didn't are gathered over the whole loop, so one run names
    // all the silent ones and doesn't stop at the first.
    QStringList asked;
    QStringList silent;
    for (const QString& name : PageRegistry::pageClasses()) {
        SCOPED_TRACE(name.toStdString());
        // Made without its data, as in the leave table's registry rows; a class that gives no page
        // is passed over.
        QPointer<QWidget> page = PageRegistry::createPage(name, {}, PageContext{name, nullptr});
        if (!page)
            continue;
        navigator->push(page);
        if (!kit::waitUntil([&] { return page && page->isVisible(); })) {
            ADD_FAILURE() << "never shown";
            continue;
        }
        kit::settle();
        // A field typed into, else any other input whose value a user changes surely.
        QWidget* input = nullptr;
        // Chooses by the same rule as inputOf: visible, enabled and watched inputs, with a text
        // field before another kind.
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || !TiskrelLeaveGuard::isWatched(widget))
                continue;
            const auto* combo = qobject_cast<const QComboBox*>(widget);
            if (combo && !combo->isEditable() && combo->count() < 2)
                continue;
            const bool typed = qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget);
            if (!input || (typed && !qobject_cast<QLineEdit*>(input) && !qobject_cast<QPlainTextEdit*>(input) && !qobject_cast<QTextEdit*>(input)))
                input = widget;
        }
        if (input) {
            // Read before going back, since the input may be deleted with its page by the time its
            // name is wanted for the report.
            const QString key = input->objectName();
            typeIntoInput(input);
            // Started without a wait for its end, as the question would hold it. The wait that
            // follows ends on the question or on the page's departure.
            launch(&home, home._back());
            // Asked, or left without a question.
            kit::waitUntil([&] {
                return kit::byKey(&home, QStringLiteral("confirm-cancel"), true) || kit::byKey(&home, QStringLiteral("client-create-keep"), true)
                    || !page || navigator->indexOf(page) < 0;
            });
            // Both keys count, the shared question's and the one of the page for new clients,
            // which asks with its own dialog.
            const bool question =
                kit::byKey(&home, QStringLiteral("confirm-cancel"), true) || kit::byKey(&home, QStringLiteral("client-create-keep"), true);
            if (question) {
                asked << name;
                QWidget* keep = kit::byKey(&home, QStringLiteral("confirm-cancel"), true);
                // Answers that the work is kept, which also ends the move launched above, so it
                // isn't left waiting when the next page is opened.
                kit::click(keep ? keep : kit::byKey(&home, QStringLiteral("client-create-keep"), true));
                EXPECT_TRUE(kit::waitUntil([&] {
                    return !kit::byKey(&home, QStringLiteral("confirm-cancel"), true) && !kit::byKey(&home, QStringLiteral("client-create-keep"), true);
                }));
                EXPECT_TRUE(page && navigator->indexOf(page) >= 0) << "left although kept";
            } else if (page && navigator->indexOf(page) >= 0) {
                // Still on the stack without a question: the way back did something else or
                // nothing. The field's name is added so that the page can be found and tried by
                // hand.
                silent << name + QStringLiteral(" (") + key + QLatin1Char(')');
            } else {
                silent << name + QStringLiteral(" (") + key + QStringLiteral(", left)");
            }
        }
        // Takes the pages off directly, without going through the shell's back and its question,
        // until the stock page alone is left. One shell serves the whole loop, so the next page
        // must start from there.
        while (navigator->count() > 1)
            navigator->pop();
        kit::settle();
    }
    // An empty list is the point of the test; otherwise the message names each silent page with
    // its field.
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    // A lower bound, so the test can't pass just because the registry gave no pages or none of
    // them showed an input.
    EXPECT_GE(asked.size(), 5) << asked.join(QStringLiteral(", ")).toStdString();
    std::cout << asked.size() << " pages asked: " << asked.join(QStringLiteral(", ")).toStdString() << std::endl;
}

// A company choice a page offers itself (the settings page's "Société
// active") goes through the shell's own question, then every page is asked;
// outside the shell it is the page's to make.
TEST_F(LeaveGuardTest, APagesOwnCompanyChoiceGoesThroughTheShellsQuestion)
{
    FocusHomePage& home = make({acme(), beta()});
    FocusSpace* space = openStock(home);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("bare-field"));
    QPointer<QWidget> page = hosting(field);
    space->navigator()->push(page);
    ASSERT_TRUE(kit::waitUntil([&] { return page && page->isVisible(); }));
    ASSERT_TRUE(typeInto(page, "bare-field", "Rue Haute 5"));

    // Keep first, then abandon: the second round can only ask if the first left both the page and
    // its text in place.
    for (const char* answer : {"confirm-cancel", "confirm-accept"}) {
        SCOPED_TRACE(answer);
        // True means that a shell was found above the page and took the request over. It says
        // nothing about whether the company will change, which the two questions decide.
        EXPECT_TRUE(tiskrelSwitchCompany(page, QStringLiteral("beta")));
        QWidget* confirm = kit::waitForControl(&home, "focus-confirm");
        ASSERT_NE(confirm, nullptr) << "the shell did not ask";
        // The question names the company asked for, so the identifier "beta" was turned into the
        // company the shell knows.
        EXPECT_TRUE(kit::byText(&home, QStringLiteral("Passer à Beta ?")));
        kit::click(confirm);
        QWidget* button = kit::waitForControl(&home, answer);
        ASSERT_NE(button, nullptr) << "the page was not asked";
        // Both questions must be agreed to before a company is chosen. After the shell's own
        // confirmation the selection is therefore still empty.
        EXPECT_TRUE(selected.isEmpty());
        kit::click(button);
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&home, answer, true); }));
        kit::settle();
    }
    // One entry after two requests: the one answered with "Continuer la saisie" added nothing.
    EXPECT_TRUE(kit::waitUntil([&] { return selected == QStringList{"beta"}; }));

    // A widget that stands in no shell: the result is false, and the caller then makes the change
    // itself.
    QWidget alone;
    EXPECT_FALSE(tiskrelSwitchCompany(&alone, QStringLiteral("beta")));
}
