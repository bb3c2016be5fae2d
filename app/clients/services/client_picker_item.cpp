/*
 * Reduces a full client to the light item a picker gives back, and chooses the one phone number
 * from which both the shown and the dialled form are made.
 */
#include "clients/services/client_picker_item.h"

#include "clients/services/client_rules.h"

QString ClientPickerItem::bestPhoneRaw() const
{
    // A mobile number of blanks counts as none, so the fixed phone still gets its turn.
    const QString mobile = phoneMobile.trimmed();
    if (!mobile.isEmpty())
        return mobile;
    return phoneFixed.trimmed();
}

QString ClientPickerItem::bestPhoneDisplay() const { return client_rules::_formatBelgianPhoneForDisplay(bestPhoneRaw()); }

QString ClientPickerItem::bestPhoneDial() const { return client_rules::_formatBelgianPhoneForDial(bestPhoneRaw()); }

ClientPickerItem ClientPickerService::fromClientItem(const ClientItem& client, std::optional<ClientAddress> address)
{
    // The default is looked up only when the caller gave no address, so a chosen one wins.
    if (!address)
        address = client.defaultAddress();
    ClientPickerItem item;
    item.id = client.id;
    item.companyName = client.companyName;
    item.phoneFixed = client.phoneFixed;
    item.phoneMobile = client.phoneMobile;
    item.email = client.email;
    item.vatNumber = client.vatNumber;
    item.displayName = client.displayName;
    if (address)
        item.address = ClientAddressData{address->id, address->streetLine(), address->compact()};
    return item;
}
