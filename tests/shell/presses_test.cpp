/*
 * Opens real screens against a fake HTTP backend, presses the controls that write, and counts the
 * requests that arrive. A table of cases names the write to hold, the control to press and a
 * function that registers the backend's reads and then builds the screen. The first test keeps the
 * write's answer back while it presses again, answers any question the press raises, then releases
 * the answer and expects one recorded write. The second lets the held answer run past a shortened
 * time limit and expects one fresh read before the control can be used again. Each case gets its
 * own fixture, whose teardown order matters.
 */
#include "agenda/agenda_company_sections.h"
#include "banque/banque_page.h"
#include "core/http/authenticated_http_client.h"
#include "core/widgets/busy_action.h"
#include "stock/screens/stock_transfer_detail_page.h"
#include "agenda/agenda_detail_sheet.h"
#include "agenda/services/agenda_models.h"
#include "caisse/caisse_admin_page.h"
#include "caisse/caisse_settings_panels.h"
#include "clients/vouchers_page.h"
#include "communication/mail/mailboxes_settings_panel.h"
#include "communication/settings/sending_methods_panel.h"
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/settings_kit/business_settings_service.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/settings_kit/settings_switch_line.h"
#include "core/utils/async.h"
#include "gestion/payment_dialogs.h"
#include "gestion/purchases/purchase_invoice_detail_page.h"
#include "products/catalog_settings_page.h"
#include "products/product_detail_page.h"
#include "reminders/reminder_templates_page.h"
#include "rh/absence_types_panel.h"
#include "rh/kiosk_devices_panel.h"
#include "rh/my_space_page.h"
#include "rh/notification_settings_panel.h"
#include "reminders/reminder_rule_form_page.h"
#include "reminders/reminder_rules_page.h"
#include "rh/payroll_panel.h"
#include "rh/rh_settings_panel.h"
#include "rh/worker_communication_page.h"
#include "rh/worker_hr_file_page.h"
#include "settings/gestion_settings_panel.h"
#include "settings/legal_mentions_editor.h"
#include "settings/services/settings_service.h"
#include "settings/settings_switches.h"
#include "settings/settings_users_section.h"
#include "settings/translation_settings_panel.h"
#include "settings/webshop_settings_panel.h"
#include "stock/screens/inventory_detail_page.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_write.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "webshop/webshop_stock_checks_panel.h"
#include "support/test_write.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every button that starts a write, pressed twice before its held answer is
// let go: the backend receives one request.

namespace {

// The surroundings of one case: backend, session, plugins and a shown window that holds the
// screen. The tests build a new one inside their loop, so routes, recorded requests and widgets
// don't carry over from one case to the next.
struct PressFixture {
    PressFixture()
    {
        // The single arg() call fills all six %1 markers with the fake's address. The prefix after
        // it (/g, /w, /rh, /main, /p, /c) keeps the services apart on one server, and the paths in
        // the cases start with these same prefixes. A new service needs its own line here before a
        // case can hold its writes.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nWEBSHOP_API_BASE_URL=%1/w/\nRH_API_BASE_URL=%1/rh/\n"
                                            "TISKREL_SERVER_API_URL=%1/main\nPRODUCTS_API_BASE_URL=%1/p\nCLIENTS_API_BASE_URL=%1/c\n")
                                .arg(backend.baseUrl()));
        // The host is shown because a child widget counts as visible only when its ancestors are
        // shown, and the tests look for visible controls and dialogs.
        host->resize(1000, 1400);
        column = new QVBoxLayout(host.get());
        host->show();
    }
    // The order counts: the screens are destroyed while the backend, session and configuration
    // still exist, then pending work is given the chance to finish, and only then are replaced
    // hooks and the configuration taken away.
    ~PressFixture()
    {
        // The screens go first, and what they left waiting ends with them.
        host.reset();
        kit::settle();
        // Runs after the screens are gone, so none of them can meet the restored hook halfway
        // through a case. It is empty unless the case's open function set it.
        if (undo)
            undo();
        AppConfig::unload();
    }

    // Adding the screen to the layout makes the host its parent, so the bare new in the cases is
    // owned from here on and deleted by host.reset().
    void place(QWidget* screen) { column->addWidget(screen); }

    // Declared first, so it is constructed before the other members and destroyed after them; the
    // constructor body can already ask it for its address.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Owned by the host it was installed on, so it must not be used once the host has been reset.
    QVBoxLayout* column;
    std::function<void()> undo; // puts back what a case replaced
};

// One row of the table. The last two fields have defaults, so a case whose press asks nothing
// stops after open. A case that names a dialog must also give confirm: the test calls it without
// checking, and an empty std::function throws when called.
struct PressCase {
    const char* name;
    const char* method;
    const char* path; // the write held at the fake; a trailing "*" takes any path below
    // The body sent with status 200 once the held answer is released. Where a screen goes on to
    // use it, it has to fit the other routes, as with the id 5 of the shop synchronisation.
    QByteArray answer;
    // The key under which the control is looked up in the host. It may name a row that merely
    // contains a switch; the test then steps down to the switch itself.
    const char* button;
    std::function<void(PressFixture&)> open; // the backend's other routes, then the screen
    const char* dialog = nullptr; // what shows when the press asks first: its dialog or its confirming button
    // Gets the widget found under the dialog key. When that key names the confirming button, as
    // "confirm-accept" does, the function clicks its argument; when it names a dialog, it has to
    // find the button inside.
    std::function<void(QWidget* dialog)> confirm = {}; // fills it in and confirms it
};

