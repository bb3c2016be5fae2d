/*
 * Typed readers for members of a JSON object, shared by the configuration decoders. They look a
 * key up through member, which treats an absent member and a null one alike, and report a value of
 * the wrong kind through wrongKind. The optional readers leave the default to the caller, while
 * the required ones refuse absence as well.
 */
#include "caisse/services/json_fields.h"

#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"

#include <cmath>
#include <limits>

namespace caisse_json {

// Must always throw: callers go on to dereference or convert the value right after it, with no
// return of their own.
void wrongKind(const char* key)
{
    throw FormatException(QStringLiteral("Valeur inattendue pour « %1 ».").arg(QString::fromUtf8(key)));
}

// The pointer leads into object itself, so it holds only while object lives unchanged. When object
// is not an object, the error names the key looked for.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        wrongKind(key);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Returns the reference it was given, so the result must not outlive value.
const Json& requireObject(const Json& value, const char* what)
{
    if (!value.is_object())
        wrongKind(what);
    return value;
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key);
    return json::qstr(value->get<std::string>());
}

// An empty string counts as present; only an absent or null member is refused.
QString requiredText(const Json& object, const char* key)
{
    std::optional<QString> text = optionalText(object, key);
    if (!text)
        wrongKind(key);
    return *text;
}

std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // The library keeps non-negative parsed integers as unsigned. 9223372036854775808 is one above
    // the qint64 maximum and would turn negative in the cast, so it is refused first.
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw > std::uint64_t(std::numeric_limits<qint64>::max()))
            wrongKind(key);
        return qint64(raw);
    }
    // A float is refused here even when whole, such as 2.0; optionalTruncated is the reader that
    // takes floats.
    if (!value->is_number_integer())
        wrongKind(key);
    return value->get<qint64>();
}

qint64 requiredInteger(const Json& object, const char* key)
{
    const std::optional<qint64> number = optionalInteger(object, key);
    if (!number)
        wrongKind(key);
    return *number;
}

// Integers are accepted too: 10 reads as 10.0.
std::optional<double> optionalNumber(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongKind(key);
    return value->get<double>();
}

std::optional<qint64> optionalTruncated(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // Also true for unsigned values, so optionalInteger applies its upper bound to them.
    if (value->is_number_integer())
        return optionalInteger(object, key);
    if (!value->is_number_float())
        wrongKind(key);
    // 1e20 or NaN is no whole number of anything.
    const std::optional<qint64> truncated = checked::truncated(value->get<double>());
    if (!truncated)
        wrongKind(key);
    return *truncated;
}

// Only true and false pass; 0, 1 or "true" throws.
std::optional<bool> optionalBool(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongKind(key);
    return value->get<bool>();
}

// Returns a copy, free of object's lifetime. The kinds of the elements are left to the caller.
Json optionalList(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return Json::array();
    if (!value->is_array())
        wrongKind(key);
    return *value;
}

// The empty object for an absent member lets callers read on inside it and get their defaults.
Json optionalObject(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return Json::object();
    if (!value->is_object())
        wrongKind(key);
    return *value;
}

// A string is returned as its bare text; other kinds are left to json::textOf.
QString elementText(const Json& value)
{
    if (value.is_string())
        return json::qstr(value.get<std::string>());
    return json::textOf(value);
}

} // namespace caisse_json
