#pragma once

#include "core/http/backend_answer.h"
#include "core/widgets/picture_import.h"

#include <QList>
#include <QMimeDatabase>
#include <QString>

#include <qcoro/qcorotask.h>

namespace communication {

// The messaging, mail and discussions backends fail alike: their own text
// for a 403, else the first field error, else "message", else the status.
inline QList<backend::MessageLine> failureMessages(const QString& forbidden)
{
    return {backend::forStatus(403, forbidden), backend::firstFieldError(), backend::messageMember(),
            backend::statusText(QStringLiteral("Erreur %1."))};
}

// A picked attachment read away from the UI thread: a picture goes through
// the kit's import (upright, bounded, re-encoded, bare, a PNG where it has
// transparent pixels), any other file keeps its bytes. Neither is read when
// the file's size is over maxBytes, nor sent above it. Throws PickedFileRefused.
inline QCoro::Task<GalleryImage> readAttachment(QString path, qint64 maxBytes)
{
    const PictureImport pictures{.longestSide = 2000,
                                 .quality = 85,
                                 .keepTransparency = true,
                                 .maxFileBytes = maxBytes,
                                 .maxSentBytes = maxBytes};
    return importPickedFile(std::move(path), pictures, maxBytes);
}

// The media type of an attachment: the import's for a picture it made;
// else the name's, except that a file the import would not take is never
// called a picture by its name alone ("rapport.jpg" holding a PDF).
inline QString attachmentType(const GalleryImage& read)
{
    if (read.mimeType)
        return *read.mimeType;
    const QMimeDatabase types;
    QMimeType type = types.mimeTypeForFile(read.fileName, QMimeDatabase::MatchExtension);
    if (type.name().startsWith(QStringLiteral("image/")))
        type = types.mimeTypeForData(read.bytes);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

} // namespace communication
