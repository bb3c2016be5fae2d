#include "rh/rh_dates.h"

#include "gestion/gestion_formats.h"

QString rhDay(const QDate& date) { return isoDay(date); }

QDate rhMonday(const QDate& date) { return date.addDays(1 - date.dayOfWeek()); }

QDate rhMonthFirst(const QDate& date) { return QDate(date.year(), date.month(), 1); }

QDate rhMonthLast(const QDate& date) { return rhMonthFirst(date).addMonths(1).addDays(-1); }

qint64 rhDaysBetween(const QDate& start, const QDate& end) { return start.daysTo(end); }

bool rhPeriodAccepted(const TiskrelDateRange& range)
{
    return range.start.isValid() && range.end.isValid() && rhDaysBetween(range.start, range.end) <= kRhLongestPeriodGap;
}

TiskrelDateRange rhHistoryWindow(const QDateTime& now)
{
    const QDateTime utc = now.toUTC();
    return {utc.addSecs(-qint64(kRhHistoryHours) * 3600).toLocalTime().date(), utc.toLocalTime().date()};
}
