/*
 * Tests the push service on its own, without a page. A sync asks the backend for the preferences,
 * passes their banner settings on to ReminderService and, if push is on, tries to start the push
 * platform, which cannot succeed here. Failures end up as a text in status(), and the tests read
 * that text together with the recorded requests. The service is a single shared object, so each
 * test starts from a reset and ends only when no sync is left running.
 */
#include "core/config/app_config.h"
#include "core/reminders/reminder_service.h"
#include "core/session/app_session.h"
#include "engine/method_channel.h"
#include "plugins/channels.h"
#include "reminders/services/reminder_push_service.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ReminderPushServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This address ends in a slash, unlike in the page tests; the requests still arrive with a
        // single slash after /main.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\n").arg(backend.baseUrl()));
        ReminderPushService::instance().resetForTesting();
    }
    void TearDown() override
    {
        // A sync still running could write its result after the reset, or look for a configuration
        // that is already unloaded.
        EXPECT_TRUE(kit::waitUntil([] { return ReminderPushService::instance().syncsUnderWay() == 0; }));
        ReminderPushService::instance().resetForTesting();
        AppConfig::unload();
    }

    FakeBackend backend;
    FakePlugins plugins;
    TestSession session;
};

} // namespace

// Every way the sync fails ends in the status, in French; the sync itself
// never fails.
TEST_F(ReminderPushServiceTest, EachFailureEndsInTheStatusAndTheSyncGoesOn)
{
    // An empty body gives a general text with the code, a JSON message is shown trimmed, and the
    // HTML of the 404 is replaced by a text of the application. In the last case the number 1
    // counts as push on.
    const struct {
        int status;
        const char* body;
        QString expected;
    } cases[] = {
        {503, "", QStringLiteral("Impossible d’enregistrer le rappel (erreur 503).")},
        {422, R"({"message":" Préférences illisibles "})", QStringLiteral("Préférences illisibles")},
        {404, "<html><body>Not found</body></html>", QStringLiteral("Ce rappel est introuvable ou appartient à une autre société.")},
        // Push on: the desktop build cannot start the push platform.
        {200, R"({"data":{"push_enabled":1}})", QStringLiteral("Firebase indisponible : aucune configuration Firebase pour ce poste")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ReminderPushService::instance().resetForTesting();
        backend.on("GET", "/main/reminder-preferences", c.status, c.body);
        // Created after the reset, so only the change made by this sync is counted.
        QSignalSpy changed(&ReminderPushService::instance(), &ReminderPushService::statusChanged);
        kit::await(ReminderPushService::instance().syncForActiveContext());
        EXPECT_EQ(ReminderPushService::instance().status(), c.expected);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(ReminderPushService::instance().syncsUnderWay(), 0);
        // Every case fails before a device is registered, so no company is noted.
        EXPECT_FALSE(ReminderPushService::instance().registeredCompany().has_value());
    }

    // A later sync with push off keeps the last failure's text.
    backend.on("GET", "/main/reminder-preferences", 200, R"({"data":{"push_enabled":false}})");
    kit::await(ReminderPushService::instance().syncForActiveContext());
    // The loop's last case left this text, and a sync that stops at "push off" does not clear it.
    EXPECT_EQ(ReminderPushService::instance().status(), cases[3].expected);
}

TEST_F(ReminderPushServiceTest, AServerThatCannotBeReachedIsAStatusToo)
{
    // Nothing listens on port 1 of the loopback: the connection is refused.
    AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=http://127.0.0.1:1/main/\n"));
    kit::await(ReminderPushService::instance().syncForActiveContext());
    ASSERT_TRUE(ReminderPushService::instance().status().has_value());
    // The text is meant for the user, so the name of an exception class must not get into it.
    EXPECT_FALSE(ReminderPushService::instance().status()->contains(QStringLiteral("Exception")));
    EXPECT_FALSE(ReminderPushService::instance().status()->isEmpty());
}

TEST_F(ReminderPushServiceTest, NothingIsAskedWithoutAUserOrACompany)
{
    backend.on("GET", "/main/reminder-preferences", 200, R"({"data":{"push_enabled":1}})");
    // Three states without an active context follow: a user with no company, one with an empty
    // company, and no session at all. The stored answer has push on, so a sync that went ahead
    // would leave both a request and a status.
    AppSession::instance().setSignedInForTesting(session.initialSession(), std::nullopt);
    kit::await(ReminderPushService::instance().syncForActiveContext());
    AppSession::instance().setSignedInForTesting(session.initialSession(), QString());
    kit::await(ReminderPushService::instance().syncForActiveContext());
    AppSession::instance().resetForTesting();
    kit::await(ReminderPushService::instance().syncForActiveContext());
    EXPECT_EQ(backend.requests().size(), 0);
    EXPECT_FALSE(ReminderPushService::instance().status().has_value());
}

TEST_F(ReminderPushServiceTest, PushOffStopsAfterThePreferencesPushOnRefreshesTheInAppSettings)
{
    // Back to the defaults, so that the "important" checked below can only come from the first
    // sync.
    ReminderService::inAppSettings().setValue({});
    backend.onSequence("GET", "/main/reminder-preferences",
                       {FakeResponse::json(200, R"({"data":{"push_enabled":false,"in_app":{"min_severity":"important"}}})"),
                        FakeResponse::json(200, R"({"data":{"push_enabled":true,"in_app":{"min_severity":"urgent"}}})")});
    kit::await(ReminderPushService::instance().syncForActiveContext());
    // The reading of the preferences is the only request: with push off nothing else is asked.
    EXPECT_EQ(backend.requests().size(), 1);
    EXPECT_FALSE(ReminderPushService::instance().status().has_value());
    EXPECT_EQ(ReminderService::inAppSettings().value().minSeverity, "important");

    kit::await(ReminderPushService::instance().syncForActiveContext());
    // The count includes the first sync. The second adds only its own reading, because the
    // platform fails before any device is sent.
    EXPECT_EQ(backend.requests().size(), 2);
    EXPECT_TRUE(ReminderPushService::instance().status().value_or("").startsWith("Firebase indisponible : "));
    EXPECT_EQ(ReminderService::inAppSettings().value().minSeverity, "urgent");
    ReminderService::inAppSettings().setValue({});
}

TEST_F(ReminderPushServiceTest, ASecondStartGivesUpWhileTheFirstRuns)
{
    ScopedTunable poll(kReminderPushStartPoll, 1ms);
    // The push platform's start is held until the test answers it.
    std::optional<engine::MethodResult> held;
    // Keeping a copy of the result lets the test answer the call later; until then the first start
    // stays suspended.
    engine::MethodChannel(QString::fromLatin1(channels::kFirebaseCore))
        .setMethodCallHandler([&held](const engine::MethodCall&, const engine::MethodResult& result) { held = result; });
    // The optional tells "not finished yet" from "finished with false".
    auto first = std::make_shared<std::optional<bool>>();
    auto second = std::make_shared<std::optional<bool>>();
    // The lambda captures nothing and takes the pointer by value: a coroutine keeps its parameters
    // in its frame, whereas captures would live in the lambda object.
    const auto run = [](std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<void> {
        *into = co_await ReminderPushService::instance().enableForActiveContext();
    };
    QCoro::Task<void> a = run(first);
    // The first start must have reached the platform before the second begins, or there would be
    // nothing for the second to wait on.
    ASSERT_TRUE(kit::waitUntil([&held] { return held.has_value(); }));
    QCoro::Task<void> b = run(second);
    // Twenty looks of a millisecond, and the second gives up.
    ASSERT_TRUE(kit::waitUntil([second] { return second->has_value(); }));
    EXPECT_FALSE(**second);
    // The second giving up does not end the first, which is still waiting for its answer.
    EXPECT_FALSE(first->has_value());
    held->error(QStringLiteral("no-options"), QStringLiteral("aucune configuration"));
    ASSERT_TRUE(kit::waitUntil([first] { return first->has_value(); }));
    EXPECT_FALSE(**first);
    EXPECT_EQ(ReminderPushService::instance().status(), "Firebase indisponible : aucune configuration");
}

TEST_F(ReminderPushServiceTest, DisableUnregistersTheStoredDeviceWhateverTheAnswer)
{
    backend.on("DELETE", "/main/push-devices/*", 404, "");
    // No identifier is stored yet, so there is no device to unregister and no request is made.
    kit::await(ReminderPushService::instance().disableForActiveContext(testWrite()));
    EXPECT_EQ(backend.requests().size(), 0);
    EXPECT_FALSE(ReminderPushService::instance().registeredCompany().has_value());

    // The slash and the space are there for the encoding: they must arrive as %2F and %20, or the
    // slash would split the identifier into two path segments.
    plugins.storage.insert(ReminderPushService::kDeviceIdentifierKey, "poste/1 a");
    kit::await(ReminderPushService::instance().disableForActiveContext(testWrite()));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].target, "/main/push-devices/poste%2F1%20a");
    // The identifier stays for a later registration; nothing reaches the status.
    EXPECT_EQ(plugins.storage.value(ReminderPushService::kDeviceIdentifierKey), "poste/1 a");
    EXPECT_FALSE(ReminderPushService::instance().status().has_value());
}
