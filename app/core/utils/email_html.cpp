/*
 * Rebuilds a received HTML message from fixed lists of elements, attributes and style properties,
 * or falls back to its text when it is too large. prepareEmail strips oversized attributes, then
 * sanitizeKept bounds the markup and calls rebuild until the output settles or the rounds run out.
 * rebuild parses the text, gathers the hiding rules of its style blocks and walks the tree with a
 * stack, writing tags and escaped text as it goes. Links pass through safeEmailLink and embedded
 * pictures through embeddedImage, whose decoded images are returned beside the HTML under their
 * addresses.
 */
#include "core/utils/email_html.h"

#include "core/utils/figures.h"
#include "core/utils/html_document.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace emailsafe {

// Dropped with everything they hold: they run, fetch, embed, ask for input,
// belong in the head, or draw something other than text.
const QSet<QString>& droppedWhole()
{
    // Being listed here is not the same as missing from kElements: an unlisted tag such as section
    // is unwrapped and its children are kept, while these take their content with them.
    static const QSet<QString> tags{
        QStringLiteral("script"),   QStringLiteral("noscript"), QStringLiteral("template"), QStringLiteral("style"),
        QStringLiteral("iframe"),   QStringLiteral("frame"),    QStringLiteral("frameset"), QStringLiteral("object"),
        QStringLiteral("embed"),    QStringLiteral("applet"),   QStringLiteral("param"),    QStringLiteral("form"),
        QStringLiteral("input"),    QStringLiteral("button"),   QStringLiteral("select"),   QStringLiteral("option"),
        QStringLiteral("optgroup"), QStringLiteral("textarea"), QStringLiteral("label"),    QStringLiteral("fieldset"),
        QStringLiteral("legend"),   QStringLiteral("datalist"), QStringLiteral("output"),   QStringLiteral("progress"),
        QStringLiteral("meter"),    QStringLiteral("keygen"),   QStringLiteral("svg"),      QStringLiteral("math"),
        QStringLiteral("audio"),    QStringLiteral("video"),    QStringLiteral("source"),   QStringLiteral("track"),
        QStringLiteral("canvas"),   QStringLiteral("picture"),  QStringLiteral("title"),    QStringLiteral("meta"),
        QStringLiteral("link"),     QStringLiteral("base"),     QStringLiteral("head"),     QStringLiteral("noembed"),
        QStringLiteral("noframes"), QStringLiteral("xmp"),      QStringLiteral("plaintext"), QStringLiteral("dialog"),
    };
    return tags;
}

// Elements that may be written back under their own tag. One found neither here nor in
// droppedWhole() loses its tag while its children are still walked.
const QStringList kElements{
    QStringLiteral("a"),      QStringLiteral("abbr"),   QStringLiteral("address"), QStringLiteral("b"),
    QStringLiteral("big"),    QStringLiteral("blockquote"), QStringLiteral("br"),  QStringLiteral("caption"),
    QStringLiteral("center"), QStringLiteral("cite"),   QStringLiteral("code"),    QStringLiteral("dd"),
    QStringLiteral("del"),    QStringLiteral("div"),    QStringLiteral("dl"),      QStringLiteral("dt"),
    QStringLiteral("em"),     QStringLiteral("font"),   QStringLiteral("h1"),      QStringLiteral("h2"),
    QStringLiteral("h3"),     QStringLiteral("h4"),     QStringLiteral("h5"),      QStringLiteral("h6"),
    QStringLiteral("hr"),     QStringLiteral("i"),      QStringLiteral("img"),     QStringLiteral("ins"),
    QStringLiteral("kbd"),    QStringLiteral("li"),     QStringLiteral("ol"),      QStringLiteral("p"),
    QStringLiteral("pre"),    QStringLiteral("q"),      QStringLiteral("s"),       QStringLiteral("samp"),
    QStringLiteral("small"),  QStringLiteral("span"),   QStringLiteral("strike"),  QStringLiteral("strong"),
    QStringLiteral("sub"),    QStringLiteral("sup"),    QStringLiteral("table"),   QStringLiteral("tbody"),
    QStringLiteral("td"),     QStringLiteral("tfoot"),  QStringLiteral("th"),      QStringLiteral("thead"),
    QStringLiteral("tr"),     QStringLiteral("tt"),     QStringLiteral("u"),       QStringLiteral("ul"),
    QStringLiteral("var"),
};

// Being listed is the first test only: src then goes to embeddedImage and the others to
// keptAttribute, which checks the value against the tag. class, id and handlers such as onclick
// are absent, so they are dropped.
const QStringList kAttributes{
    QStringLiteral("style"),   QStringLiteral("align"),       QStringLiteral("valign"),      QStringLiteral("width"),
    QStringLiteral("height"),  QStringLiteral("border"),      QStringLiteral("cellpadding"), QStringLiteral("cellspacing"),
    QStringLiteral("colspan"), QStringLiteral("rowspan"),     QStringLiteral("bgcolor"),     QStringLiteral("color"),
    QStringLiteral("face"),    QStringLiteral("size"),        QStringLiteral("dir"),         QStringLiteral("alt"),
    QStringLiteral("href"),    QStringLiteral("src"),
};

const QSet<QString>& allowedElements()
{
    // Built from kElements at the first call, so the ordered list and the lookup cannot drift
    // apart.
    static const QSet<QString> set(kElements.begin(), kElements.end());
    return set;
}

// These get no end tag and no walk of children, so rebuild does not count them as open.
bool isVoid(const QString& tag) { return tag == u"br" || tag == u"hr" || tag == u"img"; }

// The style properties a message may keep: the text's look and the boxes'
// spacing, nothing that loads, positions or hides.
const QSet<QString>& allowedProperties()
{
    // The background shorthand is absent because it can carry a url(); display and position are
    // absent too.
    static const QSet<QString> set{
        QStringLiteral("color"),         QStringLiteral("background-color"), QStringLiteral("font-family"),
        QStringLiteral("font-size"),     QStringLiteral("font-style"),       QStringLiteral("font-weight"),
        QStringLiteral("text-align"),    QStringLiteral("text-decoration"),  QStringLiteral("text-indent"),
        QStringLiteral("vertical-align"), QStringLiteral("line-height"),     QStringLiteral("white-space"),
        QStringLiteral("margin"),        QStringLiteral("margin-top"),       QStringLiteral("margin-right"),
        QStringLiteral("margin-bottom"), QStringLiteral("margin-left"),      QStringLiteral("padding"),
        QStringLiteral("padding-top"),   QStringLiteral("padding-right"),    QStringLiteral("padding-bottom"),
        QStringLiteral("padding-left"),  QStringLiteral("width"),            QStringLiteral("height"),
    };
    return set;
}

