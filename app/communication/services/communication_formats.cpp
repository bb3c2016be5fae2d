/*
 * Turns message data into text for reading and markup into HTML. Codes are looked up in label
 * tables; received HTML is prepared, parsed and folded into plain text. A small markup has two
 * readers, one that writes HTML and one that fills a preview document, and the toolbar edits write
 * that same markup into a text field. The two readers keep separate patterns, so a change of
 * syntax has to be made in both, and in the edits that produce it.
 */
#include "communication/services/communication_formats.h"

#include "core/utils/html_document.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

using Labels = QList<QPair<QString, QString>>;

// Returns the label of the first matching key, or the key itself when the table has none, so an
// unknown code still shows as text instead of a blank.
QString communicationLabel(const Labels& labels, const QString& key)
{
    for (const auto& [word, label] : labels)
        if (word == key)
            return label;
    return key;
}

} // namespace

const QList<QPair<QString, QString>>& communicationChannels()
{
    static const Labels labels{{QStringLiteral("sms"), QStringLiteral("SMS")},
                               {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
                               {QStringLiteral("email"), QStringLiteral("E-mail")},
                               {QStringLiteral("peppol"), QStringLiteral("Peppol")},
                               {QStringLiteral("courrier"), QStringLiteral("Courrier")}};
    return labels;
}

const QList<QPair<QString, QString>>& communicationStatuses()
{
    static const Labels labels{{QStringLiteral("queued"), QStringLiteral("En file")},
                               {QStringLiteral("sending"), QStringLiteral("En cours d’envoi")},
                               {QStringLiteral("sent"), QStringLiteral("Envoyé")},
                               {QStringLiteral("delivered"), QStringLiteral("Reçu")},
                               {QStringLiteral("read"), QStringLiteral("Lu")},
                               {QStringLiteral("failed"), QStringLiteral("Échec")},
                               {QStringLiteral("cancelled"), QStringLiteral("Annulé")}};
    return labels;
}

QString communicationChannelLabel(const QString& channel) { return communicationLabel(communicationChannels(), channel); }

QString communicationStatusLabel(const QString& status) { return communicationLabel(communicationStatuses(), status); }

QString communicationKindLabel(const QString& kind)
{
    static const Labels labels{{QStringLiteral("invitation"), QStringLiteral("Invitation à Tiskrel")},
                               {QStringLiteral("password_reset"), QStringLiteral("Mot de passe")},
                               {QStringLiteral("pos.ticket"), QStringLiteral("Ticket")},
                               {QStringLiteral("ticket"), QStringLiteral("Ticket")},
                               {QStringLiteral("invoice.issued"), QStringLiteral("Facture")},
                               {QStringLiteral("invoice"), QStringLiteral("Facture")},
                               {QStringLiteral("invoice.reminder"), QStringLiteral("Rappel de paiement")},
                               {QStringLiteral("credit_note"), QStringLiteral("Note de crédit")},
                               {QStringLiteral("webshop.shipment.tracking"), QStringLiteral("Suivi de colis")}};
    return communicationLabel(labels, kind);
}

QString communicationEventLabel(const QString& type)
{
    static const Labels labels{{QStringLiteral("queued"), QStringLiteral("Mis en file")},
                               {QStringLiteral("attempt"), QStringLiteral("Tentative d’envoi")},
                               {QStringLiteral("sent"), QStringLiteral("Envoyé")},
                               {QStringLiteral("delivered"), QStringLiteral("Reçu par le destinataire")},
                               {QStringLiteral("read"), QStringLiteral("Lu par le destinataire")},
                               {QStringLiteral("replied"), QStringLiteral("Réponse reçue")},
                               {QStringLiteral("failed"), QStringLiteral("Échec")},
                               {QStringLiteral("retry"), QStringLiteral("Nouvel essai prévu")},
                               {QStringLiteral("cancelled"), QStringLiteral("Annulé")},
                               {QStringLiteral("requeued"), QStringLiteral("Remis en file")}};
    return communicationLabel(labels, type);
}

// Readable e-mail text.

QString emailTextPrepass(const QString& html)
{
    // Blocks the e-mail hides from view (preheaders): the start tag through
    // the nearest "</div>", exactly as written.
    static const QRegularExpression hidden(QStringLiteral(R"(<div[^>]*display:\s*none[^>]*>.*?</div>)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineBreak(QStringLiteral(R"(<br\s*/?>)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockEnd(QStringLiteral(R"(</(p|div|tr|h[1-6]|li|table)>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString text = html;
    // Must run first: a later replacement turns "</div>" into a newline, and the hidden pattern
    // needs that end tag to match.
    text.remove(hidden);
    // Tags add no text once parsed, so breaks and block ends become real newlines beforehand:
    // "<p>A</p><p>B<br>C</p>" ends up as the lines A, B and C.
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    return text;
}

QString emailBodyText(const QString& html)
{
    const HtmlDocument document(html);
    const GumboNode* body = document.body();
    if (!body)
        return {};
    // The DOM keeps a template's content apart from the tree.
    return html::textContent(body, [](const GumboNode* node) {
        const GumboTag tag = html::tagOf(node);
        return node->type == GUMBO_NODE_TEMPLATE || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_TITLE;
    });
}

QString readableEmailText(const QString& text, bool isHtml)
{
    if (!isHtml)
        return text.trimmed();
    QString plain = emailBodyText(emailTextPrepass(text));
    // Done before the folding, which knows only the plain space and the tab; a no-break space next
    // to a space thus folds into one.
    plain.replace(QChar(0x00A0), QLatin1Char(' '));

    // Each line: runs of spaces and tabs as one space, then trimmed. By hand:
    // a regular expression per line costs more than the parse on a long message.
    QString folded;
    folded.reserve(plain.size());
    bool firstLine = true;
    for (const QStringView line : QStringView(plain).split(u'\n')) {
        if (!firstLine)
            folded += u'\n';
        firstLine = false;
        QString one;
        one.reserve(line.size());
        bool blank = false;
        for (const QChar c : line) {
            if (c == u' ' || c == u'\t') {
                if (!blank)
                    one += u' ';
                blank = true;
            } else {
                one += c;
                blank = false;
            }
        }
        folded += QStringView(one).trimmed();
    }
    plain = std::move(folded);

    // Runs after the lines are trimmed, when a line of blanks has become empty: A, two blank-only
    // lines and B then have three newlines in a row, cut to two, which leaves one empty line.
    static const QRegularExpression emptyLines(QStringLiteral("\\n{3,}"));
    plain.replace(emptyLines, QStringLiteral("\n\n"));
    return plain.trimmed();
}

// Markup to HTML.

QString markupToHtml(const QString& body)
{
    QString html = body;
    // The ampersand goes first; otherwise the one in a fresh "&lt;" would be escaped again to
    // "&amp;lt;".
    html.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    html.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    html.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    // With everything escaped, only these exact tags and the colour span below are turned back, so
    // "<u>" works while "<b>" stays visible as text.
    for (const char* tag : {"u", "/u", "s", "/s"})
        html.replace(QStringLiteral("&lt;%1&gt;").arg(QLatin1String(tag)), QStringLiteral("<%1>").arg(QLatin1String(tag)));
    // Double quotes are not escaped above, so the pattern can look for them as typed. Only 3 to 8
    // hex digits may fill the colour.
    static const QRegularExpression colourOpen(QStringLiteral(R"re(&lt;span style="color:#([0-9A-Fa-f]{3,8})"&gt;)re"));
    html.replace(colourOpen, QStringLiteral(R"(<span style="color:#\1">)"));
    html.replace(QStringLiteral("&lt;/span&gt;"), QStringLiteral("</span>"));

    static const QRegularExpression bold(QStringLiteral(R"(\*\*(.+?)\*\*)"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression strike(QStringLiteral(R"(~~(.+?)~~)"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression italic(QStringLiteral(R"(\*(.+?)\*)"), QRegularExpression::DotMatchesEverythingOption);
    // Bold comes before italic: on "**a**" the italic pattern would match the first four
    // characters and leave "<em>*a</em>*".
    html.replace(bold, QStringLiteral("<strong>\\1</strong>"));
    html.replace(strike, QStringLiteral("<s>\\1</s>"));
    html.replace(italic, QStringLiteral("<em>\\1</em>"));

    // A quote in the address would end the attribute and let the rest of it
    // add attributes of its own to what the recipients receive.
    static const QRegularExpression link(QStringLiteral(R"(\[([^\n]+?)\]\((https?://[^)\s]+)\))"));
    QString linked;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = link.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString address = match.captured(2);
        address.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
        linked += html.mid(from, match.capturedStart() - from);
        // Both values go into one arg() call. Chained calls would take a %2 inside the address, as
        // in %2F, for the place of the link text.
        linked += QStringLiteral(R"(<a href="%1" target="_blank" rel="noopener noreferrer">%2</a>)").arg(address, match.captured(1));
        from = match.capturedEnd();
    }
    linked += html.mid(from);

    QString out;
    bool listOpen = false;
    for (const QString& raw : linked.split(QLatin1Char('\n'))) {
        // Drops blanks at the end only, among them a carriage return, so a line of spaces counts
        // as empty and becomes a break.
        qsizetype length = raw.size();
        while (length > 0 && raw.at(length - 1).isSpace())
            --length;
        const QString line = raw.left(length);
        if (line.startsWith(QStringLiteral("- "))) {
            // Consecutive items share one list, and any other line closes it, an empty one too:
            // the lines "- a", "- b", an empty one and "c" give
            // "<ul><li>a</li><li>b</li></ul><br><p>c</p>".
            if (!listOpen)
                out += QStringLiteral("<ul>");
            listOpen = true;
            out += QStringLiteral("<li>") + line.mid(2) + QStringLiteral("</li>");
            continue;
        }
        if (listOpen)
            out += QStringLiteral("</ul>");
        listOpen = false;
        // By now a quote mark is written "&gt;", hence the five characters cut from a quote line.
        // "## " does not match a line starting with "###", so the order of the heading tests is
        // free.
        if (line.startsWith(QStringLiteral("## ")))
            out += QStringLiteral("<h2>") + line.mid(3) + QStringLiteral("</h2>");
        else if (line.startsWith(QStringLiteral("### ")))
            out += QStringLiteral("<h3>") + line.mid(4) + QStringLiteral("</h3>");
        else if (line.startsWith(QStringLiteral("&gt; ")))
            out += QStringLiteral("<blockquote>") + line.mid(5) + QStringLiteral("</blockquote>");
        else if (!line.isEmpty())
            out += QStringLiteral("<p>") + line + QStringLiteral("</p>");
        else
            out += QStringLiteral("<br>");
    }
    if (listOpen)
        out += QStringLiteral("</ul>");
    return out;
}

// Preview.

QColor markupColor(const QString& digits)
{
    QString hex = digits;
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // Three digits are doubled, so 1af reads 11aaff. Other lengths are brought to six by adding
    // zeros at the end or by cutting: 12ab gives 12ab00 and 11223344 gives 112233.
    if (hex.size() == 3)
        hex = QString(2, hex.at(0)) + QString(2, hex.at(1)) + QString(2, hex.at(2));
    hex = hex.leftJustified(6, QLatin1Char('0'), true);
    bool ok = false;
    const uint rgb = hex.toUInt(&ok, 16);
    return ok ? QColor(QRgb(0xFF000000u | rgb)) : QColor(Qt::black);
}

namespace {

enum class MarkupRun { bold, strike, italic, underline, colour, link };

struct MarkupPattern {
    MarkupRun kind;
    QRegularExpression pattern;
};

// These run on the raw line, not on escaped HTML, so they look for < and > as typed. Bold has to
// stand before italic, because both can match at the first star of "**a**".
const QList<MarkupPattern>& markupPatterns()
{
    // Tried in this order where two start at the same place.
    static const QList<MarkupPattern> patterns{
        {MarkupRun::bold, QRegularExpression(QStringLiteral(R"(\*\*(.+?)\*\*)"))},
        {MarkupRun::strike, QRegularExpression(QStringLiteral(R"(~~(.+?)~~)"))},
        {MarkupRun::italic, QRegularExpression(QStringLiteral(R"(\*(.+?)\*)"))},
        {MarkupRun::underline, QRegularExpression(QStringLiteral(R"(<u>(.+?)</u>)"))},
        {MarkupRun::colour, QRegularExpression(QStringLiteral(R"re(<span style="color:#([0-9A-Fa-f]{3,8})">(.+?)</span>)re"))},
        {MarkupRun::link, QRegularExpression(QStringLiteral(R"(\[(.+?)\]\((https?://[^)\s]+)\))"))},
    };
    return patterns;
}

// Takes the leftmost match in the remaining text, writes what comes before it in the base format,
// then the inside with its own format, and goes on after it. In "a **b** c" bold starts at 2, b
// goes in bold, and the next round starts at 7. The inside is inserted as it stands, without
// another search for runs.
void insertMarkupRuns(QTextCursor& cursor, const QString& text, const QTextCharFormat& base, const MarkupPreviewStyle& style)
{
    qsizetype at = 0;
    while (at < text.size()) {
        const MarkupPattern* best = nullptr;
        QRegularExpressionMatch found;
        for (const MarkupPattern& candidate : markupPatterns()) {
            const QRegularExpressionMatch match = candidate.pattern.match(text, at);
            if (match.hasMatch() && (!best || match.capturedStart() < found.capturedStart())) {
                best = &candidate;
                found = match;
            }
        }
        if (!best) {
            cursor.insertText(text.mid(at), base);
            return;
        }
        if (found.capturedStart() > at)
            cursor.insertText(text.mid(at, found.capturedStart() - at), base);
        QTextCharFormat format = base;
        QString shown = found.captured(1);
        switch (best->kind) {
        case MarkupRun::bold:
            format.setFontWeight(800);
            break;
        case MarkupRun::strike:
            format.setFontStrikeOut(true);
            break;
        case MarkupRun::italic:
            format.setFontItalic(true);
            break;
        case MarkupRun::underline:
            format.setFontUnderline(true);
            break;
        case MarkupRun::colour:
            // Here the first group holds the digits and the second the text; in the other patterns
            // the first is the text.
            format.setForeground(markupColor(found.captured(1)));
            shown = found.captured(2);
            break;
        case MarkupRun::link:
            format.setFontUnderline(true);
            format.setForeground(style.link);
            break;
        }
        cursor.insertText(shown, format);
        at = found.capturedEnd();
    }
}

} // namespace

void fillMarkupPreview(QTextDocument* document, const QString& body, const MarkupPreviewStyle& style)
{
    document->clear();
    document->setDefaultFont(style.font);
    if (body.trimmed().isEmpty())
        return;
    QTextCursor cursor(document);
    QTextCharFormat plain;
    plain.setFont(style.font);
    plain.setForeground(style.text);
    bool first = true;
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        QTextBlockFormat block;
        if (line.trimmed().isEmpty()) {
            // A small gap rather than a whole empty line.
            block.setLineHeight(6, QTextBlockFormat::FixedHeight);
        } else {
            block.setBottomMargin(2);
        }
        // A cleared document already has one block, which the first line takes over; inserting one
        // here would leave an empty line on top.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, plain);
        first = false;
        if (line.trimmed().isEmpty())
            continue;
        // The line's prefix sets the base format, and the inline runs are laid over it, so a bold
        // run in a quote is also italic.
        QTextCharFormat base = plain;
        QString rest = line;
        if (line.startsWith(QStringLiteral("## "))) {
            base.setFontPointSize(17);
            base.setFontWeight(800);
            rest = line.mid(3);
        } else if (line.startsWith(QStringLiteral("### "))) {
            base.setFontPointSize(15);
            base.setFontWeight(700);
            rest = line.mid(4);
        } else if (line.startsWith(QStringLiteral("> "))) {
            cursor.insertText(QStringLiteral("▏ "), plain);
            base.setFontItalic(true);
            rest = line.mid(2);
        } else if (line.startsWith(QStringLiteral("- "))) {
            cursor.insertText(QStringLiteral("• "), plain);
            rest = line.mid(2);
        }
        insertMarkupRuns(cursor, rest, base, style);
    }
}

// Toolbar edits.

MarkupField markupWrap(const MarkupField& field, const QString& open, const QString& close)
{
    // Without a selection the pair goes to the end of the text with the caret between: "ab" with
    // ** on both sides becomes "ab****", caret at 4.
    if (!field.hasSelection()) {
        const int caret = int(field.text.size() + open.size());
        return {field.text + open + close, caret, caret};
    }
    // A selection made backwards is put in order and held within the text. For "abc" from 3 to 1
    // with **, the result is "a**bc**" with 3 to 5 selected, so the same words stay selected for
    // another edit.
    const int start = std::clamp(std::min(field.start, field.end), 0, int(field.text.size()));
    const int end = std::clamp(std::max(field.start, field.end), start, int(field.text.size()));
    const QString selected = field.text.mid(start, end - start);
    const QString text = field.text.left(start) + open + selected + close + field.text.mid(end);
    const int inner = start + int(open.size());
    return {text, inner, inner + int(selected.size())};
}

MarkupField markupPrefixLines(const MarkupField& field, const QString& prefix)
{
    const QString& text = field.text;
    qsizetype blockStart = 0;
    qsizetype blockEnd = text.size();
    if (field.hasSelection()) {
        const qsizetype start = std::clamp<qsizetype>(std::min(field.start, field.end), 0, text.size());
        const qsizetype end = std::clamp<qsizetype>(std::max(field.start, field.end), start, text.size());
        // A search from -1 would begin at the last character, so position 0 is handled apart.
        // Elsewhere no newline found gives -1, and the + 1 makes it 0.
        blockStart = start == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), start - 1) + 1;
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), end);
        blockEnd = lineEnd < 0 ? text.size() : lineEnd;
    } else {
        blockStart = text.lastIndexOf(QLatin1Char('\n')) + 1;
    }
    QStringList lines = text.mid(blockStart, blockEnd - blockStart).split(QLatin1Char('\n'));
    // Whole lines are prefixed even if the selection covers part of them; without a selection it
    // is just the last line. With a, b and c on three lines and 0 to 3 selected, "- " goes before
    // the first two, and the caret ends at 9 with nothing selected.
    for (QString& line : lines)
        line.prepend(prefix);
    const QString result = text.left(blockStart) + lines.join(QLatin1Char('\n')) + text.mid(blockEnd);
    return {result, int(result.size()), int(result.size())};
}

MarkupField markupLink(const MarkupField& field, const QString& address)
{
    // The selection becomes the link text; with none, the caret lands between the brackets. Both
    // readers need an address that starts with http or https and has no space or closing
    // parenthesis.
    return markupWrap(field, QStringLiteral("["), QStringLiteral("](") + address + QStringLiteral(")"));
}

MarkupField markupColour(const MarkupField& field, const QColor& colour)
{
    // name() gives #rrggbb without alpha, and the # is cut since the tag below already has it. The
    // tag must keep this exact spelling, spaces included, or the colour patterns of the HTML and
    // the preview no longer match.
    const QString hex = colour.name(QColor::HexRgb).mid(1).toLower();
    return markupWrap(field, QStringLiteral(R"(<span style="color:#)") + hex + QStringLiteral(R"(">)"), QStringLiteral("</span>"));
}

const QList<QColor>& markupColours()
{
    // QColor ignores the alpha byte of a QRgb, so these come out opaque.
    static const QList<QColor> colours{QColor(QRgb(0x1F2937)), QColor(QRgb(0x2563EB)), QColor(QRgb(0x047857)),
                                       QColor(QRgb(0xB45309)), QColor(QRgb(0xB91C1C)), QColor(QRgb(0x7C3AED))};
    return colours;
}
