#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/vortan/register_context.h"
#include "caisse/features/returns/presentation/return_banner.h"
#include "caisse/services/sales/cart.h"
#include "caisse/services/sales/category_pages.h"
#include "caisse/services/sales/category_tree.h"
#include "caisse/services/sales/product.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "caisse/features/shifts/shift.h"
#include "core/ui/screen_scaffold.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CaisseProviders;
class CatalogBrowser;
class CatalogSync;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The till's working screen ("/vente"): the cart in progress, the catalog
// search, the server's quote of the cart and the cash session, drawn as the
// catalog beside the basket or as two tabs. Every cart shown has been saved
// on the till first.
class SaleScreen : public TiskrelScreenScaffold {
    Q_OBJECT
public:
    SaleScreen(CaisseProviders& providers, RegisterContext context, QWidget* parent = nullptr);
    ~SaleScreen() override;

    const RegisterContext& context() const { return _context; }

    // What tests read of the state.
    const std::optional<Cart>& cart() const { return _cart; }
    const std::optional<PosQuote>& quote() const { return _quote; }
    const std::optional<Shift>& shift() const { return _shift; }
    const std::optional<ExchangeCredit>& exchange() const { return _exchange; }
    const std::optional<QString>& error() const { return _error; }
    const QString& status() const { return _status; }
    const QList<Product>& results() const { return _results; }
    bool loading() const { return _loading; }
    // A change of the cart is stored, or the checkout's press runs.
    bool busy() const;
    static inline const QString kCheckoutKey = QStringLiteral("checkout-start");
    bool offline() const { return _offline; }
    bool syncing() const { return _syncing; }
    // While the sales summary's press runs.
    bool printing() const;
    int unattached() const { return _unattached; }
    // The credit of a return carried into the sale in progress.
    void setExchange(std::optional<ExchangeCredit> credit);

signals:
    // busy() went back to false.
    void busyEnded();

public:

    static inline Tunable kPreviewDelay{std::chrono::milliseconds(500)};
    // Test hooks (defined in the test kit only): whether a quote waits for
    // kPreviewDelay to end, and that wait ended now.
    bool promoPreviewWaitingForTesting() const;
    void endPromoPreviewWaitForTesting();

    static inline const QString kSaveFailedText =
        QStringLiteral("Le panier n’a pas pu être sauvegardé. Réessaie avant de continuer.");
    static inline const QString kOfflineCheckoutText =
        QStringLiteral("Connexion indisponible. L’encaissement exige le réseau du magasin.");
    static inline const QString kPendingText = QStringLiteral(
        "Vente enregistrée, en attente de confirmation de Gestion. Le panier et ses paiements sont conservés : « Encaisser » la renvoie telle quelle, sans rien encaisser deux fois.");
    static inline const QString kOrderNotTakenText =
        QStringLiteral("La commande n’a pas pu être reprise sur ce poste : le panier en cours reste tel quel.");
    static inline const QString kPaymentsKeptText = QStringLiteral(
        "Des paiements sont déjà encaissés pour ce panier (%1) : il ne peut pas devenir une commande. Termine la vente, ou retire "
        "ces paiements à l’encaissement.");
    static inline const QString kRecordedButNotFinishedText = QStringLiteral(
        "Vente enregistrée par Gestion, mais le ticket n’a pas pu être préparé sur ce poste. Le panier vendu est clos : "
        "il ne sera pas encaissé une seconde fois.");

protected:
    void resizeEvent(QResizeEvent* event) override;


private:
    // Loading and frame.
    QCoro::Task<void> _load();
    QCoro::Task<void> _loadConfig();
    QCoro::Task<void> _checkUnattachedPayments();
    QCoro::Task<void> _refreshCatalog();
    QCoro::Task<void> _loadBestSellers();
    QCoro::Task<void> _refreshShift();
    QCoro::Task<void> _search(QString query);
    QCoro::Task<void> _listCatalog(int request);
    QCoro::Task<void> _moreCatalog(bool whole);
    QCoro::Task<void> _readCategoryTree();
    QCoro::Task<void> _readCategory(QStringList path, qint64 have);
    void _submitScan(QString code);
    QCoro::Task<void> _drainScans();
    QCoro::Task<void> _scan(QString code);
    void _endBusy();
    QCoro::Task<void> _lock(WriteHandle write);
    void _redraw();
    void _placePanels();
    void _focusSearch();
    qint64 _payableMinor() const;

