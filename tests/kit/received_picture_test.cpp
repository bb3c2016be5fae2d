#include "core/widgets/received_picture.h"

#include "kit/picture_files.h"
#include "support/widget_kit.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace picture_files;

QByteArray svgPicture()
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="20" height="20" fill="red"/></svg>)";
}

// Left half red, right half blue.
QImage halves(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QPainter(&picture).fillRect(0, 0, width / 2, height, Qt::red);
    return picture;
}

bool reddish(const QColor& colour) { return colour.red() > 200 && colour.blue() < 60; }

} // namespace

// Every received picture comes upright and bounded, or not at all: the caps
// are read before any pixel, the orientation applied, the side bounded as
// the picture is decoded.
TEST(ReceivedPictureTest, EachPictureComesUprightAndBoundedOrNotAtAll)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        ReceivedPictureCaps caps;
        QSize size; // invalid: refused
        std::function<void(const QImage&)> more = {};
    };
    const QList<Case> cases{
        {"a portrait photo, turned by its EXIF orientation", withExif(jpegOf(halves(400, 200)), exifSegment(6, false)), {},
         QSize(200, 400),
         [](const QImage& image) {
             // Turned a quarter clockwise: the left half (red) is now on top.
             EXPECT_TRUE(reddish(image.pixelColor(100, 50)));
             EXPECT_FALSE(reddish(image.pixelColor(100, 350)));
         }},
        {"a turned photo bounded on its longer side", withExif(jpegOf(halves(800, 400)), exifSegment(6, false)),
         {.longestSide = 100}, QSize(50, 100)},
        {"a wide picture decoded down to the side asked", pngOf(halves(4000, 1000)), {.longestSide = 500}, QSize(500, 125)},
        {"a picture within every cap keeps its size", pngOf(halves(64, 40)), {}, QSize(64, 40)},
        {"a PNG header that claims 30 000 × 30 000", hugePngHeader(), {}, QSize()},
        {"more pixels than the caller's cap", pngOf(halves(300, 300)), {.maxPixels = 300 * 299}, QSize()},
        {"one byte past the byte cap", paddedPng(5001), {.maxBytes = 5000}, QSize()},
        {"at the byte cap", paddedPng(5000), {.maxBytes = 5000}, QSize(64, 40)},
        {"an SVG, which the decoder does not take", svgPicture(), {}, QSize()},
        {"text", QByteArray("pas une image"), {}, QSize()},
        {"nothing", QByteArray(), {}, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage direct = decodeReceivedPicture(c.bytes, c.caps);
        EXPECT_EQ(direct.isNull() ? QSize() : direct.size(), c.size);
        if (c.more && !direct.isNull())
            c.more(direct);
        // The same through the workers, awaited from this thread.
        try {
            const QImage awaited = kit::await(receivedPicture(c.bytes, c.caps));
            EXPECT_EQ(awaited.size(), c.size);
        } catch (const UnreadablePicture& refused) {
            EXPECT_FALSE(c.size.isValid());
            EXPECT_EQ(refused.message(), QStringLiteral("Image illisible."));
        }
    }
}

// A pictogram held as a data address is decoded, base64 and all, away from
// this thread and within its own cap.
TEST(ReceivedPictureTest, ADataAddressIsDecodedWithinItsCap)
{
    const QByteArray png = pngOf(halves(64, 40));
    const QString address = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QImage image = kit::await(awaitReceivedPicture(startDataAddressPicture(address, {.maxBytes = png.size()})));
    EXPECT_EQ(image.size(), QSize(64, 40));
    for (const QString& refused : {address, QStringLiteral("data:image/png;base64,@@@"), QStringLiteral("https://a.be/x.png")}) {
        QFuture<QImage> decoding = startDataAddressPicture(refused, {.maxBytes = png.size() - 1});
        decoding.waitForFinished();
        EXPECT_TRUE(decoding.result().isNull()) << refused.left(40).toStdString();
    }
}
