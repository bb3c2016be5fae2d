/*
 * Shows a client's addresses as cards and edits one of them in a dialog. The section builds its
 * cards from the client it is given, and a press on a card or on the add button goes through
 * _edit, which builds the dialog inside a frame. The dialog gathers its fields into a
 * ClientAddress and hands it to the service inside a write step, which clientDialogWrite runs. The
 * coordinates have no field of their own: they travel beside the others, taken from the stored
 * address or from a picked suggestion. The callbacks that can outlive the section hold copies or
 * guarded pointers.
 */
#include "clients/client_addresses_section.h"

#include "clients/client_dialog_write.h"
#include "clients/client_record_kit.h"
#include "clients/widgets/address_search_field.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/form_fields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* addressDialogLine(const char* key, const QString& text)
{
    auto* line = new QLineEdit(text);
    line->setObjectName(QLatin1String(key));
    return line;
}

QCheckBox* addressDialogCheck(const char* key, const QString& label, bool checked)
{
    auto* box = new QCheckBox(label);
    box->setObjectName(QLatin1String(key));
    box->setChecked(checked);
    return box;
}

// The main address's star.
const QColor kClientAddressAmber(0xFF, 0xC1, 0x07);

} // namespace

// Without an address the dialog makes a new one; with one it starts from the stored values. Every
// input must exist before the closing _redraw, which walks through all of them.
ClientAddressDialog::ClientAddressDialog(FocusRoute* route, std::optional<ClientAddress> address, qint64 clientId,
                                         ClientsService service, QWidget* parent)
    : ClientRecordDialog(route, parent), _address(std::move(address)), _clientId(clientId), _service(std::move(service))
{
    setObjectName(QStringLiteral("client-address-dialog"));
    // An empty address stands in when there is none, so that start can be read in both cases.
    const ClientAddress start = _address.value_or(ClientAddress{});
    const bool isNew = !_address.has_value();
    // Kept as members because no input shows them: an edit that picks no suggestion sends back the
    // stored coordinates.
    _latitude = isNew ? std::nullopt : start.latitude;
    _longitude = isNew ? std::nullopt : start.longitude;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The callback may hold this: the search goes into the dialog's own layout and is destroyed
    // with the dialog.
    _search = new AddressSearchField(_service, [this](const AddressSuggestion& suggestion) { _applySuggestion(suggestion); });
    column->addWidget(_search);

    _label = addressDialogLine("client-address-label", isNew ? QString() : start.label);
    _street = addressDialogLine("client-address-street", isNew ? QString() : start.street);
    _number = addressDialogLine("client-address-number", isNew ? QString() : start.number);
    _box = addressDialogLine("client-address-box", isNew ? QString() : start.box);
    _postalCode = addressDialogLine("client-address-postal-code", isNew ? QString() : start.postalCode);
    _city = addressDialogLine("client-address-city", isNew ? QString() : start.city);
    _province = addressDialogLine("client-address-province", isNew ? QString() : start.province);
    // The default country is for a new address. A stored address with an empty country shows it
    // empty.
    _country = addressDialogLine("client-address-country", isNew ? QStringLiteral("Belgique") : start.country);
    column->addWidget(new ClientResponsiveFields({
        tiskrelInputDecoration(_label, {.label = QStringLiteral("Libellé")}),
        tiskrelInputDecoration(_street, {.label = QStringLiteral("Rue")}),
        tiskrelInputDecoration(_number, {.label = QStringLiteral("N°")}),
        tiskrelInputDecoration(_box, {.label = QStringLiteral("Boîte")}),
        tiskrelInputDecoration(_postalCode, {.label = QStringLiteral("Code postal")}),
        tiskrelInputDecoration(_city, {.label = QStringLiteral("Ville")}),
        tiskrelInputDecoration(_province, {.label = QStringLiteral("Province")}),
        tiskrelInputDecoration(_country, {.label = QStringLiteral("Pays")}),
    }));

    _notes = new QPlainTextEdit(isNew ? QString() : start.notes);
    _notes->setObjectName(QStringLiteral("client-address-notes"));
    // The height follows the font: with a line spacing of 16 the notes take between 3 * 16 + 30 =
    // 78 and 6 * 16 + 30 = 126 pixels.
    const int line = _notes->fontMetrics().lineSpacing();
    _notes->setMinimumHeight(3 * line + 30);
    _notes->setMaximumHeight(6 * line + 30);
    column->addWidget(tiskrelInputDecoration(_notes, {.label = QStringLiteral("Notes")}));

    _default = addressDialogCheck("client-address-default", QStringLiteral("Adresse principale"), !isNew && start.isDefault);
    _billing = addressDialogCheck("client-address-billing", QStringLiteral("Adresse de facturation"), !isNew && start.isBilling);
    // The one role ticked on a new address; the other two start unticked. An edited address shows
    // its three roles as stored.
    _intervention =
        addressDialogCheck("client-address-intervention", QStringLiteral("Adresse d’intervention"), isNew || start.isIntervention);
    column->addWidget(_default);
    column->addWidget(_billing);
    column->addWidget(_intervention);

    _addEnd(column, "client-address-error", "client-address-cancel", "client-address-save", [this] { _save(); });
    _redraw();
}

