/*
 * Holds the common base of the record's dialogs and of its list sections. A dialog calls _addEnd
 * once to create its error line and two buttons, then _redrawEnd whenever its saving state or
 * error changes. A section passes its cards to _build and wraps each archive call with
 * _archiveWith, which ties the write to the reload that follows it.
 */
#include "clients/client_record_parts.h"

#include "clients/client_record_kit.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/exceptions.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ClientRecordDialog::ClientRecordDialog(FocusRoute* route, QWidget* parent) : QWidget(parent), _route(route) {}

// The pointers are set by _addEnd, so call that first.
QList<QWidget*> ClientRecordDialog::actions() const { return {_cancel, _ok}; }

// Only the error label joins the column. The buttons are children of the dialog but in no layout
// here; actions() hands them out for placing.
void ClientRecordDialog::_addEnd(QVBoxLayout* column, const char* errorKey, const char* cancelKey, const char* saveKey,
                                 std::function<void()> save)
{
    _errorLabel = plainLabel(QString(), nullptr, errorKey);
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QLatin1String(cancelKey));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _ok = new QPushButton(QStringLiteral("Enregistrer"), this);
    _ok->setObjectName(QLatin1String(saveKey));
    TiskrelTheme::setVariant(_ok, QStringLiteral("filled"));
    connect(_ok, &QPushButton::clicked, this, std::move(save));
}

// Needs the widgets made by _addEnd, which does not call it. Both buttons are disabled during a
// save, so it can be neither sent twice nor cancelled from here.
void ClientRecordDialog::_redrawEnd()
{
    const bool saving = isDialogSaving(this);
    _cancel->setEnabled(!saving);
    _ok->setEnabled(!saving);
    _ok->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
    _errorLabel->setText(_error.value_or(QString()));
    // Follows the presence of an error, not its text: an error with an empty text still shows the
    // label.
    _errorLabel->setVisible(_error.has_value());
}

ClientRecordSection::ClientRecordSection(const ClientItem& client, ClientsService service, std::function<void()> onChanged,
                                         std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent)
    : QWidget(parent), _client(client), _service(std::move(service)), _onChanged(std::move(onChanged)),
      _onMessage(std::move(onMessage)), _screen(screen)
{
}

// Call it once per section: a QWidget accepts only one layout.
void ClientRecordSection::_build(const QString& title, const QString& subtitle, const QList<QWidget*>& cards, const QString& noneIcon,
                                 const QString& noneText, const char* addKey, const QString& addIcon)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (cards.isEmpty())
        column->addWidget(new ClientInlineEmpty(noneIcon, noneText));
    for (QWidget* card : cards)
        column->addWidget(card);

    auto* add = new QPushButton(QStringLiteral("Ajouter"));
    add->setObjectName(QLatin1String(addKey));
    TiskrelTheme::setVariant(add, QStringLiteral("tonal"));
    tiskrelSetButtonIcon(add, addIcon, 18, [](const TiskrelColors& c) { return c.primary; });
    connect(add, &QPushButton::clicked, this, [this] { _add(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ClientSectionScaffold(title, subtitle, list, add));
}

// Falls back to the section itself when there is no screen.
QObject* ClientRecordSection::_owner() { return _screen ? static_cast<QObject*>(_screen.data()) : this; }

PressWrite ClientRecordSection::_archiveWith(WriteStep<QCoro::Task<void>()> archive) const
{
    // Copied so that the closure does not capture this: the section may be destroyed while the
    // archive runs. The write itself is started by archive(write), at the press and not when the
    // card is built.
    const std::function<void()> onChanged = _onChanged;
    WriteStep<QCoro::Task<void>()> run = [archive, onChanged](WriteHandle write) { return _archiveTask(archive(write), onChanged); };
    return {std::move(run), AfterUnknown::reloadStarted(onChanged)};
}

// The callback is the record screen's own, which does nothing once it is gone.
QCoro::Task<void> ClientRecordSection::_archiveTask(QCoro::Task<void> archive, std::function<void()> onChanged)
{
    // A failed archive throws here, so the reload below runs only after a success.
    co_await std::move(archive);
    if (onChanged)
        onChanged();
}
