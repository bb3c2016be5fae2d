#pragma once

#include <QString>

#include <optional>

struct Shift;

// Cents as the kit's formatter writes an amount: "1 234 567,89 €" for
// 123456789, thousands grouped by a narrow no-break space, a no-break space
// before "€" so the amount never wraps.
QString formatMinor(qint64 cents);

// The one-line state of a session that the sale screen shows.
QString shiftSummary(const Shift& shift);

// French label of a payment method code; an unknown code as it is.
QString paymentMethodLabel(const QString& method);

// "21 %", "5,5 %" (at most one decimal, a no-break space before "%"), or
// "Taux inconnu" without a rate.
QString vatRateText(std::optional<double> rate);
