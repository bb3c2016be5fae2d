/*
 * Drives the safety settings screens against a fake HTTP backend: a panel of tiles with its number
 * dialog, an editable list, and the pages for references, incident types and contacts. The plain
 * tests call helpers directly, while the fixture tests put a page on a page stack, act on widgets
 * found by key, then compare both what is shown and the requests the backend recorded. A backend
 * answer must be registered before the action that asks for it. Answers arrive through the event
 * loop, so the tests wait for a condition, often a snack bar text or a field enabled again, before
 * they check the outcome.
 */
#include "prevention/safety_settings_pages.h"

#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/load_pane.h"
#include "prevention/safety_editable_list.h"
#include "prevention/safety_settings_lists.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

Json settingsJson(const char* text) { return json::parse(QByteArray(text)); }

QList<Json> settingsEntries(const char* text) { return json::objects(settingsJson(text)); }

// Ids alone are enough for the checks: one comparison covers which entries are there and in what
// order.
QStringList settingsIds(const QList<Json>& entries) { return safetyIdsOf(entries); }

// The text of the snack bar showing now (a newer one replaces the older).
QString snackText(QWidget* root)
{
    // Stays empty when no bar is visible, so a wait on an expected message simply goes on. The
    // search starts at the window, which lets a test pass whatever page or panel it has at hand.
    QString text;
    for (TiskrelSnackBar* bar : root->window()->findChildren<TiskrelSnackBar*>())
        if (bar->isVisible())
            text = bar->text();
    return text;
}

// The dialog open over the window, or null.
QWidget* openDialog(QWidget* root, const char* key)
{
    // Starting at the window matters: a dialog laid over the page is not found by searching below
    // the page itself. The tests use the result both ways, non-null for a dialog that must stay
    // and null for one that must have closed.
    return kit::byKey(root->window(), QString::fromLatin1(key), true);
}

// Gives each test a fresh backend, session and visible page stack. Tests replace the root for the
// panel or the bare list, and push the other pages on top of it.
class SafetySettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The base address ends in "/g/", which is why the paths registered and checked in the
        // tests start with "/g/". It holds this test's own backend address, so it has to be loaded
        // before a page sends its first request.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // The stack gets a real size and is shown because a Qt widget counts as visible only when
        // its ancestors are shown, and the mouse events need rows that are laid out.
        stack.resize(1000, 760);
        // An empty root keeps the count at 1 before a push. Tests rely on this when they wait for
        // the count to be 1 again as the sign that a page has closed.
        stack.setRoot(new QWidget);
        stack.show();
    }
    void TearDown() override
    {
        // Pages are popped down to the root and the root is swapped for an empty widget, so no
        // tested page remains. Deferred deletions and pending events then run while the
        // configuration is still loaded; unloading comes last.
        while (stack.count() > 1)
            stack.pop();
        stack.setRoot(new QWidget);
        kit::dropDeleted();
        kit::settle();
        AppConfig::unload();
    }
    // Each call makes a new service, so two pages of one test share no service object and meet
    // only through the backend's answers.
    std::shared_ptr<SafetyService> service() { return std::make_shared<SafetyService>(); }

    // The panel on the stack once its answer is drawn.
    SafetySettingsPanel* openPanel(QByteArray answer)
    {
        // The answer is registered before the panel exists, because the panel reads its settings
        // without further prompting. The wait asks for content and for the end of loading. It uses
        // EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        backend.on("GET", "/g/safety/settings", 200, answer);
        auto* panel = new SafetySettingsPanel(service());
        stack.setRoot(panel);
        EXPECT_TRUE(kit::waitUntil([panel] { return panel->pane()->content() && !panel->pane()->isLoading(); }));
        return panel;
    }
    QString tileText(QWidget* root, const QString& key, const char* part)
    {
        QWidget* tile = kit::byKey(root, key);
        auto* label = tile ? kit::byKey<QLabel>(tile, QString::fromLatin1(part)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Settles after the push so that the page is in place before a test looks up its widgets, and
    // hands back the same pointer with its concrete type.
    template <typename T>
    T* push(T* page)
    {
        stack.push(page);
        kit::settle();
        return page;
    }
    // Counts run from the start of the test unless clearRequests() was called, so a later check
    // sees the total: the read that filled the panel counts as 1 and the reload after a save makes
    // it 2.
    QList<RecordedRequest> sent(const QString& method, const QString& path) const { return backend.requests(method, path); }

    // Members are destroyed in reverse order: the stack and the pages it still holds go first,
    // then the session, then the backend they talk to. Moving the stack above the others would
    // turn this around.
    FakeBackend backend;
    TestSession session;
    TiskrelPageStack stack;
};

// Five entries sit just under the six at which the list shows its search field and filters. The
// values cover edge cases: entry 2 is inactive, entry 4 has a fractional count, entry 5 has a
// count that is no number, and names 4 and 5 start with the same accented letter in different
// case.
const char* const kFiveTypes = R"([
  {"id":"1","name":"Chute","label_nl":"Val","label_en":"Fall","label_es":"Caída","incidents_count":0},
  {"id":"2","name":"Coupure","label_nl":"Snijwonde","label_en":"Cut","label_es":"Corte","incidents_count":1,"active":false},
  {"id":"3","name":"Brûlure","label_nl":"Brandwonde","label_en":"Burn","label_es":"Quemadura","incidents_count":3},
  {"id":"4","name":"échafaudage instable","incidents_count":2.7},
  {"id":"5","name":"Électrisation","incidents_count":"x"}])";

} // namespace

