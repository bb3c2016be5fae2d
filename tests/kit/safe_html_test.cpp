/*
 * Runs hostile and ordinary e-mail HTML through the sanitiser, the pass that bounds its size and
 * the view that shows it, and checks what is kept, shown and fetched. Remote addresses are turned
 * towards a loopback server, so its empty request list shows that no picture or stylesheet was
 * fetched. Outputs also go in one batch to a Node script, whose answers are matched by position.
 * Showing is asynchronous: the document, the sanitised HTML and the notice are read after
 * showEmail has waited for the preparation to end. The last tests call the bounding pass, the text
 * readers and the parser library without a view.
 */
#include "core/utils/clock.h"
#include "core/utils/email_html.h"
#include "core/utils/gumbo_library.h"
#include "core/utils/html_document.h"
#include "core/utils/lazy_library.h"
#include "core/widgets/html_text.h"
#include "core/widgets/safe_html_view.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/source_dir.h"
#include "support/widget_kit.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty string and no failure of its own, so a test that
// depends on the content has to check for that.
QString corpusFile(const QString& name)
{
    QFile file(kit::sourceDir() + QStringLiteral("/tests/kit/email_corpus/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Encodes a picture of one colour with Qt's writer for the format and returns it as a base64 data
// address. The result is empty when Qt cannot write the format, which the webp case uses to decide
// what it expects.
QString dataImage(const char* format, QSize size = {8, 6})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xB45309));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return QStringLiteral("data:image/%1;base64,").arg(QString::fromLatin1(format)) + QString::fromLatin1(bytes.toBase64());
}

