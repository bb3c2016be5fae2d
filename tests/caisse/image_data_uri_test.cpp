/*
 * Checks how a picture given as a data URI becomes the PNG bytes of a fixed box, and how a ticket
 * record keeps those bytes. decodeImageDataUri takes the text, then the box's height and its
 * width, and gives no value for what it refuses. Results are read back through Qt for their pixels
 * and once through an outside tool for format and size. The last test turns to TicketIdentity,
 * whose copies share one decoding.
 */
#include "caisse/services/printing/image_data_uri.h"
#include "caisse/services/printing/ticket_identity.h"
#include "ticket_kit.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ticket_kit;

namespace {

// What ImageMagick's identify reads off the bytes: "PNG 384x160".
QString identified(const QByteArray& png)
{
    // The tool reads a file, so the bytes are written and closed before it starts; the folder goes
    // when the function returns. A missing tool gives an empty text, so the comparison fails
    // rather than this call.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.png"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(png);
    file.close();
    QProcess tool;
    tool.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), path});
    tool.waitForFinished(30'000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(ImageDataUri, fitsALogoOntoItsWhiteBox)
{
    // The scale is the smaller of 384 / 200 = 1.92 and 160 / 100 = 1.6: the picture becomes 320 x
    // 160 and (384 - 320) / 2 = 32 pixels remain on each side.
    const std::optional<QByteArray> png = decodeImageDataUri(pictureDataUri(200, 100, QColor(200, 0, 0)), 160, 384);
    ASSERT_TRUE(png);
    EXPECT_EQ(identified(*png), "PNG 384x160");
    const QImage canvas = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGBA8888);
    // 320 x 160 in the middle, white bands of 32 pixels on each side.
    EXPECT_EQ(canvas.pixelColor(31, 80), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(352, 80), QColor(Qt::white));
    EXPECT_NE(canvas.pixelColor(32, 80), QColor(Qt::white));
    EXPECT_NE(canvas.pixelColor(351, 80), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(192, 80), QColor(200, 0, 0));
}

TEST(ImageDataUri, copiesTransparentPixelsWithoutBlending)
{
    QImage picture(10, 10, QImage::Format_RGBA8888);
    picture.fill(QColor(0, 0, 0, 64));
    const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(picture).toBase64());
    // The box is 10 high and 20 wide, so the picture covers x from 5 to 14: x = 10 keeps its alpha
    // of 64, while x = 2 lies in the opaque white margin.
    const QImage canvas = QImage::fromData(*decodeImageDataUri(uri, 10, 20), "PNG").convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(canvas.pixelColor(10, 5), QColor(0, 0, 0, 64));
    EXPECT_EQ(canvas.pixelColor(2, 5), QColor(255, 255, 255, 255));
    // A picture of the box's size is taken as it is.
    EXPECT_EQ(QImage::fromData(*decodeImageDataUri(uri, 10, 10), "PNG").convertToFormat(QImage::Format_RGBA8888), picture);
}

TEST(ImageDataUri, refusesWhatIsNoPictureOfTheAdmittedKinds)
{
    const QString png = pictureDataUri(8, 8);
    // The payload is a good PNG, so the rows that put it behind another prefix are refused for the
    // prefix alone.
    const QString payload = png.mid(png.indexOf(u',') + 1);
    QImage gif(8, 8, QImage::Format_RGB32);
    gif.fill(Qt::red);
    const QList<std::pair<const char*, std::optional<QString>>> refused{
        {"none", std::nullopt},
        {"gif prefix", QStringLiteral("data:image/gif;base64,") + payload},
        {"upper-case prefix", QStringLiteral("data:image/PNG;base64,") + payload},
        {"no base64", QStringLiteral("data:image/png;base64,*** pas du base64 ***")},
        {"bytes of no picture", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("bonjour").toBase64())},
        {"2,800,001 characters", png + QString(2'800'001 - png.size(), u'=')},
        {"4097 pixels wide", pictureDataUri(4097, 2)},
        {"4097 pixels high", pictureDataUri(2, 4097)},
    };
    for (const auto& [name, text] : refused)
        EXPECT_EQ(decodeImageDataUri(text, 160, 384), std::nullopt) << name;
    // The format comes from the bytes: a JPEG behind a PNG prefix is a picture.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    gif.save(&buffer, "JPEG");
    EXPECT_TRUE(decodeImageDataUri(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(jpeg.toBase64()), 240, 240));
}

TEST(ImageDataUri, decodesTheLargestPictureAdmitted)
{
    // 4096 pixels a side pass where 4097 are refused, so the limit is inclusive.
    const std::optional<QByteArray> png = decodeImageDataUri(pictureDataUri(4096, 4096), 240, 240);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(240, 240));
}

TEST(ImageDataUri, aRecordDecodesOnceForAllItsCopies)
{
    TicketIdentity identity{.logoDataUri = pictureDataUri(200, 100)};
    // Copied before the first decoding: the copy can only give the same bytes if both records
    // share the place where they are kept.
    const TicketIdentity copy = identity;
    const std::optional<QByteArray> first = identity.logoBytes();
    ASSERT_TRUE(first);
    // The same bytes object: shared, not decoded again.
    EXPECT_EQ(copy.logoBytes()->constData(), first->constData());
    TicketIdentity other = copy;
    // A new text on a copy must not be answered with the bytes decoded for the old one.
    other.logoDataUri = pictureDataUri(100, 100);
    EXPECT_NE(*other.logoBytes(), *first);
    EXPECT_FALSE(TicketIdentity{}.logoBytes());
}
