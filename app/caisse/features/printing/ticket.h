#pragma once

#include "core/utils/json.h"

#include <QString>

// The receipt of one completed sale. This form knows its sale uuid and
// keeps its JSON whole, which the print queue stores as its payload.
class Ticket {
public:
    QString saleUuid() const;

    // object must be an object with a text "sale_uuid"; FormatException otherwise.
    static Ticket fromJson(const Json& object);
    const Json& toJson() const { return _json; }

private:
    Json _json = Json::object();
};
