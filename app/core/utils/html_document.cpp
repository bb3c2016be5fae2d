/*
 * Parses HTML with gumbo after a rewrite that bounds it, and gives helpers to read the resulting
 * tree. In that rewrite Pass follows the tags with its own stack of open elements and keeps,
 * renames, unwraps or drops each element before the parser sees it. The same Pass in text mode
 * yields the quick text without building a tree. HtmlDocument owns both the parser's output and
 * the bytes its nodes point into, so a node must not be used after its document is gone.
 */
#include "core/utils/html_document.h"

#include "core/utils/gumbo_library.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <vector>

// The options are a copy, because _parse changes them and the destructor needs the same ones
// again. Reading the defaults opens the library and may throw, at a point where there is no output
// to free yet.
HtmlDocument::HtmlDocument(const QString& html, Mode mode) : _options(gumboDefaultOptions())
{
    _parse(html::bounded(html).html, mode);
}

// For text that html::bounded has already rewritten. Nothing here checks that, so the caller
// answers for the depth and size of what it passes.
HtmlDocument::HtmlDocument(const QString& boundedHtml, Bounded, Mode mode) : _options(gumboDefaultOptions())
{
    _parse(boundedHtml, mode);
}

void HtmlDocument::_parse(const QString& html, Mode mode)
{
    // Nobody reads the parse errors, and each one keeps a copy of the open
    // elements: on a deeply nested message that turns the parse quadratic.
    _options.max_errors = 0;
    // A fragment is read by the rules for what a div holds, not as a document of its own.
    if (mode == Mode::fragment) {
        _options.fragment_context = GUMBO_TAG_DIV;
        _options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    }
    // Kept with the tree: its nodes point into the text (an element's
    // original tag, read for the unknown ones).
    _bytes = html.toUtf8();
    _output = gumbo_parse_with_options(&_options, _bytes.constData(), size_t(_bytes.size()));
}

// gumbo frees the tree through the deallocator named in the options, so these must be the ones it
// was parsed with.
HtmlDocument::~HtmlDocument() { gumbo_destroy_output(&_options, _output); }

const GumboNode* HtmlDocument::root() const { return _output->root; }

