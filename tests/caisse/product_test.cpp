/*
 * Tests how a Product is read from JSON, written back and priced. The tree reader,
 * Product::fromJson, is the measure for the faster paths: jsonText() must equal the dump of
 * toJson(), and fromPlainJsonText() may decline a text but must never return a product other than
 * the tree's. The text reader is held to this by three tests, with usual texts it must read, texts
 * it must decline, and random ones where both are compared.
 */
#include "caisse/services/sales/product.h"
#include "core/utils/exceptions.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Just the four required keys. Tests add, change or remove one key at a time, so a failure points
// at that key.
Json minimalProduct() { return Json::parse(R"({"uuid":"p-1","name":"Baguette","unit_ht_minor":113,"unit_ttc_minor":120})"); }

// Returns the keys in the order the object holds them. The expected lists are not alphabetical, so
// they only hold with a Json type that keeps insertion order.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(CaisseProduct, TheFourKeyObjectReadsWithDefaultsAndWritesEightKeys)
{
    const Product product = Product::fromJson(minimalProduct());
    EXPECT_EQ(product.reference, "");
    EXPECT_EQ(product.barcode, "");
    EXPECT_EQ(product.category, "");
    EXPECT_EQ(product.currency, "EUR");
    EXPECT_EQ(product.saleMode, "piece");
    EXPECT_TRUE(product.categoryPaths.isEmpty());
    EXPECT_FALSE(product.composable);
    EXPECT_EQ(product.imageUrl, std::nullopt);

    // The empty reference, barcode and category are written, as is the default currency. The other
    // optional values are left out while they have their defaults, the sale mode among them.
    const Json written = product.toJson();
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"uuid", "name", "reference", "barcode", "category", "currency",
                                                         "unit_ht_minor", "unit_ttc_minor"}));
    EXPECT_EQ(Product::fromJson(written), product);
}

TEST(CaisseProduct, EveryKeyWrittenInItsOrderAndReadBack)
{
    // The display order comes first here but near the end in the expected list: the writer follows
    // its own order, not that of the text it was read from.
    const Json full = Json::parse(R"({
        "display_order": 4, "uuid": "p-2", "name": "Tarte", "reference": "T1", "barcode": "5400000000001",
        "category": "Pâtisserie", "currency": "EUR", "image_url": "https://img/t.png", "description": "<b>Fine</b>",
        "unit_ht_minor": 1800, "unit_ttc_minor": 1908, "available_qty": 2.5,
        "category_paths": [{"integration": "shop", "path": ["Sucré", "Tartes"]}], "composable": true,
        "order_min_quantity": 1, "order_multiple": 0.5, "order_lead_time_hours": 24, "sale_mode": "weight",
        "price_per_kg_minor": 2000, "grams_per_person": 150, "weight_min_kg": 0.5, "weight_max_kg": 3,
        "persons_min": 2, "persons_max": 12, "category_position": 3})");
    const Product product = Product::fromJson(full);
    const Json written = product.toJson();
    EXPECT_EQ(keysOf(written),
              (std::vector<std::string>{"uuid", "name", "reference", "barcode", "category", "image_url", "description",
                                        "available_qty", "category_paths", "currency", "composable", "order_min_quantity",
                                        "order_multiple", "order_lead_time_hours", "sale_mode", "price_per_kg_minor",
                                        "grams_per_person", "weight_min_kg", "weight_max_kg", "persons_min", "persons_max",
                                        "category_position", "display_order", "unit_ht_minor", "unit_ttc_minor"}));
    EXPECT_EQ(Product::fromJson(written), product);
    EXPECT_EQ(written["sale_mode"], "weight");
    EXPECT_EQ(written["category_paths"], full["category_paths"]);
}

