/*
 * Runs one parameterised test over a table of writes. Each row knows how to open its screen on a
 * fake backend and start its write, how to tell that the write is still running, and which read
 * should follow it. The backend holds the answer back until the HTTP client gives up, which a
 * shortened limit makes happen after a second, and the test then compares request counts taken
 * before and after. Rows keep no state of their own: they work on the harness handed to them, and
 * each test builds a fresh one.
 */
#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/dialog_save.h"
#include "settings/peppol_readiness_card.h"
#include "settings/settings_switches.h"
#include "settings/settings_tracking_dialog.h"
#include "settings/settings_user_cards.h"
#include "settings/translation_settings_panel.h"
#include "settings/user_profiles_panel.h"
#include "support/held_answers.h"

#include "settings_page_fixture.h"
#include "settings_test_kit.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>

// A write of the settings' panels and dialogs whose answer never comes: the
// screen reads what it shows again before the control that started it is
// live again, a press meanwhile sends nothing, and a dialog keeps what was
// typed without sending it a second time.

namespace {

// The settings fixture over the main, management and interventions
// backends: a panel alone in the window, or the settings page.
struct UnknownHarness : SettingsPageFixture {
    // The base fixture is built first, so the backend's address is available here. Panels read
    // their base addresses from this configuration, so it must be loaded before one is created.
    UnknownHarness()
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/gestion\n"
                                           "INTERVENTIONS_API_BASE_URL=%1/int\nVORTAN_API_BASE_URL=%1/vortan\n"
                                           "CLIENTS_API_BASE_URL=%1/clients\n")
                                .arg(backend.baseUrl()));
    }
    template <typename W>
    W* place(W* widget)
    {
        // A widget can have only one layout, so place is meant to be called once per harness.
        // Adding the widget to it also hands its ownership to the window.
        auto* column = new QVBoxLayout(&window);
        column->addWidget(widget);
        window.show();
        return widget;
    }
    // A field-service tab of the page, once read.
    bool fieldServiceTab(const char* application, int tab)
    {
        // The argument is the text of a JSON object, wrapped here in data: {"a":1} is served as
        // {"data":{"a":1}}. It is scripted before the page opens because opening triggers the
        // read.
        backend.on("GET", "/int/settings/application", 200, QByteArray("{\"data\":") + application + "}");
        open(SettingsArea::chantiers);
        if (!loaded())
            return false;
        // The tab is chosen by its position, so the numbers in the table below depend on the order
        // of the tabs.
        content()->_select(tab);
        kit::settle();
        return true;
    }
};

// The single profile has id 2, which the card key user-profile-2 and the reset and delete paths
// repeat. The application and role codes likewise reappear in the chip key
// role-chip-gestion-vendeur.
const char* const kUnknownProfiles = R"({"data":{
  "profils":[{"id":2,"nom":"Vente","description":"","tous_les_acces":false,"utilisateurs":0,"modele":"vente",
              "conforme_au_modele":false,"roles":[{"application":"gestion","role":"vendeur","disponible":true}]}],
  "applications":[{"code":"gestion","nom":"Gestion","roles":[{"code":"vendeur","nom":"Vendeur"}]}],
  "applications_personnalisables":[],"utilisateurs":[]}})";

// Key 7 with an English value still in review: the id and the locale are the ones in the paths of
// the review and delete rows.
const char* const kUnknownTranslations = R"({"data":[
  {"id":7,"key":"invoice.title","source_text":"Facture","context":null,
   "translations":{"en":{"locale":"en","value":"Invoice","status":"review"}}}],
  "meta":{"current_page":1,"last_page":1}})";

UserProfilesPanel* unknownProfilesPanel(UnknownHarness& h) { return kit::byKey<UserProfilesPanel>(&h.window, "user-profiles-panel", true); }
TranslationSettingsPanel* unknownTranslationsPanel(UnknownHarness& h)
{
    return kit::byKey<TranslationSettingsPanel>(&h.window, "translation-settings-panel", true);
}

// Looks the control up again on each poll, because a screen that reads again may replace its
// widgets. A control that is missing counts as not live, and false means that the wait ran out.
bool liveSoon(UnknownHarness& h, const char* key)
{
    return kit::waitUntil([&] {
        QWidget* control = h.shown(QString::fromLatin1(key));
        return control && control->isEnabled();
    });
}

