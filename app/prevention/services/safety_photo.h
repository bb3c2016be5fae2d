#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// One picked photo, in memory until it is sent.
struct SafetyPhoto {
    QByteArray bytes;
    QString filename;
    std::optional<QString> mimeType;
    // A small copy for the thumbnail, made with the photo (none from the camera).
    QImage preview;

    // {"data": base64, "filename", "mime_type" when known}.
    Json toJson() const;
};

// A picked PDF: the whole file and its base name.
struct SafetyPdf {
    QByteArray bytes;
    QString name;
};
