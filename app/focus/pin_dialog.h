#pragma once

#include "focus/my_pin_service.h"

#include <functional>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Shows the PIN dialog over context's window until it is closed.
QCoro::Task<void> openMyPinDialog(QWidget* context);

// The body of the PIN dialog: set, change or remove the six-digit PIN.
// Its three buttons go into the dialog's action row (actions()).
class MyPinDialog : public QWidget {
    Q_OBJECT
public:
    // context: the page below, which shows the success text.
    MyPinDialog(MyPinService service, QWidget* context, QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    const std::optional<bool>& pinSet() const { return _pinSet; }
    bool isBusy() const { return _busy; }
    const std::optional<QString>& errorText() const { return _error; }

    void _save();
    void _remove();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _run(std::function<QCoro::Task<void>()> action, QString success);
    void _redraw();
    void _close();

    MyPinService _service;
    QPointer<QWidget> _context;
    std::optional<bool> _pinSet;
    bool _busy = false;
    std::optional<QString> _error;

    QLabel* _intro;
    QLabel* _codeLabel;
    QLineEdit* _code;
    QLineEdit* _confirmation;
    QLabel* _errorLabel;
    QPointer<QPushButton> _removeButton;
    QPointer<QPushButton> _cancelButton;
    QPointer<QPushButton> _saveButton;
};
