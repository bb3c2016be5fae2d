/*
 * Stores the till's carts and product catalog in a local SQLite file, reached through one worker
 * whose pool has a single thread. The public methods turn their arguments into plain values and
 * submit a job that receives the open connection. The worker opens the file on first need, refuses
 * one written by a newer schema and upgrades an older one before any job sees it. Rows are
 * separated by scope and hold the full object as JSON, with a few columns copied out for keys,
 * search and order. What a cart's checkout goes under lives in a column beside the JSON, so the
 * two can be written independently.
 */
#include "caisse/core/storage/app_database.h"

#include "caisse/core/storage/app_database_worker.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"

#include <QDebug>
#include <QDir>
#include <QSet>
#include <QStandardPaths>

#include <sqlite3.h>

using namespace app_database_detail;

namespace {

// Each table as version 3 had it; every step creates or adds only what is missing.
const char* const kCreateDraftCarts =
    "CREATE TABLE IF NOT EXISTS draft_carts ("
    "scope TEXT NOT NULL, id TEXT NOT NULL, payload TEXT NOT NULL, updated_at INTEGER NOT NULL, "
    "PRIMARY KEY (scope, id))";
// search_text and barcode repeat parts of the payload so that lookups need not parse JSON. The key
// includes the scope, so one product may stand in several catalogs.
const char* const kCreateCatalogEntries =
    "CREATE TABLE IF NOT EXISTS catalog_entries ("
    "scope TEXT NOT NULL, uuid TEXT NOT NULL, search_text TEXT NOT NULL, barcode TEXT NOT NULL, payload TEXT NOT NULL, "
    "PRIMARY KEY (scope, uuid))";
// Keyed by the sale alone and not by scope: a sale has at most one row here.
const char* const kCreatePrintQueue =
    "CREATE TABLE IF NOT EXISTS print_queue ("
    "sale_uuid TEXT NOT NULL, scope TEXT NOT NULL, payload TEXT NOT NULL, state TEXT NOT NULL, "
    "attempts INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
    "PRIMARY KEY (sale_uuid))";
const char* const kCreateCashOperations =
    "CREATE TABLE IF NOT EXISTS cash_operations ("
    "alias_id TEXT NOT NULL, scope TEXT NOT NULL, sale_uuid TEXT NOT NULL, state TEXT NOT NULL, "
    "imported INTEGER NOT NULL DEFAULT 0 CHECK (\"imported\" IN (0, 1)), "
    "machine_imported INTEGER NOT NULL DEFAULT 0 CHECK (\"machine_imported\" IN (0, 1)), "
    "payload TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
    "PRIMARY KEY (alias_id))";

// Version 4: the sale uuid a cart's checkout goes under, kept from before the
// first send until the sale is recorded or refused, so that a retry of that
// cart (after a restart too) can never make a second sale.
const char* const kAddCartSaleUuid = "ALTER TABLE draft_carts ADD COLUMN sale_uuid TEXT";

// Shared by the two version checks in Worker::connection(), before and under the write lock.
QString newerFileText()
{
    return QStringLiteral("La base locale de la caisse vient d’une version plus récente de Tiskrel. "
                          "Mets Tiskrel à jour sur ce poste : le fichier n’a pas été modifié.");
}

// SQLite gives 0 for a file that was just created, which is what makes connection() run all the
// upgrade steps.
int storedSchemaVersion(SQLite::Database& database) { return database.execAndGet("PRAGMA user_version").getInt(); }

// The statement must select the payload as its first column. One unreadable row throws and fails
// the whole read instead of being skipped.
QList<Product> productsOfRows(SQLite::Statement& query)
{
    QList<Product> products;
    while (query.executeStep())
        products.append(Product::fromJson(payloadObject(query.getColumn(0).getString())));
    return products;
}

} // namespace

namespace app_database_detail {

// Integer division rounds toward zero, so a time before 1970 needs one second less: -1500 ms gives
// -1, then -2. For 1500 ms the result is 1 without correction.
qint64 flooredSecondsNow()
{
    const qint64 millis = Clock::nowUtc().toMSecsSinceEpoch();
    return millis / 1000 - ((millis % 1000 != 0 && millis < 0) ? 1 : 0);
}

QDateTime localFromSeconds(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds); }

