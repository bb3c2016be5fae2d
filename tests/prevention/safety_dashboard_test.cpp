/*
 * Tests the safety dashboard, from its grid of figures to the reminder that opens over it. The
 * fixture scripts a fake backend, opens the panel and waits for its first answer; the panel's two
 * callbacks feed a counter and a list that the tests read back. The reminder tests also stop the
 * clock before opening, where a duration matters, and compare the report posted when the dialog
 * closes. Top-level windows and the registered detail page outlive a panel, so the teardown
 * removes them itself.
 */
#include "prevention/safety_dashboard.h"

#include "core/config/app_config.h"
#include "core/utils/background_write.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/load_pane.h"
#include "prevention/prevention_page.h"
#include "prevention/safety_widgets.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The contact text and the procedure's title are empty, to test a card left out and a default
// title. The two analyses differ in status, so that their badges must differ in colour, and the
// figures come both as numbers and as text.
const QByteArray kDashboard = R"({"data":{
  "contact":{"contact_text":"","incident_procedure_title":"","incident_procedure_text":"Appeler le 112."},
  "cards":[{"label":"Analyses","value":12},{"label":"LMRA","value":"4","description":"cette semaine"},
           {"label":"Incidents","value":1},{"label":"Risques","value":0},{"label":"Sans LMRA","value":2}],
  "incidents":[{"id":7,"title":"Garage Martin","reference":"IN-7","date":"10/06/2025","status":"Ouvert"}],
  "expiring_lmras":[{"id":5,"title":"Résidence","reference":"LM-5","date":"12/06/2025"}],
  "field_risks":[{"id":2,"title":"Trou","reference":"FR-2","date":"09/06/2025","description":"Au sol","status":"Poursuivi"}],
  "analyses":[{"id":3,"title":"Chez Paul","reference":"AN-3","date":"01/06/2025","risk":"Toiture","status":"Valide"},
              {"id":4,"title":"Chez Léa","reference":"AN-4","date":"01/05/2025","risk":"Cave","status":"Expirée"}]}})";

// Builds an answer with no figures and the given reminder, which is pasted in as it stands and so
// has to be a complete JSON object.
QByteArray dashboardWith(const char* reminder)
{
    return QByteArray(R"({"data":{"cards":[],"reminder":)") + reminder + "}}";
}

// A detail page standing in for the real one, kept to be closed by the test.
QWidget* dashboardFakeDetail(const PageArgs& args, const PageContext& context)
{
    // Keeps what it was given as properties, so that the test can read it back from the window.
    // For the service only its presence is noted.
    auto* detail = new QWidget(context.parent);
    detail->setObjectName(QStringLiteral("fake-detail"));
    detail->setProperty("givenId", args.value(PageArg::id).toString());
    detail->setProperty("givenService", bool(args.value(SafetyArg::service).value<std::shared_ptr<SafetyService>>()));
    return detail;
}

// Finds a visible window by its object name. A hidden one does not count, so null can also mean
// that the window has been closed but not yet deleted.
QWidget* dashboardWindow(const QString& key)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == key)
            return window;
    return nullptr;
}

class SafetyDashboardTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // The panel goes first, then the windows it may have opened, which it does not own. They
        // are only marked for deletion, so dropDeleted() has to follow. The page registration, the
        // clock and the configuration are shared by the whole process and would leak into the next
        // test.
        panel.reset();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<ModulePlaceholderPage*>(window) || window->objectName() == u"fake-detail")
                window->deleteLater();
        kit::dropDeleted();
        PageRegistry::unregisterPage(QStringLiteral("SafetyIncidentDetailPage"));
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    SafetyDashboardPanel* open(int width = 1000)
    {
        // The callbacks record instead of acting: one counts the refreshes asked for, the other
        // keeps the tabs asked for in order.
        auto* made = new SafetyDashboardPanel(
            service, [this] { ++refreshes; }, [this](int tab) { tabs.append(tab); });
        panel.reset(made);
        panel->resize(width, 900);
        panel->show();
        // EXPECT and not ASSERT, since a fatal check cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(kit::waitUntil([made] { return made->answers() >= 1; }));
        return made;
    }
    QWidget* reminder() const { return kit::waitForControl(panel.get(), QStringLiteral("safety-reminder-dialog")); }
    // Only reports for the reminder "r1" are found, so the tests have to use that id.
    QList<RecordedRequest> reports() const { return backend.requests("POST", "/g/safety/reminders/r1/action"); }

    // Destruction runs from the last member to the first: the panel goes before the service it
    // uses, and the service before the backend.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<SafetyService> service = std::make_shared<SafetyService>();
    std::unique_ptr<QWidget> panel;
    int refreshes = 0;
    QList<int> tabs;
};

} // namespace

