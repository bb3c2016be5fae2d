/*
 * Runs the dialog that sets the cart aside as a counter order and hands out or cancels the orders
 * already waiting. _load() reads the orders into _orders, and _redraw() throws the body away and
 * builds it again from the members, so whatever must outlive a redraw, such as the typed deposit,
 * is kept in a member. Button presses start _create(), _pickup() or _cancel(); the last two ask
 * first and then go through _send(). A successful write is followed by another _load(), while a
 * failure is put in _error and drawn above the list. Amounts are computed in whole cents.
 */
#include "caisse/features/sales/presentation/orders/counter_orders_sheet.h"

#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "caisse/core/theme/caisse_theme.h"
#include "caisse/features/sales/presentation/orders/order_dialog_kit.h"
#include "caisse/features/shifts/shift_format.h"
#include "core/ui/icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/checked_number.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"
#include "core/widgets/busy_action.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// The sheet sends one write at a time: a reservation, a pickup or a cancellation.
const QString kOrderWrite = QStringLiteral("order-write");

// Pairs of method code and French label. The code is compared as Latin-1 and the label decoded as
// UTF-8, so accents belong in the label alone. A configured code with no entry here is not
// offered.
constexpr const char* kCounterMethodCodes[][2] = {
    {"cash", "Espèces"}, {"bancontact", "Bancontact"}, {"card", "Carte bancaire"}, {"cashdro", "Espèces (CashDro)"}};

// Cents of a JSON number, cut to whole cents; 0 when absent or not a number.
qint64 counterCents(const Json& order, const char* key)
{
    const Json& value = json::at(order, key);
    // value_or(0) also covers a number for which truncated() has no result.
    return value.is_number() ? checked::truncated(value.get<double>()).value_or(0) : 0;
}

// 600 -> "6,00".
QString counterEuros(qint64 cents)
{
    // The remainder is padded to two digits, so 605 gives "6,05" and not "6,5", which
    // _parseEuros() would read back as 650 cents.
    return QString::number(cents / 100) + u',' + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Fills a combo box whose visible text is the label and whose item data is the code; callers read
// the choice back through currentData(). Both callers make sure there is at least one method
// before they ask for a picker.
QComboBox* counterMethodPicker(const QList<QPair<QString, QString>>& methods, const QString& current, const char* key)
{
    auto* picker = new QComboBox;
    picker->setObjectName(QString::fromLatin1(key));
    for (const auto& [code, label] : methods)
        picker->addItem(label, code);
    // findData() gives -1 for a code that is not in the list; the first method is then selected so
    // that the picker does not start blank.
    const int index = picker->findData(current);
    picker->setCurrentIndex(index >= 0 ? index : 0);
    return picker;
}

// Prefers cash wherever it stands in the list, then the first method offered. With no methods the
// result is an empty code, which matches nothing in the check _create() makes before taking a
// deposit.
QString counterPresetMethod(const QList<QPair<QString, QString>>& methods)
{
    for (const auto& method : methods)
        if (method.first == u"cash")
            return method.first;
    return methods.isEmpty() ? QString() : methods.first().first;
}

} // namespace

