/*
 * Maps the operations of the back office onto HTTP requests sent through one shared settings
 * service. A method picks a verb, a way to build the path and, for some writes, a JSON body, then
 * hands them to backOfficeGet or backOfficeWrite. Paths travel as PathOf callables made by fixed,
 * accountAt, promotionAt, storeAt or a local lambda, so that building them is put off until the
 * request runs. The object's only state is the service pointer, which is copied into each request;
 * the methods need no particular order of calls.
 */
#include "caisse/services/back_office/caisse_back_office_service.h"

#include <functional>

namespace {

using Settings = std::shared_ptr<const BusinessSettingsService>;
using PathOf = std::function<ApiPath()>;

// As a coroutine it keeps its own copies of settings and path, so both outlast the caller's
// temporaries. An exception thrown by path() is held in the returned task and comes out where that
// task is awaited.
QCoro::Task<Json> backOfficeGet(Settings settings, PathOf path)
{
    ApiPath at = path();
    co_return co_await settings->gestion(std::move(at));
}

// Not a coroutine: it returns the task of businessSettingsWrite directly and passes path on
// uncalled. A body left at nullopt means the request has none, which differs from an empty JSON
// object.
QCoro::Task<Json> backOfficeWrite(const WriteHandle& write, Settings settings, QByteArray method, PathOf path,
                                  std::optional<Json> body = std::nullopt)
{
    return businessSettingsWrite(write, std::move(settings), std::move(method), std::move(path), std::move(body));
}

// The lambda keeps the bare pointer, not a copy of the text, so path must outlive it. The callers
// here pass string literals, which last for the whole program.
PathOf fixed(const char* path)
{
    return [path] { return ApiPath(path); };
}

// Without a tail the path is the account itself; with "sync" and the id "a1" it is
// "/caisse/payment-providers/accounts/a1/sync". The id is copied into the lambda but tail stays a
// pointer, so it has to be a literal.
PathOf accountAt(QString accountId, const char* tail = nullptr)
{
    return [accountId, tail] {
        ApiPath path = ApiPath("/caisse/payment-providers/accounts").id(accountId);
        return tail ? path.add(QString::fromLatin1(tail)) : path;
    };
}

// Same scheme as accountAt: the id "p7" gives "/caisse/promotions/p7", and the tail "toggle" adds
// one more segment.
PathOf promotionAt(QString promotionId, const char* tail = nullptr)
{
    return [promotionId, tail] {
        ApiPath path = ApiPath("/caisse/promotions").id(promotionId);
        return tail ? path.add(QString::fromLatin1(tail)) : path;
    };
}

// "/caisse/stores/<store>/<tail>", then the item's id when there is one.
PathOf storeAt(QString storeId, const char* tail, std::optional<QString> itemId = std::nullopt)
{
    // Only nullopt leaves the item out: an empty string still goes through id(). The tail may span
    // two segments, as "payments/methods" does, and is added in one piece.
    return [storeId, tail, itemId] {
        ApiPath path = ApiPath("/caisse/stores").id(storeId).add(QString::fromLatin1(tail));
        return itemId ? path.id(*itemId) : path;
    };
}

} // namespace

// A null pointer is replaced here, so _settings is never null after construction, and
// backOfficeGet can dereference its copy without a check.
CaisseBackOfficeService::CaisseBackOfficeService(std::shared_ptr<const BusinessSettingsService> settings)
    : _settings(settings ? std::move(settings) : std::make_shared<const BusinessSettingsService>())
{
}

QCoro::Task<Json> CaisseBackOfficeService::tills() const { return backOfficeGet(_settings, fixed("/caisse/tills")); }

QCoro::Task<Json> CaisseBackOfficeService::createTill(const WriteHandle& write, Json till) const
{
    return backOfficeWrite(write, _settings, "POST", fixed("/caisse/tills"), std::move(till));
}

// The lambda captures tillId by value because it may be called after this method has returned.
QCoro::Task<Json> CaisseBackOfficeService::updateTill(const WriteHandle& write, QString tillId, Json changes) const
{
    return backOfficeWrite(write, _settings, "PUT", [tillId] { return ApiPath("/caisse/tills").id(tillId); }, std::move(changes));
}

