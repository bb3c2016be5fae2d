/*
 * Normalises, checks and formats what is typed about a client: VAT numbers, e-mail addresses,
 * phones, names and one-line addresses. The validators clean the text themselves before they test
 * it, so callers can pass raw input. Belgian phones go through one chain: the digits are
 * extracted, turned into the form to dial, and that form is regrouped for display, so a change to
 * the dialling rules also changes what is shown. Nothing is kept between calls but constant tables
 * and patterns.
 */
#include "clients/services/client_rules.h"

#include <QStringList>

namespace {

// ASCII only: QChar::isDigit would also accept the digits of other scripts, which the VAT patterns
// refuse.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString asciiDigitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (isAsciiDigit(c))
            digits += c;
    return digits;
}

// True for an empty text, so the caller tests the length as well.
bool allAsciiDigits(const QString& text, qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (!isAsciiDigit(text[i]))
            return false;
    return true;
}

// One regional indicator symbol per letter of the country code.
QString flagOf(const char* code)
{
    QString flag;
    for (const char* c = code; *c; ++c) {
        // 0x1F1E6 stands for A, so "BE" gives 0x1F1E7 and 0x1F1EA. These lie beyond 16 bits, hence
        // fromUcs4. The code must hold capitals A to Z only.
        const char32_t indicator = char32_t(0x1F1E6 + (*c - 'A'));
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

bool isNameSeparator(char32_t c) { return c == U' ' || c == U'-' || c == U'\'' || c == U'\u2019'; }

// Digit groups of the given sizes, separated by single spaces.
QString groupedDigits(const QString& digits, std::initializer_list<int> sizes)
{
    QStringList groups;
    qsizetype at = 0;
    for (const int size : sizes) {
        // The sizes must add up to the number of digits, since digits beyond their sum would be
        // left out.
        groups << digits.mid(at, size);
        at += size;
    }
    return groups.join(QLatin1Char(' '));
}

} // namespace

QString normalizeClientVat(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s.\\-]+"));
    QString vat = text.trimmed().toUpper();
    vat.remove(separators);
    // Ten bare digits are taken for a Belgian number: "0123.456.749" becomes "BE0123456749". Nine
    // digits get no country code and then fail the shape test of validateClientVat.
    if (vat.size() == 10 && allAsciiDigits(vat))
        return QStringLiteral("BE") + vat;
    return vat;
}

std::optional<QString> validateClientVat(const QString& text)
{
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2}[A-Z0-9]+")));
    static const QRegularExpression belgian(QRegularExpression::anchoredPattern(QStringLiteral("BE[01][0-9]{9}")));
    const QString vat = normalizeClientVat(text);
    if (vat.isEmpty())
        return std::nullopt;
    if (!shape.match(vat).hasMatch())
        return QStringLiteral("Indique un numéro de TVA précédé de son code pays (BE, FR…).");
    // Foreign numbers are checked for their shape only; the key below is a Belgian rule.
    if (!vat.startsWith(QStringLiteral("BE")))
        return std::nullopt;
    if (!belgian.match(vat).hasMatch())
        return QStringLiteral("Le numéro de TVA belge doit contenir 10 chiffres et commencer par 0 ou 1.");
    // Eight digits of base and two of key, which must add up to 97 with the remainder of the base:
    // for BE0123456749, 1234567 % 97 is 48, and 48 + 49 = 97. The pattern above has already
    // ensured ten digits, so both conversions succeed.
    const qint64 base = vat.mid(2, 8).toLongLong();
    const qint64 key = vat.mid(10, 2).toLongLong();
    if (base % 97 + key != 97)
        return QStringLiteral("Numéro de TVA belge incorrect : la clé de contrôle ne correspond pas.");
    return std::nullopt;
}

const QRegularExpression& clientEmailPattern()
{
    // Each domain label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a
    // hyphen.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@"
        "[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)+")));
    return pattern;
}

std::optional<QString> validateClientEmail(const QString& text)
{
    const QString email = text.trimmed();
    if (email.isEmpty() || clientEmailPattern().match(email).hasMatch())
        return std::nullopt;
    return QStringLiteral("Indique une adresse e-mail valide (ex. marie.dupont@exemple.be).");
}

QString phoneDisplay(const QString& text)
{
    struct Country {
        const char* prefix;
        const char* code;
    };
    // Luxembourg's 352 before Belgium's 32.
    static const Country countries[] = {{"352", "LU"}, {"32", "BE"}, {"33", "FR"}, {"31", "NL"}, {"49", "DE"},
                                        {"41", "CH"},  {"44", "GB"}, {"39", "IT"}, {"34", "ES"}};
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Without blanks and punctuation, "+32 470" and "(+32) 470" meet the same prefix. This copy
    // serves the comparison only; the text returned keeps its own punctuation.
    QString kept;
    for (const QChar c : trimmed)
        if (isAsciiDigit(c) || c == u'+')
            kept += c;
    QString international;
    if (kept.startsWith(QLatin1Char('+')))
        international = kept.mid(1);
    else if (kept.startsWith(QStringLiteral("00")))
        international = kept.mid(2);
    else
        return trimmed;
    for (const Country& country : countries)
        if (international.startsWith(QLatin1String(country.prefix)))
            return flagOf(country.code) + QStringLiteral("  ") + trimmed;
    return trimmed;
}

