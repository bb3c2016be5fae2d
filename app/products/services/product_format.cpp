/*
 * Turns loosely typed backend values into French display text. Plain numbers are read as a double
 * and then rounded and grouped as a string of digits, whereas money goes through exact cents.
 * Dates pass through one pattern into a local QDateTime, and weekday lists and categories are
 * cleaned of duplicates before they are named. The functions share no changing state, only
 * constant tables and patterns built on first use; those that depend on today ask Clock::now().
 */
#include "products/services/product_format.h"

#include "core/utils/clock.h"
#include "core/utils/figures.h"
#include "core/utils/html_document.h"
#include "core/utils/money.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// The narrow no-break space: a grouped number is not split at the end of a line.
constexpr QChar kProductGroupSeparator(0x202F);

// Adds one unit in the last place of a string of decimal digits.
QString productIncrementDigits(QString digits)
{
    // The carry runs from the right: "1299" becomes "1300", while "999" leaves the loop as "000"
    // and gets its leading 1 below.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return QLatin1Char('1') + digits;
}

QString productGroupDigits(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes before a digit when the digits left, itself included, are a multiple of
        // three: in "1234567", before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += kProductGroupSeparator;
        out += digits[i];
    }
    return out;
}

// A number read from the value's text; none when it does not read.
std::optional<double> productNumberOf(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const double number = json::textOf(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// productParseMoment reads the groups by number: 1 to 3 the date, 4 to 6 the time, 7 the fraction,
// 8 the whole zone, 9 its sign, 10 and 11 its hours and minutes. A new capturing group would shift
// them.
const QRegularExpression& productMomentPattern()
{
    // Dates with optional time, fraction and zone, as ISO 8601 writes them.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    return pattern;
}

} // namespace

QString productDecimal(double value, int minDecimals, int maxDecimals, bool grouped)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    const bool negative = std::signbit(value);
    if (std::isinf(value))
        return negative ? QStringLiteral("-∞") : QStringLiteral("∞");
    // The shortest decimal form that reads back as the same number, as the
    // number's own text would give it: d.ddde±x.
    const QString scientific = QString::number(std::abs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    // For 1234.5 the text is "1.2345e+03": digits "12345" and point 4 give "1234" and "5". For
    // 0.05 it is "5e-02": point is -1, so one zero goes before the 5 and the fraction is "05".
    const int point = scientific.mid(e + 1).toInt() + 1; // digits before the decimal point
    QString whole;
    QString fraction;
    if (point <= 0) {
        whole = QStringLiteral("0");
        fraction = QString(-point, QLatin1Char('0')) + digits;
    } else if (point >= digits.size()) {
        whole = digits + QString(point - digits.size(), QLatin1Char('0'));
    } else {
        whole = digits.left(point);
        fraction = digits.mid(point);
    }
    if (fraction.size() > maxDecimals) {
        const QString rest = fraction.mid(maxDecimals);
        fraction.truncate(maxDecimals);
        bool up = rest[0] > u'5';
        // An exact half goes to the even neighbour: with two decimals 0.125 gives 0,12 and 0.135
        // gives 0,14. When no decimals are kept, the last whole digit decides, so 2.5 gives 2 and
        // 3.5 gives 4.
        if (rest[0] == u'5') {
            const bool beyondHalf = std::any_of(rest.begin() + 1, rest.end(), [](QChar c) { return c != u'0'; });
            const QChar last = fraction.isEmpty() ? whole.back() : fraction.back();
            up = beyondHalf || (last.digitValue() % 2 == 1);
        }
        if (up) {
            // Both parts are raised as one number so that a carry can cross the comma. The
            // fraction keeps its length and a new digit falls to the whole part: 9.996 at two
            // decimals goes from "999" to "1000", hence "10" and "00".
            const QString rounded = productIncrementDigits(whole + fraction);
            whole = rounded.left(rounded.size() - fraction.size());
            fraction = rounded.right(fraction.size());
        }
    }
    // Zeros are dropped only down to minDecimals, and the next loop pads what is shorter: 3 with
    // minDecimals 2 becomes "3,00".
    while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    while (fraction.size() < minDecimals)
        fraction += QLatin1Char('0');
    QString text = negative ? QStringLiteral("-") : QString();
    text += grouped ? productGroupDigits(whole) : whole;
    if (!fraction.isEmpty())
        text += QLatin1Char(',') + fraction;
    return text;
}

QString productMoney(const Json& amount, const QString& currency)
{
    if (amount.is_null())
        return QStringLiteral("—");
    // Money rounds half away from zero on the amount's decimal digits
    // (0,125 € is 0,13 €); the pattern then has nothing left to round.
    return productCents(exact::centsOfJson(amount).value_or(0), currency);
}

QString productCents(qint64 cents, const QString& currency)
{
    return figures::money(cents, currency == u"EUR" ? QStringLiteral("€") : currency);
}

QString productNumber(const Json& value)
{
    if (value.is_null())
        return QStringLiteral("—");
    // Only a null gives the dash; a text that does not read as a number is shown as 0.
    return productDecimal(productNumberOf(value).value_or(0), 0, 2);
}

QString productQuantity(const Json& value)
{
    const std::optional<double> number = productNumberOf(value);
    if (!number || *number <= 0)
        return {};
    if (*number == std::round(*number))
        return productDecimal(*number, 0, 0, false);
    return productDecimal(*number, 0, 3);
}

QDateTime productParseMoment(const QString& text)
{
    const QRegularExpressionMatch match = productMomentPattern().match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // A group that matched nothing is empty and toInt turns it into 0, so a date alone reads as
    // midnight.
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // The fraction is cut or padded on the right to three digits: ".5" is 500 ms and ".123456" is
    // 123 ms.
    const int millisecond = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(hour, minute, second, millisecond);
    // The pattern only counts digits; this refuses 30 February or hour 25.
    if (!date.isValid() || !time.isValid())
        return {};
    const QString zone = match.captured(8);
    // Without a zone the text is taken as local time already.
    if (zone.isEmpty())
        return QDateTime(date, time);
    int offset = 0;
    if (!match.captured(9).isEmpty()) {
        offset = match.captured(10).toInt() * 3600 + match.captured(11).toInt() * 60;
        if (match.captured(9) == u"-")
            offset = -offset;
    }
    // Subtracting the offset leads to UTC: 10:00+02:00 is 08:00 UTC, then converted to local time.
    // "Z" has no sign group and keeps the offset 0.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset).toLocalTime();
}

QString productDate(const Json& value)
{
    // A null becomes an empty text, which the pattern does not match, so it ends as the dash too.
    const QDateTime moment = productParseMoment(value.is_null() ? QString() : json::textOf(value));
    if (!moment.isValid())
        return QStringLiteral("—");
    return moment.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
}

std::optional<QString> productBestBefore(std::optional<qint64> days)
{
    if (!days || *days < 0)
        return std::nullopt;
    const QDate date = Clock::now().date().addDays(*days);
    // Passing through ISO text leaves the display format to productDate alone. With 0 days the
    // result is today.
    return productDate(Json(json::str(date.toString(Qt::ISODate))));
}

QString productText(const std::optional<QString>& html)
{
    static const QRegularExpression breaks(QStringLiteral(R"(<br\s*/?>|</p>|</li>)"), QRegularExpression::CaseInsensitiveOption);
    QString text = html.value_or(QString());
    // The newlines go in before parsing because textContent keeps text only: "a<br>b" would
    // otherwise come out as "ab".
    text.replace(breaks, QStringLiteral("\n"));
    const HtmlDocument fragment(text, HtmlDocument::Mode::fragment);
    return html::textContent(fragment.root()).trimmed();
}

QList<int> productWeekdays(const Json& value)
{
    QList<int> days;
    if (value.is_array()) {
        for (const Json& entry : value) {
            bool ok = false;
            const int day = json::textOf(entry).toInt(&ok);
            // Unreadable, repeated and out-of-range entries are skipped: [7, "2", 2, 9] gives 2
            // and 7.
            if (ok && day >= 1 && day <= 7 && !days.contains(day))
                days.append(day);
        }
    }
    if (days.isEmpty())
        return {1, 2, 3, 4, 5, 6, 7};
    std::sort(days.begin(), days.end());
    return days;
}

QString productWeekdaysLabel(const Json& value)
{
    const QList<int> days = productWeekdays(value);
    // The list is distinct and within 1 to 7, so seven entries mean the whole week, and day - 1
    // below is a valid index.
    if (days.size() == 7)
        return QStringLiteral("Tous les jours");
    QStringList names;
    for (int day : days)
        names << productWeekdayNames()[day - 1];
    return names.join(QStringLiteral(", "));
}

bool productAvailableOn(std::optional<QDate> firstDay, const QString& mode, std::optional<QDate> lastDay,
                        const QSet<int>& weekdays)
{
    const QDate today = Clock::now().date();
    // With another mode the two days are ignored, even when the last one has passed.
    if (mode == u"period") {
        if (firstDay && today < *firstDay)
            return false;
        if (lastDay && today > *lastDay)
            return false;
    }
    // QDate numbers the weekdays from 1 for Monday to 7 for Sunday, as the set does.
    return weekdays.isEmpty() || weekdays.contains(today.dayOfWeek());
}

QStringList productCategoryPaths(const QList<Json>& categories, const std::optional<QString>& fallback)
{
    QStringList order;
    QHash<QString, Json> byId;
    for (const Json& category : categories) {
        const Json& id = json::at(category, "id");
        if (id.is_null())
            continue;
        const QString key = json::textOf(id);
        // The hash keeps no order, so this list does. A repeated id keeps its first place but
        // takes the later entry's data.
        if (!byId.contains(key))
            order.append(key);
        byId.insert(key, category);
    }
    QSet<QString> parents;
    for (const QString& key : order)
        if (const Json& parent = json::at(byId[key], "parent_id"); !parent.is_null())
            parents.insert(json::textOf(parent));

    QStringList paths;
    for (const QString& key : order) {
        // A category that another one names as its parent is no leaf; its name already appears in
        // the path of that child.
        if (parents.contains(key))
            continue;
        QStringList names;
        // Each key of order is in byId, so [] inserts nothing and the pointers into the hash stay
        // valid during the climb.
        const Json* current = &byId[key];
        // The step limit ends a climb that enters a loop of parents. A parent missing from the
        // list ends it too, and a blank name is left out of the path.
        for (int step = 0; current && step < 20; ++step) {
            const Json& name = json::at(*current, "name");
            const QString text = name.is_null() ? QString() : json::textOf(name).trimmed();
            if (!text.isEmpty())
                names.prepend(text);
            const Json& parent = json::at(*current, "parent_id");
            const auto found = parent.is_null() ? byId.end() : byId.find(json::textOf(parent));
            current = found == byId.end() ? nullptr : &found.value();
        }
        const QString path = names.join(QStringLiteral(" › "));
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    // The fallback also serves when the categories yield no path, as when all their names are
    // blank.
    if (paths.isEmpty() && fallback && !fallback->trimmed().isEmpty())
        paths.append(fallback->trimmed());
    return paths;
}

const QStringList& productWeekdayNames()
{
    static const QStringList names{QStringLiteral("Lundi"), QStringLiteral("Mardi"), QStringLiteral("Mercredi"),
                                   QStringLiteral("Jeudi"), QStringLiteral("Vendredi"), QStringLiteral("Samedi"),
                                   QStringLiteral("Dimanche")};
    return names;
}

// Same order as productWeekdayNames, so one index serves both lists.
const QStringList& productWeekdayShortNames()
{
    static const QStringList names{QStringLiteral("Lu"), QStringLiteral("Ma"), QStringLiteral("Me"), QStringLiteral("Je"),
                                   QStringLiteral("Ve"), QStringLiteral("Sa"), QStringLiteral("Di")};
    return names;
}
