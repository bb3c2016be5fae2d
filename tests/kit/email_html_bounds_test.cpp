// Received HTML and text shown whole with bounded work: the lengths a sender
// writes are brought within what a screen shows, and a message too large
// for its layout is simplified or shown as text, never cut.
#include "core/utils/clock.h"
#include "core/utils/email_html.h"
#include "core/utils/figures.h"
#include "core/widgets/large_text_view.h"
#include "core/widgets/safe_html_view.h"
#include "support/widget_kit.h"

#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace email_bounds_test {

// Several tests place this sentence in a message and look for it in the result. It holds no
// character that HTML has to escape, so it can be searched for unchanged in markup and in plain
// text.
const QString kSentence = QStringLiteral("Votre facture de janvier est disponible.");

// setEmailHtml may return before the message is ready, so the wait is on isPreparing and nothing
// may be read from the view before it ends. False means two minutes went by, which is why callers
// assert on the result.
bool showEmail(SafeHtmlView& view, const QString& html)
{
    view.setEmailHtml(html);
    return kit::waitUntil([&] { return !view.isPreparing(); }, std::chrono::minutes(2));
}

// Each row goes through the sanitiser once for its clamped value and a second time to show that
// the result is stable.
TEST(EmailHtmlClamps, EveryLengthAndSpanIsBroughtWithinWhatAScreenShows)
{
    struct Case {
        QString html;
        QString kept;   // in the sanitised HTML
        QString absent; // nowhere in it
    };
    // Limits in other units agree with the pixel ones: 900em becomes 12.5em, which is 200 px at 16
    // px per em, and 500pt becomes 54pt, which is 72 px at 0.75 pt per px. In a shorthand each
    // part is clamped alone and keeps its sign, so "-5000px 0 12px 1e9px" gives "-200px 0 12px
    // 200px". Rows already within the limits, and the colour whose digits look like a large
    // number, must come through unchanged.
    const QList<Case> cases{
        {QStringLiteral("<table><tr><td style=\"padding:40000000px\">x</td></tr></table>"), QStringLiteral("padding: 200px"), QStringLiteral("40000000")},
        {QStringLiteral("<p style=\"margin-top:9999px\">x</p>"), QStringLiteral("margin-top: 200px"), QStringLiteral("9999")},
        {QStringLiteral("<p style=\"margin:-5000px 0 12px 1e9px\">x</p>"), QStringLiteral("margin: -200px 0 12px 200px"), QStringLiteral("5000")},
        {QStringLiteral("<p style=\"padding:20px 1.5em\">x</p>"), QStringLiteral("padding: 20px 1.5em"), {}},
        {QStringLiteral("<p style=\"padding:900em\">x</p>"), QStringLiteral("padding: 12.5em"), QStringLiteral("900")},
        {QStringLiteral("<p style=\"font-size:90000px\">x</p>"), QStringLiteral("font-size: 72px"), QStringLiteral("90000")},
        {QStringLiteral("<p style=\"font-size:500pt\">x</p>"), QStringLiteral("font-size: 54pt"), QStringLiteral("500")},
        {QStringLiteral("<p style=\"line-height:80000px\">x</p>"), QStringLiteral("line-height: 144px"), QStringLiteral("80000")},
        {QStringLiteral("<p style=\"line-height:300\">x</p>"), QStringLiteral("line-height: 4"), QStringLiteral("300")},
        {QStringLiteral("<p style=\"text-indent:70000000px\">x</p>"), QStringLiteral("text-indent: 200px"), QStringLiteral("70000000")},
        {QStringLiteral("<div style=\"width:99999px;height:5000%\">x</div>"), QStringLiteral("width: 2000px; height: 100%"), QStringLiteral("99999")},
        {QStringLiteral("<p style=\"color:#100000\">x</p>"), QStringLiteral("color: #100000"), {}},
        {QStringLiteral("<table width=\"900000\" cellpadding=\"5000\" cellspacing=\"700\" border=\"90\"><tr><td>x</td></tr></table>"),
         QStringLiteral("width=\"2000\" cellpadding=\"200\" cellspacing=\"200\" border=\"20\""), QStringLiteral("900000")},
        {QStringLiteral("<table><tr><td width=\"99999px\" height=\"400%\">x</td></tr></table>"), QStringLiteral("width=\"2000px\" height=\"100%\""), {}},
        {QStringLiteral("<table><tr><td width=\"320\">x</td></tr></table>"), QStringLiteral("width=\"320\""), {}},
        {QStringLiteral("<table><tr><td colspan=\"999\" rowspan=\"999999\">x</td></tr></table>"), QStringLiteral("colspan=\"20\" rowspan=\"20\""),
         QStringLiteral("999")},
        {QStringLiteral("<table><tr><td colspan=\"3\">x</td></tr></table>"), QStringLiteral("colspan=\"3\""), {}},
    };
    for (const Case& c : cases) {
        const QString safe = sanitizeEmailHtml(c.html).html;
        EXPECT_TRUE(safe.contains(c.kept)) << c.html.toStdString() << " -> " << safe.toStdString();
        // A row with nothing to rule out leaves absent empty. Every string contains the empty one,
        // so without this condition such rows would fail.
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(safe.contains(c.absent)) << c.html.toStdString() << " -> " << safe.toStdString();
        }
        // Sanitising again must change nothing: a clamped value such as 12.5em has to count as
        // within the limits when it is read back.
        EXPECT_EQ(sanitizeEmailHtml(safe).html, safe) << c.html.toStdString();
    }
}

