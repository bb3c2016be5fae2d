#include "plugin_test_support.h"

#include "plugins/channels.h"
#include "plugins/plugins.h"
#include "plugins/secret_service_reader.h"
#include "plugins/secure_storage_plugin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QUuid>

#include <qt6keychain/keychain.h>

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

// Stored behind the plug-in's back, as another copy of the program would.
void storeDirectly(const QString& key, const QByteArray& bytes, bool asText)
{
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(plugins::kSecureStorageService));
    job->setKey(key);
    job->setInsecureFallback(false);
    if (asText)
        job->setTextData(QString::fromUtf8(bytes));
    else
        job->setBinaryData(bytes);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, [&done](QKeychain::Job* finished) {
        EXPECT_EQ(finished->error(), QKeychain::NoError) << finished->errorString().toStdString();
        done = true;
    });
    job->start();
    kit::waitUntil([&done] { return done; });
}

TEST_F(SecureStoragePluginTest, TheKeysReadAheadAnswerTheirFirstReadAsTheKeyringWould)
{
    if (!secretServiceRunning())
        GTEST_SKIP() << "No Secret Service on the session bus";
    const QString prefix = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString text = prefix + QStringLiteral("-texte"), bytes = prefix + QStringLiteral("-octets"),
                  absent = prefix + QStringLiteral("-absente"), rewritten = prefix + QStringLiteral("-réécrite");
    storeDirectly(text, QStringLiteral("jeton é🔑").toUtf8(), true);
    storeDirectly(bytes, QStringLiteral("octets é").toUtf8(), false);
    storeDirectly(rewritten, "ancien", true);

    plugins::forgetKeyringReadAhead();
    plugins::openKeyringEarly({text, bytes, absent, rewritten});
    // Written through the plug-in after the thread started: read from the keyring again.
    call(channels::kSecureStorage, "write", QCborMap{{QStringLiteral("key"), rewritten}, {QStringLiteral("value"), QStringLiteral("nouveau")}});
    // Waits for the thread: what the keyring held when it read.
    EXPECT_TRUE(plugins::keyringHeldAhead(text));
    ASSERT_TRUE(plugins::keyringReadAheadFinished());
    EXPECT_TRUE(plugins::keyringHeldAhead(bytes));
    EXPECT_TRUE(plugins::keyringHeldAhead(rewritten));
    EXPECT_FALSE(plugins::keyringHeldAhead(absent));
    EXPECT_FALSE(plugins::keyringHeldAhead(prefix + QStringLiteral("-non-lue")));
    // Changed behind the plug-in's back once read ahead: the first reads answer what the thread read.
    storeDirectly(text, "changé ailleurs", true);
    storeDirectly(bytes, "autres octets", false);
    storeDirectly(absent, "apparue", true);
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(text)), QCborValue(QStringLiteral("jeton é🔑")));
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(bytes)), QCborValue(QStringLiteral("octets é")));
    EXPECT_TRUE(call(channels::kSecureStorage, "read", keyArgument(absent)).isNull());
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(rewritten)), QCborValue(QStringLiteral("nouveau")));
    // Only the first: the next reads are the keyring's.
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(text)), QCborValue(QStringLiteral("changé ailleurs")));
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(bytes)), QCborValue(QStringLiteral("autres octets")));
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(absent)), QCborValue(QStringLiteral("apparue")));
    for (const QString& key : {text, bytes, absent, rewritten})
        call(channels::kSecureStorage, "delete", keyArgument(key));
}

