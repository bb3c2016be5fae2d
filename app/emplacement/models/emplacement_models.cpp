/*
 * Turns a colour text into a QColor, expanding the short forms to alpha-first hex digits on the
 * way.
 */
#include "emplacement/models/emplacement_models.h"

#include <QRegularExpression>

QColor parseHexColor(const QString& text)
{
    QString rest = text.trimmed();
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.remove(hash, 1);
    // "#1AF" becomes "11AAFF" here, then "ff11AAFF" below.
    if (rest.size() == 3) {
        QString doubled;
        for (const QChar digit : rest)
            doubled.append(digit).append(digit);
        rest = doubled;
    }
    // fromRgba takes alpha from the top byte, so six digits need "ff" to be opaque.
    if (rest.size() == 6)
        rest.prepend(QStringLiteral("ff"));
    // Digits only: toUInt would also take a sign or a "0x".
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    if (!hex.match(rest).hasMatch())
        return QColor(0x4D, 0x79, 0xE6);
    return QColor::fromRgba(rest.toUInt(nullptr, 16));
}
