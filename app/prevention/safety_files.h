#pragma once

#include "core/widgets/picture_import.h"
#include "core/widgets/still_photo.h"
#include "prevention/services/safety_photo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <limits>
#include <optional>

class QWidget;

// The greatest width of a picked photo and its JPEG quality; a file picked
// from disk is bounded on its longer side.
inline constexpr int kSafetyPhotoMaxWidth = 2000;
inline constexpr int kSafetyPhotoQuality = 80;
// The side a photo's preview covers: an 88-pixel thumbnail on a screen of ratio 3.
inline constexpr int kSafetyPhotoPreviewSide = 264;
// The greatest PDF the resource library reads.
inline constexpr qint64 kSafetyPdfMaxBytes = 20 * 1024 * 1024;

// Where photos come from: the camera (one JPEG, none on a cancel) and the
// picture files the user chooses (their paths, empty on a cancel).
struct SafetyPhotoPicker {
    std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context, StillPhotoRequest request)> camera;
    std::function<QCoro::Task<QStringList>()> gallery;

    // The kit's camera dialog and the system's multi-select file dialog.
    static SafetyPhotoPicker platform();
};

// Each photo as it is made, on the UI thread.
using SafetyPhotoReady = std::function<void(const SafetyPhoto&)>;

// Asks "Prendre une photo" or "Choisir dans la galerie", then takes or reads
// the photos (quality 80, at most 2000 pixels), in the picker's order, at
// most places of them (the files beyond are not read), each handed to ready
// once made; empty when the user cancels anywhere. Files that are refused
// are told in a snack bar.
QCoro::Task<QList<SafetyPhoto>> pickSafetyPhotos(QWidget* context, std::optional<SafetyPhotoPicker> picker = std::nullopt,
                                                 int places = std::numeric_limits<int>::max(), SafetyPhotoReady ready = {});

// The photos of chosen files, through the kit's import on its workers: at
// most places of them, each handed to ready as soon as it is made, and the
// refusals' texts.
struct SafetyPhotoImport {
    QList<SafetyPhoto> photos;
    QStringList refusals;
};
QCoro::Task<SafetyPhotoImport> safetyPhotosFromFiles(QStringList paths, int places = std::numeric_limits<int>::max(),
                                                     SafetyPhotoReady ready = {});

// The system's open-file dialog on PDF files; none on a cancel. A file
// over kSafetyPdfMaxBytes or that is no PDF is refused (PickedFileRefused).
QCoro::Task<std::optional<SafetyPdf>> pickSafetyPdf();
