#pragma once

#include "host/platform/platform.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace host {

// The main window's base: a hidden top-level window created at the monitor's
// scale, which keeps its child content filling the client area and follows
// the user's light/dark setting.
class Win32Window {
public:
    explicit Win32Window(Platform& platform);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size are logical; they are scaled by the monitor's DPI.
    // The window stays hidden until show().
    bool create(const QString& title, QPoint origin, QSize size);
    void destroy();
    bool show();

    QRect clientArea() const;
    void setChildContent(WindowHandle content);
    // When set, destroying the window ends the message loop.
    void setQuitOnClose(bool quitOnClose) { _quitOnClose = quitOnClose; }

    WindowHandle windowHandle() const { return _windowHandle; }
    WindowHandle childContent() const { return _childContent; }

    static qintptr windowProc(Platform& platform, WindowHandle window, const Message& message);

    // Process-wide state, visible for tests.
    static int activeWindowCount();
    static bool windowClassRegistered();
    static const QString& windowClassName();

protected:
    virtual qintptr messageHandler(WindowHandle window, const Message& message);
    virtual bool onCreate();
    virtual void onDestroy();

    Platform& platform() const { return _platform; }

private:
    void applyTheme(WindowHandle window);

    Platform& _platform;
    WindowHandle _windowHandle = 0;
    WindowHandle _childContent = 0;
    bool _quitOnClose = false;
};

} // namespace host