CounterOrdersDialog::CounterOrdersDialog(CaisseApi& api, CaisseConfig config, Json lines,
                                         std::optional<QString> customerId, std::optional<QString> customerName,
                                         qint64 payableMinor, QString orderUuid,
                                         std::function<QCoro::Task<void>()> onCreated, FocusRoute* route,
                                         QWidget* parent)
    : CaisseDialogSurface(parent), _api(api), _config(std::move(config)), _lines(std::move(lines)),
      _customerId(std::move(customerId)), _customerName(std::move(customerName)), _payableMinor(payableMinor),
      _orderUuid(std::move(orderUuid)), _onCreated(std::move(onCreated)), _route(route)
{
    setObjectName(QStringLiteral("counter-orders-dialog"));
    setFixedWidth(560);
    setProperty(FocusRoute::kMaxWidthProperty, 560);
    // The order matters: the preset method is picked from _methods, and the prefilled deposit
    // comes from _minimum. With deposits off the minimum is 0 and the field starts empty.
    _methods = _availablePaymentMethods(_config);
    _minimum = _minimumDeposit(_config, _payableMinor);
    _depositMethod = counterPresetMethod(_methods);
    if (_minimum > 0)
        _depositText = counterEuros(_minimum);

    QVBoxLayout* layout = orderDialogColumn(this);
    layout->addWidget(new CaisseSectionHeading(QStringLiteral("inventory_2"), QStringLiteral("Mises de côté")));
    // Sets _body, which has no value until this call, so it must come before the first _redraw().
    layout->addWidget(orderDialogScroll(&_body, 400, 560, 10));
    layout->addLayout(orderDialogCloseRow(QStringLiteral("counter-orders-close"), _route));
    // _loading starts out true, so this first drawing shows the progress bar rather than an empty
    // list.
    _redraw();
    launch(this, _load());
}

QList<QPair<QString, QString>> CounterOrdersDialog::_availablePaymentMethods(const CaisseConfig& config)
{
    QList<QPair<QString, QString>> methods;
    // The outer loop runs over the configuration, which therefore sets the order: card then cash
    // stays card then cash, although cash comes first in the table. A code configured twice is
    // listed twice.
    for (const QString& code : config.allowedPaymentMethods)
        for (const auto& entry : kCounterMethodCodes)
            if (code == QLatin1String(entry[0]))
                methods.append({code, QString::fromUtf8(entry[1])});
    return methods;
}

qint64 CounterOrdersDialog::_minimumDeposit(const CaisseConfig& config, qint64 payableMinor)
{
    if (!config.depositsAllowed)
        return 0;
    // For 1999 cents at 30 percent, scaled is 59970: the quotient is 599 and the remainder 70, so
    // the minimum becomes 600 cents. At 2000 cents the remainder is 0 and 600 stands as it is.
    const qint64 scaled = payableMinor * config.minimumDepositPercent;
    // Rounded up: truncation already rounds a negative quotient up.
    return scaled / 100 + (scaled % 100 > 0 ? 1 : 0);
}

bool CounterOrdersDialog::busy() const
{
    // Asks with the same owner and key that the three write buttons register, so it covers
    // whichever of them is running, even after a redraw has replaced the button itself.
    return isPressRunning(this, kOrderWrite);
}

// Turns the comma into a point, then takes the euros and the decimals as separate integers, so no
// floating-point rounding enters the amount.
std::optional<qint64> CounterOrdersDialog::_parseEuros(const QString& text)
{
    const QString normal = text.trimmed().replace(u',', u'.');
    if (normal.isEmpty())
        return 0;
    // Digits are required on both sides of the point and no sign is accepted: "12." and ",50" and
    // "-3" are all invalid, and so is a third decimal.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)(?:\\.(\\d{1,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(normal);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 whole = match.captured(1).toLongLong(&ok);
    // Leaves room for the multiplication by 100 plus up to 99 cents. The largest whole part
    // accepted is 92233720368547757, which still fits with 99 cents added; one euro more is
    // refused instead of overflowing.
    if (!ok || whole > (std::numeric_limits<qint64>::max() - 99) / 100)
        return std::nullopt;
    // Padding on the right makes a single decimal count as tens of cents: "12,5" gives "50" and so
    // 1250, while "12" has no decimals, gives "00" and so 1200.
    const QString decimals = match.captured(2).leftJustified(2, u'0');
    return whole * 100 + decimals.toLongLong();
}

