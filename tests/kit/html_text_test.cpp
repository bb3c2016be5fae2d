/*
 * Pins how an HTML fragment is split into blocks: a table of fragments is flattened to strings and
 * compared, then bold runs and the text handed to the label are checked on their own.
 */
#include "core/widgets/html_text.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// A gap is written as a marker, so a line break after a paragraph shows up as an entry of its own.
QStringList htmlPlain(const char* html)
{
    QStringList out;
    for (const HtmlBlock& block : htmlTextBlocks(QString::fromUtf8(html)))
        out << (block.kind == HtmlBlock::Kind::gap ? QStringLiteral("<gap>") : block.plainText());
    return out;
}

} // namespace

TEST(KitHtmlText, BlocksOfDescriptions)
{
    // A paragraph between two list items is left out, and a blank one gives no block.
    const struct {
        const char* html;
        QStringList blocks;
    } cases[] = {
        {"<ol><li>a</li><li>b</li></ol>", {"1. a", "2. b"}},
        {"<ul><li>a</li><p>x</p><li>b</li></ul>", {"• a", "• b"}},
        {"<p>x <b>y</b></p>", {"x y"}},
        {"texte simple", {"texte simple"}},
        {"<p>a  \n  b</p>", {"a b"}},
        {"<p>a<br>b</p><br>", {"a\nb", "<gap>"}},
        {"<div><span>dans <i>un</i></span> bloc</div>", {"dans un bloc"}},
        // Broken fragments: an unclosed p, a stray closing b, an li outside a list.
        {"<p>un<p>deux", {"un", "deux"}},
        {"a</b>b", {"ab"}},
        {"<li>seul</li>", {"seul"}},
        {"<p> </p>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlPlain(c.html), c.blocks) << c.html;
    const QList<HtmlBlock> bold = htmlTextBlocks(QStringLiteral("<p>x <strong>y</strong></p>"));
    ASSERT_EQ(bold.size(), 1);
    ASSERT_EQ(bold[0].runs.size(), 2);
    EXPECT_FALSE(bold[0].runs[0].bold);
    EXPECT_TRUE(bold[0].runs[1].bold);
    // Markup of the fragment never reaches the label as markup.
    HtmlText shown(QStringLiteral("<p>&lt;img src=x&gt; <b>gras</b></p>"));
    // Escaped characters must be escaped again here, since the label's text carries tags for bold.
    const QLabel* label = shown.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "&lt;img src=x&gt; <b>gras</b>");
}
