#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/device_operation.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CaisseApi;
class QVBoxLayout;

// A card payment the terminal completed: the till's id of it and the amount
// the server last reported.
struct TerminalPaymentOutcome {
    QString paymentUuid;
    qint64 amountMinor = 0;
    bool operator==(const TerminalPaymentOutcome&) const = default;
};

// One card payment on the store's terminal, driven through the server: the
// amount is sent, the payment is followed every 2 seconds until it is
// final. A create whose answer was lost is followed up under the same uuid,
// never taken as failed: only a final state or the server's "not found" ends
// it, and the route is held meanwhile. Once it ended "Continuer" (completed)
// or "Fermer" close the dialog, and so do Escape and the barrier: a
// completed payment is handed back however the dialog is left.
class TerminalPaymentDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    TerminalPaymentDialog(FocusRoute* route, CaisseApi& api, QString quoteUuid, qint64 amountMinor, QWidget* parent = nullptr);

    static inline Tunable kPollInterval{std::chrono::seconds(2)};
    // "completed", "failed" and "cancelled"; any other text is in progress.
    static bool isFinal(const QString& state);
    // The state and words of a payment whose create was not answered.
    static inline const QString kUnconfirmedState = QStringLiteral("unconfirmed");
    static inline const QString kUnconfirmedText = QStringLiteral("Le terminal n’a pas confirmé : vérification en cours.");
    static inline const QString kNeverCreatedText = QStringLiteral("Le paiement n’a pas été créé sur le terminal : rien n’a été encaissé.");

    const QString& paymentUuid() const { return _paymentUuid; }
    const QString& state() const { return _state; }
    const QString& message() const { return _message; }
    qint64 shownMinor() const { return _amountMinor; }
    bool pollPending() const { return _pollTimer.isActive(); }

private:
    QCoro::Task<void> _start();
    void _apply(const Json& data);
    void _schedulePoll();
    QCoro::Task<void> _poll();
    QCoro::Task<void> _cancel(WriteHandle write);
    void _close(bool withOutcome);
    void _rebuild();
    void _holdWhileOpen();

    QPointer<FocusRoute> _route;
    // While the payment is not final the route stays open.
    DeviceOperation _device;
    CaisseApi& _api;
    QString _quoteUuid;
    QString _paymentUuid;
    QString _state = QStringLiteral("creating");
    QString _message = QStringLiteral("Envoi du montant au terminal…");
    qint64 _amountMinor = 0;
    bool _polling = false;
    QTimer _pollTimer;
    QVBoxLayout* _body = nullptr;
};

// The outcome once the terminal completed the payment; none after "Fermer".
QCoro::Task<std::optional<TerminalPaymentOutcome>> openTerminalPaymentSheet(QWidget* context, CaisseApi& api, qint64 amountMinor,
                                                                           QString quoteUuid);
