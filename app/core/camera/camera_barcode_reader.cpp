// The camera module: the platform's camera through Qt Multimedia, its
// frames read by zxing-cpp. Loaded by the program at its first camera view.
#include "core/widgets/camera_barcode_reader.h"

#include "core/widgets/barcode_frame_decoder.h"

#include <QCamera>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QCoreApplication>
#include <QPermissions>
#endif

#include <memory>

namespace {

constexpr qreal kViewfinderRadius = 16;

// The camera's live picture, cropped to fill its box, with rounded corners.
class CameraViewfinder : public QWidget {
public:
    explicit CameraViewfinder(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("barcode-camera-viewfinder"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void showFrame(const QVideoFrame& frame)
    {
        _frame = frame;
        if (isVisible())
            update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kViewfinderRadius, kViewfinderRadius);
        painter.setClipPath(clip);
        const QImage picture = _frame.isValid() ? _frame.toImage() : QImage();
        if (picture.isNull()) {
            painter.fillPath(clip, QColor(0x1E, 0x1E, 0x24));
            return;
        }
        const QSize filled = picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(), filled.height());
        painter.drawImage(target, picture);
    }

private:
    QVideoFrame _frame;
};

// Qt before 6.5 has no permission status: a refused device only shows in
// the error's wording (the system's "Permission denied" of the video device).
bool cameraRefusalText(const QString& errorString)
{
    return errorString.contains(QStringLiteral("permission"), Qt::CaseInsensitive)
           || errorString.contains(QStringLiteral("not authorized"), Qt::CaseInsensitive);
}

// The platform's camera through Qt Multimedia. Frames are read off the user
// interface thread, one at a time: frames that come while one is being read
// are shown but not read, so a slow reader never piles work up.
class CameraReader : public QObject, public CameraBarcodeReader {
public:
    explicit CameraReader(const QList<BarcodeFormat>& formats) : _decoder(formats)
    {
        _device = QMediaDevices::defaultVideoInput();
        if (!_device.isNull())
            _viewfinder = new CameraViewfinder;
        _session.setVideoSink(&_sink);
        QObject::connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { _onFrame(frame); });
        QObject::connect(&_reading, &QFutureWatcher<QString>::finished, this, [this] {
            const QString code = _reading.result();
            if (_running && !code.isEmpty() && onDetected)
                onDetected(code);
        });
    }

    ~CameraReader() override
    {
        // The view holds the viewfinder in its layout; the scanner owns it.
        delete _viewfinder.data();
    }

    void start() override
    {
        if (_running)
            return;
        if (_device.isNull()) {
            QTimer::singleShot(0, this, [this] { _fail(Failure::noCamera); });
            return;
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        if (qApp->checkPermission(QCameraPermission{}) == Qt::PermissionStatus::Denied) {
            QTimer::singleShot(0, this, [this] { _fail(Failure::permissionDenied); });
            return;
        }
#endif
        if (!_camera) {
            _camera = std::make_unique<QCamera>(_device);
            QObject::connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
                if (error == QCamera::NoError)
                    return;
                stop();
                _fail(cameraRefusalText(_camera->errorString()) ? Failure::permissionDenied : Failure::cameraFailed);
            });
            _session.setCamera(_camera.get());
        }
        _running = true;
        _camera->start();
    }

    void stop() override
    {
        _running = false;
        if (_camera)
            _camera->stop();
    }

    QWidget* viewfinder() override { return _viewfinder; }

private:
    void _fail(Failure failure)
    {
        if (onFailed)
            onFailed(failure);
    }

    void _onFrame(const QVideoFrame& frame)
    {
        if (_viewfinder)
            _viewfinder->showFrame(frame);
        if (!_running || _reading.isRunning())
            return;
        _reading.setFuture(QtConcurrent::run([decoder = _decoder, frame] { return decoder.read(frame); }));
    }

    BarcodeFrameDecoder _decoder;
    QCameraDevice _device;
    QVideoSink _sink;
    std::unique_ptr<QCamera> _camera;
    // Last, so that it lets go of the camera and the sink before they go.
    QMediaCaptureSession _session;
    QPointer<CameraViewfinder> _viewfinder;
    QFutureWatcher<QString> _reading;
    bool _running = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CameraBarcodeReader* tiskrel_camera_barcode_reader(const QList<BarcodeFormat>* formats)
{
    return new CameraReader(*formats);
}