const char* attributeValue(const GumboElement& element, const char* name)
{
    // Null means the attribute is absent. The value belongs to the parsed tree and must not be
    // used after the document is gone.
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

// "0", "0px", "0.0em", "0 !important"...
bool isZeroAttribute(QString value)
{
    value = value.toLower().remove(QStringLiteral("!important")).trimmed();
    static const QRegularExpression zero(QStringLiteral("^[+-]?0*\\.?0*(px|em|rem|pt|%|ex|ch|vh|vw|cm|mm|in)?$"));
    // The pattern alone would also match a bare "px", hence the test for a digit 0. "0.00em" is
    // zero, while "0.5px" fails on its 5.
    return !value.isEmpty() && value != u"." && zero.match(value).hasMatch() && value.contains(u'0');
}

// The rules of a message's style blocks that hide what they select, for
// the simple selectors only (a tag, a class, an id, a tag with a class):
// the preheader of a newsletter is hidden that way. Rules inside @media
// and other at-rules apply to other screens and are left out.
class HiddenSelectors {
public:
    // Characters taken from one block by read(), and also the running total after which
    // hiddenSelectors() reads no further block.
    static constexpr qsizetype kMaxCss = 256 * 1024;
    // Counted per call of read(); at-rule blocks are skipped without being counted.
    static constexpr int kMaxRules = 2000;

    // k is the start of the next rule, and what lies between k and the brace is its selector list.
    // Calls add up in _hidden, so blocks must be read in document order for a later rule to
    // override an earlier one.
    void read(const QString& css)
    {
        QStringView text(css);
        text = text.left(kMaxCss);
        // Comments go before the scan, since a brace or semicolon inside one would be taken for
        // syntax.
        const QString plain = stripComments(text.toString());
        qsizetype k = 0;
        int rules = 0;
        while (k < plain.size() && rules < kMaxRules) {
            const qsizetype open = plain.indexOf(u'{', k);
            if (open < 0)
                break;
            // A statement at-rule (@import ...;) ends at its semicolon.
            if (const qsizetype semicolon = plain.lastIndexOf(u';', open); semicolon >= k)
                k = semicolon + 1;
            // For "@import x; .pre {display:none}" the step above has moved k past the semicolon,
            // which leaves ".pre" here.
            const QString selectors = plain.mid(k, open - k).trimmed();
            if (selectors.startsWith(u'@')) {
                // Skips the whole block, nested rules included.
                int depth = 0;
                // In "@media print{a{x:y}}" the depth goes 1, 2, 1, 0 and j stops on the last
                // brace. An unclosed block takes j to the end, which also ends the outer loop.
                qsizetype j = open;
                for (; j < plain.size(); ++j) {
                    if (plain.at(j) == u'{')
                        ++depth;
                    else if (plain.at(j) == u'}' && --depth == 0)
                        break;
                }
                k = j + 1;
                continue;
            }
            const qsizetype close = plain.indexOf(u'}', open);
            // A rule without a closing brace has the rest of the text as its body, and is then the
            // last one read.
            const QString body = plain.mid(open + 1, (close < 0 ? plain.size() : close) - open - 1);
            k = close < 0 ? plain.size() : close + 1;
            ++rules;
            // The order of the rules decides: .x{display:none} followed by .x{display:block} takes
            // .x out of _hidden again. When one body both hides and shows, hiding wins below.
            const bool hides = html::styleHides(body);
            bool shows = false;
            for (const auto& [property, value] : html::styleDeclarations(body))
                if ((property == u"display" && !value.trimmed().startsWith(QLatin1String("none"), Qt::CaseInsensitive)) ||
                    (property == u"visibility" && value.trimmed().startsWith(QLatin1String("visible"), Qt::CaseInsensitive)))
                    shows = true;
            if (!hides && !shows)
                continue;
            for (const QString& one : selectors.split(u',')) {
                static const QRegularExpression simple(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)?([.#][A-Za-z0-9_-]+)?$"));
                // Each part of a list stands by itself: from "td.x, div p" the first is kept and
                // the second skipped, since a combinator does not match. Both halves of the
                // pattern are optional, so it accepts an empty text, hence the isEmpty test.
                const QString selector = one.trimmed();
                const QRegularExpressionMatch match = simple.match(selector);
                if (selector.isEmpty() || !match.hasMatch())
                    continue;
                // The tag is put in lower case to agree with tagName(), while a class or id keeps
                // its case: "TD.Pre" becomes "td.Pre".
                const QString key = match.captured(1).toLower() + match.captured(2);
                if (hides)
                    _hidden.insert(key);
                else
                    _hidden.remove(key);
            }
        }
    }

    bool hides(const QString& tag, const GumboElement& element) const
    {
        if (_hidden.isEmpty())
            return false;
        // Keys are tried from the tag alone to the id and the classes, these both bare and behind
        // the tag. For a td with the classes "a pre" they are td, .a, td.a, .pre and td.pre.
        if (_hidden.contains(tag))
            return true;
        if (const char* id = attributeValue(element, "id")) {
            const QString name = QStringLiteral("#") + QString::fromUtf8(id).trimmed();
            if (_hidden.contains(name) || _hidden.contains(tag + name))
                return true;
        }
        if (const char* classes = attributeValue(element, "class")) {
            const QString list = QString::fromUtf8(classes);
            for (const QStringView one : QStringView(list).split(u' ', Qt::SkipEmptyParts)) {
                const QString name = QStringLiteral(".") + one.trimmed().toString();
                if (_hidden.contains(name) || _hidden.contains(tag + name))
                    return true;
            }
        }
        return false;
    }

private:
    static QString stripComments(const QString& css)
    {
        // An unclosed comment swallows the rest of the text. The space put in its place keeps the
        // words around it apart. For the HTML markers only the marker goes, and the CSS between
        // them is still read.
        static const QRegularExpression comment(QStringLiteral("/\\*.*?(\\*/|$)"), QRegularExpression::DotMatchesEverythingOption);
        return QString(css).replace(comment, QStringLiteral(" ")).replace(QLatin1String("<!--"), QLatin1String(" ")).replace(QLatin1String("-->"), QLatin1String(" "));
    }

    // Keys have the forms tag, .class, #id, tag.class and tag#id.
    QSet<QString> _hidden;
};

// Hidden from a reader in a browser, but QTextDocument would show it.
bool isHidden(const GumboElement& element)
{
    // The attribute counts by its presence, whatever its value.
    if (gumbo_get_attribute(&element.attributes, "hidden"))
        return true;
    // A zero width or height hides any element, not only a picture; a width of 1 does not.
    for (const char* name : {"width", "height"})
        if (const char* value = attributeValue(element, name); value && isZeroAttribute(QString::fromUtf8(value)))
            return true;
    const char* style = attributeValue(element, "style");
    return style && html::styleHides(QString::fromUtf8(style));
}

// Tests the characters first, then a list of words. The set has no backslash, so a CSS escape
// cannot spell a refused word in disguise, and no colon, slash or semicolon. "rgb(1, 2, 3)"
// passes, "url(x)" fails on the word, and an empty value fails at once.
bool safeStyleValue(const QString& value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9#%.,_ +\\-'\"()!]*$"));
    if (value.isEmpty() || !plain.match(value).hasMatch())
        return false;
    const QString lower = value.toLower();
    for (const char* word : {"url(", "expression", "@import", "javascript", "image-set", "element("})
        if (lower.contains(QLatin1String(word)))
            return false;
    return true;
}

// The most a length may say on a screen, per kind of property: past it the
// layout works for nothing (a padding of 40 000 000 px hangs it), so each
// number is brought back within it, its unit kept.
struct LengthCap {
    double px;      // px, and the units that scale with it
    double percent; // %
    double number;  // a bare number (a line-height factor, or px in quirks)
};

// None means that the property takes no length here, and safeStyle then writes its value without
// clamping: font-weight: 700 keeps its number.
std::optional<LengthCap> lengthCap(const QString& property)
{
    if (property == u"font-size")
        return LengthCap{emailhtml::kMaxFontPx, 400, emailhtml::kMaxFontPx};
    // A bare line-height is a multiple of the font size, so its cap is 4 and not a count of
    // pixels.
    if (property == u"line-height")
        return LengthCap{2 * emailhtml::kMaxFontPx, 400, 4};
    if (property == u"width" || property == u"height")
        return LengthCap{emailhtml::kMaxBoxPx, 100, emailhtml::kMaxBoxPx};
    if (property.startsWith(QLatin1String("margin")) || property.startsWith(QLatin1String("padding")) || property == u"text-indent")
        return LengthCap{emailhtml::kMaxSpacingPx, 50, emailhtml::kMaxSpacingPx};
    return std::nullopt;
}

// How many CSS pixels one of unit is (0 for a unit it does not know).
double pixelsPer(QStringView unit)
{
    if (unit == u"px")
        return 1;
    // pc is exactly 16 px. em and rem depend on the font and are counted at 16 px, ex and ch at
    // half that; the figures serve to set a cap, so an estimate is enough.
    if (unit == u"em" || unit == u"rem" || unit == u"pc")
        return 16;
    if (unit == u"ex" || unit == u"ch")
        return 8;
    // An inch is 96 px and 72 pt, so a point is 96 / 72 px.
    if (unit == u"pt")
        return 4.0 / 3.0;
    if (unit == u"in")
        return 96;
    if (unit == u"cm")
        return 96 / 2.54;
    if (unit == u"mm")
        return 96 / 25.4;
    if (unit == u"vw" || unit == u"vh" || unit == u"vmin" || unit == u"vmax")
        return 10; // a screen of 1 000 px
    return 0;
}

// Writes two decimals at most, without trailing zeros: 12.50 gives 12.5 and 16.00 gives 16. The
// test for a dot keeps 100 from shrinking to 1, and -0.001 passes through -0.00 and -0 to end as
// 0.
QString plainNumber(double value)
{
    QString text = QString::number(value, 'f', 2);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

// value with every number brought within cap; its other words kept.
QString clampedLengths(const QString& value, const LengthCap& cap)
{
    static const QRegularExpression number(QStringLiteral("([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:e[+-]?[0-9]+)?)([a-z%]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The result is built from the pieces between numbers and the numbers rewritten; from marks
    // the first character of value not yet copied.
    QString out;
    qsizetype from = 0;
    for (auto it = number.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Part of a word or a colour (#09f, rgb(...) keep their numbers).
        if (match.capturedStart() > 0 && (value.at(match.capturedStart() - 1).isLetter() || value.at(match.capturedStart() - 1) == u'#'))
            continue;
        // The exponent needs digits after its e, so "1em" reads as 1 and em, while "1e3px" reads
        // as 1000 and px.
        const QString unit = match.captured(2).toLower();
        double amount = match.captured(1).toDouble();
        // An exponent too large for a double, as in 1e999, reads as infinity and is written as 0.
        if (!std::isfinite(amount))
            amount = 0;
        // The cap is converted into the unit of the value: a cap of 960 px leaves 10in alone and
        // brings 50in back to 10in, since 960 / 96 is 10.
        double limit = 0;
        if (unit.isEmpty())
            limit = cap.number;
        else if (unit == u"%")
            limit = cap.percent;
        else if (const double per = pixelsPer(unit); per > 0)
            limit = cap.px / per;
        else
            continue; // not a length
        // The range has two sides because a margin may be negative: under a cap of 50, -500
        // becomes -50.
        amount = std::clamp(amount, -limit, limit);
        out += QStringView(value).mid(from, match.capturedStart() - from);
        out += plainNumber(amount) + unit;
        // A skipped number leaves from where it was, so its text is copied untouched with the next
        // piece.
        from = match.capturedEnd();
    }
    out += QStringView(value).mid(from);
    return out;
}

// Writes the accepted declarations back as "property: value", joined by semicolons. One that fails
// is left out without spoiling the others, and an empty result makes keptAttribute drop the whole
// attribute.
QString safeStyle(const QString& style, bool plainBoxes)
{
    QStringList kept;
    for (const auto& [property, value] : html::styleDeclarations(style)) {
        if (!allowedProperties().contains(property) || !safeStyleValue(value))
            continue;
        QString written = value.simplified();
        // With plainBoxes, font-size is the one property with a cap that stays: widths, heights,
        // margins, paddings, line-height and text-indent are left out.
        if (const std::optional<LengthCap> cap = lengthCap(property)) {
            if (plainBoxes && property != u"font-size")
                continue;
            written = clampedLengths(written, *cap);
        }
        kept << property + QStringLiteral(": ") + written;
    }
    return kept.join(QStringLiteral("; "));
}

// A number attribute within max, as written when it already is.
QString clampedNumber(const QString& value, int max)
{
    // The length without the unit: 2 for "50%", 3 for "120px". The caller has already matched the
    // value as digits with an optional unit.
    const qsizetype digits = value.size() - (value.endsWith(u'%') ? 1 : value.endsWith(QLatin1String("px")) ? 2 : 0);
    // Seven digits or more count as max without being converted. With a max of 100, "250%" then
    // comes out as "100%", its unit kept.
    const int amount = digits > 6 ? max : value.left(digits).toInt();
    return amount <= max ? value : QString::number(max) + value.mid(digits);
}

// Compiled once per pattern: a message may hold thousands of attributes.
bool matches(const QString& value, const char* pattern)
{
    // The key is the pointer, not the text behind it, so a pattern must be a string literal or
    // live as long as the table. The same text at another address would just be compiled again.
    static QHash<const char*, QRegularExpression> compiled;
    auto found = compiled.find(pattern);
    if (found == compiled.end())
        found = compiled.insert(pattern, QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption));
    return found->match(value).hasMatch();
}

// An attribute kept on tag when its value passes; the value as written.
std::optional<QString> keptAttribute(const QString& tag, const QString& name, const QString& value, const EmailHtmlOptions& options)
{
    // The plain form keeps no box of the sender's: the text flows at the
    // view's width.
    if (options.plainBoxes && (name == u"width" || name == u"height" || name == u"cellpadding" || name == u"cellspacing"))
        return std::nullopt;
    // A style is rebuilt from its accepted declarations instead of being kept as written.
    if (name == u"style") {
        const QString style = safeStyle(value, options.plainBoxes);
        return style.isEmpty() ? std::nullopt : std::optional<QString>(style);
    }
    // The address written is the one safeEmailLink returns, encoded, and not the text of the
    // sender.
    if (name == u"href") {
        if (tag != u"a")
            return std::nullopt;
        const std::optional<QUrl> url = safeEmailLink(value);
        return url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
    }
    // Values are compared without the blanks at their ends. alt alone returns the untrimmed value,
    // being free text that is escaped when written.
    const QString v = value.trimmed();
    bool ok = false;
    if (name == u"align")
        ok = matches(v, "^(left|right|center|justify)$");
    else if (name == u"valign")
        ok = matches(v, "^(top|middle|bottom|baseline)$");
    else if (name == u"width" || name == u"height") {
        // "50%" and "300px" pass; "50em" and "-1" lose the attribute. clampedNumber relies on this
        // shape.
        if (!matches(v, "^[0-9]{1,9}(px|%)?$"))
            return std::nullopt;
        return clampedNumber(v, v.endsWith(u'%') ? 100 : int(emailhtml::kMaxBoxPx));
    } else if (name == u"colspan" || name == u"rowspan") {
        // A span has no unit. It sets how many columns or rows a cell covers, so it has its own
        // cap, not one in pixels.
        if (!matches(v, "^[0-9]{1,9}$"))
            return std::nullopt;
        return clampedNumber(v, emailhtml::kMaxSpan);
    } else if (name == u"border" || name == u"cellpadding" || name == u"cellspacing") {
        if (!matches(v, "^[0-9]{1,9}$"))
            return std::nullopt;
        return clampedNumber(v, int(name == u"border" ? emailhtml::kMaxBorderPx : emailhtml::kMaxSpacingPx));
    }
    else if (name == u"bgcolor" || (name == u"color" && tag == u"font"))
        ok = matches(v, "^#?[0-9a-z]{1,20}$");
    else if (name == u"face" && tag == u"font")
        ok = matches(v, "^[a-z0-9 ,'\\-]{1,100}$");
    else if (name == u"size" && tag == u"font")
        ok = matches(v, "^[+-]?[1-7]$");
    else if (name == u"dir")
        ok = matches(v, "^(ltr|rtl|auto)$");
    else if (name == u"alt")
        return tag == u"img" ? std::optional<QString>(value) : std::nullopt;
    // A name that fits no branch for its tag, such as color on a td, arrives here with ok still
    // false and is dropped.
    return ok ? std::optional<QString>(v) : std::nullopt;
}

// Pictures shown of one message; the others are counted in a line of text.
constexpr int kMaxPictures = 100;

// Running totals of one rebuild. embeddedImage raises them just before it returns a picture, so a
// refused one uses up nothing.
struct ImageBudget {
    qsizetype bytes = 0;
    // A small file can decode into a very large picture, so the pixels have a total of their own
    // beside the bytes.
    qint64 pixels = 0;
};

struct DecodedImage {
    QString address; // canonical data address
    QImage image;
};

// An embedded picture of an allowed type, decoded by us under the caps.
std::optional<DecodedImage> embeddedImage(const QString& source, ImageBudget& budget)
{
    // The tests go from cheap to costly: prefix, declared type, encoded length, base64, real
    // format, dimensions and then the decoding itself. A failure at any of them returns none with
    // the budget untouched.
    QString address = source;
    static const QRegularExpression blanks(QStringLiteral("[\\t\\n\\f\\r ]"));
    // Base64 may be folded over several lines, and the strict decoding below would stop at a
    // blank.
    address.remove(blanks);
    if (!address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    // The 5 skipped characters are "data:". From "data:image/png;base64,AAAA" this gives
    // "image/png" and "base64".
    const QStringList meta = address.mid(5, comma - 5).toLower().split(u';');
    static const QSet<QString> types{QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                     QStringLiteral("image/webp")};
    if (!types.contains(meta.value(0)) || !meta.contains(QStringLiteral("base64")))
        return std::nullopt;
    // Base64 writes 3 bytes as 4 characters: a cap of 300 bytes would allow (100 + 1) * 4 = 404
    // characters, the extra group covering rounding and padding. Too long a text is refused before
    // any of it is decoded.
    const qsizetype encodedLength = address.size() - comma - 1;
    if (encodedLength > (emailhtml::kMaxImageBytes / 3 + 1) * 4)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(address.mid(comma + 1).toLatin1(),
                                                        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The bound on the encoded length is slightly loose, so the decoded size is checked exactly,
    // alone and with the pictures already accepted.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > emailhtml::kMaxImageBytes ||
        budget.bytes + decoded.decoded.size() > emailhtml::kMaxTotalImageBytes)
        return std::nullopt;
    // The buffer reads from this array without a copy, so the array must outlive both the buffer
    // and the reader.
    QByteArray bytes = decoded.decoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is found in the bytes, whatever type was declared: a GIF announced as image/png
    // is accepted and written as image/gif.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "gif" && format != "webp")
        return std::nullopt;
    // The size is asked for before read(), so that too large a picture is refused without being
    // decoded. The product is taken in 64 bits because 65536 x 65536 passes int, and an unknown
    // size is negative and fails the test.
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.width() <= 0 || size.height() <= 0 || pixels > emailhtml::kMaxImagePixels ||
        budget.pixels + pixels > emailhtml::kMaxTotalImagePixels)
        return std::nullopt;
    // One frame is read, so an animated picture is kept as its first image. Good dimensions do not
    // prove good data: a broken picture comes back null.
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    budget.bytes += bytes.size();
    budget.pixels += pixels;
    // Encoding the bytes again gives the address one form, without blanks or extra parameters. A
    // later rebuild that reads this address writes the same text, which lets sanitizeKept see that
    // nothing moved.
    const QString canonical = QStringLiteral("data:image/") + QString::fromLatin1(format) + QStringLiteral(";base64,") +
                              QString::fromLatin1(bytes.toBase64());
    return DecodedImage{canonical, std::move(image)};
}

// The parser has already decoded entities, so a message that shows "&lt;b&gt;" holds "<b>" here.
// Without escaping, that text would turn into markup in the output.
void escapeText(QString& out, const QString& text)
{
    out.reserve(out.size() + text.size());
    qsizetype run = 0;
    for (const QChar c : text) {
        // Runs before c is appended, since it may put a break in front of it. The count starts
        // again at 0 for each text node.
        run = emailhtml::breakAfterLongRun(out, c, run);
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
}

// The value stands between double quotes, so a quote would end it early and must be escaped, while
// < and > have no effect there.
void escapeAttribute(QString& out, const QString& text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
}

// A tag the parser knows gives its standard lower-case name; for another the name is cut from the
// source. An empty name is in no list, so rebuild unwraps that element and keeps its children.
QString tagName(const GumboNode* node)
{
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece original = element.original_tag;
    // An element the parser made itself (a formatting element it reopens)
    // has no tag in the text: the library asserts on one.
    if (original.length < 2 || !original.data || original.data[0] != '<' || original.data[original.length - 1] != '>')
        return {};
    // Narrows the local copy from the whole tag to its name: "<o:p class=x>" becomes "o:p".
    gumbo_tag_from_original_text(&original);
    return QString::fromUtf8(original.data, qsizetype(original.length)).toLower();
}

// One rebuild: parse, keep what the lists allow, serialise. Walks with a
// stack of its own: a message may nest elements many thousands deep.
// The style blocks of the whole document (head and body alike).
HiddenSelectors hiddenSelectors(const GumboNode* root)
{
    HiddenSelectors selectors;
    qsizetype read = 0;
    html::walk(root, [&](const GumboNode* node) {
        // Returning true lets the walk go down into the node. A style block is not entered,
        // because its text is taken in one piece below.
        if (html::tagOf(node) != GUMBO_TAG_STYLE)
            return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_DOCUMENT;
        const QString css = html::textContent(node);
        if (read < HiddenSelectors::kMaxCss)
            selectors.read(css);
        // The full length counts even when read() used less of it. The block that crosses the
        // limit is still read, and those after it are skipped.
        read += css.size();
        return false;
    });
    return selectors;
}

QString leftOutPictures(int count)
{
    return count == 1 ? QStringLiteral("1 image non affichée") : QStringLiteral("%1 images non affichées").arg(count);
}

// The cells of one table, not those of the tables inside it.
int tableCells(const GumboNode* table)
{
    int count = 0;
    html::walk(table, [&](const GumboNode* node) {
        const GumboTag tag = html::tagOf(node);
        // A nested table is counted when rebuild reaches it; entering it here as well would charge
        // its cells twice.
        if (node != table && tag == GUMBO_TAG_TABLE)
            return false;
        count += tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH ? 1 : 0;
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
    });
    return count;
}

// An entry popped from the stack is text to escape, an element to drop, unwrap, flatten or write,
// or a marker that ends something. droppedPictures arrives with the pictures already removed,
// grows during the walk and becomes the last line of the message.
SafeEmailHtml rebuild(const QString& html, int droppedPictures, const EmailHtmlOptions& options)
{
    SafeEmailHtml safe;
    ImageBudget budget;
    HtmlDocument document(html, HtmlDocument::Bounded{});
    const GumboNode* body = document.body();
    if (!body)
        return safe;
    // The rules are gathered before the walk, since a style block may come after the element it
    // hides.
    const HiddenSelectors selectors = hiddenSelectors(document.root());
    QString& out = safe.html;
    out.reserve(html.size());
    // What the parser built may still hold more than the text it read
    // (formatting elements it reopens at each paragraph): the same limits
    // again on what is written.
    const html::Limits limits;
    // written counts the tags put out, open those still waiting for their end tag, and tables the
    // kept tables among these. Written end tags lower the last two, while written just grows.
    int written = 0;
    int open = 0;
    int tables = 0;
    int pictures = 0;

    // Cells of the tables kept as tables so far, measured against kMaxCells.
    int cells = 0;
    // Links written although the element or depth limit was already reached.
    int extraLinks = 0;

    // There are three kinds of entry: a node to visit, an end tag to write when closing is set,
    // and a null node for the space after a flattened cell.
    struct Step {
        const GumboNode* node;
        QString closing; // set: the end tag to write
        bool flat = false; // inside a table written as plain blocks
        bool table = false; // the end of a table kept as one
    };
    std::vector<Step> stack;
    // Children are pushed from last to first, so the first is popped first and the output keeps
    // the order of the document.
    const auto pushChildren = [&stack](const GumboNode* node, bool flat) {
        if (const GumboVector* children = html::childrenOf(node))
            for (unsigned int k = children->length; k > 0; --k)
                stack.push_back({static_cast<const GumboNode*>(children->data[k - 1]), {}, flat});
    };
    pushChildren(body, false);
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        if (!step.node) {
            out += u' '; // after a cell of a table written as blocks
            continue;
        }
        if (!step.closing.isEmpty()) {
            out += QStringLiteral("</") + step.closing + u'>';
            --open;
            tables -= step.table ? 1 : 0;
            continue;
        }
        const GumboNode* node = step.node;
        const bool flat = step.flat;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
            escapeText(out, html::nodeText(node));
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT)
            continue; // comments, CDATA (foreign content only), templates
        const GumboElement& element = node->v.element;
        // SVG and MathML elements live in another namespace and go with all they contain.
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
            continue;
        const QString tag = tagName(node);
        // Nothing is pushed here, so the whole subtree goes, its text included.
        if (droppedWhole().contains(tag) || isHidden(element) || selectors.hides(tag, element))
            continue;
        // A link past the limits stays one (the bounding pass let it through).
        const bool link = tag == u"a" && extraLinks < limits.maxElements && gumbo_get_attribute(&element.attributes, "href");
        // Such a link passes the element and depth limits, but at most maxElements times, so the
        // output stays bounded.
        if (link && (written >= 2 * limits.maxElements || open >= limits.maxDepth))
            ++extraLinks;
        else if (!allowedElements().contains(tag) || written >= 2 * limits.maxElements || open >= limits.maxDepth ||
            (tables >= limits.maxTableDepth && (tag == u"table" || tag == u"tbody" || tag == u"thead" || tag == u"tfoot"))) {
            // The element writes nothing and its children take its place, with the flat state they
            // would have had.
            pushChildren(node, flat);
            continue;
        }
        // A table whose cells would pass the message's cap is written as
        // blocks: a row a line, its cells side by side, their text kept.
        bool flatHere = flat && tag != u"table";
        if (tag == u"table") {
            // A table decides for itself, even inside a flattened one. With a cap of 1000 and 900
            // cells counted, a table of 200 is flattened and adds nothing, so a later one of 50
            // can still be kept.
            const int own = tableCells(node);
            flatHere = options.flatTables || cells + own > emailhtml::kMaxCells;
            if (!flatHere)
                cells += own;
        }
        // Row groups leave no trace in the flat form; their rows become the blocks.
        if (flatHere && (tag == u"tbody" || tag == u"thead" || tag == u"tfoot")) {
            pushChildren(node, true);
            continue;
        }
        if (flatHere && (tag == u"td" || tag == u"th")) {
            // A cell is its content and a space: no element of its own, so
            // that the text read again holds no more elements than this one.
            stack.push_back({nullptr, {}, true});
            // The space was pushed first, so it comes off after the content of the cell. Without
            // it, neighbouring cells holding 12 and 34 would read as 1234.
            pushChildren(node, true);
            continue;
        }
        if (flatHere && (tag == u"table" || tag == u"tr" || tag == u"caption")) {
            // The div takes over none of the attributes of the element it replaces. Its step is
            // not marked as a table, so closing it leaves tables unchanged.
            const QString block = QStringLiteral("div");
            out += u'<' + block + u'>';
            ++written;
            ++open;
            stack.push_back({node, block, true});
            pushChildren(node, true);
            continue;
        }
        // Attributes are gathered before the tag is written, because they decide whether there is
        // a tag at all: an img without a picture or an a without an address gets none.
        QString attributes;
        bool hasHref = false;
        bool hasSource = false;
        for (unsigned int k = 0; k < element.attributes.length; ++k) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[k]);
            const QString name = QString::fromUtf8(attribute->name).toLower();
            if (!kAttributes.contains(name))
                continue;
            const QString value = QString::fromUtf8(attribute->value);
            std::optional<QString> kept;
            if (name == u"src") {
                // Past kMaxPictures an embedded picture is no longer decoded, only counted for the
                // closing line. A remote picture is not counted.
                if (tag == u"img" && !hasSource && pictures >= kMaxPictures) {
                    if (value.trimmed().startsWith(QLatin1String("data:image"), Qt::CaseInsensitive))
                        ++droppedPictures;
                } else if (tag == u"img" && !hasSource)
                    if (std::optional<DecodedImage> image = embeddedImage(value, budget)) {
                        kept = image->address;
                        // The key is the address in the encoded form of QUrl, while src holds the
                        // canonical one. A lookup must encode the address in the same way to find
                        // the image.
                        safe.images.insert(QUrl(image->address).toString(QUrl::FullyEncoded), std::move(image->image));
                        hasSource = true;
                    }
            } else {
                kept = keptAttribute(tag, name, value, options);
                hasHref = hasHref || (kept && name == u"href");
            }
            if (!kept)
                continue;
            attributes += u' ' + name + QStringLiteral("=\"");
            escapeAttribute(attributes, *kept);
            attributes += u'"';
        }
        // A picture of anything but embedded data takes no room at all; a
        // link that may not open is plain text.
        if (tag == u"img" && !hasSource)
            continue;
        pictures += tag == u"img" ? 1 : 0;
        // The text of the link stays, walked without the element around it.
        if (tag == u"a" && !hasHref) {
            pushChildren(node, flatHere);
            continue;
        }
        // The tag and the attribute names come from the fixed lists; the attribute values are what
        // the message supplies, and they were escaped above.
        out += u'<' + tag + attributes + u'>';
        ++written;
        if (isVoid(tag))
            continue;
        ++open;
        tables += tag == u"table" ? 1 : 0;
        // The parser drops one line break right after <pre>.
        if (tag == u"pre" && element.children.length > 0 &&
            html::nodeText(static_cast<const GumboNode*>(element.children.data[0])).startsWith(u'\n'))
            out += u'\n';
        // The end tag goes on before the children and so comes off after the last of them. The
        // final flag tells the closing step to lower tables.
        stack.push_back({node, tag, flatHere, tag == u"table"});
        pushChildren(node, flatHere);
    }
    if (droppedPictures > 0)
        out += QStringLiteral("<p>") + leftOutPictures(droppedPictures) + QStringLiteral("</p>");
    return safe;
}

} // namespace emailsafe
} // namespace

// Accepts absolute http, https, mailto and tel addresses and returns none for the rest, such as
// javascript:, file: or a relative path. Both the rebuilt HTML and the text form take their links
// from here.
std::optional<QUrl> safeEmailLink(const QString& href)
{
    QString cleaned;
    cleaned.reserve(href.size());
    // Control characters go before the address is parsed, so that a tab inside "ht tps:" cannot
    // change which scheme is tested below.
    for (const QChar c : href)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() < 0xA0))
            cleaned += c;
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;
    const QUrl url(cleaned);
    // An address without a scheme is relative, even one that starts with // and a host.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // "http:page" has a scheme but no host, and is refused.
    if (scheme == u"http" || scheme == u"https")
        return url.host().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if (scheme == u"mailto") {
        if (url.path().trimmed().isEmpty())
            return std::nullopt;
        // The recipient part is kept, the fragment goes, and the query is put together again from
        // the accepted fields.
        QUrl kept = url;
        kept.setFragment({});
        // Only what a new message needs: "attach" and the like have made
        // mail programs send a local file away.
        QUrlQuery query(url);
        QUrlQuery safe;
        // Keys and values stay encoded on the way through, so an encoded & inside a subject cannot
        // split it in two. "?subject=Hi&attach=x" comes out as "?subject=Hi".
        for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
            const QString name = key.toLower();
            if (name == u"to" || name == u"cc" || name == u"bcc" || name == u"subject" || name == u"body")
                safe.addQueryItem(key, value);
        }
        // A null string removes the query altogether, its question mark included.
        kept.setQuery(safe.isEmpty() ? QString() : safe.query(QUrl::FullyEncoded), QUrl::StrictMode);
        return kept;
    }
    if (scheme == u"tel")
        return url.path().trimmed().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    return std::nullopt;
}

