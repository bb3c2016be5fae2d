/*
 * Computes on decimals held as a 128-bit whole number and a count of places, so that amounts,
 * rates and quantities meet without binary rounding. Text is read digit by digit, a double or a
 * JSON number passes through its decimal text first, and every result is normalised to one form
 * without trailing zeros. Overflow marks a Decimal invalid, and later sums and products carry that
 * mark along until rounded() or dividedBy() gives none. The helpers on cents build an exact
 * expression, round it at the end and turn none into 0. FractionSum keeps a reduced fraction
 * instead, for sums whose terms have no finite decimal form.
 */
#include "core/utils/money.h"

#include <cmath>
#include <limits>

namespace exact {

namespace {

using Wide = __int128;

// Read values stay below these, so that the product of two fits in 128 bits.
constexpr int kMaxDigits = 18;
// 18 + 18, the places of a product of two read values; 10^36 still fits in a Wide, whose limit is
// about 1.7 × 10^38.
constexpr int kMaxPlaces = 36;

// Not checked for overflow: 10^38 is the largest power that fits. An exponent of 0 or less gives
// 1.
Wide powerOfTen(int exponent)
{
    Wide value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// On false, out holds a wrapped product that must not be used. Factors are taken by value, so out
// may be one of them.
bool multiplied(Wide a, Wide b, Wide& out) { return !__builtin_mul_overflow(a, b, &out); }

// value × 10^exponent, false on overflow.
bool scaledUp(Wide value, int exponent, Wide& out)
{
    out = value;
    for (int i = 0; i < exponent; ++i)
        if (!multiplied(out, 10, out))
            return false;
    return true;
}

Wide magnitude(Wide value) { return value < 0 ? -value : value; }

// numerator / denominator rounded half away from zero; denominator not 0.
Wide dividedRounded(Wide numerator, Wide denominator)
{
    // Division cuts towards zero, so rounding steps away from it: -5 / 2 gives -2 remainder -1,
    // then -3. The direction comes from the operands because the quotient may be 0 and carry no
    // sign, as in -1 / 2, which gives -1.
    Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    // 2|r| >= |d|, written so that 2|r| cannot overflow.
    if (magnitude(remainder) >= magnitude(denominator) - magnitude(remainder))
        quotient += (numerator < 0) == (denominator < 0) ? 1 : -1;
    return quotient;
}

// Checks the range before narrowing, so that a value beyond qint64 gives none instead of a wrapped
// number.
std::optional<qint64> fitted(Wide value)
{
    if (value > std::numeric_limits<qint64>::max() || value < std::numeric_limits<qint64>::min())
        return std::nullopt;
    return qint64(value);
}

qint64 orZero(const std::optional<qint64>& value) { return value.value_or(0); }

// Optional sign, digits with an optional point, optional exponent; the text
// already trimmed and, for typed text, cleaned.
std::optional<Decimal> readPlain(QStringView text)
{
    qsizetype at = 0;
    const qsizetype size = text.size();
    bool negative = false;
    if (at < size && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Leading zeros are left out so that they don't count towards the 18 digits: "0.050" collects
    // "50" with 3 fraction digits, then becomes "5" with 2.
    QString digits; // significant digits, integer and fraction together
    int fractionDigits = 0;
    bool anyDigit = false;
    bool point = false;
    for (; at < size; ++at) {
        const QChar c = text[at];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            if (digits.isEmpty() && c == u'0') {
                // A leading zero adds nothing, except as a place after the point.
                if (point)
                    ++fractionDigits;
                continue;
            }
            digits += c;
            if (point)
                ++fractionDigits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses an empty text, a lone sign and a lone point.
    if (!anyDigit)
        return std::nullopt;
    qint64 exponent = 0;
    if (at < size && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < size && (text[at] == u'+' || text[at] == u'-')) {
            negativeExponent = text[at] == u'-';
            ++at;
        }
        const qsizetype start = at;
        for (; at < size && text[at] >= u'0' && text[at] <= u'9'; ++at) {
            exponent = exponent * 10 + (text[at].unicode() - u'0');
            // Stops long before a run of exponent digits could overflow the qint64.
            if (exponent > 100000)
                return std::nullopt;
        }
        if (at == start)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    // Whatever the loops did not consume refuses the whole text, such as the second point of
    // "1.2.3".
    if (at != size)
        return std::nullopt;
    // Trailing zeros of the fraction say nothing about the value.
    while (fractionDigits > 0 && digits.endsWith(u'0')) {
        digits.chop(1);
        --fractionDigits;
    }
    // Zero in any spelling; "-0.00" loses its sign here. The next loop relies on at least one
    // digit being left.
    if (digits.isEmpty())
        return Decimal();
    // The exponent moves the point: "1.25e1" has 2 fraction digits and exponent 1, so 125 with 1
    // place, 12.5.
    qint64 places = qint64(fractionDigits) - exponent;
    // Whole numbers: their own trailing zeros go into the exponent.
    qsizetype zeros = 0;
    while (zeros < digits.size() - 1 && digits.at(digits.size() - 1 - zeros) == u'0')
        ++zeros;
    // "1200" becomes "12" with -2 places. Taking the zeros out before the size check lets
    // "1000e-3" read as plain 1.
    if (places < 0 || zeros > 0) {
        digits.chop(zeros);
        places -= zeros;
    }
    const qint64 integerDigits = qint64(digits.size()) - places;
    // The digit limit keeps toLongLong() in range; the integer limit does the same for the zeros
    // put back below. "1e17" passes with 18 integer digits, "1e18" would need 19 and gives none.
    if (digits.size() > kMaxDigits || places > kMaxDigits || integerDigits > kMaxDigits)
        return std::nullopt;
    qint64 units = digits.toLongLong();
    int shownPlaces = int(places);
    if (places < 0) {
        // 12e3: 12000, still under 18 digits.
        for (qint64 i = 0; i < -places; ++i)
            units *= 10;
        shownPlaces = 0;
    }
    return Decimal::of(negative ? -units : units, shownPlaces);
}

bool isBlank(QChar c) { return c.isSpace(); }

} // namespace

Decimal Decimal::of(qint64 units, int places)
{
    Decimal value;
    value._units = units;
    value._places = places < 0 ? 0 : places;
    // Negative places are whole powers of ten: of(12, -3) is stored as 12000 with 0 places.
    if (places < 0 && !scaledUp(units, -places, value._units))
        value._valid = false;
    value.normalise();
    return value;
}

// Gives each value a single form, 4500 with 3 places becoming 45 with 1; decimals() and exactly()
// depend on it. An invalid value is reset to 0 with no places.
void Decimal::normalise()
{
    if (!_valid) {
        _units = 0;
        _places = 0;
        return;
    }
    while (_places > 0 && _units % 10 == 0) {
        _units /= 10;
        --_places;
    }
    if (_units == 0)
        _places = 0;
    // Beyond the places a product can carry, round at the last one kept.
    if (_places > kMaxPlaces) {
        _units = dividedRounded(_units, powerOfTen(_places - kMaxPlaces));
        _places = kMaxPlaces;
        // Rounding up can leave new trailing zeros (a last 9 becoming 10), so they are dropped
        // again; the places are now at the limit, so this goes no deeper.
        normalise();
    }
}

std::optional<Decimal> Decimal::read(QStringView text) { return readPlain(text.trimmed()); }

// Blanks go wherever they stand and a comma becomes a point, so "1.234,50" turns into "1.234.50"
// and is refused for its two points.
std::optional<Decimal> Decimal::readTyped(QStringView text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (isBlank(c))
            continue;
        // Nobody types an exponent: "1e3" is a typo, not a thousand.
        if (c == u'e' || c == u'E')
            return std::nullopt;
        cleaned.append(c == u',' ? QChar(u'.') : c);
    }
    return readPlain(cleaned);
}

std::optional<Decimal> Decimal::fromJson(const Json& value)
{
    if (value.is_number_integer())
        return of(value.get<qint64>());
    if (value.is_number_unsigned()) {
        const quint64 unsignedValue = value.get<quint64>();
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max()))
            return read(json::textOf(value));
        return of(qint64(unsignedValue));
    }
    // A fractional number goes through its text, so that 4.515 is read as 4515 with 3 places. A
    // string must be machine text: "4,515" gives none.
    if (value.is_number_float() || value.is_string())
        return read(json::textOf(value));
    return std::nullopt;
}

std::optional<Decimal> Decimal::ofDouble(double value)
{
    // Checked first because JSON has no form for infinity or NaN.
    if (!std::isfinite(value))
        return std::nullopt;
    return fromJson(Json(value));
}

std::optional<qint64> Decimal::rounded(int places) const
{
    if (!_valid)
        return std::nullopt;
    // With enough places nothing is lost and the units are only scaled up. Otherwise one division
    // rounds: 4.515 at 2 places is 4515 / 10, 451 remainder 5, so 452.
    if (places >= _places) {
        Wide scaled = 0;
        if (!scaledUp(_units, places - _places, scaled))
            return std::nullopt;
        return fitted(scaled);
    }
    return fitted(dividedRounded(_units, powerOfTen(_places - places)));
}

std::optional<qint64> Decimal::exactly(int places) const
{
    // Trailing zeros are already gone, so 4.50 counts one place and passes at 1.
    if (!_valid || _places > places)
        return std::nullopt;
    return rounded(places);
}

Decimal Decimal::operator+(const Decimal& other) const
{
    Decimal sum;
    if (!_valid || !other._valid) {
        sum._valid = false;
        return sum;
    }
    // Both sides are brought to the larger number of places: 1.5 + 0.25 becomes 150 + 25, 175 with
    // 2 places.
    const int places = std::max(_places, other._places);
    Wide a = 0;
    Wide b = 0;
    if (!scaledUp(_units, places - _places, a) || !scaledUp(other._units, places - other._places, b)
        || __builtin_add_overflow(a, b, &sum._units)) {
        sum._valid = false;
    }
    sum._places = places;
    sum.normalise();
    return sum;
}

Decimal Decimal::operator-() const
{
    Decimal negated = *this;
    negated._units = -_units;
    return negated;
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + -other; }

Decimal Decimal::operator*(const Decimal& other) const
{
    Decimal product;
    if (!_valid || !other._valid || !multiplied(_units, other._units, product._units)) {
        product._valid = false;
    }
    // Places add up under multiplication: 4191 × 1.5 is 62865 with 1 place, 6286.5.
    product._places = _places + other._places;
    product.normalise();
    return product;
}

int Decimal::compare(const Decimal& other) const
{
    if (!_valid || !other._valid)
        return 0;
    const Decimal difference = *this - other;
    if (!difference._valid) // far apart: the signs tell
        return _units < other._units ? -1 : 1;
    return difference._units < 0 ? -1 : difference._units > 0 ? 1 : 0;
}

QString Decimal::text() const
{
    if (!_valid)
        return QStringLiteral("NaN");
    Wide rest = magnitude(_units);
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(rest % 10)));
        rest /= 10;
    } while (rest > 0);
    if (_places > 0) {
        // Pads so that a digit stands before the point: 5 with 2 places becomes "005", then
        // "0.05".
        if (digits.size() <= _places)
            digits.prepend(QString(_places - digits.size() + 1, u'0'));
        digits.insert(digits.size() - _places, u'.');
    }
    return _units < 0 ? QStringLiteral("-") + digits : digits;
}

