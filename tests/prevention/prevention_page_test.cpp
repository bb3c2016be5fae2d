/*
 * Exercises the prevention module's page against a fake HTTP backend: tabs, lists, search,
 * filters, refreshes and the pages opened from it. The fixture points the configuration at the
 * backend and stubs the routes before a page is built; tests then act on the widgets and read the
 * recorded query strings to learn what was asked. A generation counter on the page shows whether a
 * refresh took place, and it also ends the object names of rebuilt contents. Separate tests cover
 * the text and badge helpers, the page's registration and a naming rule over the module's sources.
 */
#include "prevention/prevention_page.h"

#include "core/config/app_config.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "prevention/prevention_pages.h"
#include "prevention/safety_settings_pages.h"
#include "prevention/safety_widgets.h"
#include "support/fake_backend.h"
#include "support/source_dir.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

Json pageJson(const char* text) { return json::parse(QByteArray(text)); }

// The first record is complete; the second has a null building type and no lmras_count, so that
// its row shows the fallback texts.
const QByteArray kAnalyses = R"({"data":[
  {"id":11,"client_name":"Résidence Les Tilleuls","reference":"AN-2025-011","date":"2025-03-04","building_type":"Immeuble","lmras_count":2,"valid":true},
  {"id":12,"client_name":"Garage Martin","reference":"AN-2025-012","date":"2025-02-01","building_type":null,"valid":false}],
  "meta":{"last_page":1,"total":2}})";

class PreventionPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a page is built: the base URL carries the fake backend's own address,
        // and its /g/ prefix is the one the routes below are declared with.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/safety/analyses", 200, kAnalyses);
        backend.on("GET", "/g/safety/lmra", 200, R"({"data":[],"meta":{"total":0}})");
        backend.on("GET", "/g/safety/incidents", 200, R"({"data":[],"meta":{"total":0}})");
        backend.on("GET", "/g/safety/settings", 200, R"({"data":{},"meta":{"can_manage":false}})");
    }
    void TearDown() override
    {
        page.reset();
        // Detail pages opened from a row are windows of their own, so they can still be there
        // after the page is gone. A leftover would be picked up by a later test that looks for a
        // placeholder among the top-level windows.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<ModulePlaceholderPage*>(window))
                window->deleteLater();
        kit::dropDeleted();
        // The registry is shared by all tests in the process: the fake flow one test registers
        // would otherwise answer in the next.
        PageRegistry::unregisterPage(QStringLiteral("SafetyAnalysisFlowPage"));
        AppConfig::unload();
    }
    void open(int tab)
    {
        page = std::make_unique<PreventionPage>(tab);
        page->resize(1100, 800);
        page->show();
    }
    // Null for a tab whose content has not been built yet, and for content that holds no filtered
    // list.
    PreventionFilteredList* list(int tab) const
    {
        return page->content(tab) ? page->content(tab)->findChild<PreventionFilteredList*>() : nullptr;
    }
    // Page 1 or more means a first answer has come in; isLoading() alone could not tell a finished
    // list from one that has not begun.
    bool loaded(int tab) const
    {
        PreventionFilteredList* shown = list(tab);
        return shown && shown->list() && shown->list()->page() >= 1 && !shown->list()->isLoading();
    }
    // Query strings in the order they were recorded, for this path only. Tests compare their
    // number to tell a new request from the result already on screen.
    QStringList queries(const QString& path) const
    {
        QStringList sent;
        for (const RecordedRequest& request : backend.requests())
            if (request.path == path)
                sent << request.query;
        return sent;
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    // Declared last, so it is destroyed before the backend, session and plug-ins even where
    // TearDown has not reset it.
    std::unique_ptr<PreventionPage> page;
};

// A flow page standing in for the real one: closes with what the test says.
QWidget* preventionFakeFlow(const PageArgs&, const PageContext& context)
{
    auto* flow = new QWidget(context.parent);
    flow->setObjectName(QStringLiteral("fake-flow"));
    return flow;
}

