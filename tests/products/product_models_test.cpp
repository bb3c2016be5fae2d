/*
 * Pins down how loosely typed JSON becomes product and supplier values. The tests pass short JSON
 * texts to the fromJson readers and compare the fields, so the expected values act as the contract
 * for missing keys, nulls, numbers sent as text and entries of the wrong type. Lookups such as
 * salePrice, primaryImage and displayUrl are then tried on the parsed result. The tests share no
 * state beyond a small parsing helper, so their order does not matter.
 */
#include "products/models/product_models.h"

#include <gtest/gtest.h>

namespace {

ProductItem product(const char* text) { return ProductItem::fromJson(Json::parse(text)); }

} // namespace

TEST(ProductModels, EmptyObject)
{
    // Without keys, id, uuid, name and the two flags take fixed defaults, while references and
    // optional texts stay empty and must be tested before they are read.
    const ProductItem item = ProductItem::fromJson(Json::object());
    EXPECT_EQ(item.id, 0);
    EXPECT_EQ(item.uuid, "");
    EXPECT_EQ(item.name, "Produit sans nom");
    EXPECT_FALSE(item.internalReference || item.ean || item.longDescription || item.category || item.vatRate);
    EXPECT_TRUE(item.active);
    EXPECT_FALSE(item.archived);
    EXPECT_TRUE(item.prices.isEmpty() && item.images.isEmpty() && item.attributes.isEmpty() && item.sources.isEmpty());
    EXPECT_FALSE(item.salePrice());
    EXPECT_FALSE(item.primaryImage());
    EXPECT_FALSE(item.composable());
    // Not an object at all reads the same.
    EXPECT_EQ(ProductItem::fromJson(Json::parse("[1]")).name, "Produit sans nom");
}

TEST(ProductModels, BooleansAndScalars)
{
    struct Case {
        const char* json;
        bool active;
        bool archived;
    };
    // The texts "oui", "YES" and "1" count as true, and so does the non-zero number 2.5.
    // Unrecognised text is false rather than the default: " true", with its leading space, turns
    // active off. Null, a missing key, a list or an object falls back to the default, which is
    // true for active and false for archived.
    const QList<Case> cases{
        {R"({"active":"non","archived":"oui"})", false, true},
        {R"({"active":0,"archived":2.5})", false, true},
        {R"({"active":"1","archived":"YES"})", true, true},
        {R"({"active":null,"archived":null})", true, false},
        {R"({})", true, false},
        {R"({"active":" true","archived":"false"})", false, false},
        {R"({"active":[],"archived":{}})", true, false},
    };
    for (const Case& c : cases) {
        const ProductItem item = product(c.json);
        EXPECT_EQ(item.active, c.active) << c.json;
        EXPECT_EQ(item.archived, c.archived) << c.json;
    }

    // Texts are trimmed and numbers are turned into text, so 42 reads as "42" and " A1 " as "A1".
    // A sku made of blanks ends up empty, just like a missing one.
    const ProductItem item = product(R"({"id":"12","uuid":null,"name":42,"sku":"  ","ean":5400112,"internal_reference":" A1 "})");
    EXPECT_EQ(item.id, 12);
    EXPECT_EQ(item.uuid, "");
    EXPECT_EQ(item.name, "42");
    EXPECT_FALSE(item.sku);
    EXPECT_EQ(item.ean, "5400112");
    EXPECT_EQ(item.internalReference, "A1");
    EXPECT_EQ(product(R"({"id":7.9})").id, 7);
    // Fractions are cut toward zero: -7.9 gives -7, where rounding down would give -8. The text
    // "7.9" is not a whole number and falls to 0, although the text "12" above is accepted.
    EXPECT_EQ(product(R"({"id":-7.9})").id, -7);
    EXPECT_EQ(product(R"({"id":"7.9"})").id, 0);

    EXPECT_EQ(product_json::real(Json("1.5")), 1.5);
    // A comma is not a decimal separator for this reader, so "1,5" gives no value at all rather
    // than 1 or 15.
    EXPECT_FALSE(product_json::real(Json("1,5")));
    EXPECT_FALSE(product_json::real(Json()));
    EXPECT_EQ(product_json::string(Json(12.5)), "12.5");
}

