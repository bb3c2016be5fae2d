/*
 * Pins down how JSON is read when it is well formed, of an unexpected type or broken. Tests of the
 * helpers build their input with Json::parse, while the round trip and the last test go through
 * json::parse, which reports bad input as FormatException. The tolerant readers do not throw on a
 * missing key or a wrong type: they give null, nullopt, an empty container or the caller's
 * default.
 */
#include "core/utils/exceptions.h"
#include "core/utils/json.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Json, TextFormOfValues)
{
    // A double keeps its kind in the text: 21.0 does not become 21, and 1e20 is written out with
    // .0, while 1e21 takes an exponent. The last row is 2^64 - 1, which fits only an unsigned
    // 64-bit number and must come out neither negative nor rounded.
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"("abc")", "abc"}, {"42", "42"}, {"-7", "-7"}, {"21.0", "21.0"}, {"1.5", "1.5"},
        {"0.1", "0.1"}, {"-0.0", "-0.0"}, {"1e21", "1e+21"}, {"1e20", "100000000000000000000.0"},
        {"1.5e-7", "1.5e-7"}, {"0.000001", "0.000001"}, {"123456.789", "123456.789"},
        {"true", "true"}, {"false", "false"}, {R"({"a":1,"b":[2]})", R"({"a":1,"b":[2]})"},
        // Null is no text; the text "null" a server sends is its own.
        {"null", ""}, {R"("null")", "null"}, {R"([null])", "[null]"},
        {"18446744073709551615", "18446744073709551615"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::textOf(Json::parse(c.json)), QString::fromUtf8(c.text)) << c.json;
    EXPECT_EQ(json::textOf(json::at(Json::parse(R"({"a":1})"), "absent")), "");
}

TEST(Json, KeyOrderAndNumberKindsSurviveARoundTrip)
{
    // Compared byte for byte: z stays before a, 21.0 keeps its decimal and é is not escaped.
    const QByteArray text = R"({"z":1,"a":21.0,"m":"é"})";
    EXPECT_EQ(json::dump(json::parse(text)), text);
}

TEST(Json, IntegerReading)
{
    // A JSON number is cut toward zero, so -12.9 gives -12, but a string must hold a whole number:
    // "12.5" gives none. 9223372036854775808 is one past the qint64 range and gives none too,
    // instead of wrapping.
    const struct {
        const char* json;
        std::optional<qint64> value;
    } cases[] = {
        {"12", 12}, {"12.0", 12}, {"12.9", 12}, {"-12.9", -12}, {R"("12")", 12}, {R"(" 12 ")", 12},
        {R"("12.5")", std::nullopt}, {R"("abc")", std::nullopt}, {"null", std::nullopt}, {"true", std::nullopt},
        {"[]", std::nullopt}, {"1e30", std::nullopt}, {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::intOf(Json::parse(c.json)), c.value) << c.json;
}

TEST(Json, TolerantReaders)
{
    const Json object = Json::parse(R"({"n": null, "s": "x", "f": "oui", "z": 0, "o": {"k": 1}, "l": [1]})");
    EXPECT_EQ(json::optText(object, "n"), std::nullopt);
    EXPECT_EQ(json::optText(object, "missing"), std::nullopt);
    EXPECT_EQ(json::text(object, "s"), "x");
    EXPECT_TRUE(json::flag(object, "f"));
    // The default is for an absent key: z is present, so its 0 wins over true.
    EXPECT_FALSE(json::flag(object, "z", true));
    EXPECT_TRUE(json::flag(object, "missing", true));
    EXPECT_EQ(json::objectAt(object, "o").size(), 1u);
    EXPECT_TRUE(json::objectAt(object, "l").empty());
    EXPECT_EQ(json::listAt(object, "l").size(), 1u);
    // A key looked up in an array gives null, so lookups can be chained without checking the type
    // first.
    EXPECT_TRUE(json::at(Json::array(), "x").is_null());
    EXPECT_FALSE(json::tryParse("{bad").has_value());
}

// Only the objects of a list are kept, in order; whatever is not a list gives none.
TEST(Json, ObjectsOfAList)
{
    // Nested lists are not searched, so {"b":2} is left out, while the empty object is kept. An
    // object is not treated as a list of its values, and a string that contains JSON is not parsed
    // again.
    const struct {
        const char* json;
        const char* objects;
    } cases[] = {
        {R"([{"a":1},2,"x",null,[{"b":2}],{"c":3},{}])", R"([{"a":1},{"c":3},{}])"},
        {"[]", "[]"}, {"null", "[]"}, {R"({"a":{"b":1}})", "[]"}, {R"("[{}]")", "[]"}, {"7", "[]"},
    };
    for (const auto& c : cases) {
        // Starts as an array so that finding nothing compares equal to [] and not to null.
        Json found = Json::array();
        for (const Json& object : json::objects(Json::parse(c.json)))
            found.push_back(object);
        EXPECT_EQ(found, Json::parse(c.objects)) << c.json;
    }
    const Json owner = Json::parse(R"({"list":[{"k":1},true],"object":{"k":2}})");
    // Stops the test here if the count is wrong, since the next line reads element 0.
    ASSERT_EQ(json::objectsAt(owner, "list").size(), 1);
    EXPECT_EQ(json::objectsAt(owner, "list")[0], Json::parse(R"({"k":1})"));
    EXPECT_TRUE(json::objectsAt(owner, "object").isEmpty());
    EXPECT_TRUE(json::objectsAt(owner, "absent").isEmpty());
    EXPECT_TRUE(json::objectsAt(Json::parse("[[{}]]"), "list").isEmpty());
}

// A number beyond a double is refused like bad syntax, never as the
// parser's own exception (found by the json fuzz target).
TEST(Json, NumbersBeyondADoubleAreAFormatFailure)
{
    // The largest double is about 1.8e308, so 1e309 is already too big, at the top level or
    // nested.
    for (const char* text : {"1e400", "[-1e400]", R"({"total": 1e309})", "{bad"}) {
        EXPECT_THROW(json::parse(text), FormatException) << text;
        EXPECT_FALSE(json::tryParse(text).has_value()) << text;
    }
}
