#pragma once

#include "core/utils/money.h"

#include <QString>

// Figures as a French reader reads them: the decimal comma, thousands
// grouped by a narrow no-break space, a no-break space before a unit so
// that "18,50 €" never wraps, and rounding half away from zero on the
// decimal the value shows (4,515 is "4,52", where printf on the binary
// double gives "4,51"). Every number shown to a user goes through here.
namespace figures {

inline constexpr QChar kThousands = QChar(0x202F);
inline constexpr QChar kBeforeUnit = QChar(0x00A0);

// At most maxDecimals decimals, trailing zeros dropped: 1604.3 is
// "1 604,3", 12.0 is "12", -0.004 is "0". "—" for a value that is no number.
QString number(double value, int maxDecimals = 2);
QString number(const exact::Decimal& value, int maxDecimals = 2);
// Exactly decimals decimals: fixed(12.0, 1) is "12,0".
QString fixed(double value, int decimals);
QString fixed(const exact::Decimal& value, int decimals);
// A count: 1234 is "1 234".
QString whole(qint64 value);
// A value in percent: percent(7.9) is "7,9 %", percent(5.5) "5,5 %".
QString percent(double value, int maxDecimals = 1);
QString percent(const exact::Decimal& value, int maxDecimals = 2);
// Cents as an amount: 123450 is "1 234,50 €".
QString money(qint64 cents, const QString& unit = QStringLiteral("€"));
// A figure and its unit, kept together: withUnit("12,5", "h") is "12,5 h".
QString withUnit(const QString& figure, const QString& unit);

} // namespace figures
