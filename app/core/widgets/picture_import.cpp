/*
 * Prepares picked files for sending, with the asynchronous entry points working on a pool of two
 * threads. A picture is read under a byte limit, recognised by content, decoded at reduced size,
 * brought to sRGB, painted onto an empty image and encoded again, as PNG if it keeps transparency
 * and as JPEG otherwise. importPickedFile() passes other files through unchanged. A refusal is
 * thrown inside the worker, travels back as text in a PictureOutcome and is thrown again by
 * takePicture() in the awaiting coroutine.
 */
#include "core/widgets/picture_import.h"

#include "core/utils/url_utils.h"
#include "core/utils/worker_pool.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

// What the pickers offer and the import accepts. Other decoders Qt may
// carry (TGA, ICO...) would take almost any bytes for a picture.
const QList<QByteArray>& acceptedFormats()
{
    static const QList<QByteArray> formats{"jpeg", "png", "webp", "gif", "bmp"};
    return formats;
}


// Two at a time: each may hold a few hundred megabytes while it decodes.
QThreadPool* picturePool()
{
    static WorkerPool pool(2);
    return pool.get();
}

// Rounds up to whole units: 1048576 bytes give "1", one byte more gives "2".
QString megabytes(qint64 bytes) { return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024)); }

[[noreturn]] void refuse(const QString& text, const QString& name) { throw PickedFileRefused(text.arg(name)); }

// A JPEG whose scan data reaches its end marker: Qt's decoder paints a cut
// file's missing rows grey and calls it a success.
bool jpegIsWhole(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qsizetype at = 2;
    while (at < size) {
        if (data[at] != 0xFF)
            return false;
        // A marker may be preceded by any number of 0xFF fill bytes.
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        const uchar marker = data[at++];
        // The end marker: whatever follows it in the file is ignored.
        if (marker == 0xD9)
            return true;
        // These markers stand alone, with no length field to skip.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (at + 2 > size)
            return false;
        // Big-endian, and it counts its own two bytes, so less than 2 is invalid. For 00 10 the
        // position moves 16 bytes on from here, to the next marker.
        const qsizetype length = (qsizetype(data[at]) << 8) | data[at + 1];
        if (length < 2 || at + length > size)
            return false;
        at += length;
        // Only a start of scan (0xDA) is followed by compressed data; after other segments the
        // next marker comes at once.
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: 0xFF is followed by a stuffed 0, a restart
        // marker or fill bytes until the next marker.
        while (true) {
            if (at + 1 >= size)
                return false;
            if (data[at] != 0xFF) {
                ++at;
                continue;
            }
            const uchar next = data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
                continue;
            }
            if (next == 0xFF) {
                ++at;
                continue;
            }
            // A real marker: the position stays on its 0xFF for the outer loop, which may meet
            // further scans, as in a progressive JPEG.
            break;
        }
    }
    return false;
}

bool hasTransparentPixel(const QImage& image)
{
    // An alpha channel alone proves nothing: a fully opaque PNG has to be scanned to the end, and
    // then counts as not transparent.
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return true;
    }
    return false;
}

// The pixels alone on a new image: no text, no colour profile, nothing the
// file carried beside them.
QImage bareCopy(const QImage& image, bool transparent)
{
    QImage bare(image.size(), transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Without transparency the white shows through wherever the source is see-through; unfilled,
    // the new image would hold undefined pixels.
    bare.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&bare);
    painter.drawImage(0, 0, image);
    painter.end();
    return bare;
}

QString nameFor(const QString& picked, const QByteArray& format)
{
    const QString base = url::baseName(picked);
    const QString suffix = QFileInfo(base).suffix().toLower();
    const bool jpeg = format == "jpeg";
    // A name that already fits the written format stays as it is, "IMG.JPEG" included. Otherwise
    // the suffix is swapped, so "scan.webp" written as JPEG becomes "scan.jpg".
    if (jpeg ? (suffix == u"jpg" || suffix == u"jpeg") : suffix == u"png")
        return base;
    QString stem = suffix.isEmpty() ? base : base.left(base.size() - suffix.size() - 1);
    // A name such as ".webp" is all suffix and leaves no stem.
    if (stem.isEmpty())
        stem = QStringLiteral("photo");
    return stem + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
}

// Whether the file's first bytes are a picture the import takes.
bool isPictureFile(const QString& path)
{
    QFile file(path);
    // An unreadable file counts as no picture here; importPickedFile() then goes on to
    // readPickedFile(), which refuses it with the proper message.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QBuffer head;
    head.setData(file.peek(4096));
    head.open(QIODevice::ReadOnly);
    return acceptedFormats().contains(QImageReader::imageFormat(&head));
}

} // namespace

void boundPictureReader(QImageReader& reader, QSize stored, int longestSide)
{
    const int side = std::max(1, longestSide);
    // Only ever shrinks: with a side of 1600, 4000 x 3000 becomes 1600 x 1200, while 800 x 600 is
    // left alone. A very thin picture of 6000 x 2 would round to height 0, hence the minimum of 1.
    if (std::max(stored.width(), stored.height()) > side) {
        const QSize bounded = stored.scaled(QSize(side, side), Qt::KeepAspectRatio);
        reader.setScaledSize(QSize(std::max(1, bounded.width()), std::max(1, bounded.height())));
    }
}

void bringToSrgb(QImage& image)
{
    // An image without a colour profile is left as it is.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
}

bool isAcceptedPictureFormat(const QByteArray& format) { return acceptedFormats().contains(format); }

