/*
 * Builds a form for recording a payment or a refund by hand and sends it through a write supplied
 * by the caller. manualPaymentDialog wraps the form in a FocusDialog and waits for its result.
 * Amounts stay in whole cents: the typed text is read to cents for the preview and again on
 * submit, and becomes decimal text in the body. Changes to the date, the error or the amount end
 * in _redraw, which derives the preview from the current members. A submit passes the checks of
 * _submit, then goes to _record, and a failure comes back as the error line.
 */
#include "gestion/widgets/manual_payment.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/widgets/date_range_picker.h"
#include "gestion/services/document_reader.h"
#include "core/utils/received_formats.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

namespace {

const QDate kManualPaymentFirstDay(2000, 1, 1);

// What the body sends: machine text, two decimals ("60.50").
QString manualPaymentUnits(qint64 cents) { return exact::decimalText(cents); }
// What the field shows of an amount: the French figure ("60,50", "1 234,56"),
// which the kit's reader reads back to the same cents.
QString manualPaymentShown(qint64 cents) { return figures::fixed(exact::Decimal::of(cents, 2), 2); }

QLabel* manualPaymentCaption(const QString& text)
{
    QLabel* label = plainLabel(text);
    TiskrelTheme::setTextRole(label, QStringLiteral("label"));
    return label;
}

} // namespace

// A missing settlement gives an empty list, with which the dialog has no method to preselect and
// _submit refuses to send.
QList<Json> settlementMethods(const std::optional<Json>& settlement)
{
    QList<Json> methods;
    if (!settlement)
        return methods;
    for (const Json& method : doc::list(*settlement, "methods"))
        methods.append(Json{{"code", json::at(method, "code")}, {"label", json::at(method, "label")}});
    return methods;
}

