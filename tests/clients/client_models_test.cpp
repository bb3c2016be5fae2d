/*
 * Feeds small JSON literals to the fromJson readers of the client, address, contact, billing,
 * reference-data and lookup types, checks the fields that come out, then checks which keys toJson
 * writes back. Together the cases pin one contract: a missing, null or ill-typed field gives a
 * default or an empty optional instead of an error. An empty string that was really sent is often
 * kept, which is where null and "" part ways. The tests share no state, so they can run in any
 * order; two small helpers parse a client and list an object's keys.
 */
#include "clients/services/client_lookups.h"
#include "clients/models/client_models.h"
#include "clients/services/client_reference_data.h"

#include <gtest/gtest.h>

namespace {

// Malformed text makes the parser throw, so a typo in a literal fails the test instead of passing
// as an object full of defaults.
ClientItem clientOf(const char* text) { return ClientItem::fromJson(Json::parse(text)); }

// Keys come in the object's own iteration order, and the callers compare that order. The Json type
// must therefore keep insertion order: with sorted keys, {"b":1,"a":2} would give a, b and the
// billing test would fail.
QStringList modelKeysOf(const Json& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

} // namespace

TEST(ClientModels, EmptyObjectTakesTheDefaults)
{
    const ClientItem client = clientOf("{}");
    EXPECT_EQ(client.id, 0);
    EXPECT_EQ(client.type, "particulier");
    EXPECT_EQ(client.displayName, "Client sans nom");
    EXPECT_EQ(client.language, "fr");
    // These texts have no default of their own. The streamed value shows what was found on a
    // failure, not which field held it.
    for (const QString& text : {client.uuid, client.gender, client.firstName, client.lastName, client.companyName, client.status,
                                client.qualityStatus, client.email, client.phoneMobile, client.phoneFixed, client.relationship,
                                client.role, client.notes, client.vatNumber})
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_FALSE(client.needsReview);
    EXPECT_FALSE(client.isReseller);
    EXPECT_FALSE(client.resellerDiscountRate);
    EXPECT_FALSE(client.resellerClientId);
    EXPECT_TRUE(client.addresses.isEmpty());
    EXPECT_TRUE(client.contacts.isEmpty());
    // Every client without a billing block shares the one empty block.
    EXPECT_EQ(client.billing.get(), ClientBilling::empty().get());
    // An array in place of the block counts as no block. The pointers are compared, so an equal
    // but separate empty block would fail here.
    EXPECT_EQ(clientOf(R"({"billing":[1]})").billing.get(), ClientBilling::empty().get());
    EXPECT_FALSE(client.billing->paymentTermsDays);
    EXPECT_FALSE(client.billing->allowedVatRuleCodes);
    EXPECT_FALSE(client.billing->viesCheckedAt);
    // Both halves are needed, since a null Json value also reports empty().
    EXPECT_TRUE(client.billing->peppolDirectory.is_object() && client.billing->peppolDirectory.empty());
    EXPECT_FALSE(client.isArchived());
    EXPECT_FALSE(client.isProvisional());
    EXPECT_FALSE(client.defaultAddress());
}

TEST(ClientModels, LenientReadingTable)
{
    // One row: the JSON to read and the check to run on the client read from it.
    struct Case {
        const char* json;
        std::function<void(const ClientItem&)> check;
    };
    // Whole numbers are cut towards zero (42.9 gives 42, -42.9 gives -42), and unreadable text or
    // the out-of-range 1e300 gives 0. For is_reseller, true and the number 1 count as set, while
    // "1" and 2 do not. The VAT number falls back to the billing block when it is missing or null,
    // but an empty string stays empty. With no flagged address the first one is the default.
    const Case cases[] = {
        {R"({"id":"42"})", [](const ClientItem& c) { EXPECT_EQ(c.id, 42); }},
        {R"({"id":42.9})", [](const ClientItem& c) { EXPECT_EQ(c.id, 42); }},
        {R"({"id":-42.9})", [](const ClientItem& c) { EXPECT_EQ(c.id, -42); }},
        {R"({"id":"abc"})", [](const ClientItem& c) { EXPECT_EQ(c.id, 0); }},
        {R"({"id":1e300})", [](const ClientItem& c) { EXPECT_EQ(c.id, 0); }},
        {R"({"is_reseller":1})", [](const ClientItem& c) { EXPECT_TRUE(c.isReseller); }},
        {R"({"is_reseller":true})", [](const ClientItem& c) { EXPECT_TRUE(c.isReseller); }},
        {R"({"is_reseller":"1"})", [](const ClientItem& c) { EXPECT_FALSE(c.isReseller); }},
        {R"({"is_reseller":2})", [](const ClientItem& c) { EXPECT_FALSE(c.isReseller); }},
        {R"({"needs_review":false,"requires_review":true})",
         [](const ClientItem& c) {
             // Either key can raise the flag: the false in needs_review does not mask the true in
             // requires_review. The flag alone then makes the client provisional, with no
             // quality_status given. The next row shows that "true" and 1 are not accepted for
             // these keys.
             EXPECT_TRUE(c.needsReview);
             EXPECT_TRUE(c.isProvisional());
         }},
        {R"({"needs_review":"true","requires_review":1})", [](const ClientItem& c) { EXPECT_FALSE(c.needsReview); }},
        {R"({"quality_status":"provisional"})", [](const ClientItem& c) { EXPECT_TRUE(c.isProvisional()); }},
        {R"({"status":"archived"})", [](const ClientItem& c) { EXPECT_TRUE(c.isArchived()); }},
        {R"({"billing":{"vat_number":"BE0403019261"}})", [](const ClientItem& c) { EXPECT_EQ(c.vatNumber, "BE0403019261"); }},
        {R"({"vat_number":null,"billing":{"vat_number":"BE0403019261"}})",
         [](const ClientItem& c) { EXPECT_EQ(c.vatNumber, "BE0403019261"); }},
        {R"({"vat_number":"","billing":{"vat_number":"BE0403019261"}})", [](const ClientItem& c) { EXPECT_EQ(c.vatNumber, ""); }},
        {R"({"reseller_discount_rate":"12.5","reseller_client_id":"7"})",
         [](const ClientItem& c) {
             // Numeric text is accepted for both optionals.
             EXPECT_EQ(c.resellerDiscountRate, 12.5);
             EXPECT_EQ(c.resellerClientId, 7);
         }},
        {R"({"reseller_discount_rate":"","reseller_client_id":7.8})",
         [](const ClientItem& c) {
             // An empty rate means no rate, not a rate of 0. The client id 7.8 is cut to 7, as for
             // the main id.
             EXPECT_FALSE(c.resellerDiscountRate);
             EXPECT_EQ(c.resellerClientId, 7);
         }},
        {R"({"reseller_discount_rate":"abc","reseller_client_id":"x"})",
         [](const ClientItem& c) {
             // Unreadable text leaves an optional empty, whereas the plain id field falls to 0.
             EXPECT_FALSE(c.resellerDiscountRate);
             EXPECT_FALSE(c.resellerClientId);
         }},
        {R"({"display_name":12,"email":true,"language":null})",
         [](const ClientItem& c) {
             // Numbers and booleans are turned into text, while null counts as missing and so
             // brings back the default language.
             EXPECT_EQ(c.displayName, "12");
             EXPECT_EQ(c.email, "true");
             EXPECT_EQ(c.language, "fr");
         }},
        {R"({"type":"particulier","company_name":"   "})", [](const ClientItem& c) { EXPECT_FALSE(c.isCompany()); }},
        {R"({"company_name":"Dupont SA"})", [](const ClientItem& c) { EXPECT_TRUE(c.isCompany()); }},
        {R"({"addresses":[3,{"city":"Liège"}]})", [](const ClientItem& c) { ASSERT_EQ(c.addresses.size(), 1); }},
        {R"({"addresses":{"city":"Liège"},"contacts":"x"})",
         [](const ClientItem& c) {
             // A lone object is not wrapped into a list of one; anything but an array here gives
             // an empty list.
             EXPECT_TRUE(c.addresses.isEmpty());
             EXPECT_TRUE(c.contacts.isEmpty());
         }},
        {R"({"addresses":[{"city":"A"},{"city":"B"}]})", [](const ClientItem& c) { EXPECT_EQ(c.defaultAddress()->city, "A"); }},
        {R"({"addresses":[{"city":"A"},{"city":"B","is_default":true}]})",
         [](const ClientItem& c) { EXPECT_EQ(c.defaultAddress()->city, "B"); }},
        {R"({"phone_mobile":"  ","phone_fixed":"02 123"})", [](const ClientItem& c) { EXPECT_EQ(c.phone(), "02 123"); }},
    };
    for (const Case& entry : cases) {
        // Adds the row's JSON to each failure message. A failed ASSERT inside a row's lambda
        // leaves that lambda only, so the remaining rows still run.
        SCOPED_TRACE(entry.json);
        entry.check(clientOf(entry.json));
    }
}

TEST(ClientModels, AddressTextsAndFlags)
{
    struct Case {
        const char* json;
        const char* streetLine;
        const char* compact;
    };
    // A line that is not blank replaces street, number and box. Three spaces count as blank, so
    // the second row joins "Rue Haute", an empty number and "b2" into "Rue Haute b2", with no
    // double space. The compact text joins street line, postal code with city, and country,
    // skipping the empty parts. A missing country becomes Belgique, but one sent as "" stays
    // empty, which leaves just "Lille".
    const Case cases[] = {
        {R"({"line":"Chaussée 5","street":"Rue","number":"1"})", "Chaussée 5", "Chaussée 5 • Belgique"},
        {R"({"line":"   ","street":"Rue Haute","number":"","box":"b2"})", "Rue Haute b2", "Rue Haute b2 • Belgique"},
        {R"({"street":"Rue Haute","number":"12","postal_code":"1000","city":"Bruxelles"})", "Rue Haute 12",
         "Rue Haute 12 • 1000 Bruxelles • Belgique"},
        {R"({"country":"France"})", "", "France"},
        {R"({"country":"","city":"Lille"})", "", "Lille"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.json);
        const ClientAddress address = ClientAddress::fromJson(Json::parse(entry.json));
        EXPECT_EQ(address.streetLine(), entry.streetLine);
        EXPECT_EQ(address.compact(), entry.compact);
    }
    // Address flags are stricter than is_reseller: the number 1 and the text "true" both read as
    // false. Coordinates stay lenient, so "50.5" is read as a number and "x" leaves the optional
    // empty.
    const ClientAddress flags = ClientAddress::fromJson(
        Json::parse(R"({"is_default":1,"is_billing":"true","is_intervention":true,"latitude":"50.5","longitude":"x"})"));
    EXPECT_FALSE(flags.isDefault);
    EXPECT_FALSE(flags.isBilling);
    EXPECT_TRUE(flags.isIntervention);
    EXPECT_EQ(flags.latitude, 50.5);
    EXPECT_FALSE(flags.longitude);
}

TEST(ClientModels, ContactNames)
{
    // The name is taken from display_name, then name, then the fixed word. Null moves on to the
    // next source, but an empty string counts as given and stops the search.
    EXPECT_EQ(ClientContact::fromJson(Json::parse("{}")).displayName, "Contact");
    EXPECT_EQ(ClientContact::fromJson(Json::parse(R"({"display_name":null,"name":"Jean"})")).displayName, "Jean");
    EXPECT_EQ(ClientContact::fromJson(Json::parse(R"({"display_name":"","name":"Jean"})")).displayName, "");
    // The trailing "x" is not an object and is dropped, which leaves one contact. With no mobile
    // number, phone() gives the fixed one.
    const ClientItem client = clientOf(R"({"contacts":[{"id":"5","name":"Jean","phone_fixed":"02","is_primary":true},"x"]})");
    ASSERT_EQ(client.contacts.size(), 1);
    EXPECT_EQ(client.contacts[0].id, 5);
    EXPECT_EQ(client.contacts[0].phone(), "02");
    EXPECT_TRUE(client.contacts[0].isPrimary);
}

TEST(ClientModels, BillingBlock)
{
    // Good and bad values are mixed in one block to show that an unreadable field does not spoil
    // its neighbours.
    const ClientItem client = clientOf(R"({"billing":{"vat_number":"BE1","payment_terms_days":"30","allowed_vat_rule_codes":["be-21",6],
        "peppol_checked_at":"2024-05-01T23:30:00+02:00","vies_checked_at":"pas une date","vies_proof":{"b":1,"a":2},
        "peppol_directory":"x","vies_status":"valid"}})");
    // The reference points into the block held by client, so client has to outlive it.
    const ClientBilling& billing = *client.billing;
    EXPECT_EQ(billing.paymentTermsDays, 30);
    // List entries that are not text are converted, so the number 6 becomes "6".
    EXPECT_EQ(billing.allowedVatRuleCodes, (QStringList{"be-21", "6"}));
    ASSERT_TRUE(billing.peppolCheckedAt);
    // The date as written, its offset kept.
    EXPECT_EQ(billing.peppolCheckedAt->date(), QDate(2024, 5, 1));
    // The offset is in seconds: +02:00 is 2 × 3600 = 7200. The date alone would not show a
    // conversion to UTC, because 23:30 at +02:00 is 21:30 UTC on the same day.
    EXPECT_EQ(billing.peppolCheckedAt->offsetFromUtc(), 7200);
    EXPECT_FALSE(billing.viesCheckedAt);
    // The proof keeps its keys in the order received, b before a.
    EXPECT_EQ(modelKeysOf(billing.viesProof), (QStringList{"b", "a"}));
    EXPECT_TRUE(billing.peppolDirectory.empty());
    EXPECT_EQ(billing.viesStatus, "valid");
    // A single text is not taken as a list of one. Comparing with nullopt also tells "no list"
    // from "an empty list".
    EXPECT_EQ(clientOf(R"({"billing":{"allowed_vat_rule_codes":"be-21"}})").billing->allowedVatRuleCodes, std::nullopt);
}

