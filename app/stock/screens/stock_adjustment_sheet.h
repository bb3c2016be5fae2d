#pragma once

#include "core/ui/focus_dialog.h"
#include "stock/services/stock_service.h"

#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class FocusRoute;

// "Ajuster le stock" of one product in one depot: a count, an addition or a
// withdrawal, applied through a targeted scan inventory checked against the
// stock it started from (a count on a web-shop depot). Completes with true
// after an applied adjustment, nothing otherwise.
QCoro::Task<std::optional<bool>> showStockAdjustment(QWidget* context, qint64 productId, QString designation, Json record);

class StockAdjustmentSheet : public FocusDialog {
    Q_OBJECT
public:
    StockAdjustmentSheet(FocusRoute* route, qint64 productId, QString designation, Json record);
    ~StockAdjustmentSheet() override;

    // The target of the typed quantity in the current mode; none when there is none.
    std::optional<double> target() const;
    double physical() const;
    const QString& mode() const { return _mode; }
    bool isSaving() const { return _saving; }
    std::optional<qint64> pendingInventory() const { return _pending; }
    const std::optional<QString>& errorText() const { return _error; }

    void _setMode(const QString& mode);
    QCoro::Task<void> _confirm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<bool> _apply(double target);
    void _redraw();

    QPointer<FocusRoute> _route;
    // The route as the object whose events are filtered (it may be half gone then).
    QPointer<QObject> _filtered;
    qint64 _productId;
    QString _designation;
    Json _record;
    StockService _service;
    QString _mode = QStringLiteral("count");
    bool _saving = false;
    std::optional<QString> _error;
    std::optional<qint64> _pending;
    std::optional<double> _refreshed;

    QVBoxLayout* _figuresBox;
    QPushButton* _modes[3];
    QLabel* _fieldLabel;
    QLineEdit* _field;
    QVBoxLayout* _afterBox;
    QLabel* _errorLabel;
    QPushButton* _save;
    QPushButton* _close;
};
