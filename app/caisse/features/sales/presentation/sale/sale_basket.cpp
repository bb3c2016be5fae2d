// The sale screen's basket and every change of the current cart.
#include "caisse/core/providers.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/features/sales/presentation/checkout/checkout_rules.h"
#include "caisse/features/sales/presentation/payment/payment_rules.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/widgets/busy_action.h"
#include "core/utils/exceptions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The text is set as plain so that a product name holding markup characters shows them as typed.
// Wrapping is on by default; callers showing a quantity or an amount in a fixed column turn it off
// again.
QLabel* basketLabel(const QString& text, QWidget* parent, int size = 14, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

// The button shows only an icon, so the tooltip also serves as its accessible name. Pass a text
// that says what the button acts on, as the remove button does with the product's name.
QToolButton* basketIconButton(const QString& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    TiskrelTheme::setVariant(button, QStringLiteral("icon"));
    tiskrelSetButtonIcon(button, icon, 22, [](const TiskrelColors& c) { return c.onSurface; });
    return button;
}

QFrame* basketDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

// Both the cart and its generation change together here. Assigning _cart anywhere else would leave
// _cartGeneration still, and code comparing generations would take the new cart for the old one.
void SaleScreen::_setCart(Cart cart)
{
    _cart = std::move(cart);
    ++_cartGeneration;
}

// Every edit of the basket in this file passes through here as a function from the present cart to
// the next one. The result is stored first and shown second, so a failed write leaves the former
// cart on screen, matching what the store holds. A call made while the screen is busy, or before
// there is a cart, is dropped without a message.
QCoro::Task<void> SaleScreen::_save(std::function<Cart(const Cart&)> change)
{
    if (busy() || !_cart)
        co_return;
    // The flag and the redraw come before the first wait, so the basket's note already reads
    // "Sauvegarde du panier…" while the store works. The previous error goes at the same moment,
    // so it cannot be taken for the result of this change.
    _cartSaving = true;
    _error.reset();
    _redraw();
    // A change the cart refuses is a failure like the store's.
    const std::optional<Cart> changed = co_await _stored(_changedAndStored(*_cart, std::move(change)));
    if (changed) {
        // Only a cart that has been stored becomes the current one. The redraw must follow at
        // once, because the line buttons hold the positions and quantities of the cart they were
        // drawn from.
        _setCart(*changed);
        _redraw();
        _schedulePromoPreview();
        _focusSearch();
    }
    _endBusy();
    _redraw();
}

// The change runs inside this coroutine rather than in _save, so an exception it throws comes out
// of the task and meets the same handling as a failed write. The cart is taken by value and stays
// whole during the wait, whatever happens to _cart.
QCoro::Task<Cart> SaleScreen::_changedAndStored(Cart cart, std::function<Cart(const Cart&)> change)
{
    // Computed before any write: a change that throws here leaves the store untouched, including
    // the sold cart waiting to be frozen.
    const Cart changed = change(cart);
    co_await _storeCart(changed);
    co_return changed;
}

// Turns the outcome of a step into a result: true when it ends normally, false with the given text
// in _error when it throws. Callers can then tidy up in one place for both cases. It does not
// redraw, so the message appears with the caller's next redraw.
QCoro::Task<bool> SaleScreen::_stored(QCoro::Task<void> step, QString failure)
{
    try {
        co_await guarded(this, std::move(step));
        co_return true;
    } catch (const Cancelled&) {
        // Cancellation is passed on instead of being reported as a failure, so the caller stops
        // too. This handler has to stand before the catch-all, which would otherwise swallow it.
        throw;
    } catch (...) {
        _error = failure;
    }
    co_return false;
}

// Stored after the sold cart, so that a cart sold is closed before the next one shows.
QCoro::Task<void> SaleScreen::_storeCart(Cart cart)
{
    // If this throws, the new cart is not written and _soldCart stays set, so the next save tries
    // the closing again before anything else.
    co_await guarded(this, _freezeSoldCart());
    co_await guarded(this, _providers.database().saveCart(cart));
}

// Adds up the payments kept for the current cart, leaving deposits out: kept fractions of 500 and
// 1000 with a deposit of 2000 give 1500. An empty result means the payments could not be read,
// which callers must not treat as 0. The method needs a cart to be present, as it does not check
// for one.
QCoro::Task<std::optional<qint64>> SaleScreen::_keptPaymentsMinor()
{
    // This reference is used only to build the request, before the wait. Do not read it
    // afterwards, since _setCart may have replaced the cart meanwhile.
    const Cart& cart = *_cart;
    const std::optional<Json> kept = co_await _stored(_providers.database().cartPayments(cart.scope(), cart.id()));
    if (!kept)
        co_return std::nullopt;
    qint64 taken = 0;
    for (const PaymentFraction& fraction : keptFractionsFrom(*kept))
        if (!fraction.isDeposit)
            taken += fraction.amountMinor;
    co_return taken;
}

// A sold cart is stored again as closed before the next cart is saved, so
// it leaves "Tickets en attente" and can never be taken back and sold twice.
QCoro::Task<void> SaleScreen::_freezeSoldCart()
{
    if (!_soldCart)
        co_return;
    // _soldCart is cleared only after this write has succeeded. Clearing it first would lose the
    // closing if the store failed.
    co_await guarded(this, _providers.database().saveCart(*_soldCart));
    _soldCart.reset();
}

// Puts a cart on screen without storing it, so a caller that needs it kept must store it first, as
// _suspend does. Unlike _save, it also drops what belonged to the former cart.
void SaleScreen::_startCart(Cart cart)
{
    // An exchange belongs to one cart. It survives when the same cart is put back, judged by id,
    // and goes when another one takes its place.
    if (!_cart || _cart->id() != cart.id())
        _exchange.reset();
    _setCart(std::move(cart));
    // The quote priced the former cart; without it _cartTotals falls back on the new cart's own
    // sums until another quote is there.
    _quote.reset();
    _redraw();
    _schedulePromoPreview();
}

// Asks for a discount on one line, then applies it through _save. Nothing in the cart changes
// while the dialog is open, and closing it without a value ends the method with the cart as it
// was.
QCoro::Task<void> SaleScreen::_discount(int index)
{
    // The index comes from a button drawn earlier, so its range is checked before the line is read
    // for the prefilled text.
    if (busy() || !_cart || index < 0 || index >= _cart->lines().size())
        co_return;
    // Read once and copied into the dialog, so the hint and the check on "Appliquer" use the same
    // limit even if the settings change while it is open.
    const double limit = _providers.caisseConfig().state().maxDiscountPercent;
    const QString prefill = discountPercentText(_cart->lines()[index].discountBasisPoints());
    std::function<QWidget*(FocusRoute*)> builder = [limit, prefill](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-discount-dialog"));
        surface->setMinimumWidth(360);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        auto* title = basketLabel(QStringLiteral("Remise sur le produit"), surface, 18, QFont::Bold);
        layout->addWidget(title);
        auto* field = new QLineEdit(prefill, surface);
        field->setObjectName(QStringLiteral("caisse-discount-field"));
        field->setPlaceholderText(QStringLiteral("Remise en %"));
        field->setAccessibleName(QStringLiteral("Remise en %"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        layout->addWidget(field);
        auto* hint = basketLabel(QStringLiteral("De 0 à ") + discountLimitText(limit) + QStringLiteral(" %"), surface, 12);
        TiskrelTheme::setTextRole(hint, QStringLiteral("secondary"));
        layout->addWidget(hint);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* cancel = new QPushButton(QStringLiteral("Annuler"), surface);
        QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(); });
        auto* apply = new QPushButton(QStringLiteral("Appliquer"), surface);
        apply->setObjectName(QStringLiteral("caisse-discount-apply"));
        TiskrelTheme::setVariant(apply, QStringLiteral("filled"));
        QObject::connect(apply, &QPushButton::clicked, route, [route, field, limit] {
            // Out of bounds or unreadable: the dialog stays.
            if (const std::optional<qint64> points = parseDiscountEntry(field->text(), limit))
                route->closeWith(*points);
        });
        // Enter goes through the button's click, so the keyboard meets the same check as the
        // mouse.
        QObject::connect(field, &QLineEdit::returnPressed, apply, &QPushButton::click);
        row->addWidget(cancel);
        row->addWidget(apply);
        layout->addLayout(row);
        field->setFocus();
        return surface;
    };
    QCoro::Task<std::optional<qint64>> asking = showCaisseDialog<qint64>(std::move(builder), this);
    const std::optional<qint64> points = co_await guarded(this, std::move(asking));
    // The test is on presence and not on value: an accepted entry of 0 still goes on to the cart,
    // while "Annuler" yields nothing and stops here.
    if (!points)
        co_return;
    const qint64 chosen = *points;
    std::function<Cart(const Cart&)> change = [index, chosen](const Cart& cart) { return cart.discount(index, chosen); };
    co_await guarded(this, _save(std::move(change)));
}

// Sets the current ticket aside by putting a new empty cart in its place. The ticket itself is not
// written here: _save has already stored it with its latest change, and _recall finds it again as
// a draft with lines. An empty cart is refused, as there would be nothing to take back.
QCoro::Task<void> SaleScreen::_suspend()
{
    if (busy() || !_cart || _cart->lines().isEmpty())
        co_return;
    _cartSaving = true;
    _redraw();
    const Cart fresh = Cart::empty(_context.scope());
    const bool stored = co_await _stored(_storeCart(fresh), QStringLiteral("Impossible de préparer un nouveau panier."));
    // The switch waits for the fresh cart to be stored. On failure the ticket stays in front of
    // the cashier, with the error text set by _stored.
    if (stored)
        _startCart(fresh);
    // Reached after success and failure alike, because _stored returns false instead of throwing
    // when the write fails.
    _endBusy();
    _redraw();
}

// Lists the stored carts of this scope, lets the cashier pick one and makes it current. The cart
// being left needs no step of its own: it is still in the store as a draft and will be offered
// next time if it has lines.
QCoro::Task<void> SaleScreen::_recall()
{
    if (busy() || !_cart)
        co_return;
    const std::optional<QList<Cart>> carts = co_await _stored(_providers.database().carts(_context.scope()));
    if (!carts) {
        _redraw();
        co_return;
    }
    QList<Cart> parked;
    // Three kinds are left out: the cart already on screen, those no longer drafts such as sold
    // ones, and empty ones such as _suspend prepares. With the current cart, a draft of two lines
    // and an empty draft in the store, only the draft of two lines is offered.
    for (const Cart& cart : *carts)
        if (cart.id() != _cart->id() && cart.status() == u"draft" && !cart.lines().isEmpty())
            parked.append(cart);
    std::function<QWidget*(FocusRoute*)> builder = [parked](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-recall-dialog"));
        surface->setMinimumWidth(380);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->addWidget(basketLabel(QStringLiteral("Tickets en attente"), surface, 18, QFont::Bold));
        if (parked.isEmpty())
            layout->addWidget(basketLabel(QStringLiteral("Aucun autre ticket en attente."), surface));
        for (const Cart& cart : parked) {
            auto* entry = new QPushButton(QString::number(cart.lines().size()) + QStringLiteral(" produit(s) · ") +
                                              saleAmount(cart.ttcMinor()) + QStringLiteral(" TTC"),
                                          surface);
            entry->setObjectName(QStringLiteral("caisse-recall-") + cart.id());
            // Each button holds its own copy of the cart, so the choice does not depend on the
            // list or on a second read of the store. What is taken back is the cart as it was when
            // the list was read.
            QObject::connect(entry, &QPushButton::clicked, route, [route, cart] { route->closeWith(cart); });
            layout->addWidget(entry);
        }
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = new QPushButton(QStringLiteral("Fermer"), surface);
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        row->addWidget(close);
        layout->addLayout(row);
        return surface;
    };
    QCoro::Task<std::optional<Cart>> choosing = showCaisseDialog<Cart>(std::move(builder), this, kCaisseBarrierDismisses);
    const std::optional<Cart> chosen = co_await guarded(this, std::move(choosing));
    if (!chosen)
        co_return;
    const Cart taken = *chosen;
    // The change ignores the cart it is given and returns the chosen one whole. Going through
    // _save rather than _startCart means the sold cart is closed first, and the chosen one is
    // shown only once stored.
    std::function<Cart(const Cart&)> change = [taken](const Cart&) { return taken; };
    co_await guarded(this, _save(std::move(change)));
}

// Builds the whole card anew from the present state; nothing in it updates itself. It needs a cart
// to be present. The card has no parent yet, so the caller must place it in a layout or own it.
QWidget* SaleScreen::_basket()
{
    const Cart& cart = *_cart;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("caisse-basket"));
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new CaisseSectionHeading(QStringLiteral("receipt_long"), QStringLiteral("Vente en cours"),
                                               QString::number(cart.lines().size()) + QStringLiteral(" référence(s)"),
                                               CaissePalette::checkout(this), card));
    column->addWidget(basketDivider(card));
    if (cart.orderNumber())
        column->addWidget(_orderBanner());

    auto* scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; the scroll area takes ownership at setWidget below, once all the
    // lines are in.
    auto* linesHost = new QWidget;
    auto* lines = new QVBoxLayout(linesHost);
    lines->setContentsMargins(0, 0, 0, 0);
    if (cart.lines().isEmpty()) {
        lines->addWidget(new CaisseEmptyState(QStringLiteral("shopping_bag"), QStringLiteral("Votre prochaine vente commence ici"),
                                              QStringLiteral("Scannez ou sélectionnez un produit."), linesHost));
    }
    // A line is known by its position alone, in the object names as in the button handlers. The
    // handlers copy the index, since the loop variable is gone by the time of a press.
    for (int i = 0; i < cart.lines().size(); ++i) {
        const CartLine& line = cart.lines()[i];
        const Product& product = line.product();
        if (i > 0)
            lines->addWidget(basketDivider(linesHost));
        auto* entry = new QWidget(linesHost);
        entry->setObjectName(QStringLiteral("caisse-line-%1").arg(i));
        auto* rows = new QVBoxLayout(entry);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->addWidget(basketLabel(product.name, entry, 14, QFont::Bold), 1);
        QToolButton* remove = basketIconButton(QStringLiteral("close"), QStringLiteral("Retirer ") + product.name, entry);
        remove->setObjectName(QStringLiteral("caisse-line-remove-%1").arg(i));
        remove->setEnabled(!busy());
        connect(remove, &QToolButton::clicked, this, [this, i] {
            launch(this, _save([i](const Cart& c) { return c.remove(i); }));
        });
        top->addWidget(remove);
        rows->addLayout(top);
        const qint64 lineTtc = line.ttcMinor();
        auto* amounts = basketLabel(saleAmount(line.htMinor()) + QStringLiteral(" HT · ") + saleAmount(lineTtc) +
                                        QStringLiteral(" TTC"),
                                    entry, 13);
        TiskrelTheme::setTextRole(amounts, QStringLiteral("secondary"));
        rows->addWidget(amounts);
        // The quote can lag behind the cart, as _save does not clear it itself. The size check
        // covers a line added since, and the product check below covers lines that moved after a
        // removal, so a promotion is not shown under the wrong product.
        if (_quote && i < _quote->lines.size()) {
            const QuoteLine& priced = _quote->lines[i];
            if (priced.productUuid == product.uuid && priced.promoMinor > 0) {
                // A label that is absent and one that is empty both fall back on "Promotion".
                const QString label = priced.promoLabel && !priced.promoLabel->isEmpty() ? *priced.promoLabel
                                                                                         : QStringLiteral("Promotion");
                auto* promo = basketLabel(QStringLiteral("🏷 ") + label + QStringLiteral(" · −") + saleAmount(priced.promoMinor),
                                          entry, 12, QFont::Bold);
                promo->setObjectName(QStringLiteral("caisse-line-promo-%1").arg(i));
                TiskrelTheme::setTextRole(promo, QStringLiteral("primary"));
                rows->addWidget(promo);
            }
        }
        auto* controls = new QHBoxLayout;
        QToolButton* minus = basketIconButton(QStringLiteral("remove"), QStringLiteral("Diminuer la quantité"), entry);
        minus->setObjectName(QStringLiteral("caisse-line-minus-%1").arg(i));
        // Quantities count in thousandths, so 1000 is one unit. The button takes 2000 to 1000 and
        // 1500 to 500, and is off at 1000 or below, so it never brings a line to zero; taking a
        // line out is the remove button's work.
        minus->setEnabled(!busy() && line.quantityMillis() > 1000);
        const qint64 millis = line.quantityMillis();
        // The target is worked out from the quantity drawn on this line, not from the one in the
        // cart at the press. Two presses of the same drawn button therefore ask for the same
        // quantity instead of stepping twice.
        connect(minus, &QToolButton::clicked, this, [this, i, millis] {
            launch(this, _save([i, millis](const Cart& c) { return c.quantity(i, millis - 1000); }));
        });
        controls->addWidget(minus);
        auto* quantity = basketLabel(saleQuantityText(millis), entry, 15, QFont::DemiBold);
        quantity->setObjectName(QStringLiteral("caisse-line-quantity-%1").arg(i));
        quantity->setWordWrap(false);
        controls->addWidget(quantity);
        QToolButton* plus = basketIconButton(QStringLiteral("add"), QStringLiteral("Augmenter la quantité"), entry);
        plus->setObjectName(QStringLiteral("caisse-line-plus-%1").arg(i));
        plus->setEnabled(!busy());
        connect(plus, &QToolButton::clicked, this, [this, i, millis] {
            launch(this, _save([i, millis](const Cart& c) { return c.quantity(i, millis + 1000); }));
        });
        controls->addWidget(plus);
        controls->addStretch();
        const qint64 points = line.discountBasisPoints();
        // Without a discount the button invites one; with one it shows the percentage, and
        // pressing it opens the dialog with that value filled in.
        auto* discount = new QPushButton(points > 0 ? QStringLiteral("−") + discountPercentText(points) + QStringLiteral(" %")
                                                    : QStringLiteral("Remise"),
                                         entry);
        discount->setObjectName(QStringLiteral("caisse-line-discount-%1").arg(i));
        TiskrelTheme::setVariant(discount, QStringLiteral("text"));
        discount->setEnabled(!busy());
        connect(discount, &QPushButton::clicked, this, [this, i] { launch(this, _discount(i)); });
        controls->addWidget(discount);
        rows->addLayout(controls);
        lines->addWidget(entry);
    }
    // Takes up the spare height, so that a few lines stay at the top instead of spreading over the
    // area.
    lines->addStretch();
    scroll->setWidget(linesHost);
    column->addWidget(scroll, 1);
    column->addWidget(basketDivider(card));
    column->addWidget(_cartTotals());
    if (_exchange)
        column->addWidget(_exchangeRow());

    // The button's text and its enabled state come from one result, so they cannot disagree. The
    // facts are read at drawing time: a change of shift, connection, exchange or amount needs a
    // redraw to show here.
    const PayButtonState pay = payButtonState(_shift.has_value(), _offline, !cart.lines().isEmpty(), _exchange.has_value(),
                                              busy(), _payableMinor());
    auto* payButton = new QPushButton(pay.text, card);
    payButton->setObjectName(QStringLiteral("caisse-pay"));
    setPressEnabled(payButton, pay.enabled);
    const bool dark = TiskrelTheme::colors(this).dark;
    payButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; font-size: 16px; "
                                            "font-weight: 800; min-height: 56px; } QPushButton:disabled { opacity: 0.5; "
                                            "background: %3; }")
                                 .arg(CaissePalette::checkout(this).name(), dark ? QStringLiteral("#063B32") : QStringLiteral("white"),
                                      TiskrelTheme::colors(this).surfaceContainerHigh.name()));
    // The checkout is the pay button's press, from the quote that starts it
    // to the payment screen's end: one at a time, the sale's controls
    // waiting meanwhile; a button drawn again while it runs comes busy. The
    // checkout step and the payment screen say what their own writes do.
    onPressRun(payButton, this, [this](WriteHandle write) { return _startCheckout(write); },
               {.unknown = AfterUnknown::nothingToRead("a quote records nothing: asked again, it prices the same cart again"),
                .key = kCheckoutKey,
                .busy = [this](bool) { _redraw(); }});
    column->addWidget(payButton);
    auto* note = basketLabel(_cartSaving ? QStringLiteral("Sauvegarde du panier…")
                                   : QStringLiteral("Panier sauvegardé sur ce poste. Montants à confirmer avant paiement."),
                             card, 12);
    note->setObjectName(QStringLiteral("caisse-basket-note"));
    note->setAlignment(Qt::AlignHCenter);
    TiskrelTheme::setTextRole(note, QStringLiteral("secondary"));
    column->addWidget(note);
    auto* park = new QPushButton(QStringLiteral("Mettre en attente"), card);
    park->setObjectName(QStringLiteral("caisse-park"));
    TiskrelTheme::setVariant(park, QStringLiteral("text"));
    tiskrelSetButtonIcon(park, QStringLiteral("pause"), 20, [](const TiskrelColors& c) { return c.primary; });
    // The same conditions as the guard in _suspend, so the button is not offered when the press
    // would do nothing.
    park->setEnabled(!busy() && !cart.lines().isEmpty());
    connect(park, &QPushButton::clicked, this, [this] { launch(this, _suspend()); });
    column->addWidget(park, 0, Qt::AlignHCenter);
    return card;
}

