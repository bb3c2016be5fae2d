#include "caisse/features/sales/data/catalog_sync.h"

#include "caisse/core/json_fields.h"
#include "core/platform/platform_channels.h"
#include "core/utils/exceptions.h"

namespace {

QList<Product> productsOfAnswer(const Json& answer)
{
    const Json* data = caisse_json::member(answer, "data");
    if (!data || !data->is_array())
        caisse_json::wrongKind("data");
    QList<Product> products;
    products.reserve(qsizetype(data->size()));
    for (const Json& element : *data)
        products.append(Product::fromJson(caisse_json::requireObject(element, "data")));
    return products;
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
        QCoro::Task<Json> fetching = api.call(QStringLiteral("v1/terminal/catalog?page=%1").arg(page));
        const Json answer = co_await std::move(fetching);
        products.append(productsOfAnswer(answer));
        const qint64 lastPage = caisse_json::optionalInteger(answer, "last_page").value_or(1);
        if (page >= lastPage)
            break;
    }
    co_return products;
}

QCoro::Task<void> storeCatalogVersion(QString key, Json answer)
{
    try {
        const std::optional<QString> version = caisse_json::optionalText(answer, "version");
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
    CaisseCall snapshot;
    snapshot.timeout = kSnapshotTimeout.value();
    if (version)
        snapshot.headers.set("If-None-Match", QStringLiteral("\"%1\"").arg(*version).toUtf8());

    Json answer;
    bool paged = false;
    try {
        QCoro::Task<Json> fetching = api.call(QStringLiteral("v1/terminal/catalog/snapshot"), snapshot);
        answer = co_await std::move(fetching);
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
    if (json::at(answer, "not_modified") == Json(true))
        co_return false;
    co_await database.replaceCatalog(scope, productsOfAnswer(answer));
    co_await storeCatalogVersion(key, answer);
    co_return true;
}
