/*
 * Builds the till's sale screen once, then keeps it in step with its state: coroutines read the
 * local database and the server, store what they find in fields, and _redraw or _fillCatalog shows
 * those fields. _load runs first and again on retry: configuration, open cart, catalog, first
 * product list, then the cash session. Reads of the product list carry the number held in
 * _searchSeq, so that a late answer to an older request is dropped. Cart changes go through _save
 * and are held off while busy() is true; taps are then ignored, whereas scanned codes wait in a
 * queue.
 */
#include "caisse/features/sales/presentation/sale/sale_screen.h"

#include "caisse/core/caisse_router.h"
#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/services/network/terminal_shifts_service.h"
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/services/printing/print_service.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/features/sales/presentation/sale/sale_screen_entries.h"
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"
#include "core/widgets/error_view.h"

#include <qcoro/qcorosignal.h>

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds a full-width notice whose look comes from the theme role. Plain text is set because a
// QLabel otherwise guesses the format and could read characters such as < as markup.
QLabel* saleStrip(const QString& text, const QString& role, QWidget* parent)
{
    auto* strip = new QLabel(text, parent);
    strip->setTextFormat(Qt::PlainText);
    strip->setWordWrap(true);
    strip->setContentsMargins(16, 8, 16, 8);
    TiskrelTheme::setRole(strip, role);
    return strip;
}

// The cast is made on a pointer, so a failure of another type gives null instead of throwing. An
// ApiFailure gives its own message; other exceptions fall back to what(), read as UTF-8 so that
// accents survive.
QString saleErrorText(const std::exception& failure)
{
    if (const auto* refused = dynamic_cast<const ApiFailure*>(&failure))
        return refused->message();
    return QString::fromUtf8(failure.what());
}

} // namespace

