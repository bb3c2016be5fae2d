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
