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

QLineEdit* pinField(const QString& key)
{
    auto* field = new QLineEdit();
    field->setObjectName(key);
    field->setMaxLength(6);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // U+2022 for every digit typed.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return field;
}

FocusRoute::Builder pinDialogBuilder(QWidget* context)
{
    QPointer<QWidget> page(context);
    return [page](FocusRoute*) -> QWidget* {
        auto* body = new MyPinDialog(MyPinService(AuthenticatedHttpClient()), page);
        auto* dialog = new FocusDialog(QStringLiteral("Mon code PIN"), body, body->actions(), kDialogWidth);
        dialog->setObjectName(QStringLiteral("my-pin-dialog"));
        return dialog;
    };
}

} // namespace

QCoro::Task<void> openMyPinDialog(QWidget* context)
{
    FocusRoute::Builder builder = pinDialogBuilder(context);
    co_await showFocusDialog<bool>(context, std::move(builder));
}

MyPinDialog::MyPinDialog(MyPinService service, QWidget* context, QWidget* parent)
    : QWidget(parent), _service(std::move(service)), _context(context)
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
        throw;
    } catch (const std::exception& error) {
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
    std::function<QCoro::Task<void>()> save = [service = _service, code = _code->text(), confirmation = _confirmation->text()] {
        return service.save(code, confirmation);
    };
    launch(this, _run(std::move(save), QStringLiteral("Code PIN enregistré.")));
}

void MyPinDialog::_remove()
{
    std::function<QCoro::Task<void>()> remove = [service = _service] { return service.remove(); };
    launch(this, _run(std::move(remove), QStringLiteral("Code PIN supprimé.")));
}

QCoro::Task<void> MyPinDialog::_run(std::function<QCoro::Task<void>()> action, QString success)
{
    std::function<void()> redraw = [this] { _redraw(); };
    DialogSaveSteps steps = dialogSaveFlags(_busy, _error, std::move(redraw), AfterUnknown::reload([this] { return _load(); }));
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(action), std::move(steps));
    if (outcome != DialogSaveOutcome::saved)
        co_return;
    QPointer<QWidget> page = _context;
    _close();
    if (page)
        showSnackBar(page, success);
}

void MyPinDialog::_close()
{
    if (FocusRoute* route = FocusRoute::of(this))
        route->close();
}

void MyPinDialog::_redraw()
{
    const bool set = _pinSet.value_or(false);
    _intro->setText(set ? QStringLiteral("Un code PIN est défini. Il sert à la caisse, à la prise de commande et au picking.")
                        : QStringLiteral("Il sert à vous identifier à la caisse, à la prise de commande et au picking."));
    _codeLabel->setText(set ? QStringLiteral("Nouveau code (6 chiffres)") : QStringLiteral("Code (6 chiffres)"));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    if (_removeButton) {
        _removeButton->setVisible(set);
        _removeButton->setEnabled(!_busy);
    }
    if (_cancelButton)
        _cancelButton->setEnabled(!_busy);
    if (_saveButton)
        _saveButton->setEnabled(!_busy);
}