namespace {
SafeEmailHtml sanitizeKept(const QString& kept, int dropped, const EmailHtmlOptions& options)
{
    // The limits are applied before the first rebuild, and the pictures lost here are added to
    // those the attribute pass removed.
    const html::BoundedHtml bounded = html::bounded(kept);
    // What one rebuild leaves can, in rare nestings, parse into another tree
    // (an element unwrapped where the parser would not have put its content):
    // rebuild until nothing moves, so that the result is its own fixed point.
    // The message itself is parsed once; the later rounds read what was kept.
    SafeEmailHtml safe = emailsafe::rebuild(bounded.html, bounded.droppedPictures + dropped, options);
    // At most four further rounds, which bounds the time spent. If the fourth still changes
    // something, its output is used as it is.
    for (int round = 0; round < 4; ++round) {
        // The count is 0 because the line about missing pictures is already part of safe.html and
        // would otherwise be written twice.
        SafeEmailHtml again = emailsafe::rebuild(safe.html, 0, options);
        if (again.html == safe.html)
            break;
        safe = std::move(again);
    }
    return safe;
}
} // namespace

// Goes through the same steps as prepareEmail without its two size checks, so it gives back HTML
// whatever the length.
SafeEmailHtml sanitizeEmailHtml(const QString& html, const EmailHtmlOptions& options)
{
    int dropped = 0;
    const QString kept = withoutOversizedAttributes(html, &dropped);
    return sanitizeKept(kept, dropped, options);
}

