/*
 * Checks the byte streams sent to a receipt printer, from the mapping of a single character up to
 * whole receipts, order tickets, vouchers and reports. Tests fill a ticket or row list, pass it to
 * a builder with a column count, then compare raw bytes for the printer commands and parsed lines
 * for the text. Where a stream could agree with itself and still be wrong, an outside program
 * reads it back: iconv for the text, zbarimg for the QR code, a Node script for the barcode. Dates
 * depend on the process time zone and on a shared clock, so tests that print them pin these first.
 */
#include "caisse/services/printing/escpos.h"
#include "caisse/services/printing/image_data_uri.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "caisse_app_kit.h"
#include "escpos_kit.h"
#include "support/time_zone_scope.h"
#include "ticket_kit.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace escpos_kit;
using namespace ticket_kit;

namespace {

// Spaces in the text are skipped by fromHex, so expected bytes can be written in pairs.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Encoded as PNG because the raster code takes picture file bytes, not a QImage. The default fill
// is opaque black, so every dot would print.
QByteArray pictureBytes(int width, int height, QColor fill = Qt::black)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(fill);
    return pngOf(picture);
}

} // namespace

TEST(EscPosText, mapsEveryUnitOntoCodePage1252)
{
    // Pairs of one UTF-16 unit and the byte expected for it. Typographic quotes and dashes fall
    // back to their ASCII forms, no-break spaces to a plain space, and what the page cannot show
    // to '?' (0x3F).
    const QList<std::pair<char16_t, quint8>> table{
        {u'A', 0x41}, {u'~', 0x7E}, {u'é', 0xE9}, {u'ç', 0xE7}, {u'°', 0xB0}, {u'·', 0xB7}, {u'×', 0xD7}, {u'ÿ', 0xFF}, {u'¡', 0xA1},
        {u'€', 0x80}, {u'…', 0x85}, {u'Œ', 0x8C}, {u'œ', 0x9C}, {u'Ÿ', 0x9F}, {0x00A0, 0x20}, {0x202F, 0x20}, {u'\n', 0x20},
        {u'‘', 0x27}, {u'’', 0x27}, {u'“', 0x22}, {u'”', 0x22}, {u'–', 0x2D}, {u'—', 0x2D}, {0x2212, 0x2D},
        {u'•', 0x3F}, {u'™', 0x3F}, {0x007F, 0x3F}, {0x0081, 0x3F}, {0x009F, 0x3F}, {u'ł', 0x3F}, {0xD83D, 0x3F},
        // Control characters print as spaces, so that no text can drive the printer; CR stays.
        {0x001B, 0x20}, {0x001D, 0x20}, {0x0010, 0x20}, {0x0000, 0x20}, {u'\t', 0x20}, {u'\r', 0x0D},
    };
    for (const auto& [unit, byte] : table)
        EXPECT_EQ(quint8(escpos::_toCp1252(unit)), byte) << std::hex << int(unit);

    escpos::Encoder out(32);
    out.write(QStringLiteral("’ “ – • ™ 😀"));
    // The emoji is two UTF-16 units and the mapping works on one unit at a time, so it yields two
    // '?' bytes (3F 3F). The final 0A is the line feed that write adds.
    EXPECT_EQ(out.bytes(), hex("27 20 22 20 2D 20 3F 20 3F 20 3F 3F 0A"));
    Ticket ticket = bareTicket();
    // The label carries ESC, 'p' and NUL, the start of a cash drawer command. QStringLiteral keeps
    // the embedded NUL because its length comes from the literal, so the whole sequence reaches
    // the encoder. ESC and NUL each become a space, leaving the 'p' as plain text: "Pain p", two
    // spaces, "cuit".
    ticket.items[0].label = QStringLiteral("Pain\x1b\x70\x00 cuit");
    EXPECT_TRUE(printedLines(buildEscPos(ticket, 32)).contains("Pain p  cuit"));
    EXPECT_FALSE(buildEscPos(ticket, 32).contains(hex("1b 70")));
}

