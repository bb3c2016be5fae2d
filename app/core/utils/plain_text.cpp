/*
 * Turns received text into forms that Qt widgets show literally, by escaping, doubling or dropping
 * the characters Qt would interpret. toolTip and toolTipText are a pair that share the two wrapper
 * constants: the second recognises the first's output by that exact wrapper, so both must change
 * together.
 */
#include "core/utils/plain_text.h"

#include <QTextDocument>

namespace plain_text {

namespace {
const QString kTipOpen = QStringLiteral("<p style='white-space:pre-wrap'>");
const QString kTipClose = QStringLiteral("</p>");
} // namespace

QString toolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return kTipOpen + text.toHtmlEscaped() + kTipClose;
}

QString toolTipText(const QString& tip)
{
    if (!tip.startsWith(kTipOpen) || !tip.endsWith(kTipClose))
        return tip;
    QString text = tip.mid(kTipOpen.size(), tip.size() - kTipOpen.size() - kTipClose.size());
    // What toHtmlEscaped wrote, the ampersand last.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // Undone earlier, this would decode twice: a typed "&lt;" is held as "&amp;lt;" and would come
    // back as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

bool isBidiControl(char16_t unit)
{
    // All these code points fit in one UTF-16 unit, so testing unit by unit never splits a
    // surrogate pair.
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

QString windowTitle(const QString& text)
{
    QString doubled = text;
    return doubled.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

} // namespace plain_text