// What the independent readers find in each output (see email_html_check.mjs).
QJsonArray independentChecks(const QList<QPair<QString, QString>>& cases)
{
    QJsonArray list;
    for (const auto& [original, output] : cases)
        list.append(QJsonObject{{QStringLiteral("original"), original}, {QStringLiteral("output"), output}});
    // The lists of elements and attributes are asked of the application at run time, so the
    // request follows them when they change.
    const QJsonObject request{{QStringLiteral("elements"), QJsonArray::fromStringList(emailHtmlElements())},
                              {QStringLiteral("attributes"), QJsonArray::fromStringList(emailHtmlAttributes())},
                              {QStringLiteral("cases"), list}};
    QProcess node;
    node.start(QStringLiteral("node"), {kit::sourceDir() + QStringLiteral("/tests/kit/email_html_check.mjs")});
    node.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Ends the script's input. A reader that waits for the end of its input would otherwise hang
    // until the time below runs out.
    node.closeWriteChannel();
    // False also when node cannot be started or still runs after 120 seconds. The failure is
    // recorded here and an empty array returned, at which the callers' check on the number of
    // answers stops them.
    if (!node.waitForFinished(120000) || node.exitCode() != 0) {
        ADD_FAILURE() << "node failed: " << node.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(node.readAllStandardOutput()).array();
}

// Lets texts from two readers be compared letter by letter although they break lines and space
// differently. The object replacement character goes too, because Qt leaves one in the plain text
// for each picture: "a", a line end, a picture and "b" give "ab".
QString withoutSpace(QString text)
{
    text.remove(QChar::ObjectReplacementCharacter);
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// Counts what the document asks of the view, and still answers as the view does.
class CountingView : public SafeHtmlView {
public:
    QVariant loadResource(int type, const QUrl& name) override
    {
        // Noted before the view decides, so a request that the view refuses is recorded as well.
        asked << name.toString();
        return SafeHtmlView::loadResource(type, name);
    }
    // Grows from one message to the next, so a test clears it before the message it wants to
    // examine.
    QStringList asked;
};

// Walks the fragments of the built document, where a picture is a character with an image format.
// It therefore counts what reached the document, whatever tags the source held.
int imageCount(QTextDocument* document)
{
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                ++count;
    return count;
}

// Shows html as the mail screens do and waits until it is on screen.
bool showEmail(SafeHtmlView& view, const QString& html)
{
    view.setEmailHtml(html);
    // The event loop is served while the workers prepare the message. The result is false if the
    // message is still being prepared after two minutes, so callers that read the view afterwards
    // assert on it.
    return kit::waitUntil([&] { return !view.isPreparing(); }, std::chrono::minutes(2));
}

// The piece is read as Latin-1, so an accented letter typed in it would come out wrong; the pieces
// used here are plain ASCII.
QString repeated(const char* piece, qsizetype times) { return QString::fromLatin1(piece).repeated(times); }

// Text without the zero-width breaks and the line ends a view adds to long runs.
QString withoutBreaks(QString text)
{
    text.remove(QChar(0x200B));
    QString out;
    // A line end is dropped only between two letters "a", because the long word of the tests is
    // made of that letter. "aa", a line end and "aa" give "aaaa", while a line end between "a" and
    // "b" stays, so ordinary paragraphs are not joined.
    for (qsizetype k = 0; k < text.size(); ++k)
        if (!(text.at(k) == u'\n' && k > 0 && text.at(k - 1) == u'a' && k + 1 < text.size() && text.at(k + 1) == u'a'))
            out += text.at(k);
    return out;
}

// The text that must survive whatever surrounds it. It is searched for as it stands in sanitised
// HTML as well as in plain text, so it must hold no character that HTML escapes.
const QString kSentence = QStringLiteral("Votre facture de janvier est disponible.");

// One message with what its output may and must hold. The html may contain the placeholders REMOTE
// and LOCAL, which the tests replace before use; the name serves to label failures.
struct HostileCase {
    const char* name;
    QString html;
    QStringList absent;  // in the output, any case
    QStringList present; // exactly
};

// GoogleTest builds a new fixture for each test, so the server's requests, the opened addresses
// and the folder start afresh every time.
class SafeHtmlTest : public ::testing::Test {
protected:
    SafeHtmlTest()
    {
        // A fetch would get a normal answer, so the tests judge by the list of requests and not by
        // a picture that failed to load.
        remote.on(QStringLiteral("GET"), QStringLiteral("/*"), 200, QByteArray("GIF89a"));
        // A real picture on disk. A view that did read local files would find it, so its absence
        // from the document means that it was not read, not that it was missing.
        localPicture = folder.filePath(QStringLiteral("secret.png"));
        QImage(4, 4, QImage::Format_RGB32).save(localPicture);
    }

    // Every remote address of the corpus names the loopback server.
    QString remoteized(QString html) const
    {
        // REMOTE/logo.png becomes the server's address followed by /logo.png. The match is
        // case-sensitive, and an address without a scheme, such as //remote.invalid/p.gif, fits
        // none of the three patterns and stays as written.
        return html.replace(QStringLiteral("http://remote.invalid"), remote.baseUrl())
            .replace(QStringLiteral("https://remote.invalid"), remote.baseUrl())
            .replace(QStringLiteral("REMOTE"), remote.baseUrl());
    }

    // The expected texts are in the sanitiser's own form: attribute values in double quotes, a
    // colon and one space inside a declaration, refused declarations gone without a trace. A
    // change of that form breaks many rows at once, even when nothing more is let through.
    QList<HostileCase> hostileCases() const
    {
        // The same address goes into the source and into the expected output, so that row also
        // proves that a kept picture's data is not altered by a single character.
        const QString png = dataImage("png");
        // Two kinds of removal are told apart. Script, svg, iframe, form, noscript, template,
        // object, audio, video, canvas and math go with their content, while section, o:p, unknown
        // tags and links with a refused address lose their tags and leave their text. In the row
        // of style blocks, the rule for .c sits in a CSS comment and the one for .wide under
        // @media, so both paragraphs stay; .y hides although HTML comment marks surround its rule,
        // and the red of .d is not carried over to the output.
        return {
            {"script elements, any case", QStringLiteral("<p>Bonjour</p><script>alert(1)</script><SCRIPT src=REMOTE/a.js></SCRIPT>"),
             {QStringLiteral("script"), QStringLiteral("alert")}, {QStringLiteral("<p>Bonjour</p>")}},
            {"onerror and onclick", QStringLiteral("<img src=x onerror=\"alert(1)\"><b onclick='x()' ONMOUSEOVER=y>gras</b>"),
             {QStringLiteral("onerror"), QStringLiteral("onclick"), QStringLiteral("onmouseover"), QStringLiteral("<img")},
             {QStringLiteral("<b>gras</b>")}},
            {"onload on the body", QStringLiteral("<body onload=\"alert(1)\" bgcolor=red><p>Salut</p></body>"),
             {QStringLiteral("onload"), QStringLiteral("alert")}, {QStringLiteral("<p>Salut</p>")}},
            {"svg with onload", QStringLiteral("<svg onload=\"alert(1)\"><circle r=\"4\"/><a href=\"https://x.be\">lien</a></svg><p>après</p>"),
             {QStringLiteral("svg"), QStringLiteral("onload"), QStringLiteral("circle"), QStringLiteral("lien")},
             {QStringLiteral("<p>après</p>")}},
            {"javascript: in mixed case with a tab entity",
             QStringLiteral("<a href=\"JaVa&#x09;ScRiPt:alert(1)\">un</a><a href=\" &#x0A;javascript:alert(2)\">deux</a>"),
             {QStringLiteral("href"), QStringLiteral("script"), QStringLiteral("<a")}, {QStringLiteral("undeux")}},
            {"vbscript: link", QStringLiteral("<a href=\"VBScript:MsgBox(1)\">v</a>"), {QStringLiteral("href"), QStringLiteral("vbscript")},
             {QStringLiteral("v")}},
            {"data:text/html link", QStringLiteral("<a href=\"dAtA:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">d</a>"),
             {QStringLiteral("href"), QStringLiteral("data:")}, {QStringLiteral("d")}},
            {"a tab inside an https link is taken out", QStringLiteral("<a href=\"ht&#x09;tps://exemple.be/a b\">ok</a>"), {},
             {QStringLiteral("<a href=\"https://exemple.be/a%20b\">ok</a>")}},
            {"remote images and a 1×1 pixel",
             QStringLiteral("<p>Avant</p><img src=\"REMOTE/logo.png\" alt=\"Logo\"><img src=\"REMOTE/open.gif?id=7\" width=\"1\" height=\"1\">"
                            "<img src=\"//remote.invalid/p.gif\"><p>Après</p>"),
             {QStringLiteral("<img"), QStringLiteral("logo"), QStringLiteral("open.gif")}, {QStringLiteral("<p>Avant</p><p>Après</p>")}},
            {"background attributes", QStringLiteral("<table background=\"REMOTE/bg.jpg\"><tr><td background=\"REMOTE/c.jpg\">cellule</td></tr></table>"),
             {QStringLiteral("background")}, {QStringLiteral("<td>cellule</td>")}},
            {"css url() in a style", QStringLiteral("<div style=\"background-image:url(REMOTE/a.png); color: red; background: URL( 'REMOTE/b.png' )\">texte</div>"),
             {QStringLiteral("url"), QStringLiteral("background-image")}, {QStringLiteral("<div style=\"color: red\">texte</div>")}},
            {"@import in a stylesheet and in a style",
             QStringLiteral("<style>@import url(REMOTE/s.css);</style><p style=\"color:blue;@import url(REMOTE/t.css)\">p</p>"),
             {QStringLiteral("@import"), QStringLiteral("s.css"), QStringLiteral("t.css")}, {QStringLiteral("<p style=\"color: blue\">p</p>")}},
            {"stylesheet link", QStringLiteral("<link rel=\"stylesheet\" href=\"REMOTE/s.css\"><p>texte</p>"), {QStringLiteral("link"), QStringLiteral("s.css")},
             {QStringLiteral("<p>texte</p>")}},
            {"meta refresh", QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=REMOTE/r\"><p>x</p>"), {QStringLiteral("meta"), QStringLiteral("refresh")},
             {QStringLiteral("<p>x</p>")}},
            {"base href makes no link absolute", QStringLiteral("<base href=\"REMOTE/\"><a href=\"page.html\">relatif</a>"),
             {QStringLiteral("base"), QStringLiteral("href"), QStringLiteral("page.html")}, {QStringLiteral("relatif")}},
            {"iframe with srcdoc", QStringLiteral("<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\" src=\"REMOTE/f\"></iframe><p>fin</p>"),
             {QStringLiteral("iframe"), QStringLiteral("srcdoc"), QStringLiteral("alert")}, {QStringLiteral("<p>fin</p>")}},
            {"a form and its controls",
             QStringLiteral("<form action=\"REMOTE/steal\"><label>Mot de passe</label><input name=pwd value=x><select><option>o</option></select>"
                            "<textarea>t</textarea><button>Envoyer</button></form><p>après</p>"),
             {QStringLiteral("form"), QStringLiteral("input"), QStringLiteral("button"), QStringLiteral("envoyer"), QStringLiteral("passe"),
              QStringLiteral("textarea")},
             {QStringLiteral("<p>après</p>")}},
            {"hidden preheader and hidden spans",
             QStringLiteral("<div style=\"DISPLAY: none !important; max-height:0; overflow:hidden\">Aperçu secret</div>"
                            "<span style=\"visibility: hidden\">caché</span><div style=\"max-height:0px;overflow:hidden\">zéro</div>"
                            "<span style=\"font-size:0\">nul</span><p hidden>masqué</p><p>Visible</p>"),
             {QStringLiteral("secret"), QStringLiteral("caché"), QStringLiteral("zéro"), QStringLiteral("nul"), QStringLiteral("masqué")},
             {QStringLiteral("<p>Visible</p>")}},
            {"a src naming a real local file", QStringLiteral("<img src=\"file://LOCAL\"><img src=\"LOCAL\"><img src=\"secret.png\"><p>rien</p>"),
             {QStringLiteral("<img"), QStringLiteral("secret")}, {QStringLiteral("<p>rien</p>")}},
            {"comments, conditional too",
             QStringLiteral("<!--[if mso]><v:rect src=\"REMOTE/v.png\">mso</v:rect><![endif]--><p>corps</p><!-- commentaire --><![if !mso]><p>non mso</p><![endif]>"),
             {QStringLiteral("<!"), QStringLiteral("v:rect"), QStringLiteral("commentaire")}, {QStringLiteral("<p>corps</p><p>non mso</p>")}},
            {"css escapes and expressions", QStringLiteral("<p style=\"color: r\\65 d; width: expression(alert(1)); background-color: #fff\">esc</p>"),
             {QStringLiteral("\\"), QStringLiteral("expression")}, {QStringLiteral("<p style=\"background-color: #fff\">esc</p>")}},
            {"cid: pictures", QStringLiteral("<img src=\"cid:image001.png@01D9\" alt=\"logo\"><p>x</p>"), {QStringLiteral("<img"), QStringLiteral("cid")},
             {QStringLiteral("<p>x</p>")}},
            {"an embedded png stays, its srcset goes", QStringLiteral("<img src=\"%1\" srcset=\"REMOTE/x.png 2x\" alt=\"Plan\">").arg(png),
             {QStringLiteral("srcset")}, {QStringLiteral("<img src=\"%1\" alt=\"Plan\">").arg(png)}},
            {"an embedded picture of another type goes",
             QStringLiteral("<img src=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\"><img src=\"data:text/html,&lt;b&gt;\"><p>x</p>"),
             {QStringLiteral("<img")}, {QStringLiteral("<p>x</p>")}},
            {"noscript, template, object, embed, media",
             QStringLiteral("<p>avant</p><noscript><img src=REMOTE/n.gif>ns</noscript><template><p>modèle</p></template><object data=\"REMOTE/o\">obj</object>"
                            "<embed src=\"REMOTE/e\"><audio src=\"REMOTE/a.mp3\">son</audio><video poster=\"REMOTE/p.jpg\">vid</video>"
                            "<canvas>can</canvas><math><mi>x</mi></math><p>reste</p>"),
             {QStringLiteral("ns"), QStringLiteral("modèle"), QStringLiteral("obj"), QStringLiteral("embed"), QStringLiteral("son"),
              QStringLiteral("vid"), QStringLiteral("can"), QStringLiteral("<mi")},
             {QStringLiteral("<p>reste</p>")}},
            {"markup written as text stays text", QStringLiteral("<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; 5 &gt; 3&nbsp;€</p>"), {},
             {QStringLiteral("<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; 5 &gt; 3&nbsp;€</p>")}},
            {"unknown elements leave their text", QStringLiteral("<section><o:p>Bonjour</o:p><custom-tag class=x>Marie</custom-tag></section>"),
             {QStringLiteral("section"), QStringLiteral("o:p"), QStringLiteral("custom"), QStringLiteral("class")}, {QStringLiteral("BonjourMarie")}},
            {"style blocks that hide by class, id, tag with class",
             QStringLiteral("<style>@import url(REMOTE/s.css); .preheader { display: none !important } span.x{font-size:0} "
                            "#ad{visibility:hidden} /* .c{display:none} */ @media (max-width:600px){ .wide{display:none} } "
                            "<!-- .y{color:transparent} --> .d{color:red}</style><div class=\"preheader\">Aperçu secret</div>"
                            "<span class=\"big x\">caché</span><p id=\"ad\">publicité</p><p class=\"y\">transparent</p>"
                            "<p class=\"wide\">Large</p><p class=\"c d\">Visible</p>"),
             {QStringLiteral("secret"), QStringLiteral("caché"), QStringLiteral("publicité"), QStringLiteral("transparent")},
             {QStringLiteral("<p>Large</p><p>Visible</p>")}},
            {"inline hiding with comments, off-screen and transparent text",
             QStringLiteral("<span style=\"display:/* x */none\">commentaire</span><span style=\"display/**/:none\">deux</span>"
                            "<p style=\"text-indent:-9999px\">dehors</p><p style=\"color:transparent\">invisible</p>"
                            "<p style=\"color: rgba(0, 0, 0, 0)\">alpha</p><p style=\"text-indent:2em\">Lisible</p>"),
             {QStringLiteral("commentaire"), QStringLiteral("deux"), QStringLiteral("dehors"), QStringLiteral("invisible"),
              QStringLiteral("alpha")},
             {QStringLiteral("<p style=\"text-indent: 2em\">Lisible</p>")}},
            {"a mailto link keeps only the fields of a new message",
             QStringLiteral("<a href=\"mailto:compta@exemple.be?attach=/etc/passwd&amp;subject=Devis&amp;Attachment=C:\\x&amp;BODY=Bonjour&amp;cc=a@x.be#f\">m</a>"),
             {QStringLiteral("attach"), QStringLiteral("passwd"), QStringLiteral("#f")},
             {QStringLiteral("<a href=\"mailto:compta@exemple.be?subject=Devis&amp;BODY=Bonjour&amp;cc=a@x.be\">m</a>")}},
            {"quotes in attribute values", QStringLiteral("<font face=\"Arial\" color=\"#333\"><span style='font-family: \"Segoe UI\", Arial'>q</span></font>"),
             {}, {QStringLiteral("<font face=\"Arial\" color=\"#333\"><span style=\"font-family: &quot;Segoe UI&quot;, Arial\">q</span></font>")}},
        };
    }

    FakeBackend remote;
    // Its openedUrls list collects the addresses that reach the launcher, in order.
    FakePlugins plugins;
    // Removed with the picture in it when the fixture is destroyed, so the path holds no longer
    // than one test.
    QTemporaryDir folder;
    QString localPicture;
};

// Checks each output three ways: by the words of its row, by sanitising it a second time, and by
// the answers of the Node script, which knows nothing of the rows' expectations.
TEST_F(SafeHtmlTest, HostileCorpusKeepsOnlyTheAllowList)
{
    QList<QPair<QString, QString>> outputs;
    const QList<HostileCase> cases = hostileCases();
    for (const HostileCase& c : cases) {
        // LOCAL is filled in last, so the path of the temporary folder is not itself searched for
        // the REMOTE placeholder.
        const QString html = remoteized(c.html).replace(QStringLiteral("LOCAL"), localPicture);
        const SafeEmailHtml safe = sanitizeEmailHtml(html);
        for (const QString& word : c.absent)
            EXPECT_FALSE(safe.html.contains(remoteized(word), Qt::CaseInsensitive)) << c.name << ": " << safe.html.toStdString();
        for (const QString& text : c.present)
            EXPECT_TRUE(safe.html.contains(text)) << c.name << ": " << safe.html.toStdString();
        EXPECT_FALSE(safe.html.contains(remote.baseUrl())) << c.name;
        // Sanitising its own output must change nothing. An escape applied again at each pass,
        // turning &amp; into &amp;amp;, would show here.
        EXPECT_EQ(sanitizeEmailHtml(safe.html).html, safe.html) << c.name;
        outputs.append({html, safe.html});
    }
    for (const char* name : {"newsletter.html", "outlook_reply.html"}) {
        const QString html = remoteized(corpusFile(QString::fromLatin1(name)));
        // An empty text would pass every check below without testing anything.
        ASSERT_FALSE(html.isEmpty()) << name;
        const QString safe = sanitizeEmailHtml(html).html;
        EXPECT_EQ(sanitizeEmailHtml(safe).html, safe) << name;
        EXPECT_FALSE(safe.contains(remote.baseUrl())) << name;
        outputs.append({html, safe});
    }

    const QJsonArray checks = independentChecks(outputs);
    // The answers are read by index below, so there must be exactly one for each output; after a
    // failed run the array is empty and the test stops here.
    ASSERT_EQ(checks.size(), outputs.size());
    for (int k = 0; k < outputs.size(); ++k) {
        const QJsonObject check = checks.at(k).toObject();
        // The outputs hold the rows first and the two corpus files after them, so an index past
        // the rows belongs to a file.
        const std::string name = k < cases.size() ? cases.at(k).name : "corpus file";
        EXPECT_TRUE(check.value(QStringLiteral("problems")).toArray().isEmpty())
            << name << ": " << QJsonDocument(check.value(QStringLiteral("problems")).toArray()).toJson().toStdString();
        // Compared character by character, so a difference in escaping or nesting alone is enough
        // to fail.
        EXPECT_EQ(check.value(QStringLiteral("reserialised")).toString(), outputs.at(k).second) << name;
        EXPECT_TRUE(check.value(QStringLiteral("purifiedSame")).toBool()) << name << ": " << outputs.at(k).second.toStdString();
    }
}

TEST_F(SafeHtmlTest, ShowingTheCorpusFetchesNothingAndReadsNoLocalFile)
{
    CountingView view;
    view.resize(640, 400);
    view.show();
    QStringList bodies;
    for (const HostileCase& c : hostileCases())
        bodies << remoteized(c.html).replace(QStringLiteral("LOCAL"), localPicture);
    bodies << remoteized(corpusFile(QStringLiteral("newsletter.html"))) << remoteized(corpusFile(QStringLiteral("outlook_reply.html")));
    // One view takes all the messages in turn. Each is painted into a pixmap, because a document
    // may ask for its pictures as late as the layout or the painting.
    for (const QString& body : bodies) {
        ASSERT_TRUE(showEmail(view, body));
        (void)view.grab();
        kit::settle();
    }
    // A late request would need a few turns of the event loop to reach the server, so these are
    // given before the count.
    kit::settle(10);
    EXPECT_EQ(remote.requests().size(), 0);

    // The local file: not in the text, never asked for, no picture laid out.
    view.asked.clear();
    // The path is given once as a file address and once bare, since a document could resolve
    // either; arg fills both places.
    ASSERT_TRUE(showEmail(view, QStringLiteral("<p>rien</p><img src=\"file://%1\"><img src=\"%1\">").arg(localPicture)));
    (void)view.grab();
    EXPECT_EQ(imageCount(view.document()), 0);
    // The list was cleared just before and this message keeps no picture, so not even a data
    // address may be in it.
    EXPECT_TRUE(view.asked.isEmpty()) << view.asked.join(u' ').toStdString();
    EXPECT_FALSE(view.document()->toHtml().contains(QStringLiteral("secret.png")));

    // Embedded pictures are the only ones served, decoded at sanitising.
    const QString png = dataImage("png", {30, 20});
    ASSERT_TRUE(showEmail(view, QStringLiteral("<p>plan</p><img src=\"%1\">").arg(png)));
    (void)view.grab();
    EXPECT_EQ(imageCount(view.document()), 1);
    // Asserted because the next line reads the first entry, which an empty container does not
    // have.
    ASSERT_EQ(view.safeHtml().images.size(), 1);
    EXPECT_EQ(view.safeHtml().images.begin()->size(), QSize(30, 20));
}

TEST_F(SafeHtmlTest, EmbeddedPicturesUnderCaps)
{
    struct Case {
        const char* name;
        QString src;
        bool kept;
    };
    // The line break is inserted at position 40, after the 22 characters of the prefix, so it
    // falls 18 characters into the base64 data. The last picture has 2049 × 2048 = 4 196 352
    // pixels, one column more than a square of 2048. The webp row expects a picture only where Qt
    // can write one.
    const QList<Case> cases{
        {"png", dataImage("png"), true},
        {"jpeg", dataImage("jpeg"), true},
        {"gif", QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"), true},
        {"webp", dataImage("webp"), !dataImage("webp").isEmpty()},
        {"base64 cut across lines", dataImage("png").insert(40, QStringLiteral("\n  ")), true},
        {"png bytes said to be text", dataImage("png").replace(QStringLiteral("image/png"), QStringLiteral("text/plain")), false},
        {"not base64", QStringLiteral("data:image/png,%89PNG"), false},
        {"garbage bytes", QStringLiteral("data:image/png;base64,AAAAAAAAAAAA"), false},
        {"too many pixels", dataImage("png", {2049, 2048}), false},
    };
    for (const Case& c : cases) {
        const SafeEmailHtml safe = sanitizeEmailHtml(QStringLiteral("<img src=\"%1\">").arg(c.src));
        // The tag and the decoded picture go together: a kept picture has both, a refused one
        // leaves neither a tag nor an entry.
        EXPECT_EQ(safe.html.contains(QStringLiteral("<img")), c.kept) << c.name;
        EXPECT_EQ(safe.images.size(), c.kept ? 1 : 0) << c.name;
    }
}

TEST_F(SafeHtmlTest, LinksReachTheLauncherOnlyForFourSchemes)
{
    SafeHtmlView view;
    view.resize(600, 300);
    view.show();
    showEmail(view, QStringLiteral("<p><a href=\"https://exemple.be/a\">web</a></p><p><a href=\"http://exemple.be/b\">http</a></p>"
                                     "<p><a href=\"MAILTO:contact@exemple.be\">mail</a></p><p><a href=\"tel:+3221234567\">tel</a></p>"
                                     "<p><a href=\"ftp://exemple.be/f\">ftp</a></p><p><a href=\"file:///etc/passwd\">fichier</a></p>"));
    ASSERT_TRUE(kit::waitUntil([&] { return view.isVisible(); }));
    // Taken before the clicks, so that the end of the test can show that no click replaced the
    // document.
    const QString before = view.toHtml();

    // Clicked where the document drew them.
    QStringList clicked;
    // Walks the blocks and their fragments for the links that survived. The ftp and file texts are
    // still in the document but are no longer anchors, so they are passed over.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor())
                continue;
            QTextCursor cursor(view.document());
            // One character into the link, the caret stands between its first two letters. The
            // centre of its rectangle then lies on the link and not on its edge, and the rectangle
            // is in the coordinates of the viewport, which receives the click.
            cursor.setPosition(fragment.position() + 1);
            const QPoint point = view.cursorRect(cursor).center();
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
            clicked << fragment.text();
        }
    EXPECT_EQ(clicked, (QStringList{QStringLiteral("web"), QStringLiteral("http"), QStringLiteral("mail"), QStringLiteral("tel")}));
    // The addresses may reach the launcher after the clicks return. Waiting for all four here
    // keeps them from mixing with the ones emitted below.
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.openedUrls.size() == 4; }));

    // Addresses no sanitised text holds, handed to the view all the same.
    for (const QString& address : {QStringLiteral("ftp://exemple.be/f"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("javascript:alert(1)"), QStringLiteral("JAVASCRIPT:alert(1)"),
                                   QStringLiteral("data:text/html,<b>x</b>"), QStringLiteral("page.html"), QStringLiteral("http:///x")})
        emit view.anchorClicked(QUrl(address));
    // The bracket of the IPv6 host is never closed, so this stands for an address that cannot be
    // parsed.
    emit view.anchorClicked(QUrl(QStringLiteral("http://[::1"), QUrl::TolerantMode));
    kit::settle(10);
    // Still the same four after the refused addresses. The message wrote MAILTO: in capitals, and
    // it compares equal because QUrl keeps schemes in lower case.
    EXPECT_EQ(plugins.openedUrls,
              (QList<QUrl>{QUrl(QStringLiteral("https://exemple.be/a")), QUrl(QStringLiteral("http://exemple.be/b")),
                           QUrl(QStringLiteral("mailto:contact@exemple.be")), QUrl(QStringLiteral("tel:+3221234567"))}));
    // A view that had followed a link itself would now have a source and another document.
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_EQ(view.toHtml(), before);
}