TEST(EscPosText, theFrenchTextsReadBackThroughIconv)
{
    Ticket ticket = fullTicket();
    QString everyLetter;
    // Starts at 0xA1 because the no-break space 0xA0 is turned into an ordinary space and could
    // not read back as itself.
    for (char16_t unit = 0xA1; unit <= 0xFF; ++unit)
        everyLetter += QChar(unit);
    ticket.items.append(TicketItem{.label = everyLetter + QStringLiteral("€…Œœ Ÿ")});
    QByteArray runs;
    // Text runs alone go to iconv: command and picture bytes are not text and would garble the
    // reading or make the conversion fail. The added line feed keeps neighbouring runs apart.
    for (const Token& token : tokens(buildEscPos(ticket, 48))) {
        if (token.command == u"TEXT")
            runs += token.bytes + '\n';
    }
    const QString read = QString::fromUtf8(escpos_kit::toolOutput(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("CP1252"), QStringLiteral("-t"), QStringLiteral("UTF-8")}, runs));
    for (const QString& expected : {QStringLiteral("Épicerie Fine Lemaître"), QStringLiteral("Thé « Œillet » - l'été"),
                                    QStringLiteral("Tél. +32 2 123 45 67"), QStringLiteral("Carte à tampons : 3 / 10"),
                                    QStringLiteral("+10 points · solde 130 points"), QStringLiteral("Espèces"),
                                    QStringLiteral("Bon fidélité : 5,00")})
        EXPECT_TRUE(read.contains(expected)) << expected.toStdString();
    // The label is longer than the paper: 95 letters and 4 signs make a word of 99, cut at 48
    // columns into 48 + 48 + 3. Removing the line feeds joins the pieces again, and the last space
    // survives because " Ÿ" still fits on the third line.
    EXPECT_TRUE(QString(read).remove(u'\n').contains(everyLetter + QStringLiteral("€…Œœ Ÿ")));
}

TEST(EscPosText, wrapsWordsAndSetsTwoColumns)
{
    // Each entry is text, width and expected lines. Leading spaces go but inner double spaces
    // stay, and an empty text still gives one line. A line may fill the width exactly ("chat dort"
    // is 9), while a word longer than the width starts on its own line and is cut there: "ab",
    // then "abcde", "fghij", "kl".
    const QList<std::tuple<QString, int, QStringList>> wraps{
        {"", 32, {""}},
        {"  deux espaces", 32, {"deux espaces"}},
        {"un  deux", 32, {"un  deux"}},
        {QString(70, u'a'), 32, {QString(32, u'a'), QString(32, u'a'), QString(6, u'a')}},
        {"un\ndeux", 32, {"un", "deux"}},
        {"un\n\ndeux", 32, {"un", "", "deux"}},
        {"ligne\r\nsuite", 32, {"ligne\r", "suite"}},
        {"le petit chat dort", 9, {"le petit", "chat dort"}},
        {"ab abcdefghijkl", 5, {"ab", "abcde", "fghij", "kl"}},
    };
    for (const auto& [text, width, lines] : wraps)
        EXPECT_EQ(escpos::_wrap(text, width), lines) << text.toStdString();

    escpos::Encoder out(32);
    out.twoColumns(QStringLiteral("ARTICLES"), QStringLiteral("TTC (EUR)"));
    out.twoColumns(QStringLiteral("2 x 1,50"), QStringLiteral("3,00"), 2);
    // The left text gives way to the right: 2 for the indent, 5 for "12,50" and 1 for the space
    // between leave 24 of the 40 letters on a 32-column line.
    out.twoColumns(QString(40, u'L'), QStringLiteral("12,50"), 2);
    out.twoColumns(QStringLiteral("x"), QString(40, u'R'));
    const QStringList lines = printedLines(out.bytes());
    EXPECT_EQ(lines[0], "ARTICLES" + QString(15, u' ') + "TTC (EUR)");
    EXPECT_EQ(lines[1], "  2 x 1,50" + QString(18, u' ') + "3,00");
    EXPECT_EQ(lines[2], "  " + QString(24, u'L') + " 12,50");
    EXPECT_EQ(lines[3], " " + QString(40, u'R'));
    // The fourth line is left out of the width check: its right text is 40 letters and is kept
    // whole, so the left text disappears and the line runs to 41 characters.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].size(), 32);
}