// Needs no window or backend, as these helpers work on plain values. In the array case below, the
// bare 7 is not an object and is left out, so four entries count; one has "active" false, which
// leaves three active, while 0 and null still count as active.
TEST(SafetySettingsRules, CountsRightsAndNumbers)
{
    struct Count {
        qsizetype count, active;
        const char* label;
    };
    // The active part appears only when some entry is inactive: 2 of 2 gives "2 éléments", 5 with
    // 1 active gives "5 éléments · 1 actif". Both nouns take the plural from two upwards, so zero
    // active reads "0 actif", and an empty list has its own wording.
    for (const Count& c : QList<Count>{{0, 0, "Aucun élément"}, {1, 1, "1 élément"}, {1, 0, "1 élément · 0 actif"},
                                       {4, 3, "4 éléments · 3 actifs"}, {5, 1, "5 éléments · 1 actif"}, {2, 2, "2 éléments"}})
        EXPECT_EQ(SafetySettingsPanel::_countLabel(c.count, c.active), QString::fromUtf8(c.label));
    // A missing "active" counts as active; only false does not.
    EXPECT_EQ(SafetySettingsPanel::_countLabelOf(settingsJson(R"([{"id":1},{"active":false},{"active":0},{"active":null},7])")),
              QStringLiteral("4 éléments · 3 actifs"));

    // Only the JSON value true inside an object "meta" grants the right. The string "true", the
    // number 1, a missing key and a "meta" that is no object all give false, so a malformed answer
    // leads to a read-only panel.
    for (const auto& [answer, manage] : QList<QPair<const char*, bool>>{{R"({"meta":{"can_manage":true}})", true},
                                                                        {R"({"meta":{"can_manage":"true"}})", false},
                                                                        {R"({"meta":{"can_manage":1}})", false},
                                                                        {R"({"meta":{}})", false},
                                                                        {R"({"data":{}})", false},
                                                                        {R"({"meta":true})", false}})
        EXPECT_EQ(SafetySettingsPanel::_canManageOf(settingsJson(answer)), manage) << answer;
    // A "data" that is an array yields an empty object, so later lookups find no key and fall back
    // to their defaults.
    EXPECT_EQ(SafetySettingsPanel::_recordOf(settingsJson(R"({"data":[1]})")), Json::object());

    // Refused are zero, negatives, fractions, exponent notation, blank text and a number too long
    // to store: twenty nines exceed even an unsigned 64-bit integer. The result is nullopt and not
    // 0, so callers can tell a refusal from a value.
    for (const char* refused : {"0", "-5", "12.5", "abc", "", "  ", "1e3", "99999999999999999999"})
        EXPECT_EQ(safetyPositiveWhole(QString::fromLatin1(refused)), std::nullopt) << refused;
    // Blanks around the digits are trimmed, so " 45 " gives 45.
    EXPECT_EQ(safetyPositiveWhole(QStringLiteral(" 45 ")), 45);
    EXPECT_EQ(safetyPositiveWhole(QStringLiteral("100000")), 100000);

    EXPECT_EQ(SafetySettingsPanel::_referenceIcon(QStringLiteral("building_types")), QStringLiteral("apartment"));
    EXPECT_EQ(SafetySettingsPanel::_referenceIcon(QStringLiteral("ppe")), QStringLiteral("list_alt"));
}

TEST(SafetySettingsRules, RowTextsOfEntriesAndTypes)
{
    // The order is Dutch, English, Spanish, and an empty translation disappears together with its
    // separator, so the line never ends in a dangling dot.
    EXPECT_EQ(safetyTranslationsLine(settingsJson(R"({"label_nl":"Steiger","label_en":"Scaffold","label_es":""})")),
              QStringLiteral("NL : Steiger · EN : Scaffold"));
    EXPECT_EQ(safetyTranslationsLine(settingsJson(R"({"label_es":"Andamio"})")), QStringLiteral("ES : Andamio"));
    EXPECT_EQ(safetyTranslationsLine(settingsJson(R"({"label_nl":"","label_en":null})")), QString());
    // The count is cut down, not rounded: 2.7 gives 2 and 0.9 gives 0, which reads "Aucun
    // incident" just like a missing key. A number written as a string is read as that number.
    const QList<QPair<const char*, const char*>> counts{{R"({})", "Aucun incident"},
                                                         {R"({"incidents_count":0})", "Aucun incident"},
                                                         {R"({"incidents_count":1})", "1 incident"},
                                                         {R"({"incidents_count":2.7})", "2 incidents"},
                                                         {R"({"incidents_count":"3"})", "3 incidents"},
                                                         {R"({"incidents_count":0.9})", "Aucun incident"}};
    for (const auto& [type, text] : counts)
        EXPECT_EQ(safetyIncidentCountText(settingsJson(type)), QString::fromUtf8(text)) << type;
    // Uses the same cut as the text above: 0.9 becomes 0 and counts as unused, 1.2 becomes 1 and
    // counts as used. The row text and the rule that withholds deletion therefore agree.
    EXPECT_FALSE(safetyTypeUsed(settingsJson(R"({"incidents_count":0.9})")));
    EXPECT_TRUE(safetyTypeUsed(settingsJson(R"({"incidents_count":1.2})")));
    // An error text means refused and nullopt means accepted. Blank text counts as missing, while
    // blanks around real text do no harm.
    EXPECT_EQ(safetyRequiredError(QStringLiteral("  ")), QStringLiteral("Obligatoire"));
    EXPECT_EQ(safetyRequiredError(QStringLiteral(" a ")), std::nullopt);
}

TEST_F(SafetySettingsTest, AnAnswerWithoutDataShowsTheDefaultsReadOnly)
{
    // "data" is absent and can_manage is the number 1, so one answer checks two fallbacks: the
    // default values in the tiles and the read-only state.
    SafetySettingsPanel* panel = openPanel(R"({"meta":{"can_manage":1}})");
    EXPECT_FALSE(panel->canManage());
    EXPECT_EQ(tileText(panel, "safety-gps", "safety-tile-value"), QStringLiteral("250 m"));
    EXPECT_EQ(tileText(panel, "safety-analysis-validity", "safety-tile-value"), QStringLiteral("90 jours"));
    EXPECT_EQ(tileText(panel, "safety-lmra-validity", "safety-tile-value"), QStringLiteral("30 jours"));
    EXPECT_EQ(tileText(panel, "safety-section-contacts", "safety-tile-line"), QStringLiteral("Aucune adresse d’alerte"));
    EXPECT_EQ(tileText(panel, "safety-section-methodology", "safety-tile-line"), QStringLiteral("Aucun élément"));
    EXPECT_EQ(tileText(panel, "safety-section-incident_types", "safety-tile-title"), QStringLiteral("Types d’incident"));
    EXPECT_EQ(tileText(panel, "safety-section-incident_types", "safety-tile-line"), QStringLiteral("Aucun élément"));
    // Collects the section tiles in the order of the widget tree, so the comparison checks their
    // order as well as their presence. Without "references" in the answer, exactly these four
    // remain.
    QStringList sections;
    for (QWidget* widget : panel->findChildren<QPushButton*>())
        if (widget->objectName().startsWith(QLatin1String("safety-section-")))
            sections << widget->objectName();
    EXPECT_EQ(sections, QStringList({"safety-section-contacts", "safety-section-methodology", "safety-section-resources",
                                     "safety-section-incident_types"}));
    EXPECT_TRUE(kit::byText(panel, QStringLiteral("Consultation seule : les paramètres demandent le droit d’administration de la société.")));
    // Read-only: the number tiles open nothing.
    kit::click(kit::byKey(panel, "safety-gps"));
    // Gives a dialog the time to open. Without this, the check for null could pass merely because
    // it ran too early.
    kit::settle();
    EXPECT_EQ(openDialog(panel, "safety-number-dialog"), nullptr);
}