TEST(CaisseProduct, KindsOfTheValues)
{
    struct Case {
        const char* name;
        const char* key;
        Json value;
    };
    // Each of these makes the read fail.
    const std::vector<Case> refused{
        {"real unit price", "unit_ttc_minor", Json::parse("201.0")},
        {"real excl. VAT price", "unit_ht_minor", 12.5},
        {"null unit price", "unit_ht_minor", nullptr},
        {"text price", "unit_ht_minor", "120"},
        {"number as name", "name", 7},
        {"text where a number goes", "available_qty", "3"},
        {"text as grams", "grams_per_person", "150"},
        {"object as reference", "reference", Json::object()},
        {"text as category paths", "category_paths", "shop"},
    };
    // Each round spoils one key of a sound object. The first case is the narrowest: 201.0 is a
    // whole number, yet a price written as a real is refused.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Json object = minimalProduct();
        object[c.key] = c.value;
        EXPECT_THROW(Product::fromJson(object), FormatException);
    }
    // Leaving out a required key is refused just like a wrong value in it.
    for (const char* required : {"uuid", "name", "unit_ht_minor", "unit_ttc_minor"}) {
        Json object = minimalProduct();
        object.erase(required);
        EXPECT_THROW(Product::fromJson(object), FormatException) << required;
    }

    Json object = minimalProduct();
    // Whole-number fields other than the prices accept a real and cut it towards zero: 150.7
    // becomes 150 and -2.9 becomes -2, not -3.
    object["grams_per_person"] = 150.7;
    object["display_order"] = -2.9;
    // A text is not taken for a boolean, and it is not refused either: it reads as false.
    object["composable"] = "true";
    // Null in an optional key counts as absent, so the currency falls back to EUR and the
    // description stays unset.
    object["currency"] = nullptr;
    object["description"] = nullptr;
    const Product product = Product::fromJson(object);
    EXPECT_EQ(product.gramsPerPerson, 150);
    EXPECT_EQ(product.displayOrder, -2);
    EXPECT_FALSE(product.composable);
    EXPECT_EQ(product.currency, "EUR");
    EXPECT_EQ(product.description, std::nullopt);
}

TEST(CaisseProduct, CategoryPaths)
{
    Json object = minimalProduct();
    // The number inside the path is kept as the text 7. The second placement is a bare text and
    // not an object, so it is dropped and one placement remains.
    object["category_paths"] = Json::parse(R"([{"integration":"shop","path":["Pains",7]},"Pains"])");
    const Product product = Product::fromJson(object);
    ASSERT_EQ(product.categoryPaths.size(), 1);
    EXPECT_EQ(product.categoryPaths[0].integration, "shop");
    EXPECT_EQ(product.categoryPaths[0].path, (QStringList{"Pains", "7"}));
    // An empty placement is valid and equals a default one.
    EXPECT_EQ(CategoryPath::fromJson(Json::object()), CategoryPath{});
}

TEST(CaisseProduct, PriceGetters)
{
    Json object = minimalProduct();
    // The price per kilogram is stored without VAT and raised by the ratio of the unit prices:
    // 1000 × 530 / 500 = 1060.
    object["price_per_kg_minor"] = 1000;
    object["unit_ht_minor"] = 500;
    object["unit_ttc_minor"] = 530;
    Product product = Product::fromJson(object);
    EXPECT_EQ(product.pricePerKgTtcMinor(), 1060);
    EXPECT_EQ(product.pricePerPersonTtcMinor(), std::nullopt); // no grams per person

    // With a unit price of 0 without VAT there is no ratio to apply, so the result is empty.
    // withUnitPrices() returns a changed copy, and the product itself is used again below.
    EXPECT_EQ(product.withUnitPrices(0, 530).pricePerKgTtcMinor(), std::nullopt);
    object.erase("price_per_kg_minor");
    EXPECT_EQ(Product::fromJson(object).pricePerKgTtcMinor(), std::nullopt);

    // 1061 a kilogram, 150 grams a person: 159.15 gives 159.
    product.pricePerKgMinor = 1061;
    // Equal unit prices make the ratio 1, so 1061 comes through unchanged and the price per person
    // can be checked on its own.
    product.unitHtMinor = 100;
    product.unitTtcMinor = 100;
    product.gramsPerPerson = 150;
    EXPECT_EQ(product.pricePerKgTtcMinor(), 1061);
    EXPECT_EQ(product.pricePerPersonTtcMinor(), 159);
    // Halves away from zero: 1061 at the ratio 1.5 is 1591.5.
    EXPECT_EQ(product.withUnitPrices(200, 300).pricePerKgTtcMinor(), 1592);

    // Only the unit prices are replaced; the identity stays, as the uuid shows.
    const Product repriced = product.withUnitPrices(2000, 2120);
    EXPECT_EQ(repriced.unitHtMinor, 2000);
    EXPECT_EQ(repriced.unitTtcMinor, 2120);
    EXPECT_EQ(repriced.uuid, product.uuid);
}

