#include "caisse/services/sales/product.h"

#include "caisse/services/json_fields.h"
#include "core/utils/money.h"

#include <QStringEncoder>

#include <array>
#include <charconv>
#include <cmath>

using namespace caisse_json;

CategoryPath CategoryPath::fromJson(const Json& object)
{
    CategoryPath read;
    read.integration = optionalText(object, "integration").value_or(QString());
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
    read.saleMode = optionalText(object, "sale_mode").value_or(QStringLiteral("piece"));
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
    read.composable = composable && composable->is_boolean() && composable->get<bool>();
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
    if (!categoryPaths.isEmpty()) {
        Json paths = Json::array();
        for (const CategoryPath& placement : categoryPaths)
            paths.push_back(placement.toJson());
        object["category_paths"] = paths;
    }
    object["currency"] = json::str(currency);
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

namespace {

// The text of a string as the JSON dump writes it (UTF-8, no ASCII
// escaping). Surrogates take toUtf8's road: it writes a lone one as '?'.
void putJsonString(std::string& out, const QString& text)
{
    out += '"';
    bool plain = true;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c == u'"' || c == u'\\' || c.isSurrogate()) {
            plain = false;
            break;
        }
    if (plain) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const size_t at = out.size();
        out.resize(at + size_t(encoder.requiredSpace(text.size())));
        char* end = encoder.appendToBuffer(out.data() + at, text);
        out.resize(size_t(end - out.data()));
    } else {
        static const char* const kHex = "0123456789abcdef";
        for (const char c : text.toUtf8()) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
}

void putJsonNumber(std::string& out, qint64 value)
{
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), written.ptr);
}

// Shortest round-trip digits, "1.0" for one, as the dump writes a double.
void putJsonNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> digits{};
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), end);
}

void putJsonKey(std::string& out, const char* key)
{
    if (out.back() != '{')
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void putJsonField(std::string& out, const char* key, const QString& value)
{
    putJsonKey(out, key);
    putJsonString(out, value);
}

template <typename T>
void putJsonField(std::string& out, const char* key, const std::optional<T>& value)
{
    if (!value)
        return;
    putJsonKey(out, key);
    if constexpr (std::is_same_v<T, QString>)
        putJsonString(out, *value);
    else
        putJsonNumber(out, *value);
}

} // namespace

std::string Product::jsonText() const
{
    std::string out;
    out.reserve(size_t(320 + 3 * (name.size() + reference.size() + barcode.size() + category.size())
                       + (description ? 3 * description->size() : 0) + (imageUrl ? 3 * imageUrl->size() : 0)));
    out += '{';
    putJsonField(out, "uuid", uuid);
    putJsonField(out, "name", name);
    putJsonField(out, "reference", reference);
    putJsonField(out, "barcode", barcode);
    putJsonField(out, "category", category);
    putJsonField(out, "image_url", imageUrl);
    putJsonField(out, "description", description);
    putJsonField(out, "available_qty", availableQty);
    if (!categoryPaths.isEmpty()) {
        putJsonKey(out, "category_paths");
        out += '[';
        for (qsizetype i = 0; i < categoryPaths.size(); ++i) {
            if (i > 0)
                out += ',';
            out += '{';
            putJsonField(out, "integration", categoryPaths[i].integration);
            putJsonKey(out, "path");
            out += '[';
            for (qsizetype n = 0; n < categoryPaths[i].path.size(); ++n) {
                if (n > 0)
                    out += ',';
                putJsonString(out, categoryPaths[i].path[n]);
            }
            out += "]}";
        }
        out += ']';
    }
    putJsonField(out, "currency", currency);
    if (composable) {
        putJsonKey(out, "composable");
        out += "true";
    }
    putJsonField(out, "order_min_quantity", orderMinQuantity);
    putJsonField(out, "order_multiple", orderMultiple);
    putJsonField(out, "order_lead_time_hours", orderLeadTimeHours);
    if (saleMode != u"piece")
        putJsonField(out, "sale_mode", saleMode);
    putJsonField(out, "price_per_kg_minor", pricePerKgMinor);
    putJsonField(out, "grams_per_person", gramsPerPerson);
    putJsonField(out, "weight_min_kg", weightMinKg);
    putJsonField(out, "weight_max_kg", weightMaxKg);
    putJsonField(out, "persons_min", personsMin);
    putJsonField(out, "persons_max", personsMax);
    putJsonField(out, "category_position", categoryPosition);
    putJsonField(out, "display_order", displayOrder);
    putJsonKey(out, "unit_ht_minor");
    putJsonNumber(out, unitHtMinor);
    putJsonKey(out, "unit_ttc_minor");
    putJsonNumber(out, unitTtcMinor);
    out += '}';
    return out;
}

std::optional<qint64> Product::pricePerKgTtcMinor() const
{
    if (!pricePerKgMinor || unitHtMinor <= 0)
        return std::nullopt;
    return exact::share(*pricePerKgMinor, unitTtcMinor, unitHtMinor);
}

std::optional<qint64> Product::pricePerPersonTtcMinor() const
{
    const std::optional<qint64> perKg = pricePerKgTtcMinor();
    if (!perKg || !gramsPerPerson)
        return std::nullopt;
    return exact::share(*perKg, *gramsPerPerson, 1000);
}

Product Product::withUnitPrices(qint64 unitHt, qint64 unitTtc) const
{
    Product copy = *this;
    copy.unitHtMinor = unitHt;
    copy.unitTtcMinor = unitTtc;
    return copy;
}