QString capitalizeFirstNameWords(const QString& text)
{
    // Lowering everything first leaves the capitals to the loop: "jean-PIERRE" gives
    // "Jean-Pierre".
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool startOfWord = true;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        // One whole character: a surrogate pair stays together.
        const bool pair = lower[i].isHighSurrogate() && i + 1 < lower.size() && lower[i + 1].isLowSurrogate();
        const QString character = lower.mid(i, pair ? 2 : 1);
        if (pair)
            ++i;
        const bool separator = character.size() == 1 && isNameSeparator(char32_t(character[0].unicode()));
        out += startOfWord && !separator ? character.toUpper() : character;
        // A separator keeps the next character at the start of a word, so several in a row still
        // lead to a capital.
        startOfWord = separator;
    }
    return out;
}

QString normalizeFirstName(const QString& text) { return capitalizeFirstNameWords(text.trimmed()); }

QString normalizeLastName(const QString& text) { return text.trimmed().toUpper(); }

AddressSuggestion parseCompanyAddress(const QString& address, const QString& vatOrCountry)
{
    static const QRegularExpression postalCode(QStringLiteral("(?<!\\w)[0-9]{4,6}(?!\\w)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression countryWord(QStringLiteral("(?<!\\w)(?:belgique|belgium|belgië)$"),
                                                QRegularExpression::CaseInsensitiveOption
                                                    | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression streetAndNumber(
        QRegularExpression::anchoredPattern(QStringLiteral("(.+?)\\s+([0-9][\\p{L}0-9/-]*)(?:\\s+\\p{L})?")));

    AddressSuggestion result;
    const QString text = address.simplified();
    if (text.isEmpty())
        return result;
    result.label = text;

    QString streetPart = text;
    // The first separate run of 4 to 6 digits splits the text: "Rue Haute 12 1000 Bruxelles"
    // leaves "Rue Haute 12" before 1000 and "Bruxelles" after it. The 12 is too short to match.
    const QRegularExpressionMatch code = postalCode.match(text);
    if (code.hasMatch()) {
        result.postalCode = code.captured();
        streetPart = text.left(code.capturedStart()).trimmed();
        QString city = text.mid(code.capturedEnd()).trimmed();
        // The country is removed at the end only; "Bruxelles Belgique" becomes "Bruxelles " and
        // the trim below takes the last blank.
        city.remove(countryWord);
        result.city = city.trimmed();
    }

    // "Rue Haute 12" gives the street "Rue Haute" and the number "12". When no number ends the
    // text, the whole part becomes the street.
    const QRegularExpressionMatch street = streetAndNumber.match(streetPart);
    if (street.hasMatch()) {
        result.street = street.captured(1).trimmed();
        result.number = street.captured(2).trimmed();
    } else {
        result.street = streetPart;
    }

    // Only the first two letters count, so a full VAT number and a bare country code both work.
    // Any other start leaves the country empty.
    const QString country = vatOrCountry.trimmed().toUpper();
    if (country.startsWith(QStringLiteral("BE")))
        result.country = QStringLiteral("Belgique");
    else if (country.startsWith(QStringLiteral("FR")))
        result.country = QStringLiteral("France");
    else if (country.startsWith(QStringLiteral("LU")))
        result.country = QStringLiteral("Luxembourg");
    return result;
}

namespace client_rules {

QString _extractDigitsAndPlus(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('+')))
        return QStringLiteral("+") + asciiDigitsOf(trimmed.mid(1));
    return asciiDigitsOf(trimmed);
}

QString _formatBelgianPhoneForDial(const QString& text)
{
    const QString digits = _extractDigitsAndPlus(text);
    if (digits.isEmpty())
        return {};
    const bool plain = !digits.startsWith(QLatin1Char('+'));
    const qsizetype length = digits.size();
    // A national number swaps its 0 for +32: "021234567" gives "+3221234567". The length test
    // keeps "0032470123456", with 13 digits, for the "00" case below.
    if (plain && digits.startsWith(QLatin1Char('0')) && (length == 9 || length == 10))
        return QStringLiteral("+32") + digits.mid(1);
    // Must come before the test for a missing 0: "3221234567" has ten digits and would otherwise
    // get a second 32.
    if (plain && digits.startsWith(QStringLiteral("32")) && (length == 10 || length == 11))
        return QStringLiteral("+") + digits;
    if (digits.startsWith(QStringLiteral("00")))
        return QStringLiteral("+") + digits.mid(2);
    if (!plain)
        return digits;
    // The national 0 was left out: "470123456" becomes "+32470123456".
    if (digits[0] != u'0' && (length == 9 || length == 10))
        return QStringLiteral("+32") + digits;
    return digits;
}

QString _formatBelgianPhoneForDisplay(const QString& text)
{
    const QString dial = _formatBelgianPhoneForDial(text);
    if (dial.isEmpty())
        return {};
    if (!dial.startsWith(QStringLiteral("+32")))
        return text.trimmed();
    // The 0 takes the place of "+32" again: "+32470123456" gives "0470123456", shown as "0470 12
    // 34 56", and "+3221234567" gives "021 23 45 67".
    const QString national = asciiDigitsOf(QStringLiteral("0") + dial.mid(3));
    if (national.size() == 10 && national.startsWith(QStringLiteral("04")))
        return groupedDigits(national, {4, 2, 2, 2});
    if (national.size() == 9)
        return groupedDigits(national, {3, 2, 2, 2});
    if (national.size() == 10)
        return groupedDigits(national, {3, 2, 2, 2, 1});
    return national;
}

} // namespace client_rules
