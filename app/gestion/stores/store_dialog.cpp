/*
 * Edits one existing store and sends the whole record back. showStoreDialog puts a StoreDialog in
 * a frame and waits for the route's answer. The constructor takes its starting values from the
 * record, builds different controls for an own store and a reseller's store, then starts _load to
 * fetch the choices. The controls' callbacks write into the dialog's members and _redraw passes
 * members back to the controls. _save checks them, lets _form merge them into a copy of the record
 * and runs _saveTask; the record itself stays as it was opened.
 */
#include "gestion/stores/store_dialog.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/widgets/dialog_save.h"
#include "core/widgets/form_fields.h"
#include "gestion/services/store_record.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Reads a flag stored as a boolean or as a number: true, 1 and 1.0 are on; 0, 2, null and the text
// "1" are off.
bool storeDialogOn(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    return value.is_number() && value.get<double>() == 1;
}

QPushButton* storeDialogButton(const QString& text, const QString& icon, const char* key, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(key));
    TiskrelTheme::setVariant(button, QStringLiteral("text"));
    tiskrelSetButtonIcon(button, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    return button;
}

} // namespace

// A stored "08:30:00" gives "08:30". A shorter text is kept whole, so an empty one gives an empty
// string and not none.
std::optional<QString> StoreDialog::_shortTime(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    return json::textOf(value).left(5);
}

