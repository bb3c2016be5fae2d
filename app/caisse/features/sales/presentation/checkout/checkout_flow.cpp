/*
 * Runs the payment step of a sale: it loads the tax rules, prices the sale for the current client
 * and rule, and follows the client's loyalty and invoice request. All pricing goes through _price,
 * which lets one quote run at a time under _busy. Loyalty answers are matched against
 * _clientGeneration, so one that arrives after the client was changed is dropped. Each change of
 * state is announced with changed(), and continueStep hands over the result once the invoice
 * details allow it.
 */
#include "caisse/features/sales/presentation/checkout/checkout_flow.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

QString loyaltyClientId(const Json& client)
{
    // contains is asked first because operator[] on a const Json requires the key to exist. A
    // client without an id is passed on as a JSON null.
    const Json id = client.is_object() && client.contains("id") ? client["id"] : Json(nullptr);
    return caisse_json::elementText(id);
}

CheckoutFlow::CheckoutFlow(CaisseApi& api, std::optional<Json> client, Json lines, bool loyaltyEnabled, PosQuote quote,
                           QObject* parent)
    : QObject(parent),
      _api(api),
      _lines(std::move(lines)),
      _loyaltyEnabled(loyaltyEnabled),
      _quote(std::move(quote)),
      _client(std::move(client))
{
}

void CheckoutFlow::start() { launch(this, _open()); }

QCoro::Task<void> CheckoutFlow::_open()
{
    // Awaited before the client is handled, so the two pricings follow each other instead of the
    // second finding _busy set, and the client's quote already uses the default rule. With neither
    // a default rule nor a client, the quote given to the constructor stays.
    co_await _loadTaxRules();
    if (_client)
        co_await _clientChanged(false);
}

QCoro::Task<void> CheckoutFlow::_loadTaxRules()
{
    QList<Json> rules;
    try {
        QCoro::Task<Json> loading = TerminalSalesService(_api).taxRules();
        auto loadingGuarded = guarded(this, std::move(loading));
        const Json list = co_await std::move(loadingGuarded);
        for (const Json& rule : list) {
            // Each rule is checked before the list is published, so one unreadable rule leaves
            // _taxRules untouched. The uuid check is also what lets the code below read the chosen
            // rule's uuid as a string.
            caisse_json::requireObject(rule, "data");
            (void)caisse_json::requiredText(rule, "uuid");
            rules.append(rule);
        }
    } catch (const Cancelled&) {
        // Cancellation has to be caught ahead of the general handler, which would otherwise treat
        // it as a missing list and carry on.
        throw;
    } catch (...) {
        // Without rules the list offers only the automatic regime.
        co_return;
    }
    _taxRules = rules;
    emit changed();
    const int chosen = defaultTaxRuleIndex(_taxRules);
    if (chosen >= 0) {
        // The step prices itself as it opens: no control is pressed. A
        // quote records nothing, so an unknown outcome reads nothing back:
        // the step shows the failure and the next change prices again.
        const BackgroundWrite job("tarification de la vente à l’ouverture de l’étape de paiement");
        co_await _price(job.handle(), QString::fromStdString(_taxRules[chosen]["uuid"].get<std::string>()), false);
    }
}

QCoro::Task<void> CheckoutFlow::_clientChanged(bool afterRemoval)
{
    {
        // Priced again for the client chosen or removed in a dialog: a job
        // of that change, whose quote records nothing (as at the opening).
        const BackgroundWrite job("tarification de la vente pour le client choisi à l’étape de paiement");
        co_await _price(job.handle(), _selectedTaxRule, afterRemoval);
    }
    // _client is looked at again because it may have been removed while the quote was awaited.
    if (!_loyaltyEnabled || !_client)
        co_return;
    try {
        co_await readLoyalty();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No loyalty element then.
    }
}

