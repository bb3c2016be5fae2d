#include "host/run_host.h"

#include "engine/project.h"
#include "host/engine_window.h"
#include "host/utils.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace host {

int runHost(Platform& platform, const QString& dataFolder)
{
    // Output goes to the console the program was started from; a debugger
    // without one gets a console of its own.
    if (!platform.attachParentConsole() && platform.debuggerPresent())
        createAndAttachConsole(platform);

    engine::Project project(dataFolder);
    QStringList arguments;
    for (const std::string& argument : getCommandLineArguments(platform))
        arguments << QString::fromStdString(argument);
    project.setEntrypointArguments(arguments);

    auto window = std::make_unique<EngineWindow>(platform, project);
    if (!window->create(QString::fromLatin1(kWindowTitle), kWindowOrigin, kWindowSize)) {
        window.reset();
        return 1;
    }
    window->setQuitOnClose(true);

    // Closing the window quits with 0; an application that fails to start
    // ends the loop with its own code.
    const int exitCode = platform.runMessageLoop();
    window.reset();
    // What the window's going left queued ends before the program does: an
    // application task waiting for a page of the window resumes from the
    // event loop once the page is gone, and ends there.
    QCoreApplication::processEvents();
    return exitCode;
}

} // namespace host