std::string utf8(const QString& text) { return text.toStdString(); }
QString textOfColumn(const SQLite::Column& column) { return QString::fromStdString(column.getString()); }

// Text that does not parse and JSON that is not an object, such as a list, are refused alike, so
// callers can read fields from the result directly.
Json payloadObject(const std::string& payload)
{
    // Not the parser's English: the user can do nothing with it.
    std::optional<Json> value = json::tryParse(QByteArray::fromStdString(payload));
    if (!value || !value->is_object())
        throw FormatException(QStringLiteral("Enregistrement illisible dans la base locale de la caisse."));
    return std::move(*value);
}

StateError localStoreFailure(const SQLite::Exception& failure)
{
    // The library's own text goes to the log only; the user gets one of the messages below.
    qWarning().noquote() << "Local till database:" << QString::fromUtf8(failure.what());
    // The low byte is SQLite's primary code; extended codes add detail above it.
    // SQLITE_BUSY_SNAPSHOT, 517, becomes 5, which is SQLITE_BUSY.
    switch (failure.getErrorCode() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StateError(QStringLiteral("La base locale de la caisse est occupée par un autre programme : réessaie dans un instant."));
    case SQLITE_FULL:
        return StateError(QStringLiteral("Le disque du poste est plein : la caisse ne peut plus rien enregistrer. "
                                         "Libère de la place puis réessaie."));
    case SQLITE_IOERR:
        return StateError(QStringLiteral("La base locale de la caisse n’a pas pu lire ou écrire sur le disque. "
                                         "Réessaie ; si cela se répète, fais vérifier le disque du poste."));
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return StateError(QStringLiteral("La base locale de la caisse ne peut pas être ouverte en écriture : "
                                         "vérifie les droits sur le dossier Documents."));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StateError(QStringLiteral("La base locale de la caisse est endommagée."));
    default:
        return StateError(QStringLiteral("La base locale de la caisse a rencontré une erreur inattendue."));
    }
}

} // namespace app_database_detail

// path is computed from the folder member, so folder must stay declared before path. An empty
// folder leaves path empty too, and connection() reports it later instead of the constructor
// failing.
AppDatabase::Worker::Worker(QString folderPath)
    : folder(std::move(folderPath)), path(folder.isEmpty() ? QString() : QDir(folder).filePath(AppDatabase::fileName()))
{
    pool.setMaxThreadCount(1);
    // One thread for the object's whole life: the connection never changes thread.
    pool.setExpiryTimeout(-1);
}

AppDatabase::Worker::~Worker()
{
    // A running job may still use the connection, so the jobs end before it is destroyed.
    pool.waitForDone();
    database.reset();
}