// Counts the recorded requests that match the case's method and path. Comparing the method matters
// where a screen reads and writes at one address: GET and POST both go to /rh/me/leave, and only
// the POST may count.
int writes(const PressFixture& f, const PressCase& c)
{
    QString path = QString::fromLatin1(c.path);
    const bool below = path.endsWith(u'*');
    if (below)
        path.chop(1);
    int count = 0;
    for (const RecordedRequest& request : f.backend.requests())
        if (request.method == QLatin1String(c.method) && (below ? request.path.startsWith(path) : request.path == path))
            ++count;
    return count;
}

// Gives the agenda sections their settings directly, so those cases need no settings route on the
// backend. The JSON decides the state the section opens in: "{}" for the password case, an active
// caldav entry for the revocation.
std::shared_ptr<const AgendaSettingsData> agendaData(const char* json)
{
    return std::make_shared<const AgendaSettingsData>(AgendaSettingsData::fromJson(Json::parse(json)));
}

// Shared by both tests. The pending request 31 and the document 5 awaiting acknowledgement are the
// ids in the write paths of their cases, so changing one here means changing those paths too.
void mySpace(PressFixture& f)
{
    for (const char* path : {"/rh/me/profile", "/rh/me/contracts", "/rh/me/qualifications"})
        f.backend.on("GET", path, 200, "{}");
    f.backend.on("GET", "/rh/me/leave", 200,
                 R"({"balances":[],"absence_types":[],
                     "requests":[{"id":31,"starts_on":"2025-07-14","ends_on":"2025-07-18","status":"pending"}]})");
    f.backend.on("GET", "/rh/me/documents", 200, R"({"data":[{"id":5,"title":"Fiche de paie","requires_acknowledgement":true}]})");
    f.place(new MySpacePage);
}

// Serves two cases at once: profile e1 is the one to generate and export x1 the one to mark as
// transmitted. The closing case registers its own routes instead, with both of these lists empty.
void payroll(PressFixture& f)
{
    f.backend.on("GET", "/rh/statistics", 200, R"({"totals":{"worked_seconds":3600}})");
    for (const char* path : {"/rh/payroll/periods", "/rh/audit"})
        f.backend.on("GET", path, 200, R"({"data":[]})");
    f.backend.on("GET", "/rh/payroll/export-profiles", 200, R"({"data":[{"id":"e1","name":"Secrétariat","format":"csv","active":true}]})");
    f.backend.on("GET", "/rh/payroll/exports", 200, R"({"data":[{"id":"x1","status":"generated","file_name":"juin.csv"}]})");
    f.place(new PayrollPanel(RhService()));
}

// Rule 1 is the target of both the deletion and the switch case. Rule 3 stands beside it with
// another id, and since the paths are compared whole, a write sent to it would not be counted as
// the expected one.
void reminderRules(PressFixture& f)
{
    f.backend.on("GET", "/main/reminder-rules", 200,
                 R"({"data":[{"id":1,"type":"automatic","title":"Interventions à valider","scope":"company","active":true},
                     {"id":3,"type":"recurring","title":"Relevé","active":false,"recurrence":{"frequency":"weekly","time":"07:30"}}]})");
    f.backend.on("GET", "/main/reminder-sources", 200, R"({"data":[],"can_view_company":true})");
    f.backend.on("GET", "/main/reminder-templates", 200, R"({"data":[],"meta":{"categories":{}}})");
    f.place(new ReminderRulesPage(false, false));
}

void sendingMethods(PressFixture& f)
{
    f.backend.on("GET", "/g/communication/sending-methods", 200,
                 R"({"data":[{"id":7,"name":"SMS OVH","channel":"sms","provider":"ovh","active":true}],"providers":[]})");
    f.place(new SendingMethodsPanel(CommunicationService()));
}

// An appointment's sheet, opened for a planner.
void agendaSheet(PressFixture& f)
{
    const AgendaEventDetail appointment =
        AgendaEventDetail::fromJson(Json::parse(R"({"id":"e1","title":"Pose cuisine","starts_at":"2025-06-16T08:00:00+02:00","status":"planned"})"));
    // This function is no coroutine and cannot await the sheet, so the opening is handed to launch
    // and the test then waits for the button to appear. The appointment is passed in complete,
    // which is why no read is registered here.
    launch(f.host.get(), AgendaDetailSheet::open(f.host.get(), appointment, true, AgendaService(), {}));
}

// The id is taken by value because a coroutine keeps its parameters in its frame: a reference to
// the caller's string could dangle once the coroutine is suspended. The service is a local for the
// same reason and lives until the awaited write has ended.
QCoro::Task<void> userActive(QString id, bool active)
{
    const SettingsService service(false);
    (void)co_await service.setUserActive(testWrite(), active, std::move(id));
}

// The company's users, one deactivated, as the settings page gives them with its write.
SettingsUsersSection* companyUsers(PressFixture& f)
{
    // Only the activation write is filled in, the one both user cases press. It goes through the
    // real settings service, so the request reaches the fake backend and can be counted.
    SettingsUserWrites writes;
    writes.setActive = userActive;
    auto* section = new SettingsUsersSection(writes);
    SettingsData data;
    // The signed-in user is u1, who is also in the list below. The deactivation case therefore
    // selects u2, someone else, and the reactivation case uses u9 from the deactivated list.
    data.user = Json::parse(R"({"keycloak_id":"u1"})");
    data.canManageCompany = true;
    data.userAccessLoaded = true;
    data.userAccess = Json::parse(R"({"utilisateurs":[{"keycloak_id":"u1","prenom":"Marie","applications":{}},
        {"keycloak_id":"u2","prenom":"Jean","applications":{}}],
      "utilisateurs_desactives":[{"keycloak_id":"u9","prenom":"Paul"}],"applications":[]})");
    // The section gets its own constant copy of the data, set before it is placed, so it already
    // has its users when it enters the shown window. The returned pointer lets a case select a
    // user; the host owns the section.
    section->setData(std::make_shared<const SettingsData>(data));
    f.place(section);
    return section;
}

