#pragma once

#include <QImage>

#include <functional>

class QWidget;

// Which camera a still photo is taken with, by preference.
enum class CameraFacing { front, back };

// The platform's camera taking one still picture, into memory, never to a
// file. Made by the camera module (camera_scanner.so, beside app.so) through
// the entry point below, as the barcode reader is; header only, so that both
// sides share no symbol but that entry point.
class CameraStillReader {
public:
    enum class Failure { noCamera, cameraFailed };

    virtual ~CameraStillReader() = default;
    // False when the machine has no camera at all.
    virtual bool hasCamera() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Takes the picture shown now; onCaptured gets it.
    virtual void capture() = 0;
    // The live picture, owned by the reader; null when there is no camera.
    virtual QWidget* viewfinder() = 0;

    // Set by the owner before it starts the reader.
    std::function<void(const QImage& picture)> onCaptured;
    std::function<void(Failure failure)> onFailed;
};

// The module's entry point: a reader on the camera facing that way when
// there is one, else on the default camera; owned by the caller.
using CameraStillReaderFactory = CameraStillReader* (*)(int facing);
inline constexpr char kCameraStillEntry[] = "tiskrel_camera_still_reader";