StoreDialog::StoreDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent)
    : QWidget(parent), _route(route), _service(std::move(service)), _store(std::move(store))
{
    setObjectName(QStringLiteral("store-dialog"));
    // Any kind other than "reseller" is handled as an own store. _own then decides which controls
    // exist: _recurring and _journal stay null for a reseller, _delivery and _deliveryEmail stay
    // null for an own store.
    _own = store::kind(_store) != u"reseller";
    _cutoff = _shortTime(json::at(_store, "order_cutoff_time"));
    _recurringClientId = json::at(_store, "recurring_client_id").is_number() || json::at(_store, "recurring_client_id").is_string()
                             ? store::idOf(json::at(_store, "recurring_client_id"))
                             : std::nullopt;
    _journalCode = json::text(_store, "establishment_code");
    // The mode is derived from the code: a store with a code starts on "existing", one without on
    // "default". "create" can only come from a click in the journal field.
    _journalMode = _journalCode.isEmpty() ? QStringLiteral("default") : QStringLiteral("existing");
    _deliveryAuto = storeDialogOn(json::at(_store, "delivery_note_auto"));
    _deliveryTime = _shortTime(json::at(_store, "delivery_note_time"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _name = new QLineEdit(json::text(_store, "name"));
    _name->setObjectName(QStringLiteral("store-name"));
    column->addWidget(tiskrelInputDecoration(_name, {.label = QStringLiteral("Nom")}));
    _address = new QPlainTextEdit(json::text(_store, "address"));
    // _position starts empty even when the record has coordinates: it holds only a fix taken in
    // this dialog, and the flag after the callback tells the field that the store is already
    // located. The callback has to hand the position back with setPosition, since the field does
    // not keep it by itself.
    _addressField = new StoreAddressField(_address, _own, std::nullopt, [this](std::optional<StorePosition> position) {
        _position = position;
        _addressField->setPosition(position);
    }, !json::at(_store, "latitude").is_null(), this);
    column->addWidget(_addressField);
    _cutoffField = new StoreCutoffField(_cutoff, [this](std::optional<QString> value) {
        _cutoff = value;
        _cutoffField->setValue(value);
    }, this);
    column->addWidget(_cutoffField);
    if (_own) {
        _recurring = new StoreRecurringClientField({}, _recurringClientId, [this](std::optional<qint64> id) { _recurringClientId = id; }, this);
        column->addWidget(_recurring);
        _journal = new StoreJournalField(
            {}, _journalMode, _journalCode,
            [this](QString mode) {
                // A new mode changes which controls the journal field shows, so it needs a redraw.
                // A new code does not, as the combo box already shows it.
                _journalMode = mode;
                _redraw();
            },
            [this](QString code) { _journalCode = code; }, this);
        column->addWidget(_journal);
    } else {
        _deliveryEmail = new QLineEdit(json::text(_store, "delivery_note_email"));
        _delivery = new StoreDeliveryNoteFields(
            _deliveryAuto, _deliveryTime, _deliveryEmail,
            [this](bool on) {
                // Switching on fills an empty recipient with the reseller's e-mail if _load has
                // found it by then; an address already typed is kept. When the options come later,
                // _load does the same filling.
                _deliveryAuto = on;
                if (on && _deliveryEmail->text().trimmed().isEmpty() && _resellerEmail)
                    _deliveryEmail->setText(*_resellerEmail);
                _redraw();
            },
            [this](QString time) {
                _deliveryTime = time;
                _redraw();
            },
            this);
        column->addWidget(_delivery);
    }
    _active = new QCheckBox(QStringLiteral("Actif"), this);
    _active->setObjectName(QStringLiteral("store-active"));
    _active->setChecked(store::isActive(_store));
    column->addWidget(_active);
    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("store-error"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);

    QPushButton* users = storeDialogButton(QStringLiteral("Utilisateurs"), QStringLiteral("group"), "store-users", this);
    connect(users, &QPushButton::clicked, this, [this] { launch(this, _openDialog(QStringLiteral("StoreUsersDialog"))); });
    _buttons.append(users);
    QPushButton* products = storeDialogButton(QStringLiteral("Produits"), QStringLiteral("inventory_2"), "store-products", this);
    connect(products, &QPushButton::clicked, this, [this] { launch(this, _openPage(QStringLiteral("StoreProductsPage"), true)); });
    _buttons.append(products);
    if (_own) {
        QPushButton* payments = storeDialogButton(QStringLiteral("Paiements"), QStringLiteral("credit_card"), "store-payments", this);
        connect(payments, &QPushButton::clicked, this, [this] { launch(this, _openPage(QStringLiteral("StorePaymentsPage"), false)); });
        _buttons.append(payments);
    }
    QPushButton* closures = storeDialogButton(QStringLiteral("Fermetures"), QStringLiteral("event_busy"), "store-closures", this);
    connect(closures, &QPushButton::clicked, this, [this] { launch(this, _openDialog(QStringLiteral("StoreClosuresDialog"))); });
    _buttons.append(closures);
    // What belongs to the store opens over the dialog: a wrapping row above its buttons.
    auto* links = new QWidget(this);
    auto* flow = new TiskrelFlowLayout(links, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* button : std::as_const(_buttons))
        flow->addWidget(button);
    column->addWidget(links);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("store-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    // _route is a QPointer and reads null once the route is gone. Closing without a value is what
    // showStoreDialog turns into false.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _saveButton = new QPushButton(QStringLiteral("Enregistrer"), this);
    _saveButton->setObjectName(QStringLiteral("store-save"));
    TiskrelTheme::setVariant(_saveButton, QStringLiteral("filled"));
    connect(_saveButton, &QPushButton::clicked, this, &StoreDialog::_save);
    // _redraw uses the error label and the save button without a null check, so it has to follow
    // their creation. _load comes last because it ends in _redraw too.
    _redraw();
    launch(this, _load());
}

QList<QWidget*> StoreDialog::actions() const { return {_cancel, _saveButton}; }

// Fetches the choices: standing orders clients, sales journals and the resellers, of which only
// the e-mail of this store's reseller is kept. Meanwhile the form works with the record's values.
QCoro::Task<void> StoreDialog::_load()
{
    const GestionService service = _service;
    Json data;
    try {
        data = co_await guarded(this, service.storeOptions());
    } catch (const Cancelled&) {
        // Cancelled goes up to the caller instead of counting as missing options; its handler
        // stands first because handlers are tried in order.
        throw;
    } catch (const std::exception&) {
        // Without options the lists stay empty.
        co_return;
    }
    const StoreOptions options = StoreOptions::fromJson(data);
    _recurringClients = options.recurringClients;
    _journals = options.journals;
    if (const std::optional<qint64> reseller = store::idOf(json::at(_store, "reseller_client_id")))
        _resellerEmail = resellerEmail(options.resellers, *reseller);
    // Fills the recipient only when automatic sending is on and the field is empty, so an address
    // typed while the options were loading is kept. An own store has no e-mail field and stops at
    // the first test.
    if (_deliveryEmail && _deliveryAuto && _deliveryEmail->text().trimmed().isEmpty() && _resellerEmail)
        _deliveryEmail->setText(*_resellerEmail);
    _optionsLoaded = true;
    _redraw();
}

void StoreDialog::_redraw()
{
    if (_recurring) {
        _recurring->setState(_recurringClients, _recurringClientId);
        // Hidden while there is nothing to choose from; _recurringClientId is untouched and still
        // goes into the form.
        _recurring->setVisible(!_recurringClients.isEmpty());
    }
    if (_journal)
        _journal->setState(_journals, _journalMode, _journalCode);
    if (_delivery)
        _delivery->setState(_deliveryAuto, _deliveryTime);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _saveButton->setEnabled(!isSaving());    // The frame follows the form's height once the layouts have run.
    if (QWidget* frame = parentWidget())
        frame->updateGeometry();
    // The zero delay lets pending layout work run first. With this as context, the call is dropped
    // if the dialog is destroyed in between.
    QTimer::singleShot(0, this, [this] {
        if (_route)
            _route->relayout();
    });
}

// Starts from a copy of the whole record, so values the dialog does not show go back unchanged. An
// emptied address or cut-off is sent as an explicit null. A store that is not an object gives a
// form with the edited values alone.
Json StoreDialog::_form() const
{
    Json form = _store.is_object() ? _store : Json::object();
    form["name"] = json::str(_name->text().trimmed());
    const QString address = _address->toPlainText().trimmed();
    form["address"] = address.isEmpty() ? Json() : Json(json::str(address));
    form["order_cutoff_time"] = _cutoff ? Json(json::str(*_cutoff)) : Json();
    // Only a position taken here is sent; else the backend keeps its own.
    form["latitude"] = _position ? Json(_position->latitude) : Json();
    form["longitude"] = _position ? Json(_position->longitude) : Json();
    form["active"] = _active->isChecked();
    if (_own) {
        form["recurring_client_id"] = _recurringClientId ? Json(*_recurringClientId) : Json();
        form["journal_mode"] = json::str(_journalMode);
        // The code goes along only in "existing" mode. With _journalCode "A1" and the mode
        // switched to "default", an empty text is sent, yet _journalCode keeps "A1", so switching
        // back selects it again.
        form["establishment_code"] = json::str(_journalMode == u"existing" ? _journalCode : QString());
    } else {
        form["delivery_note_auto"] = _deliveryAuto;
        // Turning the automatic note off sends a null time even if one was chosen; the e-mail is
        // sent in both cases.
        form["delivery_note_time"] = _deliveryAuto && _deliveryTime ? Json(json::str(*_deliveryTime)) : Json();
        form["delivery_note_email"] = json::str(_deliveryEmail->text().trimmed());
    }
    return form;
}

// A call during a save does nothing. An own store needs an address, and a reseller's automatic
// note needs a time; a failed check only sets _error and redraws, and nothing is sent.
void StoreDialog::_save()
{
    if (isSaving())
        return;
    if (_own && _address->toPlainText().trimmed().isEmpty())
        _error = QStringLiteral("Indiquez l’adresse du point de vente.");
    else if (!_own && _deliveryAuto && !_deliveryTime)
        _error = QStringLiteral("Indiquez l’heure d’envoi du bon de livraison.");
    else {
        launch(this, _saveTask(_form()));
        return;
    }
    _redraw();
}

QCoro::Task<void> StoreDialog::_saveTask(Json form)
{
    const GestionService service = _service;
    // The write holds its own copies of the service and the form, so edits made during the save do
    // not change what is sent.
    WriteStep<QCoro::Task<void>()> write = [service, form](WriteHandle handle) { return storeWrite(handle, service, form, false); };
    // The save step draws its run: the dialog reads isDialogSaving as it redraws.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); },
                          .failure =
                              [this](QString told) {
                                  // An empty message clears the error, so _redraw hides the label
                                  // instead of showing a blank line.
                                  _error = told.isEmpty() ? std::nullopt : std::optional<QString>(std::move(told));
                                  _redraw();
                              },
                          .unknown = AfterUnknown::nothingToRead("an edit sends the whole store: sending it again sets the same")};
    co_await dialogSaveThenClose(this, true, std::move(write), std::move(steps));
}

// The arguments carry the record as it was opened, as JSON text, so edits not yet saved do not
// reach the opened dialog. The name is taken by value because the coroutine may outlive the
// caller's temporary.
QCoro::Task<void> StoreDialog::_openDialog(QString name)
{
    PageArgs args;
    args.insert(PageArg::id, json::text(_store, "id"));
    args.insert(QStringLiteral("name"), json::text(_store, "name"));
    args.insert(QStringLiteral("store"), QString::fromUtf8(json::dump(_store)));
    co_await guarded(this, PageRegistry::showDialog(name, this, args));
}

QCoro::Task<void> StoreDialog::_openPage(QString pageClass, bool changesAllowed)
{
    PageArgs args;
    args.insert(PageArg::id, json::text(_store, "id"));
    args.insert(QStringLiteral("name"), json::text(_store, "name"));
    // The argument is left out rather than set to false: the products page gets it, the payments
    // page does not.
    if (changesAllowed)
        args.insert(QStringLiteral("editable"), true);
    PageContext context;
    context.title = json::text(_store, "name");
    QWidget* page = PageRegistry::pageOrPlaceholder(pageClass, args, context);
    co_await guarded(this, pushPageForResult(this, page));
}

QCoro::Task<bool> showStoreDialog(QWidget* context, GestionService service, Json store)
{
    const QString title = QStringLiteral("Magasin ") + json::text(store, "code");
    FocusRoute::Builder builder = [service, store, title](FocusRoute* route) -> QWidget* {
        auto* body = new StoreDialog(route, service, store);
        auto* frame = new FocusDialog(title, body, body->actions());
        frame->setMaxWidth(640);
        frame->setObjectName(QStringLiteral("store-dialog-frame"));
        return frame;
    };
    const std::optional<bool> saved = co_await showFocusDialog<bool>(context, std::move(builder));
    co_return saved.value_or(false);
}
