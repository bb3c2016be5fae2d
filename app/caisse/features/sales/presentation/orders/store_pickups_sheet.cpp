/*
 * Shows the fetched pickups as a filtered list of cards and runs the hand-over prompt for one of
 * them. _load fills _pickups, and _redraw rebuilds the cards from _pickups, the search text,
 * _loading and _error, so a change to that state shows only after a _redraw. A card's button or
 * Enter leads to _deliver, whose prompt calls _handOverFrom and then _handOver, which takes the
 * pickup out of _pickups once the call succeeds. _prompt links the two dialogs: busy() reads the
 * save state through it, and that turns off the buttons here while a hand-over runs.
 */
#include "caisse/features/sales/presentation/orders/store_pickups_sheet.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/dialog_save.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// A value that is not a string, such as null or a number, gives an empty text, so callers can join
// the result or test it for emptiness without looking at the type.
QString pickupText(const Json& pickup, const char* key)
{
    const Json& value = json::at(pickup, key);
    return value.is_string() ? json::qstr(value.get<std::string>()) : QString();
}

// The pickup's "id" as it goes into the path.
QString pickupId(const Json& pickup) { return json::textOf(json::at(pickup, "id")); }

} // namespace

StorePickupsDialog::StorePickupsDialog(CaisseApi& api, FocusRoute* route, QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _route(route)
{
    setObjectName(QStringLiteral("store-pickups-dialog"));
    setFixedWidth(540);
    setProperty(FocusRoute::kMaxWidthProperty, 540);
    QVBoxLayout* layout = orderDialogColumn(this);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("storefront"), QStringLiteral("Retraits web")));
    layout->addWidget(orderDialogMuted(QStringLiteral("Client ou n° de commande")));
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("store-pickups-search"));
    _search->addAction(materialIcon(QStringLiteral("search"), 20, TiskrelTheme::colors(this).onSurfaceVariant),
                       QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, [this] { _redraw(); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _onEnter(); });
    layout->addWidget(_search);

    layout->addWidget(orderDialogScroll(&_body, 360, 520, 8));

    QLayout* row = orderDialogCloseRow(QStringLiteral("store-pickups-close"), _route);
    _refresh = new QPushButton(QStringLiteral("Actualiser"));
    _refresh->setObjectName(QStringLiteral("store-pickups-refresh"));
    TiskrelTheme::setVariant(_refresh, QStringLiteral("text"));
    connect(_refresh, &QPushButton::clicked, this, [this] { launch(this, _load()); });
    // "Actualiser" stands before "Fermer".
    static_cast<QHBoxLayout*>(row)->insertWidget(1, _refresh);
    layout->addLayout(row);
    // _redraw uses _search, _body and _refresh, so it has to wait until the three exist. _loading
    // starts out true, so this first pass shows the progress ring, not the text for an empty list.
    _redraw();
    _search->setFocus();
    launch(this, _load());
}

// Looks for the lower-cased query in the order number, reference and customer name joined by
// spaces, so one query can run across two fields: "12 dup" finds order "W-12" of "Dupont" when it
// has no reference. Fields that are not strings are skipped, and a blank query returns the whole
// list.
Json StorePickupsDialog::_visible() const
{
    const QString query = _search->text().trimmed().toLower();
    if (query.isEmpty())
        return _pickups;
    Json shown = Json::array();
    for (const Json& pickup : _pickups) {
        QStringList parts;
        for (const char* key : {"order_number", "reference", "customer_name"})
            if (json::at(pickup, key).is_string())
                parts << json::qstr(json::at(pickup, key).get<std::string>());
        if (parts.join(u' ').toLower().contains(query))
            shown.push_back(pickup);
    }
    return shown;
}

// A failed read leaves _pickups as it was, so the error stands above the previous list. A
// cancelled one leaves through the rethrow: _loading stays set and loadEnded is not emitted.
QCoro::Task<void> StorePickupsDialog::_load()
{
    _loading = true;
    _error.reset();
    _redraw();
    try {
        QCoro::Task<Json> loading = TerminalOrdersService(_api).storePickups();
        const Json data = co_await guarded(this, std::move(loading));
        // An answer that is not an array counts as an empty list, because the rest of the class
        // iterates over _pickups and takes its size as the number of pickups.
        _pickups = data.is_array() ? data : Json::array();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _error = orderDialogFailure(std::current_exception(), QStringLiteral("Connexion indisponible. Vérifie le réseau du magasin."));
    }
    _loading = false;
    _redraw();
    emit loadEnded();
}