// A table of 100 × 100 cells follows one of two cells. The 10,000 cells go past the cap and lose
// their table, while the small table ahead of them must keep its own.
TEST(EmailHtmlClamps, CellsPastTheCapAreWrittenAsBlocksWithTheirText)
{
    QString rows;
    for (int r = 0; r < 100; ++r) {
        rows += QStringLiteral("<tr>");
        for (int c = 0; c < 100; ++c)
            rows += QStringLiteral("<td>%1:%2</td>").arg(r).arg(c);
        rows += QStringLiteral("</tr>");
    }
    const QString small = QStringLiteral("<table><tr><td>petit</td><td>tableau</td></tr></table>");
    const QString safe = sanitizeEmailHtml(small + QStringLiteral("<table>") + rows + QStringLiteral("</table>")).html;
    // The small table stays one; the big one is blocks, every cell's text kept apart.
    EXPECT_EQ(safe.count(QStringLiteral("<table")), 1);
    // The two cells left are "petit" and "tableau"; one more would mean that part of the big table
    // was still written as cells.
    EXPECT_EQ(safe.count(QStringLiteral("<td")), 2);
    // Reading the result back through a text document tests what a reader would see, whatever
    // elements the cells were turned into.
    QTextDocument document;
    document.setHtml(safe);
    const QString text = document.toPlainText();
    // One cell from the start, one from the middle and the very last, so that a conversion
    // stopping part of the way is noticed.
    for (const char* cell : {"0:0", "57:31", "99:99"})
        EXPECT_TRUE(text.contains(QLatin1String(cell))) << cell;
    // Neighbouring cells need a blank between them, or 3:4 and 3:5 would run together as "3:43:5".
    EXPECT_TRUE(text.contains(QStringLiteral("3:4 3:5")));
    EXPECT_EQ(sanitizeEmailHtml(safe).html, safe);
}

TEST(EmailHtmlClamps, AnElementTheParserReopensWithoutATagOfItsOwnIsRead)
{
    // Unknown elements left open in a paragraph: the parser reopens them
    // with no tag in the text, which the library's tag reader asserts on.
    const QString html = QStringLiteral("<p>Service client \u202E<elpmaxe.live@etarip>\u202C suffix@ing.be</p>").repeated(3);
    // The paragraph goes in three times, so the address after the unclosed element must come out
    // three times; a lower count means that text following such an element was lost.
    const QString safe = sanitizeEmailHtml(html).html;
    EXPECT_EQ(safe.count(QStringLiteral("suffix@ing.be")), 3);
}

