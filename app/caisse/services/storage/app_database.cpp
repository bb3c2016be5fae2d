#include "caisse/services/storage/app_database.h"

#include "caisse/services/storage/app_database_worker.h"
#include "caisse/services/storage/catalog_trigrams.h"
#include "caisse/services/storage/sqlite_library.h"
#include "caisse/services/sales/category_tree.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/parallel_slices.h"

#include <QDebug>
#include <QDir>
#include <QThreadPool>
#include <QSet>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <numeric>
#include <unordered_map>

using namespace app_database_detail;

namespace {

// Each table as version 3 had it; every step creates or adds only what is missing.
const char* const kCreateDraftCarts =
    "CREATE TABLE IF NOT EXISTS draft_carts ("
    "scope TEXT NOT NULL, id TEXT NOT NULL, payload TEXT NOT NULL, updated_at INTEGER NOT NULL, "
    "PRIMARY KEY (scope, id))";
const char* const kCreateCatalogEntries =
    "CREATE TABLE IF NOT EXISTS catalog_entries ("
    "scope TEXT NOT NULL, uuid TEXT NOT NULL, search_text TEXT NOT NULL, barcode TEXT NOT NULL, payload TEXT NOT NULL, "
    "PRIMARY KEY (scope, uuid))";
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
const char* const kAddCartPayments = "ALTER TABLE draft_carts ADD COLUMN sale_payments TEXT";
const char* const kAddCartOrderUuid = "ALTER TABLE draft_carts ADD COLUMN order_key TEXT";

// Version 5: the catalog's search index (catalog_trigrams.h), one row per
// scope and run of three characters, written with the scope's rows. Its
// header row (trigram -1) says that the scope's rows lie in search-text
// order at consecutive rowids, from the first to the end given there.
const char* const kCreateCatalogTrigrams =
    "CREATE TABLE IF NOT EXISTS catalog_trigrams ("
    "scope TEXT NOT NULL, trigram INTEGER NOT NULL, positions BLOB NOT NULL, "
    "PRIMARY KEY (scope, trigram))";

QString newerFileText()
{
    return QStringLiteral("La base locale de la caisse vient d’une version plus récente de Tiskrel. "
                          "Mets Tiskrel à jour sur ce poste : le fichier n’a pas été modifié.");
}

int storedSchemaVersion(SQLite::Database& database) { return database.execAndGet("PRAGMA user_version").getInt(); }

QList<Product> productsOfRows(SQLite::Statement& query)
{
    QList<Product> products;
    while (query.executeStep())
        products.append(storedProduct(query.getColumn(0).getString()));
    return products;
}

constexpr qsizetype kSearchLimit = 80;

struct CatalogRow {
    std::string uuid, searchText, barcode, payload;
    // The product written, when the write has it (the category tree is counted from it).
    const Product* product = nullptr;
};

// A scope's rows, in key order when they are given whole (uuid bytes,
// SQLite's BINARY; equal ones in the order given) so that the key's index
// is filled from left to right, in list order when they are written as they
// are read, with the search order beside them: for each position in
// search-text order (UTF-8 byte order; equal texts in key order, as the
// plain statement lists them) the row's offset, and the blobs of the index
// by run.
struct CatalogWrite {
    std::vector<CatalogRow> rows;
    std::vector<std::uint32_t> searchOrder;
    std::vector<std::pair<catalog_trigrams::Key, std::string>> index;
    // Counted from the products in search order; none when the rows came without them.
    std::optional<caisse::CountedCategories> categories;
};

CatalogRow encodedRow(const Product& product)
{
    return {utf8(product.uuid), utf8(AppDatabase::searchTextOf(product)), utf8(product.barcode), product.jsonText(), &product};
}

std::vector<CatalogRow> encodedRows(const QList<Product>& products)
{
    std::vector<CatalogRow> rows(size_t(products.size()));
    // In slices over the pool's threads (this one helping): each product's
    // JSON is work of its own, and the write lock is not held yet.
    constexpr qsizetype kSlice = 1024;
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < products.size(); start += kSlice)
        starts.push_back(start);
    parallel::forEach(qsizetype(starts.size()), [&](qsizetype at) {
        const qsizetype start = starts[size_t(at)];
        const qsizetype end = std::min(products.size(), start + kSlice);
        for (qsizetype i = start; i < end; ++i)
            rows[size_t(i)] = encodedRow(products[i]);
    });
    return rows;
}

// The rows in key order; their search order and index are counted apart.
CatalogWrite keyOrderedWrite(std::vector<CatalogRow> given)
{
    CatalogWrite write;
    const auto byUuid = [&given](size_t a, size_t b) { return given[a].uuid < given[b].uuid; };
    const bool inKeyOrder = std::is_sorted(given.begin(), given.end(), [](const CatalogRow& a, const CatalogRow& b) { return a.uuid < b.uuid; });
    if (inKeyOrder) {
        write.rows = std::move(given);
    } else {
        std::vector<size_t> order(given.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), byUuid);
        write.rows.reserve(given.size());
        for (const size_t i : order)
            write.rows.push_back(std::move(given[i]));
    }
    return write;
}

// The search order of the rows, their index and their category tree, read
// from the rows only, so that they may be counted while the rows are written.
void countCatalogIndex(CatalogWrite& write)
{
    const std::vector<CatalogRow>& rows = write.rows;
    write.searchOrder.resize(rows.size());
    std::iota(write.searchOrder.begin(), write.searchOrder.end(), std::uint32_t(0));
    // Rows in key order or not (a catalog written as it is read comes in list order).
    std::stable_sort(write.searchOrder.begin(), write.searchOrder.end(), [&rows](std::uint32_t a, std::uint32_t b) {
        const int texts = rows[a].searchText.compare(rows[b].searchText);
        return texts != 0 ? texts < 0 : rows[a].uuid < rows[b].uuid;
    });
    std::vector<const std::string*> texts;
    texts.reserve(rows.size());
    for (const std::uint32_t offset : write.searchOrder)
        texts.push_back(&rows[offset].searchText);
    // The categories are counted beside the index, on another thread when one is free.
    const bool counted = !rows.empty() && rows.front().product;
    parallel::forEach(counted ? 2 : 1, [&](qsizetype part) {
        if (part == 0) {
            write.index = catalog_trigrams::encodedPostingsOf(texts);
            return;
        }
        QList<const Product*> products;
        products.reserve(qsizetype(write.rows.size()));
        for (const std::uint32_t offset : write.searchOrder)
            products.append(write.rows[offset].product);
        write.categories = caisse::countedCategoriesOf(products);
    });
}

CatalogWrite sortedCatalogWrite(std::vector<CatalogRow> given)
{
    CatalogWrite write = keyOrderedWrite(std::move(given));
    countCatalogIndex(write);
    return write;
}

