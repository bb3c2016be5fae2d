/*
 * Runs the host from its entry point to its exit code, mostly on a FakePlatform that logs each
 * window and console step, and at the end on the real Qt platform. The application itself is
 * replaced by small entry functions set through Engine::setEntryOverride, which either mount a
 * widget, do nothing or report a failure. Entries write into the same log as the platform, so one
 * list shows the order of creation, entry, showing and quitting. The override and the message
 * handlers are shared by the process, so the fixture resets them after each test.
 */
#include "fake_platform.h"

#include "engine/binary_messenger.h"
#include "engine/engine.h"
#include "host/engine_window.h"
#include "host/platform/platform_qt.h"
#include "host/plugin_registrant.h"
#include "host/run_host.h"
#include "host/utils.h"
#include "host/win32_window.h"
#include "plugins/channels.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using host::MessageType;

namespace {

// What the application entry saw; entries are plain functions.
QStringList g_entryLog;
std::vector<std::string> g_entryArguments;
// Points at the log of a test's own platform, so that "entry" lands between the window events. It
// must not outlive that test, hence the reset in TearDown.
QStringList* g_sharedLog = nullptr;

void mountingEntry(int argc, const char* const* argv)
{
    // Copies the strings, so that they can still be compared once runHost has returned.
    g_entryArguments.assign(argv, argv + argc);
    if (g_sharedLog)
        *g_sharedLog << QStringLiteral("entry");
    // Mounting a widget is what leads to a first frame, and so to the window being shown.
    engine::Engine::current()->mountRootWidget(new QLabel(QStringLiteral("Bonjour")));
}

// Mounts nothing, so no frame is drawn and the window stays hidden.
void idleEntry(int, const char* const*)
{
    if (g_sharedLog)
        *g_sharedLog << QStringLiteral("entry");
}

void failingEntry(int, const char* const*) { engine::Engine::current()->reportEntryFailure(QStringLiteral("Fichier .env manquant.")); }

const char* const kStorageFailure = "Stockage sécurisé indisponible : aucun trousseau";

// Unlike failingEntry it hands over a page, which keeps the application open until the user closes
// that page.
void failingWithPageEntry(int, const char* const*)
{
    auto* page = new QLabel(QString::fromUtf8(kStorageFailure));
    page->setObjectName(QStringLiteral("failure-page"));
    engine::Engine::current()->reportEntryFailure(QString::fromUtf8(kStorageFailure), page);
}

class HostEntryTest : public ::testing::Test {
protected:
    // The locals of a test are destroyed before this runs, so a window still counted here, or a
    // class still registered, was left behind by the host.
    void TearDown() override
    {
        engine::Engine::setEntryOverride(nullptr);
        engine::BinaryMessenger::instance().clearHandlers();
        g_sharedLog = nullptr;
        g_entryArguments.clear();
        EXPECT_EQ(host::Win32Window::activeWindowCount(), 0);
        EXPECT_FALSE(host::Win32Window::windowClassRegistered());
    }

