#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "gestion/production/production_widgets.h"
#include "gestion/services/gestion_service.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

// How long the product search waits after the last keystroke.
inline Tunable kProductionSearchDelay{std::chrono::milliseconds(300)};

// The standard week of production: per product, the quantity planned for
// each weekday, edited one cell at a time.
class ProductionPlanPage : public ProductionReadPage {
    Q_OBJECT
public:
    explicit ProductionPlanPage(GestionService service, QWidget* parent = nullptr);

    bool canManage() const { return _canManage; }
    const QList<Json>& groups() const { return _groups; }
    // True while that day's cell is written (its press, the editor's save).
    bool isBusy(qint64 rowId, int weekday) const { return isPressRunning(this, _cellKey(rowId, weekday)); }

    void reload();

private:
    // Each day's cell is its own press of the kit, named by row and day.
    static QString _cellKey(qint64 rowId, int weekday) { return QStringLiteral("plan-cell-%1-%2").arg(rowId).arg(weekday); }
    bool _anyCellWritten() const;
    bool _editable() const { return _canManage && !_loading && !_anyCellWritten() && !_error; }
    Json* _row(qint64 rowId);
    QCoro::Task<void> _load();
    QCoro::Task<void> _editDay(qint64 rowId, int weekday);
    // The day editor's write: refused or failed, it throws and the editor
    // stays open with the text.
    static QCoro::Task<void> _write(WriteHandle write, QPointer<ProductionPlanPage> page, qint64 rowId, int weekday, QString text);
    static QCoro::Task<void> _reloadOf(QPointer<ProductionPlanPage> page);
    QCoro::Task<void> _remove(WriteHandle write, qint64 rowId, QString name);
    QCoro::Task<void> _add(WriteHandle write);
    QWidget* _card(const Json& row, QWidget* parent);
    void _take(Json answer) override;
    void _redraw() override;

    GestionService _service;
    QList<Json> _groups;
    bool _canManage = false;
    // Loads are numbered so that a slow older answer never overwrites a newer one.

    QVBoxLayout* _area;
    QPushButton* _addButton;
};

// The catalogue search of "Ajouter un produit": closes with the chosen product.
class _ProductSearchDialog : public QWidget {
    Q_OBJECT
public:
    _ProductSearchDialog(GestionService service, std::function<void(Json)> onChosen, std::function<void()> onCancel);

    const QList<Json>& results() const { return _results; }
    std::optional<QString> status() const { return _status; }

private:
    QCoro::Task<void> _search(QString text);
    void _redraw();

    GestionService _service;
    std::function<void(Json)> _onChosen;
    QList<Json> _results;
    std::optional<QString> _status;
    int _searches = 0;
    QLineEdit* _field;
    QLabel* _statusLabel;
    QVBoxLayout* _list;
    QTimer* _timer;
};
