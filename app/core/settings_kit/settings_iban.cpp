/*
 * Checks a typed IBAN and gives the reason when it is refused. The text is first reduced to
 * capitals and digits, then tested for length, shape and check digits in that order, so the first
 * test that fails decides the message.
 */
#include "core/settings_kit/settings_iban.h"

#include <QRegularExpression>

QString normalizeIban(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            out.append(c.toUpper());
    }
    return out;
}

std::optional<QString> ibanValidationError(const QString& text)
{
    const QString iban = normalizeIban(text);
    if (iban.isEmpty())
        return std::nullopt;
    if (iban.size() < 15 || iban.size() > 34)
        return QStringLiteral("Un IBAN compte entre 15 et 34 caractères.");
    // Four fixed characters and 11 to 30 more match the 15 to 34 above. Past this test only A-Z
    // and 0-9 remain, which the letter arithmetic below relies on.
    static const QRegularExpression shape(QStringLiteral("^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$"));
    if (!shape.match(iban).hasMatch())
        return QStringLiteral("Format IBAN invalide : deux lettres de pays, puis des chiffres.");

    // Country and check digits to the end, letters as 10..35, then the
    // remainder taken nine digits at a time behind the previous remainder.
    const QString moved = iban.mid(4) + iban.left(4);
    QString digits;
    for (const QChar c : moved) {
        if (c.isDigit())
            digits.append(c);
        else
            digits.append(QString::number(c.unicode() - u'A' + 10));
    }
    qint64 remainder = 0;
    for (qsizetype at = 0; at < digits.size(); at += 9) {
        // A remainder is at most 96, so a chunk has at most 11 digits and fits a qint64.
        const QString chunk = QString::number(remainder) + digits.mid(at, 9);
        remainder = chunk.toLongLong() % 97;
    }
    if (remainder != 1)
        return QStringLiteral("IBAN invalide : la clé de contrôle ne correspond pas.");
    return std::nullopt;
}
