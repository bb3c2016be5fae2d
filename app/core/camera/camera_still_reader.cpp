// The camera module's still pictures: Qt Multimedia's image capture, kept in
// memory. Loaded by the program at its first photo.
#include "core/widgets/camera_still_reader.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <memory>

namespace {

// The live picture, cropped to fill its box.
class StillViewfinder : public QWidget {
public:
    explicit StillViewfinder(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("camera-still-viewfinder"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(320, 240);
    }

    void showFrame(const QVideoFrame& frame)
    {
        // Kept even while hidden, so that the first paint after showing already has a picture.
        _frame = frame;
        if (isVisible())
            update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QImage picture = _frame.isValid() ? _frame.toImage() : QImage();
        if (picture.isNull()) {
            painter.fillRect(rect(), QColor(0x1E, 0x1E, 0x24));
            return;
        }
        // The picture covers the box and the excess is cut equally on both sides: 640x480 in a
        // 400x400 box becomes 533x400, drawn from x = (400 - 533) / 2 = -66.
        const QSize filled = picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRect((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(), filled.height()), picture);
    }

private:
    QVideoFrame _frame;
};

// The camera facing that way, else the system's default one.
QCameraDevice stillDevice(CameraFacing facing)
{
    // A device that reports no position matches neither side and can only come in as the default.
    // That default is null when there is no camera at all.
    const QCameraDevice::Position wanted = facing == CameraFacing::front ? QCameraDevice::FrontFace : QCameraDevice::BackFace;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        if (device.position() == wanted)
            return device;
    return QMediaDevices::defaultVideoInput();
}

// Joins one camera, chosen for good at construction, to a live viewfinder and an image capture.
// The sink and the capture are attached to the session at once, the camera itself only by the
// first start(). Pictures and failures come back through onCaptured and onFailed, which may be
// left unset.
class StillReader : public QObject, public CameraStillReader {
public:
    explicit StillReader(CameraFacing facing) : _device(stillDevice(facing))
    {
        if (!_device.isNull())
            _viewfinder = new StillViewfinder;
        _session.setVideoSink(&_sink);
        _session.setImageCapture(&_capture);
        QObject::connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (_viewfinder)
                _viewfinder->showFrame(frame);
        });
        QObject::connect(&_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage& picture) {
            if (onCaptured)
                onCaptured(picture);
        });
        QObject::connect(&_capture, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString&) {
            _fail(Failure::cameraFailed);
        });
    }

    // The viewfinder may already have been destroyed by a parent widget; the QPointer is then null
    // and the delete does nothing.
    ~StillReader() override { delete _viewfinder.data(); }

    bool hasCamera() const override { return !_device.isNull(); }

    void start() override
    {
        if (_device.isNull()) {
            // Told from the event loop, so that start() has returned before onFailed runs. With
            // this object as context, the call is dropped if the reader is destroyed first.
            QTimer::singleShot(0, this, [this] { _fail(Failure::noCamera); });
            return;
        }
        // Made once and reused, so a start() after a stop() does not connect the error handler a
        // second time.
        if (!_camera) {
            _camera = std::make_unique<QCamera>(_device);
            QObject::connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
                if (error != QCamera::NoError)
                    _fail(Failure::cameraFailed);
            });
            _session.setCamera(_camera.get());
        }
        _camera->start();
    }

    void stop() override
    {
        if (_camera)
            _camera->stop();
    }

    void capture() override
    {
        // A capture asked for too early, such as before the camera runs, is reported as a failure
        // rather than kept for later. The report is deferred as in start().
        if (_capture.isReadyForCapture())
            _capture.capture();
        else
            QTimer::singleShot(0, this, [this] { _fail(Failure::cameraFailed); });
    }

    // Null when no camera was found at construction, or once the widget has been destroyed.
    QWidget* viewfinder() override { return _viewfinder; }

private:
    void _fail(Failure failure)
    {
        if (onFailed)
            onFailed(failure);
    }

    QCameraDevice _device;
    QVideoSink _sink;
    QImageCapture _capture;
    // Empty until the first start() with a device, so an earlier stop() has no effect.
    std::unique_ptr<QCamera> _camera;
    // Last, so that it lets go of the camera, the sink and the capture before they go.
    QMediaCaptureSession _session;
    QPointer<StillViewfinder> _viewfinder;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CameraStillReader* tiskrel_camera_still_reader(int facing)
{
    // The facing crosses the C interface as a plain int: any value other than back gives the front
    // camera. The reader comes from new, so the caller has to delete it.
    return new StillReader(facing == int(CameraFacing::back) ? CameraFacing::back : CameraFacing::front);
}