TEST(ClientModels, WritersGiveTheirKeysInOrder)
{
    // The id is read but does not appear among the written keys below.
    ClientAddress address = ClientAddress::fromJson(Json::parse(R"({"id":9,"street":"Rue","latitude":50.25})"));
    const Json a = address.toJson();
    // The comparison covers order as well as names. Fields absent from the input are still
    // written, with their default or null.
    EXPECT_EQ(modelKeysOf(a), (QStringList{"label", "street", "number", "box", "postal_code", "city", "province", "country", "line",
                                      "notes", "is_default", "is_billing", "is_intervention", "needs_review", "latitude",
                                      "longitude"}));
    EXPECT_EQ(a["latitude"], 50.25);
    EXPECT_TRUE(a["longitude"].is_null());
    EXPECT_TRUE(a["is_default"].is_boolean());
    // The default filled in while reading is written back like a value that was sent.
    EXPECT_EQ(a["country"], "Belgique");

    const Json c = ClientContact::fromJson(Json::parse(R"({"id":3,"name":"Jean"})")).toJson();
    // The contact's id is left out here too, and there is no name key: its value has moved into
    // display_name.
    EXPECT_EQ(modelKeysOf(c), (QStringList{"gender", "first_name", "last_name", "display_name", "email", "phone_mobile", "phone_fixed",
                                      "relationship", "role", "notes", "is_primary"}));
    EXPECT_EQ(c["display_name"], "Jean");

    const ClientItem client = clientOf(R"({"billing":{"vat_number":"BE1","peppol_status":"ok","vies_status":"valid",
        "allowed_vat_rule_codes":["x"],"payment_terms_days":null}})");
    const Json b = client.billing->toJson();
    // The PEPPOL and VIES statuses and the allowed rule codes are read from the block but not
    // written back. Unset payment terms keep their key, with null as the value.
    EXPECT_EQ(modelKeysOf(b), (QStringList{"vat_number", "peppol_participant_id", "vat_rate_code", "vat_rate_label", "payment_terms_days",
                                      "payment_terms_label", "billing_email", "billing_notes"}));
    EXPECT_TRUE(b["payment_terms_days"].is_null());
}

