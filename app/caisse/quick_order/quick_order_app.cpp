/*
 * Runs the taking of an order as a chain of steps, from the seller's unlock through store,
 * customer, date, products and review to the saved order, and then locks again. The state lives in
 * _s; handlers change it, call _changed for an edit and end in _go or _redraw. _redraw compares
 * _bodyKey with the key on screen to decide between building a new body and refreshing the one
 * shown. Several callbacks are queued, because the move they cause can delete the widget that
 * called. Coroutines that wait must expect the state to have changed when they resume.
 */
#include "caisse/quick_order/quick_order_app.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/core/vortan/terminal_identity.h"
#include "caisse/features/enrollment/seller_unlock_panel.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/quick_order/order_confirmation_sender.h"
#include "caisse/quick_order/order_date_picker.h"
#include "caisse/quick_order/quick_order_customer_step.h"
#include "caisse/quick_order/quick_order_review.h"
#include "caisse/quick_order/quick_order_store_picker.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/config/app_config.h"
#include "core/platform/platform_channels.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/icons.h"
#include "core/ui/layouts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/plain_label.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/theme.h"
#include "core/utils/background_write.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/save_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order's save, and the restart (the lock, whoever presses it).
const QString kSubmitKey = QStringLiteral("submit");
// The cancel action, the button for the next order and _pressRestart share this key, and
// _restartWhenIdle checks it, so a restart already running is seen whichever way it began.
const QString kRestartKey = QStringLiteral("restart");

// Used by each press that locks the till, so that all treat a missing answer alike.
AfterUnknown lockUnknown()
{
    return AfterUnknown::nothingToRead("a lock ends the seller's session on this device whatever the server answered");
}

// Holds the last chosen store as JSON: _chooseStore writes it and _restoreStore reads it. Under
// another name the device would start without its store.
const QString kLastStoreKey = QStringLiteral("prise_commande_magasin");

QString stepTitle(QuickOrderStep step, const std::optional<Json>& saved)
{
    switch (step) {
    case QuickOrderStep::seller: return QStringLiteral("Qui prend la commande ?");
    case QuickOrderStep::store: return QStringLiteral("Pour quel magasin ?");
    case QuickOrderStep::customer: return QStringLiteral("Pour quel client ?");
    case QuickOrderStep::date: return QStringLiteral("Pour quelle date ?");
    case QuickOrderStep::products: return QStringLiteral("Quels produits ?");
    case QuickOrderStep::note: return QStringLiteral("Vérifier la commande");
    case QuickOrderStep::done: {
        // The conditional yields a temporary, whose life the const reference extends to the end of
        // the block, so nothing dangles when no order was saved.
        const Json& modified = saved ? json::at(*saved, "modified") : Json();
        // Only a real boolean true counts as modified; a missing value, a null or a text gives the
        // ordinary title.
        return modified.is_boolean() && modified.get<bool>() ? QStringLiteral("Commande modifiée")
                                                               : QStringLiteral("Commande enregistrée");
    }
    }
    return {};
}

// The handler can be called after the screen has gone, hence the weak pointer. False then means
// that the press on back was not dealt with here.
QCoro::Task<bool> quickOrderBack(QPointer<QuickOrderApp> screen)
{
    if (!screen)
        co_return false;
    co_return screen->_back();
}

// Runs after the screen is gone: owns the working objects until the lock
// has ended, then closes both HTTP clients.
QCoro::Task<void> quickOrderClose(std::shared_ptr<CaisseApi> api, std::shared_ptr<TerminalIdentity> terminal,
                                  std::shared_ptr<AppDatabase> db, PlainHttpClient plain, AuthenticatedHttpClient device)
{
    // A failed close is swallowed so that the lock below is still attempted.
    try {
        QCoro::Task<void> closing = db->close();
        co_await std::move(closing);
    } catch (...) {
        // A connection that never opened has nothing to close.
    }
    // Without a token no seller session is open, so no lock is requested. The lock is awaited
    // before the clients are closed, as a closed client would refuse its request.
    if (api->accessToken()) {
        const BackgroundWrite job("verrouillage du poste à la fermeture de la prise de commande");
        try {
            QCoro::Task<void> locking = terminal->lock(job.handle());
            co_await std::move(locking);
        } catch (...) {
            // The token is forgotten on this device whatever the answer.
        }
    }
    // A load begun since the screen went (by work it had started, such as
    // the catalog's sync) ends now too, rather than at its time limit:
    // closing stops later requests only.
    plain.abortLoads();
    device.abortLoads();
    plain.close();
    device.close();
}

// An override, when present, takes the place of the usual documents folder. The constructor reads
// it once, so a later change has no effect on an open screen.
QString folderOfDatabase()
{
    const std::optional<CaisseOverrides>& overrides = caisseOverridesStandIn();
    return overrides && overrides->databaseFolder ? *overrides->databaseFolder : AppDatabase::documentsFolder();
}

QString apiBase()
{
    const std::optional<CaisseOverrides>& overrides = caisseOverridesStandIn();
    return overrides && overrides->apiBase ? *overrides->apiBase : AppConfig::caisseApiUrl();
}

// A chip that cannot be tapped is really disabled and not just given another cursor, so it emits
// no click.
QPushButton* summaryChip(const QString& key, const QString& icon, const QString& text, bool tappable, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setObjectName(key);
    TiskrelTheme::setVariant(chip, QStringLiteral("outlined"));
    tiskrelSetButtonIcon(chip, icon, 18, [](const TiskrelColors& c) { return c.primary; });
    chip->setEnabled(tappable);
    chip->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return chip;
}