QString ClientAddressDialog::title() const
{
    return _address ? QStringLiteral("Modifier l’adresse") : QStringLiteral("Ajouter une adresse");
}

// Replaces the street fields and the coordinates together, so that both describe the picked place.
// The label, the notes and the roles stay as typed.
void ClientAddressDialog::_applySuggestion(const AddressSuggestion& suggestion)
{
    _street->setText(suggestion.street);
    _number->setText(suggestion.number);
    // A suggestion often stops at the house number: a box typed before, say "3", is kept when the
    // suggestion brings none.
    if (!suggestion.box.isEmpty())
        _box->setText(suggestion.box);
    _postalCode->setText(suggestion.postalCode);
    _city->setText(suggestion.city);
    _province->setText(suggestion.province);
    _country->setText(suggestion.country.isEmpty() ? QStringLiteral("Belgique") : suggestion.country);
    _latitude = suggestion.latitude;
    _longitude = suggestion.longitude;
}

// Reads the inputs as they stand, trimmed, without checking them. It starts from a fresh
// ClientAddress, so a field not set here goes out with its default value and not with the stored
// one.
ClientAddress ClientAddressDialog::_result() const
{
    ClientAddress address;
    // 0 marks an address that has no stored record yet.
    address.id = _address ? _address->id : 0;
    address.label = _label->text().trimmed();
    address.street = _street->text().trimmed();
    address.number = _number->text().trimmed();
    address.box = _box->text().trimmed();
    address.postalCode = _postalCode->text().trimmed();
    address.city = _city->text().trimmed();
    address.province = _province->text().trimmed();
    address.country = _country->text().trimmed();
    address.notes = _notes->toPlainText().trimmed();
    // The structured fields make the street line from now on.
    address.line = QString();
    address.isDefault = _default->isChecked();
    address.isBilling = _billing->isChecked();
    address.isIntervention = _intervention->isChecked();
    // Saving from the dialog clears the mark, whatever the stored address had.
    address.needsReview = false;
    address.latitude = _latitude;
    address.longitude = _longitude;
    return address;
}

void ClientAddressDialog::_save()
{
    launch(this, _saveTask());
}

QCoro::Task<void> ClientAddressDialog::_saveTask()
{
    // Service, client and typed address are copied before the first wait. The write holds these
    // copies and not the dialog, so what is sent is what was typed at the press.
    const ClientsService service = _service;
    const qint64 clientId = _clientId;
    const ClientAddress typed = _result();
    std::function<void()> redraw = [this] { _redraw(); };
    WriteStep<QCoro::Task<ClientAddress>()> write = [service, clientId, typed](WriteHandle handle) {
        return service.saveAddress(handle, clientId, typed);
    };
    co_await clientDialogWrite<ClientAddress>(this, std::move(write), _error, std::move(redraw), _afterUnknown());
}

