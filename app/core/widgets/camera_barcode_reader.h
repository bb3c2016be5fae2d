#pragma once

#include "core/widgets/barcode_scanner.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The platform's camera reading barcodes. It films through Qt Multimedia and
// reads its frames with zxing-cpp, which the program loads only for a camera
// view: it is made by the camera module (camera_scanner.so, beside app.so),
// through the entry point below. Header only, so that both sides share no
// symbol but that entry point.
class CameraBarcodeReader {
public:
    enum class Failure { noCamera, cameraFailed, permissionDenied };

    virtual ~CameraBarcodeReader() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The live picture, owned by the reader; null when there is no camera.
    virtual QWidget* viewfinder() = 0;

    // Set by the owner before it starts the reader.
    std::function<void(const QString& code)> onDetected;
    std::function<void(Failure failure)> onFailed;
};

// The module's entry point: a new reader for those formats, owned by the caller.
using CameraBarcodeReaderFactory = CameraBarcodeReader* (*)(const QList<BarcodeFormat>* formats);
inline constexpr char kCameraModuleName[] = "camera_scanner";
inline constexpr char kCameraModuleEntry[] = "tiskrel_camera_barcode_reader";
