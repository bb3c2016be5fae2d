/*
 * Runs the invoicing settings panel against a fake HTTP backend and checks both what it shows and
 * what it sends. Some tests call the panel's static load and save functions directly and await
 * them; others build the panel with show(), wait for its form or list card, act on the widgets,
 * then read the snack bar and the recorded requests. Backend answers are registered before the
 * panel or a loader runs, because loading a section sends requests. The fixture shares the
 * backend, the session and one window between its helpers. The subtitle and body helpers of the
 * list panels are tested as plain functions, without the fixture.
 */
#include "core/config/app_config.h"
#include "core/settings_kit/settings_dialog.h"
#include "core/settings_kit/settings_editors.h"
#include "core/settings_kit/settings_form.h"
#include "core/settings_kit/settings_list_card.h"
#include "core/ui/snack_bar.h"
#include "settings/gestion_settings_lists.h"
#include "settings/gestion_settings_panel.h"
#include "support/test_write.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "settings_test_kit.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Points the configuration at the fake backend for each test and clears it afterwards. AppConfig
// is reached through static calls, so what one test loads would stay in place for the next without
// the unload.
class GestionPanelTest : public ::testing::Test {
protected:
    // The base address ends with a slash, yet requests are expected at /api/v1/settings/..., so
    // joining base and path must not double it.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/api/v1/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // GoogleTest calls TearDown before it destroys the fixture's members, so the panel goes
        // away while the backend and session still exist. In tests that never call show() the
        // pointer is null and the delete does nothing.
        delete window;
        AppConfig::unload();
    }

    // Builds the panel in a fresh window. std::nullopt gives the variant with the section picker;
    // a name asks for that section. The returned panel belongs to the window through its layout,
    // so callers must not delete it. The call overwrites `window`, so a test that shows a second
    // panel has to delete the first window itself.
    GestionSettingsPanel* show(std::optional<QString> section)
    {
        window = new QWidget();
        auto* column = new QVBoxLayout(window);
        auto* panel = new GestionSettingsPanel(std::make_shared<const BusinessSettingsService>(), section);
        column->addWidget(panel);
        window->resize(900, 900);
        window->show();
        return panel;
    }

    // Waits for a form that has finished loading and returns it. The search is repeated on every
    // poll because the form may not exist yet at the first one. On a timeout the expectation is
    // recorded as failed but the function still returns, possibly with null, which is why callers
    // assert on the result before using it.
    SettingsForm* loadedForm()
    {
        SettingsForm* form = nullptr;
        EXPECT_TRUE(kit::waitUntil([&] {
            form = window->findChild<SettingsForm*>();
            return form && !form->isLoading();
        }));
        return form;
    }

    // Looks through every top-level window and returns the text of the first snack bar found, or a
    // null string when there is none. Callers can therefore poll it inside waitUntil: the
    // comparison stays false until the expected message appears.
    QString snack()
    {
        // A dialog may stand in a window of its own.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* bar = kit::byKey<TiskrelSnackBar>(top, QStringLiteral("tiskrel-snack-bar"), true))
                return bar->text();
        return {};
    }

    // Parses the body of the latest matching request, so after several saves it is the last one
    // that counts. With no matching request it returns a null Json instead of failing.
    Json bodyOf(const QString& method, const QString& path)
    {
        const QList<RecordedRequest> sent = backend.requests(method, path);
        return sent.isEmpty() ? Json() : json::parse(sent.last().body);
    }

    FakeBackend backend;
    TestSession session;
    // Owned by the fixture through a raw pointer: null until show() sets it, deleted in TearDown.
    QWidget* window = nullptr;
};