// Visible windows only: one that is closed but not yet deleted no longer counts, which lets a test
// wait for the closing.
QWidget* openWindowNamed(const QString& key)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == key)
            return window;
    return nullptr;
}

} // namespace

TEST(PreventionRows, TextsAndBadgesOfTheRecords)
{
    // French keeps the singular for zero as well as for one; the plural starts at two.
    EXPECT_EQ(PreventionPage::_plural(0, "analyse", "analyses"), "0 analyse");
    EXPECT_EQ(PreventionPage::_plural(1, "analyse", "analyses"), "1 analyse");
    EXPECT_EQ(PreventionPage::_plural(2, "analyse", "analyses"), "2 analyses");

    // Covers the fallbacks: a null building type reads "À compléter", a missing lmras_count reads
    // 0, and a null date leaves its place empty between the separators.
    const QList<QPair<const char*, const char*>> analyses{
        {R"({"reference":"AN-1","date":"2025-03-04","building_type":"Maison","lmras_count":1})", "AN-1 · 04/03/2025 · Maison · 1 LMRA"},
        {R"({"reference":"AN-2","date":"2025-03-04T23:30:00Z","building_type":null,"lmras_count":3})",
         "AN-2 · 04/03/2025 · À compléter · 3 LMRA"},
        {R"({"reference":"AN-3","date":null})", "AN-3 ·  · À compléter · 0 LMRA"},
    };
    // Pins the zone for the timestamp of AN-2: 23:30 UTC on 4 March is already 00:30 on 5 March in
    // Brussels, so the expected 04/03/2025 would depend on the machine.
    const TimeZoneScope zone("UTC");
    for (const auto& [record, line] : analyses)
        EXPECT_EQ(prevention::analysisLine(pageJson(record)), QString::fromUtf8(line));

    // A risk count of zero and a missing one both leave out the warning suffix, while a missing
    // author keeps its separator at the end of the line.
    const QList<QPair<const char*, const char*>> lmras{
        {R"({"reference":"LM-1","date":"2025-05-02","created_by":"Léa","field_risks_count":0})", "LM-1 · 02/05/2025 · Léa"},
        {R"({"reference":"LM-2","date":"2025-05-02"})", "LM-2 · 02/05/2025 · "},
        {R"({"reference":"LM-3","date":"2025-05-02","created_by":"Tom","field_risks_count":3})", "LM-3 · 02/05/2025 · Tom · ⚠️ 3"},
    };
    for (const auto& [record, line] : lmras)
        EXPECT_EQ(prevention::lmraLine(pageJson(record)), QString::fromUtf8(line));

    EXPECT_EQ(prevention::incidentLine(pageJson(R"({"reference":"IN-4","occurred_at":"2025-06-10","type_labels":"Chute"})")),
              "IN-4 · 10/06/2025 · Chute");
    EXPECT_EQ(prevention::incidentLine(pageJson(R"({"reference":"IN-5","occurred_at":"2025-06-10"})")), "IN-5 · 10/06/2025 · ");

    using Badge = QPair<QString, QString>;
    EXPECT_EQ(prevention::validityBadge(pageJson(R"({"valid":true})")), Badge("Valide", "valid"));
    // Only the JSON boolean counts as valid: the text "true" and an absent field both give the
    // expired badge.
    EXPECT_EQ(prevention::validityBadge(pageJson(R"({"valid":"true"})")), Badge("Expirée", "expired"));
    EXPECT_EQ(prevention::validityBadge(pageJson(R"({})")), Badge("Expirée", "expired"));
    // The same undecided record has two tones: "neutral" for its badge and "pending" for its icon.
    const Json waiting = pageJson(R"({"responsible_decision":null,"decision_label":null})");
    EXPECT_EQ(prevention::decisionBadge(waiting), Badge("En attente", "neutral"));
    EXPECT_EQ(prevention::incidentIconTone(waiting), "pending");
    const Json stopped = pageJson(R"({"responsible_decision":"stopped","decision_label":"Arrêt du chantier"})");
    // The label comes from decision_label and the tone from the responsible_decision code.
    EXPECT_EQ(prevention::decisionBadge(stopped), Badge("Arrêt du chantier", "stopped"));
    EXPECT_EQ(prevention::incidentIconTone(stopped), "stopped");
}

