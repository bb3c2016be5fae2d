#pragma once

#include "core/widgets/camera_still_reader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// What a still photo is taken as: the camera preferred (else the default
// one), the greatest width of the picture kept, and its JPEG quality.
struct StillPhotoRequest {
    CameraFacing facing = CameraFacing::front;
    int maxWidth = 1200;
    int quality = 80;
    QString title = QStringLiteral("Photo");
};

// One photo from the camera, held in memory only (never written to a file).
class StillPhoto {
public:
    // The JPEG bytes of the photo taken in a dialog (key "still-photo-dialog":
    // the live picture, "Annuler" key "still-photo-cancel", "Prendre la photo"
    // key "still-photo-take"); none when the user cancelled, when the machine
    // has no camera or when the camera failed.
    static QCoro::Task<std::optional<QByteArray>> take(QWidget* context, StillPhotoRequest request);

    // The picture as JPEG, scaled down to maxWidth when wider.
    static QByteArray encode(const QImage& picture, const StillPhotoRequest& request);

    // Tests stand in for the camera and its dialog: the picture "taken", or
    // none for a cancel (none: the platform's camera again). A test hook,
    // defined in the test kit only.
    using StandIn = std::function<std::optional<QImage>(const StillPhotoRequest& request)>;
    static void setFactoryForTesting(std::optional<StandIn> standIn);

private:
    static std::optional<StandIn>& _standIn();
};
