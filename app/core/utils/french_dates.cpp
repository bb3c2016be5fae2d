/*
 * Writes dates and times as French text and reads ISO 8601 text back. The formatters build on one
 * another, from two-digit parts up to ranges, and give an empty text for an invalid value.
 * Date-times are brought to local time before their date and time are taken apart.
 * frenchDateTimeOfIso joins the reader to the formatters.
 */
#include "core/utils/french_dates.h"

#include <QRegularExpression>

namespace {

// Monday comes first, as QDate::dayOfWeek() counts from 1 for Monday; the names are UTF-8 and must
// be read as such.
const char* const kFrenchWeekdays[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
const char* const kFrenchMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                     "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

QString frenchWeekdayName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? QString::fromUtf8(kFrenchWeekdays[weekday - 1]) : QString();
}

QString frenchMonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kFrenchMonths[month - 1]) : QString();
}

QString longDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return frenchWeekdayName(date.dayOfWeek()) + u' ' + QString::number(date.day()) + u' ' + frenchMonthName(date.month());
}

QString frenchDate(const QDate& date)
{
    if (!date.isValid())
        return {};
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + QString::number(date.year());
}

QString frenchTime(const QTime& time)
{
    if (!time.isValid())
        return {};
    return twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

QString frenchDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    return frenchDate(local.date()) + u' ' + frenchTime(local.time());
}

QString frenchTimeRange(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return {};
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    // Compared after the conversion to local time: two instants of one UTC day can fall on two
    // local days.
    if (a.date() == b.date())
        return frenchTime(a.time()) + QStringLiteral(" – ") + frenchTime(b.time());
    return frenchDateTime(a) + QStringLiteral(" – ") + frenchDateTime(b);
}

std::optional<QDateTime> readIsoDateTime(const QString& text)
{
    // Calendar date, optional time (separator "T" or a blank, parts with or
    // without colons, a fraction of any length), optional "Z" or offset.
    static const QRegularExpression iso(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks digits only, so "2025-02-30" gets this far and is refused here.
    if (!date.isValid())
        return std::nullopt;
    int milliseconds = 0;
    // Padded, then cut to three digits: "5" is 500 ms and "123456" is 123 ms, without rounding.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        milliseconds = (fraction + QStringLiteral("00")).left(3).toInt();
    // A group that did not match is empty and reads as 0, so a date alone becomes midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), milliseconds);
    if (!time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8).trimmed();
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    // Group 9 is the sign of the offset; "Z" has none and leaves the offset at zero.
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (minutes > 59)
            return std::nullopt;
        // "+02:30" gives 2 × 3600 + 30 × 60 = 9000 seconds, "-02:30" gives -9000.
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

QString frenchDateTimeOfIso(const QString& text, const QString& fallback)
{
    // Trimmed first, because the pattern is anchored at both ends and allows no blanks around the
    // text.
    const std::optional<QDateTime> local = readIsoDateTime(text.trimmed());
    if (!local || !local->isValid())
        return fallback;
    // A date alone has no time to show.
    if (text.trimmed().size() <= 10)
        return frenchDate(local->date());
    return frenchDateTime(*local);
}
