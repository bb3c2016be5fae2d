/*
 * Runs two dialogs, one that edits a supplier with its connector credentials and one that searches
 * a supplier's catalogue and imports articles. Each show function opens its dialog, waits for it
 * to finish and then deletes it. In the first, the fields become a JSON body that the kit's save
 * step sends, and the stored supplier is kept before the dialog is accepted. In the second,
 * searches are numbered so that a late answer is ignored, and imports share one press key that
 * also holds the dialog open. Both keep their state in members and redraw from it in _refresh.
 */
#include "products/suppliers/supplier_dialogs.h"

#include "core/utils/figures.h"
#include "core/utils/money.h"

#include "core/http/photo_fetch.h"
#include "core/ui/icons.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/plain_text.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "core/widgets/received_picture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// "Importer": one import at a time, the dialog held open meanwhile.
constexpr char kSupplierImport[] = "supplier-import";

// A free coroutine taking everything by value, so what it needs lives in its own frame and not in
// the captures of the lambda that started it. The supplier goes out through the shared holder
// because the write step itself returns nothing.
QCoro::Task<void> supplierSave(WriteHandle write, ProductsService service, std::optional<qint64> id, Json body,
                               std::shared_ptr<std::optional<SupplierItem>> into)
{
    *into = co_await service.saveSupplier(write, id, std::move(body));
}

// Both ways to import, importArticle and the row buttons, use these options, so they fall under
// the one key isImporting asks about.
PressOptions supplierImportPress()
{
    // An imported article has no key to find it by from here: after an
    // import whose answer never came no "Importer" is offered again in this
    // dialog; opened anew, its search starts from what the catalogue holds.
    return {.unknown = AfterUnknown::notOfferedAgain("an imported article has no key to look it up by from this dialog"),
            .key = QLatin1String(kSupplierImport)};
}

// 5 MiB, or 5,242,880 bytes; limits the download and is given again to the decoder.
constexpr qint64 kSupplierPictureBytes = 5 * 1024 * 1024;

QLabel* supplierErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("supplier-error"));
    // Messages can hold text received from a backend, so it is shown literally and never read as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    TiskrelTheme::keepFresh(label, [label] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(TiskrelTheme::colors(label).error.name()));
    });
    label->hide();
    return label;
}

// The field has no parent yet; it gets one when the caller puts it in a layout. The key becomes
// its object name.
QLineEdit* supplierField(const char* key)
{
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(key));
    return field;
}

} // namespace

// ---- supplier dialog