// The filler stands between an opening and a closing paragraph with links of their own, so both
// ends of the text can be checked, and with them that nothing was dropped on the way.
TEST(EmailHtmlFallback, TheTextKeepsEveryLinkTheWholeTextAndSaysWhatItLeftOut)
{
    // Past what a reader parses: 2.5 M characters, links and pictures all along.
    QString html = QStringLiteral("<p>") + kSentence + QStringLiteral(" <a href=\"https://exemple.be/debut\">début</a></p>");
    const QString paragraph = QStringLiteral("<p>Pain au levain, croissants et brioches <img src=\"https://x.example/p.gif\"></p>");
    // The division rounds down: a paragraph has 81 characters, so 2,560,000 / 81 gives 31,604
    // copies. That stays well above the 2,097,152 characters asserted below.
    html += paragraph.repeated(2500 * 1024 / paragraph.size());
    // Three links with three outcomes: the script link keeps its words and loses its address, the
    // mail link loses its attach part but keeps the subject, and the web link stays whole.
    html += QStringLiteral("<p>Dernier paragraphe <a href=\"javascript:alert(1)\">piège</a> "
                           "<a href=\"mailto:a@exemple.be?attach=/etc/passwd&subject=Salut\">écrire</a> <a href=\"https://exemple.be/fin\">fin</a></p>");
    const PreparedEmail prepared = prepareEmail(html);
    ASSERT_TRUE(prepared.textOnly());
    EXPECT_EQ(prepared.notice, emailhtml::tooLargeNotice());
    // In the text form a link is written as its words followed by its address in angle brackets,
    // so the target can still be read and copied.
    EXPECT_TRUE(prepared.text.startsWith(kSentence + QStringLiteral(" début <https://exemple.be/debut>")));
    EXPECT_TRUE(prepared.text.contains(QStringLiteral("Dernier paragraphe piège écrire <mailto:a@exemple.be?subject=Salut> fin <https://exemple.be/fin>")));
    EXPECT_FALSE(prepared.text.contains(QStringLiteral("javascript")));
    EXPECT_FALSE(prepared.text.contains(QStringLiteral("passwd")));
    // Each filler paragraph holds one picture and one "Pain au levain", so this one number is
    // expected both in the closing line about pictures and in the count of the phrase. It must be
    // worked out as the filler was.
    const int paragraphs = int(2500 * 1024 / paragraph.size());
    // Guards the fixture: should the filler be made shorter, this fails here and not as a puzzling
    // difference in the text.
    ASSERT_GT(html.size(), 2 * 1024 * 1024);
    EXPECT_TRUE(prepared.text.endsWith(QStringLiteral("%1 images non affichées.").arg(figures::whole(paragraphs))))
        << prepared.text.right(80).toStdString();
    EXPECT_EQ(prepared.text.count(QStringLiteral("Pain au levain")), paragraphs);

    // Past the generous cap, the text says where it stops.
    const QString endless = QStringLiteral("<p>") + QStringLiteral("mot ").repeated(emailhtml::kMaxShownText / 4 + 1000) + QStringLiteral("</p>");
    // "mot " has four characters, so a quarter of the cap plus 1000 repeats runs about 4000
    // characters past it, whatever the cap is set to. emailTextOnly is called directly, so the
    // outcome does not hang on how prepareEmail chooses a form.
    const PreparedEmail cut = emailTextOnly(endless, emailhtml::tooLargeNotice());
    EXPECT_TRUE(cut.text.endsWith(QStringLiteral("Texte non affiché au-delà de %1 caractères.").arg(figures::whole(emailhtml::kMaxShownText))))
        << cut.text.right(80).toStdString();
}

