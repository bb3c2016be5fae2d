/*
 * Turns the JSON answers of the products backend into the typed records that the product pages
 * read. The small readers in product_json convert one value at a time and give none or a fallback
 * for what they cannot read; the fromJson factories call them key by key. ProductItem::fromJson
 * nests the other factories through fromMaybe and list, and keeps the source object in raw.
 * Methods such as categories, composable and records then read raw again on each call instead of a
 * stored field.
 */
#include "products/models/product_models.h"
#include "core/utils/checked_number.h"

#include <cmath>

namespace product_json {

// Text outside the four accepted words gives false, not fallback: "non" with a fallback of true is
// still false. Among numbers, -1 and 0.5 both count as true.
bool boolean(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = json::textOf(value).toLower();
        return text == u"1" || text == u"true" || text == u"oui" || text == u"yes";
    }
    return fallback;
}

std::optional<QString> string(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    // Trimming comes before the emptiness test, so a text made of spaces counts as absent and a
    // returned value is not empty.
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> integerOrNull(const Json& value)
{
    // Whole numbers are taken first because a detour through double would lose digits above 2^53.
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just below 2^63, about 9.223e18, so a number that passes still fits a
        // qint64 once cut: 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(number) || std::abs(number) > 9.2e18)
            return std::nullopt;
        return checked::truncated(number).value_or(0);
    }
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    // The entire text has to be an integer: "42" gives 42, while "42.0" and an empty text give
    // none.
    const qint64 parsed = json::textOf(value).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// Null and unreadable values end up as 0 here, the same as a real zero. Where that difference
// matters, as for supplier_id and stock_available, the factories call integerOrNull.
qint64 integer(const Json& value) { return integerOrNull(value).value_or(0); }

std::optional<double> real(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const double parsed = json::textOf(value).toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

// Keys are tried in the order given, so the caller ranks them. The test is for null alone: an
// empty string counts as present and is returned as it is.
QString nameOf(const Json& object, std::initializer_list<const char*> keys, const QString& fallback)
{
    for (const char* key : keys)
        if (const Json& value = json::at(object, key); !value.is_null())
            return json::textOf(value);
    return fallback;
}

} // namespace product_json

namespace pj = product_json;

ProductRef ProductRef::fromJson(const Json& object)
{
    ProductRef ref;
    ref.id = pj::integer(json::at(object, "id"));
    ref.name = pj::nameOf(object, {"name", "code"}, QStringLiteral("—"));
    ref.symbol = pj::string(json::at(object, "symbol"));
    // Without this test integer() would turn a null parent into 0, and a root entry could no
    // longer be told from a child of id 0.
    if (const Json& parent = json::at(object, "parent_id"); !parent.is_null())
        ref.parentId = pj::integer(parent);
    // Anything but an array leaves the list empty. Entries keep their order and duplicates.
    if (const Json& integrations = json::at(object, "integrations"); integrations.is_array())
        for (const Json& entry : integrations)
            ref.integrations.append(json::textOf(entry));
    ref.imageUrl = pj::string(json::at(object, "image_url"));
    return ref;
}

std::optional<ProductRef> ProductRef::fromMaybe(const Json& value)
{
    // A bare id or a list gives none here; read through fromJson it would become a record with id
    // 0 and the name "—".
    if (!value.is_object())
        return std::nullopt;
    return fromJson(value);
}

// Hides the factory inherited from ProductRef, so VatRateRef::fromMaybe reaches this one and gets
// the rate. An unreadable rate stays empty, apart from 0, which is a real rate.
VatRateRef VatRateRef::fromJson(const Json& object)
{
    VatRateRef rate;
    rate.id = pj::integer(json::at(object, "id"));
    rate.name = pj::nameOf(object, {"name", "code"}, QStringLiteral("TVA"));
    rate.rate = pj::real(json::at(object, "rate"));
    return rate;
}

std::optional<VatRateRef> VatRateRef::fromMaybe(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    return fromJson(value);
}

ProductPrice ProductPrice::fromJson(const Json& object)
{
    ProductPrice price;
    price.type = json::text(object, "type");
    price.amount = pj::real(json::at(object, "amount"));
    price.currency = json::text(object, "currency", QStringLiteral("EUR"));
    // A price without the key counts as active, so _priceInForce can still pick it.
    price.active = pj::boolean(json::at(object, "active"), true);
    return price;
}

namespace products {

ProductImage ProductImage::fromJson(const Json& object)
{
    ProductImage image;
    image.path = json::text(object, "path");
    image.url = pj::string(json::at(object, "url"));
    image.isPrimary = pj::boolean(json::at(object, "is_primary"));
    return image;
}

std::optional<QString> ProductImage::displayUrl() const
{
    // fromJson has already trimmed url, but the fields are public, so an image filled by hand may
    // still carry spaces.
    if (url && !url->trimmed().isEmpty())
        return url->trimmed();
    const QString stored = path.trimmed();
    // A path such as "products/1.jpg" fails this test and gives none, which callers show as an
    // image without an address.
    if (stored.startsWith(QLatin1String("http")))
        return stored;
    return std::nullopt;
}

} // namespace products

ProductSupplier ProductSupplier::fromJson(const Json& object)
{
    ProductSupplier link;
    link.supplierId = pj::integerOrNull(json::at(object, "supplier_id"));
    const Json& supplier = json::at(object, "supplier");
    // The active flag belongs to the nested supplier, not to the link. Without that object the
    // name stays empty and active keeps its default, true.
    if (supplier.is_object()) {
        link.supplierName = pj::string(json::at(supplier, "name"));
        link.active = pj::boolean(json::at(supplier, "active"), true);
    }
    link.supplierReference = pj::string(json::at(object, "supplier_reference"));
    link.purchasePrice = pj::real(json::at(object, "purchase_price"));
    link.preferred = pj::boolean(json::at(object, "preferred"));
    link.availability = pj::string(json::at(object, "availability"));
    return link;
}

ProductSource ProductSource::fromJson(const Json& object)
{
    ProductSource source;
    source.sourceType = json::text(object, "source_type", QStringLiteral("source"));
    source.sourceName = pj::string(json::at(object, "source_name"));
    source.shopName = pj::string(json::at(object, "shop_name"));
    source.externalReference = pj::string(json::at(object, "external_reference"));
    return source;
}

ProductAttribute ProductAttribute::fromJson(const Json& object)
{
    ProductAttribute attribute;
    attribute.name = pj::nameOf(object, {"name", "code"}, QStringLiteral("Attribut"));
    // The first key that is not null decides, even when its value is blank: an empty value_text
    // gives no value and value_number is not consulted. A value_boolean of false gives "Non",
    // which differs from having no value.
    if (const Json& text = json::at(object, "value_text"); !text.is_null())
        attribute.value = pj::string(text);
    else if (const Json& number = json::at(object, "value_number"); !number.is_null())
        attribute.value = pj::string(number);
    else if (const Json& flag = json::at(object, "value_boolean"); !flag.is_null())
        attribute.value = pj::boolean(flag) ? QStringLiteral("Oui") : QStringLiteral("Non");
    attribute.unit = pj::string(json::at(object, "unit"));
    return attribute;
}

ProductItem ProductItem::fromJson(const Json& object)
{
    ProductItem item;
    item.id = pj::integer(json::at(object, "id"));
    item.uuid = json::text(object, "uuid");
    item.name = json::text(object, "name", QStringLiteral("Produit sans nom"));
    item.internalReference = pj::string(json::at(object, "internal_reference"));
    item.manufacturerReference = pj::string(json::at(object, "manufacturer_reference"));
    item.supplierReference = pj::string(json::at(object, "supplier_reference"));
    item.ean = pj::string(json::at(object, "ean"));
    item.sku = pj::string(json::at(object, "sku"));
    item.shortDescription = pj::string(json::at(object, "short_description"));
    item.longDescription = pj::string(json::at(object, "long_description"));
    item.category = ProductRef::fromMaybe(json::at(object, "category"));
    item.brand = ProductRef::fromMaybe(json::at(object, "brand"));
    item.manufacturer = ProductRef::fromMaybe(json::at(object, "manufacturer"));
    item.unit = ProductRef::fromMaybe(json::at(object, "unit"));
    // The rate is accepted under two spellings; "vatRate" is read when "vat_rate" is null or
    // missing.
    const Json& vatRate = json::at(object, "vat_rate");
    item.vatRate = VatRateRef::fromMaybe(vatRate.is_null() ? json::at(object, "vatRate") : vatRate);
    item.active = pj::boolean(json::at(object, "active"), true);
    item.archived = pj::boolean(json::at(object, "archived"));
    item.sources = pj::list<ProductSource>(json::at(object, "sources"));
    item.suppliers = pj::list<ProductSupplier>(json::at(object, "suppliers"));
    item.prices = pj::list<ProductPrice>(json::at(object, "prices"));
    item.images = pj::list<products::ProductImage>(json::at(object, "images"));
    item.attributes = pj::list<ProductAttribute>(json::at(object, "attributes"));
    // raw is an object even when the input was not, so the later lookups by key have an object to
    // work on.
    item.raw = object.is_object() ? object : Json::object();
    return item;
}

std::optional<ProductPrice> ProductItem::_priceInForce(const QString& type) const
{
    // The loop does not stop at the first match, so a later one replaces it: active sale prices of
    // 10 and 12 followed by an inactive 9 give 12.
    std::optional<ProductPrice> found;
    for (const ProductPrice& price : prices)
        if (price.type == type && price.active)
            found = price;
    return found;
}

std::optional<ProductPrice> ProductItem::salePrice() const { return _priceInForce(QStringLiteral("sale")); }

std::optional<ProductPrice> ProductItem::purchasePrice() const { return _priceInForce(QStringLiteral("purchase")); }

std::optional<products::ProductImage> ProductItem::primaryImage() const
{
    // Several images may carry the flag; list order decides between them. Without images the
    // result is none.
    for (const products::ProductImage& image : images)
        if (image.isPrimary)
            return image;
    return firstOrNull(images);
}

// Builds a new list on each call, so a caller that needs it repeatedly should keep the result.
QList<ProductRef> ProductItem::categories() const { return pj::list<ProductRef>(json::at(raw, "categories")); }

bool ProductItem::composable() const
{
    // Stricter than product_json::boolean on purpose of the type test: 1 and "true" both give
    // false here.
    const Json& value = json::at(raw, "composable");
    return value.is_boolean() && value.get<bool>();
}

QList<Json> ProductItem::records(const char* key) const { return json::objectsAt(raw, key); }

SupplierItem SupplierItem::fromJson(const Json& object)
{
    SupplierItem supplier;
    supplier.id = pj::integer(json::at(object, "id"));
    supplier.name = json::text(object, "name", QStringLiteral("Fournisseur"));
    supplier.connectorCode = pj::string(json::at(object, "connector_code"));
    supplier.website = pj::string(json::at(object, "website"));
    supplier.credentialsConfigured = pj::boolean(json::at(object, "credentials_configured"));
    supplier.active = pj::boolean(json::at(object, "active"), true);
    return supplier;
}

SupplierConnectorDefinition SupplierConnectorDefinition::fromJson(const Json& object)
{
    SupplierConnectorDefinition connector;
    connector.code = json::text(object, "code");
    // A connector without a label is shown under its code.
    connector.label = pj::nameOf(object, {"label", "code"}, QStringLiteral("Connecteur"));
    return connector;
}

SupplierSearchResult SupplierSearchResult::fromJson(const Json& object)
{
    SupplierSearchResult result;
    // The name falls back to the description, then to the reference, so a result without a name
    // can still be recognised in a list.
    result.name = pj::nameOf(object, {"name", "description", "reference"}, QStringLiteral("Produit fournisseur"));
    result.reference = pj::string(json::at(object, "reference"));
    result.brandName = pj::string(json::at(object, "brand_name"));
    result.imageUrl = pj::string(json::at(object, "image_url"));
    result.purchasePrice = pj::real(json::at(object, "purchase_price"));
    // None means that the stock is unknown, which must stay distinct from a stock of 0.
    result.stockAvailable = pj::integerOrNull(json::at(object, "stock_available"));
    result.raw = object.is_object() ? object : Json::object();
    return result;
}
