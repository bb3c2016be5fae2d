/*
 * Shows a one-field dialog and turns the typed text into a quantity. The button and Enter both
 * lead to _submit, which reads the text and either shows the refusal, starts the write, or closes
 * the route with the number. Whether a write was given decides between the last two. Each static
 * ask builds the dialog inside a route and awaits the result type that its own branch closes with:
 * double without a write, exact::Decimal with one.
 */
#include "core/widgets/quantity_dialog.h"

#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/quantity_text.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Serves both as the field's label and as the name the reader uses in its refusals.
const QString kQuantityLabel = QStringLiteral("Quantité");

QWidget* quantityDialogBody(QLineEdit* field)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tiskrelInputDecoration(field, {.label = kQuantityLabel}));
    return body;
}

// Without an initial value the field starts empty rather than at "0"; an initial 0.125 starts as
// "0,125".
QLineEdit* quantityField(std::optional<double> initial)
{
    auto* field = new QLineEdit(initial ? stockQuantityFieldText(*initial) : QString());
    field->setObjectName(QStringLiteral("quantity-field"));
    // A decimal keyboard where there is one; any text is still accepted.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

QPushButton* quantityButton(const QString& text, const char* key, const char* variant)
{
    auto* button = new QPushButton(text);
    if (key)
        button->setObjectName(QLatin1String(key));
    TiskrelTheme::setVariant(button, QLatin1String(variant));
    return button;
}

} // namespace

// The field and buttons are created in this delegating call because the base dialog needs them at
// construction, while the private constructor also needs their pointers to connect them.
QuantityDialog::QuantityDialog(FocusRoute* route, const QString& title, std::optional<double> initial, Write write,
                               std::optional<AfterUnknown> unknown)
    : QuantityDialog(route, title, quantityField(initial), quantityButton(QStringLiteral("Annuler"), nullptr, "text"),
                     quantityButton(QStringLiteral("Enregistrer"), "quantity-save", "filled"), std::move(write), std::move(unknown))
{
}

QuantityDialog::QuantityDialog(FocusRoute* route, const QString& title, QLineEdit* field, QPushButton* cancel, QPushButton* save, Write write,
                               std::optional<AfterUnknown> unknown)
    : FocusDialog(title, quantityDialogBody(field), {cancel, save}), _route(route), _controller(field), _write(std::move(write)),
      _unknown(std::move(unknown))
{
    _decorated = body()->findChild<TiskrelDecoratedField*>();
    // The click handler holds a guarded pointer, so a click after the route is destroyed does
    // nothing.
    QPointer<FocusRoute> guard(route);
    connect(cancel, &QPushButton::clicked, this, [guard] {
        if (guard)
            guard->close();
    });
    connect(save, &QPushButton::clicked, this, &QuantityDialog::_submit);
    connect(field, &QLineEdit::returnPressed, this, &QuantityDialog::_submit);
    // Focus waits for the next turn of the event loop, once construction has finished. The field
    // is the timer's context, so the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
}

void QuantityDialog::_submit()
{
    // What does not read says why under the field, which keeps what was typed.
    const typed::Reading reading = readStockQuantityTyped(_controller->text(), kQuantityLabel);
    // Set on every attempt and before the early return, so the message under the field belongs to
    // the latest text and not to an earlier one.
    if (_decorated)
        _decorated->setErrorText(reading.refusal());
    const std::optional<exact::Decimal> quantity = reading.value();
    if (!quantity)
        return;
    // With a write, the route is not closed here: the save step does that, and this method returns
    // as soon as the step is launched.
    if (_write) {
        const Write send = _write;
        const exact::Decimal value = *quantity;
        // The save step calls its write with a handle only, so the quantity is bound in here, by
        // copy, and later typing cannot change what is sent.
        WriteStep<QCoro::Task<void>()> write = [send, value](WriteHandle handle) { return send(handle, value); };
        launch(this, dialogSaveThenClose(this, value, std::move(write), {.unknown = _unknown.value_or(AfterUnknown::nothingToRead("a quantity only kept by its caller is not written"))}));
        return;
    }
    // Only the result kept by the caller is narrowed to double; the write above receives the exact
    // decimal.
    if (_route)
        _route->closeWith(quantity->toDouble());
}

QCoro::Task<std::optional<double>> QuantityDialog::ask(QWidget* context, QString title, std::optional<double> initial)
{
    FocusRoute::Builder builder = [title, initial](FocusRoute* route) -> QWidget* {
        return new QuantityDialog(route, title, initial);
    };
    co_return co_await showFocusDialog<double>(context, std::move(builder));
}

QCoro::Task<std::optional<exact::Decimal>> QuantityDialog::ask(QWidget* context, QString title, std::optional<double> initial, Write write,
                                                               AfterUnknown unknown)
{
    // The builder captures copies, so it does not depend on this coroutine's parameters when the
    // route calls it.
    FocusRoute::Builder builder = [title, initial, write, unknown](FocusRoute* route) -> QWidget* {
        return new QuantityDialog(route, title, initial, write, unknown);
    };
    co_return co_await showFocusDialog<exact::Decimal>(context, std::move(builder));
}