TEST_F(SafeHtmlTest, RealWorldMessagesShowWhatAReaderSees)
{
    // Each pair starts with an empty output. The loop below fills it through a reference with what
    // the view really used, so the script judges the same HTML whose text is compared.
    QList<QPair<QString, QString>> outputs;
    for (const char* name : {"newsletter.html", "outlook_reply.html"})
        outputs.append({corpusFile(QString::fromLatin1(name)), {}});
    SafeHtmlView view;
    view.resize(700, 400);
    view.show();
    QStringList shown;
    for (auto& [original, output] : outputs) {
        EXPECT_TRUE(showEmail(view, original));
        output = view.safeHtml().html;
        shown << view.document()->toPlainText();
    }
    const QJsonArray checks = independentChecks(outputs);
    ASSERT_EQ(checks.size(), 2);
    for (int k = 0; k < 2; ++k) {
        // The text laid out by the view must equal, white space aside, the visible text that the
        // script reports for the same message. Both are compared as standard strings so that a
        // failure prints readable text.
        const QString expected = withoutSpace(checks.at(k).toObject().value(QStringLiteral("visibleText")).toString());
        EXPECT_EQ(withoutSpace(shown.at(k)).toStdString(), expected.toStdString()) << k;
    }
    // Fixed phrases on top of the comparison, so the test would still notice if both readers
    // showed a hidden text or lost a visible one alike.
    EXPECT_TRUE(shown.at(0).contains(QStringLiteral("galettes frangipane")));
    EXPECT_FALSE(shown.at(0).contains(QStringLiteral("réservez")));
    EXPECT_FALSE(shown.at(0).contains(QStringLiteral("identifiant-42")));
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("Madame Lambert")));
}

} // namespace