TEST(EscPosReceipt, framesTheStreamAndItsBlocks)
{
    Ticket ticket = fullTicket();
    ticket.documentNumber = QStringLiteral("T-00000042");
    // The third argument asks for the drawer pulse. It shows up as 1B 70 00 19 FA straight after
    // the reset and code page commands, before anything is printed.
    const QByteArray stream = buildEscPos(ticket, 32, true);
    EXPECT_TRUE(stream.startsWith(hex("1B 40 1B 74 10 1B 70 00 19 FA 1B 61 01 1D 76 30 00 30 00 A0 00")));
    EXPECT_TRUE(stream.endsWith(hex("0A 0A 1D 56 42 00")));
    // The length byte 0C counts the code set prefix too: 2 for "{B" plus 10 for the number makes
    // 12.
    EXPECT_TRUE(stream.contains(hex("1D 68 50 1D 77 02 1D 6B 49 0C") + "{BT-00000042\n"));
    EXPECT_FALSE(buildEscPos(ticket, 32).contains(hex("1B 70")));

    const QStringList lines = printedLines(stream);
    // Gives up to three lines after the first match. If the line is absent, indexOf returns -1 and
    // the slice starts at the top of the receipt, so the comparison fails instead of reading out
    // of range.
    const auto after = [&lines](const QString& line) { return lines.mid(lines.indexOf(line) + 1, 3); };
    EXPECT_EQ(after(QString(32, u'-')).first(), "T-00000042");
    EXPECT_EQ(after("Café grains 1 kg"), (QStringList{"  1,5 x 2,50" + QString(16, u' ') + "3,75",
                                                      "  Promo café" + QString(15, u' ') + "-0,50", QString(32, u'.')}));
    for (const QString& line : {"Servi par Zoé", "Facture F2026-0042", "Fidelite", "Valable jusqu'au 2026-06-30", "FID-7731",
                                "Besoin d'une facture ?", "jusqu'au 04/04/2026", "Portail client", "Merci de votre visite !"})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    EXPECT_EQ(lines.filter("Rendu monnaie").size(), 1);
    EXPECT_FALSE(lines.join('\n').contains(ticket.saleUuid));
    // Logo at 384 dots, three QR pictures at 240.
    EXPECT_EQ(commandsOf(stream).filter("RASTER"), (QStringList{"RASTER 48x160", "RASTER 30x240", "RASTER 30x240", "RASTER 30x240"}));
}

TEST(EscPosReceipt, leavesOutWhatTheTicketLacks)
{
    Ticket ticket = bareTicket();
    // A discount with no name of its own falls back to the word "Promotion", and 100 minor units
    // print as -1,00.
    ticket.items[0].promoMinor = 100;
    ticket.changeMinor = 0;
    // Valid base64 that decodes to three bytes, too few to be a picture, so the logo has to be
    // dropped without failing the receipt.
    ticket.receiptIdentity = TicketIdentity{.logoDataUri = QStringLiteral("data:image/png;base64,AAAA")};
    const QByteArray stream = buildEscPos(ticket, 32);
    // The undecodable logo leaves no alignment bytes: the store name's come right after the start.
    EXPECT_TRUE(stream.startsWith(hex("1B 40 1B 74 10 1B 61 01 1B 45 01 1D 21 01") + "Boulangerie du Parc\n"));
    const QStringList lines = printedLines(stream);
    EXPECT_TRUE(lines.contains("  Promotion" + QString(16, u' ') + "-1,00"));
    EXPECT_FALSE(lines.join('\n').contains("Rendu monnaie"));
    EXPECT_FALSE(stream.contains(hex("1D 6B")));
    EXPECT_FALSE(stream.contains(hex("1D 76")));
    EXPECT_FALSE(lines.contains("Fidelite"));

    // A number the printer cannot draw keeps its line, without barcode.
    for (const QString& number : {QStringLiteral("T{42"), QStringLiteral("Tické-1"), QString(254, u'7')}) {
        // Three reasons to refuse a barcode: '{' introduces a code set in the printer's Code 128
        // data, 'é' lies outside ASCII, and 254 digits plus the 2-byte prefix make 256, one more
        // than the length byte can hold.
        ticket.documentNumber = number;
        EXPECT_FALSE(buildEscPos(ticket, 48).contains(hex("1D 6B"))) << number.toStdString();
    }
    // The longest number that still fits: 253 + 2 = 255, the FF in the expected command.
    ticket.documentNumber = QString(253, u'7');
    EXPECT_TRUE(buildEscPos(ticket, 48).contains(hex("1D 6B 49 FF")));
    // Present but empty validity: the words alone.
    Ticket full = fullTicket();
    full.loyalty->rewards[0].validUntil = QString();
    EXPECT_TRUE(printedLines(buildEscPos(full, 48)).contains("Valable jusqu'au "));
}