// Builds the table afresh on each call. To add a case, make the id in the write path match the one
// in the routes, register the reads before creating the screen, since it may ask for them at once,
// and name a control that appears without further input.
QList<PressCase> pressCases()
{
    return {
        {"CalDAV password", "POST", "/g/agenda/caldav/jeton", R"({"data":{"password":"p","url":"https://dav","user":"m"}})",
         "agenda-caldav-issue",
         [](PressFixture& f) { f.place(new AgendaCalendarsSection(agendaData("{}"), AgendaSettingsService(), {})); }},
        {"CalDAV revocation", "DELETE", "/g/agenda/caldav/jeton", R"({"data":{}})", "agenda-caldav-revoke",
         [](PressFixture& f) {
             // Revocation needs access that exists already, hence the active caldav entry; the
             // password case above starts from empty settings.
             f.place(new AgendaCalendarsSection(agendaData(R"({"caldav":{"active":true,"url":"https://dav","user":"m"}})"),
                                                AgendaSettingsService(), {}));
         }},
        {"shop synchronisation", "POST", "/w/admin/synchronisations", R"({"id":5})", "webshop-sync-start",
         [](PressFixture& f) {
             f.backend.on("GET", "/w/admin/synchronisations", 200, R"({"runs":[],"activeRun":null})");
             // The held POST answers with run 5, and this route reports that same run as
             // completed, so a screen that follows the run finds it finished at the first look.
             f.backend.on("GET", "/w/admin/synchronisations/5/statut", 200, R"({"id":5,"status":"completed"})");
             f.place(new WebshopSyncSection(Json::parse(R"({"id":1,"name":"Maison"})")));
         }},
        {"stock check", "POST", "/w/pilotage/stock-checks/*", R"({"message":"Stock contrôlé."})", "webshop-stock-verified-5",
         [](PressFixture& f) {
             f.backend.on("GET", "/w/pilotage/stock-checks", 200, R"({"data":[{"id":5,"product_name":"Tasse","quantity":2}]})");
             f.place(new WebshopStockChecksPanel(std::make_shared<WebshopService>(), std::nullopt, QStringLiteral("pane")));
         },
         "webshop-stock-dialog",
         [](QWidget* dialog) { kit::click(kit::byKey(dialog, QStringLiteral("webshop-stock-confirm"))); }},
        {"leave request cancellation", "POST", "/rh/me/leave/31/cancel", "{}", "my-space-leave-cancel-request", mySpace},
        {"document read", "POST", "/rh/me/documents/5/acknowledge", "{}", "my-space-document-acknowledge", mySpace},
        {"sending method deletion", "DELETE", "/g/communication/sending-methods/7", R"({"data":{}})", "sending-method-7-delete",
         sendingMethods, "sending-method-delete-dialog",
         [](QWidget* dialog) { kit::click(kit::byKey(dialog, QStringLiteral("sending-method-delete-confirm"))); }},
        {"sending method test", "POST", "/g/communication/sending-methods/7/test", R"({"data":{}})", "sending-method-7-test",
         sendingMethods, "sending-method-test-dialog",
         [](QWidget* dialog) {
             // The recipient is typed before the send button is clicked, because the dialog opens
             // from the method's data alone, which holds no number to send to.
             kit::byKey<QLineEdit>(dialog, QStringLiteral("sending-method-test-recipient"))->setText(QStringLiteral("+32470000000"));
             kit::click(kit::byKey(dialog, QStringLiteral("sending-method-test-send")));
         }},
        {"kiosk revocation", "DELETE", "/rh/kiosk/devices/k1", "{}", "rh-kiosk-revoke-0",
         [](PressFixture& f) {
             // The device id k1 becomes the end of the DELETE path. The press asks first, and the
             // key given for the question is that of the accepting button, so confirm simply
             // clicks what it receives.
             f.backend.on("GET", "/rh/kiosk/devices", 200, R"({"data":[{"id":"k1","name":"Atelier","status":"active"}]})");
             f.place(new KioskDevicesPanel(RhService(), true));
         },
         "confirm-accept", [](QWidget* accept) { kit::click(accept); }},
        {"push device revocation", "POST", "/rh/worker-devices/9/revoke", "{}", "rh-notif-revoke-0",
         [](PressFixture& f) {
             f.backend.on("GET", "/rh/worker-devices", 200, R"({"data":[{"id":9,"platform":"android","active":true}]})");
             f.backend.on("GET", "/rh/notification-configuration", 200, R"({"templates":[],"rules":[]})");
             f.place(new NotificationSettingsPanel(RhService(), true));
         }},
        {"absence type switch", "PATCH", "/rh/absence-types/1", "{}", "rh-absence-active-0",
         [](PressFixture& f) {
             f.backend.on("GET", "/rh/absence-types/manage", 200, R"({"data":[{"id":1,"code":"CA","name":"Congé annuel","active":true}]})");
             f.place(new AbsenceTypesPanel(RhService(), true));
         }},
        {"payroll month closing", "POST", "/rh/payroll/periods/close", "{}", "rh-payroll-close",
         [](PressFixture& f) {
             f.backend.on("GET", "/rh/statistics", 200, R"({"totals":{"worked_seconds":3600}})");
             for (const char* path : {"/rh/payroll/periods", "/rh/audit", "/rh/payroll/export-profiles", "/rh/payroll/exports"})
                 f.backend.on("GET", path, 200, R"({"data":[]})");
             f.place(new PayrollPanel(RhService()));
         }},
        {"payroll export", "POST", "/rh/payroll/export-profiles/e1/generate", "{}", "rh-profile-generate-0", payroll},
        {"payroll export transmitted", "POST", "/rh/payroll/exports/x1/transmitted", "{}", "rh-export-transmit-0", payroll},
        {"worker device revocation", "POST", "/rh/worker-devices/9/revoke", "{}", "rh-device-revoke-0",
         [](PressFixture& f) {
             // The device carries worker_id 4, the id of the worker the page is opened for. The
             // write path is the same as in the push device case, but another screen sends it, so
             // both are pressed.
             f.backend.on("GET", "/rh/worker-devices", 200, R"({"data":[{"id":9,"worker_id":4,"platform":"ios","active":true}]})");
             f.place(new WorkerCommunicationPage(Json::parse(R"({"id":4,"name":"Anne"})"), RhService()));
         }},
        {"HR document withdrawal", "POST", "/rh/documents/d1/withdraw", "{}", "rh-document-withdraw-d1",
         [](PressFixture& f) {
             f.backend.on("GET", "/rh/workers/4/documents", 200, R"({"data":[{"id":"d1","title":"Règlement","status":"published"}]})");
             f.backend.on("GET", "/rh/workers/4/qualifications", 200, R"({"trainings":[],"certifications":[]})");
             f.place(new WorkerHrFilePage(Json::parse(R"({"id":4,"name":"Anne"})"), RhService()));
         }},
        // "Demander": its dialog filled in and sent; the button waits for the dialog.
        {"leave request", "POST", "/rh/me/leave", "{}", "my-space-leave-request",
         [](PressFixture& f) {
             for (const char* path : {"/rh/me/profile", "/rh/me/contracts", "/rh/me/qualifications"})
                 f.backend.on("GET", path, 200, "{}");
             f.backend.on("GET", "/rh/me/documents", 200, R"({"data":[]})");
             // This case doesn't reuse mySpace because its list of absence types is empty: a
             // request needs a type to choose, so one is offered here. The GET shares its path
             // with the held POST, and the method keeps the two routes apart.
             f.backend.on("GET", "/rh/me/leave", 200, R"({"balances":[],"absence_types":[{"id":3,"name":"Congé annuel"}],"requests":[]})");
             f.place(new MySpacePage);
         },
         "my-space-leave-dialog",
         [](QWidget* dialog) {
             kit::byKey<QPlainTextEdit>(dialog, QStringLiteral("my-space-leave-reason"))->setPlainText(QStringLiteral("Vacances"));
             kit::click(kit::byKey(dialog, QStringLiteral("my-space-leave-submit")));
         }},
        {"printing rule deletion", "DELETE", "/w/settings/printing/routes/r1", R"({"data":{}})", "webshop-printing-rule-delete",
         [](PressFixture& f) {
             f.backend.on("GET", "/w/settings/printing", 200,
                          R"({"data":{"agents":[],"printers":[],"routes":[{"id":"r1","event":"order.paid"}]}})");
             f.place(new WebshopPrintingSection(std::make_shared<const BusinessSettingsService>()));
         }},
        {"reminder rule deletion", "DELETE", "/main/reminder-rules/1", R"({"data":{}})", "rule-delete-1", reminderRules, "confirm-accept",
         [](QWidget* accept) { kit::click(accept); }},
        {"reminder rule switch", "PUT", "/main/reminder-rules/1", R"({"data":{"id":1}})", "rule-active-1", reminderRules},
        {"reminder template deletion", "DELETE", "/main/reminder-templates/12", R"({"data":{}})", "template-delete-stock-low-copy",
         [](PressFixture& f) {
             // The template has two identifiers: its key, stock-low-copy, ends the name of the
             // delete button, while its id, 12, ends the DELETE path. Both have to agree with the
             // case.
             f.backend.on("GET", "/main/reminder-templates", 200,
                          R"({"data":[{"key":"stock-low-copy","id":12,"origin":"company","category":"general","type":"recurring",
                              "title":"Stock bas de la société","can_delete":true}],"meta":{"categories":{"general":"Général"}}})");
             f.backend.on("GET", "/main/access", 200, R"({"data":{}})");
             f.place(new ReminderTemplatesPage);
         },
         "confirm-accept", [](QWidget* accept) { kit::click(accept); }},
        {"appointment cancellation", "POST", "/g/agenda/e1/annulation", "{}", "agenda-cancel-event", agendaSheet},
        {"appointment deletion", "DELETE", "/g/agenda/e1", "{}", "agenda-delete-event", agendaSheet, "confirm-accept",
         [](QWidget* accept) { kit::click(accept); }},
        {"user deactivation", "PUT", "/main/company/users/u2/active", R"({"data":{}})", "user-deactivate",
         [](PressFixture& f) { companyUsers(f)->select(QStringLiteral("u2")); }},
        {"user reactivation", "PUT", "/main/company/users/u9/active", R"({"data":{}})", "user-reactivate-u9",
         [](PressFixture& f) { companyUsers(f); }},
        // "Débiter": the amount typed in its dialog and sent from it; the button waits for the dialog.
        {"gift card debit", "POST", "/g/gift-cards/redeem", R"({"data":{"debited":5,"balance":30.5}})", "voucher-redeem",
         [](PressFixture& f) {
             // The card holds 35.50 and the dialog debits 5, which leaves the 30.5 that the held
             // answer reports.
             f.backend.on("GET", "/g/vouchers", 200,
                          R"({"data":[{"code":"CARTE-1","balance":"35.50","amount":50,"integration_uuid":"int-1"}],"meta":{"total":1}})");
             f.place(new VouchersPage(true));
         },
         "quantity-field",
         [](QWidget* field) {
             // The key of this case names the amount field, not the dialog, so the field must be a
             // QLineEdit: the cast's result is used at once. The save button is no child of the
             // field and is therefore sought from the field's window.
             qobject_cast<QLineEdit*>(field)->setText(QStringLiteral("5"));
             kit::click(kit::byKey(field->window(), QStringLiteral("quantity-save"), true));
         }},
        {"product archive", "DELETE", "/p/products/7", "{}", "product-detail-archive",
         [](PressFixture& f) {
             // The page reads from two services: product and stock by the number 7, the history by
             // the uuid p-7. The uuid in this answer must match the history route below.
             f.backend.on("GET", "/p/products/7", 200, R"({"id":7,"uuid":"p-7","name":"Pain au chocolat","active":true,"archived":false})");
             f.backend.on("GET", "/p/stock/levels/7", 200, R"({"totals":{}})");
             f.backend.on("GET", "/g/products/p-7/history", 200, R"({"orders":[],"purchases":[]})");
             f.place(new ProductDetailPage(7, ProductsService(), false));
         },
         "confirm-accept", [](QWidget* accept) { kit::click(accept); }},
        // "Ajouter": the new method's dialog saved; the button waits for the dialog.
        {"sending method creation", "POST", "/g/communication/sending-methods", R"({"data":{"id":77}})", "sending-methods-add",
         [](PressFixture& f) {
             // The list of methods is empty but one provider is offered, so the dialog has
             // something to create from. It is saved as it opens, without typing.
             f.backend.on("GET", "/g/communication/sending-methods", 200,
                          R"({"data":[],"providers":[{"channel":"sms","provider":"ovh","label":"OVH SMS","settings":{},"secrets":[]}]})");
             f.place(new SendingMethodsPanel(CommunicationService()));
         },
         "method-save", [](QWidget* save) { kit::click(save); }},
        // Asked first, then sent: a second press used to ask, and send, again.
        {"inventory validation", "POST", "/p/inventory-workflows/5/validate", R"({"status":"validated"})", "inventory-validate",
         [](PressFixture& f) {
             f.backend.on("GET", "/p/inventory-workflows/5", 200, R"({"id":5,"name":"Réserve","status":"counting","mode":"manual","lines":[]})");
             f.place(new InventoryDetailPage(5, StockService()));
         },
         "confirm-accept", [](QWidget* accept) { kit::click(accept); }},
        {"catalog entry deletion", "DELETE", "/p/brands/7", "{}", "catalog-delete-7",
         [](PressFixture& f) {
             f.backend.on("GET", "/p/brands", 200, R"({"data":[{"id":7,"name":"Acme","active":true}]})");
             f.place(new CatalogSettingsPage(ProductsService(), false, QStringLiteral("brands")));
         },
         "catalog-delete-confirm", [](QWidget* accept) { kit::click(accept); }},
        {"mailbox deletion", "DELETE", "/g/mail/settings/mailboxes/2", R"({"data":{}})", "mailbox-delete",
         [](PressFixture& f) {
             // The form is opened by id and reads its mailbox from this route; the deletion goes
             // to the same path with another method.
             f.backend.on("GET", "/g/mail/settings/mailboxes/2", 200, R"({"data":{"id":2,"label":"Commandes","email":"c@exemple.test"}})");
             f.place(new MailboxFormPage(MailService(), QStringLiteral("2")));
         },
         "mailbox-delete-dialog",
         [](QWidget* dialog) { kit::click(kit::byKey(dialog, QStringLiteral("mailbox-delete-confirm"))); }},
        // The payment typed in its dialog (answered at once here), then recorded.
        {"purchase invoice payment", "POST", "/g/purchase-invoices/7/payments", R"({"data":{}})", "purchase-invoice-paid",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/purchase-invoices/7", 200,
                          R"({"data":{"id":7,"status":"validated","currency":"EUR","total_minor":5000,
                              "settlement":{"can_pay":true,"paid_minor":0,"balance_minor":5000,"methods":[{"code":"transfer","label":"Virement"}]}}})");
             f.undo = [saved = manualPaymentDialogHook()] { manualPaymentDialogHook() = saved; };
             manualPaymentDialogHook() = [](QWidget*, qint64, QString, QList<Json>, bool, DocumentDialogSave save) {
                 // The save callback is passed as a parameter, not captured. The inner lambda is a
                 // temporary that dies at the end of the return statement, while its coroutine may
                 // still be suspended; captures would go with the lambda, but a parameter lives in
                 // the coroutine's frame.
                 return [](DocumentDialogSave given) -> QCoro::Task<std::optional<Json>> {
                     // Calls the page's own write with a fixed payment, so the request passes
                     // through the page's code as if the dialog had been filled in. No question
                     // appears on screen, which is why this case names no dialog.
                     co_return co_await given.write(testWrite(), Json::parse(R"({"payment_date":"2027-03-09","method":"transfer","amount":"50.05"})"));
                 }(std::move(save));
             };
             f.place(new PurchaseInvoiceDetailPage(QStringLiteral("7"), GestionService()));
         }},
        // Asked first, then sent.
        {"purchase invoice lock", "POST", "/g/purchase-invoices/7/lock", R"({"data":{}})", "purchase-invoice-lock",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/purchase-invoices/7", 200, R"({"data":{"id":7,"status":"validated","can_lock":true}})");
             f.place(new PurchaseInvoiceDetailPage(QStringLiteral("7"), GestionService()));
         },
         "confirm-accept", [](QWidget* accept) { kit::click(accept); }},
        // The till's payment accounts: a second press used to open a second form, and create a second account.
        {"payment account creation", "POST", "/g/caisse/payment-providers/accounts", R"({"data":{"id":1}})", "payment-accounts-add",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/caisse/payment-providers", 200, R"({"data":{"providers":["mollie"],"accounts":[],"terminals":[]}})");
             f.place(new PaymentAccountsPanel(nullptr));
         },
         "settings-dialog",
         [](QWidget* dialog) { kit::click(kit::byKey(FocusRoute::of(dialog), QStringLiteral("settings-dialog-save"))); }},
        {"payment account sync", "POST", "/g/caisse/payment-providers/accounts/12/sync", R"({"data":{}})", "payment-account-sync",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/caisse/payment-providers", 200, R"({"data":{"providers":["mollie"],
                 "accounts":[{"id":"12","provider":"mollie","mode":"live","status":"active"}],"terminals":[]}})");
             f.place(new PaymentAccountsPanel(nullptr));
         }},
        // Switches that write: a second flip used to send again.
        {"payment terminal switch", "PUT", "/g/caisse/payment-providers/terminals/7", R"({"data":{}})", "payment-terminal-7",
         [](PressFixture& f) {
             // The terminal points to account 12 through provider_account_id, the id of the one
             // account in the answer. The two must stay equal for the terminal to belong to an
             // account.
             f.backend.on("GET", "/g/caisse/payment-providers", 200, R"({"data":{"providers":["mollie"],
                 "accounts":[{"id":"12","provider":"mollie","mode":"live","status":"active"}],
                 "terminals":[{"id":7,"provider_account_id":"12","name":"Comptoir","status":"en ligne","enabled":true}]}})");
             f.place(new PaymentAccountsPanel(nullptr));
         }},
        {"till switch", "PUT", "/g/caisse/tills/t1", R"({"data":{}})", "caisse-till-row",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/caisse/tills", 200, R"({"data":[{"id":"t1","name":"Caisse 1","store_name":"Centre","active":true}]})");
             f.place(new CaisseSectionView(nullptr, CaisseSection::tills));
         }},
        {"store customers switch", "PUT", "/c/settings", R"({"data":{"show_store_customers":true}})", "settings-show-store-customers",
         [](PressFixture& f) {
             // The setting starts as false and the held answer returns true, the state after one
             // flip.
             f.backend.on("GET", "/c/settings", 200, R"({"data":{"show_store_customers":false}})");
             f.place(new StoreCustomersSetting(std::make_shared<const ClientsService>()));
         }},
        {"product order switch", "PUT", "/g/products/order-settings", R"({"data":{"manage_product_order":true}})",
         "settings-product-order",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/products/order-settings", 200, R"({"data":{"manage_product_order":false}})");
             f.place(new ProductOrderSettingsSection(std::make_shared<const ProductsService>()));
         }},
        {"internal carrier switch", "PATCH", "/w/settings/internal-carriers/1", R"({"data":{}})", "webshop-carrier-1",
         [](PressFixture& f) {
             // The carriers view reads three lists: the shops, the carriers and the reasons. All
             // three get an answer here, with the reasons left empty because this case only flips
             // carrier 1; the next case fills the reasons and empties the carriers.
             f.backend.on("GET", "/w/settings/integrations", 200, R"({"data":[{"id":4,"provider":"prestashop","name":"Seule"}]})");
             f.backend.on("GET", "/w/settings/internal-carriers", 200,
                          R"({"data":[{"id":1,"name":"Camionnette","provider":null,"active":true}]})");
             f.backend.on("GET", "/w/settings/carrier-reasons", 200, R"({"data":[]})");
             f.place(new WebshopSettingsPanel({}, QStringLiteral("carriers")));
         }},
        {"carrier reason switch", "PATCH", "/w/settings/carrier-reasons/5", R"({"data":{}})", "webshop-reason-5",
         [](PressFixture& f) {
             f.backend.on("GET", "/w/settings/integrations", 200, R"({"data":[{"id":4,"provider":"prestashop","name":"Seule"}]})");
             f.backend.on("GET", "/w/settings/internal-carriers", 200, R"({"data":[]})");
             f.backend.on("GET", "/w/settings/carrier-reasons", 200, R"({"data":[{"id":5,"label":"Colis abîmé","active":true}]})");
             f.place(new WebshopSettingsPanel({}, QStringLiteral("carriers")));
         }},
        // Sent from the row's button itself: a second press used to send again.
        {"shop connection test", "POST", "/w/settings/integrations/4/test", R"({"data":{}})", "webshop-settings-test",
         [](PressFixture& f) {
             // The shop's id 4 ends up in the path of the connection test. The other web shop
             // settings cases serve the same shop because their views read it too.
             f.backend.on("GET", "/w/settings/integrations", 200, R"({"data":[{"id":4,"provider":"prestashop","name":"Seule"}]})");
             f.place(new WebshopSettingsPanel({}, QStringLiteral("general")));
         }},
        {"app release archive", "POST", "/w/settings/mobile-releases/1/archive", R"({"data":{}})", "webshop-release-archive",
         [](PressFixture& f) {
             f.backend.on("GET", "/w/settings/integrations", 200, R"({"data":[{"id":4,"provider":"prestashop","name":"Seule"}]})");
             // The release is served with a null archived_at, meaning it is not archived yet and
             // can still be.
             f.backend.on("GET", "/w/settings/mobile-releases", 200,
                          R"({"data":[{"id":1,"version_name":"2.1","version_code":21,"archived_at":null}]})");
             f.place(new WebshopSettingsPanel({}, QStringLiteral("releases")));
         }},
        {"carrier reason deletion", "DELETE", "/w/settings/carrier-reasons/5", R"({"data":{}})", "webshop-reason-delete",
         [](PressFixture& f) {
             f.backend.on("GET", "/w/settings/integrations", 200, R"({"data":[{"id":4,"provider":"prestashop","name":"Seule"}]})");
             f.backend.on("GET", "/w/settings/internal-carriers", 200, R"({"data":[]})");
             f.backend.on("GET", "/w/settings/carrier-reasons", 200, R"({"data":[{"id":5,"label":"Colis abîmé","active":true}]})");
             f.place(new WebshopSettingsPanel({}, QStringLiteral("carriers")));
         }},
        {"reminder level deletion", "DELETE", "/g/settings/reminder-levels/4", R"({"data":{}})", "gestion-reminder-delete",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/settings/reminder-levels", 200,
                          R"({"data":[{"id":4,"level":1,"label":"Premier rappel","active":true,"days_after_due":7}]})");
             f.place(new GestionSettingsPanel(std::make_shared<const BusinessSettingsService>(), QStringLiteral("reminders")));
         }},
        // Their own flag folded into the kit's action.
        {"HR settings", "PUT", "/rh/company/settings", R"({"leave_enabled":true})", "rh-settings-save",
         [](PressFixture& f) {
             f.backend.on("GET", "/rh/company/settings", 200, R"({"leave_enabled":true})");
             f.place(new RhSettingsPanel(RhService(), true));
         }},
        {"translation deletion", "DELETE", "/g/settings/translations/7", R"({"data":{}})", "translation-delete",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/settings/translations", 200,
                          R"({"data":[{"id":7,"key":"invoice.title","source_text":"Facture","translations":{}}],
                              "meta":{"current_page":1,"last_page":1}})");
             f.place(new TranslationSettingsPanel);
         },
         "settings-confirm-ok", [](QWidget* accept) { kit::click(accept); }},
        // Their flag held already; the kit's action holds them now.
        {"agenda messages", "PUT", "/g/agenda/messages", R"({"data":{}})", "agenda-messages-save",
         [](PressFixture& f) {
             // The messages are handed to the section ready made, so it needs no read from the
             // backend.
             const AgendaMessagesData messages = AgendaMessagesData::fromJson(
                 Json::parse(R"({"events":[{"key":"confirm","label":"Confirmation","enabled":true,"channel":"sms"}],"reminder_hours":18})"));
             f.place(new AgendaMessagesSection(messages, AgendaSettingsService(), {}));
         }},
        {"legal mentions", "PUT", "/g/settings/general", R"({"data":{}})", "legal-save",
         [](PressFixture& f) {
             // Read and write share this path. The test has already registered the held PUT, and
             // this adds the GET beside it.
             f.backend.on("GET", "/g/settings/general", 200, R"({"data":{"quote_footer_text":"Pied"}})");
             f.place(new LegalMentionsEditor(BusinessSettingsService()));
         }},
        {"reminder rule", "POST", "/main/reminder-rules", R"({"data":{"id":9}})", "rule-save",
         [](PressFixture& f) {
             f.backend.on("GET", "/main/reminder-sources", 200, R"({"data":[],"can_view_company":true})");
             auto* form = new ReminderRuleFormPage(std::nullopt, std::nullopt, std::nullopt);
             f.place(form);
             // The title is filled in while the screen is opened because the test itself only
             // presses the save button and doesn't know about fields.
             kit::byKey<QLineEdit>(form, QStringLiteral("rule-title"))->setText(QStringLiteral("Inventaire"));
         }},
    };
}

} // namespace

