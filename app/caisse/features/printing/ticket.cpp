/*
 * Builds a receipt from a JSON object or from the response to a completed sale. Both routes end in
 * fromJson, which checks the sale uuid before it keeps the whole object, and saleUuid reads it
 * back from there at each call.
 */
#include "caisse/features/printing/ticket.h"

#include "caisse/core/json_fields.h"

QString Ticket::saleUuid() const { return caisse_json::requiredText(_json, "sale_uuid"); }

Ticket Ticket::fromJson(const Json& object)
{
    caisse_json::requireObject(object, "ticket");
    (void)caisse_json::requiredText(object, "sale_uuid");
    Ticket ticket;
    ticket._json = object;
    return ticket;
}

Ticket Ticket::fromSaleResponse(const Json& response, const QDateTime& completedAt, const QString& sellerName,
                                const QString& storeName)
{
    // A response that is not an object is treated as an empty one, so each part below takes its
    // fallback.
    const Json source = response.is_object() ? response : Json::object();
    const auto part = [&source](const char* key, Json fallback) {
        // A JSON null counts as absent: "payments": null becomes an empty array.
        return source.contains(key) && !source[key].is_null() ? source[key] : fallback;
    };
    Json receipt = Json::object();
    receipt["sale_uuid"] = part("sale_uuid", "");
    receipt["document_number"] = part("document_number", nullptr);
    receipt["completed_at"] = completedAt.toString(Qt::ISODate).toStdString();
    receipt["seller_name"] = sellerName.toStdString();
    receipt["store_name"] = storeName.toStdString();
    receipt["quote"] = part("quote", Json::object());
    receipt["totals"] = part("totals", Json::object());
    receipt["payments"] = part("payments", Json::array());
    receipt["change_minor"] = part("change_minor", 0);
    receipt["invoice"] = part("invoice", Json::object());
    return fromJson(receipt);
}
