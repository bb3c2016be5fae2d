/*
 * Keeps just the digits and "+" of the typed text, brings them to international order, then checks
 * what is left.
 */
#include "clients/utils/client_phone.h"

std::optional<QString> clientPhoneToE164(const QString& phone, const QString& country)
{
    QString digits;
    for (const QChar c : phone)
        if ((c >= u'0' && c <= u'9') || c == u'+')
            digits += c;
    // "00" is tried before "0": "0032 471 12 34 56" becomes 32471123456, where the "0" case would
    // make it 32032471123456.
    if (digits.startsWith(u'+'))
        digits.remove(0, 1);
    else if (digits.startsWith(QStringLiteral("00")))
        digits.remove(0, 2);
    else if (digits.startsWith(u'0'))
        digits = country + digits.mid(1);
    else if (!digits.startsWith(country) || digits.size() < country.size() + 7)
        digits = country + digits;
    // A "+" further on is no digit: such a number does not read.
    if (digits.size() < 10 || digits.size() > 15)
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return QStringLiteral("+") + digits;
}
