#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// Strict readers of the terminal API's records: a member that is present
// and not null must have the expected kind, else the whole record fails
// with a FormatException naming the key. Absent and null read alike.
namespace caisse_json {

[[noreturn]] void wrongKind(const char* key);

// The member under key, or null when absent or null. object must be an object.
const Json* member(const Json& object, const char* key);

// The value itself must be an object (a record, a list element).
const Json& requireObject(const Json& value, const char* what);

QString requiredText(const Json& object, const char* key);
std::optional<QString> optionalText(const Json& object, const char* key);

// A JSON integer: 12.0 is refused (the kind counts, not the value).
qint64 requiredInteger(const Json& object, const char* key);
std::optional<qint64> optionalInteger(const Json& object, const char* key);

// Any JSON number, its fraction dropped towards zero.
std::optional<qint64> optionalTruncated(const Json& object, const char* key);

// Any JSON number, as a real number.
std::optional<double> optionalNumber(const Json& object, const char* key);

// A JSON boolean.
std::optional<bool> optionalBool(const Json& object, const char* key);

// The list or object under key; an empty one when absent or null.
Json optionalList(const Json& object, const char* key);
Json optionalObject(const Json& object, const char* key);

// The records of the list under key: each element must be an object, read by T::fromJson.
template <typename T>
QList<T> recordsAt(const Json& object, const char* key)
{
    QList<T> records;
    for (const Json& element : optionalList(object, key))
        records.append(T::fromJson(requireObject(element, key)));
    return records;
}

// The text form of a list element: a text as it is, anything else printed.
QString elementText(const Json& value);

} // namespace caisse_json