    // Closes the window as the user would, from the event loop.
    static void closeLater(FakePlatform& platform, host::WindowHandle window)
    {
        // Queued, because this is called from within showWindow: the window is destroyed only
        // after that call has returned. The platform is captured by reference and must outlive the
        // event loop.
        QMetaObject::invokeMethod(qApp, [&platform, window] { platform.send(window, MessageType::Close); },
                                  Qt::QueuedConnection);
    }
};

TEST_F(HostEntryTest, WindowShownOnlyAfterTheFirstFrameAndClosingQuitsWithZero)
{
    FakePlatform platform;
    g_sharedLog = &platform.log;
    // The program name is dropped and the rest goes from UTF-16 to UTF-8, so the accented letter
    // arrives as the two bytes c3 a9.
    platform.commandLineEntries = std::vector<std::u16string>{u"tiskrel", u"--profil", u"d\u00e9mo"};
    bool engineGoneAtDestroy = false;
    // Closing from here ends the message loop; without it runHost would not return.
    platform.onShow = [&](host::WindowHandle window) { closeLater(platform, window); };
    // The fake calls this after the Destroy message has been handled, so the engine must already
    // be gone by then. The flag starts as false and can only turn true here, which also proves
    // that the window was destroyed.
    platform.onDestroyed = [&] { engineGoneAtDestroy = engine::Engine::current() == nullptr; };
    engine::Engine::setEntryOverride(&mountingEntry);

    EXPECT_EQ(host::runHost(platform), 0);

    const QStringList& log = platform.log;
    const qsizetype created = log.indexOf(QStringLiteral("create TIskreL 10,10 1280x720 hidden"));
    const qsizetype entry = log.indexOf(QStringLiteral("entry"));
    const qsizetype shown = log.indexOf(QStringLiteral("show"));
    // indexOf gives -1 for a missing line. With the creation found, the two comparisons that
    // follow also prove that the entry and the showing are in the log.
    ASSERT_GE(created, 0) << log.join(u", ").toStdString();
    EXPECT_LT(created, entry);
    EXPECT_LT(entry, shown);
    EXPECT_EQ(log.count(QStringLiteral("show")), 1);
    EXPECT_LT(log.indexOf(QStringLiteral("destroy")), log.indexOf(QStringLiteral("quit 0")));
    EXPECT_TRUE(engineGoneAtDestroy);
    EXPECT_EQ(g_entryArguments, (std::vector<std::string>{"--profil", "d\xc3\xa9mo"}));
}

TEST_F(HostEntryTest, WindowStaysHiddenWhileNothingIsDrawn)
{
    FakePlatform platform;
    g_sharedLog = &platform.log;
    engine::Engine::setEntryOverride(&idleEntry);
    // Nothing is shown here, so onShow cannot close the window; a timer does it. lastCreated is
    // read when the timer fires, as no window exists yet when it is set.
    QTimer::singleShot(50, qApp, [&platform] { platform.send(platform.lastCreated, MessageType::Close); });

    EXPECT_EQ(host::runHost(platform), 0);
    EXPECT_TRUE(platform.log.contains(QStringLiteral("entry")));
    EXPECT_FALSE(platform.log.contains(QStringLiteral("show")));
}

TEST_F(HostEntryTest, WindowThatCannotBeCreatedEndsWithOne)
{
    FakePlatform platform;
    // The fake then returns handle 0, and runHost must give up before it enters the loop.
    platform.failCreate = true;
    engine::Engine::setEntryOverride(&mountingEntry);
    EXPECT_EQ(host::runHost(platform), 1);
    EXPECT_FALSE(platform.loopRan);
}

TEST_F(HostEntryTest, ViewControllerWithoutEngineEndsWithOne)
{
    FakePlatform platform;
    // No application library in the data folder and no entry override.
    QTemporaryDir data;
    // The capture has to be taken back before the checks, so that their own output is not
    // swallowed.
    testing::internal::CaptureStderr();
    const int code = host::runHost(platform, data.path());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find("Failed to create view controller."), std::string::npos) << errors;
    EXPECT_FALSE(platform.loopRan);
    EXPECT_TRUE(platform.log.contains(QStringLiteral("destroy")));
    // The window was created before the engine failed and is destroyed again, but this must not
    // count as a normal close with code 0.
    EXPECT_FALSE(platform.log.contains(QStringLiteral("quit 0")));
    EXPECT_TRUE(platform.windows.empty());
}

