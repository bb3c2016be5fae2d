#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QStringView>

#include <optional>

// Amounts on exact decimals. Money is qint64 cents; what is typed or
// received is read digit by digit into an exact decimal, and quantities,
// rates and VAT are applied to that exact value, rounded once, half away
// from zero. Never a double on the way: 4,515 € is stored below the half in
// binary, so llround(4.515 * 100) gives 451 where the amount is 452 cents.
// (Named exact: the order-taking texts already have a money().)
namespace exact {

// An exact decimal number, units × 10^-places. Read values have at most 18
// significant digits and 18 decimals; products keep every digit while they
// fit in 128 bits, and a product or sum beyond that is no number (isValid()
// false, rounded() none), like a double's infinity.
class Decimal {
public:
    Decimal() = default;
    // units × 10^-places: of(4515, 3) is 4.515, of(-3) is -3.
    static Decimal of(qint64 units, int places = 0);
    // Machine text, as servers write numbers: optional sign, digits with an
    // optional point, optional exponent, blanks around ignored ("12.5",
    // "-3", ".5", "1e3", "2.5E-1"). None otherwise.
    static std::optional<Decimal> read(QStringView text);
    // Text a user typed: as read(), and the decimal comma and blanks between
    // digits (spaces, no-break spaces) too ("4,515", "1 234,50", "-3", "12.5"),
    // but never an exponent: "1e3" and "2,5E1" are none.
    static std::optional<Decimal> readTyped(QStringView text);
    // A received value: a JSON number as its shortest decimal text (4.515
    // stays 4.515), a text as read() takes it; none for anything else.
    static std::optional<Decimal> fromJson(const Json& value);
    // A double as the decimal its shortest text shows (4.515, not the binary
    // 4.51499999…); none when not finite. For a value already held as a
    // double; read text with read() or readTyped().
    static std::optional<Decimal> ofDouble(double value);

    bool isValid() const { return _valid; }
    bool isZero() const { return _valid && _units == 0; }
    bool isNegative() const { return _valid && _units < 0; }
    // The places after the point once trailing zeros are dropped: 1 for "1,50".
    int decimals() const { return _places; }

    // The value × 10^places rounded half away from zero: rounded(2) of 4.515
    // is 452, rounded(0) of -2.5 is -3. None when not valid or beyond qint64.
    std::optional<qint64> rounded(int places = 0) const;
    // The value × 10^places when it has no more decimals than places: none
    // for 4.515 at 2 places.
    std::optional<qint64> exactly(int places) const;

    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    Decimal operator-() const;
    // -1, 0 or 1; an invalid value compares as 0 to anything.
    int compare(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return compare(other) == 0 && _valid == other._valid; }
    bool operator<(const Decimal& other) const { return compare(other) < 0; }
    bool operator>(const Decimal& other) const { return compare(other) > 0; }
    bool operator<=(const Decimal& other) const { return compare(other) <= 0; }
    bool operator>=(const Decimal& other) const { return compare(other) >= 0; }

    // The exact value as machine text, no exponent, no trailing zeros:
    // "4.515", "-3", "0.05"; "NaN" when not valid.
    QString text() const;
    // The nearest double, for a body that sends a JSON number: its shortest
    // text is text() again.
    double toDouble() const;