// The answer is scripted before the panel exists. Waiting for the templates button ensures that
// the first read is over before a write starts, so it is not mistaken for the read that must
// follow.
bool unknownProfilesShown(UnknownHarness& h)
{
    h.backend.on("GET", "/main/company/user-profiles", 200, kUnknownProfiles);
    h.place(new UserProfilesPanel(true));
    return liveSoon(h, "user-profiles-templates");
}

// A profile card's button, then the question's "ok".
bool unknownProfileCardAction(UnknownHarness& h, const char* key)
{
    if (!unknownProfilesShown(h))
        return false;
    // The card is opened first, then looked up again for the action, so no pointer is kept across
    // the change. The write itself only starts with the confirmation.
    kit::click(kit::byKey(h.shown("user-profile-2"), "user-profile-expand"));
    kit::click(kit::byKey(h.shown("user-profile-2"), QString::fromLatin1(key), true));
    if (!liveSoon(h, "settings-confirm-ok"))
        return false;
    kit::click(h.shown("settings-confirm-ok"));
    return true;
}

bool unknownTranslationsShown(UnknownHarness& h)
{
    h.backend.on("GET", "/gestion/settings/translations", 200, kUnknownTranslations);
    h.place(new TranslationSettingsPanel());
    // The approve button belongs to the English value, so once it is live the list has been read
    // and drawn.
    return liveSoon(h, "translation-approve-en");
}

// Asks the dialog found at that moment, so a caller can use it while polling without keeping a
// pointer to it.
bool unknownEditorSaving(UnknownHarness& h, const char* key) { return isDialogSaving(h.shown(QString::fromLatin1(key))); }

// The page is read again, or already reading, when the control is live.
bool unknownTranslationsReadAgain(UnknownHarness& h, int before)
{
    // When the control becomes live, the new request may not have reached the backend yet, so a
    // page that is already loading counts as well.
    return h.backend.count("GET", "/gestion/settings/translations") > before
        || unknownTranslationsPanel(h)->pageState() == TranslationSettingsPanel::PageState::loading;
}

// One row of the table. The test calls press, polls running until it turns false, then judges the
// read at that very moment with readAgain. The fields with defaults come last, so a plain row can
// stop early; a row that needs a later one fills the gap with nullptr, {} or false.
struct UnknownCase {
    const char* name;
    const char* method;
    const char* path; // the write whose answer never comes
    // Counted for GET only, so it may be the same path as the write, as for the PIN, where a PUT
    // and a GET share one address.
    const char* read; // what the screen reads again
    // False means that the screen did not get as far as the write, and the test stops there.
    std::function<bool(UnknownHarness&)> press;   // opens the screen and starts the write
    std::function<bool(UnknownHarness&)> running; // the control is still held by it
    // It need not be the control that started the write: after a profile is deleted, for instance,
    // the templates button is pressed.
    const char* again;                           // the control pressed again meanwhile and after
    // Also decides where the user must be told: inside this dialog when set, in the snack bar when
    // null.
    const char* dialog = nullptr;                // the dialog the write was started in
    // Read again once the control is live; by default the reading counted.
    std::function<bool(UnknownHarness&, int before)> readAgain = {};
    // The dialog's save is offered again: it puts the same whole record.
    bool offeredAgain = false;
    // Told once: nothing but the kit's words says so.
    std::function<bool(UnknownHarness&)> toldOnce = {};
};

// The users of the company, one deactivated, the signed-in one first.
const char* const kUnknownAccess = R"({"data":{
  "utilisateurs":[{"keycloak_id":"u1","prenom":"Marie","applications":{}},
                  {"keycloak_id":"u2","prenom":"Jean","email":"jean@acme.be","applications":{"crm":["lecture"]}}],
  "utilisateurs_desactives":[{"keycloak_id":"u9","prenom":"Paul","email":"paul@acme.be"}],
  "applications":[{"code":"crm","nom":"CRM","roles":[{"code":"lecture","nom":"Lecture"},{"code":"ecriture","nom":"Écriture"}]}]}})";