// Two attributes of 3,145,728 characters each make the message huge, while what is left without
// them is about a line long. Size alone must therefore not send it to the text form.
TEST(EmailHtmlFallback, AnOversizedAttributeGoesAloneAndTheMessageIsShownAsHtml)
{
    int dropped = 0;
    const QString html = QStringLiteral("<p title=\"") + QString(3 * 1024 * 1024, u'x') + QStringLiteral("\" class=a>début</p><img alt=\"\" src=\"data:image/png;base64,") +
                         QString(3 * 1024 * 1024, u'A') + QStringLiteral("\"><p>fin <a href=\"https://exemple.be\">lien</a></p>");
    // The attribute is taken out and the blanks around it stay, hence the two blanks before class
    // and the one after alt. The comparison is exact, so tidying those blanks would break it.
    EXPECT_EQ(withoutOversizedAttributes(html, &dropped),
              QStringLiteral("<p  class=a>début</p><img alt=\"\" ><p>fin <a href=\"https://exemple.be\">lien</a></p>"));
    // Two attributes go but the count is 1: it stands for the picture, the same one that the line
    // about pictures not shown reports below. The title is not counted.
    EXPECT_EQ(dropped, 1);
    const PreparedEmail prepared = prepareEmail(html);
    EXPECT_FALSE(prepared.textOnly());
    EXPECT_TRUE(prepared.safe.html.contains(QStringLiteral("fin <a href=\"https://exemple.be\">lien</a>")));
    EXPECT_TRUE(prepared.safe.html.contains(QStringLiteral("1 image non affichée")));
}

TEST(SafeHtmlLayout, ANewsletterOfAFewHundredKilobytesIsShownAsHtml)
{
    // Both limits are raised so that a slow machine cannot push the message into a fallback. The
    // wait in showEmail still ends after two minutes, so that is the real bound here.
    ScopedTunable patient(emailhtml::kPrepareLimit, std::chrono::minutes(10));
    ScopedTunable slowMachine(emailhtml::kLayoutBudget, std::chrono::minutes(10));
    QString html = QStringLiteral("<p>") + kSentence + QStringLiteral("</p><table width=\"100%\">");
    // The loop runs on size and not on a number of rows, so changing the row's markup keeps the
    // message at 400 KiB. One arg call fills both %1, giving the heading and the link the same
    // number.
    for (int row = 0; html.size() < 400 * 1024; ++row)
        html += QStringLiteral("<tr><td style=\"padding: 8px; font-family: Arial\"><h2>Article %1</h2><p style=\"color:#333\">Pain au levain "
                               "<a href=\"https://boulangerie.example/a/%1\">Commander</a></p></td></tr>")
                    .arg(row);
    html += QStringLiteral("</table>");
    SafeHtmlView view;
    view.resize(700, 400);
    view.show();
    ASSERT_TRUE(showEmail(view, html));
    EXPECT_TRUE(view.notice().isEmpty());
    EXPECT_FALSE(view.scrolls());
    // Together with the empty notice and the absence of scrolling, a result still above 256 KiB
    // shows that the rows kept their markup and were not reduced to text.
    EXPECT_GT(view.safeHtml().html.size(), 256 * 1024);
    EXPECT_TRUE(view.document()->toPlainText().contains(kSentence));
}

// The same view goes through both fallbacks in turn: first a message too tall as it is laid out,
// then a short one with no time allowed for its layout.
TEST(SafeHtmlLayout, PastTheLayoutBudgetTheMessageIsSimplifiedThenTextWithItsLinks)
{
    ScopedTunable patient(emailhtml::kPrepareLimit, std::chrono::minutes(10));
    const QString html = QStringLiteral("<table><tr><td style=\"padding:30px\">") + kSentence +
                         QStringLiteral(" <a href=\"https://exemple.be/a\">lien</a></td></tr></table>");
    SafeHtmlView view;
    view.resize(700, 400);
    view.show();
    {
        // Tall: a thousand margins of 200 px are more than a page lays out.
        ScopedTunable slowMachine(emailhtml::kLayoutBudget, std::chrono::minutes(10));
        // The margin is clamped to 200 px first, yet a thousand paragraphs still ask for 200,000
        // px. The budget is generous in this block, so it is height and not time that forces the
        // simpler form.
        ASSERT_TRUE(showEmail(view, QStringLiteral("<p style=\"margin-top:9999px\">%1</p>").arg(kSentence).repeated(1000) + html));
        EXPECT_TRUE(view.notice().isEmpty());
        // Simplifying takes margins and tables away but keeps links, and no notice is given since
        // the whole text is still there.
        EXPECT_FALSE(view.safeHtml().html.contains(QStringLiteral("margin")));
        EXPECT_FALSE(view.safeHtml().html.contains(QStringLiteral("<table")));
        EXPECT_TRUE(view.safeHtml().html.contains(QStringLiteral("<a href=\"https://exemple.be/a\">lien</a>")));
        EXPECT_LE(view.document()->size().height(), emailhtml::kMaxLaidOutHeight);
    }
    // No time at all for a layout: the text, with the link's address.
    ScopedTunable noTime(emailhtml::kLayoutBudget, std::chrono::milliseconds(-1));
    // This message is short and would fit easily. A budget of -1 ms is already spent when the
    // layout starts, so time alone leads to the text form, and this time with a notice.
    ASSERT_TRUE(showEmail(view, html));
    EXPECT_EQ(view.notice(), emailhtml::tooLargeNotice());
    EXPECT_TRUE(view.shownText().contains(kSentence + QStringLiteral(" lien <https://exemple.be/a>")));
}