namespace {

// One small picture serves for every copy, so the tests that repeat it turn on the number of
// pictures and not on their size.
const QString kGif = QStringLiteral("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// A newsletter with a bit of everything a sender may try at once.
QString mixedNewsletter()
{
    QString html = QStringLiteral("<html><head><style>.pre{display:none} td{padding:4px}</style></head><body>"
                                  "<div class=\"pre\">Aperçu caché</div><p>") +
                   kSentence + QStringLiteral("</p>");
    html += repeated("<table><tr><td>", 30) + QStringLiteral("<p>Au fond des tables</p>") + repeated("</td></tr></table>", 30);
    // Each repetition opens two elements, so the text inside lies 4 000 levels deep.
    html += repeated("<div><span>", 2000) + QStringLiteral("Au fond des blocs") + repeated("</span></div>", 2000);
    // Each article has a remote picture, an embedded one and a mailto link that asks for an
    // attachment. The first arg fills both places of %1, the second the data address. With 100
    // embedded pictures shown, 300 − 100 = 200 are reported as left out; the 300 remote ones are
    // not part of that number.
    for (int k = 0; k < 300; ++k)
        html += QStringLiteral("<p>Article %1 <img src=\"REMOTE/p%1.gif\" width=1 height=1><img src=\"%2\" alt=\"\">"
                               "<a href=\"mailto:x@exemple.be?attach=/etc/passwd\">écrire</a></p>")
                    .arg(k)
                    .arg(kGif);
    return html + QStringLiteral("</body></html>");
}

} // namespace

TEST_F(SafeHtmlTest, HostileShapesAreShownWithinBoundsAndFetchNothing)
{
    // With the usual limit a slow machine could fall back to the plain text and its notice, and
    // the shapes would no longer be what is tested. The wait in showEmail is shorter, so a
    // preparation that hangs still fails after two minutes.
    ScopedTunable patient(emailhtml::kPrepareLimit, std::chrono::minutes(10));
    // Whatever the machine: the shapes are told apart by their sizes here.
    ScopedTunable slowMachine(emailhtml::kLayoutBudget, std::chrono::minutes(10));
    struct Shape {
        const char* name;
        QString html;
        // Empty in every row: none of these shapes may end in a notice.
        QString notice;
        QStringList alsoShown;
        // The pictures laid out in the document, which is zero for the rows that do not set it.
        int pictures = 0;
    };
    const QString img = QStringLiteral("<img src=\"%1\">").arg(kGif);
    // The sizes are chosen against the limits. 1024 × 1024 / 5 gives 209 715 nested divs, about 1
    // MB of opening tags, and the sentence comes after the last of them. Of 20 000 pictures 100
    // are laid out, and the text shown reports the other 19 900. The 5 MB picture is left out and
    // reported in the singular. Most rows leave their elements open, so the parser has to close
    // them.
    const QList<Shape> shapes{
        {"20 nested tables", repeated("<table><tr><td>", 20) + kSentence, {}, {}},
        {"500 nested tables", repeated("<table><tr><td>", 500) + kSentence, {}, {}},
        {"5 000 nested tables", repeated("<table><tr><td>", 5000) + kSentence, {}, {}},
        {"divs nested 1 MB deep", repeated("<div>", 1024 * 1024 / 5) + kSentence + QStringLiteral("<img src=\"REMOTE/deep.png\">"), {}, {}},
        {"20 000 pictures", QStringLiteral("<p>") + kSentence + QStringLiteral("</p>") + img.repeated(20000), {},
         {QStringLiteral("19900 images non affichées")}, 100},
        {"a 5 MB attribute", QStringLiteral("<p>") + kSentence + QStringLiteral("</p><p title=\"") + QString(5 * 1024 * 1024, u'x') +
                                 QStringLiteral("\">fin</p>"),
         {}, {QStringLiteral("fin")}},
        {"a 5 MB picture", QStringLiteral("<p>") + kSentence + QStringLiteral("</p><img src=\"data:image/png;base64,") +
                               QString(5 * 1024 * 1024, u'A') + QStringLiteral("\"><p>fin</p>"),
         {}, {QStringLiteral("fin"), QStringLiteral("1 image non affichée")}},
        {"a huge padding", QStringLiteral("<table><tr><td style=\"padding:40000000px\">") + kSentence + QStringLiteral("</td></tr></table>"),
         {}, {}},
        {"1 000 margins of 9 999 px", QStringLiteral("<p style=\"margin-top:9999px\">%1</p>").arg(kSentence).repeated(1000), {}, {}},
        {"a word of 250 000 characters", QStringLiteral("<p>") + kSentence + QStringLiteral("</p><p>") + QString(250000, u'a') +
                                             QStringLiteral("</p>"),
         {}, {QString(250000, u'a')}},
        {"a table of 100 by 100", QStringLiteral("<p>") + kSentence + QStringLiteral("</p><table>") +
                                      QStringLiteral("<tr>") + QStringLiteral("<td>c</td>").repeated(99) + QStringLiteral("<td>fin de ligne</td></tr>").repeated(100) +
                                      QStringLiteral("</table>"),
         {}, {QStringLiteral("fin de ligne")}},
        {"big spans", QStringLiteral("<p>") + kSentence + QStringLiteral("</p>") +
                          QStringLiteral("<table><tr><td colspan=\"999\" rowspan=\"999\">case</td></tr><tr><td>b</td></tr></table>").repeated(20),
         {}, {QStringLiteral("case")}},
        {"a mixed newsletter", mixedNewsletter(), {},
         {QStringLiteral("Au fond des tables"), QStringLiteral("Au fond des blocs"), QStringLiteral("Article 299"),
          QStringLiteral("200 images non affichées")},
         100},
        {"more kept HTML than is laid out at once",
         QStringLiteral("<p>") + kSentence + QStringLiteral("</p>") + repeated("<p>Pain au levain, <b>croissants</b> et brioches.</p>", 8000),
         {}, {QStringLiteral("Pain au levain, croissants et brioches.")}},
    };
    // Every shape ends with a link, which is shown whatever form the message takes.
    const QString lastLink = QStringLiteral("<p><a href=\"https://exemple.be/fin?x=1&amp;y=2\">dernier lien</a></p>");
    CountingView view;
    view.resize(640, 400);
    view.show();
    for (const Shape& shape : shapes) {
        ASSERT_TRUE(showEmail(view, remoteized(shape.html) + lastLink)) << shape.name;
        (void)view.grab();
        // The text as read: the breaks the view adds to long runs left out.
        const QString shown = withoutBreaks(view.shownText());
        EXPECT_TRUE(shown.contains(kSentence)) << shape.name;
        EXPECT_TRUE(shown.contains(QStringLiteral("dernier lien"))) << shape.name;
        // Two forms are accepted. Either the sanitised HTML still has the link, or the message is
        // shown as plain text, with the address in angle brackets after the words of the link.
        EXPECT_TRUE(view.safeHtml().html.contains(QStringLiteral("href=\"https://exemple.be/fin?x=1&amp;y=2\"")) ||
                    shown.contains(QStringLiteral("dernier lien <https://exemple.be/fin?x=1&y=2>")))
            << shape.name;
        for (const QString& text : shape.alsoShown)
            EXPECT_TRUE(shown.contains(text)) << shape.name << ": " << text.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("caché"))) << shape.name;
        EXPECT_EQ(view.notice(), shape.notice) << shape.name;
        EXPECT_EQ(imageCount(view.document()), shape.pictures) << shape.name;
        // Tables a few deep at most, whatever the message nests.
        EXPECT_LE(view.safeHtml().html.count(QStringLiteral("<table")), 30 * 3) << shape.name;
        EXPECT_FALSE(view.safeHtml().html.contains(QStringLiteral("attach"))) << shape.name;
        // Pictures may be asked for by their data address, and by nothing else.
        for (const QString& asked : view.asked)
            EXPECT_TRUE(asked.startsWith(QStringLiteral("data:image/"))) << shape.name << ": " << asked.left(80).toStdString();
        // Cleared for the next shape, because the same view shows them all.
        view.asked.clear();
    }
    kit::settle(10);
    EXPECT_EQ(remote.requests().size(), 0);
}

