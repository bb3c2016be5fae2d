#pragma once

#include "core/utils/write_handle.h"
#include "core/utils/json.h"
#include "core/utils/money.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class DetailSection;
class DetailStatTile;
class ProductSegments;
class ProductStoreAvailability;
class TiskrelDecoratedField;
class TiskrelScreenScaffold;

// What a save must remember from one attempt to the next, and what goes on
// when the user leaves the page while it runs: the saved product, the files
// and removals still to send, the depots already stocked.
struct ProductFormSaveState {
    std::optional<ProductItem> saved;
    std::optional<ProductDocumentUpload> pendingPhoto;
    QList<Json> documents;
    QList<qint64> deletions;
    QList<ProductDocumentUpload> pendingDocuments;
    QString newDocumentType = QStringLiteral("datasheet");
    QSet<qint64> sentStock;
};

// The screen on which a catalog product is created or edited. Hands the saved
// product back through saved() and closes; leaving it any other way hands
// back nothing.
class ProductFormPage : public QWidget {
    Q_OBJECT
public:
    ProductFormPage(ProductsService service, std::optional<ProductItem> product, QWidget* parent = nullptr);

    // Opens the form over `from` and completes once it has closed: the saved
    // product, or none. unanswered, when given, turns true if a save ended
    // without its answer (what it sent may have been recorded).
    static QCoro::Task<std::optional<ProductItem>> open(QWidget* from, ProductsService service, std::optional<ProductItem> product,
                                                        std::shared_ptr<bool> unanswered = nullptr);

    // Reading and writing numbers.
    static std::optional<double> _decimal(const QString& text);
    // The same text as an exact decimal, for the prices worked out from it.
    static std::optional<exact::Decimal> _exactDecimal(const QString& text);
    static QString _plain(double value, int decimals);
    // The first number of a VAT entry's name ("TVA 21 %" gives 21).
    static std::optional<double> _rateInName(const QString& name);
    static std::optional<qint64> _roundHalfAway(std::optional<double> value);

    std::optional<double> _vatRate() const;
    Json _body() const;
    // What the form holds that a save would send (body, first stock,
    // picked files): typed work is unsaved while it differs from the opening's.
    std::string _typedState() const;
    bool _validate();
    QString _margin() const;
    // The margin on the sale price in percent, to a tenth, half away from
    // zero on the exact decimals (1,60 and 0,78 give "51,3 %"); "—" without
    // both prices or with a sale price of 0.
    static QString _marginText(const std::optional<exact::Decimal>& sale, const std::optional<exact::Decimal>& purchase);
    bool isEditMode() const { return _product.has_value(); }
    bool isSaving() const;
    const std::optional<QString>& errorText() const { return _error; }
    const QList<qint64>& selectedCategories() const { return _categories; }
    const QList<qint64>& selectedAllergens() const { return _allergens; }
    const QList<Json>& warehouses() const { return _warehouses; }
    const std::shared_ptr<ProductFormSaveState>& saveState() const { return _state; }
    TiskrelScreenScaffold* scaffold() const { return _scaffold; }
    ProductStoreAvailability* storeAvailability() const;
    QWidget* columns() const { return _columns; }
    // The date picker's bounds for today.
    static QPair<QDate, QDate> availabilityDateBounds(QDate today);

    QCoro::Task<void> _loadRefs();
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _chooseCategories();
    QCoro::Task<void> _manageAllergens();
    QCoro::Task<void> _pickImage();
    QCoro::Task<void> _pickDocuments();
    void _setAvailabilityDate(bool start, std::optional<QDate> date);

signals:
    void saved(const ProductItem& product);
    // A save ended without its answer: what it sent may have been recorded.
    void saveUnanswered();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct ProductFormSaveRun;

    QCoro::Task<void> _loadWarehouses();
    QCoro::Task<std::optional<QString>> _loadCategories();
    QCoro::Task<void> _loadList(QString kind);
    QCoro::Task<void> _loadSuppliers();
    QCoro::Task<void> _loadHoreca();
    QCoro::Task<void> _pickAvailabilityDate(bool start);

