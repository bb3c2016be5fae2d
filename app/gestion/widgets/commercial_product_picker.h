#pragma once

#include "core/utils/clock.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

inline Tunable kProductPickerDebounce{std::chrono::milliseconds(300)};

// "Produit du catalogue": searches the catalogue's active products as the
// user types (nothing on opening; clearing the field searches too) and
// closes with the product tapped.
class CommercialProductPickerDialog : public QDialog {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<ProductListPage>(QString, ProductsService::ListOptions)>;

    explicit CommercialProductPickerDialog(ProductsService products, QWidget* parent = nullptr);
    // The catalogue search used, for tests.
    void setSearch(Search search) { _searchWith = std::move(search); }

    const std::optional<ProductItem>& chosen() const { return _chosen; }
    const QList<ProductItem>& results() const { return _results; }
    bool loading() const { return _loading; }
    void choose(int index);

private:
    QCoro::Task<void> runSearch(QString text);
    void showResults();

    Search _searchWith;
    QLineEdit* _field;
    QTimer* _debounce;
    QStackedWidget* _area;
    QVBoxLayout* _rows;
    QList<ProductItem> _results;
    std::optional<ProductItem> _chosen;
    bool _loading = false;
    int _searchCounter = 0;
};

// Shows the picker over context; the chosen product, none when closed without one.
QCoro::Task<std::optional<ProductItem>> pickCommercialProduct(QWidget* context, ProductsService products);
