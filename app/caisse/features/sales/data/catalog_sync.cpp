#include "caisse/features/sales/data/catalog_sync.h"

#include "caisse/core/json_fields.h"
#include "caisse/core/network/terminal_catalog_service.h"
#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <vector>

namespace {

// The products of the list, read in slices over the pool's threads; a
// failure is the one of the first product in list order that fails.
QList<Product> readCatalogProducts(const Json& list)
{
    constexpr size_t kSlice = 1024;
    const size_t count = list.size();
    QList<Product> products(qsizetype(count), Product{});
    std::vector<size_t> slices;
    for (size_t start = 0; start < count; start += kSlice)
        slices.push_back(start);
    std::vector<std::exception_ptr> failures(slices.size());
    QtConcurrent::blockingMap(slices, [&](size_t start) {
        try {
            const size_t end = std::min(count, start + kSlice);
            for (size_t i = start; i < end; ++i)
                products[qsizetype(i)] = Product::fromJson(caisse_json::requireObject(list[i], "data"));
        } catch (...) {
            failures[start / kSlice] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return products;
}

// Off the user-interface thread: a catalog of tens of thousands of
// products would hold the screen still while it is read.
QCoro::Task<QList<Product>> catalogProductsIn(Json list)
{
    struct Read {
        QList<Product> products;
        std::exception_ptr failure;
    };
    QFuture<Read> reading = QtConcurrent::run([list = std::move(list)]() {
        Read read;
        try {
            read.products = readCatalogProducts(list);
        } catch (...) {
            read.failure = std::current_exception();
        }
        return read;
    });
    Read read = co_await std::move(reading);
    if (read.failure)
        std::rethrow_exception(read.failure);
    co_return std::move(read.products);
}

bool snapshotFailureEndsRefresh(const ApiFailure& failure)
{
    const std::optional<int> status = failure.status();
    return status && (*status == 401 || *status == 403 || *status == 409 || *status == 422);
}

QCoro::Task<QList<Product>> catalogPages(CaisseApi& api)
{
    QList<Product> products;
    for (int page = 1; page <= CatalogSync::kMaxPages; ++page) {
        QCoro::Task<TerminalCatalogPage> fetching = TerminalCatalogService(api).catalogPage(page);
        TerminalCatalogPage fetched = co_await std::move(fetching);
        QCoro::Task<QList<Product>> reading = catalogProductsIn(std::move(fetched.products));
        products.append(co_await std::move(reading));
        if (page >= fetched.lastPage)
            break;
    }
    co_return products;
}

QCoro::Task<void> storeCatalogVersion(QString key, Json given)
{
    try {
        const std::optional<QString> version = caisse_json::optionalText(Json{{"version", given}}, "version");
        // In statements of their own: g++ 12 destroys the temporaries of a
        // co_await expression inside a try block twice.
        QCoro::Task<void> storing = version ? SecureStorage::write(key, *version) : SecureStorage::remove(key);
        co_await std::move(storing);
    } catch (...) {
        // The next refresh sends the old version, or none.
    }
}

} // namespace

CatalogSync::CatalogSync(CaisseApi& api, AppDatabase& database) : _api(api), _database(database) {}

QString CatalogSync::versionKey(const QString& scope)
{
    return QStringLiteral("caisse_catalog_version_")
        + QString::fromLatin1(scope.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<bool> CatalogSync::hasLocal(QString scope) { co_return co_await _database.catalogCount(scope) > 0; }

QCoro::Task<bool> CatalogSync::refresh(QString scope)
{
    CaisseApi& api = _api;
    AppDatabase& database = _database;
    const QString key = versionKey(scope);
    std::optional<QString> version;
    if (co_await database.catalogCount(scope) > 0) {
        try {
            QCoro::Task<std::optional<QString>> reading = SecureStorage::read(key);
            version = co_await std::move(reading);
        } catch (...) {
            version.reset();
        }
    }
    TerminalCatalogSnapshot snapshot;
    bool paged = false;
    try {
        QCoro::Task<TerminalCatalogSnapshot> fetching = TerminalCatalogService(api).catalogSnapshot(version, kSnapshotTimeout.value());
        snapshot = co_await std::move(fetching);
    } catch (const ApiFailure& failure) {
        if (snapshotFailureEndsRefresh(failure))
            throw;
        paged = true;
    }
    if (paged) {
        // The stored version stays as it was: it names no snapshot we hold.
        const QList<Product> products = co_await catalogPages(api);
        co_await database.replaceCatalog(scope, products);
        co_return true;
    }
    if (snapshot.notModified)
        co_return false;
    QCoro::Task<QList<Product>> reading = catalogProductsIn(std::move(snapshot.products));
    QList<Product> products = co_await std::move(reading);
    co_await database.replaceCatalog(scope, std::move(products));
    co_await storeCatalogVersion(key, snapshot.version);
    co_return true;
}