TEST_F(PreventionPageTest, TheTabIsClampedAndEachTabShowsItsButtons)
{
    // There are six tabs, 0 to 5: 9 is brought back to 5, and -1 further down to 0.
    open(9);
    EXPECT_EQ(page->selectedTab(), 5);
    ASSERT_NE(page->content(5), nullptr);
    EXPECT_NE(page->content(5)->findChild<SafetySettingsPanel*>(QStringLiteral("safety-settings")), nullptr);
    // Only the first tab is built.
    for (int tab = 0; tab < 5; ++tab)
        EXPECT_EQ(page->content(tab), nullptr) << tab;
    page.reset();
    open(-1);
    EXPECT_EQ(page->selectedTab(), 0);

    const QStringList keys{"safety-analysis-new", "safety-lmra-new", "safety-incident-new"};
    // Entry n lists the buttons expected on tab n: all three on the first, one each on tabs 1 to
    // 3, none on the last two.
    const QList<QStringList> shown{keys, {"safety-analysis-new"}, {"safety-lmra-new"}, {"safety-incident-new"}, {}, {}};
    for (int tab = 0; tab < 6; ++tab) {
        SCOPED_TRACE(tab);
        page->_selectPage(tab);
        kit::settle();
        QStringList visible;
        for (const QString& key : keys)
            if (kit::byKey(page.get(), key, true))
                visible << key;
        EXPECT_EQ(visible, shown[tab]);
    }
    page->_selectPage(3);
    auto* incident = kit::byKey<QPushButton>(page.get(), "safety-incident-new", true);
    ASSERT_NE(incident, nullptr);
    EXPECT_EQ(incident->text(), "Incident");
    EXPECT_TRUE(incident->styleSheet().contains("#B91C1C"));
}

TEST_F(PreventionPageTest, ARefreshRebuildsTheListsButNotTheSettings)
{
    // Tabs 1, 2 and 5 are visited and tab 1 shown again, so the refresh meets a visible list, a
    // hidden list and the settings.
    open(1);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1); }));
    page->_selectPage(2);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(2); }));
    page->_selectPage(5);
    // A QPointer turns null when its widget is deleted, which lets the end of the test tell a kept
    // widget from a replaced one.
    QPointer<QWidget> settings = page->content(5);
    QPointer<QWidget> analyses = page->content(1);
    EXPECT_NE(page->content(1)->findChild<QWidget*>(QStringLiteral("safety-analyses-0")), nullptr);
    page->_selectPage(1);
    // Forgets the loads made so far; the queries checked below are then those of the refresh
    // alone.
    backend.clearRequests();

    page->_refresh();
    EXPECT_EQ(page->generation(), 1);
    EXPECT_EQ(page->content(5), settings.data());
    // A hidden list is dropped and not rebuilt until its tab is selected, which is why no lmra
    // request follows.
    EXPECT_EQ(page->content(2), nullptr);
    ASSERT_NE(page->content(1), nullptr);
    EXPECT_NE(page->content(1), analyses.data());
    EXPECT_NE(page->content(1)->findChild<QWidget*>(QStringLiteral("safety-analyses-1")), nullptr);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1); }));
    EXPECT_EQ(queries("/g/safety/analyses"), QStringList{"page=1"});
    EXPECT_TRUE(queries("/g/safety/lmra").isEmpty());
    // Replaced contents are deleted later, so pending deletions have to run before the two
    // pointers are read.
    kit::dropDeleted();
    EXPECT_TRUE(settings);
    EXPECT_FALSE(analyses);
}