// Works on the raw text, so that a huge value is gone before the parser has to read it. It finds
// where each attribute of a start tag begins and ends and copies everything but the oversized
// ones. droppedPictures may be null; otherwise it is increased, not set, so the caller must
// initialise it.
QString withoutOversizedAttributes(const QString& html, int* droppedPictures)
{
    // An attribute cannot be longer than the text that holds it, so a short message needs no scan.
    if (html.size() <= emailhtml::kMaxAttributeChars)
        return html;
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; };
    const qsizetype n = html.size();
    QString out;
    // Everything before copied has been dealt with, either written to out or removed.
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        i = lt + 1;
        if (html.at(i) == u'!') {
            // A comment is copied as it is, whatever it holds.
            const qsizetype end = html.indexOf(QLatin1String("-->"), i);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // An end tag, or a lone < as in "a < b", has no attributes to look at.
        if (!html.at(i).isLetter())
            continue;
        while (i < n && !blank(html.at(i)) && html.at(i) != u'>' && html.at(i) != u'/')
            ++i;
        // The attributes up to the tag's end.
        while (i < n && html.at(i) != u'>') {
            if (blank(html.at(i)) || html.at(i) == u'/') {
                ++i;
                continue;
            }
            const qsizetype start = i;
            // The first character is taken whatever it is, so that a name starting with = still
            // moves the scan forward.
            ++i;
            while (i < n && !blank(html.at(i)) && html.at(i) != u'>' && html.at(i) != u'/' && html.at(i) != u'=')
                ++i;
            const QStringView name = QStringView(html).mid(start, i - start);
            // Looks ahead over the blanks in "width = 5". Without an = the attribute has no value,
            // and i stays just after its name for the next turn.
            qsizetype k = i;
            while (k < n && blank(html.at(k)))
                ++k;
            if (k >= n || html.at(k) != u'=')
                continue;
            ++k;
            while (k < n && blank(html.at(k)))
                ++k;
            // valueStart is the first character inside the quotes, if there are any, and end is
            // the position after the closing one. Removal and scanning both resume at end.
            qsizetype valueStart = k;
            qsizetype end = k;
            if (k < n && (html.at(k) == u'"' || html.at(k) == u'\'')) {
                const qsizetype close = html.indexOf(html.at(k), k + 1);
                if (close < 0) {
                    i = n; // a parser drops the unfinished tag
                    break;
                }
                valueStart = k + 1;
                end = close + 1;
                k = close;
            } else {
                // A slash does not end an unquoted value, as in href=a/b.
                while (end < n && !blank(html.at(end)) && html.at(end) != u'>')
                    ++end;
                k = end;
            }
            // For src="abc" the character before end is the closing quote, which leaves a length
            // of 3.
            const qsizetype length = (html.at(end - 1) == u'"' || html.at(end - 1) == u'\'' ? end - 1 : end) - valueStart;
            const QStringView value = QStringView(html).mid(valueStart, std::max<qsizetype>(0, length));
            const bool picture = name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0 &&
                                 value.trimmed().startsWith(QLatin1String("data:image"), Qt::CaseInsensitive);
            // The same base64 bound as in embeddedImage, with 64 characters more for the prefix in
            // front of the data.
            const qsizetype cap = picture ? (emailhtml::kMaxImageBytes / 3 + 1) * 4 + 64 : emailhtml::kMaxAttributeChars;
            if (length > cap) {
                // Copies up to the name and resumes after the value, so name, equals sign and
                // value disappear together.
                out += QStringView(html).mid(copied, start - copied);
                copied = end;
                if (picture && droppedPictures)
                    ++*droppedPictures;
            }
            // Resuming after the value keeps a > inside quotes from being taken for the end of the
            // tag.
            i = end;
        }
    }
    // A removal sets copied past a value, so 0 means that nothing was removed and the input can be
    // returned as it is.
    if (copied == 0)
        return html;
    out += QStringView(html).mid(copied);
    return out;
}

