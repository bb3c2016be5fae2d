// Numbers typed in any field: the one reader of typed numbers, its rules
// and its refusals.
#include "fuzz_target.h"

#include "core/utils/typed_number.h"

TISKREL_FUZZ_TARGET(typed_number)
{
    FuzzBytes input(data, size);
    // One byte sets the rules: bit 0 the sign, bit 1 required, bits 2 to 4 the decimals, bits 6
    // and 7 the bounds. 0x4d gives a signed, optional field with 3 decimals and a minimum.
    const uint8_t mode = input.byte();
    typed::Rules rules;
    rules.negative = mode & 1;
    rules.required = mode & 2;
    rules.decimals = (mode >> 2) % 8;
    if (mode & 0x40)
        rules.min = exact::Decimal::of(input.number() % 100000, 2);
    // The bounds are drawn independently and may be negative or crossed. With min above max no
    // value can pass both checks below, so the reading must hold none.
    if (mode & 0x80)
        rules.max = exact::Decimal::of(input.number() % 100000, 2);
    const QString typedText = input.text();
    const typed::Reading reading = typed::read(typedText, QStringLiteral("Champ"), rules);
    fuzzCheck(reading.ok() != !reading.refusal().isEmpty(), "a reading either reads or says why");
    // The reverse is not required: an accepted reading may hold no value.
    fuzzCheck(!reading.value() || reading.ok(), "a refused reading holds no value");
    if (const auto& value = reading.value()) {
        fuzzCheck(value->isValid(), "a value read is a number");
        fuzzCheck(rules.negative || !value->isNegative(), "a field without a sign reads no negative");
        fuzzCheck(value->decimals() <= rules.decimals, "no more decimals than the field takes");
        fuzzCheck(!rules.min || *value >= *rules.min, "never below the field's least");
        fuzzCheck(!rules.max || *value <= *rules.max, "never above the field's most");
        // What the reader gives back as text reads again as the same number.
        const typed::Reading again = typed::read(value->text(), QStringLiteral("Champ"), rules);
        // The same rules apply again, so the text must also pass them.
        fuzzCheck(again.value() && *again.value() == *value, "a value's text reads back the same");
        (void)reading.toDouble();
        (void)reading.whole();
    }
    return 0;
}
