/*
 * Builds a ProductItem from a JSON object of the backend, accepting fields that arrive in another
 * JSON type than expected. fromJson passes the id, the flags and the optional texts through the
 * product_json readers, which give a fallback, nullopt or 0 for a value they can't use.
 */
#include "products/product_models.h"

#include <cmath>

namespace product_json {

bool boolean(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = json::textOf(value).toLower();
        // Text outside this list is false even when the fallback is true, so "non" gives false for
        // active; null, arrays and objects are what reach the fallback.
        return text == u"1" || text == u"true" || text == u"oui" || text == u"yes";
    }
    return fallback;
}

std::optional<QString> string(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> integerOrNull(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return qint64(std::trunc(value.get<double>()));
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = json::textOf(value).toLongLong(&ok);
    // The whole text must be an integer: "42" gives 42, while "12.5" or "abc" gives nullopt, which
    // integer() turns into 0.
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

qint64 integer(const Json& value) { return integerOrNull(value).value_or(0); }

} // namespace product_json

ProductItem ProductItem::fromJson(const Json& object)
{
    using namespace product_json;
    ProductItem item;
    item.id = integer(json::at(object, "id"));
    item.uuid = json::text(object, "uuid");
    item.name = json::text(object, "name", QStringLiteral("Produit sans nom"));
    item.internalReference = string(json::at(object, "internal_reference"));
    item.manufacturerReference = string(json::at(object, "manufacturer_reference"));
    item.supplierReference = string(json::at(object, "supplier_reference"));
    item.ean = string(json::at(object, "ean"));
    item.sku = string(json::at(object, "sku"));
    item.shortDescription = string(json::at(object, "short_description"));
    item.longDescription = string(json::at(object, "long_description"));
    item.active = boolean(json::at(object, "active"), true);
    item.archived = boolean(json::at(object, "archived"));
    // raw stays an object even when the input is an array or null.
    item.raw = object.is_object() ? object : Json::object();
    return item;
}