// The category tree as kept with the catalog: its flag, then each category
// (parent, counts, position, first entry, name), numbers little endian.
constexpr std::uint32_t kCategoriesFormat = 1;

template <typename Number>
void appendNumber(std::string& blob, Number value)
{
    for (size_t shift = 0; shift < sizeof(Number) * 8; shift += 8)
        blob.push_back(char((std::uint64_t(value) >> shift) & 0xFF));
}

template <typename Number>
bool readNumber(const unsigned char*& at, const unsigned char* end, Number& value)
{
    if (size_t(end - at) < sizeof(Number))
        return false;
    std::uint64_t read = 0;
    for (size_t i = 0; i < sizeof(Number); ++i)
        read |= std::uint64_t(at[i]) << (8 * i);
    value = Number(read);
    at += sizeof(Number);
    return true;
}

std::string encodedCategories(const caisse::CountedCategories& counted)
{
    std::string blob;
    appendNumber(blob, kCategoriesFormat);
    appendNumber(blob, std::uint32_t(counted.multiIntegration ? 1 : 0));
    appendNumber(blob, std::uint32_t(counted.categories.size()));
    for (const caisse::CountedCategory& category : counted.categories) {
        const QByteArray name = category.name.toUtf8();
        appendNumber(blob, std::int32_t(category.parent));
        appendNumber(blob, std::uint32_t(category.productCount));
        appendNumber(blob, std::int64_t(category.position));
        appendNumber(blob, std::uint32_t(category.firstSeen));
        appendNumber(blob, std::uint32_t(category.listedCount));
        appendNumber(blob, std::uint32_t(name.size()));
        blob.append(name.constData(), size_t(name.size()));
    }
    return blob;
}

std::optional<caisse::CountedCategories> decodedCategories(const void* bytes, int size)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    const unsigned char* end = at + std::max(0, size);
    std::uint32_t format = 0, multi = 0, count = 0;
    if (!readNumber(at, end, format) || format != kCategoriesFormat || !readNumber(at, end, multi) || !readNumber(at, end, count))
        return std::nullopt;
    caisse::CountedCategories counted;
    counted.multiIntegration = multi != 0;
    counted.categories.reserve(qsizetype(std::min<std::uint32_t>(count, std::uint32_t(size))));
    for (std::uint32_t i = 0; i < count; ++i) {
        caisse::CountedCategory category;
        std::int32_t parent = 0;
        std::uint32_t products = 0, firstSeen = 0, listed = 0, nameSize = 0;
        std::int64_t position = 0;
        if (!readNumber(at, end, parent) || !readNumber(at, end, products) || !readNumber(at, end, position)
            || !readNumber(at, end, firstSeen) || !readNumber(at, end, listed) || !readNumber(at, end, nameSize)
            || size_t(end - at) < nameSize || parent < -1 || parent >= std::int32_t(i))
            return std::nullopt;
        category.name = QString::fromUtf8(reinterpret_cast<const char*>(at), qsizetype(nameSize));
        at += nameSize;
        category.parent = parent;
        category.productCount = int(products);
        category.position = position;
        category.firstSeen = int(firstSeen);
        category.listedCount = int(listed);
        counted.categories.append(std::move(category));
    }
    return counted;
}

