#include "core/utils/received_formats.h"

#include "core/utils/french_dates.h"
#include "core/utils/money.h"

#include <QRegularExpression>
#include <QTimeZone>

// Named apart: a batch of the kit compiles the dates' own helpers beside these.
namespace received {

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }


QString groupedByThrees(const QString& digits)
{
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        out += digits.at(i);
        const qsizetype left = digits.size() - i - 1;
        if (left > 0 && left % 3 == 0)
            out += QLatin1Char(' ');
    }
    return out;
}

// The amount in whole cents, the sign only on an amount that is not zero
// once rounded: never "-0,00 €".
QString moneyOfCents(qint64 cents, const QString& currency)
{
    const quint64 size = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    const QString unit = currency == u"EUR" ? QStringLiteral("€") : currency;
    return (cents < 0 ? QStringLiteral("-") : QString()) + groupedByThrees(QString::number(size / 100)) + QLatin1Char(',')
        + QStringLiteral("%1").arg(size % 100, 2, 10, QLatin1Char('0')) + figures::kBeforeUnit + unit;
}

} // namespace received

QString figures::amount(const Json& amount, const QString& currency)
{
    return received::moneyOfCents(exact::wholeCentsOfJson(amount).value_or(0), currency);
}

QString figures::amount(qint64 cents, const QString& currency) { return received::moneyOfCents(cents, currency); }

QString figures::amount(double cents, const QString& currency) { return figures::amount(Json(cents), currency); }

QString figures::amount(const QString& cents, const QString& currency)
{
    const std::optional<exact::Decimal> value = exact::Decimal::read(cents);
    return received::moneyOfCents(value ? value->rounded(0).value_or(0) : 0, currency);
}

QString frenchDateOfIso(const QString& text)
{
    const std::optional<QDateTime> local = readIsoDateTime(text);
    if (!local || !local->isValid())
        return QStringLiteral("—");
    return frenchDate(local->date());
}

QString frenchDateOfIso(const Json& value) { return frenchDateOfIso(value.is_null() ? QString() : json::textOf(value)); }

QString isoDay(const QDate& date)
{
    return QString::number(date.year()) + QLatin1Char('-') + received::twoDigits(date.month()) + QLatin1Char('-') + received::twoDigits(date.day());
}
