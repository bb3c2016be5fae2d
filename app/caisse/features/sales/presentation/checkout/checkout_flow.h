#pragma once

#include "caisse/features/sales/presentation/checkout/checkout_rules.h"
#include "core/utils/json.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;

// What the checkout step holds and asks the server: the tax rules, the
// pricings, the attached client, its loyalty record and the invoice
// choice. Everything runs on the UI thread; the screen redraws on changed().
class CheckoutFlow : public QObject {
    Q_OBJECT
public:
    CheckoutFlow(CaisseApi& api, std::optional<Json> client, Json lines, bool loyaltyEnabled, PosQuote quote,
                 QObject* parent = nullptr);

    // Loads the tax rules, prices with the default one, then runs the client change.
    void start();

    const PosQuote& quote() const { return _quote; }
    const QList<Json>& taxRules() const { return _taxRules; }
    const std::optional<QString>& selectedTaxRule() const { return _selectedTaxRule; }
    bool busy() const { return _busy; }
    bool enrolling() const { return _enrolling; }
    const std::optional<Json>& client() const { return _client; }
    const std::optional<Json>& loyalty() const { return _loyalty; }
    bool invoiceRequested() const { return _invoiceRequested; }
    const std::optional<QString>& error() const { return _error; }

    // A pricing with that rule (none: automatic); dropped while one runs.
    void chooseTaxRule(std::optional<QString> ruleUuid);
    // A picked client: prices again and asks for its loyalty record.
    void attachClient(Json client);
    // A completed record replaces the client; nothing is priced again.
    void replaceClient(Json client);
    // Back to an anonymous sale with a plain receipt, priced again (after the
    // running pricing when one runs, so the quote never keeps the removed client).
    void removeClient();
    void setInvoiceRequested(bool requested);
    void enroll();
    // The step's result, or none with the error set when the invoice is blocked.
    std::optional<CheckoutStep> continueStep();

    static inline const QString kOfflineText =
        QStringLiteral("Connexion indisponible. Cette étape exige le réseau du magasin.");

signals:
    void changed();

private:
    QCoro::Task<void> _open();
    QCoro::Task<void> _loadTaxRules();
    QCoro::Task<void> _clientChanged(bool afterRemoval);
    QCoro::Task<void> _price(std::optional<QString> ruleUuid, bool afterRemoval);
    QCoro::Task<void> _enroll();

    CaisseApi& _api;
    Json _lines;
    bool _loyaltyEnabled;
    PosQuote _quote;
    QList<Json> _taxRules;
    std::optional<QString> _selectedTaxRule;
    bool _busy = false;
    bool _repricePending = false;
    std::optional<Json> _client;
    int _clientGeneration = 0;
    bool _invoiceRequested = false;
    std::optional<QString> _error;
    std::optional<Json> _loyalty;
    bool _enrolling = false;
};

// The id of a client's loyalty record.
QString loyaltyClientId(const Json& client);