TEST(EscPosReceipt, frameTheBarcodeAsAnotherEncoderDoes)
{
    const QString number = QStringLiteral("T-00000042");
    const QByteArray theirs = QByteArray::fromHex(caisse_kit::runCaisseNode("code128_encoder.mjs", {number}).trimmed());
    const QByteArray frame = hex("1D 6B 49");
    const qsizetype at = theirs.indexOf(frame);
    // Stops the test here if the frame is not found, since the next line would otherwise index
    // from -1.
    ASSERT_GE(at, 0);
    // A symbol is the three frame bytes, one length byte and then that many data bytes. The cast
    // keeps a length above 127 from turning negative.
    const QByteArray symbol = theirs.mid(at, 4 + quint8(theirs[at + 3]));
    Ticket ticket = bareTicket();
    ticket.documentNumber = number;
    EXPECT_TRUE(buildEscPos(ticket, 32).contains(symbol));
    // Pins the other encoder's bytes as well, so that a change in its output is noticed too.
    EXPECT_EQ(symbol, hex("1D 6B 49 0C") + "{B" + number.toLatin1());
}

TEST(EscPosRaster, convertsPicturesToDots)
{
    // The header holds the width in bytes and the height in dots, low byte first: 384 / 8 = 48
    // (0x30) and 100 (0x64).
    EXPECT_TRUE(rasterImageBytes(pictureBytes(384, 100), 384)->startsWith(hex("1D 76 30 00 30 00 64 00")));
    EXPECT_EQ(rasterImageBytes("pas une image", 384), std::nullopt);
    // Wide pictures shrink in proportion: 800 x 100 at most 576 wide becomes 576 x 72, that is
    // 0x48 bytes by 0x48 rows. Narrower ones keep their size, so 240 stays 30 bytes (0x1E) under
    // either limit.
    const QList<std::tuple<int, int, QByteArray>> sizes{{800, 576, hex("1D 76 30 00 48 00 48 00")},
                                                        {240, 384, hex("1D 76 30 00 1E 00 64 00")},
                                                        {240, 256, hex("1D 76 30 00 1E 00 64 00")}};
    for (const auto& [width, maxWidth, header] : sizes) {
        const int height = 100;
        EXPECT_TRUE(rasterImageBytes(pictureBytes(width, height), maxWidth)->startsWith(header)) << width << " " << maxWidth;
    }
    // Composited over white: alpha 128 prints black, 64 stays white; bit 7 is the leftmost dot.
    QImage picture(9, 2, QImage::Format_RGBA8888);
    picture.fill(QColor(255, 255, 255, 255));
    picture.setPixelColor(0, 0, QColor(0, 0, 0, 128));
    picture.setPixelColor(1, 0, QColor(0, 0, 0, 64));
    picture.setPixelColor(8, 0, QColor(0, 0, 0, 255));
    picture.setPixelColor(0, 1, QColor(0, 0, 0, 0));
    picture.setPixelColor(1, 1, QColor(160, 160, 160));
    picture.setPixelColor(2, 1, QColor(159, 159, 159));
    // Skips the 8 header bytes. Nine dots need two bytes a row: row 0 has dots 0 and 8 black,
    // giving 80 80. In row 1 the transparent dot and grey 160 stay white while grey 159 prints at
    // dot 2, giving 20 00.
    EXPECT_EQ(rasterImageBytes(pngOf(picture), 384)->mid(8), hex("80 80 20 00"));
}

