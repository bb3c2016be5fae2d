#pragma once

#include "host/platform/platform.h"

#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <future>
#include <optional>


namespace host {

class QtPlatform;

// The main window on Qt: a top-level widget that turns the Qt events the
// host cares about into messages for its window procedure.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow(QtPlatform& platform, WindowProcedure procedure);

    void* userData = nullptr;
    bool darkTitleBar = false;

protected:
    bool event(QEvent* event) override;

private:
    friend class QtPlatform;
    qintptr deliver(const Message& message);
    void deliver(MessageType type);

    QtPlatform& _platform;
    WindowProcedure _procedure;
    bool _closePending = false;
};

class QtPlatform : public QObject, public Platform {
    Q_OBJECT
public:
    QtPlatform();
    ~QtPlatform() override;

    bool registerWindowClass(const QString& className, WindowProcedure procedure) override;
    void unregisterWindowClass(const QString& className) override;
    WindowHandle createWindow(const QString& className, const QString& title, QPoint origin, QSize size,
                              void* creationParameter) override;
    void destroyWindow(WindowHandle window) override;
    void showWindow(WindowHandle window) override;
    qintptr defaultWindowProcedure(WindowHandle window, const Message& message) override;
    void setWindowUserData(WindowHandle window, void* data) override;
    void* windowUserData(WindowHandle window) override;

    QRect clientArea(WindowHandle window) override;
    void setWindowBounds(WindowHandle window, QRect bounds) override;
    WindowHandle nativeWindowOf(QWidget* widget) override;
    void setParentWindow(WindowHandle child, WindowHandle parent) override;
    void setFocus(WindowHandle window) override;

    int runMessageLoop() override;
    void postQuit(int exitCode) override;

    int dpiForMonitorNearest(QPoint point) override;
    std::optional<quint32> appsUseLightTheme() override;
    void setDarkTitleBar(WindowHandle window, bool dark) override;

    bool attachParentConsole() override;
    bool debuggerPresent() override;
    bool allocConsole() override;
    bool reopenOnConsole(std::FILE* stream) override;
    void duplicateDescriptor(int from, int to) override;

    std::optional<std::vector<std::u16string>> commandLine() override;

    // The top-level widget behind a handle, or null.
    QWidget* widgetOf(WindowHandle window) const;

signals:
    void windowShown(QWidget* window);

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    friend class HostWindow;
    HostWindow* hostWindow(WindowHandle window) const;
    void windowPainted();
    void watchPortal();
    void takeScheme(std::optional<uint> scheme);
    void tellSchemeChanged();

    bool _portalWatchAsked = false;
    bool _portalWatched = false;
    // The desktop's colour scheme: asked on a thread as the platform is made
    // (the session bus's connection and the portal's answer would hold the
    // first window), then kept by the portal's change signal, watched from
    // the first window's first frame on.
    std::shared_future<std::optional<uint>> _schemeAhead;
    std::optional<std::optional<uint>> _scheme;
    quint64 _schemeSignals = 0;
    QList<QPointer<HostWindow>> _retired;

    QHash<QString, WindowProcedure> _classes;
    QHash<WindowHandle, QPointer<HostWindow>> _windows;
    QHash<WindowHandle, QPointer<QWidget>> _widgets;
};

} // namespace host
