#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/cash_machine/cash_machine.h"
#include "core/utils/clock.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/device_operation.h"

#include <QPointer>

#include <memory>
#include <QTimer>

class QLayout;
class QVBoxLayout;

// A completed sale on the machine: its reference (the machine's operation
// id, else the alias) and the amount asked.
struct CashMachineOutcome {
    QString operationRef;
    qint64 amountMinor = 0;
    bool operator==(const CashMachineOutcome&) const = default;
};

// The dialog in which one cash movement runs on the machine: started, polled
// every second (never two polls at once), finished or cancelled, and handed
// back once completed. While the operation runs its route is held, so
// Escape, the barrier and the close tile do nothing while the customer
// inserts cash; once it ended they leave it as "Fermer" does, and a
// completed operation is handed back however the dialog is left.
class CashMachineOperationDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    struct Request {
        CashOperationKind kind = CashOperationKind::sale;
        QString tillId;
        QString sellerName;
        QString referenceUuid;
        QString scope;
        qint64 amountMinor = 0;
        QString quoteUuid;
    };

    CashMachineOperationDialog(FocusRoute* route, CashMachine& machine, Request request, QWidget* parent = nullptr);

    static inline Tunable kPollInterval{std::chrono::seconds(1)};

    const std::optional<CashTransaction>& operation() const { return _operation; }

signals:
    // A poll of the machine answered (or failed).
    void pollEnded();

private:
    QCoro::Task<void> _begin();
    void _schedulePoll();
    QCoro::Task<void> _poll();
    enum class SellerAction { finish, cancel };
    QCoro::Task<void> _sellerAction(SellerAction action);
    QCoro::Task<void> _resume();
    // The machine's steps (the start, "Terminer", "Annuler l’opération",
    // "Reprendre le suivi") are one action of the kit: one at a time, every
    // control waiting meanwhile, and a poll waits for them.
    bool _stepRunning() const;
    PressOptions _stepPress();
    static inline const QString kMachineStep = QStringLiteral("cash-machine-step");
    std::optional<CashTransaction> _reusable() const;
    bool _blockedBySale() const;
    QString _stateMessage(const CashTransaction& operation) const;
    void _showFailure(const QString& message);
    void _close(std::optional<CashTransaction> handedBack);
    void _rebuild();

    QPointer<FocusRoute> _route;
    // The dialog's share of the till's front (none for a front no one shares):
    // each step copies it so a step still running when the dialog goes keeps it too.
    std::shared_ptr<CashMachine> _front;
    CashMachine& _machine;
    Request _request;
    std::optional<CashTransaction> _operation;
    QList<CashTransaction> _blocking;
    std::optional<QString> _message;
    bool _error = false;
    // A poll of the machine is in flight (a read of its state).
    bool _polling = false;
    QTimer _pollTimer;
    QVBoxLayout* _body = nullptr;
    DeviceOperation _device;
};

// Empties a dialog's layout; its widgets go at the next turn of the event loop.
void clearCashDialogLayout(QLayout* layout);
// Places a cash machine dialog again after its content changed.
void relayoutCashDialog(QWidget* dialog, FocusRoute* route);

QCoro::Task<std::optional<CashTransaction>> openCashMachineOperationSheet(QWidget* context, CashOperationKind kind, CashMachine& machine,
                                                                          QString tillId, QString sellerName, QString referenceUuid, QString scope,
                                                                          qint64 amountMinor = 0, QString quoteUuid = {});
QCoro::Task<std::optional<CashMachineOutcome>> openCashMachinePaymentSheet(QWidget* context, qint64 amountMinor, CashMachine& machine, QString tillId,
                                                                           QString sellerName, QString quoteUuid, QString saleUuid, QString scope);
