#pragma once

#include "clients/services/client_lookups.h"

#include <QRegularExpression>
#include <QString>

#include <optional>

// The rules every client form and view applies to the same data. Pure
// functions; validators give nothing for an acceptable or empty value and
// a French message otherwise (whether a field is required is the form's call).

// Upper case, blanks, full stops and hyphens removed; "BE" before ten bare digits.
QString normalizeClientVat(const QString& text);
// A country code and letters or digits; a Belgian number by its check key.
std::optional<QString> validateClientVat(const QString& text);

// The address form of an e-mail input, with at least one dot in the domain.
const QRegularExpression& clientEmailPattern();
std::optional<QString> validateClientEmail(const QString& text);

// The text as typed, after the flag of its country when it is written
// internationally ("+32…", "0032…") with a code we know.
QString phoneDisplay(const QString& text);

// Lower case with a capital at the start and after a blank, "-", "'" or "’".
QString normalizeFirstName(const QString& text);
QString normalizeLastName(const QString& text);
// The first-name capitals without trimming: what a field shows while it is typed in.
QString capitalizeFirstNameWords(const QString& text);

// Splits the one-line address of a company lookup ("Rue Haute 12 1000
// Bruxelles") into its fields; the country comes from a VAT number or code.
AddressSuggestion parseCompanyAddress(const QString& address, const QString& vatOrCountry);

namespace client_rules {
// Belgian numbers to their international form for dialling: "0470/12.34.56" -> "+32470123456".
QString _formatBelgianPhoneForDial(const QString& text);
// Belgian numbers in their grouped national form ("0470 12 34 56"); others as typed.
QString _formatBelgianPhoneForDisplay(const QString& text);
// A leading "+" and the digits after it, or the digits alone.
QString _extractDigitsAndPlus(const QString& text);
} // namespace client_rules
