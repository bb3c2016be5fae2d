#pragma once

// JSON as the backends send it: key order kept, 21 and 21.0 kept apart.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

using Json = nlohmann::ordered_json;

namespace json {

// UTF-8 crossings between nlohmann's std::string and QString.
inline QString qstr(const std::string& text) { return QString::fromStdString(text); }
inline std::string str(const QString& text) { return text.toStdString(); }

// Parses bytes; throws FormatException with the parser's message.
Json parse(const QByteArray& bytes);
std::optional<Json> tryParse(const QByteArray& bytes);
QByteArray dump(const Json& value);

// The text form of a value: "abc" -> abc, 42 -> 42, 21.0 -> 21.0,
// true -> true; lists and objects as compact JSON. Null (an absent value)
// is "": "null" is never a text a user should read.
QString textOf(const Json& value);

// The value under key of an object, or null when absent (or not an object).
const Json& at(const Json& object, const char* key);
inline bool has(const Json& object, const char* key) { return object.is_object() && object.contains(key); }

// The text form under key; none when absent or null.
std::optional<QString> optText(const Json& object, const char* key);
// The text form under key; fallback when absent or null.
QString text(const Json& object, const char* key, const QString& fallback = {});

// An integer from a value: a JSON number is cut towards zero, a text is
// parsed as a decimal integer (surrounding blanks allowed); anything else,
// or a text that does not parse, gives none.
std::optional<qint64> intOf(const Json& value);
inline std::optional<qint64> optInt(const Json& object, const char* key) { return intOf(at(object, key)); }

// A number from a value (JSON number, or a decimal text with "." or ",").
std::optional<double> doubleOf(const Json& value);

// Tolerant boolean: JSON true/false, numbers (0 is false), and the texts
// "true"/"false"/"1"/"0"/"yes"/"no"/"oui"/"non" in any case.
std::optional<bool> boolOf(const Json& value);
bool flag(const Json& object, const char* key, bool fallback = false);
// Strict boolean: only the JSON true counts ("1", "true" and 1 do not).
inline bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }
inline bool isTrue(const Json& object, const char* key) { return isTrue(at(object, key)); }

// The object or list under key, or an empty one.
Json objectAt(const Json& object, const char* key);
Json listAt(const Json& object, const char* key);

// The objects of a list, in order, its other elements skipped; anything
// that is not a list (absent and null included) gives none.
QList<Json> objects(const Json& list);
// The objects of the list under key.
inline QList<Json> objectsAt(const Json& object, const char* key) { return objects(at(object, key)); }

} // namespace json
