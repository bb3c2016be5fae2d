#pragma once

#include "core/utils/clock.h"

#include <QPointer>
#include <QWidget>

class QTimer;

// How long the old look takes to fade out over the new one at a theme switch.
inline Tunable kThemeSwitchFade{std::chrono::milliseconds(200)};

// The root of the application: the whole window's content. Fixes the title,
// the French locale and the light or dark theme that follows the desktop.
class TiskreLApp : public QWidget {
    Q_OBJECT
public:
    explicit TiskreLApp(QWidget* parent = nullptr);
    ~TiskreLApp() override;

    // Whether the window may close now: every page is asked, and a write
    // that runs keeps it open (the engine asks this at the close button).
    bool mayClose();

    static QString title() { return QStringLiteral("TIskreL Suite"); }

    // Takes the desktop's light or dark setting: applied at once, the old
    // look fading out linearly over it.
    void followDesktopTheme(bool dark);
};

// A circular busy indicator in the brand colour.
class TiskrelProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit TiskrelProgressRing(int diameter = 40, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* _timer;
    int _angle = 0;
    int _diameter;
};

// A page with only a centred circular progress indicator; while a sign-in
// or sign-out waits on the browser, with "Annuler" below it, which stops
// that wait.
class ProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit ProgressPage(QWidget* parent = nullptr);
};

// Shown in place of the application when it cannot start (no readable
// configuration, no secure storage): the reason and "Fermer", which closes
// this page (the engine then ends the program).
class StartupFailurePage : public QWidget {
    Q_OBJECT
public:
    explicit StartupFailurePage(const QString& message, QWidget* parent = nullptr);
};

namespace engine {
class Engine;
}

// The program cannot start: the reason on standard error and, in the
// window, the failure page in the desktop's theme.
void showStartupFailure(engine::Engine* engine, const QString& message);
// Reads the configuration delivered with the application; a file missing or
// empty shows the failure page with its French text. False then.
bool loadStartupConfiguration(engine::Engine* engine, const QString& path);

// Shows, from the session: the progress page while it is not ready or is
// busy, the sign-in page while nobody is signed in, else the company gate.
// A page is made anew whenever the gate switches to it.
class _SessionGate : public QWidget {
    Q_OBJECT
public:
    enum class Screen { progress, login, company };

    explicit _SessionGate(QWidget* parent = nullptr);

    Screen screen() const { return _screen; }
    QWidget* current() const { return _current; }

    // The company gate's page for a signed-in user.
    static QWidget* makeCompanyGate(QWidget* parent);

private:
    void _rebuild();

    Screen _screen = Screen::progress;
    QPointer<QWidget> _current;
};