TEST(SafetyDashboardFigures, ThreeColumnsFrom900PixelsTenApart)
{
    QList<Json> cards;
    for (int i = 0; i < 5; ++i)
        cards.append(json::parse(QByteArray(R"({"label":"L","value":1})")));
    std::unique_ptr<QWidget> grid(safetyDashboardFigures(cards));
    grid->resize(1000, 400);
    grid->show();
    kit::settle();
    const QList<QWidget*> shown = grid->findChildren<QWidget*>(QStringLiteral("safety-dashboard-figure"));
    ASSERT_EQ(shown.size(), 5);
    // Two gaps of 10 are taken off before dividing: (1000 - 20) / 3 gives 326 in whole pixels,
    // which puts the second card at x = 336.
    const int width = (1000 - 20) / 3;
    for (QWidget* card : shown)
        EXPECT_EQ(card->width(), width);
    EXPECT_EQ(shown[0]->y(), shown[2]->y());
    EXPECT_GT(shown[3]->y(), shown[2]->y());
    // The fourth card opens the second row at the left edge, one card height and a gap of 10
    // further down.
    EXPECT_EQ(shown[3]->x(), 0);
    EXPECT_EQ(shown[1]->x(), width + 10);
    EXPECT_EQ(shown[3]->y(), shown[0]->height() + 10);

    grid->resize(800, 600);
    kit::settle();
    // Below 900 there are two columns with a single gap, so each card is (800 - 10) / 2 = 395 wide
    // and the third one wraps.
    EXPECT_EQ(shown[0]->width(), (800 - 10) / 2);
    EXPECT_EQ(shown[1]->y(), shown[0]->y());
    EXPECT_GT(shown[2]->y(), shown[1]->y());
    EXPECT_EQ(safetyDashboardColumns(899), 2);
    EXPECT_EQ(safetyDashboardColumns(900), 3);
}