// Tens of thousands of rows take a while to free: on another thread, so
// that the caller has its answer first.
template <typename T>
void freeElsewhere(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

// While a catalog is replaced: the old one's pages are freed as they are
// (a catalog holds nothing secret), not overwritten with zeros page by page.
class FastDelete {
public:
    explicit FastDelete(SQLite::Database& database) : _database(database)
    {
        const std::string mode = database.execAndGet("PRAGMA secure_delete").getString();
        _mode = mode == "1" ? "ON" : mode == "2" ? "FAST" : "OFF";
        database.exec("PRAGMA secure_delete = FAST");
    }
    ~FastDelete()
    {
        try {
            _database.exec("PRAGMA secure_delete = " + _mode);
        } catch (...) {
        }
    }
    FastDelete(const FastDelete&) = delete;
    FastDelete& operator=(const FastDelete&) = delete;

private:
    SQLite::Database& _database;
    std::string _mode;
};

bool otherScopesIn(SQLite::Database& database, const std::string& table, const std::string& scope)
{
    SQLite::Statement query(database, "SELECT EXISTS (SELECT 1 FROM " + table + " WHERE scope < ?1 OR scope > ?1)");
    query.bind(1, scope);
    query.executeStep();
    return query.getColumn(0).getInt() != 0;
}

// Where the rows written lie: the index vouches for them only when their rowids follow each other.
struct WrittenRows {
    std::int64_t first = 1;
    bool consecutive = true;
};

// Inside the caller's transaction: the scope's rows and its index go.
void clearCatalogScope(SQLite::Database& database, const std::string& scope)
{
    for (const std::string table : {"catalog_entries", "catalog_trigrams"}) {
        // Alone in its table, the scope is cleared whole, which SQLite does
        // without visiting each row.
        if (otherScopesIn(database, table, scope)) {
            SQLite::Statement clear(database, "DELETE FROM " + table + " WHERE scope = ?");
            clear.bind(1, scope);
            clear.exec();
        } else {
            database.exec("DELETE FROM " + table);
        }
    }
}

// The scope's rows inserted one after the other, inside the caller's
// transaction, and where they went.
class RowInserts {
public:
    RowInserts(SQLite::Database& database, const std::string& scope)
        : _database(database),
          _insert(database, "INSERT INTO catalog_entries (scope, uuid, search_text, barcode, payload) VALUES (?, ?, ?, ?, ?)")
    {
        _insert.bindNoCopy(1, scope);
    }

    void insert(const CatalogRow& row)
    {
        _insert.bindNoCopy(2, row.uuid);
        _insert.bindNoCopy(3, row.searchText);
        _insert.bindNoCopy(4, row.barcode);
        _insert.bindNoCopy(5, row.payload);
        _insert.exec();
        _insert.reset();
        const std::int64_t rowid = _database.getLastInsertRowid();
        if (_next == 0)
            _written.first = rowid;
        else if (rowid != _next)
            _written.consecutive = false;
        _next = rowid + 1;
    }
    WrittenRows written() const { return _written; }

private:
    SQLite::Database& _database;
    SQLite::Statement _insert;
    WrittenRows _written;
    std::int64_t _next = 0;
};

// Inside the caller's transaction: the scope's rows become these, its index goes.
WrittenRows writeCatalogRows(SQLite::Database& database, const std::string& scope, const CatalogWrite& write)
{
    clearCatalogScope(database, scope);
    RowInserts inserts(database, scope);
    for (const CatalogRow& row : write.rows)
        inserts.insert(row);
    return inserts.written();
}

// One row of the scope's index, through an insert of (scope, trigram, positions) with its scope bound.
void putIndexRow(SQLite::Statement& put, catalog_trigrams::Key key, const std::string& blob)
{
    put.bind(2, static_cast<int64_t>(key));
    put.bindNoCopy(3, blob.data(), int(blob.size()));
    put.exec();
    put.reset();
}

// Inside the caller's transaction: the scope's category tree, with each
// category's positions in search order and in product order.
void writeCategories(SQLite::Database& database, const std::string& scope, const caisse::CountedCategories& categories)
{
    SQLite::Statement put(database, "INSERT OR REPLACE INTO catalog_trigrams (scope, trigram, positions) VALUES (?, ?, ?)");
    put.bindNoCopy(1, scope);
    putIndexRow(put, catalog_trigrams::kCategoriesKey, encodedCategories(categories));
    const auto positions = [](const QList<int>& list) {
        std::string blob;
        blob.reserve(size_t(list.size()) * 4);
        for (const int position : list)
            appendNumber(blob, std::uint32_t(position));
        return blob;
    };
    for (int c = 0; c < categories.categories.size(); ++c) {
        const caisse::CountedCategory& category = categories.categories[c];
        if (category.listed.isEmpty())
            continue;
        putIndexRow(put, catalog_trigrams::categoryListedKey(c), positions(category.listed));
        putIndexRow(put, catalog_trigrams::categoryOrderedKey(c), positions(category.ordered));
    }
}

// Inside the same transaction, after the rows: their index.
void writeCatalogIndex(SQLite::Database& database, const std::string& scope, const CatalogWrite& write, WrittenRows written)
{
    const std::int64_t first = written.first;
    // SQLite gives rowids out of order only once the largest is taken: such
    // rows are left to the scan.
    if (!written.consecutive || first < 1)
        return;
    SQLite::Statement put(database, "INSERT INTO catalog_trigrams (scope, trigram, positions) VALUES (?, ?, ?)");
    put.bindNoCopy(1, scope);
    putIndexRow(put, catalog_trigrams::kHeaderKey,
           catalog_trigrams::encode({catalog_trigrams::kFormat, std::uint64_t(first), std::uint64_t(first) + write.rows.size()}));
    std::string order;
    order.reserve(write.searchOrder.size() * 4);
    for (const std::uint32_t offset : write.searchOrder)
        for (int shift = 0; shift < 32; shift += 8)
            order.push_back(char((offset >> shift) & 0xFF));
    putIndexRow(put, catalog_trigrams::kOrderKey, order);
    for (const auto& [key, blob] : write.index)
        putIndexRow(put, key, blob);
    if (write.categories)
        writeCategories(database, scope, *write.categories);
}

void writeCatalog(SQLite::Database& database, const std::string& scope, const CatalogWrite& write)
{
    writeCatalogIndex(database, scope, write, writeCatalogRows(database, scope, write));
}

// Catalogs stored before the index: each scope written again in
// search-text order with its index, every column kept as stored.
void indexStoredCatalogs(SQLite::Database& database)
{
    std::vector<std::string> scopes;
    SQLite::Statement listing(database, "SELECT DISTINCT scope FROM catalog_entries");
    while (listing.executeStep())
        scopes.push_back(listing.getColumn(0).getString());
    for (const std::string& scope : scopes) {
        std::vector<CatalogRow> rows;
        SQLite::Statement reading(database,
                                  "SELECT uuid, search_text, barcode, payload FROM catalog_entries WHERE scope = ? ORDER BY rowid");
        reading.bind(1, scope);
        while (reading.executeStep())
            rows.push_back({reading.getColumn(0).getString(), reading.getColumn(1).getString(), reading.getColumn(2).getString(),
                            reading.getColumn(3).getString()});
        writeCatalog(database, scope, sortedCatalogWrite(std::move(rows)));
    }
}

// Where a scope's rows lie when its index vouches for them, and their
// search order.
struct IndexedRows {
    std::int64_t first = 0;
    std::int64_t end = 0;
    // Each position's rowid offset; none when the rows lie in search order.
    std::vector<std::uint32_t> order;

    std::uint64_t count() const { return std::uint64_t(std::max<std::int64_t>(0, end - first)); }
    std::int64_t rowidAt(std::uint64_t position) const
    {
        return first + std::int64_t(order.empty() ? position : order[size_t(position)]);
    }
};

std::optional<IndexedRows> indexedRowsOf(SQLite::Database& database, const std::string& scope)
{
    SQLite::Statement query(database, "SELECT positions FROM catalog_trigrams WHERE scope = ? AND trigram = ?");
    query.bind(1, scope);
    query.bind(2, static_cast<int64_t>(catalog_trigrams::kHeaderKey));
    if (!query.executeStep())
        return std::nullopt;
    const SQLite::Column column = query.getColumn(0);
    const std::vector<std::uint64_t> header = catalog_trigrams::decode(column.getBlob(), column.getBytes());
    if (header.size() != 3 || (header[0] != catalog_trigrams::kFormat && header[0] != catalog_trigrams::kSearchOrderFormat))
        return std::nullopt;
    IndexedRows rows{std::int64_t(header[1]), std::int64_t(header[2]), {}};
    if (header[0] == catalog_trigrams::kSearchOrderFormat)
        return rows;
    query.reset();
    query.bind(2, static_cast<int64_t>(catalog_trigrams::kOrderKey));
    if (!query.executeStep())
        return std::nullopt;
    const SQLite::Column order = query.getColumn(0);
    if (std::uint64_t(order.getBytes()) != rows.count() * 4)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(order.getBlob());
    rows.order.resize(size_t(rows.count()));
    for (size_t i = 0; i < rows.order.size(); ++i) {
        const unsigned char* at = bytes + 4 * i;
        rows.order[i] = std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[3]) << 24);
        if (rows.order[i] >= rows.count())
            return std::nullopt;
    }
    return rows;
}

// The payloads of those rows of the scope, in the order of their rowids as
// given; a rowid not found (or of another scope) is left out.
std::vector<std::string> payloadsAt(SQLite::Statement& reading, const std::vector<std::int64_t>& rowids)
{
    std::string list = "[";
    for (const std::int64_t rowid : rowids) {
        if (list.size() > 1)
            list += ',';
        list += std::to_string(rowid);
    }
    list += ']';
    reading.bind(1, list);
    std::unordered_map<std::int64_t, std::string> byRowid;
    while (reading.executeStep())
        byRowid.emplace(reading.getColumn(0).getInt64(), reading.getColumn(1).getString());
    reading.reset();
    std::vector<std::string> payloads;
    payloads.reserve(rowids.size());
    for (const std::int64_t rowid : rowids) {
        const auto found = byRowid.find(rowid);
        if (found != byRowid.end())
            payloads.push_back(std::move(found->second));
    }
    return payloads;
}

