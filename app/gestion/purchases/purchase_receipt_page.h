#pragma once

#include "core/ui/screen_scaffold.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "core/utils/typed_number.h"
#include "gestion/services/workspace_service.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TiskrelDecoratedField;
class TiskrelNotice;
class TiskrelSaveBar;

// Books the delivery of one purchase order into a depot: the depot and, for
// each article linked to a product with something left to receive, the
// quantity received now. The first attempt locks the inputs and every later
// press sends that same receipt again (same key, or the stored receipt's
// retry), so a repeated press never books goods twice.
// A quantity typed in a receipt field, as "Quantité reçue": never below
// zero, thousandths at most; what does not read is refused in French.
typed::Reading readReceiptQuantity(const QString& typed);

class PurchaseReceiptPage : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    PurchaseReceiptPage(Json order, WorkspaceService workspace, QWidget* parent = nullptr);
    ~PurchaseReceiptPage() override;

    int rowCount() const { return int(_rows.size()); }
    QLineEdit* countField(int row) const;
    const std::optional<QList<Json>>& warehouses() const { return _warehouses; }
    void chooseWarehouse(qint64 id);
    const QString& idempotencyKey() const { return _key; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& receiptId() const { return _receiptId; }
    bool isBusy() const;
    bool isSent() const { return _sent; }

    void loadWarehouses();
    // Shows each field's message; true when every quantity passes.
    bool validate();
    void confirm();

    static const QString kOutOfRange;
    static const QString kNothingToReceive;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        Json line;
        QLineEdit* field = nullptr;
        TiskrelDecoratedField* decorated = nullptr;
    };

    QCoro::Task<void> _loadWarehouses();
    // The counts as typed, row by row.
    PressOptions _confirmOptions();
    QCoro::Task<void> _confirm(WriteHandle write);
    void _redraw();

    Json _order;
    WorkspaceService _workspace;
    QList<Row> _rows;
    QString _key;
    std::optional<QList<Json>> _warehouses;
    std::optional<qint64> _warehouseId;
    std::optional<QString> _error;
    std::optional<QString> _receiptId;
    bool _sent = false;

    QProgressBar* _progress;
    QVBoxLayout* _noticeBox;
    TiskrelNotice* _notice = nullptr;
    QPushButton* _loadButton;
    QComboBox* _warehouseBox;
    QWidget* _warehouseField;
    QWidget* _sentNotice;
    QLabel* _empty;
    TiskrelSaveBar* _saveBar;
};
