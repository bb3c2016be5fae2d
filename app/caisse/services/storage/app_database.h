#pragma once

#include "caisse/services/storage/cash_transaction.h"
#include "caisse/services/printing/print_job_state.h"
#include "caisse/services/printing/ticket.h"
#include "caisse/services/sales/cart.h"
#include "caisse/services/sales/category_tree.h"
#include "caisse/services/sales/product.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

// A row of the print queue as the print service receives it.
struct PrintQueueData {
    QString saleUuid;
    QString scope;
    QString payload; // the receipt's JSON
    PrintJobState state = PrintJobState::queued;
    qint64 attempts = 0;
    QDateTime createdAt; // local, whole seconds
    QDateTime updatedAt;
};

// A catalog given to AppDatabase::replaceCatalogFrom while it is still
// being read: the list's products in slices of sliceSize, each given once,
// on any thread, by whoever reads it (and encoded for the write there);
// the write takes the slices in list order as they come. A slice that
// cannot be given fails: the write stops there and nothing is written.
class CatalogStream {
public:
    CatalogStream(qsizetype count, qsizetype sliceSize);
    ~CatalogStream();
    CatalogStream(const CatalogStream&) = delete;
    CatalogStream& operator=(const CatalogStream&) = delete;

    qsizetype sliceCount() const;
    qsizetype sliceStart(qsizetype slice) const;
    qsizetype sliceEnd(qsizetype slice) const;

    // The products of that slice, as many as it holds, in list order.
    void put(qsizetype slice, std::vector<Product> products);
    void fail(qsizetype slice);
    // Every slice not given yet fails: the reader is done.
    void end();

    struct State;

private:
    friend class AppDatabase;
    std::unique_ptr<State> _state;
};

// The till's local SQLite file: unfinished carts, the catalog of each
// till, the receipt print queue and the cash-machine operations, every row
// filed under the scope key of its till. The one road to that file.
//
// Every operation returns at once: its statements run on one connection
// served by a worker thread of this object, one at a time, in the order
// issued. The file is opened by the first operation; a second AppDatabase
// (the quick order-taking screen) may have the same file open. SQLite's
// failures reach the caller as a StateError with a French sentence by
// result code (busy, disk full, unwritable, damaged...), never SQLite's text.
class AppDatabase {
public:
    static constexpr int kSchemaVersion = 6;
    // How long a statement waits for the other connection's write lock.
    static constexpr int kBusyTimeoutMs = 30'000;

    // The user's Documents folder, or the empty text when it is unknown.
    static QString documentsFolder();
    static QString fileName() { return QStringLiteral("tiskrel_caisse.sqlite"); }

    // The file lies in folder; without a folder every operation fails.
    explicit AppDatabase(QString folder = documentsFolder());
    // Lets the statements already issued finish, then closes the connection.
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    QString filePath() const;

    // After it, every operation fails.
    QCoro::Task<void> close();

    // Carts and catalog.
    QCoro::Task<void> saveCart(Cart cart);
    QCoro::Task<QList<Cart>> carts(QString scope);
    // The sale uuid of a cart's checkout: stored before the checkout is sent
    // and sent again by every retry of that cart, until the sale is recorded
    // (saving the cart as no longer a draft drops it) or refused (none).
    QCoro::Task<void> setCartSaleUuid(Cart cart, std::optional<QString> saleUuid);
    QCoro::Task<std::optional<QString>> cartSaleUuid(QString scope, QString cartId);
    // The payments already taken for a cart's sale (a JSON list, as the
    // payment screen writes it): kept until the cart is sold, so that a retry,
    // after a restart too, shows them and sends them again unchanged.
    QCoro::Task<void> setCartPayments(Cart cart, Json payments);
    QCoro::Task<Json> cartPayments(QString scope, QString cartId);
    // The uuid of a store order made from the cart, kept before it is sent
    // and sent again by every retry until the server answered.
    QCoro::Task<void> setCartOrderUuid(Cart cart, std::optional<QString> orderUuid);
    QCoro::Task<std::optional<QString>> cartOrderUuid(QString scope, QString cartId);
    QCoro::Task<void> replaceCatalog(QString scope, QList<Product> products);
    // The same from a catalog still being read: its slices are written as
    // they come, inside the one transaction; a slice that fails, like a
    // failed write, leaves the old catalog as it was.
    QCoro::Task<void> replaceCatalogFrom(QString scope, std::shared_ptr<CatalogStream> stream);
    QCoro::Task<qint64> catalogCount(QString scope);
    // A query of three characters or more is looked up in the catalog's
    // index of character runs; shorter ones scan. Same rows, order and limit.
    // The empty query lists the whole catalog, every payload decoded: the
    // screens read it by pages (catalogPage, categoryPage) instead.
    QCoro::Task<QList<Product>> searchProducts(QString scope, QString query);
    // Part of what the empty query lists: count products from offset, in
    // the same order, for a list that shows a window of the catalog.
    QCoro::Task<QList<Product>> catalogPage(QString scope, qint64 offset, qint64 count);
    // The category tree of the catalog in search order, kept with its rows,
    // without a payload read (rows the index does not vouch for: counted
    // from what each files them under); none for a scope without rows.
    QCoro::Task<std::optional<caisse::CategoryTree>> categoryTree(QString scope, bool productOrder);
    // Part of the products filed exactly at that path of the tree, in its order.
    QCoro::Task<QList<Product>> categoryPage(QString scope, QStringList path, bool productOrder, qint64 offset, qint64 count);
    QCoro::Task<QList<Product>> barcodeProducts(QString scope, QString barcode);
    QCoro::Task<QMap<QString, Product>> productsByUuid(QString scope, QStringList uuids);
    // The ranked products found, by rank, equal ranks in search order: the
    // head of a list whose best sellers come first.
    QCoro::Task<QList<Product>> rankedProducts(QString scope, QHash<QString, int> ranks);

    // Print queue.
    QCoro::Task<void> enqueuePrintJob(QString scope, Ticket ticket);
    QCoro::Task<std::optional<PrintJobState>> printJobState(QString saleUuid);
    QCoro::Task<void> updatePrintJob(QString saleUuid, PrintJobState state, std::optional<qint64> attempts = std::nullopt);
    QCoro::Task<QList<PrintQueueData>> pendingPrintJobs(QString scope);

    // Cash-machine operations.
    QCoro::Task<void> saveCashTransaction(CashTransaction transaction);
    QCoro::Task<std::optional<CashTransaction>> cashTransactionByAlias(QString aliasId);
    QCoro::Task<QList<CashTransaction>> unresolvedCashTransactions(QString scope);
    QCoro::Task<QList<CashTransaction>> cashTransactionsAwaitingMachineImport(QString scope);
    QCoro::Task<QList<CashTransaction>> cashTransactionsOfSale(QString saleUuid);

    // The search text of a product: name, reference and barcode joined by
    // single spaces, lower-cased.
    static QString searchTextOf(const Product& product);
    // A query made into the LIKE pattern: trimmed, lower-cased, "\", "%" and "_" escaped, between "%".
    static QString likePatternOf(const QString& query);

    struct Worker;

private:
    // What the till keeps beside a cart's lines until it is sold.
    enum class CartKey { saleUuid, salePayments, orderKey };
    // Sets one of them, or clears it with none: a cart held in memory only
    // is stored with it, a stored one keeps its lines as they are.
    QCoro::Task<void> _setCartKey(Cart cart, CartKey key, std::optional<std::string> value);

    std::unique_ptr<Worker> _worker;
};