TEST_F(SafetySettingsTest, TheGroupsCountsAndIconsFollowTheAnswer)
{
    // The module's pages registered by an earlier test would stand in for the placeholder.
    PageRegistry::unregisterPage(QStringLiteral("SafetyRemindersPage"));
    // The methodology tile takes its count from "reminders": four entries with one inactive give
    // "4 éléments · 3 actifs". Each element of "references" becomes a tile of its own, keyed by
    // its "key", even when its items are empty.
    SafetySettingsPanel* panel = openPanel(R"({"data":{
        "gps_tolerance_m":400,"incident_email":"alertes@dupont.example",
        "reminders":[{"id":1},{"id":2,"active":false},{"id":3,"active":true},{"id":4}],
        "references":[{"key":"ppe","label":"Équipements","items":[{"id":"a"},{"id":"b","active":false}]},
                      {"key":"building_types","label":"Types de bâtiment","items":[]}],
        "incident_types":[{"id":"t1"}]},"meta":{"can_manage":true}})");
    EXPECT_TRUE(panel->canManage());
    EXPECT_EQ(tileText(panel, "safety-gps", "safety-tile-value"), QStringLiteral("400 m"));
    EXPECT_EQ(tileText(panel, "safety-section-contacts", "safety-tile-line"), QStringLiteral("Alertes à alertes@dupont.example"));
    EXPECT_EQ(tileText(panel, "safety-section-methodology", "safety-tile-line"), QStringLiteral("4 éléments · 3 actifs"));
    EXPECT_EQ(tileText(panel, "safety-section-ppe", "safety-tile-line"), QStringLiteral("2 éléments · 1 actif"));
    EXPECT_EQ(tileText(panel, "safety-section-incident_types", "safety-tile-line"), QStringLiteral("1 élément"));
    auto iconOf = [panel](const char* key) {
        QWidget* tile = kit::byKey(kit::byKey(panel, QString::fromLatin1(key)), "safety-tile-icon");
        auto* icon = tile ? tile->findChild<TiskrelIconLabel*>() : nullptr;
        return icon ? icon->iconName() : QString();
    };
    EXPECT_EQ(iconOf("safety-section-ppe"), QStringLiteral("list_alt"));
    EXPECT_EQ(iconOf("safety-section-building_types"), QStringLiteral("apartment"));
    // "Types d’incident" comes after every group.
    const QList<QPushButton*> tiles = panel->findChildren<QPushButton*>();
    // Starting at -1 makes a missing incident types tile fail the comparison below, since -1 is
    // not greater than -1 or than any real index.
    qsizetype types = -1, lastGroup = -1;
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        if (tiles[i]->objectName() == QLatin1String("safety-section-incident_types"))
            types = i;
        if (tiles[i]->objectName() == QLatin1String("safety-section-building_types"))
            lastGroup = i;
    }
    EXPECT_GT(types, lastGroup);
    EXPECT_FALSE(kit::byText(panel, QStringLiteral("Consultation seule : les paramètres demandent le droit d’administration de la société.")));

    // An unknown kind still opens its page; closing it reloads the panel.
    backend.clearRequests();
    kit::click(kit::byKey(panel, "safety-section-ppe"));
    ASSERT_TRUE(kit::waitUntil([this] { return qobject_cast<SafetyReferencesPage*>(stack.top()); }));
    // The cast needs no check because the wait above has just confirmed the type. The two entries
    // come from the "ppe" group in the panel's own answer, including the inactive one.
    EXPECT_EQ(static_cast<SafetyReferencesPage*>(stack.top())->entries().size(), 2);
    stack.pop();
    // Requests were cleared before the click, so a single read here is the reload caused by
    // closing the page, not the one that first filled the panel.
    ASSERT_TRUE(kit::waitUntil([this] { return sent("GET", "/g/safety/settings").size() == 1; }));
    // The reminders open through the registry (a placeholder until that page exists); the panel reloads after it too.
    kit::click(kit::waitForControl(panel, "safety-section-methodology"));
    // The placeholder proves that this tile goes through the page registry. The total of two reads
    // that follows shows that the panel reloads after such a page as well.
    ASSERT_TRUE(kit::waitUntil([this] { return qobject_cast<ModulePlaceholderPage*>(stack.top()); }));
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([this] { return sent("GET", "/g/safety/settings").size() == 2; }));
}

TEST_F(SafetySettingsTest, TheNumberDialogTakesOnlyAWholeNumberAboveZero)
{
    backend.on("PUT", "/g/safety/settings", 200, R"({"data":{}})");
    // The answer deliberately lacks gps_tolerance_m and holds 120 for the analysis validity, so
    // one panel serves both the empty field and the prefilled one.
    SafetySettingsPanel* panel = openPanel(R"({"data":{"analysis_validity_days":120},"meta":{"can_manage":true}})");
    // A missing key opens an empty field, not the default.
    kit::click(kit::byKey(panel, "safety-gps"));
    QLineEdit* field = nullptr;
    // The condition both waits and stores the pointer. It has to be looked up again for each
    // dialog, because the field of a closed dialog must not be used any more.
    ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(panel->window(), "safety-number-field", true)); }));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(kit::byText(panel->window(), QStringLiteral("Tolérance GPS")));
    EXPECT_TRUE(kit::byText(panel->window(), QStringLiteral("m")));
    // Each refusal is told in the dialog, naming the field, and keeps what was typed.
    for (const char* refused : {"0", "-5", "12.5", "abc", "1e3", "", "123456789012345678901"}) {
        field->setText(QString::fromLatin1(refused));
        // Each refused value is tried twice, once with the button and once with Return, as both
        // ways of saving must apply the same check.
        kit::click(kit::byKey(panel->window(), "safety-number-save", true));
        QTest::keyClick(field, Qt::Key_Return);
        kit::settle();
        EXPECT_TRUE(openDialog(panel, "safety-number-dialog")) << refused;
        auto* error = kit::byKey<QLabel>(panel->window(), "safety-number-error", true);
        // Fatal on purpose, because the next line reads through the pointer.
        ASSERT_NE(error, nullptr) << refused;
        EXPECT_TRUE(error->text().startsWith(QStringLiteral("Tolérance GPS : "))) << refused << " " << error->text().toStdString();
        EXPECT_EQ(field->text(), QString::fromLatin1(refused));
    }
    // Seven values tried in two ways make fourteen attempts, and not one of them may reach the
    // server.
    EXPECT_TRUE(sent("PUT", "/g/safety/settings").isEmpty());
    field->setText(QStringLiteral(" 45 "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(panel, "safety-number-dialog"); }));
    ASSERT_EQ(sent("PUT", "/g/safety/settings").size(), 1);
    // The body carries only the changed key, with the trimmed text turned into a JSON number: " 45
    // " is sent as 45.
    EXPECT_EQ(sent("PUT", "/g/safety/settings")[0].body, QByteArray(R"({"gps_tolerance_m":45})"));
    // The first read filled the panel and the second follows the save, so the tiles are drawn from
    // the server's answer.
    ASSERT_TRUE(kit::waitUntil([this] { return sent("GET", "/g/safety/settings").size() == 2; }));

    // A stored value fills the field; a refused save keeps the dialog and shows the message.
    backend.on("PUT", "/g/safety/settings", 422, R"({"message":"Valeur refusée."})");
    // The reload started by the previous save has to end first, so that the next click meets a
    // tile of the finished panel.
    ASSERT_TRUE(kit::waitUntil([panel] { return !panel->pane()->isLoading(); }));
    kit::click(kit::waitForControl(panel, "safety-analysis-validity"));
    ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(panel->window(), "safety-number-field", true)); }));
    EXPECT_EQ(field->text(), QStringLiteral("120"));
    field->setText(QStringLiteral("365"));
    kit::click(kit::byKey(panel->window(), "safety-number-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(panel) == QStringLiteral("Valeur refusée."); }));
    // The field is disabled while the save is under way. Its return to enabled shows that the
    // refusal was handled and that the dialog can be used again.
    ASSERT_TRUE(kit::waitUntil([&] { return field->isEnabled(); }));
    EXPECT_EQ(field->text(), QStringLiteral("365"));
    // The tile still reads 120 while the field holds 365: the typed value reaches the panel only
    // through a successful save.
    EXPECT_EQ(tileText(panel, "safety-analysis-validity", "safety-tile-value"), QStringLiteral("120 jours"));
    kit::click(kit::byKey(panel->window(), "safety-number-cancel", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(panel, "safety-number-dialog"); }));
    // Two writes in all, the accepted 45 and the refused 365. Cancelling adds none.
    EXPECT_EQ(sent("PUT", "/g/safety/settings").size(), 2);
}