TEST(EscPosRaster, aPrintedQrCodeReadsBack)
{
    const QString url = QStringLiteral("https://portail.example/c/42?t=abc");
    const std::optional<QByteArray> png = decodeImageDataUri(qrDataUri(url), 240, 240);
    ASSERT_TRUE(png);
    const QByteArray command = *rasterImageBytes(*png, 256);
    const int widthBytes = quint8(command[4]) + 256 * quint8(command[5]);
    const int height = quint8(command[6]) + 256 * quint8(command[7]);
    // Binary PBM packs its dots as the raster command does, 1 for black, leftmost dot in the high
    // bit, rows padded to whole bytes. The printer data can therefore follow a PBM header
    // unchanged.
    const QByteArray pbm = "P4\n" + QByteArray::number(widthBytes * 8) + ' ' + QByteArray::number(height) + '\n' + command.mid(8);
    QTemporaryDir folder;
    QFile file(folder.filePath("qr.pbm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pbm);
    // Closed before zbarimg starts, so that the buffered bytes are on disk when it reads the file.
    file.close();
    EXPECT_EQ(QString::fromUtf8(escpos_kit::toolOutput(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), file.fileName()})).trimmed(), url);
}

TEST(EscPosOrderTicket, printsTheOrderInLargeLetters)
{
    // Brussels is one hour ahead of UTC in early March, so the order taken at 13:07 UTC must print
    // as 14:07.
    const TimeZoneScope zone("Europe/Brussels");
    // Phone, note, seller and delivery label hold only spaces, which must count as absent. Line
    // options are keyed by the index of their line: 0 belongs to "Tarte", while 7 matches no line
    // and must not print.
    QuickOrderTicket order{.storeName = QStringLiteral("Le Parc"),
                           .orderNumber = QStringLiteral("C-12"),
                           .dateLabel = QStringLiteral("mardi 12 mars été"),
                           .customerName = QStringLiteral("Mme Dupont"),
                           .customerPhone = QStringLiteral("   "),
                           .note = QStringLiteral("  "),
                           .sellerName = QStringLiteral(" "),
                           .lines = {{QStringLiteral("2"), QStringLiteral("Tarte")}, {QStringLiteral("1,5"), QStringLiteral("Pain")}},
                           .lineOptions = {{0, {QStringLiteral("Sauce × 2")}}, {7, {QStringLiteral("jamais")}}},
                           .totalMinor = 123450,
                           .takenAt = QDateTime(QDate(2026, 3, 5), QTime(13, 7), QTimeZone::utc()),
                           .showPrices = true,
                           .deliveryLabel = QStringLiteral("  ")};
    const QByteArray stream = buildQuickOrderEscPos(order, 32);
    EXPECT_TRUE(stream.startsWith(hex("1B 40 1B 74 10 1B 61 01 1B 45 01") + "Le Parc\n" + hex("1B 45 00") + "COMMANDE\n"
                                  + hex("1B 45 01 1D 21 11") + "C-12\n" + hex("1D 21 00 1B 45 00") + "\n"));
    // Size 11 doubles the width, leaving 16 letters on 32 columns. "MARDI 12 MARS ÉTÉ" has 17, so
    // its last word moves to a second line. C9 is 'É', which shows that accented letters are
    // capitalised too.
    EXPECT_TRUE(stream.contains(hex("1B 45 01 1D 21 11") + "MARDI 12 MARS\n\xc9T\xc9\n" + hex("1D 21 00 1B 45 00")));
    EXPECT_TRUE(stream.endsWith(hex("0A 0A 1D 56 42 00")));
    const QStringList lines = printedLines(stream);
    EXPECT_FALSE(lines.contains("LIVRAISON"));
    EXPECT_EQ(lines.mid(lines.indexOf("Mme Dupont"), 2), (QStringList{"Mme Dupont", ""}));
    // The order ticket writes '×' as a plain 'x', although the encoder by itself can print the
    // sign as D7.
    EXPECT_TRUE(lines.contains("  - Sauce x 2"));
    EXPECT_FALSE(lines.join('\n').contains("jamais"));
    EXPECT_FALSE(lines.contains("Remarque :"));
    EXPECT_TRUE(lines.contains("Total indicatif : 1234,50 EUR"));
    EXPECT_TRUE(lines.contains("Prise le 05/03/2026 à 14:07"));

    // Second pass over the same order with the optional parts swapped: no number, a shop phone, a
    // delivery, a note and a seller. The padded values must come out trimmed.
    order.orderNumber.clear();
    order.receiptIdentity = TicketIdentity{.phone = QStringLiteral("02 123")};
    order.deliveryLabel = QStringLiteral(" Gare ");
    order.deliveryAddress = QStringLiteral(" Quai 1 ");
    order.note = QStringLiteral(" Sans sel ");
    order.sellerName = QStringLiteral(" Zoé ");
    order.showPrices = false;
    order.lineOptions = {{1, {QStringLiteral("Sans oignons ni cornichons, sauce à part")}}};
    const QStringList more = printedLines(buildQuickOrderEscPos(order, 32));
    EXPECT_EQ(more.mid(1, 4), (QStringList{"Tél. 02 123", "", "COMMANDE", ""}));
    EXPECT_EQ(more.mid(more.indexOf("LIVRAISON"), 4), (QStringList{"LIVRAISON", "Gare", "Quai 1", ""}));
    EXPECT_EQ(more.mid(more.indexOf("Remarque :"), 2), (QStringList{"Remarque :", "Sans sel"}));
    // The dash and the words up to the comma take 31 columns, so "sauce" no longer fits. The
    // continuation starts at the left edge, without the indent.
    EXPECT_EQ(more.mid(more.indexOf("  - Sans oignons ni cornichons,"), 2), (QStringList{"  - Sans oignons ni cornichons,", "sauce à part"}));
    EXPECT_EQ(more.mid(more.indexOf("Prise par Zoé le 05/03/2026 à"), 2), (QStringList{"Prise par Zoé le 05/03/2026 à", "14:07"}));
    EXPECT_FALSE(more.join('\n').contains("Total indicatif"));
    EXPECT_FALSE(QuickOrderTicket{}.isDelivery());
}

