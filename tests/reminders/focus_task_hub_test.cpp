#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "focus/focus_task_hub.h"
#include "focus/focus_task_view.h"
#include "core/widgets/busy_action.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/test_write.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QByteArray taskList(std::initializer_list<int> ids, const char* severity = "normal")
{
    Json data = Json::array();
    for (int id : ids) {
        Json task = Json::object();
        task["id"] = id;
        task["title"] = "Tâche " + std::to_string(id);
        task["severity"] = severity;
        data.push_back(task);
    }
    Json body = Json::object();
    body["data"] = data;
    return json::dump(body);
}

ReminderItem task(qint64 id)
{
    ReminderItem item;
    item.id = id;
    return item;
}

class FocusTaskFlowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1\n").arg(backend.baseUrl()));
        ReminderService::inAppSettings().setValue({});
        backend.on("GET", "/reminder-preferences", 500, "");
        page.resize(900, 600);
        page.show();
    }
    void TearDown() override { AppConfig::unload(); }

    int fullLoads() const
    {
        int count = 0;
        for (const auto& request : backend.requests("GET", "/reminders"))
            count += request.query.isEmpty() ? 1 : 0;
        return count;
    }
    bool bannerShown() const { return flows.banner() && flows.banner()->isVisible(); }

    ScopedTunable poll{kFocusTaskPollInterval, 3600s};
    // The banner stays until a test gives it a life of its own.
    ScopedTunable bannerLife{kFocusTaskBannerDuration, 3600s};
    FakeBackend backend;
    TestSession session;
    QWidget page;
    FocusTaskFlows flows{&page};
};

// A route whose first answer is held by held, every later one given at once.
FakeBackend::Handler heldFirst(const HeldAnswers& held, FakeResponse first, FakeResponse later)
{
    const FakeBackend::Handler heldAnswer = held.hold(std::move(first));
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [heldAnswer, later, calls](const RecordedRequest& request) { return ++*calls == 1 ? heldAnswer(request) : later; };
}

} // namespace

TEST_F(FocusTaskFlowsTest, FirstLoadIsQuietThenNewTasksAreAnnounced)
{
    backend.on("GET", "/reminders", 200, taskList({1, 2}));
    std::unique_ptr<FocusTaskBadge> badge(flows.tasksBadge(false));
    EXPECT_EQ(badge->text(), "·");

    // Both answers of the first load shown (the quick one, then the full
    // one): a full answer that came late would set the known tasks back.
    QSignalSpy shown(flows.hub(), &FocusTaskHub::changed);
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return fullLoads() == 1 && shown.size() >= 2; }));
    kit::settle();
    EXPECT_EQ(backend.requests("GET", "/reminders").first().query, "refresh=0");
    EXPECT_FALSE(bannerShown());
    // The banner is made for the first new task it announces.
    EXPECT_EQ(flows.banner(), nullptr);
    EXPECT_EQ(badge->text(), "2");

    backend.on("GET", "/reminders", 200, taskList({3, 1, 2, 4}));
    kit::await(flows.reloadKnownTasks());
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(flows.banner()->text(), "2 nouvelles tâches, dont : Tâche 3");
    EXPECT_EQ(badge->text(), "4");

    // "Ouvrir" hides the banner and opens the first new task.
    std::optional<qint64> opened;
    QObject::connect(&flows, &FocusTaskFlows::taskOpenRequested, [&](const ReminderItem& item) { opened = item.id; });
    kit::click(kit::byKey<QPushButton>(&page, "focus-task-banner-open"));
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(opened, 3);

    // The banner goes by itself after its time.
    kFocusTaskBannerDuration.set(300ms);
    backend.on("GET", "/reminders", 200, taskList({3, 1, 2, 4, 5}));
    kit::await(flows.reloadKnownTasks());
    EXPECT_EQ(flows.banner()->text(), "Nouvelle tâche : Tâche 5");
    EXPECT_TRUE(kit::waitUntil([&] { return !bannerShown(); }));
}

TEST_F(FocusTaskFlowsTest, ATaskOnlyTheFullAnswerHoldsIsNewOnTheFirstLoad)
{
    backend.on("GET", "/reminders", [](const RecordedRequest& request) {
        return FakeResponse::json(200, request.query.isEmpty() ? taskList({1, 2}) : taskList({1}));
    });
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return bannerShown(); }));
    EXPECT_EQ(flows.banner()->text(), "Nouvelle tâche : Tâche 2");
}

TEST_F(FocusTaskFlowsTest, SettingsFilterTheBannerButNotTheCount)
{
    backend.on("GET", "/reminders", 200, taskList({1}));
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return flows.hub()->tasks().has_value() && fullLoads() == 1; }));

    InAppNotificationSettings settings;
    settings.minSeverity = "important";
    ReminderService::inAppSettings().setValue(settings);
    backend.on("GET", "/reminders", 200, taskList({1, 2}, "normal"));
    kit::await(flows.reloadKnownTasks());
    EXPECT_FALSE(bannerShown());

    settings = {};
    settings.enabled = false;
    ReminderService::inAppSettings().setValue(settings);
    backend.on("GET", "/reminders", 200, taskList({1, 2, 3}, "urgent"));
    kit::await(flows.reloadKnownTasks());
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(flows.pending().size(), 3);
}

