/*
 * Checks the ZPL label programs at three depths: one whole program byte for byte, then chosen
 * lines for sizes, barcodes and texts, and last the picture itself. For the picture, renderedCode
 * passes the program to a Node renderer and has zbarimg read the result, so both tools must be
 * installed. The other tests run without them.
 */
#include "caisse/services/printing/zpl.h"
#include "caisse_app_kit.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The price with VAT comes before the one without: 1250 prints as 12,50 and 1033 as the HTVA
// amount 10,33. The barcode's last digit, 8, is the correct EAN-13 check digit for the twelve
// before it.
const PriceLabel kTestLabel{QStringLiteral("Étiquette de test"), QStringLiteral("1234567890128"), QStringLiteral("EUR"), 1250, 1033};

// The value after prefix on the first line that starts with it.
QString lineAfter(const QString& program, const QString& prefix)
{
    for (const QString& line : program.split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // A missing line gets a text of its own, so it cannot be taken for a line with nothing after
    // the prefix.
    return QStringLiteral("(none)");
}

// Gives the fields' positions in program order, "^FO16,112" becoming "16,112". Their number also
// tells how many fields were placed.
QStringList originsOf(const QString& program)
{
    QStringList origins;
    for (const QString& line : program.split(u'\n')) {
        if (line.startsWith(u"^FO"))
            origins.append(line.mid(3));
    }
    return origins;
}

// The label rendered by an outside ZPL renderer, then read by zbarimg:
// "EAN-13:1234567890128", or empty when it finds no code.
QString renderedCode(const QString& program, int widthMm, int heightMm, const QString& keepAs = {})
{
    // The folder and the picture in it vanish when the function returns, so a picture lasts only
    // when keepAs names a path outside it.
    QTemporaryDir folder;
    const QString png = keepAs.isEmpty() ? folder.filePath(QStringLiteral("label.png")) : keepAs;
    QProcess node;
    node.start(QStringLiteral("node"), {caisse_kit::caisseSourceDir() + QStringLiteral("/tests/caisse/zpl_render.mjs"),
                                        QString::number(widthMm), QString::number(heightMm), png});
    node.write(program.toUtf8());
    // Closing the channel marks the end of the program for a script that reads its whole input.
    node.closeWriteChannel();
    node.waitForFinished(60'000);
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png});
    reader.waitForFinished(60'000);
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(Zpl, writesTheTestLabelByteForByte)
{
    // Each origin follows from the font above it: 16 + 3 * 32 = 112, 112 + 2 * 60 = 232 and 232 +
    // 2 * 26 = 284. The text block is 368 wide, which is 400 less a margin of 16 on both sides.
    const QByteArray expected = "^XA\n^CI28\n^PW400\n^LL200\n"
                                "^FO16,16\n^A0N,32,32\n^FB368,2,16,L\n^FD\xc3\x89tiquette de test^FS\n"
                                "^FO16,112\n^A0N,60,60\n^FD12,50 \xe2\x82\xac^FS\n"
                                "^FO16,232\n^A0N,26,26\n^FDHTVA 10,33 \xe2\x82\xac^FS\n"
                                "^FO16,284\n^BY2\n^BEN,44,Y,N\n^FD123456789012^FS\n"
                                "^PQ1\n^XZ\n";
    EXPECT_EQ(buildPriceLabelZpl(kTestLabel, 1, 50, 25).toUtf8(), expected);
}

TEST(Zpl, sizesFollowTheLabel)
{
    struct Case {
        int width, height;
        QString pw, ll, name, price, excluded, bars;
        QStringList origins;
    };
    // A width of 100 mm gives 799 dots, not 800, as 203 dots per inch would: 100 / 25.4 * 203 =
    // 799.2. Fonts have limits: from 20 to 10 mm high the price halves from 48 to 24, but the name
    // stops at 16. At 50 mm the name stops at 60, short of twice its 32 at 25 mm.
    const QList<Case> cases{
        {30, 20, "240", "160", "26,26", "48,48", "21,21", "^BEN,35,Y,N", {"16,16", "16,94", "16,190", "16,232"}},
        {50, 10, "400", "80", "16,16", "24,24", "12,12", "^BEN,20,Y,N", {"16,16", "16,64", "16,112", "16,136"}},
        {100, 50, "799", "400", "60,60", "120,120", "40,40", "^BEN,88,Y,N", {"16,16", "16,196", "16,436", "16,516"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const QString program = buildPriceLabelZpl(kTestLabel, 1, c.width, c.height);
        EXPECT_EQ(lineAfter(program, "^PW"), c.pw);
        EXPECT_EQ(lineAfter(program, "^LL"), c.ll);
        const QStringList fonts = program.split(u'\n').filter(QRegularExpression("^\\^A0N,"));
        EXPECT_EQ(fonts, (QStringList{"^A0N," + c.name, "^A0N," + c.price, "^A0N," + c.excluded}));
        // lineAfter has already cut "^BEN", so the same four characters are dropped here:
        // "^BEN,35,Y,N" is compared as ",35,Y,N".
        EXPECT_EQ(lineAfter(program, "^BEN"), c.bars.mid(4));
        EXPECT_EQ(originsOf(program), c.origins);
    }
    EXPECT_EQ(zpl::_dots(50), 400);
    EXPECT_EQ(zpl::_dots(25), 200);
    EXPECT_EQ(zpl::_dots(2), 16);
    EXPECT_EQ(zpl::_dots(4), 32);
}

TEST(Zpl, choosesTheBarcode)
{
    // The trimmed code's length decides when it is made of ASCII digits: 8 gives EAN-8, 12 or 13
    // gives EAN-13, and other lengths fall to Code 128, as do letters and Arabic digits. Check
    // digits are left out of the EAN data, so 12345670 is sent as 1234567. A caret or tilde would
    // start a ZPL command and becomes a space.
    const QList<std::pair<QString, QStringList>> cases{
        {"1234567", {"^BY2", "^BCN,44,Y,N,N", "^FD1234567^FS"}},
        {"12345670", {"^BY2", "^B8N,44,Y,N", "^FD1234567^FS"}},
        {"12345678901", {"^BY2", "^BCN,44,Y,N,N", "^FD12345678901^FS"}},
        {"123456789012", {"^BY2", "^BEN,44,Y,N", "^FD123456789012^FS"}},
        {"1234567890128", {"^BY2", "^BEN,44,Y,N", "^FD123456789012^FS"}},
        {"12345678901284", {"^BY2", "^BCN,44,Y,N,N", "^FD12345678901284^FS"}},
        {"  1234567890128 ", {"^BY2", "^BEN,44,Y,N", "^FD123456789012^FS"}},
        {"AB^12~3", {"^BY2", "^BCN,44,Y,N,N", "^FDAB 12 3^FS"}},
        {"١٢٣٤٥٦٧٨", {"^BY2", "^BCN,44,Y,N,N", "^FD١٢٣٤٥٦٧٨^FS"}},
    };
    for (const auto& [barcode, lines] : cases)
        EXPECT_EQ(zpl::_barcodeLines(barcode, 44), lines) << barcode.toStdString();
    // A code of nothing but spaces gives no lines at all, which differs from an empty list.
    EXPECT_EQ(zpl::_barcodeLines("   ", 44), std::nullopt);
}

TEST(Zpl, cleansTextsAndClampsCopies)
{
    EXPECT_EQ(zpl::_escape(QString(70, u'a')), QString(60, u'a'));
    // Line breaks, tabs, carets and tildes count as spaces, and a run of them shrinks to one, with
    // none left at the ends.
    EXPECT_EQ(zpl::_escape(" Pain\r\n\tcomplet ^ ~ "), "Pain complet");
    EXPECT_EQ(zpl::_money(1250, "EUR"), "12,50 €");
    // Cents are padded to two digits, and a missing currency is shown as the euro.
    EXPECT_EQ(zpl::_money(5, ""), "0,05 €");
    EXPECT_EQ(zpl::_money(1250, "CHF"), "12,50 CHF");
    EXPECT_EQ(zpl::_money(123456789, "EUR"), "1234567,89 €");

    PriceLabel plain = kTestLabel;
    plain.barcode.clear();
    // With both prices equal the line without VAT would say nothing new, so it is dropped.
    plain.priceHtMinor = plain.priceTtcMinor;
    const QString program = buildPriceLabelZpl(plain, 0, 50, 25);
    EXPECT_FALSE(program.contains("HTVA"));
    EXPECT_FALSE(program.contains("^BY2"));
    // Copies are held between 1 and 50: 0 becomes 1 here, and 80 becomes 50 below.
    EXPECT_EQ(lineAfter(program, "^PQ"), "1");
    EXPECT_EQ(lineAfter(buildPriceLabelZpl(kTestLabel, 80, 50, 25), "^PQ"), "50");
    PriceLabel noExcluded = kTestLabel;
    noExcluded.priceHtMinor = 0;
    // A zero price without VAT also drops its line, and the barcode moves up into its place at
    // 232.
    EXPECT_EQ(originsOf(buildPriceLabelZpl(noExcluded, 1, 50, 25)), (QStringList{"16,16", "16,112", "16,232"}));
    PriceLabel longName = kTestLabel;
    longName.name = QString(70, u'x');
    // The name is cut to 60 letters, and the prefix takes the first x, which leaves 59.
    EXPECT_EQ(lineAfter(buildPriceLabelZpl(longName, 1, 50, 25), "^FDx"), QString(59, u'x') + "^FS");
}

TEST(Zpl, anOutsideRendererDrawsReadableBarcodes)
{
    // The reader reports 13 digits although the program carries 12, so the check digit was added
    // in drawing. The label is 120 mm high to leave room for the bars.
    const QList<std::pair<QString, QString>> codes{
        {"1234567890128", "EAN-13:1234567890128"}, {"ABC-123", "CODE-128:ABC-123"}};
    for (const auto& [barcode, read] : codes) {
        PriceLabel label = kTestLabel;
        label.barcode = barcode;
        EXPECT_EQ(renderedCode(buildPriceLabelZpl(label, 1, 50, 120), 50, 120), read);
    }
    // This renderer draws no EAN-8 bars (only their text): the EAN-8 lines are checked above.
    // On the default label the excluded-VAT line and the barcode lie outside it.
    const QString keep = qEnvironmentVariable("TISKREL_KEEP_LABEL");
    // With the variable unset, keep is empty and the picture goes to the temporary folder.
    EXPECT_EQ(renderedCode(buildPriceLabelZpl(kTestLabel, 1, 50, 25), 50, 25, keep), "");
}
