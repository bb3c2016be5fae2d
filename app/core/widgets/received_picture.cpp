/*
 * Decodes pictures that come from elsewhere, on a pool of two workers kept for them. Both start
 * functions lead to decodeReceivedPicture, which checks weight, format and declared size before
 * any pixel is decoded and answers a refusal with a null image. The awaiting functions turn that
 * null into UnreadablePicture.
 */
#include "core/widgets/received_picture.h"

#include "core/http/photo_fetch.h"
#include "core/utils/worker_pool.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

// Two at a time, apart from the import's: a page of received pictures never
// holds up a picture the user picked, and the reverse.
QThreadPool* receivedPicturePool()
{
    // Created at first use and shared by both start functions, so the limit of two covers them
    // together.
    static WorkerPool pool(2);
    return pool.get();
}

} // namespace

UnreadablePicture::UnreadablePicture() : MessageException(QStringLiteral("Image illisible.")) {}

QImage decodeReceivedPicture(const QByteArray& bytes, const ReceivedPictureCaps& caps)
{
    if (bytes.isEmpty() || bytes.size() > caps.maxBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!isAcceptedPictureFormat(format))
        return {};
    // The format was detected on this same buffer, so the reader is given it from the first byte.
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kPictureDecodeLimitMegabytes);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    // The product is taken in 64 bits, since 65536 × 65536 would overflow an int. A caller can
    // lower the shared pixel cap but not raise it: 10000 × 8000 is 80 million and is refused even
    // under a larger caps.maxPixels.
    if (qint64(stored.width()) * stored.height() > std::min(caps.maxPixels, kPictureMaxPixels))
        return {};
    // The bound must be set before read(), which decodes with whatever size the reader has been
    // given.
    boundPictureReader(reader, stored, caps.longestSide);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    bringToSrgb(image);
    return image;
}

QFuture<QImage> startReceivedPicture(QByteArray bytes, ReceivedPictureCaps caps)
{
    return QtConcurrent::run(receivedPicturePool(), [bytes = std::move(bytes), caps] { return decodeReceivedPicture(bytes, caps); });
}

QFuture<QImage> startDataAddressPicture(QString address, ReceivedPictureCaps caps)
{
    return QtConcurrent::run(receivedPicturePool(), [address = std::move(address), caps] {
        // The base64 is decoded inside the task, so a long address does not hold up the calling
        // thread.
        const std::optional<QByteArray> bytes = dataAddressBytes(address, caps.maxBytes);
        return bytes ? decodeReceivedPicture(*bytes, caps) : QImage();
    });
}

QCoro::Task<QImage> awaitReceivedPicture(QFuture<QImage> decoding)
{
    QImage image = co_await decoding;
    if (image.isNull())
        throw UnreadablePicture();
    co_return image;
}

QCoro::Task<QImage> receivedPicture(QByteArray bytes, ReceivedPictureCaps caps)
{
    return awaitReceivedPicture(startReceivedPicture(std::move(bytes), caps));
}
