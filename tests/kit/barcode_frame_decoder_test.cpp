/*
 * Checks a barcode decoder against two separate tools: zint draws a barcode, zbarimg confirms what
 * it says, and the decoder then has to read the same text. zintPicture() does the first two steps,
 * and frameOf() repacks the picture into the pixel layouts of camera frames. Other tests cover the
 * choice of formats, input without a barcode, and the camera view when there is no camera. The
 * tests that draw barcodes need both programs installed.
 */
#include "core/widgets/barcode_frame_decoder.h"
#include "support/widget_kit.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Runs a tool; its standard output, trimmed.
QString toolAnswer(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // Also false when the tool could not start, for instance because it is not installed.
    EXPECT_TRUE(tool.waitForFinished(60'000)) << program.toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// A barcode picture drawn by zint, checked by reading it back with zbarimg.
struct Fixture {
    QString symbology; // zint's number
    QString data;      // what zint is given
    QString code;      // what a reader must read
    BarcodeFormat format;
};

// The file is named after the symbology, so two fixtures of one test need different numbers or the
// later picture overwrites the earlier.
QImage zintPicture(const QTemporaryDir& folder, const Fixture& fixture)
{
    const QString file = folder.filePath(fixture.symbology + QStringLiteral(".png"));
    toolAnswer(QStringLiteral("zint"), {QStringLiteral("-b"), fixture.symbology, QStringLiteral("-d"), fixture.data,
                                        QStringLiteral("--scale=2"), QStringLiteral("-o"), file});
    // Reports a wrong fixture or drawing here, before the decoder is blamed for it.
    EXPECT_EQ(toolAnswer(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), file}), fixture.code);
    QImage picture(file);
    EXPECT_FALSE(picture.isNull());
    return picture;
}

// The picture as a camera frame of a pixel format; the luminance planes are
// filled from the grey picture, the chroma left neutral.
QVideoFrame frameOf(const QImage& picture, QVideoFrameFormat::PixelFormat pixelFormat)
{
    QVideoFrame frame(QVideoFrameFormat(picture.size(), pixelFormat));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // ARGB32 is stored as a native 32-bit number, so on a little-endian machine its bytes lie as
    // B, G, R, A, ready for the plain copy below.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // 128 is the neutral chroma value. Every plane is filled first and the luminance written over
    // it, so packed layouts keep 128 in the bytes between.
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), 128, size_t(frame.mappedBytes(plane)));
    for (int y = 0; y < picture.height(); ++y) {
        // Steps by the frame's own line length, which can be longer than the pixels need.
        uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
        const uchar* luminance = grey.constScanLine(y);
        switch (pixelFormat) {
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_YUV420P:
            std::memcpy(row, luminance, size_t(picture.width()));
            break;
        case QVideoFrameFormat::Format_YUYV:
        case QVideoFrameFormat::Format_UYVY: {
            // Luminance sits in every second byte: for x = 3 that is byte 6 in YUYV and byte 7 in
            // UYVY.
            const int first = pixelFormat == QVideoFrameFormat::Format_YUYV ? 0 : 1;
            for (int x = 0; x < picture.width(); ++x)
                row[2 * x + first] = luminance[x];
            break;
        }
        default: // one 32-bit pixel a point, in memory order B G R A
            std::memcpy(row, argb.constScanLine(y), size_t(picture.width()) * 4);
            break;
        }
    }
    // Ends the write access, so that the decoder can map the frame for reading.
    frame.unmap();
    return frame;
}

const QList<BarcodeFormat> kShopFormats{BarcodeFormat::ean13, BarcodeFormat::ean8, BarcodeFormat::upcA,
                                        BarcodeFormat::upcE, BarcodeFormat::code128, BarcodeFormat::code39};

class BarcodeFrameDecoderTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // zint adds the EAN-13 check digit itself, so 12 digits go in and 13 are read. For
    // 590123412345 the weighted sum is 17 + 3 * 22 = 83, and 7 more reach 90.
    const QList<Fixture> fixtures{
        {QStringLiteral("13"), QStringLiteral("590123412345"), QStringLiteral("5901234123457"), BarcodeFormat::ean13},
        {QStringLiteral("20"), QStringLiteral("TK-2026/0042"), QStringLiteral("TK-2026/0042"), BarcodeFormat::code128},
    };
};

} // namespace

TEST_F(BarcodeFrameDecoderTest, readsWhatZbarReadsFromPicturesAndEveryFrameLayout)
{
    const BarcodeFrameDecoder decoder(kShopFormats);
    const QList<QVideoFrameFormat::PixelFormat> layouts{QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_YUV420P,
                                                        QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_UYVY,
                                                        QVideoFrameFormat::Format_BGRA8888};
    for (const Fixture& fixture : fixtures) {
        const QImage picture = zintPicture(folder, fixture);
        EXPECT_EQ(decoder.read(picture), fixture.code) << fixture.data.toStdString();
        for (QVideoFrameFormat::PixelFormat layout : layouts)
            EXPECT_EQ(decoder.read(frameOf(picture, layout)), fixture.code)
                << fixture.data.toStdString() << " in " << QVideoFrameFormat::pixelFormatToString(layout).toStdString();
    }
}

TEST_F(BarcodeFrameDecoderTest, readsOnlyTheFormatsItsCallerAskedFor)
{
    for (const Fixture& fixture : fixtures) {
        const QImage picture = zintPicture(folder, fixture);
        EXPECT_EQ(BarcodeFrameDecoder({fixture.format}).read(picture), fixture.code);
        const BarcodeFormat other = fixture.format == BarcodeFormat::ean13 ? BarcodeFormat::code128 : BarcodeFormat::ean13;
        EXPECT_EQ(BarcodeFrameDecoder({other, BarcodeFormat::qrCode}).read(picture), QString()) << fixture.data.toStdString();
        // An empty list means no format at all, not every format.
        EXPECT_EQ(BarcodeFrameDecoder({}).read(frameOf(picture, QVideoFrameFormat::Format_NV12)), QString());
    }
}

TEST_F(BarcodeFrameDecoderTest, findsNothingInAPictureWithoutBarcode)
{
    QImage blank(320, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const BarcodeFrameDecoder decoder(kShopFormats);
    EXPECT_EQ(decoder.read(blank), QString());
    EXPECT_EQ(decoder.read(frameOf(blank, QVideoFrameFormat::Format_YUYV)), QString());
    // A null picture and an invalid frame must give an empty text too, as a blank picture does.
    EXPECT_EQ(decoder.read(QImage()), QString());
    EXPECT_EQ(decoder.read(QVideoFrame()), QString());
}

TEST(BarcodeCameraViewTest, withoutACameraTheViewSaysSoInFrench)
{
    BarcodeCameraView view({BarcodeFormat::ean13}, 220);
    EXPECT_EQ(view.scanner()->viewfinder(), nullptr);
    view.show();
    // The message may come some time after show(), hence the wait. The test relies on a machine
    // without a camera, since it expects noCamera.
    ASSERT_TRUE(kit::waitUntil([&] { return view.message() == BarcodeScanner::unavailableText(); }));
    EXPECT_EQ(view.scanner()->lastError(), BarcodeScanner::Error::noCamera);
    EXPECT_EQ(view.height(), 220);
}
