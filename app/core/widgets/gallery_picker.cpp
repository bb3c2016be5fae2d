#include "core/widgets/gallery_picker.h"

#include "core/platform/platform_channels.h"

QCoro::Task<std::optional<GalleryImage>> pickGalleryImage(PictureImport options)
{
    // Made before the await: g++ 12 mishandles a braced list inside one.
    const QStringList filters{pictureFileFilter()};
    QCoro::Task<std::optional<QString>> asked = FileDialogs::openFile(QStringLiteral("Choisir une image"), filters);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return co_await importPicture(*path, options);
}