const QStringList& emailHtmlElements() { return emailsafe::kElements; }
const QStringList& emailHtmlAttributes() { return emailsafe::kAttributes; }

// Gives either the rebuilt HTML or the text with a notice. The size is checked before the rebuild,
// to spare the work, and again after it, since escaping and added breaks can make the result
// longer than its source.
PreparedEmail prepareEmail(const QString& html, const EmailHtmlOptions& options)
{
    // Its weight may be one attribute nobody reads: without it, the rest of
    // the message is shown as it is.
    int dropped = 0;
    const QString kept = withoutOversizedAttributes(html, &dropped);
    // The text form reads the message as received and applies its own input limit, kMaxTextInput.
    if (kept.size() > html::Limits{}.maxChars)
        return emailTextOnly(html, emailhtml::tooLargeNotice());
    SafeEmailHtml safe = sanitizeKept(kept, dropped, options);
    if (safe.html.size() > emailhtml::kMaxShownHtml)
        return emailTextOnly(html, emailhtml::tooLargeNotice());
    return {std::move(safe), {}, {}};
}

PreparedEmail emailTextOnly(const QString& html, const QString& notice)
{
    html::Limits limits;
    limits.maxChars = emailhtml::kMaxTextInput;
    // A link keeps its address, written out as text after its own: nothing
    // of it is markup, and only an address safeEmailLink accepts is written.
    const auto linkText = [](const QString& href) {
        // A refused address adds nothing, not even the angle brackets.
        const std::optional<QUrl> url = safeEmailLink(href);
        return url ? QStringLiteral(" <") + url->toString() + u'>' : QString();
    };
    html::QuickText read = html::quickTextWithLinks(html, linkText, limits);
    QString text = std::move(read.text);
    QStringList leftOut;
    if (read.cut || text.size() > emailhtml::kMaxShownText) {
        // The reading may have been cut although its text is short; shown is then the size of that
        // text, and the remark below names that figure.
        const qsizetype shown = std::min<qsizetype>(text.size(), emailhtml::kMaxShownText);
        text = text.left(shown);
        // The cut can fall inside a surrogate pair, as with an emoji, and would leave half a
        // character at the end.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        text = text.trimmed() + QStringLiteral(" …");
        leftOut << QStringLiteral("Texte non affiché au-delà de %1 caractères.").arg(figures::whole(shown));
    }
    if (read.pictures > 0)
        leftOut << (read.pictures == 1 ? QStringLiteral("1 image non affichée.")
                                       : QStringLiteral("%1 images non affichées.").arg(figures::whole(read.pictures)));
    if (!leftOut.isEmpty())
        text += QStringLiteral("\n\n") + leftOut.join(u'\n');
    // The HTML part stays empty. The breaks are added last, so they do not count towards
    // kMaxShownText.
    return {{}, emailhtml::withWordBreaks(text), notice};
}

