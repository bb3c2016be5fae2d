/*
 * Checks the Peppol readiness card, alone and inside the settings panel that hosts it, against a
 * fake backend answering with canned JSON. A test sets the answer of a route, builds the widget,
 * waits for its first load, then compares labels, buttons and counted requests. The route has to
 * be set before the widget is built, because the widget loads without being asked. The request
 * counts tell whether a save used its own answer or caused a new read of the readiness. Two plain
 * tests beside them cover a field's length limit and the tabs of the company settings page.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_editors.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "settings/gestion_settings_panel.h"
#include "settings/peppol_readiness_card.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "settings_page_fixture.h"
#include "settings_test_kit.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Holds one window at a time. The card's two callbacks write into the fixture (fixed and fills),
// so the window has to be gone before the fixture's members are.
class PeppolCardTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // Deleting the window takes the card with it while the backend and the session still
        // exist. A test that built no window leaves a null pointer here, which delete accepts.
        delete window;
        AppConfig::unload();
    }

    // Returns a card whose first load has ended. The wait uses EXPECT because gtest's ASSERT
    // macros return without a value and cannot be used in a function that returns one; a card that
    // never loads is still returned, with the failure recorded.
    PeppolReadinessCard* showCard(const QByteArray& readiness)
    {
        backend.on("GET", "/g/settings/peppol", 200, readiness);
        window = new QWidget();
        auto* column = new QVBoxLayout(window);
        auto* card = new PeppolReadinessCard(
            BusinessSettingsService(), [this](QString key) { fixed.append(key); }, [this] { ++fills; });
        column->addWidget(card);
        window->resize(800, 900);
        window->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !card->isLoading(); }));
        kit::settle();
        return card;
    }

    // Looks through every top-level window because the test does not assume which one carries the
    // bar. The first bar found gives the text, and no bar gives an empty string, so it can be
    // polled until a message appears.
    QString snack()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* bar = kit::byKey<TiskrelSnackBar>(top, QStringLiteral("tiskrel-snack-bar"), true))
                return bar->text();
        return {};
    }

    FakeBackend backend;
    TestSession session;
    QWidget* window = nullptr;
    QStringList fixed;
    int fills = 0;
};

QString labelText(QWidget* root, const char* key)
{
    auto* label = kit::byKey<QLabel>(root, QString::fromLatin1(key));
    return label ? label->text() : QStringLiteral("<none>");
}

TEST_F(PeppolCardTest, WhatTheCardShowsForEachAnswer)
{
    const struct {
        const char* name;
        const char* readiness;
        // Runs once the card has loaded. An ASSERT that fails in here leaves this function alone,
        // so the loop below still deletes the window and goes on to the next case.
        std::function<void(PeppolReadinessCard*)> check;
    } cases[] = {
        {"no checks", R"({"data":{}})",
         [](PeppolReadinessCard* card) {
             // An answer with empty data still draws the checklist with its title, just without a
             // row.
             auto* checks = kit::byKey(card, QStringLiteral("peppol-checks"));
             ASSERT_NE(checks, nullptr);
             EXPECT_NE(kit::byText(checks, QStringLiteral("Prêt pour Peppol ?")), nullptr);
             EXPECT_EQ(kit::byKey(checks, QStringLiteral("peppol-check-label")), nullptr);
         }},
        {"address fill, unknown key, passed check",
         R"({"data":{"can_fill_from_vat":true,"checks":[{"key":"address","ok":false},{"key":"vat","ok":true},)"
         R"({"key":"bce","ok":false,"label":"Numéro BCE connu"},7]}})",
         [](PeppolReadinessCard* card) {
             // The answer's list ends with a bare 7, which is no check at all: the rows around it
             // must still be drawn.
             EXPECT_NE(kit::byKey(card, QStringLiteral("peppol-check-fill")), nullptr);
             // This check came without a label, so the text is the card's own wording for the key
             // "vat".
             EXPECT_EQ(labelText(kit::byKey(card, QStringLiteral("peppol-check-vat")), "peppol-check-label"),
                       QStringLiteral("TVA de la société renseignée"));
             EXPECT_NE(kit::byText(kit::byKey(card, QStringLiteral("peppol-check-vat")), QStringLiteral("OK")), nullptr);
             // The card has no wording for "bce" to rely on, so the row takes the label sent by
             // the server, and a failed check still offers its fix button.
             QWidget* own = kit::byKey(card, QStringLiteral("peppol-check-bce"));
             EXPECT_EQ(labelText(own, "peppol-check-label"), QStringLiteral("Numéro BCE connu"));
             EXPECT_NE(kit::byKey(own, QStringLiteral("peppol-check-fix")), nullptr);
         }},
        {"address without fill", R"({"data":{"checks":[{"key":"address","ok":false}]}})",
         [](PeppolReadinessCard* card) {
             // The same failed address check as in the case above, without can_fill_from_vat: the
             // fill button goes away and the fix button stays.
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-check-fill")), nullptr);
             EXPECT_NE(kit::byKey(card, QStringLiteral("peppol-check-fix")), nullptr);
         }},
        {"unconfigured account", R"({"data":{"account":{"configured":false}}})",
         [](PeppolReadinessCard* card) {
             // The account gives neither environment nor active, so the form starts from its
             // defaults: the test environment, switched on.
             EXPECT_EQ(kit::byKey<QComboBox>(card, QStringLiteral("peppol-environment"))->currentText(),
                       QStringLiteral("Test (aucune vraie facture)"));
             EXPECT_TRUE(kit::byKey<QAbstractButton>(card, QStringLiteral("peppol-active"))->isChecked());
             // The missing participant is reported for a configured account only; here the account
             // is not configured, so the notice would be premature.
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-no-participant")), nullptr);
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-license")), nullptr);
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-webhooks")), nullptr);
         }},
        {"configured without participants, limit 0",
         R"({"data":{"portal_url":"https://portal.example/acme","account":{"configured":true,"active":false,)"
         R"("environment":"production","participants":[],"license":{"plan":"free","messages_limit":0}}}})",
         [](PeppolReadinessCard* card) {
             // The address in the sentence is the portal_url of the answer, which sits beside the
             // account and not inside it.
             EXPECT_EQ(labelText(card, "peppol-no-participant"),
                       QStringLiteral("Pas encore inscrite sur le réseau Peppol : activez l’inscription dans votre espace "
                                      "Peppyrus (https://portal.example/acme)."));
             EXPECT_EQ(kit::byKey<QComboBox>(card, QStringLiteral("peppol-environment"))->currentText(), QStringLiteral("Production"));
             EXPECT_FALSE(kit::byKey<QAbstractButton>(card, QStringLiteral("peppol-active"))->isChecked());
             EXPECT_EQ(labelText(card, "peppol-license-plan"), QStringLiteral("Licence gratuite"));
             // A limit of 0 gives no share to draw, so the plan is named but the bar is left out.
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-license-bar")), nullptr);
         }},
        {"quota over its limit",
         R"({"data":{"account":{"configured":true,"organization":{"name":"Acme"},"participants":[{"participant_id":"0208:1",)"
         R"("can_receive":true}],"license":{"plan":"active","level":"blocked","messages_sent":120,"messages_limit":100}}}})",
         [](PeppolReadinessCard* card) {
             // The organization has a name and nothing else, and the expected text keeps the
             // separator after it.
             EXPECT_EQ(labelText(card, "peppol-organization"), QStringLiteral("Acme  ·  "));
             // The participant gives can_receive alone, yet both a yes chip and a no chip are
             // expected.
             EXPECT_NE(kit::byKey(card, QStringLiteral("peppol-chip-yes")), nullptr);
             EXPECT_NE(kit::byKey(card, QStringLiteral("peppol-chip-no")), nullptr);
             ASSERT_NE(kit::byKey(card, QStringLiteral("peppol-license-bar")), nullptr);
             // 120 sent out of 100 would be a share of 1.2; the bar stops at 1.0 while the count
             // below keeps the real 120.
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-license-bar"))->property("share").toDouble(), 1.0);
             EXPECT_EQ(labelText(card, "peppol-license-count"), QStringLiteral("120 / 100 envois ce mois"));
             EXPECT_EQ(labelText(card, "peppol-license-message"),
                       QStringLiteral("Quota du mois atteint (120/100) : les envois Peppol sont bloqués jusqu’au mois prochain "
                                      "ou à l’extension de la licence."));
         }},
        {"quota nearly reached",
         R"({"data":{"account":{"configured":true,"license":{"plan":"active","level":"warning","messages_sent":90,)"
         R"("messages_limit":100,"messages_remaining":10},"webhooks":{"incoming":"https://h/in","outgoing":""}}}})",
         [](PeppolReadinessCard* card) {
             // The 10 comes from messages_remaining and the 100 from messages_limit; the level
             // "warning" picks this sentence, as "blocked" picked the one above.
             EXPECT_EQ(labelText(card, "peppol-license-message"), QStringLiteral("Quota bientôt atteint : encore 10 envois sur 100 ce mois."));
             EXPECT_NE(kit::byKey(card, QStringLiteral("peppol-webhook-incoming")), nullptr);
             // An empty address counts as no address, so its row is not drawn.
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-webhook-outgoing")), nullptr);
         }},
        {"unreachable access point", R"({"data":{"account":{"reachable":false,"configured":true}}})",
         [](PeppolReadinessCard* card) {
             // The account says it is configured, but reachable is false and that wins: the
             // message shows and the form's save button is absent.
             EXPECT_EQ(labelText(card, "peppol-unreachable"), QStringLiteral("Le moteur de communication ne répond pas."));
             EXPECT_EQ(kit::byKey(card, QStringLiteral("peppol-account-save")), nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeppolReadinessCard* card = showCard(c.readiness);
        c.check(card);
        // Each case needs a card built from its own answer. The pointer is cleared as well, or
        // TearDown would delete the last window a second time.
        delete window;
        window = nullptr;
    }
}

// Three sources feed the body, in this order: what the user chose, what the account already holds,
// then the defaults. With no choice made, a fresh account gives test and true, while the inactive
// one keeps production and false; in the third case the choices "test" and true override that same
// account.
TEST_F(PeppolCardTest, AccountBodiesFollowTheChoicesThenTheAccount)
{
    const Json fresh = Json::parse(R"({"configured":false})");
    const Json inactive = Json::parse(R"({"configured":true,"active":false,"environment":"production"})");
    const struct {
        // A reference to one of the two accounts declared above, which therefore have to outlive
        // the table.
        const Json& account;
        std::optional<QString> environment;
        std::optional<bool> active;
        // The key is trimmed before use: " k-1 " is sent as "k-1", and three blanks count as no
        // key, so api_key is left out of the body.
        const char* key;
        const char* body;
    } cases[] = {
        {fresh, std::nullopt, std::nullopt, "", R"({"environment":"test","active":true})"},
        {inactive, std::nullopt, std::nullopt, "   ", R"({"environment":"production","active":false})"},
        {inactive, QStringLiteral("test"), true, " k-1 ", R"({"environment":"test","api_key":"k-1","active":true})"},
    };
    // The comparison is made on the dumped text, so the order of the members counts as well as
    // their values.
    for (const auto& c : cases)
        EXPECT_EQ(PeppolReadinessCard::_accountBody(c.account, c.environment, c.active, QString::fromUtf8(c.key)).dump(),
                  std::string(c.body));
}

// The account's save is the card's press alone: a second press sends
// nothing, and one whose answer never came reads the readiness again
// before "Enregistrer et vérifier" is offered; nothing goes out outside the
// kit.
TEST_F(PeppolCardTest, AnAccountSaveWithoutAnswerReadsTheReadinessAgain)
{
    using namespace std::chrono_literals;
    // The answer is held back on purpose, so the client's limit is cut to one second to let the
    // save give up soon.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    const kit_writes::Watch watch;
    HeldAnswers late;
    backend.on("PUT", "/g/settings/peppol/account", late.hold(FakeResponse::json(200, R"({"data":{"account":{"configured":true}}})")));
    PeppolReadinessCard* card = showCard(R"({"data":{"account":{"configured":false}}})");
    card->keyField()->setText(QStringLiteral("secret-1"));
    // Finds the button again at each use, so the test does not depend on one button surviving a
    // redraw of the card.
    const auto save = [&] { return kit::byKey<QPushButton>(card, QStringLiteral("peppol-account-save"), true); };
    kit::click(save());
    // Waits until the request has reached the backend, so the second press falls while the first
    // save is surely under way.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(card->isSaving());
    // Qt's click() does nothing on a disabled button, so this passes whether the card disables the
    // button or ignores the press. What counts is the single PUT checked at the end.
    save()->click();
    kit::settle();
    // Taken while the save is still waiting: the read that follows the timeout must come on top of
    // this number.
    const int reads = backend.count("GET", "/g/settings/peppol");
    ASSERT_TRUE(kit::waitUntil([&] { return !card->isSaving(); }));
    // The first moment the card is no longer saving, the new read has already been counted, which
    // proves the read comes before the button is offered again.
    EXPECT_GT(backend.count("GET", "/g/settings/peppol"), reads);
    // The held answer has to be let go before the wait for the end of the requests, which it could
    // otherwise keep from ending.
    late.release();
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("PUT", "/g/settings/peppol/account"), 1);
    EXPECT_EQ(watch.outside(), QStringList());
}

// The two answers are served in turn: the first press is refused with 422, the second accepted, on
// the same card and with the same typed key.
TEST_F(PeppolCardTest, AnAccountSaveTakesTheAnswerAndAFailureKeepsTheKey)
{
    backend.onSequence("PUT", "/g/settings/peppol/account",
                       {FakeResponse::json(422, R"({"message":"Clé refusée par Peppyrus"})"),
                        FakeResponse::json(200, R"({"data":{"checks":[{"key":"access","ok":true}],"account":{"configured":true,)"
                                                R"("api_key_set":true}}})")});
    PeppolReadinessCard* card = showCard(R"({"data":{"account":{"configured":false}}})");
    card->keyField()->setText(QStringLiteral(" secret-1 "));
    kit::click(kit::byKey(card, QStringLiteral("peppol-account-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return card->error().has_value(); }));
    EXPECT_EQ(labelText(card, "peppol-account-error"), QStringLiteral("Clé refusée par Peppyrus"));
    // The field keeps the text exactly as typed, blanks included, though the body sent below
    // carries the trimmed key.
    EXPECT_EQ(card->keyField()->text(), QStringLiteral(" secret-1 "));
    EXPECT_FALSE(card->isSaving());
    EXPECT_EQ(json::parse(backend.requests("PUT", "/g/settings/peppol/account").last().body).dump(),
              R"({"environment":"test","api_key":"secret-1","active":true})");

    kit::settle();
    kit::click(kit::byKey(card, QStringLiteral("peppol-account-save")));
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Compte Peppyrus vérifié et enregistré."); }));
    // Once stored, the key leaves the field, and api_key_set in the answer turns the placeholder
    // into the note that an empty field keeps the stored key.
    EXPECT_TRUE(card->keyField()->text().isEmpty());
    EXPECT_EQ(card->keyField()->placeholderText(), QStringLiteral("Clé enregistrée — laisser vide pour la garder"));
    EXPECT_EQ(labelText(kit::byKey(card, QStringLiteral("peppol-check-access")), "peppol-check-label"),
              QStringLiteral("Compte Peppyrus connecté"));
    // The single read is the one of the first load: the checks and the account shown now come from
    // the answer to the PUT.
    EXPECT_EQ(backend.count("GET", "/g/settings/peppol"), 1);
}

// The reload meets a 503 and then a good answer, with text waiting in the key field. The caller of
// refresh() sees no failure in the first case, since the card shows it itself, and the typed text
// survives both.
TEST_F(PeppolCardTest, AFailedReloadIsShownAndNeverFailsItsCaller)
{
    PeppolReadinessCard* card = showCard(R"({"data":{}})");
    card->keyField()->setText(QStringLiteral("typed"));
    backend.on("GET", "/g/settings/peppol", 503, R"({"message":"Service indisponible"})");
    EXPECT_EQ(settingsFailureOf(card->refresh()), QStringLiteral("<no failure>"));
    EXPECT_EQ(labelText(card, "peppol-failure"), QStringLiteral("Checklist indisponible : Service indisponible"));
    // The account is present but empty, which is enough for the form, and so the key field, to be
    // shown again.
    backend.on("GET", "/g/settings/peppol", 200, R"({"data":{"account":{}}})");
    kit::await(card->refresh());
    EXPECT_EQ(card->keyField()->text(), QStringLiteral("typed"));
    EXPECT_TRUE(kit::waitUntil([&] { return card->keyField()->isVisible(); }));
}

// The view is built without a card or a backend answer. Storing its window in the fixture lets
// snack() find the message and TearDown delete it.
TEST_F(PeppolCardTest, CopyPutsTheAddressOnTheClipboard)
{
    window = new QWidget();
    auto* column = new QVBoxLayout(window);
    auto* view = new PeppolWebhooksView(Json::parse(R"({"incoming":"","outgoing":"https://hooks.example/out"})"));
    column->addWidget(view);
    window->show();
    // The empty incoming address has no row, so the copy button found next can only be the one of
    // the outgoing address.
    EXPECT_EQ(kit::byKey(view, QStringLiteral("peppol-webhook-incoming")), nullptr);
    kit::click(kit::byKey(view, QStringLiteral("peppol-webhook-copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://hooks.example/out"));
    EXPECT_EQ(snack(), QStringLiteral("Adresse copiée."));
}

// The limit applies to text set by code as well: 2100 letters are cut to 2000, and a short text
// set afterwards passes whole.
TEST(SettingsFieldLimit, AMentionStopsAtItsLength)
{
    SettingsFieldEditor editor(SettingsField{QStringLiteral("legal_mention"), QStringLiteral("Mention"), SettingsFieldType::multiline,
                                             {}, {}, 2000},
                               SettingsFieldEditor::HintPlace::placeholder);
    editor.setText(QString(2100, QLatin1Char('a')));
    EXPECT_EQ(editor.text().size(), 2000);
    editor.setText(QStringLiteral("court"));
    EXPECT_EQ(editor.text(), QStringLiteral("court"));
}

// The panel's "peppol" section in a scrolling page, over the same backend.
class PeppolFixTest : public PeppolCardTest {
protected:
    // Shows the panel with both of its parts loaded, the readiness card and the identity form. At
    // that point the readiness has been read once, and the tests built on it count from there.
    GestionSettingsPanel* showPanel(QScrollArea** scrollOut = nullptr)
    {
        backend.on("GET", "/g/settings/peppol", 200,
                   R"({"data":{"checks":[{"key":"vat","ok":false},{"key":"access","ok":false}],"account":{"configured":true,)"
                   R"("participants":[],"license":{"plan":"free","messages_limit":0}}}})");
        backend.on("GET", "/g/settings/general", 200, R"({"data":{"peppol_participant_id":""}})");
        backend.on("PUT", "/g/settings/general", 200, R"({"data":{}})");
        window = new QWidget();
        auto* column = new QVBoxLayout(window);
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        auto* panel = new GestionSettingsPanel(std::make_shared<const BusinessSettingsService>(), QStringLiteral("peppol"));
        scroll->setWidget(panel);
        column->addWidget(scroll);
        // The page is kept low, 400 pixels, so that the account form lies further down and
        // reaching it needs a scroll.
        window->resize(800, 400);
        window->show();
        EXPECT_TRUE(kit::waitUntil([&] { return panel->readinessCard() && !panel->readinessCard()->isLoading(); }));
        EXPECT_TRUE(kit::waitUntil([&] { return panel->identityForm() && !panel->identityForm()->isLoading(); }));
        kit::settle();
        if (scrollOut)
            *scrollOut = scroll;
        return panel;
    }
};

// Each failed check leads to the place where it is put right: "access" to the account form on the
// same page, "vat" to a page of its own.
TEST_F(PeppolFixTest, AccessScrollsToTheAccountAndVatPushesTheCompanyPage)
{
    // Shortens the scroll animation to 10 ms for the length of this test.
    ScopedTunable quick(kSettingsScrollDuration, std::chrono::milliseconds(10));
    QScrollArea* scroll = nullptr;
    GestionSettingsPanel* panel = showPanel(&scroll);
    // Every failed check uses the same key for its fix button, so the row is looked up first and
    // the button inside it.
    kit::click(kit::byKey(kit::byKey(panel, QStringLiteral("peppol-check-access")), QStringLiteral("peppol-check-fix")));
    ASSERT_TRUE(kit::waitUntil([&] { return scroll->verticalScrollBar()->value() > 0; }));

    kit::click(kit::byKey(kit::byKey(panel, QStringLiteral("peppol-check-vat")), QStringLiteral("peppol-check-fix")));
    QWidget* page = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // The assignment inside the condition is meant: it keeps the page found for use after the
        // wait, and a null result moves on to the next window.
        for (QWidget* top : QApplication::topLevelWidgets())
            if ((page = kit::byKey(top, QStringLiteral("gestion-company-page"), true)))
                return true;
        return false;
    }));
    auto* company = page->findChild<GestionSettingsPanel*>();
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->section(), QStringLiteral("company"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, QStringLiteral("company-0")) != nullptr; }));
    // Opening the company page reads nothing again. The second read is expected only once that
    // page has been closed, when the VAT number may have changed.
    EXPECT_EQ(backend.count("GET", "/g/settings/peppol"), 1);
    closePageWithResult(page);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/settings/peppol") == 2; }));
}

// The form and the card share the panel but load from different routes, so a saved participant id
// reaches the card through a second read of the readiness.
TEST_F(PeppolFixTest, SavingTheIdentityRefreshesTheCard)
{
    GestionSettingsPanel* panel = showPanel();
    panel->identityForm()->editor("peppol_participant_id")->setText(QStringLiteral("0208:0123456749"));
    panel->identityForm()->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/settings/peppol") == 2; }));
    // The general settings were answered without peppol_email_copy, and the save still sends it as
    // a true or false, never as null.
    EXPECT_TRUE(json::parse(backend.requests("PUT", "/g/settings/general").last().body)["peppol_email_copy"].is_boolean());
}

// Runs on the full settings page and not on the panel alone. The three tabs share one panel class
// and differ by the section it is given.
TEST(SettingsPageCompanyTabs, TheCompanyPeppolAndLegalTabsShowTheInvoicingPanel)
{
    SettingsPageFixture f;
    f.open(SettingsArea::company);
    ASSERT_TRUE(f.loaded());
    const struct {
        int tab;
        const char* section;
    } cases[] = {{0, "company"}, {1, "peppol"}, {2, "legal"}};
    for (const auto& c : cases) {
        f.content()->_select(c.tab);
        auto* panel = f.content()->sectionWidget()->findChild<GestionSettingsPanel*>();
        // findChild() looks at descendants only, so when the section widget is the panel itself it
        // has to be cast directly.
        if (!panel)
            panel = qobject_cast<GestionSettingsPanel*>(f.content()->sectionWidget());
        ASSERT_NE(panel, nullptr) << c.section;
        EXPECT_EQ(panel->section(), QString::fromLatin1(c.section));
    }
    // Going back to the first tab after the others must give the company section again.
    f.content()->_select(0);
    EXPECT_NE(f.content()->companySection(), nullptr);
}

} // namespace