TEST(EscPosVouchers, printsTheVoucherSheets)
{
    // Fourteen hours ahead of UTC: 09:00 UTC prints as 23:00 on the same day.
    const TimeZoneScope zone("Pacific/Kiritimati");
    Clock::setForTesting(QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc()));
    // The amount arrives with a fraction, which is dropped rather than rounded: 2500.9 gives 2500.
    const GiftCardPrint card = GiftCardPrint::fromJson(Json{{"code", "GC-1234"}, {"shop_name", "Le Parc"}, {"amount_minor", 2500.9},
                                                            {"valid_until", "2026-12-31T23:45:00Z"},
                                                            {"qr", {{"png_data_uri", json::str(qrDataUri("GC-1234"))}}}});
    EXPECT_EQ(card.amountMinor, 2500);
    // The validity date is taken as written. Converted to the local zone, 23:45 UTC on 31 December
    // would fall on 1 January 2027.
    EXPECT_EQ(card.validLabel(), QStringLiteral("31/12/2026"));
    EXPECT_EQ(GiftCardPrint{.validUntil = QStringLiteral("plus tard")}.validLabel(), std::nullopt);
    // A code of the wrong type is refused with an exception, whereas a malformed "qr" value just
    // leaves the card without a picture.
    EXPECT_THROW(GiftCardPrint::fromJson(Json{{"code", 12}}), FormatException);
    EXPECT_FALSE(GiftCardPrint::fromJson(Json{{"qr", "x"}}).pngBytes);

    const QByteArray sale = buildGiftCardSaleEscPos(QStringLiteral("Le Parc"), QStringLiteral("GC-9"), 2500, {card}, 48);
    const QStringList lines = printedLines(sale);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"Le Parc", "", "CARTE CADEAU", "GC-9", "05/03/2026 à 23:00"}));
    for (const QString& line : {"CARTE CADEAU 25,00 EUR", "GC-1234", "Valable jusqu'au 31/12/2026", "Total regle 25,00 EUR",
                                "Carte utilisable en magasin et sur le site"})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    EXPECT_EQ(commandsOf(sale).filter("RASTER").size(), 1);
    EXPECT_TRUE(sale.endsWith(hex("0A 0A 1D 56 42 00")));

    // Without a number, the date follows the heading directly, with no gap. The two empty lines at
    // the end are the paper feed before the cut.
    const QStringList empty = printedLines(buildAvoirEscPos(QStringLiteral("Le Parc"), QString(), 1000, {}, 48));
    EXPECT_EQ(empty, (QStringList{"Le Parc", "", "AVOIR", "05/03/2026 à 23:00", QString(48, u'-'), "Total rembourse (avoir) 10,00 EUR",
                                  "Carte utilisable en magasin et sur le site", "", ""}));
    EXPECT_TRUE(printedLines(buildAvoirEscPos("X", "A-1", 100, {card}, 32)).contains("CARTE CADEAU 25,00 EUR"));
    // The set time is shared by the whole process, so it is released here for the tests that run
    // afterwards.
    Clock::setForTesting(std::nullopt);
}

