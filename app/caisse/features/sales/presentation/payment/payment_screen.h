#pragma once

#include "core/utils/write_handle.h"
#include "caisse/features/returns/exchange_credit.h"
#include "caisse/features/sales/presentation/payment/payment_rules.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"

#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CaisseApi;
class CaisseRouter;
class CashMachine;
struct PressOptions;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TiskrelScreenScaffold;

// What the payment screen is given, in its order.
struct PaymentScreenRequest {
    PosQuote quote;
    QStringList allowedPaymentMethods;
    CashMachine* cashMachine = nullptr;
    std::optional<Json> client;
    std::optional<ExchangeCredit> exchange;
    qint64 giftCardValidityMonths = 12;
    bool giftCardsEnabled = false;
    bool manualCashAllowed = true;
    QString tillId;
    QString sellerName;
    std::optional<QString> depositMethod;
    qint64 depositMinor = 0;
    QString scope;
    std::optional<QString> storeOrderUuid;
    bool hasPaymentTerminal = false;
    std::optional<QString> paymentTerminalName;
    bool invoiceRequested = false;
    // The sale uuid this cart's checkout already went under (a pending or
    // unanswered sale), and where a new one is kept before anything goes out
    // under it: none kept means a new one each time.
    std::optional<QString> saleUuid;
    std::function<QCoro::Task<void>(std::optional<QString>)> keepSaleUuid;
    // The payments already taken for this cart (a terminal card, a gift card
    // debit, the cash machine, cash), shown again and sent again unchanged;
    // and where each change of them is kept with the cart. Without a place
    // to keep them, leaving the screen puts gift card debits back.
    QList<PaymentFraction> recordedFractions;
    std::function<QCoro::Task<void>(QList<PaymentFraction>)> keepFractions;
};

// The till's payment step ("/encaissement"): up to five payments settle the
// quote, then the checkout records the sale under one idempotency key.
class PaymentScreen : public QWidget {
    Q_OBJECT
public:
    PaymentScreen(CaisseApi& api, CaisseRouter& router, PaymentScreenRequest request, QWidget* parent = nullptr);
    ~PaymentScreen() override;

    // What tests read of the state.
    const PaymentAmounts& amounts() const { return _state; }
    const std::optional<QString>& saleUuid() const { return _saleUuid; }
    const std::optional<QString>& error() const { return _error; }
    bool editingReceived() const { return _editingReceived; }
    // Payments were taken here and the sale is not recorded yet.
    bool holdsPayments() const;

    static inline const QString kOfflineText = QStringLiteral("Connexion indisponible. L’encaissement exige le réseau du magasin.");
    static inline const QString kCreditFailedText = QStringLiteral("La carte cadeau n’a pas pu être recréditée. Réessaie.");
    static inline const QString kLeaveTitle = QStringLiteral("Quitter l’encaissement ?");
    static inline const QString kKeyNotKeptText = QStringLiteral("Le panier n’a pas pu être sauvegardé. Réessaie avant de continuer.");
    static inline const QString kPaymentsNotKeptText =
        QStringLiteral("Les paiements n’ont pas pu être sauvegardés avec le panier : termine cette vente avant de quitter l’encaissement.");
    // Payments kept with the cart above what the sale asks now (its cart
    // changed since they were taken): the excess and what is due. The sale
    // is not finished over them.
    static inline const QString kOverpaidText =
        QStringLiteral("Les paiements déjà encaissés dépassent de %1 le montant à payer (%2) : la vente ne peut pas être terminée ainsi. "
                       "Retire un paiement ou reviens à la vente pour compléter le panier.");
    // What leaving with payments kept with the cart says, with their sum.
    static inline const QString kKeptPaymentsText =
        QStringLiteral("Les paiements déjà encaissés (%1) restent avec le panier : ils seront repris tels quels au prochain "
                       "encaissement de cette vente.");
    // The kit's name of the screen's writes (the checkout, a debit put back).
    static inline const QString kWriteKey = QStringLiteral("payment-write");
    static inline const QString kResumedText =
        QStringLiteral("Paiements déjà enregistrés pour cette vente : ils sont renvoyés tels quels, rien n’est encaissé deux fois.");

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _chooseMethod(const PaymentMethod& method);
    void _key(const QString& key);
    void _target(bool received);
    void _fill(qint64 cents);
    QCoro::Task<void> _record();
    QCoro::Task<void> _remove(WriteHandle write, int index);
    QCoro::Task<void> _chooseExcess(bool storeCredit);
    QCoro::Task<void> _submit(WriteHandle write);
    QCoro::Task<bool> _ensureSaleUuid();
    QCoro::Task<void> _dropSaleUuid();
    QCoro::Task<void> _markCashOperations(QString saleUuid);
    QCoro::Task<void> _showTicket();
    void _back();
    QCoro::Task<void> _leave();
    QString _leaveMessage() const;
    void _added(PaymentFraction fraction);
    QCoro::Task<void> _keepFractions();
    void _setBusy(bool busy);
    PressOptions _writeOptions();
    void _rebuild();
    QWidget* _salePane();
    QWidget* _ticketPane(std::function<void()> toggled);
    QWidget* _workspace(int width);
    QWidget* _entryArea(int width);
    QString _methodLabel(const QString& code) const;

    CaisseApi& _api;
    CaisseRouter& _router;
    PaymentScreenRequest _request;
    // Keeps the given front while the screen lives, even once the settings replaced it.
    std::shared_ptr<CashMachine> _cashMachineOwner;
    QList<PaymentMethod> _methods;
    PaymentAmounts _state;
    std::optional<PaymentMethod> _method;
    bool _editingReceived = false;
    bool _replaceNext = true;
    bool _showLines = false;
    std::optional<QString> _error;
    std::optional<QString> _saleUuid;
    bool _completed = false;
    // The checkout is on its way: its outcome, whatever the screen becomes, decides the gift card debits.
    bool _checkoutInFlight = false;
    std::optional<QList<QPair<QString, QString>>> _shops; // name, integration uuid
    bool _wide = false;

    TiskrelScreenScaffold* _scaffold;
    QWidget* _body;
    QVBoxLayout* _bodyLayout;
    QPointer<QWidget> _content;
    QLabel* _errorLine;
    QPushButton* _action;
};

// Pushes the payment screen; the recorded sale, none when the seller goes back to the sale.
QCoro::Task<std::optional<SaleResult>> openPaymentScreen(QWidget* context, CaisseApi& api, PaymentScreenRequest request);
