/*
 * Runs the HR panels and worker pages as real widgets against a scripted backend and checks what a
 * user would see, click and send. A test sets the routes it needs before it builds a screen, shows
 * the screen, then waits until its RhLoadArea holds content or an error pane. Widgets are then
 * found by string key, and numbered keys such as rh-worker-1 count from zero. The first test needs
 * no window, since it calls the dashboard's static rules directly. Request counts and targets
 * recorded by the backend show which user actions load again.
 */
#include "rh_test_kit.h"

#include "core/ui/icons.h"
#include "core/ui/page_registry.h"
#include "rh/rh_blocks.h"
#include "rh/absence_types_panel.h"
#include "rh/kiosk_devices_panel.h"
#include "rh/leave_requests_panel.h"
#include "rh/notification_settings_panel.h"
#include "rh/payroll_panel.h"
#include "rh/rh_dashboard_panel.h"
#include "rh/time_corrections_panel.h"
#include "rh/time_rules_panel.h"
#include "rh/training_management_panel.h"
#include "rh/worker_audit_page.h"
#include "rh/worker_communication_page.h"
#include "rh/worker_contracts_page.h"
#include "rh/worker_hr_file_page.h"
#include "rh/worker_leave_balances_page.h"
#include "rh/worker_time_history_page.h"
#include "rh/workers_panel.h"
#include "support/held_answers.h"
#include "support/test_write.h"

#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QtTest/QTest>

#include <atomic>
#include <memory>

namespace {

QString rhShownText(QWidget* root, const QString& key)
{
    auto* label = kit::byKey<QLabel>(root, key);
    return label ? label->text() : QStringLiteral("<none>");
}

// The content the area shows now, or null.
QWidget* rhShownContent(RhLoadArea* area) { return area->currentWidget() == area->content() ? area->content() : nullptr; }

} // namespace