TEST(CaisseProduct, ItsJsonTextIsTheDumpOfItsJson)
{
    Product plain = Product::fromJson(minimalProduct());
    // Picks what a hand-made writer gets wrong most easily: quotes, backslashes and control
    // characters in texts, the largest 64-bit integer, negative zero, and reals so large or small
    // that they need an exponent.
    Product full = Product::fromJson(Json::parse(R"({
        "uuid": "p-2", "name": "Tarte \"maison\" \\ fine\t\n", "reference": "T\u0001\u001f\u007f", "barcode": "",
        "category": "Pâtisserie 🍰", "currency": "CHF", "image_url": "https://img/t.png?a=1&b=<2>", "description": "<b>Fine</b>\r\f\b",
        "unit_ht_minor": -1800, "unit_ttc_minor": 9223372036854775807, "available_qty": 3,
        "category_paths": [{"integration": "shop", "path": ["Sucré", "Tartes"]}, {"integration": "", "path": []}],
        "composable": true, "order_min_quantity": 0.1, "order_multiple": 1e21, "order_lead_time_hours": -24,
        "sale_mode": "weight", "price_per_kg_minor": 2000, "grams_per_person": 0, "weight_min_kg": -0.0,
        "weight_max_kg": 1e-7, "persons_min": 2, "persons_max": 12, "category_position": 3, "display_order": 4})"));
    Product odd = plain;
    // A lone surrogate, and characters past the basic plane.
    odd.name = QString(QChar(0xD800)) + QStringLiteral("x𝄞") + QString(QChar(0xDC00));
    // A real with a long fraction, and below it a description that is present but null, which is
    // not the same as an unset one.
    odd.availableQty = 123456789.125;
    odd.description = QString();
    for (const Product& product : {plain, full, odd}) {
        SCOPED_TRACE(product.name.toStdString());
        // Compared as text, so key order, escapes and the form of the numbers must all agree, not
        // just the values.
        EXPECT_EQ(product.jsonText(), json::dump(product.toJson()).toStdString());
    }
    // Only this product is read back: the lone surrogates in the odd one have no UTF-8 form, so
    // its name could not return as it was.
    EXPECT_EQ(Product::fromJson(Json::parse(full.jsonText())), full);
}

namespace {

// What the tree gives for a text: no JSON, a failure, or a product.
struct TreeRead {
    // The product is set only for Reads; the other two leave it empty.
    enum { NotJson, Fails, Reads } outcome;
    std::optional<Product> product;
};

TreeRead treeRead(const std::string& text)
{
    // The last argument turns exceptions off, so a broken text comes back as a discarded value and
    // is told apart from valid JSON that is no product.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return {TreeRead::NotJson, std::nullopt};
    try {
        return {TreeRead::Reads, Product::fromJson(parsed)};
    } catch (const FormatException&) {
        // Only FormatException counts as a refusal. Another exception would escape and fail the
        // test.
        return {TreeRead::Fails, std::nullopt};
    }
}

// A product read from the text must be the tree's; true when it was read.
bool readAlike(const std::string& text)
{
    // An empty result is no failure here: the text reader may leave a text to the tree. Callers
    // that need it to read the text check the returned value.
    const std::optional<Product> plain = Product::fromPlainJsonText(text);
    if (!plain)
        return false;
    // Runs only for texts the text reader accepted. Both a text the tree refuses and a product
    // that differs are then reported with the text itself.
    const TreeRead tree = treeRead(text);
    EXPECT_EQ(tree.outcome, TreeRead::Reads) << text;
    if (tree.product)
        EXPECT_EQ(*plain, *tree.product) << text;
    return true;
}

// Holds all the keys used in these tests, with accents, an emoji and a placement without
// integration. It is one of the usual texts and the base of each random one.
const char* const kFullProduct = R"({
    "display_order": 4, "uuid": "p-2", "name": "Tarte « maison » é 🍰", "reference": "T1", "barcode": "5400000000001",
    "category": "Pâtisserie", "currency": "CHF", "image_url": "https://img/t.png", "description": "<b>Fine</b>",
    "unit_ht_minor": 1800, "unit_ttc_minor": 1908, "available_qty": 2.5,
    "category_paths": [{"integration": "shop", "path": ["Sucré", "Tartes"]}, {"path": []}], "composable": true,
    "order_min_quantity": 1, "order_multiple": 0.5, "order_lead_time_hours": 24, "sale_mode": "weight",
    "price_per_kg_minor": 2000, "grams_per_person": 150, "weight_min_kg": 0.5, "weight_max_kg": 3,
    "persons_min": 2, "persons_max": 12, "category_position": 3})";

} // namespace

