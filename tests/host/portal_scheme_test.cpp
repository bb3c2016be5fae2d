// The desktop's colour scheme as the platform layer reads it: asked of the
// portal on a thread as the platform is made, then kept by the portal's
// change signal, watched once the first window is drawn. A portal of the
// test's own answers on a private session bus, started for this suite's
// process before anything connects to one.
#include "host/platform/platform_qt.h"
#include "support/widget_kit.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's Settings.Read for the colour scheme; 1 dark, 2 light.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<uint> scheme{1};
    std::atomic<int> reads{0};

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const uint now = scheme.load();
        ++reads;
        // As the portal does: the value in one variant too many.
        return group == u"org.freedesktop.appearance" && key == u"color-scheme"
                   ? QDBusVariant(QVariant::fromValue(QDBusVariant(now)))
                   : QDBusVariant(QVariant());
    }
};

class PortalSchemeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new QProcess;
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus->waitForStarted());
        ASSERT_TRUE(kit::waitUntil([] { return bus->canReadLine(); }));
        outerBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->readLine().trimmed());
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        bus->kill();
        bus->waitForFinished();
        delete bus;
        bus = nullptr;
        qputenv("DBUS_SESSION_BUS_ADDRESS", outerBus);
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The portal is a peer of its own on the bus, on a thread of its own:
        // it answers while the interface thread waits for the scheme.
        portal.moveToThread(&portalThread);
        portalThread.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            &portal,
            [this, &registered] {
                QDBusConnection connection = peer();
                registered = connection.registerService(kService) &&
                             connection.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
    }
    void TearDown() override
    {
        QMetaObject::invokeMethod(
            &portal,
            [] {
                QDBusConnection connection = peer();
                connection.unregisterObject(kPath);
                connection.unregisterService(kService);
            },
            Qt::BlockingQueuedConnection);
        portalThread.quit();
        portalThread.wait();
    }

    // Shows a window of the platform's own, drawn by the toolkit.
    static void showAWindow(host::QtPlatform& platform)
    {
        platform.registerWindowClass(QStringLiteral("portal-test"),
                                     [](host::Platform& owner, host::WindowHandle window, const host::Message& message) {
                                         return owner.defaultWindowProcedure(window, message);
                                     });
        const host::WindowHandle window =
            platform.createWindow(QStringLiteral("portal-test"), QStringLiteral("Portail"), QPoint(0, 0), QSize(200, 120), nullptr);
        ASSERT_NE(window, host::WindowHandle(0));
        platform.showWindow(window);
    }

    // Read through the interface thread's own connection to the bus: the
    // portal answers it after anything sent on that connection before.
    static void readThroughTheBus()
    {
        QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                           QStringLiteral("Read"));
        read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        ASSERT_EQ(QDBusConnection::sessionBus().call(read).type(), QDBusMessage::ReplyMessage);
    }

    static QDBusConnection peer()
    {
        return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                             QStringLiteral("fake-portal"));
    }

    static inline QProcess* bus = nullptr;
    static inline QByteArray outerBus;
    FakePortal portal;
    QThread portalThread;
};

} // namespace

TEST_F(PortalSchemeTest, TheSchemeReadAheadIsTheFirstWindowsAndTheSignalChangesIt)
{
    host::QtPlatform platform;
    EXPECT_EQ(platform.appsUseLightTheme(), std::optional<quint32>(0));
    EXPECT_EQ(platform.appsUseLightTheme(), std::optional<quint32>(0));
    // Read ahead only: nothing is asked on the interface thread before a
    // window is drawn.
    readThroughTheBus();
    EXPECT_EQ(portal.reads, 2);
    // Once it is, the watch begins and asks once more.
    showAWindow(platform);
    ASSERT_TRUE(kit::waitUntil([&] { return portal.reads == 3; }));
    // The portal's change signal, as the bus delivers it.
    const auto told = [&](uint scheme) {
        portal.scheme = scheme;
        QMetaObject::invokeMethod(&platform, "portalSettingChanged", Q_ARG(QString, QStringLiteral("org.freedesktop.appearance")),
                                  Q_ARG(QString, QStringLiteral("color-scheme")),
                                  Q_ARG(QDBusVariant, QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)))));
    };
    told(2);
    EXPECT_EQ(platform.appsUseLightTheme(), std::optional<quint32>(1));
    told(1);
    EXPECT_EQ(platform.appsUseLightTheme(), std::optional<quint32>(0));
    // Never asked again for each window.
    showAWindow(platform);
    readThroughTheBus();
    EXPECT_EQ(portal.reads, 4);
}

TEST_F(PortalSchemeTest, AChangeBetweenTheReadAheadAndTheWatchIsCaughtWithoutItsSignal)
{
    host::QtPlatform platform;
    ASSERT_TRUE(kit::waitUntil([&] { return portal.reads >= 1; }));
    portal.scheme = 2;
    // The answer read ahead first, then the one asked as the watch began.
    EXPECT_EQ(platform.appsUseLightTheme(), std::optional<quint32>(0));
    showAWindow(platform);
    EXPECT_TRUE(kit::waitUntil([&] { return platform.appsUseLightTheme() == std::optional<quint32>(1); }));
}

#include "portal_scheme_test.moc"