// Both rules are static, so they are checked without a panel or a backend.
TEST(RhDashboardRulesTest, TileWidthsFollowTheRowWidth)
{
    // Gaps between tiles are 16 wide. From 1000 up there are three tiles and two gaps: 1280 gives
    // (1280 - 32) / 3 = 416. From 600 up to that there are two tiles and one gap: 600 gives (600 -
    // 16) / 2 = 292. Below 600 a tile takes the full width. 999.9 and 599.5 sit just under the two
    // limits, so a comparison that excludes the limit itself, or a width rounded up first, would
    // fail here.
    struct Case {
        double available, width;
    } cases[] = {{1280, (1280.0 - 32) / 3}, {1000, (1000.0 - 32) / 3}, {999.9, (999.9 - 16) / 2}, {600, 292}, {599.5, 599.5}, {320, 320}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RhDashboardPanel::tileWidth(c.available), c.width) << c.available;

    // A status the rule does not know, a null and a number fall back to "Absent", so an odd answer
    // still gives a label and does not throw.
    const std::pair<Json, QString> states[] = {{Json("working"), QStringLiteral("Au travail")}, {Json("on_break"), QStringLiteral("En pause")},
                                               {Json("incomplete"), QStringLiteral("Incomplet")}, {Json("sleeping"), QStringLiteral("Absent")},
                                               {Json(nullptr), QStringLiteral("Absent")}, {Json(1), QStringLiteral("Absent")}};
    for (const auto& [status, label] : states)
        EXPECT_EQ(RhDashboardPanel::presenceLabel(status), label) << status.dump();
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own, while the
// backend member comes from RhBackendTest.
class RhPanelsTest : public rh_test::RhBackendTest {};

TEST_F(RhPanelsTest, AnEmptyDashboardShowsNineZerosAndNoWorker)
{
    // The answer has neither states, alerts nor presence, so the zeros and the empty-list texts
    // below come from the panel's own defaults.
    backend.on("GET", "/rh/dashboard", 200, R"({"data":{}})");
    RhDashboardPanel panel{RhService()};
    panel.resize(1000, 900);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    int tiles = 0;
    for (const char* key : {"present", "absent", "on_break", "incomplete", "anomalies", "validations_pending", "corrections_pending",
                            "leave_pending", "certificates_expired"}) {
        EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-dashboard-value-") + QString::fromLatin1(key)), "0") << key;
        ++tiles;
    }
    EXPECT_EQ(tiles, 9);
    EXPECT_NE(kit::byText(&panel, QStringLiteral("Situation des travailleurs")), nullptr);
    EXPECT_NE(kit::byText(&panel, QStringLiteral("Aucun travailleur")), nullptr);
    EXPECT_NE(kit::byText(&panel, QStringLiteral("Aucune présence à afficher pour cette société.")), nullptr);
    EXPECT_NE(kit::byText(&panel, QStringLiteral("Présences et décisions à traiter pour la société active · "), false), nullptr);
}

TEST_F(RhPanelsTest, TheDashboardShowsFiguresAsReceivedAndOneLinePerWorker)
{
    backend.on("GET", "/rh/dashboard", 200, R"({"data":{"date":"16/12/2026","states":{"present":"12","absent":3.5,"on_break":null},
      "alerts":{"anomalies":2},"presence":[{"status":"working","worker":{"first_name":"Élodie","last_name":"Martin",
      "establishment":"Wavre","department":"Atelier"}},7,{"status":"sleeping"}]}})");
    RhDashboardPanel panel{RhService()};
    panel.resize(999, 900);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-dashboard-value-present")), "12");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-dashboard-value-absent")), "3,5");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-dashboard-value-on_break")), "0");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-dashboard-value-anomalies")), "2");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-presence-name-0")), "Élodie Martin");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-presence-place-0")), "Wavre · Atelier");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-presence-state-0")), "Au travail");
    // With both names missing, only the space that joins them is left.
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-presence-name-1")), " ");
    // Each missing part of the place has its own replacement text, so the separator stays between
    // two words.
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-presence-place-1")), "Sans établissement · Sans service");
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-presence-state-1")), "Absent");
    EXPECT_EQ(kit::byKey(&panel, QStringLiteral("rh-presence-2")), nullptr);
    EXPECT_EQ(kit::byText(&panel, QStringLiteral("Aucun travailleur")), nullptr);
    EXPECT_NE(kit::byText(&panel, QStringLiteral("Présences et décisions à traiter pour la société active · 16/12/2026"), false), nullptr);
}

// The day the dashboard counts is shown as a French date: an ISO day used to
// show as it came ("2026-12-28").
TEST_F(RhPanelsTest, TheDashboardsDayIsAFrenchDate)
{
    // Four forms of the day: an ISO date is turned round, spaces around it are dropped, a date
    // already in French form passes unchanged, and a missing one leaves nothing after the
    // separator.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"data":{"date":"2026-12-28"}})", "28/12/2026"},
        {R"({"data":{"date":" 2026-01-05 "}})", "05/01/2026"},
        {R"({"data":{"date":"28/12/2026"}})", "28/12/2026"},
        {R"({"data":{}})", ""},
    };
    for (const auto& [answer, day] : cases) {
        SCOPED_TRACE(answer);
        // The route is set again on each pass and a new panel is built, so the text read below
        // comes from this pass's answer.
        backend.on("GET", "/rh/dashboard", 200, answer);
        RhDashboardPanel panel{RhService()};
        panel.resize(1000, 900);
        panel.show();
        ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
        EXPECT_NE(kit::byText(&panel, QStringLiteral("Présences et décisions à traiter pour la société active · ") + QString::fromLatin1(day)), nullptr)
            << kit::visibleTexts(&panel).join(" | ").toStdString();
    }
}

