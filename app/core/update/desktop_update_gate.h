#pragma once

#include "core/update/desktop_update_service.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Wraps the whole application and offers newer desktop builds: a first
// check shortly after start, then one every six hours, whatever the screen.
class DesktopUpdateGate : public QWidget {
    Q_OBJECT
public:
    explicit DesktopUpdateGate(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    bool isDialogOpen() const { return _dialogOpen; }

    void _check();

    // How the program ends once the installer runs; tests keep their
    // process (a test hook, defined in the test kit only).
    static void setExitHookForTesting(std::function<void(int)> hook);
    static void exitProgram(int code);

private:
    static std::function<void(int)>& _exitHook();
    QCoro::Task<void> _runCheck();
    void _startPeriodic();

    QWidget* _child;
    DesktopUpdateService _service;
    QTimer* _timer = nullptr;
    bool _dialogOpen = false;
};

// The modal offer of one update: "Plus tard" or "Installer".
class DesktopUpdateDialog : public QDialog {
    Q_OBJECT
public:
    DesktopUpdateDialog(DesktopUpdate update, DesktopUpdateService service, QWidget* parent = nullptr);

    void _install();
    bool isInstalling() const { return _installing; }

    void reject() override;

private:
    QCoro::Task<void> _runInstall();
    void _redraw();

    DesktopUpdate _update;
    DesktopUpdateService _service;
    bool _installing = false;
    std::optional<double> _fraction;
    std::optional<QString> _error;

    QProgressBar* _bar = nullptr;
    QLabel* _progressText = nullptr;
    QWidget* _errorRow = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _later = nullptr;
    QPushButton* _installButton = nullptr;
};