TEST_F(SafetyDashboardTest, CardsSectionsRowsAndTheirTaps)
{
    backend.on("GET", "/g/safety/dashboard", 200, kDashboard);
    PageRegistry::registerPage(QStringLiteral("SafetyIncidentDetailPage"), &dashboardFakeDetail);
    open();
    const QStringList texts = kit::visibleTexts(panel.get());
    // No contact text: no contact card; the procedure under its default title.
    EXPECT_EQ(kit::byKey(panel.get(), "safety-dashboard-contact", true), nullptr);
    EXPECT_TRUE(texts.contains("En cas d’incident"));
    EXPECT_TRUE(texts.contains("Appeler le 112."));
    EXPECT_TRUE(texts.contains("12"));
    EXPECT_EQ(panel->findChildren<QWidget*>(QStringLiteral("safety-dashboard-figure")).size(), 5);

    // Looks for the badge inside one row only, as the rows share the same badge key.
    const auto badge = [this](const char* row) {
        return kit::byKey<SafetyBadge>(kit::byKey(panel.get(), QString::fromLatin1(row), true), "safety-dashboard-row-badge");
    };
    // "Valide" and "Expirée" each have a colour of their own, while the incident's "Ouvert" gets
    // the neutral one. The LMRA row sends no status, and its badge is made from the date.
    EXPECT_EQ(badge("safety-dashboard-analysis-3")->color(), safetyTone("valid"));
    EXPECT_EQ(badge("safety-dashboard-analysis-4")->color(), safetyTone("expired"));
    EXPECT_EQ(badge("safety-dashboard-lmra-5")->label(), "jusqu’au 12/06/2025");
    EXPECT_EQ(badge("safety-dashboard-incident-7")->color(), safetyTone("neutral"));
    EXPECT_FALSE(texts.contains("Aucune analyse sur la période."));

    // A field risk leads nowhere.
    QWidget* risk = kit::byKey(panel.get(), "safety-dashboard-risk-2", true);
    ASSERT_NE(risk, nullptr);
    // The row is no button at all, and a click on it must not open a window either.
    EXPECT_EQ(qobject_cast<QAbstractButton*>(risk), nullptr);
    QTest::mouseClick(risk, Qt::LeftButton);
    kit::settle(5);
    EXPECT_EQ(dashboardWindow("fake-detail"), nullptr);

    // "Tout voir" selects the tab; the risks have none.
    kit::click(kit::byKey(panel.get(), "safety-dashboard-all-incident", true));
    kit::click(kit::byKey(panel.get(), "safety-dashboard-all-lmra", true));
    kit::click(kit::byKey(panel.get(), "safety-dashboard-all-analysis", true));
    // Listed in the order of the clicks: incidents are tab 3, LMRAs tab 2 and analyses tab 1.
    EXPECT_EQ(tabs, (QList<int>{3, 2, 1}));
    EXPECT_EQ(kit::byKey(panel.get(), "safety-dashboard-all-risk", true), nullptr);

    // A row opens its page with the id and the client; only a result refreshes.
    for (const QVariant& result : {QVariant(), QVariant(true)}) {
        // The first round closes the detail page with an empty result, the second with true. The
        // counter is read after both, so a single refresh means that the empty one was ignored.
        kit::click(kit::byKey(panel.get(), "safety-dashboard-incident-7", true));
        QWidget* detail = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (detail = dashboardWindow("fake-detail")) != nullptr; }));
        EXPECT_EQ(detail->property("givenId").toString(), "7");
        EXPECT_TRUE(detail->property("givenService").toBool());
        closePageWithResult(detail, result);
        // The old window has to be gone before the next round, or it would be taken for the newly
        // opened one.
        ASSERT_TRUE(kit::waitUntil([&] { return !dashboardWindow("fake-detail"); }));
        kit::settle(5);
    }
    EXPECT_EQ(refreshes, 1);
}

TEST_F(SafetyDashboardTest, AFailureShowsTheErrorAndF5Reloads)
{
    backend.onSequence("GET", "/g/safety/dashboard",
                       {FakeResponse::json(403, "{}"), FakeResponse::json(200, R"({"data":{"cards":[],"analyses":[]}})")});
    // Made by hand because open() waits for an answer that counts, and the refused one does not:
    // answers() is still only 1 after the reload. The empty callbacks are never needed here.
    auto* shown = new SafetyDashboardPanel(service, {}, {});
    panel.reset(shown);
    panel->resize(800, 600);
    panel->show();
    ASSERT_TRUE(kit::waitUntil([shown] { return shown->pane()->error().has_value(); }));
    EXPECT_EQ(*shown->pane()->error(), "Accès refusé par Gestion.");
    // The key press is handled where the focus is, so the panel is made active and focused first.
    panel->activateWindow();
    panel->setFocus();
    QTest::keyClick(panel.get(), Qt::Key_F5);
    ASSERT_TRUE(kit::waitUntil([shown] { return shown->answers() == 1; }));
    // The reloaded answer has an empty list of analyses and no incidents at all; both show their
    // sentence for nothing found.
    EXPECT_TRUE(kit::visibleTexts(panel.get()).contains("Aucune analyse sur la période."));
    EXPECT_TRUE(kit::visibleTexts(panel.get()).contains("Aucun incident sur la période."));
}