// The content stays while a refresh waits; a failed one shows the pane, whose
// "Réessayer" brings the content back.
TEST_F(RhPanelsTest, AFailedRefreshShowsThePaneAndRetryBringsTheContentBack)
{
    HeldAnswers held;
    // Shared by pointer because the handlers are copied: the copies must raise and read one and
    // the same count.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Counts from zero: call 0 gives the first content, call 1 the 500 for the refresh, and call 2
    // the content after the retry.
    const FakeBackend::Handler answers = [calls](const RecordedRequest&) {
        const int call = (*calls)++;
        return call == 1 ? FakeResponse::json(500, R"({"message":"Base RH en maintenance"})")
                         : FakeResponse::json(200, R"({"data":{"states":{"present":4}}})");
    };
    const FakeBackend::Handler heldSecond = held.hold(answers);
    // The count is read before the answer raises it. The first request sees 0 and is answered at
    // once, the refresh sees 1 and goes through the held handler, and the retry sees 2 and is
    // answered at once again.
    backend.on("GET", "/rh/dashboard", [calls, answers, heldSecond](const RecordedRequest& request) {
        return *calls == 1 ? heldSecond(request) : answers(request);
    });
    RhDashboardPanel panel{RhService()};
    panel.resize(800, 700);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    // Kept to compare by address, which shows that the same widget stays during the refresh and
    // not merely an equal one built anew.
    QWidget* first = panel.area()->content();

    kit::click(kit::byKey(&panel, QStringLiteral("rh-dashboard-refresh"), true));
    // Waiting for the held request makes sure the refresh is really under way; without it the next
    // check could pass before anything was sent.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_EQ(rhShownContent(panel.area()), first);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return panel.area()->errorPane() && panel.area()->errorPane()->isVisible(); }));
    // A 500 counts as a failure and not as a refusal, and the server's own message must not be
    // found on the screen.
    EXPECT_FALSE(panel.area()->errorPane()->refused());
    EXPECT_EQ(kit::byText(&panel, QStringLiteral("Base RH en maintenance")), nullptr);

    kit::click(kit::byKey(panel.area()->errorPane(), QStringLiteral("rh-load-error-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-dashboard-value-present")), "4");
    // One request each for the first load, the refresh and the retry; a higher count would mean
    // that something loaded by itself.
    EXPECT_EQ(backend.count("GET", "/rh/dashboard"), 3);
}