// The picker opens on its third entry, so the starting section does not follow from the list
// order.
TEST_F(GestionPanelTest, WithoutASectionThePickerListsTheTenSectionsAndStartsOnAutomations)
{
    backend.on("GET", "/api/v1/settings/general", 200, R"({"data":{"auto_generate_invoice_on_payment":true}})");
    GestionSettingsPanel* panel = show(std::nullopt);
    auto* picker = kit::byKey<QComboBox>(panel, QStringLiteral("gestion-settings-picker"));
    // The picker is dereferenced just below, so the test has to stop here when it is missing.
    ASSERT_NE(picker, nullptr);
    QStringList labels;
    for (int i = 0; i < picker->count(); ++i)
        labels.append(picker->itemText(i));
    EXPECT_EQ(labels, (QStringList{"Conditions de paiement", "Types de devis", "Automatismes", "Clients", "Présentation",
                                   "Envoi des factures", "Journaux", "Moyens de paiement", "Relances", "Taux de TVA"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Automatismes"));
    SettingsForm* form = loadedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Automatismes"));
    // This value comes from the answer; the lead time checked next is absent from it and shows the
    // default of 72 hours as text.
    EXPECT_TRUE(form->editor("auto_generate_invoice_on_payment")->isOn());
    EXPECT_EQ(form->editor("order_lead_time_hours")->text(), QStringLiteral("72"));
}

// Zero is a valid lead time, so the default may replace only an absent or null value. A test for
// "falsy" would turn the third case from 0 into 72.
TEST_F(GestionPanelTest, TheLeadTimeIs72WhenAbsentOrNullAndZeroIsKept)
{
    const BusinessSettingsService service;
    const struct {
        const char* body;
        int expected;
    } cases[] = {
        {R"({"data":{}})", 72},
        {R"({"data":{"order_lead_time_hours":null}})", 72},
        {R"({"data":{"order_lead_time_hours":0}})", 0},
        {R"({"data":{"order_lead_time_hours":24}})", 24},
    };
    for (const auto& c : cases) {
        // Registering the same route again replaces its answer, so each load sees the body of its
        // own case.
        backend.on("GET", "/api/v1/settings/general", 200, c.body);
        const Json data = kit::await(GestionSettingsPanel::_commercial(service));
        EXPECT_EQ(data["order_lead_time_hours"], c.expected) << c.body;
    }
}

// Each of the three loaders gets one part in the wrong shape: an array where the settings object
// belongs, an object where the list of mail methods belongs, and an array where the late fees
// object belongs. settingsFailureOf gives "<no failure>" when the call succeeds, so any other text
// means the load was refused rather than filled with defaults.
TEST_F(GestionPanelTest, AMalformedAnswerFailsTheLoad)
{
    const BusinessSettingsService service;
    backend.on("GET", "/api/v1/settings/general", 200, R"({"data":[1]})");
    EXPECT_NE(settingsFailureOf(GestionSettingsPanel::_general(service)), QStringLiteral("<no failure>"));
    backend.on("GET", "/api/v1/settings/general", 200, R"({"data":{},"email_methods":{"a":1}})");
    EXPECT_NE(settingsFailureOf(GestionSettingsPanel::_generalWithOptions(service)), QStringLiteral("<no failure>"));
    backend.on("GET", "/api/v1/settings/reminder-levels", 200, R"({"data":[],"late_fees":[1]})");
    EXPECT_NE(settingsFailureOf(GestionSettingsPanel::_lateFees(service)), QStringLiteral("<no failure>"));
}

// The stored method 7 is missing from email_methods, which lists only 3. The loader adds an entry
// for it so that the form can still show the stored choice instead of silently moving to another
// one.
TEST_F(GestionPanelTest, AStoredMethodNoLongerListedShowsInBothMailFieldsAndTheEngineDefaultSavesNull)
{
    backend.on("GET", "/api/v1/settings/general", 200,
               R"({"data":{"invoice_email_method_id":7,"payment_terms_code":null},"payment_terms_options":{"net30":"30 jours"},)"
               R"("email_methods":[{"id":3,"name":"Bureau","provider":"smtp"}]})");
    backend.on("PUT", "/api/v1/settings/general", 200, R"({"data":{}})");
    // The loader is awaited on its own first, to check the choices it builds before a form uses
    // them.
    const Json options = kit::await(GestionSettingsPanel::_generalWithOptions(BusinessSettingsService()));
    // Comparing the dumped text also fixes the order of the choices: the engine default, then the
    // listed methods, then the stored one that is no longer listed. The quote field gets the same
    // choices although only the invoice field stores 7.
    const std::string expected = R"({"":"Méthode par défaut du moteur","3":"Bureau · smtp","7":"Méthode indisponible · 7"})";
    EXPECT_EQ(options["_options"]["invoice_email_method_id"].dump(), expected);
    EXPECT_EQ(options["_options"]["quote_email_method_id"].dump(), expected);
    // The number 7 of the answer becomes the text "7" to match the choices, whose keys are text.
    // The forwarding frequency is absent from the answer and falls back to "immediate".
    EXPECT_EQ(options["invoice_email_method_id"], "7");
    EXPECT_EQ(options["accountant_forward_frequency"], "immediate");

    GestionSettingsPanel* panel = show(QStringLiteral("sending"));
    SettingsForm* form = loadedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->editor("invoice_email_method_id")->selection(), QStringLiteral("7"));
    // Setting the same choices again with another selection picks the engine default without
    // driving the combo box.
    form->editor("invoice_email_method_id")->setChoices(form->editor("invoice_email_method_id")->choices(), QString());
    // The save runs asynchronously, so the request and the message are both polled for below.
    form->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/api/v1/settings/general") == 1; }));
    // The engine default has to reach the server as JSON null, not as the text the form uses for
    // it.
    EXPECT_TRUE(bodyOf("PUT", "/api/v1/settings/general")["invoice_email_method_id"].is_null());
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Envoi des factures : enregistré."); }));
    (void)panel;
}

// The late fees open as French figures ("10,5", "40,00": they opened as
// "10.5" and "40.00"), and an untouched save sends back the same values.
TEST_F(GestionPanelTest, LateFeesLoadAsFrenchFiguresThatSaveBackTheSameValues)
{
    // Each case holds the server's answer, the form values made from it and the body sent back.
    // Fees travel in cents and show in euros: 2550 opens as "25,50" and goes back as 2550. Empty
    // late_fees give the defaults, disabled, 10,5 % and 40,00 €. A rate received as the text
    // "7.25" goes back as a number. In the last case 123456 opens with a narrow no-break space
    // between the thousands, which the save has to accept again.
    const struct {
        const char* answer;
        const char* shown;
        const char* sent;
    } cases[] = {
        {R"({"data":[],"late_fees":{}})", R"({"late_fees_enabled":false,"late_interest_rate":"10,5","b2b_flat_fee":"40,00"})",
         R"({"late_fees_enabled":false,"late_interest_rate":10.5,"b2b_flat_fee_minor":4000})"},
        {R"({"late_fees":{"enabled":true,"interest_rate":8,"b2b_flat_fee_minor":2550}})",
         R"({"late_fees_enabled":true,"late_interest_rate":"8","b2b_flat_fee":"25,50"})",
         R"({"late_fees_enabled":true,"late_interest_rate":8,"b2b_flat_fee_minor":2550})"},
        // A received half cent is rounded away from zero once.
        {R"({"late_fees":{"enabled":true,"interest_rate":"7.25","b2b_flat_fee_minor":4000.5}})",
         R"({"late_fees_enabled":true,"late_interest_rate":"7,25","b2b_flat_fee":"40,01"})",
         R"({"late_fees_enabled":true,"late_interest_rate":7.25,"b2b_flat_fee_minor":4001})"},
        {R"({"late_fees":{"enabled":true,"interest_rate":12.345,"b2b_flat_fee_minor":123456}})",
         "{\"late_fees_enabled\":true,\"late_interest_rate\":\"12,345\",\"b2b_flat_fee\":\"1\u202f234,56\"}",
         R"({"late_fees_enabled":true,"late_interest_rate":12.345,"b2b_flat_fee_minor":123456})"},
    };
    // Late fees are read from the reminder-levels address but written to the general settings,
    // under other key names: interest_rate comes back as late_interest_rate.
    backend.on("PUT", "/api/v1/settings/general", 200, R"({"data":{}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Without this, bodyOf could return the body of the previous case when the current one
        // sends nothing.
        backend.clearRequests();
        backend.on("GET", "/api/v1/settings/reminder-levels", 200, c.answer);
        const Json values = kit::await(GestionSettingsPanel::_lateFees(BusinessSettingsService()));
        EXPECT_EQ(values.dump(), std::string(c.shown));
        // The loaded values go into the save untouched, which is what makes this a round trip.
        EXPECT_EQ(settingsFailureOf(GestionSettingsPanel::_saveLateFees(testWrite(), BusinessSettingsService(), values)), QStringLiteral("<no failure>"));
        EXPECT_EQ(bodyOf("PUT", "/api/v1/settings/general").dump(), std::string(c.sent));
    }
}

TEST_F(GestionPanelTest, LateFeesSaveAsTypedOrAreRefusedNamingTheField)
{
    // The accepted cases show how cents are made: "0,29" must give 29, although 0.29 * 100 in
    // binary floating point falls just below 29 and would be cut to 28. Blank fields are saved as
    // 0. The refused ones show that a third decimal is not rounded away ("40,005"), that
    // exponents, currency signs and mixed separators are not numbers, that negative amounts get a
    // message of their own, and that a twenty-digit fee is turned down rather than overflowing.
    const struct {
        const char* rate;
        const char* fee;
        const char* sent; // empty: refused
        // Starts with the label of the field at fault, so the user knows which of the two to
        // correct.
        const char* refusal;
    } cases[] = {
        {"10,5", "40", R"({"late_fees_enabled":true,"late_interest_rate":10.5,"b2b_flat_fee_minor":4000})", ""},
        // The rate goes as typed: 8 went as 8.0.
        {" 8 ", "0,29", R"({"late_fees_enabled":true,"late_interest_rate":8,"b2b_flat_fee_minor":29})", ""},
        {"8", "40,01", R"({"late_fees_enabled":true,"late_interest_rate":8,"b2b_flat_fee_minor":4001})", ""},
        {"8,5", "0,5", R"({"late_fees_enabled":true,"late_interest_rate":8.5,"b2b_flat_fee_minor":50})", ""},
        {"0,125", "40,00", R"({"late_fees_enabled":true,"late_interest_rate":0.125,"b2b_flat_fee_minor":4000})", ""},
        {"8", "40,005", "", "Indemnité forfaitaire entreprise (€) : au plus 2 décimales."},
        {"8", "1,005", "", "Indemnité forfaitaire entreprise (€) : au plus 2 décimales."},
        {"", "", R"({"late_fees_enabled":true,"late_interest_rate":0,"b2b_flat_fee_minor":0})", ""},
        {"abc", "40", "", "Taux d’intérêt annuel (%) : nombre attendu."},
        {"1e1", "40", "", "Taux d’intérêt annuel (%) : nombre attendu."},
        {"-5", "40", "", "Taux d’intérêt annuel (%) : nombre positif attendu."},
        {"8", "12 €", "", "Indemnité forfaitaire entreprise (€) : nombre attendu."},
        {"8", "1,2,3", "", "Indemnité forfaitaire entreprise (€) : nombre attendu."},
        {"8", "-40", "", "Indemnité forfaitaire entreprise (€) : nombre positif attendu."},
        {"8", "1e3", "", "Indemnité forfaitaire entreprise (€) : nombre attendu."},
        {"8", "1.234,5", "", "Indemnité forfaitaire entreprise (€) : nombre attendu."},
        {"8", "0,004", "", "Indemnité forfaitaire entreprise (€) : au plus 2 décimales."},
        {"8", "12345678901234567890", "", "Indemnité forfaitaire entreprise (€) : nombre attendu."},
    };
    backend.on("PUT", "/api/v1/settings/general", 200, R"({"data":{}})");
    const BusinessSettingsService service;
    for (const auto& c : cases) {
        // The count of zero checked for refused cases must cover this case alone.
        backend.clearRequests();
        Json values = Json::object();
        values["late_fees_enabled"] = true;
        // Rate and fee go in as text, the form in which the loader hands them out as well.
        values["late_interest_rate"] = c.rate;
        values["b2b_flat_fee"] = c.fee;
        const QString failure = settingsFailureOf(GestionSettingsPanel::_saveLateFees(testWrite(), service, values));
        if (*c.sent) {
            EXPECT_EQ(failure, QStringLiteral("<no failure>")) << c.rate << " " << c.fee;
            EXPECT_EQ(bodyOf("PUT", "/api/v1/settings/general").dump(), std::string(c.sent)) << c.rate << " " << c.fee;
        } else {
            // The messages hold accented letters, a typographic apostrophe and a euro sign, so
            // they are decoded as UTF-8.
            EXPECT_EQ(failure, QString::fromUtf8(c.refusal)) << c.rate << " " << c.fee;
            // The check happens before anything is sent: a refused fee must not let the valid rate
            // through either.
            EXPECT_EQ(backend.count("PUT", "/api/v1/settings/general"), 0) << c.rate << " " << c.fee;
        }
    }
}

// Takes the refusal through the real form: the message reaches the snack bar, the bad entry stays
// for the user to correct, and no write leaves.
TEST_F(GestionPanelTest, ARefusedLateFeeKeepsTheEntriesAndNamesTheField)
{
    // One address feeds both halves of this section: late_fees fills the form and data fills the
    // list card.
    backend.on("GET", "/api/v1/settings/reminder-levels", 200, R"({"data":[],"late_fees":{}})");
    show(QStringLiteral("reminders"));
    SettingsForm* form = loadedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Frais de retard (droit belge)"));
    form->editor("late_interest_rate")->setText(QStringLiteral("abc"));
    form->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Taux d’intérêt annuel (%) : nombre attendu."); }));
    EXPECT_EQ(form->editor("late_interest_rate")->text(), QStringLiteral("abc"));
    EXPECT_EQ(backend.count("PUT", "/api/v1/settings/general"), 0);
    ASSERT_NE(window->findChild<SettingsListCard*>(), nullptr);
    EXPECT_EQ(window->findChild<SettingsListCard*>()->title(), QStringLiteral("Niveaux de relance"));
}

// An unknown name falls back to the same form and card as "reminders". The answer has no late_fees
// at all, and the form still finishes loading.
TEST_F(GestionPanelTest, AnUnknownSectionShowsTheLateFeesAndReminderLevels)
{
    backend.on("GET", "/api/v1/settings/reminder-levels", 200, R"({"data":[]})");
    show(QStringLiteral("inconnue"));
    SettingsForm* form = loadedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Frais de retard (droit belge)"));
    ASSERT_NE(window->findChild<SettingsListCard*>(), nullptr);
}

// The aliases are typed as one text separated by commas: " a , , b " is split, trimmed and loses
// its blank middle part, which leaves a and b.
TEST_F(GestionPanelTest, PaymentAliasesAreTrimmedAndBlankOnesDropped)
{
    Json values = Json::object();
    values["label"] = "Virement";
    values["aliases"] = " a , , b ";
    EXPECT_EQ(GestionSettingsPanel::_paymentPayload(values).dump(), R"({"label":"Virement","aliases":["a","b"],"active":true})");
    // Missing values give an empty label, no aliases and an active method.
    EXPECT_EQ(GestionSettingsPanel::_paymentPayload(Json::object()).dump(), R"({"label":"","aliases":[],"active":true})");
}

// Follows one dialog through a refused save and a second, accepted one, without retyping anything
// in between.
TEST_F(GestionPanelTest, ANewJournalIsActiveAndARefusedWriteKeepsItsDialog)
{
    backend.on("GET", "/api/v1/settings/journals", 200, R"({"data":[]})");
    // The answers are handed out in turn: the first save gets the 422, the second the 201.
    backend.onSequence("POST", "/api/v1/settings/journals",
                       {FakeResponse::json(422, R"({"message":"Format invalide"})"), FakeResponse::json(201, R"({"data":{}})")});
    show(QStringLiteral("journals"));
    auto* card = window->findChild<SettingsListCard*>();
    // The items have a value once the load has ended, even for an empty list, so this does not
    // wait for rows.
    ASSERT_TRUE(kit::waitUntil([&] { return card->items().has_value(); }));
    kit::click(kit::byKey(card, QStringLiteral("settings-list-add")));
    SettingsDialogForm* dialog = nullptr;
    // The assignment inside the condition is intended: it keeps the pointer and tests it for null
    // in one step.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<SettingsDialogForm>(window, QStringLiteral("settings-dialog"))); }));
    dialog->editor("label")->setText(QStringLiteral("Boutique"));
    kit::click(kit::byKey(window, QStringLiteral("settings-dialog-save")));
    // The refusal is told inside the dialog.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(window, QStringLiteral("Format invalide")) != nullptr; }));
    ASSERT_NE(kit::byKey<SettingsDialogForm>(window, QStringLiteral("settings-dialog")), nullptr);
    EXPECT_EQ(dialog->editor("label")->text(), QStringLiteral("Boutique"));
    // The second click waits until the first write has ended, so that it starts a write of its
    // own.
    ASSERT_TRUE(kit::waitUntil([&] { return !dialog->isBusy(); }));
    kit::click(kit::byKey(window, QStringLiteral("settings-dialog-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Journal créé."); }));
    // bodyOf returns the latest POST, so this is the accepted save. Only the label was typed; the
    // active state and the document type are defaults of a new journal.
    const Json sent = bodyOf("POST", "/api/v1/settings/journals");
    EXPECT_EQ(sent["active"], true);
    EXPECT_EQ(sent["label"], "Boutique");
    EXPECT_EQ(sent["document_type"], "survey");
    // The first load came from opening the section, the second from refreshing the list after the
    // creation.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/settings/journals") == 2; }));
}

// The id contains a slash on purpose. It has to be escaped as %2F to remain a single path segment;
// otherwise the request would go to a different address.
TEST_F(GestionPanelTest, APaymentSwitchSendsTheRowWithItsNewState)
{
    backend.on("GET", "/api/v1/settings/payment-methods", 200, R"({"data":[{"id":"a/b","label":"Carte","active":false}]})");
    backend.on("PUT", "/api/v1/settings/payment-methods/*", 200, R"({"data":{}})");
    show(QStringLiteral("payments"));
    QPushButton* toggle = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (toggle = kit::byKey<QPushButton>(window, QStringLiteral("gestion-payment-switch"))); }));
    toggle->click();
    ASSERT_TRUE(kit::waitUntil([&] { return !backend.requests("PUT", "/api/v1/settings/payment-methods/a/b").isEmpty(); }));
    // The backend is searched by the decoded path, while `target` keeps the address as it was
    // sent, so only the latter shows the escaping.
    const RecordedRequest sent = backend.requests("PUT", "/api/v1/settings/payment-methods/a/b").first();
    EXPECT_EQ(sent.target, QStringLiteral("/api/v1/settings/payment-methods/a%2Fb"));
    // The whole row is sent, not just the switch: the inactive method becomes active, and the
    // aliases missing from the row go as an empty list.
    EXPECT_EQ(json::parse(sent.body).dump(), R"({"label":"Carte","aliases":[],"active":true})");
}

