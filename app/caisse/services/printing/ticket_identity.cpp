/*
 * Builds the seller's lines that stand under the store name, and carries the same identity to and
 * from JSON. Texts are stored as received and trimmed only when lines() composes them, so the JSON
 * keeps the original spelling. The logo travels as a data URI and is decoded through the cache
 * when its bytes are asked for.
 */
#include "caisse/services/printing/ticket_identity.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/printing/ticket_portal_qr.h"

using namespace caisse_json;

std::optional<QByteArray> TicketIdentity::logoBytes() const { return _logo.get(logoDataUri, 160, 384); }

QStringList TicketIdentity::lines(const QString& storeName) const
{
    QStringList result;
    const QString legal = legalName.trimmed();
    // The store name is already the heading, so an identical legal name is left out; the
    // comparison ignores outer spaces but not case.
    if (!legal.isEmpty() && legal != storeName.trimmed())
        result.append(legal);
    for (const QString& line : address.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    // The value is tested before the prefix is added, otherwise a missing phone would print a bare
    // "Tél. ".
    const auto addPrefixed = [&result](const QString& prefix, const QString& value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            result.append(prefix + trimmed);
    };
    addPrefixed(QStringLiteral("Tél. "), phone);
    addPrefixed(QString(), email);
    addPrefixed(QStringLiteral("TVA "), vatNumber);
    addPrefixed(QStringLiteral("BCE "), companyNumber);
    return result;
}

TicketIdentity TicketIdentity::fromJson(const Json& object)
{
    requireObject(object, "receipt_identity");
    TicketIdentity identity;
    // The texts fall back to empty, which lines() skips; only the logo keeps "absent" as a state
    // of its own.
    identity.legalName = optionalText(object, "legal_name").value_or(QString());
    identity.address = optionalText(object, "address").value_or(QString());
    identity.phone = optionalText(object, "phone").value_or(QString());
    identity.email = optionalText(object, "email").value_or(QString());
    identity.vatNumber = optionalText(object, "vat_number").value_or(QString());
    identity.companyNumber = optionalText(object, "company_number").value_or(QString());
    identity.logoDataUri = optionalText(object, "logo_data_uri");
    return identity;
}

Json TicketIdentity::toJson() const
{
    Json object = Json::object();
    object["legal_name"] = json::str(legalName);
    object["address"] = json::str(address);
    object["phone"] = json::str(phone);
    object["email"] = json::str(email);
    object["vat_number"] = json::str(vatNumber);
    object["company_number"] = json::str(companyNumber);
    object["logo_data_uri"] = ticketTextOrNull(logoDataUri);
    return object;
}