    void _build();
    void _refresh();
    // _refresh once the running save's press has let its control go.
    void _refreshAfterSave();
    void _syncPair(QLineEdit* ht, QLineEdit* ttc, bool fromTtc);
    void _syncPrices();
    void _fillCombo(QComboBox* combo, const QList<ProductRef>& list, std::optional<qint64> chosen);
    void _redrawCombos();
    void _redrawCategories();
    void _redrawAllergens();
    void _redrawDocuments();
    void _redrawStock();
    void _redrawImage();
    void _removeDocument(qint64 id);
    void _finish(const ProductItem& product);
    QList<ProductRef> _categoryChoices() const;

    ProductsService _service;
    std::optional<ProductItem> _product;
    std::shared_ptr<ProductFormSaveState> _state = std::make_shared<ProductFormSaveState>();

    // Chosen references.
    std::optional<qint64> _brandId, _manufacturerId, _unitId, _vatId, _supplierId;
    QList<qint64> _categories;
    QList<qint64> _allergens;
    QList<ProductRef> _categoryList, _brandList, _unitList, _vatList, _allergenList, _supplierList;
    bool _horeca = false;
    bool _loadingCategories = false;
    std::optional<QString> _error;
    bool _saleFromTtc = false;
    bool _perKgFromTtc = false;
    QString _saleMode = QStringLiteral("piece");
    QString _availabilityMode = QStringLiteral("always");
    std::optional<QDate> _availableFrom, _availableUntil;
    QSet<int> _weekdays;
    bool _imageRemoved = false;
    std::string _openedState;
    QString _initialImageUrl;
    QList<Json> _warehouses;
    QHash<qint64, QLineEdit*> _stockEntries;

    // Entries.
    QLineEdit *_name, *_internalReference, *_ean, *_sku, *_manufacturerReference, *_shortDescription, *_supplierReference;
    QPlainTextEdit *_longDescription, *_ingredients;
    QLineEdit *_salePrice, *_saleTtc, *_purchasePrice, *_pricePerKg, *_perKgTtc;
    QLineEdit *_shelfLife, *_orderMin, *_orderMultiple, *_gramsPerPerson, *_weightMin, *_weightMax, *_leadTime;
    QLineEdit* _imageUrl;
    QComboBox *_brandCombo, *_supplierCombo, *_unitCombo, *_vatCombo, *_newDocumentType;
    QCheckBox *_active, *_composable;

    TiskrelScreenScaffold* _scaffold = nullptr;
    QWidget* _columns = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _chooseButton = nullptr;
    QPushButton* _manageButton = nullptr;
    QPushButton* _galleryButton = nullptr;
    QPushButton* _removeImageButton = nullptr;
    QPushButton* _pickDocumentsButton = nullptr;
    TiskrelDecoratedField *_nameField, *_gramsField;
    QLabel *_saleTtcHint = nullptr, *_perKgTtcHint = nullptr;
    DetailSection *_stockSection = nullptr, *_horecaSection = nullptr, *_statusSection = nullptr;
    DetailStatTile* _marginTile = nullptr;
    QLabel *_marginValue = nullptr, *_bestBeforeValue = nullptr, *_todayValue = nullptr;
    QWidget *_weightBlock = nullptr, *_periodBlock = nullptr;
    QLabel* _weekdayHint = nullptr;
    QPushButton *_fromButton = nullptr, *_untilButton = nullptr, *_fromClear = nullptr, *_untilClear = nullptr;
    ProductSegments *_saleModeSegments = nullptr, *_availabilitySegments = nullptr;
    QList<QPushButton*> _weekdayChips;
    QVBoxLayout *_categoryBox = nullptr, *_allergenBox = nullptr, *_documentBox = nullptr, *_pendingBox = nullptr,
                *_stockBox = nullptr;
    QLabel* _preview = nullptr;
    QPointer<ProductStoreAvailability> _storeAvailability;
    QString _previewAddress;
    QLayout* _margins = nullptr;
};
