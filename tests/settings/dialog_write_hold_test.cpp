/*
 * Runs one parameterised test over a table of cases, each naming a dialog, the request it writes,
 * the answer that request gets and a function that opens the dialog and fills it in. The test
 * registers the held answer, opens the dialog, presses its save button, waits for the request to
 * reach the fake backend and tries the ways out before letting the answer go. The status of the
 * answer then picks the checks: below 300 the dialog must close, otherwise it must stay with its
 * text and send again on a second press. The helpers before the table serve the GET answers a page
 * reads while it loads, so they have to be registered before the page is built. Cases are found by
 * index in a table that is built anew at each call, so its order must not vary between calls.
 */
#include "caisse/caisse_settings_panels.h"
#include "caisse/features/shifts/shift_screens.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/store_payments.h"
#include "clients/vouchers_page.h"
#include "clients/widgets/voucher_create_dialog.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/settings_kit/business_settings_service.h"
#include "core/ui/focus_dialog.h"
#include "devis/survey_answer_editor.h"
#include "devis/survey_definitions_page.h"
#include "gestion/payments_page.h"
#include "gestion/services/workspace_service.h"
#include "gestion/stores/store_create_dialog.h"
#include "gestion/stores/store_dialog.h"
#include "gestion/commercial_detail_page.h"
#include "gestion/widgets/manual_payment.h"
#include "gestion/widgets/postal_send.h"
#include "intervention/intervention_detail_page.h"
#include "prevention/safety_details.h"
#include "prevention/services/safety_service.h"
#include "rh/my_space_page.h"
#include "rh/my_time_page.h"
#include "rh/services/my_space_service.h"
#include "rh/services/my_time_service.h"
#include "rh/worker_contracts_page.h"
#include "stock/screens/inventory_detail_page.h"
#include "stock/screens/stock_transfer_detail_page.h"
#include "webshop/services/webshop_service.h"
#include "webshop/webshop_stock_checks_panel.h"
#include "settings/gestion_settings_panel.h"
#include "settings/settings_company.h"
#include "settings/settings_invite_dialog.h"
#include "settings/services/settings_service.h"
#include "settings/settings_tracking_dialog.h"
#include "settings/settings_user_cards.h"
#include "settings/translation_settings_panel.h"
#include "settings/user_profiles_panel.h"
#include "settings/webshop_settings_panel.h"
#include "support/held_answers.h"

#include "settings_page_fixture.h"
#include "support/test_write.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every dialog that writes, its write held at the fake backend: neither
// Escape, nor a tap on the barrier, nor the close tile closes it meanwhile,
// and the answer reaches the user once let go; a refusal keeps what was
// typed, and the next press sends again.

namespace {

// The till's client, for the till's own sheets.
struct TillClient {
    // The members are declared with api last, so both HTTP clients exist before its constructor
    // receives them and are destroyed after it. Keep that order when adding a member.
    explicit TillClient(const QString& url) : api(http, device, url) {}
    ~TillClient()
    {
        // Both clients are closed here in the destructor body, while api and the clients
        // themselves are still whole; the members are only destroyed afterwards.
        http.close();
        device.close();
    }
    // One client of each kind, because CaisseApi is constructed from a plain and an authenticated
    // one.
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
};

// The settings fixture over every backend these dialogs write to.
struct HoldPage : SettingsPageFixture {
    // Each API gets its own prefix on the one fake server, which is why the paths in the cases
    // begin with /main, /int, /gestion, /w or /p. RH has no prefix, so its writes are plain, as in
    // /workers/42/contracts or /me/leave. A single arg() call fills in every %1.
    HoldPage()
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nINTERVENTIONS_API_BASE_URL=%1/int\n"
                                           "DEVIS_API_BASE_URL=%1/gestion/\nVORTAN_API_BASE_URL=%1/vortan\n"
                                           "RH_API_BASE_URL=%1\nWEBSHOP_API_BASE_URL=%1/w\nPRODUCTS_API_BASE_URL=%1/p\n")
                                .arg(backend.baseUrl()));
    }
    // One panel alone in the window.
    template <typename W>
    W* place(W* widget)
    {
        // The layout is installed on the window itself and a Qt widget takes only one, so a case
        // may call this once. Adding the widget reparents it to the window, which then owns it;
        // callers keep a plain pointer.
        auto* column = new QVBoxLayout(&window);
        column->addWidget(widget);
        window.show();
        return widget;
    }
    // Waits instead of looking once, since most dialogs and fields appear only after a request or
    // a coroutine step. The result is false when the wait ends without the widget, which lets
    // open() give up early.
    bool shows(const QString& key)
    {
        return kit::waitUntil([&] { return shown(key) != nullptr; });
    }
    // Replaces the whole content of the field, whatever it was prefilled with. A key that is not
    // on screen gives null, both casts then fail, and the failure is recorded without stopping the
    // case, so callers wait with shows() first where the field arrives late.
    void typeInto(const QString& key, const QString& text)
    {
        // Looked up once, without waiting.
        QWidget* field = shown(key);
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            plain->setPlainText(text);
        else
            ADD_FAILURE() << "no field " << key.toStdString();
    }
    // Opens a gestion settings section alone and clicks key once it shows.
    bool gestionSection(const char* section, const char* list, const QString& key)
    {
        // One row answers for every section's list, so it carries the name and the rate together.
        // Its id 1 matches the end of the tax rate case's write, /gestion/settings/tax-rules/1.
        // The answer is registered before the panel is made, so the first read already finds it.
        backend.on("GET", QStringLiteral("/gestion") + QLatin1String(list), 200, R"({"data":[{"id":1,"name":"Normal","rate":21}]})");
        place(new GestionSettingsPanel(std::make_shared<const BusinessSettingsService>(), QString::fromLatin1(section)));
        // Being visible is not enough: a click on a button that is still disabled would do nothing
        // and the dialog would never come.
        if (!kit::waitUntil([&] { return shown(key) && shown(key)->isEnabled(); }))
            return false;
        kit::click(shown(key));
        return true;
    }
    // Built at the first call, so only the till's cases pay for it. The reference stays valid as
    // long as the page, because the client is never replaced once made.
    CaisseApi& till()
    {
        // The /till prefix given here is the one the held paths of the session sheets start with,
        // as in /till/v1/terminal/shifts.
        if (!_till)
            _till = std::make_unique<TillClient>(backend.url("/till"));
        return _till->api;
    }
    // Null until till() is first called. As a member of the derived class it is destroyed before
    // the fixture underneath.
    std::unique_ptr<TillClient> _till;
    // Takes the application settings as the text of a JSON object and wraps it, so {} is served as
    // {"data":{}}. The tab is the index handed to the page's own selection: 1 for tracking, 4 for
    // the mobile configuration, 8 for the start of day. False means that the page did not finish
    // loading.
    bool fieldServiceTab(const char* application, int tab)
    {
        backend.on("GET", "/int/settings/application", 200, QByteArray("{\"data\":") + application + "}");
        backend.on("GET", "/int/settings/mobile-config", 200, R"({"data":{"jobs":[{"id":1,"label":"Four"}]}})");
        open(SettingsArea::chantiers);
        if (!loaded())
            return false;
        // Only done once loaded() has confirmed the page, as content() is what the tab is selected
        // on. Settling afterwards lets the new tab take its place before a caller looks for its
        // buttons.
        content()->_select(tab);
        kit::settle();
        return true;
    }
};

