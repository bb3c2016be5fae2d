#include "core/widgets/gallery_picker.h"

#include "core/platform/platform_channels.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

std::optional<GalleryImage> galleryImageFromFile(const QString& path, QSize maxSize, int quality)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    GalleryImage image{QFileInfo(path).fileName(), file.readAll(), std::nullopt};
    file.close();

    QImageReader reader(path);
    const QSize size = reader.size();
    const QByteArray format = reader.format();
    if (!size.isValid() || (size.width() <= maxSize.width() && size.height() <= maxSize.height()))
        return image;
    if (!QImageWriter::supportedImageFormats().contains(format))
        return image;
    reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio));
    const QImage scaled = reader.read();
    if (scaled.isNull())
        return image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (scaled.save(&buffer, format.constData(), quality))
        image.bytes = bytes;
    return image;
}

QCoro::Task<std::optional<GalleryImage>> pickGalleryImage(QSize maxSize, int quality)
{
    // Made before the await: g++ 12 mishandles a braced list inside one.
    const QStringList filters{QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"), QStringLiteral("Tous les fichiers (*)")};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir une image"), filters);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return galleryImageFromFile(*path, maxSize, quality);
}
