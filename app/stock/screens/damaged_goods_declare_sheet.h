#pragma once

#include "core/ui/focus_dialog.h"
#include "core/utils/clock.h"
#include "core/utils/typed_number.h"
#include "gestion/services/gestion_service.h"

#include <QDate>
#include <QPointer>
#include <QTimer>

#include <optional>

#include "core/widgets/barcode_scanner.h"
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// Typing pause before a product search.
inline Tunable kDamagedSearchDelay{std::chrono::milliseconds(300)};

// Opens the declaration of a damaged product; true once one was recorded.
QCoro::Task<bool> showDamagedGoodsDeclareSheet(QWidget* context, GestionService service);

// Unit price × quantity in cents, halves away from zero, worked out on the
// exact decimals so that 1.005 × 1 gives 101; none when the price does not
// read or the quantity is refused.
std::optional<qint64> damagedLossCents(const QString& unitPrice, const QString& quantity);
// The typed quantity, as "Quantité": never below zero, thousandths at most;
// what does not read is refused in French.
typed::Reading readDamagedQuantity(const QString& typed);
// The file name sent with the photo: what follows the last "/" or "\".
QString damagedPhotoName(const QString& path);
// "sku", "Réf. " + internal reference and the barcode, without repeats.
QString damagedRefs(const Json& row);

class DamagedGoodsDeclareSheet : public FocusDialog {
    Q_OBJECT
public:
    DamagedGoodsDeclareSheet(FocusRoute* route, GestionService service);
    ~DamagedGoodsDeclareSheet() override;

    double quantity() const; // unreadable counts as 0
    double stock() const;
    bool isSaving() const;
    bool isSearching() const { return _searching; }
    bool isLoadingProduct() const { return _loadingProduct; }
    const std::optional<Json>& product() const { return _product; }
    std::optional<qint64> depot() const { return _depot; }
    const QString& idempotencyKey() const { return _key; }
    const QString& photoName() const { return _photoName; }

    QCoro::Task<void> _find(bool autoPick = false);
    QCoro::Task<void> _choose(Json row);
    void _change();
    void _enter();
    void _onCamera(const QString& value);
    void _setCamera(bool open);
    bool isCameraOpen() const { return _camera != nullptr; }
    void _clamp();
    void _setPhoto(QByteArray bytes, const QString& path);
    QCoro::Task<void> _pickPhoto();
    QCoro::Task<void> _save();

    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _redraw();
    void _drawResults();
    void _drawDepots();

    QPointer<FocusRoute> _route;
    QPointer<QObject> _filtered;
    GestionService _service;
    QString _key;
    QTimer _timer;
    int _searchCounter = 0;
    int _productCounter = 0;
    bool _searching = false;
    QString _lastQuery;
    QList<Json> _results;
    std::optional<Json> _product;
    QList<Json> _depots;
    std::optional<QString> _unitPrice; // decimal text
    std::optional<qint64> _depot;
    bool _loadingProduct = false;
    // The whole sheet and Escape wait for the declaration, not only its button.
    bool _picking = false;
    std::optional<QByteArray> _photo;
    QString _photoName = QStringLiteral("casse.jpg");
    std::optional<QString> _error;

    QLabel* _errorLabel;
    QWidget* _stepOne;
    QLineEdit* _search;
    QPushButton* _cameraButton;
    QPointer<BarcodeCameraView> _camera;
    QVBoxLayout* _cameraBox;
    QLabel* _noResult;
    QVBoxLayout* _resultsBox;
    QWidget* _stepTwo;
    QLabel* _productName;
    QLabel* _productRefs;
    QPushButton* _changeButton;
    QLabel* _loadingLabel;
    QLabel* _noStock;
    QWidget* _form;
    QWidget* _depotsBox;
    QPushButton* _minus;
    QLineEdit* _quantity;
    QPushButton* _plus;
    QDateEdit* _date;
    QPlainTextEdit* _note;
    QPushButton* _gallery;
    QWidget* _photoView;
    QLabel* _preview;
    QLabel* _photoLabel;
    QPushButton* _remove;
    QWidget* _bar;
    QLabel* _loss;
    QLabel* _status;
    QPushButton* _saveButton;
};