TEST(ClientModels, SectionsInOrder)
{
    QStringList names;
    // The order under test is that of kClientSections itself; the text form makes a wrong position
    // readable in the failure.
    for (const ClientSection section : kClientSections)
        names << toString(section);
    EXPECT_EQ(names, (QStringList{"ClientSection.summary", "ClientSection.identity", "ClientSection.addresses", "ClientSection.contacts",
                                  "ClientSection.billing", "ClientSection.commercial", "ClientSection.communications",
                                  "ClientSection.emails", "ClientSection.peppol"}));
}

TEST(ClientModels, ReferenceDataAndLookups)
{
    const ClientReferenceData data = ClientReferenceData::fromJson(Json::parse(R"({"address_types":[{"code":"home","label":"Domicile"},"x"],
        "payment_terms":[{"code":1,"label":"30 jours","value":"30"},{"code":"c","value":14.7},{"value":"abc"}],"vat_rates":{"a":1}})"));
    // The "x" entry is not an object and is dropped.
    ASSERT_EQ(data.addressTypes.size(), 1);
    EXPECT_EQ(data.addressTypes[0].label, "Domicile");
    EXPECT_FALSE(data.addressTypes[0].value);
    // An object where a list is expected gives an empty list.
    EXPECT_TRUE(data.vatRates.isEmpty());
    ASSERT_EQ(data.paymentTerms.size(), 3);
    // The numeric code 1 becomes text, while values become whole numbers: "30" gives 30, and 14.7
    // is cut to 14. The last entry is kept although it has no code or label and its value is
    // unreadable.
    EXPECT_EQ(data.paymentTerms[0].code, "1");
    EXPECT_EQ(data.paymentTerms[0].value, 30);
    EXPECT_EQ(data.paymentTerms[1].value, 14);
    EXPECT_FALSE(data.paymentTerms[2].value);
    EXPECT_EQ(data.paymentTerms[2].label, "");

    const CompanyLookupResult company =
        CompanyLookupResult::fromJson(Json::parse(R"({"valid":"true","name":"ACME","latitude":"50.1","longitude":true})"));
    // The text "true" does not count as valid; a real boolean does, as the last lookup check
    // shows.
    EXPECT_FALSE(company.valid);
    EXPECT_EQ(company.name, "ACME");
    EXPECT_EQ(company.latitude, 50.1);
    // A boolean is not read as the number 1 for a coordinate.
    EXPECT_FALSE(company.longitude);
    EXPECT_TRUE(CompanyLookupResult::fromJson(Json::parse(R"({"valid":true})")).valid);

    const AddressSuggestion suggestion =
        AddressSuggestion::fromJson(Json::parse(R"({"label":"Rue 1","place_id":"p1","number":12,"latitude":50,"longitude":"4.5"})"));
    EXPECT_EQ(suggestion.number, "12");
    EXPECT_EQ(suggestion.latitude, 50.0);
    EXPECT_EQ(suggestion.longitude, 4.5);
    // A suggestion without a country stays empty, unlike a ClientAddress, which takes Belgique.
    EXPECT_EQ(suggestion.country, "");
}
