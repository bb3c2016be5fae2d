/*
 * Lets host code be driven without a desktop. A test sets the answer fields, hands the object to
 * the code under test, plays the system's part with send(), then reads back the recorded fields.
 * The maps are keyed by window handle, so a test finds a window's record, its child's bounds or
 * its parent from the handle the host works with.
 */
#pragma once

#include "host/platform/platform.h"

#include <QEventLoop>
#include <QStringList>

#include <functional>
#include <map>

// A platform layer that records what the host asks of it. Windows are
// plain records; messages go through the registered window procedure.
class FakePlatform : public host::Platform {
public:
    struct Window {
        QString title;
        QRect bounds;
        void* userData = nullptr;
        bool visible = false;
    };

    // What the platform answers.
    int dpi = 96;
    // Empty means the setting is absent, which is not the same as 0: the window tests expect a
    // dark title bar for 0, a light one for 1 or 2, and no title bar call at all when this is
    // empty.
    std::optional<quint32> lightTheme;
    bool failCreate = false;
    bool consoleAttached = true;
    bool debugger = false;
    bool consoleAllocated = true;
    bool reopenWorks = true;
    // Two kinds of nothing can be set here: no list at all, or a list without entries.
    std::optional<std::vector<std::u16string>> commandLineEntries = std::vector<std::u16string>{u"tiskrel"};
    std::function<void(host::WindowHandle)> onShow;
    // Runs right after a window has handled its Destroy message.
    std::function<void()> onDestroyed;

    // What the host did.
    QStringList log;
    std::map<host::WindowHandle, Window> windows;
    std::map<host::WindowHandle, QRect> childBounds;
    std::map<host::WindowHandle, host::WindowHandle> parents;
    // Kept in call order, so a test can tell a theme applied again from the one applied at
    // creation by its index.
    std::vector<std::pair<host::WindowHandle, bool>> darkTitleBars;
    // Zero stands for no window, the value a window object also reports once it has been closed.
    host::WindowHandle focused = 0;
    host::WindowHandle lastCreated = 0;
    bool loopRan = false;

    // Sends a message to a window as the system would.
    qintptr send(host::WindowHandle window, const host::Message& message);
    qintptr send(host::WindowHandle window, host::MessageType type);

    bool registerWindowClass(const QString& className, host::WindowProcedure procedure) override;
    void unregisterWindowClass(const QString& className) override;
    host::WindowHandle createWindow(const QString& className, const QString& title, QPoint origin, QSize size,
                                    void* creationParameter) override;
    void destroyWindow(host::WindowHandle window) override;
    void showWindow(host::WindowHandle window) override;
    qintptr defaultWindowProcedure(host::WindowHandle window, const host::Message& message) override;
    void setWindowUserData(host::WindowHandle window, void* data) override;
    void* windowUserData(host::WindowHandle window) override;
    QRect clientArea(host::WindowHandle window) override;
    void setWindowBounds(host::WindowHandle window, QRect bounds) override;
    host::WindowHandle nativeWindowOf(QWidget* widget) override;
    void setParentWindow(host::WindowHandle child, host::WindowHandle parent) override;
    void setFocus(host::WindowHandle window) override;
    int runMessageLoop() override;
    void postQuit(int exitCode) override;
    int dpiForMonitorNearest(QPoint point) override;
    std::optional<quint32> appsUseLightTheme() override;
    void setDarkTitleBar(host::WindowHandle window, bool dark) override;
    bool attachParentConsole() override;
    bool debuggerPresent() override;
    bool allocConsole() override;
    bool reopenOnConsole(std::FILE* stream) override;
    void duplicateDescriptor(int from, int to) override;
    std::optional<std::vector<std::u16string>> commandLine() override;

private:
    host::WindowProcedure _procedure = nullptr;
    // Starts above zero, so the first handle cannot be taken for "no window".
    host::WindowHandle _nextHandle = 0x1000;
    QEventLoop* _loop = nullptr;
    // Optional because 0 is a valid exit code and could not mark the absence of a quit.
    std::optional<int> _pendingQuit;
};