QCoro::Task<Json> CaisseBackOfficeService::objectives() const { return backOfficeGet(_settings, fixed("/caisse/objectives")); }

// Neither the month's format nor the shape of the objectives is checked here; both are sent as
// given.
QCoro::Task<Json> CaisseBackOfficeService::saveObjectives(const WriteHandle& write, QString month, Json objectives) const
{
    Json body = Json::object();
    body["month"] = json::str(month);
    body["objectives"] = std::move(objectives);
    return backOfficeWrite(write, _settings, "PUT", fixed("/caisse/objectives"), std::move(body));
}

QCoro::Task<Json> CaisseBackOfficeService::stockOutbox() const { return backOfficeGet(_settings, fixed("/caisse/stock-outbox")); }

// The entry's id in the path is the whole request: no body is sent.
QCoro::Task<Json> CaisseBackOfficeService::retryStockOutbox(const WriteHandle& write, QString entryId) const
{
    return backOfficeWrite(write, _settings, "POST", [entryId] { return ApiPath("/caisse/stock-outbox").id(entryId).add(QStringLiteral("retry")); });
}

QCoro::Task<Json> CaisseBackOfficeService::tillStores() const { return backOfficeGet(_settings, fixed("/caisse/stores")); }

QCoro::Task<Json> CaisseBackOfficeService::stores() const { return backOfficeGet(_settings, fixed("/stores")); }

QString CaisseBackOfficeService::companySettingsPath() { return QStringLiteral("/caisse/settings"); }

// Built at once and not through a PathOf, so an identifier that ApiPath refuses throws straight at
// the caller of this method, not through a task.
ApiPath CaisseBackOfficeService::storeSettingsPath(const QString& storeId)
{
    return ApiPath("/caisse/stores").id(storeId).add(QStringLiteral("settings"));
}

// The text becomes the whole ApiPath without passing through id(), so an identifier inside it must
// already be encoded, as storeSettingsPath does.
QCoro::Task<Json> CaisseBackOfficeService::tillSettings(QString path) const
{
    return backOfficeGet(_settings, [path] { return ApiPath(path); });
}

// Takes the bare settings and wraps them itself; a caller that wraps them too would send
// {"settings": {"settings": …}}.
QCoro::Task<Json> CaisseBackOfficeService::saveTillSettings(const WriteHandle& write, QString path, Json settings) const
{
    Json body = Json::object();
    body["settings"] = std::move(settings);
    return backOfficeWrite(write, _settings, "PUT", [path] { return ApiPath(path); }, std::move(body));
}

QCoro::Task<Json> CaisseBackOfficeService::paymentProviders() const
{
    return backOfficeGet(_settings, fixed("/caisse/payment-providers"));
}

QCoro::Task<Json> CaisseBackOfficeService::createPaymentAccount(const WriteHandle& write, Json account) const
{
    return backOfficeWrite(write, _settings, "POST", fixed("/caisse/payment-providers/accounts"), std::move(account));
}

QCoro::Task<Json> CaisseBackOfficeService::syncPaymentAccount(const WriteHandle& write, QString accountId) const
{
    return backOfficeWrite(write, _settings, "POST", accountAt(std::move(accountId), "sync"));
}

// The status is free text at this level: nothing here limits it to known values.
QCoro::Task<Json> CaisseBackOfficeService::setPaymentAccountStatus(const WriteHandle& write, QString accountId, QString status) const
{
    Json body = Json::object();
    body["status"] = json::str(status);
    return backOfficeWrite(write, _settings, "PUT", accountAt(std::move(accountId), "status"), std::move(body));
}

QCoro::Task<Json> CaisseBackOfficeService::deletePaymentAccount(const WriteHandle& write, QString accountId) const
{
    return backOfficeWrite(write, _settings, "DELETE", accountAt(std::move(accountId)));
}

