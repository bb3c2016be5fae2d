#pragma once

#include "core/ui/focus_dialog.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;
class FocusRoute;

// Asks for one decimal quantity: "Annuler" gives nothing, "Enregistrer" (or
// Enter) the typed number, with "," read as the decimal point. A text that
// is not a number keeps the dialog open; the value is not bounded, each
// caller decides what zero or less means.
class QuantityDialog : public FocusDialog {
    Q_OBJECT
public:
    QuantityDialog(FocusRoute* route, const QString& title, std::optional<double> initial);

    static QCoro::Task<std::optional<double>> ask(QWidget* context, QString title, std::optional<double> initial = std::nullopt);

    QLineEdit* field() const { return _controller; }
    void _submit();

private:
    QuantityDialog(FocusRoute* route, const QString& title, QLineEdit* field, QPushButton* cancel, QPushButton* save);

    QPointer<FocusRoute> _route;
    QLineEdit* _controller;
};
