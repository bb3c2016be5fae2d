#include "engine/engine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <iostream>
#include <utility>

namespace engine {

namespace {
Engine* g_current = nullptr;
AppEntryFunction g_entryOverride = nullptr;
} // namespace

Engine::Engine(Project project) : _project(std::move(project)) { g_current = this; }

Engine::~Engine()
{
    if (g_current == this)
        g_current = nullptr;
}

Engine* Engine::current() { return g_current; }

void Engine::setEntryOverride(AppEntryFunction entry) { g_entryOverride = entry; }

bool Engine::run()
{
    _entry = g_entryOverride;
    if (!_entry) {
        _library.setFileName(_project.applicationLibraryPath());
        if (!_library.load()) {
            std::cerr << "Cannot load the application library: " << _library.errorString().toStdString() << std::endl;
            return false;
        }
        _entry = reinterpret_cast<AppEntryFunction>(_library.resolve(kAppEntrySymbol));
        if (!_entry) {
            std::cerr << "The application library has no entry point." << std::endl;
            return false;
        }
    }
    for (const QString& argument : _project.entrypointArguments())
        _argumentStorage.push_back(argument.toUtf8());
    for (const QByteArray& argument : _argumentStorage)
        _argv.push_back(argument.constData());
    _argv.push_back(nullptr);
    // The application starts once the host has finished creating its window and plug-ins.
    QMetaObject::invokeMethod(this, [this] { _entry(int(_argv.size()) - 1, _argv.data()); }, Qt::QueuedConnection);
    return true;
}

PluginRegistrar* Engine::registrarForPlugin(const QString& pluginName)
{
    auto& slot = _registrars[pluginName];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(pluginName, messenger(), view());
    return slot.get();
}

void Engine::attachView(View* view) { _view = view; }

View* Engine::view() const { return _view; }

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    _nextFrameCallbacks.push_back(std::move(callback));
}

void Engine::forceRedraw()
{
    if (_view)
        _view->update();
    scheduleFrame();
}

std::optional<qintptr> Engine::handleTopLevelWindowMessage(const WindowMessage&)
{
    // Qt delivers input and DPI changes to the widgets itself.
    return std::nullopt;
}

void Engine::reloadSystemFonts()
{
    // Qt reads the system fonts on demand; a new paint picks up the change.
    forceRedraw();
}

void Engine::resyncOutputStreams()
{
    std::ios::sync_with_stdio(true);
    std::fflush(stdout);
    std::fflush(stderr);
}

void Engine::setPlatformDark(bool dark)
{
    if (_platformDark == dark)
        return;
    _platformDark = dark;
    emit platformDarkChanged(dark);
}

void Engine::mountRootWidget(QWidget* root)
{
    if (_view)
        _view->setRootWidget(root);
    scheduleFrame();
}

void Engine::holdFirstFrame(std::chrono::milliseconds bound)
{
    if (_firstFrameDrawn || _firstFrameHeld)
        return;
    _firstFrameHeld = true;
    QTimer::singleShot(bound, this, &Engine::releaseFirstFrame);
}

void Engine::releaseFirstFrame()
{
    if (!std::exchange(_firstFrameHeld, false))
        return;
    scheduleFrame();
}

bool Engine::firstFrameToCome() const
{
    if (!_view || _firstFrameExposed)
        return false;
    // Shown from the first frame's callbacks, the window is visible and not
    // yet exposed until its first paint; a view left hidden never paints.
    return !_firstFrameDrawn || _view->isVisible();
}

void Engine::reportEntryFailure(const QString& message, QWidget* page)
{
    std::cerr << message.toStdString() << std::endl;
    if (!page) {
        QCoreApplication::exit(1);
        return;
    }
    _failurePage = page;
    page->installEventFilter(this);
    mountRootWidget(page);
}

bool Engine::eventFilter(QObject* watched, QEvent* event)
{
    // The window's first exposure, which paints it at once.
    if (event->type() == QEvent::Expose && watched == _firstWindow && _firstWindow->isExposed()) {
        _firstFrameExposed = true;
        _firstWindow->removeEventFilter(this);
    }
    if (watched == _failurePage && event->type() == QEvent::Close)
        QCoreApplication::exit(1);
    return QObject::eventFilter(watched, event);
}

void Engine::scheduleFrame()
{
    if (_frameScheduled)
        return;
    _frameScheduled = true;
    QMetaObject::invokeMethod(this, &Engine::drawFrame, Qt::QueuedConnection);
}

void Engine::drawFrame()
{
    _frameScheduled = false;
    // Nothing is drawn before the application has mounted its root, nor
    // while it holds its first frame.
    if (!_view || !_view->rootWidget() || _firstFrameHeld)
        return;
    _firstFrameDrawn = true;
    // The window is still hidden before the first frame: rendering the view
    // off screen polishes and lays it out, so that the first visible paint
    // has its layout ready. One pixel of it is enough for that; all of it
    // would be drawn twice, here and once shown.
    _view->grab(QRect(0, 0, 1, 1));
    auto callbacks = std::exchange(_nextFrameCallbacks, {});
    for (auto& callback : callbacks)
        callback();
    // The window showing the first frame, watched until its first exposure.
    QWindow* window = _view->window()->windowHandle();
    if (window && !_firstWindow && !_firstFrameExposed) {
        _firstWindow = window;
        if (window->isExposed())
            _firstFrameExposed = true;
        else
            window->installEventFilter(this);
    }
    emit frameDrawn();
}

View::View(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void View::setRootWidget(QWidget* root)
{
    if (_root == root)
        return;
    if (_root)
        _root->deleteLater();
    _root = root;
    if (root)
        layout()->addWidget(root);
}

} // namespace engine
