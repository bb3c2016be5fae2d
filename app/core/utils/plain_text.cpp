#include "core/utils/plain_text.h"

#include <QTextDocument>

namespace plain_text {

QString toolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool isBidiControl(char16_t unit)
{
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) || unit == 0x200E || unit == 0x200F
           || unit == 0x061C;
}

QString withoutBidiControls(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!isBidiControl(c.unicode()))
            kept += c;
    return kept;
}

QString withoutShortcut(const QString& text)
{
    QString doubled = text;
    return doubled.replace(u'&', QStringLiteral("&&"));
}

} // namespace plain_text
