#pragma once

#include "core/utils/write_handle.h"

#include "core/settings_kit/business_settings_service.h"
#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The operations of the till's back office on the management backend: the
// tills, the sellers' objectives, the till settings of the company and of
// each store, the stock outbox, the payment providers and terminals, the
// promotions and each store's payments. It stands on the business settings
// service a hub shares with its sections, and each call holds that service
// until it ends: a row's write may outlive the panel that drew it. Every
// identifier goes into its path as one encoded segment; the path is built
// once the call runs, so an identifier it refuses ("Identifiant invalide.")
// fails that call instead of the caller. Answers are read by the business
// settings' rules: a write answered 2xx with a body that is not JSON fails.
class CaisseBackOfficeService {
public:
    // Without a service, a new one of its own.
    explicit CaisseBackOfficeService(std::shared_ptr<const BusinessSettingsService> settings = nullptr);

    const std::shared_ptr<const BusinessSettingsService>& settings() const { return _settings; }

    // GET "/caisse/tills".
    QCoro::Task<Json> tills() const;
    // POST "/caisse/tills" with the new till.
    QCoro::Task<Json> createTill(const WriteHandle& write, Json till) const;
    // PUT "/caisse/tills/<id>" with the changed members ({"active": …}, a store's hardware).
    QCoro::Task<Json> updateTill(const WriteHandle& write, QString tillId, Json changes) const;
    // GET "/caisse/objectives": the month's sellers and their objectives.
    QCoro::Task<Json> objectives() const;
    // PUT "/caisse/objectives" {"month": month, "objectives": objectives}.
    QCoro::Task<Json> saveObjectives(const WriteHandle& write, QString month, Json objectives) const;
    // GET "/caisse/stock-outbox".
    QCoro::Task<Json> stockOutbox() const;
    // POST "/caisse/stock-outbox/<id>/retry".
    QCoro::Task<Json> retryStockOutbox(const WriteHandle& write, QString entryId) const;
    // GET "/caisse/stores": the stores with their till settings.
    QCoro::Task<Json> tillStores() const;
    // GET "/stores": the company's stores.
    QCoro::Task<Json> stores() const;

    // The till settings of the company, "/caisse/settings".
    static QString companySettingsPath();
    // The till settings of a store, "/caisse/stores/<id>/settings".
    static ApiPath storeSettingsPath(const QString& storeId);
    // GET of the till settings at path (the company's or a store's).
    QCoro::Task<Json> tillSettings(QString path) const;
    // PUT {"settings": settings} at path.
    QCoro::Task<Json> saveTillSettings(const WriteHandle& write, QString path, Json settings) const;

    // GET "/caisse/payment-providers": the providers, accounts and terminals.
    QCoro::Task<Json> paymentProviders() const;
    // POST "/caisse/payment-providers/accounts".
    QCoro::Task<Json> createPaymentAccount(const WriteHandle& write, Json account) const;
    // POST "/caisse/payment-providers/accounts/<id>/sync".
    QCoro::Task<Json> syncPaymentAccount(const WriteHandle& write, QString accountId) const;
    // PUT "/caisse/payment-providers/accounts/<id>/status" {"status": status}.
    QCoro::Task<Json> setPaymentAccountStatus(const WriteHandle& write, QString accountId, QString status) const;
    // DELETE "/caisse/payment-providers/accounts/<id>".
    QCoro::Task<Json> deletePaymentAccount(const WriteHandle& write, QString accountId) const;
    // PUT "/caisse/payment-providers/terminals/<id>" {"enabled": enabled}.
    QCoro::Task<Json> setTerminalEnabled(const WriteHandle& write, QString terminalId, bool enabled) const;

    // GET "/caisse/promotions".
    QCoro::Task<Json> promotions() const;
    // GET "/caisse/promotions/options".
    QCoro::Task<Json> promotionOptions() const;
    // POST "/caisse/promotions", or PUT "/caisse/promotions/<id>" for one that has an id.
    QCoro::Task<Json> savePromotion(const WriteHandle& write, std::optional<QString> promotionId, Json promotion) const;
    // POST "/caisse/promotions/<id>/toggle".
    QCoro::Task<Json> togglePromotion(const WriteHandle& write, QString promotionId) const;
    // DELETE "/caisse/promotions/<id>".
    QCoro::Task<Json> deletePromotion(const WriteHandle& write, QString promotionId) const;

    // GET "/caisse/stores/<id>/payments".
    QCoro::Task<Json> storePayments(QString storeId) const;
    // PUT "/caisse/stores/<id>/payments/methods" with {"methods": …}.
    QCoro::Task<Json> saveStoreMethods(const WriteHandle& write, QString storeId, Json methods) const;
    // PUT "/caisse/stores/<id>/terminals/<terminal>", no body.
    QCoro::Task<Json> attachTerminal(const WriteHandle& write, QString storeId, QString terminalId) const;
    // DELETE "/caisse/stores/<id>/terminals/<terminal>".
    QCoro::Task<Json> detachTerminal(const WriteHandle& write, QString storeId, QString terminalId) const;
    // POST "/caisse/stores/<id>/cash-machines".
    QCoro::Task<Json> createCashMachine(const WriteHandle& write, QString storeId, Json machine) const;
    // PUT "/caisse/stores/<id>/cash-machines/<machine>".
    QCoro::Task<Json> updateCashMachine(const WriteHandle& write, QString storeId, QString machineId, Json machine) const;
    // DELETE "/caisse/stores/<id>/cash-machines/<machine>".
    QCoro::Task<Json> deleteCashMachine(const WriteHandle& write, QString storeId, QString machineId) const;

private:
    std::shared_ptr<const BusinessSettingsService> _settings;
};