TEST_F(SafetySettingsTest, TheListSearchesFiltersAndMovesEntries)
{
    // Collects every order the list hands out, so the tests can tell a drop that was carried out
    // from one that was ignored. The list is tested here on its own, without a page or a server
    // call.
    QList<QList<Json>> handed;
    SafetyEditableList::Setup setup;
    setup.canManage = true;
    setup.searchText = [](const Json& entry) { return json::text(entry, "name"); };
    setup.row = [](const Json& entry, QWidget* parent) -> QWidget* { return new QLabel(json::text(entry, "name"), parent); };
    setup.reorder = [&handed](QList<Json> entries) { handed.append(entries); };
    auto* list = new SafetyEditableList(settingsEntries(kFiveTypes), setup);
    stack.setRoot(list);
    kit::settle();
    // With five entries there is no search field and no filter; the sixth, added just below,
    // brings them up.
    EXPECT_FALSE(list->searchField()->isVisible());
    EXPECT_FALSE(kit::byKey(list, "safety-filter-all", true));
    list->setEntries(settingsEntries(kFiveTypes) << settingsJson(R"({"id":"6","name":"Projection"})"));
    kit::settle();
    ASSERT_TRUE(list->searchField()->isVisible());
    EXPECT_TRUE(kit::byKey(list, "safety-filter-inactive", true));
    EXPECT_TRUE(kit::byKey(list, "safety-drag-1", true));

    // Matching ignores case, also for accented letters, and trims the search text, but it keeps
    // accents apart: "ÉCHAF" finds entry 4 while "Echafaudage" finds nothing. Blank text brings
    // back all six.
    const QList<QPair<const char*, QStringList>> searches{
        {"BRÛ", {"3"}}, {"  chute ", {"1"}}, {"Echafaudage", {}}, {"ÉCHAF", {"4"}}, {"", {"1", "2", "3", "4", "5", "6"}}};
    for (const auto& [search, ids] : searches) {
        kit::typeText(list->searchField(), QString());
        list->searchField()->setText(QString::fromUtf8(search));
        kit::settle();
        EXPECT_EQ(settingsIds(list->visibleEntries()), ids) << search;
        // Handles only while nothing filters.
        EXPECT_EQ(kit::byKey(list, "safety-drag-1", true) != nullptr, QString::fromUtf8(search).trimmed().isEmpty()) << search;
    }
    list->searchField()->setText(QStringLiteral("zzz"));
    kit::settle();
    EXPECT_TRUE(kit::waitUntil([list] { return kit::byText(list, QStringLiteral("Aucun élément ne correspond.")); }));
    // Calls the drop directly, although no handle is shown. While a search narrows the list,
    // visible positions do not stand for positions in the full list, so the drop must be ignored
    // even when the call comes through.
    list->_drop(0, 2);
    EXPECT_TRUE(handed.isEmpty());
    list->searchField()->clear();
    kit::click(kit::byKey(list, "safety-filter-inactive", true));
    EXPECT_EQ(settingsIds(list->visibleEntries()), QStringList({"2"}));
    // The inactive filter alone, with an empty search, is enough to take the handles away.
    EXPECT_FALSE(kit::byKey(list, "safety-drag-2", true));
    kit::click(kit::byKey(list, "safety-filter-active", true));
    // Entries 1, 3, 4 and 5 and the added 6 have no "active" key and pass as active; only entry 2
    // says false.
    EXPECT_EQ(settingsIds(list->visibleEntries()), QStringList({"1", "3", "4", "5", "6"}));
    kit::click(kit::byKey(list, "safety-filter-all", true));
    kit::settle();

    // Three entries: the first dropped on the last row goes last, by the handle itself.
    list->setEntries(settingsEntries(R"([{"id":"1","name":"a"},{"id":"2","name":"b"},{"id":"3","name":"c"}])"));
    kit::deliverPosted();
    kit::settle();
    // The handle and the row are looked up after the posted events have run, because setEntries()
    // has just replaced the rows.
    QWidget* handle = kit::byKey(list, "safety-drag-1", true);
    QWidget* last = kit::byKey(list, "safety-row-3", true);
    ASSERT_TRUE(handle && last);
    // A mouse event takes its position relative to the widget that receives it, here the handle,
    // so the centre of the last row is mapped to the screen and back into the handle's
    // coordinates.
    const QPoint target = handle->mapFromGlobal(last->mapToGlobal(last->rect().center()));
    // The press and the release go to the same handle with no move event in between, so the drop
    // target must follow from the release position alone.
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
    ASSERT_EQ(handed.size(), 1);
    // Index 0 moved to index 2 turns 1, 2, 3 into 2, 3, 1: the dropped entry takes the place of
    // the last row and the others move up.
    EXPECT_EQ(settingsIds(handed[0]), QStringList({"2", "3", "1"}));
    // The list takes over the new order itself, without waiting for whoever received the reorder
    // call.
    EXPECT_EQ(settingsIds(list->entries()), QStringList({"2", "3", "1"}));
    kit::dropDeleted();
    EXPECT_EQ(settingsIds(list->visibleEntries()), QStringList({"2", "3", "1"}));
    // A drop in place runs nothing.
    list->_drop(1, 1);
    // Still the one order from the mouse drag, so a drop on its own row causes no needless write.
    EXPECT_EQ(handed.size(), 1);
    // An empty list has its own message, different from the one shown when a search matches
    // nothing.
    list->setEntries({});
    EXPECT_TRUE(kit::waitUntil([list] { return kit::byText(list, QStringLiteral("Aucun élément pour l’instant.")); }));
}

