/*
 * Checks how text typed in a form field becomes an exact number, or a French refusal that starts
 * with the field's name. A table pairs typed texts with the rules of a field and gives either the
 * value or the refusal. Further tests cover an optional field left empty, the conversions to a
 * double and to a whole number, and the stricter reading for JSON, which also refuses values that
 * a JSON number could not give back digit for digit.
 */
#include "core/utils/typed_number.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// One typed text under one set of rules. Exactly one of the last two fields is set, and the test
// takes its branch from which one it is.
struct TypedCase {
    const char16_t* typed;
    typed::Rules rules;
    // The exact value read as machine text, or the refusal shown.
    const char16_t* read;
    // The whole sentence with the field's name, which the test always gives as "Jours attribués".
    const char16_t* refusal;
};

// The defaults: a value is required and may not be below zero, and decimals are allowed. "-0"
// still passes, because its value is zero.
const typed::Rules kPlain{};
// Accepts the typographic minus (U+2212) as well as the hyphen, but a sign without digits is still
// no number.
const typed::Rules kSigned{.negative = true};
const typed::Rules kWhole{.decimals = 0};
// The limit applies to the value, not to the characters typed: "2,50" passes as 2.5, while "2,505"
// is refused.
const typed::Rules kTwo{.decimals = 2};
// From 0.5 (5 with one decimal) to 24, both bounds included: "0,5" and "24" pass, "0,25" and
// "24,01" do not. The refusal writes the bound in the French way, "0,5".
const typed::Rules kDayRange{.decimals = 2, .min = exact::Decimal::of(5, 1), .max = exact::Decimal::of(24)};
// Waives only the refusal of an empty field; whatever is typed must still be a number.
const typed::Rules kOptional{.required = false};

// Spaces are accepted only where they group thousands: "1 234,50" reads as 1234.5, but "12 34" and
// "1234 567" are refused, since a digit may be missing or two numbers may have run together.
const TypedCase kCases[] = {
    // French and machine forms both read, grouped by any space the keyboard gives.
    {u"12,5", kPlain, u"12.5", nullptr},
    {u"12.5", kPlain, u"12.5", nullptr},
    {u" 1 234,50 ", kPlain, u"1234.5", nullptr},
    {u"1\u00a0234\u00a0567", kPlain, u"1234567", nullptr},
    {u"1\u202f234,5", kPlain, u"1234.5", nullptr},
    {u",5", kPlain, u"0.5", nullptr},
    {u"+3", kPlain, u"3", nullptr},
    {u"4,515", kPlain, u"4.515", nullptr},
    {u"-3,25", kSigned, u"-3.25", nullptr},
    {u"\u22122", kSigned, u"-2", nullptr},
    {u"-0", kPlain, u"0", nullptr},
    // Typos that used to be saved as 0, a default, or another number.
    {u"20 j", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"vingt", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"8h", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"30 min", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"1e3", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"12 34", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"1234 567", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"1,2,3", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"1.234,5", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"-", kSigned, nullptr, u"Jours attribués : nombre attendu."},
    {u"", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    {u"12345678901234567890", kPlain, nullptr, u"Jours attribués : nombre attendu."},
    // Sign, decimals and range rules per field.
    {u"-3", kPlain, nullptr, u"Jours attribués : nombre positif attendu."},
    {u"2,5", kWhole, nullptr, u"Jours attribués : nombre entier attendu."},
    {u"2,50", kTwo, u"2.5", nullptr},
    {u"2,505", kTwo, nullptr, u"Jours attribués : au plus 2 décimales."},
    {u"0,25", kDayRange, nullptr, u"Jours attribués : au moins 0,5."},
    {u"24,01", kDayRange, nullptr, u"Jours attribués : au plus 24."},
    {u"24", kDayRange, u"24", nullptr},
    {u"0,5", kDayRange, u"0.5", nullptr},
};

} // namespace

