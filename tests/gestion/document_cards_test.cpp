/*
 * Checks the cards of a document's detail page, for Peppol transmission, settlement and postal
 * sends, and the payment QR code drawn by the detail view. Each card is built from a JSON block,
 * and the tests read back its labels and their colours, with blocks that lack fields, hold numbers
 * as strings or carry unknown codes. The QR test goes through outside programs at both ends: one
 * makes the image, the view draws it, and another decodes what was drawn.
 */
#include "document_fixtures.h"

#include "core/ui/theme.h"
#include "gestion/document_cards.h"
#include "gestion/document_detail_view.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace document_fixtures;

namespace {

// Returns the first colour of the style sheet. Nine characters are taken, the # and eight hex
// digits, so the sheet must write its colours as #AARRGGBB. Without a # the result is an invalid
// colour, which equals no theme colour.
QColor inkOf(QLabel* label)
{
    // The cards colour their texts through the label's own style sheet.
    const QString sheet = label->styleSheet();
    const qsizetype at = sheet.indexOf(QLatin1Char('#'));
    return at < 0 ? QColor() : QColor(sheet.mid(at, 9));
}

} // namespace

TEST(DocumentCards, FailedPeppolTransmission)
{
    TiskrelTheme::apply(false);
    const TiskrelColors& colors = TiskrelTheme::colors();
    PeppolTransmissionCard card(failedPeppol());
    card.resize(600, 300);
    card.show();
    kit::settle();
    EXPECT_EQ(card.statusText()->text(), "Échec");
    EXPECT_EQ(inkOf(card.statusText()), colors.error);
    EXPECT_TRUE(kit::byText(&card, "Destinataire : 0208:0123456789"));
    EXPECT_TRUE(kit::byText(&card, "Joint au document Peppol : facture.pdf, bon.pdf"));
    auto* problem = kit::byKey<QLabel>(&card, "peppol-attachment-problem");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text(), "photo.heic : format refusé par le réseau");
    EXPECT_EQ(inkOf(problem), colors.error);
    auto* refusal = kit::byKey<QLabel>(&card, "peppol-refusal");
    ASSERT_TRUE(refusal);
    // The fixture's block leads to the general wording; the copy made below adds an "error", which
    // then takes the place of that wording.
    EXPECT_EQ(refusal->text(), "Envoi refusé : raison non communiquée par le réseau.");
    EXPECT_EQ(inkOf(refusal), colors.error);

    Json withReason = failedPeppol();
    withReason["error"] = "Participant inconnu du réseau";
    PeppolTransmissionCard reasoned(withReason);
    EXPECT_EQ(kit::byKey<QLabel>(&reasoned, "peppol-refusal")->text(), "Envoi refusé : Participant inconnu du réseau");

    // A null status means not sent. An unknown status is shown as received, and a number is turned
    // into text, so 2 gives "2" instead of an error.
    const std::pair<Json, const char*> statuses[] = {{Json(nullptr), "Non envoyée"}, {Json("queued"), "En file"},
                                                     {Json("sending"), "Envoi en cours"}, {Json("sent"), "Transmise"},
                                                     {Json("delivered"), "Remise au client"}, {Json("archived"), "archived"},
                                                     {Json(2), "2"}};
    for (const auto& [status, label] : statuses)
        EXPECT_EQ(PeppolTransmissionCard::statusLabel(status), QString::fromUtf8(label));
    // An unknown status is not treated as a failure: it gets the primary colour and no refusal
    // text.
    PeppolTransmissionCard unknown(json::parse(R"({"status": "archived"})"));
    EXPECT_EQ(inkOf(unknown.statusText()), colors.primary);
    EXPECT_FALSE(kit::byKey(&unknown, "peppol-refusal"));
    // An empty block reads like a null status.
    PeppolTransmissionCard never(Json::object());
    EXPECT_EQ(never.statusText()->text(), "Non envoyée");
}