// Reads the list anew, both when the dialog opens and after each successful write. It clears
// _error first. Failures other than Cancelled are kept in _error and not thrown, so callers carry
// on after it; _orders is replaced only on success, which leaves the previous list on display
// after a failed read.
QCoro::Task<void> CounterOrdersDialog::_load()
{
    _loading = true;
    _error.reset();
    _redraw();
    try {
        QCoro::Task<Json> loading = TerminalOrdersService(_api).counterOrders();
        const Json data = co_await guarded(this, std::move(loading));
        // An answer that is not an array is treated as no orders, because _redraw() makes one card
        // per element.
        _orders = data.is_array() ? data : Json::array();
    } catch (const Cancelled&) {
        // A cancelled wait leaves at once, without touching a member or drawing. This clause has
        // to stay ahead of the general one, which would turn the cancellation into an error text;
        // the other writes follow the same pattern.
        throw;
    } catch (...) {
        _error = orderDialogFailure(std::current_exception());
    }
    _loading = false;
    _redraw();
    emit loadEnded();
}

// Checks the deposit here, sends the order, lets the caller react through _onCreated, then reloads
// the list. A refusal or a failure returns early with _error set, leaving the form and its typed
// text in place for another try.
QCoro::Task<void> CounterOrdersDialog::_create(WriteHandle write)
{
    if (_lines.empty())
        co_return;
    const std::optional<qint64> deposit = _parseEuros(_depositText);
    std::optional<QString> refusal;
    bool methodOffered = false;
    for (const auto& method : _methods)
        methodOffered = methodOffered || method.first == _depositMethod;
    // The missing value is tested first because the later branches dereference deposit. With a
    // payable of 2000 and a minimum of 600, "5,00" is below the minimum, "20,00" is refused for
    // not being less than the total, and "19,99" passes. A deposit of 0 skips the last two tests,
    // so an order without one needs no payment method.
    if (!deposit)
        refusal = QStringLiteral("Saisis un montant en euros valide, avec au plus deux décimales.");
    else if (*deposit < _minimum)
        refusal = QStringLiteral("L’acompte minimum est de ") + formatMinor(_minimum) + u'.';
    else if (*deposit >= 1 && _payableMinor >= 1 && *deposit >= _payableMinor)
        refusal = QStringLiteral("L’acompte doit être inférieur au total de la commande.");
    else if (*deposit >= 1 && (!methodOffered || !_config.depositsAllowed))
        refusal = QStringLiteral("Aucun moyen de paiement autorisé pour encaisser cet acompte.");
    if (refusal) {
        _error = refusal;
        _redraw();
        co_return;
    }

    Json body = Json::object();
    // The uuid was given to the constructor and does not change, so pressing again after a failure
    // sends the same one.
    body["order_uuid"] = json::str(_orderUuid);
    body["lines"] = _lines;
    body["customer_id"] = _customerId ? Json(json::str(*_customerId)) : Json(nullptr);
    body["customer_name"] = _customerName ? Json(json::str(*_customerName)) : Json(nullptr);
    body["deposit_minor"] = *deposit;
    // Without a deposit the body has no payment_method key at all, rather than an empty one.
    if (*deposit > 0)
        body["payment_method"] = json::str(_depositMethod);
    _error.reset();
    _redraw();
    try {
        QCoro::Task<void> creating = TerminalOrdersService(_api).createCounterOrder(write, body);
        co_await guarded(this, std::move(creating));
        if (_onCreated) {
            QCoro::Task<void> replacing = _onCreated();
            co_await guarded(this, std::move(replacing));
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _error = orderDialogFailure(std::current_exception());
        _redraw();
        co_return;
    }
    // Set before the reload so that the redraws inside _load() already leave the form out; the
    // same cart cannot be set aside again from this dialog.
    _created = true;
    _depositText.clear();
    co_await _load();
    // Comes after the reload and whatever its result: the reservation is recorded by then, and a
    // failed read shows separately through _error.
    showSnackBar(this, QStringLiteral("Commande mise de côté et stock réservé."));
}

// Asks which method settles the balance, then sends the whole balance as a single payment. The
// order is taken by value because the coroutine outlives the card it came from and _orders may be
// replaced while it waits.
QCoro::Task<void> CounterOrdersDialog::_pickup(WriteHandle write, Json order)
{
    const qint64 balance = counterCents(order, "balance_minor");
    if (_methods.isEmpty()) {
        _error = QStringLiteral("Aucun moyen de paiement n’est activé sur cette caisse.");
        _redraw();
        co_return;
    }
    // Local copies go into the builder, which therefore reads nothing from the dialog when it
    // runs.
    const QList<QPair<QString, QString>> methods = _methods;
    const QString preset = counterPresetMethod(methods);
    std::function<QWidget*(FocusRoute*)> builder = [balance, methods, preset](FocusRoute* route) -> QWidget* {
        QComboBox* picker = counterMethodPicker(methods, preset, "counter-order-pickup-method");
        return orderDialogPrompt(route, 400, QStringLiteral("Solde à encaisser : ") + formatMinor(balance),
                                 {orderDialogMuted(QStringLiteral("Moyen de paiement")), picker},
                                 {QStringLiteral("Annuler"), {}, [](FocusRoute* open) { open->close(); }},
                                 {QStringLiteral("Confirmer le retrait"), QStringLiteral("counter-order-pickup-confirm"),
                                  [picker](FocusRoute* open) { open->closeWith(picker->currentData().toString()); }});
    };
    QCoro::Task<std::optional<QString>> asking = showCaisseDialog<QString>(std::move(builder), this);
    const std::optional<QString> method = co_await guarded(this, std::move(asking));
    // No value means the prompt was closed without confirming, so nothing is sent and the list
    // stays as it was.
    if (!method)
        co_return;
    Json payment = Json::object();
    payment["method"] = json::str(*method);
    payment["amount_minor"] = balance;
    Json body = Json::object();
    body["payments"] = Json::array({payment});
    co_await _send(write, json::text(order, "uuid"), QStringLiteral("pickup"), body, QStringLiteral("Retrait enregistré."));
}

// Asks for confirmation, naming the deposit to give back when there is one, then sends the
// cancellation with an empty body. The amount shown is the one on the listed order and is not sent
// along.
QCoro::Task<void> CounterOrdersDialog::_cancel(WriteHandle write, Json order)
{
    const qint64 deposit = counterCents(order, "deposit_minor");
    const QString text = deposit < 1 ? QStringLiteral("Le stock réservé est libéré.")
                                     : QStringLiteral("Le stock réservé est libéré et l’acompte de ") +
                                           formatMinor(deposit) +
                                           QStringLiteral(" est rendu au client, par le moyen qui l’a encaissé.");
    QCoro::Task<bool> asking = orderDialogAsk(this, QStringLiteral("Annuler la commande ?"), text,
                                              QStringLiteral("Garder"), QStringLiteral("Annuler la commande"));
    const bool confirmed = co_await guarded(this, std::move(asking));
    if (!confirmed)
        co_return;
    const QString success = deposit < 1 ? QStringLiteral("Commande annulée.")
                                        : QStringLiteral("Commande annulée : rends ") + formatMinor(deposit) +
                                              QStringLiteral(" au client.");
    co_await _send(write, json::text(order, "uuid"), QStringLiteral("cancel"), Json::object(), success);
}

// Common end of a pickup and a cancellation. The parameters are copies, since the redraw below
// removes the card whose button started the action. On failure the list is left alone and the
// message appears above it; on success the list is read again before the confirmation is shown.
QCoro::Task<void> CounterOrdersDialog::_send(WriteHandle write, QString orderUuid, QString action, Json body, QString success)
{
    _error.reset();
    _redraw();
    try {
        QCoro::Task<void> sending = TerminalOrdersService(_api).counterOrderAction(write, orderUuid, action, body);
        co_await guarded(this, std::move(sending));
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        _error = orderDialogFailure(std::current_exception());
        _redraw();
        co_return;
    }
    co_await _load();
    showSnackBar(this, success);
}

// Rebuilds the whole body from the members; no pointer to a widget made here is kept, as the next
// call discards them all. While loading, the progress bar stands alone, so no write button is on
// display. The form appears only for a cart with lines that has not been set aside yet.
void CounterOrdersDialog::_redraw()
{
    orderDialogClear(_body);
    if (_loading) {
        _body->addWidget(orderDialogRing());
        _body->addStretch();
        return;
    }
    if (_error)
        _body->addWidget(orderDialogError(*_error, this));
    if (!_lines.empty() && !_created)
        _body->addWidget(_form());

    QLabel* heading = plainLabel(QStringLiteral("Commandes mises de côté"));
    heading->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    _body->addWidget(heading);
    if (_orders.empty())
        _body->addWidget(orderDialogMuted(QStringLiteral("Aucune commande mise de côté.")));
    for (const Json& order : _orders)
        _body->addWidget(_orderCard(order));
    // Takes up the spare height so that a short list stays at the top.
    _body->addStretch();
}

QWidget* CounterOrdersDialog::_form()
{
    auto* form = new QFrame;
    form->setObjectName(QStringLiteral("counter-orders-form"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(8);
    QLabel* title = plainLabel(QStringLiteral("Mettre le panier de côté"));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleMedium));
    layout->addWidget(title);
    layout->addWidget(orderDialogMuted(QStringLiteral("Le stock sera réservé pendant ") +
                                       QString::number(_config.stockReservationHours) + QStringLiteral(" h.")));
    // A deposit needs both the permission and a method to take it with. Otherwise the field is
    // disabled, the method picker is left out, and a line below gives the reason.
    const bool depositOpen = _config.depositsAllowed && !_methods.isEmpty();
    layout->addWidget(orderDialogMuted(_minimum < 1 ? QStringLiteral("Acompte (€, facultatif)")
                                                    : QStringLiteral("Acompte (€, minimum ") + formatMinor(_minimum) +
                                                          u')'));
    auto* deposit = new QLineEdit(_depositText);
    deposit->setObjectName(QStringLiteral("counter-orders-deposit"));
    deposit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    deposit->setEnabled(depositOpen);
    // Stores each keystroke, because a redraw destroys this field and the next one is filled from
    // _depositText; _create() reads that member too, not the widget.
    connect(deposit, &QLineEdit::textChanged, this, [this](const QString& text) { _depositText = text; });
    layout->addWidget(deposit);
    if (!_config.depositsAllowed)
        layout->addWidget(orderDialogMuted(QStringLiteral("Les acomptes sont désactivés sur cette caisse.")));
    else if (_methods.isEmpty())
        layout->addWidget(orderDialogMuted(QStringLiteral("Aucun moyen de paiement autorisé.")));
    if (depositOpen) {
        layout->addWidget(orderDialogMuted(QStringLiteral("Moyen de paiement de l’acompte")));
        QComboBox* picker = counterMethodPicker(_methods, _depositMethod, "counter-orders-method");
        // Connected after the picker has made its initial selection, so building the form does not
        // write to _depositMethod.
        connect(picker, &QComboBox::currentIndexChanged, this,
                [this, picker](int) { _depositMethod = picker->currentData().toString(); });
        layout->addWidget(picker);
    }
    auto* reserve = new QPushButton(materialIcon(QStringLiteral("bookmark"), 18, TiskrelTheme::colors(this).onPrimary),
                                    QStringLiteral("Réserver le stock"));
    reserve->setObjectName(QStringLiteral("counter-orders-reserve"));
    TiskrelTheme::setVariant(reserve, QStringLiteral("filled"));
    // Registered on the dialog rather than the button, which the first redraw in _create()
    // discards while the write is still running.
    onPressRun(reserve, this, [this](WriteHandle write) { return _create(write); }, {.unknown = AfterUnknown::notOfferedAgain("an order has no key to look it up by; the orders read again once the sheet opens anew"), .key = kOrderWrite});
    auto* row = new QHBoxLayout;
    row->addWidget(reserve);
    row->addStretch();
    layout->addLayout(row);
    return form;
}

// Builds one card: number and customer, the three amounts, and the two actions. The uuid goes into
// the object names so that the widgets of different orders can be told apart.
QWidget* CounterOrdersDialog::_orderCard(const Json& order)
{
    const QString uuid = json::text(order, "uuid");
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("counter-order-") + uuid);
    TiskrelTheme::setRole(card, QStringLiteral("card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    auto* texts = new QVBoxLayout;
    QLabel* title = plainLabel(json::text(order, "order_number", QStringLiteral("Commande")) + QStringLiteral(" · ") +
                               json::text(order, "customer_name", QStringLiteral("Client comptoir")));
    title->setFont(TiskrelTheme::font(TiskrelTextStyle::titleSmall));
    texts->addWidget(title);
    QString figures = QStringLiteral("Total ") + formatMinor(counterCents(order, "total_minor")) +
                      QStringLiteral(" · acompte ") + formatMinor(counterCents(order, "deposit_minor")) +
                      QStringLiteral(" · solde ") + formatMinor(counterCents(order, "balance_minor"));
    // Only a JSON true adds the warning; an absent field or another value leaves the amounts
    // alone. Pickup stays available on an expired reservation.
    if (json::at(order, "reservation_expired") == Json(true))
        figures += QStringLiteral("\nRéservation échue : vérifie que l’article est toujours là.");
    texts->addWidget(orderDialogMuted(figures));
    row->addLayout(texts, 1);
    auto* cancel = new QToolButton;
    cancel->setObjectName(QStringLiteral("counter-order-cancel-") + uuid);
    cancel->setIcon(materialIcon(QStringLiteral("close"), 20, TiskrelTheme::colors(this).error));
    cancel->setToolTip(QStringLiteral("Annuler la commande"));
    TiskrelTheme::setVariant(cancel, QStringLiteral("icon"));
    // The handler holds its own copy of the order, since the reference passed to this method
    // points into _orders, which the next load replaces. The pickup button does the same.
    onPressRun(cancel, this, [this, order](WriteHandle write) { return _cancel(write, order); }, {.unknown = AfterUnknown::notOfferedAgain("an order has no key to look it up by; the orders read again once the sheet opens anew"), .key = kOrderWrite});
    row->addWidget(cancel);
    auto* pickup = new QPushButton(QStringLiteral("Retirer"));
    pickup->setObjectName(QStringLiteral("counter-order-pickup-") + uuid);
    TiskrelTheme::setVariant(pickup, QStringLiteral("outlined"));
    onPressRun(pickup, this, [this, order](WriteHandle write) { return _pickup(write, order); }, {.unknown = AfterUnknown::notOfferedAgain("an order has no key to look it up by; the orders read again once the sheet opens anew"), .key = kOrderWrite});
    row->addWidget(pickup);
    return card;
}

QCoro::Task<void> openCounterOrdersSheet(QWidget* context, CaisseApi& api, CaisseConfig config, Json lines,
                                         std::optional<QString> customerId, std::optional<QString> customerName,
                                         qint64 payableMinor, QString orderUuid,
                                         std::function<QCoro::Task<void>()> onCreated)
{
    // Everything is captured by value except api, which must outlive the dialog because the dialog
    // keeps a reference to it.
    std::function<QWidget*(FocusRoute*)> builder = [&api, config, lines, customerId, customerName, payableMinor,
                                                    orderUuid, onCreated](FocusRoute* route) -> QWidget* {
        return new CounterOrdersDialog(api, config, lines, customerId, customerName, payableMinor, orderUuid,
                                       onCreated, route);
    };
    QCoro::Task<std::optional<bool>> showing = showCaisseDialog<bool>(std::move(builder), context);
    // The bool is just a type for the dialog's result; the value is dropped and the await serves
    // to wait for the closing.
    co_await std::move(showing);
}
