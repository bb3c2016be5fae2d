/*
 * Checks the conversions behind the communication views: an e-mail's HTML to readable text, typed
 * markup to HTML, toolbar edits to a text field, and the markup preview. Two of the tests take
 * parse5, run in Node, as a second opinion: the inputs go out as one batch and the answers come
 * back in the same order, to be matched by index. The e-mail samples serve twice, once against a
 * hand-written text and once against parse5. The edit functions are tested first on plain values,
 * then through a real toolbar and field, where each step starts from the text and selection that
 * the previous one left.
 */
#include "communication/services/communication_formats.h"
#include "communication/communication_markup_editor.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "support/source_dir.h"
#include "support/widget_kit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// What parse5 reads of each input (see html_tree.mjs).
QStringList parse5Answers(const QString& mode, const QStringList& inputs)
{
    // One process answers the whole batch, since starting Node for each input would be slow. Node
    // must be on the PATH.
    QProcess node;
    node.start(QStringLiteral("node"), {kit::sourceDir() + QStringLiteral("/tests/communication/html_tree.mjs")});
    const QJsonObject request{{QStringLiteral("mode"), mode}, {QStringLiteral("inputs"), QJsonArray::fromStringList(inputs)}};
    node.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Closing the channel gives the script its end of input; one that reads standard input to the
    // end would otherwise wait until the timeout.
    node.closeWriteChannel();
    // The wait also returns false when Node could not be started, so a missing program ends here
    // too.
    if (!node.waitForFinished(60000) || node.exitCode() != 0) {
        // The fatal gtest macros need a function that returns void, so the failure is recorded
        // here and an empty list returned. The callers compare sizes with an ASSERT before they
        // index the list.
        ADD_FAILURE() << "node failed: " << node.readAllStandardError().toStdString();
        return {};
    }
    QStringList answers;
    // Output that is not a JSON array gives an empty list, which the callers' size check catches
    // as well.
    for (const QJsonValue& value : QJsonDocument::fromJson(node.readAllStandardOutput()).array())
        answers << value.toString();
    return answers;
}

// One sample: the HTML goes to both e-mail tests, while the expected text is for readableEmailText
// alone.
struct EmailCase {
    const char* name;
    QString html;
    QString text;
};