TEST(ProductModels, ReferencesAndVatRate)
{
    // vat_rate is null, so the reader goes on to vatRate and finds 6. The category has no name and
    // falls back to its code, while the unit, with neither, gets a dash. The brand is plain text
    // instead of an object and gives no reference.
    const ProductItem item = product(R"({
        "category":{"id":3,"code":"PAIN","parent_id":"x","integrations":["shop",7],"image_url":" http://i/c.png "},
        "brand":"Marque","unit":{"symbol":"kg"},"vat_rate":null,"vatRate":{"rate":6}})");
    ASSERT_TRUE(item.category);
    EXPECT_EQ(item.category->name, "PAIN");
    EXPECT_EQ(item.category->parentId, 0); // present but unreadable
    EXPECT_EQ(item.category->integrations, QStringList({"shop", "7"}));
    EXPECT_EQ(item.category->imageUrl, "http://i/c.png");
    EXPECT_FALSE(item.brand);
    EXPECT_EQ(item.unit->name, "—");
    EXPECT_EQ(item.unit->symbol, "kg");
    // An absent parent_id leaves parentId empty, unlike the unreadable "x" of the category, which
    // became 0.
    EXPECT_FALSE(item.unit->parentId);
    ASSERT_TRUE(item.vatRate);
    EXPECT_EQ(item.vatRate->rate, 6);
    EXPECT_EQ(item.vatRate->name, "TVA");

    // A number in vat_rate is not an object, yet it is not null either, so it blocks the usable
    // rate of 6 beside it. The fallback needs more than an unusable first value.
    EXPECT_FALSE(product(R"({"vat_rate":21,"vatRate":{"rate":6}})").vatRate);
    EXPECT_EQ(product(R"({"vat_rate":{"name":"Réduit","rate":"6,0"},"vatRate":{"rate":21}})").vatRate->name, "Réduit");
    // The reference survives an unreadable rate: "6,0" leaves rate empty, whereas the text "21" is
    // read as 21.
    EXPECT_FALSE(product(R"({"vat_rate":{"rate":"6,0"}})").vatRate->rate);
    EXPECT_EQ(product(R"({"vat_rate":{"code":"R","rate":"21"}})").vatRate->rate, 21);
}

TEST(ProductModels, PriceInForce)
{
    struct Case {
        const char* prices;
        std::optional<double> sale;
        std::optional<double> purchase;
    };
    // The last active price of a type wins: of 10, 12 and an inactive 9, the sale price is 12. The
    // type is matched with its case, so "Sale" is not a sale price. Entries that are not objects
    // are skipped without losing the others, and a lone object in place of the list gives no
    // price.
    const QList<Case> cases{
        {R"([{"type":"sale","amount":10},{"type":"sale","amount":12,"active":"1"},{"type":"sale","amount":9,"active":false}])", 12, {}},
        {R"([{"type":"sale","amount":9,"active":false}])", {}, {}},
        {R"([{"type":"Sale","amount":9},{"type":"purchase","amount":"4.25"}])", {}, 4.25},
        {R"({"type":"sale","amount":3})", {}, {}},
        {R"([5,{"type":"sale","amount":3},"x"])", 3, {}},
    };
    for (const Case& c : cases) {
        Json object = Json::object();
        object["prices"] = Json::parse(c.prices);
        const ProductItem item = ProductItem::fromJson(object);
        // The lookup gives an optional price that holds an optional amount. The condition flattens
        // the two, so a missing price and a price without an amount look alike here; the check
        // after the loop tells them apart.
        EXPECT_EQ(item.salePrice() ? item.salePrice()->amount : std::nullopt, c.sale) << c.prices;
        EXPECT_EQ(item.purchasePrice() ? item.purchasePrice()->amount : std::nullopt, c.purchase) << c.prices;
    }
    // A price in force without a readable amount is still the price in force.
    const ProductItem item = product(R"({"prices":[{"type":"sale","amount":2},{"type":"sale","amount":"n/a","currency":"USD"}]})");
    EXPECT_FALSE(item.salePrice()->amount);
    EXPECT_EQ(item.salePrice()->currency, "USD");
    // The first entry names no currency and gets EUR.
    EXPECT_EQ(item.prices[0].currency, "EUR");
}

