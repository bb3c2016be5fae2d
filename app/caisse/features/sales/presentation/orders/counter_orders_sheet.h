#pragma once

#include "core/utils/write_handle.h"
#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/config/caisse_config.h"
#include "core/utils/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CaisseApi;
class FocusRoute;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

// Sets the cart aside for a customer who comes back for it ("Mises de côté"):
// the server reserves the stock and may take a deposit; lists the open
// counter orders with their pickup (the balance) and cancelling.
class CounterOrdersDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    CounterOrdersDialog(CaisseApi& api, CaisseConfig config, Json lines, std::optional<QString> customerId,
                        std::optional<QString> customerName, qint64 payableMinor, QString orderUuid,
                        std::function<QCoro::Task<void>()> onCreated, FocusRoute* route, QWidget* parent = nullptr);

    // The offered deposit and pickup methods: (code, label) in the till's order.
    static QList<QPair<QString, QString>> _availablePaymentMethods(const CaisseConfig& config);
    // payable × percent ÷ 100 rounded up to the cent; 0 without deposits.
    static qint64 _minimumDeposit(const CaisseConfig& config, qint64 payableMinor);
    // Euros with at most two decimals to cents; an empty text is 0; none when invalid.
    static std::optional<qint64> _parseEuros(const QString& text);

    // True while a reservation, a pickup or a cancellation runs.
    bool busy() const;
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }

signals:
    void loadEnded();

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _create(WriteHandle write);
    QCoro::Task<void> _pickup(WriteHandle write, Json order);
    QCoro::Task<void> _cancel(WriteHandle write, Json order);
    // action: "pickup" or "cancel".
    QCoro::Task<void> _send(WriteHandle write, QString orderUuid, QString action, Json body, QString success);
    void _redraw();
    QWidget* _form();
    QWidget* _orderCard(const Json& order);

    CaisseApi& _api;
    CaisseConfig _config;
    Json _lines;
    std::optional<QString> _customerId;
    std::optional<QString> _customerName;
    qint64 _payableMinor;
    QString _orderUuid;
    std::function<QCoro::Task<void>()> _onCreated;
    FocusRoute* _route;
    QList<QPair<QString, QString>> _methods;
    qint64 _minimum = 0;

    bool _loading = true;
    bool _created = false;
    std::optional<QString> _error;
    Json _orders = Json::array();
    QString _depositMethod;
    QString _depositText;

    QVBoxLayout* _body;
};

// Completes when the dialog closes.
QCoro::Task<void> openCounterOrdersSheet(QWidget* context, CaisseApi& api, CaisseConfig config, Json lines,
                                         std::optional<QString> customerId, std::optional<QString> customerName,
                                         qint64 payableMinor, QString orderUuid,
                                         std::function<QCoro::Task<void>()> onCreated);