// Builds a new list at each call, in a fixed order that BodyTextIsWhatAnotherParserReads relies on
// to find the name for an index.
QList<EmailCase> emailCases()
{
    // The expected texts fix some rules that are easy to miss. A written closing p ends a line,
    // and a run of empty paragraphs leaves a single empty line. Without closing tags nothing
    // separates the words, hence "UnDeuxab". A hidden div is cut at the first closing div, even
    // that of an inner one: "Aperçu" goes, but "caché" after it stays. No-break spaces fold like
    // ordinary ones, and a line break in the source still counts as a line, which gives "a b", an
    // empty line, then "c".
    return {
        {"break and paragraph ends give lines; empty paragraphs one empty line",
         QStringLiteral("<p>Bonjour</p><p></p><P></P><p></p><p>Merci<BR>Au revoir<br/>Marie</p>"),
         QStringLiteral("Bonjour\n\nMerci\nAu revoir\nMarie")},
        {"style and title are left out",
         QStringLiteral("<html><head><title>Facture</title><style>p { color: red; }</style></head>"
                        "<body><script>alert(1)</script><p>Texte</p></body></html>"),
         QStringLiteral("Texte")},
        {"hidden preheader up to the nearest closing div",
         QStringLiteral("<div style=\"display: none; max-height:0\"><div>Aperçu</div>caché</div><p>Visible</p>"),
         QStringLiteral("caché\nVisible")},
        {"the hidden pattern is case-sensitive", QStringLiteral("<DIV style=\"display:none\">Montré</DIV><p>Visible</p>"),
         QStringLiteral("Montré\nVisible")},
        {"hidden block across lines", QStringLiteral("<div style=\"display:none\">a\nb\nc</div>Reste"), QStringLiteral("Reste")},
        {"no-break spaces and tabs fold", QStringLiteral("<p>a&nbsp;&nbsp; \t b\u00A0</p><p> \r\n c </p>"), QStringLiteral("a b\n\nc")},
        {"newsletter of nested tables",
         QStringLiteral("<table width=\"100%\"><tr><td><table><tr><td><h1>Nouveautés</h1></td></tr>"
                        "<tr><td>Pain   au levain</td><td> 3,50&nbsp;€</td></tr></table></td></tr>"
                        "<tr><td><a href=\"https://x.test\">Se désabonner</a></td></tr></table>"),
         QStringLiteral("Nouveautés\n\nPain au levain 3,50 €\n\nSe désabonner")},
        {"Outlook reply with conditional comments and a quoted thread",
         QStringLiteral("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><!--[if gte mso 9]><xml><o:OfficeDocumentSettings>"
                        "</o:OfficeDocumentSettings></xml><![endif]--><style>@page WordSection1 {}</style></head><body>"
                        "<div class=\"WordSection1\"><p class=\"MsoNormal\">Merci, c’est noté.<o:p></o:p></p>"
                        "<p class=\"MsoNormal\"><o:p>&nbsp;</o:p></p><div style=\"border:none;border-top:solid #E1E1E1 1.0pt\">"
                        "<p class=\"MsoNormal\"><b>De :</b> Boulangerie Dupont<br><b>Objet :</b> Votre facture</p></div>"
                        "<blockquote><p>Bonjour,<o:p></o:p></p><p>Veuillez trouver la facture.</p></blockquote></div></body></html>"),
         QStringLiteral("Merci, c’est noté.\n\nDe : Boulangerie Dupont\nObjet : Votre facture\n\nBonjour,\nVeuillez trouver la facture.")},
        {"unclosed p and li give no line of their own", QStringLiteral("<p>Un<p>Deux<ul><li>a<li>b</ul>"), QStringLiteral("UnDeuxab")},
        {"entities and non-ASCII text",
         QStringLiteral("<p>Caf&eacute; &amp; cr&egrave;me &lt;3 &#8364; &#x1F600; naïve Ωμέγα 日本</p>"),
         QStringLiteral("Café & crème <3 € 😀 naïve Ωμέγα 日本")},
        {"CDATA is text in SVG and a comment elsewhere",
         QStringLiteral("<svg><title>Logo</title><text><![CDATA[a < b]]></text></svg><p><![CDATA[caché]]></p>"), QStringLiteral("a < b")},
        {"a 100 kB hidden block",
         QStringLiteral("<div style=\"display:none\">") + QString(100 * 1024, QLatin1Char('x')) + QStringLiteral("</div><p>Fin</p>"),
         QStringLiteral("Fin")},
        {"a body of nothing", QString(), QString()},
    };
}

} // namespace

// The second argument tells whether the body is HTML. EXPECT lets the loop go on after a mismatch,
// so one run reports each failing sample.
TEST(ReadableEmailText, GivesTheReadableText)
{
    for (const EmailCase& entry : emailCases()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(readableEmailText(entry.html, true), entry.text);
    }
    // A plain-text body is only trimmed: its tags stay as typed.
    EXPECT_EQ(readableEmailText(QStringLiteral("  <b>Gras</b>\n\n\n\nfin  \n"), false), QStringLiteral("<b>Gras</b>\n\n\n\nfin"));
}

