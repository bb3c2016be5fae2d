#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/device_operation.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class CaisseApi;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// A debit made on a gift card or promo code, which becomes a "gift_card"
// fraction of the sale; its payment uuid names the debit when it is put back.
struct GiftCardPayment {
    QString code;
    QString integrationUuid;
    QString paymentUuid;
    qint64 debitedMinor = 0;
    bool operator==(const GiftCardPayment&) const = default;
};

// Puts a debit back under its payment uuid. Fails with the call's ApiFailure.
QCoro::Task<Json> creditGiftCard(WriteHandle write, CaisseApi& api, GiftCardPayment payment);
// The same, without waiting and with its failures ignored.
void creditGiftCardInBackground(CaisseApi& api, GiftCardPayment payment);

// A validity date as "dd/MM/yyyy", never moved to local time; the text as
// received when it is not an ISO date or date-time.
QString giftCardValidityText(const QString& text);

// Looks a card or code up and debits the amount the seller confirms; every
// debit attempt on one card carries the same payment uuid, another card a new
// one. From the debit until its outcome is known (handed back, refused, or,
// after an uncertain debit, put back) the route is held: only the dialog's
// own buttons leave it, "Annuler" once the debit is put back.
class GiftCardPaymentDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    GiftCardPaymentDialog(FocusRoute* route, CaisseApi& api, qint64 toPayMinor, QWidget* parent = nullptr);

    // A debit that may have gone through and was not handed over is put back.
    ~GiftCardPaymentDialog() override;

    const QString& paymentUuid() const { return _paymentUuid; }

private:
    QCoro::Task<void> _lookup();
    QCoro::Task<void> _debit(WriteHandle write);
    QCoro::Task<void> _cancel(WriteHandle write);
    QCoro::Task<bool> _putBack(WriteHandle write);
    QCoro::Task<void> _otherCode(WriteHandle write);
    // A look-up or one of the dialog's writes runs.
    bool _busy() const;
    PressOptions _writeOptions();
    static inline const QString kWriteKey = QStringLiteral("gift-card-write");
    void _refresh();
    void _creditBackIfUncertain();

    QPointer<FocusRoute> _route;
    DeviceOperation _device;
    CaisseApi& _api;
    qint64 _toPayMinor = 0;
    QString _paymentUuid;
    std::optional<Json> _card;
    std::optional<QString> _error;
    // The code's look-up runs (a read).
    bool _looking = false;
    // A debit whose outcome is unknown: the card may have been debited.
    bool _uncertain = false;
    bool _handedOver = false;

    QLineEdit* _code;
    QLabel* _cardLine;
    QLabel* _validity;
    QLabel* _stateText;
    QWidget* _amountBox;
    QLineEdit* _amount;
    QLabel* _errorLine;
    QPushButton* _cancelButton;
    QPushButton* _verify;
    QPushButton* _debitButton;
    QPushButton* _other;
};

// The debit, or none when the seller presses "Annuler".
QCoro::Task<std::optional<GiftCardPayment>> openGiftCardPaymentSheet(QWidget* context, CaisseApi& api, qint64 toPayMinor);
