#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

class QTextDocument;

// The words of the messaging engine and their labels, in menu order. A word
// without a label is shown as it comes.
const QList<QPair<QString, QString>>& communicationChannels();
const QList<QPair<QString, QString>>& communicationStatuses();
QString communicationChannelLabel(const QString& channel);
QString communicationStatusLabel(const QString& status);
QString communicationKindLabel(const QString& kind);
QString communicationEventLabel(const QString& type);

// A stored e-mail body as readable plain text: hidden blocks dropped, line
// breaks and block ends kept as line feeds, style, script and title left
// out, spaces folded and at most one empty line in a row. A plain-text body
// (isHtml false) is only trimmed.
QString readableEmailText(const QString& text, bool isHtml);
// Its first passes on the HTML: hidden blocks out, "<br>" and block ends as
// line feeds.
QString emailTextPrepass(const QString& html);
// The text nodes of the body of the parsed HTML, in order, without style,
// script and title.
QString emailBodyText(const QString& html);

// The composer's light markup as the HTML sent to the engine.
QString markupToHtml(const QString& body);

// The colour of a markup span's hex digits (without "#"): three digits are
// each doubled, any other count padded with "0" or cut to six; opaque.
QColor markupColor(const QString& digits);

// The preview of the body: one block per line, styled as the markup says,
// links drawn in the link colour. Empty when the body is blank.
struct MarkupPreviewStyle {
    QFont font;
    QColor text;
    QColor link;
};
void fillMarkupPreview(QTextDocument* document, const QString& body, const MarkupPreviewStyle& style);

// A text field's content and selection for the toolbar's edits; a start or
// end below 0 means the field has no valid selection (never focused).
struct MarkupField {
    QString text;
    int start = -1;
    int end = -1;

    bool hasSelection() const { return start >= 0 && end >= 0; }
    bool operator==(const MarkupField&) const = default;
};

// The selection between open and close, selected again; without a valid
// selection both markers go at the end with the caret between them.
MarkupField markupWrap(const MarkupField& field, const QString& open, const QString& close);
// Every line the selection touches (the last line without one) gets prefix
// at its start; the caret goes to the end of the text.
MarkupField markupPrefixLines(const MarkupField& field, const QString& prefix);
// The selection as the label of a link to address ("[" label "](" address ")").
MarkupField markupLink(const MarkupField& field, const QString& address);
// The selection in a span of colour (six lower-case hex digits).
MarkupField markupColour(const MarkupField& field, const QColor& colour);

// The six colours of the toolbar, in order.
const QList<QColor>& markupColours();
