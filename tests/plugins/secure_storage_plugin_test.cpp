#include "plugin_test_support.h"

#include "plugins/channels.h"
#include "plugins/plugins.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QUuid>

namespace {

bool sessionBusConfigured()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ||
           (!runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus")));
}

// A Secret Service (gnome-keyring under scripts/test) on the session bus.
bool secretServiceRunning()
{
    if (!sessionBusConfigured())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

class SecureStoragePluginTest : public PluginTest {
protected:
    void SetUp() override { registerPlugin(&plugins::registerSecureStoragePlugin, channels::kSecureStoragePlugin); }

    static QCborMap keyArgument(const QString& key) { return QCborMap{{QStringLiteral("key"), key}}; }
};

TEST_F(SecureStoragePluginTest, WritesReadsAndDeletesInTheSystemKeyring)
{
    if (!secretServiceRunning()) {
        // scripts/test starts one: there, a missing keyring is a broken setup, not a reason to skip.
        if (qEnvironmentVariableIsSet("TISKREL_REQUIRE_SECRET_SERVICE"))
            FAIL() << "TISKREL_REQUIRE_SECRET_SERVICE is set but no Secret Service runs on the session bus";
        GTEST_SKIP() << "No Secret Service on the session bus: run under scripts/test, which starts an unlocked "
                        "gnome-keyring in a private session";
    }
    const QString key = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = QStringLiteral("jeton é🔑 %1").arg(key);

    EXPECT_TRUE(call(channels::kSecureStorage, "read", keyArgument(key)).isNull());
    call(channels::kSecureStorage, "write", QCborMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), secret}});
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(key)), QCborValue(secret));
    call(channels::kSecureStorage, "write", QCborMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), QStringLiteral("autre")}});
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(key)), QCborValue(QStringLiteral("autre")));
    call(channels::kSecureStorage, "delete", keyArgument(key));
    EXPECT_TRUE(call(channels::kSecureStorage, "read", keyArgument(key)).isNull());
    // Deleting what is already gone is not a failure.
    EXPECT_NO_THROW(call(channels::kSecureStorage, "delete", keyArgument(key)));
}

TEST_F(SecureStoragePluginTest, WithoutASessionBusCallsFailClearly)
{
    if (sessionBusConfigured())
        GTEST_SKIP() << "A session bus is configured here";
    const engine::PlatformException error =
        failure(channels::kSecureStorage, "write",
                QCborMap{{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("value"), QStringLiteral("v")}});
    EXPECT_EQ(error.code(), u"unavailable");
    EXPECT_EQ(error.message(), u"aucun trousseau sécurisé n’est accessible sur ce poste");
}

TEST_F(SecureStoragePluginTest, BadArgumentsAreRefusedBeforeTheKeyring)
{
    EXPECT_EQ(failure(channels::kSecureStorage, "read", keyArgument(QString())).code(), u"invalid_key");
    EXPECT_EQ(failure(channels::kSecureStorage, "write", keyArgument(QStringLiteral("k"))).code(), u"invalid_value");
}

} // namespace
