#pragma once

#include "caisse/services/printing/quick_order_ticket.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"

#include <QDate>

#include <optional>

class QWidget;

// "Imprimer ticket" of an order: the user picks a store, its till settings
// give the printer, and the order's preparation ticket goes straight to it.
// Reports everything by snack bars over `page` and never fails.
QCoro::Task<void> printOrderTicket(QWidget* page, GestionService service, Json order);

namespace orderTicket {

// The value when it is a number, else the number its text reads, else the default.
double _number(const Json& value, double fallback);
// The value as text when present and not blank; the text is not trimmed.
std::optional<QString> _text(const Json& value);
// 2 → "2", 1.5 → "1,5", 0.125 → "0,125"; unreadable → "0".
QString _orderQuantity(const Json& value);
// "lundi 6 mai".
QString _orderDateLabel(const QDate& date);

// The receipt printer of the store's "effective_settings"; throws the French
// refusal when it has no enabled printer with a host.
PrinterConfig printerOf(const Json& effectiveSettings, const QString& storeName);
// 1 to 20; 1 when missing or unreadable.
int copiesOf(const Json& effectiveSettings);
// The ticket of an order for a store.
QuickOrderTicket ticketOf(const Json& order, const QString& storeName, const Json& effectiveSettings);

} // namespace orderTicket