TEST_F(SafetyDashboardTest, TheReminderReportsItsAnswerAndWholeSecondsOncePerPanel)
{
    // The clock stands still from before the panel opens, so the time the reminder stays up is
    // exactly what the test adds to it.
    Clock::setForTesting(QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC));
    backend.on("GET", "/g/safety/dashboard", 200,
               dashboardWith(R"({"id":"r1","title":"Échelles","summary":"Trois points d’appui.","body":"Toujours.",
                                 "icon":"ladder","color":"#2563EB"})"));
    // The first report fails, to check that the user is not told. The second answer would accept
    // another one, but only one is expected.
    backend.onSequence("POST", "/g/safety/reminders/r1/action",
                       {FakeResponse::json(500, R"({"message":"Panne"})"), FakeResponse::json(200, "{}")});
    // The report is a named background job: nothing goes out outside the kit.
    const kit_writes::Watch watch;
    open();
    QWidget* dialog = reminder();
    ASSERT_NE(dialog, nullptr);
    auto* shown = qobject_cast<SafetyReminderDialog*>(dialog);
    EXPECT_EQ(shown->emoji(), "🪜");
    EXPECT_TRUE(shown->showsEmoji());
    EXPECT_EQ(kit::byKey<QPushButton>(dialog, "safety-reminder-skip")->text(), "Plus tard");
    // The text itself is not shown until the user asks to read it.
    EXPECT_FALSE(kit::byKey(dialog, "safety-reminder-body", true));
    // A click outside leaves it open.
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(3, 3));
    kit::settle(5);
    EXPECT_TRUE(dialog->isVisible());

    // 12.9 seconds must be reported as 12: the duration is cut to whole seconds, not rounded.
    Clock::advanceForTesting(12900ms);
    kit::click(kit::byKey(dialog, "safety-reminder-skip"));
    ASSERT_TRUE(kit::waitUntil([this] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0].body, R"({"action":"skip","duration_seconds":12})");
    EXPECT_EQ(watch.outside(), QStringList());
    // Leaves time for the failed answer to arrive before looking for a snack bar that should not
    // be there.
    kit::settle(5);
    // The failed report is not said.
    EXPECT_EQ(panel->findChild<TiskrelSnackBar*>(), nullptr);

    // A later answer of the same panel shows nothing.
    auto* dashboard = static_cast<SafetyDashboardPanel*>(panel.get());
    // The same reminder comes with the second answer, and the wait makes sure that this answer has
    // been handled before the dialog is looked for.
    dashboard->_reload();
    ASSERT_TRUE(kit::waitUntil([dashboard] { return dashboard->answers() == 2; }));
    kit::settle(5);
    EXPECT_EQ(kit::byKey(panel.get(), "safety-reminder-dialog", true), nullptr);
}

