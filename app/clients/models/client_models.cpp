/*
 * Converts the backend's client JSON to plain records and back, and derives the short texts shown
 * for them. ClientItem::fromJson is the root: it reads its own keys, then passes nested objects to
 * the fromJson of addresses, contacts and billing. The client_json readers give none for a number
 * or date they cannot read, and each caller decides whether that stays none or becomes a default.
 * The toJson methods write the editable keys under the names fromJson reads, so a renamed key must
 * change in both.
 */
#include "clients/models/client_models.h"
#include "core/utils/checked_number.h"

#include <QStringList>

#include <cmath>

namespace client_json {

// Numbers and texts are treated differently: the number 12.9 gives 12 and -3.7 gives -3, but the
// text "12.9" gives none because it is not a whole number.
std::optional<qint64> nullableInt(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return json::intOf(value);
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The limit lies just under the largest 64-bit integer, about 9.22e18, so a huge, infinite
        // or NaN value gives none before any conversion is tried.
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return std::nullopt;
        return checked::truncated(number).value_or(0);
    }
    bool ok = false;
    // Null is turned into an empty text, which does not parse, so it ends as none rather than 0.
    const qint64 parsed = (value.is_null() ? QString() : json::textOf(value)).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// Text is parsed with a decimal point whatever the user's locale: "50.85" is read, "50,85" gives
// none.
std::optional<double> nullableDouble(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = (value.is_null() ? QString() : json::textOf(value)).toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<QDateTime> nullableDateTime(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    // Outer spaces would make the parse fail, so they go first. A text without an offset is taken
    // as local time, and an empty one fails both attempts and gives none.
    const QString text = json::textOf(value).trimmed();
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

} // namespace client_json

namespace {

// Blank parts are dropped before joining, so no separator is doubled or left at an end: "Rue
// Haute", "" and "12" with a space give "Rue Haute 12". Kept parts are not trimmed.
QString clientJoinNotBlank(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept << part;
    return kept.join(separator);
}

// Each element that is an object, read by T::fromJson, in order.
template <typename T>
QList<T> clientRecordsOf(const Json& list)
{
    QList<T> records;
    // A missing, null or non-array value gives an empty list. Stray entries are skipped without
    // failing the record: two objects with a null between them give two records.
    if (list.is_array())
        for (const Json& entry : list)
            if (entry.is_object())
                records.append(T::fromJson(entry));
    return records;
}

// An absent number is written as an explicit null, so the key is still present in the object.
Json clientNullableNumber(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// The fixed number is returned even when it is blank too, so callers can get an empty text.
QString clientMobileThenFixed(const QString& mobile, const QString& fixed) { return mobile.trimmed().isEmpty() ? fixed : mobile; }

} // namespace

ClientAddress ClientAddress::fromJson(const Json& object)
{
    ClientAddress address;
    // An absent or unreadable id becomes 0, the same value as an address not stored yet.
    address.id = client_json::nullableInt(json::at(object, "id")).value_or(0);
    address.label = json::text(object, "label");
    address.street = json::text(object, "street");
    address.number = json::text(object, "number");
    address.box = json::text(object, "box");
    address.postalCode = json::text(object, "postal_code");
    address.city = json::text(object, "city");
    address.province = json::text(object, "province");
    // This fallback repeats the member's default in the header; keep the two equal so that read
    // and newly built addresses agree.
    address.country = json::text(object, "country", QStringLiteral("Belgique"));
    address.line = json::text(object, "line");
    address.notes = json::text(object, "notes");
    address.isDefault = client_json::isTrue(object, "is_default");
    address.isBilling = client_json::isTrue(object, "is_billing");
    address.isIntervention = client_json::isTrue(object, "is_intervention");
    address.needsReview = client_json::isTrue(object, "needs_review");
    // Coordinates stay optional because 0 is a real latitude or longitude and could not stand for
    // "unknown".
    address.latitude = client_json::nullableDouble(json::at(object, "latitude"));
    address.longitude = client_json::nullableDouble(json::at(object, "longitude"));
    return address;
}

Json ClientAddress::toJson() const
{
    Json out = Json::object();
    out["label"] = json::str(label);
    out["street"] = json::str(street);
    out["number"] = json::str(number);
    out["box"] = json::str(box);
    out["postal_code"] = json::str(postalCode);
    out["city"] = json::str(city);
    out["province"] = json::str(province);
    out["country"] = json::str(country);
    out["line"] = json::str(line);
    out["notes"] = json::str(notes);
    out["is_default"] = isDefault;
    out["is_billing"] = isBilling;
    out["is_intervention"] = isIntervention;
    out["needs_review"] = needsReview;
    out["latitude"] = clientNullableNumber(latitude);
    out["longitude"] = clientNullableNumber(longitude);
    return out;
}

QString ClientAddress::streetLine() const
{
    // The free line replaces the three parts entirely; it is not merged with them. With a blank
    // line, street "Rue Haute", number "12" and no box give "Rue Haute 12".
    if (!line.trimmed().isEmpty())
        return line;
    return clientJoinNotBlank({street, number, box}, QStringLiteral(" "));
}

QString ClientAddress::locality() const { return clientJoinNotBlank({postalCode, city}, QStringLiteral(" ")); }

QString ClientAddress::compact() const
{
    // For example "Rue Haute 12 • 1000 Bruxelles • Belgique". An address with nothing but its
    // default country still gives "Belgique", not an empty text.
    return clientJoinNotBlank({streetLine(), locality(), country}, QStringLiteral(" • "));
}

ClientContact ClientContact::fromJson(const Json& object)
{
    ClientContact contact;
    contact.id = client_json::nullableInt(json::at(object, "id")).value_or(0);
    contact.gender = json::text(object, "gender");
    contact.firstName = json::text(object, "first_name");
    contact.lastName = json::text(object, "last_name");
    // The name is looked for in "display_name", then "name", then falls back to "Contact".
    contact.displayName = json::optText(object, "display_name").value_or(json::text(object, "name", QStringLiteral("Contact")));
    contact.email = json::text(object, "email");
    contact.phoneMobile = json::text(object, "phone_mobile");
    contact.phoneFixed = json::text(object, "phone_fixed");
    contact.relationship = json::text(object, "relationship");
    contact.role = json::text(object, "role");
    contact.notes = json::text(object, "notes");
    contact.isPrimary = client_json::isTrue(object, "is_primary");
    return contact;
}

Json ClientContact::toJson() const
{
    Json out = Json::object();
    out["gender"] = json::str(gender);
    out["first_name"] = json::str(firstName);
    out["last_name"] = json::str(lastName);
    out["display_name"] = json::str(displayName);
    out["email"] = json::str(email);
    out["phone_mobile"] = json::str(phoneMobile);
    out["phone_fixed"] = json::str(phoneFixed);
    out["relationship"] = json::str(relationship);
    out["role"] = json::str(role);
    out["notes"] = json::str(notes);
    out["is_primary"] = isPrimary;
    return out;
}

QString ClientContact::phone() const { return clientMobileThenFixed(phoneMobile, phoneFixed); }

ClientBilling ClientBilling::fromJson(const Json& object)
{
    ClientBilling billing;
    billing.vatNumber = json::text(object, "vat_number");
    billing.peppolParticipantId = json::text(object, "peppol_participant_id");
    billing.vatRateCode = json::text(object, "vat_rate_code");
    billing.vatRateLabel = json::text(object, "vat_rate_label");
    // None means no term was given, which differs from a term of 0 days.
    billing.paymentTermsDays = client_json::nullableInt(json::at(object, "payment_terms_days"));
    billing.paymentTermsLabel = json::text(object, "payment_terms_label");
    billing.billingEmail = json::text(object, "billing_email");
    billing.billingNotes = json::text(object, "billing_notes");
    const Json& codes = json::at(object, "allowed_vat_rule_codes");
    // Without an array the codes stay none; an empty array gives a present but empty list. Callers
    // can thus tell "no rule sent" from "no code allowed".
    if (codes.is_array()) {
        QStringList texts;
        for (const Json& code : codes)
            texts << json::textOf(code);
        billing.allowedVatRuleCodes = texts;
    }
    billing.peppolStatus = json::text(object, "peppol_status");
    billing.peppolCheckedAt = client_json::nullableDateTime(json::at(object, "peppol_checked_at"));
    billing.peppolDirectory = json::objectAt(object, "peppol_directory");
    billing.peppolSuggestedId = json::text(object, "peppol_suggested_id");
    billing.viesStatus = json::text(object, "vies_status");
    billing.viesCheckedAt = client_json::nullableDateTime(json::at(object, "vies_checked_at"));
    billing.viesProof = json::objectAt(object, "vies_proof");
    return billing;
}

Json ClientBilling::toJson() const
{
    Json out = Json::object();
    out["vat_number"] = json::str(vatNumber);
    out["peppol_participant_id"] = json::str(peppolParticipantId);
    out["vat_rate_code"] = json::str(vatRateCode);
    out["vat_rate_label"] = json::str(vatRateLabel);
    // This tests whether a term is present, not its value, so 0 days is written as 0 and only a
    // missing term as null.
    out["payment_terms_days"] = paymentTermsDays ? Json(*paymentTermsDays) : Json(nullptr);
    out["payment_terms_label"] = json::str(paymentTermsLabel);
    out["billing_email"] = json::str(billingEmail);
    out["billing_notes"] = json::str(billingNotes);
    return out;
}

// One block is created on first use and shared by pointer. It is const, so no client can change it
// for the others.
const std::shared_ptr<const ClientBilling>& ClientBilling::empty()
{
    static const std::shared_ptr<const ClientBilling> block = std::make_shared<const ClientBilling>();
    return block;
}

ClientItem ClientItem::fromJson(const Json& object)
{
    ClientItem client;
    client.id = client_json::nullableInt(json::at(object, "id")).value_or(0);
    client.uuid = json::text(object, "uuid");
    client.type = json::text(object, "type", QStringLiteral("particulier"));
    client.gender = json::text(object, "gender");
    client.displayName = json::text(object, "display_name", QStringLiteral("Client sans nom"));
    client.firstName = json::text(object, "first_name");
    client.lastName = json::text(object, "last_name");
    client.companyName = json::text(object, "company_name");
    client.status = json::text(object, "status");
    client.qualityStatus = json::text(object, "quality_status");
    // Either key is enough to mark the client for review.
    client.needsReview = client_json::isTrue(object, "needs_review") || client_json::isTrue(object, "requires_review");
    client.email = json::text(object, "email");
    client.language = json::text(object, "language", QStringLiteral("fr"));
    client.phoneMobile = json::text(object, "phone_mobile");
    client.phoneFixed = json::text(object, "phone_fixed");
    client.relationship = json::text(object, "relationship");
    client.role = json::text(object, "role");
    client.notes = json::text(object, "notes");
    const Json& reseller = json::at(object, "is_reseller");
    // Unlike the other flags, this one also accepts the number 1. Any other number, or the text
    // "1", counts as false.
    client.isReseller = (reseller.is_boolean() && reseller.get<bool>()) || (reseller.is_number() && reseller.get<double>() == 1);
    client.resellerDiscountRate = client_json::nullableDouble(json::at(object, "reseller_discount_rate"));
    client.resellerClientId = client_json::nullableInt(json::at(object, "reseller_client_id"));
    client.addresses = clientRecordsOf<ClientAddress>(json::at(object, "addresses"));
    client.contacts = clientRecordsOf<ClientContact>(json::at(object, "contacts"));
    const Json& billing = json::at(object, "billing");
    // Otherwise the shared empty block from the member's default stays in place, which keeps the
    // pointer valid for the VAT fallback below.
    if (billing.is_object())
        client.billing = std::make_shared<const ClientBilling>(ClientBilling::fromJson(billing));
    // This must follow the billing step: the client's own VAT number wins, and the one in the
    // billing block is used when that key gives none.
    client.vatNumber = json::optText(object, "vat_number").value_or(client.billing->vatNumber);
    return client;
}

// A company name is enough by itself, since a record without a type is read as "particulier".
bool ClientItem::isCompany() const { return type == u"entreprise" || !companyName.trimmed().isEmpty(); }

std::optional<ClientAddress> ClientItem::defaultAddress() const
{
    // If several addresses are flagged, the first in list order wins. The result is a copy, and
    // none means the client has no address at all.
    for (const ClientAddress& address : addresses)
        if (address.isDefault)
            return address;
    if (!addresses.isEmpty())
        return addresses.first();
    return std::nullopt;
}

QString ClientItem::phone() const { return clientMobileThenFixed(phoneMobile, phoneFixed); }

QString toString(ClientSection section)
{
    // Indexed by the enum's value, so the names must keep the order and number of ClientSection:
    // billing is 4 and gives "ClientSection.billing". A section added there needs its name here,
    // or the lookup reads past the end.
    static const char* const names[] = {"summary", "identity", "addresses", "contacts", "billing",
                                        "commercial", "communications", "emails", "peppol"};
    return QStringLiteral("ClientSection.") + QLatin1String(names[int(section)]);
}