// A terminal is addressed by its own id, without the account it belongs to.
QCoro::Task<Json> CaisseBackOfficeService::setTerminalEnabled(const WriteHandle& write, QString terminalId, bool enabled) const
{
    Json body = Json::object();
    body["enabled"] = enabled;
    return backOfficeWrite(write, _settings, "PUT", [terminalId] { return ApiPath("/caisse/payment-providers/terminals").id(terminalId); },
                           std::move(body));
}

QCoro::Task<Json> CaisseBackOfficeService::promotions() const { return backOfficeGet(_settings, fixed("/caisse/promotions")); }

QCoro::Task<Json> CaisseBackOfficeService::promotionOptions() const
{
    return backOfficeGet(_settings, fixed("/caisse/promotions/options"));
}

// The presence of an id decides between creating and replacing: nullopt gives POST on the
// collection, while an id, even an empty one, gives PUT on that promotion.
QCoro::Task<Json> CaisseBackOfficeService::savePromotion(const WriteHandle& write, std::optional<QString> promotionId, Json promotion) const
{
    if (!promotionId)
        return backOfficeWrite(write, _settings, "POST", fixed("/caisse/promotions"), std::move(promotion));
    return backOfficeWrite(write, _settings, "PUT", promotionAt(std::move(*promotionId)), std::move(promotion));
}

// The request carries no wanted state, so a caller cannot ask for "on" or "off" through it.
QCoro::Task<Json> CaisseBackOfficeService::togglePromotion(const WriteHandle& write, QString promotionId) const
{
    return backOfficeWrite(write, _settings, "POST", promotionAt(std::move(promotionId), "toggle"));
}

QCoro::Task<Json> CaisseBackOfficeService::deletePromotion(const WriteHandle& write, QString promotionId) const
{
    return backOfficeWrite(write, _settings, "DELETE", promotionAt(std::move(promotionId)));
}

QCoro::Task<Json> CaisseBackOfficeService::storePayments(QString storeId) const
{
    return backOfficeGet(_settings, storeAt(std::move(storeId), "payments"));
}

// Unlike saveObjectives and saveTillSettings, nothing is wrapped here: the caller must pass the
// complete body with its "methods" key.
QCoro::Task<Json> CaisseBackOfficeService::saveStoreMethods(const WriteHandle& write, QString storeId, Json methods) const
{
    return backOfficeWrite(write, _settings, "PUT", storeAt(std::move(storeId), "payments/methods"), std::move(methods));
}

// Attaching and detaching share one path, built from both ids; only the verb, PUT or DELETE, tells
// them apart.
QCoro::Task<Json> CaisseBackOfficeService::attachTerminal(const WriteHandle& write, QString storeId, QString terminalId) const
{
    return backOfficeWrite(write, _settings, "PUT", storeAt(std::move(storeId), "terminals", std::move(terminalId)));
}

QCoro::Task<Json> CaisseBackOfficeService::detachTerminal(const WriteHandle& write, QString storeId, QString terminalId) const
{
    return backOfficeWrite(write, _settings, "DELETE", storeAt(std::move(storeId), "terminals", std::move(terminalId)));
}

// Creation names no machine in the path, whereas updateCashMachine and deleteCashMachine pass the
// machine's id as storeAt's last argument.
QCoro::Task<Json> CaisseBackOfficeService::createCashMachine(const WriteHandle& write, QString storeId, Json machine) const
{
    return backOfficeWrite(write, _settings, "POST", storeAt(std::move(storeId), "cash-machines"), std::move(machine));
}

QCoro::Task<Json> CaisseBackOfficeService::updateCashMachine(const WriteHandle& write, QString storeId, QString machineId, Json machine) const
{
    return backOfficeWrite(write, _settings, "PUT", storeAt(std::move(storeId), "cash-machines", std::move(machineId)), std::move(machine));
}

QCoro::Task<Json> CaisseBackOfficeService::deleteCashMachine(const WriteHandle& write, QString storeId, QString machineId) const
{
    return backOfficeWrite(write, _settings, "DELETE", storeAt(std::move(storeId), "cash-machines", std::move(machineId)));
}
