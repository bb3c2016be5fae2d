#pragma once

#include "core/utils/write_handle.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/typed_number.h"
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

// The quantity typed in the sheet's field in a mode ("count", "add",
// "remove"), named by the field's label: a count may be 0, a withdrawal at
// most the physical stock; what does not read is refused in French.
typed::Reading readAdjustmentQuantity(const QString& typed, const QString& mode, double physical);
// The label of the field in a mode ("Quantité physique comptée"...).
QString adjustmentFieldLabel(const QString& mode);

class StockAdjustmentSheet : public FocusDialog {
    Q_OBJECT
public:
    StockAdjustmentSheet(FocusRoute* route, qint64 productId, QString designation, Json record);
    ~StockAdjustmentSheet() override;

    // The target of the typed quantity in the current mode; none when there is none.
    std::optional<double> target() const;
    // Why the typed quantity does not read (shown under the field); empty when it reads.
    QString refusal() const;
    double physical() const;
    const QString& mode() const { return _mode; }
    bool isSaving() const;
    std::optional<qint64> pendingInventory() const { return _pending; }
    const std::optional<QString>& errorText() const { return _error; }

    void _setMode(const QString& mode);
    QCoro::Task<void> _confirm(WriteHandle write);

private:
    static inline const QString kAdjust = QStringLiteral("adjust");
    QCoro::Task<bool> _apply(WriteHandle write, double target);
    void _redraw();

    QPointer<FocusRoute> _route;
    qint64 _productId;
    QString _designation;
    Json _record;
    StockService _service;
    QString _mode = QStringLiteral("count");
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