// The plain statement: every row of the scope read and matched, up to the limit.
QList<Product> scannedProducts(SQLite::Database& database, const std::string& scope, const std::string& pattern)
{
    SQLite::Statement query(database, "SELECT payload FROM catalog_entries WHERE scope = ? AND search_text LIKE ? ESCAPE '\\' "
                                      "ORDER BY search_text LIMIT 80");
    query.bind(1, scope);
    query.bind(2, pattern);
    return productsOfRows(query);
}

// The rows holding every run of the query, in search-text order, checked
// by the same LIKE as the scan until the limit is reached.
QList<Product> indexedProducts(SQLite::Database& database, const std::string& scope, const std::string& normalised,
                               const std::string& pattern, const IndexedRows& rows)
{
    std::vector<std::vector<std::uint64_t>> lists;
    SQLite::Statement reading(database, "SELECT positions FROM catalog_trigrams WHERE scope = ? AND trigram = ?");
    reading.bind(1, scope);
    for (const catalog_trigrams::Key key : catalog_trigrams::keysOf(normalised)) {
        reading.bind(2, static_cast<int64_t>(key));
        if (!reading.executeStep())
            return {};
        const SQLite::Column column = reading.getColumn(0);
        lists.push_back(catalog_trigrams::decode(column.getBlob(), column.getBytes()));
        reading.reset();
    }
    const std::vector<std::uint64_t> candidates = catalog_trigrams::intersect(std::move(lists));
    // "+scope": the rowids lead, not the scope's index.
    SQLite::Statement checking(database, "SELECT rowid, payload FROM catalog_entries WHERE rowid IN (SELECT value FROM json_each(?)) "
                                         "AND +scope = ? AND search_text LIKE ? ESCAPE '\\'");
    checking.bind(2, scope);
    checking.bind(3, pattern);
    QList<Product> found;
    const std::uint64_t count = rows.count();
    size_t next = 0;
    // Most candidates of a frequent word match: a small first slice, larger
    // ones while the checks keep failing.
    size_t slice = 96;
    while (next < candidates.size() && found.size() < kSearchLimit) {
        const size_t end = std::min(candidates.size(), next + slice);
        std::vector<std::int64_t> rowids;
        rowids.reserve(end - next);
        for (size_t i = next; i < end; ++i)
            if (candidates[i] < count)
                rowids.push_back(rows.rowidAt(candidates[i]));
        for (const std::string& payload : payloadsAt(checking, rowids)) {
            if (found.size() >= kSearchLimit)
                break;
            found.append(storedProduct(payload));
        }
        next = end;
        slice *= 2;
    }
    return found;
}

// Part of the scope's rows in search-text order (as the plain statement
// lists them), count of them from offset, inside the caller's transaction.
QList<Product> pagedProducts(SQLite::Database& database, const std::string& scope, qint64 offset, qint64 count)
{
    QList<Product> page;
    const std::optional<IndexedRows> rows = indexedRowsOf(database, scope);
    if (rows && !rows->order.empty()) {
        SQLite::Statement fetching(database, "SELECT rowid, payload FROM catalog_entries WHERE rowid IN (SELECT value FROM json_each(?)) "
                                             "AND +scope = ?");
        fetching.bind(2, scope);
        std::vector<std::int64_t> rowids;
        for (std::uint64_t position = std::uint64_t(offset); position < rows->count() && rowids.size() < std::uint64_t(count);
             ++position)
            rowids.push_back(rows->rowidAt(position));
        for (const std::string& payload : payloadsAt(fetching, rowids))
            page.append(storedProduct(payload));
    } else if (rows) {
        SQLite::Statement query(database, "SELECT payload FROM catalog_entries WHERE rowid >= ? AND rowid < ? AND +scope = ? "
                                          "ORDER BY rowid");
        const std::int64_t from = rows->first + std::min<std::int64_t>(offset, std::int64_t(rows->count()));
        // The whole rest (count up to the largest number) without overflowing.
        query.bind(1, static_cast<int64_t>(from));
        query.bind(2, static_cast<int64_t>(count >= rows->end - from ? rows->end : from + count));
        query.bind(3, scope);
        page = productsOfRows(query);
    } else {
        SQLite::Statement query(database, "SELECT payload FROM catalog_entries WHERE scope = ? ORDER BY search_text LIMIT ? OFFSET ?");
        query.bind(1, scope);
        query.bind(2, static_cast<int64_t>(count));
        query.bind(3, static_cast<int64_t>(offset));
        page = productsOfRows(query);
    }
    return page;
}

// The scope's category tree as written with its rows, when its index
// vouches for them; none for a catalog written without it.
std::optional<caisse::CountedCategories> storedCategoriesOf(SQLite::Database& database, const std::string& scope)
{
    SQLite::Statement query(database, "SELECT positions FROM catalog_trigrams WHERE scope = ? AND trigram = ?");
    query.bind(1, scope);
    query.bind(2, static_cast<int64_t>(catalog_trigrams::kCategoriesKey));
    if (!query.executeStep())
        return std::nullopt;
    const SQLite::Column column = query.getColumn(0);
    return decodedCategories(column.getBlob(), column.getBytes());
}

// What each row of the scope files it under, read by SQLite from the
// stored text for the six fields only (the rest of each payload left as it
// is): each row's rowid and a product of those fields alone, in the order
// the statement (rowid, fields) gives.
struct LightRows {
    std::vector<std::int64_t> rowids;
    std::vector<Product> products;

    QList<const Product*> pointers() const
    {
        QList<const Product*> list;
        list.reserve(qsizetype(products.size()));
        for (const Product& product : products)
            list.append(&product);
        return list;
    }
};

const char* const kLightFields = "json_extract(payload, '$.uuid', '$.name', '$.category', '$.category_position', "
                                 "'$.display_order', '$.category_paths')";