// Gives the open connection, opening and upgrading the file on the first call. A missing folder or
// a newer file is remembered in lastingFailure and thrown again on later calls. Other failures, a
// busy or unwritable file for example, are not remembered: database is still null, so the next
// call tries again from the start.
SQLite::Database& AppDatabase::Worker::connection()
{
    if (closed)
        throw StateError(QStringLiteral("La base locale de la caisse est fermée."));
    if (lastingFailure)
        std::rethrow_exception(lastingFailure);
    if (database)
        return *database;
    if (folder.isEmpty()) {
        lastingFailure = std::make_exception_ptr(
            StateError(QStringLiteral("Dossier Documents introuvable : la base locale de la caisse ne peut pas s’ouvrir.")));
        std::rethrow_exception(lastingFailure);
    }
    QDir().mkpath(folder);
    auto opened = std::make_unique<SQLite::Database>(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                     AppDatabase::kBusyTimeoutMs);
    // A file of a newer program is left as it is: nothing below runs on it.
    if (storedSchemaVersion(*opened) > AppDatabase::kSchemaVersion) {
        lastingFailure = std::make_exception_ptr(StateError(newerFileText()));
        std::rethrow_exception(lastingFailure);
    }
    // Comes after the version check because switching to WAL writes to the file. In this mode
    // readers go on while another connection writes.
    opened->exec("PRAGMA journal_mode = WAL");
    // In WAL mode FULL syncs the log at each commit, so a checkout key reported as stored survives
    // a power cut. The setting belongs to the connection and has to be made at each opening.
    opened->exec("PRAGMA synchronous = FULL");
    if (storedSchemaVersion(*opened) != AppDatabase::kSchemaVersion) {
        // IMMEDIATE takes the write lock at once, so two connections cannot both run the steps.
        // Leaving the block by an exception rolls everything back, version number included.
        SQLite::Transaction upgrade(*opened, SQLite::TransactionBehavior::IMMEDIATE);
        // Read again under the write lock: the other connection may have upgraded meanwhile.
        const int version = storedSchemaVersion(*opened);
        if (version > AppDatabase::kSchemaVersion) {
            lastingFailure = std::make_exception_ptr(StateError(newerFileText()));
            std::rethrow_exception(lastingFailure);
        }
        // The steps add up: a file at version 2 gets the cash_operations table and the sale_uuid
        // column, a new one at 0 gets everything. A further step must go after these with its own
        // test.
        if (version == 0) {
            opened->exec(kCreateDraftCarts);
            opened->exec(kCreateCatalogEntries);
        }
        if (version < 2)
            opened->exec(kCreatePrintQueue);
        if (version < 3)
            opened->exec(kCreateCashOperations);
        // ADD COLUMN has no "IF NOT EXISTS" and fails on a column already there. The version test
        // protects it, which holds because the column and the number below are committed together.
        if (version < 4)
            opened->exec(kAddCartSaleUuid);
        // Has to equal kSchemaVersion, against which the next opening compares it.
        opened->exec("PRAGMA user_version = 4");
        upgrade.commit();
    }
    // Assigned only once the upgrade is committed, so a half-prepared connection is never given to
    // a job.
    database = std::move(opened);
    return *database;
}

void AppDatabase::Worker::closeConnection()
{
    // closed is what keeps connection() from quietly opening the file again after this.
    database.reset();
    closed = true;
}

QString AppDatabase::documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

AppDatabase::AppDatabase(QString folder) : _worker(std::make_unique<Worker>(std::move(folder))) {}

// Defined here because unique_ptr needs the complete Worker type to destroy it.
AppDatabase::~AppDatabase() = default;

QString AppDatabase::filePath() const { return _worker->path; }

QCoro::Task<void> AppDatabase::close()
{
    Worker* worker = _worker.get();
    // The job destroys the very connection it is given, hence the unnamed parameter: nothing may
    // use it after closeConnection().
    return awaitDone(worker->submit<bool>([worker](SQLite::Database&) {
        worker->closeConnection();
        return true;
    }));
}

// Name, reference and barcode in one lowercase line: "Thé Vert", "T-12" and "376" give "thé vert
// t-12 376". likePatternOf() must fold case the same way, since SQLite's LIKE ignores case for
// ASCII letters only and would not match "É" with "é".
QString AppDatabase::searchTextOf(const Product& product)
{
    return (product.name + u' ' + product.reference + u' ' + product.barcode).toLower();
}

QString AppDatabase::likePatternOf(const QString& query)
{
    QString normalised = query.trimmed().toLower();
    // Backslashes are doubled first; done last, this would also double those added before % and _.
    // A query of "50%_a" becomes "%50\%\_a%", which finds these characters literally. An empty
    // query becomes "%%", which matches any text.
    normalised.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    normalised.replace(QStringLiteral("%"), QStringLiteral("\\%"));
    normalised.replace(QStringLiteral("_"), QStringLiteral("\\_"));
    return u'%' + normalised + u'%';
}

// Inserts the cart or overwrites the stored one, and moves it to the front of carts() through
// updated_at. A draft keeps the checkout key it already has, as the payload does not carry that
// column.
QCoro::Task<void> AppDatabase::saveCart(Cart cart)
{
    const std::string scope = utf8(cart.scope());
    const std::string id = utf8(cart.id());
    const std::string payload = json::dump(cart.toJson()).toStdString();
    const qint64 now = flooredSecondsNow();
    // A cart no longer a draft (sold, ordered) is recorded: its checkout key goes with the same write.
    const bool closed = cart.status() != u"draft";
    return awaitDone(_worker->submit<bool>([scope, id, payload, now, closed](SQLite::Database& database) {
        // The fifth parameter counts only when the row exists: 1 clears the key, 0 keeps it. A new
        // row gets no key, since the insert does not name the column.
        SQLite::Statement upsert(database,
                                 "INSERT INTO draft_carts (scope, id, payload, updated_at) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT (scope, id) DO UPDATE SET scope = excluded.scope, id = excluded.id, "
                                 "payload = excluded.payload, updated_at = excluded.updated_at, "
                                 "sale_uuid = CASE WHEN ? THEN NULL ELSE draft_carts.sale_uuid END");
        upsert.bind(1, scope);
        upsert.bind(2, id);
        upsert.bind(3, payload);
        upsert.bind(4, static_cast<int64_t>(now));
        upsert.bind(5, closed ? 1 : 0);
        upsert.exec();
        return true;
    }));
}

