#include "core/widgets/barcode_scanner.h"

#include "core/ui/plain_label.h"
#include "core/ui/theme.h"
#include "core/widgets/camera_barcode_reader.h"
#include "engine/module_entry.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The camera module lies beside the library (or program) holding this code,
// or in the data folder beside the program.
CameraBarcodeReaderFactory cameraReaderFactory()
{
    // Looked up at the first call and kept for the life of the program, a null result included, so
    // a missing module is not searched for again.
    static const auto factory = reinterpret_cast<CameraBarcodeReaderFactory>(
        engine::moduleEntry(reinterpret_cast<const void*>(&cameraReaderFactory), kCameraModuleName, kCameraModuleEntry));
    return factory;
}

// The platform's camera, read by the camera module; without the module the
// camera is missing.
class CameraBarcodeScanner : public BarcodeScanner {
public:
    explicit CameraBarcodeScanner(const QList<BarcodeFormat>& formats)
    {
        if (const CameraBarcodeReaderFactory factory = cameraReaderFactory())
            _reader.reset(factory(&formats));
        // Without a reader the scanner still exists: start() reports the missing camera, stop()
        // does nothing and viewfinder() answers null.
        if (!_reader)
            return;
        _reader->onDetected = [this](const QString& code) { emit detected(code); };
        _reader->onFailed = [this](CameraBarcodeReader::Failure failure) {
            switch (failure) {
            case CameraBarcodeReader::Failure::noCamera: return _fail(Error::noCamera, unavailableText());
            case CameraBarcodeReader::Failure::permissionDenied: return _fail(Error::permissionDenied, permissionDeniedText());
            case CameraBarcodeReader::Failure::cameraFailed: return _fail(Error::cameraFailed, cameraFailedText());
            }
        };
    }

    void start() override
    {
        if (_reader)
            return _reader->start();
        // Reported from the event loop, so the failure arrives after start() has returned; with
        // this as context, a scanner destroyed before then reports nothing.
        QTimer::singleShot(0, this, [this] { _fail(Error::noCamera, unavailableText()); });
    }

    void stop() override
    {
        if (_reader)
            _reader->stop();
    }

    QWidget* viewfinder() override { return _reader ? _reader->viewfinder() : nullptr; }

private:
    std::unique_ptr<CameraBarcodeReader> _reader;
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
    // Stored before the signal goes out, so a slot that asks lastError() reads this failure and
    // not the one before.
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
    // The layout makes the picture a child of this view although the scanner owns it. The _scanner
    // member is destroyed before the QWidget base deletes its remaining children.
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
    // Once this destructor has run, a hide event no longer reaches this class, so a view destroyed
    // while shown must stop its scanner here.
    if (_scanner)
        _scanner->stop();
}

// Also answers while the view itself is off screen, when isVisible() is false but the text is set;
// empty until a failure.
QString BarcodeCameraView::message() const { return _message->isVisible() || !_message->text().isEmpty() ? _message->text() : QString(); }

void BarcodeCameraView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Qt also sends show and hide events when a window is minimised and restored, so one scanner
    // may be started and stopped many times.
    _scanner->start();
}

void BarcodeCameraView::hideEvent(QHideEvent* event)
{
    _scanner->stop();
    QFrame::hideEvent(event);
}
