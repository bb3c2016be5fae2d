/*
 * Lets the user add an address to a client, typed by hand or filled in from the address search. A
 * chosen suggestion goes through _apply into the fields and into members for the values that have
 * no field; _address gathers both into one ClientAddress. _save checks the input and launches
 * _saveTask, which hands the write, a redraw callback and _lookUp to clientDialogWrite. The saving
 * state is asked from isDialogSaving, and _redraw locks the fields and buttons by it.
 */
#include "clients/widgets/quick_address_dialog.h"

#include "clients/client_dialog_write.h"
#include "clients/widgets/address_search_field.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/form_fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* quickAddressLine(const char* key, const QString& text = {})
{
    auto* line = new QLineEdit(text);
    line->setObjectName(QLatin1String(key));
    return line;
}

} // namespace

QuickAddressDialog::QuickAddressDialog(FocusRoute* route, qint64 clientId, ClientsService service, QWidget* parent)
    : QWidget(parent), _route(route), _clientId(clientId), _service(std::move(service))
{
    setObjectName(QStringLiteral("quick-address-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The search field becomes a child of this dialog through the layout and goes with it, so the
    // captured this stays valid for the callback.
    _search = new AddressSearchField(_service, [this](const AddressSuggestion& suggestion) { _apply(suggestion); });
    column->addWidget(_search);

    _street = quickAddressLine("quick-address-street");
    _number = quickAddressLine("quick-address-number");
    _box = quickAddressLine("quick-address-box");
    _postalCode = quickAddressLine("quick-address-postal-code");
    _city = quickAddressLine("quick-address-city");
    // Prefilled with the same default _apply uses for a suggestion without a country.
    _country = quickAddressLine("quick-address-country", QStringLiteral("Belgique"));
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    first->addWidget(tiskrelInputDecoration(_street, {.label = QStringLiteral("Rue")}), 3);
    first->addWidget(tiskrelInputDecoration(_number, {.label = QStringLiteral("N°")}), 1);
    first->addWidget(tiskrelInputDecoration(_box, {.label = QStringLiteral("Boîte")}), 1);
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    second->addWidget(tiskrelInputDecoration(_postalCode, {.label = QStringLiteral("Code postal")}), 1);
    second->addWidget(tiskrelInputDecoration(_city, {.label = QStringLiteral("Ville")}), 2);
    second->addWidget(tiskrelInputDecoration(_country, {.label = QStringLiteral("Pays")}), 2);
    column->addLayout(second);

    _errorLabel = plainLabel(QString(), nullptr, "quick-address-error");
    _errorLabel->setWordWrap(true);
    TiskrelTheme::setTextRole(_errorLabel, QStringLiteral("error"));
    column->addWidget(_errorLabel);
    column->addStretch(1);

    // Children until the dialog frame takes them into its row of actions.
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("quick-address-cancel"));
    TiskrelTheme::setVariant(_cancel, QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_route)
            _route->close();
    });
    _add = new QPushButton(QStringLiteral("Ajouter"), this);
    _add->setObjectName(QStringLiteral("quick-address-add"));
    TiskrelTheme::setVariant(_add, QStringLiteral("filled"));
    connect(_add, &QPushButton::clicked, this, [this] { _save(); });
    // Sets the first state, with the error label hidden as long as _error is empty.
    _redraw();
}

QList<QWidget*> QuickAddressDialog::actions() const { return {_cancel, _add}; }

// Overwrites what was typed, also with empty values, except for the box and the country, which are
// treated apart.
void QuickAddressDialog::_apply(const AddressSuggestion& suggestion)
{
    _street->setText(suggestion.street);
    _number->setText(suggestion.number);
    // A suggestion without a box keeps the typed one: with "3" in the field and an empty
    // suggestion.box, "3" stays.
    if (!suggestion.box.isEmpty())
        _box->setText(suggestion.box);
    _postalCode->setText(suggestion.postalCode);
    _city->setText(suggestion.city);
    _country->setText(suggestion.country.isEmpty() ? QStringLiteral("Belgique") : suggestion.country);
    // These three have no field to show them; they wait in members until _address reads them.
    _province = suggestion.province;
    _latitude = suggestion.latitude;
    _longitude = suggestion.longitude;
}