QString pictureFileFilter(const QString& label)
{
    // Keep these patterns in step with acceptedFormats(), or the dialog offers files that the
    // import refuses.
    return label + QStringLiteral(" (*.jpg *.jpeg *.png *.webp *.gif *.bmp)");
}

QByteArray readPickedFile(const QString& path, qint64 maxBytes, const QByteArray& magic, const QString& notOfType)
{
    const QString name = url::baseName(path);
    const QString unreadable = QStringLiteral("Le fichier « %1 » ne peut pas être lu.");
    const QString tooHeavy = QStringLiteral("Le fichier « %1 » dépasse ") + megabytes(maxBytes) + QStringLiteral(" Mo.");
    const QFileInfo info(path);
    if (!info.isFile())
        refuse(unreadable, name);
    // Refuses an oversized file before any of it is read into memory.
    if (info.size() > maxBytes)
        refuse(tooHeavy, name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(unreadable, name);
    // An empty magic skips the check. peek() leaves the position alone, so the read below still
    // starts at the first byte.
    if (!magic.isEmpty() && file.peek(magic.size()) != magic)
        refuse(notOfType, name);
    // One byte past the limit tells a file that grew since it was measured.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        refuse(tooHeavy, name);
    return bytes;
}

GalleryImage galleryImageFromFile(const QString& path, const PictureImport& options)
{
    const QString name = url::baseName(path);
    const QString notPicture = QStringLiteral("« %1 » n’est pas une image.");
    QByteArray bytes = readPickedFile(path, options.maxFileBytes, {}, notPicture);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!acceptedFormats().contains(format))
        refuse(notPicture, name);
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    // Applies the stored orientation to the pixels now, since bareCopy() drops the metadata that
    // describes it.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kPictureDecodeLimitMegabytes);
    // Asked before decoding, so the pixel limit below can refuse a huge picture without allocating
    // it.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        refuse(notPicture, name);
    // Multiplied in 64 bits: 70000 x 70000 would overflow an int.
    if (qint64(stored.width()) * stored.height() > kPictureMaxPixels)
        refuse(QStringLiteral("L’image « %1 » est trop grande."), name);
    if (format == "jpeg" && !jpegIsWhole(bytes))
        refuse(QStringLiteral("L’image « %1 » est incomplète."), name);
    boundPictureReader(reader, stored, options.longestSide);
    QImage image = reader.read();
    if (image.isNull())
        refuse(notPicture, name);
    // Must come before bareCopy(), which drops the profile; the colour values would otherwise lose
    // their meaning.
    bringToSrgb(image);
    const bool transparent = options.keepTransparency && hasTransparentPixel(image);
    const QImage bare = bareCopy(image, transparent);
    // Frees the decoded pixels before encoding, so that only the bare copy remains in memory.
    image = QImage();

    const QByteArray written = transparent ? QByteArray("png") : QByteArray("jpeg");
    GalleryImage picture{nameFor(path, written), {}, transparent ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), {}};
    QBuffer out(&picture.bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, written);
    if (!transparent) {
        writer.setQuality(std::clamp(options.quality, 0, 100));
        writer.setOptimizedWrite(true);
    }
    if (!writer.write(bare))
        refuse(notPicture, name);
    out.close();
    // The limit applies to the encoded result; there is no second attempt at a lower quality.
    if (picture.bytes.size() > options.maxSentBytes)
        refuse(QStringLiteral("L’image « %1 » reste trop lourde une fois réduite."), name);
    // The preview covers the square instead of fitting inside it: 1600 x 1200 with a side of 200
    // gives 266 x 200.
    if (options.previewSide > 0)
        picture.preview =
            bare.scaled(options.previewSide, options.previewSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return picture;
}

QFuture<PictureOutcome> startPictureImport(QString path, PictureImport options)
{
    // The job owns its path and options, so it does not depend on the caller staying alive. A
    // refusal becomes a value here; other exceptions are not caught.
    return QtConcurrent::run(picturePool(), [path = std::move(path), options]() -> PictureOutcome {
        try {
            return {galleryImageFromFile(path, options), {}};
        } catch (const PickedFileRefused& refused) {
            return {std::nullopt, refused.message()};
        }
    });
}

GalleryImage takePicture(const PictureOutcome& outcome)
{
    if (!outcome.picture)
        throw PickedFileRefused(outcome.refusal);
    return *outcome.picture;
}

QCoro::Task<GalleryImage> importPickedFile(QString path, PictureImport pictures, qint64 maxBytes)
{
    QFuture<PictureOutcome> running = QtConcurrent::run(picturePool(), [path = std::move(path), pictures, maxBytes]() -> PictureOutcome {
        try {
            if (isPictureFile(path))
                return {galleryImageFromFile(path, pictures), {}};
            // Any other file goes out byte for byte under its own base name. It is bound by
            // maxBytes, whereas a picture is bound by the limits in pictures.
            return {GalleryImage{url::baseName(path), readPickedFile(path, maxBytes, {}, {}), std::nullopt, {}}, {}};
        } catch (const PickedFileRefused& refused) {
            return {std::nullopt, refused.message()};
        }
    });
    const PictureOutcome outcome = co_await running;
    co_return takePicture(outcome);
}

QCoro::Task<GalleryImage> importPicture(QString path, PictureImport options)
{
    // Unlike importPickedFile(), this has no path for other files: one that is not an accepted
    // picture is refused.
    QFuture<PictureOutcome> running = startPictureImport(std::move(path), options);
    const PictureOutcome outcome = co_await running;
    co_return takePicture(outcome);
}
