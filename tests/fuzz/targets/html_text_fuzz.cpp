// Received HTML read as text (gumbo): the readable e-mail text, the blocks
// of a product sheet or a template preview, and the safe viewer's
// sanitiser, which must give a text that sanitises to itself and stays
// within the readers' limits (nesting, tables, elements, pictures).
#include "fuzz_target.h"

#include "communication/services/communication_formats.h"
#include "core/utils/email_html.h"
#include "core/utils/html_document.h"
#include "core/widgets/html_text.h"

#include <QRegularExpression>

TISKREL_FUZZ_TARGET(html_text)
{
    FuzzBytes input(data, size);
    const uint8_t mode = input.byte();
    const QString html = QString::fromUtf8(input.rest());
    switch (mode % 3) {
    case 0: {
        const bool isHtml = mode & 4;
        const QString text = readableEmailText(html, isHtml);
        // A plain-text body is only trimmed; empty lines are folded in HTML only.
        if (isHtml)
            fuzzCheck(!text.contains(QLatin1String("\n\n\n")), "at most one empty line in a row");
        else
            fuzzCheck(text == html.trimmed(), "a plain-text body is only trimmed");
        (void)emailTextPrepass(html);
        (void)emailBodyText(html);
        break;
    }
    case 1: {
        for (const HtmlBlock& block : htmlTextBlocks(html))
            (void)block.plainText();
        const HtmlDocument document(html, (mode & 4) ? HtmlDocument::Mode::fragment : HtmlDocument::Mode::document);
        (void)html::textContent(document.root());
        break;
    }
    default: {
        const PreparedEmail prepared = prepareEmail(html);
        const SafeEmailHtml& once = prepared.safe;
        const SafeEmailHtml twice = sanitizeEmailHtml(once.html);
        fuzzCheck(twice.html == once.html, "sanitised HTML sanitises to itself");
        // Within the readers' limits whatever the message nests.
        const html::BoundedHtml bounded = html::bounded(once.html);
        fuzzCheck(bounded.html == once.html, "sanitised HTML is within the limits");
        // Spans and box sizes within what a screen shows.
        static const QRegularExpression bigSpan(QStringLiteral("(col|row)span=\"([0-9]{3,}|[3-9][0-9]|2[1-9])\""));
        fuzzCheck(!bigSpan.match(once.html).hasMatch(), "spans are clamped");
        static const QRegularExpression bigBox(QStringLiteral("(width|height)=\"([0-9]{5,}|[3-9][0-9]{3}|2[0-9]{3}(?<!2000))"));
        fuzzCheck(!bigBox.match(once.html).hasMatch(), "box sizes are clamped");
        (void)html::quickText(html);
        (void)emailTextOnly(html, QString());
        if (const std::optional<QUrl> link = safeEmailLink(html.left(200)); link && link->scheme() == u"mailto")
            fuzzCheck(!link->query().contains(QLatin1String("attach"), Qt::CaseInsensitive), "a mailto link keeps no attachment");
        break;
    }
    }
    return 0;
}
