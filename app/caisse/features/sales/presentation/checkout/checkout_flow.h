#pragma once

#include "caisse/features/sales/presentation/checkout/checkout_rules.h"
#include "core/utils/json.h"
#include "core/utils/write_handle.h"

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
    const std::optional<Json>& client() const { return _client; }
    const std::optional<Json>& loyalty() const { return _loyalty; }
    bool invoiceRequested() const { return _invoiceRequested; }
    const std::optional<QString>& error() const { return _error; }

    // A pricing with that rule (none: automatic), sent with the handle of
    // the choice's press; dropped while one runs.
    QCoro::Task<void> chooseTaxRule(WriteHandle write, std::optional<QString> ruleUuid);
    // A picked client: prices again and asks for its loyalty record.
    void attachClient(Json client);
    // A completed record replaces the client; nothing is priced again.
    void replaceClient(Json client);
    // Back to an anonymous sale with a plain receipt, priced again (after the
    // running pricing when one runs, so the quote never keeps the removed client).
    void removeClient();
    void setInvoiceRequested(bool requested);
    // The client's enrolment, from its press; priced again once enrolled. A
    // refusal is the flow's error; an unknown outcome is thrown, for the
    // press to read the loyalty record again (readLoyalty).
    QCoro::Task<void> enroll(WriteHandle write);
    // The client's loyalty record read again.
    QCoro::Task<void> readLoyalty();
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
    QCoro::Task<void> _price(WriteHandle write, std::optional<QString> ruleUuid, bool afterRemoval);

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
};

// The id of a client's loyalty record.
QString loyaltyClientId(const Json& client);