ManualPaymentDialogState::ManualPaymentDialogState(FocusRoute* route, qint64 balanceMinor, QString currency, QList<Json> methods,
                                                   bool refund, DocumentDialogSave save, QWidget* parent)
    : QWidget(parent), _route(route), _balance(balanceMinor), _currency(std::move(currency)), _methods(std::move(methods)),
      _refund(refund), _write(std::move(save)), _date(Clock::now().date())
{
    setObjectName(QStringLiteral("manual-payment-dialog"));
    // The box shows its first entry without emitting activated, so the matching code is stored
    // here. Otherwise a submit that never touched the box would be refused for want of a method.
    if (!_methods.isEmpty())
        _method = json::text(_methods.first(), "code");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* balance = new QFrame;
    balance->setObjectName(QStringLiteral("manual-payment-balance"));
    auto* balanceColumn = new QVBoxLayout(balance);
    balanceColumn->setContentsMargins(14, 10, 14, 10);
    balanceColumn->addWidget(manualPaymentCaption(refund ? QStringLiteral("Reste à rembourser") : QStringLiteral("Reste à payer")));
    QLabel* balanceValue = plainLabel(_balanceText(), nullptr, "manual-payment-balance-value");
    balanceValue->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px;"));
    balanceColumn->addWidget(balanceValue);
    column->addWidget(balance);

    _dateTile = new QPushButton;
    _dateTile->setObjectName(QStringLiteral("manual-payment-date"));
    TiskrelTheme::setVariant(_dateTile, QStringLiteral("outlined"));
    connect(_dateTile, &QPushButton::clicked, this, [this] { launch(this, _pickDate()); });
    auto* dateBox = new QVBoxLayout;
    dateBox->addWidget(manualPaymentCaption(QStringLiteral("Date du paiement")));
    dateBox->addWidget(_dateTile);
    _methodBox = new QComboBox;
    _methodBox->setObjectName(QStringLiteral("manual-payment-method"));
    for (const Json& method : _methods)
        _methodBox->addItem(json::text(method, "label"), json::text(method, "code"));
    // activated reports picks by the user. The entry's data is the code that goes in the body,
    // while its text is the label shown.
    connect(_methodBox, &QComboBox::activated, this, [this](int index) {
        _method = _methodBox->itemData(index).toString();
        _setError(std::nullopt);
    });
    auto* methodBox = new QVBoxLayout;
    methodBox->addWidget(manualPaymentCaption(QStringLiteral("Payé par")));
    methodBox->addWidget(_methodBox);
    _dateAndMethod = new QBoxLayout(QBoxLayout::TopToBottom);
    _dateAndMethod->setSpacing(12);
    _dateAndMethod->addLayout(dateBox, 1);
    _dateAndMethod->addLayout(methodBox, 1);
    column->addLayout(_dateAndMethod);

    auto* amountRow = new QHBoxLayout;
    amountRow->addWidget(manualPaymentCaption(QStringLiteral("Montant")), 1);
    auto* full = new QPushButton(QStringLiteral("Solde complet"));
    full->setObjectName(QStringLiteral("manual-payment-full"));
    TiskrelTheme::setVariant(full, QStringLiteral("text"));
    // setText emits textChanged, which redraws the preview, but not textEdited, so the old error
    // has to be cleared here by hand. _amount is created further down; the click can't come before
    // the constructor has ended.
    connect(full, &QPushButton::clicked, this, [this] {
        _amount->setText(manualPaymentShown(_balance));
        _setError(std::nullopt);
    });
    amountRow->addWidget(full);
    column->addLayout(amountRow);
    auto* amountLine = new QHBoxLayout;
    // The field starts on the full balance, so an untouched form settles the document: 6050 cents
    // show as "60,50".
    _amount = new QLineEdit(manualPaymentShown(_balance));
    _amount->setObjectName(QStringLiteral("manual-payment-amount"));
    _amount->setPlaceholderText(QStringLiteral("Montant"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(_amount, &QLineEdit::textEdited, this, [this] { _setError(std::nullopt); });
    connect(_amount, &QLineEdit::textChanged, this, [this] { _redraw(); });
    amountLine->addWidget(_amount, 1);
    amountLine->addWidget(plainLabel(_currency == QStringLiteral("EUR") ? QStringLiteral("€") : _currency, nullptr, "manual-payment-suffix"));
    column->addLayout(amountLine);

    _preview = new QFrame;
    _preview->setObjectName(QStringLiteral("manual-payment-preview"));
    auto* previewColumn = new QVBoxLayout(_preview);
    previewColumn->setContentsMargins(14, 10, 14, 10);
    _headline = plainLabel(QString(), nullptr, "manual-payment-headline");
    _explanation = plainLabel(QString(), nullptr, "manual-payment-explanation");
    _explanation->setWordWrap(true);
    previewColumn->addWidget(_headline);
    previewColumn->addWidget(_explanation);
    auto* afterRow = new QHBoxLayout;
    afterRow->addWidget(manualPaymentCaption(refund ? QStringLiteral("Après ce remboursement") : QStringLiteral("Après ce paiement")), 1);
    _remaining = plainLabel(QString(), nullptr, "manual-payment-remaining");
    _remaining->setStyleSheet(QStringLiteral("font-weight: 700;"));
    afterRow->addWidget(_remaining);
    previewColumn->addLayout(afterRow);
    column->addWidget(_preview);

    _reference = new QLineEdit;
    _reference->setObjectName(QStringLiteral("manual-payment-reference"));
    _reference->setPlaceholderText(QStringLiteral("Référence (facultatif)"));
    _reference->setMaxLength(191);
    column->addWidget(manualPaymentCaption(QStringLiteral("Référence (facultatif)")));
    column->addWidget(_reference);

    _errorLabel = plainLabel(QString(), nullptr, "manual-payment-error");
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("manual-payment-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _save = new QPushButton(QStringLiteral("Enregistrer"));
    _save->setObjectName(QStringLiteral("manual-payment-submit"));
    TiskrelTheme::setVariant(_save, QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this, [this] { _submit(); });

    // Colours are written into the style sheets as fixed names, so the sheets have to be rebuilt
    // from the current theme colours. The balance frame is a local, hence its capture; _redraw
    // sees to the preview.
    TiskrelTheme::keepFresh(this, [this, balance] {
        const TiskrelColors& c = TiskrelTheme::colors(this);
        balance->setStyleSheet(QStringLiteral("QFrame#manual-payment-balance { background: %1; border-radius: 12px; }").arg(c.surfaceContainer.name()));
        _redraw();
    });
    // A tap outside does not close it.
    if (_route)
        _route->installEventFilter(this);
    _redraw();
}

// The two buttons are made by the form but left out of its layout; manualPaymentDialog passes them
// to the FocusDialog as its actions.
QList<QWidget*> ManualPaymentDialogState::actions() const { return {_cancel, _save}; }

namespace {

// The amount as the kit reads a typed number, to the cent that is sent (a
// third decimal is refused, never rounded unseen); the sign and the range
// are the dialog's own checks, with its own words.
typed::Reading manualPaymentReading(const QString& text)
{
    return typed::read(text, QStringLiteral("Montant"), {.negative = true, .decimals = 2, .required = false});
}

} // namespace

// Gives "60,50" as 6050. Text that gives no number, or an amount beyond 9000000000000000 cents
// either way, gives none; the limit itself passes. Callers must test the result before using it.
std::optional<qint64> ManualPaymentDialogState::readMinor(const QString& text)
{
    const typed::Reading reading = manualPaymentReading(text);
    const std::optional<qint64> cents = reading.scaled(2);
    if (!cents || *cents > 9000000000000000 || *cents < -9000000000000000)
        return std::nullopt;
    return cents;
}

std::optional<qint64> ManualPaymentDialogState::_minor() const { return readMinor(_amount->text()); }

// Zero-padded year, month and day, so 5 March 2024 gives "2024-03-05". The same text goes in the
// body and, through frenchDateOfIso, on the date tile.
QString ManualPaymentDialogState::_isoDate() const
{
    return QStringLiteral("%1-%2-%3")
        .arg(_date.year(), 4, 10, QChar(u'0'))
        .arg(_date.month(), 2, 10, QChar(u'0'))
        .arg(_date.day(), 2, 10, QChar(u'0'));
}

QString ManualPaymentDialogState::_balanceText() const { return figures::amount(_balance, _currency); }

QString ManualPaymentDialogState::errorText() const { return _error.value_or(QString()); }

void ManualPaymentDialogState::setDate(QDate date)
{
    _date = date;
    _redraw();
}

// Today is read at each opening, so a dialog left open past midnight offers the new day. An answer
// that is empty or invalid leaves the date as it was.
QCoro::Task<void> ManualPaymentDialogState::_pickDate()
{
    const QDate today = Clock::now().date();
    QCoro::Task<std::optional<QDate>> asked = pickDate(this, _date, kManualPaymentFirstDay, today);
    const std::optional<QDate> chosen = co_await guarded(this, std::move(asked));
    if (chosen && chosen->isValid())
        setDate(*chosen);
}

void ManualPaymentDialogState::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    _redraw();
}

void ManualPaymentDialogState::_redraw()
{
    // Covers a call before the amount field exists. The preview, its labels and the error label
    // are built after that field and aren't tested, so nothing in the constructor may cause a
    // redraw between the two.
    if (!_amount)
        return;
    _dateTile->setText(frenchDateOfIso(_isoDate()));
    const std::optional<qint64> minor = _minor();
    // With a balance of 10000 cents, "60,50" is a partial payment leaving 3950, "100,00" settles
    // it and leaves 0, and "100,01" is not valid and shows a dash. With a balance of zero or less,
    // no amount is valid.
    const bool valid = minor && *minor >= 1 && *minor <= _balance;
    const bool settles = valid && *minor == _balance;
    if (valid && settles)
        _headline->setText(_refund ? QStringLiteral("Remboursement complet") : QStringLiteral("Paiement complet"));
    else if (valid)
        _headline->setText(_refund ? QStringLiteral("Remboursement partiel") : QStringLiteral("Paiement partiel"));
    else
        _headline->setText(QStringLiteral("Saisissez un montant valide."));
    if (settles)
        _explanation->setText(_refund ? QStringLiteral("Ce remboursement règle le solde de l’avoir.")
                                      : QStringLiteral("Ce paiement règle le solde de la facture."));
    else
        _explanation->setText(valid ? QStringLiteral("Le solde restant restera ouvert.") : QString());
    _explanation->setVisible(!_explanation->text().isEmpty());
    _remaining->setText(valid ? figures::amount(_balance - *minor, _currency) : QStringLiteral("—"));
    const TiskrelColors& c = TiskrelTheme::colors(this);
    QColor tint = c.primaryContainer;
    // name() without a format drops the alpha, so the tint is written as HexArgb below to keep its
    // 0.4 opacity.
    tint.setAlphaF(0.4);
    _preview->setStyleSheet(QStringLiteral("QFrame#manual-payment-preview { background: %1; border-radius: 12px; }")
                                .arg(valid ? tint.name(QColor::HexArgb) : c.surfaceContainerLow.name()));
    _headline->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(valid ? c.primary.name() : c.onSurfaceVariant.name()));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

// Checks run from the text to its meaning: readable, positive, within the balance, method known.
// The first that fails sets the error and ends the submit, leaving the fields as typed.
void ManualPaymentDialogState::_submit()
{
    if (const typed::Reading reading = manualPaymentReading(_amount->text()); !reading.ok()) {
        _setError(reading.refusal());
        return;
    }
    // Zero and negative amounts arrive here, since the reader accepts a sign. The test for an
    // empty result comes first because the comparison reads its value.
    const std::optional<qint64> minor = _minor();
    if (!minor || *minor < 1) {
        _setError(QStringLiteral("Indiquez un montant positif."));
        return;
    }
    if (*minor > _balance) {
        _setError(QStringLiteral("Le montant dépasse le reste à payer (") + _balanceText() + QStringLiteral(")."));
        return;
    }
    // Unset when the dialog was given no methods: the constructor had nothing to preselect and an
    // empty box can't be activated.
    if (!_method) {
        _setError(QStringLiteral("Choisissez un moyen de paiement."));
        return;
    }
    // The values go as text, the amount included, so 6050 cents leave as "60.50" and not as a
    // floating-point number. The reference key is left out when the field holds nothing but
    // spaces.
    Json payment = Json::object();
    payment["payment_date"] = json::str(_isoDate());
    payment["method"] = json::str(*_method);
    payment["amount"] = json::str(manualPaymentUnits(*minor));
    const QString reference = _reference->text().trimmed();
    if (!reference.isEmpty())
        payment["reference"] = json::str(reference);
    launch(this, _record(std::move(payment)));
}

QCoro::Task<void> ManualPaymentDialogState::_record(Json payment)
{
    // The frame's actions are disabled by the kit while it runs; the
    // dialog keeps no flag of its own, only its error line.
    std::function<DialogSaveSteps(AfterUnknown)> steps = [this](AfterUnknown unknown) {
        return DialogSaveSteps{.failure = [this](QString told) { _setError(told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told))); },
                               .unknown = std::move(unknown)};
    };
    // _write is passed without being moved from, so it is still there for another try after a
    // refusal.
    co_await documentDialogSend(this, _write, std::move(payment), std::move(steps));
}