// Runs the whole table in one test. A failed ASSERT in the body ends it and leaves the later cases
// unrun, while the final count uses EXPECT, so one case with a wrong count doesn't hide the
// others. The trace adds the case's name to any failure.
TEST(Presses, ADoublePressSendsOneRequest)
{
    for (const PressCase& c : pressCases()) {
        SCOPED_TRACE(c.name);
        PressFixture f;
        HeldAnswers held;
        // The held route is registered before the screen is opened, so there is no moment at which
        // a press could reach the backend without it.
        f.backend.on(QString::fromLatin1(c.method), QString::fromLatin1(c.path), held.hold(FakeResponse::json(200, c.answer)));
        c.open(f);
        // A QPointer, because a screen may rebuild itself after a press and delete the button; the
        // pointer then turns null instead of dangling.
        QPointer<QWidget> button = kit::waitForControl(f.host.get(), QString::fromLatin1(c.button));
        ASSERT_TRUE(button) << kit::visibleTexts(f.host.get()).join(QStringLiteral(" | ")).toStdString();
        // A switch line is pressed on its switch, also in a row that holds it.
        if (!qobject_cast<QAbstractButton*>(button.data()) && !qobject_cast<SettingsSwitchLine*>(button.data()))
            if (auto* inner = button->findChild<SettingsSwitchLine*>())
                button = inner;
        // A click without a position lands in the middle of the widget, and the middle of a wide
        // line need not be its switch. So the line is replaced by its control. For
        // "caisse-till-row" this takes two steps: from the row to the line inside it, then from
        // the line to the switch.
        if (auto* line = qobject_cast<SettingsSwitchLine*>(button.data()))
            button = line->control();
        // Each press, and the question it asks when it asks one: the first
        // press's question is awaited, a later press's is answered when it
        // opened another one.
        QList<QPointer<QWidget>> asked;
        // Clicks the control if it still exists, then answers whatever new question is showing. A
        // question opened by a repeated press is confirmed as well: left alone, it would hold back
        // the second request and the count would wrongly look right.
        const auto press = [&](bool first) {
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            if (!c.dialog)
                return;
            // Only the first press has to bring up its question, so only it waits. Later presses
            // should open nothing, and waiting for them would run into the timeout each time. The
            // assertion returns from this lambda, not from the test around it.
            if (first)
                ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(f.host.get(), QString::fromLatin1(c.dialog), true); }));
            kit::deliverPosted();
            // The search also returns hidden widgets and questions already answered. The
            // visibility check drops the first kind and the asked list the second, so the test
            // itself never confirms one question twice.
            for (QWidget* dialog : f.host->window()->findChildren<QWidget*>(QString::fromLatin1(c.dialog)))
                if (dialog->isVisible() && !asked.contains(dialog)) {
                    // Noted before confirming, because the confirmation may close and delete the
                    // dialog. The QPointer entry then becomes null, so a later dialog that happens
                    // to get the same address is still seen as a new one.
                    asked.append(dialog);
                    c.confirm(dialog);
                }
        };
        // Three presses in all: two back to back, the second possibly before the request has left,
        // and a third once the request has reached the backend and is waiting for its answer. They
        // cover both stretches in which a repeat could slip through.
        press(true);
        press(false);
        // At least one, not exactly one: if two requests arrive, the test goes on and the count at
        // the end reports the number.
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() >= 1; }));
        press(false);
        // The answer is let go and all requests are awaited before counting, so a second write
        // that was queued behind the first would be counted too.
        held.release();
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(writes(f, c), 1);
    }
}

