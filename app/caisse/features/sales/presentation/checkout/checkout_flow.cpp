#include "caisse/features/sales/presentation/checkout/checkout_flow.h"

#include "caisse/services/json_fields.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/network/terminal_sales_service.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

QString loyaltyClientId(const Json& client)
{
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
            caisse_json::requireObject(rule, "data");
            (void)caisse_json::requiredText(rule, "uuid");
            rules.append(rule);
        }
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // Without rules the list offers only the automatic regime.
        co_return;
    }
    _taxRules = rules;
    emit changed();
    const int chosen = defaultTaxRuleIndex(_taxRules);
    if (chosen >= 0)
        co_await _price(QString::fromStdString(_taxRules[chosen]["uuid"].get<std::string>()), false);
}

QCoro::Task<void> CheckoutFlow::_clientChanged(bool afterRemoval)
{
    co_await _price(_selectedTaxRule, afterRemoval);
    if (!_loyaltyEnabled || !_client)
        co_return;
    const int askedFor = _clientGeneration;
    try {
        QCoro::Task<Json> asking = TerminalSalesService(_api).loyalty(loyaltyClientId(*_client));
        auto askingGuarded = guarded(this, std::move(asking));
        const Json loyalty = co_await std::move(askingGuarded);
        if (askedFor != _clientGeneration || !_client)
            co_return;
        _loyalty = loyalty;
        emit changed();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No loyalty element then.
    }
}

QCoro::Task<void> CheckoutFlow::_price(std::optional<QString> ruleUuid, bool afterRemoval)
{
    if (_busy) {
        if (afterRemoval)
            _repricePending = true;
        co_return;
    }
    _busy = true;
    _error.reset();
    emit changed();
    try {
        QCoro::Task<Json> pricing = TerminalSalesService(_api).quote(checkoutQuoteBody(_lines, ruleUuid, _client));
        auto pricingGuarded = guarded(this, std::move(pricing));
        const Json priced = co_await std::move(pricingGuarded);
        _quote = PosQuote::fromJson(priced);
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
        _repricePending = false;
        co_await _price(_selectedTaxRule, false);
    }
}

void CheckoutFlow::chooseTaxRule(std::optional<QString> ruleUuid) { launch(this, _price(std::move(ruleUuid), false)); }

void CheckoutFlow::attachClient(Json client)
{
    _client = std::move(client);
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
    _client = std::move(client);
    _error.reset();
    emit changed();
}

void CheckoutFlow::removeClient()
{
    _client.reset();
    ++_clientGeneration;
    _loyalty.reset();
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

void CheckoutFlow::enroll()
{
    if (!_client || _enrolling)
        return;
    launch(this, _enroll());
}

QCoro::Task<void> CheckoutFlow::_enroll()
{
    _enrolling = true;
    const int askedFor = _clientGeneration;
    emit changed();
    bool enrolled = false;
    try {
        QCoro::Task<Json> enrolling = TerminalSalesService(_api).enrollLoyalty(loyaltyClientId(*_client));
        auto enrollingGuarded = guarded(this, std::move(enrolling));
        const Json loyalty = co_await std::move(enrollingGuarded);
        if (askedFor == _clientGeneration) {
            _loyalty = loyalty;
            enrolled = true;
        }
    } catch (const Cancelled&) {
        throw;
    } catch (const ApiFailure& refused) {
        _error = refused.message();
    } catch (...) {
        _error = kOfflineText;
    }
    _enrolling = false;
    emit changed();
    if (enrolled)
        co_await _price(_selectedTaxRule, false);
}

std::optional<CheckoutStep> CheckoutFlow::continueStep()
{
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