TEST_F(HostEntryTest, EightPluginsRegisteredInOrderOnTheirChannels)
{
    std::vector<std::string> names;
    for (const host::PluginRegistration& plugin : host::pluginRegistrations())
        names.push_back(plugin.name);
    EXPECT_EQ(names, (std::vector<std::string>{"file_selector", "firebase_core", "secure_storage", "gallery_saver",
                                               "geolocation", "printing", "url_launcher", "share"}));

    // Each registration function gets the engine's registrar for its own name, in order.
    static std::vector<QString> seen;
    static std::vector<engine::PluginRegistrar*> registrars;
    // The vectors are static because the recording lambda captures nothing. They keep their
    // content if the test is repeated in one process, so they are emptied first.
    seen.clear();
    registrars.clear();
    std::vector<host::PluginRegistration> recording;
    for (const host::PluginRegistration& plugin : host::pluginRegistrations())
        recording.push_back({plugin.name, [](engine::PluginRegistrar* registrar) {
                                 seen.push_back(registrar->pluginName());
                                 registrars.push_back(registrar);
                             }});
    engine::Engine engine{engine::Project(QStringLiteral("data"))};
    host::registerPlugins(&engine, recording);
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].toStdString(), names[i]);
        // Asking again for the same name must give the same registrar, so the pointers are
        // compared.
        EXPECT_EQ(registrars[i], engine.registrarForPlugin(seen[i]));
    }
}

TEST_F(HostEntryTest, MainWindowInstallsEveryPluginChannel)
{
    // Declared before the window and so destroyed after it: the window still needs the platform
    // while it is torn down.
    FakePlatform platform;
    engine::Engine::setEntryOverride(&idleEntry);
    engine::Project project(QStringLiteral("data"));
    host::EngineWindow window(platform, project);
    ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), host::kWindowOrigin, host::kWindowSize));
    for (const char* channel : {channels::kFileSelector, channels::kFirebaseCore, channels::kSecureStorage,
                                channels::kGallerySaver, channels::kGeolocation, channels::kPrinting,
                                channels::kUrlLauncher, channels::kShare})
        EXPECT_TRUE(engine::BinaryMessenger::instance().hasHandler(QString::fromLatin1(channel))) << channel;
    // The engine's view fills the window.
    const host::WindowHandle view = platform.nativeWindowOf(window.viewController()->view());
    // The view is no top-level window of the fake, so its parent and bounds are kept in separate
    // maps. at() throws if the view was never attached or placed.
    EXPECT_EQ(platform.parents.at(view), window.windowHandle());
    EXPECT_EQ(platform.childBounds.at(view), QRect(0, 0, 1280, 720));
    EXPECT_EQ(window.viewController()->view()->size(), QSize(1280, 720));
}

TEST_F(HostEntryTest, ApplicationLearnsWhetherTheDesktopIsDark)
{
    FakePlatform platform;
    // 0 means that applications do not use the light theme. The engine must know this right after
    // creation, without any message.
    platform.lightTheme = 0u;
    engine::Engine::setEntryOverride(&idleEntry);
    host::EngineWindow window(platform, engine::Project(QStringLiteral("data")));
    ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), host::kWindowOrigin, host::kWindowSize));
    engine::Engine* engine = window.viewController()->engine();
    EXPECT_TRUE(engine->platformDark());
    platform.lightTheme = 1u;
    // The setting is read again only because this message arrives; changing the value alone tells
    // the host nothing.
    platform.send(window.windowHandle(), MessageType::ColorizationColorChanged);
    EXPECT_FALSE(engine->platformDark());
    EXPECT_FALSE(platform.darkTitleBars.back().second);
    // No value stands for a setting that cannot be read, which counts as light.
    platform.lightTheme.reset();
    platform.send(window.windowHandle(), MessageType::ColorizationColorChanged);
    EXPECT_FALSE(engine->platformDark());
}