double Decimal::toDouble() const
{
    if (!_valid)
        return std::numeric_limits<double>::quiet_NaN();
    // The C library reads decimal text correctly rounded.
    return text().toDouble();
}

std::optional<qint64> Decimal::dividedBy(const Decimal& divisor, int places) const
{
    if (!_valid || !divisor._valid || divisor._units == 0)
        return std::nullopt;
    // (a / 10^pa) / (b / 10^pb) × 10^p = a × 10^(pb + p - pa) / b.
    const int shift = divisor._places + places - _places;
    Wide numerator = _units;
    Wide denominator = divisor._units;
    // Only one side is scaled up, so both stay whole and nothing is rounded before the division:
    // 42400 / 105.5 is computed as 424000 / 1055, giving 402.
    if (shift >= 0 ? !scaledUp(_units, shift, numerator) : !scaledUp(divisor._units, -shift, denominator))
        return std::nullopt;
    return fitted(dividedRounded(numerator, denominator));
}

std::optional<qint64> readCents(QStringView typed, Excess excess)
{
    const std::optional<Decimal> value = Decimal::readTyped(typed);
    if (!value)
        return std::nullopt;
    // Refusing looks at the value, not the typing: "12,340" passes as 1234 cents, "12,345" gives
    // none.
    return excess == Excess::round ? value->rounded(2) : value->exactly(2);
}

