#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A picture chosen from the user's pictures: its file's base name, its bytes
// and the media type the picker knows (none here: callers go by the name).
struct GalleryImage {
    QString fileName;
    QByteArray bytes;
    std::optional<QString> mimeType;
};

// Reads a picture file, scaled down within maxSize (aspect kept) when it is
// larger and its format can be written back; other files come unchanged.
// quality (0 to 100, -1 for the format's default) applies to a scaled picture.
std::optional<GalleryImage> galleryImageFromFile(const QString& path, QSize maxSize, int quality = -1);

// The file dialog on pictures (this platform has no camera), then
// galleryImageFromFile; none when the user picks nothing.
QCoro::Task<std::optional<GalleryImage>> pickGalleryImage(QSize maxSize, int quality = -1);