// The users section of the page, once read; with a user, that user's detail.
bool unknownUsersShown(UnknownHarness& h, const char* user, const char* live)
{
    // The signed-in user is u1, while the rows act on u2 and u9, so none of them is a change to
    // one's own account.
    h.backend.on("GET", "/main/company/profile", 200,
                 R"({"data":{"nom":"Acme SRL"},"meta":{"user":{"keycloak_id":"u1"},"can_manage_company":true}})");
    h.backend.on("GET", "/main/company/user-access", 200, kUnknownAccess);
    // The pattern answers the PIN read of whichever user's detail is opened.
    h.backend.on("GET", "/main/company/users/*", 200, R"({"data":{"pin_enabled":false}})");
    h.open(SettingsArea::users);
    // Waits for the invite button as well as for the page, so that the section and its list are
    // ready for the click on a row.
    if (!h.loaded() || !liveSoon(h, "users-invite"))
        return false;
    // Without a user the list stays in view, which is where the button to reactivate a deactivated
    // user is looked for.
    if (user) {
        kit::click(h.shown(QStringLiteral("user-row-") + QString::fromLatin1(user)));
    }
    return liveSoon(h, live);
}

// The page does not exist until the harness opens it; before that, nothing counts as being
// written.
bool unknownPageWriting(UnknownHarness& h) { return h.page && h.page->isSaving(); }

bool unknownPressedLive(UnknownHarness& h, const char* key)
{
    if (!liveSoon(h, key))
        return false;
    kit::click(h.shown(QString::fromLatin1(key)));
    return true;
}

PeppolReadinessCard* unknownPeppolCard(UnknownHarness& h) { return kit::byKey<PeppolReadinessCard>(&h.window, "peppol-readiness-card", true); }
StoreCustomersSetting* unknownStoreCustomers(UnknownHarness& h)
{
    return kit::byKey<StoreCustomersSetting>(&h.window, "settings-store-customers", true);
}

// For writes after which nothing needs reading again: the count must stay where it was when the
// write arrived.
bool unknownNothingRead(UnknownHarness& h, const char* path, int before) { return h.backend.count("GET", path) == before; }

UserSecurityCard* unknownSecurityCard(UnknownHarness& h) { return kit::byKey<UserSecurityCard>(&h.window, "security-u2", true); }

// A user's security card, its PIN set or not, once read.
bool unknownSecurityShown(UnknownHarness& h, bool pin)
{
    h.backend.on("GET", "/main/company/users/u2/pin", 200, pin ? R"({"data":{"pin_enabled":true}})" : R"({"data":{"pin_enabled":false}})");
    h.place(new UserSecurityCard(SettingsService(false), "u2"));
    // Waits for the text that matches the scripted state. Only then is the card's first PIN read
    // over, so the count taken later starts from a known point.
    return kit::waitUntil([&] { return unknownSecurityCard(h)->pinStatusText() == (pin ? QStringLiteral("Défini") : QStringLiteral("Aucun code")); });
}

// One of its dialogs, filled in and saved.
bool unknownSecretSaved(UnknownHarness& h, const char* opener, const char* first, const char* second, const char* secret)
{
    if (!liveSoon(h, opener))
        return false;
    kit::click(h.shown(QString::fromLatin1(opener)));
    // The dialog's save must be live before the fields are looked up, since they exist only once
    // it is open.
    if (!liveSoon(h, "user-secret-save"))
        return false;
    // The secret and its confirmation get the same text, so that the save goes through to the
    // backend.
    qobject_cast<QLineEdit*>(h.shown(QString::fromLatin1(first)))->setText(QString::fromLatin1(secret));
    qobject_cast<QLineEdit*>(h.shown(QString::fromLatin1(second)))->setText(QString::fromLatin1(secret));
    kit::click(h.shown("user-secret-save"));
    return true;
}

// Saves the dialog as it opened, with nothing typed. The values the screen has read must therefore
// be enough for a valid save.
bool pressedInDialog(UnknownHarness& h, const char* opener, const char* dialog, const char* save)
{
    if (!liveSoon(h, opener))
        return false;
    kit::click(h.shown(QString::fromLatin1(opener)));
    // Checks the dialog's own key as well as its save button, since the test later looks the
    // dialog up by that key.
    if (!liveSoon(h, save) || !h.shown(QString::fromLatin1(dialog)))
        return false;
    kit::click(h.shown(QString::fromLatin1(save)));
    return true;
}