// Locks the inputs while the save runs and opens them again after it, so it has to be called at
// both moments. The search is locked too, because a picked suggestion would rewrite the fields.
void ClientAddressDialog::_redraw()
{
    for (QWidget* field : std::initializer_list<QWidget*>{_search, _label, _street, _number, _box, _postalCode, _city, _province,
                                                          _country, _notes, _default, _billing, _intervention})
        field->setEnabled(!isDialogSaving(this));
    _redrawEnd();
}

// ---------------------------------------------------------------------------

ClientAddressesSection::ClientAddressesSection(const ClientItem& client, ClientsService service, std::function<void()> onChanged,
                                               std::function<void(const QString&)> onMessage, QWidget* screen, QWidget* parent)
    : ClientRecordSection(client, std::move(service), std::move(onChanged), std::move(onMessage), screen, parent)
{
    setObjectName(QStringLiteral("client-addresses-section"));
    QList<QWidget*> cards;
    for (const ClientAddress& address : client.addresses) {
        // The roles do not exclude each other: an address that is both main and billing gets
        // "Principale" and "Facturation", in this order.
        QStringList tags;
        if (address.isDefault)
            tags << QStringLiteral("Principale");
        if (address.isBilling)
            tags << QStringLiteral("Facturation");
        if (address.isIntervention)
            tags << QStringLiteral("Intervention");
        const QString compact = address.compact();
        // The link's callback can run after the screen is gone, so it holds a guarded pointer and
        // checks it before opening the maps.
        QPointer<QWidget> linkScreen(screen);
        // The main address gets a star in amber, the others a place icon and an invalid QColor.
        // The edit callback takes its own copy of the address, since the loop's reference ends
        // with the client passed in.
        auto* card = new ClientDataCard(
            address.isDefault ? QStringLiteral("star") : QStringLiteral("place"),
            client_record::ifEmpty(address.label, QStringLiteral("Adresse")), compact, tags, [this, address] { _edit(address); },
            _archive(address),
            {{QStringLiteral("Ouvrir dans Plans / GPS"), QStringLiteral("route"),
              [linkScreen, compact] {
                  if (linkScreen)
                      client_record::_openMaps(linkScreen, compact);
              },
              false}},
            address.isDefault ? kClientAddressAmber : QColor());
        card->setObjectName(QStringLiteral("client-address-card"));
        cards.append(card);
    }
    _build(QStringLiteral("Adresse(s) du client"), QStringLiteral("Gère les adresses principales, de facturation et d’intervention."), cards,
           QStringLiteral("place"), QStringLiteral("Aucune adresse enregistrée."), "client-addresses-add", QStringLiteral("add_location_alt"));
}

// None opens the dialog for a new address, which is how _add uses it. The builder captures values
// and not this, so it does not depend on the section when the route runs it.
void ClientAddressesSection::_edit(std::optional<ClientAddress> address)
{
    const qint64 clientId = _client.id;
    const ClientsService service = _service;
    const std::function<void()> onChanged = _onChanged;
    FocusRoute::Builder builder = [address, clientId, service, onChanged](FocusRoute* route) -> QWidget* {
        auto* body = new ClientAddressDialog(route, address, clientId, service);
        body->setReadAgain(onChanged);
        // The body comes first because the frame takes its title and its buttons from it.
        auto* frame = new FocusDialog(body->title(), body, body->actions());
        frame->setObjectName(QStringLiteral("client-address-frame"));
        // The padding on both sides is added, so that the body itself can reach its 700 pixels.
        frame->setMaxWidth(ClientAddressDialog::kWidth + 2 * FocusDialog::kPadding);
        return frame;
    };
    _openDialog<ClientAddress>(std::move(builder));
}

// The write keeps just the service and the id, so it stays usable when the cards are built again
// and this address is gone.
PressWrite ClientAddressesSection::_archive(const ClientAddress& address) const
{
    const ClientsService service = _service;
    const qint64 addressId = address.id;
    return _archiveWith([service, addressId](WriteHandle write) { return service.archiveAddress(write, addressId); });
}
