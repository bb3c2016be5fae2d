#pragma once

#include "core/utils/json.h"

#include <QColor>
#include <QString>

#include <optional>

// The words of the webshop screens that several of them share.
namespace webshop {

// The label of an order's status: the server's "status_presentation"
// label trimmed, else the label of its "status_internal".
QString orderStatusLabel(const Json& order);
// The label of a "status_internal" word ("Statut non renseigné" for any other).
QString internalStatusLabel(const QString& word);
// The server's colour of the order's status ("status_presentation" "color"),
// only when exactly "#" and six hexadecimal digits; none otherwise.
std::optional<QRgb> orderStatusRgb(const Json& order);
// The label of an after-sales status word: "Statut non renseigné" for none,
// the word itself for one the table does not know.
QString savStatusLabel(const QString& word);
// Integer cents as "1234,56 €" (no digit groups); null counts 0.
QString _savMoney(const Json& cents);
// "12,3 %", "—" for null.
QString _savPercent(const Json& value);
// "2,5 j", "—" for null.
QString _savDelay(const Json& value);
// A quantity of an order line as a whole number: its text read as a
// decimal integer, 0 when missing or not whole (1.5 counts 0).
qint64 wholeQuantity(const Json& value);

} // namespace webshop