// Builds the table anew on each call, which works because its functions capture nothing and
// receive the harness as an argument. A row's position is its test parameter; its name becomes
// part of the test name.
QList<UnknownCase> unknownCases()
{
    const auto profilesBusy = [](UnknownHarness& h) { return unknownProfilesPanel(h)->isBusy(); };
    const auto translationsBusy = [](UnknownHarness& h) { return unknownTranslationsPanel(h)->isBusy(); };
    return {
        {"missing templates", "POST", "/main/company/user-profiles/templates", "/main/company/user-profiles",
         [](UnknownHarness& h) {
             if (!unknownProfilesShown(h))
                 return false;
             // This button writes without a question. Its path lies below that of the list, yet
             // the two scripts do not mix, because each is set for its own method and path.
             kit::click(h.shown("user-profiles-templates"));
             return true;
         },
         profilesBusy, "user-profiles-templates"},
        {"profile put back", "POST", "/main/company/user-profiles/2/reset", "/main/company/user-profiles",
         [](UnknownHarness& h) { return unknownProfileCardAction(h, "user-profile-reset"); }, profilesBusy, "user-profiles-templates"},
        {"profile deleted", "DELETE", "/main/company/user-profiles/2", "/main/company/user-profiles",
         [](UnknownHarness& h) { return unknownProfileCardAction(h, "user-profile-delete"); }, profilesBusy, "user-profiles-templates"},
        {"new profile", "POST", "/main/company/user-profiles", "/main/company/user-profiles",
         [](UnknownHarness& h) {
             if (!unknownProfilesShown(h))
                 return false;
             kit::click(h.shown("user-profiles-new"));
             if (!liveSoon(h, "profile-editor-save"))
                 return false;
             // A name and one role are filled in before saving. They must still be in the dialog
             // after the outcome is unknown, which is why the dialog may not close.
             qobject_cast<QLineEdit*>(h.shown("profile-editor-name"))->setText(QStringLiteral("Comptoir"));
             kit::click(h.shown("role-chip-gestion-vendeur"));
             kit::click(h.shown("profile-editor-save"));
             return true;
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "profile-editor"); }, "profile-editor-save", "profile-editor"},
        {"translation reviewed", "PUT", "/gestion/settings/translations/7/en/review", "/gestion/settings/translations",
         [](UnknownHarness& h) {
             if (!unknownTranslationsShown(h))
                 return false;
             // Approving English for key 7 gives the path 7/en/review. The control tried again is
             // the create button, which the running review must block too.
             kit::click(h.shown("translation-approve-en"));
             return true;
         },
         translationsBusy, "translation-create", nullptr, unknownTranslationsReadAgain},
        {"translation key deleted", "DELETE", "/gestion/settings/translations/7", "/gestion/settings/translations",
         [](UnknownHarness& h) {
             if (!unknownTranslationsShown(h))
                 return false;
             kit::click(h.shown("translation-delete"));
             if (!liveSoon(h, "settings-confirm-ok"))
                 return false;
             // The delete request leaves only with this confirmation, so the test waits for the
             // question before pressing.
             kit::click(h.shown("settings-confirm-ok"));
             return true;
         },
         translationsBusy, "translation-create", nullptr, unknownTranslationsReadAgain},
        {"new translation key", "POST", "/gestion/settings/translations", "/gestion/settings/translations",
         [](UnknownHarness& h) {
             if (!unknownTranslationsShown(h))
                 return false;
             kit::click(h.shown("translation-create"));
             if (!liveSoon(h, "translation-save"))
                 return false;
             // Key, source text and value are all filled in, so the save reaches the backend. A
             // second press must not create the key twice.
             qobject_cast<QLineEdit*>(h.shown("translation-key"))->setText(QStringLiteral("menu.home"));
             qobject_cast<QPlainTextEdit*>(h.shown("translation-source"))->setPlainText(QStringLiteral("Accueil"));
             qobject_cast<QPlainTextEdit*>(h.shown("translation-value"))->setPlainText(QStringLiteral("Start"));
             kit::click(h.shown("translation-save"));
             return true;
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "translation-editor"); }, "translation-save", "translation-editor",
         unknownTranslationsReadAgain},
        // A user's PIN and password: the PIN's state read again; a password put again sets the same.
        {"PIN removed", "PUT", "/main/company/users/u2/pin", "/main/company/users/u2/pin",
         [](UnknownHarness& h) {
             if (!unknownSecurityShown(h, true) || !liveSoon(h, "user-pin-remove"))
                 return false;
             // Starts the write at once, without a question, so the card itself is what shows as
             // busy.
             kit::click(h.shown("user-pin-remove"));
             return true;
         },
         [](UnknownHarness& h) { return unknownSecurityCard(h)->isBusy(); }, "user-pin-remove"},
        {"PIN set", "PUT", "/main/company/users/u2/pin", "/main/company/users/u2/pin",
         [](UnknownHarness& h) {
             // Starts from a user without a PIN. Write and read share one path, and the PIN must
             // be read exactly once more before the dialog's save is live again.
             return unknownSecurityShown(h, false) && unknownSecretSaved(h, "user-pin-set", "user-pin-field", "user-pin-confirm", "123456");
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "user-pin-dialog"); }, "user-secret-save", "user-pin-dialog"},
        {"password", "PUT", "/main/company/users/u2/password", "/main/company/users/u2/pin",
         [](UnknownHarness& h) {
             // Setting the same password twice ends in the same state, so this row allows a second
             // write and expects no new PIN read. The PIN is read only while the card opens.
             return unknownSecurityShown(h, false)
                 && unknownSecretSaved(h, "user-password-set", "user-password-field", "user-password-confirm", "secret 12");
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "user-password-dialog"); }, "user-secret-save", "user-password-dialog",
         [](UnknownHarness& h, int before) { return h.backend.count("GET", "/main/company/users/u2/pin") == before; }, true},
        // The page's dialogs: the page read again, or the company put whole again.
        {"tracking", "PUT", "/int/settings/application", "/int/settings/application",
         [](UnknownHarness& h) {
             if (!h.fieldServiceTab(R"({"office_name":"Dépôt"})", 1) || !liveSoon(h, "settings-tracking-edit"))
                 return false;
             kit::click(h.shown("settings-tracking-edit"));
             if (!liveSoon(h, "tracking-save"))
                 return false;
             auto* dialog = kit::byKey<TrackingSettingsDialog>(&h.window, "tracking-settings-dialog");
             // The scripted settings hold nothing but office_name, so every number of every group
             // is typed here. The loop follows the groups themselves, so a number added to them is
             // filled as well.
             for (const TrackingSettingsGroup& group : trackingSettingsGroups())
                 for (const TrackingSettingsNumber& number : group.numbers)
                     dialog->field(number.key)->setText("12");
             kit::click(h.shown("tracking-save"));
             return true;
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "tracking-settings-dialog"); }, "tracking-save",
         "tracking-settings-dialog"},
        {"start of day", "PUT", "/int/settings/application", "/int/settings/application",
         [](UnknownHarness& h) {
             // All three texts come from the scripted settings, so the dialog can be saved without
             // typing.
             return h.fieldServiceTab(R"({"day_start_title":"Bonjour","day_start_incomplete_alert":"Complète",
                 "day_start_incomplete_remark":"Pourquoi ?"})", 8)
                 && pressedInDialog(h, "settings-startup-edit", "startup-texts-dialog", "startup-texts-save");
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "startup-texts-dialog"); }, "startup-texts-save",
         "startup-texts-dialog"},
        {"company", "PUT", "/main/company/profile", "/main/company/profile",
         [](UnknownHarness& h) {
             // Here too the whole record is put again, so two writes are expected and no new read
             // of the profile. The snack bar has to stay empty, because the dialog already tells
             // the user.
             h.open(SettingsArea::company);
             return h.loaded() && pressedInDialog(h, "settings-company-edit", "settings-company-editor", "settings-company-save");
         },
         [](UnknownHarness& h) { return unknownEditorSaving(h, "settings-company-editor"); }, "settings-company-save",
         "settings-company-editor", [](UnknownHarness& h, int before) { return h.backend.count("GET", "/main/company/profile") == before; },
         true, [](UnknownHarness& h) { return h.snackBar().isEmpty(); }},
        // A user's roles and activation: the users read again; a reset mail sent again only replaces the first.
        {"user roles", "PUT", "/main/company/users/u2/applications/crm/roles", "/main/company/user-access",
         [](UnknownHarness& h) { return unknownUsersShown(h, "u2", "role-check-ecriture") && unknownPressedLive(h, "role-check-ecriture"); },
         unknownPageWriting, "role-check-lecture"},
        {"user deactivated", "PUT", "/main/company/users/u2/active", "/main/company/user-access",
         [](UnknownHarness& h) { return unknownUsersShown(h, "u2", "user-deactivate") && unknownPressedLive(h, "user-deactivate"); },
         unknownPageWriting, "user-deactivate"},
        {"user reactivated", "PUT", "/main/company/users/u9/active", "/main/company/user-access",
         [](UnknownHarness& h) { return unknownUsersShown(h, nullptr, "user-reactivate-u9") && unknownPressedLive(h, "user-reactivate-u9"); },
         unknownPageWriting, "user-reactivate-u9"},
        {"password reset mail", "POST", "/main/company/users/u2/password-reset", "/main/company/user-access",
         [](UnknownHarness& h) {
             // Two live presses: the first asks, the second confirms and sends the mail.
             return unknownUsersShown(h, "u2", "user-profile-reset") && unknownPressedLive(h, "user-profile-reset")
                 && unknownPressedLive(h, "settings-confirm-ok");
         },
         [](UnknownHarness& h) {
             // Here the button itself shows that the write is running, through a property. A
             // button that is not on screen counts as finished.
             QWidget* reset = h.shown("user-profile-reset");
             return reset && reset->property("tkBusy").toBool();
         },
         "user-profile-reset", nullptr,
         [](UnknownHarness& h, int before) { return unknownNothingRead(h, "/main/company/user-access", before); }},
        // The Peppol account and the store customers' switch: read again, told by the kit alone.
        {"Peppol account", "PUT", "/gestion/settings/peppol/account", "/gestion/settings/peppol",
         [](UnknownHarness& h) {
             h.backend.on("GET", "/gestion/settings/peppol", 200, R"({"data":{"account":{"configured":false}}})");
             // The two callbacks do nothing: the row checks only the card's state and that it sets
             // no error beside the message in the snack bar.
             PeppolReadinessCard* card = h.place(new PeppolReadinessCard(BusinessSettingsService(), [](QString) {}, [] {}));
             // Waits for the end of loading as well as for the button, so the first read of the
             // account is not counted as the one after the write.
             if (!kit::waitUntil([&] { return !card->isLoading(); }) || !liveSoon(h, "peppol-account-save"))
                 return false;
             card->keyField()->setText(QStringLiteral("secret-1"));
             kit::click(h.shown("peppol-account-save"));
             return true;
         },
         [](UnknownHarness& h) { return unknownPeppolCard(h)->isSaving(); }, "peppol-account-save", nullptr, {}, false,
         [](UnknownHarness& h) { return !unknownPeppolCard(h)->error().has_value(); }},
        {"store customers", "PUT", "/clients/settings", "/clients/settings",
         [](UnknownHarness& h) {
             h.backend.on("GET", "/clients/settings", 200, R"({"data":{"show_store_customers":false}})");
             StoreCustomersSetting* setting = h.place(new StoreCustomersSetting(std::make_shared<const ClientsService>()));
             // A value is present only once the setting has been read, so the click below switches
             // a known state, from false to true.
             if (!kit::waitUntil([&] { return setting->value().has_value(); }) || !liveSoon(h, "settings-show-store-customers-switch"))
                 return false;
             kit::click(setting->row()->control());
             return true;
         },
         [](UnknownHarness& h) { return unknownStoreCustomers(h)->isSaving(); }, "settings-show-store-customers-switch", nullptr, {},
         false, [](UnknownHarness& h) { return !unknownStoreCustomers(h)->error().has_value(); }},
    };
}

