#include "core/widgets/barcode_scanner.h"

#include "core/ui/plain_label.h"
#include "core/ui/theme.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// No camera interface is built into this version: the scanner says so and
// the keyboard (or a wedge scanner) stays the way in.
class UnavailableBarcodeScanner : public BarcodeScanner {
public:
    void start() override
    {
        QTimer::singleShot(0, this, [this] { emit failed(unavailableText()); });
    }
    void stop() override {}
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
    return std::make_unique<UnavailableBarcodeScanner>();
}

QString BarcodeScanner::unavailableText() { return QStringLiteral("Aucune caméra n’est disponible sur cet appareil."); }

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
