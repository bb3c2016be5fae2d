#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

#include <gumbo.h>

// One HTML text parsed by gumbo, the tree freed with the object. A document
// always has a body once parsed; a fragment is read as the content of a
// "div" and has none. What is parsed is html::bounded(html): a hostile text
// cannot make the parse, or a layout of what comes of it, run away.
class HtmlDocument {
public:
    enum class Mode { document, fragment };

    explicit HtmlDocument(const QString& html, Mode mode = Mode::document);
    // Text that already went through html::bounded.
    struct Bounded {};
    HtmlDocument(const QString& boundedHtml, Bounded, Mode mode = Mode::document);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // The "html" element.
    const GumboNode* root() const;
    // The "body" element, or null.
    const GumboNode* body() const;

private:
    void _parse(const QString& html, Mode mode);

    QByteArray _bytes;
    GumboOptions _options;
    GumboOutput* _output;
};

namespace html {

// What any reader of outside HTML takes in at most.
struct Limits {
    // Characters read; past them only the first part is.
    qsizetype maxChars = 2 * 1024 * 1024;
    // Elements open at once; a deeper one is unwrapped (its content stays).
    int maxDepth = 200;
    // Tables inside tables; a deeper one is laid out as plain blocks.
    int maxTableDepth = 3;
    // Elements in all; the ones past it are unwrapped.
    int maxElements = 10000;
};

struct BoundedHtml {
    QString html;
    bool cut = false;        // longer than maxChars: the first part only
    int droppedPictures = 0; // embedded pictures whose tags went past the limits
};

// One pass over html, linear in its length, that keeps what a parser would
// build within the limits: the nesting a parser would see is followed with a
// light model of start and end tags (raw text, comments, void elements and
// the usual implied ends), tables past maxTableDepth become "div"s, and an
// element past maxDepth or maxElements loses its tags (dropped with its
// content when it hides it by its own attributes).
BoundedHtml bounded(const QString& html, const Limits& limits = {});

// The text a reader sees of html without parsing it: the same pass, tags
// out, line feeds at block ends and line breaks, scripts, styles, comments
// and self-hidden elements out, character references decoded.
QString quickText(const QString& html, const Limits& limits = {});
// The same text, with what linkText answers for a link's address written
// after the link's own text, and the pictures it leaves out counted.
struct QuickText {
    QString text;
    int pictures = 0; // pictures the text does not show
    bool cut = false; // html was longer than the limits read
};
QuickText quickTextWithLinks(const QString& html, const std::function<QString(const QString&)>& linkText, const Limits& limits = {});

// Whether an inline style hides its element from a reader: no display, no
// visibility, no opacity, a zero size, a transparent colour or text pushed
// off-screen. CSS comments are read as the browser reads them (taken out).
bool styleHides(const QString& style);
// A style's declarations, comments taken out, property names lower-case.
QList<QPair<QString, QString>> styleDeclarations(const QString& style);

// A text, white-space or CDATA node.
bool isText(const GumboNode* node);
// The text of such a node (empty for any other).
QString nodeText(const GumboNode* node);
// The tag of an element, GUMBO_TAG_UNKNOWN for any other node.
GumboTag tagOf(const GumboNode* node);
// The children of an element, a template or a document (none for any other node).
const GumboVector* childrenOf(const GumboNode* node);

// Visits node and what lies below it in document order. A visit that
// answers false leaves that node's descendants out. Walks without
// recursion, so a deeply nested message cannot exhaust the stack.
void walk(const GumboNode* node, const std::function<bool(const GumboNode*)>& visit);

// The text nodes below node, in order, as the DOM's textContent joins them;
// an element (or template) for which skip answers true is left out with
// all it holds.
QString textContent(const GumboNode* node, const std::function<bool(const GumboNode*)>& skip = {});

} // namespace html
