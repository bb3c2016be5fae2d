#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"
#include "products/models/product_models.h"
#include "products/services/products_service.h"

#include <QDate>
#include <QList>

#include <memory>
#include <optional>

class GestionClientField;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;

// One product of a standing order and its typed quantity.
struct RecurringOrderLine {
    ProductItem product;
    QString quantity = QStringLiteral("1");
};

// The form that creates or changes a standing order: client, label,
// rhythm, first and last due dates, note and products. It closes with true
// once the backend accepted it; a refusal keeps every input.
class RecurringOrderCreatePage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    RecurringOrderCreatePage(GestionService service, std::optional<Json> order = std::nullopt, QWidget* parent = nullptr);

    bool isSaving() const;
    const std::optional<Json>& client() const { return _client; }
    QString frequency() const { return _frequency; }
    int weekday() const { return _weekday; }
    int dayOfMonth() const { return _dayOfMonth; }
    QDate start() const { return _start; }
    std::optional<QDate> end() const { return _end; }
    const QList<std::shared_ptr<RecurringOrderLine>>& lines() const { return _lines; }
    // Adds a line for a product picked in the catalogue.
    void addProduct(const ProductItem& product);
    // The body _save sends, from the form as it stands.
    Json body() const;
    // The products service the catalogue picker searches.
    void setProductsService(ProductsService products) { _products = std::move(products); }

private:
    QCoro::Task<void> _addProduct();
    QCoro::Task<void> _pickStart();
    QCoro::Task<void> _pickEnd();
    QCoro::Task<void> _save(WriteHandle handle);
    void _redraw();
    void _redrawActions();
    void _redrawLines();

    GestionService _service;
    ProductsService _products;
    std::optional<Json> _order;
    bool _editing;
    std::optional<Json> _client;
    QString _frequency = QStringLiteral("weeks");
    int _weekday;
    int _dayOfMonth;
    QDate _start;
    std::optional<QDate> _end;
    QList<std::shared_ptr<RecurringOrderLine>> _lines;

    GestionClientField* _clientField;
    QLineEdit* _label;
    QComboBox* _frequencyBox;
    QLineEdit* _interval;
    QComboBox* _weekdayBox;
    QComboBox* _dayBox;
    TiskrelDecoratedField* _weekdayField;
    TiskrelDecoratedField* _dayField;
    QPushButton* _startField;
    QPushButton* _endField;
    QPushButton* _clearEnd;
    QLineEdit* _note;
    QWidget* _linesBox;
    QVBoxLayout* _linesColumn;
};