// One row of the table, filled in by position, so a new member belongs at the end with a default
// value or every row has to be changed. The last three have defaults because many rows have
// nothing to put there.
struct HoldCase {
    const char* name;
    const char* method;
    const char* path;      // the write held at the fake
    // It need not be the outermost widget: whatever FocusRoute::of can trace to its route will do.
    // The quantity cases, for example, name the input field itself.
    const char* dialog;    // the dialog's key
    const char* save;      // its button that writes
    // Its status also chooses the branch of the test: below 300 the dialog is expected to close,
    // from 300 on it is expected to stay.
    FakeResponse answer;   // what the write gets once let go
    // Null is allowed for a success that shows no text. A refusal needs a text, because the test
    // looks for it without checking for null.
    const char* told;      // the refusal or the success the user reads
    // Only consulted for a refusal. A success text is searched in the whole window whatever stands
    // here, since the dialog is closed by then.
    bool inDialog;         // told in the dialog itself, else in the window's snack bar
    // Must leave the form in a state where one press of the save button sends the request;
    // returning false ends the case at once.
    std::function<bool(HoldPage&)> open; // opens the dialog and fills it in
    // Run only after a success, once the dialog has closed and its text has been found.
    std::function<bool(HoldPage&)> then = {}; // what else the outcome did (a reload)
    // Set both or neither: the comparison is made whenever the field is named, and it uses the
    // typed text. Rows for successes leave them out, as the dialog is gone by then.
    const char* field = nullptr; // a field open() typed into, and what it typed: kept after a refusal
    const char* typed = nullptr;
};

// The message is pasted between the quotes without escaping, so it must hold no double quote or
// backslash. For example, "Nom déjà pris." becomes {"message":"Nom déjà pris."} with status 422.
FakeResponse refused(const char* message)
{
    return FakeResponse::json(422, QByteArray(R"({"message":")") + message + "\"}");
}

// Opens a dialog of an area over the fixture's window.
template <typename T>
QCoro::Task<void> showOver(QCoro::Task<std::optional<T>> dialog)
{
    // The task is a parameter taken by value, so it lives in this coroutine's frame until the
    // dialog ends. The result is dropped: the test judges the dialog by what is on screen and by
    // what the backend received.
    co_await std::move(dialog);
}

// A till's sheet, whose task gives what it recorded.
template <typename T>
QCoro::Task<void> awaitSheet(QCoro::Task<T> sheet)
{
    // Same as showOver, but for a task whose result is not wrapped in an optional.
    co_await std::move(sheet);
}

// Starts the sheet without waiting for its end, which only comes when it closes, and returns as
// soon as its key is visible. The template accepts a task of any result type, so it also serves
// the promotion dialog.
template <typename T>
bool openedSheet(HoldPage& f, QCoro::Task<T> sheet, const char* key)
{
    f.window.show();
    launch(&f.window, awaitSheet<T>(std::move(sheet)));
    return f.shows(QString::fromLatin1(key));
}

// The id s1 is the one in the held paths /shifts/s1/movements and /shifts/s1/close. The expected
// cash equals the opening fund of 5000 because nothing has gone in or out.
Shift tillShift()
{
    return Shift::fromJson(Json::parse(R"({"id":"s1","store_uuid":"st-1","till_uuid":"t-1","till_name":"Caisse 1",
        "opening_fund_minor":5000,"cash_in_minor":0,"cash_out_minor":0,"expected_cash_minor":5000,"movements":[]})"));
}

// Shared by the refused and the saved movement, so both send the same form. The amount is typed
// with a decimal comma, as a French-speaking user would.
bool tillMovement(HoldPage& f)
{
    if (!openedSheet(f, movementSheet(&f.window, f.till(), tillShift()), "caisse-movement"))
        return false;
    f.typeInto("caisse-movement-amount", "4,51");
    f.typeInto("caisse-movement-reason", "achat de monnaie");
    return true;
}

// The counterpart of openedSheet for dialogs that may end without a result. T is deduced only from
// a task of exactly std::optional<T>, which is why some openers below wrap their dialog's task.
template <typename T>
bool opened(HoldPage& f, QCoro::Task<std::optional<T>> dialog, const char* key)
{
    // A QCoro task starts running when it is created, so the dialog's coroutine has already
    // reached its first suspension when it arrives here; launch keeps it going from there.
    f.window.show();
    launch(&f.window, showOver<T>(std::move(dialog)));
    return f.shows(QString::fromLatin1(key));
}

// The reading side of typeInto, covering the same two kinds of field.
QString textOf(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->toPlainText();
    // Reached for null or another kind of widget. Every typed text in the table is non-empty, so a
    // field that has vanished makes the comparison fail instead of crashing the test.
    return {};
}

// The writes the areas' dialogs are given, as their pages give them.
QCoro::Task<void> decideIncident(WriteHandle write, SafetyDecisionChoice choice)
{
    // The service is a local of the coroutine, so it stays in the frame for as long as the held
    // request keeps the coroutine suspended. The other writes below rely on the same thing.
    const SafetyService service;
    co_await service.decideIncident(write, QStringLiteral("7"), choice.comment, choice.code, std::nullopt, std::nullopt);
}

// Goes through the page's own _write, so the section is turned into a path by the code the page
// uses; for trades the case expects POST /gestion/survey-trades.
QCoro::Task<void> saveTrade(WriteHandle write, Json body)
{
    co_await SurveyDefinitionsPage::_write(write, DevisService(), SurveyDefinitionSection::trades, {}, std::nullopt, std::move(body));
}

// Sends the dialog's change as it is to survey 4, the number in the held path. The reply is
// discarded: a refusal reaches the dialog as the failure of this task, not as a value.
QCoro::Task<void> saveAnswer(WriteHandle write, Json change)
{
    const WorkspaceService api;
    (void)co_await api.request(write, "PUT", ApiPath("/surveys/4/office"), std::move(change));
}

// The id 41 is repeated in the held path, here and in the archive below; changing one without the
// other means the request never reaches the held answer.
QCoro::Task<void> splitIntervention(WriteHandle write, QList<qint64> minutes)
{
    const InterventionsService service;
    co_await service.split(write, 41, std::move(minutes));
}

// The reason is moved on unchanged, so whether it is acceptable is for the dialog and the backend
// to decide.
QCoro::Task<void> archiveIntervention(WriteHandle write, QString reason)
{
    const InterventionsService service;
    co_await service.archive(write, 41, std::move(reason));
}

// The dialog hands over text, and the panel's own parser turns it into a number, so the conversion
// is exercised too.
QCoro::Task<void> checkStock(WriteHandle write, QString text)
{
    const WebshopService service;
    // whole() gives an optional, which is passed on as it is, without a check for a value. The
    // case types "4".
    const std::optional<qint64> counted = WebshopStockChecksPanel::quantityOf(text).whole();
    (void)co_await service.stockChecked(write, 5, counted);
}

// The day matches the one the dialog is opened with. The reason is trimmed before it is sent,
// while the field keeps its text as typed.
QCoro::Task<void> correctTime(WriteHandle write, MyTimeCorrection correction)
{
    const MyTimeService service;
    const QDate day(2025, 6, 16);
    co_await service.requestCorrection(write, correction.reason.trimmed(), day, correction.time, correction.type, day);
}

// The request body comes from the dialog ready-made; only the service call is added here.
QCoro::Task<void> requestLeave(WriteHandle write, Json request)
{
    const MySpaceService service;
    co_await service.requestLeave(write, std::move(request));
}

// Fills the reload argument of the payment form and the allocation sheet, which are opened here
// without a page behind them to refresh. It completes immediately.
QCoro::Task<void> nothingToReload() { co_return; }

// This callback receives only the dialog's result and no write handle, unlike its neighbours, so
// testWrite() supplies one. The store id s-1 reappears in the held path.
QCoro::Task<void> addCashMachine(_MachineResult machine)
{
    (void)co_await businessSettingsWrite(testWrite(), std::make_shared<const BusinessSettingsService>(), "POST",
                                         ApiPath("/caisse/stores/s-1/cash-machines"), machine.body);
}

// Ignores the options and quotes the same price at once. The postal case waits for exactly this
// text before it goes on, so change both together.
QCoro::Task<Json> letterPrice(Json) { co_return Json::parse(R"({"price":"1,75 €","pages":1})"); }