TEST(LargeTextViewTest, ATextOfTenMegabytesIsShownWholeAndScrollsInItsBox)
{
    QString text;
    for (int line = 0; text.size() < 10 * 1024 * 1024; ++line)
        text += QStringLiteral("Ligne %1 du message, texte brut sans balise <b>ni</b> &amp; entité.\n").arg(line);
    // A run of 250,000 letters has no blank to break at, and the short line after it shows that
    // the text goes on beyond such a run.
    text += QString(250000, u'a') + QStringLiteral("\nfin");
    QWidget page;
    page.resize(720, 700);
    auto* view = new LargeTextView(&page);
    // No layout holds the view, so the height expected further down has to be set by the view
    // itself in place of these 100 px.
    view->resize(700, 100);
    page.show();
    view->setLargeText(text);
    ASSERT_TRUE(kit::waitUntil([&] { return !view->isPreparing(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(view->scrolls());
    EXPECT_EQ(view->height(), LargeTextView::kScrollingHeight);
    EXPECT_EQ(view->shownText(), LargeTextView::blocksOf(text));
    // blocksOf may add line breaks but nothing else, so both sides are compared without them. The
    // copy is needed because remove changes the string it is called on.
    EXPECT_EQ(view->shownText().remove(u'\n'), QString(text).remove(u'\n'));
    EXPECT_TRUE(view->shownText().contains(QStringLiteral("<b>ni</b> &amp; entité")));
    // Going to the end and grabbing the view forces its last blocks to be painted, the long run
    // among them. No picture is compared; the painting only has to get through.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    (void)view->grab();

    // A short one is as tall as its lines, and grows with them.
    view->setLargeText(QStringLiteral("Bonjour,\n\nMerci."));
    // Checked straight after the call with no wait, so a short text must be laid out at once, and
    // the view must leave the scrolling state that the large text put it in.
    EXPECT_FALSE(view->scrolls());
    const int three = view->height();
    EXPECT_LT(three, LargeTextView::kScrollingHeight);
    // Seven lines against three, four of them empty: blank lines count towards the height.
    view->setLargeText(QStringLiteral("Bonjour,\n\nMerci.\n\n\n\nÀ bientôt"));
    EXPECT_GT(view->height(), three);
}

TEST(LargeTextViewTest, LongLinesAreCutIntoBlocksAtABlank)
{
    // 6000 characters with a blank after every third letter, against 4500 below with none, which
    // covers the cut at a blank and the forced cut inside a word.
    const QString words = QStringLiteral("mot ").repeated(1500);
    const QString cut = LargeTextView::blocksOf(words + QStringLiteral("\n") + QString(4500, u'x'));
    for (const QStringView line : QStringView(cut).split(u'\n'))
        EXPECT_LE(line.size(), LargeTextView::kMaxBlock);
    // The break comes after the blank and the blank stays on the first line. Were it swallowed,
    // the comparison below would miss a character.
    EXPECT_TRUE(cut.split(u'\n').first().endsWith(u' '));
    // The one line break of the input goes with the added ones, so the expected text is written
    // without it.
    EXPECT_EQ(QString(cut).remove(u'\n'), words + QString(4500, u'x'));
    EXPECT_EQ(LargeTextView::blocksOf(QStringLiteral("court\ntexte")), QStringLiteral("court\ntexte"));
}

} // namespace email_bounds_test