TEST_F(SafetySettingsTest, ReferenceWritesSendTheirBodiesAndAFailedSaveKeepsTheTypedValues)
{
    const QByteArray group = R"({"key":"building_types","label":"Types de bâtiment","singular":"type de bâtiment",
        "help":"Proposés dans l’analyse.","field":"Type","placeholder":"Ex. Maison",
        "items":[{"id":"7","label":"Maison","label_nl":"Huis","active":true},{"id":"8","label":"Immeuble","active":false}]})";
    // The page has to find its own group in the full settings: another key stands before it, and a
    // second group with the same key stands after it. Taking the first match gives three entries;
    // taking the last would give none.
    const QByteArray refreshed = R"({"data":{"references":[{"key":"other","items":[]},
        {"key":"building_types","items":[{"id":"7","label":"Maison","label_nl":"Huis"},{"id":"8","label":"Immeuble"},{"id":"9","label":"Hangar"}]},
        {"key":"building_types","items":[]}]}})";
    backend.on("GET", "/g/safety/settings", 200, refreshed);
    // The answers are used in order: the first save is refused and the second is accepted. A save
    // stopped by the dialog's own check must not use one up.
    backend.onSequence("POST", "/g/safety/references",
                       {FakeResponse::json(422, R"({"message":"Libellé déjà utilisé."})"), FakeResponse::json(201, R"({"data":{}})")});
    backend.on("PUT", "/g/safety/references/8", 200, R"({"data":{}})");
    // The page starts from the group passed in, so Huis and the inactive mark are visible before
    // any read. The last argument is the right to make changes.
    auto* page = push(new SafetyReferencesPage(service(), json::parse(group), true));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("Proposés dans l’analyse.")));
    EXPECT_TRUE(kit::byText(page, QStringLiteral("NL : Huis")));
    EXPECT_TRUE(kit::byKey(page, "safety-inactive", true));

    kit::click(kit::byKey(page, "safety-add", true));
    QLineEdit* label = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (label = kit::byKey<QLineEdit>(page->window(), "safety-label", true)); }));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Ajouter type de bâtiment")));
    EXPECT_FALSE(kit::byKey(page->window(), "safety-active", true));
    EXPECT_FALSE(kit::byKey(page->window(), "safety-delete", true));
    EXPECT_EQ(label->maxLength(), 500);
    // An empty label is stopped in the dialog. The count of two POST requests further down
    // confirms that this press sent nothing.
    kit::click(kit::byKey(page->window(), "safety-save", true));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Obligatoire")));
    label->setText(QStringLiteral("  Hangar "));
    // The translation fields stay folded away for an entry that has none, so they must be opened
    // before the English one can be filled.
    kit::click(kit::byKey(page->window(), "safety-translations", true));
    kit::byKey<QLineEdit>(page->window(), "safety-label-en", true)->setText(QStringLiteral(" Shed "));
    // Refused: the dialog stays with what was typed.
    kit::click(kit::byKey(page->window(), "safety-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("Libellé déjà utilisé."); }));
    ASSERT_TRUE(kit::waitUntil([&] { return label->isEnabled(); }));
    // The field keeps its blanks: trimming applies to the request body and not to what the user
    // sees.
    EXPECT_EQ(label->text(), QStringLiteral("  Hangar "));
    EXPECT_EQ(kit::byKey<QLineEdit>(page->window(), "safety-label-en", true)->text(), QStringLiteral(" Shed "));
    kit::click(kit::byKey(page->window(), "safety-save", true));
    // The third entry exists only in the settings answer, so its arrival shows that the page read
    // the settings again after the save.
    ASSERT_TRUE(kit::waitUntil([&] { return settingsIds(page->entries()).size() == 3; }));
    EXPECT_EQ(snackText(page), QStringLiteral("Élément ajouté."));
    const QList<RecordedRequest> posts = sent("POST", "/g/safety/references");
    ASSERT_EQ(posts.size(), 2);
    // Bytes are compared, so the order of the keys counts too. Texts are trimmed, unfilled
    // translations are sent as empty strings instead of being left out, and a new entry is sent as
    // active.
    EXPECT_EQ(posts[1].body,
              QByteArray(R"({"kind":"building_types","label":"Hangar","label_nl":"","label_en":"Shed","label_es":"","active":true})"));
    EXPECT_EQ(settingsIds(page->entries()), QStringList({"7", "8", "9"}));

    // An edit: no kind; the switch is sent; translations open when one holds text.
    kit::click(kit::waitForControl(page, "safety-item-8"));
    ASSERT_TRUE(kit::waitUntil([&] { return (label = kit::byKey<QLineEdit>(page->window(), "safety-label", true)); }));
    EXPECT_FALSE(kit::byKey(page->window(), "safety-label-nl", true));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Modifier")));
    auto* active = kit::byKey<QWidget>(page->window(), "safety-active", true);
    ASSERT_TRUE(active);
    // Entry 8 was inactive in the original group, but the refreshed answer has no "active" for it,
    // so it now counts as active. One click therefore turns it off, and the body below sends
    // false.
    kit::click(active->findChild<QAbstractButton*>(QStringLiteral("settings-switch")));
    kit::click(kit::byKey(page->window(), "safety-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(page, "safety-entry-dialog"); }));
    ASSERT_EQ(sent("PUT", "/g/safety/references/8").size(), 1);
    EXPECT_EQ(sent("PUT", "/g/safety/references/8")[0].body,
              QByteArray(R"({"label":"Immeuble","label_nl":"","label_en":"","label_es":"","active":false})"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("Élément enregistré."); }));

    // "Supprimer" asks first; "no" keeps the dialog and its edits.
    kit::click(kit::waitForControl(page, "safety-item-7"));
    ASSERT_TRUE(kit::waitUntil([&] { return (label = kit::byKey<QLineEdit>(page->window(), "safety-label", true)); }));
    // Entry 7 has a Dutch label, so its translations are unfolded from the start, unlike those of
    // entry 8.
    EXPECT_TRUE(kit::byKey(page->window(), "safety-label-nl", true));
    label->setText(QStringLiteral("Maison mitoyenne"));
    kit::click(kit::byKey(page->window(), "safety-delete", true));
    ASSERT_TRUE(kit::waitForControl(page->window(), "confirm-cancel"));
    // The question names the stored label, Maison, and not the edited text, because the stored
    // entry is what would be deleted.
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("« Maison » sera supprimé définitivement.")));
    kit::click(kit::byKey(page->window(), "confirm-cancel", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(page->window(), "confirm-cancel", true); }));
    EXPECT_TRUE(openDialog(page, "safety-entry-dialog"));
    EXPECT_EQ(label->text(), QStringLiteral("Maison mitoyenne"));
    kit::click(kit::byKey(page->window(), "safety-cancel", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(page, "safety-entry-dialog"); }));
    EXPECT_TRUE(sent("DELETE", "/g/safety/references/7").isEmpty());

    // "Yes": the entry is deleted, then the list follows the server.
    backend.on("DELETE", "/g/safety/references/7", 200, R"({"data":{}})");
    kit::click(kit::waitForControl(page, "safety-item-7"));
    // No label is edited this time. Each waitForControl() lets the next layer appear first: the
    // entry, then its dialog, then the confirmation above it.
    kit::click(kit::waitForControl(page->window(), "safety-delete"));
    kit::click(kit::waitForControl(page->window(), "safety-delete-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("« Maison » supprimé."); }));
    ASSERT_EQ(sent("DELETE", "/g/safety/references/7").size(), 1);
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(page, "safety-entry-dialog"); }));
}