// Unlike the writes above, this one returns the reply, as the postal dialog's write is expected to
// yield a Json. Reminder 8 is the one in the held path.
QCoro::Task<Json> sendLetter(WriteHandle write, Json options)
{
    const GestionService service;
    co_return co_await service.sendInvoiceReminderPostal(write, QStringLiteral("8"), std::move(options));
}

// The document kind and the id become /gestion/credit-notes/9/payments, the path held by the
// manual payment case.
QCoro::Task<Json> refundCreditNote(WriteHandle write, Json payment)
{
    const GestionService service;
    co_return co_await service.recordDocumentPayment(write, QStringLiteral("credit-notes"), QStringLiteral("9"), std::move(payment));
}

// A page whose quantity dialog writes: opened alone, the dialog opened from
// its button and the quantity typed.
bool quantityFrom(HoldPage& f, QWidget* page, const char* button, const char* typed)
{
    // The window takes over the page, so nothing here deletes it.
    f.place(page);
    // The button may only appear or become enabled once the page has read its data. The lookup is
    // repeated at each poll, so a button that is rebuilt meanwhile is found again.
    if (!kit::waitUntil([&] { return f.shown(QString::fromLatin1(button)) && f.shown(QString::fromLatin1(button))->isEnabled(); }))
        return false;
    kit::click(f.shown(QString::fromLatin1(button)));
    // The dialog opens some time after the click, so typing straight away could find no field.
    if (!f.shows("quantity-field"))
        return false;
    f.typeInto("quantity-field", QString::fromUtf8(typed));
    return true;
}

// One card on a single page. Its code and integration id come back in the body that the saved
// debit must send, and its balance of 35.50 is the start of that case's sum.
const char* const kGiftCard = R"({"data":[{"code":"CARTE-1","balance":"35.50","amount":50,"integration_uuid":"int-1"}],
  "meta":{"current_page":1,"last_page":1,"total":1}})";

// Three decimals are typed on purpose, so that the saved case can check the rounding: 12,345 is
// sent as 12.35, and 35.50 − 12.35 leaves the 23.15 of its answer.
bool giftCardDebit(HoldPage& f)
{
    f.backend.on("GET", "/gestion/vouchers", 200, kGiftCard);
    return quantityFrom(f, new VouchersPage(true), "voucher-redeem", "12,345");
}

// One transfer serves both directions, and the status decides which button the page offers:
// validated for shipping, shipped for receiving. The typed 2,5 stays below the 4 left to ship (10
// − 6) and the 6 left to receive (6 − 0).
bool transferLine(HoldPage& f, const char* status, const char* button)
{
    Json transfer = Json::parse(R"({"id":7,"source_warehouse":{"name":"Réserve"},"destination_warehouse":{"code":"MAG"},
      "lines":[{"id":3,"product":{"name":"Farine"},"quantity_requested":10,"quantity_shipped":6,"quantity_received":0}]})");
    // Set on the parsed object before it is dumped, so the text above needs no placeholder.
    transfer["status"] = status;
    f.backend.on("GET", "/p/stock-transfers/7", 200, json::dump(transfer));
    return quantityFrom(f, new StockTransferDetailPage(7, StockService()), button, "2,5");
}

// A builder in the form showFocusDialog calls; the route it is given is not needed. The object
// name has to equal the key in the payment case, or the test will not find the dialog.
QWidget* paymentFormDialog(FocusRoute*)
{
    auto* dialog = new FocusDialog(QStringLiteral("Enregistrer un paiement"), new PaymentForm(GestionService(), nothingToReload));
    dialog->setObjectName(QStringLiteral("payment-form-dialog"));
    return dialog;
}

// The sheet is made before the dialog because the dialog's title comes from it. Payment p1 is in
// the held path, and 5890 equals the balance of the one invoice the case serves.
QWidget* allocationDialog(FocusRoute*)
{
    auto* sheet = new PaymentAllocationSheet(GestionService(), QStringLiteral("p1"), 5890, QStringLiteral("EUR"), nothingToReload);
    auto* dialog = new FocusDialog(sheet->title(), sheet);
    dialog->setObjectName(QStringLiteral("payment-allocation-dialog"));
    return dialog;
}

// Wrapped so that its result is exactly an optional bool, the shape from which opened deduces T.
QCoro::Task<std::optional<bool>> storeCreate(QWidget* context)
{
    co_return co_await showStoreCreateDialog(context, GestionService(), {});
}

// The store is given directly instead of being read from the backend. Its id s1 ends the held PUT
// path.
QCoro::Task<std::optional<bool>> storeEdit(QWidget* context)
{
    co_return co_await showStoreDialog(context, GestionService(),
                                       Json::parse(R"({"id":"s1","code":"BXL","name":"Bruxelles","kind":"own","address":"Rue Haute 1"})"));
}

// A worker's contracts page and its "Nouveau contrat", filled in.
bool contractDialog(HoldPage& f)
{
    // Registered before the page exists, as the page reads the contracts when it loads. The saved
    // case counts these reads: one for the load and one after the save.
    f.backend.on("GET", "/workers/42/contracts", 200, R"({"data":[]})");
    auto* page = f.place(new WorkerContractsPage(Json{{"id", 42}, {"last_name", "Lambert"}, {"active", true}}, RhService()));
    // Calls the page's action directly instead of pressing its button. The page is the context
    // given to launch, since the coroutine belongs to it.
    launch(page, page->addContract());
    if (!f.shows("rh-contract-dialog"))
        return false;
    // Both fields are filled in, but only the function is compared after a refusal.
    f.typeInto("rh-contract-start", "2026-01-05");
    f.typeInto("rh-contract-function", "Boulanger");
    return true;
}

// A webshop settings section alone, and its button that opens a dialog.
bool webshopSection(HoldPage& f, const char* section, const char* within, const char* button, const char* field, const char* typed)
{
    // All four reads are answered whichever section is opened, so a caller need not know which of
    // them its section makes.
    f.backend.on("GET", "/w/settings/integrations", 200,
                 R"({"can_create":true,"data":[{"id":1,"provider":"prestashop","name":"Maison","active":true}]})");
    f.backend.on("GET", "/w/settings/printing", 200, R"({"data":{"agents":[],"printers":[],"routes":[]}})");
    f.backend.on("GET", "/w/settings/internal-carriers", 200, R"({"data":[]})");
    f.backend.on("GET", "/w/settings/carrier-reasons", 200, R"({"data":[]})");
    f.place(new WebshopSettingsPanel({}, QString::fromLatin1(section)));
    // Filled in by the polling below and clicked afterwards, so the button that passed the check
    // is the very one pressed.
    QWidget* press = nullptr;
    // With an area named, the button is searched only inside it, which tells apart lists that use
    // the same key for their add buttons; with null the whole window is searched. press is set
    // anew at each poll, so no pointer to a replaced widget survives.
    if (!kit::waitUntil([&] {
            QWidget* area = within ? kit::byKey(&f.window, QString::fromLatin1(within), true) : &f.window;
            press = area ? kit::byKey(area, QString::fromLatin1(button), true) : nullptr;
            return press && press->isEnabled();
        }))
        return false;
    kit::click(press);
    // The first field of the form is awaited rather than the dialog, because it is what gets typed
    // into next.
    if (!f.shows(QString::fromLatin1(field)))
        return false;
    f.typeInto(QString::fromLatin1(field), QString::fromUtf8(typed));
    return true;
}

