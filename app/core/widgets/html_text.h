#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// A run of inline text of a product description.
struct HtmlRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool lineBreak = false; // a "br" inside a paragraph

    bool operator==(const HtmlRun&) const = default;
};

struct HtmlBlock {
    enum class Kind { paragraph, listItem, gap };
    Kind kind = Kind::paragraph;
    QString marker; // "• " or "1. " for a list item
    QList<HtmlRun> runs;

    // The block as plain text: its marker and runs, a line break as "\n".
    QString plainText() const;
    bool operator==(const HtmlBlock&) const = default;
};

// The blocks of an HTML fragment, parsed with gumbo: paragraphs, list items
// and gaps, with bold and italic runs; nothing is fetched and no markup of
// the fragment reaches the screen as such. Without any block, one paragraph
// of the body's trimmed text (none when it is empty).
QList<HtmlBlock> htmlTextBlocks(const QString& html);

// A product description drawn from those blocks.
class HtmlText : public QWidget {
    Q_OBJECT
public:
    explicit HtmlText(const QString& html, QWidget* parent = nullptr);
};