TEST(ProductModels, ImagesAndDisplayAddress)
{
    // Both b and c are flagged, and the first flagged image is taken, so b wins. Without a flag
    // the first image of the list stands in.
    EXPECT_EQ(product(R"({"images":[{"path":"a"},{"path":"b","is_primary":"oui"},{"path":"c","is_primary":true}]})").primaryImage()->path,
              "b");
    EXPECT_EQ(product(R"({"images":[{"path":"a"},{"path":"b"}]})").primaryImage()->path, "a");

    struct Case {
        const char* image;
        std::optional<QString> shown;
    };
    // A url is preferred after trimming, and a blank one gives way to path. The path is shown when
    // it starts with http or https; a relative one such as "products/12/p.jpg" gives nothing to
    // display.
    const QList<Case> cases{
        {R"({"url":"   ","path":" https://cdn/p.jpg "})", QStringLiteral("https://cdn/p.jpg")},
        {R"({"path":"products/12/p.jpg"})", std::nullopt},
        {R"({"url":" http://x/u.png ","path":"https://cdn/p.jpg"})", QStringLiteral("http://x/u.png")},
        {R"({"path":"http://x/p.png"})", QStringLiteral("http://x/p.png")},
        {R"({"url":null,"path":null})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(products::ProductImage::fromJson(Json::parse(c.image)).displayUrl(), c.shown) << c.image;
}

TEST(ProductModels, AttributesSuppliersSources)
{
    struct Case {
        const char* attribute;
        QString name;
        std::optional<QString> value;
    };
    // The value is looked for as text, then number, then boolean, and is stored as text: with null
    // text, 2.5 beats true. A boolean of 0 gives "Non", so a negative answer stays distinct from
    // no value. The name falls back to the code, then to "Attribut".
    const QList<Case> cases{
        {R"({"code":"bio","value_boolean":"oui"})", "bio", QStringLiteral("Oui")},
        {R"({"name":"Poids","value_number":3})", "Poids", QStringLiteral("3")},
        {R"({"value_text":" rouge ","value_number":3})", "Attribut", QStringLiteral("rouge")},
        {R"({"value_text":null,"value_number":2.5,"value_boolean":true})", "Attribut", QStringLiteral("2.5")},
        {R"({"value_boolean":0})", "Attribut", QStringLiteral("Non")},
        {R"({"value_text":"  "})", "Attribut", std::nullopt},
        {R"({})", "Attribut", std::nullopt},
    };
    for (const Case& c : cases) {
        const ProductAttribute attribute = ProductAttribute::fromJson(Json::parse(c.attribute));
        EXPECT_EQ(attribute.name, c.name) << c.attribute;
        EXPECT_EQ(attribute.value, c.value) << c.attribute;
    }

    const ProductItem item = product(R"({
        "suppliers":[{"supplier_id":"4","supplier":{"name":" Grossiste ","active":"0"},"purchase_price":"1.2","preferred":1},
                     {"supplier_id":"x","supplier":"Dupont"}],
        "sources":[{"source_type":null,"shop_name":"Boutique"},{"source_type":"webshop"}]})");
    ASSERT_EQ(item.suppliers.size(), 2);
    EXPECT_EQ(item.suppliers[0].supplierId, 4);
    EXPECT_EQ(item.suppliers[0].supplierName, "Grossiste");
    EXPECT_FALSE(item.suppliers[0].active);
    EXPECT_EQ(item.suppliers[0].purchasePrice, 1.2);
    EXPECT_TRUE(item.suppliers[0].preferred);
    // The supplier is plain text here, so "Dupont" is not taken as its name, and the unreadable
    // "x" leaves the id empty instead of 0. The entry still stays in the list, with active at its
    // default of true.
    EXPECT_FALSE(item.suppliers[1].supplierId);
    EXPECT_FALSE(item.suppliers[1].supplierName);
    EXPECT_TRUE(item.suppliers[1].active);
    EXPECT_EQ(item.sources[0].sourceType, "source");
    EXPECT_EQ(item.sources[0].shopName, "Boutique");
    EXPECT_EQ(item.sources[1].sourceType, "webshop");
}

TEST(ProductModels, RawListsAndRecords)
{
    const ProductItem item = product(R"({"categories":[{"id":1,"name":"Pains"},"x",{"id":2,"parent_id":1}],
        "documents":{"id":1},"allergens":[{"code":"gluten"},null,[1]],"composable":"true","raw_only":7})");
    // The text entry is left out, so index 1 below is the object with id 2 and not the second
    // entry of the JSON list.
    const QList<ProductRef> categories = item.categories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[1].parentId, 1);
    // A key that holds an object instead of a list gives no records. Inside a list, entries that
    // are not objects are dropped, which leaves one of the three allergens.
    EXPECT_TRUE(item.records("documents").isEmpty());
    ASSERT_EQ(item.records("allergens").size(), 1);
    EXPECT_EQ(item.records("allergens")[0]["code"], "gluten");
    // The text "true" is not enough here, unlike for the looser active and archived flags.
    EXPECT_FALSE(item.composable());
    EXPECT_TRUE(product(R"({"composable":true})").composable());
    EXPECT_EQ(item.raw["raw_only"], 7);
    // Sorted keys would start with "allergens", so this fails if raw ever moves to a sorted
    // container.
    EXPECT_EQ(item.raw.begin().key(), "categories"); // key order kept

    EXPECT_EQ(firstOrNull(QList<int>{4, 5}), 4);
    EXPECT_EQ(lastOrNull(QList<int>{4, 5}), 5);
    EXPECT_FALSE(lastOrNull(QList<int>{}));
}

TEST(ProductModels, SupplierRecords)
{
    const SupplierItem supplier = SupplierItem::fromJson(Json::parse(R"({"id":"3","credentials_configured":"yes","website":" "})"));
    EXPECT_EQ(supplier.id, 3);
    EXPECT_EQ(supplier.name, "Fournisseur");
    EXPECT_TRUE(supplier.credentialsConfigured);
    EXPECT_FALSE(supplier.website);
    EXPECT_TRUE(supplier.active);
    EXPECT_EQ(SupplierConnectorDefinition::fromJson(Json::object()).label, "Connecteur");
    const Json article = Json::parse(R"({"description":"Vis","stock_available":"12","nested":{"a":1}})");
    const SupplierSearchResult result = SupplierSearchResult::fromJson(article);
    // The description stands in for the missing name; with neither, the fixed label checked below
    // is used.
    EXPECT_EQ(result.name, "Vis");
    EXPECT_EQ(result.stockAvailable, 12);
    EXPECT_EQ(result.raw, article);
    EXPECT_EQ(SupplierSearchResult::fromJson(Json::object()).name, "Produit fournisseur");
}