// Enter acts only when the choice is unambiguous. With a blank search this also holds when a
// single pickup is waiting, and its prompt opens at once.
void StorePickupsDialog::_onEnter()
{
    const Json shown = _visible();
    if (shown.size() == 1 && !busy())
        launch(this, _deliver(shown[0]));
}

// Takes the pickup by value because the coroutine outlives the call that launched it. deliverEnded
// is emitted after the prompt has closed, whether the pickup was handed over or the prompt was
// cancelled, but not when the busy check returns early.
QCoro::Task<void> StorePickupsDialog::_deliver(Json pickup)
{
    const QString number = pickupText(pickup, "order_number");
    const QString prefill = pickupText(pickup, "customer_name");
    if (busy())
        co_return;
    // The prompt's callbacks may run after this dialog is gone, so they hold a QPointer and test
    // it before they call back.
    const QPointer<StorePickupsDialog> self(this);
    std::function<QWidget*(FocusRoute*)> builder = [self, pickup, number, prefill](FocusRoute* route) -> QWidget* {
        auto* name = new QLineEdit(prefill);
        name->setObjectName(QStringLiteral("store-pickup-signer"));
        QWidget* surface = orderDialogPrompt(route, 400, QStringLiteral("Remettre la commande ") + number,
                                             {orderDialogMuted(QStringLiteral("Retirée par")), name},
                                             {QStringLiteral("Annuler"), {}, [](FocusRoute* open) { open->close(); }},
                                             {QStringLiteral("Remise"), QStringLiteral("store-pickup-confirm"),
                                              [self, pickup, name](FocusRoute* open) {
                                                  const QString signer = name->text().trimmed();
                                                  // Without a name there is nothing to sign with: the
                                                  // prompt closes and no request is sent.
                                                  if (signer.isEmpty() || !self) {
                                                      open->close();
                                                      return;
                                                  }
                                                  launch(open, self->_handOverFrom(name, pickup, signer));
                                              }});
        name->setFocus();
        return surface;
    };
    QCoro::Task<std::optional<QString>> asking = showCaisseDialog<QString>(std::move(builder), this);
    // The prompt's answer is dropped, since _handOver has already updated the list by then.
    co_await guarded(this, std::move(asking));
    emit deliverEnded();
}

// The prompt's save step holds it while the hand-over runs and closes it
// once done. Unanswered, the list behind is read again: a pickup handed
// over has left it, and the prompt's save is spent.
QCoro::Task<void> StorePickupsDialog::_handOverFrom(QWidget* content, Json pickup, QString signer)
{
    // Set before the save starts, because the redraws made by the busy step call busy(), which
    // looks at _prompt.
    _prompt = content;
    WriteStep<QCoro::Task<void>()> write = [this, pickup, signer](WriteHandle handle) { return _handOver(handle, pickup, signer); };
    // The busy step ignores its argument: _redraw asks busy() itself and sets the buttons from
    // that.
    DialogSaveSteps steps{.busy = [this](bool) { _redraw(); }, .unknown = AfterUnknown::reload([this] { return _load(); })};
    co_await dialogSaveThenClose<QString>(content, signer, std::move(write), std::move(steps));
}

// False before the first hand-over, and again once the prompt's widget is destroyed, since the
// QPointer then reads as null.
bool StorePickupsDialog::busy() const { return _prompt && isDialogSaving(_prompt); }