std::optional<qint64> centsOfJson(const Json& euros, Excess excess)
{
    const std::optional<Decimal> value = Decimal::fromJson(euros);
    if (!value)
        return std::nullopt;
    return excess == Excess::round ? value->rounded(2) : value->exactly(2);
}

std::optional<qint64> wholeCentsOfJson(const Json& cents)
{
    const std::optional<Decimal> value = Decimal::fromJson(cents);
    return value ? value->rounded(0) : std::nullopt;
}

// The 0 given for an invalid or too large product looks the same as a true 0 to the caller.
qint64 times(qint64 cents, const Decimal& quantity) { return orZero((Decimal::of(cents) * quantity).rounded(0)); }

qint64 times(qint64 cents, double quantity)
{
    const std::optional<Decimal> decimal = Decimal::ofDouble(quantity);
    return decimal ? times(cents, *decimal) : 0;
}

qint64 timesThousandths(qint64 cents, qint64 thousandths) { return times(cents, Decimal::of(thousandths, 3)); }

// Multiplies by 0.01 instead of dividing, which stays exact: 2150 × 0.21 is 451.5, rounded once to
// 452.
qint64 percentOf(qint64 cents, const Decimal& percent) { return times(cents, percent * Decimal::of(1, 2)); }

qint64 basisPointsOf(qint64 cents, qint64 basisPoints) { return times(cents, Decimal::of(basisPoints, 4)); }

