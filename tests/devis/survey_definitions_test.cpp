/*
 * Checks the survey definitions from the inside out: first the dialog that turns fields into a
 * request body, then the static helpers that word a row, then whole pages on a stack talking to a
 * fake backend. The page tests follow one path: the page loads its list, a click on a row, a
 * switch or the add button sends a write, and a successful save loads the list again. Many checks
 * count requests, because what must not be sent matters as much as what is. Loading is
 * asynchronous, so each step waits for a visible state or a request count before the next one.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/settings_kit/settings_appearance.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "devis/devis_pages.h"
#include "devis/survey_templates_page.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "devis/survey_definitions_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>


using namespace std::chrono_literals;

namespace {

// A dialog's body for typed fields: "" leaves a field as it opened.
std::optional<Json> definitionBody(_DefinitionDialog& dialog, const QString& name, const QString& key, int trade = -1, int category = -1,
                                   const QStringList& minutes = {})
{
    // The test is for null, not for empty: QString() skips the field, while QStringLiteral("") is
    // really typed and clears it. The equipment cases use both, one to keep testing_minutes at 5
    // and the other to remove it.
    if (!name.isNull())
        dialog.findChild<QLineEdit*>(QStringLiteral("survey-definition-name"))->setText(name);
    if (!key.isNull())
        dialog.findChild<QLineEdit*>(QStringLiteral("survey-definition-key"))->setText(key);
    // Index 0 is a real choice, the "none" entry, so only a negative index leaves the drop-down
    // alone.
    if (trade >= 0)
        dialog.findChild<QComboBox*>(QStringLiteral("survey-definition-trade"))->setCurrentIndex(trade);
    if (category >= 0)
        dialog.findChild<QComboBox*>(QStringLiteral("survey-definition-category"))->setCurrentIndex(category);
    // Minutes are matched by position with minutesKeys(): installation, configuration, then
    // testing. A shorter list leaves the later fields untouched; a longer one would index past the
    // keys.
    for (int index = 0; index < minutes.size(); ++index)
        if (!minutes[index].isNull())
            dialog.findChild<QLineEdit*>(QStringLiteral("survey-definition-") + _DefinitionDialog::minutesKeys()[index])->setText(minutes[index]);
    // Gives the body to send, or nothing when the dialog refuses its fields.
    return dialog._submit();
}

// Keeps the array's order, which the drop-down indexes in the cases depend on.
QList<Json> definitionList(const char* text)
{
    QList<Json> items;
    for (const Json& item : json::parse(text))
        items.append(item);
    return items;
}

TEST(SurveyDefinitionDialog, TheBodiesOfEachList)
{
    // Ids come both as text and as numbers, and one trade has only a Dutch name. The body carries
    // a trade's id as text, so the number 7 is sent as "7".
    const QList<Json> trades = definitionList(R"([{"id":"tr1","name":{"fr":"Électricité"}},{"id":7,"name":{"nl":"Hout"}}])");
    const QList<Json> categories = definitionList(R"([{"id":10,"name":"Fours"},{"id":11}])");
    const Json type = json::parse(R"({"id":"st1","key":"conf","name":{"fr":"Conformité"},"survey_trade_id":7})");
    // The empty French name forces the cases to type one. "fournisseur" has no field in the dialog
    // and must survive an edit, while the null "vide" must be dropped.
    const Json equipment = json::parse(R"({"id":"r1","key":"four","name":{"fr":""},"configuration":
      {"produits_category_id":10,"installation_minutes":45,"fournisseur":"LEG","vide":null,"testing_minutes":5}})");
    // The optionals choose the kind of dialog: no entry means a new definition, whose key is sent,
    // whereas an existing one sends no key. Trades present add the trade field, and categories
    // present add the category and minutes. An empty category list still counts as present, unlike
    // nullopt.
    const struct {
        const char* name;
        std::optional<Json> entry;
        std::optional<QList<Json>> trades;
        std::optional<QList<Json>> categories;
        QString nameText;
        QString keyText;
        int trade;
        int category;
        QStringList minutes;
        const char* body;
    } cases[] = {
        {"new trade", std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" Plomberie "), QStringLiteral(" Plomb Erie "), -1, -1, {},
         R"({"key":"Plomb Erie","name":{"fr":"Plomberie"}})"},
        {"trade", json::parse(R"({"id":"tr1","key":"elec","name":{"fr":"Élec"}})"), std::nullopt, std::nullopt, QStringLiteral("Électricité"),
         QStringLiteral("autre"), -1, -1, {}, R"({"name":{"fr":"Électricité"}})"},
        {"new type", std::nullopt, trades, std::nullopt, QStringLiteral("Visite"), QStringLiteral("visite"), -1, -1, {},
         R"({"key":"visite","name":{"fr":"Visite"},"survey_trade_uuid":null})"},
        {"type", type, trades, std::nullopt, QString(), QString(), -1, -1, {}, R"({"name":{"fr":"Conformité"},"survey_trade_uuid":"7"})"},
        {"type, trade chosen", type, trades, std::nullopt, QString(), QString(), 1, -1, {},
         R"({"name":{"fr":"Conformité"},"survey_trade_uuid":"tr1"})"},
        {"type, no trade chosen", type, trades, std::nullopt, QString(), QString(), 0, -1, {},
         R"({"name":{"fr":"Conformité"},"survey_trade_uuid":null})"},
        // An unknown trade shows "Sans métier" and goes back until another choice.
        {"type, unknown trade", json::parse(R"({"id":"st2","key":"x","name":"X","survey_trade_id":"gone"})"), trades, std::nullopt, QString(),
         QString(), -1, -1, {}, R"({"name":{"fr":"X"},"survey_trade_uuid":"gone"})"},
        {"new room", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Cuisine"), QStringLiteral("cuisine"), -1, -1, {},
         R"({"key":"cuisine","name":{"fr":"Cuisine"}})"},
        {"new equipment", std::nullopt, std::nullopt, categories, QStringLiteral("Prise"), QStringLiteral("prise"), -1, -1,
         {QString(), QString(), QStringLiteral(" 30 ")}, R"({"key":"prise","name":{"fr":"Prise"},"configuration":{"testing_minutes":30}})"},
        // Untouched: the configuration goes back less its nulls.
        {"equipment", equipment, std::nullopt, categories, QStringLiteral("Four"), QString(), -1, -1, {},
         R"({"name":{"fr":"Four"},"configuration":{"produits_category_id":10,"installation_minutes":45,"fournisseur":"LEG","testing_minutes":5}})"},
        {"equipment, minutes unread and no category", equipment, std::nullopt, categories, QStringLiteral("Four"), QString(), -1, 0,
         {QStringLiteral("12.5"), QStringLiteral("abc"), QString()},
         R"({"name":{"fr":"Four"},"configuration":{"fournisseur":"LEG","testing_minutes":5}})"},
        {"equipment, another category", equipment, std::nullopt, categories, QStringLiteral("Four"), QString(), -1, 2,
         {QStringLiteral("60"), QStringLiteral("-5"), QStringLiteral("")},
         R"({"name":{"fr":"Four"},"configuration":{"produits_category_id":"11","installation_minutes":60,"fournisseur":"LEG","configuration_minutes":-5}})"},
        // The categories failed to come: the configuration's own id stays.
        {"equipment, no categories", equipment, std::nullopt, QList<Json>(), QStringLiteral("Four"), QString(), -1, -1, {},
         R"({"name":{"fr":"Four"},"configuration":{"produits_category_id":10,"installation_minutes":45,"fournisseur":"LEG","testing_minutes":5}})"},
    };
    // Traced for "equipment, another category": index 2 is the second category, so its id 11 goes
    // out as the text "11", whereas an untouched category keeps its number 10. "60" replaces 45,
    // "-5" is accepted as a whole number, and the emptied testing field removes its member. In the
    // case before it, "12.5" and "abc" are no whole numbers and leave no member behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _DefinitionDialog dialog(c.entry, c.trades, c.categories);
        // Drop-down indexes count "Sans métier" and "Aucune" as 0.
        const std::optional<Json> body = definitionBody(dialog, c.nameText, c.keyText, c.trade, c.category, c.minutes);
        ASSERT_TRUE(body);
        // The exact text is compared, so the order of members and the difference between 7 and "7"
        // both count. Edited members keep their place and a new one goes to the end.
        EXPECT_EQ(json::dump(*body), QByteArray(c.body));
    }
}

TEST(SurveyDefinitionDialog, FieldsStartFromTheEntryAndBlanksAreRefused)
{
    const Json type = json::parse(R"({"id":"st1","key":"conf","name":{"fr":"","nl":"Conform"},"survey_trade_id":7})");
    _DefinitionDialog dialog(type, definitionList(R"([{"id":"tr1","name":{"fr":"Électricité"}},{"id":7,"name":{"nl":"Hout"}}])"), std::nullopt);
    auto* key = dialog.findChild<QLineEdit*>(QStringLiteral("survey-definition-key"));
    EXPECT_EQ(key->text(), QStringLiteral("conf"));
    // The key is fixed once a definition exists, which fits the bodies above that leave it out.
    EXPECT_FALSE(key->isEnabled());
    EXPECT_EQ(key->placeholderText(), QStringLiteral("Code du métier"));
    // An empty "fr" is no name.
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("survey-definition-name"))->text(), QString());
    auto* trades = dialog.findChild<QComboBox*>(QStringLiteral("survey-definition-trade"));
    // The drop-down falls back to the Dutch name, "Hout", while the name field above stays blank
    // despite its Dutch text: the field edits the French name alone.
    EXPECT_EQ(trades->currentText(), QStringLiteral("Hout"));
    EXPECT_EQ(trades->itemText(0), QStringLiteral("Sans métier"));
    EXPECT_FALSE(dialog._submit());
    // The dialog is never shown, so isVisible() would be false for both labels. isHidden() reads
    // the label's own flag and works without a window.
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("survey-definition-name-error"))->isHidden());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("survey-definition-key-error"))->isHidden());

    // Without an entry the key is open for typing. The empty category list still brings the
    // drop-down, holding just its "none" entry.
    _DefinitionDialog fresh(std::nullopt, std::nullopt, QList<Json>());
    fresh.findChild<QLineEdit*>(QStringLiteral("survey-definition-name"))->setText(QStringLiteral("Prise"));
    // Blanks alone count as an empty key, since the text is trimmed before the check.
    fresh.findChild<QLineEdit*>(QStringLiteral("survey-definition-key"))->setText(QStringLiteral("   "));
    EXPECT_FALSE(fresh._submit());
    EXPECT_FALSE(fresh.findChild<QLabel*>(QStringLiteral("survey-definition-key-error"))->isHidden());
    EXPECT_EQ(fresh.findChild<QComboBox*>(QStringLiteral("survey-definition-category"))->count(), 1);
    // Surrounding blanks are allowed, but text after the number makes the whole field unreadable
    // instead of giving 7.
    EXPECT_EQ(_DefinitionDialog::_minutes(QStringLiteral(" 7 ")), 7);
    EXPECT_FALSE(_DefinitionDialog::_minutes(QStringLiteral("7 min")));
}

TEST(SurveyDefinitionRows, TitlesSubtitlesAndStates)
{
    using S = SurveyDefinitionSection;
    // A null company_id marks a shared entry and blocks editing in the references only; types and
    // trades stay editable with it. Minutes are worded for equipment alone, so the "system" row
    // hides its 30. They follow a fixed order, skip nulls and accept the text "10". For the active
    // state, false and the number 0 mean off, while a missing member or the text "0" means on.
    const struct {
        S section;
        const char* family;
        const char* entry;
        const char* subtitle;
        bool editable;
        bool active;
    } cases[] = {
        {S::references, "room_type", R"({"key":"cuisine","company_id":null})", "cuisine · Commun", false, true},
        {S::references, "room_type", R"({"key":"cave","company_id":7,"active":0})", "cave", true, false},
        {S::references, "equipment_type", R"({"key":"prise","company_id":7,"configuration":{"testing_minutes":30,"x":1}})", "prise · test 30 min", true, true},
        {S::references, "equipment_type", R"({"company_id":7,"configuration":{"installation_minutes":45,"configuration_minutes":"10","testing_minutes":null}})",
         "pose 45 min · configuration 10 min", true, true},
        {S::references, "system", R"({"key":"vmc","company_id":7,"configuration":{"testing_minutes":30},"active":false})", "vmc", true, false},
        {S::types, "room_type", R"({"key":"visite","active":"0"})", "visite · Sans métier", true, true},
        {S::types, "room_type", R"({"key":"conf","trade":{"name":{"fr":"Électricité"}},"company_id":null})", "conf · Électricité", true, true},
        {S::trades, "room_type", R"({"key":"bois","company_id":null,"active":1})", "bois", true, true},
    };
    for (const auto& c : cases) {
        const Json entry = json::parse(c.entry);
        EXPECT_EQ(SurveyDefinitionsPage::_subtitle(c.section, QString::fromLatin1(c.family), entry), QString::fromUtf8(c.subtitle)) << c.entry;
        EXPECT_EQ(SurveyDefinitionsPage::_editable(c.section, entry), c.editable) << c.entry;
        EXPECT_EQ(SurveyDefinitionsPage::_active(entry), c.active) << c.entry;
    }
    // The family decides the title in the references alone; with the types section, "system" is
    // ignored.
    EXPECT_EQ(SurveyDefinitionsPage::_dialogTitle(S::references, QStringLiteral("equipment_type")), QStringLiteral("Équipement"));
    EXPECT_EQ(SurveyDefinitionsPage::_dialogTitle(S::references, QStringLiteral("system")), QStringLiteral("Système"));
    EXPECT_EQ(SurveyDefinitionsPage::_dialogTitle(S::types, QStringLiteral("system")), QStringLiteral("Type de relevé"));
    EXPECT_EQ(SurveyDefinitionsPage::_title(S::trades), QStringLiteral("Métiers"));
}

TEST(SurveyDefinitionRows, TheAreaRegistersBothPagesByVariant)
{
    registerDevisPages();
    // The registry outlives the test, and a failed ASSERT returns early. The guard takes both
    // pages out again on either path.
    const auto unregister = qScopeGuard([] {
        PageRegistry::unregisterPage(QStringLiteral("ReleveSettingsPage"));
        PageRegistry::unregisterPage(QStringLiteral("SurveyDefinitionsPage"));
    });
    // The test owns the page made by the registry, so it is held in a unique_ptr and destroyed
    // here.
    std::unique_ptr<QWidget> templates(PageRegistry::createPage(QStringLiteral("ReleveSettingsPage"), {}));
    EXPECT_TRUE(qobject_cast<ReleveSettingsPage*>(templates.get()));
    const std::pair<const char*, SurveyDefinitionSection> variants[] = {
        {"trades", SurveyDefinitionSection::trades}, {"types", SurveyDefinitionSection::types}, {"references", SurveyDefinitionSection::references}};
    for (const auto& [variant, section] : variants) {
        // The same page name serves three sections; the variant argument alone selects which one
        // is built.
        std::unique_ptr<QWidget> page(PageRegistry::createPage(QStringLiteral("SurveyDefinitionsPage"), {{PageArg::variant, QString::fromLatin1(variant)}}));
        auto* definitions = qobject_cast<SurveyDefinitionsPage*>(page.get());
        ASSERT_TRUE(definitions) << variant;
        EXPECT_EQ(definitions->section(), section) << variant;
        // The family segments in the references only.
        EXPECT_EQ(definitions->findChild<QPushButton*>(QStringLiteral("survey-family-system")) != nullptr,
                  section == SurveyDefinitionSection::references)
            << variant;
    }
}

// One shared room, one active room of the company and one inactive, in that order; the tests
// address them as rows 0, 1 and 2. The last has an empty French name and its active state is the
// number 0.
const char* kRooms = R"({"data":[{"id":"c","key":"cuisine","name":{"fr":"Cuisine"},"company_id":null},
  {"id":"f","key":"fournil","name":{"fr":"Fournil"},"company_id":7,"active":true},
  {"id":"v","key":"cave","name":{"fr":"","en":"Cellar"},"company_id":7,"active":0}]})";
// The null member and the one without a field are there to check what an edit sends back.
const char* kEquipment = R"({"data":[{"id":"p","key":"prise","name":{"fr":"Prise"},"company_id":7,
  "configuration":{"testing_minutes":30,"fournisseur":"LEG","vide":null}}]})";

class SurveyDefinitionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both services point at the same fake backend, told apart by their prefixes: /g for the
        // survey lists and /p for the product categories. The configuration needs the backend's
        // address, so it is loaded before a page is opened.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\nPRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // Requests have to be over while the configuration is still loaded and the page still
        // exists. A test that triggers a reload therefore waits for it before it ends.
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }
    SurveyDefinitionsPage* open(SurveyDefinitionSection section)
    {
        // The list is still loading when this returns, so callers wait for rows or for isLoading()
        // to become false.
        auto* page = new SurveyDefinitionsPage(section);
        stack.push(page);
        stack.resize(900, 800);
        stack.show();
        return page;
    }
    // Looks once and may give null, which makes it fit for polling; tap() waits for its control
    // first.
    QWidget* key(const char* name) { return kit::byKey(&stack, QString::fromLatin1(name), true); }
    void tap(const char* name) { kit::click(kit::waitForControl(&stack, QString::fromLatin1(name))); }
    // Searched anew on each call, because a reload replaces the rows. Pointers taken before a
    // reload should not be used after it.
    QList<QWidget*> rows(QWidget* page) { return page->findChildren<QWidget*>(QStringLiteral("survey-definition-row")); }
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&stack, QStringLiteral("tiskrel-snack-bar"));
        // No bar gives an empty text, so comparing with QString() checks that nothing was said.
        return bar ? bar->text() : QString();
    }
    _DefinitionDialog* dialog()
    {
        _DefinitionDialog* found = nullptr;
        // The search sits inside the wait because opening may first need an answer, such as the
        // categories. The result is null if no dialog turned up, so callers assert it.
        kit::waitUntil([&] { return (found = stack.findChild<_DefinitionDialog*>()) && found->isVisible(); });
        return found;
    }
    QString target(const char* method, const char* path, int index = -1)
    {
        const QList<RecordedRequest> sent = backend.requests(QString::fromLatin1(method), QString::fromLatin1(path));
        // A negative index counts from the end: with three requests sent, -1 gives index 2, the
        // latest. Nothing sent gives an empty text.
        return sent.isEmpty() ? QString() : sent.at(index < 0 ? sent.size() + index : index).target;
    }
    // Needs at least one matching request, since last() on an empty list is invalid; callers wait
    // for the request first.
    QByteArray body(const char* method, const char* path) { return backend.requests(QString::fromLatin1(method), QString::fromLatin1(path)).last().body; }

    // Members are destroyed in reverse order, so the stack and its pages go before the backend and
    // the session they work with. Keep the stack last.
    FakeBackend backend;
    TestSession session;
    HeldAnswers held;
    TiskrelPageStack stack;
};

TEST_F(SurveyDefinitionsTest, ReferencesByFamilyWithTheirRowsAndSwitches)
{
    // Both families share one path, so the answer depends on the query and not on the order of the
    // requests.
    backend.on("GET", "/g/survey-references", [](const RecordedRequest& request) {
        return FakeResponse::json(200, request.queryValue(QStringLiteral("family")) == u"equipment_type" ? kEquipment : kRooms);
    });
    backend.on("PUT", "/g/survey-references/f", 422, R"({"message":"Refusé."})");
    SurveyDefinitionsPage* page = open(SurveyDefinitionSection::references);
    ASSERT_TRUE(kit::waitUntil([&] { return rows(page).size() == 3; }));
    // The list asks for inactive entries too, which is why the switched-off "cave" gets a row
    // below.
    EXPECT_EQ(target("GET", "/g/survey-references"), QStringLiteral("/g/survey-references?family=room_type&include_inactive=1"));
    for (const char* text : {"Pièces et équipements", "Cuisine", "cuisine · Commun", "Fournil", "cave"})
        EXPECT_TRUE(kit::byText(page, QString::fromUtf8(text))) << text;
    const QList<QWidget*> shown = rows(page);
    // The shared room is shown disabled and without a switch, as its null company_id makes it
    // read-only.
    EXPECT_FALSE(shown[0]->isEnabled());
    EXPECT_FALSE(shown[0]->findChild<SettingsSwitch*>());
    ASSERT_TRUE(shown[1]->findChild<SettingsSwitch*>());
    EXPECT_TRUE(shown[1]->findChild<SettingsSwitch*>()->isChecked());
    EXPECT_FALSE(shown[2]->findChild<SettingsSwitch*>()->isChecked());
    // The common one opens nothing.
    kit::click(shown[0]);
    // Lets pending events run before checking that nothing opened; a dialog that came up late
    // would otherwise be missed.
    kit::settle();
    EXPECT_FALSE(stack.findChild<_DefinitionDialog*>());

    // A refused switch stays where it was, the list not asked again.
    SettingsSwitch* toggle = shown[1]->findChild<SettingsSwitch*>();
    kit::click(toggle);
    // Checked right after the click as well as after the refusal: the switch waits for the
    // recorded state and does not move ahead of the answer.
    EXPECT_TRUE(toggle->isChecked());
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == QStringLiteral("Refusé."); }));
    // Flipping sends the active state alone, without the name or the configuration.
    EXPECT_EQ(body("PUT", "/g/survey-references/f"), QByteArray(R"({"active":false})"));
    // Still the first load only: after a clear refusal the list on screen is known to be right.
    EXPECT_EQ(backend.count("GET", "/g/survey-references"), 1);
    EXPECT_TRUE(toggle->isChecked());

    // The family shown again sends nothing; another one loads.
    tap("survey-family-room_type");
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/survey-references"), 1);
    tap("survey-family-equipment_type");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, QStringLiteral("prise · test 30 min")); }));
    EXPECT_EQ(target("GET", "/g/survey-references"), QStringLiteral("/g/survey-references?family=equipment_type&include_inactive=1"));
    EXPECT_EQ(page->family(), QStringLiteral("equipment_type"));
}

// A switch's flip is the kit's press: a second flip while it is written
// sends nothing, and a flip whose answer never came reads the list again
// before the switch is offered again, showing the state recorded.
TEST_F(SurveyDefinitionsTest, ASwitchFlipsOnceAndAFlipWithoutAnswerReadsTheListAgain)
{
    // Shortens the wait for a response to one second, so that the held answer runs out within the
    // test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/survey-references", 200, kRooms);
    // The answer is held and never released here, so from the page's side the outcome of the write
    // stays unknown.
    backend.on("PUT", "/g/survey-references/f", held.hold(FakeResponse::json(200, R"({"data":{"id":"f","active":false}})")));
    SurveyDefinitionsPage* page = open(SurveyDefinitionSection::references);
    ASSERT_TRUE(kit::waitUntil([&] { return rows(page).size() == 3; }));
    // The reload replaces the rows, and a QPointer turns null when its switch is deleted instead
    // of dangling.
    QPointer<SettingsSwitch> toggle = rows(page)[1]->findChild<SettingsSwitch*>();
    ASSERT_TRUE(toggle && toggle->isChecked());
    kit::click(toggle);
    // The second click comes while the first write is under way; the count at the end proves that
    // it sent nothing.
    kit::click(toggle);
    // Waits until the backend has the request, so the checks below look at the switch during the
    // write.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() >= 1; }));
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(toggle->isChecked()) << "the switch moves with what the list reads";

    // The message says that the outcome is unknown, not that the flip failed, because the backend
    // did receive the request.
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage(); }));
    // Two reads: the opening one and the one after the lost answer. The rows must be back too,
    // since the next step indexes them.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/survey-references") == 2 && !page->isLoading() && rows(page).size() == 3; }));
    SettingsSwitch* again = nullptr;
    // Searched again, because the switch now belongs to a new row, and the pointer is set inside
    // the condition while it is polled.
    ASSERT_TRUE(kit::waitUntil([&] { return (again = rows(page)[1]->findChild<SettingsSwitch*>()) && again->isEnabled(); }));
    EXPECT_EQ(backend.count("PUT", "/g/survey-references/f"), 1);
}

TEST_F(SurveyDefinitionsTest, AnEquipmentIsEditedAndCreatedWithTheCategoriesAskedOnce)
{
    backend.on("GET", "/g/survey-references", 200, kEquipment);
    // The first request for categories fails and the second succeeds, so the two openings of the
    // dialog see different lists.
    backend.onSequence("GET", "/p/categories",
                       {FakeResponse::json(500, R"({"message":"Catalogue indisponible."})"),
                        FakeResponse::json(200, R"({"data":[{"id":10,"name":"Fours"},{"id":11,"name":"Prises"}]})")});
    backend.on("PUT", "/g/survey-references/p", 200, "{}");
    backend.on("POST", "/g/survey-references", 201, "{}");
    SurveyDefinitionsPage* page = open(SurveyDefinitionSection::references);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    // The page starts on the rooms, so this is the second read of the references; the counts of 3
    // and 4 below build on it.
    page->_chooseFamily(QStringLiteral("equipment_type"));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && rows(page).size() == 1; }));

    // The first fetch fails: "Aucune" alone, nothing said.
    kit::click(rows(page).at(0));
    _DefinitionDialog* first = dialog();
    ASSERT_TRUE(first);
    // A failed fetch does not block the dialog: it opens with the "none" entry alone.
    EXPECT_EQ(first->findChild<QComboBox*>(QStringLiteral("survey-definition-category"))->count(), 1);
    EXPECT_EQ(snack(), QString());
    tap("survey-definition-cancel");
    // The old dialog has to be gone first, or the next lookup could return it in place of the new
    // one.
    ASSERT_TRUE(kit::waitUntil([&] { return !stack.findChild<_DefinitionDialog*>(); }));

    // Asked again, then kept for the page.
    kit::click(rows(page).at(0));
    _DefinitionDialog* second = dialog();
    ASSERT_TRUE(second);
    // Two requests: the failed one was not kept as an empty list, so this opening asked again.
    EXPECT_EQ(backend.count("GET", "/p/categories"), 2);
    EXPECT_EQ(target("GET", "/p/categories"), QStringLiteral("/p/categories?active=1&per_page=500&sort=name&with_sources=1"));
    // The "none" entry and the two categories received.
    EXPECT_EQ(second->findChild<QComboBox*>(QStringLiteral("survey-definition-category"))->count(), 3);
    second->findChild<QLineEdit*>(QStringLiteral("survey-definition-configuration_minutes"))->setText(QStringLiteral("15"));
    tap("survey-definition-save");
    // Waits for the write and for the read after it: one for the rooms, one for the equipment, one
    // after the save.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/survey-references/p") == 1 && backend.count("GET", "/g/survey-references") == 3; }));
    // The typed 15 joins at the end, the member without a field stays and the null one is gone.
    // The entry has no category and none was chosen, so no category member appears.
    EXPECT_EQ(body("PUT", "/g/survey-references/p"),
              QByteArray(R"({"name":{"fr":"Prise"},"configuration":{"testing_minutes":30,"fournisseur":"LEG","configuration_minutes":15}})"));
    EXPECT_EQ(snack(), QString());

    // The add button is awaited as enabled, so the tap cannot fall into the reload that follows
    // the save.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && key("survey-definitions-add") && key("survey-definitions-add")->isEnabled(); }));
    tap("survey-definitions-add");
    _DefinitionDialog* fresh = dialog();
    ASSERT_TRUE(fresh);
    // The count is still 2: once received, the categories are reused, for new entries as well.
    EXPECT_EQ(backend.count("GET", "/p/categories"), 2);
    fresh->findChild<QLineEdit*>(QStringLiteral("survey-definition-name"))->setText(QStringLiteral("Four"));
    fresh->findChild<QLineEdit*>(QStringLiteral("survey-definition-key"))->setText(QStringLiteral("four"));
    // Index 1 is the first category after the "none" entry, so its number 10 is sent as the text
    // "10".
    fresh->findChild<QComboBox*>(QStringLiteral("survey-definition-category"))->setCurrentIndex(1);
    tap("survey-definition-save");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/survey-references") == 1; }));
    // The family is put in front by the page; the body of the dialog alone, as checked further up,
    // has none.
    EXPECT_EQ(body("POST", "/g/survey-references"),
              QByteArray(R"({"family":"equipment_type","key":"four","name":{"fr":"Four"},"configuration":{"produits_category_id":"10"}})"));
    // The creation triggers a fourth read, and waiting for it lets the teardown find no request
    // open.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/survey-references") == 4 && !page->isLoading(); }));
}

TEST_F(SurveyDefinitionsTest, TypesCarryTheirTradesAndAFailedLoadRetries)
{
    // The second type has a plain text as its name and no trade, next to one with a translated
    // name and both trade members.
    backend.onSequence("GET", "/g/survey-types",
                       {FakeResponse::json(500, R"({"message":"Types indisponibles."})"),
                        FakeResponse::json(200, R"({"data":[{"id":"st1","key":"conf","name":{"fr":"Conformité"},"survey_trade_id":"tr1",)"
                                                R"("trade":{"name":{"fr":"Électricité"}}},{"id":"st2","key":"visite","name":"Visite"}]})")});
    backend.on("GET", "/g/survey-trades", 200, R"({"data":[{"id":"tr1","key":"elec","name":{"fr":"Électricité"}}]})");
    backend.on("POST", "/g/survey-types", 201, "{}");
    SurveyDefinitionsPage* page = open(SurveyDefinitionSection::types);
    ASSERT_TRUE(kit::waitUntil([&] { return key("survey-definitions-retry"); }));
    // The retry button itself carries the backend's message.
    EXPECT_EQ(kit::byKey<QPushButton>(page, QStringLiteral("survey-definitions-retry"))->text(), QStringLiteral("Types indisponibles."));
    // The trades are asked for only after the types have come, so a failed first step sends no
    // second request.
    EXPECT_EQ(backend.count("GET", "/g/survey-trades"), 0);
    tap("survey-definitions-retry");
    ASSERT_TRUE(kit::waitUntil([&] { return rows(page).size() == 2; }));
    // The trades are loaded with the list and kept by the page for its dialog, whose trade field
    // is filled from them.
    EXPECT_EQ(page->trades().size(), 1);
    EXPECT_TRUE(kit::byText(page, QStringLiteral("conf · Électricité")));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("visite · Sans métier")));

    tap("survey-definitions-add");
    _DefinitionDialog* fresh = dialog();
    ASSERT_TRUE(fresh);
    // Categories belong to equipment; opening the dialog for a type neither asks for them nor
    // shows their field.
    EXPECT_EQ(backend.count("GET", "/p/categories"), 0);
    EXPECT_FALSE(fresh->findChild<QComboBox*>(QStringLiteral("survey-definition-category")));
    fresh->findChild<QLineEdit*>(QStringLiteral("survey-definition-name"))->setText(QStringLiteral("Audit"));
    fresh->findChild<QLineEdit*>(QStringLiteral("survey-definition-key"))->setText(QStringLiteral("audit"));
    fresh->findChild<QComboBox*>(QStringLiteral("survey-definition-trade"))->setCurrentIndex(1);
    tap("survey-definition-save");
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/survey-types") == 1; }));
    // The trade is read as survey_trade_id but written as survey_trade_uuid. Unlike the
    // references, the body carries no family.
    EXPECT_EQ(body("POST", "/g/survey-types"), QByteArray(R"({"key":"audit","name":{"fr":"Audit"},"survey_trade_uuid":"tr1"})"));
    // A reload fetches both lists again: one request for trades came with the retry and the second
    // after the save.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/survey-trades") == 2 && !page->isLoading(); }));
}

TEST_F(SurveyDefinitionsTest, OnlyTheLatestLoadStartedIsShown)
{
    // The rooms' answer comes after the equipment's.
    backend.on("GET", "/g/survey-references", [this](const RecordedRequest& request) {
        // hold() returns a handler, called at once with this request, so the rooms stay unanswered
        // until release() while the equipment is answered immediately.
        if (request.queryValue(QStringLiteral("family")) == u"room_type")
            return held.hold(FakeResponse::json(200, kRooms))(request);
        return FakeResponse::json(200, kEquipment);
    });
    SurveyDefinitionsPage* page = open(SurveyDefinitionSection::references);
    // The rooms' request must have reached the backend before the family changes; otherwise the
    // order of the two loads would be left to chance.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    page->_chooseFamily(QStringLiteral("equipment_type"));
    // The page stops loading although the rooms are still pending: its loading state belongs to
    // the latest load.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->entries().size(), 1);
    // Now the outdated answer arrives, with three rooms against the one equipment shown.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    EXPECT_TRUE(kit::requestsEnded());
    // The late answer gets time to be handled before the check, since an overwrite could come just
    // after the request ends.
    kit::settle();
    // Still one entry; three would mean that the older load had replaced the newer one.
    EXPECT_EQ(page->entries().size(), 1);
    EXPECT_TRUE(kit::byText(page, QStringLiteral("prise · test 30 min")));
}

} // namespace
