#pragma once

#include "core/utils/figures.h"
#include "core/utils/french_dates.h"
#include "core/utils/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// Amounts and days as received from a backend, as users read them: the
// texts every area shows for an amount in cents or an ISO 8601 date.

// An amount in cents, of any shape (integer, decimal number, numeric text,
// nothing), rounded half away from zero to whole cents and written by
// figures::money: thousands by a narrow no-break space, a no-break space
// before the unit, "€" when currency is exactly "EUR", else the code as
// given. What does not read as a number counts as 0: 123456 -> "1 234,56 €"
// (U+202F, U+00A0), 150 "USD" -> "1,50 USD", 450.5 -> "4,51 €".
namespace figures {
QString amount(const Json& amount, const QString& currency = QStringLiteral("EUR"));
QString amount(qint64 cents, const QString& currency = QStringLiteral("EUR"));
QString amount(double cents, const QString& currency = QStringLiteral("EUR"));
QString amount(const QString& cents, const QString& currency = QStringLiteral("EUR"));
} // namespace figures

// An ISO 8601 date or date-time as the local day, "dd/MM/yyyy": a date alone
// or a time without zone is taken as local, "Z" or an offset is converted to
// local time. "—" when empty or unreadable.
QString frenchDateOfIso(const Json& value);
QString frenchDateOfIso(const QString& text);

// A day as servers take it: the year as a plain number, "-", month and day
// on two digits; the date's own fields, no time-zone conversion.
QString isoDay(const QDate& date);
inline QString isoDay(const QDateTime& dateTime) { return isoDay(dateTime.date()); }
