/*
 * Builds address suggestions, Peppol directory matches and company lookup results from JSON
 * objects. Each fromJson fills a fresh value field by field through the shared JSON helpers and
 * keeps no state, so the calls are independent of each other. Coordinates are optional: company
 * results read them through the local lookupCoordinate, which first checks the value's type, while
 * address suggestions use nullableDouble directly.
 */
#include "clients/services/client_lookups.h"

#include "clients/models/client_models.h"

namespace {

// A number as it is, a text read as a real number; nothing else.
std::optional<double> lookupCoordinate(const Json& value)
{
    // Integers count as numbers too, so 4 becomes 4.0.
    if (value.is_number())
        return value.get<double>();
    // Null, booleans, arrays and objects end here without a coordinate, so only strings reach the
    // conversion below.
    if (!value.is_string())
        return std::nullopt;
    return client_json::nullableDouble(value);
}

} // namespace

AddressSuggestion AddressSuggestion::fromJson(const Json& object)
{
    AddressSuggestion suggestion;
    suggestion.label = json::text(object, "label");
    suggestion.placeId = json::text(object, "place_id");
    suggestion.street = json::text(object, "street");
    suggestion.number = json::text(object, "number");
    suggestion.box = json::text(object, "box");
    suggestion.postalCode = json::text(object, "postal_code");
    suggestion.city = json::text(object, "city");
    suggestion.province = json::text(object, "province");
    suggestion.country = json::text(object, "country");
    suggestion.latitude = client_json::nullableDouble(json::at(object, "latitude"));
    suggestion.longitude = client_json::nullableDouble(json::at(object, "longitude"));
    return suggestion;
}

PeppolDirectoryMatch PeppolDirectoryMatch::fromJson(const Json& object)
{
    PeppolDirectoryMatch match;
    match.participantId = json::text(object, "participant_id");
    match.name = json::text(object, "name");
    match.country = json::text(object, "country");
    match.location = json::text(object, "location");
    return match;
}

CompanyLookupResult CompanyLookupResult::fromJson(const Json& object)
{
    CompanyLookupResult result;
    result.valid = client_json::isTrue(object, "valid");
    result.name = json::text(object, "name");
    result.address = json::text(object, "address");
    result.vatNumber = json::text(object, "vat_number");
    result.street = json::text(object, "street");
    result.number = json::text(object, "number");
    result.box = json::text(object, "box");
    result.postalCode = json::text(object, "postal_code");
    result.city = json::text(object, "city");
    result.province = json::text(object, "province");
    result.country = json::text(object, "country");
    // Latitude and longitude are read independently, so one may be present without the other; code
    // that needs a position has to check both.
    result.latitude = lookupCoordinate(json::at(object, "latitude"));
    result.longitude = lookupCoordinate(json::at(object, "longitude"));
    return result;
}
