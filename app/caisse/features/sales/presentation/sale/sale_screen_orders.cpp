// The sale screen's orders: dated store orders made from the cart or taken
// into it, counter orders, and the order banner of the basket.
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/features/sales/presentation/orders/counter_orders_sheet.h"
#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "caisse/features/sales/presentation/sale/sale_orders_rules.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse/features/sales/presentation/orders/store_orders_sheet.h"
#include "caisse/features/sales/presentation/orders/store_pickups_sheet.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QCoro::Task<void> saleOrdersNothing() { co_return; }

} // namespace

QCoro::Task<bool> SaleScreen::_orderMenuAction(QString value)
{
    if (value == u"storePickups") {
        QCoro::Task<void> showing = openStorePickupsSheet(this, _providers.api());
        co_await guarded(this, std::move(showing));
    } else if (value == u"storeOrderNew") {
        co_await _createStoreOrder();
    } else if (value == u"storeOrders") {
        co_await _takeStoreOrder();
    } else if (value == u"counterOrders") {
        co_await _showCounterOrders();
    } else {
        co_return false;
    }
    _redraw();
    co_return true;
}

QCoro::Task<void> SaleScreen::_takeStoreOrder()
{
    QCoro::Task<std::optional<Json>> choosing = openStoreOrdersToPay(this, _providers.api());
    const std::optional<Json> order = co_await guarded(this, std::move(choosing));
    if (!order)
        co_return;
    if (_cart && !_cart->lines().isEmpty()) {
        QCoro::Task<bool> asking =
            orderDialogAsk(this, QStringLiteral("Remplacer la vente en cours ?"),
                           QStringLiteral("Le panier actuel sera remplacé par les produits de la commande."),
                           QStringLiteral("Garder"), QStringLiteral("Remplacer"));
        const bool replace = co_await guarded(this, std::move(asking));
        if (!replace)
            co_return;
    }
    // An order the till cannot read leaves the current cart as it was.
    const std::optional<QMap<QString, Product>> local =
        co_await _stored(_providers.database().productsByUuid(_context.scope(), orderProductUuids(*order)), kOrderNotTakenText);
    if (!local)
        co_return;
    const Cart taken = orderCart(*order, *local, _context.scope());
    const bool stored = co_await _stored(_storeCart(taken), kOrderNotTakenText);
    if (stored)
        _startCart(taken);
}

// A cart whose payments are already taken is sold, never closed as an
// order: they would stay with no sale (a gift card debited, a card charged).
// False, with the reason shown, for such a cart or when they cannot be read.
QCoro::Task<bool> SaleScreen::_mayBecomeOrder()
{
    const std::optional<qint64> kept = co_await _keptPaymentsMinor();
    if (!kept) {
        _redraw();
        co_return false;
    }
    if (*kept > 0) {
        _error = kPaymentsKeptText.arg(formatMinor(*kept));
        _redraw();
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> SaleScreen::_createStoreOrder()
{
    if (!_cart || _cart->lines().isEmpty())
        co_return;
    const bool orderable = co_await _mayBecomeOrder();
    if (!orderable)
        co_return;
    const Cart ordered = *_cart;
    AppDatabase* database = &_providers.database();
    // The order's key lives with the cart: a dialog opened again, or after
    // a restart, sends the order it may already have recorded.
    StoreOrderKey key{.keep = [database, ordered](QString uuid) { return database->setCartOrderUuid(ordered, std::move(uuid)); }};
    const std::optional<std::optional<QString>> kept = co_await _stored(database->cartOrderUuid(ordered.scope(), ordered.id()));
    if (!kept) {
        _redraw();
        co_return;
    }
    key.uuid = *kept;
    QCoro::Task<bool> creating =
        openStoreOrderCreation(this, _providers.api(), _providers.caisseConfig().state(), ordered,
                               _providers.printService(), _context.sellerName, _context.storeName, _context.storeUuid, key);
    const bool created = co_await guarded(this, std::move(creating));
    if (!created)
        co_return;
    const Cart fresh = Cart::empty(_context.scope());
    // The ordered cart leaves the open carts, as a sold one does. Failed, the
    // new one is held in memory: the next change saves it, the ordered cart first.
    co_await _stored(_orderedThen(ordered, fresh));
    _startCart(fresh);
}

QCoro::Task<void> SaleScreen::_orderedThen(Cart ordered, Cart fresh)
{
    co_await guarded(this, _freezeSoldCart());
    _soldCart = ordered.withStatus(QStringLiteral("ordered"));
    co_await guarded(this, _storeCart(fresh));
}

QCoro::Task<void> SaleScreen::_clearCart()
{
    co_await guarded(this, _freezeSoldCart());
    if (_cart && !_cart->lines().isEmpty())
        _soldCart = _cart->withStatus(QStringLiteral("ordered"));
    Cart fresh = Cart::empty(_context.scope());
    co_await guarded(this, _freezeSoldCart());
    co_await guarded(this, _providers.database().saveCart(fresh));
    _startCart(fresh);
}

QCoro::Task<void> SaleScreen::_showCounterOrders()
{
    if (!_cart)
        co_return;
    // With payments taken the cart is not offered as a new counter order;
    // the orders already put aside are still listed.
    bool orderable = true;
    if (!_cart->lines().isEmpty())
        orderable = co_await _mayBecomeOrder();
    QPointer<SaleScreen> self(this);
    std::function<QCoro::Task<void>()> clearCart = [self]() -> QCoro::Task<void> {
        return self ? self->_clearCart() : saleOrdersNothing();
    };
    QCoro::Task<void> showing = openCounterOrdersSheet(
        this, _providers.api(), _providers.caisseConfig().state(), orderable ? quoteRequestLines(*_cart) : Json::array(), _cart->clientUuid(),
        _cart->clientName(), _payableMinor(), counterOrderUuid(_context.scope(), _cart->id()), std::move(clearCart));
    co_await guarded(this, std::move(showing));
    co_await _load();
}

QCoro::Task<void> SaleScreen::_detachStoreOrder()
{
    std::function<Cart(const Cart&)> change = [](const Cart& cart) { return cart.withoutOrder(); };
    co_await guarded(this, _save(std::move(change)));
}

QWidget* SaleScreen::_orderBanner()
{
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("caisse-order-banner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(banner);
    icon->setPixmap(materialIcon(QStringLiteral("event"), 20, TiskrelTheme::colors(this).primary).pixmap(20, 20));
    row->addWidget(icon);
    auto* text = new QLabel(orderBannerText(*_cart), banner);
    text->setObjectName(QStringLiteral("caisse-order-banner-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    row->addWidget(text, 1);
    auto* detach = new QPushButton(QStringLiteral("Détacher"), banner);
    detach->setObjectName(QStringLiteral("caisse-order-detach"));
    TiskrelTheme::setVariant(detach, QStringLiteral("text"));
    detach->setEnabled(!busy());
    connect(detach, &QPushButton::clicked, this, [this] { launch(this, _detachStoreOrder()); });
    row->addWidget(detach);
    return banner;
}
