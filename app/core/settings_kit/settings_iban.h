#pragma once

#include <QString>

#include <optional>

// The text without every character that is not an ASCII letter or digit, in
// capitals.
QString normalizeIban(const QString& text);

// None when the text is empty once normalised or is a valid IBAN (ISO 13616:
// length 15 to 34, two letters, two digits, then letters or digits, and the
// check digits giving 1 modulo 97); else the French reason.
std::optional<QString> ibanValidationError(const QString& text);
