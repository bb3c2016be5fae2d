#pragma once

#include "caisse/services/printing/print_service.h"
#include "caisse/services/printing/printer_config.h"
#include "caisse/services/printing/ticket_identity.h"
#include "caisse/services/printing/escpos.h"
#include "caisse/services/sales/category_pages.h"
#include "caisse/services/sales/product.h"
#include "caisse/quick_order/quick_order_lines.h"
#include "core/utils/async.h"
#include "core/utils/json.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class CaisseApi;
class CatalogSync;
class TerminalIdentity;
class QTimer;

enum class QuickOrderStep { seller, store, customer, date, products, note, done };

// A store as order-taking holds it: three texts, "reseller" "true" or "false".
struct QuickOrderStore {
    QString uuid;
    QString name;
    QString reseller = QStringLiteral("false");

    bool isReseller() const { return reseller == QStringLiteral("true"); }
    // {"uuid", "name", "reseller"}, the form kept in "prise_commande_magasin".
    Json toJson() const;
    // An object of the store list: "reseller" "true" only for the boolean true.
    static QuickOrderStore fromListEntry(const Json& entry);
    // The stored form; none when the uuid or the name is missing.
    static std::optional<QuickOrderStore> fromStored(const Json& stored);
    bool operator==(const QuickOrderStore&) const = default;
};

bool _isReseller(const std::optional<QuickOrderStore>& store);

// The stores of the quick-order store list (its "data"); none when that is
// absent. Throws FormatException on another shape.
QList<QuickOrderStore> quickOrderStoresOf(const Json& data);

// A custom line (a designation typed by the seller) or a composed line (a
// name over catalog ingredients). Immutable: an edit makes a new one.
struct QuickCustomLine {
    QString description;
    qint64 unitPriceMinor = 0;
    double quantity = 1;
    QStringList componentLabels;
    QMap<QString, qint64> componentQuantities;
    QList<Product> componentProducts;

    bool isComposed() const { return !componentLabels.isEmpty(); }
    // Unit price × quantity, to the nearest cent, halves away from zero.
    qint64 totalMinor() const;
    // {"product_uuid", "quantity"} of each ingredient counted at least once, in order.
    Json orderComponents() const;
    // "2 × Croissant" per ingredient counted at least once, " (6 au total)" beyond one line.
    QStringList ticketDetails() const;
    bool operator==(const QuickCustomLine&) const = default;
};

// A designation as an order sends and prints it: beyond 255 UTF-16 units,
// its first 252 (never half a surrogate pair), trailing blanks removed, "…".
QString quickOrderDescription(const QString& description);

// The print service of the order-taking screen: the till's, on the
// screen's own database, without a printer store: the settings live in
// memory, replaced at each store change, and are never looked for on the
// device. No printer, port 9100, 80 mm, drawer on cash, a disabled label
// printer until a store's answer.
std::shared_ptr<PrintService> quickOrderPrintService(std::function<AppDatabase&()> database);

// What a test puts in place of the screen's print service (none: the one above).
std::function<std::shared_ptr<PrintService>(std::function<AppDatabase&()>)>& quickOrderPrintServiceStandIn();

// The printer settings of a config answer's "printer" object; throws
// FormatException on a value of the wrong kind.
PrinterConfig quickOrderPrinterOf(const Json& printer);

// The catalog as a store offers it: its excluded products left out, its
// minimum quantities in place of the products' own.
QList<Product> quickOrderStoreView(const QList<Product>& catalog, const QSet<QString>& excluded, const QMap<QString, double>& minimums);

// The state record of the order-taking screen. The working objects live as
// long as the screen; the closing of the screen keeps the API client and the
// identity until its lock has ended.
struct _QuickOrderAppState {
    std::shared_ptr<CaisseApi> api;
    std::shared_ptr<TerminalIdentity> terminal;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<CatalogSync> catalogSync;
    std::shared_ptr<PrintService> printer;

    std::optional<Json> _initialOrder;
    std::optional<QString> _editedOrderId;
    QuickOrderStep _step = QuickOrderStep::seller;
    QString _sellerName;
    std::optional<QuickOrderStore> _store;
    // The store of last time has been read (or found absent): the seller step asks its sellers.
    bool _storeRead = false;
    std::optional<int> _storeCount;
    std::optional<Json> _customer;
    std::optional<QDateTime> _forDate;
    QList<QuickOrderLine> _lines;
    QList<QuickCustomLine> _customLines;
    QString _note;
    QString _deposit;
    QString _discount;
    double _initialDiscountRate = 0;
    int _copies = 1;
    bool _copiesTouched = false;
    std::optional<QString> _companySlug;