// The dialogs of the areas, each opened as its page opens it.
QList<HoldCase> areaCases()
{
    // Each row is tied together by its strings: the ids in the path must be those its opener or
    // its write uses, and the text expected must be the one given to refused().
    return {
        {"incident decision", "POST", "/gestion/safety/incidents/7/decide", "safety-decide-sheet", "safety-decide-stopped",
         refused("Décision refusée."), "Décision refusée.", true,
         [](HoldPage& f) {
             // The dialog has a button per choice and no common save button: the single choice
             // "stopped" matches the key safety-decide-stopped that the case presses.
             if (!opened(f, safetyDecisionSheet(&f.window, {}, {{QStringLiteral("stopped"), QStringLiteral("Arrêter")}}, decideIncident),
                         "safety-decide-sheet"))
                 return false;
             f.typeInto("safety-decide-comment", "Échafaudage instable");
             return true;
         },
         {}, "safety-decide-comment", "Échafaudage instable"},
        {"survey definition", "POST", "/gestion/survey-trades", "survey-definition-name", "survey-definition-save",
         refused("Clé déjà prise."), "Clé déjà prise.", true,
         [](HoldPage& f) {
             // The dialog is recognised by its name field, which also serves as the field compared
             // after the refusal.
             if (!opened(f, _DefinitionDialog::open(&f.window, QStringLiteral("Métier"), std::nullopt, std::nullopt, std::nullopt, saveTrade),
                         "survey-definition-name"))
                 return false;
             f.typeInto("survey-definition-name", "Électricité");
             // Filled in so that the definition is complete; only the name is compared later.
             f.typeInto("survey-definition-key", "elec");
             return true;
         },
         {}, "survey-definition-name", "Électricité"},
        {"survey answer", "PUT", "/gestion/surveys/4/office", "survey-answer-save", "survey-answer-save", refused("Relevé clôturé."),
         "Relevé clôturé.", true,
         [](HoldPage& f) {
             if (!opened(f, editSurveyAnswer(&f.window, {}, QStringLiteral("Remarque"), Json("à revoir"), saveAnswer), "survey-answer-save"))
                 return false;
             // Replaces the answer the dialog was opened with, so a dialog that fell back to its
             // initial text after the refusal would be caught.
             f.typeInto("root", "Toiture refaite");
             return true;
         },
         {}, "root", "Toiture refaite"},
        {"intervention split", "POST", "/int/interventions/41/split", "intervention-split-dialog", "intervention-split-confirm",
         refused("Déjà scindée."), "Déjà scindée.", true,
         [](HoldPage& f) {
             if (!opened(f, _SplitDialog::ask(&f.window, 45, splitIntervention), "intervention-split-dialog"))
                 return false;
             // The two parts add up to the 45 minutes the dialog was opened with: 30 + 15.
             f.typeInto("intervention-split-part-0", "30");
             f.typeInto("intervention-split-part-1", "15");
             return true;
         },
         {}, "intervention-split-part-0", "30"},
        {"intervention archive", "POST", "/int/interventions/41/archive", "intervention-archive-dialog", "intervention-archive-confirm",
         refused("Déjà archivée."), "Déjà archivée.", true,
         [](HoldPage& f) {
             if (!opened(f, _ArchiveDialog::ask(&f.window, archiveIntervention), "intervention-archive-dialog"))
                 return false;
             f.typeInto("intervention-archive-reason", "Doublon");
             return true;
         },
         {}, "intervention-archive-reason", "Doublon"},
        {"real stock", "POST", "/w/pilotage/stock-checks/5", "webshop-stock-dialog", "webshop-stock-confirm", refused("Contrôle déjà fait."),
         "Contrôle déjà fait.", true,
         [](HoldPage& f) {
             // Opened with "3" and then given "4", so the typed value cannot be confused with the
             // one passed in.
             if (!opened(f, WebshopStockDialog::ask(&f.window, QStringLiteral("Tasse bleue"), QStringLiteral("3"), checkStock),
                         "webshop-stock-dialog"))
                 return false;
             f.typeInto("webshop-stock-quantity", "4");
             return true;
         },
         {}, "webshop-stock-quantity", "4"},
        {"payment", "POST", "/gestion/payments", "payment-form-dialog", "payment-save", refused("Journal clôturé."), "Journal clôturé.", true,
         [](HoldPage& f) {
             // The result type is written out because the builder returns a plain widget, from
             // which it could not be deduced.
             if (!opened(f, showFocusDialog<Json>(&f.window, paymentFormDialog), "payment-form-dialog"))
                 return false;
             f.typeInto("payment-amount", "58,90");
             f.typeInto("payment-payer", "Dupont");
             return true;
         },
         {}, "payment-payer", "Dupont"},
        {"payment allocation", "POST", "/gestion/payments/p1/allocations", "payment-allocation-dialog", "allocation-invoice",
         refused("Facture soldée."), "Facture soldée.", true,
         [](HoldPage& f) {
             // The sheet lists invoices to choose from, so this answer must be in place before it
             // opens.
             f.backend.on("GET", "/gestion/invoices", 200,
                          R"({"data":[{"id":"i1","document_number":"F-1","balance_minor":5890,"document_date":"2025-06-16"}]})");
             // The row is awaited after the dialog, since it comes with the list. Pressing the row
             // is itself the write, so the case names it as the save button and has no typed text
             // to compare.
             return opened(f, showFocusDialog<bool>(&f.window, allocationDialog), "payment-allocation-dialog") && f.shows("allocation-invoice");
         }},
        // Given its write by the invoice, credit note and purchase invoice pages.
        {"manual payment", "POST", "/gestion/credit-notes/9/payments", "manual-payment-dialog", "manual-payment-submit",
         refused("Période clôturée."), "Période clôturée.", true,
         [](HoldPage& f) {
             const QList<Json> methods{Json::parse(R"({"code":"transfer","label":"Virement"})")};
             // Invoked like the real pages do, with the write bundled with what to do when its
             // outcome stays unknown. Here nothing would be read back.
             if (!opened(f, manualPaymentDialog(&f.window, 5890, QStringLiteral("EUR"), methods, true, {.write = refundCreditNote, .unknown = AfterUnknown::nothingToRead("a test write reads nothing back")}),
                         "manual-payment-dialog"))
                 return false;
             // Less than the 5890 given as the amount, so the text kept after the refusal is
             // plainly the typed one.
             f.typeInto("manual-payment-amount", "12,34");
             f.typeInto("manual-payment-reference", "VIR-7");
             return true;
         },
         {}, "manual-payment-amount", "12,34"},
        // "Nouvelle intégration" of the webshop settings: its form's "Enregistrer"
        // holds the dialog (its close tile used to close it meanwhile); a
        // refusal is told over the window, the dialog kept with what was typed.
        {"new shop", "POST", "/w/settings/integrations", "webshop-add-integration", "settings-form-save", refused("Nom déjà pris."),
         "Nom déjà pris.", false,
         [](HoldPage& f) { return webshopSection(f, "general", nullptr, "webshop-settings-add", "settings-field-name", "Boutique Namur"); },
         {}, "settings-field-name", "Boutique Namur"},
        {"new shop, saved", "POST", "/w/settings/integrations", "webshop-add-integration", "settings-form-save",
         FakeResponse::json(201, R"({"data":{"id":9}})"), "Intégration ajoutée.", false,
         [](HoldPage& f) { return webshopSection(f, "general", nullptr, "webshop-settings-add", "settings-field-name", "Boutique Namur"); }},
        // "Nouvel agent d’impression" and "Nouveau motif" of the webshop settings.
        {"print agent", "POST", "/w/settings/printing/agents", "settings-dialog", "settings-dialog-save", refused("Nom déjà pris."),
         "Nom déjà pris.", true,
         [](HoldPage& f) { return webshopSection(f, "printing", nullptr, "webshop-printing-new-agent", "settings-field-name", "Poste 3"); },
         {}, "settings-field-name", "Poste 3"},
        {"carrier reason", "POST", "/w/settings/carrier-reasons", "settings-dialog", "settings-dialog-save", refused("Motif déjà connu."),
         "Motif déjà connu.", true,
         [](HoldPage& f) {
             // The search is limited to the reasons' own list, because settings-list-add is a key
             // that other lists use as well.
             return webshopSection(f, "carriers", "webshop-carrier-reasons", "settings-list-add", "settings-field-label", "Client absent");
         },
         {}, "settings-field-label", "Client absent"},
        // The till's session sheets: what was typed kept after a refusal.
        {"cash movement", "POST", "/till/v1/terminal/shifts/s1/movements", "caisse-movement", "caisse-movement-submit",
         refused("Session clôturée."), "Session clôturée.", true, tillMovement, {}, "caisse-movement-reason", "achat de monnaie"},
        {"cash movement, saved", "POST", "/till/v1/terminal/shifts/s1/movements", "caisse-movement", "caisse-movement-submit",
         FakeResponse::json(201, R"({"data":{}})"), nullptr, true, tillMovement},
        {"shift opening", "POST", "/till/v1/terminal/shifts", "caisse-open-shift", "caisse-open-shift-submit",
         refused("Une session est déjà ouverte."), "Une session est déjà ouverte.", true,
         [](HoldPage& f) {
             // The sheet receives 5000 as its fund while 45,15 is typed, so a reset to the given
             // amount would show up after the refusal.
             if (!openedSheet(f, openShiftSheet(&f.window, f.till(), 5000), "caisse-open-shift"))
                 return false;
             f.typeInto("caisse-shift-fund", "45,15");
             return true;
         },
         {}, "caisse-shift-fund", "45,15"},
        {"shift closing", "POST", "/till/v1/terminal/shifts/s1/close", "caisse-close-shift", "caisse-close-shift-submit",
         refused("Session déjà clôturée."), "Session déjà clôturée.", true,
         [](HoldPage& f) {
             // The counted 50,05 differs by 5 minor units from the shift's expected 5000, which
             // makes the typed value recognisable.
             if (!openedSheet(f, closeShiftSheet(&f.window, f.till(), tillShift(), false), "caisse-close-shift"))
                 return false;
             f.typeInto("caisse-close-counted", "50,05");
             return true;
         },
         {}, "caisse-close-counted", "50,05"},
        // A store's cash machine, in the till's back office.
        {"cash machine", "POST", "/gestion/caisse/stores/s-1/cash-machines", "cashdro-dialog", "cashdro-save",
         refused("Adresse injoignable."), "Adresse injoignable.", true,
         [](HoldPage& f) {
             if (!opened(f, askCashMachine(&f.window, std::nullopt, addCashMachine), "cashdro-dialog"))
                 return false;
             // All four fields are filled in so that the form can be sent; only the host is
             // compared after the refusal.
             f.typeInto("cashdro-name", "Caisse avant");
             f.typeInto("cashdro-host", "192.168.1.40");
             f.typeInto("cashdro-user", "admin");
             f.typeInto("cashdro-password", "s3cret");
             return true;
         },
         {}, "cashdro-host", "192.168.1.40"},
        // A promotion: the choices and "Annuler" used to wait, but Escape and the barrier closed it.
        {"promotion", "POST", "/gestion/caisse/promotions", "promotion-dialog", "promotion-save", refused("Ce nom existe déjà."),
         "Ce nom existe déjà.", true,
         [](HoldPage& f) {
             // The dialog takes its types and stackings from this answer, so it is registered
             // first. percent_offer is the only type offered, which goes with the percent field
             // filled in below.
             f.backend.on("GET", "/gestion/caisse/promotions/options", 200,
                          R"({"data":{"types":{"percent_offer":"Remise en %"},"stackings":{"best":"La meilleure"},"stores":[]}})");
             if (!openedSheet(f, _editPromotion(&f.window, std::make_shared<const BusinessSettingsService>(), nullptr, std::nullopt),
                              "promotion-dialog"))
                 return false;
             f.typeInto("promotion-name", "Noël");
             f.typeInto("promotion-percent", "10");
             return true;
         },
         {}, "promotion-name", "Noël"},
        {"postal letter", "POST", "/gestion/invoice-reminders/8/postal", "postal-send-dialog", "postal-send-confirm",
         refused("Adresse incomplète."), "Adresse incomplète.", true,
         [](HoldPage& f) {
             // A single address, so the letter has an obvious recipient without a choice having to
             // be made.
             const QList<Json> addresses{Json::parse(R"({"key":"a1","label":"Siège","line":"Rue Haute 1, 1000 Bruxelles"})")};
             if (!opened(f, postalSendDialog(&f.window, addresses, QStringLiteral("Rappel F-8"), QStringLiteral("Dupont"), {}, letterPrice,
                                             {.write = sendLetter, .unknown = AfterUnknown::nothingToRead("a test write reads nothing back")}),
                         "postal-send-dialog"))
                 return false;
             // Fetched as its own class because the steps below need its state, which a plain
             // widget lookup cannot give.
             auto* state = kit::byKey<PostalSendDialogState>(&f.window, "postal-send-dialog", true);
             // Waits for the first quote to arrive, not just for the dialog: the price text must
             // be the one letterPrice returns.
             if (!kit::waitUntil([&] { return !state->isBusy() && state->priceText() == QStringLiteral("1,75 €"); }))
                 return false;
             // Changes an option through the dialog's own handler. Asking for a price again can
             // make it busy once more, so the opener returns only when it is idle and the save can
             // be pressed.
             state->_change(QStringLiteral("delivery_product"), QStringLiteral("registered"));
             return kit::waitUntil([&] { return !state->isBusy(); });
         }},
        // The invoice's "Envoyer", as its page opens it.
        {"document by e-mail", "POST", "/gestion/invoices/8/send", "send-recipient", "send-confirm", refused("Adresse refusée."),
         "Adresse refusée.", true,
         [](HoldPage& f) {
             // Carries what the page needs in order to send: an issued invoice, a client with an
             // e-mail address and the right to manage it.
             f.backend.on("GET", "/gestion/invoices/8", 200,
                          R"({"data":{"id":8,"status":"issued","document_number":"F-8","client_snapshot":{"email":"a@b.be"}},
                              "capabilities":{"manage":true}})");
             auto* page = f.place(new CommercialDetailPage(QStringLiteral("invoices"), QStringLiteral("8")));
             // The action is triggered by name and not through a button, so nothing else would
             // hold it back until the document has been read.
             if (!kit::waitUntil([&] { return page->document().has_value(); }))
                 return false;
             page->trigger(QStringLiteral("send"));
             // The case identifies the dialog by its recipient field, but the body is what gets
             // typed into, so the body is awaited here.
             if (!f.shows("send-body"))
                 return false;
             f.typeInto("send-body", "Bonjour, voici la facture de juin.");
             return true;
         },
         {}, "send-body", "Bonjour, voici la facture de juin."},
        {"store creation", "POST", "/gestion/stores", "store-create-frame", "store-create-save", refused("Code déjà pris."),
         "Code déjà pris.", true,
         [](HoldPage& f) {
             f.backend.on("GET", "/gestion/stores/options", 200, R"({"data":{}})");
             // The frame and the code field are awaited separately: the frame can be visible while
             // the options are still being read.
             if (!opened(f, storeCreate(&f.window), "store-create-frame")
                 || !kit::waitUntil([&] { return f.shown("store-create-code") != nullptr; }))
                 return false;
             f.typeInto("store-create-code", "BXL");
             f.typeInto("store-create-name", "Bruxelles");
             // The whole address goes into one field, on a single line.
             f.typeInto("store-address-field", "Rue Haute 1, 1000 Bruxelles");
             return true;
         },
         {}, "store-create-name", "Bruxelles"},
        {"store edit", "PUT", "/gestion/stores/s1", "store-dialog-frame", "store-save", refused("Adresse refusée."), "Adresse refusée.",
         true,
         [](HoldPage& f) {
             // The edit dialog reads the same options as the creation dialog, so they are served
             // here too.
             f.backend.on("GET", "/gestion/stores/options", 200, R"({"data":{}})");
             if (!opened(f, storeEdit(&f.window), "store-dialog-frame"))
                 return false;
             f.typeInto("store-name", "Bruxelles-Centre");
             return true;
         },
         {}, "store-name", "Bruxelles-Centre"},
        {"promo code", "POST", "/gestion/clients/c-7/voucher", "voucher-dialog", "voucher-submit", refused("Code déjà émis."),
         "Code déjà émis.", true,
         [](HoldPage& f) {
             // Served before the client is chosen, because choosing one is what makes the dialog
             // ask for that client's shops.
             f.backend.on("GET", "/gestion/clients/c-7/shops", 200, R"({"data":[{"value":"tiskrel","provider":"tiskrel"}]})");
             if (!opened(f, showVoucherCreateDialog(&f.window, false, GestionService(), {}), "voucher-dialog"))
                 return false;
             auto* dialog = kit::byKey<VoucherCreateDialog>(&f.window, "voucher-dialog", true);
             // Selects the client directly, without going through a search. Its uuid is the c-7 of
             // both the shops request and the held write.
             dialog->_selectClient(Json::parse(R"({"uuid":"c-7","display_name":"Café du Marché"})"));
             // The source is known only after the shops have been answered. Continuing earlier
             // would leave the dialog on its first step.
             if (!kit::waitUntil([&] { return dialog->selectedSource().has_value(); }))
                 return false;
             kit::click(f.shown("voucher-continue"));
             f.typeInto("voucher-amount", "58,90");
             // Confirms that the continue button really moved on; on another step the save button
             // pressed by the test would not be the right one.
             return dialog->step() == 2;
         },
         {}, "voucher-amount", "58,90"},
        // The employee's own "Corriger" and "Demander".
        {"time correction", "POST", "/me/time-corrections", "my-time-correction-dialog", "my-time-correction-send",
         refused("Journée déjà validée."), "Journée déjà validée.", true,
         [](HoldPage& f) {
             // The date is the one correctTime sends, so the dialog and its write speak of the
             // same day.
             if (!opened(f, showMyTimeCorrectionDialog(&f.window, QDate(2025, 6, 16), correctTime), "my-time-correction-dialog"))
                 return false;
             f.typeInto("my-time-correction-reason", "Oubli du badge au départ");
             return true;
         },
         {}, "my-time-correction-reason", "Oubli du badge au départ"},
        {"leave request", "POST", "/me/leave", "my-space-leave-dialog", "my-space-leave-submit", refused("Solde insuffisant."),
         "Solde insuffisant.", true,
         [](HoldPage& f) {
             // One kind of leave is enough to make a request; the dates are left as the dialog
             // proposes them.
             const QList<Json> types{Json::parse(R"({"id":3,"name":"Congé annuel"})")};
             if (!opened(f, _LeaveRequestDialog(&f.window, types, requestLeave), "my-space-leave-dialog"))
                 return false;
             f.typeInto("my-space-leave-reason", "Vacances en famille");
             return true;
         },
         {}, "my-space-leave-reason", "Vacances en famille"},
        {"contract", "POST", "/workers/42/contracts", "rh-contract-dialog", "rh-contract-confirm", refused("Date de début invalide."),
         "Date de début invalide.", true, contractDialog, {}, "rh-contract-function", "Boulanger"},
        // Saved: closed, and the contracts read again.
        {"contract, saved", "POST", "/workers/42/contracts", "rh-contract-dialog", "rh-contract-confirm",
         FakeResponse::json(201, R"({"data":{"id":10}})"), nullptr, true, contractDialog,
         [](HoldPage& f) { return kit::waitUntil([&] { return f.backend.count("GET", "/workers/42/contracts") == 2; }); }},
        // The quantity dialog, given its write by each page that opens it.
        {"gift card debit", "POST", "/gestion/gift-cards/redeem", "quantity-field", "quantity-save", refused("Montant supérieur au solde."),
         "Montant supérieur au solde.", true, giftCardDebit, {}, "quantity-field", "12,345"},
        // Saved: told on the page in the card's words, the half cent rounded away from zero, the list read again.
        {"gift card debit, saved", "POST", "/gestion/gift-cards/redeem", "quantity-field", "quantity-save",
         FakeResponse::json(200, R"({"data":{"debited":12.35,"balance":23.15}})"), "Carte CARTE-1 débitée de 12,35\u00A0€ — solde 23,15\u00A0€.",
         false, giftCardDebit,
         [](HoldPage& f) {
             // Both sides are parsed, so spacing in the sent body does not matter. The code and
             // the integration come from the card served at opening, the amount from the typed
             // text. The list count reaches 2 with the page's load and the read after the debit.
             return json::parse(f.backend.requests("POST", "/gestion/gift-cards/redeem").first().body)
                        == json::parse(R"({"integration_uuid":"int-1","code":"CARTE-1","amount":12.35})")
                 && kit::waitUntil([&] { return f.backend.count("GET", "/gestion/vouchers") == 2; });
         }},
        {"inventory count", "PUT", "/p/inventory-workflows/lines/5/count", "quantity-field", "quantity-save", refused("Inventaire clos."),
         "Inventaire clos.", true,
         [](HoldPage& f) {
             // The inventory and its line share the id 5: the first is in the path of the page's
             // read, the second in the button's key and in the held path. Nothing has been counted
             // yet, so the typed 1,5 is a first count.
             f.backend.on("GET", "/p/inventory-workflows/5", 200, R"({"id":5,"name":"Inventaire Réserve","status":"counting",
               "lines":[{"id":5,"product":{"name":"Sel"},"expected_quantity":2,"counted_quantity":null}]})");
             return quantityFrom(f, new InventoryDetailPage(5, StockService()), "inventory-line-5", "1,5");
         },
         {}, "quantity-field", "1,5"},
        {"transfer shipping", "POST", "/p/stock-transfers/7/lines/3/ship", "quantity-field", "quantity-save", refused("Trop expédié."),
         "Trop expédié.", true, [](HoldPage& f) { return transferLine(f, "validated", "transfer-ship-3"); }, {}, "quantity-field", "2,5"},
        {"transfer receiving", "POST", "/p/stock-transfers/7/lines/3/receive", "quantity-field", "quantity-save", refused("Déjà reçu."),
         "Déjà reçu.", true, [](HoldPage& f) { return transferLine(f, "shipped", "transfer-receive-3"); }, {}, "quantity-field", "2,5"},
    };
}