TEST(TypedNumber, ReadsWhatUsersTypeAndRefusesTheRestNamingTheField)
{
    for (const TypedCase& c : kCases) {
        const QString typedText = QString::fromUtf16(c.typed);
        const typed::Reading reading = typed::read(typedText, QStringLiteral("Jours attribués"), c.rules);
        if (c.read) {
            // Fatal, as is the next check, because the value is dereferenced right after them.
            ASSERT_TRUE(reading.ok()) << typedText.toStdString() << ": " << reading.refusal().toStdString();
            ASSERT_TRUE(reading.value()) << typedText.toStdString();
            EXPECT_EQ(reading.value()->text(), QString::fromUtf16(c.read)) << typedText.toStdString();
        } else {
            EXPECT_FALSE(reading.ok()) << typedText.toStdString();
            // A refused reading must not offer a value as well, or a caller that skips ok() would
            // save it.
            EXPECT_FALSE(reading.value()) << typedText.toStdString();
            EXPECT_EQ(reading.refusal(), QString::fromUtf16(c.refusal)) << typedText.toStdString();
        }
    }
}

TEST(TypedNumber, AnOptionalFieldLeftEmptyIsNoValueNotZero)
{
    const typed::Reading blank = typed::read(u"  ", QStringLiteral("Note"), kOptional);
    EXPECT_TRUE(blank.ok());
    EXPECT_TRUE(blank.isEmpty());
    // No double at all rather than 0, so that a caller can tell a field left empty from a typed
    // zero.
    EXPECT_FALSE(blank.toDouble());
    EXPECT_FALSE(typed::read(u"abc", QStringLiteral("Note"), kOptional).ok());
}

TEST(TypedNumber, GivesTheExactValueAsASentNumberOrAWholeNumber)
{
    // The double sent is the one whose shortest text is what was typed.
    EXPECT_EQ(typed::read(u"4,515", QStringLiteral("Prix")).toDouble(), 4.515);
    EXPECT_EQ(typed::read(u"1 234", QStringLiteral("Quantité"), kWhole).whole(), 1234);
    // The default rules accept 2.5, but whole() gives nothing instead of rounding or truncating
    // it.
    EXPECT_FALSE(typed::read(u"2,5", QStringLiteral("Quantité")).whole());
    // The shortcut takes neither a field name nor rules and reports a refusal only as an empty
    // result.
    EXPECT_EQ(typed::number(u"7,25")->text(), QStringLiteral("7.25"));
    EXPECT_FALSE(typed::number(u"7 h"));
}

// A value sent as a JSON number is written back exactly as typed, a whole
// one with its decimal part (12.0); one with more digits than the number
// carries back is refused by readForJson instead of going out rounded.
TEST(TypedNumber, AValueSentAsJsonIsWrittenAsTypedOrRefused)
{
    const struct {
        const char16_t* typed;
        const char* sent; // null: refused
    } cases[] = {
        {u"0,3", "0.3"},
        {u"12,345", "12.345"},
        {u"4,515", "4.515"},
        {u"12", "12.0"},
        {u"1 234,56", "1234.56"},
        {u"-0,005", "-0.005"},
        {u"123456789012345", "123456789012345.0"},
        {u"1234567890123456,78", nullptr},
        {u"0,123456789012345678", nullptr},
    };
    // As wide as the rows need: 18 decimals let "0,123456789012345678" through the decimals rule,
    // so its refusal can come only from the JSON check.
    const typed::Rules rules{.negative = true, .decimals = 18};
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.typed);
        const typed::Reading reading = typed::readForJson(text, QStringLiteral("Valeur"), rules);
        if (c.sent) {
            ASSERT_TRUE(reading.json()) << text.toStdString();
            // Compares the serialized text, since that is what gets sent. The value is a
            // floating-point number, so a whole 12 is written "12.0".
            EXPECT_EQ(reading.json()->dump(), c.sent) << text.toStdString();
        } else {
            EXPECT_EQ(reading.refusal(), QStringLiteral("Valeur : nombre attendu.")) << text.toStdString();
            // The same text is a valid number for the ordinary reading; it merely has no JSON
            // form. The 18 digits of 1234567890123456,78 are more than a double can give back, so
            // the refusal concerns precision and not typing.
            EXPECT_TRUE(typed::read(text, QStringLiteral("Valeur"), rules).ok()) << text.toStdString();
            EXPECT_FALSE(typed::read(text, QStringLiteral("Valeur"), rules).json()) << text.toStdString();
        }
    }
    // An optional field left empty yields no JSON value, which keeps it distinct from 0.0.
    EXPECT_FALSE(typed::readForJson(u"", QStringLiteral("Valeur"), kOptional).json());
}