LightRows lightRowsOf(SQLite::Statement& query)
{
    std::vector<std::string> read;
    LightRows rows;
    while (query.executeStep()) {
        rows.rowids.push_back(query.getColumn(0).getInt64());
        read.push_back(query.getColumn(1).getString());
    }
    // Each read in slices over the pool's threads (this one helping); the first failure is thrown.
    static const char* const kFields[] = {"uuid", "name", "category", "category_position", "display_order", "category_paths"};
    rows.products.resize(read.size());
    constexpr size_t kSlice = 1024;
    parallel::forEach(qsizetype((read.size() + kSlice - 1) / kSlice), [&](qsizetype slice) {
        const size_t end = std::min(read.size(), size_t(slice + 1) * kSlice);
        for (size_t i = size_t(slice) * kSlice; i < end; ++i) {
            const std::optional<Json> values = json::tryParse(QByteArray::fromStdString(read[i]));
            const bool listed = values && values->is_array();
            // Prices are not read here: a product read for its place only.
            Json light = Json::object({{"unit_ht_minor", 0}, {"unit_ttc_minor", 0}});
            for (size_t field = 0; field < std::size(kFields); ++field)
                light[kFields[field]] = listed && field < values->size() ? (*values)[field] : Json();
            rows.products[i] = Product::fromJson(light);
        }
    });
    return rows;
}

// The rows of a scope its index does not vouch for, in search-text order
// as the plain statement lists them.
LightRows unindexedLightRowsOf(SQLite::Database& database, const std::string& scope)
{
    SQLite::Statement query(database, std::string("SELECT rowid, ") + kLightFields
                                          + " FROM catalog_entries WHERE scope = ? ORDER BY search_text");
    query.bind(1, scope);
    return lightRowsOf(query);
}

// The scope's category tree counted from what each row files it under, in
// search order, and kept with the rows; inside the caller's write.
caisse::CountedCategories keptCategoriesOf(SQLite::Database& database, const std::string& scope, const IndexedRows& rows)
{
    SQLite::Statement query(database, std::string("SELECT rowid, ") + kLightFields
                                          + " FROM catalog_entries WHERE rowid >= ? AND rowid < ? AND +scope = ?");
    query.bind(1, static_cast<int64_t>(rows.first));
    query.bind(2, static_cast<int64_t>(rows.end));
    query.bind(3, scope);
    const LightRows read = lightRowsOf(query);
    std::unordered_map<std::int64_t, size_t> byRowid;
    byRowid.reserve(read.rowids.size());
    for (size_t i = 0; i < read.rowids.size(); ++i)
        byRowid.emplace(read.rowids[i], i);
    QList<const Product*> inSearchOrder;
    inSearchOrder.reserve(qsizetype(rows.count()));
    for (std::uint64_t position = 0; position < rows.count(); ++position)
        if (const auto found = byRowid.find(rows.rowidAt(position)); found != byRowid.end())
            inSearchOrder.append(&read.products[found->second]);
    caisse::CountedCategories counted = caisse::countedCategoriesOf(inSearchOrder);
    // The positions of a tree kept before, if any are left, go with it.
    SQLite::Statement clear(database, "DELETE FROM catalog_trigrams WHERE scope = ? AND trigram <= ?");
    clear.bind(1, scope);
    clear.bind(2, static_cast<int64_t>(catalog_trigrams::categoryListedKey(0)));
    clear.exec();
    writeCategories(database, scope, counted);
    return counted;
}

// The positions kept under that key, count of them from offset.
std::vector<std::uint64_t> storedPositions(SQLite::Database& database, const std::string& scope, catalog_trigrams::Key key,
                                           qint64 offset, qint64 count)
{
    SQLite::Statement query(database, "SELECT positions FROM catalog_trigrams WHERE scope = ? AND trigram = ?");
    query.bind(1, scope);
    query.bind(2, static_cast<int64_t>(key));
    std::vector<std::uint64_t> positions;
    if (!query.executeStep())
        return positions;
    const SQLite::Column column = query.getColumn(0);
    const auto* bytes = static_cast<const unsigned char*>(column.getBlob());
    const qint64 stored = column.getBytes() / 4;
    const unsigned char* at = bytes + 4 * std::min(offset, stored);
    std::uint32_t position = 0;
    while (qint64(positions.size()) < count && readNumber(at, bytes + 4 * stored, position))
        positions.push_back(position);
    return positions;
}

} // namespace

struct CatalogStream::State {
    enum class Slice : char { pending, given, failed };

    State(qsizetype count, qsizetype size)
        : count(std::max<qsizetype>(0, count)), sliceSize(std::max<qsizetype>(1, size)), products(size_t(this->count)),
          slices(size_t((this->count + sliceSize - 1) / sliceSize), Slice::pending)
    {
        write.rows.resize(size_t(this->count));
    }

    qsizetype sliceCount() const { return qsizetype(slices.size()); }
    qsizetype sliceStart(qsizetype slice) const { return std::min(count, slice * sliceSize); }
    qsizetype sliceEnd(qsizetype slice) const { return std::min(count, (slice + 1) * sliceSize); }

    // Until that slice is given or fails, or the write has given up: true when given.
    bool waitFor(qsizetype slice)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return abandoned || slices[size_t(slice)] != Slice::pending; });
        return slices[size_t(slice)] == Slice::given;
    }
    // Once only: a slice given or failed stays so.
    bool isPending(qsizetype slice)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return slice >= 0 && slice < sliceCount() && slices[size_t(slice)] == Slice::pending;
    }
    void settle(qsizetype slice, Slice to)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (slice >= 0 && slice < sliceCount() && slices[size_t(slice)] == Slice::pending)
            slices[size_t(slice)] = to;
        changed.notify_all();
    }
    void abandon()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
        changed.notify_all();
    }

    const qsizetype count;
    const qsizetype sliceSize;
    // Each slice's part filled by its reader alone, then only read once it is given.
    std::vector<Product> products;
    CatalogWrite write;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slice> slices;
    bool abandoned = false;
};

CatalogStream::CatalogStream(qsizetype count, qsizetype sliceSize) : _state(std::make_unique<State>(count, sliceSize)) {}

CatalogStream::~CatalogStream() = default;

qsizetype CatalogStream::sliceCount() const { return _state->sliceCount(); }
qsizetype CatalogStream::sliceStart(qsizetype slice) const { return _state->sliceStart(slice); }
qsizetype CatalogStream::sliceEnd(qsizetype slice) const { return _state->sliceEnd(slice); }

void CatalogStream::put(qsizetype slice, std::vector<Product> products)
{
    State& state = *_state;
    if (!state.isPending(slice))
        return;
    const qsizetype start = state.sliceStart(slice);
    // A slice of another length has no place of its own.
    if (qsizetype(products.size()) != state.sliceEnd(slice) - start) {
        fail(slice);
        return;
    }
    try {
        for (size_t i = 0; i < products.size(); ++i) {
            Product& product = state.products[size_t(start) + i];
            product = std::move(products[i]);
            state.write.rows[size_t(start) + i] = encodedRow(product);
        }
    } catch (...) {
        fail(slice);
        throw;
    }
    state.settle(slice, State::Slice::given);
}

void CatalogStream::fail(qsizetype slice) { _state->settle(slice, State::Slice::failed); }

