/*
 * Reads clients and their addresses from the backend's JSON into plain values, and derives the few
 * texts and choices shown from them. ClientItem::fromJson builds the client and calls
 * ClientAddress::fromJson for the entries of its address list. Ids, coordinates and flags pass
 * through small converters that turn an unusable value into none or false, so one bad field does
 * not stop the rest from being read.
 */
#include "clients/client_models.h"

#include <QStringList>

#include <cmath>

namespace client_json {

// For example 12.9 gives 12 and -12.9 gives -12, but the text "12.5" gives none, since toLongLong
// accepts whole numbers alone.
std::optional<qint64> nullableInt(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return qint64(std::trunc(value.get<double>()));
    bool ok = false;
    const qint64 parsed = (value.is_null() ? QString() : json::textOf(value)).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace client_json

namespace {

// None stays distinct from 0.0, which is a real coordinate. Text is parsed with a decimal point
// whatever the locale: "50.85" is read, "50,85" gives none.
std::optional<double> nullableDouble(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = (value.is_null() ? QString() : json::textOf(value)).toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

// The number 1 and the text "true" count as false.
bool isTrue(const Json& object, const char* key)
{
    const Json& value = json::at(object, key);
    return value.is_boolean() && value.get<bool>();
}

// Trimming serves the test alone; kept parts retain their own spaces. "Rue Haute", "" and "B"
// joined by a space give "Rue Haute B".
QString joinNotBlank(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept << part;
    return kept.join(separator);
}

} // namespace

ClientAddress ClientAddress::fromJson(const Json& object)
{
    ClientAddress address;
    // 0 stands for an id that is missing or unreadable.
    address.id = client_json::nullableInt(json::at(object, "id")).value_or(0);
    address.label = json::text(object, "label");
    address.street = json::text(object, "street");
    address.number = json::text(object, "number");
    address.box = json::text(object, "box");
    address.postalCode = json::text(object, "postal_code");
    address.city = json::text(object, "city");
    address.province = json::text(object, "province");
    address.country = json::text(object, "country", QStringLiteral("Belgique"));
    address.line = json::text(object, "line");
    address.notes = json::text(object, "notes");
    address.isDefault = isTrue(object, "is_default");
    address.isBilling = isTrue(object, "is_billing");
    address.isIntervention = isTrue(object, "is_intervention");
    address.needsReview = isTrue(object, "needs_review");
    address.latitude = nullableDouble(json::at(object, "latitude"));
    address.longitude = nullableDouble(json::at(object, "longitude"));
    return address;
}

QString ClientAddress::streetLine() const
{
    if (!line.trimmed().isEmpty())
        return line;
    return joinNotBlank({street, number, box}, QStringLiteral(" "));
}

QString ClientAddress::locality() const { return joinNotBlank({postalCode, city}, QStringLiteral(" ")); }

ClientItem ClientItem::fromJson(const Json& object)
{
    ClientItem client;
    client.id = client_json::nullableInt(json::at(object, "id")).value_or(0);
    client.uuid = json::text(object, "uuid");
    client.type = json::text(object, "type", QStringLiteral("particulier"));
    client.displayName = json::text(object, "display_name", QStringLiteral("Client sans nom"));
    client.firstName = json::text(object, "first_name");
    client.lastName = json::text(object, "last_name");
    client.companyName = json::text(object, "company_name");
    client.status = json::text(object, "status");
    client.email = json::text(object, "email");
    client.phoneMobile = json::text(object, "phone_mobile");
    client.phoneFixed = json::text(object, "phone_fixed");
    // Without an array the list stays empty, and entries that are not objects are skipped.
    const Json& addresses = json::at(object, "addresses");
    if (addresses.is_array())
        for (const Json& entry : addresses)
            if (entry.is_object())
                client.addresses.append(ClientAddress::fromJson(entry));
    return client;
}

// A filled company name is enough, even when the type says "particulier".
bool ClientItem::isCompany() const { return type == u"entreprise" || !companyName.trimmed().isEmpty(); }

std::optional<ClientAddress> ClientItem::defaultAddress() const
{
    for (const ClientAddress& address : addresses)
        if (address.isDefault)
            return address;
    if (!addresses.isEmpty())
        return addresses.first();
    return std::nullopt;
}

// Returned as stored, without trimming, and possibly blank when neither number is filled.
QString ClientItem::phone() const { return phoneMobile.trimmed().isEmpty() ? phoneFixed : phoneMobile; }
