#pragma once

#include "core/utils/json.h"

#include <QString>

// The credit of a returned ticket carried into the next sale: the sale
// screen deducts it from the amount to pay and hands it to the payment screen.
struct ExchangeCredit {
    QString documentNumber; // the returned ticket
    qint64 amountDueMinor = 0;
    Json data = Json::object(); // the return as the server priced it

    bool operator==(const ExchangeCredit&) const = default;
};
