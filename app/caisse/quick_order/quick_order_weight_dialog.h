#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/sales/product.h"
#include "core/utils/typed_number.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class FocusRoute;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What the weight and persons dialog closes with.
struct _WeightChoice {
    QString saleMode; // "weight" or "persons"
    double quantity = 0;
};

// Asks a weight in kilograms or, where the product allows it, a number of
// persons, checked against the product's bounds while the seller types.
class _WeightSaleDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    _WeightSaleDialog(Product product, std::optional<QString> saleMode, std::optional<double> quantity, FocusRoute* route,
                      QWidget* parent = nullptr);

    bool personsAllowed() const;
    const QString& mode() const { return _mode; }
    std::optional<QString> quantityProblem() const;
    // The estimated weight and indicative price of the entry; none without a unit price.
    std::optional<QString> estimate() const;
    void _switchMode(const QString& mode);
    void _submit();

private:
    QString _fieldName() const;
    typed::Reading _reading() const;
    std::optional<double> _quantity() const;
    double _minimum() const;
    std::optional<double> _maximum() const;
    QString _unit() const;
    void _redraw();

    Product _product;
    FocusRoute* _route;
    QString _mode = QStringLiteral("weight");
    QLineEdit* _field;
    QLabel* _fieldLabel;
    QLabel* _rule;
    QLabel* _estimate;
    QLabel* _problem;
    QPushButton* _byWeight = nullptr;
    QPushButton* _byPersons = nullptr;
    QPushButton* _add;
};

QCoro::Task<std::optional<_WeightChoice>> showWeightSaleDialog(QWidget* context, Product product, std::optional<QString> saleMode,
                                                               std::optional<double> quantity);
