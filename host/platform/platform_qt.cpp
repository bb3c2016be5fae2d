#include "host/platform/platform_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>

#include <unistd.h>

#include <utility>

namespace host {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
constexpr int kPortalTimeoutMs = 500;

// Without an address libdbus would try to autolaunch a bus of its own.
bool sessionBusConfigured()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

QVariant unwrap(QVariant value)
{
    // The portal's Read wraps the value in one variant too many.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// The desktop's colour-scheme preference: 0 none, 1 dark, 2 light.
std::optional<uint> schemeOf(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

// The portal's Read of the colour scheme; never the call that starts a portal.
QDBusMessage schemeRead()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    call.setAutoStartService(false);
    return call;
}

std::optional<uint> schemeOfReply(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return schemeOf(reply.arguments().constFirst());
}

// Asked of the portal; blocks up to its time-out. Runs on any thread.
std::optional<uint> portalColorScheme()
{
    if (!sessionBusConfigured())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    // Asked only of a running portal: activating one would hold up the start.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kPortalService);
    if (!registered.isValid() || !registered.value())
        return std::nullopt;
    return schemeOfReply(bus.call(schemeRead(), QDBus::Block, kPortalTimeoutMs));
}

} // namespace

HostWindow::HostWindow(QtPlatform& platform, WindowProcedure procedure)
    : QWidget(nullptr, Qt::Window), _platform(platform), _procedure(procedure)
{
}

qintptr HostWindow::deliver(const Message& message)
{
    const WindowHandle handle = reinterpret_cast<WindowHandle>(this);
    if (!_procedure || !_platform._windows.contains(handle))
        return 0;
    return _procedure(_platform, handle, message);
}

void HostWindow::deliver(MessageType type)
{
    Message message;
    message.type = type;
    if (type == MessageType::Size) {
        message.lparam = (qintptr(height()) << 16) | (width() & 0xFFFF);
    }
    deliver(message);
}

bool HostWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        // Handled from the event loop, never inside the widget that asked
        // for it: closing destroys the whole view.
        event->ignore();
        if (!_closePending) {
            _closePending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    _closePending = false;
                    deliver(MessageType::Close);
                },
                Qt::QueuedConnection);
        }
        return true;
    case QEvent::Resize: {
        const bool handled = QWidget::event(event);
        deliver(MessageType::Size);
        return handled;
    }
    case QEvent::WindowActivate: {
        const bool handled = QWidget::event(event);
        deliver(MessageType::Activate);
        return handled;
    }
    case QEvent::ThemeChange:
    case QEvent::ApplicationPaletteChange: {
        const bool handled = QWidget::event(event);
        deliver(MessageType::ColorizationColorChanged);
        return handled;
    }
    case QEvent::Paint:
        _platform.windowPainted();
        return QWidget::event(event);
    case QEvent::ApplicationFontChange: {
        const bool handled = QWidget::event(event);
        deliver(MessageType::FontChange);
        return handled;
    }
    default:
        return QWidget::event(event);
    }
}

QtPlatform::QtPlatform()
{
    // The window procedure decides when the program ends.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (sessionBusConfigured())
        _schemeAhead = std::async(std::launch::async, portalColorScheme).share();
}

QtPlatform::~QtPlatform()
{
    for (const QPointer<HostWindow>& window : std::as_const(_windows))
        delete window.data();
    for (const QPointer<HostWindow>& window : std::as_const(_retired))
        delete window.data();
}

bool QtPlatform::registerWindowClass(const QString& className, WindowProcedure procedure)
{
    if (!procedure)
        return false;
    _classes.insert(className, procedure);
    return true;
}

void QtPlatform::unregisterWindowClass(const QString& className) { _classes.remove(className); }

WindowHandle QtPlatform::createWindow(const QString& className, const QString& title, QPoint origin, QSize size,
                                      void* creationParameter)
{
    const WindowProcedure procedure = _classes.value(className);
    if (!procedure || !qApp)
        return 0;
    auto* window = new HostWindow(*this, procedure);
    window->setWindowTitle(title);
    window->move(origin);
    window->resize(size);
    const WindowHandle handle = reinterpret_cast<WindowHandle>(window);
    _windows.insert(handle, window);
    Message created;
    created.type = MessageType::NonClientCreate;
    created.creationParameter = creationParameter;
    window->deliver(created);
    return handle;
}

void QtPlatform::destroyWindow(WindowHandle handle)
{
    HostWindow* window = hostWindow(handle);
    if (!window)
        return;
    Message destroyed;
    destroyed.type = MessageType::Destroy;
    window->deliver(destroyed);
    _windows.remove(handle);
    window->hide();
    // Possibly called from inside the window's own event handling.
    window->deleteLater();
    _retired.append(window);
}

void QtPlatform::showWindow(WindowHandle handle)
{
    if (HostWindow* window = hostWindow(handle)) {
        window->showNormal();
        emit windowShown(window);
    }
}

qintptr QtPlatform::defaultWindowProcedure(WindowHandle window, const Message& message)
{
    if (message.type == MessageType::Close)
        destroyWindow(window);
    return 0;
}

