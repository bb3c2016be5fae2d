#pragma once

#include "core/utils/json.h"
#include "gestion/services/gestion_service.h"
#include "gestion/stores/store_list_dialog.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class FocusRoute;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The days a store is closed: listed, removed one by one, and added with a
// start, an optional end and an optional reason. One request at a time.
class StoreClosuresDialog : public StoreListDialog {
    Q_OBJECT
public:
    StoreClosuresDialog(FocusRoute* route, GestionService service, Json store, QWidget* parent = nullptr);

    const std::optional<QList<Json>>& closures() const { return _closures; }
    const std::optional<QDate>& start() const { return _start; }
    const std::optional<QDate>& end() const { return _end; }

    static constexpr int kReasonLength = 120;
    static constexpr int kDaysAhead = 730;
    // One date, or "start → end" ("—" for a missing end).
    static QString _closureTitle(const Json& closure);
    // Year on four digits, month and day on two.
    static QString _isoDay(const QDate& day);

    // What the pickers choose; a start after the end clears the end.
    void _chooseStart(const QDate& day);
    void _chooseEnd(const QDate& day);

private:
    QCoro::Task<void> _pickStart();
    QCoro::Task<void> _pickEnd();
    void _load() override;
    QCoro::Task<void> _add(WriteHandle write);
    QCoro::Task<void> _remove(WriteHandle write, QString id);
    QCoro::Task<void> _readAgain() override;
    void _redraw() override;

    GestionService _service;
    QString _storeId;
    std::optional<QList<Json>> _closures;
    std::optional<QDate> _start;
    std::optional<QDate> _end;

    QPushButton* _startButton;
    QPushButton* _endButton;
    QLineEdit* _reason;
    QPushButton* _addButton;
};

// Opens the closing days of store over context.
QCoro::Task<void> openStoreClosuresDialog(QWidget* context, GestionService service, Json store);
