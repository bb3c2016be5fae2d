#pragma once

#include <QFrame>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

// The symbologies a caller may ask a camera scanner for.
enum class BarcodeFormat { ean13, ean8, upcA, upcE, code128, code39, qrCode };

// A live camera that reads barcodes: started and stopped by its view, it
// reports each code it reads and, when it cannot run, why (in French).
class BarcodeScanner : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<BarcodeScanner>(const QList<BarcodeFormat>& formats)>;

    // The scanner of this platform for those formats.
    static std::unique_ptr<BarcodeScanner> create(const QList<BarcodeFormat>& formats);
    // Tests put their own scanner in place (none: the platform's again). A
    // test hook, defined in the test kit only.
    static void setFactoryForTesting(std::optional<Factory> factory);

    // Why the scanner last failed, for callers that word it their own way.
    enum class Error { none, noCamera, cameraFailed, permissionDenied };

    virtual void start() = 0;
    virtual void stop() = 0;
    // The live picture, owned by the scanner; null when there is none.
    virtual QWidget* viewfinder() { return nullptr; }
    Error lastError() const { return _lastError; }

    static QString unavailableText();
    static QString cameraFailedText();
    static QString permissionDeniedText();

signals:
    void detected(const QString& code);
    void failed(const QString& message);

protected:
    void _fail(Error error, const QString& message);

private:
    static std::optional<Factory>& _factoryStandIn();
    Error _lastError = Error::none;
};

// The camera's place on a screen: the live picture with rounded corners, or
// the reason there is none. Starts its scanner when shown, stops it when hidden.
class BarcodeCameraView : public QFrame {
    Q_OBJECT
public:
    BarcodeCameraView(const QList<BarcodeFormat>& formats, int height, QWidget* parent = nullptr);
    ~BarcodeCameraView() override;

    BarcodeScanner* scanner() const { return _scanner.get(); }
    QString message() const;

signals:
    void detected(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<BarcodeScanner> _scanner;
    QLabel* _message;
};
