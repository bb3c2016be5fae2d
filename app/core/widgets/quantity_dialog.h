#pragma once

#include "core/ui/focus_dialog.h"
#include "core/utils/money.h"
#include "core/widgets/after_unknown.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class FocusRoute;
class TiskrelDecoratedField;

// Asks for one decimal quantity: "Annuler" gives nothing, "Enregistrer" (or
// Enter) the typed number, with "," read as the decimal point. A text that
// does not read keeps the dialog open with the reader's refusal under the
// field; zero is given, each caller decides what it means.
class QuantityDialog : public FocusDialog {
    Q_OBJECT
public:
    // What a quantity that is written is sent through, given the exact
    // number read; a write with nothing to send ends at once.
    using Write = WriteStep<QCoro::Task<void>(exact::Decimal quantity)>;

    QuantityDialog(FocusRoute* route, const QString& title, std::optional<double> initial, Write write = {},
                   std::optional<AfterUnknown> unknown = std::nullopt);

    // The quantity read, for a caller that only keeps it.
    static QCoro::Task<std::optional<double>> ask(QWidget* context, QString title, std::optional<double> initial = std::nullopt);
    // The quantity sent through write from "Enregistrer" with the dialog
    // open (the kit's save step): it closes with the quantity once written;
    // a refusal is told inside with the typed text kept, and an unknown
    // outcome runs its step before the dialog offers "Enregistrer" again.
    static QCoro::Task<std::optional<exact::Decimal>> ask(QWidget* context, QString title, std::optional<double> initial, Write write,
                                                          AfterUnknown unknown);

    QLineEdit* field() const { return _controller; }
    void _submit();

private:
    QuantityDialog(FocusRoute* route, const QString& title, QLineEdit* field, QPushButton* cancel, QPushButton* save, Write write,
                   std::optional<AfterUnknown> unknown);

    QPointer<FocusRoute> _route;
    QLineEdit* _controller;
    TiskrelDecoratedField* _decorated = nullptr;
    Write _write;
    std::optional<AfterUnknown> _unknown;
};
