/*
 * Builds the dialogs that find a client and that create or complete one; the two open functions at
 * the end show them and give back the chosen or saved record, or none. In the picker, typed text
 * waits in a debounce timer, _search asks the server and _rebuild redraws from the stored results,
 * error and loading count. A counter keeps the answers of older searches out. The picker can open
 * the form, and a client saved there becomes its result. The form checks its fields before sending
 * them and stays open when the save fails.
 */
#include "caisse/features/sales/presentation/clients/client_dialogs.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A record that is not an object, a missing key and a value that is not text all give an empty
// string, so a row can be drawn from an incomplete record without a JSON exception.
QString pickerText(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>());
}

// Starts hidden, so it takes no room in the layout until its owner gives it a text and shows it.
QLabel* pickerErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("caisse-error"));
    label->setWordWrap(true);
    TiskrelTheme::setTextRole(label, QStringLiteral("error"));
    label->hide();
    return label;
}

// The one label serves as placeholder, accessible name and object name, so rewording the visible
// text also changes the name by which the field is found.
QLineEdit* clientFormField(QWidget* parent, const QString& label, const QString& value)
{
    auto* field = new QLineEdit(value, parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setObjectName(label);
    return field;
}

} // namespace

caisse::ClientPickerDialog::ClientPickerDialog(CaisseApi& api, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _route(route)
{
    setObjectName(QStringLiteral("client-picker-dialog"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Choisir un client"), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    auto* queryRow = new QHBoxLayout;
    _query = new QLineEdit(this);
    _query->setObjectName(QStringLiteral("client-query"));
    _query->setPlaceholderText(QStringLiteral("Nom, téléphone ou email…"));
    _query->setClearButtonEnabled(true);
    queryRow->addWidget(_query, 1);
    _ring = new QProgressBar(this);
    _ring->setObjectName(QStringLiteral("client-search-ring"));
    // An empty range from 0 to 0 puts a Qt progress bar in its busy state, which shows activity
    // without a percentage.
    _ring->setRange(0, 0);
    _ring->setFixedWidth(32);
    _ring->setTextVisible(false);
    _ring->hide();
    queryRow->addWidget(_ring);
    layout->addLayout(queryRow);
    _error = pickerErrorLabel(this);
    layout->addWidget(_error);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("client-results"));
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(320);
    scroll->setFrameShape(QFrame::NoFrame);
    _resultArea = scroll;
    auto* rowsHost = new QWidget(scroll);
    _rows = new QVBoxLayout(rowsHost);
    _rows->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(rowsHost);
    // Stays hidden until a search has given a result, so the dialog opens without an empty list
    // under the field.
    scroll->hide();
    layout->addWidget(scroll);

    auto* create = new QPushButton(QStringLiteral("Nouveau client"), this);
    create->setObjectName(QStringLiteral("client-picker-new"));
    // The handler takes no write handle because this press saves nothing itself: it opens the
    // form, whose own button does the save.
    onPressRun(create, this, [this] { return _createClient(); }, {.unknown = AfterUnknown::opensItsOwnSave()});
    layout->addWidget(create);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    // Closing the route without a value is what the opener receives as none.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    actions->addWidget(cancel);
    layout->addLayout(actions);

    // Single shot and restarted at each accepted change, the timer fires once the typing pauses.
    // The query is read at the timeout, so the latest text is the one searched.
    _debounce.setSingleShot(true);
    connect(&_debounce, &QTimer::timeout, this, [this] { launch(this, _search(_pendingQuery)); });
    connect(_query, &QLineEdit::textChanged, this, &caisse::ClientPickerDialog::_onChanged);
    _query->setFocus();
}

void caisse::ClientPickerDialog::_onChanged(const QString& text)
{
    // Stopped before the length is looked at: a search planned for the earlier text must not start
    // after the field has been cut short or cleared.
    _debounce.stop();
    const QString trimmed = text.trimmed();
    // Measured after trimming, so "a " counts as one character and clears the list, while "ab "
    // searches for "ab".
    if (trimmed.size() >= 2) {
        _pendingQuery = trimmed;
        _debounce.start(kClientSearchDebounce.ms());
        return;
    }
    ++_searchCounter; // an answer still on its way is no longer wanted
    _results.reset();
    _errorText.reset();
    _rebuild();
}

QCoro::Task<void> caisse::ClientPickerDialog::_search(QString query)
{
    // Each search takes the next number. With searches 4 and 5 both under way, 5 may answer first
    // and be shown; when 4 comes in, 4 differs from the counter's 5 and neither its rows nor its
    // error is used.
    const int request = ++_searchCounter;
    // A count and not a flag, since searches can overlap: the ring must stay until the last of
    // them has ended.
    ++_loadingCount;
    _errorText.reset();
    _rebuild();
    // Answer and failure wait in locals until the number has been checked, so an outdated search
    // leaves the displayed state alone.
    std::optional<QList<Json>> found;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> searching = TerminalCatalogService(_api).searchClients(query);
        auto searchingGuarded = guarded(this, std::move(searching));
        const Json data = co_await std::move(searchingGuarded);
        QList<Json> list;
        for (const Json& element : caisse_answer::listIn(data))
            list.append(caisse_json::requireObject(element, "data"));
        found = list;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        failure = refused.message();
    } catch (...) {
        failure = QStringLiteral("Connexion indisponible. La recherche exige le réseau du magasin.");
    }
    // Lowered for an outdated search too, or the ring would keep turning. The rebuild below stands
    // outside the check for the same reason.
    --_loadingCount;
    if (request == _searchCounter) {
        // A failure leaves the earlier results in place under the error. After a success, failure
        // is empty and the assignment below clears the old message.
        if (found)
            _results = found;
        _errorText = failure;
    }
    _rebuild();
}

QCoro::Task<void> caisse::ClientPickerDialog::_createClient()
{
    QCoro::Task<std::optional<Json>> creating = openClientFormSheet(this, _api);
    auto creatingGuarded = guarded(this, std::move(creating));
    const std::optional<Json> saved = co_await std::move(creatingGuarded);
    // The new client is handed over as the picker's own choice, without a further search. A form
    // closed without saving leaves the picker open as it was.
    if (saved && _route)
        _route->closeWith(*saved);
}

// Redraws the whole changing part from the stored state, so callers set the fields first and then
// call it.
void caisse::ClientPickerDialog::_rebuild()
{
    _ring->setVisible(_loadingCount > 0);
    _error->setText(_errorText.value_or(QString()));
    _error->setVisible(_errorText.has_value());
    // takeAt hands over ownership of the layout item, which is therefore deleted here. Its widget
    // goes through deleteLater, so it is not destroyed in the middle of an event of its own; the
    // final stretch is an item without a widget.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // No value and an empty list differ: the first means there is no search to show and hides the
    // area, the second a search that found nobody, which gets its own line.
    _resultArea->setVisible(_results.has_value());
    if (_results) {
        if (_results->isEmpty())
            _rows->addWidget(new QLabel(QStringLiteral("Aucun client trouvé pour cette recherche."), _rows->parentWidget()));
        for (const Json& client : *_results) {
            QString name = pickerText(client, "display_name");
            if (name.isEmpty())
                name = QStringLiteral("Client");
            QStringList details;
            for (const char* key : {"email", "phone"})
                if (const QString part = pickerText(client, key); !part.isEmpty())
                    details << part;
            // The second line appears only if there is something to put in it: email and phone are
            // joined by the dot, one alone stands without it, and with neither the button shows
            // just the name.
            auto* row = new QPushButton(details.isEmpty() ? name : name + u'\n' + details.join(QStringLiteral(" · ")),
                                        _rows->parentWidget());
            row->setObjectName(QStringLiteral("client-row"));
            row->setFlat(true);
            row->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
            // The row owns a copy of the record, so a later change of _results cannot alter what
            // this press gives back.
            connect(row, &QPushButton::clicked, this, [this, client] {
                if (_route)
                    _route->closeWith(client);
            });
            _rows->addWidget(row);
        }
        // Takes up the spare height, so that a few rows stay together at the top.
        _rows->addStretch();
    }
    if (_route) {
        // Activating the layout makes the dialog's size reflect the rows just changed. The route's
        // relayout is queued, so it runs after this call has returned to the event loop.
        layout()->activate();
        QMetaObject::invokeMethod(_route, &FocusRoute::relayout, Qt::QueuedConnection);
    }
}

caisse::ClientFormDialog::ClientFormDialog(CaisseApi& api, FocusRoute* route, std::optional<Json> client,
                                   std::optional<QString> storeUuid, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _route(route), _client(std::move(client)), _storeUuid(std::move(storeUuid))
{
    setObjectName(QStringLiteral("client-form-dialog"));
    setMinimumWidth(480);
    // Without a client an empty object is read, so creating and editing fill the fields through
    // the same path.
    const ClientFormFields start = ClientFormFields::fromRecord(_client.value_or(Json::object()));
    // The address id has no field on the form. It is kept aside and put back by _read, so an edit
    // still carries the id of the address it started from.
    _addressId = start.addressId;
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(isEdit() ? QStringLiteral("Compléter la fiche") : QStringLiteral("Nouveau client"), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);

    auto* typeRow = new QHBoxLayout;
    _person = new QPushButton(QStringLiteral("Particulier"), this);
    _company = new QPushButton(QStringLiteral("Entreprise"), this);
    // A QButtonGroup is exclusive by default: checking one type unchecks the other, so once the
    // first choice is set one of the two is always on.
    auto* group = new QButtonGroup(this);
    for (QPushButton* segment : {_person, _company}) {
        segment->setCheckable(true);
        group->addButton(segment);
        typeRow->addWidget(segment);
    }
    (start.type == u"entreprise" ? _company : _person)->setChecked(true);
    // Connected after the first choice is set, because _showType needs the two blocks built
    // further down. A switch toggles both buttons, so it runs for each of them and must bear being
    // repeated.
    connect(group, &QButtonGroup::buttonToggled, this, [this] { _showType(); });
    _person->setObjectName(QStringLiteral("client-type-particulier"));
    _company->setObjectName(QStringLiteral("client-type-entreprise"));
    layout->addLayout(typeRow);

    // The person and company blocks both exist for the dialog's whole life and are only shown or
    // hidden, so text typed in one survives a change of type and back.
    _personRow = new QWidget(this);
    auto* personLayout = new QGridLayout(_personRow);
    personLayout->setContentsMargins(0, 0, 0, 0);
    _firstName = clientFormField(_personRow, QStringLiteral("Prénom"), start.firstName);
    _lastName = clientFormField(_personRow, QStringLiteral("Nom"), start.lastName);
    _nameError = pickerErrorLabel(_personRow);
    personLayout->addWidget(_firstName, 0, 0);
    personLayout->addWidget(_lastName, 0, 1);
    personLayout->addWidget(_nameError, 1, 0, 1, 2);
    layout->addWidget(_personRow);

    _companyBox = new QWidget(this);
    auto* companyLayout = new QVBoxLayout(_companyBox);
    companyLayout->setContentsMargins(0, 0, 0, 0);
    _companyName = clientFormField(_companyBox, QStringLiteral("Raison sociale"), start.companyName);
    _companyError = pickerErrorLabel(_companyBox);
    _vatNumber = clientFormField(_companyBox, QStringLiteral("N° de TVA"), start.vatNumber);
    companyLayout->addWidget(_companyName);
    companyLayout->addWidget(_companyError);
    companyLayout->addWidget(_vatNumber);
    if (isEdit())
        companyLayout->addWidget(new QLabel(QStringLiteral("Requis pour une facture d’entreprise."), _companyBox));
    layout->addWidget(_companyBox);

    _email = clientFormField(this, QStringLiteral("Email (optionnel)"), start.email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _phone = clientFormField(this, QStringLiteral("Téléphone (optionnel)"), start.phone);
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    layout->addWidget(_email);
    layout->addWidget(_phone);
    layout->addWidget(new QLabel(QStringLiteral("Adresse de facturation"), this));
    auto* streetRow = new QHBoxLayout;
    _street = clientFormField(this, QStringLiteral("Rue"), start.street);
    _number = clientFormField(this, QStringLiteral("N°"), start.number);
    streetRow->addWidget(_street, 3);
    streetRow->addWidget(_number, 1);
    layout->addLayout(streetRow);
    auto* cityRow = new QHBoxLayout;
    _postalCode = clientFormField(this, QStringLiteral("Code postal"), start.postalCode);
    _city = clientFormField(this, QStringLiteral("Ville"), start.city);
    cityRow->addWidget(_postalCode, 1);
    cityRow->addWidget(_city, 2);
    layout->addLayout(cityRow);

    _error = pickerErrorLabel(this);
    layout->addWidget(_error);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _submit = new QPushButton(isEdit() ? QStringLiteral("Enregistrer") : QStringLiteral("Créer"), this);
    _submit->setObjectName(QStringLiteral("client-form-submit"));
    // The save is the form's press: it holds the dialog, and the fields
    // wait with it. A new client has no key of ours to find it by.
    onPressRun(_submit, this, [this](WriteHandle write) { return _save(write); },
               {.unknown = isEdit() ? AfterUnknown::nothingToRead("the client's record is put whole: sent again it sets the same")
                                    : AfterUnknown::notOfferedAgain("a new client has no key to look it up by; the picker searches again once the form closes"),
                .busy = [this](bool saving) { _setSaving(saving); }});
    _saveRing = new QProgressBar(this);
    _saveRing->setObjectName(QStringLiteral("client-form-ring"));
    _saveRing->setRange(0, 0);
    _saveRing->setFixedWidth(32);
    _saveRing->setTextVisible(false);
    _saveRing->hide();
    actions->addWidget(_cancel);
    actions->addWidget(_saveRing);
    actions->addWidget(_submit);
    layout->addLayout(actions);
    // Called last, when the widgets it touches exist. The first choice was made before the signal
    // was connected, so without this call both blocks would be visible at the opening.
    _showType();
}

void caisse::ClientFormDialog::_showType()
{
    // The company button alone is read; since the group is exclusive, the person button is its
    // opposite.
    const bool company = _company->isChecked();
    TiskrelTheme::setVariant(_company, company ? QStringLiteral("filled") : QString());
    TiskrelTheme::setVariant(_person, company ? QString() : QStringLiteral("filled"));
    _personRow->setVisible(!company);
    _companyBox->setVisible(company);
    // The two blocks need not have the same height, so the dialog is measured again after the
    // switch.
    if (_route) {
        layout()->activate();
        QMetaObject::invokeMethod(_route, &FocusRoute::relayout, Qt::QueuedConnection);
    }
}

ClientFormFields caisse::ClientFormDialog::_read() const
{
    // Both blocks are read, the hidden one included, so values typed under the other type come
    // along. The type field is what tells the check and the body which kind of client is meant.
    ClientFormFields fields;
    fields.type = _company->isChecked() ? QStringLiteral("entreprise") : QStringLiteral("particulier");
    fields.firstName = _firstName->text();
    fields.lastName = _lastName->text();
    fields.companyName = _companyName->text();
    fields.vatNumber = _vatNumber->text();
    fields.email = _email->text();
    fields.phone = _phone->text();
    fields.street = _street->text();
    fields.number = _number->text();
    fields.postalCode = _postalCode->text();
    fields.city = _city->text();
    fields.addressId = _addressId;
    return fields;
}

void caisse::ClientFormDialog::_setSaving(bool saving)
{
    // Cancel is disabled with the fields, so that it cannot close the form while a save is
    // unanswered and its result still awaited.
    for (QWidget* control : std::initializer_list<QWidget*>{_person, _company, _firstName, _lastName, _companyName,
                                                            _vatNumber, _email, _phone, _street, _number, _postalCode,
                                                            _city, _cancel})
        control->setEnabled(!saving);
    _saveRing->setVisible(saving);
}

QCoro::Task<void> caisse::ClientFormDialog::_save(WriteHandle write)
{
    // Read once, before any wait: the check and the body sent work on the same values.
    const ClientFormFields fields = _read();
    const std::optional<QString> invalid = clientFormError(fields);
    // The check's message goes beside the name field of the chosen type; the other label sits in
    // the hidden block, where it would not be seen.
    QLabel* own = fields.type == u"entreprise" ? _companyError : _nameError;
    _nameError->hide();
    _companyError->hide();
    // Returning here ends the press before anything has been sent, with the form open for
    // correction.
    if (invalid) {
        own->setText(*invalid);
        own->show();
        co_return;
    }
    _error->hide();
    Json body = clientFormBody(fields);
    // The store is added for a new client only, and only if one was given and is not empty.
    if (!isEdit() && _storeUuid && !_storeUuid->isEmpty())
        body["store_uuid"] = _storeUuid->toStdString();
    // The id names the record an edit replaces; a new client goes without one.
    const std::optional<QString> clientId =
        isEdit() ? std::optional<QString>(caisse_json::elementText(_client->value("id", Json(nullptr)))) : std::nullopt;
    std::optional<QString> failure;
    Json saved = Json::object();
    try {
        QCoro::Task<Json> saving = TerminalCatalogService(_api).saveClient(write, clientId, body);
        auto savingGuarded = guarded(this, std::move(saving));
        saved = co_await std::move(savingGuarded);
    } catch (const Cancelled&) {
        throw;
    } catch (const CaisseOutcomeUnknown&) {
        // Passed on to the press, which applies the AfterUnknown rule given in the constructor.
        // Worded as a failure here, it would tell the seller that nothing was saved when the save
        // may have gone through.
        throw;
    } catch (const ApiFailure& refused) {
        // A refusal is a definite answer, so it is told in the message it carries and the seller
        // can correct the fields and save again.
        failure = refused.message();
    } catch (...) {
        // No answer: the press tells it and does what follows.
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        // Reached only by errors that isOutcomeUnknown does not recognise, the others having been
        // rethrown just above.
        failure = QStringLiteral("Connexion indisponible. L’enregistrement exige le réseau du magasin.");
    }
    // The form stays open with what was typed, and the route gets no value.
    if (failure) {
        _error->setText(*failure);
        _error->show();
        co_return;
    }
    // Gives back the record that saveClient returned, not the typed fields, so the opener works
    // with the client as saved.
    if (_route)
        _route->closeWith(saved);
}

QCoro::Task<std::optional<Json>> openClientPickerSheet(QWidget* context, CaisseApi& api)
{
    // The builder copies this pointer and not the object, so the CaisseApi must outlive the
    // dialog.
    CaisseApi* road = &api;
    std::function<QWidget*(FocusRoute*)> builder = [road](FocusRoute* route) -> QWidget* {
        return new caisse::ClientPickerDialog(*road, route);
    };
    QCoro::Task<std::optional<Json>> showing = showCaisseDialog<Json>(std::move(builder), context);
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<Json>> openClientFormSheet(QWidget* context, CaisseApi& api, std::optional<Json> client,
                                                     std::optional<QString> storeUuid)
{
    CaisseApi* road = &api;
    // Client and store are captured by copy, so the builder does not rely on this function's
    // parameters. Without a client the form creates one; with a client it opens filled from that
    // record.
    std::function<QWidget*(FocusRoute*)> builder = [road, client, storeUuid](FocusRoute* route) -> QWidget* {
        return new caisse::ClientFormDialog(*road, route, client, storeUuid);
    };
    QCoro::Task<std::optional<Json>> showing = showCaisseDialog<Json>(std::move(builder), context);
    co_return co_await std::move(showing);
}
