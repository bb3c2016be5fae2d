#pragma once

#include "core/utils/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// The shared texts of amounts and dates on document screens; other areas
// show their amounts and dates through them too.

// An amount in cents, of any shape (integer, decimal number, numeric text,
// nothing): two decimals after a comma, rounded half away from zero, the
// integer part grouped by threes with plain spaces, then " €" when currency
// is exactly "EUR", else a space and the code as given. What does not read
// as a number counts as 0:  123456 -> "1 234,56 €", 150 "USD" -> "1,50 USD".
QString gestionMoney(const Json& amount, const QString& currency = QStringLiteral("EUR"));
QString gestionMoney(qint64 cents, const QString& currency = QStringLiteral("EUR"));
QString gestionMoney(double cents, const QString& currency = QStringLiteral("EUR"));
QString gestionMoney(const QString& cents, const QString& currency = QStringLiteral("EUR"));

// An ISO 8601 date or date-time as the local day, "dd/MM/yyyy": a date alone
// or a time without zone is taken as local, "Z" or an offset is converted to
// local time. "—" when empty or unreadable.
QString gestionDate(const Json& value);
QString gestionDate(const QString& text);

// The local date-time of an ISO 8601 text as gestionDate reads it; none when
// it does not read.
std::optional<QDateTime> gestionParseDateTime(const QString& text);

// A day as servers take it: the year as a plain number, "-", month and day
// on two digits; the date's own fields, no time-zone conversion.
QString isoDay(const QDate& date);
inline QString isoDay(const QDateTime& dateTime) { return isoDay(dateTime.date()); }
