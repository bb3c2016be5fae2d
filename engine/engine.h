#pragma once

#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "engine/project.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWindow;

namespace engine {

// The application library's entry point, exported as "tiskrel_app_entry":
// the arguments as UTF-8 strings, without the program name.
using AppEntryFunction = void (*)(int argc, const char* const* argv);
inline constexpr const char* kAppEntrySymbol = "tiskrel_app_entry";

// A window message offered to the engine before the host handles it.
struct WindowMessage {
    int type = 0;
    qintptr wparam = 0;
    qintptr lparam = 0;
};

class View;

// Runs the application on the UI thread: loads its library from the data
// folder, calls its entry from the event loop, and gives it a view to mount
// its root widget into. One engine per process.
class TISKREL_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(Project project);
    ~Engine() override;

    static Engine* current();

    // Tests and benchmarks run an entry linked into their own program.
    static void setEntryOverride(AppEntryFunction entry);

    // Loads the application library and schedules its entry; false when the
    // library or its entry cannot be found.
    bool run();

    const Project& project() const { return _project; }
    BinaryMessenger* messenger() const { return &BinaryMessenger::instance(); }
    PluginRegistrar* registrarForPlugin(const QString& pluginName);

    void attachView(View* view);
    View* view() const;

    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();
    std::optional<qintptr> handleTopLevelWindowMessage(const WindowMessage& message);
    void reloadSystemFonts();
    // Process-wide: a console opened before the engine exists needs it too.
    static void resyncOutputStreams();

    // Asked by the host when the user closes the window: false keeps it
    // open (the application asks about unsaved work, or a write runs).
    // Without a question set, the window closes.
    void setCloseQuestion(std::function<bool()> mayClose) { _closeQuestion = std::move(mayClose); }
    bool mayCloseWindow() const { return !_closeQuestion || _closeQuestion(); }

    // The desktop's light or dark setting, as the host reads it.
    bool platformDark() const { return _platformDark; }
    void setPlatformDark(bool dark);

    // Called by the application.
    void mountRootWidget(QWidget* root);
    // Holds the first frame, and so the window's showing, until
    // releaseFirstFrame() or for bound at most: for a first screen about to
    // take the place of what is mounted, shown instead of after it. Nothing
    // once the first frame is drawn.
    void holdFirstFrame(std::chrono::milliseconds bound);
    void releaseFirstFrame();
    // Whether the window's first frame is still to come: not drawn yet (held
    // or on its way), or drawn and shown but not yet painted. What the view
    // shows then is painted in it, although its window is not exposed yet.
    bool firstFrameToCome() const;
    // The application could not start: the message goes to standard error.
    // Without a page the program ends at once with exit code 1; with one,
    // the window shows it in place of the application, and closing the page
    // (QWidget::close) ends the program with that code.
    void reportEntryFailure(const QString& message, QWidget* page = nullptr);

signals:
    void frameDrawn();
    void platformDarkChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleFrame();
    void drawFrame();

    Project _project;
    QLibrary _library;
    AppEntryFunction _entry = nullptr;
    std::vector<QByteArray> _argumentStorage;
    std::vector<const char*> _argv;
    std::map<QString, std::unique_ptr<PluginRegistrar>> _registrars;
    QPointer<View> _view;
    QPointer<QWidget> _failurePage;
    std::vector<std::function<void()>> _nextFrameCallbacks;
    bool _frameScheduled = false;
    bool _firstFrameHeld = false;
    bool _firstFrameDrawn = false;
    bool _firstFrameExposed = false;
    QPointer<QWindow> _firstWindow;
    bool _platformDark = false;
    std::function<bool()> _closeQuestion;
};

// The engine's view: the application's root widget fills it.
class TISKREL_ENGINE_EXPORT View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return _root; }

private:
    QPointer<QWidget> _root;
};

} // namespace engine