QString _SupplierDialog::slug(const QString& name)
{
    // Every run of characters other than a-z and 0-9 becomes a single dash: "Société Dupont &
    // Fils" gives "soci-t-dupont-fils". Accented letters are not converted to plain ones, they
    // count as separators.
    QString out;
    bool run = false;
    for (const QChar c : name.trimmed().toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            out.append(c);
            run = false;
        } else if (!run) {
            out.append(QLatin1Char('-'));
            run = true;
        }
    }
    // Runs are already reduced to one dash, so removing one at each end is enough. A name made
    // only of signs ends up as an empty text.
    if (out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    if (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out;
}

_SupplierDialog::_SupplierDialog(ProductsService service, std::optional<SupplierItem> supplier, QList<SupplierConnectorDefinition> connectors,
                                 QWidget* parent, AfterUnknown::Step readAgain)
    : QDialog(parent), _service(std::move(service)), _supplier(std::move(supplier)), _connectors(std::move(connectors)),
      _readAgain(std::move(readAgain))
{
    setObjectName(QStringLiteral("supplier-dialog"));
    setWindowTitle(_supplier ? QStringLiteral("Modifier le fournisseur") : QStringLiteral("Ajouter un fournisseur"));
    setModal(true);
    resize(640, 560);
    // An empty code counts as none, so _connector is either unset or a real code; the visibility
    // of the credentials and the body both rely on that.
    if (_supplier && _supplier->connectorCode && !_supplier->connectorCode->isEmpty())
        _connector = _supplier->connectorCode;

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(12);
    auto* title = new QLabel(windowTitle());
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    column->addWidget(title);
    _errorLabel = supplierErrorLabel(inner);
    column->addWidget(_errorLabel);

    _name = supplierField("supplier-name");
    _name->setText(_supplier ? _supplier->name : QString());
    TiskrelDecoratedField* nameField = tiskrelInputDecoration(_name, {.label = QStringLiteral("Nom")});
    _nameError = nameField->errorWidget();
    column->addWidget(nameField);

    // With no connector known there is no box at all, which is why setConnector tests the pointer.
    // A code the supplier already has stays in _connector and is still sent.
    if (!_connectors.isEmpty()) {
        _connectorBox = new QComboBox;
        _connectorBox->setObjectName(QStringLiteral("supplier-connector"));
        _connectorBox->addItem(QStringLiteral("Aucune intégration"), QString());
        for (const SupplierConnectorDefinition& connector : _connectors)
            _connectorBox->addItem(connector.label, connector.code);
        const int index = _connector ? _connectorBox->findData(*_connector) : 0;
        // findData gives -1 for a code missing from the list; the box then shows its first entry
        // while _connector keeps the stored code until the user chooses something.
        _connectorBox->setCurrentIndex(index < 0 ? 0 : index);
        // activated is emitted for the user's choices only, so the setCurrentIndex made by
        // setConnector does not come back here.
        connect(_connectorBox, &QComboBox::activated, this, [this](int index) {
            const QString code = _connectorBox->itemData(index).toString();
            setConnector(index == 0 ? std::nullopt : std::optional<QString>(code));
        });
        column->addWidget(tiskrelInputDecoration(_connectorBox, {.label = QStringLiteral("Intégration liée")}));
    }
    _website = supplierField("supplier-website");
    _website->setText(_supplier ? _supplier->website.value_or(QString()) : QString());
    column->addWidget(tiskrelInputDecoration(_website, {.label = QStringLiteral("Site web")}));

    // Stored credentials are never shown: every credential field starts empty.
    _credentials = new QWidget;
    auto* credentials = new QVBoxLayout(_credentials);
    credentials->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(_supplier ? QStringLiteral("Identifiants API · laisse le mot de passe vide pour conserver l’ancien")
                                         : QStringLiteral("Identifiants API"));
    heading->setObjectName(QStringLiteral("supplier-credentials-title"));
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    credentials->addWidget(heading);
    _endpoint = supplierField("supplier-endpoint");
    credentials->addWidget(tiskrelInputDecoration(_endpoint, {.label = QStringLiteral("Endpoint")}));
    auto* pair = new QHBoxLayout;
    _customer = supplierField("supplier-customer-number");
    _username = supplierField("supplier-username");
    pair->addWidget(tiskrelInputDecoration(_customer, {.label = QStringLiteral("Numéro client")}));
    pair->addWidget(tiskrelInputDecoration(_username, {.label = QStringLiteral("Utilisateur")}));
    credentials->addLayout(pair);
    auto* triple = new QHBoxLayout;
    _password = supplierField("supplier-password");
    _password->setEchoMode(QLineEdit::Password);
    _language = new QComboBox;
    _language->setObjectName(QStringLiteral("supplier-language"));
    _language->addItem(QStringLiteral("FR"), QStringLiteral("fr"));
    _language->addItem(QStringLiteral("NL"), QStringLiteral("nl"));
    _language->addItem(QStringLiteral("EN"), QStringLiteral("en"));
    _timeout = supplierField("supplier-timeout");
    // The same 20 that body() falls back on when the field is left empty.
    _timeout->setText(QStringLiteral("20"));
    // Only a hint to on-screen keyboards: other characters can still be typed or pasted, hence the
    // check in _timeoutReading.
    _timeout->setInputMethodHints(Qt::ImhDigitsOnly);
    triple->addWidget(tiskrelInputDecoration(_password, {.label = QStringLiteral("Mot de passe")}), 2);
    triple->addWidget(tiskrelInputDecoration(_language, {.label = QStringLiteral("Langue")}), 1);
    // The decorated field is kept, not just the line edit, because _save writes the refusal under
    // it.
    _timeoutField = tiskrelInputDecoration(_timeout, {.label = QStringLiteral("Timeout"), .hintText = QStringLiteral("s")});
    triple->addWidget(_timeoutField, 1);
    credentials->addLayout(triple);
    column->addWidget(_credentials);

    _active = new QCheckBox(QStringLiteral("Fournisseur actif"));
    _active->setObjectName(QStringLiteral("supplier-active"));
    _active->setChecked(_supplier ? _supplier->active : true);
    column->addWidget(_active);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(this);
    // Only the form scrolls; the buttons are added below it and stay in view however small the
    // window is.
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    _cancel->setObjectName(QStringLiteral("supplier-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    // "Annuler" is the user's own choice to drop what was typed.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        // The qualified call goes past the overriding reject, and so past its question about
        // unsaved text.
        if (!isSaving())
            QDialog::reject();
    });
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"));
    _saveButton->setObjectName(QStringLiteral("supplier-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_saveButton, QStringLiteral("check"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_saveButton, &QPushButton::clicked, this, &_SupplierDialog::save);
    buttons->addWidget(_cancel);
    buttons->addWidget(_saveButton);
    outer->addLayout(buttons);
    // Comes last because it touches the error label, the credentials and both buttons, which must
    // all exist by now.
    _refresh();
}

void _SupplierDialog::setConnector(const std::optional<QString>& code)
{
    // Keeps the rule set in the constructor: an empty code is stored as no connector.
    _connector = code && !code->isEmpty() ? code : std::nullopt;
    if (_connectorBox) {
        const int index = _connector ? _connectorBox->findData(*_connector) : 0;
        // A code the box does not list leaves the selection as it is, though _connector has
        // already changed.
        if (index >= 0)
            _connectorBox->setCurrentIndex(index);
    }
    _refresh();
}

Json _SupplierDialog::body() const
{
    Json body = Json::object();
    body["name"] = json::str(_name->text().trimmed());
    // Worked out again from the name at each save, so renaming a supplier changes its slug too.
    body["slug"] = json::str(slug(_name->text()));
    const QString website = _website->text().trimmed();
    // An emptied website is sent as an explicit null instead of being left out; the connector code
    // below follows the same rule.
    body["website"] = website.isEmpty() ? Json() : Json(json::str(website));
    body["connector_code"] = _connector ? Json(json::str(*_connector)) : Json();
    if (_connector) {
        Json credentials = Json::object();
        // Empty texts are left out of the object rather than sent as blanks. This matters on an
        // edit, where these fields start empty even if values are stored.
        const auto put = [&credentials](const char* key, const QString& text) {
            if (!text.isEmpty())
                credentials[key] = json::str(text);
        };
        put("endpoint", _endpoint->text().trimmed());
        put("customer_number", _customer->text().trimmed());
        put("username", _username->text().trimmed());
        // The password goes as typed; empty keeps the stored one.
        put("password", _password->text());
        credentials["language"] = json::str(_language->currentData().toString());
        // Checked before a save; left empty, the connector's 20 s.
        credentials["timeout"] = _timeoutReading().whole().value_or(20);
        body["encrypted_credentials"] = std::move(credentials);
    }
    body["active"] = _active->isChecked();
    return body;
}

typed::Reading _SupplierDialog::_timeoutReading() const
{
    // A whole number up to 3600, and optional: an empty field reads as valid without a value,
    // while "3601" or "1.5" is refused.
    return typed::read(_timeout->text(), QStringLiteral("Timeout"), {.decimals = 0, .max = exact::Decimal::of(3600), .required = false});
}

void _SupplierDialog::save() { launch(this, _save()); }

bool _SupplierDialog::isSaving() const { return isDialogSaving(this); }

void _SupplierDialog::reject()
{
    // Escape and the window's close come here: refused while the save runs,
    // and asked first over what the user typed, as the kit's dialogs ask.
    if (isSaving())
        return;
    // The question may be answered after the dialog has been deleted; the guarded pointer turns
    // the late callback into nothing.
    const QPointer<_SupplierDialog> self(this);
    // If nothing stands in the way this is true and the dialog closes at once; otherwise the
    // callback closes it once the user agrees. Both use the qualified reject, as the plain one
    // would ask again.
    if (TiskrelLeaveGuard::mayReplace(this, [self] {
            if (self)
                self->QDialog::reject();
        }))
        QDialog::reject();
}

QCoro::Task<void> _SupplierDialog::_save()
{
    // Stops a second save started while the first is still running.
    if (isSaving())
        co_return;
    // Both checks are made and shown before returning, so a missing name and a bad timeout appear
    // together.
    const bool named = !_name->text().trimmed().isEmpty();
    _nameError->setText(named ? QString() : QStringLiteral("Nom requis"));
    _nameError->setVisible(!named);
    // "30 s" used to be sent as 20: a timeout that does not read is refused under its field.
    const typed::Reading timeout = _timeoutReading();
    // Without a connector the credentials are hidden and left out of the body, so an unreadable
    // timeout there must not block the save.
    const bool timed = !_connector || timeout.ok();
    _timeoutField->setErrorText(timed ? QString() : timeout.refusal());
    if (!named || !timed)
        co_return;
    const std::optional<qint64> id = _supplier ? std::optional<qint64>(_supplier->id) : std::nullopt;
    // Shared between this coroutine and the write step, which fills it when the service has
    // answered.
    auto saved = std::make_shared<std::optional<SupplierItem>>();
    // The body is built now and captured: whatever happens in the fields later, each run of this
    // step sends a copy of the same request.
    WriteStep<QCoro::Task<void>()> write = [service = _service, id, request = body(), saved](WriteHandle handle) {
        return supplierSave(handle, service, id, request, saved);
    };
    // An edit puts the whole supplier; a new one has no key to look it up
    // by, so the list behind reads again and the save is not offered again.
    AfterUnknown unknown = _supplier ? AfterUnknown::nothingToRead("an edit puts the whole supplier: sending it again sets the same")
                                     : AfterUnknown::reload(_readAgain);
    // The flag passed in is ignored because _refresh asks isSaving() itself.
    DialogSaveSteps steps{.busy = [this](bool) { _refresh(); },
                          .failure =
                              [this](QString told) {
                                  // An empty text clears the message, so the label is hidden
                                  // rather than shown blank.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _refresh();
                              },
                          .unknown = std::move(unknown)};
    const DialogSaveOutcome outcome = co_await dialogSave(this, std::move(write), std::move(steps));
    if (outcome == DialogSaveOutcome::saved && *saved) {
        // Must be set before accept(): finishing the dialog wakes showSupplierDialog, which then
        // reads saved().
        _saved = *saved;
        accept();
    }
}

void _SupplierDialog::_refresh()
{
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(bool(_error));
    // Hiding does not clear the fields, so switching the connector off and on again keeps what was
    // typed.
    _credentials->setVisible(bool(_connector));
    const bool saving = isSaving();
    _cancel->setEnabled(!saving);
    _saveButton->setEnabled(!saving);
    _saveButton->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Enregistrer"));
}

QCoro::Task<std::optional<SupplierItem>> showSupplierDialog(QWidget* context, ProductsService service, std::optional<SupplierItem> supplier,
                                                            QList<SupplierConnectorDefinition> connectors, AfterUnknown::Step readAgain)
{
    // Guarded because the dialog belongs to context and may be deleted along with it during the
    // wait.
    QPointer<_SupplierDialog> dialog =
        new _SupplierDialog(std::move(service), std::move(supplier), std::move(connectors), context, std::move(readAgain));
    // open() returns at once; the coroutine waits for the finished signal instead of blocking in a
    // nested event loop.
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    // Copied out before the dialog is scheduled for deletion; a cancelled dialog gives no
    // supplier.
    std::optional<SupplierItem> saved = dialog->result() == QDialog::Accepted ? dialog->saved() : std::nullopt;
    dialog->deleteLater();
    co_return saved;
}

// ---- catalogue search

QString _SupplierSearchDialog::details(const SupplierSearchResult& result)
{
    // Only the values present are collected, so no separator is left hanging: reference "A1" with
    // a stock of 4 and neither brand nor price gives "A1 · stock 4".
    QStringList parts;
    if (result.reference)
        parts.append(*result.reference);
    if (result.brandName)
        parts.append(*result.brandName);
    if (result.purchasePrice)
        // Rounded once, half away from zero, on the decimal received; a no-break space before "€".
        parts.append(figures::money(exact::units(*result.purchasePrice, 2)));
    if (result.stockAvailable)
        parts.append(QStringLiteral("stock ") + figures::whole(*result.stockAvailable));
    return parts.join(QStringLiteral(" · "));
}

_SupplierSearchDialog::_SupplierSearchDialog(ProductsService service, SupplierItem supplier, QWidget* parent)
    : QDialog(parent), _service(std::move(service)), _supplier(std::move(supplier))
{
    setObjectName(QStringLiteral("supplier-search-dialog"));
    setWindowTitle(plain_text::windowTitle(QStringLiteral("Recherche ") + _supplier.name));
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Recherche ") + _supplier.name);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    _query = supplierField("supplier-search-query");
    _query->setPlaceholderText(QStringLiteral("Référence, nom, EAN…"));
    _query->addAction(materialIcon(QStringLiteral("search"), 18, TiskrelTheme::colors().onSurfaceVariant), QLineEdit::LeadingPosition);
    connect(_query, &QLineEdit::returnPressed, this, &_SupplierSearchDialog::search);
    row->addWidget(_query, 1);
    _run = new QPushButton(QStringLiteral("Chercher"));
    _run->setObjectName(QStringLiteral("supplier-search-run"));
    TiskrelTheme::setVariant(_run, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_run, QStringLiteral("search"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    connect(_run, &QPushButton::clicked, this, &_SupplierSearchDialog::search);
    row->addWidget(_run);
    column->addLayout(row);
    _errorLabel = supplierErrorLabel(this);
    column->addWidget(_errorLabel);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    // Holds a single widget, _listBox, which _refresh replaces as a whole.
    _list = new QVBoxLayout(holder);
    _list->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    close->setObjectName(QStringLiteral("supplier-search-close"));
    TiskrelTheme::setVariant(close, QStringLiteral("text"));
    // The slot is virtual, so this runs the override below and the button cannot close the dialog
    // during an import.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    _query->setFocus();
    _refresh();
}

void _SupplierSearchDialog::search()
{
    // Fewer than two characters, spaces at the ends not counted, starts nothing: " a " is ignored
    // and the current results stay.
    if (_query->text().trimmed().size() < 2)
        return;
    launch(this, _search(_query->text()));
}

QCoro::Task<void> _SupplierSearchDialog::_search(QString query)
{
    // A search submitted from the keyboard may overlap another: the newest wins.
    const int request = ++_searchCounter;
    // The state is changed and drawn before the request leaves, so the button is already disabled
    // while waiting. The former results are kept but not drawn.
    _searching = true;
    _error.reset();
    _refresh();
    // Copied into the coroutine, so the request does not depend on a member of a dialog that may
    // be deleted meanwhile.
    const ProductsService service = _service;
    // The catalogue is searched by a POST that only reads: nothing to
    // repeat or read back, it counts as the kit's named read.
    const BackgroundWrite reading("recherche dans le catalogue du fournisseur : un POST qui ne fait que lire");
    try {
        const QList<SupplierSearchResult> found = co_await guarded(this, service.searchSupplierProducts(reading.handle(), query, _supplier.id));
        // If search 1 is still waiting when search 2 starts, the counter is 2 and the answer to 1
        // stops here. It leaves _searching alone, so the dialog goes on waiting for search 2.
        if (request != _searchCounter)
            co_return;
        _results = found;
    } catch (const Cancelled&) {
        // Listed before the general handler so that a cancellation is passed on and not shown as a
        // search error.
        throw;
    } catch (const std::exception& failure) {
        if (request != _searchCounter)
            co_return;
        // _results is untouched by a failure, so the redraw shows the previous articles again
        // under the message.
        _error = errorText(failure);
    }
    _searching = false;
    _refresh();
}

void _SupplierSearchDialog::importArticle(int index)
{
    if (index < 0 || index >= _results.size())
        return;
    // The article is copied into the step, since a later search may replace _results while the
    // import runs. No button is tied to this press, hence the null.
    runPress(nullptr, this, [this, result = _results.at(index)](WriteHandle write) { return _import(write, result); }, supplierImportPress());
}

// True for an import started either way, since both carry the same key; reject() relies on it.
bool _SupplierSearchDialog::isImporting() const { return isPressRunning(this, QLatin1String(kSupplierImport)); }

void _SupplierSearchDialog::reject()
{
    // Escape, "Fermer" and the window's close all come here.
    if (!isImporting())
        QDialog::reject();
}

QCoro::Task<void> _SupplierSearchDialog::_import(WriteHandle write, SupplierSearchResult result)
{
    // The label is changed directly, here and on failure, because _refresh would rebuild the rows
    // and discard the very button whose press is running.
    _error.reset();
    _errorLabel->setVisible(false);
    const ProductsService service = _service;
    // The service takes a list; the raw object goes back as the search returned it.
    const QList<Json> articles{result.raw};
    try {
        co_await guarded(this, service.importSupplierProducts(write, articles, _supplier.id));
        // The dialog is not closed after a success, so further articles can be imported from the
        // same results.
        showSnackBar(parentWidget() ? parentWidget() : this, result.name + QStringLiteral(" importé dans le catalogue."));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // A lost answer is the kit's to tell; a refusal shows here.
        if (isOutcomeUnknown(failure))
            throw;
        _error = errorText(failure);
        _errorLabel->setText(*_error);
        _errorLabel->setVisible(true);
    }
}

QCoro::Task<void> _SupplierSearchDialog::_loadPicture(QLabel* target, QString address)
{
    // A new search rebuilds the rows while pictures are still loading, so the label can go while
    // the dialog stays.
    QPointer<QLabel> label(target);
    QImage picture;
    try {
        QByteArray bytes = co_await guarded(this, fetchPhoto(QUrl(address), kSupplierPictureBytes));
        // Decoded away from the dialog, straight to a thumbnail's size; the
        // task in a statement of its own (g++ 12 and co_await inside a try).
        const ReceivedPictureCaps caps{.maxBytes = kSupplierPictureBytes, .longestSide = 256};
        QCoro::Task<QImage> decoding = receivedPicture(std::move(bytes), caps);
        picture = co_await guarded(this, std::move(decoding));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
    }
    if (!label)
        co_return;
    // Still null when the download or the decoding failed, as the errors are swallowed above.
    // Otherwise the picture is scaled to cover the square and cut from its top left corner: 256 by
    // 128 becomes 108 by 54, of which the left 54 columns are shown.
    if (picture.isNull())
        label->setPixmap(materialIcon(QStringLiteral("image_not_supported"), 28, TiskrelTheme::colors(label).onSurfaceVariant).pixmap(28, 28));
    else
        label->setPixmap(QPixmap::fromImage(picture.scaled(54, 54, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation).copy(0, 0, 54, 54)));
}

void _SupplierSearchDialog::_refresh()
{
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(bool(_error));
    _run->setEnabled(!_searching);
    // The old rows are removed once control is back in the event loop, their picture labels with
    // them; _loadPicture notices this through its guarded pointer.
    if (_listBox)
        _listBox->deleteLater();
    _listBox = new QWidget;
    auto* rows = new QVBoxLayout(_listBox);
    rows->setContentsMargins(0, 0, 0, 0);
    if (_searching) {
        auto* waiting = new QLabel(QStringLiteral("…"));
        waiting->setObjectName(QStringLiteral("supplier-search-busy"));
        rows->addWidget(waiting, 0, Qt::AlignCenter);
    } else if (_results.isEmpty()) {
        rows->addWidget(new QLabel(QStringLiteral("Aucun résultat.")), 0, Qt::AlignCenter);
    }
    // While a search runs no row is drawn, even though _results still holds the previous ones.
    for (int i = 0; i < _results.size() && !_searching; ++i) {
        const SupplierSearchResult& result = _results.at(i);
        // A line goes between rows only: three results get two.
        if (i > 0) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            rows->addWidget(line);
        }
        auto* row = new QHBoxLayout;
        auto* picture = new QLabel;
        // The size is fixed in advance, so a row does not move when its picture arrives.
        picture->setFixedSize(54, 54);
        picture->setAlignment(Qt::AlignCenter);
        // Each row starts its own load and is shown without waiting for it; the label stays blank
        // until the picture or the replacement icon is set.
        if (result.imageUrl)
            launch(this, _loadPicture(picture, *result.imageUrl));
        else
            picture->setPixmap(materialIcon(QStringLiteral("inventory_2"), 28, TiskrelTheme::colors().primary).pixmap(28, 28));
        row->addWidget(picture);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(result.name);
        // The name comes from the supplier's catalogue, so any markup in it is shown as text.
        name->setTextFormat(Qt::PlainText);
        QFont font = name->font();
        font.setBold(true);
        name->setFont(font);
        texts->addWidget(name);
        auto* line = new QLabel(details(result));
        line->setTextFormat(Qt::PlainText);
        texts->addWidget(line);
        row->addLayout(texts, 1);
        auto* import = new QPushButton(QStringLiteral("Importer"));
        import->setObjectName(QStringLiteral("supplier-search-import"));
        TiskrelTheme::setVariant(import, QStringLiteral("filled"));
        // The button carries its own copy of the article instead of an index, which would point at
        // another one after a new search.
        onPressRun(import, this, [this, result](WriteHandle write) { return _import(write, result); }, supplierImportPress());
        row->addWidget(import);
        rows->addLayout(row);
    }
    // Takes up the spare height so that a few rows stay at the top.
    rows->addStretch();
    _list->addWidget(_listBox);
}

QCoro::Task<void> showSupplierSearchDialog(QWidget* context, ProductsService service, SupplierItem supplier)
{
    // The same life cycle as the supplier dialog, but with nothing to hand back: imports are
    // already made by the time it closes.
    QPointer<_SupplierSearchDialog> dialog = new _SupplierSearchDialog(std::move(service), std::move(supplier), context);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
}
