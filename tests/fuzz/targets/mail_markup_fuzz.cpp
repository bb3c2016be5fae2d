// The composer's light markup as typed or stored, turned into the HTML sent:
// what is typed never opens an element or an attribute of its own.
#include "fuzz_target.h"

#include "communication/services/communication_formats.h"
#include "core/utils/html_document.h"

#include <QSet>

TISKREL_FUZZ_TARGET(mail_markup)
{
    FuzzBytes input(data, size);
    // The text before the first zero byte is the colour and all that follows is the message body,
    // so an input without a zero byte tests an empty body.
    const QString digits = input.text();
    const QString body = QString::fromUtf8(input.rest());
    // Any text has to give a usable colour, an empty or malformed one included.
    const QColor color = markupColor(digits);
    fuzzCheck(color.isValid() && color.alpha() == 255, "a markup colour is opaque");

    // The html element is listed because gumbo puts one at the root of its tree, even for a
    // fragment.
    static const QSet<GumboTag> markupTags{GUMBO_TAG_HTML, GUMBO_TAG_HEAD, GUMBO_TAG_BODY, GUMBO_TAG_DIV, GUMBO_TAG_U,
                                           GUMBO_TAG_S, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG, GUMBO_TAG_EM, GUMBO_TAG_A,
                                           GUMBO_TAG_UL, GUMBO_TAG_LI, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_BLOCKQUOTE,
                                           GUMBO_TAG_P, GUMBO_TAG_BR};
    static const QSet<QByteArray> markupAttributes{"style", "href", "target", "rel"};
    const QString sent = markupToHtml(body);
    const HtmlDocument document(sent, HtmlDocument::Mode::fragment);
    // The check walks the parsed tree and not the text, so an escaped "<" in the body counts as
    // text, as it would for a mail reader.
    html::walk(document.root(), [](const GumboNode* node) {
        // The node's data is a union, so its type is tested before the element part is read.
        if (node->type != GUMBO_NODE_ELEMENT)
            return true;
        fuzzCheck(markupTags.contains(node->v.element.tag), "the markup writes only its own elements");
        const GumboVector& attributes = node->v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
            fuzzCheck(markupAttributes.contains(QByteArray(attribute->name)), "the markup writes only its own attributes");
            // The prefix lets both http and https through and stops a scheme such as javascript.
            if (QByteArray(attribute->name) == "href")
                fuzzCheck(QByteArray(attribute->value).startsWith("http"), "a link is a web address");
            if (QByteArray(attribute->name) == "style")
                fuzzCheck(QByteArray(attribute->value).startsWith("color:#"), "a style is a colour");
        }
        return true;
    });
    (void)readableEmailText(sent, true);
    return 0;
}
