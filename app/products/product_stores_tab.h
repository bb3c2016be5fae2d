#pragma once

#include "core/utils/json.h"
#include "products/services/products_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;

// The page arguments of the store products page (besides PageArg::id, the
// store's uuid): the store's name, whether it is embedded (no frame of its
// own) and whether its availability and minimums may be changed.
namespace ProductStoresArg {
inline const QString name = QStringLiteral("name");
inline const QString embedded = QStringLiteral("embedded");
inline const QString editable = QStringLiteral("editable");
} // namespace ProductStoresArg

// The "Points de vente" view of the catalogue: one point of sale chosen in a
// drop-down list, and under it the products of that point of sale with their
// availability and minimum there, managed by the stores' own page (a fresh one
// for every choice). The stores' page talks to the management backend itself.
class ProductStoresTab : public QWidget {
    Q_OBJECT
public:
    explicit ProductStoresTab(ProductsService service, QWidget* parent = nullptr);

    const QList<Json>& rows() const { return _rows; }
    const std::optional<QString>& selectedStore() const { return _selected; }
    const std::optional<QString>& error() const { return _error; }
    bool isLoading() const { return _loading; }
    bool canManage() const { return _canManage; }
    // The store products page shown, or null.
    QWidget* storePage() const { return _storePage; }

    void reload();

private:
    QCoro::Task<void> _load();
    void _redraw();
    void _fill();
    void _showStore();

    ProductsService _service;
    QList<Json> _rows;
    std::optional<QString> _selected;
    std::optional<QString> _error;
    bool _loading = true;
    bool _canManage = false;

    QVBoxLayout* _layout;
    QPointer<QWidget> _content;
    QPointer<QVBoxLayout> _storeHost;
    QPointer<QWidget> _storePage;
};