    // A step on the till's own store (the carts' database): false, or none,
    // when it failed, its failure then shown over the sale and the cart left
    // as it was; the screen gone ends it quietly.
    QCoro::Task<bool> _stored(QCoro::Task<void> step, QString failure = kSaveFailedText);
    template <typename T>
    QCoro::Task<std::optional<T>> _stored(QCoro::Task<T> step, QString failure = kSaveFailedText)
    {
        try {
            T value = co_await guarded(this, std::move(step));
            co_return std::optional<T>(std::move(value));
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            _error = failure;
        }
        co_return std::nullopt;
    }
    // The payments already taken for the cart in progress, kept with it: a
    // cart holding some is never closed without its sale.
    QCoro::Task<std::optional<qint64>> _keptPaymentsMinor();
    QCoro::Task<void> _storeCart(Cart cart);
    QCoro::Task<Cart> _changedAndStored(Cart cart, std::function<Cart(const Cart&)> change);

    // Basket and cart changes.
    QCoro::Task<void> _save(std::function<Cart(const Cart&)> change);
    void _startCart(Cart cart);
    void _setCart(Cart cart);
    QCoro::Task<void> _discount(int index);
    QCoro::Task<void> _suspend();
    QCoro::Task<void> _recall();
    QCoro::Task<void> _freezeSoldCart();
    QWidget* _basket();
    QWidget* _cartTotals();
    QWidget* _exchangeRow();
    void _fillCatalog();
    void _addProduct(const Product& product);
    QCoro::Task<void> _openProductSheet(Product product);

    // Quote, checkout and sale completion.
    void _schedulePromoPreview();
    QCoro::Task<void> _refreshPromoPreview();
    QCoro::Task<void> _startCheckout(WriteHandle write);
    QCoro::Task<void> _completeSale(SaleResult result);
    bool _manualCashAllowed() const;

    // Orders in the cart: dated store orders and counter orders.
    QCoro::Task<bool> _orderMenuAction(QString value);
    QCoro::Task<void> _takeStoreOrder();
    QCoro::Task<void> _createStoreOrder();
    QCoro::Task<bool> _mayBecomeOrder();
    QCoro::Task<void> _orderedThen(Cart ordered, Cart fresh);
    QCoro::Task<void> _showCounterOrders();
    QCoro::Task<void> _clearCart();
    QCoro::Task<void> _detachStoreOrder();
    QWidget* _orderBanner();

    // The cash session and the actions menu.
    QCoro::Task<void> _shiftAction();
    QCoro::Task<void> _openCashMachineSettings();
    QCoro::Task<void> _openShift();
    QCoro::Task<void> _printSalesSummary();
    QCoro::Task<void> _menuSelected(QString value);
    void _openMenu(QWidget* anchor);

    CaisseProviders& _providers;
    RegisterContext _context;

    std::optional<Cart> _cart;
    quint64 _cartGeneration = 0; // bumped at every replacement of _cart
    std::optional<Cart> _soldCart; // a sold or ordered cart still to be stored as closed
    std::optional<Shift> _shift;
    std::optional<PosQuote> _quote;
    std::optional<ExchangeCredit> _exchange;
    QList<Product> _results;
    // The empty query's catalog, read as the grid scrolls: its size, how many
    // of its rows in search order are read, and the best sellers put first
    // (left out of those rows). No size: _results is the whole answer.
    std::optional<qint64> _catalogSize;
    qint64 _catalogRead = 0;
    QSet<QString> _catalogRanked;
    bool _catalogReading = false;
    static constexpr qint64 kCatalogFirstPage = 120;
    static constexpr qint64 kCatalogPage = 480;
    // Its categories, from the tree kept with the catalog, and the products
    // of the open one as read so far.
    caisse::CategoryPages _categories;
    std::optional<QHash<QString, int>> _bestSellers;
    int _unattached = 0;
    std::optional<QString> _error;
    QString _status = QStringLiteral("Ouverture du poste…");
    bool _loading = true;
    // A change of the cart is stored on this till (SQLite), not a backend write.
    bool _cartSaving = false;
    bool _offline = false;
    bool _syncing = false;
    int _searchSeq = 0;
    int _tab = 0;
    QTimer _previewTimer;
    std::unique_ptr<CatalogSync> _sync;

    // Widgets kept across redraws.
    QWidget* _bodyHost;
    QProgressBar* _syncBar;
    QLabel* _offlineStrip;
    QWidget* _errorBanner;
    QLabel* _errorText;
    QWidget* _sessionStrip;
    QStackedWidget* _stack;
    QWidget* _loadingView;
    QLabel* _loadingStatus;
    QWidget* _retryView;
    QWidget* _mainView;
    CatalogBrowser* _catalogPanel;
    QLineEdit* _searchField;
    QList<QString> _scanQueue; // codes submitted, in order, each run once
    bool _draining = false;
    QWidget* _basketHost;
    QPointer<QWidget> _basketContent;
    QWidget* _tabBar;
    QPushButton* _catalogTab;
    QPushButton* _basketTab;
    QPushButton* _seeBasket;
    bool _sideBySide = false;
    int _basketWidth = 0;
};
