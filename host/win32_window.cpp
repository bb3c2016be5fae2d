/*
 * Ties a C++ object to a native top-level window. create() registers the shared window class when
 * needed and passes the object as the creation parameter; windowProc() stores it with the window
 * and routes later messages to messageHandler(). The handle is set during creation and cleared on
 * destruction, whichever side starts it. A count of live objects, shared by the process, decides
 * when the class can be unregistered.
 */
#include "host/win32_window.h"

namespace host {

namespace {

int g_activeWindowCount = 0;
bool g_classRegistered = false;

constexpr int kBaseDpi = 96;

// Both products truncate towards zero, as the window manager expects whole pixels.
int scaled(int value, double scale) { return static_cast<int>(value * scale); }

} // namespace

const QString& Win32Window::windowClassName()
{
    static const QString name = QStringLiteral("TISKREL_RUNNER_WINDOW");
    return name;
}

int Win32Window::activeWindowCount() { return g_activeWindowCount; }

bool Win32Window::windowClassRegistered() { return g_classRegistered; }

Win32Window::Win32Window(Platform& platform) : _platform(platform) { ++g_activeWindowCount; }

Win32Window::~Win32Window()
{
    // Counted out before destroy(), which unregisters the class only at a count of zero; in the
    // other order the last object would leave it registered.
    --g_activeWindowCount;
    destroy();
}

bool Win32Window::create(const QString& title, QPoint origin, QSize size)
{
    destroy();

    if (!g_classRegistered) {
        _platform.registerWindowClass(windowClassName(), &Win32Window::windowProc);
        g_classRegistered = true;
    }

    // At 144 DPI the scale is 1.5, so a 1280 x 720 window at (10, 10) is created as 1920 x 1080 at
    // (15, 15).
    const double scale = double(_platform.dpiForMonitorNearest(origin)) / kBaseDpi;
    const WindowHandle window =
        _platform.createWindow(windowClassName(), title, QPoint(scaled(origin.x(), scale), scaled(origin.y(), scale)),
                               QSize(scaled(size.width(), scale), scaled(size.height(), scale)), this);
    if (!window)
        return false;

    applyTheme(window);
    return onCreate();
}

bool Win32Window::show()
{
    if (!_windowHandle)
        return false;
    _platform.showWindow(_windowHandle);
    return true;
}

void Win32Window::destroy()
{
    // This hook runs on each pass, even with no window: create() starts with destroy(), and the
    // Destroy message calls it again. Overrides must tolerate repeated calls.
    onDestroy();
    if (_windowHandle) {
        const WindowHandle window = _windowHandle;
        // Cleared first, so that a nested destroy() reached through the Destroy message finds no
        // window left to destroy.
        _windowHandle = 0;
        _platform.destroyWindow(window);
    }
    if (g_activeWindowCount == 0 && g_classRegistered) {
        _platform.unregisterWindowClass(windowClassName());
        g_classRegistered = false;
    }
}

QRect Win32Window::clientArea() const { return _windowHandle ? _platform.clientArea(_windowHandle) : QRect(); }

void Win32Window::setChildContent(WindowHandle content)
{
    _childContent = content;
    // The content is sized from this window's client area, so the window must already exist;
    // without one, clientArea() is an empty rectangle.
    _platform.setParentWindow(content, _windowHandle);
    _platform.setWindowBounds(content, clientArea());
    _platform.setFocus(content);
}

qintptr Win32Window::windowProc(Platform& platform, WindowHandle window, const Message& message)
{
    if (message.type == MessageType::NonClientCreate) {
        auto* self = static_cast<Win32Window*>(message.creationParameter);
        platform.setWindowUserData(window, self);
        // Qt scales the frame itself: there is no non-client scaling to enable.
        if (self)
            self->_windowHandle = window;
        return platform.defaultWindowProcedure(window, message);
    }
    if (auto* self = static_cast<Win32Window*>(platform.windowUserData(window)))
        return self->messageHandler(window, message);
    return platform.defaultWindowProcedure(window, message);
}

qintptr Win32Window::messageHandler(WindowHandle window, const Message& message)
{
    switch (message.type) {
    case MessageType::Destroy:
        _windowHandle = 0;
        destroy();
        if (_quitOnClose)
            _platform.postQuit(0);
        return 0;
    case MessageType::DpiChanged:
        _platform.setWindowBounds(window, message.suggestedRect);
        return 0;
    case MessageType::Size:
        if (_childContent)
            _platform.setWindowBounds(_childContent, clientArea());
        return 0;
    case MessageType::Activate:
        if (_childContent)
            _platform.setFocus(_childContent);
        return 0;
    case MessageType::ColorizationColorChanged:
        applyTheme(window);
        return 0;
    default:
        break;
    }
    return _platform.defaultWindowProcedure(_windowHandle, message);
}

bool Win32Window::onCreate() { return true; }

void Win32Window::onDestroy() {}

void Win32Window::applyTheme(WindowHandle window)
{
    // With no value for the setting, the title bar stays as it is; otherwise zero means dark.
    const std::optional<quint32> lightTheme = _platform.appsUseLightTheme();
    if (!lightTheme)
        return;
    _platform.setDarkTitleBar(window, *lightTheme == 0);
}

} // namespace host
