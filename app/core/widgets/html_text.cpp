/*
 * Parses an HTML fragment into a flat list of blocks made of styled runs, then builds a label for
 * each paragraph or list item and plain spacing for each gap. htmlBlocks and htmlChildBlocks walk
 * down to the block elements; from a paragraph, heading or list item on, htmlInline takes over and
 * gathers the whole subtree as runs. The widget works from the block list alone and never touches
 * the parsed tree.
 */
#include "core/widgets/html_text.h"

#include "core/utils/html_document.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

QString htmlCollapsed(QString text)
{
    // Blanks and line ends in a row become one blank, so "a", a line end and "b" read "a b". A
    // blank at either end is kept, since it may be all that separates this run from its neighbour.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" "));
}

void htmlInline(const GumboNode* node, bool bold, bool italic, QList<HtmlRun>& runs)
{
    if (html::isText(node)) {
        const QString text = htmlCollapsed(html::nodeText(node));
        if (!text.isEmpty())
            runs.append(HtmlRun{text, bold, italic, false});
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboTag tag = node->v.element.tag;
    if (tag == GUMBO_TAG_BR) {
        runs.append(HtmlRun{{}, bold, italic, true});
        return;
    }
    // Styles add up on the way down: an "i" inside a "b" gives a run that is both bold and italic.
    const bool b = bold || tag == GUMBO_TAG_B || tag == GUMBO_TAG_STRONG;
    const bool i = italic || tag == GUMBO_TAG_I || tag == GUMBO_TAG_EM;
    const GumboVector& children = node->v.element.children;
    for (unsigned int k = 0; k < children.length; ++k)
        htmlInline(static_cast<const GumboNode*>(children.data[k]), b, i, runs);
}

bool htmlRunsEmpty(const QList<HtmlRun>& runs)
{
    // A line break counts as content, so a paragraph holding only a "br" is kept, while one made
    // of blanks is dropped.
    for (const HtmlRun& run : runs)
        if (run.lineBreak || !run.text.trimmed().isEmpty())
            return false;
    return true;
}

// Declared ahead because htmlBlocks and htmlChildBlocks call each other.
void htmlBlocks(const GumboNode* node, QList<HtmlBlock>& blocks);

void htmlChildBlocks(const GumboNode* node, QList<HtmlBlock>& blocks)
{
    const GumboVector& children = node->v.element.children;
    for (unsigned int k = 0; k < children.length; ++k)
        htmlBlocks(static_cast<const GumboNode*>(children.data[k]), blocks);
}

void htmlBlocks(const GumboNode* node, QList<HtmlBlock>& blocks)
{
    if (html::isText(node)) {
        // Text standing directly between block elements becomes a paragraph of its own. Trimming
        // makes the line ends and indentation between tags vanish instead of giving empty
        // paragraphs.
        const QString text = html::nodeText(node).trimmed();
        if (!text.isEmpty())
            blocks.append(HtmlBlock{HtmlBlock::Kind::paragraph, {}, {HtmlRun{text, false, false, false}}});
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboTag tag = node->v.element.tag;
    switch (tag) {
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: {
        int number = 0;
        const GumboVector& children = node->v.element.children;
        for (unsigned int k = 0; k < children.length; ++k) {
            const auto* child = static_cast<const GumboNode*>(children.data[k]);
            // Only direct "li" children make items. The blanks between them are passed over before
            // the count goes up, so two items with blanks around them are still numbered 1 and 2.
            if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_LI)
                continue;
            ++number;
            HtmlBlock item{HtmlBlock::Kind::listItem,
                           tag == GUMBO_TAG_UL ? QStringLiteral("• ") : QStringLiteral("%1. ").arg(number), {}};
            // A list nested in this item is read inline as well: its text joins these runs,
            // without markers of its own.
            htmlInline(child, false, false, item.runs);
            blocks.append(item);
        }
        return;
    }
    case GUMBO_TAG_BR:
        blocks.append(HtmlBlock{HtmlBlock::Kind::gap, {}, {}});
        return;
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: {
        HtmlBlock paragraph{HtmlBlock::Kind::paragraph, {}, {}};
        // The whole subtree goes into one block, so a "p" inside a "div" adds its text to the
        // block of the "div" and makes none itself.
        htmlInline(node, false, false, paragraph.runs);
        if (!htmlRunsEmpty(paragraph.runs))
            blocks.append(paragraph);
        return;
    }
    default:
        // Other elements are only passed through: their children are read as if they stood in
        // their place.
        htmlChildBlocks(node, blocks);
    }
}

} // namespace

QString HtmlBlock::plainText() const
{
    QString text = marker;
    for (const HtmlRun& run : runs)
        text += run.lineBreak ? QStringLiteral("\n") : run.text;
    return text;
}

QList<HtmlBlock> htmlTextBlocks(const QString& html)
{
    const HtmlDocument document(html);
    QList<HtmlBlock> blocks;
    if (const GumboNode* body = document.body()) {
        htmlChildBlocks(body, blocks);
        if (blocks.isEmpty()) {
            const QString text = html::textContent(body, [](const GumboNode* node) { return node->type == GUMBO_NODE_TEMPLATE; });
            if (!text.trimmed().isEmpty())
                blocks.append(HtmlBlock{HtmlBlock::Kind::paragraph, {}, {HtmlRun{text.trimmed(), false, false, false}}});
        }
    } else if (!html.isEmpty()) {
        // Without a body the input itself is shown, untrimmed, as one paragraph.
        blocks.append(HtmlBlock{HtmlBlock::Kind::paragraph, {}, {HtmlRun{html, false, false, false}}});
    }
    return blocks;
}

HtmlText::HtmlText(const QString& html, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const HtmlBlock& block : htmlTextBlocks(html)) {
        if (block.kind == HtmlBlock::Kind::gap) {
            column->addSpacing(8);
            continue;
        }
        // Built from escaped text: only our own bold, italic and breaks are markup.
        QString rich = block.marker.toHtmlEscaped();
        for (const HtmlRun& run : block.runs) {
            if (run.lineBreak) {
                rich += QStringLiteral("<br>");
                continue;
            }
            // Escaping must come before our own tags are added; the other way round, the tags
            // would show as text.
            QString part = run.text.toHtmlEscaped();
            if (run.italic)
                part = QStringLiteral("<i>") + part + QStringLiteral("</i>");
            if (run.bold)
                part = QStringLiteral("<b>") + part + QStringLiteral("</b>");
            rich += part;
        }
        auto* label = new QLabel(rich, this);
        // Set explicitly because the default format guesses from the content: a label without any
        // tag could be taken for plain text and show its escaped characters as entities.
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        if (block.kind == HtmlBlock::Kind::listItem)
            label->setContentsMargins(12, 0, 0, 0);
        column->addWidget(label);
    }
}
