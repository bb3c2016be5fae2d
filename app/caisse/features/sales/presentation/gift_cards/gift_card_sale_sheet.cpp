/*
 * Sells one gift card: the dialog loads the issuing sources, reads an amount and a payment method,
 * sends the sale and closes its route with what was sold. openGiftCardSaleSheet then prints the
 * card if asked to and shows a confirmation from which it can be printed again. _ready gathers the
 * conditions for a sale, and both the button's state and _submit rely on it. _saleUuid lives
 * across presses, so a sale whose outcome is in doubt is repeated under the same key. _refresh
 * redraws the dialog from these fields and from the typed amount.
 */
#include "caisse/features/sales/presentation/gift_cards/gift_card_sale_sheet.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_payments_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/plain_label.h"
#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/widgets/busy_action.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Gives an empty string for a missing key, a value of another type, or an entry that is not an
// object, since find then returns end().
QString giftSaleString(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Runs after the server has accepted the sale, so missing fields fall back to defaults. An
// exception here would make _submit report a completed sale as uncertain.
giftCardSale::Sold soldOf(const Json& data, qint64 typedMinor)
{
    const Json object = data.is_object() ? data : Json::object();
    giftCardSale::Sold sold;
    const auto cards = object.find("gift_cards");
    if (cards != object.end() && cards->is_array())
        for (const Json& card : *cards)
            sold.cards.append(GiftCardPrint::fromJson(card));
    sold.documentNumber = giftSaleString(object, "document_number");
    // The typed amount stands unless the answer holds an integer total: with 2500 typed, an answer
    // without totals, or with a total given as text, still shows 25,00.
    sold.totalMinor = typedMinor;
    const auto totals = object.find("totals");
    if (totals != object.end() && totals->is_object()) {
        const auto total = totals->find("total_minor");
        if (total != totals->end() && total->is_number_integer())
            sold.totalMinor = total->get<qint64>();
    }
    return sold;
}

// The submit press and submitting() must use the same key; otherwise the fields would not be
// locked while the sale runs.
const QString kSellKey = QStringLiteral("sell");

const QString kGiftSaleConnectionText = QStringLiteral("Connexion indisponible. Vérifie le réseau du magasin.");

} // namespace

