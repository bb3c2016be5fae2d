#pragma once

#include "core/utils/clock.h"
#include "core/utils/typed_number.h"
#include "stock/services/stock_service.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QGridLayout;

// How long the quick editor waits after the last click before it saves.
inline Tunable kQuickStockSaveDelay{std::chrono::milliseconds(700)};

// The quantity typed in the quick editor, as "Stock physique": never below
// zero, thousandths at most; what does not read is refused in French, and
// an emptied field reads as no value.
typed::Reading readQuickStockQuantity(const QString& typed);

// Minus, the physical quantity and plus for one product in one depot: each
// change is saved by itself as a stock movement (a count on a web-shop
// depot), a moment after the last click or at once after typing.
class QuickStockEditor : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(double physical)>;
    using Failed = std::function<void(const QString& message)>;

    QuickStockEditor(qint64 productId, Json record, StockService service, Changed onChanged = {}, Failed onError = {},
                     QWidget* parent = nullptr);
    ~QuickStockEditor() override;

    double base() const { return _base.toDouble(); }
    double target() const { return _target.toDouble(); }
    bool isBusy() const { return _busy; }
    QLineEdit* field() const { return _field; }

    // A fresh record from the caller; taken only while nothing is under way.
    void setRecord(Json record);

    void _set(exact::Decimal value, bool typed);
    void _submit();
    QCoro::Task<void> _save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _show();

    qint64 _productId;
    Json _record;
    StockService _service;
    Changed _onChanged;
    Failed _onError;
    exact::Decimal _base;
    exact::Decimal _target;
    bool _busy = false;
    // A movement whose answer never came: its key and quantities, sent again
    // as they were before the next change.
    struct _Unsettled {
        QString reference;
        exact::Decimal target;
        exact::Decimal base;
    };
    std::optional<_Unsettled> _unsettled;
    // The change left when the editor goes during a save, for that save to send.
    std::shared_ptr<std::optional<exact::Decimal>> _leftBehind;
    QTimer _timer;
    QPushButton* _minus;
    QLineEdit* _field;
    QPushButton* _plus;
    QProgressBar* _ring;
};

// The figure tiles "Physique total", "Réservé", "Disponible" and, when given,
// "En transit": one column per tile from 560 pixels, else two.
class StockFigures : public QWidget {
    Q_OBJECT
public:
    StockFigures(Json physical, Json reserved, Json available, std::optional<Json> inTransit = std::nullopt, QWidget* parent = nullptr);

    int columns() const { return _columns; }
    static constexpr int kWideFrom = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _place(int width);

    QList<QFrame*> _tiles;
    QGridLayout* _grid;
    int _columns = 0;
};