const GumboNode* HtmlDocument::body() const
{
    // Only the root's direct children are looked at, since that is where the parser puts the body;
    // null when there is none.
    const GumboVector* children = html::childrenOf(_output->root);
    if (!children)
        return nullptr;
    for (unsigned int k = 0; k < children->length; ++k) {
        const auto* child = static_cast<const GumboNode*>(children->data[k]);
        if (html::tagOf(child) == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

namespace html {

bool isText(const GumboNode* node)
{
    // gumbo gives plain text, blank text and CDATA a type each, and all three hold their content
    // in v.text. Comments use v.text as well but are left out, so they do not read as text.
    return node && (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA);
}

QString nodeText(const GumboNode* node) { return isText(node) ? QString::fromUtf8(node->v.text.text) : QString(); }

GumboTag tagOf(const GumboNode* node)
{
    // The node holds a union whose element part is filled for these two types alone, hence the
    // test before the tag is read. Null and other nodes give the unknown tag, so callers can
    // compare without a check of their own.
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
}

const GumboVector* childrenOf(const GumboNode* node)
{
    if (!node)
        return nullptr;
    // A document and an element keep their children in different members of the union; text and
    // null nodes have none.
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    return nullptr;
}

// Visits the tree in document order with a stack of its own instead of recursion, so that deep
// nesting does not use up the call stack. When visit returns false, what that node holds is passed
// over and the walk goes on with the next node.
void walk(const GumboNode* node, const std::function<bool(const GumboNode*)>& visit)
{
    std::vector<const GumboNode*> stack;
    if (node)
        stack.push_back(node);
    while (!stack.empty()) {
        const GumboNode* current = stack.back();
        stack.pop_back();
        if (!visit(current))
            continue;
        // Pushed from last to first, so that the first child is taken off first. k stays one above
        // the index, as an unsigned counter cannot go below zero to end the loop.
        if (const GumboVector* children = childrenOf(current))
            for (unsigned int k = children->length; k > 0; --k)
                stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
    }
}

QString textContent(const GumboNode* node, const std::function<bool(const GumboNode*)>& skip)
{
    QByteArray text;
    walk(node, [&](const GumboNode* current) {
        if (isText(current)) {
            text += current->v.text.text;
            return false;
        }
        // skip is asked about elements and templates; a yes leaves out the element with all it
        // holds. Without a skip function nothing is left out.
        return !(skip && (current->type == GUMBO_NODE_ELEMENT || current->type == GUMBO_NODE_TEMPLATE) && skip(current));
    });
    return QString::fromUtf8(text);
}

} // namespace html

// --- the bounding pass ---

namespace {
namespace bounds {

using html::BoundedHtml;
using html::Limits;
using html::styleHides;

// These are HTML's own blanks. QChar::isSpace would also take a no-break space, which does not end
// a tag name.
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }
// ASCII letters only: a tag starts where one of these follows the opening bracket or its slash.
bool isLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// These have no end tag, so _startTag does not push them: one left on the stack would count as
// open until something around it closed.
const QSet<QString>& voidElements()
{
    static const QSet<QString> set{QStringLiteral("area"),  QStringLiteral("base"),   QStringLiteral("br"),    QStringLiteral("col"),
                                   QStringLiteral("embed"), QStringLiteral("hr"),     QStringLiteral("img"),   QStringLiteral("input"),
                                   QStringLiteral("link"),  QStringLiteral("meta"),   QStringLiteral("param"), QStringLiteral("source"),
                                   QStringLiteral("track"), QStringLiteral("wbr"),    QStringLiteral("keygen"), QStringLiteral("basefont"),
                                   QStringLiteral("bgsound"), QStringLiteral("frame"), QStringLiteral("image")};
    return set;
}

// Their content is text up to their own end tag.
const QSet<QString>& rawTextElements()
{
    static const QSet<QString> set{QStringLiteral("script"),  QStringLiteral("style"),    QStringLiteral("xmp"),
                                   QStringLiteral("iframe"),  QStringLiteral("noembed"),  QStringLiteral("noframes"),
                                   QStringLiteral("textarea"), QStringLiteral("title")};
    return set;
}

// A start tag of these closes an open "p" (and a heading closes a heading).
const QSet<QString>& closesParagraph()
{
    static const QSet<QString> set{
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"),   QStringLiteral("blockquote"),
        QStringLiteral("center"),  QStringLiteral("details"), QStringLiteral("dialog"),  QStringLiteral("dir"),
        QStringLiteral("div"),     QStringLiteral("dl"),      QStringLiteral("fieldset"), QStringLiteral("figcaption"),
        QStringLiteral("figure"),  QStringLiteral("footer"),  QStringLiteral("form"),    QStringLiteral("header"),
        QStringLiteral("hgroup"),  QStringLiteral("hr"),      QStringLiteral("main"),    QStringLiteral("menu"),
        QStringLiteral("nav"),     QStringLiteral("ol"),      QStringLiteral("p"),       QStringLiteral("pre"),
        QStringLiteral("section"), QStringLiteral("summary"), QStringLiteral("table"),   QStringLiteral("ul"),
        QStringLiteral("h1"),      QStringLiteral("h2"),      QStringLiteral("h3"),      QStringLiteral("h4"),
        QStringLiteral("h5"),      QStringLiteral("h6"),      QStringLiteral("li"),      QStringLiteral("dd"),
        QStringLiteral("dt")};
    return set;
}

// Where a line ends in the quick text.
const QSet<QString>& blockElements()
{
    static const QSet<QString> set{QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("tr"), QStringLiteral("li"),
                                   QStringLiteral("table"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                   QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("blockquote"),
                                   QStringLiteral("pre"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("dt"),
                                   QStringLiteral("dd"), QStringLiteral("center"), QStringLiteral("section"), QStringLiteral("address")};
    return set;
}

// Exactly h1 to h6: "hr" has the right length but fails on its second character.
bool isHeading(const QString& name) { return name.size() == 2 && name.at(0) == u'h' && name.at(1) >= u'1' && name.at(1) <= u'6'; }
// In a flattened table these become a div each, while the sections below just lose their tags.
bool isTablePart(const QString& name)
{
    return name == u"tr" || name == u"td" || name == u"th" || name == u"caption";
}
bool isTableSection(const QString& name)
{
    return name == u"tbody" || name == u"thead" || name == u"tfoot" || name == u"colgroup" || name == u"col";
}

// How far back an implied or written end tag looks for the element it
// closes: enough for real mail, and it keeps the pass linear.
constexpr int kLookback = 64;
// Links kept past the limits of depth and elements, at most.
constexpr int kMaxExtraLinks = 2000;

// Kept writes the element's tags as they came, renamed writes a div in their place, unwrapped
// leaves out the tags but not the content, dropped leaves out both. Only kept and renamed elements
// count towards the limits.
enum class Mode : quint8 { kept, renamed, unwrapped, dropped };

// One open element. table, flattened and foreign record what the entry added to the counters, so
// that _pop takes off exactly that.
struct Open {
    QString name;
    Mode mode;
    bool table;     // a table kept as one
    bool flattened; // a table written as a div
    bool foreign;   // svg or math
    QString link;   // in the text: what follows a link's own text
};

// Both are views into the input, with character references still undecoded. A null value means
// that no "=" followed the name.
struct Attribute {
    QStringView name;
    QStringView value;
};

// Looked up with their case, since "eacute" and "Eacute" are two different letters.
const QHash<QString, QChar>& namedReferences()
{
    static const QHash<QString, QChar> names{
        {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},        {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},     {QStringLiteral("apos"), u'\''},     {QStringLiteral("nbsp"), QChar(0xA0)},
        {QStringLiteral("eacute"), u'é'},   {QStringLiteral("egrave"), u'è'},    {QStringLiteral("ecirc"), u'ê'},
        {QStringLiteral("agrave"), u'à'},   {QStringLiteral("acirc"), u'â'},     {QStringLiteral("ccedil"), u'ç'},
        {QStringLiteral("ocirc"), u'ô'},    {QStringLiteral("ucirc"), u'û'},     {QStringLiteral("ugrave"), u'ù'},
        {QStringLiteral("icirc"), u'î'},    {QStringLiteral("euml"), u'ë'},      {QStringLiteral("iuml"), u'ï'},
        {QStringLiteral("Eacute"), u'É'},   {QStringLiteral("Agrave"), u'À'},    {QStringLiteral("euro"), QChar(0x20AC)},
        {QStringLiteral("rsquo"), QChar(0x2019)}, {QStringLiteral("lsquo"), QChar(0x2018)}, {QStringLiteral("laquo"), QChar(0xAB)},
        {QStringLiteral("raquo"), QChar(0xBB)}, {QStringLiteral("hellip"), QChar(0x2026)}, {QStringLiteral("ndash"), QChar(0x2013)},
        {QStringLiteral("mdash"), QChar(0x2014)}, {QStringLiteral("copy"), QChar(0xA9)}, {QStringLiteral("reg"), QChar(0xAE)},
        {QStringLiteral("zwnj"), QChar(0x200C)}};
    return names;
}

// Text with its character references decoded (the common ones).
void appendDecoded(QString& out, QStringView text)
{
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c != u'&') {
            out += c;
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', k + 1);
        // The name may have 11 characters at most. Without a semicolon that near, the "&" is
        // ordinary text, as in "a & b".
        if (semicolon < 0 || semicolon - k > 12) {
            out += c;
            continue;
        }
        const QStringView name = text.mid(k + 1, semicolon - k - 1);
        if (name.startsWith(u'#')) {
            bool ok = false;
            // "#233" is read in base 10 and "#xE9" in base 16; both give "é".
            const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                             : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and codes past 0x10FFFF stand for no character. They fall through
            // to the last line of the loop, which leaves the reference as written.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t one = code;
                out += QString::fromUcs4(&one, 1);
                k = semicolon;
                continue;
            }
        } else if (const auto found = namedReferences().constFind(name.toString()); found != namedReferences().constEnd()) {
            out += *found;
            k = semicolon;
            continue;
        }
        out += c;
    }
}

// Reads the input from left to right, _i being the next character, and writes _out on the way. The
// counters mirror the stack: _depth its kept and renamed entries, _tables, _flattened and _foreign
// the flags of the same names. _skipping is the index of the entry whose content is being dropped,
// or -1, and nothing is written while it is set. In text mode the tags are left out and line
// breaks and link texts added. An object serves for one run, which moves its results out.
class Pass {
public:
    // The input is not copied, so it must outlive the pass.
    Pass(const QString& input, const Limits& limits, bool text, const std::function<QString(const QString&)>& linkText = {})
        : _s(input.constData()), _limits(limits), _text(text), _linkText(linkText)
    {
        _n = input.size();
        if (_n > limits.maxChars) {
            _n = limits.maxChars;
            // A cut between the two halves of a surrogate pair would leave half a character, so
            // the first half goes too.
            if (_n > 0 && _s[_n - 1].isHighSurrogate())
                --_n;
            _result.cut = true;
        }
        _out.reserve(_text ? _n / 2 : _n);
    }

    // Goes from one opening bracket to the next and lets the character after it decide: "!" or "?"
    // for a comment or declaration, a slash and a letter for an end tag, a letter for a start tag.
    // Every turn moves _i forward, which is what ends the loop. Elements still open at the end are
    // left for the parser to close.
    BoundedHtml run()
    {
        while (_i < _n) {
            qsizetype lt = QStringView(_s + _i, _n - _i).indexOf(u'<');
            lt = lt < 0 ? _n : _i + lt;
            _emitText(_i, lt);
            _i = lt;
            if (_i >= _n)
                break;
            const QChar next = _i + 1 < _n ? _s[_i + 1] : QChar();
            if (next == u'!' || next == u'?') {
                qsizetype stop;
                // A comment may hold ">" and runs to its own end mark; other markup of this kind
                // stops at the first ">". Without an end, either takes the rest of the input.
                if (_view(_i, 4) == u"<!--") {
                    const qsizetype end = _view(_i + 4, _n - _i - 4).indexOf(u"-->");
                    stop = end < 0 ? _n : _i + 4 + end + 3;
                } else {
                    const qsizetype end = _view(_i + 2, _n - _i - 2).indexOf(u'>');
                    stop = end < 0 ? _n : _i + 2 + end + 1;
                }
                _emitMarkup(_i, stop);
                _i = stop;
            } else if (next == u'/' && _i + 2 < _n && isLetter(_s[_i + 2])) {
                _tag(true);
            } else if (isLetter(next)) {
                _tag(false);
            } else {
                // A bracket that starts no tag, as in "a < b", is written as one character of
                // text, and reading goes on right after it.
                _emitText(_i, _i + 1);
                ++_i;
            }
        }
        _result.html = std::move(_out);
        return std::move(_result);
    }

private:
    // The length is clamped to what is left, so a caller may ask past the end, as run() does when
    // it looks for the start of a comment. from itself must not pass _n.
    QStringView _view(qsizetype from, qsizetype length) const
    {
        length = std::max<qsizetype>(0, std::min(length, _n - from));
        return QStringView(_s + from, length);
    }

    bool _emitting() const { return _skipping < 0; }

    void _emitText(qsizetype from, qsizetype to)
    {
        if (from >= to || !_emitting())
            return;
        // Only the text mode decodes references. The HTML mode passes them on as written, since
        // the parser will decode them and doing it twice would change the text.
        if (_text)
            appendDecoded(_out, _view(from, to - from));
        else
            _out += _view(from, to - from);
    }

    void _emitMarkup(qsizetype from, qsizetype to)
    {
        if (!_text && _emitting())
            _out += _view(from, to - from);
    }

    void _lineBreak()
    {
        if (_text && _emitting())
            _out += u'\n';
    }

    // Reads the tag at _i up to its ">"; false when the text ends inside it
    // (a parser drops such a tag).
    bool _readTag(bool end, QString& name, qsizetype& nameEnd, qsizetype& tagEnd, bool& selfClosing)
    {
        qsizetype j = _i + (end ? 2 : 1);
        const qsizetype nameStart = j;
        while (j < _n && !isBlank(_s[j]) && _s[j] != u'/' && _s[j] != u'>')
            ++j;
        // Names are compared in lower case everywhere in the pass, as HTML does not tell the cases
        // apart.
        name = _view(nameStart, j - nameStart).toString().toLower();
        nameEnd = j;
        // The list describes the tag read last: _attribute() and _hidesItself() hold good for that
        // tag alone.
        _attributes.clear();
        selfClosing = false;
        while (j < _n) {
            if (isBlank(_s[j])) {
                ++j;
                continue;
            }
            if (_s[j] == u'/') {
                ++j;
                // True when the slash stands right before the ">"; a blank between the two makes
                // it false.
                selfClosing = j < _n && _s[j] == u'>';
                continue;
            }
            if (_s[j] == u'>') {
                tagEnd = j + 1;
                return true;
            }
            const qsizetype attributeStart = j;
            ++j; // a first "=" belongs to the name
            while (j < _n && !isBlank(_s[j]) && _s[j] != u'/' && _s[j] != u'>' && _s[j] != u'=')
                ++j;
            Attribute attribute{_view(attributeStart, j - attributeStart), {}};
            // Looks past blanks for an "=" with k and leaves j in place: in "a b=1" no "=" follows
            // a, so a has no value and b is read next.
            qsizetype k = j;
            while (k < _n && isBlank(_s[k]))
                ++k;
            if (k < _n && _s[k] == u'=') {
                ++k;
                while (k < _n && isBlank(_s[k]))
                    ++k;
                if (k < _n && (_s[k] == u'"' || _s[k] == u'\'')) {
                    // The value ends at the same quote that opened it, so a ">" or the other quote
                    // may stand inside. Without a closing quote the tag is unfinished.
                    const qsizetype close = _view(k + 1, _n - k - 1).indexOf(_s[k]);
                    if (close < 0)
                        return false;
                    attribute.value = _view(k + 1, close);
                    j = k + 1 + close + 1;
                } else {
                    // An unquoted value ends at a blank or at ">". A slash belongs to it, as in
                    // href=a/b.
                    const qsizetype valueStart = k;
                    while (k < _n && !isBlank(_s[k]) && _s[k] != u'>')
                        ++k;
                    attribute.value = _view(valueStart, k - valueStart);
                    j = k;
                }
            }
            // At most 64 are held for the lookups; the tag is read to its end all the same.
            if (_attributes.size() < 64)
                _attributes.push_back(attribute);
        }
        return false;
    }

    // A null view means that the attribute is absent, an empty one that it has no value, so that a
    // bare "hidden" counts as present. Of two attributes with the same name the first wins, as in
    // a parser.
    QStringView _attribute(const char* name) const
    {
        for (const Attribute& attribute : _attributes)
            if (attribute.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return attribute.value.isNull() ? QStringView(u"") : attribute.value;
        return {};
    }

    bool _hidesItself() const
    {
        // The presence of hidden is enough, whatever its value.
        return !_attribute("hidden").isNull() || styleHides(_attribute("style").toString());
    }

    // Entries leave the stack here and nowhere else, which keeps the counters, the ends of renamed
    // elements and the end of a dropped part in step with it.
    void _pop()
    {
        const Open top = std::move(_stack.back());
        const qsizetype index = qsizetype(_stack.size()) - 1;
        _stack.pop_back();
        if (top.mode == Mode::renamed && !_text && _emitting())
            _out += QStringLiteral("</div>");
        // The link's text has been written by now, so its address follows it.
        if (_text && !top.link.isEmpty() && _emitting())
            _out += top.link;
        if (_text && (top.mode == Mode::kept || top.mode == Mode::renamed) && blockElements().contains(top.name))
            _lineBreak();
        if (top.mode == Mode::kept || top.mode == Mode::renamed)
            --_depth;
        _tables -= top.table ? 1 : 0;
        _flattened -= top.flattened ? 1 : 0;
        _foreign -= top.foreign ? 1 : 0;
        // The dropped element itself has just closed, so writing starts again with what comes
        // after it.
        if (index == _skipping)
            _skipping = -1;
    }

    // Index of the nearest open element named one of names, looking back
    // no further than a boundary; -1 when there is none.
    qsizetype _find(std::initializer_list<const char16_t*> names, std::initializer_list<const char16_t*> boundaries,
                    int lookback = kLookback) const
    {
        const qsizetype last = qsizetype(_stack.size()) - 1;
        // The lookback bounds the work one tag can cause, however deep the stack is.
        for (qsizetype k = last; k >= 0 && last - k < lookback; --k) {
            const QString& name = _stack[size_t(k)].name;
            for (const char16_t* wanted : names)
                if (name == QStringView(wanted))
                    return k;
            for (const char16_t* boundary : boundaries)
                if (name == QStringView(boundary))
                    return -1;
        }
        return -1;
    }

    // Closes the entry at index and those above it. The -1 that _find returns for "none" does
    // nothing, so the two can be chained.
    void _closeThrough(qsizetype index)
    {
        while (index >= 0 && qsizetype(_stack.size()) > index)
            _pop();
    }

    // The ends a parser implies when this element starts.
    void _impliedEnds(const QString& name)
    {
        // The boundaries keep an inner structure from closing an outer one: for an li in a ul that
        // is itself in an li, the search stops at the ul and the outer li stays open.
        if (name == u"li")
            _closeThrough(_find({u"li"}, {u"ul", u"ol", u"table", u"td", u"th"}));
        else if (name == u"dt" || name == u"dd")
            _closeThrough(_find({u"dt", u"dd"}, {u"dl", u"table", u"td", u"th"}));
        else if (name == u"tr")
            _closeThrough(_find({u"tr"}, {u"table"}));
        else if (name == u"td" || name == u"th")
            _closeThrough(_find({u"td", u"th"}, {u"tr", u"table"}));
        else if (name == u"tbody" || name == u"thead" || name == u"tfoot")
            _closeThrough(_find({u"tbody", u"thead", u"tfoot"}, {u"table"}));
        else if (name == u"option")
            _closeThrough(_find({u"option"}, {u"select"}, 2));
        // Not an else: li, dt and dd get here too, after their own lookup. A p outside the current
        // table, cell or button stays open.
        if (closesParagraph().contains(name))
            _closeThrough(_find({u"p"}, {u"table", u"td", u"th", u"caption", u"button"}, 8));
        // Just the top of the stack is tested: an h2 right inside an open h1 closes it, but not
        // when a span is still open between them.
        if (isHeading(name) && !_stack.empty() && isHeading(_stack.back().name))
            _pop();
    }

    void _tag(bool end)
    {
        QString name;
        qsizetype nameEnd = 0, tagEnd = 0;
        bool selfClosing = false;
        const qsizetype start = _i;
        if (!_readTag(end, name, nameEnd, tagEnd, selfClosing)) {
            // The unfinished tag takes all that was left of the input, so going to the end stops
            // run().
            _i = _n;
            return;
        }
        // Set before the handlers run, because _startTag moves _i further on for a raw text
        // element.
        _i = tagEnd;
        if (end)
            _endTag(name, start, tagEnd);
        else
            _startTag(name, start, nameEnd, tagEnd, selfClosing);
    }

    void _endTag(const QString& name, qsizetype start, qsizetype tagEnd)
    {
        // A parser reads an end tag named br as a line break, so it is one here too and closes
        // nothing.
        if (name == u"br") {
            _lineBreak();
            _emitMarkup(start, tagEnd);
            return;
        }
        const qsizetype last = qsizetype(_stack.size()) - 1;
        qsizetype found = -1;
        for (qsizetype k = last; k >= 0 && last - k < kLookback; --k)
            if (_stack[size_t(k)].name == name) {
                found = k;
                break;
            }
        if (found < 0) {
            _emitMarkup(start, tagEnd); // a parser ignores it or makes an empty element
            return;
        }
        // Elements left open inside this one end first. Renamed ones get their closing div from
        // _pop; for kept ones nothing is written, and the parser implies their end.
        while (qsizetype(_stack.size()) > found + 1)
            _pop();
        // An unwrapped or dropped element had no start tag written, so its end tag is left out as
        // well.
        if (_stack.back().mode == Mode::kept)
            _emitMarkup(start, tagEnd);
        _pop(); // a renamed element's end is written there
    }

    // Chooses the element's mode, writes its start and pushes it on the stack. Void elements are
    // not pushed because they hold nothing, raw ones because they are read here in one go, up to
    // and including their end tag.
    void _startTag(const QString& name, qsizetype start, qsizetype nameEnd, qsizetype tagEnd, bool selfClosing)
    {
        // Comes first, so that the mode below is chosen with the depth and table counts of the
        // place where the element really goes. It may also close a dropped element and so turn
        // writing on again.
        _impliedEnds(name);
        // A closing slash ends an element inside svg or math only; an HTML div written that way
        // stays open.
        const bool isVoid = voidElements().contains(name) || (_foreign > 0 && selfClosing);
        const bool raw = rawTextElements().contains(name) || name == u"plaintext";
        qsizetype rawEnd = tagEnd; // past the raw element's end tag
        if (raw) {
            if (name == u"plaintext") {
                // plaintext has no end tag: the rest of the input is its text.
                rawEnd = _n;
            } else {
                const QString closing = QStringLiteral("</") + name;
                qsizetype from = tagEnd;
                rawEnd = _n;
                while (from < _n) {
                    const qsizetype at = _view(from, _n - from).indexOf(closing, 0, Qt::CaseInsensitive);
                    if (at < 0)
                        break;
                    const qsizetype after = from + at + closing.size();
                    // The name must end here: within a title, an end tag named "titles" does not
                    // close it, and the search goes on after it.
                    if (after >= _n || isBlank(_s[after]) || _s[after] == u'/' || _s[after] == u'>') {
                        const qsizetype gt = _view(after, _n - after).indexOf(u'>');
                        rawEnd = gt < 0 ? _n : after + gt + 1;
                        break;
                    }
                    from = after;
                }
            }
        }

        // Used in text mode alone, where these go with all they hold; the HTML mode treats them
        // like other elements.
        static const QSet<QString> unread{QStringLiteral("template"), QStringLiteral("svg"),    QStringLiteral("math"),
                                          QStringLiteral("select"),   QStringLiteral("button"), QStringLiteral("noscript"),
                                          QStringLiteral("object"),   QStringLiteral("head")};
        Mode mode = Mode::kept;
        // The first case that applies wins, so this one must lead. Inside a dropped element the
        // others are still pushed, for their end tags to find them, but as unwrapped they count
        // for nothing. It also means that no inner element can be marked dropped and overwrite
        // _skipping.
        if (!_emitting()) {
            mode = Mode::unwrapped;
        } else if (_text && (unread.contains(name) || _hidesItself())) {
            mode = Mode::dropped;
        } else if ((_depth >= _limits.maxDepth || _elements >= _limits.maxElements) && name == u"a" && !_attribute("href").isEmpty() &&
                   _extraLinks < kMaxExtraLinks && !_hidesItself()) {
            // A link keeps its address past the limits: a parser never
            // nests one in another, and a message keeps its links.
            ++_extraLinks;
        } else if (_depth >= _limits.maxDepth || _elements >= _limits.maxElements) {
            // Past the limits an element loses its tags and its content stays. A script or a
            // hidden element goes whole, since its text would otherwise come into view.
            mode = raw || _hidesItself() ? Mode::dropped : Mode::unwrapped;
            if (!_text && name == u"img" && _attribute("src").trimmed().startsWith(u"data:image", Qt::CaseInsensitive))
                ++_result.droppedPictures;
        } else if (name == u"table" && (_flattened > 0 || _tables >= _limits.maxTableDepth)) {
            // With maxTableDepth at 2, a third table inside two others finds _tables at 2 and
            // becomes a div. A table inside a flattened one follows it, whatever the count.
            mode = Mode::renamed;
        } else if (_flattened > 0 && isTablePart(name)) {
            // A parser ignores row and cell tags outside a table, which would run the cells
            // together; a div for each keeps them apart.
            mode = Mode::renamed;
        } else if (_flattened > 0 && isTableSection(name)) {
            mode = Mode::unwrapped;
        }

        // Void and raw elements count here too, though they are not pushed and so add no depth.
        if (mode == Mode::kept || mode == Mode::renamed)
            ++_elements;
        if (name == u"br" && mode != Mode::dropped)
            _lineBreak();
        // The text counts the pictures it cannot show.
        if (_text && name == u"img" && mode != Mode::dropped && _emitting() && !_attribute("src").trimmed().isEmpty())
            ++_result.droppedPictures;
        if (raw) {
            // Script, style, title...: their text is never a reader's.
            if (mode == Mode::kept && !_text)
                _emitMarkup(start, rawEnd);
            // Jumps past the content whatever the mode, so that a bracket inside a script or a
            // style is not taken for a tag.
            _i = rawEnd;
            return;
        }
        // A renamed element copies what stands between its name and the ">", so the div carries
        // the attributes of the table or cell it replaces.
        if (mode == Mode::kept)
            _emitMarkup(start, tagEnd);
        else if (mode == Mode::renamed && !_text && _emitting())
            _out += QStringLiteral("<div") + _view(nameEnd, tagEnd - 1 - nameEnd).toString() + u'>';
        if (isVoid)
            return;
        QString link;
        if (_text && _linkText && name == u"a" && mode != Mode::dropped && _emitting()) {
            QString href;
            // Decoded first, because linkText is given an address and not HTML source. Its answer
            // waits in the stack entry until the link closes.
            appendDecoded(href, _attribute("href"));
            link = _linkText(href);
        }
        // Unwrapped and dropped elements are pushed as well: without an entry of its own, their
        // end tag could close an outer element of the same name.
        _stack.push_back({name, mode, mode == Mode::kept && name == u"table", mode == Mode::renamed && name == u"table",
                          name == u"svg" || name == u"math", std::move(link)});
        if (mode == Mode::kept || mode == Mode::renamed)
            ++_depth;
        _tables += _stack.back().table ? 1 : 0;
        _flattened += _stack.back().flattened ? 1 : 0;
        _foreign += _stack.back().foreign ? 1 : 0;
        // Set after the push, so that it is this element's own index, the one _pop compares with.
        if (mode == Mode::dropped)
            _skipping = qsizetype(_stack.size()) - 1;
    }

    const QChar* _s;
    // The end of what is read: the input's length, or less once it is cut at maxChars.
    qsizetype _n = 0;
    qsizetype _i = 0;
    Limits _limits;
    bool _text;
    std::function<QString(const QString&)> _linkText;
    QString _out;
    BoundedHtml _result;
    std::vector<Open> _stack;
    std::vector<Attribute> _attributes;
    int _depth = 0;
    int _elements = 0;
    int _tables = 0;
    int _flattened = 0;
    int _foreign = 0;
    // Counted over the whole input and not lowered when a link closes, which is what caps the
    // number of links let through.
    int _extraLinks = 0;
    qsizetype _skipping = -1;
};

// Runs of blanks as one space, lines trimmed, at most one empty line.
QString folded(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // newlines counts the breaks since the last visible character, and blank says that a space is
    // owed. For "a", two spaces, three line breaks, a space and "b", the result is "a", two breaks
    // and "b": trailing spaces are chopped, the third break is over the limit, and no space is
    // written at the start of a line.
    int newlines = 0;
    bool blank = false;
    for (const QChar c : text) {
        if (c == u'\n') {
            while (!out.isEmpty() && out.back() == u' ')
                out.chop(1);
            if (!out.isEmpty() && newlines < 2)
                out += u'\n';
            ++newlines;
            blank = false;
        } else if (c.isSpace()) {
            // No-break spaces count as well, so a run of them folds into one ordinary space.
            blank = true;
        } else {
            if (blank && !out.isEmpty() && out.back() != u'\n')
                out += u' ';
            blank = false;
            newlines = 0;
            out += c;
        }
    }
    return out.trimmed();
}

QString withoutComments(const QString& css)
{
    if (!css.contains(QLatin1String("/*")))
        return css;
    QString out;
    out.reserve(css.size());
    qsizetype k = 0;
    while (k < css.size()) {
        const qsizetype open = css.indexOf(QLatin1String("/*"), k);
        if (open < 0) {
            out += QStringView(css).mid(k);
            break;
        }
        out += QStringView(css).mid(k, open - k);
        const qsizetype close = css.indexOf(QLatin1String("*/"), open + 2);
        // A comment that does not close takes the rest of the style with it, as in CSS.
        if (close < 0)
            break;
        // A space takes the comment's place, so that the words on either side of it are not joined
        // into one.
        out += u' ';
        k = close + 2;
    }
    return out;
}

// Brings a value to a form that can be compared: " NONE !important" becomes "none".
QString keyword(QString value) { return value.toLower().remove(QStringLiteral("!important")).simplified(); }

// "0", "0px", "0.0em", "0 !important"...
bool isZeroLength(const QString& value)
{
    const QString v = keyword(value);
    static const QRegularExpression zero(QStringLiteral("^[+-]?0*\\.?0*(px|em|rem|pt|%|ex|ch|vh|vw|cm|mm|in)?$"));
    // Every part of the pattern is optional, so "px" alone would match it too; asking for a "0"
    // rules that out.
    return !v.isEmpty() && v != u"." && v.contains(u'0') && zero.match(v).hasMatch();
}

// Far enough left that the text is out of any box: -100px, -9999px, -20em...
bool isOffScreen(const QString& value)
{
    static const QRegularExpression length(QStringLiteral("^-\\s*([0-9]*\\.?[0-9]+)\\s*(px|pt|em|rem|%|ch|ex|vw|cm|mm|in)?$"));
    const QRegularExpressionMatch match = length.match(keyword(value));
    if (!match.hasMatch())
        return false;
    const double amount = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    // Ten of these larger units are enough, where the others, a bare number included, need 100:
    // "-20em" counts as off screen and "-20px" does not.
    if (unit == u"em" || unit == u"rem" || unit == u"ch" || unit == u"ex" || unit == u"cm" || unit == u"in")
        return amount >= 10;
    return amount >= 100;
}

bool isTransparent(const QString& value)
{
    const QString v = keyword(value).remove(u' ');
    if (v == u"transparent")
        return true;
    // Matches a fourth component of zero, as a number or a percentage: "rgba(0, 0, 0, 0.0)" is
    // transparent and "rgba(0, 0, 0, 0.5)" is not. The blanks were removed above so that the
    // pattern need not allow for them.
    static const QRegularExpression clear(QStringLiteral("^(rgba|hsla)\\([^,]+,[^,]+,[^,]+,(0*\\.?0*|0*\\.?0*%)\\)$"));
    return v.contains(u'0') && clear.match(v).hasMatch();
}

} // namespace bounds
} // namespace

namespace html {

BoundedHtml bounded(const QString& input, const Limits& limits) { return bounds::Pass(input, limits, false).run(); }

QString quickText(const QString& input, const Limits& limits)
{
    // Blocks that close inside one another add a line break each; folding brings such a run down
    // to one empty line.
    return bounds::folded(bounds::Pass(input, limits, true).run().html);
}

QuickText quickTextWithLinks(const QString& input, const std::function<QString(const QString&)>& linkText, const Limits& limits)
{
    // linkText receives the decoded address of a link and returns what is written after the link's
    // own text. That goes through the folding too, so its blanks and line breaks are reduced like
    // the rest.
    BoundedHtml read = bounds::Pass(input, limits, true, linkText).run();
    return {bounds::folded(read.html), read.droppedPictures, read.cut};
}

QList<QPair<QString, QString>> styleDeclarations(const QString& style)
{
    QList<QPair<QString, QString>> list;
    for (const QString& piece : bounds::withoutComments(style).split(u';')) {
        // The first colon divides name and value, so a value may hold others. A piece without a
        // colon, or with nothing before it, is left out.
        const qsizetype colon = piece.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString property = piece.left(colon).trimmed().toLower();
        if (!property.isEmpty())
            list.append({property, piece.mid(colon + 1).trimmed()});
    }
    // Declarations stay in their written order, and a property given twice is listed twice.
    return list;
}

// Answers at the first declaration that hides the text and does not look at those after it. Both
// the bounding pass and its text mode rely on it through _hidesItself.
bool styleHides(const QString& style)
{
    if (style.isEmpty())
        return false;
    // A zero for one of these is enough to count as hidden; any other length is not.
    static const QSet<QString> sizes{QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("max-width"),
                                     QStringLiteral("max-height"), QStringLiteral("font-size")};
    for (const auto& [property, value] : styleDeclarations(style)) {
        const QString word = bounds::keyword(value);
        if (property == u"display" && word == u"none")
            return true;
        if (property == u"visibility" && (word == u"hidden" || word == u"collapse"))
            return true;
        if (property == u"opacity" && bounds::isZeroLength(value))
            return true;
        if (sizes.contains(property) && bounds::isZeroLength(value))
            return true;
        if (property == u"color" && bounds::isTransparent(value))
            return true;
        if (property == u"text-indent" && bounds::isOffScreen(value))
            return true;
    }
    return false;
}

} // namespace html