TEST(DocumentCards, SettlementPaidPartialAndUnpaid)
{
    TiskrelTheme::apply(false);
    struct Case {
        const char* block;
        bool refund;
        const char* state;
        bool settled;
    };
    // Settled needs a payment above zero and a balance given as zero. With 0 paid and 0 due the
    // card says "Non réglée", and with 5000 paid but no balance it shows a rest of 0,00 and stays
    // unsettled. Amounts may also be strings, and the refund flag changes "Payée" to "Remboursée"
    // but leaves "Non réglée" as it is.
    const Case cases[] = {
        {R"({"paid_minor": 5000, "balance_minor": 0})", false, "Payée", true},
        {R"({"paid_minor": "5000", "balance_minor": "0"})", true, "Remboursée", true},
        {R"({"paid_minor": 5000, "balance_minor": 2000})", false, "Reste 20,00\u00a0€", false},
        {R"({"paid_minor": 5000})", false, "Reste 0,00\u00a0€", false},
        {R"({"paid_minor": 0, "balance_minor": 0})", false, "Non réglée", false},
        {R"({"balance_minor": 9000})", true, "Non réglée", false},
    };
    for (const Case& c : cases) {
        SettlementCard card(json::parse(QByteArray(c.block)), c.refund, QStringLiteral("EUR"));
        EXPECT_EQ(card.stateText()->text(), QString::fromUtf8(c.state)) << c.block;
        EXPECT_EQ(card.isSettled(), c.settled) << c.block;
        // Being settled decides the colour as well: a fixed green, the same for payments and
        // refunds, and the theme's primary otherwise.
        EXPECT_EQ(inkOf(card.stateText()), c.settled ? QColor(0x388E3C) : TiskrelTheme::colors().primary) << c.block;
        EXPECT_TRUE(kit::byText(&card, c.refund ? "Remboursements" : "Paiements", false));
    }
    // The lines mix the forms a date and a method can take: ISO day, ISO day with time, day
    // already in French form, label, code, and one or the other missing. A missing part is left
    // out together with its separator, so "05/03/2026" and "Domiciliation" stand alone.
    SettlementCard lines(json::parse(R"({"paid_minor": 3000, "balance_minor": 1000, "lines": [
        {"date": "2026-03-01", "method": "Virement", "amount_minor": 2000}, {"date": "05/03/2026", "amount_minor": 1000},
        {"date": "2026-03-06T10:00:00", "method": "bank_transfer", "amount_minor": 1}, {"date": "2026-03-07", "method": "card", "amount_minor": 1},
        {"method": "Domiciliation", "amount_minor": 1}]})"),
                         false, QStringLiteral("USD"));
    QStringList left, right;
    for (QLabel* label : lines.findChildren<QLabel*>("settlement-line"))
        left << label->text();
    for (QLabel* label : lines.findChildren<QLabel*>("settlement-amount"))
        right << label->text();
    // A French day and the method's label, never the ISO date or the code.
    EXPECT_EQ(left, QStringList({"01/03/2026 · Virement", "05/03/2026", "06/03/2026 · Virement", "07/03/2026 · Carte", "Domiciliation"}));
    // Amounts are in hundredths, so 2000 gives 20,00 and 1 gives 0,01. The currency passed to the
    // card is used for each line and for the rest, and USD is written as its code.
    EXPECT_EQ(right, QStringList({"20,00\u00a0USD", "10,00\u00a0USD", "0,01\u00a0USD", "0,01\u00a0USD", "0,01\u00a0USD"}));
    EXPECT_EQ(lines.stateText()->text(), "Reste 10,00\u00a0USD");
}

