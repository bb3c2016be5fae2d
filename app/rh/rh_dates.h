#pragma once

#include "core/widgets/date_range_picker.h"

#include <QDate>
#include <QDateTime>
#include <QString>

// The calendar dates the HR screens send: local days, worked out on
// calendar dates (QDate), so a daylight-saving change never shifts a day.
// "Now" is Clock::now(); a date-only text from the server never goes
// through a time zone.

// yyyy-MM-dd of a local date.
QString rhDay(const QDate& date);
// The Monday of the week holding date (Monday is day 1).
QDate rhMonday(const QDate& date);
// The first and the last day of date's month (29/02 in a leap year).
QDate rhMonthFirst(const QDate& date);
QDate rhMonthLast(const QDate& date);
// Calendar days from start to end (0 for the same day, negative backwards).
qint64 rhDaysBetween(const QDate& start, const QDate& end);
// A picked period is kept when its end is at most 30 days after its start:
// 31 calendar days, both ends counted.
inline constexpr int kRhLongestPeriodGap = 30;
bool rhPeriodAccepted(const TiskrelDateRange& range);

// A day and a time on the clock of Brussels as ISO 8601 with the offset
// Brussels has on that day: 3 December 08:00 is "…-12-03T08:00:00+01:00",
// 1 September 08:00 "…-09-01T08:00:00+02:00".
QString rhBrusselsMoment(const QDate& day, const QTime& time);

// The last 30 days of one worker's time: from the local date of now minus
// 30 × 24 hours (the hours counted in UTC), to the local date of now.
inline constexpr int kRhHistoryHours = 30 * 24;
TiskrelDateRange rhHistoryWindow(const QDateTime& now);