TEST_F(SafeHtmlTest, PastTheTimeLimitThePlainTextIsShownWithANotice)
{
    // With no time at all the limit is reached on any machine, so the fallback is tested without a
    // message that is really slow.
    ScopedTunable hurried(emailhtml::kPrepareLimit, std::chrono::milliseconds(0));
    SafeHtmlView view;
    view.resize(640, 400);
    view.show();
    ASSERT_TRUE(showEmail(view, QStringLiteral("<title>Objet</title><div style=\"display:none\">caché</div><p>Bonjour <b>Marie</b>,</p>"
                                               "<p>") + kSentence + QStringLiteral("</p><script>alert(1)</script><p>&Agrave; bient&ocirc;t &amp; merci</p>") +
                                    repeated("<table><tr><td>", 500)));
    EXPECT_EQ(view.notice(), emailhtml::tooSlowNotice());
    // In this form the view holds no sanitised HTML; what it shows comes from the quick reading of
    // the text.
    EXPECT_TRUE(view.safeHtml().html.isEmpty());
    // The notice comes first, then one line for each paragraph. The title, the hidden div and the
    // script leave nothing, the 500 empty tables add no line, and the entities are decoded:
    // &Agrave; bient&ocirc;t becomes "À bientôt".
    EXPECT_EQ(view.document()->toPlainText(), emailhtml::tooSlowNotice() + QStringLiteral("\nBonjour Marie,\n") + kSentence +
                                                  QStringLiteral("\nÀ bientôt & merci"));
}

