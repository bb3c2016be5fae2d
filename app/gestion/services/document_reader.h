#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <optional>

// How every screen reads the management backend's commercial document (and
// its detail and list answers), which travels as a plain JSON object:
//   doc::text(document, "title")              text form, "" when absent or null
//   doc::number(line, "quantity")             a JSON number or a numeric text
//   doc::isTrue(document, "locked")           only the boolean true counts
//   doc::object(document, "metadata")         absent or null reads as {}
//   doc::list(document, "lines")              its objects only, in order
// The tolerant json::doubleOf (which takes "1,5") and json::flag (which takes
// "1" and "true") are not for these members.
namespace doc {

// The text form of the member (42 -> "42", 2.50 -> "2.5"); fallback when absent or null.
QString text(const Json& object, const char* key, const QString& fallback = {});
// The text form trimmed; fallback when nothing remains.
QString trimmed(const Json& object, const char* key, const QString& fallback = {});

// A number from its text form, as an integer when it has no decimal part,
// else as a decimal with a point ("1,5" does not read); none when it does
// not read (null, a list, a word...).
std::optional<double> number(const Json& value);
std::optional<double> number(const Json& object, const char* key);
// The same, only for numbers written without a decimal part ("12", 12; not 12.5 nor "12.0").
std::optional<qint64> wholeNumber(const Json& value);
std::optional<qint64> wholeNumber(const Json& object, const char* key);

// True only when the member is the JSON boolean true.
using json::isTrue;

// The nested object, or an empty one when absent, null or not an object.
Json object(const Json& object, const char* key);
// The object elements of the nested list, in order; absent, null or not a
// list reads as empty, elements that are not objects are skipped.
QList<Json> list(const Json& object, const char* key);
QList<Json> objectsOf(const Json& list);

// The currency code of a document's amounts, "EUR" when absent or blank.
QString currency(const Json& document);

} // namespace doc