// The closing buttons are the kit's presses: the dialog stays while the
// report is sent (Escape and a second press do nothing), then closes; closed
// by Escape with nothing, a named job reports it skipped.
TEST_F(SafetyDashboardTest, TheReminderStaysOpenWhileItsReportIsSentAndIsReportedOnce)
{
    Clock::setForTesting(QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC));
    backend.on("GET", "/g/safety/dashboard", 200, dashboardWith(R"({"id":"r1","title":"Gants","icon":"gloves"})"));
    // Holding the answer back keeps the report in flight, so the presses below fall into that
    // time.
    HeldAnswers held;
    backend.on("POST", "/g/safety/reminders/r1/action", held.hold(FakeResponse::json(200, "{}")));
    const kit_writes::Watch watch;
    open();
    QWidget* dialog = reminder();
    ASSERT_NE(dialog, nullptr);
    // A guarded pointer, because the route may be deleted once it closes. The wait after the
    // release accepts either a closed route or one already gone.
    const QPointer<FocusRoute> route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    Clock::advanceForTesting(3500ms);
    kit::click(kit::byKey(dialog, "safety-reminder-ok"));
    // From here on the report is being sent. The further presses and Escape must neither close the
    // dialog nor send a second report, and the "skip" press must not change the chosen "review".
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    kit::click(kit::byKey(dialog, "safety-reminder-ok"));
    kit::click(kit::byKey(dialog, "safety-reminder-skip"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    kit::settle(5);
    ASSERT_TRUE(route);
    EXPECT_FALSE(route->isClosed());
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !route || route->isClosed(); }));
    // One report for four attempts to close, with 3.5 seconds cut to 3.
    ASSERT_EQ(reports().size(), 1);
    EXPECT_EQ(reports()[0].body, R"({"action":"review","duration_seconds":3})");

    // Escape: nothing chosen, reported skipped by a named job.
    kit::dropDeleted();
    auto* dashboard = static_cast<SafetyDashboardPanel*>(panel.get());
    // Calls the dialog directly, since this panel has already shown its reminder once and would
    // not show it again after a reload.
    launch(dashboard, dashboard->_showReminder(json::parse(QByteArray(R"({"id":"r1","title":"Gants"})"))));
    dialog = reminder();
    ASSERT_NE(dialog, nullptr);
    // With no report in flight Escape does close the dialog, and the report is sent without a
    // button having been pressed.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(kit::waitUntil([this] { return reports().size() == 2; }));
    EXPECT_EQ(json::text(json::parse(reports()[1].body), "action"), "skip");
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(SafetyDashboardTest, ReadThenClosedReportsReviewAndAModuleRefreshShowsItAgain)
{
    backend.on("GET", "/g/safety/dashboard", 200,
               dashboardWith(R"({"id":"r1","title":"Échelles","body":"Toujours.","icon":"nope","image_url":"data:image/png;base64,AAAA"})"));
    backend.on("POST", "/g/safety/reminders/r1/action", 200, "{}");
    backend.on("GET", "/g/safety/analyses", 200, R"({"data":[],"meta":{"total":0}})");
    auto* module = new PreventionPage(0);
    // The fixture's panel holds the whole module here and not a dashboard alone, so the teardown
    // destroys it in the same way.
    panel.reset(module);
    panel->resize(1100, 800);
    panel->show();
    QWidget* dialog = reminder();
    ASSERT_NE(dialog, nullptr);
    auto* shown = qobject_cast<SafetyReminderDialog*>(dialog);
    // An unknown key and a picture that does not decode (away from the
    // screen, so once its decoding ended): the book.
    EXPECT_EQ(shown->emoji(), "📘");
    // The dialog does not show the emoji at once while the picture may still decode, so this has
    // to be waited for.
    ASSERT_TRUE(kit::waitUntil([shown] { return shown->showsEmoji(); }));
    kit::click(kit::byKey(dialog, "safety-reminder-read"));
    // Reading shows the body, takes the read button away and renames the skip button, as closing
    // is no longer putting it off.
    EXPECT_TRUE(shown->isRead());
    EXPECT_NE(kit::byKey(dialog, "safety-reminder-body", true), nullptr);
    EXPECT_EQ(kit::byKey(dialog, "safety-reminder-read", true), nullptr);
    EXPECT_EQ(kit::byKey<QPushButton>(dialog, "safety-reminder-skip")->text(), "Fermer");
    kit::click(kit::byKey(dialog, "safety-reminder-skip"));
    ASSERT_TRUE(kit::waitUntil([this] { return reports().size() == 1; }));
    // The same button as in the other tests, but after reading it reports "review" instead of
    // "skip".
    EXPECT_EQ(json::text(json::parse(reports()[0].body), "action"), "review");

    // Unlike a reload of the panel, a refresh of the module brings the reminder up again. It
    // starts unread, so the same button now reports "skip".
    module->_refresh();
    dialog = reminder();
    ASSERT_NE(dialog, nullptr);
    kit::click(kit::byKey(dialog, "safety-reminder-skip"));
    ASSERT_TRUE(kit::waitUntil([this] { return reports().size() == 2; }));
    EXPECT_EQ(json::text(json::parse(reports()[1].body), "action"), "skip");
}

TEST_F(SafetyDashboardTest, AReminderWithoutBodyIsUnderstood)
{
    // Without a body there is nothing to read, so the read button is missing and the remaining
    // choice is between putting it off and "Compris".
    backend.on("GET", "/g/safety/dashboard", 200, dashboardWith(R"({"id":"r1","title":"Gants","icon":"gloves"})"));
    backend.on("POST", "/g/safety/reminders/r1/action", 200, "{}");
    open(800);
    QWidget* dialog = reminder();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(kit::byKey(dialog, "safety-reminder-read", true), nullptr);
    EXPECT_EQ(kit::byKey<QPushButton>(dialog, "safety-reminder-skip")->text(), "Plus tard");
    auto* ok = kit::byKey<QPushButton>(dialog, "safety-reminder-ok", true);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Compris");
    kit::click(ok);
    ASSERT_TRUE(kit::waitUntil([this] { return reports().size() == 1; }));
    // Confirming counts as reviewed even though no text was opened.
    EXPECT_EQ(json::text(json::parse(reports()[0].body), "action"), "review");
}