// Nothing is typed: the three served texts already fill the form, so it can be saved as it opens.
bool startupTexts(HoldPage& f)
{
    if (!f.fieldServiceTab(R"({"day_start_title":"Bonjour","day_start_incomplete_alert":"Complète",
        "day_start_incomplete_remark":"Pourquoi ?"})", 8) || !f.shows("settings-startup-edit"))
        return false;
    kit::click(f.shown("settings-startup-edit"));
    return true;
}

// Serves both the refused and the saved case, which differ only in their answer.
bool tracking(HoldPage& f)
{
    if (!f.fieldServiceTab(R"({"office_name":"Dépôt"})", 1) || !f.shows("settings-tracking-edit"))
        return false;
    kit::click(f.shown("settings-tracking-edit"));
    if (!f.shows("tracking-settings-dialog"))
        return false;
    auto* dialog = kit::byKey<TrackingSettingsDialog>(&f.window, "tracking-settings-dialog");
    // The served settings hold only an office name, so every number is given a value here. The
    // fields are taken from the groups' own definition, so a number added there is filled in too,
    // as long as it accepts 12.
    for (const TrackingSettingsGroup& group : trackingSettingsGroups())
        for (const TrackingSettingsNumber& number : group.numbers)
            dialog->field(number.key)->setText("12");
    return true;
}