// Shows the cart's own sums until there is a quote, then only the quote's rows; the two are never
// mixed. It needs a cart, and the widget it returns is owned by whoever places it.
QWidget* SaleScreen::_cartTotals()
{
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("caisse-totals"));
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Adds one row in one of three looks: primary for the amount to pay, detail for secondary
    // rows, neither for the rest. If both are asked for, primary decides size and weight while
    // detail still sets the colour. It captures locals by reference, so it must not outlive this
    // method.
    const auto total = [&](const QString& label, qint64 cents, bool primary, bool detail) {
        auto* row = new QHBoxLayout;
        const int labelSize = primary ? 20 : detail ? 13 : 14;
        const int amountSize = primary ? 26 : detail ? 13 : 14;
        const int labelWeight = primary ? QFont::ExtraBold : QFont::Normal;
        const int amountWeight = primary ? QFont::ExtraBold : detail ? QFont::Normal : QFont::DemiBold;
        QLabel* name = basketLabel(label, host, labelSize, labelWeight);
        QLabel* value = basketLabel(saleAmount(cents), host, amountSize, amountWeight);
        value->setWordWrap(false);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (detail) {
            TiskrelTheme::setTextRole(name, QStringLiteral("secondary"));
            TiskrelTheme::setTextRole(value, QStringLiteral("secondary"));
        }
        row->addWidget(name, 1);
        row->addWidget(value);
        column->addLayout(row);
    };
    // These figures come from the cart alone, which is why the VAT row is worded as an estimate.
    if (!_quote) {
        total(QStringLiteral("Total HT"), _cart->htMinor(), false, false);
        total(QStringLiteral("TVA estimée"), _cart->vatMinor(), false, false);
        total(QStringLiteral("Total TTC"), _cart->ttcMinor(), true, false);
        return host;
    }
    for (const QuoteSummaryRow& row : quoteSummaryRows(*_quote))
        total(row.label, row.amountMinor, row.emphasis, row.muted);
    return host;
}

// Reads _exchange without checking it, so call it only when an exchange is set, as _basket does.
// The first text shows what the returned ticket is worth, the second how that compares with the
// amount payable now.
QWidget* SaleScreen::_exchangeRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("caisse-exchange"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->addWidget(basketLabel(QStringLiteral("⇄ Échange · ticket ") + _exchange->documentNumber + QStringLiteral(" : −") +
                                     formatMinor(_exchange->dueMinor),
                                 row, 14, QFont::DemiBold));
    texts->addWidget(basketLabel(exchangeBalanceText(_payableMinor(), _exchange->dueMinor), row, 13));
    layout->addLayout(texts, 1);
    QToolButton* cancel = basketIconButton(QStringLiteral("close"), QStringLiteral("Annuler l’échange"), row);
    cancel->setObjectName(QStringLiteral("caisse-exchange-cancel"));
    cancel->setEnabled(!busy());
    // Cancelling only forgets the exchange on this screen: the cart and its lines stay, and
    // nothing is written to the store. The redraw removes this row and works out the pay button
    // again without the exchange.
    connect(cancel, &QToolButton::clicked, this, [this] {
        _exchange.reset();
        _redraw();
    });
    layout->addWidget(cancel);
    return row;
}