// The base class is built before the members, so the title reads the till and seller names before
// context is moved into _context. Swapping those roles would leave the title with moved-from
// strings. After the widgets are in place, _load is launched and carries on after the constructor
// returns.
SaleScreen::SaleScreen(CaisseProviders& providers, RegisterContext context, QWidget* parent)
    : TiskrelScreenScaffold(context.tillName + QStringLiteral(" · ") + context.sellerName, nullptr, parent),
      _providers(providers),
      _context(std::move(context))
{
    setObjectName(QStringLiteral("caisse-sale-screen"));
    setEyebrow(QStringLiteral("Caisse"));
    setIcon(QStringLiteral("point_of_sale"));
    setSubtitle(_context.storeName);

    _bodyHost = new QWidget;
    _bodyHost->setObjectName(QStringLiteral("caisse-sale-body"));
    auto* column = new QVBoxLayout(_bodyHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _syncBar = new QProgressBar(_bodyHost);
    _syncBar->setObjectName(QStringLiteral("caisse-sale-sync"));
    // A range of 0 to 0 makes Qt draw a moving busy bar rather than a percentage, since the length
    // of a sync isn't known.
    _syncBar->setRange(0, 0);
    _syncBar->setTextVisible(false);
    _syncBar->setFixedHeight(2);
    column->addWidget(_syncBar);
    _offlineStrip = saleStrip(QStringLiteral("Hors ligne · Panier conservé · Encaissement indisponible"),
                              QStringLiteral("noticeError"), _bodyHost);
    _offlineStrip->setObjectName(QStringLiteral("caisse-sale-offline"));
    column->addWidget(_offlineStrip);

    _errorBanner = new QWidget(_bodyHost);
    _errorBanner->setObjectName(QStringLiteral("caisse-sale-error"));
    TiskrelTheme::setRole(_errorBanner, QStringLiteral("noticeError"));
    auto* errorRow = new QHBoxLayout(_errorBanner);
    errorRow->setContentsMargins(16, 6, 8, 6);
    _errorText = new QLabel(_errorBanner);
    _errorText->setTextFormat(Qt::PlainText);
    _errorText->setWordWrap(true);
    errorRow->addWidget(_errorText, 1);
    auto* closeError = new QPushButton(QStringLiteral("Fermer"), _errorBanner);
    TiskrelTheme::setVariant(closeError, QStringLiteral("text"));
    // The banner's visibility follows _error, so the error is cleared first and the redraw hides
    // the banner. Hiding the widget directly would let the next redraw bring it back.
    connect(closeError, &QPushButton::clicked, this, [this] {
        _error.reset();
        _redraw();
    });
    errorRow->addWidget(closeError);
    column->addWidget(_errorBanner);

    _sessionStrip = new QWidget(_bodyHost);
    _sessionStrip->setObjectName(QStringLiteral("caisse-sale-no-session"));
    TiskrelTheme::setRole(_sessionStrip, QStringLiteral("noticeInfo"));
    auto* sessionRow = new QHBoxLayout(_sessionStrip);
    sessionRow->setContentsMargins(16, 6, 8, 6);
    auto* sessionText = new QLabel(QStringLiteral("Session de caisse non ouverte.\nOuvre une session pour pouvoir encaisser."),
                                   _sessionStrip);
    sessionText->setTextFormat(Qt::PlainText);
    sessionRow->addWidget(sessionText, 1);
    auto* openShift = new QPushButton(QStringLiteral("Ouvrir la session"), _sessionStrip);
    openShift->setObjectName(QStringLiteral("caisse-sale-open-shift"));
    connect(openShift, &QPushButton::clicked, this, [this] { launch(this, _openShift()); });
    sessionRow->addWidget(openShift);
    column->addWidget(_sessionStrip);

    // The stack has three pages and _redraw picks one: the loading view while _loading is set, the
    // retry view when there is no cart, and the main view otherwise. The strips above it stay
    // outside the stack, so an error can be read on whichever page is shown.
    _stack = new QStackedWidget(_bodyHost);
    column->addWidget(_stack, 1);

    _loadingView = new QWidget;
    auto* loading = new QVBoxLayout(_loadingView);
    loading->addStretch(1);
    auto* ring = new QProgressBar(_loadingView);
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(44, 44);
    loading->addWidget(ring, 0, Qt::AlignHCenter);
    auto* loadingTitle = new QLabel(QStringLiteral("Préparation du poste"), _loadingView);
    loadingTitle->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    loading->addWidget(loadingTitle, 0, Qt::AlignHCenter);
    _loadingStatus = new QLabel(_loadingView);
    _loadingStatus->setObjectName(QStringLiteral("caisse-sale-status"));
    TiskrelTheme::setTextRole(_loadingStatus, QStringLiteral("secondary"));
    loading->addWidget(_loadingStatus, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    _stack->addWidget(_loadingView);

    // The failure's text is in the banner above.
    _retryView = new ErrorView(QString(), [this] { launch(this, _load()); });
    _stack->addWidget(_retryView);

    _mainView = new QWidget;
    _stack->addWidget(_mainView);

    // The catalog side: the search field and the products found.
    _catalogPanel = new CatalogBrowser;
    _searchField = _catalogPanel->searchField();
    // The browser asks for data through these callbacks and doesn't get it as a return value. The
    // coroutines launched here store their rows in the screen's fields, and _fillCatalog hands
    // them back through setInputs.
    _catalogPanel->onSearch = [this] { launch(this, _search(_searchField->text())); };
    _catalogPanel->onMoreProducts = [this](bool whole) { launch(this, _moreCatalog(whole)); };
    _catalogPanel->onCategories = [this] { launch(this, _readCategoryTree()); };
    _catalogPanel->onCategoryProducts = [this](const QStringList& path, qint64 have) { launch(this, _readCategory(path, have)); };
    _catalogPanel->onScan = [this](const QString& code) { _submitScan(code); };
    _catalogPanel->onAdd = [this](const Product& product) { _addProduct(product); };
    _catalogPanel->onOpenSheet = [this](const Product& product) { launch(this, _openProductSheet(product)); };
    _catalogPanel->formatAmount = [](qint64 cents) { return saleAmount(cents); };

    _basketHost = new QWidget;
    _basketHost->setObjectName(QStringLiteral("caisse-basket-host"));
    auto* basketLayout = new QVBoxLayout(_basketHost);
    basketLayout->setContentsMargins(0, 0, 0, 0);

    _tabBar = new QWidget;
    auto* tabs = new QHBoxLayout(_tabBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    _catalogTab = new QPushButton(QStringLiteral("Catalogue"), _tabBar);
    _catalogTab->setObjectName(QStringLiteral("caisse-tab-catalog"));
    tiskrelSetButtonIcon(_catalogTab, QStringLiteral("grid_view"), 20, [](const TiskrelColors& c) { return c.onSurface; });
    _basketTab = new QPushButton(_tabBar);
    _basketTab->setObjectName(QStringLiteral("caisse-tab-basket"));
    tiskrelSetButtonIcon(_basketTab, QStringLiteral("shopping_bag"), 20, [](const TiskrelColors& c) { return c.onSurface; });
    for (QPushButton* tab : {_catalogTab, _basketTab})
        tabs->addWidget(tab, 1);
    connect(_catalogTab, &QPushButton::clicked, this, [this] {
        _tab = 0;
        _redraw();
    });
    connect(_basketTab, &QPushButton::clicked, this, [this] {
        _tab = 1;
        _redraw();
    });
    _seeBasket = new QPushButton;
    _seeBasket->setObjectName(QStringLiteral("caisse-see-basket"));
    connect(_seeBasket, &QPushButton::clicked, this, [this] {
        _tab = 1;
        _redraw();
    });

    // The panels get their parent here but no place yet; _placePanels builds the layout once the
    // width is known. The explicit hide matters, as a child not hidden this way would appear along
    // with the main view. The list's type is spelled out because the pointers have different
    // classes.
    for (QWidget* panel : std::initializer_list<QWidget*>{_catalogPanel, _basketHost, _tabBar, _seeBasket}) {
        panel->setParent(_mainView);
        panel->hide();
    }
    setBody(_bodyHost);

    // On macOS Qt maps CTRL to the Command key and META to the Control key, so both combinations
    // are registered. The context limits them to times when the focus is in this screen or one of
    // its children.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { _searchField->setFocus(Qt::ShortcutFocusReason); });
    }

    // Single shot, so one start gives one preview refresh; starting it again before it fires only
    // pushes that refresh back.
    _previewTimer.setSingleShot(true);
    connect(&_previewTimer, &QTimer::timeout, this, [this] { launch(this, _refreshPromoPreview()); });

    // A scan waiting for the checkout's press goes once it has ended.
    onPressRunning(this, kCheckoutKey, this, [this](bool running) {
        // busy() has two causes, the checkout press and a cart save. If a save is still running
        // when the press ends, nothing is announced here and _endBusy emits the signal later;
        // otherwise the queued scan would be woken too early.
        if (!running && !_cartSaving)
            emit busyEnded();
    });
    _redraw();
    launch(this, _load());
}

SaleScreen::~SaleScreen() { _previewTimer.stop(); }

// A tap made while a change runs is dropped, unlike a scan, which is queued. The product is
// captured by value because the change may run after the caller's reference has gone. The change
// takes a cart and returns a new one, so _save decides which cart it is applied to.
void SaleScreen::_addProduct(const Product& product)
{
    if (busy() || !_cart)
        return;
    std::function<Cart(const Cart&)> change = [product](const Cart& cart) { return cart.add(product); };
    launch(this, _save(std::move(change)));
}

// The flag is cleared before busy() is asked, so the answer then depends on the checkout press
// alone. If that press is still running, its own end emits the signal.
void SaleScreen::_endBusy()
{
    _cartSaving = false;
    if (!busy())
        emit busyEnded();
}

// Cart changes and scans both depend on this test. A new kind of work added here must also emit
// busyEnded when it finishes, or _drainScans would wait on it without being woken.
bool SaleScreen::busy() const { return _cartSaving || isPressRunning(this, kCheckoutKey); }

// A redraw builds a new basket, which is too much to do for each pixel of a window drag. It runs
// when the layout changes between one and two columns, or when the basket's width does.
void SaleScreen::resizeEvent(QResizeEvent* event)
{
    TiskrelScreenScaffold::resizeEvent(event);
    const SaleLayout layout = saleLayoutFor(_bodyHost->width());
    if (layout.sideBySide != _sideBySide || layout.basketWidth != _basketWidth)
        _redraw();
}

// Amount due in minor units. A quote wins over the cart's own total: with a cart of 2000 and a
// quote of 1850, the result is 1850. With neither, as before the cart is restored, it is 0.
qint64 SaleScreen::_payableMinor() const
{
    if (_quote)
        return _quote->totals.totalMinor;
    if (_cart)
        return _cart->ttcMinor();
    return 0;
}

// isVisible is also false when a parent is hidden, so the focus isn't sent to a field on the
// loading page or behind the basket tab.
void SaleScreen::_focusSearch()
{
    if (_searchField->isVisible())
        _searchField->setFocus(Qt::OtherFocusReason);
}

// An empty optional removes the credit. The redraw rebuilds the basket, so the change shows at
// once.
void SaleScreen::setExchange(std::optional<ExchangeCredit> credit)
{
    _exchange = std::move(credit);
    _redraw();
}

// Also run by the retry view, so it sets its own starting state: loading on, old error gone. The
// status text changes before the slow steps, with a redraw to show it.
QCoro::Task<void> SaleScreen::_load()
{
    _loading = true;
    _error.reset();
    _status = QStringLiteral("Restauration du panier…");
    _redraw();
    // Awaited before the rest because later steps read this configuration: the first product list
    // needs to know whether best sellers go first.
    co_await guarded(this, _loadConfig());
    // Launched without waiting: the result feeds a badge in the header and shouldn't hold up the
    // till.
    launch(this, _checkUnattachedPayments());
    AppDatabase& database = _providers.database();
    try {
        QCoro::Task<QList<Cart>> reading = database.carts(_context.scope());
        const QList<Cart> carts = co_await guarded(this, std::move(reading));
        // The newest cart still open; sold carts stay on the till, closed.
        std::optional<Cart> chosen;
        for (const Cart& cart : carts)
            if (cart.status() == u"draft") {
                chosen = cart;
                break;
            }
        // With no draft found, an empty cart is saved before it becomes the current one, so the
        // cart on the screen already has its record in the database. If that save fails, _cart
        // isn't touched and the catch below reports the error.
        if (!chosen) {
            Cart fresh = Cart::empty(_context.scope());
            co_await guarded(this, database.saveCart(fresh));
            chosen = fresh;
        }
        _cart = *chosen;
        // Marks that the current cart was replaced. _scan compares this number before and after a
        // save to learn whether its product went in.
        ++_cartGeneration;

        _sync = std::make_unique<CatalogSync>(_providers.api(), database);
        const bool hasLocal = co_await guarded(this, _sync->hasLocal(_context.scope()));
        // With a catalog already on the till, selling can start while the refresh runs in the
        // background. Without one there would be nothing to list, so the load waits for the first
        // download; if that fails, the screen goes on as offline instead of stopping.
        if (hasLocal) {
            launch(this, _refreshCatalog());
        } else {
            _status = QStringLiteral("Chargement du catalogue…");
            _redraw();
            try {
                co_await guarded(this, _sync->refresh(_context.scope()));
                _offline = false;
            } catch (const Cancelled&) {
                // Passed on first, since the general catch below would take a cancellation for a
                // lost connection and carry on with the load.
                throw;
            } catch (...) {
                _offline = true;
            }
        }
        _status = QStringLiteral("Vérification de la session de caisse…");
        _redraw();
        // Awaited so that the product rows and the session are known before the loading page goes.
        // Otherwise the grid would open empty and the notice about a missing session could flash
        // up by mistake.
        co_await guarded(this, _search(_searchField->text()));
        co_await guarded(this, _refreshShift());
        _schedulePromoPreview();
        launch(this, _loadBestSellers());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // What the seller sees depends on how far the load got. A failure before _cart is set
        // leads to the retry view under the banner; a later one leaves the main view usable, with
        // the banner above it.
        _error = QStringLiteral("Impossible de charger le poste : ") + saleErrorText(failure);
    }
    _loading = false;
    _redraw();
    _focusSearch();
}

// Starts from the cached configuration and replaces it if the server answers. The result is handed
// out once, after that choice, so the printer, the cash machine and the screen work from the same
// version.
QCoro::Task<void> SaleScreen::_loadConfig()
{
    const QString scope = _context.scope();
    CaisseConfig config = co_await guarded(this, CaisseConfigService::cached(scope));
    try {
        QCoro::Task<CaisseConfig> loading = CaisseConfigService::load(_providers.api(), scope);
        config = co_await guarded(this, std::move(loading));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The cached or built-in configuration stays.
    }
    _providers.caisseConfig().setState(config);
    co_await guarded(this, _providers.printService().applyRemote(config.receiptPrinter));
    _providers.cashMachineSettings().applyRemote(config.cashdroSettings, config.cashMachineName);
    _providers.cashStation().setState(CashStation{_context.scope(), _context.sellerName, _context.tillId});
}

QCoro::Task<void> SaleScreen::_checkUnattachedPayments()
{
    try {
        QCoro::Task<Json> asking = TerminalPaymentsService(_providers.api()).unattachedPayments();
        const Json unattached = co_await guarded(this, std::move(asking));
        // The answer's number of elements is the count; a JSON null has size 0. A later redraw
        // builds the badge from this field when it is above zero.
        _unattached = int(unattached.size());
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The count stays as it was.
    }
}

QCoro::Task<void> SaleScreen::_refreshCatalog()
{
    // One refresh at a time: a second call returns at once while the first runs. It also returns
    // before _load has created the sync object.
    if (_syncing || !_sync)
        co_return;
    _syncing = true;
    _redraw();
    try {
        const bool changed = co_await guarded(this, _sync->refresh(_context.scope()));
        _offline = false;
        // The list is read again with the text now in the field, which may have changed during the
        // refresh, and an unchanged catalog costs no new read. _search deals with its own read
        // failures, so the offline flag below reflects the refresh itself.
        if (changed)
            co_await guarded(this, _search(_searchField->text()));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _offline = true;
    }
    _syncing = false;
    _redraw();
}

QCoro::Task<void> SaleScreen::_loadBestSellers()
{
    // Ranks are of use only when the till puts best sellers first, so no request is made
    // otherwise.
    if (!_providers.caisseConfig().state().bestSellersFirst)
        co_return;
    try {
        QCoro::Task<Json> asking = TerminalCatalogService(_providers.api()).bestSellers();
        const Json data = co_await guarded(this, std::move(asking));
        QHash<QString, int> ranks;
        for (const Json& entry : caisse_answer::listIn(data)) {
            // The order of these tests matters: reading a missing key of a constant JSON object is
            // undefined, and get throws on the wrong type. A malformed entry is skipped, and the
            // ranks from the others are kept.
            if (!entry.is_object() || !entry.contains("product_uuid") || !entry["product_uuid"].is_string() ||
                !entry.contains("rank") || !entry["rank"].is_number_integer())
                continue;
            ranks.insert(QString::fromStdString(entry["product_uuid"].get<std::string>()), entry["rank"].get<int>());
        }
        // Stored after the loop, so an answer that fails halfway leaves the previous ranks in
        // place.
        _bestSellers = ranks;
        // The catalog read as it scrolls puts its best sellers first: read again.
        if (_catalogSize)
            launch(this, _search(_searchField->text()));
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The ranks stay as they were.
    }
}

QCoro::Task<void> SaleScreen::_refreshShift()
{
    try {
        QCoro::Task<Json> asking = TerminalShiftsService(_providers.api()).current();
        const Json data = co_await guarded(this, std::move(asking));
        // A null answer means that there is no session, which is different from a failed request:
        // the first clears _shift, the second keeps what was known.
        if (data.is_null())
            _shift.reset();
        else
            _shift = Shift::fromJson(data);
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The session stays as it was.
    }
}

QCoro::Task<void> SaleScreen::_search(QString query)
{
    // Takes a new number before the first wait, which makes older reads stale. If \"ca\" is
    // request 4 and \"caf\" request 5, and 4 ends last, it finds 5 in _searchSeq and leaves the
    // list alone. The query is taken by value because the coroutine can outlive the caller's
    // string.
    const int request = ++_searchSeq;
    try {
        if (query.trimmed().isEmpty()) {
            QCoro::Task<void> listing = _listCatalog(request);
            co_await std::move(listing);
            co_return;
        }
        QCoro::Task<QList<Product>> searching = _providers.database().searchProducts(_context.scope(), query);
        QList<Product> found = co_await guarded(this, std::move(searching));
        if (request != _searchSeq)
            co_return;
        // An empty size marks the rows as search results and not as the catalog being scrolled.
        // _moreCatalog and _readCategoryTree test it and then do nothing, so no catalog page is
        // added below a search.
        _catalogSize.reset();
        _results = std::move(found);
        _fillCatalog();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The list stays as it was.
    }
}

// The empty query lists the whole catalog: its size, its best sellers first
// when the till sorts by them, then its first page in search order; the grid
// asks for the rest as it scrolls, so the payloads read are the rows shown.
QCoro::Task<void> SaleScreen::_listCatalog(int request)
{
    AppDatabase& database = _providers.database();
    const QString scope = _context.scope();
    QCoro::Task<qint64> counting = database.catalogCount(scope);
    const qint64 size = co_await guarded(this, std::move(counting));
    QList<Product> head;
    if (_providers.caisseConfig().state().bestSellersFirst && _bestSellers && !_bestSellers->isEmpty()) {
        QCoro::Task<QList<Product>> looking = database.rankedProducts(scope, *_bestSellers);
        head = co_await guarded(this, std::move(looking));
    }
    QCoro::Task<QList<Product>> paging = database.catalogPage(scope, 0, kCatalogFirstPage);
    const QList<Product> page = co_await guarded(this, std::move(paging));
    // The one check comes after the three reads and before the first field is written, so a stale
    // listing leaves no partial change behind.
    if (request != _searchSeq)
        co_return;
    _catalogRanked.clear();
    _categories.forget();
    for (const Product& product : std::as_const(head))
        _catalogRanked.insert(product.uuid);
    // Best sellers come first and are skipped in the page that follows, here and in _moreCatalog,
    // so a product isn't listed twice.
    _results = head;
    for (const Product& product : page)
        if (!_catalogRanked.contains(product.uuid))
            _results.append(product);
    // Counts the rows read from the database, including those skipped as best sellers, because it
    // is the offset of the next page. Using the size of _results instead would shift that offset
    // and lose or repeat products.
    _catalogRead = page.size();
    // A short page means that the catalog ended there, so the rows held are the exact size. If a
    // first page were 50 rows and 30 came, 5 of them best sellers, the list is 5 + 25 = 30. After
    // a full page the earlier count is used, but not below the rows already held.
    _catalogSize = page.size() < kCatalogFirstPage ? _results.size() : std::max<qint64>(size, _results.size());
    _fillCatalog();
}

QCoro::Task<void> SaleScreen::_moreCatalog(bool whole)
{
    // Nothing to do for search results, while another page is being read, or once the rows held
    // reach the catalog's size. The second test also keeps two reads from using the same offset.
    if (!_catalogSize || _catalogReading || _results.size() >= *_catalogSize)
        co_return;
    _catalogReading = true;
    // Copied without being increased: this read continues the current list, and a new search makes
    // it stale.
    const int request = _searchSeq;
    // Asking for the whole size from a later offset normally gives a short page, which settles the
    // end. With 1000 products and 200 read, it asks for 1000, gets 800, and the size becomes the
    // number of rows held.
    const qint64 wanted = whole ? *_catalogSize : kCatalogPage;
    try {
        QCoro::Task<QList<Product>> paging = _providers.database().catalogPage(_context.scope(), _catalogRead, wanted);
        const QList<Product> page = co_await guarded(this, std::move(paging));
        // Cleared before the test for a stale answer, or that early return would block later
        // pages.
        _catalogReading = false;
        if (request != _searchSeq || !_catalogSize)
            co_return;
        for (const Product& product : page)
            if (!_catalogRanked.contains(product.uuid))
                _results.append(product);
        _catalogRead += page.size();
        // The catalog ends here (it may have changed since it was counted).
        if (page.size() < wanted)
            _catalogSize = _results.size();
        _fillCatalog();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The rows read stay; the grid asks again.
        _catalogReading = false;
    }
}

// The categories of the catalog read as it scrolls: the tree kept with the
// catalog (or counted from what its rows file them under).
QCoro::Task<void> SaleScreen::_readCategoryTree()
{
    // The tree is read once for a list and by one call at a time. Search results have no catalog
    // size and so get no tree.
    if (_categories.tree || _categories.treeReading || !_catalogSize)
        co_return;
    _categories.treeReading = true;
    const int request = _searchSeq;
    const bool productOrder = _providers.caisseConfig().state().useCatalogOrder;
    try {
        QCoro::Task<std::optional<caisse::CategoryTree>> reading = _providers.database().categoryTree(_context.scope(), productOrder);
        std::optional<caisse::CategoryTree> tree = co_await guarded(this, std::move(reading));
        _categories.treeReading = false;
        // None: the catalog has no rows left (replaced meanwhile); the
        // categories stay those of the rows read, never the whole catalog decoded.
        if (request != _searchSeq || !_catalogSize || !tree)
            co_return;
        _categories.forget();
        // Shared and constant so that _readCategory can hold the same tree during its wait. A new
        // tree has another address, which is how that method notices the replacement.
        _categories.tree = std::make_shared<const caisse::CategoryTree>(std::move(*tree));
        // Remembers the order the tree was read in, not the one now configured. _readCategory
        // pages in this order, and _fillCatalog drops the tree when the setting has changed.
        _categories.treeOrder = productOrder;
        _fillCatalog();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The browser asks again at its next build.
        _categories.treeReading = false;
    }
}

// A category's products: its first page (the best sellers filed there
// first, as the whole list put them), or the next one.
QCoro::Task<void> SaleScreen::_readCategory(QStringList path, qint64 have)
{
    // This copy keeps the tree alive across the wait, even if _categories is cleared meanwhile,
    // and serves for the comparison afterwards.
    const std::shared_ptr<const caisse::CategoryTree> tree = _categories.tree;
    if (!tree || _categories.reading || _categories.readWhole(path, have))
        co_return;
    _categories.reading = true;
    const int request = _searchSeq;
    const bool productOrder = _categories.treeOrder;
    const bool first = _categories.startsOver(path, have);
    QList<Product> head;
    // Best sellers lead a category's first page unless the catalog's own order applies. They are
    // picked from the rows already held, where _listCatalog put them in front, so no further read
    // is needed.
    if (first && !productOrder)
        for (const Product& product : std::as_const(_results))
            if (_catalogRanked.contains(product.uuid) && caisse::CategoryTree::filedAt(product, path, tree->multiIntegration()))
                head.append(product);
    const qint64 wanted = first ? kCatalogFirstPage : kCatalogPage;
    try {
        QCoro::Task<QList<Product>> paging =
            _providers.database().categoryPage(_context.scope(), path, productOrder, _categories.from(first), wanted);
        const QList<Product> page = co_await guarded(this, std::move(paging));
        _categories.reading = false;
        // Either change makes the page useless: a new search or listing, or another tree, whose
        // paths and order may differ from those asked for.
        if (request != _searchSeq || tree != _categories.tree)
            co_return;
        _categories.take(path, first, head, page, wanted);
        _fillCatalog();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The rows read stay; the grid asks again.
        _categories.reading = false;
    }
}

// Passes the current state to the browser as one set of inputs. It runs on redraws of the main
// view and after product reads, so a changed cart also updates the quantities shown on the
// products.
void SaleScreen::_fillCatalog()
{
    const CaisseConfig& config = _providers.caisseConfig().state();
    CatalogBrowserInputs inputs;
    inputs.products = _results;
    inputs.catalogSize = _catalogSize;
    // A tree read in the other order is read again when the browser asks.
    if (_categories.tree && _categories.treeOrder != config.useCatalogOrder)
        _categories.forget();
    inputs.categoryTree = _categories.tree;
    inputs.categoryPath = _categories.path;
    inputs.categoryProducts = _categories.products;
    inputs.categorySize = _categories.size;
    // One product can be on several lines, so its quantities are added up. They are held in
    // thousandths: lines of 1500 and 500 give 1.5 + 0.5 = 2.0.
    if (_cart)
        for (const CartLine& line : _cart->lines())
            inputs.cartQuantities[line.product().uuid] += double(line.quantityMillis()) / 1000.0;
    inputs.bestSellerRanks = _bestSellers;
    inputs.sortByBestSellers = config.bestSellersFirst;
    inputs.pricesIncludeVat = config.pricesIncludeVat;
    inputs.enabled = !busy();
    inputs.showReference = config.showProductReference;
    inputs.productOrder = config.useCatalogOrder;
    _catalogPanel->setInputs(std::move(inputs));
}

void SaleScreen::_submitScan(QString code)
{
    // A code scanned while a change runs waits for its turn rather than
    // being lost; the field is free at once for the next one.
    _scanQueue.append(code);
    // Cleared now because the next scan would otherwise be typed after this code. When nothing is
    // running the text stays, and _scan clears it once the product is in the cart.
    if (busy() || _draining)
        _searchField->clear();
    // A running loop will reach the new code by itself. Starting a second one would let two scans
    // change the cart side by side.
    if (!_draining)
        launch(this, _drainScans());
}

QCoro::Task<void> SaleScreen::_drainScans()
{
    _draining = true;
    while (!_scanQueue.isEmpty()) {
        // A loop and not a single test, because something else may have become busy between the
        // signal and this coroutine resuming. The code is taken from the queue after the wait, so
        // codes are handled in the order scanned.
        while (busy())
            co_await qCoro(this, &SaleScreen::busyEnded);
        const QString code = _scanQueue.takeFirst();
        co_await _scan(code);
    }
    _draining = false;
}

QCoro::Task<void> SaleScreen::_scan(QString code)
{
    const QString trimmed = code.trimmed();
    QList<Product> found;
    try {
        QCoro::Task<QList<Product>> looking = _providers.database().barcodeProducts(_context.scope(), trimmed);
        found = co_await guarded(this, std::move(looking));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        found.clear();
    }
    // Only an exact single match goes into the cart. With none or several the seller has to
    // choose, so a message is shown and the cart stays as it is.
    if (found.size() == 1) {
        const Product product = found.first();
        const quint64 before = _cartGeneration;
        std::function<Cart(const Cart&)> change = [product](const Cart& cart) { return cart.add(product); };
        co_await guarded(this, _save(std::move(change)));
        // The field is emptied if the cart did change and the text is still this code. A save that
        // changed nothing leaves the code visible, and text typed during the wait is kept.
        if (_cartGeneration != before && _searchField->text() == code)
            _searchField->clear();
        // Run after the clearing, so an emptied field brings back the whole catalog.
        co_await guarded(this, _search(_searchField->text()));
    } else {
        _error = found.isEmpty() ? QStringLiteral("Code-barres inconnu. Recherche le produit par son nom.")
                                 : QStringLiteral("Plusieurs produits portent ce code. Sélectionne le bon produit.");
        // A queued code that added nothing comes back for the seller to see.
        if (_searchField->text().isEmpty())
            _searchField->setText(code);
        _redraw();
    }
    _focusSearch();
}

// Leaves for the start route even when the server refuses or can't be reached, so a lost
// connection doesn't keep the seller's screen open.
QCoro::Task<void> SaleScreen::_lock(WriteHandle write)
{
    TerminalIdentity& terminal = _providers.terminal();
    try {
        co_await guarded(this, terminal.lock(write));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The token is gone on this device all the same.
    }
    _providers.router().go(QStringLiteral("/"));
}

// Brings the widgets in line with the fields, so code that changes a field shown here must call it
// afterwards. The header actions are rebuilt with the enabled state of this moment; a change in
// busy() doesn't reach them until the next redraw.
void SaleScreen::_redraw()
{
    setSubtitle(_shift ? _context.storeName + QStringLiteral(" · ") + shiftSummary(*_shift) : _context.storeName);
    const bool openShift = !_shift || !_shift->isOpen();
    QList<TiskrelHeaderAction> actions;
    actions << TiskrelHeaderAction{.key = QStringLiteral("caisse-sale-shift"),
                                   .icon = openShift ? QStringLiteral("point_of_sale") : QStringLiteral("lock_open"),
                                   .label = openShift ? QStringLiteral("Ouvrir la session") : QStringLiteral("Session"),
                                   .tooltip = _shift ? shiftSummary(*_shift) : QStringLiteral("Aucune session ouverte"),
                                   .onPressed = [this] { launch(this, _shiftAction()); },
                                   .enabled = !_loading && !busy()};
    actions << TiskrelHeaderAction{.key = QStringLiteral("caisse-sale-print-summary"),
                                   .icon = QStringLiteral("print"),
                                   .tooltip = QStringLiteral("Imprimer le résumé des ventes"),
                                   .press = PressWrite{.run = [this] { return _printSalesSummary(); },
                                                       .unknown = AfterUnknown::nothingToRead(
                                                           "a summary goes to the printer and leaves nothing to read back")},
                                   .pressOwner = this,
                                   .enabled = _shift.has_value() && !_loading};
    actions << TiskrelHeaderAction{.key = QStringLiteral("caisse-sale-recall"),
                                   .icon = QStringLiteral("pause"),
                                   .tooltip = QStringLiteral("Tickets en attente"),
                                   .onPressed = [this] { launch(this, _recall()); },
                                   .enabled = !busy()};
    // Copied for the build function below, so the badge shows the count as it was at this redraw.
    const int unattached = _unattached;
    actions << TiskrelHeaderAction{.key = QStringLiteral("caisse-sale-menu"),
                                   .tooltip = QStringLiteral("Actions de caisse"),
                                   .build = [this, unattached](QWidget* parent) -> QWidget* {
                                       auto* button = new QToolButton(parent);
                                       button->setObjectName(QStringLiteral("caisse-sale-menu"));
                                       button->setToolTip(QStringLiteral("Actions de caisse"));
                                       TiskrelTheme::setVariant(button, QStringLiteral("icon"));
                                       tiskrelSetButtonIcon(button, QStringLiteral("more_vert"), 24,
                                                            [](const TiskrelColors& c) { return c.onSurface; });
                                       connect(button, &QToolButton::clicked, this,
                                               [this, button] { _openMenu(button); });
                                       if (unattached > 0) {
                                           auto* badge = new QLabel(QString::number(unattached), button);
                                           badge->setObjectName(QStringLiteral("caisse-sale-menu-badge"));
                                           TiskrelTheme::setRole(badge, QStringLiteral("badge"));
                                           badge->setAlignment(Qt::AlignCenter);
                                           badge->adjustSize();
                                           // In the button's top right corner, inside it: a child is clipped to it.
                                           badge->move(qMax(0, button->sizeHint().width() - badge->width()), 0);
                                       }
                                       return button;
                                   }};
    actions << TiskrelHeaderAction{.key = QStringLiteral("caisse-sale-lock"),
                                   .icon = QStringLiteral("lock"),
                                   .tooltip = QStringLiteral("Verrouiller le poste"),
                                   .press = PressWrite{.run = [this](WriteHandle write) { return _lock(write); },
                                                       .unknown = AfterUnknown::nothingToRead(
                                                           "a lock ends the seller's session on this device whatever the server answered")},
                                   .pressOwner = this,
                                   .enabled = !busy()};
    setActions(actions);

    _syncBar->setVisible(_syncing);
    _offlineStrip->setVisible(_offline);
    _errorText->setText(_error.value_or(QString()));
    _errorBanner->setVisible(_error.has_value());
    // Shown once it is known that there is no session: during the load that is still open, and
    // when offline the other strip already says that payment is unavailable.
    _sessionStrip->setVisible(!_offline && !_loading && !_shift);
    _loadingStatus->setText(_status);
    // Tested before the cart because a retry can run with a cart already in place, and the loading
    // page must then win. Returning here also leaves the basket and panels as they were.
    if (_loading) {
        _stack->setCurrentWidget(_loadingView);
        return;
    }
    if (!_cart) {
        _stack->setCurrentWidget(_retryView);
        return;
    }
    _stack->setCurrentWidget(_mainView);
    if (_basketContent) {
        // Off the screen at once: it may hold the control whose press
        // replaces it, so it is deleted once that press is done.
        _basketContent->hide();
        _basketContent->deleteLater();
    }
    // The basket is built anew from the current state rather than updated, so pointers to its
    // inner widgets don't stay valid across a redraw.
    _basketContent = _basket();
    _basketHost->layout()->addWidget(_basketContent);
    _basketContent->show();
    _fillCatalog();
    _placePanels();
}

void SaleScreen::_placePanels()
{
    const SaleLayout layout = saleLayoutFor(_bodyHost->width());
    // The layout is rebuilt the first time and when switching between one and two columns. A
    // change in the basket's width alone is handled below without moving the panels.
    const bool rebuild = !_mainView->layout() || layout.sideBySide != _sideBySide;
    _sideBySide = layout.sideBySide;
    _basketWidth = layout.basketWidth;
    if (rebuild) {
        // The panels stay children of the main view; only their places change.
        delete _mainView->layout();
        if (_sideBySide) {
            auto* row = new QHBoxLayout(_mainView);
            row->setContentsMargins(20, 20, 20, 20);
            row->setSpacing(20);
            row->addWidget(_catalogPanel, 1);
            row->addWidget(_basketHost);
        } else {
            auto* column = new QVBoxLayout(_mainView);
            column->setContentsMargins(12, 12, 12, 12);
            column->addWidget(_tabBar);
            column->addWidget(_catalogPanel, 1);
            column->addWidget(_basketHost, 1);
            column->addWidget(_seeBasket);
        }
    }
    if (_sideBySide) {
        _basketHost->setFixedWidth(_basketWidth);
        _catalogPanel->show();
        _basketHost->show();
        _tabBar->hide();
        _seeBasket->hide();
        return;
    }
    // setFixedWidth sets both the minimum and the maximum, so both are released here. Otherwise a
    // basket fixed at 400 beside the catalog would keep that width when it gets the whole column.
    _basketHost->setMinimumWidth(0);
    _basketHost->setMaximumWidth(QWIDGETSIZE_MAX);
    _tabBar->show();
    _basketTab->setText(QStringLiteral("Panier · ") + QString::number(_cart ? _cart->lines().size() : 0));
    TiskrelTheme::setVariant(_catalogTab, _tab == 0 ? QStringLiteral("filled") : QString());
    TiskrelTheme::setVariant(_basketTab, _tab == 1 ? QStringLiteral("filled") : QString());
    // In one column the tab decides which panel shows, and the button to the basket goes with the
    // catalog. Two columns ignore _tab but keep its value, so narrowing the window returns to the
    // tab last chosen.
    _catalogPanel->setVisible(_tab == 0);
    _basketHost->setVisible(_tab == 1);
    _seeBasket->setText(QStringLiteral("Voir le panier · ") + saleAmount(_payableMinor()) + QStringLiteral(" TTC"));
    _seeBasket->setVisible(_tab == 0);
}
