#pragma once

#include "core/utils/write_handle.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse/quick_order/quick_order_products_step.h"
#include "caisse/quick_order/quick_order_state.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/ui/host_slots.h"
#include "core/utils/clock.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class TiskrelScreenScaffold;
class QProgressBar;
class QVBoxLayout;

// The order-taking screen ("Prise de commande"): a seller unlocks it with
// the till's PIN, then takes the store, the customer, the day and the
// products of an order for a later day, checks it and records it. It makes
// its own terminal API client, identity, database connection, catalog
// synchronisation and printer, apart from a till that may run beside it, and
// locks the seller again after each order and when it goes.
class QuickOrderApp : public QWidget {
    Q_OBJECT
public:
    // Below this window width the screen is narrow; below this body height
    // the unlock panel is compact.
    static constexpr int kNarrowWidth = 560;
    static constexpr int kCompactUnlockHeight = 650;
    // The return to the seller step after the last action on the done view.
    static inline Tunable kRestartDelay{std::chrono::seconds(20)};

    explicit QuickOrderApp(std::optional<Json> initialOrder = std::nullopt, bool duplicate = false, QWidget* parent = nullptr);
    ~QuickOrderApp() override;

    const _QuickOrderAppState& state() const { return _s; }
    bool isDuplicate() const { return _duplicate; }
    bool isNarrow() const;
    bool restartPending() const { return _restartTimer.isActive(); }
    // Milliseconds left before the automatic restart.
    int restartRemaining() const { return _restartTimer.remainingTime(); }
    SellerUnlockPanel* unlockPanel() const { return _panel; }
    // What the screen put in the shell's back-handler slot.
    const TiskrelValueSlot<TiskrelBackHandler>::Value& backHandler() const { return _backHandler; }

    void _go(QuickOrderStep step);
    void _pickDay(QDate day);
    void _changed();
    bool _back();
    void _close();
    QCoro::Task<void> _confirmCancel(WriteHandle write);
    QCoro::Task<void> _restart(WriteHandle write);
    // The seller's restart (the lock, then a new order): the kit's press.
    void _pressRestart(QWidget* control);
    // The restart once the recorded order was shown long enough.
    QCoro::Task<void> _restartWhenIdle();
    void _scheduleRestart();
    // "Enregistrer": the kit's press of _submit; a second press while it
    // runs, or while an unanswered order is looked up, sends nothing.
    void _pressSubmit();
    // While an order is recorded or looked up.
    bool isSaving() const;
    // Checks and records the order (run by _pressSubmit).
    QCoro::Task<void> _submit(WriteHandle write);
    // Looks the order of an unanswered submission up among the open orders.
    QCoro::Task<bool> _lookUpUnanswered();
    // The look-up after an unknown outcome, drawn.
    QCoro::Task<void> _lookUpAfterUnknown();
    static inline const QString kUnansweredText =
        QStringLiteral("Le serveur n’a pas répondu : la commande a peut-être été enregistrée. « Enregistrer » la renvoie sous la même "
                       "référence, sans doublon.");
    // How many pages of open orders the look-up after an unanswered save reads at most.
    static constexpr int kLookUpPages = 20;
    static inline const QString kLookUpBoundText =
        QStringLiteral("La commande n’apparaît pas dans les %1 premières pages des commandes ouvertes : « Enregistrer » la renvoie "
                       "sous la même référence, sans doublon.")
            .arg(kLookUpPages);
    static inline const QString kNotFoundText =
        QStringLiteral("La commande n’apparaît pas parmi les commandes ouvertes : « Enregistrer » la renvoie sous la même référence, "
                       "sans doublon.");
    // The review step's actions; a typed field does not redraw.
    void _setNote(const QString& text);
    void _setDiscount(const QString& text);
    void _setDeposit(const QString& text);
    void _chooseDepositMethod(const QString& code);
    void _setCopies(int copies);
    void _switchDelivery(bool on);
    void _chooseDeliveryPoint(const QString& label);
    // Takes the order handed to the screen into its fields, once.
    QCoro::Task<void> _applyInitialOrder();
    static QWidget* _centered(QWidget* content, int widthLimit = 520);

    QCoro::Task<void> _restoreStore();
    QCoro::Task<void> _onUnlocked(Json answer);
    QCoro::Task<void> _chooseStore(QuickOrderStore store);
    QCoro::Task<void> _loadStoreConfig();

    // The order-taking catalog, filed under a scope of its own.
    QString _catalogScope() const;
    SharedTask<bool> _ensureCatalog();
    QCoro::Task<void> _loadCatalog();
    QCoro::Task<void> _showLocalCatalog();
    // The rest of a catalog shown by its first page, read once for all who
    // ask meanwhile; false when it did not read (the first page stays, as the whole).
    SharedTask<bool> _wholeCatalog();
    QCoro::Task<bool> _readWholeCatalog();
    // The categories of a catalog shown by its first page, and a category's
    // products by pages, as the sale screen reads them.
    QCoro::Task<void> _readCategoryTree();
    QCoro::Task<void> _readCategory(QStringList path, qint64 have);
    // About two screens of tiles.
    static constexpr qint64 kQuickOrderFirstPage = 120;
    std::shared_ptr<const QList<Product>> _storeCatalog();
    void _continueProducts();
    QCoro::Task<void> _addCustomLine();
    // A new composed line, or the one at that place among the custom lines edited.
    QCoro::Task<void> _addComposedLine(std::optional<int> existing = std::nullopt);
    // Start a load (shared, or one of its own) whose failures end as the catalog error.
    void _startCatalogLoad();
    void _reloadCatalog();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _redraw();
    void _redrawHeader();
    void _redrawSummary();
    QWidget* _buildBody();
    QWidget* _doneView();
    QList<TiskrelHeaderAction> _actions() const;
    QString _bodyKey() const;
    void _dependenciesChanged();
    void _pickCustomer(Json customer);
    QuickOrderProductsInputs _productsInputs();
    // Prints the recorded ticket without waiting; reports in `_printStatus`.
    void _print(int copies);
    QCoro::Task<void> _printTicket(int copies);
    bool _printing() const;
    static inline const QString kPrintKey = QStringLiteral("quick-order-print");

    _QuickOrderAppState _s;
    bool _duplicate;
    PlainHttpClient _plainClient;
    AuthenticatedHttpClient _deviceClient;

    TiskrelScreenScaffold* _scaffold;
    QString _shownBodyKey;
    QPointer<SellerUnlockPanel> _panel;
    QPointer<QWidget> _summaryHolder;
    QPointer<QProgressBar> _catalogProgress;
    bool _narrowShown = false;
    bool _reviewWide = false;
    bool _reviewNarrow = false;
    QString _actionsShown;
    QTimer _restartTimer;
    QPointer<TiskrelHostSlots> _hostSlots;
    TiskrelValueSlot<TiskrelBackHandler>::Value _backHandler;
};
