/*
 * Writes received amounts and dates as display text, bringing each incoming type to whole cents or
 * a local date before a shared formatter writes it. Unreadable amounts end as 0, unreadable dates
 * as a dash.
 */
#include "core/utils/received_formats.h"

#include "core/utils/french_dates.h"
#include "core/utils/money.h"

#include <QRegularExpression>
#include <QTimeZone>

// Named apart: a batch of the kit compiles the dates' own helpers beside these.
namespace received {

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The unit of a currency code: "€" for exactly "EUR", else the code as given.
QString unitOf(const QString& currency) { return currency == u"EUR" ? QStringLiteral("€") : currency; }

} // namespace received

QString figures::amount(const Json& amount, const QString& currency)
{
    // No value here means the JSON did not read as an amount; it is shown as 0 rather than left
    // out.
    return figures::money(exact::wholeCentsOfJson(amount).value_or(0), received::unitOf(currency));
}

QString figures::amount(qint64 cents, const QString& currency) { return figures::money(cents, received::unitOf(currency)); }

// Goes through Json so that a fraction of a cent is rounded by the same code as a received number.
QString figures::amount(double cents, const QString& currency) { return figures::amount(Json(cents), currency); }

QString figures::amount(const QString& cents, const QString& currency)
{
    // Read as an exact decimal, not through a double; a text that does not read, or whose rounding
    // gives no value, counts as 0.
    const std::optional<exact::Decimal> value = exact::Decimal::read(cents);
    return figures::money(value ? value->rounded(0).value_or(0) : 0, received::unitOf(currency));
}

QString frenchDateOfIso(const QString& text)
{
    const std::optional<QDateTime> local = readIsoDateTime(text);
    if (!local || !local->isValid())
        return QStringLiteral("—");
    return frenchDate(local->date());
}

// A JSON null is read as an empty text, so both take the same path to the dash.
QString frenchDateOfIso(const Json& value) { return frenchDateOfIso(value.is_null() ? QString() : json::textOf(value)); }

QString isoDay(const QDate& date)
{
    return QString::number(date.year()) + QLatin1Char('-') + received::twoDigits(date.month()) + QLatin1Char('-') + received::twoDigits(date.day());
}