// Rounds what is left, not the discount, so it need not add up with percentOf(): 5 cents at 50
// gives 3 from both.
qint64 lessPercent(qint64 cents, const Decimal& percent)
{
    return times(cents, (Decimal::of(100) - percent) * Decimal::of(1, 2));
}

qint64 share(qint64 amount, qint64 part, qint64 whole)
{
    if (whole == 0)
        return 0;
    // Multiplies before dividing, in 128 bits, so only the final quotient is rounded. Shares need
    // not add up to the amount: three thirds of 100 give 33 each.
    return orZero((Decimal::of(amount) * Decimal::of(part)).dividedBy(Decimal::of(whole)));
}

qint64 withVat(qint64 excl, const Decimal& ratePercent)
{
    // Adds the VAT already rounded, so that the total matches the amount plus vatOf() to the cent.
    const std::optional<qint64> total = (Decimal::of(excl) + Decimal::of(vatOf(excl, ratePercent))).rounded(0);
    return orZero(total);
}

qint64 withoutVat(qint64 incl, const Decimal& ratePercent)
{
    // A rate of -100 makes the divisor 0, which gives 0.
    return orZero((Decimal::of(incl) * Decimal::of(100)).dividedBy(Decimal::of(100) + ratePercent));
}

namespace {

// Euclid's algorithm. With a 0 numerator it returns the denominator, so a zero fraction reduces to
// 0 / 1.
Wide greatestCommonDivisor(Wide a, Wide b)
{
    a = magnitude(a);
    b = magnitude(b);
    while (b != 0) {
        const Wide rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

} // namespace

// Keeps the running sum as a fraction, unrounded: 1000 × 1 / 3 added three times gives 1000, where
// rounded terms would give 999. Once invalid, the sum stays so.
void FractionSum::add(const Decimal& amount, const Decimal& part, const Decimal& whole)
{
    if (!_valid || !amount._valid || !part._valid || !whole._valid || whole._units == 0) {
        _valid = false;
        return;
    }
    const Wide a = amount._units, p = part._units, w = whole._units;
    const Wide da = powerOfTen(amount._places), dp = powerOfTen(part._places), dw = powerOfTen(whole._places);
    // (a / da) × (p / dp) / (w / dw) = (a × p × dw) / (da × dp × w), reduced.
    Wide numerator = 0, denominator = 0;
    if (!multiplied(a, p, numerator) || !multiplied(numerator, dw, numerator) || !multiplied(da, dp, denominator)
        || !multiplied(denominator, w, denominator)) {
        _valid = false;
        return;
    }
    // The sign is kept on the numerator, so the running denominator stays positive.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide common = greatestCommonDivisor(numerator, denominator);
    if (common > 1) {
        numerator /= common;
        denominator /= common;
    }
    // n1 / d1 + n2 / d2 over the least common denominator.
    common = greatestCommonDivisor(_denominator, denominator);
    // For 1/6 + 1/4 the common divisor is 2, left is 2 and right is 3: (1 × 2 + 1 × 3) / (6 × 2)
    // is 5/12.
    const Wide left = denominator / common;
    const Wide right = _denominator / common;
    Wide first = 0, second = 0, sumDenominator = 0;
    if (!multiplied(_numerator, left, first) || !multiplied(numerator, right, second)
        || __builtin_add_overflow(first, second, &_numerator) || !multiplied(_denominator, left, sumDenominator)) {
        // The numerator may already be overwritten here, so the sum cannot be taken up again.
        _valid = false;
        return;
    }
    _denominator = sumDenominator;
    // Reducing after each term keeps the numbers small and puts off overflow in long sums.
    common = greatestCommonDivisor(_numerator, _denominator);
    if (common > 1) {
        _numerator /= common;
        _denominator /= common;
    }
}

std::optional<qint64> FractionSum::rounded() const
{
    if (!_valid)
        return std::nullopt;
    // The denominator starts at 1 and stays positive, so an empty sum gives 0.
    return fitted(dividedRounded(_numerator, _denominator));
}

qint64 units(double value, int places)
{
    const std::optional<Decimal> decimal = Decimal::ofDouble(value);
    return decimal ? decimal->rounded(places).value_or(0) : 0;
}

double roundedDouble(double value, int places)
{
    const std::optional<Decimal> decimal = Decimal::ofDouble(value);
    const std::optional<qint64> units = decimal ? decimal->rounded(places) : std::nullopt;
    // A value too large to read as a Decimal, such as 1e30, also comes back unchanged.
    return units ? Decimal::of(*units, places).toDouble() : value;
}

QString decimalText(qint64 cents)
{
    // Negated as unsigned, since the smallest qint64 has no positive counterpart. The sign is
    // written apart because -5 / 100 is 0 and would lose it.
    const quint64 size = cents < 0 ? 0 - quint64(cents) : quint64(cents);
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(size / 100)
        .arg(size % 100, 2, 10, QLatin1Char('0'));
}

QString frenchText(const Decimal& value)
{
    // Checked first, as text() would give "NaN".
    if (!value.isValid())
        return {};
    return value.text().replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace exact