// A press whose answer never came: the page or list it stands on is read
// again, and that read ends, before the control is offered again; a second
// press meanwhile sends nothing.
TEST(Presses, AnAnswerThatNeverCameIsReadAgainBeforeTheControlIsLive)
{
    struct Case {
        const char* name;
        const char* write; // POST, held past the time limit
        const char* reload; // the GET that reads it again
        const char* button;
        std::function<void(PressFixture&)> open;
    };
    // Both the write and the read to repeat are listed, since the screen may read other things on
    // opening that need not be read again: the bank page also loads statements and movements, but
    // only the list to process is checked.
    const QList<Case> cases{
        {"bank movement ignored", "/g/banque/mouvements/11/ignorer", "/g/banque/a-traiter", "banque-ignorer-11",
         [](PressFixture& f) {
             f.backend.on("GET", "/g/banque/a-traiter", 200, R"({"data":[{"id":11,"counterparty_name":"Café","amount":4.515}]})");
             for (const char* path : {"/g/banque/extraits", "/g/banque/mouvements"})
                 f.backend.on("GET", path, 200, R"({"data":[]})");
             f.place(new BanquePage(0));
         }},
        {"transfer validated", "/p/stock-transfers/12/validate", "/p/stock-transfers/12", "transfer-validate",
         [](PressFixture& f) {
             f.backend.on("GET", "/p/stock-transfers/12", 200, R"({"id":12,"status":"draft","lines":[]})");
             f.place(new StockTransferDetailPage(12, StockService()));
         }},
        {"leave request cancelled", "/rh/me/leave/31/cancel", "/rh/me/leave", "my-space-leave-cancel-request", mySpace},
        {"document read", "/rh/me/documents/5/acknowledge", "/rh/me/documents", "my-space-document-acknowledge", mySpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PressFixture f;
        HeldAnswers held;
        f.backend.on("POST", QString::fromLatin1(c.write), held.hold(FakeResponse::json(200, "{}")));
        c.open(f);
        QPointer<QWidget> button = kit::waitForControl(f.host.get(), QString::fromLatin1(c.button));
        ASSERT_TRUE(button) << kit::visibleTexts(f.host.get()).join(QStringLiteral(" | ")).toStdString();
        // The opening reads must be over before they are counted, or one arriving late would be
        // taken for the fresh read.
        ASSERT_TRUE(kit::requestsEnded());
        // A starting count, so the check below doesn't depend on how often a screen reads on
        // opening: if it read twice, three are expected afterwards.
        const int reads = f.backend.count("GET", QString::fromLatin1(c.reload));
        {
            // The limit is lowered only now, after the opening reads, and only for this block. At
            // 300 milliseconds the held write runs out of time quickly, while the reads on opening
            // keep the usual limit.
            const ScopedTunable quick(AuthenticatedHttpClient::kResponseHeadLimit, std::chrono::milliseconds(300));
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            // The answer is still held here, so the write can only end by running out of time.
            // Releasing it earlier would test an ordinary slow answer instead.
            ASSERT_TRUE(kit::waitUntil([&] { return !isAnyWriteRunning(); }));
        }
        // Read again, once, by the time the press ended.
        EXPECT_EQ(f.backend.count("GET", QString::fromLatin1(c.reload)), reads + 1);
        // The control is looked up again by its key because the fresh read may have rebuilt the
        // list and deleted the button pressed before. It must be both visible and enabled.
        ASSERT_TRUE(kit::waitUntil([&] {
            QWidget* again = kit::byKey(f.host.get(), QString::fromLatin1(c.button), true);
            return again && again->isEnabled();
        }));
        // Let go only after the control is back, which shows that its return didn't depend on this
        // answer. The final count then covers the second press as well as any automatic repeat of
        // the write after the time limit.
        held.release();
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(f.backend.count("POST", QString::fromLatin1(c.write)), 1);
    }
}