// Sorts the failures for the save step that runs it: a cancellation or an unknown outcome passes
// through unchanged, while another std::exception becomes a DialogSaveRefused with a readable
// text. On an unknown outcome _pickups is not touched, as the pickup may or may not have been
// handed over.
QCoro::Task<void> StorePickupsDialog::_handOver(WriteHandle write, Json pickup, QString signer)
{
    const QString number = pickupText(pickup, "order_number");
    const Json id = json::at(pickup, "id");
    // A message left by an earlier failed load would otherwise stay above the list after a
    // successful hand-over.
    _error.reset();
    Json body = Json::object();
    body["signer_name"] = json::str(signer);
    try {
        QCoro::Task<void> delivering = TerminalOrdersService(_api).deliverPickup(write, pickupId(pickup), body);
        co_await guarded(this, std::move(delivering));
        // Filters the current list by id, not by a remembered position, as a reload may have
        // replaced _pickups since the prompt opened. With ids 4, 7 and 9, handing over 7 leaves 4
        // and 9 in the same order.
        Json kept = Json::array();
        for (const Json& other : _pickups)
            if (json::at(other, "id") != id)
                kept.push_back(other);
        _pickups = kept;
        showSnackBar(this, QStringLiteral("Commande ") + number + QStringLiteral(" remise."));
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& failure) {
        // Rethrown as it is so that the AfterUnknown step given in _handOverFrom can apply;
        // wrapped as a refusal, it would tell the user that nothing happened.
        if (isOutcomeUnknown(failure))
            throw;
        // Told in the prompt, the name typed kept.
        throw DialogSaveRefused(
            orderDialogFailure(std::current_exception(), QStringLiteral("Connexion indisponible. Réessaie : la remise ne sera pas doublée.")));
    }
}

// Rebuilds the whole body from the current state. The error goes first and can stand above the
// ring or the cards; while loading, the ring takes the place of the list.
void StorePickupsDialog::_redraw()
{
    orderDialogClear(_body);
    _refresh->setEnabled(!busy());
    if (_error)
        _body->addWidget(orderDialogError(*_error, this));
    const Json shown = _visible();
    if (_loading) {
        _body->addWidget(orderDialogRing());
    } else if (shown.empty()) {
        // Also shown when pickups are waiting but the search lets none through.
        _body->addWidget(orderDialogMuted(QStringLiteral("Aucune commande web à remettre.")));
    } else {
        const TiskrelColors& colors = TiskrelTheme::colors(this);
        for (const Json& pickup : shown) {
            // Only a JSON true counts as this store; a number or the text "true" is treated as
            // elsewhere.
            const bool here = json::at(pickup, "this_store") == Json(true);
            auto* card = new QFrame;
            card->setObjectName(QStringLiteral("store-pickup-") + pickupId(pickup));
            TiskrelTheme::setRole(card, QStringLiteral("card"));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(12, 10, 10, 10);
            auto* icon = new QLabel;
            icon->setObjectName(here ? QStringLiteral("store-pickup-here") : QStringLiteral("store-pickup-elsewhere"));
            icon->setPixmap(materialIcon(here ? QStringLiteral("store") : QStringLiteral("storefront"), 24,
                                         here ? colors.primary : colors.onSurfaceVariant)
                                .pixmap(24, 24));
            row->addWidget(icon);
            auto* texts = new QVBoxLayout;
            QLabel* title = plainLabel(pickupText(pickup, "order_number") + QStringLiteral(" · ") +
                                       pickupText(pickup, "customer_name"));
            title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
            texts->addWidget(title);
            QStringList where;
            // The store's name is added only for a pickup that waits elsewhere, and empty parts
            // are dropped so that no separator is left hanging.
            for (const QString& part : {pickupText(pickup, "shop"), here ? QString() : pickupText(pickup, "store_name")})
                if (!part.isEmpty())
                    where << part;
            texts->addWidget(orderDialogMuted(where.join(QStringLiteral(" · "))));
            row->addLayout(texts, 1);
            auto* deliver = new QPushButton(QStringLiteral("Remettre"));
            deliver->setObjectName(QStringLiteral("store-pickup-deliver-") + pickupId(pickup));
            TiskrelTheme::setVariant(deliver, QStringLiteral("filled"));
            deliver->setEnabled(!busy());
            // The button's handler needs its own copy, because pickup refers into shown, which
            // ends with this function.
            const Json chosen = pickup;
            connect(deliver, &QPushButton::clicked, this, [this, chosen] { launch(this, _deliver(chosen)); });
            row->addWidget(deliver);
            _body->addWidget(card);
        }
    }
    // Takes up the spare height so that a short list stays at the top.
    _body->addStretch();
}

QCoro::Task<void> openStorePickupsSheet(QWidget* context, CaisseApi& api)
{
    // api is captured by reference and kept by the dialog, so it must outlive the dialog.
    std::function<QWidget*(FocusRoute*)> builder = [&api](FocusRoute* route) -> QWidget* {
        return new StorePickupsDialog(api, route);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}
