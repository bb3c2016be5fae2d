#pragma once

#include "engine/project.h"
#include "engine/view_controller.h"
#include "host/win32_window.h"

#include <memory>

namespace host {

// The main window: hosts the engine's view, registers the plug-ins and shows
// itself once the engine has drawn its first frame.
class EngineWindow : public Win32Window {
public:
    EngineWindow(Platform& platform, const engine::Project& project);
    ~EngineWindow() override;

    engine::ViewController* viewController() const { return _viewController.get(); }

protected:
    qintptr messageHandler(WindowHandle window, const Message& message) override;
    bool onCreate() override;
    void onDestroy() override;

private:
    // Tells the application whether the desktop is dark; unknown changes nothing.
    void syncPlatformDark();

    // Declared in this order so that the view controller goes before the project.
    engine::Project _project;
    std::unique_ptr<engine::ViewController> _viewController;
};

} // namespace host