// The parameter is a row number, so each test takes its own copy of the row out of the table.
class SettingsUnknownOutcome : public ::testing::TestWithParam<int> {};

} // namespace

// Goes through the life of one write: it arrives and is held, the control is pressed in vain, the
// client gives up, the screen becomes live, and the user is told. The final count of arrivals
// covers all the presses.
TEST_P(SettingsUnknownOutcome, ReadsAgainBeforeTheControlIsLiveAndSendsOnce)
{
    using namespace std::chrono_literals;
    const UnknownCase c = unknownCases().value(GetParam());
    SCOPED_TRACE(c.name);
    // Declared before the harness, so the short limit holds for all its requests and is still in
    // place while the harness is torn down.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    UnknownHarness h;
    HeldAnswers never;
    // The first write, plus one more where the dialog may put the same record again.
    const int writes = c.offeredAgain ? 2 : 1;
    // Scripted before the press, so the very first write is caught. The answer inside is a
    // success, but the client stops waiting before it could see it.
    h.backend.on(c.method, c.path, never.hold(FakeResponse::json(200, "{}")));
    ASSERT_TRUE(c.press(h));
    // Only an arrived write is a fair starting point: the read count taken next then holds the
    // reads of the opening and none that follow the write.
    ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == 1; }));
    const int readsBefore = h.backend.count("GET", c.read);
    ASSERT_TRUE(c.running(h));
    // Pressed while the first write is still held. If it got through, the number of arrivals at
    // the end would be one too high.
    kit::click(h.shown(QString::fromLatin1(c.again)));

    bool readWhenLive = false;
    // The read is judged in the same poll that first finds the write finished. Checked after the
    // wait, a read started too late could still pass. By default exactly one more read is
    // required, so with 2 before, 3 passes while 2 or 4 fail.
    ASSERT_TRUE(kit::waitUntil([&] {
        if (c.running(h))
            return false;
        readWhenLive = c.readAgain ? c.readAgain(h, readsBefore) : h.backend.count("GET", c.read) == readsBefore + 1;
        return true;
    }));
    EXPECT_TRUE(readWhenLive);
    if (c.dialog) {
        // Still open with what was typed, told so there; its save sends
        // nothing more, unless it puts the same whole record again.
        QWidget* dialog = h.shown(QString::fromLatin1(c.dialog));
        // Asserted because the dialog is used on the next line. A dialog that closed would have
        // lost what was typed.
        ASSERT_NE(dialog, nullptr);
        // Searches from the dialog's own route, so that the message shown elsewhere in the window
        // does not count. On failure the visible texts are printed.
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(FocusRoute::of(dialog), outcomeUnknownMessage()) != nullptr; }))
            << kit::visibleTexts(&h.window).join(" | ").toStdString();
        kit::click(h.shown(QString::fromLatin1(c.again)));
        // With one write allowed this holds at once. With two, it waits for the second to arrive
        // and then to run into the limit as well.
        ASSERT_TRUE(kit::waitUntil([&] { return never.arrived() == writes && !c.running(h); }));
        // Gives a request that should not have been sent the time to arrive before the last count.
        kit::settle();
    } else {
        EXPECT_TRUE(kit::waitUntil([&] { return h.snackBar() == outcomeUnknownMessage(); })) << h.snackBar().toStdString();
    }
    if (c.toldOnce)
        EXPECT_TRUE(c.toldOnce(h)) << kit::visibleTexts(&h.window).join(" | ").toStdString();
    // Lets the held requests go while the harness still exists; the count below must not change
    // because of it.
    never.release();
    EXPECT_EQ(never.arrived(), writes);
}

// The range leaves out its end, so the numbers run from 0 to the last row and a new row is picked
// up by itself. The table is built here while tests are being registered, before any harness
// exists, so building it must not touch one.
INSTANTIATE_TEST_SUITE_P(Writes, SettingsUnknownOutcome, ::testing::Range(0, int(unknownCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = unknownCases().value(info.param).name;
                             // Test names may hold only letters, digits and underscores, so "PIN
                             // set" becomes PIN_set. Row names must stay distinct after this
                             // change. The cast is needed because isalnum is undefined for a
                             // negative char.
                             for (char& letter : name)
                                 if (!std::isalnum(static_cast<unsigned char>(letter)))
                                     letter = '_';
                             return name;
                         });