TEST(DocumentCards, PostalSends)
{
    TiskrelTheme::apply(false);
    // An empty list creates no labels at all, not even the title, and isEmpty() lets the owner
    // know it.
    PostalSendsCard none(Json::array());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.findChildren<QLabel*>().isEmpty());

    PostalSendsCard card(postalSends());
    card.resize(600, 400);
    card.show();
    kit::settle();
    EXPECT_FALSE(card.isEmpty());
    EXPECT_TRUE(kit::byText(&card, "Courriers"));
    EXPECT_TRUE(kit::byText(&card, "Siège · Menuiserie Martin"));
    // The details are joined in a fixed order: day, status, pages, price. Parts that are missing
    // are skipped, as in "Échec · 12,34 €" below.
    EXPECT_TRUE(kit::byText(&card, "07/03/2026 · Distribué · 2 page(s) · 1234,56 €"));
    EXPECT_TRUE(kit::byText(&card, "Suivi : RR123456785BE"));
    EXPECT_TRUE(kit::byText(&card, "Dépôt"));
    EXPECT_TRUE(kit::byText(&card, "Échec · 12,34 €"));
    auto* error = kit::byKey<QLabel>(&card, "postal-send-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Adresse incomplète");
    EXPECT_EQ(inkOf(error), TiskrelTheme::colors().error);
    // As on the Peppol card, a status without a label is passed through unchanged, here "lost".
    for (const auto& [status, label] : {std::pair{"queued", "En file"}, std::pair{"sending", "En cours d’envoi"},
                                        std::pair{"sent", "Envoyé"}, std::pair{"cancelled", "Annulé"}, std::pair{"lost", "lost"}})
        EXPECT_EQ(PostalSendsCard::statusLabel(QString::fromLatin1(status)), QString::fromUtf8(label));
    // The step label, trimmed, takes the place of the status label: without it "sent" would read
    // "Envoyé". A price of 5 is five hundredths, hence 0,05 €.
    EXPECT_EQ(PostalSendsCard::detailsLine(json::parse(R"({"status": "sent", "step_label": " Remis à la poste ", "price_minor": 5})")),
              "Remis à la poste · 0,05 €");
}

// The payment QR code, made by qrencode, is read back by zbarimg from what the view draws.
TEST(DocumentQrCode, ShownCodeDecodesToItsText)
{
    TiskrelTheme::apply(false);
    const QString payload = QStringLiteral("BCD\n002\n1\nSCT\nGKCCBEBB\nMenuiserie Martin\nBE71096123456769\nEUR120.00\n\n+++123/4567/89012+++");
    QProcess encode;
    // "-o -" sends the PNG to standard output, so no file is needed on this side, and "-s 4" draws
    // each module 4 pixels wide.
    encode.start(QStringLiteral("qrencode"), {QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-t"), QStringLiteral("PNG"),
                                              QStringLiteral("-s"), QStringLiteral("4"), payload});
    // waitForFinished also returns false when the program could not be started, which is why the
    // message names the package.
    ASSERT_TRUE(encode.waitForFinished(20000)) << "qrencode (package qrencode) is needed";
    const QByteArray png = encode.readAllStandardOutput();
    ASSERT_FALSE(png.isEmpty());

    Json invoice = overdueInvoice(QDateTime::currentDateTime());
    // The image travels inside the JSON as a data URI, so the view has nothing to fetch.
    invoice["payment"]["qr_image"] = ("data:image/png;base64," + png.toBase64()).toStdString();
    DocumentDetailParams params;
    params.document = invoice;
    params.typeLabel = QStringLiteral("Facture");
    params.fallbackType = QStringLiteral("invoice");
    DocumentDetailView view(params);
    view.resize(1200, 900);
    view.show();
    kit::settle();
    QWidget* frame = kit::byKey(view.body(), "document-payment-qr");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(170, 170));
    EXPECT_EQ(frame->accessibleName(), "QR code de paiement SEPA");
    EXPECT_TRUE(kit::byText(view.body(), "Le client scanne ce code : montant, IBAN et communication sont préremplis."));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    // grab() renders the frame as it appears on screen, so the decoding also covers the scaling to
    // 170 px: a code blurred or cropped by the view would not be read.
    ASSERT_TRUE(frame->grab().save(path));
    QProcess decode;
    // "--raw" prints the text without the symbol type in front, and "-q" keeps other messages out.
    decode.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    ASSERT_TRUE(decode.waitForFinished(20000)) << "zbarimg (package zbar-tools) is needed";
    // Trimming removes the line end added by the decoder. The payload neither starts nor ends with
    // white space, so nothing of it is lost, and its inner line breaks are still compared.
    EXPECT_EQ(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(), payload);
}