void CatalogStream::end()
{
    for (qsizetype slice = 0; slice < sliceCount(); ++slice)
        fail(slice);
}

namespace app_database_detail {

qint64 flooredSecondsNow()
{
    const qint64 millis = Clock::nowUtc().toMSecsSinceEpoch();
    return millis / 1000 - ((millis % 1000 != 0 && millis < 0) ? 1 : 0);
}

QDateTime localFromSeconds(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds); }

std::string utf8(const QString& text) { return text.toStdString(); }
QString textOfColumn(const SQLite::Column& column) { return QString::fromStdString(column.getString()); }

Json payloadObject(const std::string& payload)
{
    // Not the parser's English: the user can do nothing with it.
    std::optional<Json> value = json::tryParse(QByteArray::fromStdString(payload));
    if (!value || !value->is_object())
        throw FormatException(QStringLiteral("Enregistrement illisible dans la base locale de la caisse."));
    return std::move(*value);
}

// The catalog writes plain texts: read straight, the tree for any other.
Product storedProduct(const std::string& payload)
{
    if (std::optional<Product> plain = Product::fromPlainJsonText(payload))
        return std::move(*plain);
    return Product::fromJson(payloadObject(payload));
}

StateError localStoreFailure(const SQLite::Exception& failure)
{
    qWarning().noquote() << "Local till database:" << QString::fromUtf8(failure.what());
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

AppDatabase::Worker::Worker(QString folderPath)
    : folder(std::move(folderPath)), path(folder.isEmpty() ? QString() : QDir(folder).filePath(AppDatabase::fileName()))
{
    pool.setMaxThreadCount(1);
    // One thread for the object's whole life: the connection never changes thread.
    pool.setExpiryTimeout(-1);
}

AppDatabase::Worker::~Worker()
{
    pool.waitForDone();
    database.reset();
}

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
    requireSqliteLibrary();
    QDir().mkpath(folder);
    auto opened = std::make_unique<SQLite::Database>(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                     AppDatabase::kBusyTimeoutMs);
    // A file of a newer program is left as it is: nothing below runs on it.
    if (storedSchemaVersion(*opened) > AppDatabase::kSchemaVersion) {
        lastingFailure = std::make_exception_ptr(StateError(newerFileText()));
        std::rethrow_exception(lastingFailure);
    }
    opened->exec("PRAGMA journal_mode = WAL");
    opened->exec("PRAGMA synchronous = FULL");
    if (storedSchemaVersion(*opened) != AppDatabase::kSchemaVersion) {
        SQLite::Transaction upgrade(*opened, SQLite::TransactionBehavior::IMMEDIATE);
        // Read again under the write lock: the other connection may have upgraded meanwhile.
        const int version = storedSchemaVersion(*opened);
        if (version > AppDatabase::kSchemaVersion) {
            lastingFailure = std::make_exception_ptr(StateError(newerFileText()));
            std::rethrow_exception(lastingFailure);
        }
        if (version == 0) {
            opened->exec(kCreateDraftCarts);
            opened->exec(kCreateCatalogEntries);
        }
        if (version < 2)
            opened->exec(kCreatePrintQueue);
        if (version < 3)
            opened->exec(kCreateCashOperations);
        if (version < 4)
            opened->exec(kAddCartSaleUuid);
        if (version < 5) {
            opened->exec(kCreateCatalogTrigrams);
            indexStoredCatalogs(*opened);
        }
        if (version < 6) {
            opened->exec(kAddCartPayments);
            opened->exec(kAddCartOrderUuid);
        }
        opened->exec("PRAGMA user_version = " + std::to_string(AppDatabase::kSchemaVersion));
        upgrade.commit();
    }
    database = std::move(opened);
    return *database;
}

void AppDatabase::Worker::closeConnection()
{
    database.reset();
    closed = true;
}

QString AppDatabase::documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

AppDatabase::AppDatabase(QString folder) : _worker(std::make_unique<Worker>(std::move(folder))) {}

AppDatabase::~AppDatabase() = default;

QString AppDatabase::filePath() const { return _worker->path; }

QCoro::Task<void> AppDatabase::close()
{
    Worker* worker = _worker.get();
    return awaitDone(worker->submit<bool>([worker](SQLite::Database&) {
        worker->closeConnection();
        return true;
    }));
}

QString AppDatabase::searchTextOf(const Product& product)
{
    return (product.name + u' ' + product.reference + u' ' + product.barcode).toLower();
}

QString AppDatabase::likePatternOf(const QString& query)
{
    QString normalised = query.trimmed().toLower();
    normalised.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    normalised.replace(QStringLiteral("%"), QStringLiteral("\\%"));
    normalised.replace(QStringLiteral("_"), QStringLiteral("\\_"));
    return u'%' + normalised + u'%';
}

QCoro::Task<void> AppDatabase::saveCart(Cart cart)
{
    const std::string scope = utf8(cart.scope());
    const std::string id = utf8(cart.id());
    const std::string payload = json::dump(cart.toJson()).toStdString();
    const qint64 now = flooredSecondsNow();
    // A cart no longer a draft (sold, ordered) is recorded: its checkout key goes with the same write.
    const bool closed = cart.status() != u"draft";
    return awaitDone(_worker->submit<bool>([scope, id, payload, now, closed](SQLite::Database& database) {
        SQLite::Statement upsert(database,
                                 "INSERT INTO draft_carts (scope, id, payload, updated_at) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT (scope, id) DO UPDATE SET scope = excluded.scope, id = excluded.id, "
                                 "payload = excluded.payload, updated_at = excluded.updated_at, "
                                 "sale_uuid = CASE WHEN ?5 THEN NULL ELSE draft_carts.sale_uuid END, "
                                 "sale_payments = CASE WHEN ?5 THEN NULL ELSE draft_carts.sale_payments END, "
                                 "order_key = CASE WHEN ?5 THEN NULL ELSE draft_carts.order_key END");
        upsert.bind(1, scope);
        upsert.bind(2, id);
        upsert.bind(3, payload);
        upsert.bind(4, static_cast<int64_t>(now));
        upsert.bind(5, closed ? 1 : 0);
        upsert.exec();
        return true;
    }));
}