// Compares emailBodyText with parse5 on the same strings. Both get the output of emailTextPrepass,
// so a difference comes from the parsing and not from the pre-pass.
TEST(ReadableEmailText, BodyTextIsWhatAnotherParserReads)
{
    QStringList inputs;
    for (const EmailCase& entry : emailCases())
        inputs << emailTextPrepass(entry.html);
    // A template's content and deep nesting, as the DOM has them.
    inputs << QStringLiteral("<p>a<template>gabarit</template>b</p>") << QString(5000, QLatin1Char('<')).replace(u'<', QStringLiteral("<i>")) + QStringLiteral("fond");
    // The last input has 5000 nested i elements around "fond": replace turns each of the 5000
    // characters into an opening tag and does not look again at what it inserted.
    const QStringList theirs = parse5Answers(QStringLiteral("text"), inputs);
    // Must stop the test here: after a failure in Node the list is empty, and theirs[k] would read
    // out of range.
    ASSERT_EQ(theirs.size(), inputs.size());
    for (qsizetype k = 0; k < inputs.size(); ++k) {
        // The list is a temporary, but name points to a string literal and so outlives it. Indexes
        // past the samples are the two inputs added above.
        SCOPED_TRACE(k < emailCases().size() ? emailCases()[k].name : "extra");
        EXPECT_EQ(emailBodyText(inputs[k]), theirs[k]);
    }
}

