/*
 * Collects the details of a new store and sends them in one write. _load() fetches the choices and
 * fills the combo boxes; the user's changes then update fields such as _kind or
 * _existingWarehouse, and _redraw() shows or hides the sections from those fields. _save() checks
 * the input, _form() turns it into JSON and _saveTask() sends it. The kind, "own" or "reseller",
 * decides what is shown, what is checked and much of what is sent.
 */
#include "gestion/stores/store_create_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Plain text, so that markup in a note is shown as it stands. The object name is set when a key is
// given.
QLabel* storeCreateNote(const QString& text, QWidget* parent, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("secondary"));
    if (key)
        label->setObjectName(QString::fromLatin1(key));
    return label;
}

// Checkable but in no exclusive group: _redraw() sets both buttons of a pair, one checked and one
// not.
QPushButton* storeCreateSegment(const QString& text, const char* key, QWidget* parent)
{
    auto* segment = new QPushButton(text, parent);
    segment->setObjectName(QString::fromLatin1(key));
    segment->setCheckable(true);
    TiskrelTheme::setVariant(segment, QStringLiteral("tab"));
    return segment;
}

QWidget* storeCreatePair(QPushButton* first, QPushButton* second, QWidget* parent)
{
    auto* pair = new QWidget(parent);
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch(1);
    return pair;
}

} // namespace