TEST_F(PreventionPageTest, AFlowRefreshesOnlyWhenItClosesWithAResult)
{
    PageRegistry::registerPage(QStringLiteral("SafetyAnalysisFlowPage"), &preventionFakeFlow);
    open(0);
    // An invalid QVariant stands for a flow closed without a result and leaves the generation as
    // it was; "saved" raises it by one. Starting from 0, the loop ends at 1, hence
    // "safety-dashboard-1" below.
    for (const QVariant& result : {QVariant(), QVariant(QStringLiteral("saved"))}) {
        SCOPED_TRACE(result.toString().toStdString());
        const int before = page->generation();
        kit::click(kit::byKey(page.get(), "safety-analysis-new", true));
        QWidget* flow = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (flow = openWindowNamed("fake-flow")) != nullptr; }));
        closePageWithResult(flow, result);
        // That no refresh happens cannot be waited for as an event, so the event loop gets some
        // time before the generation is compared.
        kit::settle(5);
        ASSERT_TRUE(kit::waitUntil([&] { return !openWindowNamed("fake-flow"); }));
        kit::settle(5);
        EXPECT_EQ(page->generation(), before + (result.isValid() ? 1 : 0));
    }
    EXPECT_NE(page->content(0)->findChild<QWidget*>(QStringLiteral("safety-dashboard-1")), nullptr);
}

TEST_F(PreventionPageTest, SearchOnSubmitAndFilterChips)
{
    open(1);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1); }));
    EXPECT_NE(kit::byKey(page.get(), "safety-analysis-11", true), nullptr);
    EXPECT_NE(kit::byText(page.get(), "2 analyses"), nullptr);
    auto* row = kit::byKey(page.get(), "safety-analysis-12", true);
    ASSERT_NE(row, nullptr);
    // Record 12 traced through: the date is reformatted, the null building type becomes "À
    // compléter" and the missing count becomes 0.
    EXPECT_EQ(kit::byKey<QLabel>(row, "safety-row-line")->text(), "AN-2025-012 · 01/02/2025 · À compléter · 0 LMRA");
    EXPECT_EQ(kit::byKey<SafetyBadge>(row, "safety-row-badge")->label(), "Expirée");

    PreventionFilteredList* shown = list(1);
    auto* field = kit::byKey<QLineEdit>(page.get(), "safety-search", true);
    // Typing alone sends nothing: the next check still finds the single first request. Return
    // submits, and the spaces around the text are trimmed, giving q=Dupont.
    kit::typeText(field, QStringLiteral("  Dupont  "));
    kit::settle();
    EXPECT_EQ(queries("/g/safety/analyses"), QStringList{"page=1"});
    kit::click(field);
    QTest::keyClick(field, Qt::Key_Return);
    // The number of queries is part of the condition because loaded(1) may still be true from the
    // previous result.
    ASSERT_TRUE(kit::waitUntil([&] { return queries("/g/safety/analyses").size() == 2 && loaded(1); }));
    EXPECT_EQ(queries("/g/safety/analyses").last(), "page=1&q=Dupont");
    // The identity joins the search text and the filter with a bar; nothing after the bar means no
    // filter is chosen.
    EXPECT_EQ(shown->listIdentity(), "Dupont|");

    kit::click(kit::byKey(page.get(), "safety-filter-without_lmra", true));
    ASSERT_TRUE(kit::waitUntil([&] { return queries("/g/safety/analyses").size() == 3 && loaded(1); }));
    EXPECT_EQ(queries("/g/safety/analyses").last(), "page=1&q=Dupont&validity=without_lmra");
    // The chip already chosen changes nothing.
    kit::click(kit::byKey(page.get(), "safety-filter-without_lmra", true));
    kit::settle();
    // Clears the search text only: the next query loses q but keeps validity=without_lmra, until
    // the "all" chip removes that too.
    shown->_clear();
    ASSERT_TRUE(kit::waitUntil([&] { return queries("/g/safety/analyses").size() == 4 && loaded(1); }));
    EXPECT_EQ(queries("/g/safety/analyses").last(), "page=1&validity=without_lmra");
    EXPECT_EQ(field->text(), "");
    kit::click(kit::byKey(page.get(), "safety-filter-all", true));
    ASSERT_TRUE(kit::waitUntil([&] { return queries("/g/safety/analyses").size() == 5 && loaded(1); }));
    EXPECT_EQ(queries("/g/safety/analyses").last(), "page=1");
}