// The close button asks the application: a refusal keeps the window and its
// view, a later agreement closes it.
TEST_F(HostEntryTest, CloseAsksTheApplicationAndARefusalKeepsTheWindow)
{
    FakePlatform platform;
    engine::Engine::setEntryOverride(&idleEntry);
    host::EngineWindow window(platform, engine::Project(QStringLiteral("data")));
    ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), host::kWindowOrigin, host::kWindowSize));
    // Lets the destruction of the window post the quit. No loop runs in this test, so the quit
    // only shows in the log.
    window.setQuitOnClose(true);
    engine::Engine* engine = window.viewController()->engine();
    int asked = 0;
    bool agree = false;
    engine->setCloseQuestion([&] {
        ++asked;
        return agree;
    });
    const host::WindowHandle handle = window.windowHandle();
    platform.send(handle, MessageType::Close);
    EXPECT_EQ(asked, 1);
    // The refusal leaves the handle, the window and the view in place and posts no quit.
    EXPECT_EQ(window.windowHandle(), handle);
    EXPECT_FALSE(platform.windows.empty());
    EXPECT_FALSE(platform.log.contains(QStringLiteral("quit 0")));
    ASSERT_NE(window.viewController(), nullptr);

    agree = true;
    // The question is put again on every close, so the earlier refusal does not stick.
    platform.send(handle, MessageType::Close);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(window.windowHandle(), 0u);
    EXPECT_TRUE(platform.log.contains(QStringLiteral("quit 0")));
}

struct ArgumentsCase {
    // No value stands for a command line the platform could not split; the result is then an empty
    // list.
    std::optional<std::vector<std::u16string>> commandLine;
    std::vector<std::string> expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const ArgumentsCase& c, std::ostream* out)
{
    *out << (c.commandLine ? std::to_string(c.commandLine->size()) + " entries" : "unsplittable");
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, ArgumentsWithoutTheProgramName)
{
    FakePlatform platform;
    platform.commandLineEntries = GetParam().commandLine;
    EXPECT_EQ(host::getCommandLineArguments(platform), GetParam().expected);
}

// The last case covers the conversion to UTF-8. A lone high surrogate (D800) gives an empty
// string, and so does a lone low one (DC00) followed by "x": the whole entry is emptied, not just
// its bad half. Such entries keep their place, so five arguments go in and five come out. The
// valid pair for U+1F600 becomes four bytes.
INSTANTIATE_TEST_SUITE_P(
    Entries, CommandLineTest,
    ::testing::Values(ArgumentsCase{std::vector<std::u16string>{u"tiskrel"}, {}},
                      ArgumentsCase{std::nullopt, {}},
                      ArgumentsCase{std::vector<std::u16string>{u"tiskrel", u"--a", u"\u00e9t\u00e9",
                                                                std::u16string(1, char16_t(0xD800)), u"\U0001F600",
                                                                std::u16string{char16_t(0xDC00), u'x'}},
                                    {"--a", "\xc3\xa9t\xc3\xa9", "", "\xf0\x9f\x98\x80", ""}}));

// The first four fields are what the fake platform answers; expected holds the console lines of
// its log, in order.
struct ConsoleCase {
    bool attached;
    bool debugger;
    bool allocated;
    bool reopened;
    QStringList expected;
};

void PrintTo(const ConsoleCase& c, std::ostream* out)
{
    *out << "attached " << c.attached << " debugger " << c.debugger << " allocated " << c.allocated << " reopened "
         << c.reopened;
}

class ConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleTest, ConsoleOpenedOnlyForADebuggerWithoutOne)
{
    FakePlatform platform;
    platform.consoleAttached = GetParam().attached;
    platform.debugger = GetParam().debugger;
    platform.consoleAllocated = GetParam().allocated;
    platform.reopenWorks = GetParam().reopened;
    // Ends runHost without a loop, since only the console steps matter here.
    platform.failCreate = true;
    host::runHost(platform);
    QStringList console;
    // Drops the window lines, such as the class registration and the failed creation, from the
    // log.
    for (const QString& line : platform.log)
        if (line.contains(u"console") || line.startsWith(u"reopen") || line.startsWith(u"dup"))
            console << line;
    EXPECT_EQ(console, GetParam().expected);
}

const QString kAttach = QStringLiteral("attach console");
const QString kAlloc = QStringLiteral("alloc console");

