#pragma once

#include "core/utils/json.h"

#include <QString>

// The credit of a returned ticket carried into the next sale: nothing is
// recorded until the checkout of that sale, which carries it as "exchange".
struct ExchangeCredit {
    QString returnUuid;     // made when the return was priced; the return's uuid at checkout
    QString saleUuid;       // the returned sale
    QString documentNumber; // its ticket number, empty when it has none
    Json lines = Json::array(); // {"product_uuid", "quantity"} per returned line
    qint64 dueMinor = 0;    // due back for those lines
    QString reason;         // as typed

    // The checkout's "exchange": "return_uuid", "sale_uuid", "lines",
    // "refunds" (always) and the trimmed "reason" when it is not blank.
    Json toCheckout(const Json& refunds) const;

    bool operator==(const ExchangeCredit&) const = default;
};