TEST_F(PreventionPageTest, IncidentsFilterByDecisionAndARowOpensItsDetail)
{
    // Replaces the empty incident list stubbed in SetUp, and so has to come before the tab is
    // opened.
    backend.on("GET", "/g/safety/incidents", 200, R"({"data":[
      {"id":31,"client_name":"Atelier Dubois","reference":"IN-031","occurred_at":"2025-06-10T08:15:00Z","type_labels":"Chute de plain-pied",
       "responsible_decision":null,"decision_label":null}],"meta":{"total":1}})");
    open(3);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3); }));
    EXPECT_NE(kit::byText(page.get(), "1 incident"), nullptr);
    kit::click(kit::byKey(page.get(), "safety-filter-pending", true));
    ASSERT_TRUE(kit::waitUntil([&] { return queries("/g/safety/incidents").size() == 2 && loaded(3); }));
    // Incidents send their filter as "decision", where analyses send "validity".
    EXPECT_EQ(queries("/g/safety/incidents").last(), "page=1&decision=pending");

    // The detail page (still to come: the placeholder) refreshes the module when it closes.
    kit::click(kit::byKey(page.get(), "safety-incident-31", true));
    QWidget* detail = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && qobject_cast<ModulePlaceholderPage*>(window))
                detail = window;
        return detail != nullptr;
    }));
    EXPECT_EQ(page->generation(), 0);
    // Closed without a result, and the module still refreshes: a detail page differs in this from
    // a flow, which needs a valid result.
    closePageWithResult(detail);
    ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == 1; }));
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3); }));
    // A new list: the filter starts again from "Tous".
    EXPECT_EQ(queries("/g/safety/incidents").last(), "page=1");
}

TEST(PreventionRegistration, TheModulePageIsRegistered)
{
    registerPreventionPages();
    PageArgs args;
    args.insert(QStringLiteral("tab"), 2);
    // No backend is started here: the test builds the page and reads its tab without waiting for
    // any reply.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=http://127.0.0.1:9/g/\n"));
    std::unique_ptr<QWidget> opened(PageRegistry::createPage(QStringLiteral("PreventionPage"), args));
    auto* prevention = qobject_cast<PreventionPage*>(opened.get());
    ASSERT_NE(prevention, nullptr);
    EXPECT_EQ(prevention->selectedTab(), 2);
    // The page goes before the configuration it was built with.
    opened.reset();
    AppConfig::unload();
}

// A name that starts with an underscore and a capital is the compiler's own,
// at every scope: none in the module's code.
TEST(PreventionSources, NoNameTakesTheCompilersReservedForm)
{
    // The lookbehind passes over an underscore inside a longer name or right after a quote:
    // foo_Bar and "_Bar" do not match, a bare _Bar does. _plural does not match either, since a
    // capital must follow.
    const QRegularExpression reserved(QStringLiteral(R"((?<![\w"'])_[A-Z]\w*)"));
    QDirIterator files(kit::sourceDir() + QStringLiteral("/app/prevention"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++read;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = reserved.globalMatch(text); match.hasNext();)
            ADD_FAILURE() << file.fileName().toStdString() << ": " << match.next().captured().toStdString();
    }
    // A wrong source path would yield no files and let the test pass without reading anything; the
    // minimum guards against that.
    EXPECT_GT(read, 10);
}