// Attaching to the parent's console is tried in each case. A new one is allocated only if that
// fails and a debugger is present, and the streams are reopened only if the allocation works.
// Where reopening fails, stdout's descriptor is duplicated onto 1 and then onto 2, so both
// fallbacks start from stdout.
INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleTest,
    ::testing::Values(ConsoleCase{true, true, true, true, {kAttach}}, ConsoleCase{false, false, true, true, {kAttach}},
                      ConsoleCase{false, true, false, true, {kAttach, kAlloc}},
                      ConsoleCase{false, true, true, true,
                                  {kAttach, kAlloc, QStringLiteral("reopen stdout"), QStringLiteral("reopen stderr")}},
                      ConsoleCase{false, true, true, false,
                                  {kAttach, kAlloc, QStringLiteral("reopen stdout"),
                                   QStringLiteral("dup %1 1").arg(fileno(stdout)), QStringLiteral("reopen stderr"),
                                   QStringLiteral("dup %1 2").arg(fileno(stdout))}}));

// The real platform layer on the offscreen display.
TEST_F(HostEntryTest, QtPlatformShowsTheWindowAfterTheFirstFrameAndQuitsWithZeroOnClose)
{
    host::QtPlatform platform;
    engine::Engine::setEntryOverride(&mountingEntry);
    QWidget* shownWindow = nullptr;
    bool visibleAtShow = false;
    QString title;
    QSize size;
    // Everything is read inside the slot, because the window is gone once runHost returns. After
    // that the pointer is only compared with null.
    QObject::connect(&platform, &host::QtPlatform::windowShown, &platform, [&](QWidget* window) {
        shownWindow = window;
        visibleAtShow = window->isVisible();
        title = window->windowTitle();
        size = window->size();
        auto* label = window->findChild<QLabel*>();
        EXPECT_TRUE(label && label->text() == u"Bonjour");
        // As the window manager's close button would.
        QTimer::singleShot(0, window, [window] { window->close(); });
    });

    EXPECT_EQ(host::runHost(platform), 0);
    EXPECT_NE(shownWindow, nullptr);
    EXPECT_TRUE(visibleAtShow);
    EXPECT_EQ(title, u"TIskreL");
    // The offscreen screen has 96 dpi: logical and device sizes agree.
    EXPECT_EQ(size, QSize(1280, 720));
}

// Without a page there is nothing to show or close: the host must end by itself with code 1 and
// write the message to stderr.
TEST_F(HostEntryTest, QtPlatformEndsWithTheCodeOfAFailedApplicationStart)
{
    host::QtPlatform platform;
    engine::Engine::setEntryOverride(&failingEntry);
    bool shown = false;
    QObject::connect(&platform, &host::QtPlatform::windowShown, &platform, [&shown](QWidget*) { shown = true; });
    testing::internal::CaptureStderr();
    const int code = host::runHost(platform);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(shown);
    EXPECT_NE(errors.find("Fichier .env manquant."), std::string::npos);
}

// Closing the page is a normal user action, yet the exit code must stay 1 because the start
// failed.
TEST_F(HostEntryTest, AFailedStartWithAPageShowsItAndEndsWithOneWhenItCloses)
{
    host::QtPlatform platform;
    engine::Engine::setEntryOverride(&failingWithPageEntry);
    QString shownText;
    QObject::connect(&platform, &host::QtPlatform::windowShown, &platform, [&shownText](QWidget* window) {
        auto* page = window->findChild<QLabel*>(QStringLiteral("failure-page"));
        if (!page)
            return;
        shownText = page->text();
        // Queued so that the page closes after this slot has returned. With the page as context,
        // Qt drops the call if the page is destroyed first.
        QMetaObject::invokeMethod(page, [page] { page->close(); }, Qt::QueuedConnection);
    });
    testing::internal::CaptureStderr();
    const int code = host::runHost(platform);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(shownText, QString::fromUtf8(kStorageFailure));
    EXPECT_NE(errors.find(kStorageFailure), std::string::npos);
}

} // namespace
