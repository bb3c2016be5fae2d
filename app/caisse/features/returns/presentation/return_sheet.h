#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/printing/escpos.h"
#include "caisse/features/sales/presentation/sale/pos_quote.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;
struct ExchangeCredit;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// An amount put back on a gift card that paid the sale.
struct GiftCardRefund {
    QString bankReference;
    qint64 amountMinor = 0;

    static GiftCardRefund fromJson(const Json& object);
    bool operator==(const GiftCardRefund&) const = default;
};

// A recorded or pending return, from the "data" object of an answer.
struct ReturnOutcome {
    QString returnUuid;
    QString state;
    std::optional<QString> error;
    std::optional<QString> creditNoteNumber;
    qint64 refundedMinor = 0;
    QList<GiftCardPrint> giftCards;       // the vouchers the return issued
    QList<GiftCardRefund> giftCardRefunds;
    qint64 cashMachineMinor = 0;          // to pay out on the cash machine

    bool isCompleted() const { return state == u"completed"; }
    // FormatException without "return_uuid" or "state".
    static ReturnOutcome fromJson(const Json& data);
};

// One line of the looked-up ticket.
struct ReturnTicketLine {
    QString productUuid;
    QString description;
    double quantity = 1; // units or kilograms sold
    qint64 unitTtcMinor = 0;
    qint64 lineTtcMinor = 0;

    // FormatException without "product_uuid".
    static ReturnTicketLine fromJson(const Json& object);
};

namespace returns {

// The sum of line amount x taken / sold as reals, rounded half away from zero.
qint64 refundMinor(const QList<ReturnTicketLine>& lines, const QList<double>& taken);

} // namespace returns

// Prints an outcome's vouchers under the store name; throws on failure.
using ReturnVoucherPrint = std::function<QCoro::Task<void>(ReturnOutcome, QString)>;

// Takes back all or part of a ticket, refunded as the server decides, as a
// store credit on a gift card, or priced as the credit of an exchange. One
// return uuid per dialog, kept after an uncertain outcome.
class ReturnDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    enum class Mode { refund, credit, exchange };

    ReturnDialog(FocusRoute* route, CaisseApi& api, SaleResult sale, int validMonths, QWidget* parent = nullptr);

    qint64 refundMinor() const { return returns::refundMinor(_lines, _quantities); }
    // Whether the return may be pressed: lines taken and no return running.
    bool canSubmit() const;
    bool busy() const;
    bool uncertain() const { return _uncertain; }
    const std::optional<QString>& returnUuid() const { return _returnUuid; }

private:
    void _rebuild();
    // The lines and mode make a return, whether or not one runs.
    bool _ready() const;
    // After an unknown outcome: the return made under the kept uuid, if any.
    QCoro::Task<void> _lookUpKept();
    void _step(int index, int delta);
    void _choose(Mode mode);
    QCoro::Task<void> _loadShops();
    QCoro::Task<void> _submit(WriteHandle write);
    QCoro::Task<void> _startExchange(WriteHandle write);
    Json _selectedLines() const;

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    SaleResult _sale;
    int _validMonths;
    QList<ReturnTicketLine> _lines;
    QList<double> _quantities;
    qint64 _totalMinor = 0;
    Mode _mode = Mode::refund;
    std::optional<QList<QPair<QString, QString>>> _shops; // (name, uuid)
    bool _loadingShops = false;
    bool _uncertain = false;
    std::optional<QString> _returnUuid;
    std::optional<QString> _error;
    QString _reasonText;

    QWidget* _content = nullptr;
    QLineEdit* _reason = nullptr;
    QComboBox* _shopChoice = nullptr;
};

// The return dialog on a looked-up sale. After a recorded return runs the
// outcome step and gives false; an exchange hands its credit to onExchange
// and gives true.
QCoro::Task<bool> openReturnSheet(QWidget* context, CaisseApi& api, SaleResult sale, QString storeName,
                                  std::function<void(ExchangeCredit)> onExchange, ReturnVoucherPrint printVoucher, int validMonths);

// Asks the state of a pending return again; a refusal gives a "failed"
// outcome with its message, any other failure nothing.
QCoro::Task<std::optional<ReturnOutcome>> resolvePendingReturn(CaisseApi& api, QString returnUuid);

// After a recorded return: prints its vouchers once, pays the cash-machine
// part out (at most once per return uuid) and shows the outcome.
QCoro::Task<void> showReturnOutcome(QWidget* context, ReturnOutcome outcome, ReturnVoucherPrint printVoucher, QString storeName);