TEST_F(SafetySettingsTest, AFailedReorderComesBackToTheServersOrder)
{
    // The server keeps answering 1, 2, 3, so the order the test drops and the order it must return
    // to are different.
    backend.on("GET", "/g/safety/settings", 200,
               R"({"data":{"references":[{"key":"ppe","items":[{"id":"1","label":"a"},{"id":"2","label":"b"},{"id":"3","label":"c"}]}]}})");
    backend.on("POST", "/g/safety/references/order", 500, R"({"message":"Ordre refusé."})");
    auto* page = push(new SafetyReferencesPage(
        service(), settingsJson(R"({"key":"ppe","label":"EPI","items":[{"id":"1","label":"a"},{"id":"2","label":"b"},{"id":"3","label":"c"}]})"),
        true));
    page->list()->_drop(0, 2);
    // The new order shows at once.
    EXPECT_EQ(settingsIds(page->list()->entries()), QStringList({"2", "3", "1"}));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("Ordre refusé."); }));
    // The list first shows the dropped order and takes it back only after the refusal, hence the
    // wait. Someone changing this must keep both steps: the instant move and the return.
    ASSERT_TRUE(kit::waitUntil([&] { return settingsIds(page->list()->entries()) == QStringList({"1", "2", "3"}); }));
    const QList<RecordedRequest> orders = sent("POST", "/g/safety/references/order");
    ASSERT_EQ(orders.size(), 1);
    // The body lists all ids of the group in their new order, together with the kind, rather than
    // just the moved entry and its position.
    EXPECT_EQ(orders[0].body, QByteArray(R"({"kind":"ppe","ids":["2","3","1"]})"));

    // The pull (F5) reads the settings again; its failure shows nothing.
    backend.on("GET", "/g/safety/settings", 500, R"({"message":"Serveur indisponible."})");
    // The number of reads so far depends on what the failed reorder did, so the pull is measured
    // against this starting count.
    const qsizetype reads = sent("GET", "/g/safety/settings").size();
    kit::await(page->list()->_pullRefresh());
    EXPECT_EQ(sent("GET", "/g/safety/settings").size(), reads + 1);
    // A failed read leaves the entries as they were instead of emptying the list.
    EXPECT_EQ(settingsIds(page->list()->entries()), QStringList({"1", "2", "3"}));
    // The earlier message is still the one on display, which shows that the failed pull put up no
    // message of its own.
    EXPECT_EQ(snackText(page), QStringLiteral("Ordre refusé."));
}

TEST_F(SafetySettingsTest, IncidentTypesCountsDeletesAndSearch)
{
    // The first answer serves the reload after the addition and the second the refresh at the end.
    // This works only because the page opens from the types passed in, without a read that would
    // use up the first answer.
    backend.onSequence("GET", "/g/safety/settings", {FakeResponse::json(200, R"({"data":{"incident_types":[{"id":"1","name":"Chute"}]}})"),
                                                     FakeResponse::json(200, R"({"data":{}})")});
    backend.on("POST", "/g/safety/incident-types", 201, R"({"data":{}})");
    backend.on("POST", "/g/safety/incident-types/order", 200, R"({"data":{}})");
    // A sixth type is added so that the list shows its search field, which the searches below
    // need.
    QList<Json> types = settingsEntries(kFiveTypes);
    types << settingsJson(R"({"id":"6","name":"Projection"})");
    auto* page = push(new SafetyIncidentTypesPage(service(), types, true));
    // Gives the count line of one type's card, or an empty text when the card or the line is
    // missing, so a missing card fails the comparison.
    auto lineOf = [page](const char* id) {
        QWidget* card = kit::byKey(page, QStringLiteral("safety-type-") + QString::fromLatin1(id), true);
        auto* line = card ? kit::byKey<QLabel>(card, "safety-entry-line") : nullptr;
        return line ? line->text() : QString();
    };
    EXPECT_EQ(lineOf("1"), QStringLiteral("Aucun incident"));
    EXPECT_EQ(lineOf("2"), QStringLiteral("1 incident"));
    EXPECT_EQ(lineOf("3"), QStringLiteral("3 incidents"));
    EXPECT_EQ(lineOf("4"), QStringLiteral("2 incidents"));
    // Spanish is not searched; Dutch and English are.
    page->list()->searchField()->setText(QStringLiteral("quemadura"));
    EXPECT_TRUE(page->list()->visibleEntries().isEmpty());
    page->list()->searchField()->setText(QStringLiteral("BURN"));
    EXPECT_EQ(settingsIds(page->list()->visibleEntries()), QStringList({"3"}));
    page->list()->searchField()->setText(QStringLiteral("snijwonde"));
    EXPECT_EQ(settingsIds(page->list()->visibleEntries()), QStringList({"2"}));
    // The search has to be cleared and the cards redrawn before type 3 can be clicked, since the
    // last search left only type 2.
    page->list()->searchField()->clear();
    kit::settle();

    // Used: no "Supprimer", the note instead.
    kit::click(kit::waitForControl(page, "safety-type-3"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), "safety-type-name", true); }));
    // Type 3 has three incidents and may only be switched off. Type 1, opened next, has none and
    // does offer deletion.
    EXPECT_FALSE(kit::byKey(page->window(), "safety-delete", true));
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Utilisé par des incidents : désactivez-le plutôt que de le supprimer.")));
    EXPECT_EQ(kit::byKey<QLineEdit>(page->window(), "safety-type-name", true)->maxLength(), 100);
    kit::click(kit::byKey(page->window(), "safety-cancel", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(page, "safety-entry-dialog"); }));
    kit::click(kit::waitForControl(page, "safety-type-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page->window(), "safety-delete", true); }));
    EXPECT_FALSE(kit::byText(page->window(), QStringLiteral("Utilisé par des incidents : désactivez-le plutôt que de le supprimer.")));
    kit::click(kit::byKey(page->window(), "safety-cancel", true));
    ASSERT_TRUE(kit::waitUntil([&] { return !openDialog(page, "safety-entry-dialog"); }));

    // A new type: no switch, "active" true, no kind.
    kit::click(kit::byKey(page, "safety-add", true));
    QLineEdit* name = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (name = kit::byKey<QLineEdit>(page->window(), "safety-type-name", true)); }));
    EXPECT_FALSE(kit::byKey(page->window(), "safety-type-active", true));
    EXPECT_FALSE(kit::byKey(page->window(), "safety-delete", true));
    // The text has 102 characters, and QLineEdit cuts text set from code to its maximum length
    // too, so "yz" is lost and 100 characters remain.
    name->setText(QString(100, QLatin1Char('x')) + QStringLiteral("yz"));
    EXPECT_EQ(name->text().size(), 100);
    kit::click(kit::byKey(page->window(), "safety-type-save", true));
    // The list goes from six types to the single one in the first settings answer: the reload
    // replaces the entries and does not merge the new one into the old list.
    ASSERT_TRUE(kit::waitUntil([&] { return settingsIds(page->entries()) == QStringList({"1"}); }));
    ASSERT_EQ(sent("POST", "/g/safety/incident-types").size(), 1);
    // The 100 kept characters are sent under "name", and, as for references, empty translations
    // are included.
    EXPECT_EQ(sent("POST", "/g/safety/incident-types")[0].body,
              QByteArray(R"({"name":")") + QByteArray(100, 'x') + R"(","label_nl":"","label_en":"","label_es":"","active":true})");
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("Type ajouté."); }));

    // A refresh without "incident_types" empties the list.
    kit::await(page->_refresh());
    EXPECT_TRUE(page->entries().isEmpty());
    EXPECT_TRUE(kit::waitUntil([page] { return kit::byText(page, QStringLiteral("Aucun élément pour l’instant.")); }));
    // Someone with the right to make changes gets an add button inside the empty list as well.
    EXPECT_TRUE(kit::byKey(page, "safety-list-add", true));
}

