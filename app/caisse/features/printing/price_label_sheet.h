#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/services/sales/product.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The shelf labels of one catalogue product: how many, then printed on the
// till's label printer.
class PriceLabelDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    PriceLabelDialog(FocusRoute* route, PrintService& service, Product product, bool showExclVat, QWidget* parent = nullptr);

    // The barcode, else the reference; empty when the product has neither.
    QString code() const { return _product.barcode.isEmpty() ? _product.reference : _product.barcode; }

private:
    QCoro::Task<void> _print();
    // The dialog's save step: the labels sent to the printer, its failure a
    // refusal told inside.
    QCoro::Task<void> _send(PriceLabel label, int copies);
    void _refresh();

    QPointer<FocusRoute> _route;
    PrintService& _service;
    Product _product;
    QLineEdit* _copies = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _printButton = nullptr;
    std::optional<QString> _error;
};

// Shows the dialog (a tap outside closes it); completes when it closes.
// showExclVat adds the price excluding VAT to the dialog, never to the label.
QCoro::Task<void> openPriceLabelSheet(QWidget* context, PrintService& service, Product product, bool showExclVat);