// Drops the dialog's result so that launch gets a plain task, as showOver does for the other
// dialogs.
QCoro::Task<void> showInvite(QWidget* context, AddCompanyUserDialog* dialog)
{
    co_await showAddCompanyUserDialog(context, dialog);
}

// Builds the dialog itself instead of opening it from the users page, so no list has to be served
// first.
bool invite(HoldPage& f)
{
    SettingsService service(false);
    // The service is captured by copy, because the lambda is kept by the dialog and called long
    // after this function, and its local service, are gone.
    AddCompanyUserDialog::Submit submit = [service](WriteHandle write, Json body) { return service.addCompanyUser(write, std::move(body)); };
    auto* dialog = new AddCompanyUserDialog("Acme", {Json::parse(R"({"code":"crm","roles":[{"code":"a"}]})")}, std::nullopt, {}, submit);
    f.window.resize(1200, 800);
    f.window.show();
    launch(&f.window, showInvite(&f.window, dialog));
    if (!f.shows("invite-dialog"))
        return false;
    // An address and one role make up the invitation. The role has to be among those given to the
    // dialog, here role a of crm.
    dialog->field("email")->setText("zoe@acme.be");
    dialog->_toggleRole("crm", "a", true);
    return true;
}

// Shared by the PIN and the password: the keys say which button opens the dialog and which two
// fields it has.
bool securityCard(HoldPage& f, const char* button, const char* first, const char* second, const char* secret)
{
    // Answered for the password case as well, since the card reads the PIN's status whichever
    // button is pressed.
    f.backend.on("GET", "/main/company/users/u2/pin", 200, R"({"data":{"pin_enabled":false}})");
    auto* card = f.place(new UserSecurityCard(SettingsService(false), "u2"));
    // This text is what a disabled PIN is shown as, so seeing it means that the card has its
    // answer and will not change under the click.
    if (!kit::waitUntil([&] { return card->pinStatusText() == QStringLiteral("Aucun code"); }))
        return false;
    kit::click(f.shown(QString::fromLatin1(button)));
    if (!f.shows(QString::fromLatin1(first)))
        return false;
    // The same text goes into both fields, as the second is there to confirm the first.
    f.typeInto(QString::fromLatin1(first), QString::fromLatin1(secret));
    f.typeInto(QString::fromLatin1(second), QString::fromLatin1(secret));
    return true;
}

