#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_catalog_service.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/quick_order/quick_order_app.h"
#include "core/ui/snack_bar.h"

#include <limits>

namespace {

// The ranks of a best-sellers answer; none as soon as one entry is not as expected.
std::optional<QMap<QString, int>> bestSellerRanksOf(const Json& data)
{
    if (!data.is_array())
        return std::nullopt;
    QMap<QString, int> ranks;
    for (const Json& entry : data) {
        const Json& uuid = json::at(entry, "product_uuid");
        const Json& rank = json::at(entry, "rank");
        if (!uuid.is_string() || !rank.is_number_integer())
            return std::nullopt;
        ranks.insert(json::qstr(uuid.get<std::string>()), rank.get<int>());
    }
    return ranks;
}

// Ends the load started by _ensureCatalog: the screen forgets it once it has run.
QCoro::Task<bool> ensuredCatalogLoad(QPointer<QuickOrderApp> screen, QCoro::Task<void> load, int count,
                                     std::function<void(int)> finished)
{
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
        Product adjusted = product;
        adjusted.orderMinQuantity = *minimum;
        view.append(std::move(adjusted));
    }
    return view;
}

QString QuickOrderApp::_catalogScope() const
{
    const Json scope = Json::array({"live", json::str(_s._companySlug.value_or(QString())), "prise-commande"});
    return QString::fromUtf8(json::dump(scope));
}

SharedTask<bool> QuickOrderApp::_ensureCatalog()
{
    if (_s._catalogLoad.isValid() && !_s._catalogLoad.isDone())
        return _s._catalogLoad;
    const int count = ++_s._catalogLoadCount;
    const QPointer<QuickOrderApp> self(this);
    std::function<void(int)> finished = [self](int which) {
        if (self && self->_s._catalogLoadCount == which)
            self->_s._catalogLoad = SharedTask<bool>();
    };
    _s._catalogLoad = SharedTask<bool>(ensuredCatalogLoad(self, _loadCatalog(), count, std::move(finished)));
    return _s._catalogLoad;
}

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
            if (!screen->_s._catalog)
                screen->_s._catalogError = stripExceptionPrefix(errorText(failure));
            screen->_redraw();
        } catch (...) {
        }
    };
    launch(this, watch(load, self));
}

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

QuickOrderProductsInputs QuickOrderApp::_productsInputs()
{
    QuickOrderProductsInputs inputs;
    inputs.lines = &_s._lines;
    inputs.customLines = &_s._customLines;
    inputs.catalog = _storeCatalog();
    inputs.bestSellers = _s._bestSellers;
    inputs.catalogError = _s._catalogError;
    inputs.quantityRules = _s._quantityRules;
    inputs.productOrder = _s._productOrder;
    inputs.showReference = _s._showReference;
    inputs.api = _s.api.get();
    const QPointer<QuickOrderApp> self(this);
    inputs.onRetry = [self] { if (self) self->_reloadCatalog(); };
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
    const _QuickOrderAppState* state = &_s;
    inputs.lateReason = [self, state](const Product& product) -> std::optional<QString> {
        return self ? state->_lateReason(product) : std::nullopt;
    };
    return inputs;
}

QCoro::Task<void> QuickOrderApp::_loadCatalog()
{
    if (_s._catalogLoading)
        co_return;
    _s._catalogLoading = true;
    _s._catalogError.reset();
    _redraw();
    const std::shared_ptr<CatalogSync> sync = _s.catalogSync;
    const std::shared_ptr<CaisseApi> api = _s.api;
    const QString scope = _catalogScope();
    std::optional<QString> refused;
    try {
        co_await _showLocalCatalog();
        QCoro::Task<bool> refreshing = sync->refresh(scope);
        const bool changed = co_await guarded(this, std::move(refreshing));
        if (changed || !_s._catalog)
            co_await _showLocalCatalog();
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& failure) {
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
            _s._bestSellers = bestSellerRanksOf(ranked);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // Silent: the next load asks again.
        }
    }
    _s._catalogLoading = false;
    _redraw();
}

QCoro::Task<void> QuickOrderApp::_showLocalCatalog()
{
    const std::shared_ptr<AppDatabase> db = _s.db;
    const QString scope = _catalogScope();
    // Nothing shown yet: the first page is drawn at once, while the whole
    // catalog (in one read, so one generation of it) is decoded on the
    // database's thread.
    if (!_s._catalog) {
        QCoro::Task<QList<Product>> paging = db->catalogPage(scope, 0, kQuickOrderFirstPage);
        QList<Product> first = co_await guarded(this, std::move(paging));
        if (first.isEmpty())
            co_return;
        const bool whole = first.size() < kQuickOrderFirstPage;
        _s._catalog = std::make_shared<const QList<Product>>(std::move(first));
        _redraw();
        if (whole)
            co_return;
    }
    QCoro::Task<QList<Product>> reading = db->catalogPage(scope, 0, std::numeric_limits<qint64>::max());
    QList<Product> products = co_await guarded(this, std::move(reading));
    if (products.isEmpty())
        co_return;
    _s._catalog = std::make_shared<const QList<Product>>(std::move(products));
    _redraw();
}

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

void QuickOrderApp::_continueProducts()
{
    if (const std::optional<QString> problem = _s._quantityProblem()) {
        showSnackBar(this, *problem);
        return;
    }
    _go(QuickOrderStep::note);
}