bool ManualPaymentDialogState::eventFilter(QObject* watched, QEvent* event)
{
    // Presses that reach the route itself are swallowed here. Those on the dialog's widgets have
    // another watched object and go on as usual.
    if (_route && watched == _route && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

// The width is that of this form, not of the window: at 440 the date and the method sit side by
// side, at 439 they are stacked.
void ManualPaymentDialogState::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _dateAndMethod->setDirection(event->size().width() >= kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// The builder holds its own copies of the arguments, so it doesn't depend on this coroutine's
// parameters when it is run. The form is created without a parent and handed to the FocusDialog
// together with its buttons.
QCoro::Task<std::optional<Json>> manualPaymentDialog(QWidget* context, qint64 balanceMinor, QString currency, QList<Json> methods,
                                                     bool refund, DocumentDialogSave save)
{
    FocusRoute::Builder builder = [balanceMinor, currency, methods, refund, save](FocusRoute* route) -> QWidget* {
        auto* state = new ManualPaymentDialogState(route, balanceMinor, currency, methods, refund, save);
        auto* dialog = new FocusDialog(refund ? QStringLiteral("Enregistrer le remboursement") : QStringLiteral("Enregistrer le paiement"),
                                       state, state->actions());
        dialog->setMaxWidth(560);
        return dialog;
    };
    QCoro::Task<std::optional<Json>> shown = showFocusDialog<Json>(context, std::move(builder));
    co_return co_await std::move(shown);
}