// The first delete is answered with 500 and the second with 200, so one row serves for both
// outcomes.
TEST_F(GestionPanelTest, AReminderLevelDeleteReloadsAndAFailedOneLeavesTheRow)
{
    backend.on("GET", "/api/v1/settings/reminder-levels", 200,
               R"({"data":[{"id":4,"level":1,"label":"Premier rappel","active":true,"days_after_due":7,"auto_send":true}]})");
    backend.onSequence("DELETE", "/api/v1/settings/reminder-levels/4",
                       {FakeResponse::json(500, R"({"message":"Niveau utilisé"})"), FakeResponse::json(200, R"({"data":{}})")});
    show(QStringLiteral("reminders"));
    auto* card = window->findChild<SettingsListCard*>();
    // The card exists before its rows do; the delete button appears only once the list has loaded.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(card, QStringLiteral("gestion-reminder-delete"), true) != nullptr; }));
    EXPECT_NE(kit::byText(card, QStringLiteral("7 jours après l’échéance · envoi automatique")), nullptr);
    kit::click(kit::byKey(card, QStringLiteral("gestion-reminder-delete")));
    // The server's own message is what the user sees when the delete fails.
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Niveau utilisé"); }));
    // The count is still that of the opening, so the failed delete did not reload anything.
    EXPECT_EQ(backend.count("GET", "/api/v1/settings/reminder-levels"), 2); // the form and the card
    EXPECT_NE(kit::byKey(card, QStringLiteral("gestion-reminder-row")), nullptr);
    kit::click(kit::byKey(card, QStringLiteral("gestion-reminder-delete")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Niveau supprimé."); }));
    // The successful delete adds a single load, from 2 to 3.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/settings/reminder-levels") == 3; }));
}

// The form's object name carries a version number. A successful fill raises the version, which
// replaces company-0 with a new form company-1 that loads the settings afresh; a failed one must
// leave the existing form alone.
TEST_F(GestionPanelTest, AFillFromTheVatNumberRebuildsTheCompanyFormOnlyOnSuccess)
{
    backend.on("GET", "/api/v1/settings/general", 200, R"({"data":{"city":"Liège"}})");
    backend.onSequence("POST", "/api/v1/settings/address-from-vat",
                       {FakeResponse::json(404, R"({"message":"Numéro inconnu"})"), FakeResponse::json(200, R"({"data":{}})")});
    GestionSettingsPanel* panel = show(QStringLiteral("company"));
    SettingsForm* form = loadedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("company-0"));
    kit::click(kit::byKey(window, QStringLiteral("gestion-fill-from-vat")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Numéro inconnu"); }));
    EXPECT_EQ(panel->companyVersion(), 0);
    // Comparing the pointers proves that the same form is still there, not an equal one built
    // again.
    EXPECT_EQ(window->findChild<SettingsForm*>(), form);
    kit::click(kit::byKey(window, QStringLiteral("gestion-fill-from-vat")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Adresse reprise."); }));
    EXPECT_EQ(panel->companyVersion(), 1);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<SettingsForm>(window, QStringLiteral("company-1")) != nullptr; }));
    // The fill answer carries no address here, so the new form relies on this second load for its
    // values.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/settings/general") == 2; }));
}

// The clients section has no identity form, so the fix for "participant" finds nothing to act on.
// Neither it nor an unknown key may crash or switch the section.
TEST_F(GestionPanelTest, TheParticipantFixWithoutTheIdentityFormDoesNothing)
{
    backend.on("GET", "/api/v1/settings/general", 200, R"({"data":{}})");
    GestionSettingsPanel* panel = show(QStringLiteral("clients"));
    EXPECT_EQ(panel->identityForm(), nullptr);
    panel->_fixPeppolCheck(QStringLiteral("participant"));
    panel->_fixPeppolCheck(QStringLiteral("inconnue"));
    EXPECT_EQ(panel->section(), QStringLiteral("clients"));
}

} // namespace

namespace {

// The subtitle joins the rate and the trimmed legal mention, with a fixed wording when there is no
// mention. A missing rate reads as 0.
TEST(GestionSettingsLists, TaxRateLinesAndMentionBodies)
{
    EXPECT_EQ(TaxRatesPanel::_subtitle(Json::parse(R"({"rate":21,"legal_mention":" Autoliquidation "})")),
              QStringLiteral("21 % · Autoliquidation"));
    EXPECT_EQ(TaxRatesPanel::_subtitle(Json::parse(R"({"rate":6,"legal_mention":""})")), QStringLiteral("6 % · aucune mention légale"));
    EXPECT_EQ(TaxRatesPanel::_subtitle(Json::object()), QStringLiteral("0 % · aucune mention légale"));
    // The decimal comma, the rate exactly as received.
    EXPECT_EQ(TaxRatesPanel::_subtitle(Json::parse(R"({"rate":5.5})")), QStringLiteral("5,5 % · aucune mention légale"));
    // A rate received as text loses its trailing zeros, while text that is not a number is shown
    // unchanged.
    EXPECT_EQ(TaxRatesPanel::_subtitle(Json::parse(R"({"rate":"21.00"})")), QStringLiteral("21 % · aucune mention légale"));
    EXPECT_EQ(TaxRatesPanel::_subtitle(Json::parse(R"({"rate":"exonéré"})")), QStringLiteral("exonéré % · aucune mention légale"));
    // A mention of spaces only is sent as null, which is how a mention is cleared.
    EXPECT_EQ(TaxRatesPanel::_mentionBody(QStringLiteral("  ")).dump(), R"({"legal_mention":null})");
    EXPECT_EQ(TaxRatesPanel::_mentionBody(QStringLiteral(" Art. 39 ")).dump(), R"({"legal_mention":"Art. 39"})");
}

// The body is optional: a blank name gives none, so there is nothing to send. A null position is
// kept as null instead of becoming a number.
TEST(GestionSettingsLists, QuoteTypeBodies)
{
    EXPECT_FALSE(QuoteTypesPanel::_body(Json::parse(R"({"name":"   ","position":1,"active":true})")));
    EXPECT_EQ(QuoteTypesPanel::_body(Json::parse(R"({"name":" Électricité ","position":null,"active":true})"))->dump(),
              R"({"name":"Électricité","position":null,"active":true})");
    // A missing active flag means inactive here, unlike the payment methods, where it means
    // active.
    EXPECT_EQ(QuoteTypesPanel::_body(Json::parse(R"({"name":"Sécurité","position":3})"))->dump(),
              R"({"name":"Sécurité","position":3,"active":false})");
}

} // namespace

// A row whose id no address takes still draws; its action sends nothing and
// tells why.
TEST_F(GestionPanelTest, ARowWithoutAnIdDrawsAndItsActionSendsNothing)
{
    // Each case names the section, the address of its list, an answer whose row has no usable id,
    // and the control to click.
    struct Case {
        const char* section;
        const char* list;
        const char* answer;
        const char* control;
    };
    const Case cases[] = {
        {"payments", "/api/v1/settings/payment-methods", R"({"data":[{"id":null,"label":"Carte","active":false}]})",
         "gestion-payment-switch"},
        {"reminders", "/api/v1/settings/reminder-levels",
         R"({"data":[{"id":"","level":1,"label":"Premier rappel","active":true,"days_after_due":7,"auto_send":true}]})",
         "gestion-reminder-delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // show() overwrites the pointer, so the window of the previous case is deleted first,
        // along with its snack bar. Setting the pointer to null keeps TearDown from deleting it a
        // second time if the test stops before the next show().
        delete window;
        window = nullptr;
        backend.clearRequests();
        backend.on("GET", QString::fromUtf8(c.list), 200, c.answer);
        show(QString::fromUtf8(c.section));
        QWidget* control = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (control = kit::byKey(window, QString::fromUtf8(c.control), true)); }));
        kit::click(control);
        TiskrelSnackBar* bar = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (bar = kit::byKey<TiskrelSnackBar>(window, QStringLiteral("tiskrel-snack-bar"), true)); }));
        EXPECT_EQ(bar->text(), QStringLiteral("Identifiant invalide."));
        // Opening the section sends only GET requests, so any other method would mean that the
        // click had reached the server.
        for (const RecordedRequest& request : backend.requests())
            EXPECT_EQ(request.method, QStringLiteral("GET")) << request.target.toStdString();
    }
}
