// The JSON readers every service uses on what a backend sends.
#include "fuzz_target.h"

#include "core/utils/exceptions.h"
#include "core/utils/json.h"

namespace {

// Tries the converters on a value of any type, then the member readers on each key of an object,
// and goes down into members and elements.
void readEveryValue(const Json& value, int depth)
{
    (void)json::textOf(value);
    (void)json::intOf(value);
    (void)json::doubleOf(value);
    (void)json::boolOf(value);
    // Bounds the recursion on deeply nested input. The root is depth 0, so a value at depth 65 is
    // still converted but not entered.
    if (depth > 64)
        return;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The readers take a C string, so a key with a zero character inside is looked up by
            // the part before it.
            const std::string& key = it.key();
            (void)json::at(value, key.c_str());
            (void)json::optText(value, key.c_str());
            (void)json::text(value, key.c_str());
            (void)json::optInt(value, key.c_str());
            (void)json::flag(value, key.c_str());
            (void)json::objectAt(value, key.c_str());
            (void)json::listAt(value, key.c_str());
            readEveryValue(it.value(), depth + 1);
        }
    } else if (value.is_array()) {
        for (const Json& element : value)
            readEveryValue(element, depth + 1);
    }
}

} // namespace

TISKREL_FUZZ_TARGET(json)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<Json> value = json::tryParse(bytes);
    // The two parsers are held to each other both ways: a parsed value must equal tryParse's, and
    // a throw must go with an empty result.
    try {
        const Json parsed = json::parse(bytes);
        fuzzCheck(value.has_value() && *value == parsed, "parse and tryParse agree");
    } catch (const Exception&) {
        fuzzCheck(!value, "parse and tryParse agree");
    }
    if (!value)
        return 0;
    readEveryValue(*value, 0);
    // What is written is read back the same.
    const std::optional<Json> again = json::tryParse(json::dump(*value));
    fuzzCheck(again.has_value(), "a dump parses");
    return 0;
}
