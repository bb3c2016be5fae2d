/*
 * Builds real PDF receipts, writes them to a temporary folder and examines them with command-line
 * tools: page size and fonts, extracted text, structure, and the barcode read back from a rendered
 * page. A small helper class owns the file and runs the tools, so a test needs just a ticket. The
 * last test also calls the text and barcode encoders directly, for characters they cannot
 * represent.
 */
#include "caisse/features/printing/ticket_pdf.h"
#include "core/utils/lazy_library.h"
#include "support/widget_kit.h"
#include "ticket_kit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ticket_kit;

namespace {

// A PDF of the receipt on disk, read by poppler's and qpdf's tools.
class PdfOnDisk {
public:
    explicit PdfOnDisk(const Ticket& ticket)
    {
        _path = _folder.filePath(QStringLiteral("ticket.pdf"));
        // The local file object closes when the constructor returns, which flushes the bytes
        // before a test starts a tool on the path.
        QFile file(_path);
        file.open(QIODevice::WriteOnly);
        file.write(kit::await(buildTicketPdf(ticket)).bytes());
        if (const QString keep = qEnvironmentVariable("TISKREL_KEEP_PDF"); !keep.isEmpty())
            QFile::copy(_path, keep);
    }

    // Waits up to two minutes and returns standard output as UTF-8. A wrong exit code is a
    // non-fatal failure that quotes the tool's error output, so the caller still gets the text.
    QString run(const QString& program, QStringList arguments, int expectedExit = 0) const
    {
        QProcess tool;
        tool.start(program, arguments);
        tool.waitForFinished(120'000);
        EXPECT_EQ(tool.exitCode(), expectedExit) << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    QString path() const { return _path; }
    QString text() const { return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), _path, QStringLiteral("-")}); }
    // What zbarimg reads off a 300 dpi rendering ("" when it finds nothing).
    QString codes() const
    {
        // With -singlefile the picture is named page.png, without a page number, which is the name
        // the reader opens below.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), QStringLiteral("-singlefile"), _path,
                                         _folder.filePath(QStringLiteral("page"))});
        // Started directly rather than through run(), since zbarimg exits with an error code when
        // it finds no symbol, and the bare receipt relies on that case giving "".
        QProcess reader;
        reader.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), _folder.filePath(QStringLiteral("page.png"))});
        reader.waitForFinished(120'000);
        return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    }

private:
    // Deletes the folder with this object, so the path is valid no longer than the object itself.
    QTemporaryDir _folder;
    QString _path;
};

} // namespace

namespace libhpdf {
// Declared by hand so that the test can reach the loader.
LazyLibrary& library();
}

// The installed libharu, under the name the receipt opens, has every function it calls.
TEST(TicketPdf, libharuOpensWithEveryFunctionTheReceiptCalls)
{
    EXPECT_EQ(libhpdf::library().failure(), QString());
}

TEST(TicketPdf, isOneRollPageInTheStandardFonts)
{
    const PdfOnDisk pdf(fullTicket());
    const QString info = pdf.run(QStringLiteral("pdfinfo"), {pdf.path()});
    // The width is pinned at 164.409 points, which is 58 mm (58 / 25.4 × 72); the height may be
    // any number.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+164\\.409 x \\d+(\\.\\d+)? pts")))) << info.toStdString();
    const QString fonts = pdf.run(QStringLiteral("pdffonts"), {pdf.path()});
    // The "no" after WinAnsi is the embedding column of pdffonts: both fonts are named in the file
    // but not carried in it. The count of 2 below rules out a third Type 1 font.
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("\\nHelvetica\\s+Type 1\\s+WinAnsi\\s+no ")))) << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("\\nHelvetica-Bold\\s+Type 1\\s+WinAnsi\\s+no ")))) << fonts.toStdString();
    EXPECT_EQ(fonts.count(QStringLiteral("Type 1")), 2);
    pdf.run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf.path()});

    // The PDF wording differs from the widget's in places: the quantity line uses the letter x
    // instead of ×, and the invoice captions use a straight apostrophe. The item label keeps its
    // typographic one.
    const QString text = pdf.text();
    // The store name and the invoice caption wrap at the roll's width.
    for (const char* expected : {"Épicerie Fine\n", "Lemaître\n", "TICKET DE CAISSE", "Besoin d'une facture ?", "1,5 x 2,50", "Promo café",
                                 "Servi par Zoé", "Facture F2026-0042", "TOTAL TTC · EUR", "16,74", "Rendu monnaie", "Merci de votre visite !",
                                 "À bientôt", "Scannez et recevez-la par e-mail jusqu'au\n", "04/04/2026", "Portail client",
                                 "Thé « Œillet » — l’été"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // The full ticket does carry a loyalty block, but the PDF leaves it out.
    EXPECT_FALSE(text.contains(QStringLiteral("Fidélité")));
    EXPECT_FALSE(text.contains(QStringLiteral("points")));
    EXPECT_FALSE(text.contains(QStringLiteral("FID-7731")));
}

TEST(TicketPdf, drawsTheDocumentNumberAsABarcode)
{
    Ticket ticket = bareTicket();
    ticket.documentNumber = QStringLiteral("T2026-000123");
    // zbarimg puts the symbology before the value. The bare ticket below must give neither a code
    // nor the number as text.
    EXPECT_EQ(PdfOnDisk(ticket).codes(), "CODE-128:T2026-000123");
    EXPECT_EQ(PdfOnDisk(bareTicket()).codes(), "");
    EXPECT_FALSE(PdfOnDisk(bareTicket()).text().contains(QStringLiteral("T2026")));
}

TEST(TicketPdf, aLongReceiptStaysOnePage)
{
    Ticket ticket = bareTicket();
    ticket.items.clear();
    for (int i = 0; i < 200; ++i)
        ticket.items.append(TicketItem{.label = QStringLiteral("Article %1").arg(i), .quantityMillis = 1000, .unitTtcMinor = 100, .lineTtcMinor = 100});
    // Item 7 has no promotion label, so the generic word "Promotion" is expected beside -1,50.
    ticket.items[7].promoMinor = 150;
    const PdfOnDisk pdf(ticket);
    EXPECT_TRUE(pdf.run(QStringLiteral("pdfinfo"), {pdf.path()}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Article 199")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Promotion\\s+-1,50"))));
    pdf.run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf.path()});
}

TEST(TicketPdf, writesWhatTheFontsLackAsQuestionMarks)
{
    EXPECT_EQ(winAnsiBytes(QStringLiteral("é€Œœ’•™…Ÿ")), QByteArray("\xe9\x80\x8c\x9c\x92\x95\x99\x85\x9f"));
    // The result counts UTF-16 units: ł gives one question mark, the emoji is a surrogate pair and
    // gives two, and the escape character becomes a space.
    EXPECT_EQ(winAnsiBytes(QStringLiteral("ł😀\x1b")), QByteArray("??? "));
    Ticket ticket = bareTicket();
    // An expiry that is not a date drops the "until" part, so the caption must end after "e-mail".
    ticket.invoiceQr = TicketPortalQr{.pngDataUri = qrDataUri(QStringLiteral("x")), .expiresOn = QStringLiteral("jamais")};
    const QString text = PdfOnDisk(ticket).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Scannez et recevez-la par e-mail\n")) || text.contains(QRegularExpression("e-mail\\s*$")));
    EXPECT_FALSE(text.contains(QStringLiteral("jusqu")));
    // A character the barcode cannot hold gives no modules at all, not a partial code.
    EXPECT_TRUE(code128Modules(QStringLiteral("é")).isEmpty());
}