TEST(EscPosReport, printsTitledRows)
{
    // The last row has its first flag set and is expected whole, 40 letters on 32 columns, while
    // the unflagged note wraps after 28 characters. The second flag on "Total" goes with the bold
    // command expected before it.
    const QList<ReportLine> rows{{QStringLiteral("Moyens de paiement"), QString(), true, true},
                                 {QString(40, u'L'), QStringLiteral("12,50")},
                                 {QStringLiteral("Total"), QStringLiteral("99,00"), false, true},
                                 {QStringLiteral("Une note sans valeur qui est assez longue pour aller a la ligne")},
                                 {QString(40, u'H'), QString(), true, false}};
    const QByteArray narrow = buildReportEscPos(QStringLiteral("RESUME DES VENTES"), rows, 32);
    const QStringList lines = printedLines(narrow);
    // The title has 17 characters and breaks on the 32-column paper, yet stays on one line at 48.
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"RESUME DES", "VENTES", QString(32, u'-')}));
    EXPECT_EQ(printedLines(buildReportEscPos(QStringLiteral("RESUME DES VENTES"), {}, 48)).first(), "RESUME DES VENTES");
    EXPECT_TRUE(lines.contains(QString(26, u'L') + " 12,50"));
    EXPECT_TRUE(lines.contains("Total" + QString(22, u' ') + "99,00"));
    EXPECT_TRUE(lines.contains(QString(40, u'H')));
    EXPECT_TRUE(narrow.contains(hex("1B 45 01") + "Total"));
    EXPECT_TRUE(narrow.contains("\n" + hex("1B 45 01") + "Moyens de paiement\n" + hex("1B 45 00")));
    EXPECT_EQ(lines.filter("Une note").first(), "Une note sans valeur qui est");
    EXPECT_TRUE(narrow.startsWith(hex("1B 40 1B 74 10 1B 61 01 1B 45 01 1D 21 01")));
    // The first 0A ends the closing rule; the other two feed the paper before the cut.
    EXPECT_TRUE(narrow.endsWith(QString(32, u'-').toLatin1() + hex("0A 0A 0A 1D 56 42 00")));
}