TEST_F(FocusTaskFlowsTest, CompleteAndSnoozeThenReload)
{
    backend.on("GET", "/reminders", 200, taskList({1, 2}));
    backend.on("POST", "/reminders/1/complete", 200, R"({"data":{}})");
    backend.on("POST", "/reminders/2/snooze", 422, R"({"message":"Trop tard pour reporter."})");
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return fullLoads() == 1; }));
    kit::settle();

    kit::await(flows.complete(testWrite(), task(1)));
    EXPECT_EQ(backend.requests("POST", "/reminders/1/complete").first().body, "{}");
    EXPECT_EQ(fullLoads(), 2);
    EXPECT_EQ(flows.hub()->outcomeOf(1), FocusTaskOutcome::done);
    // The server still lists it: it stays out of the pending tasks.
    ASSERT_EQ(flows.pending().size(), 1);
    EXPECT_EQ(flows.pending().first().id, 2);

    // A refusal goes on to the press that runs the mark, which tells it.
    QString refusal;
    try {
        kit::await(flows.snooze(testWrite(), task(2)));
    } catch (const std::exception& error) {
        refusal = errorText(error);
    }
    EXPECT_EQ(refusal, QStringLiteral("Trop tard pour reporter."));
    EXPECT_EQ(backend.requests("POST", "/reminders/2/snooze").first().body, R"({"minutes":60})");
    EXPECT_EQ(fullLoads(), 2); // refused: no reload, nothing marked
    EXPECT_FALSE(flows.hub()->outcomeOf(2));
}

// The task's marks are the kit's presses, its seen mark a named job:
// nothing goes out outside the kit. A second press while a mark is written
// sends nothing, and a mark whose answer never came reads the tasks again
// before the buttons are offered again.
TEST_F(FocusTaskFlowsTest, AMarkIsSentOnceAndOneWithoutAnswerReadsTheTasksAgain)
{
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    ScopedTunable snackStays{kSnackBarDuration, 60s};
    HeldAnswers held;
    backend.on("GET", "/reminders", 200, R"({"data":[{"id":1,"title":"Lire","unread":true}]})");
    backend.on("POST", "/reminders/1/seen", 200, "{}");
    backend.on("POST", "/reminders/1/complete", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    const kit_writes::Watch watch;
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return fullLoads() == 1 && flows.pending().size() == 1; }));
    flows.openTask(flows.pending().first());
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/reminders/1/seen") == 1; }));

    FocusTaskView view(flows.pending().first(), flows.hub(), FocusTaskView::actionsOf(&flows), &page);
    view.show();
    QPointer<QWidget> done = kit::byText(&view, "Marquer comme fait", false);
    QPointer<QWidget> later = kit::byText(&view, "Reporter d’une heure", false);
    ASSERT_TRUE(done && later);
    kit::click(done);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // Counted as the write arrives: on a loaded machine the answer's limit
    // may pass, and the tasks be read again, before the presses below.
    const int loadsBefore = fullLoads();
    // The view may be drawn again meanwhile: its marks are found again.
    done = kit::byText(&view, "Marquer comme fait", false);
    later = kit::byText(&view, "Reporter d’une heure", false);
    ASSERT_TRUE(done && later);
    EXPECT_FALSE(done->isEnabled());
    EXPECT_FALSE(later->isEnabled());
    kit::click(done);
    kit::click(later);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&page, outcomeUnknownMessage()) != nullptr; }));
    ASSERT_TRUE(kit::waitUntil([&] { return fullLoads() > loadsBefore && !isPressRunning(&view, QStringLiteral("focus-task-mark")); }));
    QWidget* offered = kit::byText(&view, "Marquer comme fait", false);
    ASSERT_NE(offered, nullptr);
    EXPECT_TRUE(offered->isEnabled());
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_EQ(backend.count("POST", "/reminders/1/snooze"), 0);
    EXPECT_FALSE(flows.hub()->outcomeOf(1));
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(FocusTaskFlowsTest, AChangeOfRemindersReloads)
{
    backend.on("GET", "/reminders", 200, taskList({1}));
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return fullLoads() == 1; }));
    ReminderService::notifyChanged();
    EXPECT_TRUE(kit::waitUntil([&] { return fullLoads() == 2; }));
    flows.stop();
    ReminderService::notifyChanged();
    kit::settle();
    EXPECT_EQ(fullLoads(), 2);
}