    // round(this / divisor × 10^places), half away from zero, on the exact
    // quotient; none for a divisor of 0 or beyond qint64.
    std::optional<qint64> dividedBy(const Decimal& divisor, int places = 0) const;

private:
    friend class FractionSum;
    void normalise();
    __int128 _units = 0;
    int _places = 0;
    bool _valid = true;
};

// ---- reading amounts into cents

// What a reading does with more than two decimals.
enum class Excess {
    round,  // "12,345" is 1235 cents, "1,005" is 101
    refuse, // "12,345" does not read: what is sent is what is shown
};

// Typed text to cents ("4,515" -> 452, "1 234,50" -> 123450, "-3" -> -300,
// "12.5" -> 1250), as Decimal::readTyped reads it. None when it is not a
// number, carries an exponent ("1e1") or is beyond qint64 cents.
std::optional<qint64> readCents(QStringView typed, Excess excess = Excess::round);
// Received euros (a JSON number or numeric text: 4.515 -> 452). None for
// anything else.
std::optional<qint64> centsOfJson(const Json& euros, Excess excess = Excess::round);
// Received cents that may carry a fraction (999.9 -> 1000, "450.5" -> 451).
std::optional<qint64> wholeCentsOfJson(const Json& cents);

// ---- computing on cents; each rounds once, half away from zero, on the
// exact product. Beyond any real amount (qint64 cents) they give 0.

// cents × quantity: 4191 × 1.5 -> 6287, 9 × 2.5 -> 23.
qint64 times(qint64 cents, const Decimal& quantity);
// The same for a quantity held as a double, read as its shortest decimal
// (1500 × 1.001 -> 1502, where the double product is 1501.4999…).
qint64 times(qint64 cents, double quantity);
// cents × thousandths / 1000: 1500 × 1001 -> 1502.
qint64 timesThousandths(qint64 cents, qint64 thousandths);
// cents × percent / 100: 2150 at 21 -> 452.
qint64 percentOf(qint64 cents, const Decimal& percent);
// cents × basisPoints / 10000: 811 at 500 -> 41.
qint64 basisPointsOf(qint64 cents, qint64 basisPoints);
// What is left after a discount: cents × (100 - percent) / 100, rounded once.
qint64 lessPercent(qint64 cents, const Decimal& percent);
// amount × part / whole (a share of an amount in proportion), 0 when whole is 0.
qint64 share(qint64 amount, qint64 part, qint64 whole);

// VAT: on an amount excluding it, rounded once (2150 at 21 % -> 452), the
// amount including it (HT + that VAT: 2602), and back from an amount
// including it (ttc × 100 / (100 + rate): 424 at 21 % -> 350).
inline qint64 vatOf(qint64 excl, const Decimal& ratePercent) { return percentOf(excl, ratePercent); }
qint64 withVat(qint64 excl, const Decimal& ratePercent);
qint64 withoutVat(qint64 incl, const Decimal& ratePercent);

// A sum of exact fractions amount × part / whole, rounded once: what a
// partial return gives back (line amount × quantity taken / quantity sold).
class FractionSum {
public:
    // Adds amount × part / whole; a whole of 0 makes the sum no number.
    void add(const Decimal& amount, const Decimal& part, const Decimal& whole);
    // The sum rounded to whole units, half away from zero; none when a term
    // had no value or the sum went beyond 128 bits.
    std::optional<qint64> rounded() const;

private:
    __int128 _numerator = 0;
    __int128 _denominator = 1;
    bool _valid = true;
};

// value × 10^places rounded half away from zero on the decimal a double
// shows: units(1.0005, 3) is 1001 thousandths; 0 when not finite or beyond.
qint64 units(double value, int places);

// A double quantity taken to places decimals on its decimal value, half away
// from zero (1.0005 -> 1.001, where std::round(1.0005 * 1000) / 1000 gives
// 1.0); a value that is not finite comes back as it is.
double roundedDouble(double value, int places);

// ---- writing cents

// The exact value as a French reads it, with the decimal comma and no
// trailing zero: 5.5 -> "5,5", 21 -> "21", -0.05 -> "-0,05"; "" when not valid.
QString frenchText(const Decimal& value);

// The euros as machine text, two decimals: 452 -> "4.52", -5 -> "-0.05".
QString decimalText(qint64 cents);
// The euros as the double a JSON body sends: its shortest text is the
// two-decimal amount (452 -> 4.52).
inline double euros(qint64 cents) { return double(cents) / 100.0; }

} // namespace exact
