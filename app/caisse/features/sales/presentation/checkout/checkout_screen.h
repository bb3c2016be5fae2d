#pragma once

#include "caisse/features/sales/presentation/checkout/checkout_flow.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class CaisseRouter;
class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The bar of the sale's four steps, current from 1 to 4.
class SaleSteps : public QWidget {
    Q_OBJECT
public:
    explicit SaleSteps(int current, QWidget* parent = nullptr);
};

// The rows of quoteSummaryRows, one under the other.
class QuoteSummaryTable : public QWidget {
    Q_OBJECT
public:
    explicit QuoteSummaryTable(const PosQuote& quote, QWidget* parent = nullptr);
};

// The client and invoicing step of a sale, pushed as "/etape-client".
class CheckoutScreen : public QWidget {
    Q_OBJECT
public:
    CheckoutScreen(CaisseApi& api, CaisseRouter& router, std::optional<Json> client, Json lines, bool loyaltyEnabled,
                   PosQuote quote, QWidget* parent = nullptr);

    CheckoutFlow& flow() { return *_flow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();
    QCoro::Task<void> _pickClient();
    QCoro::Task<void> _completeClient();
    void _back();
    void _continue();

    CaisseApi& _api;
    CaisseRouter& _router;
    CheckoutFlow* _flow;
    QWidget* _content = nullptr;
    QVBoxLayout* _outer;
    QLabel* _error;
    QPushButton* _pay;
    bool _wide = false;
};

// Pushes the step on the till's router; the step's result, none when the seller goes back.
QCoro::Task<std::optional<CheckoutStep>> openCheckoutStep(QWidget* context, CaisseApi& api, std::optional<Json> client,
                                                          Json lines, bool loyaltyEnabled, PosQuote quote);