// The date picker takes a single Json value. An empty list becomes an empty array, not null.
Json shortcutsJson(const QList<Json>& shortcuts)
{
    Json list = Json::array();
    for (const Json& entry : shortcuts)
        list.push_back(entry);
    return list;
}

} // namespace

// The working objects are made first, then the scaffold, since _redraw needs both. Initial data
// that is not an object is ignored and the screen starts a blank order.
QuickOrderApp::QuickOrderApp(std::optional<Json> initialOrder, bool duplicate, QWidget* parent)
    : QWidget(parent), _duplicate(duplicate)
{
    setObjectName(QStringLiteral("quick-order-app"));
    _s.api = std::make_shared<CaisseApi>(_plainClient, _deviceClient, apiBase());
    _s.terminal = std::make_shared<TerminalIdentity>(_s.api);
    _s.db = std::make_shared<AppDatabase>(folderOfDatabase());
    _s.catalogSync = std::make_shared<CatalogSync>(*_s.api, *_s.db);
    // The lambda holds a shared pointer, so the database object lives at least as long as the
    // print service keeps this function.
    std::function<AppDatabase&()> database = [db = _s.db]() -> AppDatabase& { return *db; };
    _s.printer = quickOrderPrintServiceStandIn() ? quickOrderPrintServiceStandIn()(std::move(database))
                                                 : quickOrderPrintService(std::move(database));
    if (initialOrder && initialOrder->is_object())
        _s._initialOrder = std::move(initialOrder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scaffold = new TiskrelScreenScaffold(stepTitle(_s._step, _s._saved), nullptr, this);
    _scaffold->setEyebrow(QStringLiteral("Prise de commande"));
    _scaffold->setIcon(QStringLiteral("edit_note"));
    layout->addWidget(_scaffold);
    applyCaisseTheme(this);

    _restartTimer.setSingleShot(true);
    // A coarse timer may round 20 seconds to the next whole second.
    _restartTimer.setTimerType(Qt::PreciseTimer);
    connect(&_restartTimer, &QTimer::timeout, this, [this] { launch(this, _restartWhenIdle()); });
    const QPointer<QuickOrderApp> self(this);
    _backHandler = std::make_shared<const TiskrelBackHandler>([self] { return quickOrderBack(self); });

    // The first drawing shows an empty seller step, as the stored store is not read yet.
    // _restoreStore, started below, sets _storeRead and redraws with the unlock panel.
    _redraw();
    // The order is held in the steps' state, not in fields kept on screen.
    TiskrelLeaveGuard::trackState(this, [this] { return _s._step != QuickOrderStep::done && (_s._customer || _s._hasItems()); });
    TiskrelLeaveGuard::setQuestion(this, QStringLiteral("Abandonner cette commande ?"));
    launch(this, _restoreStore());
}

QuickOrderApp::~QuickOrderApp()
{
    // The slot is cleared only while it still holds this screen's handler; another screen may have
    // put its own there since.
    if (_hostSlots && _hostSlots->backHandler.value() == _backHandler)
        _hostSlots->backHandler.clear();
    _restartTimer.stop();
    // Its loads (stores, settings, catalog) are for nobody now: they end at
    // once rather than at their time limit; a write runs to its end.
    _plainClient.abortLoads();
    _deviceClient.abortLoads();
    // The coroutine has no owner and receives everything by value, because this object is gone
    // before the lock and the closing are finished.
    launch(nullptr, quickOrderClose(_s.api, _s.terminal, _s.db, _plainClient, _deviceClient));
}

// Measured on the window, not on this widget, so the two widths can differ when the screen fills
// only part of the window.
bool QuickOrderApp::isNarrow() const { return window()->width() < kNarrowWidth; }

// --- Steps and moves -------------------------------------------------------

void QuickOrderApp::_go(QuickOrderStep step)
{
    // Moving between steps is not an edit, so the order's uuid is kept. The error is cleared so
    // that it does not follow the seller to another step.
    _s._step = step;
    _s._error.reset();
    _redraw();
}

// An edit makes a new order, unless the last one may exist already.
void QuickOrderApp::_changed()
{
    // A cleared uuid makes the next save a new order. While the outcome of a save is unknown the
    // uuid must stay, since it is the only means of finding out whether that order was recorded.
    if (!_s._outcomeUnknown)
        _s._orderUuid.reset();
}

// Returns whether the press was used up. From the store, customer and done steps going back means
// a restart with a lock, as the step before them is the seller's unlock; at the seller step false
// lets the page itself be left.
bool QuickOrderApp::_back()
{
    switch (_s._step) {
    case QuickOrderStep::seller: return false;
    case QuickOrderStep::store:
    case QuickOrderStep::customer:
    case QuickOrderStep::done: _pressRestart(nullptr); return true;
    case QuickOrderStep::date: _go(QuickOrderStep::customer); return true;
    case QuickOrderStep::products: _go(QuickOrderStep::date); return true;
    case QuickOrderStep::note: _go(QuickOrderStep::products); return true;
    }
    return false;
}

// On the done step the page closes at once, and the destructor takes care of the lock. Elsewhere
// this goes back one step and closes only when _back had nothing to go back to.
void QuickOrderApp::_close()
{
    if (_s._step == QuickOrderStep::done) {
        closePageWithResult(this);
        return;
    }
    // The pointer is tested after _back, in case that call led to the deletion of this screen.
    QPointer<QuickOrderApp> alive(this);
    if (!_back() && alive)
        closePageWithResult(this);
}

// The question is asked only if a customer or an item would be lost; an order still empty is
// dropped straight away.
QCoro::Task<void> QuickOrderApp::_confirmCancel(WriteHandle write)
{
    if (_s._customer || _s._hasItems()) {
        std::function<QWidget*(FocusRoute*)> builder = [](FocusRoute* route) -> QWidget* {
            auto* surface = new CaisseDialogSurface();
            surface->setObjectName(QStringLiteral("quick-order-cancel-dialog"));
            surface->setMinimumWidth(380);
            auto* column = new QVBoxLayout(surface);
            column->setContentsMargins(24, 24, 24, 20);
            column->setSpacing(12);
            QLabel* title = plainLabel(QStringLiteral("Abandonner cette commande ?"), surface);
            title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
            column->addWidget(title);
            column->addWidget(plainLabel(QStringLiteral("Rien ne sera enregistré."), surface));
            auto* buttons = new QHBoxLayout();
            buttons->addStretch(1);
            auto* keep = new QPushButton(QStringLiteral("Continuer la commande"), surface);
            keep->setObjectName(QStringLiteral("quick-order-cancel-keep"));
            TiskrelTheme::setVariant(keep, QStringLiteral("text"));
            QObject::connect(keep, &QPushButton::clicked, route, [route] { route->closeWith(false); });
            buttons->addWidget(keep);
            auto* drop = new QPushButton(QStringLiteral("Abandonner"), surface);
            drop->setObjectName(QStringLiteral("quick-order-cancel-confirm"));
            TiskrelTheme::setVariant(drop, QStringLiteral("filled"));
            QObject::connect(drop, &QPushButton::clicked, route, [route] { route->closeWith(true); });
            buttons->addWidget(drop);
            column->addLayout(buttons);
            return surface;
        };
        QCoro::Task<std::optional<bool>> asking = showCaisseDialog<bool>(std::move(builder), this);
        const std::optional<bool> answer = co_await guarded(this, std::move(asking));
        // Comparing the optional with true covers two cases: a dialog dismissed without an answer
        // and the button to continue both keep the order.
        if (answer != true)
            co_return;
    }
    co_await _restart(write);
}

bool QuickOrderApp::isSaving() const { return isPressRunning(this, kSubmitKey); }

void QuickOrderApp::_pressSubmit()
{
    // An unanswered order is looked up under its uuid before "Enregistrer"
    // is offered again; sent again, the same uuid records no second order.
    runPress(nullptr, this, [this](WriteHandle write) { return _submit(write); },
             {.unknown = AfterUnknown::lookUp([this] { return _lookUpAfterUnknown(); }), .key = kSubmitKey,
              .busy = [this](bool) { _redraw(); }});
}

// control is the button pressed, or null when the move comes from _back.
void QuickOrderApp::_pressRestart(QWidget* control)
{
    runPress(control, this, [this](WriteHandle write) { return _restart(write); }, {.unknown = lockUnknown(), .key = kRestartKey});
}

// Does nothing if a restart is already running, so the session is not locked twice.
QCoro::Task<void> QuickOrderApp::_restartWhenIdle()
{
    // No one pressed anything: the order shown long enough, the till locks.
    if (isPressRunning(this, kRestartKey))
        co_return;
    const BackgroundWrite job("verrouillage de la prise de commande restée sur la commande enregistrée");
    co_await _restart(job.handle());
}

// Locks the session if there is one, then clears the order. The reset comes after the wait, so the
// order stays in place until the lock has ended or failed. The store and the catalog are not
// touched here, and the next seller starts with them.
QCoro::Task<void> QuickOrderApp::_restart(WriteHandle write)
{
    // Stopped before the wait, so that the timer cannot begin a second restart while the lock is
    // under way.
    _restartTimer.stop();
    if (_s.api->accessToken()) {
        const std::shared_ptr<TerminalIdentity> terminal = _s.terminal;
        try {
            QCoro::Task<void> locking = terminal->lock(write);
            co_await guarded(this, std::move(locking));
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // The restart goes on: the token is gone on this device.
        }
    }
    _s._step = QuickOrderStep::seller;
    _s._sellerName.clear();
    _s._customer.reset();
    _s._forDate.reset();
    _s._ticket.reset();
    _s._printStatus.reset();
    _s._editedOrderId.reset();
    _s._orderUuid.reset();
    _s._outcomeUnknown = false;
    _s._saved.reset();
    _s._error.reset();
    _s._deliveryPoint.reset();
    _s._lines.clear();
    _s._customLines.clear();
    _s._exemptProducts.clear();
    _s._note.clear();
    _s._deposit.clear();
    _s._discount.clear();
    _s._initialDiscountRate = 0;
    // The store's default replaces the seller's number, and the flag below lets later settings
    // change it again.
    _s._copies = _s.defaultCopies();
    _s._copiesTouched = false;
    _s._delivery = false;
    _redraw();
}

// Each call starts the full delay again. Reprinting and sending a confirmation both call it, so
// the till does not lock in the middle of either.
void QuickOrderApp::_scheduleRestart()
{
    _restartTimer.stop();
    _restartTimer.start(kRestartDelay.ms());
}

// Gives the content a limited width inside a vertical scroll, with the stretch below keeping it at
// the top. The returned scroll area has no parent; the caller hands it to the scaffold, and the
// content is owned through it.
QWidget* QuickOrderApp::_centered(QWidget* content, int widthLimit)
{
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("quick-order-centered"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* outer = new QVBoxLayout(inner);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* holder = new QWidget(inner);
    auto* column = new TiskrelMaxWidthLayout(widthLimit, holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    outer->addWidget(holder);
    outer->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// --- Seller and store ------------------------------------------------------

QCoro::Task<void> QuickOrderApp::_restoreStore()
{
    std::optional<QuickOrderStore> restored;
    try {
        QCoro::Task<std::optional<QString>> reading = SecureStorage::read(kLastStoreKey);
        const std::optional<QString> stored = co_await guarded(this, std::move(reading));
        if (stored)
            if (const std::optional<Json> parsed = json::tryParse(stored->toUtf8()))
                restored = QuickOrderStore::fromStored(*parsed);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Unreadable: the sellers of every store are asked.
    }
    // A store taken meanwhile wins over the one of last time.
    if (restored && !_s._store)
        _s._store = restored;
    // Set after a failed read as well. Without it _buildBody would go on returning an empty widget
    // for the seller step and no one could unlock the till.
    _s._storeRead = true;
    _redraw();
}

QCoro::Task<void> QuickOrderApp::_onUnlocked(Json answer)
{
    const Json& slugValue = json::at(json::at(answer, "societe"), "slug");
    const std::optional<QString> slug = slugValue.is_null() ? std::nullopt : std::optional<QString>(json::textOf(slugValue));
    // Catalog, size and best sellers belong to one company, so they are dropped when the slug
    // differs from the last one, a missing slug included. For the same company the loaded catalog
    // is kept.
    if (slug != _s._companySlug) {
        _s._companySlug = slug;
        _s._catalog.reset();
        _s._catalogSize.reset();
        _s._bestSellers.reset();
    }
    _s._sellerName = TerminalIdentity::displayName(json::at(answer, "utilisateur"));
    _s._error.reset();
    _redraw();
    // Started without waiting, so the catalog loads while the stores are being asked for.
    _startCatalogLoad();

    QList<QuickOrderStore> stores;
    try {
        QCoro::Task<Json> asking = TerminalOrdersService(*_s.api).quickOrderStores();
        const Json listed = co_await guarded(this, std::move(asking));
        stores = quickOrderStoresOf(listed);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Refused or of another shape: the store step asks again and says why.
        _go(QuickOrderStep::store);
        co_return;
    }
    // _actions uses this count: the button to change store appears only if there is more than one.
    _s._storeCount = int(stores.size());
    // An order passed to the screen may name its store. That store is taken if the seller's list
    // contains it; otherwise the choice goes on as for a blank order.
    const QString wanted = _s._initialOrder
                               ? json::text(json::at(*_s._initialOrder, "metadata"), "store_uuid").trimmed()
                               : QString();
    if (!wanted.isEmpty()) {
        const auto found = std::find_if(stores.cbegin(), stores.cend(), [&wanted](const QuickOrderStore& s) { return s.uuid == wanted; });
        if (found != stores.cend()) {
            co_await _chooseStore(*found);
            co_return;
        }
    }
    // A single store is taken without asking. An empty list goes on to the store step like a list
    // of several.
    if (stores.size() == 1) {
        co_await _chooseStore(stores.first());
        co_return;
    }
    _s._step = QuickOrderStep::store;
    _redraw();
}

// Remembers the store on the device, puts it in force and moves on to the customer. A failed write
// costs only the memory for next time.
QCoro::Task<void> QuickOrderApp::_chooseStore(QuickOrderStore store)
{
    try {
        QCoro::Task<void> writing = SecureStorage::write(kLastStoreKey, QString::fromUtf8(json::dump(store.toJson())));
        co_await guarded(this, std::move(writing));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The store is taken all the same.
    }
    // The customer is dropped when the store really changes and the old or the new one is a
    // reseller. Going from one ordinary store to another keeps the customer, and so does choosing
    // the same store again.
    if (_s._customer && _s._store && _s._store->uuid != store.uuid && (_s._store->isReseller() || store.isReseller()))
        _s._customer.reset();
    // No redraw before the step changes: a new unlock panel would forget the seller.
    _s._store = store;
    _changed();
    // The store must be set before these two start, since _loadStoreConfig reads it at its
    // beginning. Neither is awaited, so the customer step appears without waiting for the
    // settings.
    launch(this, _loadStoreConfig());
    launch(this, _applyInitialOrder());
    _go(QuickOrderStep::customer);
}

QCoro::Task<void> QuickOrderApp::_loadStoreConfig()
{
    if (!_s._store)
        co_return;
    const QString uuid = _s._store->uuid;
    // Tested after each wait. If the seller moves from store A to store B while A's settings are
    // on their way, the late answer is thrown away instead of being applied to B.
    const auto stillThere = [this, uuid] { return _s._store && _s._store->uuid == uuid; };
    try {
        QCoro::Task<Json> asking = TerminalOrdersService(*_s.api).quickOrderConfig(uuid);
        const Json data = co_await guarded(this, std::move(asking));
        if (!data.is_object() || !stillThere())
            co_return;
        const PrinterConfig printer = quickOrderPrinterOf(json::at(data, "printer"));
        const std::shared_ptr<PrintService> service = _s.printer;
        QCoro::Task<void> applying = service->applyRemote(printer);
        co_await guarded(this, std::move(applying));
        if (!stillThere())
            co_return;
        _s.applyStoreSettings(data);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Settings that cannot be read keep the ones in force.
        _redraw();
        co_return;
    }
    // A deposit method chosen earlier is kept if the store offers it; otherwise the first of the
    // list is taken. With no methods listed the choice is left as it was.
    if (!_s._paymentMethods.isEmpty() && (!_s._depositMethod || !_s._paymentMethods.contains(*_s._depositMethod)))
        _s._depositMethod = _s._paymentMethods.first();
    // Without delivery points delivery cannot stay on. With points, the chosen one is looked up by
    // its label and forgotten if the new list lacks it.
    if (_s._deliveryPoints.isEmpty()) {
        _s._delivery = false;
        _s._deliveryPoint.reset();
    } else if (_s._deliveryPoint) {
        const QString wanted = *_s._deliveryPoint;
        const bool kept = std::any_of(_s._deliveryPoints.cbegin(), _s._deliveryPoints.cend(),
                                      [&wanted](const Json& point) { return json::text(point, "label") == wanted; });
        if (!kept)
            _s._deliveryPoint.reset();
    }
    // The store's default is applied only while the seller has not set a number, and not once the
    // order is done.
    if (!_s._copiesTouched && _s._step != QuickOrderStep::done)
        _s._copies = _s.defaultCopies();
    _redraw();
}

void QuickOrderApp::_pickCustomer(Json customer)
{
    _s._customer = std::move(customer);
    _changed();
    _go(QuickOrderStep::date);
}

void QuickOrderApp::_pickDay(QDate day)
{
    // The day is stored as local midnight; the time carries no meaning of its own.
    _s._forDate = QDateTime(day, QTime(0, 0));
    _changed();
    _go(QuickOrderStep::products);
}

void QuickOrderApp::_setNote(const QString& text)
{
    // Setting the same text again is not an edit. Without this test it would reset the uuid
    // through _changed for no reason.
    if (text == _s._note)
        return;
    _s._note = text;
    _changed();
}

void QuickOrderApp::_setDiscount(const QString& text)
{
    // No redraw here: on the review step _redraw builds a new review, which would replace the
    // field while the seller is typing. _setDeposit does the same.
    _s._discount = text;
    _changed();
}

void QuickOrderApp::_setDeposit(const QString& text)
{
    _s._deposit = text;
    _changed();
}

void QuickOrderApp::_chooseDepositMethod(const QString& code)
{
    _s._depositMethod = code;
    _redraw();
}

void QuickOrderApp::_setCopies(int copies)
{
    // Kept between 0 and 20, so 25 becomes 20 and -1 becomes 0. The flag stops _loadStoreConfig
    // from putting the default back later.
    _s._copies = std::clamp(copies, 0, 20);
    _s._copiesTouched = true;
    _redraw();
}

void QuickOrderApp::_switchDelivery(bool on)
{
    _s._delivery = on;
    // With a single delivery point there is nothing to ask, so it is chosen at once. Turning
    // delivery off leaves the point in place for the next time it is turned on.
    if (on && _s._deliveryPoints.size() == 1)
        _s._deliveryPoint = json::text(_s._deliveryPoints.first(), "label");
    _changed();
    _redraw();
}

void QuickOrderApp::_chooseDeliveryPoint(const QString& label)
{
    _s._deliveryPoint = label;
    _s._error.reset();
    _changed();
    _redraw();
}

// --- Drawing ---------------------------------------------------------------

QList<TiskrelHeaderAction> QuickOrderApp::_actions() const
{
    QList<TiskrelHeaderAction> actions;
    // The method itself changes nothing; the callbacks it hands out do, later, when an action is
    // pressed.
    QuickOrderApp* self = const_cast<QuickOrderApp*>(this);
    const QuickOrderStep step = _s._step;
    // Refreshing is offered once a catalog is there, and stays visible but disabled while one is
    // loading.
    if (step == QuickOrderStep::products && _s._catalog)
        actions.append(TiskrelHeaderAction{.key = QStringLiteral("quick-order-refresh-catalog"),
                                           .icon = QStringLiteral("refresh"),
                                           .tooltip = QStringLiteral("Actualiser le catalogue"),
                                           .onPressed = [self] { self->_reloadCatalog(); },
                                           .enabled = !_s._catalogLoading});
    if (step == QuickOrderStep::products) {
        actions.append(TiskrelHeaderAction{.key = QStringLiteral("quick-order-composed-line"),
                                           .icon = QStringLiteral("widgets"),
                                           .tooltip = QStringLiteral("Composer un produit"),
                                           .onPressed = [self] { launch(self, self->_addComposedLine()); },
                                           .enabled = !isSaving()});
        actions.append(TiskrelHeaderAction{.key = QStringLiteral("quick-order-custom-line"),
                                           .icon = QStringLiteral("add_box"),
                                           .tooltip = QStringLiteral("Ajouter une ligne sur mesure"),
                                           .onPressed = [self] { launch(self, self->_addCustomLine()); },
                                           .enabled = !isSaving()});
    }
    if (step == QuickOrderStep::customer && _s._store && _s._storeCount.value_or(0) > 1)
        actions.append(TiskrelHeaderAction{.key = QStringLiteral("quick-order-change-store"),
                                           .icon = QStringLiteral("storefront"),
                                           .tooltip = QStringLiteral("Changer de magasin (") + _s._store->name + u')',
                                           .onPressed = [self] { self->_go(QuickOrderStep::store); }});
    if (step != QuickOrderStep::seller && step != QuickOrderStep::done) {
        // Runs as a guarded press under the restart key, since a confirmed cancel ends in the same
        // lock. It is disabled during a save so that the order cannot be cleared beneath it.
        TiskrelHeaderAction cancel{.key = QStringLiteral("quick-order-cancel"),
                                   .tooltip = QStringLiteral("Abandonner la commande"),
                                   .press = PressWrite{.run = [self](WriteHandle write) { return self->_confirmCancel(write); }, .unknown = lockUnknown()},
                                   .pressOwner = self,
                                   .pressKey = kRestartKey,
                                   .enabled = !isSaving()};
        cancel.icon = QStringLiteral("close");
        // A narrow window shows the icon alone; the tooltip still carries the words.
        if (!isNarrow())
            cancel.label = QStringLiteral("Abandonner");
        actions.append(cancel);
    }
    return actions;
}

// Two equal keys mean that the body on screen can stay. The seller key includes the store's uuid
// because the panel is built for that store's sellers, and "seller-unread" differs from "seller-",
// which stands for no store, so the panel appears once the read has ended.
QString QuickOrderApp::_bodyKey() const
{
    switch (_s._step) {
    case QuickOrderStep::seller:
        if (!_s._storeRead)
            return QStringLiteral("seller-unread");
        return QStringLiteral("seller-") + (_s._store ? _s._store->uuid : QString());
    case QuickOrderStep::store: return QStringLiteral("store");
    case QuickOrderStep::customer: return QStringLiteral("customer");
    case QuickOrderStep::date: return QStringLiteral("date");
    case QuickOrderStep::products: return QStringLiteral("products");
    case QuickOrderStep::note: return QStringLiteral("note");
    case QuickOrderStep::done: return QStringLiteral("done");
    }
    return {};
}

void QuickOrderApp::_redrawHeader()
{
    // Recorded at each header drawing; resizeEvent compares with it to redraw only when the limit
    // is crossed.
    _narrowShown = isNarrow();
    const QString title = stepTitle(_s._step, _s._saved);
    if (_scaffold->title() != title)
        _scaffold->setTitle(title);
    // The controls are made again only when what they show changes.
    const QList<TiskrelHeaderAction> actions = _actions();
    QString signature;
    // Callbacks and icons are not part of the signature. That works because the callbacks read the
    // state when pressed. A save that disables an action turns its 1 into 0 and so brings new
    // controls.
    for (const TiskrelHeaderAction& action : actions)
        signature += action.key + u'|' + action.label + u'|' + action.tooltip + (action.enabled ? u'1' : u'0') + u';';
    if (signature == _actionsShown)
        return;
    _actionsShown = signature;
    _scaffold->setActions(actions);
}

// The single way from state to screen. The header comes first, then either a new body or a refresh
// of the one shown, and last the products and date steps receive their current inputs.
void QuickOrderApp::_redraw()
{
    _redrawHeader();
    QString key = _bodyKey();
    // The panel of an unlocked seller stays: a new one starts by forgetting the seller.
    if (_s._step == QuickOrderStep::seller && _panel && _s.api->accessToken())
        key = _shownBodyKey;
    // A step's component keeps its own state while the step stays; the done
    // view and the review hold only what the state says.
    if (key != _shownBodyKey || _s._step == QuickOrderStep::done || _s._step == QuickOrderStep::note) {
        // Stored before the body is built, so that a later call with the same key takes the
        // refreshing branch.
        _shownBodyKey = key;
        _scaffold->setBody(_buildBody());
    } else {
        _redrawSummary();
        if (_catalogProgress)
            _catalogProgress->setVisible(_s._catalogLoading);
    }
    // The products step is kept along with its own state, so changes to the order or the catalog
    // reach it only through this call.
    if (_s._step == QuickOrderStep::products && _scaffold->body() && key == _shownBodyKey)
        if (auto* step = _scaffold->body()->findChild<_ProductsStep*>())
            step->setInputs(_productsInputs());
    // Likewise for the picker, which draws itself again. This is how store settings that arrive
    // while the step is open bring in shortcuts and closed days.
    if (_s._step == QuickOrderStep::date)
        if (auto* picker = _scaffold->body() ? _scaffold->body()->findChild<OrderDatePicker*>() : nullptr)
            picker->setArguments(_s._forDate ? std::optional<QDate>(_s._forDate->date()) : std::nullopt,
                                 shortcutsJson(_s._dateShortcuts), _s._closedDays);
}

void QuickOrderApp::_redrawSummary()
{
    if (!_summaryHolder)
        return;
    // The old layout has to go first: a widget that already has a layout does not accept another.
    // The chips are then deleted at once, not later, so none of them may still be handling a
    // click.
    delete _summaryHolder->layout();
    qDeleteAll(_summaryHolder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* flow = new TiskrelFlowLayout(_summaryHolder, 8, 8);
    flow->setContentsMargins(16, 4, 16, 8);
    const bool tappable = !isSaving();
    const QuickOrderStep step = _s._step;
    flow->addWidget(summaryChip(QStringLiteral("quick-order-chip-seller"), QStringLiteral("badge"), _s._sellerName, false, _summaryHolder));
    // The chip of the step being shown is disabled, and so are all of them during a save.
    const auto addChip = [&](const char* key, const char* icon, const QString& text, QuickOrderStep target) {
        QPushButton* chip = summaryChip(QString::fromLatin1(key), QString::fromLatin1(icon), text, tappable && step != target, _summaryHolder);
        connect(chip, &QPushButton::clicked, this, [this, target] {
            // Queued because _go rebuilds the summary and deletes the very chip that was clicked.
            QMetaObject::invokeMethod(this, [this, target] { _go(target); }, Qt::QueuedConnection);
        });
        flow->addWidget(chip);
    };
    if (_s._customer)
        addChip("quick-order-chip-customer", "person", clientName(*_s._customer), QuickOrderStep::customer);
    if (_s._forDate)
        addChip("quick-order-chip-date", "calendar_today", longDate(*_s._forDate), QuickOrderStep::date);
    if (!_s._lines.isEmpty())
        addChip("quick-order-chip-products", "shopping_basket",
                QString::number(_s._lines.size()) + QStringLiteral(" produit") + (_s._lines.size() >= 2 ? QStringLiteral("s") : QString()),
                QuickOrderStep::products);
    // Children added to a parent that is already visible stay hidden until they are shown
    // explicitly.
    for (QWidget* chip : _summaryHolder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        chip->show();
}

QWidget* QuickOrderApp::_buildBody()
{
    // These pointed into the body about to be replaced. They are cleared first, so a step that
    // does not set them leaves null, which the redraws test for.
    _panel = nullptr;
    _summaryHolder = nullptr;
    _catalogProgress = nullptr;
    QPointer<QuickOrderApp> self(this);
    switch (_s._step) {
    case QuickOrderStep::seller: {
        // The sellers asked are those of the store of last time: none before it is read.
        if (!_s._storeRead)
            return new QWidget();
        const std::optional<QString> storeUuid = _s._store ? std::optional<QString>(_s._store->uuid) : std::nullopt;
        // The answer is passed on from the event loop, with a second test of the pointer, as the
        // screen may be gone by then.
        auto* panel = new SellerUnlockPanel(*_s.terminal, false, storeUuid, [self](Json answer) {
            // Not inside the panel's own step: the screen may replace it.
            QMetaObject::invokeMethod(
                self.data(), [self, answer] { if (self) launch(self, self->_onUnlocked(answer)); }, Qt::QueuedConnection);
        });
        _panel = panel;
        QWidget* body = _centered(panel, 960);
        // The height that matters is that of the visible part, so the filter watches the viewport;
        // eventFilter then switches the panel between its compact and full forms.
        if (auto* scroll = qobject_cast<QScrollArea*>(body))
            scroll->viewport()->installEventFilter(this);
        return body;
    }
    case QuickOrderStep::store:
        return _centered(new _StorePicker(*_s.api, _s._store, [self](QuickOrderStore store) {
            QMetaObject::invokeMethod(
                self.data(), [self, store] { if (self) launch(self, self->_chooseStore(store)); }, Qt::QueuedConnection);
        }));
    case QuickOrderStep::done: return _centered(_doneView());
    default: break;
    }
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_s._step == QuickOrderStep::products) {
        auto* progress = new QProgressBar(body);
        progress->setObjectName(QStringLiteral("quick-order-catalog-progress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(2);
        progress->setVisible(_s._catalogLoading);
        _catalogProgress = progress;
        column->addWidget(progress);
    }
    // The review step has no chips. _summaryHolder stays null there, and _redrawSummary returns at
    // once.
    if (_s._step != QuickOrderStep::note) {
        auto* summary = new QWidget(body);
        summary->setObjectName(QStringLiteral("quick-order-summary"));
        _summaryHolder = summary;
        column->addWidget(summary);
        _redrawSummary();
    }
    QWidget* component = nullptr;
    switch (_s._step) {
    case QuickOrderStep::customer:
        component = new _CustomerStep(
            *_s.api, _s._customer,
            [self](Json customer) {
                if (self)
                    self->_pickCustomer(std::move(customer));
            },
            _s._store ? std::optional<QString>(_s._store->uuid) : std::nullopt, _isReseller(_s._store), body);
        break;
    case QuickOrderStep::date:
        component = new OrderDatePicker(
            _s._forDate ? std::optional<QDate>(_s._forDate->date()) : std::nullopt,
            shortcutsJson(_s._dateShortcuts),
            [self](QDate day) {
                // Queued because choosing a day moves to the next step, whose new body replaces
                // the picker that is still handling the click.
                if (self)
                    QMetaObject::invokeMethod(self.data(), [self, day] { if (self) self->_pickDay(day); }, Qt::QueuedConnection);
            },
            _s._closedDays, body);
        break;
    case QuickOrderStep::products: {
        auto* step = new _ProductsStep(body);
        step->setInputs(_productsInputs());
        component = step;
        break;
    }
    case QuickOrderStep::note:
        // The two widths the review is built for are remembered, so that resizeEvent rebuilds it
        // only when one of them changes.
        _reviewWide = width() >= QuickOrderReview::kTwoColumnsWidth;
        _reviewNarrow = isNarrow();
        component = new QuickOrderReview(this, body);
        break;
    default:
        component = new QWidget(body);
        break;
    }
    // A component that has named itself keeps its name; the others get the common one.
    component->setObjectName(component->objectName().isEmpty() ? QStringLiteral("quick-order-step-body") : component->objectName());
    column->addWidget(component, 1);
    return body;
}

// Built from the state at each redraw of the done step, so print progress and the status line need
// no updating of their own.
QWidget* QuickOrderApp::_doneView()
{
    const TiskrelColors& colors = TiskrelTheme::colors(this);
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("quick-order-done"));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    auto* check = new QLabel(card);
    check->setPixmap(materialPixmap(QStringLiteral("check_circle"), 72, colors.primary, devicePixelRatioF()));
    check->setAlignment(Qt::AlignHCenter);
    column->addWidget(check);
    // A local copy, because the references taken from it below must stay valid to the end of the
    // function.
    const Json saved = _s._saved.value_or(Json::object());
    const Json& number = json::at(saved, "order_number");
    QLabel* heading = plainLabel(number.is_null() ? QStringLiteral("Commande enregistrée") : QStringLiteral("Commande ") + json::textOf(number),
                                 card, "quick-order-done-title");
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleLarge));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel* who = plainLabel((_s._customer ? clientName(*_s._customer) : QStringLiteral("Client")) + QStringLiteral(" · ")
                                 + (_s._forDate ? longDate(*_s._forDate) : QString()),
                             card, "quick-order-done-summary");
    who->setAlignment(Qt::AlignHCenter);
    column->addWidget(who);
    const Json& daily = json::at(saved, "daily_order");
    // The notice needs an object with a text message; any other shape of daily_order shows
    // nothing.
    if (const Json& message = json::at(daily, "message"); daily.is_object() && message.is_string()) {
        auto* notice = new QFrame(card);
        notice->setObjectName(QStringLiteral("quick-order-daily-notice"));
        notice->setStyleSheet(QStringLiteral("QFrame#quick-order-daily-notice { background-color: %1; border-radius: 12px; }")
                                  .arg(colors.tertiaryContainer().name()));
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(notice);
        icon->setPixmap(materialPixmap(QStringLiteral("warning"), 20, colors.onTertiaryContainer(), devicePixelRatioF()));
        row->addWidget(icon);
        QLabel* text = plainLabel(json::qstr(message.get<std::string>()), notice);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onTertiaryContainer().name()));
        row->addWidget(text, 1);
        column->addWidget(notice);
    }
    if (_s._printStatus) {
        QLabel* status = plainLabel(*_s._printStatus, card, "quick-order-print-status");
        status->setAlignment(Qt::AlignHCenter);
        column->addWidget(status);
    }
    // The wording depends on the copies counted for the ticket, not on the number asked for: below
    // one, it is a first print and not a reprint.
    auto* reprint = new QPushButton(_s._ticketCopies < 1 ? QStringLiteral("Imprimer le ticket") : QStringLiteral("Réimprimer le ticket"), card);
    reprint->setObjectName(QStringLiteral("quick-order-reprint"));
    TiskrelTheme::setVariant(reprint, QStringLiteral("outlined"));
    if (_printing())
        tiskrelButtonRing(reprint);
    else
        tiskrelSetButtonIcon(reprint, QStringLiteral("print"), 18, [](const TiskrelColors& c) { return c.primary; });
    reprint->setEnabled(!_printing());
    connect(reprint, &QPushButton::clicked, this, [this] {
        // The countdown starts again first, so the screen stays while the ticket prints. An order
        // set to 0 copies still prints one here, because the press asks for a ticket.
        _scheduleRestart();
        _print(std::max(1, _s._copies));
    });
    column->addWidget(reprint, 0, Qt::AlignHCenter);
    // Confirmations are sent for an order known by its uuid, so the panel is left out when the
    // answer carries none.
    if (const Json& uuid = json::at(saved, "uuid"); !uuid.is_null()) {
        QPointer<QuickOrderApp> self(this);
        auto* sender = new OrderConfirmationSender(*_s.api, json::textOf(uuid), [self] {
            if (self)
                self->_scheduleRestart();
        }, card);
        column->addWidget(sender);
    }
    auto* next = new QPushButton(QStringLiteral("Nouvelle commande"), card);
    next->setObjectName(QStringLiteral("quick-order-next"));
    TiskrelTheme::setVariant(next, QStringLiteral("filled"));
    tiskrelSetButtonIcon(next, QStringLiteral("add"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    onPressRun(next, this, [this](WriteHandle write) { return _restart(write); }, {.unknown = lockUnknown(), .key = kRestartKey});
    column->addWidget(next, 0, Qt::AlignHCenter);
    return card;
}

// --- Life cycle ------------------------------------------------------------

bool QuickOrderApp::event(QEvent* event)
{
    // The base class handles the event first. A new parent or a first showing may place the screen
    // under another host, so both look for it again.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _dependenciesChanged();
    return handled;
}

void QuickOrderApp::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Redraws the header only when the narrow limit is crossed, not at each pixel of a resize.
    if (isNarrow() != _narrowShown)
        _redrawHeader();
    // The review's layout and its button text follow the width.
    const bool wide = width() >= QuickOrderReview::kTwoColumnsWidth;
    if (_s._step == QuickOrderStep::note && (wide != _reviewWide || isNarrow() != _reviewNarrow))
        _redraw();
}

bool QuickOrderApp::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on the viewport of the seller step, so watched is a widget. The
    // event is passed on and not consumed, as the scroll area needs its resize.
    if (event->type() == QEvent::Resize && _panel)
        _panel->setCompact(static_cast<QWidget*>(watched)->height() < kCompactUnlockHeight);
    return QWidget::eventFilter(watched, event);
}

// Runs at each showing, so it must bear repeating: the handler is set only for a host not seen
// before, and the button is added only if it is not there yet.
void QuickOrderApp::_dependenciesChanged()
{
    if (TiskrelHostSlots* found = TiskrelHeaderHost::maybeOf(this); found && found != _hostSlots) {
        _hostSlots = found;
        found->backHandler.setValue(_backHandler);
    }
    const TiskrelRoute route = TiskrelPageStack::routeOf(this);
    // The first page of a stack has nothing beneath it to return to, so it gets no back button.
    const bool closable = route.stack && !route.first;
    if (closable && !_scaffold->findChild<QPushButton*>(QStringLiteral("quick-order-close"))) {
        auto* close = new QPushButton();
        close->setObjectName(QStringLiteral("quick-order-close"));
        close->setToolTip(QStringLiteral("Retour"));
        TiskrelTheme::setVariant(close, QStringLiteral("icon"));
        tiskrelSetButtonIcon(close, QStringLiteral("arrow_back"), 22, [](const TiskrelColors& c) { return c.onSurface; });
        // Queued because _close may remove the page that holds this button.
        connect(close, &QPushButton::clicked, this, [this] { QMetaObject::invokeMethod(this, &QuickOrderApp::_close, Qt::QueuedConnection); });
        _scaffold->setLeading(close);
    }
}
