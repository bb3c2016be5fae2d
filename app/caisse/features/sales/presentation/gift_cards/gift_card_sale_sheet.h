#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/printing/escpos.h"
#include "core/utils/typed_number.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace giftCardSale {

// What a recorded sale gave back.
struct Sold {
    QString documentNumber;
    qint64 totalMinor = 0;
    QList<GiftCardPrint> cards;
};

} // namespace giftCardSale

// Prints the voucher of a sale: document number, total, cards.
using GiftCardSalePrint = std::function<QCoro::Task<void>(QString, qint64, QList<GiftCardPrint>)>;

// Sells one gift card apart from any cart: amount, issuing source, payment
// method; the sale uuid is kept after an uncertain outcome so the card is
// never sold twice.
class GiftCardSaleDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    GiftCardSaleDialog(FocusRoute* route, CaisseApi& api, QStringList methods, QWidget* parent = nullptr);

    // The typed amount in cents; none unless it reads and is at least one cent.
    std::optional<qint64> amountMinor() const;
    // Whether a sale may be pressed: the fields ready and no sale running.
    bool canSubmit() const;
    const QString& method() const { return _method; }
    const std::optional<QString>& saleUuid() const { return _saleUuid; }
    bool submitting() const;

private:
    QCoro::Task<void> _loadShops();
    QCoro::Task<void> _submit(WriteHandle write);
    void _refresh();
    // The fields make a sale, whether or not one runs.
    bool _ready() const;

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    QStringList _methods;
    QString _method;
    std::optional<QList<QPair<QString, QString>>> _shops; // (name, integration uuid)
    bool _loading = false;
    typed::Reading _amountReading() const;
    std::optional<QString> _error;
    std::optional<QString> _saleUuid;

    QLineEdit* _amount = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _noShop = nullptr;
    QWidget* _shopBox = nullptr;
    QComboBox* _shopChoice = nullptr;
    QComboBox* _methodChoice = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _submitButton = nullptr;
};

// Shows the sale dialog; after a recorded sale prints the voucher when
// autoPrint is on, then confirms the codes sold ("Imprimer" prints again).
// Completes when the dialog closes, or after the confirmation.
QCoro::Task<void> openGiftCardSaleSheet(QWidget* context, CaisseApi& api, bool autoPrint, QStringList methods, GiftCardSalePrint onPrint);
