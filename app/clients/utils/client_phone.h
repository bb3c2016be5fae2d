#pragma once

#include <QString>

#include <optional>

// A phone number as typed to its E.164 form ("+" and 10 to 15 digits), read
// with country as the calling code of numbers written nationally: a leading
// "+" or "00" starts the international form, a leading "0" stands for the
// country code, and a short number or one without the code gets it in front.
// None when what remains is not 10 to 15 digits.
std::optional<QString> clientPhoneToE164(const QString& phone, const QString& country = QStringLiteral("32"));