// Builds the sections for both kinds at once; _redraw() shows those that apply. The options are
// not known yet, so the choices start empty and _load() fills them.
StoreCreateDialog::StoreCreateDialog(FocusRoute* route, GestionService service, QWidget* parent)
    : QWidget(parent), _route(route), _service(std::move(service))
{
    setObjectName(QStringLiteral("store-create-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _busy = new QProgressBar(this);
    _busy->setObjectName(QStringLiteral("store-create-loading"));
    // A range of 0 to 0 makes the bar run without showing a share of work done.
    _busy->setRange(0, 0);
    _busy->setTextVisible(false);
    _busy->setFixedWidth(160);
    column->addWidget(_busy, 0, Qt::AlignHCenter);

    _formBox = new QWidget(this);
    auto* form = new QVBoxLayout(_formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    _code = new QLineEdit;
    _code->setObjectName(QStringLiteral("store-create-code"));
    // A hint to on-screen keyboards; it does not change typed letters, so _validateCode() and
    // _form() raise the case themselves.
    _code->setInputMethodHints(Qt::ImhUppercaseOnly);
    _codeField = tiskrelInputDecoration(_code, {.label = QStringLiteral("Code")});
    form->addWidget(_codeField);
    form->addWidget(storeCreateNote(QStringLiteral("Lettres, chiffres, tirets — dépôt repris si créé"), _formBox));
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("store-create-name"));
    _nameField = tiskrelInputDecoration(_name, {.label = QStringLiteral("Nom")});
    form->addWidget(_nameField);

    _kindOwn = storeCreateSegment(QStringLiteral("Point de vente"), "store-create-kind-own", _formBox);
    _kindReseller = storeCreateSegment(QStringLiteral("Revendeur"), "store-create-kind-reseller", _formBox);
    connect(_kindOwn, &QPushButton::clicked, this, [this] { setKind(QStringLiteral("own")); });
    connect(_kindReseller, &QPushButton::clicked, this, [this] { setKind(QStringLiteral("reseller")); });
    _kindRow = storeCreatePair(_kindOwn, _kindReseller, _formBox);
    form->addWidget(_kindRow);

    _resellerBox = new QWidget(_formBox);
    auto* resellerColumn = new QVBoxLayout(_resellerBox);
    resellerColumn->setContentsMargins(0, 0, 0, 0);
    _reseller = new QComboBox;
    _reseller->setObjectName(QStringLiteral("store-create-reseller"));
    // activated is emitted for a choice by the user, not for setCurrentIndex(). The blank first
    // entry has no data, so its QVariant is invalid and means no reseller.
    connect(_reseller, &QComboBox::activated, this, [this](int index) {
        const QVariant id = _reseller->itemData(index);
        chooseReseller(id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
    });
    resellerColumn->addWidget(tiskrelInputDecoration(_reseller, {.label = QStringLiteral("Fiche du revendeur")}));
    _resellerNote = storeCreateNote(QStringLiteral("Aucune fiche client n’est cochée « Revendeur »."), _resellerBox, "store-create-no-reseller");
    resellerColumn->addWidget(_resellerNote);
    form->addWidget(_resellerBox);

    _ownBox = new QWidget(_formBox);
    auto* ownColumn = new QVBoxLayout(_ownBox);
    ownColumn->setContentsMargins(0, 0, 0, 0);
    ownColumn->setSpacing(12);
    _warehouseExisting = storeCreateSegment(QStringLiteral("Dépôt existant"), "store-create-warehouse-existing", _ownBox);
    _warehouseNew = storeCreateSegment(QStringLiteral("Nouveau dépôt"), "store-create-warehouse-new", _ownBox);
    connect(_warehouseExisting, &QPushButton::clicked, this, [this] { setWarehouseMode(true); });
    connect(_warehouseNew, &QPushButton::clicked, this, [this] { setWarehouseMode(false); });
    ownColumn->addWidget(storeCreatePair(_warehouseExisting, _warehouseNew, _ownBox));
    _warehouseName = new QLineEdit;
    _warehouseName->setObjectName(QStringLiteral("store-create-warehouse-name"));
    _warehouseNameField = tiskrelInputDecoration(_warehouseName, {.label = QStringLiteral("Nom du nouveau dépôt Produits"),
                                                                  .hintText = QStringLiteral("Par défaut : nom du magasin")});
    ownColumn->addWidget(_warehouseNameField);
    _warehouse = new QComboBox;
    _warehouse->setObjectName(QStringLiteral("store-create-warehouse"));
    connect(_warehouse, &QComboBox::activated, this, [this](int index) {
        const QVariant id = _warehouse->itemData(index);
        _warehouseId = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
    });
    _warehouseField = tiskrelInputDecoration(_warehouse, {.label = QStringLiteral("Dépôt Produits")});
    ownColumn->addWidget(_warehouseField);
    _journal = new StoreJournalField(
        {}, _journalMode, {},
        [this](QString mode) {
            _journalMode = mode;
            _redraw();
        },
        [this](QString code) { _journalCode = code; }, _ownBox);
    ownColumn->addWidget(_journal);
    form->addWidget(_ownBox);

    // _buildAddress() replaces the address field when the kind changes; this slot keeps its place
    // in the form.
    auto* addressSlot = new QWidget(_formBox);
    _addressSlot = new QVBoxLayout(addressSlot);
    _addressSlot->setContentsMargins(0, 0, 0, 0);
    form->addWidget(addressSlot);
    _buildAddress();

    _cutoffField = new StoreCutoffField(std::nullopt, [this](std::optional<QString> value) {
        _cutoff = value;
        _cutoffField->setValue(value);
    }, _formBox);
    form->addWidget(_cutoffField);
    _recurring = new StoreRecurringClientField({}, std::nullopt, [this](std::optional<qint64> id) { _recurringClientId = id; }, _formBox);
    form->addWidget(_recurring);
    _deliveryEmail = new QLineEdit;
    _delivery = new StoreDeliveryNoteFields(
        false, std::nullopt, _deliveryEmail,
        [this](bool on) {
            // Turning the automatic note on fills an empty e-mail with the chosen reseller's own;
            // a typed one is left alone.
            _deliveryAuto = on;
            if (on && _deliveryEmail->text().trimmed().isEmpty() && _resellerId)
                _deliveryEmail->setText(resellerEmail(_options.resellers, *_resellerId).value_or(QString()));
            _redraw();
        },
        [this](QString time) {
            _deliveryTime = time;
            _redraw();
        },
        _formBox);
    form->addWidget(_delivery);
    _active = new QCheckBox(QStringLiteral("Actif"), _formBox);
    _active->setObjectName(QStringLiteral("store-create-active"));
    _active->setChecked(true);
    form->addWidget(_active);
    _errorLabel = new QLabel(_formBox);
    _errorLabel->setObjectName(QStringLiteral("store-create-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    form->addWidget(_errorLabel);
    column->addWidget(_formBox);

    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("store-create-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _create = new QPushButton(QStringLiteral("Créer"), this);
    _create->setObjectName(QStringLiteral("store-create-save"));
    TiskrelTheme::setVariant(_create, QStringLiteral("filled"));
    connect(_create, &QPushButton::clicked, this, &StoreCreateDialog::_save);
    // _redraw() and the end of _load() touch the widgets above, so both calls come after the last
    // of them is made.
    _redraw();
    launch(this, _load());
}

QList<QWidget*> StoreCreateDialog::actions() const { return {_cancel, _create}; }

// Success and failure share the steps after the try: a failed read keeps its message in _error and
// still shows the form, with whatever _options held before. Cancellation leaves at once and
// touches no field.
QCoro::Task<void> StoreCreateDialog::_load()
{
    const GestionService service = _service;
    try {
        const Json data = co_await guarded(this, service.storeOptions());
        _options = StoreOptions::fromJson(data);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        _error = settingsError(failure);
    }
    _loading = false;
    _existingWarehouse = false;
    {
        // Blocked, because clearing and filling a combo box moves its current index and emits
        // signals. The blockers end with this scope.
        const QSignalBlocker a(_reseller), b(_warehouse);
        _reseller->clear();
        // Entry 0 is blank and stands for no choice; chooseReseller() relies on that place.
        // Records without a readable id are left out.
        _reseller->addItem(QString());
        for (const Json& reseller : _options.resellers)
            if (const std::optional<qint64> id = store::idOf(json::at(reseller, "id")))
                _reseller->addItem(json::text(reseller, "name"), *id);
        _warehouse->clear();
        _warehouse->addItem(QString());
        for (const Json& warehouse : _options.warehouses)
            if (const std::optional<qint64> id = store::idOf(json::at(warehouse, "id")))
                _warehouse->addItem(json::text(warehouse, "name"), *id);
    }
    _recurring->setState(_options.recurringClients, _recurringClientId);
    // Without resellers the kind row is hidden, so the kind is forced to own before the address
    // field is built for it.
    if (!_options.resellersEnabled)
        _kind = QStringLiteral("own");
    _buildAddress();
    _redraw();
}

// Makes a new field for the current kind and carries the typed text over. The position is dropped,
// since the new field starts without one and a kept value would be sent without being shown. The
// text is read first, before the old field is given up.
void StoreCreateDialog::_buildAddress()
{
    // Required with its position row for a point of sale only.
    const QString text = _address ? _address->toPlainText() : QString();
    if (_addressField) {
        _addressSlot->removeWidget(_addressField);
        _addressField->hide();
        _addressField->deleteLater();
    }
    _address = new QPlainTextEdit;
    _address->setPlainText(text);
    _position.reset();
    _addressField = new StoreAddressField(_address, _kind == u"own", std::nullopt, [this](std::optional<StorePosition> position) {
        _position = position;
        _addressField->setPosition(position);
    }, false);
    _addressSlot->addWidget(_addressField);
}

// The order matters: _buildAddress() reads _kind, so the kind is set first. The message is cleared
// because it may concern a choice the other kind hides, such as a missing warehouse.
void StoreCreateDialog::setKind(const QString& kind)
{
    if (kind == _kind)
        return;
    _kind = kind;
    _error.reset();
    _buildAddress();
    _redraw();
}

// The warehouse picked and the name typed both survive a change of mode; _form() sends the one
// that fits the mode.
void StoreCreateDialog::setWarehouseMode(bool existing)
{
    _existingWarehouse = existing;
    _error.reset();
    _redraw();
}

// The old e-mail must be looked up before _resellerId changes, or an untouched address could not
// be told from a typed one. With reseller 4's address in the field, picking 7 puts in 7's; had the
// user edited it, the text would stay. Picking none empties a field that was not edited.
void StoreCreateDialog::chooseReseller(std::optional<qint64> id)
{
    // The e-mail follows the reseller unless the user typed another one.
    const QString current = _deliveryEmail->text().trimmed();
    const QString previous = _resellerId ? resellerEmail(_options.resellers, *_resellerId).value_or(QString()) : QString();
    _resellerId = id;
    if (current.isEmpty() || current == previous)
        _deliveryEmail->setText(id ? resellerEmail(_options.resellers, *id).value_or(QString()) : QString());
    // findData() gives -1 for an id that is not in the list, and the blank entry is shown then.
    const int index = id ? _reseller->findData(*id) : 0;
    const QSignalBlocker block(_reseller);
    _reseller->setCurrentIndex(index < 0 ? 0 : index);
}

// Derives visibility, checked states and button states from the fields, so a method changes its
// field first and then calls this.
void StoreCreateDialog::_redraw()
{
    _busy->setVisible(_loading);
    _formBox->setVisible(!_loading);
    const bool reseller = _kind == u"reseller";
    _kindRow->setVisible(_options.resellersEnabled);
    _kindOwn->setChecked(!reseller);
    _kindReseller->setChecked(reseller);
    _resellerBox->setVisible(reseller);
    _resellerNote->setVisible(_options.resellers.isEmpty());
    _ownBox->setVisible(!reseller);
    _warehouseExisting->setChecked(_existingWarehouse);
    _warehouseNew->setChecked(!_existingWarehouse);
    _warehouseNameField->setVisible(!_existingWarehouse);
    _warehouseField->setVisible(_existingWarehouse);
    _journal->setState(_options.journals, _journalMode, _journalCode);
    // Left out when there is nobody to choose, and for a reseller, for whom _form() drops the
    // choice as well.
    _recurring->setVisible(!reseller && !_options.recurringClients.isEmpty());
    _delivery->setVisible(reseller);
    _delivery->setState(_deliveryAuto, _deliveryTime);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _create->setEnabled(!_loading && !isSaving());
    _cancel->setEnabled(!isSaving());    // The frame follows the form's height once the layouts have run.
    if (QWidget* frame = parentWidget())
        frame->updateGeometry();
    // With this as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (_route)
            _route->relayout();
    });
}

// Returns an empty text for a valid code. " ab-12 " is trimmed and raised to "AB-12" and passes;
// "-A1" fails, because the first character must be a letter or a digit. _form() trims and raises
// the same way, so what was checked is what is sent.
QString StoreCreateDialog::_validateCode(const QString& text)
{
    const QString code = text.trimmed().toUpper();
    if (code.isEmpty())
        return QStringLiteral("Obligatoire");
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9][A-Z0-9_-]*$"));
    return pattern.match(code).hasMatch() ? QString() : QStringLiteral("Lettres majuscules, chiffres, - et _ uniquement");
}

// Some keys are left out when they do not apply, while address, order_cutoff_time and
// delivery_note_time go out as null when there is no value. _save() must have run its checks
// first: a missing reseller or warehouse is simply absent here.
Json StoreCreateDialog::_form() const
{
    const bool reseller = _kind == u"reseller";
    const QString code = _code->text().trimmed().toUpper();
    Json form = Json::object();
    form["kind"] = reseller ? "reseller" : "own";
    if (reseller && _resellerId)
        form["reseller_client_id"] = *_resellerId;
    form["code"] = json::str(code);
    form["name"] = json::str(_name->text().trimmed());
    // The warehouse and journal choices are sent whatever the kind.
    if (_existingWarehouse && _warehouseId)
        form["products_warehouse_id"] = *_warehouseId;
    // A new warehouse takes the store's code as its own; its name is sent even when empty.
    if (!_existingWarehouse) {
        form["create_warehouse"] = true;
        form["new_warehouse_name"] = json::str(_warehouseName->text().trimmed());
        form["new_warehouse_code"] = json::str(code);
    }
    // The mode is left out for a reseller; establishment_code below depends on the mode and the
    // code alone.
    if (!reseller)
        form["journal_mode"] = json::str(_journalMode);
    if (_journalMode == u"existing" && !_journalCode.trimmed().isEmpty())
        form["establishment_code"] = json::str(_journalCode);
    const QString address = _address->toPlainText().trimmed();
    form["address"] = address.isEmpty() ? Json() : Json(json::str(address));
    if (!reseller && _position) {
        form["latitude"] = _position->latitude;
        form["longitude"] = _position->longitude;
    }
    if (!reseller && _recurringClientId)
        form["recurring_client_id"] = *_recurringClientId;
    form["timezone"] = json::str(_options.timezone.isEmpty() ? QStringLiteral("Europe/Brussels") : _options.timezone);
    form["order_cutoff_time"] = _cutoff ? Json(json::str(*_cutoff)) : Json();
    if (reseller) {
        form["delivery_note_auto"] = _deliveryAuto;
        // A time picked earlier is sent as null once the automatic note is off.
        form["delivery_note_time"] = _deliveryAuto && _deliveryTime ? Json(json::str(*_deliveryTime)) : Json();
        form["delivery_note_email"] = json::str(_deliveryEmail->text().trimmed());
    }
    form["active"] = _active->isChecked();
    return form;
}

// Two rounds of checks. The first runs the code, name, address and journal tests in full before
// deciding, so one press can mark several fields; the second looks for a missing choice and tells
// the first one found. When both pass, the form is read once and sent.
void StoreCreateDialog::_save()
{
    // Ignores a press while the options load or an earlier save is still running.
    if (_loading || isSaving())
        return;
    const bool reseller = _kind == u"reseller";
    const QString codeError = _validateCode(_code->text());
    _codeField->setErrorText(codeError);
    const QString nameError = _name->text().trimmed().isEmpty() ? QStringLiteral("Obligatoire") : QString();
    _nameField->setErrorText(nameError);
    const bool addressOk = _addressField->validate();
    // A reseller has no journal section on screen, so the hidden choice is not allowed to block
    // the save.
    const bool journalOk = reseller || StoreJournalField::_validate(_journalMode, _journalCode).isEmpty();
    if (!codeError.isEmpty() || !nameError.isEmpty() || !addressOk || !journalOk) {
        _redraw();
        return;
    }
    if (reseller && !_resellerId)
        _error = QStringLiteral("Choisissez la fiche du revendeur.");
    else if (!reseller && _existingWarehouse && !_warehouseId)
        _error = QStringLiteral("Choisissez le dépôt du magasin.");
    else if (reseller && _deliveryAuto && !_deliveryTime)
        _error = QStringLiteral("Indiquez l’heure d’envoi du bon de livraison.");
    else {
        launch(this, _saveTask(_form()));
        return;
    }
    _redraw();
}

QCoro::Task<void> StoreCreateDialog::_saveTask(Json form)
{
    const GestionService service = _service;
    // The step holds copies of the service and the form, so edits made during the save do not
    // change what is sent.
    WriteStep<QCoro::Task<void>()> write = [service, form](WriteHandle handle) { return storeWrite(handle, service, form, true); };
    // The save step draws its run: the dialog reads isDialogSaving as it redraws.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty text takes the message away instead of showing a
                                  // blank line.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = AfterUnknown::reloadStarted(_readAgain)};
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

// The callback goes to the body before the frame is made, so it is in place for the first save. A
// dialog that closes without a result gives false.
QCoro::Task<bool> showStoreCreateDialog(QWidget* context, GestionService service, std::function<void()> readAgain)
{
    FocusRoute::Builder builder = [service, readAgain](FocusRoute* route) -> QWidget* {
        auto* body = new StoreCreateDialog(route, service);
        body->setReadAgain(readAgain);
        auto* frame = new FocusDialog(QStringLiteral("Nouveau magasin"), body, body->actions());
        frame->setMaxWidth(560);
        frame->setObjectName(QStringLiteral("store-create-frame"));
        return frame;
    };
    const std::optional<bool> created = co_await showFocusDialog<bool>(context, std::move(builder));
    co_return created.value_or(false);
}
