/*
 * Prices an order, decides whether it may be sent, builds its JSON body and records it on the
 * server. _submit calls _refusal first, which also gives a new order its uuid, then _orderBody,
 * then sends; an answer that reads well leads to the done step and the printing. When the outcome
 * is unknown, the uuid is kept and the open orders are searched for it, so that a new order
 * already recorded is shown and not entered twice. Amounts are whole cents, and the typed discount
 * and deposit are read afresh at each use.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_orders_service.h"
#include "caisse/quick_order/quick_order_app.h"
#include "caisse/quick_order/quick_order_texts.h"
#include "core/ui/leave_guard.h"
#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "core/utils/money.h"
#include "core/utils/typed_number.h"
#include "core/utils/url_utils.h"

#include <QUuid>

#include <cmath>

namespace {

// The discount field as typed: empty reads as no discount; a sign reads,
// so that -5 is refused as out of range rather than as a typo.
typed::Reading discountReading(const QString& text)
{
    return typed::read(text, QStringLiteral("Remise"), {.negative = true, .required = false});
}

// Takes the day as the QDateTime itself holds it; a conversion to UTC could move it to a
// neighbouring day.
QString isoDay(const QDateTime& day) { return day.date().toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

QString quickOrderDescription(const QString& description)
{
    if (description.size() <= 255)
        return description;
    // 252 units and the one-unit "…" make 253 at most, within the 255 that pass unchanged. When
    // the 252nd unit opens a surrogate pair, 251 are kept.
    qsizetype cut = 252;
    // Never half a surrogate pair.
    if (description.at(cut - 1).isHighSurrogate())
        --cut;
    QString kept = description.left(cut);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + QStringLiteral("…");
}

qint64 _QuickOrderAppState::_grossMinor() const
{
    qint64 gross = 0;
    // Rounded line by line, so the sum matches the amounts of the lines: two lines of 0.2 at 333
    // cents give 67 + 67 = 134, where rounding only the sum of 133.2 would give 133.
    for (const QuickOrderLine& line : _lines)
        gross += exact::times(line.unitMinor(), line.quantity);
    for (const QuickCustomLine& line : _customLines)
        gross += line.totalMinor();
    return gross;
}

// None stands both for a text that does not read and for a rate out of range; _refusal reads the
// field again to tell them apart.
std::optional<double> _QuickOrderAppState::_discountRate() const
{
    const typed::Reading reading = discountReading(_discount);
    if (!reading.ok())
        return std::nullopt;
    if (reading.isEmpty())
        return 0.0;
    const exact::Decimal& rate = *reading.value();
    // Compared as exact decimals, both ends included: 0 and 100 pass, 100.01 does not. The
    // conversion to double comes only afterwards.
    if (rate.isNegative() || rate > exact::Decimal::of(100))
        return std::nullopt;
    return reading.toDouble();
}

// A discount that does not read counts as 0, so a total can be shown while the seller is typing;
// _refusal keeps such an order from being sent. A gross of 2000 cents with 10 typed gives 1800.
qint64 _QuickOrderAppState::_totalMinor() const
{
    const std::optional<exact::Decimal> rate = exact::Decimal::ofDouble(_discountRate().value_or(0));
    return exact::lessPercent(_grossMinor(), rate.value_or(exact::Decimal()));
}

typed::Reading _QuickOrderAppState::_depositReading() const
{
    return typed::read(_deposit, QStringLiteral("Acompte"), typed::amountRules(false));
}

std::optional<qint64> _QuickOrderAppState::_depositMinor() const
{
    const typed::Reading reading = _depositReading();
    // A blank field is 0 and not none, as _refusal turns none down. A typed 12.5 gives 1250.
    if (reading.isEmpty())
        return 0;
    return reading.scaled(2);
}

// Expects _refusal to have returned none just before: it checks nothing itself and would write
// empty texts for a missing uuid, store or date.
Json _QuickOrderAppState::_orderBody() const
{
    const bool isNew = !_editedOrderId;
    Json body = Json::object();
    // A new order carries its uuid in the body; an edited one is named by the id that _submit
    // passes beside the body.
    if (isNew)
        body["order_uuid"] = json::str(_orderUuid.value_or(QString()));
    body["store_uuid"] = json::str(_store ? _store->uuid : QString());
    body["for_date"] = json::str(_forDate ? isoDay(*_forDate) : QString());
    // The two branches yield a temporary, a copy of the customer or an empty object, which the
    // const reference keeps alive to the end of the method.
    const Json& record = _customer ? *_customer : Json::object();
    Json customer{{"id", json::str(json::textOf(json::at(record, "id")))}, {"name", json::str(clientName(record))}};
    if (const Json& email = json::at(record, "email"); email.is_string() && !email.get_ref<const std::string&>().empty())
        customer["email"] = email;
    if (const QString phone = clientPhone(record); !phone.isEmpty())
        customer["phone"] = json::str(phone);
    body["customer"] = customer;
    body["seller_name"] = json::str(_sellerName);
    if (const QString note = _note.trimmed(); !note.isEmpty())
        body["note"] = json::str(note);
    // A point chosen before delivery was switched off again is not sent.
    if (_delivery && _deliveryPoint)
        body["delivery_point"] = json::str(*_deliveryPoint);
    const double rate = _discountRate().value_or(0);
    // An unchanged rate is left out. Emptying the field of an order that had 5 % still sends 0,
    // since the difference is 5.
    if (std::abs(rate - _initialDiscountRate) >= 0.001)
        body["global_discount_rate"] = rate;
    // A deposit belongs to a new order only; whatever the field holds during an edit is ignored.
    const qint64 deposit = isNew ? _depositMinor().value_or(0) : 0;
    if (deposit > 0) {
        body["deposit_minor"] = deposit;
        // An order for a reseller store sends its deposit without a payment method, in line with
        // the check in _refusal.
        if (!_isReseller(_store) && _depositMethod)
            body["deposit_method"] = json::str(*_depositMethod);
    }
    Json lines = Json::array();
    for (const QuickOrderLine& line : _lines) {
        Json entry{{"product_uuid", json::str(line.product.uuid)}, {"quantity", double(line.quantity)}};
        if (line.saleMode == QStringLiteral("weight") || line.saleMode == QStringLiteral("persons"))
            entry["sale_mode"] = json::str(line.saleMode);
        lines.push_back(entry);
    }
    // Custom lines follow the catalog lines in the same array, told apart by a "custom" object in
    // place of "product_uuid". "components" is present only when at least one ingredient is
    // counted.
    for (const QuickCustomLine& line : _customLines) {
        Json custom{{"description", json::str(quickOrderDescription(line.description))}, {"unit_price_minor", line.unitPriceMinor}};
        if (Json components = line.orderComponents(); !components.empty())
            custom["components"] = std::move(components);
        lines.push_back(Json{{"custom", custom}, {"quantity", double(line.quantity)}});
    }
    body["lines"] = lines;
    return body;
}

std::optional<QString> _QuickOrderAppState::_refusal()
{
    // Changing to or from a reseller store clears the customer, and the
    // summary chips still lead past the customer step to the review.
    if (!_customer)
        return QStringLiteral("Choisissez le client de la commande.");
    // Late products are gathered into one message, so the seller sees them all at once; the other
    // checks stop at the first problem.
    QStringList late;
    for (const QuickOrderLine& line : _lines)
        if (const std::optional<QString> reason = _lateReason(line.product))
            late.append(line.product.name + QStringLiteral(" (") + reason->toLower() + u')');
    if (!late.isEmpty())
        return QStringLiteral("Pas prêt pour cette date : ") + late.join(QStringLiteral(", "))
               + QStringLiteral(". Choisissez une date plus tardive ou retirez ces produits.");
    if (const std::optional<QString> problem = _quantityProblem())
        return problem;
    if (_delivery && !_deliveryPoint)
        return QStringLiteral("Choisissez le point de livraison.");
    const bool isNew = !_editedOrderId;
    // Made once and kept through refusals and retries, so a second press sends the same uuid. It
    // is set even when a later check refuses the order.
    if (isNew && !_orderUuid)
        _orderUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 deposit = 0;
    if (isNew) {
        if (const typed::Reading reading = _depositReading(); !reading.ok())
            return reading.refusal();
        const std::optional<qint64> typed = _depositMinor();
        // The bound is the total after discount: for 2000 cents, 1999 passes and 2000 is refused.
        // Zero is let through first, or an order whose total is 0 could not be recorded.
        if (!typed || *typed < 0 || (*typed > 0 && *typed >= _totalMinor()))
            return QStringLiteral("L’acompte doit être inférieur au total de la commande.");
        deposit = *typed;
    }
    const std::optional<double> rate = _discountRate();
    if (!rate) {
        // Read a second time to choose the message: a text that reads is out of range, otherwise
        // the reader's own refusal is given.
        const typed::Reading reading = discountReading(_discount);
        return reading.ok() ? QStringLiteral("Indiquez une remise entre 0 et 100 %.") : reading.refusal();
    }
    // A reopened order keeps a discount above this seller's limit as long as it is not changed:
    // with a limit of 10, an initial 15 passes and a typed 16 does not. The 0.001 is the same as
    // in _orderBody.
    const bool unchanged = std::abs(*rate - _initialDiscountRate) < 0.001;
    if (*rate > _discountMaxPercent + kOrderBoundTolerance && !unchanged)
        return QStringLiteral("Remise limitée à ") + _percentLabel(_discountMaxPercent) + QStringLiteral(" % pour vous.");
    // The method is looked up again in the store's present list, since it may have been chosen
    // under the settings of another store.
    if (deposit >= 1 && !_isReseller(_store) && (!_depositMethod || !_paymentMethods.contains(*_depositMethod)))
        return QStringLiteral("Choisissez le moyen de paiement de l’acompte.");
    // A reopened order whose customer has no id would send "null" as its id.
    if (_customer && json::at(*_customer, "id").is_null())
        return QStringLiteral("Choisissez à nouveau le client de la commande.");
    return std::nullopt;
}

QCoro::Task<void> QuickOrderApp::_submit(WriteHandle write)
{
    _s._error.reset();
    _redraw();
    if (const std::optional<QString> refusal = _s._refusal()) {
        // A missing customer is put right on another step, so the seller is taken there and told
        // by a snack bar; any other refusal is shown on the present step.
        if (!_s._customer) {
            _go(QuickOrderStep::customer);
            _s._error = refusal;
            showSnackBar(this, *refusal);
            co_return;
        }
        _s._error = refusal;
        _redraw();
        co_return;
    }
    // Held until the coroutine ends, so it covers the sending and also the look-up that may
    // follow.
    const TiskrelLeaveGuard::Writing writing(this);
    // Built after _refusal, which makes the uuid, and before the wait, so changes made during the
    // sending do not reach the body.
    const Json body = _s._orderBody();
    try {
        QCoro::Task<Json> sending = TerminalOrdersService(*_s.api).saveQuickOrder(write, _s._editedOrderId, body);
        const Json data = co_await guarded(this, std::move(sending));
        // Thrown inside the try on purpose: an answer came, so the order may be recorded, and the
        // handlers below mark the outcome as unknown.
        if (!data.is_object())
            throw FormatException(QStringLiteral("Réponse du serveur illisible."));
        // The answer and its ticket are stored before the step changes and before printing starts.
        // With 0 copies nothing is printed.
        _s._saved = data;
        _s._ticket = _s._ticketOf(data);
        _s._outcomeUnknown = false;
        _go(QuickOrderStep::done);
        _scheduleRestart();
        if (_s._copies > 0)
            _print(_s._copies);
        co_return;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& failure) {
        _s._outcomeUnknown = CaisseApi::mayHaveTakenPlace(failure);
        const auto& errors = failure.errors();
        // Picks the text by priority: the unanswered text when the order may exist, then the first
        // message of the first field error, then the general message of the failure.
        _s._error = _s._outcomeUnknown                                  ? kUnansweredText
                    : !errors.isEmpty() && !errors.first().isEmpty() ? errors.first().first()
                                                                      : failure.message();
        // No answer: the press tells it and runs the look-up before
        // "Enregistrer" is offered again.
        if (isOutcomeUnknown(failure))
            throw;
    } catch (const MessageException& failure) {
        // An answer that cannot be read: the order may exist all the same.
        _s._outcomeUnknown = true;
        _s._error = failure.message();
    } catch (...) {
        // An outcome that cannot be read is never shown as recorded; the retry resends the same uuid.
        _s._outcomeUnknown = true;
        _s._error = QStringLiteral("Réponse du serveur illisible.");
    }
    // An answer that could not be read: looked up the same way, within
    // the press.
    if (_s._outcomeUnknown) {
        // Done here and not in the handlers, because C++ allows no co_await inside a catch block.
        co_await _lookUpAfterUnknown();
        co_return;
    }
    // Reached only when the server plainly refused: the error is shown and the order stays open
    // for correction.
    _redraw();
}

QCoro::Task<void> QuickOrderApp::_lookUpAfterUnknown()
{
    // Shows the error set by _submit while the search runs. The second redraw is needed only when
    // nothing was found, as a found order has already moved the screen to the done step.
    _redraw();
    QCoro::Task<bool> looking = _lookUpUnanswered();
    const bool found = co_await guarded(this, std::move(looking));
    if (!found)
        _redraw();
}

// True only when the order was found and is now shown as recorded. In the other cases
// _outcomeUnknown is left alone and, once a search has run, _error says why it ended.
QCoro::Task<bool> QuickOrderApp::_lookUpUnanswered()
{
    // The search goes by the uuid of a new order, so an edit has nothing to look for here.
    if (!_s._orderUuid || _s._editedOrderId)
        co_return false;
    // Copied so that the whole search compares with one value, whatever happens to the state
    // during the waits.
    const QString uuid = *_s._orderUuid;
    try {
        // Every page: among many open orders, this one may sit on any of them.
        qint64 lastPage = 1;
        // Starts at 1 so that the first page is always asked for; each answer then sets the end
        // anew, so a last page of 3 leads to pages 1, 2 and 3.
        for (int page = 1; page <= lastPage; ++page) {
            // Tested before the request, so at most kLookUpPages pages are read. Stopping here
            // gets its own text, because the unread pages may still hold the order.
            if (page > kLookUpPages) {
                _s._error = kLookUpBoundText;
                co_return false;
            }
            QCoro::Task<OpenQuickOrdersPage> listing = TerminalOrdersService(*_s.api).openQuickOrdersPage(QString(), page);
            const OpenQuickOrdersPage read = co_await guarded(this, std::move(listing));
            lastPage = read.lastPage;
            for (const Json& order : read.orders) {
                if (!order.is_object())
                    continue;
                // The uuid may stand under either key; an order is passed over only when both
                // differ.
                if (json::optText(order, "order_uuid") != uuid && json::optText(order, "uuid") != uuid)
                    continue;
                // Recorded after all: shown as such, never sent again.
                _s._saved = order;
                _s._ticket = _s._ticketOf(order);
                _s._outcomeUnknown = false;
                // Removes the failure text left by _submit, which no longer holds once the order
                // is found.
                _s._error.reset();
                _go(QuickOrderStep::done);
                _scheduleRestart();
                if (_s._copies > 0)
                    _print(_s._copies);
                co_return true;
            }
        }
        // Every page was read without a match. _outcomeUnknown is not cleared, so the same uuid
        // serves for the next press.
        _s._error = kNotFoundText;
    } catch (const Cancelled&) {
        // Passed on as it is: the catch-all below would otherwise write to the state after a
        // cancelled wait.
        throw;
    } catch (...) {
        // Not read: the outcome stays unknown and the same uuid goes again.
        _s._error = kUnansweredText;
    }
    co_return false;
}