TEST(CaisseProduct, TheTextReaderReadsTheUsualShapesAsTheTreeDoes)
{
    const std::string minimal = R"({"uuid":"p-1","name":"Baguette","unit_ht_minor":113,"unit_ttc_minor":120})";
    // Each entry is a text the text reader has to read by itself, so declining one fails the test
    // even though the result would still be right.
    const std::vector<std::string> usual{
        minimal,
        kFullProduct,
        // Keys it does not know, whatever they hold, and keys spelled with escapes.
        R"({"u\u0075id":"p-1","extra":{"a":[1,{"b":null}],"uuid":5},"name":"B","more":[[]],"unit_ht_minor":1,"unit_ttc_minor":2})",
        // The last of two equal keys counts, a null reads as absent.
        R"({"uuid":"a","uuid":"b","name":"B","currency":"CHF","currency":null,"unit_ht_minor":1,"unit_ht_minor":5,"unit_ttc_minor":6})",
        R"({"uuid":"a","name":"B","category_paths":[{"path":["x"]}],"category_paths":null,"unit_ht_minor":5,"unit_ttc_minor":6})",
        // A composable that is no boolean is false; placements that are no object are passed over.
        R"({"uuid":"a","name":"B","composable":{"x":[true]},"unit_ht_minor":5,"unit_ttc_minor":6})",
        R"({"uuid":"a","name":"B","composable":true,"composable":1,"unit_ht_minor":5,"unit_ttc_minor":6})",
        R"({"uuid":"a","name":"B","category_paths":[1,"x",null,[{"path":5}],{"integration":null,"path":null,"o":{}}],"unit_ht_minor":5,"unit_ttc_minor":6})",
        R"({"uuid":"a","name":"B","category_paths":[{"integration":"s","path":["x"],"path":["y","z"],"integration":"t"}],"unit_ht_minor":5,"unit_ttc_minor":6})",
        // Whole numbers lose their fraction towards zero; reals take any number.
        R"({"uuid":"a","name":"B","grams_per_person":150.7,"display_order":-2.9,"persons_min":1e3,"available_qty":18446744073709551615,"unit_ht_minor":-5,"unit_ttc_minor":9223372036854775807})",
        " \n" + minimal + "\t ",
        // Deeper than the plain lexer goes: the parser reads it.
        R"({"uuid":"a","name":"B","deep":)" + std::string(20, '[') + R"({"x":1})" + std::string(20, ']')
            + R"(,"unit_ht_minor":5,"unit_ttc_minor":6})",
    };
    for (const std::string& text : usual) {
        SCOPED_TRACE(text);
        // True means two things: the text reader gave a product, and the comparison with the tree
        // was made.
        EXPECT_TRUE(readAlike(text));
    }
}

TEST(CaisseProduct, TheTextReaderLeavesToTheTreeWhatItWouldRefuseOrPrint)
{
    // The tree refuses these.
    const std::vector<std::string> refused{
        "",
        "[]",
        R"("p-1")",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1,"unit_ttc_minor":2)",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1,"unit_ttc_minor":2} {})",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1,"unit_ttc_minor":2,"x":1e400})",
        "{\"uuid\":\"p-\xff\",\"name\":\"B\",\"unit_ht_minor\":1,\"unit_ttc_minor\":2}",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1,"unit_ttc_minor":"2"})",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1.0,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1,"unit_ttc_minor":9223372036854775808})",
        R"({"uuid":"p-1","name":"B","unit_ht_minor":1})",
        R"({"uuid":null,"name":"B","unit_ht_minor":1,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":7,"unit_ht_minor":1,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":"B","display_order":1e300,"unit_ht_minor":1,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":"B","display_order":18446744073709551615,"unit_ht_minor":1,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":"B","category_paths":{},"unit_ht_minor":1,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":"B","category_paths":[{"integration":5}],"unit_ht_minor":1,"unit_ttc_minor":2})",
        R"({"uuid":"p-1","name":"B","category_paths":[{"path":{}}],"unit_ht_minor":1,"unit_ttc_minor":2})",
    };
    // The list mixes broken JSON with sound JSON that is no product. 1e400 is too large for a
    // double and spoils the text even at an unknown key, and 9223372036854775808 is one more than
    // a 64-bit signed price can hold.
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        // Checks the list itself: should the tree begin to accept one of these texts, this fails
        // and shows that the entry belongs elsewhere.
        EXPECT_NE(treeRead(text).outcome, TreeRead::Reads);
        EXPECT_EQ(Product::fromPlainJsonText(text), std::nullopt);
    }
    // The tree prints a category name that is no text.
    for (const char* name : {"7", "null", "true", "[1]"}) {
        // Puts the value in second place, after a sound name, so the reader has already begun the
        // path when it meets it.
        const std::string text = std::string(R"({"uuid":"p-1","name":"B","category_paths":[{"path":["a",)") + name
            + R"(]}],"unit_ht_minor":1,"unit_ttc_minor":2})";
        SCOPED_TRACE(text);
        // Unlike the texts above, the tree reads these and turns the value into text. The text
        // reader declines them and leaves that conversion to the tree.
        EXPECT_EQ(treeRead(text).outcome, TreeRead::Reads);
        EXPECT_EQ(Product::fromPlainJsonText(text), std::nullopt);
    }
}

