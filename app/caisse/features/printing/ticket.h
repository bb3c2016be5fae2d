#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

// The receipt of one completed sale. This form knows its sale uuid and
// keeps its JSON whole, which the print queue stores as its payload.
class Ticket {
public:
    QString saleUuid() const;

    // object must be an object with a text "sale_uuid"; FormatException otherwise.
    static Ticket fromJson(const Json& object);
    // The receipt of a completed sale from the answer's "response" object
    // (an absent part counting as empty), the local time of completion, the
    // seller and the store.
    static Ticket fromSaleResponse(const Json& response, const QDateTime& completedAt, const QString& sellerName,
                                   const QString& storeName);
    const Json& toJson() const { return _json; }

private:
    Json _json = Json::object();
};