TEST_F(SecureStoragePluginTest, WhatFoundNothingIsNotedAndTheNextStartAsksNothingOfTheKeyring)
{
    if (!secretServiceRunning())
        GTEST_SKIP() << "No Secret Service on the session bus";
    ASSERT_FALSE(qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty());
    const QString note = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tiskrel-keyring-empty");
    const QString prefix = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString session = prefix + QStringLiteral("-session"), company = prefix + QStringLiteral("-company");
    QFile::remove(note);

    // A start that finds neither notes it.
    plugins::forgetKeyringReadAhead();
    plugins::openKeyringEarly({session, company});
    EXPECT_FALSE(plugins::keyringHeldAhead(session));
    ASSERT_TRUE(QFile::exists(note));

    // The next start takes the note's word, without a thread: an entry stored
    // behind the plug-in's back shows from the second read on.
    storeDirectly(session, "jeton", true);
    plugins::forgetKeyringReadAhead();
    plugins::openKeyringEarly({session, company});
    EXPECT_TRUE(plugins::keyringReadAheadFinished());
    EXPECT_FALSE(plugins::keyringHeldAhead(session));
    EXPECT_TRUE(call(channels::kSecureStorage, "read", keyArgument(session)).isNull());
    EXPECT_EQ(call(channels::kSecureStorage, "read", keyArgument(session)), QCborValue(QStringLiteral("jeton")));
    // Keys the note does not name are read from the keyring.
    plugins::forgetKeyringReadAhead();
    plugins::openKeyringEarly({session, prefix + QStringLiteral("-autre")});
    EXPECT_TRUE(plugins::keyringHeldAhead(session));
    // And what it finds there proves the note wrong: gone.
    EXPECT_FALSE(QFile::exists(note));

    // A write through the plug-in removes the note: the start after reads the keyring again.
    call(channels::kSecureStorage, "delete", keyArgument(session));
    plugins::forgetKeyringReadAhead();
    plugins::openKeyringEarly({session, company});
    EXPECT_FALSE(plugins::keyringHeldAhead(session));
    ASSERT_TRUE(QFile::exists(note));
    call(channels::kSecureStorage, "write", QCborMap{{QStringLiteral("key"), company}, {QStringLiteral("value"), QStringLiteral("boulangerie")}});
    EXPECT_FALSE(QFile::exists(note));
    storeDirectly(session, "jeton", true);
    plugins::forgetKeyringReadAhead();
    plugins::openKeyringEarly({session, company});
    EXPECT_TRUE(plugins::keyringHeldAhead(session));
    EXPECT_FALSE(QFile::exists(note));

    for (const QString& key : {session, company})
        call(channels::kSecureStorage, "delete", keyArgument(key));
    plugins::forgetKeyringReadAhead();
}

// The keyring's encrypted session, against published and independent figures:
// RFC 5869's third HKDF case (SHA-256, no salt, no info), and texts encrypted
// by the openssl tool with the key and IV of NIST SP 800-38A's CBC example.
TEST(SecretServiceSessionTest, DerivesTheKeyAndDecryptsAsTheServiceEncrypts)
{
    EXPECT_EQ(plugins::secretSessionKey(QByteArray(22, '\x0b')).toHex(), "8da4e775a563c18f715f802a063c5a31");

    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray oneBlock = QByteArray::fromHex("d1d4c9b1bd9ff230f0bb9de9711a4aec");
    EXPECT_EQ(plugins::decryptSecret(key, iv, oneBlock), QStringLiteral("jeton é🔑").toUtf8());
    // Sixteen bytes take a whole block of padding.
    EXPECT_EQ(plugins::decryptSecret(key, iv, QByteArray::fromHex("64768548007aef9f3d258e5c34cdc21bde0a1268436e159434fc21de3696d928")),
              QByteArray("0123456789abcdef"));

    QByteArray tampered = oneBlock;
    tampered[15] = char(tampered[15] ^ 0x01);
    const QByteArray otherKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    struct Refused {
        const char* why;
        QByteArray key, iv, encrypted;
    };
    for (const Refused& refused : {Refused{"padding broken", key, iv, tampered}, Refused{"another key", otherKey, iv, oneBlock},
                                   Refused{"not whole blocks", key, iv, oneBlock.left(15)},
                                   Refused{"nothing", key, iv, QByteArray()}, Refused{"short IV", key, iv.left(8), oneBlock},
                                   Refused{"short key", key.left(8), iv, oneBlock}}) {
        EXPECT_FALSE(plugins::decryptSecret(refused.key, refused.iv, refused.encrypted)) << refused.why;
    }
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
