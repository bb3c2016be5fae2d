/*
 * Writes numbers in French form by way of integers: a double is read as an exact decimal, rounded
 * to a count of 10^-places units, then written with its separators. number and fixed differ in
 * whether trailing zeros are dropped; whole and money enter at the integer step. A figure whose
 * units do not fit 64 bits shows its whole part alone.
 */
#include "core/utils/figures.h"

#include <algorithm>
#include <cmath>

namespace figures {

namespace {

const QString kNoNumber = QStringLiteral("—");

QString grouped(quint64 whole)
{
    const QString digits = QString::number(whole);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before a digit when the digits left, this one included, are a multiple
        // of three: in 1234567, before i = 1 (6 left) and i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += kThousands;
        out += digits.at(i);
    }
    return out;
}

// units × 10^-places written out, the sign only when the figure is not zero.
QString written(qint64 units, int places, bool dropZeros)
{
    const bool negative = units < 0;
    // Negated as unsigned: the lowest qint64 has no positive counterpart, so -units would
    // overflow.
    const quint64 size = negative ? 0 - quint64(units) : quint64(units);
    quint64 scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    // Padded on the left: 1205 units at 2 places leave 5, which must read "05" to give "12,05".
    QString fraction = places > 0 ? QString::number(size % scale).rightJustified(places, u'0') : QString();
    if (dropZeros) {
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
    }
    QString out = negative && size != 0 ? QStringLiteral("-") : QString();
    out += grouped(size / scale);
    if (!fraction.isEmpty())
        out += u',' + fraction;
    return out;
}

// Machine text's whole part ("-123456.7" is "-123 456"), for figures too
// large for 64 bits.
QString wholePart(QString text)
{
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    // The decimals are cut here, not rounded.
    text = text.section(u'.', 0, 0);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && (text.size() - i) % 3 == 0)
            out += kThousands;
        out += text.at(i);
    }
    return (negative ? QStringLiteral("-") : QString()) + out;
}

QString shown(const exact::Decimal& value, int places, bool dropZeros)
{
    // At 18 places the scale in written is 10^18, which still fits 64 bits; a negative count is
    // taken as 0.
    places = std::clamp(places, 0, 18);
    if (!value.isValid())
        return kNoNumber;
    if (const std::optional<qint64> units = value.rounded(places))
        return written(*units, places, dropZeros);
    // Beyond 64 bits of units: the whole part alone, still grouped.
    return wholePart(value.text());
}

QString shown(double value, int places, bool dropZeros)
{
    if (!std::isfinite(value))
        return kNoNumber;
    // Past 10^18 a double holds no fraction worth showing, and its decimal
    // no longer fits the exact reader: its whole part, grouped.
    if (std::fabs(value) >= 1e18)
        return wholePart(QString::number(value, 'f', 0));
    const std::optional<exact::Decimal> exactValue = exact::Decimal::ofDouble(value);
    return exactValue ? shown(*exactValue, places, dropZeros) : kNoNumber;
}

} // namespace

QString number(double value, int maxDecimals) { return shown(value, maxDecimals, true); }
QString number(const exact::Decimal& value, int maxDecimals) { return shown(value, maxDecimals, true); }
QString fixed(double value, int decimals) { return shown(value, decimals, false); }
QString fixed(const exact::Decimal& value, int decimals) { return shown(value, decimals, false); }
QString whole(qint64 value) { return written(value, 0, false); }
QString percent(double value, int maxDecimals) { return withUnit(number(value, maxDecimals), QStringLiteral("%")); }
QString percent(const exact::Decimal& value, int maxDecimals) { return withUnit(number(value, maxDecimals), QStringLiteral("%")); }
// Cents are units at 2 places already, so no double is involved: 5 cents is "0,05" before its
// unit.
QString money(qint64 cents, const QString& unit) { return withUnit(written(cents, 2, false), unit); }
QString withUnit(const QString& figure, const QString& unit) { return figure + kBeforeUnit + unit; }

} // namespace figures
