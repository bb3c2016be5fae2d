/*
 * Drives a Win32Window through a FakePlatform and checks what it asked for. Each test sets the
 * platform's answers, creates the window, sends it the messages the system would send, and reads
 * the records. The value-parameterised tests cover scaling and theme choice; the others follow a
 * living window through theme changes, resizing, focus and closing. The count of windows and the
 * class registration are static, so they are shared by the tests of one process.
 */
#include "fake_platform.h"

#include "host/win32_window.h"

#include <QWidget>

#include <gtest/gtest.h>

using host::MessageType;
using host::Win32Window;

namespace {

struct DpiCase {
    int dpi;
    QRect expected;
};

// GoogleTest finds this by argument lookup and uses it to name the values of a failed case.
void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.dpi << " dpi"; }

class WindowDpiTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(WindowDpiTest, OriginAndSizeAreScaledAndTruncated)
{
    FakePlatform platform;
    platform.dpi = GetParam().dpi;
    {
        // The inner block ends the window's life while the platform is still there, so the two
        // checks after it see the state left by the destructor.
        Win32Window window(platform);
        ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), {10, 10}, {1280, 720}));
        const FakePlatform::Window& created = platform.windows.at(window.windowHandle());
        EXPECT_EQ(created.bounds, GetParam().expected);
        EXPECT_EQ(created.title, u"TIskreL");
        EXPECT_FALSE(created.visible);
    }
    EXPECT_EQ(Win32Window::activeWindowCount(), 0);
    EXPECT_FALSE(Win32Window::windowClassRegistered());
}

// The scale is dpi / 96. At 144 it is 1.5, so 10 becomes 15 and 1280 becomes 1920. At 120 it is
// 1.25, so the origin 12.5 becomes 12.
INSTANTIATE_TEST_SUITE_P(Monitors, WindowDpiTest,
                         ::testing::Values(DpiCase{96, QRect(10, 10, 1280, 720)}, DpiCase{144, QRect(15, 15, 1920, 1080)},
                                           DpiCase{120, QRect(12, 12, 1600, 900)},
                                           // 1.75: 17.5 and 1260.0 -> truncated towards zero
                                           DpiCase{168, QRect(17, 17, 2240, 1260)}));

struct ThemeCase {
    // Only 0 means dark; 2 is in the cases to show that a value other than 1 still counts as
    // light.
    std::optional<quint32> appsUseLightTheme;
    // Empty means that the title bar must not be touched, which is more than expecting a light
    // one.
    std::optional<bool> darkTitleBar;
};

void PrintTo(const ThemeCase& c, std::ostream* out)
{
    *out << "AppsUseLightTheme " << (c.appsUseLightTheme ? std::to_string(*c.appsUseLightTheme) : "absent");
}

class WindowThemeTest : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(WindowThemeTest, TitleBarFollowsTheLightThemeValue)
{
    FakePlatform platform;
    platform.lightTheme = GetParam().appsUseLightTheme;
    Win32Window window(platform);
    ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), {10, 10}, {1280, 720}));
    if (!GetParam().darkTitleBar) {
        EXPECT_TRUE(platform.darkTitleBars.empty());
        return;
    }
    // Creation alone applies the theme, and does so once.
    ASSERT_EQ(platform.darkTitleBars.size(), 1u);
    EXPECT_EQ(platform.darkTitleBars[0].first, window.windowHandle());
    EXPECT_EQ(platform.darkTitleBars[0].second, *GetParam().darkTitleBar);
}

INSTANTIATE_TEST_SUITE_P(Values, WindowThemeTest,
                         ::testing::Values(ThemeCase{0u, true}, ThemeCase{1u, false}, ThemeCase{2u, false},
                                           ThemeCase{std::nullopt, std::nullopt}));

TEST(WindowTheme, ColourChangeWhileRunningAppliesTheThemeAgain)
{
    FakePlatform platform;
    platform.lightTheme = 1u;
    Win32Window window(platform);
    ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), {10, 10}, {1280, 720}));
    platform.lightTheme = 0u;
    EXPECT_EQ(platform.send(window.windowHandle(), MessageType::ColorizationColorChanged), 0);
    // The first entry comes from creation with the light value, the second from the message: the
    // setting is read again, not remembered.
    ASSERT_EQ(platform.darkTitleBars.size(), 2u);
    EXPECT_TRUE(platform.darkTitleBars[1].second);
    // The setting disappears: the title bar keeps what it has.
    platform.lightTheme.reset();
    platform.send(window.windowHandle(), MessageType::ColorizationColorChanged);
    EXPECT_EQ(platform.darkTitleBars.size(), 2u);
}

TEST(WindowMessages, ChildContentFillsTheClientAreaAndTakesFocus)
{
    FakePlatform platform;
    Win32Window window(platform);
    ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), {10, 10}, {1280, 720}));
    const host::WindowHandle handle = window.windowHandle();

    // Without child content, size and activation change nothing.
    platform.send(handle, MessageType::Size);
    platform.send(handle, MessageType::Activate);
    EXPECT_TRUE(platform.childBounds.empty());
    EXPECT_EQ(platform.focused, 0u);

    QWidget content;
    const host::WindowHandle child = platform.nativeWindowOf(&content);
    window.setChildContent(child);
    EXPECT_EQ(platform.parents.at(child), handle);
    // The child is placed as soon as it is set, without waiting for a Size message.
    EXPECT_EQ(platform.childBounds.at(child), QRect(0, 0, 1280, 720));
    EXPECT_EQ(platform.focused, child);

    // The new bounds come from the message itself; the window does not work them out from the dpi.
    host::Message dpiChanged;
    dpiChanged.type = MessageType::DpiChanged;
    dpiChanged.suggestedRect = QRect(15, 15, 1920, 1080);
    EXPECT_EQ(platform.send(handle, dpiChanged), 0);
    EXPECT_EQ(platform.windows.at(handle).bounds, QRect(15, 15, 1920, 1080));
    platform.send(handle, MessageType::Size);
    // The fake has no frame: its client area is the window's bounds moved to 0,0, so a window at
    // 15,15 still gives the child an origin of 0,0.
    EXPECT_EQ(platform.childBounds.at(child), QRect(0, 0, 1920, 1080));

    // Clears the focus that setting the child gave, so the next check can only pass if Activate
    // gives it back.
    platform.focused = 0;
    platform.send(handle, MessageType::Activate);
    EXPECT_EQ(platform.focused, child);
}

TEST(WindowMessages, CloseDestroysTheWindowAndQuitsOnlyWhenAsked)
{
    // Each round has its own platform, so a quit logged in one cannot be seen in the other.
    for (const bool quitOnClose : {false, true}) {
        FakePlatform platform;
        Win32Window window(platform);
        ASSERT_TRUE(window.create(QStringLiteral("TIskreL"), {10, 10}, {1280, 720}));
        window.setQuitOnClose(quitOnClose);
        platform.send(window.windowHandle(), MessageType::Close);
        EXPECT_EQ(window.windowHandle(), 0u);
        EXPECT_TRUE(platform.windows.empty());
        EXPECT_EQ(platform.log.contains(QStringLiteral("quit 0")), quitOnClose) << platform.log.join(u", ").toStdString();
        // The window object is still alive: the class stays registered until it goes.
        EXPECT_FALSE(platform.log.contains(QStringLiteral("unregister TISKREL_RUNNER_WINDOW")));
    }
}

} // namespace
