#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

// The ten fields of the till's client form, with the kind of client and the
// billing address id sent back with the address.
struct ClientFormFields {
    QString type = QStringLiteral("particulier");
    QString firstName, lastName, companyName, vatNumber, email, phone;
    QString street, number, postalCode, city;
    std::optional<qint64> addressId;

    // Filled from a client record (an empty object for a new client).
    static ClientFormFields fromRecord(const Json& record);
};

// The field validator's text, or none when the form may be saved.
std::optional<QString> clientFormError(const ClientFormFields& fields);

// The save body, keys in order; every text trimmed. "store_uuid" is added
// by the caller for a new client only.
Json clientFormBody(const ClientFormFields& fields);