GiftCardSaleDialog::GiftCardSaleDialog(FocusRoute* route, CaisseApi& api, QStringList methods, QWidget* parent)
    : CaisseDialogSurface(parent), _route(route), _api(api)
{
    setObjectName(QStringLiteral("caisse-gift-card-sale"));
    setFixedWidth(420);
    // Paying for a gift card with another gift card is not offered, so that method is filtered
    // out.
    for (const QString& method : methods)
        if (method != u"gift_card")
            _methods.append(method);
    // Cash stands in when filtering leaves nothing: a list holding only gift_card gives an empty
    // drop-down and _method "cash".
    _method = _methods.isEmpty() ? QStringLiteral("cash") : _methods.first();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("card_giftcard"), QStringLiteral("Vendre une carte cadeau")));
    layout->addWidget(plainLabel(QStringLiteral("Montant de la carte")));
    auto* amountRow = new QHBoxLayout;
    _amount = new QLineEdit;
    _amount->setObjectName(QStringLiteral("caisse-gift-sale-amount"));
    _amount->setAccessibleName(QStringLiteral("Montant de la carte"));
    _amount->setPlaceholderText(QStringLiteral("25,00"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Each edit updates the amount on the button, the refusal text and whether the sale can be
    // sent.
    connect(_amount, &QLineEdit::textChanged, this, [this] { _refresh(); });
    amountRow->addWidget(_amount, 1);
    amountRow->addWidget(plainLabel(QStringLiteral("€")));
    layout->addLayout(amountRow);

    _progress = new QProgressBar;
    // An equal minimum and maximum makes Qt draw a moving busy bar, as the loading time is
    // unknown.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    layout->addWidget(_progress);
    _noShop = plainLabel(QStringLiteral("Aucune source d’émission n’est disponible pour les cartes cadeaux sur cette caisse."));
    _noShop->setObjectName(QStringLiteral("caisse-gift-sale-no-shop"));
    TiskrelTheme::setTextRole(_noShop, QStringLiteral("error"));
    layout->addWidget(_noShop);
    _shopBox = new QWidget;
    auto* shopColumn = new QVBoxLayout(_shopBox);
    shopColumn->setContentsMargins(0, 0, 0, 0);
    shopColumn->addWidget(plainLabel(QStringLiteral("Source d’émission")));
    _shopChoice = new QComboBox;
    _shopChoice->setObjectName(QStringLiteral("caisse-gift-sale-shop"));
    _shopChoice->setAccessibleName(QStringLiteral("Source d’émission"));
    shopColumn->addWidget(_shopChoice);
    layout->addWidget(_shopBox);

    layout->addWidget(plainLabel(QStringLiteral("Moyen de paiement")));
    _methodChoice = new QComboBox;
    _methodChoice->setObjectName(QStringLiteral("caisse-gift-sale-method"));
    _methodChoice->setAccessibleName(QStringLiteral("Moyen de paiement"));
    // The label is for the seller; the method's code travels as item data and is what the sale
    // sends.
    for (const QString& method : _methods)
        _methodChoice->addItem(paymentMethodLabel(method), method);
    // The activated signal fires on the user's choice only, not when items are added, which is why
    // _method gets its first value above.
    connect(_methodChoice, &QComboBox::activated, this, [this](int index) {
        _method = _methodChoice->itemData(index).toString();
        _refresh();
    });
    layout->addWidget(_methodChoice);

    _errorLine = plainLabel(QString());
    _errorLine->setObjectName(QStringLiteral("caisse-gift-sale-error"));
    TiskrelTheme::setTextRole(_errorLine, QStringLiteral("error"));
    layout->addWidget(_errorLine);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        // Closing while the sale runs would drop its result before the card could be printed or
        // confirmed.
        if (_route && !submitting())
            _route->close();
    });
    // Created without text because _refresh writes the caption together with the current amount.
    _submitButton = new QPushButton;
    _submitButton->setObjectName(QStringLiteral("caisse-gift-sale-submit"));
    TiskrelTheme::setVariant(_submitButton, QStringLiteral("filled"));
    tiskrelSetButtonIcon(_submitButton, QStringLiteral("point_of_sale"), 18, [](const TiskrelColors& c) { return c.onPrimary; });
    // The fields and "Annuler" wait for the sale, drawn from the press itself.
    onPressRun(_submitButton, this, [this](WriteHandle write) { return _submit(write); },
               {.unknown = AfterUnknown::nothingToRead("pressed again, the sale goes out under the kept sale_uuid, which the server records once"),
                .key = kSellKey,
                .busy = [this](bool) { _refresh(); }});
    actions->addWidget(_cancel);
    actions->addWidget(_submitButton);
    layout->addLayout(actions);
    _refresh();
    _amount->setFocus();
    // Started last: _loadShops calls _refresh before its first wait, and that needs all the
    // widgets in place.
    launch(this, _loadShops());
}

// Both amountMinor and _refresh read the field through this method, so the amount on the button
// and the error line follow the same rules.
typed::Reading GiftCardSaleDialog::_amountReading() const
{
    return typed::read(_amount->text(), QStringLiteral("Montant de la carte"), typed::amountRules());
}

std::optional<qint64> GiftCardSaleDialog::amountMinor() const
{
    // Converts to cents, 25,00 giving 2500. Text that does not read and amounts under one cent
    // both give nullopt, so callers need a single test.
    const std::optional<qint64> cents = _amountReading().scaled(2);
    if (!cents || *cents < 1)
        return std::nullopt;
    return cents;
}

bool GiftCardSaleDialog::_ready() const
{
    // An unset _shops means that loading has not finished, an empty one that there is no source.
    // The index is tested too, because it is -1 when the drop-down has no selection.
    return !_loading && amountMinor() && _shops && !_shops->isEmpty() && _shopChoice->currentIndex() >= 0;
}

bool GiftCardSaleDialog::canSubmit() const
{
    // Meant for the button. _submit uses _ready instead, since submitting() is already true while
    // its own press runs.
    return !submitting() && _ready();
}

bool GiftCardSaleDialog::submitting() const
{
    return isPressRunning(this, kSellKey);
}