void QtPlatform::setWindowUserData(WindowHandle handle, void* data)
{
    if (HostWindow* window = hostWindow(handle))
        window->userData = data;
}

void* QtPlatform::windowUserData(WindowHandle handle)
{
    HostWindow* window = hostWindow(handle);
    return window ? window->userData : nullptr;
}

QRect QtPlatform::clientArea(WindowHandle handle)
{
    QWidget* widget = widgetOf(handle);
    return widget ? widget->rect() : QRect();
}

void QtPlatform::setWindowBounds(WindowHandle handle, QRect bounds)
{
    if (QWidget* widget = widgetOf(handle))
        widget->setGeometry(bounds);
}

WindowHandle QtPlatform::nativeWindowOf(QWidget* widget)
{
    if (!widget)
        return 0;
    const WindowHandle handle = reinterpret_cast<WindowHandle>(widget);
    _widgets.insert(handle, widget);
    return handle;
}

void QtPlatform::setParentWindow(WindowHandle child, WindowHandle parent)
{
    QWidget* childWidget = widgetOf(child);
    QWidget* parentWidget = widgetOf(parent);
    if (!childWidget)
        return;
    childWidget->setParent(parentWidget);
    // A child is shown with its parent.
    childWidget->setVisible(true);
}

void QtPlatform::setFocus(WindowHandle handle)
{
    if (QWidget* widget = widgetOf(handle))
        widget->setFocus(Qt::ActiveWindowFocusReason);
}

int QtPlatform::runMessageLoop() { return QApplication::exec(); }

void QtPlatform::postQuit(int exitCode) { QCoreApplication::exit(exitCode); }

int QtPlatform::dpiForMonitorNearest(QPoint point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

std::optional<quint32> QtPlatform::appsUseLightTheme()
{
    if (!_scheme)
        _scheme = _schemeAhead.valid() ? _schemeAhead.get() : portalColorScheme();
    if (*_scheme == 1u)
        return 0;
    if (*_scheme == 2u)
        return 1;
    // No preference or no portal: the palette tells.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? 0 : 1;
}

void QtPlatform::setDarkTitleBar(WindowHandle handle, bool dark)
{
    // The window manager draws the title bar: there is nothing to set on it.
    if (HostWindow* window = hostWindow(handle))
        window->darkTitleBar = dark;
}

void QtPlatform::windowPainted()
{
    // The first window's first frame needs only the scheme read ahead; the
    // watch's first call on the session bus waits for the bus's own thread,
    // so it begins once that frame is drawn, after what its drawing queued.
    if (std::exchange(_portalWatchAsked, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &QtPlatform::watchPortal, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void QtPlatform::watchPortal()
{
    if (_portalWatched || !sessionBusConfigured())
        return;
    _portalWatched = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    // A change between the answer read ahead and this watch would be lost:
    // asked once more, without waiting for it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(schemeRead(), kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, told = _schemeSignals] {
        watcher->deleteLater();
        // A change told meanwhile is newer than this answer.
        if (_schemeSignals != told)
            return;
        if (const std::optional<uint> scheme = schemeOfReply(watcher->reply()))
            takeScheme(scheme);
    });
}

void QtPlatform::takeScheme(std::optional<uint> scheme)
{
    if (_scheme == scheme)
        return;
    _scheme = scheme;
    tellSchemeChanged();
}

void QtPlatform::tellSchemeChanged()
{
    const auto windows = _windows.values();
    for (const QPointer<HostWindow>& window : windows)
        if (window)
            window->deliver(MessageType::ColorizationColorChanged);
}

void QtPlatform::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != kAppearance || key != kColorScheme)
        return;
    ++_schemeSignals;
    if (const std::optional<uint> scheme = schemeOf(value.variant())) {
        takeScheme(scheme);
        return;
    }
    // A value not read here: the windows ask the portal again.
    _scheme.reset();
    _schemeAhead = {};
    tellSchemeChanged();
}

bool QtPlatform::attachParentConsole()
{
    // A program started from a terminal already writes to it.
    return ::isatty(STDOUT_FILENO) == 1;
}

bool QtPlatform::debuggerPresent()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toInt() != 0;
    return false;
}

// There is no console to open for a program started from the desktop.
bool QtPlatform::allocConsole() { return false; }

bool QtPlatform::reopenOnConsole(std::FILE*) { return false; }

void QtPlatform::duplicateDescriptor(int from, int to)
{
    if (from != to)
        ::dup2(from, to);
}

std::optional<std::vector<std::u16string>> QtPlatform::commandLine()
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    std::vector<std::u16string> entries;
    for (const QString& argument : QCoreApplication::arguments())
        entries.push_back(argument.toStdU16String());
    return entries;
}

QWidget* QtPlatform::widgetOf(WindowHandle handle) const
{
    if (HostWindow* window = hostWindow(handle))
        return window;
    return _widgets.value(handle).data();
}

HostWindow* QtPlatform::hostWindow(WindowHandle handle) const { return _windows.value(handle).data(); }

} // namespace host
