/*
 * Lets the user set, change or remove a six-digit PIN in a dialog. The dialog body draws itself
 * first as if no PIN were set, then asks the service whether one exists. Saving and removing share
 * the kit's save step and one set of callbacks, so only the request and the success text differ.
 * Loading, validation and the callbacks change the state and then call _redraw(), which derives
 * texts, visibility and enabled buttons from it.
 */
#include "focus/pin_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialog_save.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

constexpr int kDialogWidth = 380;

// The validator accepts unfinished input: an empty field and "12" pass, while "12a" is refused as
// it is typed. It therefore keeps letters out but does not ensure six digits, which _save() checks
// itself.
QLineEdit* pinField(const QString& key)
{
    auto* field = new QLineEdit();
    field->setObjectName(key);
    field->setMaxLength(6);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setEchoMode(QLineEdit::Password);
    // These are only hints to an input method; the validator is what enforces digits.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // U+2022 for every digit typed.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return field;
}

// The body is built before the dialog because the dialog takes its buttons from actions(). The
// route argument goes unused: _close() looks the route up from the widget tree when it needs it.
FocusRoute::Builder pinDialogBuilder()
{
    return [](FocusRoute*) -> QWidget* {
        auto* body = new MyPinDialog(MyPinService(AuthenticatedHttpClient()));
        auto* dialog = new FocusDialog(QStringLiteral("Mon code PIN"), body, body->actions(), kDialogWidth);
        dialog->setObjectName(QStringLiteral("my-pin-dialog"));
        return dialog;
    };
}

} // namespace

QCoro::Task<void> openMyPinDialog(QWidget* context)
{
    // Taken before the co_await, because the page can be destroyed while the dialog is open and
    // the raw pointer would then dangle. The message needs both a result and a page that still
    // exists.
    QPointer<QWidget> page(context);
    FocusRoute::Builder builder = pinDialogBuilder();
    const std::optional<QString> done = co_await showFocusDialog<QString>(context, std::move(builder));
    if (done && page)
        showSnackBar(page, *done);
}

MyPinDialog::MyPinDialog(MyPinService service, QWidget* parent) : QWidget(parent), _service(std::move(service))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _intro = plainLabel(QString());
    _intro->setObjectName(QStringLiteral("my-pin-intro"));
    column->addWidget(_intro);
    column->addSpacing(16);
    _codeLabel = plainLabel(QString());
    _codeLabel->setObjectName(QStringLiteral("my-pin-label"));
    column->addWidget(_codeLabel);
    column->addSpacing(4);
    _code = pinField(QStringLiteral("my-pin"));
    column->addWidget(_code);
    column->addSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("Confirmer le code")));
    column->addSpacing(4);
    _confirmation = pinField(QStringLiteral("my-pin-confirmation"));
    column->addWidget(_confirmation);
    _errorLabel = plainLabel(QString());
    _errorLabel->setObjectName(QStringLiteral("my-pin-error"));
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    const QColor danger = FocusPalette::standard().danger;
    _errorLabel->setStyleSheet(QStringLiteral("color: %1; margin-top: 12px;").arg(danger.name()));
    column->addWidget(_errorLabel);

    // The buttons get no parent here, since they go to the dialog's action row through actions()
    // and not into this column.
    _removeButton = new QPushButton(QStringLiteral("Supprimer"));
    _removeButton->setObjectName(QStringLiteral("my-pin-remove"));
    TiskrelTheme::setVariant(_removeButton, QStringLiteral("text"));
    _cancelButton = new QPushButton(QStringLiteral("Annuler"));
    _cancelButton->setObjectName(QStringLiteral("my-pin-cancel"));
    TiskrelTheme::setVariant(_cancelButton, QStringLiteral("text"));
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"));
    _saveButton->setObjectName(QStringLiteral("my-pin-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    connect(_removeButton, &QPushButton::clicked, this, &MyPinDialog::_remove);
    connect(_cancelButton, &QPushButton::clicked, this, &MyPinDialog::_close);
    connect(_saveButton, &QPushButton::clicked, this, &MyPinDialog::_save);

    // Comes after the labels are built, as _redraw() uses them without a null check. Drawing
    // before the load gives the dialog its texts while the answer is pending.
    _redraw();
    launch(this, _load());
}

QList<QWidget*> MyPinDialog::actions() const { return {_removeButton, _cancelButton, _saveButton}; }

QCoro::Task<void> MyPinDialog::_load()
{
    const MyPinService service = _service;
    try {
        const bool enabled = co_await guarded(this, service.enabled());
        _pinSet = enabled;
    } catch (const Cancelled&) {
        // Cancellation must leave at once: the handler below and the final _redraw() both touch
        // this widget's members.
        throw;
    } catch (const std::exception& error) {
        // _pinSet keeps its former value on a failure, so a failed first load still shows the form
        // for a new code, with the error under it.
        _error = settingsError(error);
    }
    _redraw();
}

void MyPinDialog::_save()
{
    if (_code->text().size() != 6) {
        _error = QStringLiteral("Le code PIN compte 6 chiffres.");
        _redraw();
        return;
    }
    // The texts are copied now, so later edits in the fields cannot change the request. The
    // confirmation goes to the service along with the code; this method does not compare the two.
    WriteStep<QCoro::Task<void>()> save = [service = _service, code = _code->text(), confirmation = _confirmation->text()](WriteHandle write) {
        return service.save(write, code, confirmation);
    };
    launch(this, dialogSaveThenClose(this, QStringLiteral("Code PIN enregistré."), std::move(save), _steps()));
}

void MyPinDialog::_remove()
{
    WriteStep<QCoro::Task<void>()> remove = [service = _service](WriteHandle write) { return service.remove(write); };
    launch(this, dialogSaveThenClose(this, QStringLiteral("Code PIN supprimé."), std::move(remove), _steps()));
}

bool MyPinDialog::isBusy() const { return isDialogSaving(this); }

// Both writes are the dialog's one save step: its busy state is the kit's,
// and after an answer that never came the PIN's state is read again.
DialogSaveSteps MyPinDialog::_steps()
{
    // The flag is ignored because _redraw() asks isDialogSaving() itself.
    return {.busy = [this](bool) { _redraw(); },
            .failure = [this](QString told) {
                // An empty message must become no value: _redraw() shows the error label whenever
                // _error holds one, even an empty string.
                _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                _redraw();
            },
            .unknown = AfterUnknown::reload([this] { return _load(); })};
}

void MyPinDialog::_close()
{
    if (FocusRoute* route = FocusRoute::of(this))
        route->close();
}

void MyPinDialog::_redraw()
{
    // Unknown counts as not set: until a load succeeds, the label reads "Code (6 chiffres)" and
    // "Supprimer" stays hidden.
    const bool set = _pinSet.value_or(false);
    _intro->setText(set ? QStringLiteral("Un code PIN est défini. Il sert à la caisse, à la prise de commande et au picking.")
                        : QStringLiteral("Il sert à vous identifier à la caisse, à la prise de commande et au picking."));
    _codeLabel->setText(set ? QStringLiteral("Nouveau code (6 chiffres)") : QStringLiteral("Code (6 chiffres)"));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    const bool saving = isDialogSaving(this);
    // The buttons live outside this body and can be destroyed before it, hence the null checks on
    // them.
    if (_removeButton) {
        _removeButton->setVisible(set);
        _removeButton->setEnabled(!saving);
    }
    if (_cancelButton)
        _cancelButton->setEnabled(!saving);
    if (_saveButton)
        _saveButton->setEnabled(!saving);
}