QCoro::Task<void> AppDatabase::_setCartKey(Cart cart, CartKey key, std::optional<std::string> value)
{
    const std::string scope = utf8(cart.scope());
    const std::string id = utf8(cart.id());
    const std::string payload = json::dump(cart.toJson()).toStdString();
    const qint64 now = flooredSecondsNow();
    // The column is one of three fixed names, never text from outside.
    const char* column = key == CartKey::saleUuid ? "sale_uuid" : key == CartKey::salePayments ? "sale_payments" : "order_key";
    const std::string sql = std::string("INSERT INTO draft_carts (scope, id, payload, updated_at, ") + column
                          + ") VALUES (?, ?, ?, ?, ?) ON CONFLICT (scope, id) DO UPDATE SET " + column + " = excluded." + column;
    return awaitDone(_worker->submit<bool>([scope, id, payload, value, now, sql](SQLite::Database& database) {
        SQLite::Statement upsert(database, sql);
        upsert.bind(1, scope);
        upsert.bind(2, id);
        upsert.bind(3, payload);
        upsert.bind(4, static_cast<int64_t>(now));
        if (value)
            upsert.bind(5, *value);
        else
            upsert.bind(5);
        upsert.exec();
        return true;
    }));
}

QCoro::Task<void> AppDatabase::setCartSaleUuid(Cart cart, std::optional<QString> saleUuid)
{
    return _setCartKey(std::move(cart), CartKey::saleUuid, saleUuid ? std::optional<std::string>(utf8(*saleUuid)) : std::nullopt);
}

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

QCoro::Task<void> AppDatabase::setCartPayments(Cart cart, Json payments)
{
    std::optional<std::string> kept;
    if (payments.is_array() && !payments.empty())
        kept = json::dump(payments).toStdString();
    return _setCartKey(std::move(cart), CartKey::salePayments, std::move(kept));
}

QCoro::Task<void> AppDatabase::setCartOrderUuid(Cart cart, std::optional<QString> orderUuid)
{
    return _setCartKey(std::move(cart), CartKey::orderKey, orderUuid ? std::optional<std::string>(utf8(*orderUuid)) : std::nullopt);
}

QCoro::Task<std::optional<QString>> AppDatabase::cartOrderUuid(QString scope, QString cartId)
{
    return _worker->submit<std::optional<QString>>([scope = utf8(scope), id = utf8(cartId)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT order_key FROM draft_carts WHERE scope = ? AND id = ?");
        query.bind(1, scope);
        query.bind(2, id);
        if (!query.executeStep() || query.getColumn(0).isNull())
            return std::optional<QString>();
        return std::optional<QString>(textOfColumn(query.getColumn(0)));
    });
}

QCoro::Task<Json> AppDatabase::cartPayments(QString scope, QString cartId)
{
    return _worker->submit<Json>([scope = utf8(scope), id = utf8(cartId)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT sale_payments FROM draft_carts WHERE scope = ? AND id = ?");
        query.bind(1, scope);
        query.bind(2, id);
        if (!query.executeStep() || query.getColumn(0).isNull())
            return Json::array();
        // A list the program wrote itself; anything else reads as none.
        std::optional<Json> read = json::tryParse(QByteArray::fromStdString(query.getColumn(0).getString()));
        return read && read->is_array() ? *read : Json::array();
    });
}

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

QCoro::Task<void> AppDatabase::replaceCatalog(QString scope, QList<Product> products)
{
    auto given = std::make_shared<QList<Product>>(std::move(products));
    return awaitDone(_worker->submit<bool>([scope = utf8(scope), given](SQLite::Database& database) {
        // Encoded and sorted before the write lock is taken, so that the other connection waits less.
        CatalogWrite write = keyOrderedWrite(encodedRows(*given));
        const FastDelete fastDelete(database);
        SQLite::Transaction replace(database, SQLite::TransactionBehavior::IMMEDIATE);
        // The index is counted on a thread of its own while this one writes
        // the rows, which it only reads; the lock is held no longer than the
        // slower of the two. Joined before the rows go, on a failure too.
        std::future<void> indexing = std::async(std::launch::async, [&write] { countCatalogIndex(write); });
        const WrittenRows written = writeCatalogRows(database, scope, write);
        indexing.get();
        writeCatalogIndex(database, scope, write, written);
        replace.commit();
        // The rows written and the products given go once the answer is out.
        freeElsewhere(std::make_pair(std::move(write), std::exchange(*given, {})));
        return true;
    }));
}