// Sets the key, or clears it when saleUuid is none. On a stored cart only that column changes:
// payload and updated_at stay, so the order of carts() does not move.
QCoro::Task<void> AppDatabase::setCartSaleUuid(Cart cart, std::optional<QString> saleUuid)
{
    const std::string scope = utf8(cart.scope());
    const std::string id = utf8(cart.id());
    const std::string payload = json::dump(cart.toJson()).toStdString();
    const std::optional<std::string> key = saleUuid ? std::optional<std::string>(utf8(*saleUuid)) : std::nullopt;
    const qint64 now = flooredSecondsNow();
    return awaitDone(_worker->submit<bool>([scope, id, payload, key, now](SQLite::Database& database) {
        // A cart held in memory only is stored with it; a stored one keeps its lines as they are.
        SQLite::Statement upsert(database,
                                 "INSERT INTO draft_carts (scope, id, payload, updated_at, sale_uuid) VALUES (?, ?, ?, ?, ?) "
                                 "ON CONFLICT (scope, id) DO UPDATE SET sale_uuid = excluded.sale_uuid");
        upsert.bind(1, scope);
        upsert.bind(2, id);
        upsert.bind(3, payload);
        upsert.bind(4, static_cast<int64_t>(now));
        if (key)
            upsert.bind(5, *key);
        else
            upsert.bind(5);
        upsert.exec();
        return true;
    }));
}

// An unknown cart and a cart without a key give the same empty result.
QCoro::Task<std::optional<QString>> AppDatabase::cartSaleUuid(QString scope, QString cartId)
{
    return _worker->submit<std::optional<QString>>([scope = utf8(scope), id = utf8(cartId)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT sale_uuid FROM draft_carts WHERE scope = ? AND id = ?");
        query.bind(1, scope);
        query.bind(2, id);
        if (!query.executeStep() || query.getColumn(0).isNull())
            return std::optional<QString>();
        return std::optional<QString>(textOfColumn(query.getColumn(0)));
    });
}

// The most recently saved cart comes first. Times are whole seconds, so the order of two carts
// saved within the same second is not defined.
QCoro::Task<QList<Cart>> AppDatabase::carts(QString scope)
{
    return _worker->submit<QList<Cart>>([scope = utf8(scope)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT payload FROM draft_carts WHERE scope = ? ORDER BY updated_at DESC");
        query.bind(1, scope);
        QList<Cart> found;
        while (query.executeStep())
            found.append(Cart::fromJson(payloadObject(query.getColumn(0).getString())));
        return found;
    });
}

