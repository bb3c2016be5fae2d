#pragma once

#include "core/utils/json.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;
class ProductStoreAvailability;
class TiskrelScreenScaffold;

// The rules of the detail page that read the backend's loose values.
namespace product_detail {
// The tab labels, in their order.
const QStringList& tabs();
// The objects of a list value, each copied, in order; anything else gives none.
QList<Json> rows(const Json& value);
// The first present of the internal reference, SKU, EAN and supplier reference.
std::optional<QString> firstReference(const ProductItem& product);
// Whether the horeca section has anything to show for that raw product.
bool hasHorecaDetails(const Json& raw);
// The gap between purchase and sale in percent, "—" without both or with a sale at 0 or less.
QString priceGap(const ProductItem& product);
// The name and MIME type a downloaded document is opened with.
struct DocumentFile {
    QString name;
    QString mimeType;
};
DocumentFile documentFile(const Json& row);
// The points of the price chart: the product's own history, then the purchases.
QList<Json> chartPoints(const ProductItem& product, const std::optional<Json>& history);
} // namespace product_detail

// The read view of one catalogue product in five tabs: overview, stock,
// prices and suppliers, orders and sales, documents. Loads the product, then
// its stock, commercial history and the horeca feature side by side. A newer
// load of the same kind drops the answers of the ones it replaces.
class ProductDetailPage : public QWidget {
    Q_OBJECT
public:
    // readOnly: the opener's own state; none makes the page ask the rights itself.
    ProductDetailPage(qint64 productId, ProductsService service, std::optional<bool> readOnly = std::nullopt,
                      QWidget* parent = nullptr);

    const std::optional<ProductItem>& product() const { return _product; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& loadError() const { return _loadError; }
    const QString& selectedTab() const { return _tab; }
    const std::optional<Json>& stockAnswer() const { return _stock; }
    const std::optional<QString>& stockError() const { return _stockError; }
    const std::optional<Json>& historyAnswer() const { return _history; }
    const std::optional<QString>& historyError() const { return _historyError; }
    int selectedImage() const { return _selectedImage; }
    bool horeca() const { return _horeca; }
    bool readOnly() const { return _readOnly; }
    TiskrelScreenScaffold* scaffold() const { return _scaffold; }

    void selectTab(const QString& label);
    void selectImage(int index);
    void reload();
    void reloadStock();
    void reloadHistory();

    // The card grid: two cards a line from 800 wide, else one.
    static QWidget* _grid(const QList<QWidget*>& cards);
    static QWidget* _kpi(const QString& label, const QString& value, const char* key = nullptr);

    static constexpr int kGridTwoColumnsFrom = 800;
    static constexpr int kHeaderSideBySideFrom = 600;
    static constexpr int kLargePhotoFrom = 500;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _loadStock();
    QCoro::Task<void> _loadHistory(QString uuid);
    QCoro::Task<void> _loadHoreca();
    QCoro::Task<void> _readAccess();
    QCoro::Task<void> _edit();
    QCoro::Task<void> _archive(WriteHandle write);
    QCoro::Task<void> _adjustStock(Json depot);
    QCoro::Task<void> _openReservation(Json row);
    QCoro::Task<void> _document(Json row);

    void _redraw();
    QWidget* _content();
    QWidget* _overview();
    QWidget* _header();
    QWidget* _availabilitySection();
    QWidget* _horecaSection();
    QList<QWidget*> _stockContent();
    QList<QWidget*> _prices();
    QList<QWidget*> _commercial();
    QList<QWidget*> _documents();
    QWidget* _errorState(const QString& message, std::function<void()> retry, const char* key);
    QWidget* _historyState(const char* key);

    qint64 _productId;
    ProductsService _service;
    bool _readOnlyGiven;
    bool _started = false;

    std::optional<ProductItem> _product;
    bool _loading = true;
    std::optional<QString> _loadError;
    QString _tab;
    std::optional<Json> _stock;
    std::optional<QString> _stockError;
    std::optional<Json> _history;
    std::optional<QString> _historyError;
    int _selectedImage = 0;
    bool _horeca = false;
    bool _readOnly = false;
    std::optional<bool> _actionsShown;

    // Each load of a kind takes a number; only the latest one's answer is kept.
    int _productRequest = 0;
    int _stockRequest = 0;
    int _historyRequest = 0;

    TiskrelScreenScaffold* _scaffold;
    QVBoxLayout* _bodyLayout;
    QPointer<QWidget> _shown;
    // Made once per product: it loads when made.
    QPointer<ProductStoreAvailability> _availability;
    QString _availabilityUuid;
};
