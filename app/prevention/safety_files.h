#pragma once

#include "core/utils/json.h"
#include "core/widgets/still_photo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// One picked photo, in memory until it is sent.
struct SafetyPhoto {
    QByteArray bytes;
    QString filename;
    std::optional<QString> mimeType;

    // {"data": base64, "filename", "mime_type" when known}.
    Json toJson() const;
};

// A picked PDF: the whole file and its base name.
struct SafetyPdf {
    QByteArray bytes;
    QString name;
};

// The greatest width of a picked photo and its JPEG quality.
inline constexpr int kSafetyPhotoMaxWidth = 2000;
inline constexpr int kSafetyPhotoQuality = 80;

// Where photos come from: the camera (one JPEG, none on a cancel) and the
// picture files the user chooses (their paths, empty on a cancel).
struct SafetyPhotoPicker {
    std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context, StillPhotoRequest request)> camera;
    std::function<QCoro::Task<QStringList>()> gallery;

    // The kit's camera dialog and the system's multi-select file dialog.
    static SafetyPhotoPicker platform();
};

// Asks "Prendre une photo" or "Choisir dans la galerie", then takes or reads
// the photos (at most 2000 pixels wide, quality 80), in the picker's order;
// empty when the user cancels anywhere.
QCoro::Task<QList<SafetyPhoto>> pickSafetyPhotos(QWidget* context, std::optional<SafetyPhotoPicker> picker = std::nullopt);

// The photos of chosen files: each read, scaled down to 2000 pixels wide when
// wider (quality 80), named after its base name; unreadable files skipped.
QList<SafetyPhoto> safetyPhotosFromFiles(const QStringList& paths);

// The system's open-file dialog on PDF files; none on a cancel or when the
// file cannot be read.
QCoro::Task<std::optional<SafetyPdf>> pickSafetyPdf();
