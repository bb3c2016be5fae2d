/*
 * Turns author names and ISO date texts into the short French texts the discussion screens show.
 * Date texts go through discussionLocalDate, which yields a local date-time or nothing;
 * discussionListWhen calls it itself, while discussionDayLabel expects a valid date-time already
 * in local time. Both compare the day with discussionToday, so "Aujourd’hui" and "Hier" follow
 * Clock.
 */
#include "communication/discussions/discussion_format.h"

#include "core/utils/clock.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

namespace {

const char16_t* const kWeekdays[] = {u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi", u"dimanche"};
const char16_t* const kMonths[] = {u"janvier", u"février", u"mars",      u"avril",   u"mai",      u"juin",
                                   u"juillet", u"août",    u"septembre", u"octobre", u"novembre", u"décembre"};

QDate discussionToday() { return Clock::now().date(); }

// The offset of a zone written "Z", "+02", "+0200" or "+02:00", in seconds.
std::optional<int> zoneOffset(const QString& zone)
{
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0)
        return 0;
    // Drops the sign and the colon, so "+02:00" and "+0200" both leave "0200", and "+02" leaves
    // "02" with zero minutes.
    const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
    // The caller's pattern checks digits but not their range, so "+99" is refused here.
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int offset = (hours * 60 + minutes) * 60;
    return zone.startsWith(QLatin1Char('-')) ? -offset : offset;
}

} // namespace

namespace discussion {

QString _two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

} // namespace discussion

QString discussionInitials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    QString initials;
    // Empty parts were skipped by the split, so at(0) has a character to read. "chef de chantier"
    // gives "CD".
    for (const QString& word : words.mid(0, 2))
        initials += QString(word.at(0)).toUpper();
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

QString discussionTime(const QDateTime& time)
{
    return discussion::_two(time.time().hour()) + QLatin1Char(':') + discussion::_two(time.time().minute());
}

std::optional<QDateTime> discussionLocalDate(const Json& value)
{
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?\\s*([Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    if (value.is_null())
        return std::nullopt;
    const QRegularExpressionMatch match = iso.match(json::textOf(value).trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Cut or padded to milliseconds: ".5" becomes 500, ".123456" becomes 123, and no fraction
    // becomes 0.
    const int milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time = match.captured(4).isEmpty()
                           ? QTime(0, 0)
                           : QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern counts digits without judging them, so "2024-02-30" or "25:00" ends here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    const std::optional<int> offset = zoneOffset(zone);
    if (!offset)
        return std::nullopt;
    // The conversion can change the day: "2024-03-01T23:30Z" is 00:30 on 2 March for a reader at
    // UTC+1.
    return QDateTime(date, time, QTimeZone(*offset)).toLocalTime();
}

QString discussionDayLabel(const QDateTime& local)
{
    const QDate today = discussionToday();
    const QDate day = local.date();
    if (day == today)
        return QStringLiteral("Aujourd\u2019hui");
    if (day == today.addDays(-1))
        return QStringLiteral("Hier");
    // dayOfWeek() runs from 1 for Monday to 7 and month() from 1 to 12, hence the -1. An invalid
    // date gives 0 and would read before the arrays.
    QString text = QString::fromUtf16(kWeekdays[day.dayOfWeek() - 1]) + QLatin1Char(' ') + QString::number(day.day()) +
                   QLatin1Char(' ') + QString::fromUtf16(kMonths[day.month() - 1]);
    if (day.year() != today.year())
        text += QLatin1Char(' ') + QString::number(day.year());
    text[0] = text[0].toUpper();
    return text;
}

QString discussionListWhen(const Json& value)
{
    const std::optional<QDateTime> time = discussionLocalDate(value);
    if (!time)
        return QString();
    const QDate today = discussionToday();
    const QDate day = time->date();
    if (day == today)
        return discussionTime(*time);
    if (day == today.addDays(-1))
        return QStringLiteral("Hier");
    QString text = discussion::_two(day.day()) + QLatin1Char('/') + discussion::_two(day.month());
    // 2005 gives "05". Adding 100 before the second remainder keeps the result from being negative
    // for a year below zero.
    if (day.year() != today.year())
        text += QLatin1Char('/') + discussion::_two(((day.year() % 100) + 100) % 100);
    return text;
}
