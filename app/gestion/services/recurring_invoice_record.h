#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// How the recurring invoice pages read a template record and its lines.
namespace recurring_invoice {

// The five frequencies, in menu order (value, label).
const QList<QPair<QString, QString>>& frequencies();
// The status filter's items (value, label), "Tous" first with no value.
QList<QPair<QString, QString>> statusFilters();

// Present, and its text form trimmed is not empty.
bool filled(const Json& record, const char* key);
// A number from its text form, trimmed: an integer, else a decimal; none
// when absent, unreadable or not finite.
std::optional<double> number(const Json& value);
// A typed number, as the kit's reader takes it (comma or point, thousands
// spaces, a sign; no exponent); none when refused.
std::optional<double> typedNumber(const QString& text);
// A typed whole number (a sign allowed, thousands spaces), none otherwise.
std::optional<qint64> typedInteger(const QString& text);
// Cents of an amount in currency units, on its decimal digits, halves away
// from zero; 0 when not finite.
qint64 cents(double amount);
// Cents of quantity × unit price: the exact product, rounded once.
qint64 lineCents(double quantity, double unitPrice);
// 2 -> "2", 1.5 -> "1,50", 1234 -> "1 234" (narrow no-break space).
QString quantityText(double quantity);
// A stored quantity as the editor's field starts with it: the exact value
// with the decimal comma (2.675 -> "2,675", 2 -> "2"), so that an untouched
// save sends it back unchanged; "0" when it does not read.
QString quantityField(const Json& value);
// "interval_count" as a number, 1 when absent or unreadable.
double intervalCount(const Json& record);

} // namespace recurring_invoice
