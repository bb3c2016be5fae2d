/*
 * Turns a receipt's amounts, dates, rates and quantities into French text, and builds the totals
 * rows that come before the total including VAT. The functions keep no state: ticketTotals fills
 * its cells through ticketMoney and ticketRate. Rates and quantities share one helper that strips
 * trailing zeros, while amounts keep their two decimals.
 */
#include "caisse/services/printing/ticket_format.h"

#include "core/utils/checked_sums.h"
#include "core/utils/money.h"

namespace {

// "12.50" -> "12,5", "21.00" -> "21": trailing zeros, then a bare point, dropped.
QString shortenedDecimal(QString text)
{
    // The point is checked first because zeros in a whole number count: "100" must not shrink to
    // "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text.replace(u'.', u',');
}

} // namespace

QString ticketMoney(qint64 cents) { return exact::decimalText(cents).replace(u'.', u','); }

QString ticketDate(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return two(day.day()) + u'/' + two(day.month()) + u'/' + QString::number(day.year()) + QStringLiteral(" à ")
         + two(time.hour()) + u':' + two(time.minute());
}

QString ticketRate(double rate) { return shortenedDecimal(QString::number(rate, 'f', 2)); }

// Three decimals hold a thousandth exactly: 1250 becomes "1.250", then "1,25".
QString ticketQuantity(qint64 quantityMillis) { return shortenedDecimal(QString::number(double(quantityMillis) / 1000.0, 'f', 3)); }

QList<QPair<QString, QString>> ticketTotals(const Ticket& ticket)
{
    QList<QPair<QString, QString>> rows;
    const qint64 discount = ticket.discountMinor;
    // Promotions are shown as a part of the discount, so they are capped at it. With a discount of
    // 300 and promotions of 500, the rows show 3,00 of promotions and no other discount.
    const qint64 promotions = qMin(ticket.promoMinor, discount);
    // A ticket is read with figures that fit; one built otherwise shows "?"
    // rather than a wrapped amount.
    const std::optional<qint64> otherDiscount = checked::difference(discount, promotions);
    const std::optional<qint64> net = checked::difference(ticket.subtotalMinor, discount);
    if (discount > 0) {
        rows.append({QStringLiteral("Sous-total HT"), ticketMoney(ticket.subtotalMinor)});
        if (promotions > 0)
            rows.append({QStringLiteral("Promotions HT"), u'-' + ticketMoney(promotions)});
        if (!otherDiscount || *otherDiscount > 0)
            rows.append({QStringLiteral("Remise HT"), otherDiscount ? u'-' + ticketMoney(*otherDiscount) : QStringLiteral("?")});
    }
    // The net is the subtotal less the whole discount: 10000 less 1500 prints "85,00".
    rows.append({QStringLiteral("Total HT"), net ? ticketMoney(*net) : QStringLiteral("?")});
    rows.append({QStringLiteral("TVA"), ticketMoney(ticket.taxMinor)});
    for (const TicketVatLine& line : ticket.vatBreakdown)
        rows.append({QStringLiteral("dont TVA ") + ticketRate(line.rate) + u'%', ticketMoney(line.taxMinor)});
    return rows;
}