    SharedTask<bool> _catalogLoad;
    int _catalogLoadCount = 0;
    std::shared_ptr<const QList<Product>> _catalog;
    // While _catalog is only its first page (best sellers first): the whole
    // catalog's size; the rest is read when the user scrolls, searches or
    // needs it (none once it is read whole).
    std::optional<qint64> _catalogSize;
    SharedTask<bool> _catalogWholeRead;
    // While only the first page is read: its categories, from the tree kept
    // with the local rows, and the products of the open one as read so far.
    caisse::CategoryPages _categories;
    std::optional<QMap<QString, int>> _bestSellers;
    std::optional<QString> _catalogError;
    bool _catalogLoading = false;

    // The store's settings (QuickOrderStoreSettings), defaults until an answer.
    qint64 _ticketCopies = 1;
    bool _showPrices = true;
    std::optional<TicketIdentity> _receiptIdentity;
    QString _quantityRules = QStringLiteral("off");
    bool _productOrder = false;
    bool _showReference = true;
    qint64 _leadTimeDefaultHours = 0;
    QMap<QString, QString> _closedDays;
    // Replaced by new ones at each reading, never changed in place: the store
    // view of the catalog is reused while the same three objects stand.
    std::shared_ptr<const QSet<QString>> _excludedProducts = std::make_shared<const QSet<QString>>();
    std::shared_ptr<const QMap<QString, double>> _minQuantities = std::make_shared<const QMap<QString, double>>();
    double _discountMaxPercent = 0;
    QStringList _paymentMethods{QStringLiteral("cash"), QStringLiteral("bancontact"), QStringLiteral("card")};
    QList<Json> _dateShortcuts;
    QList<Json> _deliveryPoints;

    QSet<QString> _exemptProducts;
    std::optional<QString> _depositMethod;
    bool _delivery = false;
    std::optional<QString> _deliveryPoint;
    std::optional<QString> _orderUuid;
    // The last submission got no answer: the order may exist under
    // _orderUuid, which edits keep until the server has answered.
    bool _outcomeUnknown = false;
    std::optional<QString> _error;
    std::optional<Json> _saved;
    std::optional<QuickOrderTicket> _ticket;
    std::optional<QString> _printStatus;

    // The store view of the catalog and what it was made from.
    std::shared_ptr<const QList<Product>> _storeView;
    std::shared_ptr<const QList<Product>> _storeViewCatalog;
    std::shared_ptr<const QSet<QString>> _storeViewExcluded;
    std::shared_ptr<const QMap<QString, double>> _storeViewMinimums;

    bool _hasItems() const { return !_lines.isEmpty() || !_customLines.isEmpty(); }
    // The order's lateness hint of a product: none for the edited order's products.
    std::optional<QString> _lateReason(const Product& product) const;
    // The first line whose quantity cannot be ordered, as "<name> : <why>".
    std::optional<QString> _quantityProblem() const;
    // Product lines each rounded to the cent, plus the custom lines.
    qint64 _grossMinor() const;
    // The typed discount in percent: 0 when empty, none outside 0 to 100.
    std::optional<double> _discountRate() const;
    qint64 _totalMinor() const;
    // The typed deposit through the kit's reader: at most two decimals, as it is sent.
    typed::Reading _depositReading() const;
    // The typed deposit in cents: 0 when empty, none when it does not read.
    std::optional<qint64> _depositMinor() const;
    // The recording body, keys in their fixed order.
    Json _orderBody() const;
    // The checks of a recording in their order; makes the order uuid of a
    // new order on the way. None when the order may be sent.
    std::optional<QString> _refusal();
    // The order ticket of a recording answer's "data" (an empty object before).
    QuickOrderTicket _ticketOf(const Json& answer) const;
    std::optional<Json> _ticketDelivery(const Json& answer) const;
    // `_copies` as the store's ticket copies, held within 0 to 20.
    int defaultCopies() const;

    // Reads the settings of a config answer's "data" (printer aside) in the
    // order of their table; a value of the wrong kind throws
    // FormatException and leaves the later ones as they were.
    void applyStoreSettings(const Json& data);
};
