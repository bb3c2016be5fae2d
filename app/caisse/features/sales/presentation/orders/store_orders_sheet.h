#pragma once

#include <functional>

#include "caisse/core/ui/caisse_dialog.h"
#include "caisse/services/config/caisse_config.h"
#include "caisse/services/printing/escpos.h"
#include "caisse/services/sales/cart.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/widgets/busy_action.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

// The store order's save, the press the dialog's fields follow.
inline const QString kStoreOrderSave = QStringLiteral("store-order-save");

class CaisseApi;
class FocusRoute;
class PrintService;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// Where a cart keeps the uuid of the store order made from it: read when the
// dialog opens, kept before the first save goes out, so that every retry,
// in another opening or after a restart too, sends the same one.
struct StoreOrderKey {
    std::optional<QString> uuid;
    std::function<QCoro::Task<void>(QString)> keep;
};

// Turns the cart into an order for a given day ("Commande pour une date"):
// client, day, an optional deposit and note; once saved, prints the order
// ticket and offers to send the confirmation to the client. Every save of
// the cart carries the same "order_uuid" (see StoreOrderKey); the dialog is
// held while a save runs.
class StoreOrderDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    StoreOrderDialog(CaisseApi& api, CaisseConfig config, Cart cart, PrintService& printService, QString sellerName,
                     QString storeName, QString storeUuid, FocusRoute* route, QWidget* parent = nullptr, StoreOrderKey key = {});

    static inline const QString kUnansweredText =
        QStringLiteral("Le serveur n’a pas répondu : la commande a peut-être été enregistrée. « Enregistrer la commande » la renvoie "
                       "sous la même référence, sans doublon.");
    static inline const QString kKeyNotKeptText = QStringLiteral("Le panier n’a pas pu être sauvegardé. Réessaie avant de continuer.");

    static QString _paymentMethodLabel(const QString& code);
    // 2 -> "2", 1.25 -> "1,25".
    static QString _quantityText(double quantity);

    const QString& orderUuid() const { return _orderUuid; }
    const QStringList& paymentMethods() const { return _paymentMethods; }
    const QString& depositMethod() const { return _depositMethod; }
    qint64 ticketCopies() const { return _ticketCopies; }
    bool showTicketPrices() const { return _showTicketPrices; }
    bool saving() const { return isPressRunning(this, kStoreOrderSave); }
    bool printing() const { return isPressRunning(this, kStoreOrderPrint); }
    const std::optional<QuickOrderTicket>& ticket() const { return _ticket; }
    const std::optional<QString>& printMessage() const { return _printMessage; }

    void setClient(Json client);
    void setDay(QDate day);

signals:
    void settingsEnded();
    void printEnded();

private:
    QCoro::Task<void> _loadSettings();
    QCoro::Task<void> _pickClient();
    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _save(WriteHandle write);
    QCoro::Task<void> _print(int copies);
    PressOptions _printPress();
    static inline const QString kStoreOrderPrint = QStringLiteral("store-order-print");
    void _redraw();
    void _fillMethods();
    void _showDone();

    CaisseApi& _api;
    CaisseConfig _config;
    Cart _cart;
    PrintService& _printService;
    QString _sellerName;
    QString _storeName;
    QString _storeUuid;
    FocusRoute* _route;
    std::function<QCoro::Task<void>(QString)> _keepOrderUuid;
    bool _orderUuidKept = false;

    QString _orderUuid;
    std::optional<Json> _client;
    std::optional<QDate> _day;
    QString _depositMethod = QStringLiteral("cash");
    QStringList _paymentMethods;
    qint64 _ticketCopies = 1;
    bool _showTicketPrices = true;
    Json _dateShortcuts = Json::array();
    // The order's fields and "Annuler" wait for the save, not only its button.
    std::optional<QString> _error;
    std::optional<QString> _printMessage;
    std::optional<Json> _savedOrder;
    std::optional<QuickOrderTicket> _ticket;

    QWidget* _formView;
    QPushButton* _clientRow;
    QLabel* _clientContact;
    QPushButton* _dayRow;
    QLineEdit* _deposit;
    QWidget* _methodBox;
    QComboBox* _method;
    QPlainTextEdit* _note;
    QLabel* _errorLine;
    QPushButton* _cancel;
    QPushButton* _saveButton;
    QWidget* _doneView = nullptr;
    QLabel* _printLine = nullptr;
    QPushButton* _reprint = nullptr;
};

// The open store orders, searchable; "Encaisser" closes with the order.
class OrdersToPayDialog : public CaisseDialogSurface {
    Q_OBJECT
public:
    OrdersToPayDialog(CaisseApi& api, FocusRoute* route, QWidget* parent = nullptr);

    // "Pour " follows: "aujourd’hui", "demain", the long date, "(en retard)" after a past one.
    static QString _dateLabel(const Json& forDate, const QDate& today);

    static inline Tunable kSearchDebounce{std::chrono::milliseconds(300)};
    // How many pages of open orders the list reads at most.
    static constexpr int kPages = 20;
    static inline const QString kBeyondText =
        QStringLiteral("Seules les commandes des %1 premières pages sont affichées : précise la recherche.").arg(kPages);

signals:
    void listEnded();

private:
    QCoro::Task<void> _load(QString query);
    void _redraw();

    CaisseApi& _api;
    FocusRoute* _route;
    QLineEdit* _search;
    QTimer _debounce;
    QVBoxLayout* _body;
    bool _answered = false;
    // More pages than kPages: the rest is not shown.
    bool _beyond = false;
    std::optional<QString> _error;
    Json _orders = Json::array();
};

// True when an order was saved and the seller closed with "Terminer".
QCoro::Task<bool> openStoreOrderCreation(QWidget* context, CaisseApi& api, CaisseConfig config, Cart cart,
                                         PrintService& printService, QString sellerName, QString storeName,
                                         QString storeUuid, StoreOrderKey key = {});
// The chosen open store order, as listed; none when closed.
QCoro::Task<std::optional<Json>> openStoreOrdersToPay(QWidget* context, CaisseApi& api);