// One application with one role is enough to fill in a profile. The two codes make up the key of
// the chip the profile case clicks, role-chip-gestion-vendeur.
const char* const kProfilesData = R"({"data":{"profils":[],
  "applications":[{"code":"gestion","nom":"Gestion","roles":[{"code":"vendeur","nom":"Vendeur"}]}],
  "applications_personnalisables":[{"code":"gestion","nom":"Gestion","roles":[{"code":"vendeur","nom":"Vendeur"}]}],
  "utilisateurs":[]}})";

// Hands out references to function-local statics, which are made once and last until the program
// ends. holdCases() copies them into its list.
const HoldCase& companyCase(bool success)
{
    // Kept as a named lambda so that the refusal and the success open the editor in exactly the
    // same way.
    static const auto open = [](HoldPage& f) {
        f.open(SettingsArea::company);
        if (!f.loaded() || !f.shows("settings-company-edit"))
            return false;
        kit::click(f.shown("settings-company-edit"));
        return true;
    };
    static const HoldCase refusal{"company editor", "PUT", "/main/company/profile", "settings-company-editor", "settings-company-save",
                                  refused("Le numéro de TVA est invalide."), "Le numéro de TVA est invalide.", false, open};
    // Saved: told, and the page reads the company again.
    static const HoldCase saved{"company editor, saved", "PUT", "/main/company/profile", "settings-company-editor", "settings-company-save",
                                FakeResponse::json(200, R"({"data":{}})"), "Entreprise enregistrée.", false, open,
                                [](HoldPage& f) {
                                    // The first read comes from opening the page, the second has
                                    // to follow the save.
                                    return kit::waitUntil([&] { return f.backend.count("GET", "/main/company/profile") == 2; });
                                }};
    return success ? saved : refusal;
}

// Builds the whole table at each call: once to count the cases, again for their names and in each
// test. It must therefore only make values; everything that touches a window or the backend
// belongs in the open functions, which run inside a test.
QList<HoldCase> holdCases()
{
    // Used by the refused and the saved journal, so that both start from the same form.
    const auto journals = [](HoldPage& f) {
        if (!f.gestionSection("journals", "/settings/journals", QStringLiteral("settings-list-add")))
            return false;
        if (!f.shows("settings-field-label"))
            return false;
        f.typeInto("settings-field-label", "Factures");
        return true;
    };
    QList<HoldCase> cases{
        companyCase(false),
        companyCase(true),
        {"tax rate mention", "PUT", "/gestion/settings/tax-rules/1", "settings-dialog", "settings-dialog-save",
         refused("Mention trop longue."), "Mention trop longue.", true,
         [](HoldPage& f) { return f.gestionSection("tax_rates", "/tax-rules", QStringLiteral("tax-rate-row")); }},
        {"quote type", "POST", "/gestion/quote-types", "settings-dialog", "settings-dialog-save", refused("Nom déjà pris."),
         "Nom déjà pris.", true,
         [](HoldPage& f) {
             // The section's helper only clicks the add button; the field is awaited separately
             // because the dialog opens after that.
             if (!f.gestionSection("quote_types", "/quote-types", QStringLiteral("settings-list-add")) || !f.shows("settings-field-name"))
                 return false;
             f.typeInto("settings-field-name", "Électricité");
             return true;
         }},
        {"journal", "POST", "/gestion/settings/journals", "settings-dialog", "settings-dialog-save", refused("Motif invalide."),
         "Motif invalide.", true, journals},
        // Saved: told, and the list read again.
        {"journal, saved", "POST", "/gestion/settings/journals", "settings-dialog", "settings-dialog-save",
         FakeResponse::json(201, R"({"data":{}})"), "Journal créé.", false, journals,
         [](HoldPage& f) { return kit::waitUntil([&] { return f.backend.count("GET", "/gestion/settings/journals") == 2; }); }},
        {"payment method", "POST", "/gestion/settings/payment-methods", "settings-dialog", "settings-dialog-save",
         refused("Moyen déjà connu."), "Moyen déjà connu.", true,
         [](HoldPage& f) { return f.gestionSection("payments", "/settings/payment-methods", QStringLiteral("settings-list-add")); }},
        {"reminder level", "POST", "/gestion/settings/reminder-levels", "settings-dialog", "settings-dialog-save",
         refused("Niveau déjà défini."), "Niveau déjà défini.", true,
         [](HoldPage& f) { return f.gestionSection("reminders", "/settings/reminder-levels", QStringLiteral("settings-list-add")); }},
        {"mobile-config editor", "POST", "/int/settings/mobile-config/job", "config-editor", "config-editor-save", refused("Nom déjà pris"),
         "Nom déjà pris", false,
         [](HoldPage& f) {
             // No application settings matter for this tab, so an empty object is served; the jobs
             // come from the other answer fieldServiceTab registers.
             if (!f.fieldServiceTab("{}", 4) || !f.shows("settings-crud-add"))
                 return false;
             kit::click(f.shown("settings-crud-add"));
             if (!f.shows("settings-field-config-name"))
                 return false;
             f.typeInto("settings-field-config-name", "Vitrine");
             return true;
         }},
        {"tracking", "PUT", "/int/settings/application", "tracking-settings-dialog", "tracking-save", refused("Adresse inconnue"),
         "Adresse inconnue", false, tracking},
        {"tracking, saved", "PUT", "/int/settings/application", "tracking-settings-dialog", "tracking-save",
         FakeResponse::json(200, R"({"data":{"office_name":"Dépôt"}})"), "Réglages enregistrés.", false, tracking},
        {"start of day", "PUT", "/int/settings/application", "startup-texts-dialog", "startup-texts-save", refused("Titre refusé"),
         "Titre refusé", false, startupTexts},
        {"profile", "POST", "/main/company/user-profiles", "profile-editor", "profile-editor-save", refused("Ce nom existe déjà."),
         "Ce nom existe déjà.", true,
         [](HoldPage& f) {
             // The same path is read here and written by the case; the method keeps the two
             // answers apart.
             f.backend.on("GET", "/main/company/user-profiles", 200, kProfilesData);
             f.place(new UserProfilesPanel(true));
             if (!f.shows("user-profiles-new"))
                 return false;
             kit::click(f.shown("user-profiles-new"));
             if (!f.shows("profile-editor-name"))
                 return false;
             f.typeInto("profile-editor-name", "Comptoir");
             // Gives the new profile a role besides its name, so that there is something to save.
             kit::click(f.shown("role-chip-gestion-vendeur"));
             return true;
         }},
        {"translation", "POST", "/gestion/settings/translations", "translation-editor", "translation-save", refused("Clé déjà prise."),
         "Clé déjà prise.", true,
         [](HoldPage& f) {
             // An empty single page: the editor is opened from the create button, so no row is
             // needed.
             f.backend.on("GET", "/gestion/settings/translations", 200, R"({"data":[],"meta":{"current_page":1,"last_page":1}})");
             f.place(new TranslationSettingsPanel());
             if (!f.shows("translation-create"))
                 return false;
             kit::click(f.shown("translation-create"));
             if (!f.shows("translation-key"))
                 return false;
             // Key, source text and translation are all given, so the form is complete when the
             // save is pressed.
             f.typeInto("translation-key", "menu.home");
             f.typeInto("translation-source", "Accueil");
             f.typeInto("translation-value", "Start");
             return true;
         }},
        {"PIN", "PUT", "/main/company/users/u2/pin", "user-pin-field", "user-secret-save", refused("PIN refusé."), "PIN refusé.", true,
         [](HoldPage& f) { return securityCard(f, "user-pin-set", "user-pin-field", "user-pin-confirm", "123456"); }},
        {"password", "PUT", "/main/company/users/u2/password", "user-password-field", "user-secret-save",
         refused("Mot de passe trop faible."), "Mot de passe trop faible.", true,
         [](HoldPage& f) { return securityCard(f, "user-password-set", "user-password-field", "user-password-confirm", "secret 12"); }},
        {"invitation", "POST", "/main/company/users", "invite-dialog", "invite-send", refused("Adresse déjà invitée."),
         "Adresse déjà invitée.", true, invite},
        {"invitation, sent", "POST", "/main/company/users", "invite-dialog", "invite-send", FakeResponse::json(201, R"({"data":{}})"),
         nullptr, true, invite},
    };
    // The areas come after the settings. Positions may shift when rows are added, but the test
    // names are taken from the rows, so they stay the same.
    cases.append(areaCases());
    return cases;
}