// Most cases compare the tree that parse5 builds, so they do not depend on how the HTML is
// spelled. A parser decodes entities, though, and the tree cannot show whether an ampersand was
// escaped; the exact strings at the end check that.
TEST(MarkupToHtml, ConvertsTheMarkup)
{
    struct Case {
        const char* name;
        QString body;
        QString tree; // as parse5 reads the HTML
    };
    // The end of a link's attribute list in the tree notation. It starts with a comma because href
    // comes before it.
    const QString anchor = QStringLiteral(",target=_blank,rel=noopener noreferrer]");
    // Each line of markup becomes a block of its own, and a line of blanks becomes a br. Bold
    // across a line break is therefore expected as a strong in each of two paragraphs. A list ends
    // at the first line that is not an item, or at the end of the text. In the red span, the
    // opening tag comes back as text and the closing one leaves nothing in the tree.
    const QList<Case> cases{
        {"ampersand and less-than", QStringLiteral("a & b < c \"q\""), QStringLiteral(R"(p("a & b < c \"q\""))")},
        {"quote", QStringLiteral("> cité"), QStringLiteral(R"(blockquote("cité"))")},
        {"a list closed before a paragraph", QStringLiteral("- un\n- deux\nfin"), QStringLiteral(R"(ul(li("un"),li("deux")),p("fin"))")},
        {"an empty line", QStringLiteral("a\n   \nb"), QStringLiteral(R"(p("a"),br,p("b"))")},
        {"heading and sub-heading", QStringLiteral("## Titre\n### Sous"), QStringLiteral(R"(h2("Titre"),h3("Sous"))")},
        {"a list still open at the end", QStringLiteral("x\n- un  "), QStringLiteral(R"(p("x"),ul(li("un")))")},
        {"inline styles", QStringLiteral("**gras** et *it* ~~barré~~ <u>sous</u> <s>rayé</s>"),
         QStringLiteral(R"(p(strong("gras")," et ",em("it")," ",s("barré")," ",u("sous")," ",s("rayé")))")},
        {"a colour span", QStringLiteral("<span style=\"color:#abc\">bleu</span>"), QStringLiteral(R"(p(span[style=color:#abc]("bleu")))")},
        {"a span of another style stays text", QStringLiteral("<span style=\"color:red\">x</span>"),
         QStringLiteral(R"(p("<span style=\"color:red\">x"))")},
        {"a link", QStringLiteral("Voir [le site](https://a.test/p?x=1&y=2) ici"),
         QStringLiteral(R"(p("Voir ",a[href=https://a.test/p?x=1&y=2)") + anchor + QStringLiteral(R"(("le site")," ici"))")},
        {"a link without scheme stays text", QStringLiteral("[site](ftp://x.test)"), QStringLiteral(R"t(p("[site](ftp://x.test)"))t")},
        {"a quote in the address stays inside href", QStringLiteral(R"([x](https://a.test/"onmouseover="y))"),
         QStringLiteral(R"(p(a[href=https://a.test/"onmouseover="y)") + anchor + QStringLiteral(R"(("x")))")},
        {"bold across a line break", QStringLiteral("**a\nb**"), QStringLiteral(R"(p(strong("a")),p(strong("b")))")},
    };
    QStringList html;
    for (const Case& entry : cases)
        html << markupToHtml(entry.body);
    const QStringList trees = parse5Answers(QStringLiteral("tree"), html);
    ASSERT_EQ(trees.size(), cases.size());
    for (qsizetype k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        // The HTML is printed on a mismatch because the tree alone does not show what was
        // generated.
        EXPECT_EQ(trees[k], cases[k].tree) << html[k].toStdString();
    }
    EXPECT_EQ(markupToHtml(QStringLiteral("a & b < c")), QStringLiteral("<p>a &amp; b &lt; c</p>"));
    EXPECT_EQ(markupToHtml(QStringLiteral("- un\n- deux\nfin\n\nx")), QStringLiteral("<ul><li>un</li><li>deux</li></ul><p>fin</p><br><p>x</p>"));
    // The quote in the address has to be written as an entity, or it would end the href attribute
    // early.
    EXPECT_EQ(markupToHtml(QStringLiteral(R"([x](https://a.test/"y))")),
              QStringLiteral(R"(<p><a href="https://a.test/&quot;y" target="_blank" rel="noopener noreferrer">x</a></p>)"));
}

// A MarkupField is written as text, selection start and selection end. Equal ends are a caret, and
// -1 stands for a field without a selection, which is edited at its end.
TEST(MarkupEdits, WrapAndPrefixPlaceTheCaret)
{
    struct Case {
        const char* name;
        const char* prefix;
        MarkupField before;
        MarkupField after;
    };
    const QString three = QStringLiteral("un\ndeux\ntrois");
    // After a prefix the caret goes to the end of the whole text, not of the changed line. One ">
    // " makes 13 + 2 = 15; two bullets, for a selection from 1 to 4 that touches two lines, make
    // 13 + 4 = 17.
    const QList<Case> cases{
        {"quote with the caret on line 2 of 3", "> ", {three, 4, 4}, {QStringLiteral("un\n> deux\ntrois"), 15, 15}},
        {"quote with the caret at the end of line 1", "> ", {three, 2, 2}, {QStringLiteral("> un\ndeux\ntrois"), 15, 15}},
        {"bullets on the lines a selection touches", "- ", {three, 1, 4}, {QStringLiteral("- un\n- deux\ntrois"), 17, 17}},
        {"heading without selection: the last line", "## ", {three, -1, -1}, {QStringLiteral("un\ndeux\n## trois"), 16, 16}},
        {"a second prefix on a prefixed line", "> ", {QStringLiteral("> a"), 0, 0}, {QStringLiteral("> > a"), 5, 5}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(markupPrefixLines(entry.before, QString::fromUtf8(entry.prefix)), entry.after);
    }
    // The selection stays on the same letters and moves by the length of the opening marker: 3 to
    // 7 becomes 5 to 9. The parentheses around MarkupField keep the macro from splitting its
    // arguments at the commas in the braces.
    EXPECT_EQ(markupWrap({QStringLiteral("Bonjour"), 3, 7}, QStringLiteral("**"), QStringLiteral("**")),
              (MarkupField{QStringLiteral("Bon**jour**"), 5, 9}));
    EXPECT_EQ(markupWrap({QStringLiteral("ab"), 1, 1}, QStringLiteral("~~"), QStringLiteral("~~")), (MarkupField{QStringLiteral("a~~~~b"), 3, 3}));
    // With no selection the markers go after "ab", and the caret between them: 2 + 3 characters of
    // opening tag = 5.
    EXPECT_EQ(markupWrap({QStringLiteral("ab"), -1, -1}, QStringLiteral("<u>"), QStringLiteral("</u>")),
              (MarkupField{QStringLiteral("ab<u></u>"), 5, 5}));
    const MarkupField linked = markupLink({QStringLiteral("Voir site"), 5, 9}, QStringLiteral("https://a.test"));
    EXPECT_EQ(linked.text, QStringLiteral("Voir [site](https://a.test)"));
    // Feeds the edit's result to the converter, so that the two agree on the link syntax.
    EXPECT_EQ(markupToHtml(linked.text),
              QStringLiteral(R"(<p>Voir <a href="https://a.test" target="_blank" rel="noopener noreferrer">site</a></p>)"));
    EXPECT_EQ(markupColour({QStringLiteral("x"), 0, 1}, markupColours()[1]).text, QStringLiteral(R"(<span style="color:#2563eb">x</span>)"));
}

TEST(MarkupEdits, TheToolbarEditsTheField)
{
    QWidget window;
    window.resize(700, 500);
    // The window owns the field and the toolbar and deletes them when the test ends.
    auto* field = new QPlainTextEdit(QStringLiteral("Bonjour"), &window);
    field->setGeometry(10, 60, 600, 200);
    auto* toolbar = new CommunicationMarkupToolbar(field, &window);
    toolbar->setGeometry(10, 10, 600, 44);
    window.show();
    EXPECT_EQ(CommunicationMarkupToolbar::tooltips(),
              (QStringList{"Gras", "Italique", "Souligné", "Barré", "Titre", "Sous-titre", "Liste à puces", "Citation", "Lien", "Couleur"}));

    // Never focused: the markers go at the end, the caret between them.
    kit::click(kit::byKey(&window, QStringLiteral("communication-markup-bold")));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Bonjour****"));
    // Seven letters of "Bonjour" and the two characters of the opening marker.
    EXPECT_EQ(field->textCursor().position(), 9);

    // A selection becomes the link's label.
    field->setPlainText(QStringLiteral("Voir site"));
    // textCursor returns a copy: the selection from 5 to 9, "site", reaches the field only through
    // setTextCursor.
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    kit::click(kit::byKey(&window, QStringLiteral("communication-markup-link")));
    auto* address = qobject_cast<QLineEdit*>(kit::waitForControl(&window, QStringLiteral("communication-link-address")));
    // Stops the test if the dialog's field did not appear, as the next line needs the pointer.
    ASSERT_TRUE(address);
    // The blanks around the address are deliberate: the expected link has none.
    kit::typeText(address, QStringLiteral("  https://a.test  "));
    kit::click(kit::byKey(&window, QStringLiteral("communication-link-insert")));
    ASSERT_TRUE(kit::waitUntil([&] { return field->toPlainText() == u"Voir [site](https://a.test)"; }));
    // The label must stay selected, since the colour step below wraps this same selection.
    EXPECT_EQ(field->textCursor().selectedText(), QStringLiteral("site"));

    // An empty address changes nothing.
    kit::click(kit::byKey(&window, QStringLiteral("communication-markup-link")));
    kit::click(kit::waitForControl(&window, QStringLiteral("communication-link-insert")));
    // Waiting for the dialog to close makes sure the empty address has been dealt with before the
    // text is compared, and leaves the toolbar free for the next click.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&window, QStringLiteral("communication-link-dialog"), true); }));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Voir [site](https://a.test)"));

    // A swatch wraps the selection in its colour.
    kit::click(kit::byKey(&window, QStringLiteral("communication-markup-colour")));
    kit::click(kit::waitForControl(&window, QStringLiteral("communication-colour-4")));
    ASSERT_TRUE(kit::waitUntil([&] { return field->toPlainText().contains(u"color:#b91c1c"); }));
    // The colour goes inside the brackets, around the label only, so the link's own syntax stays
    // whole.
    EXPECT_EQ(field->toPlainText(), QStringLiteral(R"(Voir [<span style="color:#b91c1c">site</span>](https://a.test))"));
}

TEST(MarkupPreview, DrawsTheMarkup)
{
    QTextDocument document;
    // The font, the text colour and the link colour. The last is an arbitrary value, chosen apart
    // from the others so that it can be recognised on "lien" below.
    const MarkupPreviewStyle style{QFont(), QColor(Qt::black), QColor(QRgb(0x123456))};
    fillMarkupPreview(&document, QStringLiteral("  \n "), style);
    // A body of blanks and line breaks counts as empty and must not leave empty blocks.
    EXPECT_TRUE(document.isEmpty());

    fillMarkupPreview(&document,
                      QStringLiteral("## Titre\n\n> cité\n- <span style=\"color:#abc\">a</span> <span style=\"color:#11223344\">b</span> "
                                     "<span style=\"color:#1234\">c</span> [lien](https://a.test) **x*y**"),
                      style);
    // Formats by the text of their run. A repeated text replaces the earlier entry, so the runs
    // looked up below need texts that differ.
    QHash<QString, QTextCharFormat> formats;
    // A fragment is a stretch of text in one format, so each styled run shows up as a separate
    // entry.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            formats.insert(it.fragment().text(), it.fragment().charFormat());
    // One block for each line of the body, the empty one included.
    EXPECT_EQ(document.blockCount(), 4);
    EXPECT_EQ(formats.value("Titre").fontPointSize(), 17);
    EXPECT_EQ(formats.value("Titre").fontWeight(), 800);
    EXPECT_TRUE(formats.value("cité").fontItalic());
    // The quote's bar and the list's bullet are runs of their own, apart from the text that
    // follows.
    EXPECT_TRUE(formats.contains(QStringLiteral("▏ ")));
    EXPECT_TRUE(formats.contains(QStringLiteral("• ")));
    // Three digits are doubled, abc to aabbcc. Eight lose their last two, 11223344 to 112233. Four
    // are filled up with zeros, 1234 to 123400, and not doubled.
    EXPECT_EQ(formats.value("a").foreground().color(), QColor(QStringLiteral("#AABBCC")));
    EXPECT_EQ(formats.value("b").foreground().color(), QColor(QStringLiteral("#112233")));
    EXPECT_EQ(formats.value("c").foreground().color(), QColor(QStringLiteral("#123400")));
    EXPECT_EQ(formats.value("lien").foreground().color(), QColor(QRgb(0x123456)));
    EXPECT_TRUE(formats.value("lien").fontUnderline());
    // Runs do not nest: the marker inside the bold run is drawn as typed.
    EXPECT_EQ(formats.value("x*y").fontWeight(), 800);
}

// Guards against a heading or text cut off after a resize: when the width changes the lines wrap
// anew, and the preview's height has to follow.
TEST(MarkupPreview, ItsHeadingAndTextShowWholeAtAnyWidth)
{
    TiskrelTheme::apply(false);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* preview = new CommunicationMarkupPreview;
    column->addWidget(preview);
    // The stretch takes the spare height, so the preview gets only what it asks for and a height
    // that is too small shows up.
    column->addStretch(1);
    window.resize(520, 500);
    window.show();
    for (const char* body : {"## Titre", "## Un titre assez long pour passer à la ligne quand la fenêtre rétrécit\nSuite du texte"}) {
        preview->setBody(QString::fromUtf8(body));
        // The window shrinks and then grows, so the height is checked in both directions. The
        // second body starts at the 600 left by the first.
        for (const int width : {520, 240, 600}) {
            window.resize(width, 500);
            QTextEdit* view = preview->view();
            // Laid out at the width it shows, and no higher than the room it has.
            EXPECT_TRUE(kit::waitUntil([&] {
                // textWidth is a floating-point number and the viewport's width an integer, hence
                // the tolerance of less than a pixel.
                return std::abs(view->document()->textWidth() - view->viewport()->width()) < 1
                       && view->document()->size().height() <= view->viewport()->height();
            })) << body << " at " << width << ": " << view->document()->size().height() << " in " << view->viewport()->height();
        }
    }
}
