/*
 * Stands in for the window system in memory: it keeps windows in a map, logs the calls the tests
 * compare and answers system questions from fields a test sets. Messages go straight to the
 * registered window procedure and are handled before send returns. A Close that the procedure
 * passes on to defaultWindowProcedure destroys the window, which sends Destroy and then calls
 * onDestroyed. A quit ends the running event loop, or waits for the next one.
 */
#include "fake_platform.h"

#include <QWidget>

qintptr FakePlatform::send(host::WindowHandle window, const host::Message& message)
{
    // Before a class is registered and after it is unregistered there is no procedure, and
    // messages give 0.
    return _procedure ? _procedure(*this, window, message) : 0;
}

qintptr FakePlatform::send(host::WindowHandle window, host::MessageType type)
{
    host::Message message;
    message.type = type;
    return send(window, message);
}

bool FakePlatform::registerWindowClass(const QString& className, host::WindowProcedure procedure)
{
    log << QStringLiteral("register %1").arg(className);
    _procedure = procedure;
    return true;
}

void FakePlatform::unregisterWindowClass(const QString& className)
{
    log << QStringLiteral("unregister %1").arg(className);
    _procedure = nullptr;
}

host::WindowHandle FakePlatform::createWindow(const QString&, const QString& title, QPoint origin, QSize size,
                                              void* creationParameter)
{
    if (failCreate || !_procedure) {
        log << QStringLiteral("create failed");
        return 0;
    }
    const host::WindowHandle handle = _nextHandle++;
    // Stored before the message below goes out, because the procedure may attach its user data
    // while handling it; filling the entry afterwards would wipe that pointer.
    windows[handle] = Window{title, QRect(origin, size)};
    lastCreated = handle;
    log << QStringLiteral("create %1 %2,%3 %4x%5 hidden")
               .arg(title)
               .arg(origin.x())
               .arg(origin.y())
               .arg(size.width())
               .arg(size.height());
    host::Message created;
    created.type = host::MessageType::NonClientCreate;
    created.creationParameter = creationParameter;
    send(handle, created);
    return handle;
}

void FakePlatform::destroyWindow(host::WindowHandle window)
{
    // A window that is unknown or already gone gets no second Destroy message and no log line.
    if (!windows.count(window))
        return;
    log << QStringLiteral("destroy");
    // Sent while the entry still exists, so the procedure can still find its user data.
    // onDestroyed follows after the removal.
    send(window, host::MessageType::Destroy);
    windows.erase(window);
    if (onDestroyed)
        onDestroyed();
}

void FakePlatform::showWindow(host::WindowHandle window)
{
    log << QStringLiteral("show");
    windows[window].visible = true;
    if (onShow)
        onShow(window);
}

qintptr FakePlatform::defaultWindowProcedure(host::WindowHandle window, const host::Message& message)
{
    // A window procedure that keeps Close to itself therefore keeps its window open.
    if (message.type == host::MessageType::Close)
        destroyWindow(window);
    return 0;
}

void FakePlatform::setWindowUserData(host::WindowHandle window, void* data) { windows[window].userData = data; }

void* FakePlatform::windowUserData(host::WindowHandle window)
{
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.userData;
}

QRect FakePlatform::clientArea(host::WindowHandle window)
{
    const auto found = windows.find(window);
    // Client coordinates start at 0,0 wherever the window stands: bounds of 10,10 1280x720 give
    // 0,0 1280x720.
    return found == windows.end() ? QRect() : QRect(QPoint(0, 0), found->second.bounds.size());
}

void FakePlatform::setWindowBounds(host::WindowHandle window, QRect bounds)
{
    // A handle that is not in the map was not made by createWindow, so it is treated as a child,
    // such as the engine's view.
    if (windows.count(window))
        windows[window].bounds = bounds;
    else
        childBounds[window] = bounds;
}

// The widget's address serves as its handle, so no native window is needed.
host::WindowHandle FakePlatform::nativeWindowOf(QWidget* widget) { return reinterpret_cast<host::WindowHandle>(widget); }

void FakePlatform::setParentWindow(host::WindowHandle child, host::WindowHandle parent) { parents[child] = parent; }

void FakePlatform::setFocus(host::WindowHandle window) { focused = window; }

int FakePlatform::runMessageLoop()
{
    loopRan = true;
    // A quit posted before the loop began is not lost. The exchange clears it, so it ends one loop
    // only.
    if (_pendingQuit)
        return *std::exchange(_pendingQuit, std::nullopt);
    QEventLoop loop;
    _loop = &loop;
    const int code = loop.exec();
    // The loop is local, so postQuit must not reach it after this point.
    _loop = nullptr;
    return code;
}

void FakePlatform::postQuit(int exitCode)
{
    log << QStringLiteral("quit %1").arg(exitCode);
    if (_loop)
        _loop->exit(exitCode);
    else
        _pendingQuit = exitCode;
}

int FakePlatform::dpiForMonitorNearest(QPoint) { return dpi; }

std::optional<quint32> FakePlatform::appsUseLightTheme() { return lightTheme; }

void FakePlatform::setDarkTitleBar(host::WindowHandle window, bool dark) { darkTitleBars.emplace_back(window, dark); }

bool FakePlatform::attachParentConsole()
{
    log << QStringLiteral("attach console");
    return consoleAttached;
}

bool FakePlatform::debuggerPresent() { return debugger; }

bool FakePlatform::allocConsole()
{
    log << QStringLiteral("alloc console");
    return consoleAllocated;
}

bool FakePlatform::reopenOnConsole(std::FILE* stream)
{
    log << QStringLiteral("reopen %1").arg(stream == stdout ? QStringLiteral("stdout") : QStringLiteral("stderr"));
    return reopenWorks;
}

void FakePlatform::duplicateDescriptor(int from, int to) { log << QStringLiteral("dup %1 %2").arg(from).arg(to); }

std::optional<std::vector<std::u16string>> FakePlatform::commandLine() { return commandLineEntries; }
