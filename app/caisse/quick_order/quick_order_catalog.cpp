/*
 * Reads the order-taking catalog from the local database, refreshes it through the synchronisation
 * and hands the products step a view fitted to the store. A load shows the local rows first, then
 * the refreshed ones. A long catalog is held by its first page with `_catalogSize` set; when
 * `_catalogSize` is unset, `_catalog` is taken as the whole list, and the category reads have no
 * work. The coroutines share `_s`, so what was read before a wait is compared again after it, and
 * a result that no longer fits is dropped.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/quick_order/quick_order_app.h"
#include "core/ui/snack_bar.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// The ranks of a best-sellers answer; none as soon as one entry is not as expected.
std::optional<QMap<QString, int>> bestSellerRanksOf(const Json& data)
{
    // No value differs from an empty map here: `_loadCatalog` asks for the ranks again while there
    // is no value, but an empty array counts as an answer and is kept.
    if (!data.is_array())
        return std::nullopt;
    QMap<QString, int> ranks;
    for (const Json& entry : data) {
        const Json& uuid = json::at(entry, "product_uuid");
        const Json& rank = json::at(entry, "rank");
        if (!uuid.is_string() || !rank.is_number_integer())
            return std::nullopt;
        // A product listed twice keeps the rank of its last entry, since insert replaces the
        // earlier one.
        ranks.insert(json::qstr(uuid.get<std::string>()), rank.get<int>());
    }
    return ranks;
}

// Ends the load started by _ensureCatalog: the screen forgets it once it has run.
QCoro::Task<bool> ensuredCatalogLoad(QPointer<QuickOrderApp> screen, QCoro::Task<void> load, int count,
                                     std::function<void(int)> finished)
{
    // Both ways out report to `finished`, so a failed load is forgotten like a finished one and
    // the next `_ensureCatalog` starts afresh. The failure is thrown on to whoever awaits the
    // shared task.
    try {
        co_await std::move(load);
    } catch (...) {
        if (screen)
            finished(count);
        throw;
    }
    if (screen)
        finished(count);
    co_return true;
}

} // namespace

// Keeps the catalog's order, drops the excluded products and replaces the minimum quantity where
// the store has its own. With products A, B and C, B excluded and a minimum of 6 for C, the result
// is A unchanged and a copy of C whose `orderMinQuantity` is 6.
QList<Product> quickOrderStoreView(const QList<Product>& catalog, const QSet<QString>& excluded, const QMap<QString, double>& minimums)
{
    QList<Product> view;
    view.reserve(catalog.size());
    for (const Product& product : catalog) {
        if (excluded.contains(product.uuid))
            continue;
        const auto minimum = minimums.constFind(product.uuid);
        if (minimum == minimums.constEnd()) {
            view.append(product);
            continue;
        }
        // The change goes to a copy, because the catalog list is shared and must keep the
        // product's own minimum for another store's view.
        Product adjusted = product;
        adjusted.orderMinQuantity = *minimum;
        view.append(std::move(adjusted));
    }
    return view;
}

// The parts are written as a JSON array, whose quoting keeps them apart whatever characters the
// slug holds. Refresh and reads must use this same text, or the rows that were written are not
// found.
QString QuickOrderApp::_catalogScope() const
{
    const Json scope = Json::array({"live", json::str(_s._companySlug.value_or(QString())), "prise-commande"});
    return QString::fromUtf8(json::dump(scope));
}

// Callers that come while a load runs share it; otherwise a new one starts. The tasks run at once
// up to their first wait, so `_loadCatalog` has already begun when this returns.
SharedTask<bool> QuickOrderApp::_ensureCatalog()
{
    if (_s._catalogLoad.isValid() && !_s._catalogLoad.isDone())
        return _s._catalogLoad;
    // The number tells this load from a later one. If load 3 reports its end when load 4 has taken
    // its place, 3 differs from the count 4 and the handle of load 4 stays.
    const int count = ++_s._catalogLoadCount;
    const QPointer<QuickOrderApp> self(this);
    std::function<void(int)> finished = [self](int which) {
        if (self && self->_s._catalogLoadCount == which)
            self->_s._catalogLoad = SharedTask<bool>();
    };
    // A load that ends without waiting calls `finished` before this assignment, so a done handle
    // can remain here. The `isDone` test above keeps it from being given out again.
    _s._catalogLoad = SharedTask<bool>(ensuredCatalogLoad(self, _loadCatalog(), count, std::move(finished)));
    return _s._catalogLoad;
}

// Starts or joins the shared load and watches it from a coroutine of its own. That lambda takes
// the task and the screen as parameters, which are kept in the coroutine's frame; captures would
// be gone with the lambda when this method returns.
void QuickOrderApp::_startCatalogLoad()
{
    const SharedTask<bool> load = _ensureCatalog();
    const QPointer<QuickOrderApp> self(this);
    // The unlock does not wait for the load: its unexpected failures end here.
    auto watch = [](SharedTask<bool> running, QPointer<QuickOrderApp> screen) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (const std::exception& failure) {
            if (!screen)
                co_return;
            screen->_s._catalogLoading = false;
            // The error text is kept for a screen without products; a catalog already shown stays
            // in use.
            if (!screen->_s._catalog)
                screen->_s._catalogError = stripExceptionPrefix(errorText(failure));
            screen->_redraw();
        } catch (...) {
        }
    };
    launch(this, watch(load, self));
}

// Calls `_loadCatalog` directly, so this load is not the one `_ensureCatalog` shares. The
// `_catalogLoading` flag still keeps two loads from running together: a press during a load does
// nothing more.
void QuickOrderApp::_reloadCatalog()
{
    auto reload = [](QCoro::Task<void> load, QPointer<QuickOrderApp> screen) -> QCoro::Task<void> {
        try {
            co_await std::move(load);
        } catch (const std::exception& failure) {
            if (!screen)
                co_return;
            if (!screen->_s._catalog)
                screen->_s._catalogError = stripExceptionPrefix(errorText(failure));
            screen->_redraw();
        } catch (...) {
        }
    };
    launch(this, reload(_loadCatalog(), QPointer<QuickOrderApp>(this)));
}

// Gathers what the products step draws and what it may call. `lines` and `customLines` point into
// `_s`, so they must not be used after the screen is gone; the callbacks test a QPointer and then
// do nothing.
QuickOrderProductsInputs QuickOrderApp::_productsInputs()
{
    QuickOrderProductsInputs inputs;
    inputs.lines = &_s._lines;
    inputs.customLines = &_s._customLines;
    inputs.catalog = _storeCatalog();
    inputs.catalogSize = _s._catalogSize;
    inputs.bestSellers = _s._bestSellers;
    inputs.catalogError = _s._catalogError;
    inputs.quantityRules = _s._quantityRules;
    inputs.productOrder = _s._productOrder;
    inputs.showReference = _s._showReference;
    inputs.api = _s.api.get();
    const QPointer<QuickOrderApp> self(this);
    inputs.onRetry = [self] { if (self) self->_reloadCatalog(); };
    inputs.onWholeCatalog = [self] { if (self) (void)self->_wholeCatalog(); };
    // A tree read in the other product order is read again when the browser asks.
    if (_s._categories.tree && _s._categories.treeOrder != _s._productOrder)
        _s._categories.forget();
    if (_s._catalogSize) {
        inputs.categoryTree = _s._categories.tree;
        inputs.categoryPath = _s._categories.path;
        // A category's rows pass through the same exclusions and minimums as the main list, so a
        // product has the same minimum in both.
        inputs.categoryProducts = quickOrderStoreView(_s._categories.products, *_s._excludedProducts, *_s._minQuantities);
        inputs.categorySize = _s._categories.size;
        // Not inside the browser that asked: a read that ends at once
        // redraws, which replaces these inputs.
        inputs.onCategories = [self] {
            if (self)
                QMetaObject::invokeMethod(self.data(), [self] { if (self) launch(self, self->_readCategoryTree()); }, Qt::QueuedConnection);
        };
        inputs.onCategoryProducts = [self](const QStringList& path, qint64 have) {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [self, path, have] { if (self) launch(self, self->_readCategory(path, have)); }, Qt::QueuedConnection);
        };
    }
    inputs.onAddCustom = [self] { if (self) launch(self, self->_addCustomLine()); };
    inputs.onAddComposed = [self] { if (self) launch(self, self->_addComposedLine()); };
    inputs.onEditComposed = [self](int at) { if (self) launch(self, self->_addComposedLine(at)); };
    inputs.onChanged = [self] {
        if (!self)
            return;
        self->_changed();
        // Not inside the control that reported it: the redraw may replace it.
        QMetaObject::invokeMethod(self.data(), [self] { if (self) self->_redraw(); }, Qt::QueuedConnection);
    };
    inputs.onContinue = [self] {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] { if (self) self->_continueProducts(); }, Qt::QueuedConnection);
    };
    // A plain pointer to a member of the screen, valid as long as the screen is; the callback
    // therefore tests `self` before it follows it.
    const _QuickOrderAppState* state = &_s;
    inputs.lateReason = [self, state](const Product& product) -> std::optional<QString> {
        return self ? state->_lateReason(product) : std::nullopt;
    };
    return inputs;
}

// Shows the local rows, refreshes them, shows them again if needed, then asks for the best sellers
// if none are kept. A call made while another load runs returns at once and does not wait for that
// load.
QCoro::Task<void> QuickOrderApp::_loadCatalog()
{
    if (_s._catalogLoading)
        co_return;
    _s._catalogLoading = true;
    _s._catalogError.reset();
    _redraw();
    // Copies of the shared pointers keep both objects alive across the waits, even if `_s` is
    // given others meanwhile.
    const std::shared_ptr<CatalogSync> sync = _s.catalogSync;
    const std::shared_ptr<CaisseApi> api = _s.api;
    const QString scope = _catalogScope();
    std::optional<QString> refused;
    try {
        co_await _showLocalCatalog();
        QCoro::Task<bool> refreshing = sync->refresh(scope);
        const bool changed = co_await guarded(this, std::move(refreshing));
        // The second reading is also made when the refresh reports no change but the first one
        // found nothing to show.
        if (changed || !_s._catalog)
            co_await _showLocalCatalog();
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& failure) {
        // A refusal by the API does not fail the load. Its message is shown further down if there
        // is no catalog at all, and the best sellers are then not asked for.
        refused = failure.message();
    } catch (...) {
        _s._catalogLoading = false;
        _redraw();
        throw;
    }
    if (refused) {
        if (!_s._catalog) {
            _s._catalogError = refused;
            _redraw();
        }
    } else if (!_s._bestSellers) {
        try {
            QCoro::Task<Json> asking = TerminalCatalogService(*api).bestSellers();
            const Json ranked = co_await guarded(this, std::move(asking));
            // A malformed answer leaves no value, so the next load asks again.
            _s._bestSellers = bestSellerRanksOf(ranked);
            // A first page shown puts them first, as the whole list does.
            if (_s._catalogSize)
                co_await _showLocalCatalog();
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // Silent: the next load asks again.
        }
    }
    // Cleared after the best sellers were asked for, so that request still counts as part of the
    // load.
    _s._catalogLoading = false;
    _redraw();
}

QCoro::Task<void> QuickOrderApp::_showLocalCatalog()
{
    const std::shared_ptr<AppDatabase> db = _s.db;
    const QString scope = _catalogScope();
    // Read whole before (the user needed it): whole again, in one read, so
    // one generation of it, decoded on the database's thread.
    if (_s._catalog && !_s._catalogSize) {
        QCoro::Task<QList<Product>> reading = db->catalogPage(scope, 0, std::numeric_limits<qint64>::max());
        QList<Product> products = co_await guarded(this, std::move(reading));
        // An empty reading keeps the list already shown instead of blanking the screen.
        if (products.isEmpty())
            co_return;
        // A new list takes the place of the old one, which is never altered in place.
        // `_storeCatalog` and `_readCategoryTree` compare the pointers to notice that the catalog
        // changed.
        _s._catalog = std::make_shared<const QList<Product>>(std::move(products));
        _s._categories.forget();
        _redraw();
        co_return;
    }
    // Otherwise its first page, with the best sellers first as the whole
    // list puts them; the rest when the user scrolls, searches or needs it.
    QCoro::Task<qint64> counting = db->catalogCount(scope);
    const qint64 size = co_await guarded(this, std::move(counting));
    QList<Product> head;
    if (_s._bestSellers && !_s._bestSellers->isEmpty()) {
        QHash<QString, int> ranks;
        for (auto it = _s._bestSellers->cbegin(); it != _s._bestSellers->cend(); ++it)
            ranks.insert(it.key(), it.value());
        QCoro::Task<QList<Product>> looking = db->rankedProducts(scope, std::move(ranks));
        head = co_await guarded(this, std::move(looking));
    }
    QCoro::Task<QList<Product>> paging = db->catalogPage(scope, 0, kQuickOrderFirstPage);
    QList<Product> first = co_await guarded(this, std::move(paging));
    // Without rows `_catalog` stays as it was, null on a first run, which is what makes
    // `_loadCatalog` read again after the refresh.
    if (first.isEmpty())
        co_return;
    // A page that is not full is the whole catalog: 80 rows out of the 120 asked for leave nothing
    // to fetch, so no size is kept.
    if (first.size() < kQuickOrderFirstPage) {
        _s._catalog = std::make_shared<const QList<Product>>(std::move(first));
        _s._catalogSize.reset();
    } else {
        QSet<QString> ranked;
        for (const Product& product : std::as_const(head))
            ranked.insert(product.uuid);
        // Best sellers come first and are not repeated from the page. With 10 of them, 4 also
        // among the 120 rows, 126 products are shown; a count of 300 is kept as the size, while a
        // count of 126 means that everything is here.
        QList<Product> shown = head;
        for (const Product& product : std::as_const(first))
            if (!ranked.contains(product.uuid))
                shown.append(product);
        // Counted before the page was read: the catalog may have changed since.
        _s._catalogSize = size > shown.size() ? std::optional<qint64>(size) : std::nullopt;
        _s._catalog = std::make_shared<const QList<Product>>(std::move(shown));
    }
    // The category tree and its pages were read from the earlier rows, so they go with them.
    _s._categories.forget();
    _redraw();
}

// Callers during a read get the same task. Once it is done a new one is made, which returns true
// at once if the catalog is already whole.
SharedTask<bool> QuickOrderApp::_wholeCatalog()
{
    if (!_s._catalogWholeRead.isValid() || _s._catalogWholeRead.isDone())
        _s._catalogWholeRead = SharedTask<bool>(_readWholeCatalog());
    return _s._catalogWholeRead;
}

QCoro::Task<bool> QuickOrderApp::_readWholeCatalog()
{
    if (!_s._catalogSize)
        co_return true;
    const std::shared_ptr<AppDatabase> db = _s.db;
    try {
        QCoro::Task<QList<Product>> reading = db->catalogPage(_catalogScope(), 0, std::numeric_limits<qint64>::max());
        QList<Product> products = co_await guarded(this, std::move(reading));
        // Another load may have read it meanwhile.
        if (!_s._catalogSize)
            co_return true;
        // An empty reading keeps the products shown, and the size is cleared either way, so the
        // list then counts as whole.
        if (!products.isEmpty())
            _s._catalog = std::make_shared<const QList<Product>>(std::move(products));
        _s._catalogSize.reset();
        _s._categories.forget();
        _redraw();
        co_return true;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
    }
    // A row that does not read: the first page stays, as the whole, until the next load.
    _s._catalogSize.reset();
    _redraw();
    co_return false;
}

QCoro::Task<void> QuickOrderApp::_readCategoryTree()
{
    caisse::CategoryPages& categories = _s._categories;
    if (categories.tree || categories.treeReading || !_s._catalogSize)
        co_return;
    // The kept tree counts every product: a store that leaves some out
    // counts its categories from the products it offers, read whole.
    if (!_s._excludedProducts->isEmpty()) {
        (void)_wholeCatalog();
        co_return;
    }
    categories.treeReading = true;
    const std::shared_ptr<AppDatabase> db = _s.db;
    // The list shown now is remembered, so that a tree arriving after another catalog took its
    // place is dropped.
    const std::shared_ptr<const QList<Product>> catalog = _s._catalog;
    const bool productOrder = _s._productOrder;
    try {
        QCoro::Task<std::optional<caisse::CategoryTree>> reading = db->categoryTree(_catalogScope(), productOrder);
        std::optional<caisse::CategoryTree> tree = co_await guarded(this, std::move(reading));
        categories.treeReading = false;
        // None: the rows are gone meanwhile; the next load shows what is left.
        if (catalog != _s._catalog || !_s._catalogSize || !tree)
            co_return;
        // Forgetting comes first: it clears the pages read under an earlier tree, and would clear
        // the new tree if it came after.
        categories.forget();
        categories.tree = std::make_shared<const caisse::CategoryTree>(std::move(*tree));
        categories.treeOrder = productOrder;
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The browser asks again at its next build.
        categories.treeReading = false;
    }
}

// Reads the next 120 rows of a category, or its first ones when `startsOver` says so. One read
// runs at a time; a request made during it is dropped, not queued.
QCoro::Task<void> QuickOrderApp::_readCategory(QStringList path, qint64 have)
{
    caisse::CategoryPages& categories = _s._categories;
    const std::shared_ptr<const caisse::CategoryTree> tree = categories.tree;
    if (!tree || categories.reading || categories.readWhole(path, have))
        co_return;
    categories.reading = true;
    // The order the tree was read in, not the current setting, so that the rows agree with the
    // tree being browsed.
    const bool productOrder = categories.treeOrder;
    const bool first = categories.startsOver(path, have);
    // The best sellers filed there first, as the whole list puts them.
    QList<Product> head;
    if (first && !productOrder && _s._bestSellers && _s._catalog)
        for (const Product& product : std::as_const(*_s._catalog))
            if (_s._bestSellers->contains(product.uuid) && caisse::CategoryTree::filedAt(product, path, tree->multiIntegration()))
                head.append(product);
    const std::shared_ptr<AppDatabase> db = _s.db;
    try {
        QCoro::Task<QList<Product>> paging =
            db->categoryPage(_catalogScope(), path, productOrder, categories.from(first), kQuickOrderFirstPage);
        const QList<Product> page = co_await guarded(this, std::move(paging));
        categories.reading = false;
        // The tree was replaced during the wait, so these rows belong to a browser state that is
        // gone.
        if (tree != categories.tree)
            co_return;
        categories.take(path, first, head, page, kQuickOrderFirstPage);
        _redraw();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The rows read stay; the grid asks again.
        categories.reading = false;
    }
}

// The view is kept with the catalog, exclusions and minimums it was built from, and built again
// when one of them differs. Null means no catalog yet; a catalog whose products are all excluded
// gives an empty list instead.
std::shared_ptr<const QList<Product>> QuickOrderApp::_storeCatalog()
{
    if (!_s._catalog)
        return nullptr;
    if (_s._storeView && _s._storeViewCatalog == _s._catalog && _s._storeViewExcluded == _s._excludedProducts
        && _s._storeViewMinimums == _s._minQuantities)
        return _s._storeView;
    QList<Product> view = quickOrderStoreView(*_s._catalog, *_s._excludedProducts, *_s._minQuantities);
    _s._storeView = std::make_shared<const QList<Product>>(std::move(view));
    _s._storeViewCatalog = _s._catalog;
    _s._storeViewExcluded = _s._excludedProducts;
    _s._storeViewMinimums = _s._minQuantities;
    return _s._storeView;
}

// A quantity problem is shown and the seller stays on this step; the note step opens once there is
// none.
void QuickOrderApp::_continueProducts()
{
    if (const std::optional<QString> problem = _s._quantityProblem()) {
        showSnackBar(this, *problem);
        return;
    }
    _go(QuickOrderStep::note);
}