TEST_F(RhPanelsTest, SynchroniseAndF5SendSyncRetryDoesNot)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Only the second request fails, which is the one sent by the synchronise button, so the retry
    // follows a failed synchronisation.
    backend.on("GET", "/rh/workers", [calls](const RecordedRequest&) {
        return (*calls)++ == 1 ? FakeResponse::json(500, "{}") : FakeResponse::json(200, R"({"data":[{"id":1,"first_name":"Ana"}]})");
    });
    WorkersPanel panel{RhService()};
    panel.resize(800, 600);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    kit::click(kit::byKey(&panel, QStringLiteral("rh-workers-sync"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return panel.area()->errorPane() && panel.area()->errorPane()->isVisible(); }));
    kit::click(kit::byKey(panel.area()->errorPane(), QStringLiteral("rh-load-error-retry"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    QTest::keyClick(kit::byKey(&panel, QStringLiteral("rh-workers-sync"), true), Qt::Key_F5);
    // The fourth request is recorded before its answer has been handled, so the wait also asks for
    // the end of loading.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers") == 4 && !panel.area()->isLoading(); }));
    QStringList targets;
    for (const RecordedRequest& request : backend.requests())
        targets << request.target;
    // In order: opening, the button, the retry and F5. The retry after a failed synchronisation is
    // a plain load, without sync=1. The targets keep the query, while the count above by path
    // takes in both forms.
    EXPECT_EQ(targets, (QStringList{"/rh/workers", "/rh/workers?sync=1", "/rh/workers", "/rh/workers?sync=1"}));
}

TEST_F(RhPanelsTest, WorkerCardsShowAvatarSubtitleAndStateAndOpenTheWorkerFile)
{
    // The second worker has a text id and the text "true" for active, and the third lacks a first
    // name, a number and a mail, to cover loosely typed and partial answers.
    backend.on("GET", "/rh/workers", 200, R"({"data":[
      {"id":1,"first_name":"Élodie","last_name":"Martin","employee_number":"E-01","email":"elodie@exemple.be","active":true},
      {"id":"w2","first_name":"","last_name":"Nom","employee_number":"E-02","active":"true"},
      {"id":3,"last_name":"Seul","active":false}]})");
    QList<PageArgs> opened;
    PageRegistry::registerPage(QStringLiteral("WorkerContractsPage"), [&opened](const PageArgs& args, const PageContext&) -> QWidget* {
        opened << args;
        return new QLabel(QStringLiteral("dossier"));
    });
    WorkersPanel panel{RhService()};
    panel.resize(800, 600);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(panel.area()) != nullptr; }));
    // The avatar is the first letter of the first name, or "?" without one, even when a last name
    // exists. The joining space stays in front of a lone last name. The subtitle drops its
    // separator when the mail is missing. Only a JSON true gives check_circle, so the text "true"
    // shows as archived.
    struct Case {
        QString avatar, name, subtitle, state;
    } cases[] = {
        {QStringLiteral("É"), QStringLiteral("Élodie Martin"), QStringLiteral("E-01 · elodie@exemple.be"), QStringLiteral("check_circle")},
        {QStringLiteral("?"), QStringLiteral(" Nom"), QStringLiteral("E-02"), QStringLiteral("archive")},
        {QStringLiteral("?"), QStringLiteral(" Seul"), QString(), QStringLiteral("archive")},
    };
    for (int index = 0; index < 3; ++index) {
        const Case& c = cases[index];
        EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-worker-avatar-%1").arg(index)), c.avatar) << index;
        EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-worker-name-%1").arg(index)), c.name) << index;
        EXPECT_EQ(rhShownText(&panel, QStringLiteral("rh-worker-subtitle-%1").arg(index)), c.subtitle) << index;
        auto* state = kit::byKey<TiskrelIconLabel>(&panel, QStringLiteral("rh-worker-state-%1").arg(index));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->iconName(), c.state) << index;
    }
    kit::click(kit::byKey(&panel, QStringLiteral("rh-worker-1"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return opened.size() == 1; }));
    EXPECT_TRUE(opened.first().value(RhPageArg::service).canConvert<RhService>());
    // The worker travels as JSON text, and its id must come out as the same text, "w2".
    EXPECT_EQ(json::text(json::parse(opened.first().value(RhPageArg::worker).toString().toUtf8()), "id"), "w2");
    kit::settle();
    // The registry outlives this test and the factory refers to the local list, so the entry has
    // to go before the list does. Settling first lets pending events run while the page is still
    // registered.
    PageRegistry::unregisterPage(QStringLiteral("WorkerContractsPage"));
    EXPECT_EQ(backend.count("GET", "/rh/workers"), 1);
}

// Nothing the backend says of a worker, nor an error's text, reaches the log.
TEST_F(RhPanelsTest, TheLogSeesNoNameMailOrAnswer)
{
    // Static because a Qt message handler is a plain function pointer: its lambda can capture
    // nothing, but it can reach static variables. The mutex is there because Qt may call the
    // handler from several threads.
    static QMutex mutex;
    static QStringList seen;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        const QMutexLocker lock(&mutex);
        seen << message;
    });
    // Personal data arrives in three ways: in a good answer, in the message of a refused request,
    // and in an error body that is not JSON.
    backend.on("GET", "/rh/workers", 200, R"({"data":[{"id":1,"first_name":"Zéphyrine","last_name":"Vandenbroucke","email":"zephyrine@exemple.be"}]})");
    backend.on("GET", "/rh/dashboard", 422, R"({"message":"Quota de Vandenbroucke dépassé"})");
    backend.on("POST", "/rh/workers/1/photo", 500, "<html>Vandenbroucke</html>");
    {
        // The panels live in an inner scope, so messages logged while they are destroyed are still
        // recorded.
        WorkersPanel workers{RhService()};
        RhDashboardPanel dashboard{RhService()};
        workers.show();
        dashboard.show();
        ASSERT_TRUE(kit::waitUntil([&] { return rhShownContent(workers.area()) && dashboard.area()->errorPane(); }));
        // An HTML body cannot be read as JSON, so the upload ends with the decoding error and none
        // of the body's text.
        EXPECT_EQ(rh_test::failureOf([] { kit::await(RhService().uploadWorkerPhoto(testWrite(), QStringLiteral("1"), {QStringLiteral("/tmp/p.png"), "png"})); }),
                  RhService::decodingError());
        kit::settle();
    }
    // Put back before the lock is taken. A message logged by this thread while it holds the mutex
    // would otherwise enter the recording handler and wait for itself, as QMutex is not recursive.
    qInstallMessageHandler(previous);
    const QMutexLocker lock(&mutex);
    for (const QString& message : seen)
        for (const char* word : {"Zéphyrine", "Vandenbroucke", "zephyrine@"})
            EXPECT_FALSE(message.contains(QString::fromUtf8(word))) << message.toStdString();
}

