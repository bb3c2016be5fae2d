#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// A looked-up sale's line: its local date ("03/03/2025 · ") and its total.
QString ticketInvoiceSaleLine(const Json& response);

// An invoice in a client's name for a sale already paid at the counter: the
// ticket is looked up by its number, the client chosen (and completed when
// the invoice needs it), then the server cancels the counter invoice with a
// credit note and issues the new one.
class TicketInvoiceDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    TicketInvoiceDialog(FocusRoute* route, CaisseApi& api, QWidget* parent = nullptr);

    // Issuing cancels and issues two documents: longer than the default limit.
    static inline Tunable kIssueTimeout{std::chrono::seconds(40)};
    static inline const QString kOfflineText = QStringLiteral("Connexion indisponible. La facture exige le réseau du magasin.");

private:
    QCoro::Task<void> _lookup();
    QCoro::Task<void> _chooseClient();
    QCoro::Task<void> _issue();
    void _refresh();

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    std::optional<SaleResult> _sale;
    std::optional<Json> _client;
    std::optional<Json> _issued;
    std::optional<QString> _error;
    // The ticket's look-up runs (a read).
    bool _looking = false;
    // An issue left unanswered: not offered again here.
    bool _spent = false;

    QWidget* _before;
    QLineEdit* _ticket;
    QWidget* _saleRows;
    QLabel* _saleNumber;
    QLabel* _saleLine;
    QLabel* _clientName;
    QLabel* _clientMissing;
    QPushButton* _choose;
    QLabel* _error1;
    QPushButton* _cancel;
    QPushButton* _emit;
    QProgressBar* _emitRing;
    QWidget* _after;
    QLabel* _issuedTitle;
    QLabel* _replaced;
    QLabel* _mailed;
    QLabel* _error2;
};

// Completes when the dialog closes.
QCoro::Task<void> openTicketInvoiceSheet(QWidget* context, CaisseApi& api);
