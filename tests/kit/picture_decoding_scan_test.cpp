#include "support/source_scan.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Decoding a picture from bytes: loadFromData on a QImage or a QPixmap,
// QImage::fromData, or a QImageReader (whose format look-ups alone read no
// pixel). Includes are not code.
const QRegularExpression& pictureDecoding()
{
    static const QRegularExpression decoding(QStringLiteral(
        R"((?<![\w:])(?:loadFromData\s*\(|Q(?:Image|Pixmap)\s*::\s*fromData\s*\(|QImageReader(?!\s*::\s*(?:imageFormat|supportedImageFormats|supportedMimeTypes)\b)(?![\w>])))"));
    return decoding;
}

struct Allowed {
    int sites;
    const char* reason;
};

// Where pictures may be decoded from bytes, with how many places each file
// holds: a new place in one of them fails as a new file would.
const QMap<QString, Allowed>& allowedDecoders()
{
    static const QMap<QString, Allowed> allowed{
        // The two decoders of the kit.
        {QStringLiteral("app/core/widgets/received_picture.cpp"), {1, "the bounded decoder of received pictures"}},
        {QStringLiteral("app/core/widgets/picture_import.cpp"), {2, "the import of picked files, and the bound both decoders set on their reader"}},
        {QStringLiteral("app/core/widgets/picture_import.h"), {1, "the bound both decoders set on their reader"}},
        {QStringLiteral("app/core/utils/email_html.cpp"),
         {1, "the mail sanitiser keeps an embedded picture only once decoded within the message's caps, on its worker"}},
        // Bytes the program made itself.
        {QStringLiteral("app/prevention/safety_incident_flow.cpp"), {1, "a picked photo as the import re-encoded it"}},
        {QStringLiteral("app/products/product_form_page.cpp"), {1, "a picked photo as the import re-encoded it"}},
        {QStringLiteral("app/settings/documents_designer.cpp"), {1, "a picked logo as the import re-encoded it"}},
        {QStringLiteral("app/stock/screens/damaged_goods_declare_sheet.cpp"), {1, "a picked photo as the import re-encoded it"}},
        {QStringLiteral("app/caisse/features/printing/ticket_paper.cpp"), {1, "the receipt the program drew itself, as PNG"}},
        // Received pictures still decoded where they are shown, each with
        // caps of its own or none: to move onto the decoder.
        {QStringLiteral("app/caisse/services/printing/escpos.cpp"), {1, "to move: the till's printed logo"}},
        {QStringLiteral("app/caisse/services/printing/image_data_uri.cpp"), {1, "to move: the till's bounded data addresses"}},
        {QStringLiteral("app/caisse/features/sales/presentation/sale/product_image.cpp"), {2, "to move: the till's product pictures"}},
        {QStringLiteral("app/communication/mail/mail_message_view.cpp"), {1, "to move: attachment thumbnails, bounded in place"}},
        {QStringLiteral("app/core/widgets/slippy_map.cpp"), {1, "to move: map tiles, bounded in bytes only"}},
        {QStringLiteral("app/devis/survey_photo_viewer.cpp"), {1, "to move: survey photos"}},
        {QStringLiteral("app/gestion/document_detail_amounts.cpp"), {1, "to move: document pictures, bounded in place"}},
        {QStringLiteral("app/intervention/widgets/prestation_evidence_blocks.cpp"), {1, "to move: evidence photos, bounded in place"}},
        {QStringLiteral("app/rh/worker_contracts_page.cpp"), {1, "to move: a worker's photo"}},
        {QStringLiteral("app/settings/settings_company.cpp"), {2, "to move: the company logo"}},
    };
    return allowed;
}

} // namespace

TEST(PictureDecodingScan, TheFormsItSeesAndThoseItLetsPass)
{
    for (const char* form : {"picture.loadFromData(bytes)", "QImage::fromData(bytes)", "QPixmap::fromData(bytes)",
                             "QImageReader reader(&buffer);", "auto* reader = new QImageReader(&buffer, format);",
                             "image.loadFromData(*bytes, \"PNG\")"})
        EXPECT_TRUE(pictureDecoding().match(QString::fromLatin1(form)).hasMatch()) << form;
    for (const char* form : {"QImageReader::imageFormat(&buffer)", "QImageReader::supportedImageFormats()", "#include <QImageReader>",
                             "QImage(QStringLiteral(\":/icons/logo.png\"))", "QPixmap::fromImage(image)", "decodeReceivedPicture(bytes, caps)"}) {
        const source_scan::SourceFile file = source_scan::source("form.cpp", form);
        QString code = file.text;
        code.remove(QRegularExpression(QStringLiteral(R"(^\s*#\s*include[^\n]*)"), QRegularExpression::MultilineOption));
        EXPECT_FALSE(pictureDecoding().match(code).hasMatch()) << form;
    }
}

// A received picture goes through the kit's bounded decoder (byte and pixel
// caps, orientation, off the UI thread); nothing else decodes bytes into a
// picture but the import and the places listed with their reason.
TEST(PictureDecodingScan, PicturesAreDecodedOnlyByTheKitsDecodersAndTheListedPlaces)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include[^\n]*)"), QRegularExpression::MultilineOption);
    QStringList found;
    QMap<QString, int> sites;
    for (const source_scan::SourceFile& file : source_scan::applicationSources()) {
        QString code = file.text;
        code.replace(include, QString());
        for (auto match = pictureDecoding().globalMatch(code); match.hasNext();) {
            const QRegularExpressionMatch hit = match.next();
            ++sites[file.path];
            if (!allowedDecoders().contains(file.path))
                found << file.path + QStringLiteral(":") + QString::number(source_scan::lineOf(code, hit.capturedStart())) + QStringLiteral(" ")
                             + hit.captured(0);
        }
    }
    EXPECT_TRUE(found.isEmpty()) << "decoded outside the kit's decoder:\n" << found.join(QStringLiteral("\n")).toStdString();
    for (auto it = allowedDecoders().cbegin(); it != allowedDecoders().cend(); ++it)
        EXPECT_EQ(sites.value(it.key()), it->sites) << it.key().toStdString() << " (" << it->reason << ")";
}
