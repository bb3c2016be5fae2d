/*
 * Holds the state of a sale's client and invoicing step and keeps its quote in line with the
 * server. start loads the tax rules and prices with the default one, then handles a client given
 * from the outset. Choosing a rule, attaching or removing a client, and a successful enrolment go
 * through _price, which runs one request at a time. State changes are announced by changed(), and
 * _clientGeneration lets a late loyalty answer be recognised as belonging to a former client.
 * continueStep hands the result over.
 */
#include "caisse/features/sales/presentation/checkout_flow.h"

#include "caisse/core/json_fields.h"
#include "caisse/core/network/caisse_api.h"
#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "core/utils/url_utils.h"

// With the id "abc" and the suffix "/enroll" the path is v1/terminal/loyalty/abc/enroll. A record
// without an id passes a JSON null on to elementText instead of throwing here.
QString loyaltyPath(const Json& client, const QString& suffix)
{
    const Json id = client.is_object() && client.contains("id") ? client["id"] : Json(nullptr);
    return QStringLiteral("v1/terminal/loyalty/") + url::segment(caisse_json::elementText(id)) + suffix;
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
    // One after the other on purpose: the default rule priced here becomes _selectedTaxRule, which
    // the client's pricing then reuses. Run side by side, the second pricing would find _busy set.
    co_await _loadTaxRules();
    if (_client)
        co_await _clientChanged(false);
}

QCoro::Task<void> CheckoutFlow::_loadTaxRules()
{
    // Filled apart from _taxRules: one malformed rule throws and gives up the whole list, so a
    // half-read list is never offered.
    QList<Json> rules;
    try {
        QCoro::Task<Json> loading = _api.call(QStringLiteral("v1/terminal/tax-rules"));
        auto loadingGuarded = guarded(this, std::move(loading));
        const Json answer = co_await std::move(loadingGuarded);
        const Json list = caisse_json::optionalList(answer, "data");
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
    // A negative index means no rule is the default; the quote received at construction then
    // stays.
    const int chosen = defaultTaxRuleIndex(_taxRules);
    if (chosen >= 0)
        co_await _price(QString::fromStdString(_taxRules[chosen]["uuid"].get<std::string>()), false);
}

QCoro::Task<void> CheckoutFlow::_clientChanged(bool afterRemoval)
{
    co_await _price(_selectedTaxRule, afterRemoval);
    if (!_loyaltyEnabled || !_client)
        co_return;
    // Taken after the pricing, just before the loyalty call. If it reads 3 here and 4 when the
    // answer comes, the client has changed and the answer is dropped.
    const int askedFor = _clientGeneration;
    try {
        QCoro::Task<Json> asking = _api.call(loyaltyPath(*_client));
        auto askingGuarded = guarded(this, std::move(asking));
        const Json answer = co_await std::move(askingGuarded);
        if (askedFor != _clientGeneration || !_client)
            co_return;
        _loyalty = caisse_json::optionalObject(answer, "data");
        emit changed();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // No loyalty element then.
    }
}

QCoro::Task<void> CheckoutFlow::_price(std::optional<QString> ruleUuid, bool afterRemoval)
{
    // A removal during a running quote is remembered, because that quote may have been asked with
    // the client now gone. It is priced again once the running one ends.
    if (_busy) {
        if (afterRemoval)
            _repricePending = true;
        co_return;
    }
    _busy = true;
    _error.reset();
    emit changed();
    try {
        QCoro::Task<Json> pricing = _api.call(
            QStringLiteral("v1/terminal/sales/quote"),
            CaisseCall{.method = "POST", .body = checkoutQuoteBody(_lines, ruleUuid, _client), .headers = {}, .timeout = {}});
        auto pricingGuarded = guarded(this, std::move(pricing));
        const Json answer = co_await std::move(pricingGuarded);
        _quote = PosQuote::fromJson(caisse_json::optionalObject(answer, "data"));
        // Set only once its quote has been read. After a failure the previous rule and the
        // previous quote remain, still matching each other.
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
        // Cleared before the nested call, which checks the same flag at its own end and would
        // otherwise price again without stopping.
        _repricePending = false;
        co_await _price(_selectedTaxRule, false);
    }
}

void CheckoutFlow::chooseTaxRule(std::optional<QString> ruleUuid) { launch(this, _price(std::move(ruleUuid), false)); }

void CheckoutFlow::attachClient(Json client)
{
    _client = std::move(client);
    // A new number makes loyalty and enrolment answers still on their way for the previous client
    // void.
    ++_clientGeneration;
    _loyalty.reset();
    _error.reset();
    emit changed();
    launch(this, _clientChanged(false));
}

// Swaps the record alone: generation, loyalty and quote stay, and no new price is asked. Does
// nothing if the client has been removed in the meantime.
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
    // The request cannot outlive the client whose details the invoice would carry.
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
    // _enroll dereferences the client to build its path, so its presence is checked before the
    // launch. _enrolling stops a second request while one is running.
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
        QCoro::Task<Json> enrolling =
            _api.call(loyaltyPath(*_client, QStringLiteral("/enroll")),
                      CaisseCall{.method = "POST", .body = std::nullopt, .headers = {}, .timeout = {}});
        auto enrollingGuarded = guarded(this, std::move(enrolling));
        const Json answer = co_await std::move(enrollingGuarded);
        if (askedFor == _clientGeneration) {
            _loyalty = caisse_json::optionalObject(answer, "data");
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
    // Only after a success: _price begins by clearing _error, which would wipe the message of a
    // failed enrolment.
    if (enrolled)
        co_await _price(_selectedTaxRule, false);
}

std::optional<CheckoutStep> CheckoutFlow::continueStep()
{
    // Missing details block the step only when an invoice is asked for; otherwise it passes with
    // an incomplete client or with none.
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
