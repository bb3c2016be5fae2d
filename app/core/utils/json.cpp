/*
 * Turns bytes into Json and back, and reads loosely typed values out of Json without throwing when
 * a field is missing or has another type. Callers get a value from parse, which throws, or
 * tryParse, which doesn't, then look fields up by key. The keyed readers go through at, which
 * answers a shared null for anything absent, and hand the result to a converter such as textOf or
 * boolOf. A failed conversion comes back as an empty optional, or as the caller's fallback.
 */
#include "core/utils/json.h"

#include "core/utils/exceptions.h"

#include <cmath>
#include <limits>

namespace json {

Json parse(const QByteArray& bytes)
{
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception& error) {
        // Not only syntax: a number beyond a double ("1e400") is an out_of_range.
        throw FormatException(QString::fromUtf8(error.what()));
    }
}

// Same grammar as parse, but the last argument turns exceptions off: bad input, empty bytes
// included, yields a discarded value, which becomes nullopt here. A valid "null" still comes back
// as a Json.
std::optional<Json> tryParse(const QByteArray& bytes)
{
    Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Compact, on one line. The replace handler writes U+FFFD for invalid UTF-8 in a string, where the
// default handler would throw.
QByteArray dump(const Json& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// The fewest digits that read back as the same double. A magnitude from
// 1e-6 up to below 1e21 is written out in full, a whole number with ".0"
// ("12.0", "0.000001", "100000000000000000000.0"); any other as one digit,
// the rest after a point and a signed exponent ("1e+21", "1.5e-7"). Zero is
// "0.0" or "-0.0"; the non-numbers "NaN", "Infinity" and "-Infinity".
QString doubleText(double value)
{
    // NaN and the infinities must leave first: dump() writes them as "null", which the digit
    // handling below can't read.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    std::string shortest = Json(value).dump();
    QString sign;
    if (!shortest.empty() && shortest.front() == '-') {
        sign = QStringLiteral("-");
        shortest.erase(0, 1);
    }
    int exponent = 0;
    const auto e = shortest.find_first_of("eE");
    std::string mantissa = shortest.substr(0, e);
    if (e != std::string::npos)
        exponent = std::stoi(shortest.substr(e + 1));
    const auto dot = mantissa.find('.');
    std::string intPart = dot == std::string::npos ? mantissa : mantissa.substr(0, dot);
    std::string fracPart = dot == std::string::npos ? std::string() : mantissa.substr(dot + 1);
    std::string digits = intPart + fracPart;
    // point is where the decimal point falls, counted from the start of digits. For 1.5e-7 digits
    // is "15" and point is 1 - 7 = -6.
    int point = int(intPart.size()) + exponent;
    // Each leading zero removed shifts the point left by one: 0.05 gives "005" with point 1, then
    // "5" with point -1. Trailing zeros can go without touching point.
    while (digits.size() > 1 && digits.front() == '0') {
        digits.erase(0, 1);
        --point;
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0")
        return sign + QStringLiteral("0.0");
    const int k = int(digits.size());
    QString out;
    // The digits end at or before the point, so zeros fill the gap: 1e20 has point 21 and gets 20
    // of them.
    if (point >= k && point <= 21) {
        out = QString::fromStdString(digits) + QString(point - k, QLatin1Char('0')) + QStringLiteral(".0");
    } else if (point > 0 && point <= 21) {
        out = QString::fromStdString(digits.substr(0, point)) + QLatin1Char('.') + QString::fromStdString(digits.substr(point));
    } else if (point > -6 && point <= 0) {
        // 0.000001 has point -5 and gets five zeros after "0."; at -6 the exponent form takes
        // over.
        out = QStringLiteral("0.") + QString(-point, QLatin1Char('0')) + QString::fromStdString(digits);
    } else {
        const int exp = point - 1;
        out = QString::fromStdString(digits.substr(0, 1));
        if (k > 1)
            out += QLatin1Char('.') + QString::fromStdString(digits.substr(1));
        out += QStringLiteral("e") + (exp >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::abs(exp));
    }
    return sign + out;
}

// One static null, so that at can return a reference even when there is nothing to refer to.
const Json& nullJson()
{
    static const Json value;
    return value;
}

} // namespace

QString textOf(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return qstr(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    // Read apart from signed integers, since a value above the qint64 maximum would otherwise
    // print as negative.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return doubleText(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QString();
    default:
        return qstr(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// The reference points into object, so it must not outlive it. find is used because operator[] on
// a const Json requires the key to exist.
const Json& at(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

// A missing key, an explicit null and an object that isn't one all give nullopt. An empty string
// is a value, so text returns it rather than the fallback.
std::optional<QString> optText(const Json& object, const char* key)
{
    const Json& value = at(object, key);
    if (value.is_null())
        return std::nullopt;
    return textOf(value);
}

QString text(const Json& object, const char* key, const QString& fallback)
{
    return optText(object, key).value_or(fallback);
}

std::optional<qint64> intOf(const Json& value)
{
    // Unsigned first: is_number_integer() holds for unsigned numbers too, and
    // one beyond qint64 would wrap to a negative.
    if (value.is_number_unsigned()) {
        const quint64 number = value.get<quint64>();
        return number <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(number)) : std::nullopt;
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 9.2e18 lies just under 2^63, about 9.223e18, so the cast below can't overflow. Fractions
        // are cut towards zero: -3.9 gives -3.
        if (!std::isfinite(number) || std::abs(number) > 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    // The whole trimmed string must be a base 10 integer: " 42 " gives 42, while "12.5" gives
    // nullopt although the number 12.5 gives 12.
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = qstr(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

std::optional<double> doubleOf(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        QString text = qstr(value.get_ref<const std::string&>()).trimmed();
        // A comma counts as a decimal point, so "1,5" reads as 1.5. It is no thousands separator:
        // "1,234" gives 1.234, and "1,234.5" fails with two points.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        const double parsed = text.toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// Any non-zero number is true, but a string must be one of the listed words, in any case: the
// number 2 gives true, the string "2" nullopt.
std::optional<bool> boolOf(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = qstr(value.get_ref<const std::string&>()).trimmed().toLower();
        if (text == u"true" || text == u"1" || text == u"yes" || text == u"oui")
            return true;
        if (text == u"false" || text == u"0" || text == u"no" || text == u"non")
            return false;
    }
    return std::nullopt;
}

bool flag(const Json& object, const char* key, bool fallback) { return boolOf(at(object, key)).value_or(fallback); }

// Returns a copy, so changing it leaves object as it was. A missing or wrongly typed field becomes
// an empty object, which lets lookups be chained without checks; listAt does the same with an
// empty array.
Json objectAt(const Json& object, const char* key)
{
    const Json& value = at(object, key);
    return value.is_object() ? value : Json::object();
}

Json listAt(const Json& object, const char* key)
{
    const Json& value = at(object, key);
    return value.is_array() ? value : Json::array();
}

// Elements that aren't objects are skipped, so positions in the result may differ from those in
// list. The array test matters because looping over a Json object would visit its member values.
QList<Json> objects(const Json& list)
{
    QList<Json> found;
    if (list.is_array())
        for (const Json& element : list)
            if (element.is_object())
                found.append(element);
    return found;
}

} // namespace json
