/*
 * Moves a client between its JSON record, the flat texts of the form and the JSON body of a save.
 * Reading is lenient: a member that is missing or of another type becomes an empty text instead of
 * an error. The check and the body both branch on the type field, so they ask for and send the
 * same kind of name. The body does not run the check itself; the caller has to do so first.
 */
#include "caisse/features/sales/presentation/clients/client_form_rules.h"

#include "caisse/features/sales/presentation/checkout/checkout_rules.h"
#include "core/utils/checked_number.h"
#include "core/utils/url_utils.h"

#include <cmath>

namespace {

// The type is tested before get, which would throw on a null or a number; either gives an empty
// text here.
QString clientFieldText(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

ClientFormFields ClientFormFields::fromRecord(const Json& record)
{
    ClientFormFields fields;
    fields.companyName = clientFieldText(record, "company_name");
    // A company name that isn't blank outweighs the type: "particulier" with company_name "ABC"
    // loads as "entreprise", with "  " it stays "particulier".
    fields.type = clientFieldText(record, "type") == u"entreprise" || !fields.companyName.trimmed().isEmpty()
                      ? QStringLiteral("entreprise")
                      : QStringLiteral("particulier");
    fields.firstName = clientFieldText(record, "first_name");
    fields.lastName = clientFieldText(record, "last_name");
    fields.vatNumber = clientFieldText(record, "vat_number");
    fields.email = clientFieldText(record, "email");
    // Only an absent or null phone falls back to phone_mobile; an empty text in phone still wins.
    // The contains test must come before the lookup, since [] on a const object needs the key to
    // exist.
    const bool hasPhone = record.is_object() && record.contains("phone") && !record["phone"].is_null();
    fields.phone = clientFieldText(record, hasPhone ? "phone" : "phone_mobile");
    const Json address = billingAddressOf(record);
    fields.street = clientFieldText(address, "street");
    fields.number = clientFieldText(address, "number");
    fields.postalCode = clientFieldText(address, "postal_code");
    fields.city = clientFieldText(address, "city");
    if (const auto id = address.find("id"); id != address.end()) {
        if (id->is_number_integer())
            fields.addressId = id->get<qint64>();
        else if (id->is_number_float())
            fields.addressId = checked::truncated(id->get<double>());
        else if (id->is_string()) {
            // The whole text must be a number: " 42 " gives 42, while "42a" leaves the id unset.
            bool ok = false;
            const qint64 value = QString::fromStdString(id->get<std::string>()).trimmed().toLongLong(&ok);
            if (ok)
                fields.addressId = value;
        }
    }
    return fields;
}

std::optional<QString> clientFormError(const ClientFormFields& fields)
{
    if (fields.type == u"entreprise") {
        // Blanks count as empty. A company needs its name, a person only one of the two names.
        if (fields.companyName.trimmed().isEmpty())
            return QStringLiteral("Raison sociale requise");
    } else if (fields.firstName.trimmed().isEmpty() && fields.lastName.trimmed().isEmpty()) {
        return QStringLiteral("Prénom ou nom requis");
    }
    return std::nullopt;
}

Json clientFormBody(const ClientFormFields& fields)
{
    const auto text = [](const QString& value) { return value.trimmed().toStdString(); };
    Json body = Json::object();
    body["type"] = text(fields.type);
    if (fields.type == u"entreprise") {
        body["company_name"] = text(fields.companyName);
        // Optional texts that are blank leave their key out of the body, they are not sent as "".
        if (!fields.vatNumber.trimmed().isEmpty())
            body["vat_number"] = text(fields.vatNumber);
    } else {
        body["first_name"] = text(fields.firstName);
        body["last_name"] = text(fields.lastName);
    }
    if (!fields.email.trimmed().isEmpty())
        body["email"] = text(fields.email);
    if (!fields.phone.trimmed().isEmpty())
        body["phone_mobile"] = text(fields.phone);
    // One filled part sends all four: a city alone gives street, number and postal_code as "". An
    // id without any text sends no address.
    const bool anyAddress = !fields.street.trimmed().isEmpty() || !fields.number.trimmed().isEmpty() ||
                            !fields.postalCode.trimmed().isEmpty() || !fields.city.trimmed().isEmpty();
    if (anyAddress) {
        Json address = Json::object();
        if (fields.addressId)
            address["id"] = *fields.addressId;
        address["street"] = text(fields.street);
        address["number"] = text(fields.number);
        address["postal_code"] = text(fields.postalCode);
        address["city"] = text(fields.city);
        body["address"] = address;
    }
    return body;
}