TEST_F(SafetySettingsTest, WithoutTheRightNothingCanBeChanged)
{
    // The last argument withholds the right. The same calls that work in the other tests must now
    // have no effect.
    auto* references = push(new SafetyReferencesPage(
        service(), settingsJson(R"({"key":"ppe","label":"EPI","items":[{"id":"1","label":"a"},{"id":"2","label":"b"}]})"), false));
    EXPECT_FALSE(kit::byKey(references, "safety-add", true));
    EXPECT_FALSE(kit::byKey(references, "safety-drag-1", true));
    kit::click(kit::byKey(references, "safety-item-1", true));
    // Leaves time for a dialog to open, so that its absence in the next check means something.
    kit::settle();
    EXPECT_FALSE(openDialog(references, "safety-entry-dialog"));
    // The missing handle is not the only barrier: a direct drop changes nothing either, and the
    // last check of this test finds no order request.
    references->list()->_drop(0, 1);
    EXPECT_EQ(settingsIds(references->list()->entries()), QStringList({"1", "2"}));
    stack.pop();
    auto* types = push(new SafetyIncidentTypesPage(service(), {}, false));
    EXPECT_TRUE(kit::waitUntil([types] { return kit::byText(types, QStringLiteral("Aucun élément pour l’instant.")); }));
    EXPECT_FALSE(kit::byKey(types, "safety-list-add", true));
    EXPECT_FALSE(kit::byKey(types, "safety-add", true));
    stack.pop();
    auto* contacts = push(new SafetyContactsPage(service(), settingsJson(R"({"incident_email":"a@b.example"})"), false));
    // Goes through the page's own list of keys, so a field added there later is covered without
    // changing this test.
    for (const char* key : SafetyContactsPage::keys())
        EXPECT_FALSE(contacts->field(QString::fromLatin1(key))->isEnabled()) << key;
    // The fields are disabled but still filled, so the contacts can be read without the right to
    // change them.
    EXPECT_EQ(contacts->text(QStringLiteral("incident_email")), QStringLiteral("a@b.example"));
    EXPECT_FALSE(kit::byKey(contacts, "safety-contacts-save", true));
    EXPECT_FALSE(kit::byKey(contacts, "safety-contacts-test", true));
    EXPECT_TRUE(sent("POST", "/g/safety/references/order").isEmpty());
}

TEST_F(SafetySettingsTest, ContactsSaveNineTrimmedTextsAndTestTheTypedAddress)
{
    backend.on("PUT", "/g/safety/settings", 200, R"({"data":{}})");
    backend.on("POST", "/g/safety/settings/test-email", 200, R"({"message":"ok"})");
    auto* contacts = push(new SafetyContactsPage(service(), settingsJson(R"({"incident_email":"old@dupont.example"})"), true));
    // The address as typed now, unsaved.
    auto* address = qobject_cast<QLineEdit*>(contacts->field(QStringLiteral("incident_email")));
    ASSERT_TRUE(address);
    // Selecting the old address first makes the typed text replace it instead of being added to
    // it.
    address->selectAll();
    kit::typeText(address, QStringLiteral("  new@dupont.example "));
    kit::click(kit::byKey(contacts, "safety-contacts-test", true));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(contacts) == QStringLiteral("E-mail de test envoyé à new@dupont.example."); }));
    ASSERT_EQ(sent("POST", "/g/safety/settings/test-email").size(), 1);
    // The address comes from the field and not from the record, trimmed of its blanks, so a new
    // address can be tried before it is saved.
    EXPECT_EQ(sent("POST", "/g/safety/settings/test-email")[0].body, QByteArray(R"({"email":"new@dupont.example"})"));
    address->setText(QStringLiteral("   "));
    kit::click(kit::byKey(contacts, "safety-contacts-test", true));
    EXPECT_TRUE(kit::waitUntil([&] { return snackText(contacts) == QStringLiteral("Indiquez d’abord l’adresse qui reçoit les alertes."); }));
    // A blank address is stopped on the page: the count stays at the one earlier test message.
    EXPECT_EQ(sent("POST", "/g/safety/settings/test-email").size(), 1);
    // Sending a test message must not save the settings along the way.
    EXPECT_TRUE(sent("PUT", "/g/safety/settings").isEmpty());
    // Typed and unsaved: leaving asks first.
    EXPECT_TRUE(contacts->_isEdited());
    // maybePop() returns false because the page holds unsaved text and asks first. Only the
    // accepted question brings the stack back to its root.
    EXPECT_FALSE(stack.maybePop());
    kit::click(kit::waitForControl(&stack, "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));

    // An empty record: nine empty texts, then the page closes with a result.
    auto* empty = push(new SafetyContactsPage(service(), Json::object(), true));
    // Blanks alone are typed, so the body shows that the multi-line field is trimmed in the same
    // way as the single-line ones.
    qobject_cast<QPlainTextEdit*>(empty->field(QStringLiteral("contact_text")))->setPlainText(QStringLiteral("  "));
    kit::click(kit::byKey(empty, "safety-contacts-save", true));
    ASSERT_TRUE(kit::waitUntil([&] { return sent("PUT", "/g/safety/settings").size() == 1; }));
    // Every text is sent, empty ones included and in a fixed order, so clearing a field reaches
    // the server as an empty string and not as a missing key.
    EXPECT_EQ(sent("PUT", "/g/safety/settings")[0].body,
              QByteArray(R"({"incident_email":"","contact_text":"","incident_procedure_title":"","incident_procedure_text":"",)"
                         R"("mail_incident_subject":"","mail_risk_subject":"","mail_alert_heading":"","mail_alert_introduction":"",)"
                         R"("mail_alert_footer":""})"));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 1; }));
    EXPECT_EQ(snackText(stack.top()), QStringLiteral("Contacts et alertes enregistrés."));
    // The page was edited, yet a successful save closes it without the question about unsaved
    // text.
    EXPECT_FALSE(kit::byKey(&stack, "confirm-accept", true));
}

