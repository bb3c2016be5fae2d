#pragma once

#include "core/widgets/dialog_save.h"
#include "focus/my_pin_service.h"

#include <functional>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Shows the PIN dialog over context's window until it is closed; a save or
// a removal closes it and tells its success over context.
QCoro::Task<void> openMyPinDialog(QWidget* context);

// The body of the PIN dialog: set, change or remove the six-digit PIN.
// Its three buttons go into the dialog's action row (actions()).
class MyPinDialog : public QWidget {
    Q_OBJECT
public:
    explicit MyPinDialog(MyPinService service, QWidget* parent = nullptr);

    QList<QWidget*> actions() const;
    const std::optional<bool>& pinSet() const { return _pinSet; }
    // True while a save or a removal runs, the reload after an unknown outcome included.
    bool isBusy() const;
    const std::optional<QString>& errorText() const { return _error; }

    void _save();
    void _remove();

private:
    QCoro::Task<void> _load();
    DialogSaveSteps _steps();
    void _redraw();
    void _close();

    MyPinService _service;
    std::optional<bool> _pinSet;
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
