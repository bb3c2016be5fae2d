#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

// What the outside lookups of the clients backend give back: address
// suggestions, Peppol directory hits and the company found by VAT number.

// One proposed or resolved place.
struct AddressSuggestion {
    QString label;
    QString placeId;
    QString street;
    QString number;
    QString box;
    QString postalCode;
    QString city;
    QString province;
    QString country;
    std::optional<double> latitude;
    std::optional<double> longitude;

    static AddressSuggestion fromJson(const Json& object);
};

// One participant of the Peppol directory.
struct PeppolDirectoryMatch {
    QString participantId;
    QString name;
    QString country;
    QString location;

    static PeppolDirectoryMatch fromJson(const Json& object);
};

// The company registered under a VAT number.
struct CompanyLookupResult {
    bool valid = false; // only for JSON true
    QString name;
    QString address; // on one line
    QString vatNumber;
    QString street;
    QString number;
    QString box;
    QString postalCode;
    QString city;
    QString province;
    QString country;
    std::optional<double> latitude;
    std::optional<double> longitude;

    static CompanyLookupResult fromJson(const Json& object);
};