// Reads the fields at the moment of the call, trimmed, so " Gent " is sent as "Gent" and compares
// equal to it in _lookUp.
ClientAddress QuickAddressDialog::_address() const
{
    ClientAddress address;
    // A typed address has no id to be found by, so _lookUp compares texts instead.
    address.id = 0;
    address.street = _street->text().trimmed();
    address.number = _number->text().trimmed();
    address.box = _box->text().trimmed();
    address.postalCode = _postalCode->text().trimmed();
    address.city = _city->text().trimmed();
    address.province = _province;
    address.country = _country->text().trimmed();
    address.isDefault = false;
    address.isBilling = false;
    // The only flag set: the address is added for interventions, not as the default or the billing
    // one.
    address.isIntervention = true;
    address.needsReview = false;
    address.latitude = _latitude;
    address.longitude = _longitude;
    return address;
}

void QuickAddressDialog::_save()
{
    // A second press during a save is dropped, so it starts no second write.
    if (isDialogSaving(this))
        return;
    // Only the street and the city are required; blanks alone count as empty, and the other fields
    // may stay blank.
    if (_street->text().trimmed().isEmpty() || _city->text().trimmed().isEmpty()) {
        _error = QStringLiteral("Indique au moins la rue et la ville.");
        _redraw();
        return;
    }
    launch(this, _saveTask());
}

QCoro::Task<void> QuickAddressDialog::_saveTask()
{
    const ClientsService service = _service;
    const qint64 clientId = _clientId;
    std::function<void()> redraw = [this] { _redraw(); };
    // Taken once, so the write and a later lookup work with the same values whatever happens to
    // the fields in between.
    const ClientAddress typed = _address();
    // Given for a write whose outcome is unknown: the client is read again to see whether the
    // address is there.
    AfterUnknown lookUp = AfterUnknown::lookUp([this, typed] { return _lookUp(typed); });
    // Captures values and not this, so the request needs nothing from the dialog.
    WriteStep<QCoro::Task<ClientAddress>()> write = [service, clientId, typed](WriteHandle handle) {
        return service.saveAddress(handle, clientId, typed);
    };
    co_await clientDialogWrite<ClientAddress>(this, std::move(write), _error, std::move(redraw), std::move(lookUp));
}

// Reads the client again and closes with the first stored address that matches the typed one, so
// the caller gets it with its stored id. Without a match the dialog stays open.
QCoro::Task<void> QuickAddressDialog::_lookUp(ClientAddress typed)
{
    const ClientsService service = _service;
    const ClientItem client = co_await guarded(this, service.get(_clientId));
    for (const ClientAddress& address : client.addresses)
        if (address.street == typed.street && address.number == typed.number && address.box == typed.box
            && address.postalCode == typed.postalCode && address.city == typed.city) {
            if (_route)
                _route->closeWith(address);
            co_return;
        }
}

void QuickAddressDialog::_redraw()
{
    const bool saving = isDialogSaving(this);
    for (QLineEdit* field : {_street, _number, _box, _postalCode, _city, _country})
        field->setEnabled(!saving);
    // Cancel is locked as well, so this button cannot close the dialog in the middle of a write.
    _cancel->setEnabled(!saving);
    _add->setEnabled(!saving);
    _add->setText(saving ? QStringLiteral("Enregistrement…") : QStringLiteral("Ajouter"));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

QCoro::Task<std::optional<ClientAddress>> showQuickAddressDialog(QWidget* context, qint64 clientId, ClientsService service)
{
    // The client id and the service are captured by value, and the body is built first because the
    // frame takes its buttons.
    FocusRoute::Builder builder = [clientId, service](FocusRoute* route) -> QWidget* {
        auto* body = new QuickAddressDialog(route, clientId, service);
        auto* frame = new FocusDialog(QStringLiteral("Ajouter une adresse"), body, body->actions());
        frame->setMaxWidth(QuickAddressDialog::kWidth + 2 * FocusDialog::kPadding);
        frame->setObjectName(QStringLiteral("quick-address-frame"));
        return frame;
    };
    co_return co_await showFocusDialog<ClientAddress>(context, std::move(builder));
}

// Opens the same dialog from loosely typed page arguments and wraps the outcome in a QVariant.
QCoro::Task<QVariant> quickAddressDialogFromArgs(QWidget* context, PageArgs args)
{
    const QVariant service = args.value(QStringLiteral("service"));
    // An argument that holds no ClientsService is replaced by a default-constructed one.
    QCoro::Task<std::optional<ClientAddress>> asking = showQuickAddressDialog(
        context, args.value(PageArg::id).toLongLong(), service.canConvert<ClientsService>() ? service.value<ClientsService>() : ClientsService());
    const std::optional<ClientAddress> added = co_await std::move(asking);
    // An invalid QVariant tells the caller that no address was added.
    co_return added ? QVariant::fromValue(*added) : QVariant();
}