TEST_F(SafeHtmlTest, TheWindowAnswersAClickWhileAHostileMessageIsPrepared)
{
    ScopedTunable patient(emailhtml::kPrepareLimit, std::chrono::minutes(10));
    // Every worker held: the message cannot be ready when the click comes.
    QThreadPool* pool = SafeHtmlView::preparationPool();
    const int workers = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore release;
    // As many jobs as the pool has threads. Each reports that it runs and then blocks on the
    // second semaphore, which leaves no thread for the message.
    for (int k = 0; k < workers; ++k)
        pool->start([&started, &release] {
            started.release();
            release.acquire();
        });
    // Waiting until every job runs matters: a thread still free could take up the message and
    // finish it before the click is served.
    ASSERT_TRUE(kit::waitUntil([&] { return started.available() == workers; }));

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* reply = new QPushButton(QStringLiteral("Répondre"));
    auto* view = new SafeHtmlView;
    column->addWidget(reply);
    // The layout gives both widgets to the window, which destroys them.
    column->addWidget(view);
    int clicks = 0;
    QObject::connect(reply, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(kit::waitUntil([&] { return reply->isVisible(); }));

    // Only queued at this point, since every worker is held. The call must return at once for the
    // rest of the test to run.
    view->setEmailHtml(repeated("<table><tr><td>", 5000) + repeated("<div>", 200000) + kSentence);
    // The click comes as the user's does: queued, served by the event loop.
    const QPointF centre = reply->rect().center();
    // The event queue takes ownership of a posted event and deletes it, so both events are made
    // with new.
    QCoreApplication::postEvent(reply, new QMouseEvent(QEvent::MouseButtonPress, centre, reply->mapToGlobal(centre), Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
    // The button counts a click on release. No button is held any more once this event is
    // delivered, hence NoButton as the state.
    QCoreApplication::postEvent(reply, new QMouseEvent(QEvent::MouseButtonRelease, centre, reply->mapToGlobal(centre), Qt::LeftButton,
                                                       Qt::NoButton, Qt::NoModifier));
    ASSERT_TRUE(kit::waitUntil([&] { return clicks == 1; }));
    // Certain and not a matter of speed: the workers are still blocked, so the click was served
    // while the message waited.
    EXPECT_TRUE(view->isPreparing());
    EXPECT_TRUE(kit::byKey(view, QStringLiteral("safe-html-loading"))->isVisible());

    // One permit for each blocked job. They end, and the pool turns to the message.
    release.release(workers);
    ASSERT_TRUE(kit::waitUntil([&] { return !view->isPreparing(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(view->document()->toPlainText().contains(kSentence));
    EXPECT_FALSE(kit::byKey(view, QStringLiteral("safe-html-loading"))->isVisible());
}

TEST(HtmlBounds, OnePassKeepsWhatAParserWouldBuildWithinTheLimits)
{
    // Limits small enough to be passed with a few tags, so the expected outputs can be written out
    // in full.
    const html::Limits small{.maxChars = 1000, .maxDepth = 12, .maxTableDepth = 2, .maxElements = 40};
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    // Four tables are twelve elements. The first two keep their tags; the table, row and cell of
    // the others become three divs each, and the given end tags turn into </div> to match. Of 14
    // nested divs 12 stay, and the ends of the other two go with their starts. Past the depth, an
    // element that hides itself loses its text too, since dropping the tag alone would make that
    // text visible. Of 45 bold letters, 40 keep their tags and five remain as bare text.
    const QList<Case> cases{
        {"tables past two deep become blocks", repeated("<table><tr><td>", 4) + QStringLiteral("x</td></tr></table>"),
         repeated("<table><tr><td>", 2) + repeated("<div><div><div>", 2) + QStringLiteral("x</div></div></div>")},
        {"cells without their ends, in a table become blocks",
         repeated("<table><tr><td>", 2) + QStringLiteral("<table><tr><td class=a>1<td>2<tr><td>3</table>y"),
         repeated("<table><tr><td>", 2) + QStringLiteral("<div><div><div class=a>1</div><div>2</div></div><div><div>3</div></div></div>y")},
        {"past the depth, elements lose their tags", repeated("<div>", 14) + QStringLiteral("x") + repeated("</div>", 14),
         repeated("<div>", 12) + QStringLiteral("x") + repeated("</div>", 12)},
        {"past the depth, self-hidden elements go with their text",
         repeated("<div>", 12) + QStringLiteral("<span style=\"display: none\">caché</span><b hidden>non</b>ok"), repeated("<div>", 12) + QStringLiteral("ok")},
        {"siblings with implied ends do not nest", QStringLiteral("<ul>") + repeated("<li>a", 10) + QStringLiteral("</ul>") + repeated("<p>b", 10),
         QStringLiteral("<ul>") + repeated("<li>a", 10) + QStringLiteral("</ul>") + repeated("<p>b", 10)},
        {"raw text, comments and quoted brackets are not tags",
         repeated("<div>", 11) + QStringLiteral("<script>a='<div><div>'</script><!-- <div><div> --><p title=\"a><div>\">t</p>"),
         repeated("<div>", 11) + QStringLiteral("<script>a='<div><div>'</script><!-- <div><div> --><p title=\"a><div>\">t</p>")},
        {"a self-closing div still opens one", repeated("<div/>", 14) + QStringLiteral("x"), repeated("<div/>", 12) + QStringLiteral("x")},
        {"inside svg, self-closing tags close", QStringLiteral("<svg>") + repeated("<path/>", 10) + QStringLiteral("</svg><p>x</p>"),
         QStringLiteral("<svg>") + repeated("<path/>", 10) + QStringLiteral("</svg><p>x</p>")},
        {"past the element count, tags go and text stays", repeated("<b>a</b>", 45), repeated("<b>a</b>", 40) + QStringLiteral("a").repeated(5)},
    };
    for (const Case& c : cases) {
        const html::BoundedHtml bounded = html::bounded(c.in, small);
        EXPECT_EQ(bounded.html.toStdString(), c.out.toStdString()) << c.name;
        // Removing tags does not count as a cut; that flag is for input beyond the character
        // limit.
        EXPECT_FALSE(bounded.cut) << c.name;
    }
    html::Limits longer = small;
    // The 41 pictures come to 1 525 characters with the paragraph, more than the small limit, and
    // the text would be cut before the element count was reached.
    longer.maxChars = 100000;
    const html::BoundedHtml pictures =
        html::bounded(QStringLiteral("<p>a</p>") + QStringLiteral("<img src=\" data:image/gif;base64,R0\">").repeated(41), longer);
    // The paragraph takes one of the 40 elements and leaves 39 for pictures, so 41 − 39 = 2 are
    // dropped.
    EXPECT_EQ(pictures.droppedPictures, 2);
    const html::BoundedHtml cut = html::bounded(QStringLiteral("<p>") + QString(2000, u'a'), small);
    EXPECT_TRUE(cut.cut);
    // The input has 2 003 characters, and the result stops at the limit exactly, the opening tag
    // included.
    EXPECT_EQ(cut.html.size(), 1000);
}

TEST(HtmlBounds, EveryReaderOfReceivedHtmlReadsHostileNestingWithinBounds)
{
    // The sentence stands at the deepest point of each message, below 15 000, 209 715 and 200 000
    // open elements. A reader that went down one call per level could exhaust the stack, and one
    // that simply stopped at a depth would lose the text.
    for (const QString& html : {repeated("<table><tr><td>", 5000) + kSentence, repeated("<div>", 1024 * 1024 / 5) + kSentence,
                                repeated("<font><i>", 100000) + kSentence}) {
        QString blocks;
        // The blocks are joined without a separator, so the sentence is found even if a reader
        // divides it between two of them.
        for (const HtmlBlock& block : htmlTextBlocks(html))
            blocks += block.plainText();
        EXPECT_TRUE(blocks.contains(kSentence));
        EXPECT_TRUE(html::quickText(html).contains(kSentence));
        EXPECT_TRUE(sanitizeEmailHtml(html).html.contains(kSentence));
    }
}

namespace libgumbo {
// Declared here by hand, so the namespace and the name must follow the definition in the
// application, or the test no longer links.
LazyLibrary& library();
}

// The installed parser, under the name the application opens, has every
// function and the default options it reads, read as the library's own.
TEST(GumboLibrary, OpensWithEverythingTheDocumentsRead)
{
    // An empty text means that nothing failed. It is checked first, because the options below are
    // read from the library itself.
    EXPECT_EQ(libgumbo::library().failure(), QString());
    const GumboOptions& options = gumboDefaultOptions();
    // These also check that the header and the installed library agree on the layout of the
    // structure; with shifted fields other numbers would be read. In Gumbo, −1 sets no limit on
    // errors, and GUMBO_TAG_LAST means a whole document and not a fragment.
    EXPECT_EQ(options.tab_stop, 8);
    EXPECT_EQ(options.max_errors, -1);
    EXPECT_EQ(options.fragment_context, GUMBO_TAG_LAST);
}