QCoro::Task<void> GiftCardSaleDialog::_loadShops()
{
    _loading = true;
    _error.reset();
    _refresh();
    // Collected in a local list, so _shops stays unset until the whole answer has been read.
    QList<QPair<QString, QString>> shops;
    try {
        QCoro::Task<Json> asking = TerminalPaymentsService(_api).giftCardShops();
        const Json data = co_await guarded(this, std::move(asking));
        // Any answer other than an array leaves the list empty, which shows the line about no
        // source being available.
        if (data.is_array())
            for (const Json& shop : data) {
                if (!shop.is_object())
                    continue;
                const QString integration = giftSaleString(shop, "integration_uuid");
                // An entry without an integration uuid is skipped, because the sale has to name
                // its source by that uuid.
                if (!integration.isEmpty())
                    shops.append({giftSaleString(shop, "name"), integration});
            }
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        shops.clear();
        _error = refused.message();
    } catch (...) {
        // An exception in the middle of the loop could leave a partly read list, which is dropped.
        shops.clear();
        _error = kGiftSaleConnectionText;
    }
    // Set after a failure as well: the empty list ends the loading state, and _ready then refuses
    // the sale.
    _shops = shops;
    _shopChoice->clear();
    // Qt selects the first item added to an empty drop-down, so with a single source the seller
    // has nothing to choose.
    for (const auto& [name, integration] : shops)
        _shopChoice->addItem(name, integration);
    _loading = false;
    _refresh();
}

QCoro::Task<void> GiftCardSaleDialog::_submit(WriteHandle write)
{
    // Run by the press alone, which refuses a second run itself.
    if (!_ready())
        co_return;
    // The dereference relies on _ready, which has just found an amount; nothing suspends in
    // between, so the text cannot have changed.
    const qint64 amount = *amountMinor();
    const QString integration = _shopChoice->currentData().toString();
    _error.reset();
    // Made on the first press and reused while the outcome is in doubt. After a 422 the next press
    // makes a new uuid; after a 503, no status or an unreadable answer it sends this one again.
    if (!_saleUuid)
        _saleUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _refresh();
    // One card and one payment carry the same amount, so the payment covers the sale exactly:
    // 25,00 sends 2500 in both.
    Json body{{"sale_uuid", _saleUuid->toStdString()},
              {"cards", Json::array({Json{{"amount_minor", amount}, {"integration_uuid", integration.toStdString()}}})},
              {"payments", Json::array({Json{{"method", _method.toStdString()}, {"amount_minor", amount}}})}};
    try {
        QCoro::Task<Json> selling = TerminalPaymentsService(_api).sellGiftCards(write, std::move(body));
        const Json data = co_await guarded(this, std::move(selling));
        const giftCardSale::Sold sold = soldOf(data, amount);
        // The route is held weakly and may be gone by the time the answer arrives.
        if (_route)
            _route->closeWith(sold);
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        // A clear refusal: the next try is a new sale. Otherwise the same key again.
        if (refused.status() && *refused.status() < 500)
            _saleUuid.reset();
        _error = refused.message();
        // No answer: the kit says so and runs its step, the uuid kept for the next press.
        if (isOutcomeUnknown(refused)) {
            // The rethrow skips the refresh at the end of the method, so the error has to be drawn
            // here.
            _refresh();
            throw;
        }
    } catch (...) {
        // Not rethrown: the uuid stays as it is, and the message asks the seller to press again.
        _error = QStringLiteral("Confirmation incertaine (réseau ou panne Gestion). Réessaie : la carte ne sera pas vendue deux fois.");
    }
    _refresh();
}

void GiftCardSaleDialog::_refresh()
{
    const bool listed = _shops.has_value();
    _progress->setVisible(_loading);
    // The progress bar, this line and the source box exclude one another: loading, loaded but
    // empty, and loaded with sources.
    _noShop->setVisible(!_loading && listed && _shops->isEmpty());
    _shopBox->setVisible(!_loading && listed && !_shops->isEmpty());
    // A typed amount that does not read says why, the text kept, nothing sent.
    const typed::Reading amount = _amountReading();
    // A stored error wins over the typing refusal and stays until the next sale is sent. A blank
    // field gives no refusal, so the dialog does not open with an error about an amount nobody has
    // typed.
    const std::optional<QString> shown = _error ? _error
                                         : !_amount->text().trimmed().isEmpty() && !amount.ok() ? std::optional<QString>(amount.refusal())
                                                                                                : std::nullopt;
    _errorLine->setText(shown.value_or(QString()));
    _errorLine->setVisible(bool(shown));
    const bool selling = submitting();
    _amount->setEnabled(!selling);
    _shopChoice->setEnabled(!selling);
    _methodChoice->setEnabled(!selling);
    _cancel->setEnabled(!selling);
    // Without a usable amount the caption shows zero, and canSubmit keeps the button disabled.
    _submitButton->setText(QStringLiteral("Encaisser ≈ ") + formatMinor(amountMinor().value_or(0)));
    setPressEnabled(_submitButton, canSubmit());
    if (_route) {
        // Activating the layout first makes it count the lines just shown or hidden. The height is
        // then computed for the fixed width, because wrapped text grows taller rather than wider.
        layout()->activate();
        setFixedHeight(layout()->totalHeightForWidth(width()));
        _route->relayout();
    }
}

