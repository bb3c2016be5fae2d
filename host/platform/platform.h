#pragma once

// The native calls the host makes, behind one small interface: the real one
// on Qt (platform_qt) and a recording fake for tests.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace host {

// An opaque window handle; 0 means none.
using WindowHandle = quintptr;

enum class MessageType {
    NonClientCreate,          // first message of a new window; carries the creation parameter
    Destroy,                  // the window is being destroyed
    Close,                    // the user asked to close the window
    DpiChanged,               // carries the suggested new bounds
    Size,                     // the client area changed size
    Activate,                 // the window became active
    ColorizationColorChanged, // the desktop's colour settings changed
    FontChange,               // the system fonts changed
};

struct Message {
    MessageType type = MessageType::Size;
    qintptr wparam = 0;
    qintptr lparam = 0;
    QRect suggestedRect;
    void* creationParameter = nullptr;
};

class Platform;
using WindowProcedure = qintptr (*)(Platform& platform, WindowHandle window, const Message& message);

class Platform {
public:
    virtual ~Platform() = default;

    // Windows of a class hand every message to the class's procedure.
    virtual bool registerWindowClass(const QString& className, WindowProcedure procedure) = 0;
    virtual void unregisterWindowClass(const QString& className) = 0;
    // A hidden top-level window. Its procedure receives NonClientCreate with
    // creationParameter before this returns. 0 when it cannot be created.
    virtual WindowHandle createWindow(const QString& className, const QString& title, QPoint origin, QSize size,
                                      void* creationParameter) = 0;
    // Sends Destroy to the window's procedure, then frees the window.
    virtual void destroyWindow(WindowHandle window) = 0;
    virtual void showWindow(WindowHandle window) = 0;
    // What happens to a message the window does not handle (Close destroys the window).
    virtual qintptr defaultWindowProcedure(WindowHandle window, const Message& message) = 0;
    virtual void setWindowUserData(WindowHandle window, void* data) = 0;
    virtual void* windowUserData(WindowHandle window) = 0;

    virtual QRect clientArea(WindowHandle window) = 0;
    virtual void setWindowBounds(WindowHandle window, QRect bounds) = 0;
    // The native window of a widget made elsewhere (the engine's view).
    virtual WindowHandle nativeWindowOf(QWidget* widget) = 0;
    virtual void setParentWindow(WindowHandle child, WindowHandle parent) = 0;
    virtual void setFocus(WindowHandle window) = 0;

    // Runs until postQuit; returns its exit code.
    virtual int runMessageLoop() = 0;
    virtual void postQuit(int exitCode) = 0;

    // Monitor nearest to a point; 96 is the unscaled DPI.
    virtual int dpiForMonitorNearest(QPoint point) = 0;
    // The user's "AppsUseLightTheme" value (0 = dark), none when unknown.
    virtual std::optional<quint32> appsUseLightTheme() = 0;
    virtual void setDarkTitleBar(WindowHandle window, bool dark) = 0;

    // Console.
    virtual bool attachParentConsole() = 0;
    virtual bool debuggerPresent() = 0;
    virtual bool allocConsole() = 0;
    virtual bool reopenOnConsole(std::FILE* stream) = 0;
    virtual void duplicateDescriptor(int from, int to) = 0;

    // The process command line split into UTF-16 entries, program name
    // first; none when it cannot be split.
    virtual std::optional<std::vector<std::u16string>> commandLine() = 0;
};

} // namespace host