QCoro::Task<void> CheckoutFlow::_price(WriteHandle write, std::optional<QString> ruleUuid, bool afterRemoval)
{
    if (_busy) {
        // The running quote may have been asked for with the client just removed, so a removal is
        // remembered and priced afterwards. Other requests made meanwhile return without pricing.
        if (afterRemoval)
            _repricePending = true;
        co_return;
    }
    _busy = true;
    _error.reset();
    emit changed();
    try {
        QCoro::Task<Json> pricing = TerminalSalesService(_api).quote(write, checkoutQuoteBody(_lines, ruleUuid, _client));
        auto pricingGuarded = guarded(this, std::move(pricing));
        const Json priced = co_await std::move(pricingGuarded);
        _quote = PosQuote::fromJson(priced);
        // Adopted only together with its quote: when pricing fails, the previous rule and quote
        // both stay in place and only _error changes.
        _selectedTaxRule = ruleUuid;
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kOfflineText;
    }
    _busy = false;
    emit changed();
    if (_repricePending) {
        // Cleared before the call, so that a removal during the new quote can set it again. _busy
        // is already false here, otherwise the call would return at once.
        _repricePending = false;
        co_await _price(write, _selectedTaxRule, false);
    }
}

QCoro::Task<void> CheckoutFlow::chooseTaxRule(WriteHandle write, std::optional<QString> ruleUuid)
{
    co_await _price(write, std::move(ruleUuid), false);
}

void CheckoutFlow::attachClient(Json client)
{
    _client = std::move(client);
    // Makes any loyalty answer still on its way for the previous client stale; enroll and
    // readLoyalty compare this number after their wait.
    ++_clientGeneration;
    _loyalty.reset();
    _error.reset();
    emit changed();
    launch(this, _clientChanged(false));
}

void CheckoutFlow::replaceClient(Json client)
{
    if (!_client)
        return;
    // The generation, the loyalty and the quote are kept, so this suits new details of the same
    // client. A different client has to go through attachClient, which prices again.
    _client = std::move(client);
    _error.reset();
    emit changed();
}

void CheckoutFlow::removeClient()
{
    _client.reset();
    ++_clientGeneration;
    _loyalty.reset();
    // The request does not outlive the client it was made for; attaching another client later does
    // not bring it back.
    _invoiceRequested = false;
    emit changed();
    launch(this, _clientChanged(true));
}

void CheckoutFlow::setInvoiceRequested(bool requested)
{
    _invoiceRequested = requested;
    _error.reset();
    emit changed();
}

QCoro::Task<void> CheckoutFlow::enroll(WriteHandle write)
{
    if (!_client)
        co_return;
    // If enrolment starts at generation 3 and another client is attached, the number is 4 when the
    // answer comes, and the answer is neither stored nor followed by a new quote.
    const int askedFor = _clientGeneration;
    _error.reset();
    emit changed();
    bool enrolled = false;
    try {
        QCoro::Task<Json> enrolling = TerminalSalesService(_api).enrollLoyalty(write, loyaltyClientId(*_client));
        auto enrollingGuarded = guarded(this, std::move(enrolling));
        const Json loyalty = co_await std::move(enrollingGuarded);
        if (askedFor == _clientGeneration) {
            _loyalty = loyalty;
            enrolled = true;
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const CaisseOutcomeUnknown&) {
        // Enrolment is a write that may have gone through, so an unknown outcome goes to the
        // caller instead of being shown as a plain failure. _price can treat the same case as an
        // ordinary error because a quote records nothing.
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        if (isOutcomeUnknown(std::current_exception()))
            throw;
        _error = kOfflineText;
    }
    emit changed();
    if (enrolled)
        co_await _price(write, _selectedTaxRule, false);
}

QCoro::Task<void> CheckoutFlow::readLoyalty()
{
    if (!_client)
        co_return;
    const int askedFor = _clientGeneration;
    QCoro::Task<Json> asking = TerminalSalesService(_api).loyalty(loyaltyClientId(*_client));
    auto askingGuarded = guarded(this, std::move(asking));
    // Failures are not caught here: _clientChanged swallows them, and any other caller has to
    // handle them itself.
    const Json loyalty = co_await std::move(askingGuarded);
    if (askedFor != _clientGeneration || !_client)
        co_return;
    _loyalty = loyalty;
    emit changed();
}

std::optional<CheckoutStep> CheckoutFlow::continueStep()
{
    // Invoice details are checked only when an invoice is requested. If some are missing, the step
    // stays open with a message, which setInvoiceRequested or replaceClient clears.
    if (_invoiceRequested) {
        const InvoiceCheck check = checkInvoiceDetails(_client);
        if (!check.missing.isEmpty()) {
            _error = invoiceBlockedMessage(check);
            emit changed();
            return std::nullopt;
        }
    }
    return CheckoutStep{_quote, _lines, _client, _invoiceRequested};
}
