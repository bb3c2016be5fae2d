/*
 * Asks for one decimal number in a focus dialog and hands it back to an awaiting caller. The start
 * value becomes French text, _read turns the typed text back into a number, and the route carries
 * that number to showQuantityDialog. Closing the route without a value is how cancelling is told
 * apart from typing 0.
 */
#include "stock/quantity_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/widgets/form_fields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

QuantityDialog::QuantityDialog(FocusRoute* route, std::optional<double> initial, QWidget* parent) : QWidget(parent), _route(route)
{
    setObjectName(QStringLiteral("quantity-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _controller = new QLineEdit(_initialText(initial));
    _controller->setObjectName(QStringLiteral("quantity-field"));
    _controller->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(_controller, &QLineEdit::returnPressed, this, &QuantityDialog::_submit);
    column->addWidget(tiskrelInputDecoration(_controller, {.label = QStringLiteral("Quantité")}));
    // The field takes the keys once the dialog shows.
    QTimer::singleShot(0, _controller, [field = _controller] { field->setFocus(Qt::OtherFocusReason); });

    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("quantity-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _save = new QPushButton(QStringLiteral("Enregistrer"), this);
    _save->setObjectName(QStringLiteral("quantity-save"));
    TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this, &QuantityDialog::_submit);
}

QList<QWidget*> QuantityDialog::actions() const { return {_cancel, _save}; }

QString QuantityDialog::_initialText(std::optional<double> quantity)
{
    // A missing, infinite or NaN start value leaves the field empty instead of showing text that
    // is no quantity.
    if (!quantity || !std::isfinite(*quantity))
        return {};
    if (*quantity == std::trunc(*quantity))
        return QString::number(*quantity, 'f', 0);
    return QString::number(*quantity, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

std::optional<double> QuantityDialog::_read(const QString& text)
{
    const QString normalised = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = normalised.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void QuantityDialog::_submit()
{
    // Text that does not read keeps the dialog open with the text in place. Zero passes, since the
    // test is on the optional and not on its value.
    const std::optional<double> value = _read(_controller->text());
    if (value && _route)
        _route->closeWith(*value);
}

QCoro::Task<std::optional<double>> showQuantityDialog(QWidget* context, QString title, std::optional<double> initial)
{
    FocusRoute::Builder builder = [title, initial](FocusRoute* route) -> QWidget* {
        auto* body = new QuantityDialog(route, initial);
        // The body creates the two buttons but the frame receives them as its actions, so the body
        // has to exist first.
        auto* frame = new FocusDialog(title, body, body->actions(), 400);
        frame->setObjectName(QStringLiteral("quantity-dialog-frame"));
        return frame;
    };
    co_return co_await showFocusDialog<double>(context, std::move(builder));
}