TEST(CaisseProduct, TheTextReaderNeverReadsOtherwiseThanTheTree)
{
    // Random values at random keys, equal keys and cut texts, from one seed.
    const std::vector<std::string> keys{"uuid", "name", "reference", "currency", "sale_mode", "image_url",
                                        "available_qty", "weight_max_kg", "order_lead_time_hours", "display_order",
                                        "composable", "category_paths", "unit_ht_minor", "unit_ttc_minor", "other"};
    // Sound values, values of the wrong kind and values that are not valid JSON stand together on
    // purpose: any of them can land at any key, so both readers meet combinations nobody would
    // write by hand.
    const std::vector<std::string> values{
        "null", "true", "false", "0", "-1", "7", "1.5", "-2.9", "1e300", "9223372036854775807", "9223372036854775808",
        "18446744073709551615", "-9223372036854775808", "\"\"", "\"x\"", "\"\\u00e9\\ud83c\\udf70\"", "[]", "{}", "[\"a\"]",
        "[{\"path\":[\"a\",\"b\"]}]", "[{\"integration\":\"s\",\"path\":[1]}]", "[{\"path\":\"a\"}]", "[7,{}]", "{\"a\":[{}]}",
        // Numbers and texts at the edges of JSON's grammar and of UTF-8.
        "-0", "0.0", "1E2", "1e-400", "2.5e-310", "-1.5E+3", "01", "1.", ".5", "+1", "-", "1e", "tru", "nul",
        "\"\\\"\"", "\"\\n\"", "\"é\"", "\"\xc3\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xef\xbf\xbf\"",
        "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf0\x80\x80\x80\"", "\"\x01\"", "\"\x7f\""};
    // The fixed seed makes each run of the same build check the same texts, so a failure can be
    // repeated.
    std::mt19937 random(154);
    // The lists are never empty, so the remainder is always a valid index.
    auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    int read = 0;
    // The check after the loop asks for more than a quarter of these, so over 500 texts must
    // really have been compared.
    constexpr int kTexts = 2000;
    for (int i = 0; i < kTexts; ++i) {
        Json object = Json::parse(kFullProduct);
        std::string text = object.dump();
        // Gives 0, 1 or 2 added members, so about a third of the texts keep all their members as
        // they were.
        const int changes = int(random() % 3);
        for (int c = 0; c < changes; ++c) {
            // An equal key put first or last: the last one counts.
            const std::string member = "\"" + pick(keys) + "\":" + pick(values);
            // Position 1 is just behind the opening brace, and one before the end is just ahead of
            // the closing one. A uuid of 7 put first is overruled by the sound one that follows,
            // while put last it wins and the text must be declined.
            if (random() % 2)
                text.insert(1, member + ",");
            else
                text.insert(text.size() - 1, "," + member);
        }
        // One text in ten is cut, possibly down to nothing. The remainder is sound here, as the
        // text still holds the full product; the next step has to test for an empty one.
        if (random() % 10 == 0)
            text.resize(random() % text.size());
        // A byte changed; blanks or a byte-order mark put in.
        if (!text.empty() && random() % 10 == 0)
            text[random() % text.size()] = "{}[],:\"\\ 0-.e\x80\xc3"[random() % 15];
        // Adding 1 to the size lets the insertion fall at the very end as well, and keeps the
        // remainder valid when the text was cut to nothing.
        if (random() % 20 == 0)
            text.insert(random() % (text.size() + 1), random() % 2 ? " \n" : "\xef\xbb\xbf");
        // Adds 1 for each text that was read and compared. Declined texts add 0 and are no
        // failure.
        read += readAlike(text);
    }
    // Most keep the usual shape: the comparison is not an empty one.
    EXPECT_GT(read, kTexts / 4);
}
