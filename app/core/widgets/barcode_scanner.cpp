#include "core/widgets/barcode_scanner.h"

#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/barcode_frame_decoder.h"

#include <QCamera>
#include <QFutureWatcher>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QCoreApplication>
#include <QPermissions>
#endif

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
class CameraBarcodeScanner : public BarcodeScanner {
public:
    explicit CameraBarcodeScanner(const QList<BarcodeFormat>& formats) : _decoder(formats)
    {
        _device = QMediaDevices::defaultVideoInput();
        if (!_device.isNull())
            _viewfinder = new CameraViewfinder;
        _session.setVideoSink(&_sink);
        QObject::connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { _onFrame(frame); });
        QObject::connect(&_reading, &QFutureWatcher<QString>::finished, this, [this] {
            const QString code = _reading.result();
            if (_running && !code.isEmpty())
                emit detected(code);
        });
    }

    ~CameraBarcodeScanner() override
    {
        // The view holds the viewfinder in its layout; the scanner owns it.
        delete _viewfinder.data();
    }

    void start() override
    {
        if (_running)
            return;
        if (_device.isNull()) {
            QTimer::singleShot(0, this, [this] { _fail(Error::noCamera, unavailableText()); });
            return;
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        if (qApp->checkPermission(QCameraPermission{}) == Qt::PermissionStatus::Denied) {
            QTimer::singleShot(0, this, [this] { _fail(Error::permissionDenied, permissionDeniedText()); });
            return;
        }
#endif
        if (!_camera) {
            _camera = std::make_unique<QCamera>(_device);
            QObject::connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
                if (error == QCamera::NoError)
                    return;
                stop();
                if (cameraRefusalText(_camera->errorString()))
                    _fail(Error::permissionDenied, permissionDeniedText());
                else
                    _fail(Error::cameraFailed, cameraFailedText());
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

std::optional<BarcodeScanner::Factory>& BarcodeScanner::_factoryStandIn()
{
    static std::optional<Factory> standIn;
    return standIn;
}

std::unique_ptr<BarcodeScanner> BarcodeScanner::create(const QList<BarcodeFormat>& formats)
{
    if (const std::optional<Factory>& standIn = _factoryStandIn())
        return (*standIn)(formats);
    return std::make_unique<CameraBarcodeScanner>(formats);
}

QString BarcodeScanner::unavailableText() { return QStringLiteral("Aucune caméra n’est disponible sur cet appareil."); }

QString BarcodeScanner::cameraFailedText() { return QStringLiteral("La caméra ne peut pas être utilisée pour le moment."); }

QString BarcodeScanner::permissionDeniedText() { return QStringLiteral("L’accès à la caméra a été refusé."); }

void BarcodeScanner::_fail(Error error, const QString& message)
{
    _lastError = error;
    emit failed(message);
}

BarcodeCameraView::BarcodeCameraView(const QList<BarcodeFormat>& formats, int height, QWidget* parent)
    : QFrame(parent), _scanner(BarcodeScanner::create(formats))
{
    setObjectName(QStringLiteral("barcode-camera"));
    setFixedHeight(height);
    setStyleSheet(QStringLiteral("#barcode-camera { background: #1E1E24; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (QWidget* picture = _scanner->viewfinder())
        column->addWidget(picture);
    _message = plainLabel(QString(), this, "barcode-camera-message");
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setStyleSheet(QStringLiteral("color: white;"));
    _message->hide();
    column->addWidget(_message);
    connect(_scanner.get(), &BarcodeScanner::detected, this, &BarcodeCameraView::detected);
    connect(_scanner.get(), &BarcodeScanner::failed, this, [this](const QString& text) {
        if (QWidget* picture = _scanner->viewfinder())
            picture->hide();
        _message->setText(text);
        _message->show();
    });
}

BarcodeCameraView::~BarcodeCameraView()
{
    if (_scanner)
        _scanner->stop();
}

QString BarcodeCameraView::message() const { return _message->isVisible() || !_message->text().isEmpty() ? _message->text() : QString(); }

void BarcodeCameraView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    _scanner->start();
}

void BarcodeCameraView::hideEvent(QHideEvent* event)
{
    _scanner->stop();
    QFrame::hideEvent(event);
}
