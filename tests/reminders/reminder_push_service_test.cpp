#include "core/config/app_config.h"
#include "reminders/reminder_push_service.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ReminderPushServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\n").arg(backend.baseUrl()));
        ReminderPushService::instance().resetForTesting();
    }
    void TearDown() override
    {
        EXPECT_TRUE(kit::waitUntil([] { return ReminderPushService::instance().syncsUnderWay() == 0; }));
        ReminderPushService::instance().resetForTesting();
        AppConfig::unload();
    }

    FakeBackend backend;
    FakePlugins plugins;
    TestSession session;
};

} // namespace

// Every way the sync fails ends in the status, in French and without the
// "Exception: " of the failure's text form; the sync itself never fails.
TEST_F(ReminderPushServiceTest, EachFailureEndsInTheStatusAndTheSyncGoesOn)
{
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
        QSignalSpy changed(&ReminderPushService::instance(), &ReminderPushService::statusChanged);
        kit::await(ReminderPushService::instance().syncForActiveContext());
        EXPECT_EQ(ReminderPushService::instance().status(), c.expected);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(ReminderPushService::instance().syncsUnderWay(), 0);
        EXPECT_FALSE(ReminderPushService::instance().registeredCompany().has_value());
    }

    // A later sync with push off keeps the last failure's text.
    backend.on("GET", "/main/reminder-preferences", 200, R"({"data":{"push_enabled":false}})");
    kit::await(ReminderPushService::instance().syncForActiveContext());
    EXPECT_EQ(ReminderPushService::instance().status(), cases[3].expected);
}

TEST_F(ReminderPushServiceTest, AServerThatCannotBeReachedIsAStatusToo)
{
    // Nothing listens on port 1 of the loopback: the connection is refused.
    AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=http://127.0.0.1:1/main/\n"));
    kit::await(ReminderPushService::instance().syncForActiveContext());
    ASSERT_TRUE(ReminderPushService::instance().status().has_value());
    EXPECT_FALSE(ReminderPushService::instance().status()->contains(QStringLiteral("Exception")));
    EXPECT_FALSE(ReminderPushService::instance().status()->isEmpty());
}
