#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

// French weekday (1 Monday to 7 Sunday) and month (1 to 12) names, lower case.
QString frenchWeekdayName(int weekday);
QString frenchMonthName(int month);

// "mardi 4 mars": weekday, day without leading zero, month.
QString longDate(const QDate& date);

// Dates and times as users read them, in local time: "05/03/2025",
// "08:45", "05/03/2025 08:45", "08:00 – 08:45". Empty for an invalid value.
QString frenchDate(const QDate& date);
QString frenchTime(const QTime& time);
QString frenchDateTime(const QDateTime& dateTime);
// The same day: "08:00 – 08:45"; other days: "05/03/2025 22:00 – 06/03/2025 06:00".
QString frenchTimeRange(const QDateTime& from, const QDateTime& to);

// An ISO 8601 date or date-time as local time: a date alone or a time
// without zone is taken as local, "Z" or an offset is converted to local
// time. None when it does not read.
std::optional<QDateTime> readIsoDateTime(const QString& text);
// A received ISO 8601 text as frenchDateTime (or frenchDate for a date
// alone) shows it; the fallback when it does not read.
QString frenchDateTimeOfIso(const QString& text, const QString& fallback = QStringLiteral("—"));
