#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The records read from the products backend. Every reader is tolerant:
// each key has a fallback and a wrongly typed value never fails a read.

// A catalog reference entity: category, brand, manufacturer, unit, and the
// elements of a product's category list and of ProductsService::refs.
struct ProductRef {
    qint64 id = 0;
    QString name = QStringLiteral("—");
    std::optional<QString> symbol;
    std::optional<qint64> parentId;
    QStringList integrations;
    std::optional<QString> imageUrl;

    static ProductRef fromJson(const Json& object);
    // The record when value is an object, else none.
    static std::optional<ProductRef> fromMaybe(const Json& value);
};

// A VAT rate: a reference with its rate in percent (21 for 21 %); no
// symbol, parent, image or integrations of its own.
struct VatRateRef : ProductRef {
    std::optional<double> rate;

    VatRateRef() { name = QStringLiteral("TVA"); }
    static VatRateRef fromJson(const Json& object);
    static std::optional<VatRateRef> fromMaybe(const Json& value);
};

struct ProductPrice {
    QString type; // "sale" or "purchase"
    std::optional<double> amount; // in currency units, not cents
    QString currency = QStringLiteral("EUR");
    bool active = true;

    static ProductPrice fromJson(const Json& object);
};

namespace products {

// A picture of a product (the till's thumbnail control is another thing).
struct ProductImage {
    QString path;
    std::optional<QString> url;
    bool isPrimary = false;

    static ProductImage fromJson(const Json& object);
    // url trimmed when not empty, else path trimmed when it is a web
    // address; a relative storage path alone is never shown.
    std::optional<QString> displayUrl() const;
};

} // namespace products

// A supplier link of a product.
struct ProductSupplier {
    std::optional<qint64> supplierId;
    std::optional<QString> supplierName;
    std::optional<QString> supplierReference;
    std::optional<double> purchasePrice;
    bool preferred = false;
    bool active = true;
    std::optional<QString> availability;

    static ProductSupplier fromJson(const Json& object);
};

// An outside source of the product, such as a web shop.
struct ProductSource {
    QString sourceType = QStringLiteral("source");
    std::optional<QString> sourceName;
    std::optional<QString> shopName;
    std::optional<QString> externalReference;

    static ProductSource fromJson(const Json& object);
};

struct ProductAttribute {
    QString name = QStringLiteral("Attribut");
    std::optional<QString> value;
    std::optional<QString> unit;

    static ProductAttribute fromJson(const Json& object);
};

// One product of the catalogue; raw keeps the whole object for the keys
// without a typed field (horeca keys, documents, allergens...).
struct ProductItem {
    qint64 id = 0;
    QString uuid;
    QString name = QStringLiteral("Produit sans nom");
    std::optional<QString> internalReference;
    std::optional<QString> manufacturerReference;
    std::optional<QString> supplierReference;
    std::optional<QString> ean;
    std::optional<QString> sku;
    std::optional<QString> shortDescription;
    std::optional<QString> longDescription;
    std::optional<ProductRef> category;
    std::optional<ProductRef> brand;
    std::optional<ProductRef> manufacturer;
    std::optional<ProductRef> unit;
    std::optional<VatRateRef> vatRate;
    bool active = true;
    bool archived = false;
    QList<ProductSource> sources;
    QList<ProductSupplier> suppliers;
    QList<ProductPrice> prices;
    QList<products::ProductImage> images;
    QList<ProductAttribute> attributes;
    Json raw = Json::object();

    static ProductItem fromJson(const Json& object);

    // The last active price of exactly that type, in answer order.
    std::optional<ProductPrice> salePrice() const;
    std::optional<ProductPrice> purchasePrice() const;
    // The first primary image, else the first image.
    std::optional<products::ProductImage> primaryImage() const;
    // raw["categories"] read as references (besides the main category).
    QList<ProductRef> categories() const;
    // raw["composable"] is exactly true.
    bool composable() const;
    // The objects of the list raw[key], in order.
    QList<Json> records(const char* key) const;

private:
    std::optional<ProductPrice> _priceInForce(const QString& type) const;
};

// A supplier of the suppliers page.
struct SupplierItem {
    qint64 id = 0;
    QString name = QStringLiteral("Fournisseur");
    std::optional<QString> connectorCode;
    std::optional<QString> website;
    bool credentialsConfigured = false;
    bool active = true;

    static SupplierItem fromJson(const Json& object);
};

// A connector that the products backend offers for suppliers.
struct SupplierConnectorDefinition {
    QString code;
    QString label = QStringLiteral("Connecteur");

    static SupplierConnectorDefinition fromJson(const Json& object);
};

// An article found in a supplier's catalogue; raw goes back unchanged to
// ProductsService::importSupplierProducts.
struct SupplierSearchResult {
    QString name = QStringLiteral("Produit fournisseur");
    std::optional<QString> reference;
    std::optional<QString> brandName;
    std::optional<QString> imageUrl;
    std::optional<double> purchasePrice;
    std::optional<qint64> stockAvailable;
    Json raw = Json::object();

    static SupplierSearchResult fromJson(const Json& object);
};

// One page of ProductsService::list.
struct ProductListPage {
    QList<ProductItem> items;
    int currentPage = 1;
    int lastPage = 1;
    int total = 0;

    bool hasMore() const { return currentPage < lastPage; }
};

// The first and last element of a list, or none when it is empty.
template <typename List>
std::optional<typename List::value_type> firstOrNull(const List& list)
{
    if (list.empty())
        return std::nullopt;
    return *list.begin();
}

template <typename List>
std::optional<typename List::value_type> lastOrNull(const List& list)
{
    if (list.empty())
        return std::nullopt;
    return *std::prev(list.end());
}

namespace product_json {
// Tolerant readers of the products backend's answers.
// true, a number other than 0, or exactly "1", "true", "oui", "yes" in any
// case (not trimmed); null, a missing key and any other kind give fallback.
bool boolean(const Json& value, bool fallback = false);
// The text form trimmed; none for null or an empty result.
std::optional<QString> string(const Json& value);
// A number cut towards zero, else the text parsed as an integer; 0 when unreadable.
qint64 integer(const Json& value);
std::optional<qint64> integerOrNull(const Json& value);
// A number, else the text parsed with a decimal point ("1,5" does not read).
std::optional<double> real(const Json& value);
// The first present, non-null value of keys, as text; else fallback.
QString nameOf(const Json& object, std::initializer_list<const char*> keys, const QString& fallback);

template <typename T>
QList<T> list(const Json& value)
{
    QList<T> items;
    for (const Json& object : json::objects(value))
        items.append(T::fromJson(object));
    return items;
}
} // namespace product_json
