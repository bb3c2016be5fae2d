/*
 * Turns a base64 PNG or JPEG data URI into PNG bytes of an exact size, and remembers the result
 * for a record. decodeImageDataUri runs its cheap checks first: text length, prefix, base64, then
 * the size the picture declares. Pixels are decoded after those pass, then fitted on a canvas and
 * encoded again. DecodedPictureCache::get calls it when the URI differs from the one its shared
 * state holds.
 */
#include "caisse/services/printing/image_data_uri.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace {

// Counted in characters, prefix included: base64 packs 3 bytes in 4 characters, so this allows
// about 2.1 MB of picture data.
constexpr qsizetype kMaxDataUriLength = 2'800'000;
constexpr int kMaxPictureSide = 4096;
// Megabytes QImageReader may allocate: a 4096 x 4096 picture in 32 bits, and some room.
constexpr int kPictureAllocationLimitMb = 80;

bool hasPictureDataPrefix(const QString& text)
{
    for (const auto format : {QLatin1String("data:image/png;base64,"), QLatin1String("data:image/jpeg;base64,")}) {
        if (text.startsWith(format, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace

std::optional<QByteArray> decodeImageDataUri(const std::optional<QString>& text, int height, int width)
{
    if (!text || text->size() > kMaxDataUriLength || width <= 0 || height <= 0)
        return std::nullopt;
    if (!hasPictureDataPrefix(*text))
        return std::nullopt;
    const qsizetype comma = text->indexOf(u',');
    // An illegal character fails the whole decode instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(text->mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray bytes = *decoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the bytes, never from the prefix.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kPictureAllocationLimitMb);
    if (reader.format().isEmpty())
        return std::nullopt;
    // Asked before read(), so an oversized picture is refused without decoding its pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return std::nullopt;
    QImage picture;
    if (!reader.read(&picture) || picture.isNull())
        return std::nullopt;
    // Four bytes a pixel from here on, which the row copy below relies on.
    picture = picture.convertToFormat(QImage::Format_RGBA8888);

    QImage canvas;
    if (picture.width() == width && picture.height() == height) {
        canvas = picture;
    } else {
        canvas = QImage(width, height, QImage::Format_RGBA8888);
        canvas.fill(QColor(255, 255, 255, 255));
        int fittedWidth = width;
        // Full width is tried first: a 200 x 100 picture for 100 x 100 becomes 100 x 50. If that
        // is too tall, height decides: 100 x 200 for 100 x 50 becomes 25 x 50. The qint64 keeps
        // the product from overflowing int.
        int fittedHeight = int(qint64(picture.height()) * width / picture.width());
        if (fittedHeight > height) {
            fittedHeight = height;
            fittedWidth = int(qint64(picture.width()) * height / picture.height());
        }
        // Integer division can give 0 for a very thin picture: 4096 x 1 at width 100 gives height
        // 0, raised to 1.
        fittedWidth = qMax(1, fittedWidth);
        fittedHeight = qMax(1, fittedHeight);
        const QImage scaled = picture.scaled(fittedWidth, fittedHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGBA8888);
        // Copied, alpha included: the canvas's white shows only around the picture.
        const int left = (width - scaled.width()) / 2;
        const int top = (height - scaled.height()) / 2;
        for (int y = 0; y < scaled.height(); ++y)
            std::memcpy(canvas.scanLine(top + y) + left * 4, scaled.constScanLine(y), size_t(scaled.width()) * 4);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!canvas.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

std::optional<QByteArray> DecodedPictureCache::get(const std::optional<QString>& dataUri, int height, int width) const
{
    // done tells "not decoded yet" from "decoded with no URI", as source starts out empty too. A
    // failed decode is kept like a good one and is not repeated for the same URI.
    if (!_state->done || _state->source != dataUri) {
        _state->bytes = decodeImageDataUri(dataUri, height, width);
        _state->source = dataUri;
        _state->done = true;
    }
    return _state->bytes;
}
