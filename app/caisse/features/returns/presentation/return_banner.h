#pragma once

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/features/returns/exchange_credit.h"
#include "caisse/features/returns/presentation/return_sheet.h"

#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BarcodeCameraView;
class CaisseApi;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// How long a camera detection keeps the next ones away: exactly this long later is accepted.
inline constexpr qint64 kTicketScanWindowMicros = 1'200'000;

// The first step of a return: the ticket found by its typed or scanned
// number (a wedge scanner types into the field, the camera reads Code 128),
// and the returns the server keeps pending, replayed on request.
class ReturnBannerDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    ReturnBannerDialog(FocusRoute* route, CaisseApi& api, QString storeName, int validityMonths, std::function<void(ExchangeCredit)> onExchange,
                       ReturnVoucherPrint printVoucher, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    bool scanning() const { return _scanning; }
    // "Retour du dd/MM à HH:mm" in local time, else "Retour en attente".
    static QString _formatAt(const QString& createdAt);

    void _handleScannedCode(const QString& code);

private:
    QCoro::Task<void> _loadPending();
    QCoro::Task<void> _openTicketReturn();
    QCoro::Task<void> _resolve(QString returnUuid);
    void _openScanner();
    void _closeScanner();
    void _onScannerFailed();
    void _rebuild();

    QPointer<FocusRoute> _route;
    CaisseApi& _api;
    QString _storeName;
    int _validityMonths;
    std::function<void(ExchangeCredit)> _onExchange;
    ReturnVoucherPrint _printVoucher;
    std::optional<QList<Json>> _pending;
    std::optional<QString> _error;
    bool _busy = false;
    bool _scanning = false;
    std::optional<QDateTime> _lastScanAt;
    QString _ticketText;

    QLineEdit* _field = nullptr;
    QWidget* _content = nullptr;
    BarcodeCameraView* _camera = nullptr;
};

// Shows the lookup; completes when it closes (an exchange reaches the
// caller through onExchange).
QCoro::Task<void> showReturnBanner(QWidget* context, CaisseApi& api, QString storeName, std::function<void(ExchangeCredit)> onExchange,
                                   ReturnVoucherPrint printVoucher, int validityMonths);