QCoro::Task<void> AppDatabase::replaceCatalogFrom(QString scope, std::shared_ptr<CatalogStream> stream)
{
    return awaitDone(_worker->submit<bool>([scope = utf8(scope), stream](SQLite::Database& database) {
        CatalogStream::State& state = *stream->_state;
        const FastDelete fastDelete(database);
        // The rows go in list order as their slices come: sorting them
        // by key would wait for the last one.
        SQLite::Transaction replace(database, SQLite::TransactionBehavior::IMMEDIATE);
        // The index is counted on a thread of its own once the last slice
        // is in, while this one still writes the rows, which it only reads.
        // Joined before the rows go, on a failure too.
        std::future<void> indexing = std::async(std::launch::async, [&state] {
            for (qsizetype slice = 0; slice < state.sliceCount(); ++slice)
                if (!state.waitFor(slice))
                    return;
            countCatalogIndex(state.write);
        });
        // Declared after it, so that a failed write stops its wait first.
        struct GiveUp {
            CatalogStream::State& state;
            ~GiveUp() { state.abandon(); }
        } giveUp{state};
        clearCatalogScope(database, scope);
        RowInserts inserts(database, scope);
        for (qsizetype slice = 0; slice < state.sliceCount(); ++slice) {
            if (!state.waitFor(slice))
                throw FormatException(QStringLiteral("Le catalogue reçu n’a pas pu être lu en entier : rien n’a été écrit."));
            for (qsizetype i = state.sliceStart(slice); i < state.sliceEnd(slice); ++i)
                inserts.insert(state.write.rows[size_t(i)]);
        }
        indexing.get();
        writeCatalogIndex(database, scope, state.write, inserts.written());
        replace.commit();
        // Every slice was given: the rows written and their products go once the answer is out.
        freeElsewhere(std::make_pair(std::exchange(state.write, {}), std::exchange(state.products, {})));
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
    const std::string normalised = utf8(queryText.trimmed().toLower());
    return _worker->submit<QList<Product>>(
        [scope = utf8(scope), normalised, pattern = utf8(likePatternOf(queryText))](SQLite::Database& database) {
            // The empty query is the catalog's first page, as long as any other query's answer.
            if (normalised.empty()) {
                SQLite::Transaction reading(database);
                QList<Product> page = pagedProducts(database, scope, 0, kSearchLimit);
                reading.commit();
                return page;
            }
            // Under three characters a query has no run to look up.
            if (catalog_trigrams::codePoints(normalised).size() < 3)
                return scannedProducts(database, scope, pattern);
            // One read transaction: the index and the rows of one generation,
            // whatever the other connection writes meanwhile.
            SQLite::Transaction reading(database);
            const std::optional<IndexedRows> rows = indexedRowsOf(database, scope);
            QList<Product> found = rows ? indexedProducts(database, scope, normalised, pattern, *rows)
                                        : scannedProducts(database, scope, pattern);
            reading.commit();
            return found;
        });
}

QCoro::Task<QList<Product>> AppDatabase::catalogPage(QString scope, qint64 offset, qint64 count)
{
    return _worker->submit<QList<Product>>([scope = utf8(scope), offset = std::max<qint64>(0, offset),
                                            count = std::max<qint64>(0, count)](SQLite::Database& database) {
        SQLite::Transaction reading(database);
        QList<Product> page = pagedProducts(database, scope, offset, count);
        reading.commit();
        return page;
    });
}

QCoro::Task<std::optional<caisse::CategoryTree>> AppDatabase::categoryTree(QString scope, bool productOrder)
{
    return _worker->submit<std::optional<caisse::CategoryTree>>([scope = utf8(scope), productOrder](SQLite::Database& database) {
        std::optional<caisse::CountedCategories> counted;
        bool indexed = false;
        {
            SQLite::Transaction reading(database);
            indexed = indexedRowsOf(database, scope).has_value();
            if (indexed) {
                counted = storedCategoriesOf(database, scope);
            } else {
                // Rows the index does not vouch for: counted from what each
                // files it under, never from decoded payloads (none without rows).
                const LightRows rows = unindexedLightRowsOf(database, scope);
                if (!rows.products.empty())
                    counted = caisse::countedCategoriesOf(rows.pointers());
            }
            reading.commit();
        }
        // A catalog stored before its tree was kept with it: counted once
        // from its rows, under the write lock (the other connection may
        // have replaced it meanwhile), and kept for the next reads.
        if (indexed && !counted) {
            SQLite::Transaction writing(database, SQLite::TransactionBehavior::IMMEDIATE);
            if (const std::optional<IndexedRows> rows = indexedRowsOf(database, scope)) {
                counted = storedCategoriesOf(database, scope);
                if (!counted)
                    counted = keptCategoriesOf(database, scope, *rows);
            }
            writing.commit();
        }
        std::optional<caisse::CategoryTree> tree;
        if (counted)
            tree.emplace(std::move(*counted), productOrder);
        return tree;
    });
}

QCoro::Task<QList<Product>> AppDatabase::categoryPage(QString scope, QStringList path, bool productOrder, qint64 offset, qint64 count)
{
    return _worker->submit<QList<Product>>([scope = utf8(scope), path, productOrder, offset = std::max<qint64>(0, offset),
                                            count = std::max<qint64>(0, count)](SQLite::Database& database) {
        // One read transaction: the tree and the rows of one generation.
        SQLite::Transaction reading(database);
        QList<Product> page;
        const std::optional<IndexedRows> rows = indexedRowsOf(database, scope);
        std::optional<caisse::CountedCategories> counted = rows ? storedCategoriesOf(database, scope) : std::nullopt;
        if (!rows && count > 0) {
            // Rows the index does not vouch for: the category's positions
            // counted from what each row files it under, its page's payloads
            // alone decoded.
            const LightRows light = unindexedLightRowsOf(database, scope);
            caisse::CountedCategories all = caisse::countedCategoriesOf(light.pointers());
            const int at = caisse::CategoryTree(all, productOrder).categoryAt(path);
            if (at >= 0) {
                const QList<int>& positions = productOrder ? all.categories[at].ordered : all.categories[at].listed;
                std::vector<std::int64_t> rowids;
                for (qsizetype i = qsizetype(std::min<qint64>(offset, positions.size())); i < positions.size() && qint64(rowids.size()) < count; ++i)
                    rowids.push_back(light.rowids[size_t(positions[i])]);
                SQLite::Statement fetching(database, "SELECT rowid, payload FROM catalog_entries WHERE rowid IN (SELECT value FROM json_each(?)) "
                                                     "AND +scope = ?");
                fetching.bind(2, scope);
                for (const std::string& payload : payloadsAt(fetching, rowids))
                    page.append(storedProduct(payload));
            }
        }
        const int category = counted ? caisse::CategoryTree(std::move(*counted), productOrder).categoryAt(path) : -1;
        if (category >= 0 && count > 0) {
            const catalog_trigrams::Key key =
                productOrder ? catalog_trigrams::categoryOrderedKey(category) : catalog_trigrams::categoryListedKey(category);
            std::vector<std::int64_t> rowids;
            for (const std::uint64_t position : storedPositions(database, scope, key, offset, count))
                if (position < rows->count())
                    rowids.push_back(rows->rowidAt(position));
            SQLite::Statement fetching(database, "SELECT rowid, payload FROM catalog_entries WHERE rowid IN (SELECT value FROM json_each(?)) "
                                                 "AND +scope = ?");
            fetching.bind(2, scope);
            for (const std::string& payload : payloadsAt(fetching, rowids))
                page.append(storedProduct(payload));
        }
        reading.commit();
        return page;
    });
}

QCoro::Task<QList<Product>> AppDatabase::barcodeProducts(QString scope, QString barcode)
{
    return _worker->submit<QList<Product>>([scope = utf8(scope), barcode = utf8(barcode)](SQLite::Database& database) {
        SQLite::Statement query(database, "SELECT payload FROM catalog_entries WHERE scope = ? AND barcode = ?");
        query.bind(1, scope);
        query.bind(2, barcode);
        return productsOfRows(query);
    });
}

QCoro::Task<QList<Product>> AppDatabase::rankedProducts(QString scope, QHash<QString, int> ranks)
{
    QCoro::Task<QMap<QString, Product>> looking = productsByUuid(std::move(scope), ranks.keys());
    QList<Product> head = (co_await std::move(looking)).values();
    std::stable_sort(head.begin(), head.end(), [&ranks](const Product& a, const Product& b) {
        const int rankA = ranks.value(a.uuid);
        const int rankB = ranks.value(b.uuid);
        if (rankA != rankB)
            return rankA < rankB;
        return searchTextOf(a).toUtf8() < searchTextOf(b).toUtf8();
    });
    co_return head;
}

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
            const size_t count = std::min(kSlice, wanted.size() - start);
            std::string sql = "SELECT uuid, payload FROM catalog_entries WHERE scope = ? AND uuid IN (";
            for (size_t i = 0; i < count; ++i)
                sql += i == 0 ? "?" : ", ?";
            sql += ")";
            SQLite::Statement query(database, sql);
            query.bind(1, scope);
            for (size_t i = 0; i < count; ++i)
                query.bind(int(i) + 2, wanted[start + i]);
            while (query.executeStep())
                found.insert(textOfColumn(query.getColumn(0)), storedProduct(query.getColumn(1).getString()));
        }
        return found;
    });
}
