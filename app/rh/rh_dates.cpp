/*
 * Week, month and period arithmetic done on QDate values, plus two conversions that do need a
 * clock: a Brussels moment with its offset, and the history window counted back from an instant.
 */
#include "rh/rh_dates.h"

#include "core/utils/received_formats.h"

#include <QTimeZone>

#include <cstdlib>

QString rhDay(const QDate& date) { return isoDay(date); }

// Wednesday is day 3, so 1 - 3 goes back two days; Sunday, day 7, goes back six.
QDate rhMonday(const QDate& date) { return date.addDays(1 - date.dayOfWeek()); }

QDate rhMonthFirst(const QDate& date) { return QDate(date.year(), date.month(), 1); }

QDate rhMonthLast(const QDate& date) { return rhMonthFirst(date).addMonths(1).addDays(-1); }

qint64 rhDaysBetween(const QDate& start, const QDate& end) { return start.daysTo(end); }

bool rhPeriodAccepted(const TiskrelDateRange& range)
{
    // Validity comes first because daysTo gives 0 for an invalid date, which would pass the limit.
    return range.start.isValid() && range.end.isValid() && rhDaysBetween(range.start, range.end) <= kRhLongestPeriodGap;
}

QString rhBrusselsMoment(const QDate& day, const QTime& time)
{
    static const QTimeZone brussels(QByteArrayLiteral("Europe/Brussels"));
    const int offset = brussels.offsetFromUtc(QDateTime(day, time, brussels));
    // The sign is written apart, so hours and minutes are taken from the absolute offset.
    const int minutes = std::abs(offset) / 60;
    return day.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

TiskrelDateRange rhHistoryWindow(const QDateTime& now)
{
    const QDateTime utc = now.toUTC();
    return {utc.addSecs(-qint64(kRhHistoryHours) * 3600).toLocalTime().date(), utc.toLocalTime().date()};
}
