#pragma once

#include "core/utils/write_handle.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/typed_number.h"
#include "stock/services/inventory_scan_store.h"
#include "stock/services/stock_service.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class BarcodeCameraView;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class StockStatusChip;
class TiskrelScreenScaffold;

// A counted quantity typed in the wizard, as "Quantité comptée": never below
// zero, thousandths at most; what does not read is refused in French.
typed::Reading readCountedQuantity(const QString& typed);

// How often the wizard sends the counts the server has not accepted yet.
inline Tunable kInventorySyncEvery{std::chrono::seconds(15)};

// The barcode inventory wizard: the depot, the kind of count, then the scan
// and count step; or the resume of a count left on this device. Every count
// is kept on the device at once and sent in the background; the validation
// closes the page with true.
class InventoryScanPage : public QWidget {
    Q_OBJECT
public:
    enum class _Step { loading, resume, location, reset, scan };
    struct _Place {
        qint64 id = 0;
        QString name;
    };

    explicit InventoryScanPage(StockService service, std::optional<qint64> workflowId = std::nullopt, QWidget* parent = nullptr);
    ~InventoryScanPage() override;

    _Step step() const { return _step; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::optional<InventoryScanSession>& session() const { return _session; }
    bool isOffline() const { return _offline; }
    bool isSyncing() const { return _syncing; }
    // While the validation's press runs.
    bool isFinishing() const;
    std::optional<qint64> currentProduct() const { return _current; }
    const QList<Json>& places() const { return _places; }
    const InventoryScanStore& store() const { return _store; }

    QCoro::Task<void> _boot();
    QCoro::Task<void> _openServerInventory(qint64 workflowId);
    QCoro::Task<void> _loadPlaces();
    void _openScan(InventoryScanSession session);
    QCoro::Task<void> _start(WriteHandle write, bool resetToZero);
    QCoro::Task<bool> _sync();
    QCoro::Task<bool> _sendSync();
    QCoro::Task<void> _finish(WriteHandle write);
    QCoro::Task<void> _lookUpValidation();
    // The presses that start a count and validate it.
    static inline const QString kStart = QStringLiteral("inventory-start");
    static inline const QString kValidate = QStringLiteral("inventory-validate");
    QCoro::Task<void> _resumeChoice(bool resume);

    // The scan and count step.
    void _onTyping(const QString& text);
    void _submit(const QString& text);
    void _onCamera(const QString& code);
    void _count(qint64 productId, std::optional<double> add, std::optional<double> set = std::nullopt);
    QCoro::Task<void> _editQuantity(qint64 productId);
    QCoro::Task<void> _remove(qint64 productId);

    // The stock quantity text.
    static QString _qty(double quantity);
    // The wizard's workflow name for a depot on a day.
    static QString workflowName(const QString& place, const QDate& day);
    // The catalogue entries a full count sets to zero.
    static QList<Json> productsToZero(const InventoryScanSession& session);
    // What the wizard says of a count the server no longer has open, its
    // status in words (an unknown status is left out, never shown raw).
    static QString closedElsewhereText(const QString& status);

    static constexpr qint64 kCameraRepeatMicros = 1'500'000;
    static constexpr int kWideFrom = 720;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _render();
    void _setContent(QWidget* content);
    QWidget* _questionCard(const QString& heading, const QString& question, const QList<QWidget*>& parts);
    QWidget* _resumeView();
    QWidget* _locationView();
    QWidget* _resetView();
    void _fail(const std::exception& failure);
    void _saveSoon();
    void _askSync();
    QString _ownerCompany() const;
    QString _ownerUser() const;
    InventoryScanSession _owned(InventoryScanSession session) const;
    // A saved count of someone else with unsent changes goes only when the user agrees.
    QCoro::Task<bool> _mayDropUnsent(int unsent);
    QCoro::Task<void> _checkClosedElsewhere();
    QCoro::Task<bool> _confirmValidation();

    // The scan step.
    QWidget* _buildScan();
    void _refreshScan();
    void _refreshChip();
    void _refreshCurrent();
    void _refreshSuggestions();
    void _refreshCounted();
    void _placeColumns();
    void _toggleCamera();
    void _confirmQuantityField();
    void _focusScan();

    StockService _service;
    std::optional<qint64> _workflowId;
    InventoryScanStore _store;
    _Step _step = _Step::loading;
    std::optional<QString> _error;
    QList<Json> _places;
    std::optional<_Place> _place;
    std::optional<InventoryScanSession> _session;
    // A count of another company or user found on the device.
    std::optional<InventoryScanSession> _foreign;
    bool _syncing = false;
    bool _offline = false;
    bool _closedElsewhereAsked = false;
    SharedTask<bool> _running;
    QTimer _timer;

    std::optional<qint64> _current;
    std::optional<QString> _note;
    std::optional<QString> _warning;
    QList<Json> _suggestions;
    bool _cameraShown = false;
    std::optional<QString> _lastCameraCode;
    QDateTime _lastCameraAt;
    QString _countedSearch;
    bool _gapsOnly = false;

    TiskrelScreenScaffold* _scaffold;
    QVBoxLayout* _holder;
    QPointer<QWidget> _content;
    QPointer<QWidget> _scan;
    QPointer<QLabel> _title;
    QPointer<QLabel> _kind;
    QPointer<StockStatusChip> _chip;
    QPointer<QBoxLayout> _chipRow;
    QPointer<QLabel> _figureProducts, _figureUnits, _figureGaps;
    QPointer<QLineEdit> _scanField;
    QPointer<QPushButton> _cameraButton;
    QPointer<BarcodeCameraView> _camera;
    QPointer<QVBoxLayout> _cameraBox;
    QPointer<QVBoxLayout> _suggestionsBox;
    QPointer<QLabel> _warningLabel;
    QPointer<QWidget> _hint;
    QPointer<QWidget> _currentCard;
    QPointer<QLabel> _currentName, _currentReference, _currentNote, _currentExpected, _currentCounted;
    QPointer<QLineEdit> _quantityField;
    QPointer<QLabel> _countedTitle;
    QPointer<QVBoxLayout> _countedBox;
    QPointer<QLabel> _summary;
    QPointer<QPushButton> _validate;
    QPointer<QWidget> _countingArea, _countedArea;
    QPointer<QScrollArea> _leftScroll, _rightScroll, _singleScroll;
    QPointer<QBoxLayout> _columns;
    bool _wide = true;
};
