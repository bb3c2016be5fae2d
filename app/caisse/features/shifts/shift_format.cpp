/*
 * Turns cents, rates, method codes and a session's state into the short French texts used by the
 * session screens and the report rows.
 */
#include "caisse/features/shifts/shift_format.h"

#include "caisse/services/printing/ticket_payment.h"

#include "caisse/features/shifts/shift.h"
#include "core/utils/figures.h"
#include "core/utils/money.h"

#include <cmath>

QString formatMinor(qint64 cents) { return figures::money(cents); }

QString shiftSummary(const Shift& shift)
{
    if (shift.isOpen())
        return QStringLiteral("Session ouverte · espèces théoriques ") + formatMinor(shift.expectedCashMinor);
    // A closed session that came without a variance counts as zero, so it reads "écart nul" like
    // an exact count.
    const qint64 variance = shift.varianceMinor.value_or(0);
    return QStringLiteral("Session clôturée · écart ") + (variance == 0 ? QStringLiteral("nul") : formatMinor(variance));
}

QString paymentMethodLabel(const QString& method) { return ticketPayment(method); }

QString vatRateText(std::optional<double> rate)
{
    if (!rate)
        return QStringLiteral("Taux inconnu");
    return figures::percent(*rate, 1);
}