// No route answers: every load fails. Each screen that loads offers
// "Réessayer", and F5 inside it loads again, as often as it fails.
TEST_F(RhPanelsTest, EveryLoadingScreenLoadsAgainAfterAFailure)
{
    const Json worker = Json::parse(R"({"id":7,"first_name":"Ana","last_name":"Lopes"})");
    // Pairs a name for the failure trace with a function that builds the screen. The functions
    // hold the worker by reference, so it has to outlive the loop. A new screen that loads through
    // an RhLoadArea gets the same check by a line here.
    const struct {
        const char* name;
        std::function<QWidget*()> make;
    } screens[] = {
        {"corrections", [] { return new TimeCorrectionsPanel(RhService()); }},
        {"absences", [] { return new LeaveRequestsPanel(RhService()); }},
        {"payroll", [] { return new PayrollPanel(RhService()); }},
        {"trainings", [] { return new TrainingManagementPanel(RhService(), false); }},
        {"absence types", [] { return new AbsenceTypesPanel(RhService(), false); }},
        {"kiosks", [] { return new KioskDevicesPanel(RhService(), false); }},
        {"notifications", [] { return new NotificationSettingsPanel(RhService(), false); }},
        {"time rules", [] { return new TimeRulesPanel(RhService(), false); }},
        {"worker audit", [&worker] { return new WorkerAuditPage(worker, RhService()); }},
        {"worker devices", [&worker] { return new WorkerCommunicationPage(worker, RhService()); }},
        {"worker contracts", [&worker] { return new WorkerContractsPage(worker, RhService()); }},
        {"worker file", [&worker] { return new WorkerHrFilePage(worker, RhService()); }},
        {"worker balances", [&worker] { return new WorkerLeaveBalancesPage(worker, RhService()); }},
        {"worker history", [&worker] { return new WorkerTimeHistoryPage(worker, RhService()); }},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        // Owns the screen for one pass, so it is gone before the next one is built and does not
        // add requests to the next count.
        std::unique_ptr<QWidget> shown(screen.make());
        shown->resize(900, 700);
        shown->show();
        auto* area = shown->findChild<RhLoadArea*>();
        ASSERT_NE(area, nullptr);
        // Loading must be over as well, so that a pane left from the previous failure is not taken
        // for the new one.
        const auto failed = [area] { return !area->isLoading() && area->errorPane() && area->errorPane()->isVisible(); };
        // A screen may send several requests, so the count is taken once they have all ended; a
        // late one would otherwise look like the effect of the retry.
        ASSERT_TRUE(kit::waitUntil([&] { return failed() && kit::requestsEnded(); }));
        const qsizetype first = backend.requests().size();
        QWidget* retry = kit::byKey(area->errorPane(), QStringLiteral("rh-load-error-retry"), true);
        ASSERT_NE(retry, nullptr);
        kit::click(retry);
        // Asks for more requests than before and not for an exact number, since the screens need
        // not send equally many.
        ASSERT_TRUE(kit::waitUntil([&] { return backend.requests().size() > first && failed() && kit::requestsEnded(); }));
        const qsizetype second = backend.requests().size();
        // The pane is asked for again, as the reload may have replaced the earlier one.
        QTest::keyClick(area->errorPane(), Qt::Key_F5);
        ASSERT_TRUE(kit::waitUntil([&] { return backend.requests().size() > second && failed() && kit::requestsEnded(); }));
    }
}