namespace {

// Shows the number, total and cards of a finished sale, and returns when the seller closes the
// dialog.
QCoro::Task<void> showGiftCardSold(QWidget* context, giftCardSale::Sold sold, GiftCardSalePrint onPrint)
{
    std::function<QWidget*(FocusRoute*)> builder = [sold, onPrint](FocusRoute* route) -> QWidget* {
        auto* surface = new CaisseDialogSurface;
        surface->setObjectName(QStringLiteral("caisse-gift-card-sold"));
        surface->setFixedWidth(420);
        auto* layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->addWidget(new CaisseSectionHeading(QStringLiteral("card_giftcard"), QStringLiteral("Carte cadeau vendue")));
        layout->addWidget(plainLabel(QStringLiteral("Ticket ") + sold.documentNumber + QStringLiteral(" · ") + formatMinor(sold.totalMinor)));
        for (const GiftCardPrint& card : sold.cards) {
            QString line = card.code + QStringLiteral(" · ") + formatMinor(card.amountMinor);
            // The shop is added only when it has a name, so the line does not end in a bare
            // separator.
            if (!card.shopName.isEmpty())
                line += QStringLiteral(" · ") + card.shopName;
            auto* text = plainLabel(line);
            text->setFont(TiskrelTheme::font(TiskrelTextStyle::bodyLarge, QFont::Bold));
            layout->addWidget(text);
        }
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        auto* print = new QPushButton(QStringLiteral("Imprimer"));
        print->setObjectName(QStringLiteral("caisse-gift-sold-print"));
        tiskrelSetButtonIcon(print, QStringLiteral("print"), 18, [](const TiskrelColors& c) { return c.primary; });
        // The print action and the sale are passed to the coroutine as parameters, not captured.
        // Parameters are copied into its frame, while captures would vanish with the temporary
        // lambda at the first suspension.
        QObject::connect(print, &QPushButton::clicked, surface, [surface, sold, onPrint] {
            // Not reported: the seller presses again.
            launch(surface, [](GiftCardSalePrint action, giftCardSale::Sold again) -> QCoro::Task<void> {
                try {
                    // May run several times for one sale, once for each press, always with the
                    // same number, total and cards.
                    co_await action(again.documentNumber, again.totalMinor, again.cards);
                } catch (...) {
                }
            }(onPrint, sold));
        });
        auto* close = new QPushButton(QStringLiteral("Fermer"));
        TiskrelTheme::setVariant(close, QStringLiteral("filled"));
        QObject::connect(close, &QPushButton::clicked, route, [route] { route->close(); });
        actions->addWidget(print);
        actions->addWidget(close);
        layout->addLayout(actions);
        return surface;
    };
    // The bool result is not used; the wait only tells when the dialog has closed.
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    co_await std::move(showing);
}

} // namespace

// Runs the sale dialog, the optional print and the confirmation one after the other. Both dialogs
// and the automatic print use the same onPrint or context, so the caller passes them only once.
QCoro::Task<void> openGiftCardSaleSheet(QWidget* context, CaisseApi& api, bool autoPrint, QStringList methods, GiftCardSalePrint onPrint)
{
    // The context widget can be destroyed during any of the waits below. The QPointer then turns
    // null, which is why it is tested again after each of them.
    QPointer<QWidget> anchor(context);
    CaisseApi* held = &api;
    std::function<QWidget*(FocusRoute*)> builder = [held, methods](FocusRoute* route) -> QWidget* {
        return new GiftCardSaleDialog(route, *held, methods);
    };
    QCoro::Task<std::optional<giftCardSale::Sold>> showing = showCaisseDialog<giftCardSale::Sold>(std::move(builder), context);
    const std::optional<giftCardSale::Sold> sold = co_await std::move(showing);
    // No result means the seller left without selling, so there is nothing to print or confirm.
    if (!sold || !anchor)
        co_return;
    // The confirmation waits until printing has ended, and a failed print does not prevent it from
    // opening.
    if (autoPrint) {
        try {
            co_await onPrint(sold->documentNumber, sold->totalMinor, sold->cards);
        } catch (...) {
            // The confirmation's "Imprimer" prints again.
        }
    }
    if (!anchor)
        co_return;
    co_await showGiftCardSold(anchor.data(), *sold, onPrint);
}
