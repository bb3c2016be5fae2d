/*
 * Checks how client details are cleaned, validated and laid out: VAT numbers, e-mail addresses,
 * phone numbers, names and company addresses. Most tests walk a table of input and expected
 * result, passing the input as the failure message or trace so that a failing row can be found.
 * Two tests instead generate Belgian numbers from a fixed seed and compare the answers with Python
 * libraries. They send the inputs to one Python process and pair its answers with them by
 * position, so each input must yield exactly one non-empty line. The tests share only constants
 * and helpers, and can run in any order.
 */
#include "clients/services/client_rules.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <optional>

using client_rules::_formatBelgianPhoneForDial;
using client_rules::_formatBelgianPhoneForDisplay;

namespace {

// The three messages are compared word for word with what validateClientVat returns, so a change
// of wording there has to be made here too.
const QString kVatFormat = QStringLiteral("Indique un numéro de TVA précédé de son code pays (BE, FR…).");
const QString kVatBelgian = QStringLiteral("Le numéro de TVA belge doit contenir 10 chiffres et commencer par 0 ou 1.");
const QString kVatKey = QStringLiteral("Numéro de TVA belge incorrect : la clé de contrôle ne correspond pas.");

// Builds a flag emoji by moving each letter to its regional indicator symbol, which start at
// U+1F1E6 for A: "BE" gives U+1F1E7 then U+1F1EA. The code must be in capitals A to Z, since other
// characters would land outside that range.
QString flag(const char* code)
{
    QString out;
    for (const char* c = code; *c; ++c) {
        const char32_t indicator = char32_t(0x1F1E6 + (*c - 'A'));
        out += QString::fromUcs4(&indicator, 1);
    }
    return out;
}

// The Debian interpreter, where python3-stdnum and python3-phonenumbers live.
QString systemPython()
{
    // Without that interpreter, the name alone lets the process search the PATH.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Runs a Python program that reads one input a line and prints one answer a line.
QStringList pythonAnswers(const QString& program, const QStringList& inputs)
{
    QProcess python;
    python.start(systemPython(), {QStringLiteral("-c"), program});
    // An empty list is how a failed start reaches the callers; their size check then fails the
    // test.
    if (!python.waitForStarted(10000))
        return {};
    python.write((inputs.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // The programs loop until the end of their input, so they would not finish while this channel
    // stayed open.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Skipping empty parts removes the one left after the last newline. It would also swallow a
    // blank answer and shift the ones after it.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ClientRules, VatNormalisation)
{
    // A country code is added only to a bare ten-digit number: the nine digits of "403019261" come
    // back as they are.
    const std::pair<const char*, const char*> cases[] = {
        {" be 0403.019-261 ", "BE0403019261"}, {"0403019261", "BE0403019261"}, {"fr 12 345 678 901", "FR12345678901"},
        {"403019261", "403019261"},            {"", ""},                         {"  ", ""},
    };
    for (const auto& [text, normalised] : cases)
        EXPECT_EQ(normalizeClientVat(QString::fromUtf8(text)), normalised) << text;
}

TEST(ClientRules, VatValidation)
{
    // No value means the number is accepted, and blank text is. The last two of the ten digits are
    // a key, 97 minus the first eight modulo 97: 04030192 leaves 36, so the key is 61.
    // BE2403019261 and BE9403019261 have a wrong key as well, yet expect kVatBelgian, so length
    // and first digit are judged before the key. The foreign rows need no such key.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"BE0403019261", std::nullopt},
        {"be 0403.019.261", std::nullopt},
        {"0403019261", std::nullopt},
        {"403019261", kVatFormat},
        {"B1", kVatFormat},
        {"BE-", kVatFormat},
        {"BE2403019261", kVatBelgian},
        {"BE9403019261", kVatBelgian},
        {"BE040301926", kVatBelgian},
        {"BE04030192612", kVatBelgian},
        {"BE0403019262", kVatKey},
        // Eight digits that are a multiple of 97 take the key 97, not 00.
        {"BE0000009797", std::nullopt},
        {"BE0000009700", kVatKey},
        {"FR12345678901", std::nullopt},
        {"NLABC123", std::nullopt},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(validateClientVat(QString::fromUtf8(text)), message) << text;
}

// Belgian numbers agree with python3-stdnum on generated ten-digit numbers.
// Left out: stdnum accepts the key 00 for a multiple of 97 (we want 97) and
// the keys 98 and 99 that add up modulo 97.
TEST(ClientRules, VatAgreesWithStdnum)
{
    // The fixed seed gives the same numbers on each run, so a failure can be reproduced.
    QRandomGenerator random(19);
    QStringList numbers;
    while (numbers.size() < 400) {
        // Staying below 20000000 and padding to eight digits makes the first digit 0 or 1, as the
        // Belgian rule demands.
        const qint64 base = random.bounded(qint64(20000000));
        // Half of them with their right key, so both answers are well tried.
        const qint64 key = numbers.size() % 2 ? 97 - base % 97 : random.bounded(1, 98);
        if (key == 0 || key > 97)
            continue;
        numbers << QStringLiteral("%1%2").arg(base, 8, 10, QLatin1Char('0')).arg(key, 2, 10, QLatin1Char('0'));
    }
    const QStringList verdicts = pythonAnswers(
        QStringLiteral("import sys\nfrom stdnum.be import vat\nfor line in sys.stdin:\n    print('1' if vat.is_valid(line.strip()) else '0')\n"),
        numbers);
    // Stops the test here, since the loop below reads verdicts by the index of numbers. A missing
    // Python package therefore fails the test rather than skipping it.
    ASSERT_EQ(verdicts.size(), numbers.size()) << "python3-stdnum is needed (scripts/install-deps)";
    int valid = 0;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const bool ours = !validateClientVat(QStringLiteral("BE") + numbers[i]).has_value();
        valid += ours;
        EXPECT_EQ(ours, verdicts[i] == u"1") << numbers[i].toStdString();
    }
    // About 200 of the 400 numbers carry the right key. This guards against both sides agreeing
    // merely because they reject everything.
    EXPECT_GT(valid, 150);
}

TEST(ClientRules, EmailValidation)
{
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"   ", true},
        {"marie+factures@exemple.be", true},
        {" jean.o'neil@mail.example.com ", true},
        {"a`b{c}@x-y.be", true},
        {"marie@exemple", false},
        {"marie@-exemple.be", false},
        {"marie@exemple-.be", false},
        {"marie dupont@exemple.be", false},
        {"marie@@exemple.be", false},
        {"marie@ex@emple.be", false},
        {"marie@exemple..be", false},
        {"marié@exemple.be", false},
    };
    for (const auto& [text, ok] : cases) {
        const std::optional<QString> message = validateClientEmail(QString::fromUtf8(text));
        EXPECT_EQ(!message.has_value(), ok) << text;
        if (message) {
            EXPECT_EQ(*message, "Indique une adresse e-mail valide (ex. marie.dupont@exemple.be).");
        }
    }
    // Compares addresses, not patterns: each call must hand back the same object rather than one
    // built for that call.
    EXPECT_EQ(&clientEmailPattern(), &clientEmailPattern());
}

TEST(ClientRules, PhoneDisplay)
{
    // A recognised prefix, written with + or 00, puts the flag and two spaces before the trimmed
    // text, whose own spacing is kept. A national number or +1 gets no flag.
    const std::pair<const char*, QString> cases[] = {
        {" +32 470 12 34 56 ", flag("BE") + "  +32 470 12 34 56"},
        {"00352 621 123 456", flag("LU") + "  00352 621 123 456"},
        {"+33 (0)1 23 45 67 89", flag("FR") + "  +33 (0)1 23 45 67 89"},
        {"+44 20 7946 0958", flag("GB") + "  +44 20 7946 0958"},
        {"+34 600", flag("ES") + "  +34 600"},
        {"0470 12 34 56", "0470 12 34 56"},
        {"+1 212 555 0100", "+1 212 555 0100"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(phoneDisplay(QString::fromUtf8(text)), shown) << text;
}

TEST(ClientRules, Names)
{
    // A letter is capitalised at the start and after a space, hyphen or either apostrophe, and the
    // others become small. A digit uses up the start of a word, hence "2pac", and double spaces
    // inside are kept.
    const std::pair<const char*, const char*> first[] = {
        {"  élodie ", "Élodie"},
        {"jean-pierre", "Jean-Pierre"},
        {"éric-émile", "Éric-Émile"},
        {"d'a", "D'A"},
        {"JEAN  MARC", "Jean  Marc"},
        {"o’neil", "O’Neil"},
        {"2pac shakur", "2pac Shakur"},
        {"--anne", "--Anne"},
        {"", ""},
    };
    for (const auto& [text, normalised] : first)
        EXPECT_EQ(normalizeFirstName(QString::fromUtf8(text)), QString::fromUtf8(normalised)) << text;
    // A character outside the basic plane stays whole.
    EXPECT_EQ(normalizeFirstName(QStringLiteral("𝒜ndré 𐐨x")), QStringLiteral("𝒜ndré 𐐀x"));
    // Upper-casing can lengthen a name, as ß becomes SS.
    EXPECT_EQ(normalizeLastName(QStringLiteral("  van der straße ")), QStringLiteral("VAN DER STRASSE"));
}

TEST(ClientRules, CompanyAddress)
{
    struct Case {
        const char* address;
        const char* vat;
        const char* street;
        const char* number;
        const char* postalCode;
        const char* city;
        const char* country;
    };
    // The country comes from the VAT prefix, even when the address names another: "BELGIQUE" with
    // FR123 gives France, and NL gives none. A country name at the end is still kept out of the
    // city. The house number is the last one before the postal code, so the 8 of "Rue du 8 Mai"
    // stays in the street.
    const Case cases[] = {
        {"Rue Haute 12 1000 Bruxelles", "BE0403019261", "Rue Haute", "12", "1000", "Bruxelles", "Belgique"},
        {"  Rue   du 8 Mai\t12 B  4000 Liège ", "be", "Rue du 8 Mai", "12", "4000", "Liège", "Belgique"},
        {"Avenue Louise 149/24 1050 Ixelles BELGIQUE", "FR123", "Avenue Louise", "149/24", "1050", "Ixelles", "France"},
        {"Kerkstraat 5a 2000 Antwerpen belgië", "LU1", "Kerkstraat", "5a", "2000", "Antwerpen", "Luxembourg"},
        {"Place du Marché 1300 Wavre Belgium", "NL1", "Place du Marché", "", "1300", "Wavre", ""},
        {"Grand-Rue 3", "BE", "Grand-Rue", "3", "", "", "Belgique"},
        {"Zoning 75001 Paris", "FR", "Zoning", "", "75001", "Paris", "France"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.address);
        const AddressSuggestion parsed = parseCompanyAddress(QString::fromUtf8(entry.address), QString::fromUtf8(entry.vat));
        EXPECT_EQ(parsed.label, QString::fromUtf8(entry.address).simplified());
        EXPECT_EQ(parsed.street, QString::fromUtf8(entry.street));
        EXPECT_EQ(parsed.number, entry.number);
        EXPECT_EQ(parsed.postalCode, entry.postalCode);
        EXPECT_EQ(parsed.city, QString::fromUtf8(entry.city));
        EXPECT_EQ(parsed.country, entry.country);
        // Even "149/24" stays whole in the number and is not split into a box.
        EXPECT_EQ(parsed.box, "");
        EXPECT_EQ(parsed.placeId, "");
    }
    // A blank address gives no country either, although the VAT prefix is known.
    const AddressSuggestion empty = parseCompanyAddress(QStringLiteral("   "), QStringLiteral("BE"));
    EXPECT_EQ(empty.label, "");
    EXPECT_EQ(empty.country, "");
}

TEST(ClientRules, BelgianPhones)
{
    // Separators go, and a leading 0, 00 or bare 32 turns into the + form. Nine digits without the
    // 0 are taken as Belgian, while "12345" is too short and stays unchanged.
    const std::pair<const char*, const char*> dial[] = {
        {"0470/12.34.56", "+32470123456"},
        {"32470123456", "+32470123456"},
        {"0033 1 23 45 67 89", "+33123456789"},
        {"470123456", "+32470123456"},
        {"+32 2 123 45 67", "+3221234567"},
        {"12345", "12345"},
        {"  ", ""},
        {"+", "+"},
    };
    for (const auto& [text, dialled] : dial)
        EXPECT_EQ(_formatBelgianPhoneForDial(QString::fromUtf8(text)), dialled) << text;

    // +32 becomes 0, then 04 numbers are grouped 4-2-2-2 and others 3-2-2 and so on, with a
    // leftover digit alone at the end. Foreign numbers are only trimmed.
    const std::pair<const char*, const char*> display[] = {
        {"+32470123456", "0470 12 34 56"},
        {"+3221234567", "021 23 45 67"},
        {"0471.23.45.67", "0471 23 45 67"},
        {"+3250123456", "050 12 34 56"},
        {"0123456789", "012 34 56 78 9"},
        {" +33 1 23 45 67 89 ", "+33 1 23 45 67 89"},
        {"+3212", "012"},
        {"", ""},
    };
    for (const auto& [text, shown] : display)
        EXPECT_EQ(_formatBelgianPhoneForDisplay(QString::fromUtf8(text)), shown) << text;
    // Only the leading plus survives; the one between 7 and 0 is dropped.
    EXPECT_EQ(client_rules::_extractDigitsAndPlus(QStringLiteral(" +32 (0) 4-7+0 ")), "+320470");
}

// Ordinary Belgian numbers, however written, dial as python3-phonenumbers'
// E.164 form; the groupings are not compared.
TEST(ClientRules, DialAgreesWithPhonenumbers)
{
    QRandomGenerator random(22);
    QStringList written;
    for (int i = 0; i < 120; ++i) {
        // Mobiles 04xx xx xx xx, fixed lines 0z xxx xx xx and 0zz xx xx xx.
        const bool mobile = i % 2 == 0;
        QString national = mobile ? QStringLiteral("04") + QString::number(random.bounded(60, 100)) : QStringLiteral("0");
        if (!mobile)
            national += QString::number(random.bounded(2, 10)) + QString::number(random.bounded(0, 10));
        while (national.size() < (mobile ? 10 : 9))
            national += QString::number(random.bounded(0, 10));
        // The number without its leading 0, which is left out after +32 or 0032.
        const QString rest = national.mid(1);
        // Even values of i are mobiles and odd ones fixed lines, so each kind gets one national
        // and one international spelling. For example, 0470123456 is written "0470/12.3456" in
        // case 0 and "0032 470123456" in case 2.
        switch (i % 4) {
        case 0:
            written << national.left(4) + QLatin1Char('/') + national.mid(4, 2) + QLatin1Char('.') + national.mid(6);
            break;
        case 1:
            written << QStringLiteral("+32 ") + rest.left(3) + QLatin1Char(' ') + rest.mid(3);
            break;
        case 2:
            written << QStringLiteral("0032 ") + rest;
            break;
        default:
            written << national.left(3) + QLatin1Char(' ') + national.mid(3, 2) + QLatin1Char(' ') + national.mid(5);
        }
    }
    // The 'BE' region tells the library how to read numbers that do not start with a plus.
    const QStringList expected = pythonAnswers(
        QStringLiteral("import sys, phonenumbers as p\nfor line in sys.stdin:\n"
                       "    print(p.format_number(p.parse(line.strip(), 'BE'), p.PhoneNumberFormat.E164))\n"),
        written);
    ASSERT_EQ(expected.size(), written.size()) << "python3-phonenumbers is needed (scripts/install-deps)";
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(_formatBelgianPhoneForDial(written[i]), expected[i]) << written[i].toStdString();
}