// Takes the position of a case and not the case itself, which keeps the parameter a simple number.
class DialogWriteHold : public ::testing::TestWithParam<int> {};

} // namespace

// Uses ASSERT where the steps after it would make no sense, such as a dialog that never opened,
// and EXPECT where the remaining checks still tell something.
TEST_P(DialogWriteHold, StaysOpenWhileItWritesAndTellsTheOutcome)
{
    // A copy, because the list it comes from is a temporary.
    const HoldCase c = holdCases().value(GetParam());
    SCOPED_TRACE(c.name);
    HoldPage f;
    HeldAnswers held;
    // Registered before the dialog opens, so the write is held from its first arrival and no other
    // answer can slip in.
    f.backend.on(c.method, c.path, held.hold(c.answer));
    ASSERT_TRUE(c.open(f));
    ASSERT_TRUE(f.shows(c.dialog));
    // Closing can delete both the dialog and its route. These guarded pointers then turn null,
    // which the checks below rely on.
    QPointer<QWidget> dialog = f.shown(c.dialog);
    QPointer<FocusRoute> route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    // The dialog's own save: the page under it may show a control of the same key.
    const auto save = [&]() -> QWidget* { return route ? kit::byKey(route, QString::fromLatin1(c.save), true) : nullptr; };

    kit::click(save());
    // The ways out are tried only after the request has arrived. Without this wait they could come
    // before the write began and prove nothing about it.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    ASSERT_TRUE(route && !route->isClosed()) << "closed before its write was answered";
    // Each way out the user has, while the write is held.
    QTest::keyClick(route, Qt::Key_Escape);
    // A point 3 pixels from the route's top left corner, which lies on the barrier and not on the
    // dialog.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    // Covers however many close tiles the route has; with none, the loop simply does nothing. The
    // tile is clicked even though it is expected to be disabled, to check the effect as well as
    // the look.
    for (FocusCloseButton* tile : route->findChildren<FocusCloseButton*>()) {
        EXPECT_FALSE(tile->isEnabled());
        kit::click(tile);
    }
    // Lets pending deletions take place first, so a route that was closed a moment ago cannot
    // still look alive in the checks that follow.
    kit::dropDeleted();
    ASSERT_TRUE(route && route->isVisible() && !route->isClosed());
    ASSERT_NE(dialog, nullptr);

    // Lets the first answer go. The second press further down gets its answer without another
    // release.
    held.release();
    if (c.answer.status < 300) {
        // A route that has already been deleted counts as closed, so null is tested before it is
        // used.
        EXPECT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
        // Some successes show no text, such as the saved contract; for them closing is the sign.
        if (c.told)
            EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(&f.window, QString::fromUtf8(c.told)) != nullptr; }))
                << kit::visibleTexts(&f.window).join(" | ").toStdString();
        if (c.then)
            EXPECT_TRUE(c.then(f));
        // The rest concerns refusals only and needs a dialog that is still open.
        return;
    }
    QWidget* where = c.inDialog ? static_cast<QWidget*>(route) : static_cast<QWidget*>(&f.window);
    // The route is tested first because where is a plain pointer: had the route been deleted,
    // searching in it would read freed memory.
    EXPECT_TRUE(kit::waitUntil([&] { return route && kit::byText(where, QString::fromUtf8(c.told)) != nullptr; }))
        << kit::visibleTexts(&f.window).join(" | ").toStdString();
    // Refused: still open with what was typed and the save usable again, and no longer held.
    ASSERT_TRUE(kit::waitUntil([&] { return save() && save()->isEnabled(); }));
    ASSERT_TRUE(route && !route->isClosed());
    // The hold must end with the answer, or the user could never leave the dialog after a refusal.
    EXPECT_FALSE(route->isHeldOpen());
    if (c.field) {
        // The field is searched inside the route, as the page underneath may have one with the
        // same key.
        EXPECT_EQ(textOf(kit::byKey(route, QString::fromLatin1(c.field), true)), QString::fromUtf8(c.typed));
    }
    // The refusal alone must not have sent anything: still just the first request.
    EXPECT_EQ(held.arrived(), 1);
    // The next press sends again, from the same dialog.
    kit::click(save());
    // Both conditions are needed: the second answer has been given, and the dialog has dealt with
    // it. The answer is the same refusal, so the dialog has to stay open again.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 2 && save() && save()->isEnabled(); }));
    ASSERT_TRUE(route && !route->isClosed());
    // The same key that had no effect while the write was held must close the dialog now that
    // nothing is pending.
    QTest::keyClick(route, Qt::Key_Escape);
    EXPECT_TRUE(route == nullptr || route->isClosed());
}

// The upper bound is the size of the table, so a new row is run without any change here.
INSTANTIATE_TEST_SUITE_P(Dialogs, DialogWriteHold, ::testing::Range(0, int(holdCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             QString name = QString::fromUtf8(holdCases().value(info.param).name);
                             // gtest accepts only letters, digits and underscores in these names.
                             // Each run of other characters becomes one underscore, so "contract,
                             // saved" turns into contract_saved. Two cases must still differ after
                             // this, since the names have to be unique.
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
                             return name.toStdString();
                         });