TEST_F(FocusTaskFlowsTest, OpeningAnUnreadTaskMarksItSeenOnce)
{
    backend.on("GET", "/reminders", 200, taskList({9}));
    backend.on("POST", "/reminders/9/seen", 200, "{}");
    flows.start();
    ASSERT_TRUE(kit::waitUntil([&] { return fullLoads() == 1; }));
    int shown = 0;
    QObject::connect(&flows, &FocusTaskFlows::taskOpenRequested, [&](const ReminderItem&) { ++shown; });
    // Through the tasks panel: choosing the row closes it and opens the task.
    backend.on("GET", "/reminders", 200, R"({"data":[{"id":9,"title":"Lire","unread":true}]})");
    kit::await(flows.loadTasks());
    flows.showTasks();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, "focus-task-9", true) != nullptr; }));
    kit::click(kit::byKey(&page, "focus-task-9"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown == 1; }));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, "focus-task-9", true) == nullptr; }));
    EXPECT_TRUE(kit::waitUntil([&] { return fullLoads() == 3; }));
    EXPECT_EQ(backend.count("POST", "/reminders/9/seen"), 1);
    flows.openTask(task(9));
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/reminders/9/seen"), 1);
}

TEST_F(FocusTaskFlowsTest, AnOlderAnswerNeverReplacesANewerOne)
{
    // The older answer is held until the newer one has been taken.
    HeldAnswers older;
    backend.on("GET", "/reminders", heldFirst(older, FakeResponse::json(200, taskList({1})), FakeResponse::json(200, taskList({1, 2}))));
    auto slow = flows.reloadKnownTasks();
    ASSERT_TRUE(kit::waitUntil([&] { return older.waiting() == 1; }));
    kit::await(flows.reloadKnownTasks());
    older.release();
    kit::await(std::move(slow));
    ASSERT_TRUE(flows.hub()->tasks());
    EXPECT_EQ(flows.hub()->tasks()->size(), 2);
}

TEST_F(FocusTaskFlowsTest, AQuickAnswerBeforeASlowerFullOneNeitherDropsItNorKeepsAnOldError)
{
    // The second full answer is held until the quick one has been taken.
    HeldAnswers slowFull;
    const FakeBackend::Handler heldFull = slowFull.hold(FakeResponse::json(200, taskList({1, 2})));
    auto fullAnswers = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/reminders", [fullAnswers, heldFull](const RecordedRequest& request) {
        if (!request.query.isEmpty())
            return FakeResponse::json(200, taskList({1}));
        if (++*fullAnswers == 1)
            return FakeResponse::json(500, R"({"message":"Serveur indisponible"})");
        return heldFull(request);
    });
    kit::await(flows.loadTasks());
    ASSERT_TRUE(flows.hub()->error());

    auto full = flows.loadTasks();
    ASSERT_TRUE(kit::waitUntil([&] { return slowFull.waiting() == 1; }));
    kit::await(flows.reloadKnownTasks());
    EXPECT_FALSE(flows.hub()->error());
    slowFull.release();
    kit::await(std::move(full));
    ASSERT_TRUE(flows.hub()->tasks());
    EXPECT_EQ(flows.hub()->tasks()->size(), 2);
    EXPECT_FALSE(flows.hub()->error());

    // A quick answer that started before the full one shown gives way to it.
    HeldAnswers slowQuick;
    backend.on("GET", "/reminders", heldFirst(slowQuick, FakeResponse::json(200, taskList({1})), FakeResponse::json(200, taskList({1, 2, 3}))));
    auto quick = flows.reloadKnownTasks();
    ASSERT_TRUE(kit::waitUntil([&] { return slowQuick.waiting() == 1; }));
    kit::await(flows.loadTasks());
    slowQuick.release();
    kit::await(std::move(quick));
    EXPECT_EQ(flows.hub()->tasks()->size(), 3);
}

TEST(FocusTaskHub, NextAfterAndOutcomes)
{
    FocusTaskHub hub;
    EXPECT_FALSE(hub.outcomeOf(1));
    EXPECT_FALSE(hub.nextAfter(1));
    hub.setTasks({task(1)});
    EXPECT_FALSE(hub.nextAfter(1)); // alone in the list
    EXPECT_EQ(hub.outcomeOf(5), FocusTaskOutcome::done); // left the loaded list

    hub.setTasks({task(1), task(2), task(3), task(4)});
    EXPECT_EQ(hub.nextAfter(1)->id, 2);
    hub.mark(2, FocusTaskOutcome::snoozed);
    EXPECT_EQ(hub.nextAfter(1)->id, 3);
    EXPECT_EQ(hub.nextAfter(4)->id, 1); // wraps round
    EXPECT_EQ(hub.nextAfter(7)->id, 1); // gone from the list: the first unhandled one
    hub.mark(2, FocusTaskOutcome::done);
    EXPECT_EQ(hub.outcomeOf(2), FocusTaskOutcome::done);
    EXPECT_EQ(hub.pending().size(), 3);
}
