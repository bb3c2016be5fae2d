/*
 * Hosts the engine's view in a native window and ties the engine's life to that window's. Creation
 * builds the controller, passes on the desktop's theme, registers the plug-ins and embeds the
 * view, leaving the window to be shown by the first frame. Later messages pass through the engine
 * before the base window sees them. The controller and its engine can each be null, so both are
 * tested before use.
 */
#include "host/engine_window.h"

#include "host/plugin_registrant.h"

#include <iostream>

namespace host {

EngineWindow::EngineWindow(Platform& platform, const engine::Project& project) : Win32Window(platform), _project(project) {}

EngineWindow::~EngineWindow() { _viewController.reset(); }

bool EngineWindow::onCreate()
{
    if (!Win32Window::onCreate())
        return false;

    const QRect frame = clientArea();
    // Any earlier controller is destroyed before the new one is built; assignment alone would let
    // the two overlap.
    _viewController.reset();
    _viewController = std::make_unique<engine::ViewController>(frame.width(), frame.height(), _project);
    if (!_viewController->engine() || !_viewController->view()) {
        std::cerr << "Failed to create view controller." << std::endl;
        return false;
    }

    engine::Engine* engine = _viewController->engine();
    syncPlatformDark();
    registerPlugins(engine);
    setChildContent(platform().nativeWindowOf(_viewController->view()));
    // Shown only once there is something to see.
    engine->setNextFrameCallback([this] { show(); });
    // Asked for after the callback is set, so the frame it brings cannot go by without showing the
    // window.
    engine->forceRedraw();
    return true;
}

void EngineWindow::onDestroy()
{
    // reset() clears the pointer before deleting, so a message arriving during the teardown skips
    // the engine and goes to the base window.
    _viewController.reset();
    Win32Window::onDestroy();
}

qintptr EngineWindow::messageHandler(WindowHandle window, const Message& message)
{
    if (_viewController && _viewController->engine()) {
        engine::Engine* engine = _viewController->engine();
        // The close button asks the application first: it may hold unsaved work or a write.
        if (message.type == MessageType::Close && !engine->mayCloseWindow())
            return 0;
        const std::optional<qintptr> handled =
            engine->handleTopLevelWindowMessage(engine::WindowMessage{int(message.type), message.wparam, message.lparam});
        if (handled)
            return *handled;
        if (message.type == MessageType::FontChange)
            engine->reloadSystemFonts();
        if (message.type == MessageType::ColorizationColorChanged)
            syncPlatformDark();
    }
    return Win32Window::messageHandler(window, message);
}

void EngineWindow::syncPlatformDark()
{
    const std::optional<quint32> lightTheme = platform().appsUseLightTheme();
    // The setting says whether light is used, so 0 means dark and any other value light.
    if (lightTheme && _viewController && _viewController->engine())
        _viewController->engine()->setPlatformDark(*lightTheme == 0);
}

} // namespace host
