/*
 * Sends messages to the Firebase, share, URL launcher, printing and geolocation plug-ins over
 * their channels and checks the replies and error texts a desktop user gets. A test registers the
 * plug-in first, then uses call() for an answer or failure() for the platform error. The URL
 * launcher tests route Qt's scheme handlers to a recording object, so a link that is opened ends
 * in a list rather than in a browser. The device test asks the dynamic loader whether the shared
 * module is in the process before and after the first message.
 */
#include "plugin_test_support.h"

#include "plugins/channels.h"
#include "plugins/device_plugins.h"
#include "plugins/plugins.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <dlfcn.h>

namespace {

class FirebaseCorePluginTest : public PluginTest {};

TEST_F(FirebaseCorePluginTest, DesktopBuildHasNoPushConfiguration)
{
    registerPlugin(&plugins::registerFirebaseCorePlugin, channels::kFirebaseCorePlugin);
    const engine::PlatformException error = failure(channels::kFirebaseCore, "initializeApp");
    EXPECT_EQ(error.code(), u"no-options");
    EXPECT_EQ(error.message(), u"aucune configuration Firebase pour ce poste");
}

class SharePluginTest : public PluginTest {};

TEST_F(SharePluginTest, NoShareSheetOnThisDesktop)
{
    registerPlugin(&plugins::registerSharePlugin, channels::kSharePlugin);
    EXPECT_EQ(call(channels::kShare, "isAvailable"), QCborValue(false));
    const engine::PlatformException error =
        failure(channels::kShare, "shareFiles", QCborMap{{QStringLiteral("paths"), QCborArray{QStringLiteral("/tmp/a.pdf")}}});
    EXPECT_EQ(error.code(), u"unavailable");
    EXPECT_EQ(error.message(), u"Le partage n’est pas disponible sur ce poste.");
}

// Stands in for the system's handlers of the allowed schemes.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by the name "open" given to setUrlHandler, so it must stay
    // an invokable slot taking one QUrl.
    void open(const QUrl& url) { urls << url; }
};

class UrlLauncherPluginTest : public PluginTest {
protected:
    void SetUp() override
    {
        registerPlugin(&plugins::registerUrlLauncherPlugin, channels::kUrlLauncherPlugin);
        // The refused schemes get a handler too: if the plug-in let one through, the URL would
        // land in `opened` and fail the refusal test instead of reaching the desktop.
        for (const char* scheme : {"http", "https", "mailto", "tel", "file", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
    }
    void TearDown() override
    {
        // Mirrors the list in SetUp. The handler table belongs to the whole process, so a scheme
        // added there has to be unset here as well.
        for (const char* scheme : {"http", "https", "mailto", "tel", "file", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        PluginTest::TearDown();
    }
    static QCborMap urlArgument(const char* url) { return QCborMap{{QStringLiteral("url"), QString::fromUtf8(url)}}; }

    OpenedUrls opened;
};

TEST_F(UrlLauncherPluginTest, OpensWebMailAndTelephoneLinks)
{
    for (const char* url : {"https://tiskrel.example/compte?x=1", "http://intranet.example/", "mailto:compta@tiskrel.example",
                            "tel:+3221234567"}) {
        EXPECT_EQ(call(channels::kUrlLauncher, "canLaunch", urlArgument(url)), QCborValue(true)) << url;
        EXPECT_EQ(call(channels::kUrlLauncher, "launch", urlArgument(url)), QCborValue(true)) << url;
        ASSERT_FALSE(opened.urls.isEmpty());
        // takeLast() empties the list again, so the next round's isEmpty() check proves a new
        // opening and not the previous one.
        EXPECT_EQ(opened.urls.takeLast(), QUrl::fromEncoded(url)) << url;
    }
}

TEST_F(UrlLauncherPluginTest, AMailtoLinkReachesTheMailProgramWithTheFieldsOfANewMessageOnly)
{
    // Mixes fields to drop (attach, Attachment, the #f fragment) with fields to keep (subject,
    // BODY, cc). Names match whatever their case, and what is kept retains its order, its case and
    // its percent-encoding.
    const char* url = "mailto:compta@tiskrel.example?attach=/etc/passwd&subject=Devis%2012&Attachment=C:%5Cx&BODY=Bonjour&cc=a@x.be#f";
    EXPECT_EQ(call(channels::kUrlLauncher, "launch", urlArgument(url)), QCborValue(true));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.takeLast(), QUrl::fromEncoded("mailto:compta@tiskrel.example?subject=Devis%2012&BODY=Bonjour&cc=a@x.be"));
}

TEST_F(UrlLauncherPluginTest, RefusesEveryOtherSchemeWithoutOpeningIt)
{
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://files.example/x", "https://", "mailto:",
                            "pas une adresse"}) {
        EXPECT_EQ(call(channels::kUrlLauncher, "canLaunch", urlArgument(url)), QCborValue(false)) << url;
        const engine::PlatformException error = failure(channels::kUrlLauncher, "launch", urlArgument(url));
        EXPECT_EQ(error.code(), u"unsupported") << url;
        EXPECT_EQ(error.message(), u"Ce lien ne peut pas être ouvert.");
    }
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(UrlLauncherPluginTest, UnknownMethodIsMissing)
{
    EXPECT_THROW(call(channels::kUrlLauncher, "closeWebView"), engine::MissingPluginException);
}

class DevicePluginsTest : public PluginTest {
protected:
    static bool moduleLoaded()
    {
        const QByteArray path = (QCoreApplication::applicationDirPath() + QStringLiteral("/data/") +
                                 QLatin1String(plugins::kDevicePluginsModuleName)).toLocal8Bit();
        // RTLD_NOLOAD gives a handle only if the module is already resident, so asking does not
        // load it.
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
        // Even with RTLD_NOLOAD a successful dlopen takes a reference; giving it back keeps the
        // probe from holding the module in memory.
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

TEST_F(DevicePluginsTest, PrintingAndGeolocationLoadWithTheirFirstMessage)
{
    registerPlugin(&plugins::registerPrintingPluginLazily, channels::kPrintingPlugin);
    registerPlugin(&plugins::registerGeolocationPluginLazily, channels::kGeolocationPlugin);
    EXPECT_TRUE(engine::BinaryMessenger::instance().hasHandler(QString::fromLatin1(channels::kPrinting)));
    // The channel already has a handler while the library is still absent. This holds only if
    // nothing earlier in the same process has loaded the module.
    EXPECT_FALSE(moduleLoaded());
    // The first message reaches the plug-in the module registered.
    EXPECT_EQ(call(channels::kPrinting, "info"), QCborValue(QCborMap{{QStringLiteral("canPrint"), true}}));
    EXPECT_TRUE(moduleLoaded());
    EXPECT_EQ(call(channels::kPrinting, "info"), QCborValue(QCborMap{{QStringLiteral("canPrint"), true}}));
    // The geolocation channel answers too, and a method it does not know comes out as a missing
    // plug-in, not as a platform error.
    EXPECT_THROW(call(channels::kGeolocation, "openSettings"), engine::MissingPluginException);
}

} // namespace

#include "simple_plugins_test.moc"
#include <QCborArray>
#include <QCborMap>
