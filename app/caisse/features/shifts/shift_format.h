#pragma once

#include <QString>

#include <optional>

struct Shift;

// Cents as text: "-" when negative, whole euros without grouping, ",", two
// digits of cents, " €" (1234567,89 € for 123456789).
QString formatMinor(qint64 cents);

// A typed euro amount in cents, whatever the locale: blanks removed, ","
// read as "."; none for no number, a negative one or one above 9999999999.
// ×100 in double precision, halves away from zero (0,285 gives 28).
std::optional<qint64> parseMinorAmount(const QString& text);

// The one-line state of a session that the sale screen shows.
QString shiftSummary(const Shift& shift);

// French label of a payment method code; an unknown code as it is.
QString paymentMethodLabel(const QString& method);

// "21 %", "5,5 %" (at most one decimal, a no-break space before "%"), or
// "Taux inconnu" without a rate.
QString vatRateText(std::optional<double> rate);