// Called before each character with the length of the current unbroken run, and returns the length
// that includes the character. With kLongWord at 3, "abcdefg" would get a zero-width space after c
// and after f, where a line may then break.
qsizetype emailhtml::breakAfterLongRun(QString& out, QChar next, qsizetype run)
{
    // A break already in the text restarts the count, so a second pass over the output adds none;
    // the repeated rebuilds need this to settle.
    if (next.isSpace() || next.unicode() == 0x200B)
        return 0;
    // A low surrogate or a combining mark belongs to the character before it. The run then goes on
    // past kLongWord and is broken at the next character that allows it.
    if (run >= kLongWord && !next.isLowSurrogate() && !next.isMark()) {
        out += QChar(0x200B);
        run = 0;
    }
    return run + 1;
}

QString emailhtml::withWordBreaks(const QString& text)
{
    QString out;
    // Leaves room for one extra character per kLongWord, about the most that can be inserted.
    out.reserve(text.size() + text.size() / kLongWord);
    qsizetype run = 0;
    for (const QChar c : text) {
        run = breakAfterLongRun(out, c, run);
        out += c;
    }
    return out;
}

QString emailhtml::tooLargeNotice() { return QStringLiteral("Message trop volumineux pour être affiché en entier."); }
QString emailhtml::tooSlowNotice() { return QStringLiteral("Message trop complexe pour être affiché en entier : seul son texte est montré."); }
