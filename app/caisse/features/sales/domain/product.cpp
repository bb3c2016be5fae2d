/*
 * Reads catalog products from JSON, writes them back, and derives the prices shown per kilogram
 * and per person. Reading fills in defaults or leaves optionals empty, and writing omits several
 * of those same values, so a default changed in fromJson must be changed in toJson as well. The
 * derived prices are computed on demand from the stored amounts, the per-person one building on
 * the per-kilogram one.
 */
#include "caisse/features/sales/domain/product.h"

#include "caisse/core/json_fields.h"
#include "core/utils/money.h"

#include <cmath>

using namespace caisse_json;

CategoryPath CategoryPath::fromJson(const Json& object)
{
    CategoryPath read;
    read.integration = optionalText(object, "integration").value_or(QString());
    // Array order is kept because it is the path itself: CategoryTree walks the names from the top
    // level down.
    for (const Json& name : optionalList(object, "path"))
        read.path.append(elementText(name));
    return read;
}

Json CategoryPath::toJson() const
{
    Json names = Json::array();
    for (const QString& name : path)
        names.push_back(json::str(name));
    return Json{{"integration", json::str(integration)}, {"path", names}};
}

Product Product::fromJson(const Json& object)
{
    requireObject(object, "product");
    Product read;
    read.uuid = requiredText(object, "uuid");
    read.name = requiredText(object, "name");
    read.reference = optionalText(object, "reference").value_or(QString());
    read.barcode = optionalText(object, "barcode").value_or(QString());
    read.category = optionalText(object, "category").value_or(QString());
    read.currency = optionalText(object, "currency").value_or(QStringLiteral("EUR"));
    // toJson leaves out sale_mode when it is "piece", so this default is what restores the value
    // on the next read.
    read.saleMode = optionalText(object, "sale_mode").value_or(QStringLiteral("piece"));
    // From here to display_order a missing value stays an empty optional instead of taking a
    // default, which keeps "not given" distinct from zero or an empty text.
    read.imageUrl = optionalText(object, "image_url");
    read.description = optionalText(object, "description");
    read.availableQty = optionalNumber(object, "available_qty");
    read.orderMinQuantity = optionalNumber(object, "order_min_quantity");
    read.orderMultiple = optionalNumber(object, "order_multiple");
    read.weightMinKg = optionalNumber(object, "weight_min_kg");
    read.weightMaxKg = optionalNumber(object, "weight_max_kg");
    read.orderLeadTimeHours = optionalTruncated(object, "order_lead_time_hours");
    read.pricePerKgMinor = optionalTruncated(object, "price_per_kg_minor");
    read.gramsPerPerson = optionalTruncated(object, "grams_per_person");
    read.personsMin = optionalTruncated(object, "persons_min");
    read.personsMax = optionalTruncated(object, "persons_max");
    read.categoryPosition = optionalTruncated(object, "category_position");
    read.displayOrder = optionalTruncated(object, "display_order");
    const Json* composable = member(object, "composable");
    // A missing key or a value that is not a boolean reads as false; the type is tested first
    // because get<bool> throws on another type.
    read.composable = composable && composable->is_boolean() && composable->get<bool>();
    // An element that is not an object is skipped, so it does not cost the whole product.
    for (const Json& element : optionalList(object, "category_paths"))
        if (element.is_object())
            read.categoryPaths.append(CategoryPath::fromJson(element));
    read.unitHtMinor = requiredInteger(object, "unit_ht_minor");
    read.unitTtcMinor = requiredInteger(object, "unit_ttc_minor");
    return read;
}

namespace {

template <typename T>
void putProductField(Json& object, const char* key, const std::optional<T>& value)
{
    // An empty optional writes no key at all, rather than a null. The branch on T is settled at
    // compile time, since text has to go through json::str while numbers are assigned directly.
    if (value) {
        if constexpr (std::is_same_v<T, QString>)
            object[key] = json::str(*value);
        else
            object[key] = *value;
    }
}

} // namespace

Json Product::toJson() const
{
    Json object = Json::object();
    object["uuid"] = json::str(uuid);
    object["name"] = json::str(name);
    object["reference"] = json::str(reference);
    object["barcode"] = json::str(barcode);
    object["category"] = json::str(category);
    putProductField(object, "image_url", imageUrl);
    putProductField(object, "description", description);
    putProductField(object, "available_qty", availableQty);
    // An empty list is left out, which reads back as a product without paths, the case where
    // CategoryTree uses the plain category.
    if (!categoryPaths.isEmpty()) {
        Json paths = Json::array();
        for (const CategoryPath& placement : categoryPaths)
            paths.push_back(placement.toJson());
        object["category_paths"] = paths;
    }
    object["currency"] = json::str(currency);
    // Written only when true, since a missing key already reads as false.
    if (composable)
        object["composable"] = true;
    putProductField(object, "order_min_quantity", orderMinQuantity);
    putProductField(object, "order_multiple", orderMultiple);
    putProductField(object, "order_lead_time_hours", orderLeadTimeHours);
    if (saleMode != u"piece")
        object["sale_mode"] = json::str(saleMode);
    putProductField(object, "price_per_kg_minor", pricePerKgMinor);
    putProductField(object, "grams_per_person", gramsPerPerson);
    putProductField(object, "weight_min_kg", weightMinKg);
    putProductField(object, "weight_max_kg", weightMaxKg);
    putProductField(object, "persons_min", personsMin);
    putProductField(object, "persons_max", personsMax);
    putProductField(object, "category_position", categoryPosition);
    putProductField(object, "display_order", displayOrder);
    object["unit_ht_minor"] = unitHtMinor;
    object["unit_ttc_minor"] = unitTtcMinor;
    return object;
}

std::optional<qint64> Product::pricePerKgTtcMinor() const
{
    // The tax ratio is taken from the unit prices, so a zero or negative unitHtMinor gives no
    // result instead of a division by zero.
    if (!pricePerKgMinor || unitHtMinor <= 0)
        return std::nullopt;
    // With 2000 per kilogram and unit prices of 1000 ht and 1055 ttc, the result is 2000 × 1055 /
    // 1000 = 2110.
    return exact::share(*pricePerKgMinor, unitTtcMinor, unitHtMinor);
}

std::optional<qint64> Product::pricePerPersonTtcMinor() const
{
    const std::optional<qint64> perKg = pricePerKgTtcMinor();
    if (!perKg || !gramsPerPerson)
        return std::nullopt;
    // The divisor turns grams into kilograms: at 2110 per kilogram, 200 grams per person come to
    // 422.
    return exact::share(*perKg, *gramsPerPerson, 1000);
}

Product Product::withUnitPrices(qint64 unitHt, qint64 unitTtc) const
{
    // pricePerKgMinor is carried over unchanged, but pricePerKgTtcMinor reads the ratio of the new
    // unit prices, so the copy's derived prices can differ from the original's.
    Product copy = *this;
    copy.unitHtMinor = unitHt;
    copy.unitTtcMinor = unitTtc;
    return copy;
}