// Swaps the whole catalog of one scope in a single transaction; other scopes are untouched. An
// empty list leaves the scope empty. If an insert fails, on a uuid given twice for example, the
// rollback brings back the previous catalog.
QCoro::Task<void> AppDatabase::replaceCatalog(QString scope, QList<Product> products)
{
    return awaitDone(_worker->submit<bool>([scope = utf8(scope), products = std::move(products)](SQLite::Database& database) {
        struct Row {
            std::string uuid, searchText, barcode, payload;
        };
        // Encoded before the write lock is taken, so that the other connection waits less.
        std::vector<Row> rows;
        rows.reserve(size_t(products.size()));
        for (const Product& product : products)
            rows.push_back({utf8(product.uuid), utf8(searchTextOf(product)), utf8(product.barcode),
                            json::dump(product.toJson()).toStdString()});
        SQLite::Transaction replace(database, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement clear(database, "DELETE FROM catalog_entries WHERE scope = ?");
        clear.bind(1, scope);
        clear.exec();
        SQLite::Statement insert(database,
                                 "INSERT INTO catalog_entries (scope, uuid, search_text, barcode, payload) VALUES (?, ?, ?, ?, ?)");
        for (const Row& row : rows) {
            insert.bind(1, scope);
            insert.bind(2, row.uuid);
            insert.bind(3, row.searchText);
            insert.bind(4, row.barcode);
            insert.bind(5, row.payload);
            insert.exec();
            // A finished statement must be reset before it can take new values; one prepared
            // insert then serves for all the rows.
            insert.reset();
        }
        replace.commit();
        return true;
    }));
}

QCoro::Task<qint64> AppDatabase::catalogCount(QString scope)
{
    return _worker->submit<qint64>([scope = utf8(scope)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT COUNT(uuid) FROM catalog_entries WHERE scope = ?");
        query.bind(1, scope);
        if (!query.executeStep() || query.getColumn(0).isNull())
            return qint64(0);
        return qint64(query.getColumn(0).getInt64());
    });
}

QCoro::Task<QList<Product>> AppDatabase::searchProducts(QString scope, QString queryText)
{
    // A blank query lists the whole catalog of the scope; any other stops at the first 80 matches
    // in search_text order.
    const bool limited = !queryText.trimmed().isEmpty();
    // The C++ literal '\\' reaches SQLite as one backslash, the character likePatternOf() puts
    // before % and _.
    std::string sql = "SELECT payload FROM catalog_entries WHERE scope = ? AND search_text LIKE ? ESCAPE '\\' ORDER BY search_text ";
    if (limited)
        sql += "LIMIT 80";
    return _worker->submit<QList<Product>>(
        [scope = utf8(scope), pattern = utf8(likePatternOf(queryText)), sql](SQLite::Database& database) {
            SQLite::Statement query(database, sql);
            query.bind(1, scope);
            query.bind(2, pattern);
            return productsOfRows(query);
        });
}

// Compares the barcode exactly, without trimming. The result is a list because nothing in the
// table stops several products from sharing a barcode.
QCoro::Task<QList<Product>> AppDatabase::barcodeProducts(QString scope, QString barcode)
{
    return _worker->submit<QList<Product>>([scope = utf8(scope), barcode = utf8(barcode)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT payload FROM catalog_entries WHERE scope = ? AND barcode = ?");
        query.bind(1, scope);
        query.bind(2, barcode);
        return productsOfRows(query);
    });
}

// Gives the products found, keyed by uuid; a uuid not in the catalog is simply absent from the
// map, so callers must check for it. The set removes repeated uuids, and an empty request is
// answered without submitting a job.
QCoro::Task<QMap<QString, Product>> AppDatabase::productsByUuid(QString scope, QStringList uuids)
{
    const QSet<QString> asked(uuids.cbegin(), uuids.cend());
    if (asked.isEmpty())
        return []() -> QCoro::Task<QMap<QString, Product>> { co_return {}; }();
    std::vector<std::string> wanted;
    for (const QString& uuid : asked)
        wanted.push_back(utf8(uuid));
    return _worker->submit<QMap<QString, Product>>([scope = utf8(scope), wanted](SQLite::Database& database) {
        // In slices: SQLite bounds the number of parameters of one statement.
        constexpr size_t kSlice = 500;
        QMap<QString, Product> found;
        for (size_t start = 0; start < wanted.size(); start += kSlice) {
            // For 1200 uuids the slices hold 500, 500 and 200.
            const size_t count = std::min(kSlice, wanted.size() - start);
            std::string sql = "SELECT uuid, payload FROM catalog_entries WHERE scope = ? AND uuid IN (";
            for (size_t i = 0; i < count; ++i)
                sql += i == 0 ? "?" : ", ?";
            sql += ")";
            // Prepared for each slice, because the number of placeholders depends on its size.
            // Parameter 1 is the scope, so the uuids start at 2.
            SQLite::Statement query(database, sql);
            query.bind(1, scope);
            for (size_t i = 0; i < count; ++i)
                query.bind(int(i) + 2, wanted[start + i]);
            while (query.executeStep())
                found.insert(textOfColumn(query.getColumn(0)), Product::fromJson(payloadObject(query.getColumn(1).getString())));
        }
        return found;
    });
}
