#pragma once

#include "core/utils/french_dates.h"
#include "core/utils/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// Texts shared by the order-taking screens and the till's dated orders.

// Cents as "12,34 €": two decimals, a decimal comma, no grouping, "-" in front when negative.
QString money(qint64 cents);

// The calendar day of a local date-time.
inline QDate orderDay(const QDateTime& when) { return when.toLocalTime().date(); }

// "05/01/2026": day and month on two digits.
QString shortDate(const QDate& day);
inline QString shortDate(const QDateTime& when) { return shortDate(orderDay(when)); }

// "lundi 5 janvier" (the date form of core/utils/french_dates.h).
inline QString longDate(const QDateTime& when) { return longDate(orderDay(when)); }

// Weekdays 1 (Monday) to 7 as stored, with a capital ("Lundi"), and short ("lun.").
QString orderWeekdayName(int weekday);
QString orderWeekdayShortName(int weekday);
// Months 1 to 12, short ("janv."); the long names are frenchMonthName's.
QString orderMonthShortName(int month);

// The display name of a client record, never empty ("Client" at worst).
QString clientName(const Json& client);
// "phone", else "phone_mobile" when "phone" is absent or null, trimmed; may be empty.
QString clientPhone(const Json& client);
// The e-mail and the phone, the empty ones left out, joined by " · ".
QString clientContact(const Json& client);