TEST_F(SafetySettingsTest, AFailedLoadShowsTheMessageAndRetries)
{
    // The retry gets the second answer. Its 14 differs from the default of 30, so the tile at the
    // end proves that the value was really loaded.
    backend.onSequence("GET", "/g/safety/settings",
                       {FakeResponse::json(500, R"({"message":"Paramètres indisponibles."})"),
                        FakeResponse::json(200, R"({"data":{"lmra_validity_days":14},"meta":{"can_manage":true}})")});
    auto* panel = new SafetySettingsPanel(service());
    stack.setRoot(panel);
    ASSERT_TRUE(kit::waitUntil([panel] { return panel->pane()->error().has_value(); }));
    // The user sees the server's own message, taken from the body of the failed answer.
    EXPECT_EQ(*panel->pane()->error(), QStringLiteral("Paramètres indisponibles."));
    kit::click(kit::byText(panel, QStringLiteral("Réessayer")));
    ASSERT_TRUE(kit::waitUntil([panel] { return panel->pane()->content() && !panel->pane()->isLoading(); }));
    EXPECT_EQ(tileText(panel, "safety-lmra-validity", "safety-tile-value"), QStringLiteral("14 jours"));
}

// An entry's write held at the backend, for an addition and for a delete
// confirmed on top of the dialog: Escape, the barrier and the close tile do
// nothing meanwhile; a refusal keeps the dialog as typed and usable, and the
// next press sends again and closes it.
// A new entry whose answer never came may be recorded: the dialog says so
// and its save is spent, so that a second press makes no second entry.
TEST_F(SafetySettingsTest, ANewEntryWithoutAnswerIsNotSentASecondTime)
{
    // Shortens the wait for an answer to two seconds for this test only. The limit has to run out
    // while the backend still holds the request.
    ScopedTunable quick{AuthenticatedHttpClient::kResponseHeadLimit, 2000ms};
    const QByteArray group = R"({"key":"building_types","label":"Types de bâtiment","singular":"type de bâtiment","items":[]})";
    backend.on("GET", "/g/safety/settings", 200, R"({"data":{"references":[]}})");
    HeldAnswers held;
    // The held answer is a success: the server may well have recorded the entry although the
    // client gave up waiting.
    backend.on("POST", "/g/safety/references", held.hold(FakeResponse::json(201, R"({"data":{}})")));
    auto* page = push(new SafetyReferencesPage(service(), json::parse(group), true));
    kit::click(kit::waitForControl(page, "safety-add"));
    QLineEdit* label = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (label = kit::byKey<QLineEdit>(page->window(), "safety-label", true)); }));
    label->setText(QStringLiteral("Hangar"));
    kit::click(kit::byKey(page->window(), "safety-save", true));
    // The request must have reached the backend before the time runs out; otherwise the test would
    // cover a request that was never delivered.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // No answer in time: the dialog is live again, its save spent.
    ASSERT_TRUE(kit::waitUntil([&] { return label->isEnabled(); }));
    kit::click(kit::byKey(page->window(), "safety-save", true));
    // Allows a second request to arrive if the press had sent one, so the count of one below is a
    // real result.
    kit::settle(5);
    held.release();
    EXPECT_EQ(sent("POST", "/g/safety/references").size(), 1);
    EXPECT_EQ(label->text(), QStringLiteral("Hangar"));
    // The page is removed and deleted while the held answer and the shortened limit are still in
    // scope.
    stack.pop();
    kit::dropDeleted();
}

TEST_F(SafetySettingsTest, AnEntryDialogStaysOpenWhileItsWriteIsHeld)
{
    const QByteArray group = R"({"key":"building_types","label":"Types de bâtiment","singular":"type de bâtiment",
        "items":[{"id":"7","label":"Maison","active":true}]})";
    backend.on("GET", "/g/safety/settings", 200, R"({"data":{"references":[]}})");
    // One row for each kind of write. A null "confirm" means that the first press already sends
    // the request, while the deletion needs a second press in the confirmation.
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* open;
        const char* press;
        const char* confirm;
    };
    for (const Case& c : {Case{"add", "POST", "/g/safety/references", "safety-add", "safety-save", nullptr},
                          Case{"delete", "DELETE", "/g/safety/references/7", "safety-item-7", "safety-delete", "safety-delete-confirm"}}) {
        // Adds the name of the case to each failure message, as both cases run through the same
        // lines.
        SCOPED_TRACE(c.name);
        HeldAnswers held;
        backend.on(c.method, c.path, held.hold(FakeResponse::json(422, R"({"message":"Refusé par le serveur."})")));
        auto* page = push(new SafetyReferencesPage(service(), json::parse(group), true));
        kit::click(kit::waitForControl(page, c.open));
        QLineEdit* label = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (label = kit::byKey<QLineEdit>(page->window(), "safety-label", true)); }));
        // QPointer turns null when its widget is deleted, so a dialog that closed unexpectedly
        // fails a check instead of leaving a dangling pointer.
        QPointer<QWidget> dialog = openDialog(page, "safety-entry-dialog");
        QPointer<FocusRoute> route = FocusRoute::of(dialog);
        ASSERT_TRUE(route);
        label->setText(QStringLiteral("Hangar"));
        kit::click(kit::byKey(page->window(), c.press, true));
        if (c.confirm)
            kit::click(kit::waitForControl(page->window(), c.confirm));
        // The attempts to close only mean something once the write is on its way, so the test
        // waits until the backend holds it.
        ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
        EXPECT_FALSE(label->isEnabled());
        QTest::keyClick(route, Qt::Key_Escape);
        // A point near the corner of the route lies outside the dialog and so hits the barrier
        // around it.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        for (FocusCloseButton* tile : route->findChildren<FocusCloseButton*>())
            kit::click(tile);
        // Runs the deferred deletions, so a route that had closed would be gone by the next check.
        kit::dropDeleted();
        ASSERT_TRUE(route && route->isVisible() && !route->isClosed());

        held.release();
        ASSERT_TRUE(kit::waitUntil([&] { return snackText(page) == QStringLiteral("Refusé par le serveur."); }));
        ASSERT_TRUE(kit::waitUntil([&] { return dialog && label->isEnabled(); }));
        // The hold on the dialog has to end together with the write. If it stayed on, the user
        // could no longer leave after a refusal.
        EXPECT_TRUE(route && !route->isClosed() && !route->isHeldOpen());
        EXPECT_EQ(label->text(), QStringLiteral("Hangar"));

        backend.on(c.method, c.path, 200, R"({"data":{}})");
        kit::click(kit::byKey(page->window(), c.press, true));
        if (c.confirm)
            kit::click(kit::waitForControl(page->window(), c.confirm));
        // Either state counts as closed, since the route may already have been deleted when the
        // condition is tested.
        ASSERT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
        // The refused request and the repeated one. The two cases differ in method and path, so
        // their counts do not mix.
        EXPECT_EQ(sent(c.method, c.path).size(), 2);
        stack.pop();
        kit::dropDeleted();
    }
}
