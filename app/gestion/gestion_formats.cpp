/*
 * Turns amounts in cents and date texts into what the screens show, and dates into year-month-day
 * text. The money overloads all end in moneyOfText, which rounds on the decimal digits, pads them
 * and places the comma, so the same amount reads the same whichever type it came in. Dates go
 * through one parser that brings the moment to local time before the day is taken. Input that
 * cannot be read raises no error: money shows as zero and a date as a dash.
 */
#include "gestion/gestion_formats.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The amount in cents of text rounded to a whole number of cents (the
// hundredths shown), half away from zero, worked out on the decimal digits
// with no binary rounding on the way: sign and digits. False when text is
// not a decimal number.
bool roundedCentsOfText(const QString& text, bool& negative, QString& hundredths)
{
    // Accepts "12", "12.", ".5" and an exponent as in "1.5e2". Signs and surrounding blanks are
    // allowed, a decimal comma is not.
    static const QRegularExpression number(QStringLiteral("^([+-]?)(\\d+\\.?\\d*|\\.\\d+)(?:[eE]([+-]?\\d+))?$"));
    const QRegularExpressionMatch match = number.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    negative = match.captured(1) == u"-";
    QString mantissa = match.captured(2);
    const qsizetype point = mantissa.indexOf(QLatin1Char('.'));
    qint64 exponent = 0;
    if (!match.captured(3).isEmpty()) {
        bool ok = false;
        exponent = match.captured(3).toLongLong(&ok);
        // Bounds the exponent, so the subtraction below stays far from overflow.
        if (!ok || exponent > 100000 || exponent < -100000)
            return false;
    }
    if (point >= 0) {
        // Moves the point out of the mantissa: "12.345" becomes 12345 with exponent -3, and
        // "1.5e2" becomes 15 with exponent 1, so 150.
        exponent -= mantissa.size() - point - 1;
        mantissa.remove(point, 1);
    }
    // cents = mantissa × 10^exponent, rounded to a whole number.
    QString digits = mantissa;
    if (exponent >= 0) {
        // Limits how many zeros can be appended, as a short text could otherwise ask for a very
        // long string.
        if (exponent > 400)
            return false;
        digits += QString(qsizetype(exponent), QLatin1Char('0'));
    } else {
        const qint64 dropped = -exponent;
        // More places to drop than there are digits means a value below 0.1, which rounds to 0:
        // "4e-2" has one digit and drops two.
        if (dropped > digits.size()) {
            digits = QStringLiteral("0");
        } else {
            // The first dropped digit alone decides. "1234.5" drops its 5 and becomes 1235.
            const bool up = digits.at(digits.size() - dropped) >= QLatin1Char('5');
            digits.chop(dropped);
            if (digits.isEmpty())
                digits = QStringLiteral("0");
            if (up) {
                // Carries through trailing nines: "999.5" leaves 999, which turns to 000 and gets
                // a 1 in front, so 1000.
                qsizetype at = digits.size() - 1;
                while (at >= 0 && digits.at(at) == QLatin1Char('9')) {
                    digits[at] = QLatin1Char('0');
                    --at;
                }
                if (at < 0)
                    digits.prepend(QLatin1Char('1'));
                else
                    digits[at] = QChar(digits.at(at).unicode() + 1);
            }
        }
    }
    // Leading zeros, as in "007", would otherwise be grouped and shown. The last digit stays, so
    // zero remains "0".
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    hundredths = digits;
    return true;
}

QString groupedByThrees(const QString& digits)
{
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        out += digits.at(i);
        // Counts the digits still to come, so the groups line up from the right: "1234567" gives
        // "1 234 567".
        const qsizetype left = digits.size() - i - 1;
        if (left > 0 && left % 3 == 0)
            out += QLatin1Char(' ');
    }
    return out;
}

QString moneyOfText(const QString& text, const QString& currency)
{
    bool negative = false;
    QString hundredths;
    if (!roundedCentsOfText(text, negative, hundredths)) {
        negative = false;
        hundredths = QStringLiteral("0");
    }
    // At least three digits are needed for one before the comma: "5" becomes "005" and shows as
    // "0,05 €", while "123456" shows as "1 234,56 €".
    if (hundredths.size() < 3)
        hundredths = QString(3 - hundredths.size(), QLatin1Char('0')) + hundredths;
    const QString integer = groupedByThrees(hundredths.left(hundredths.size() - 2));
    const QString unit = currency == u"EUR" ? QStringLiteral("€") : currency;
    return (negative ? QStringLiteral("-") : QString()) + integer + QLatin1Char(',') + hundredths.right(2) + QLatin1Char(' ') + unit;
}

} // namespace

QString gestionMoney(const Json& amount, const QString& currency)
{
    return moneyOfText(amount.is_null() ? QStringLiteral("0") : json::textOf(amount), currency);
}

QString gestionMoney(qint64 cents, const QString& currency) { return moneyOfText(QString::number(cents), currency); }

QString gestionMoney(double cents, const QString& currency) { return gestionMoney(Json(cents), currency); }

QString gestionMoney(const QString& cents, const QString& currency) { return moneyOfText(cents, currency); }

// A text without a zone is taken as local time; one with "Z" or an offset is converted to it. A
// zone is accepted only after a time, and a date alone means local midnight.
std::optional<QDateTime> gestionParseDateTime(const QString& text)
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
    if (!date.isValid())
        return std::nullopt;
    int milliseconds = 0;
    // Padded, then cut to three digits, not rounded: "5" gives 500 ms and "123456" gives 123.
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        milliseconds = (fraction + QStringLiteral("00")).left(3).toInt();
    // Parts left out are captured as empty and read as 0. An hour such as 25 makes the time
    // invalid and the whole text is refused.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), milliseconds);
    if (!time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8).trimmed();
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (minutes > 59)
            return std::nullopt;
        // In seconds east of UTC: "+02:30" gives 9000 and "-02:30" gives -9000. "Z" has no sign
        // group and keeps 0.
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

QString gestionDate(const QString& text)
{
    const std::optional<QDateTime> local = gestionParseDateTime(text);
    if (!local || !local->isValid())
        return QStringLiteral("—");
    // The day is the local one: "2024-03-05T23:30:00Z" shows as 06/03/2024 where local time is an
    // hour ahead of UTC.
    const QDate day = local->date();
    return twoDigits(day.day()) + QLatin1Char('/') + twoDigits(day.month()) + QLatin1Char('/') + QString::number(day.year());
}

QString gestionDate(const Json& value) { return gestionDate(value.is_null() ? QString() : json::textOf(value)); }

// Month and day always get two digits, so 5 March 2024 gives 2024-03-05.
QString isoDay(const QDate& date)
{
    return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-') + twoDigits(date.day());
}
