/*
 * Reads commercial-document JSON strictly: a value that does not have the expected form gives an
 * empty optional or a fallback, not a guess. The key-based overloads fetch the member and pass it
 * to the value-based ones, so both follow the same rules. Numbers are checked by pattern on their
 * text form before being converted, which treats 12 and "12" alike.
 */
#include "gestion/services/document_reader.h"

#include <QRegularExpression>

#include <cmath>

namespace doc {

QString text(const Json& object, const char* key, const QString& fallback) { return json::text(object, key, fallback); }

QString trimmed(const Json& object, const char* key, const QString& fallback)
{
    // Read without the fallback first, so that a blank text such as "  " also ends up as the
    // fallback.
    const QString value = json::text(object, key).trimmed();
    return value.isEmpty() ? fallback : value;
}

std::optional<qint64> wholeNumber(const Json& value)
{
    if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean())
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    const QString form = json::textOf(value).trimmed();
    if (!integer.match(form).hasMatch())
        return std::nullopt;
    // The pattern sets no length limit, so conversion can still overflow: "9223372036854775808" is
    // one past the qint64 maximum and gives none.
    bool ok = false;
    const qint64 parsed = form.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return parsed;
}

std::optional<double> number(const Json& value)
{
    if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean())
        return std::nullopt;
    // Whole numbers too large for qint64 fail here but still match the decimal pattern below, and
    // so are read as an approximate double.
    if (const std::optional<qint64> whole = wholeNumber(value))
        return double(*whole);
    // Accepts "12.5", "5.", ".5" and "1e3" (1000); rejects "1,5", "nan" and "inf".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?$"));
    const QString form = json::textOf(value).trimmed();
    if (!decimal.match(form).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double parsed = form.toDouble(&ok);
    // Catches values that fit the pattern but exceed a double's range, such as "1e999".
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

std::optional<double> number(const Json& object, const char* key) { return number(json::at(object, key)); }

std::optional<qint64> wholeNumber(const Json& object, const char* key) { return wholeNumber(json::at(object, key)); }

Json object(const Json& object, const char* key) { return json::objectAt(object, key); }

QList<Json> objectsOf(const Json& list) { return json::objects(list); }

QList<Json> list(const Json& object, const char* key) { return objectsOf(json::at(object, key)); }

QString currency(const Json& document) { return trimmed(document, "currency", QStringLiteral("EUR")); }

} // namespace doc
