#pragma once

#include "core/http/backend_frame.h"
#include "core/session/company_features.h"
#include "core/utils/json.h"
#include "products/models/product_models.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// A file waiting to be uploaded: its name and its whole bytes.
struct ProductDocumentUpload {
    QString fileName;
    QByteArray bytes;
};

// The product document types, in order: key and the label the screens show.
const QList<QPair<QString, QString>>& productDocumentTypes();
// type when it is a key of productDocumentTypes, else "other".
QString productDocumentType(const QString& type);

// Client of the products backend (products, pictures, documents, stock,
// reference entities, allergen standards, suppliers) and of the management
// backend (company features, display order, commercial history, per-store
// availability). Holds one authenticated client; no cache, no retry of its
// own: every operation is one request.
class ProductsService {
public:
    struct ListOptions {
        bool activeOnly = true;
        int page = 1;
        int perPage = 50;
        std::optional<int> weekday; // 1 Monday to 7 Sunday
    };

    explicit ProductsService(AuthenticatedHttpClient client = {});

    // Products.
    QCoro::Task<ProductListPage> list(QString query, ListOptions options) const;
    QCoro::Task<ProductListPage> list(QString query) const { return list(std::move(query), ListOptions{}); }
    QCoro::Task<ProductItem> get(qint64 id) const;
    QCoro::Task<ProductItem> create(const WriteHandle& write, Json body) const;
    QCoro::Task<ProductItem> update(const WriteHandle& write, qint64 id, Json body) const;
    QCoro::Task<void> archive(const WriteHandle& write, qint64 id) const;
    QCoro::Task<ProductItem> uploadImage(const WriteHandle& write, qint64 id, ProductDocumentUpload upload) const;
    // Sends nothing for an empty list.
    QCoro::Task<void> uploadDocuments(const WriteHandle& write, qint64 id, QList<ProductDocumentUpload> uploads, QString documentType) const;
    QCoro::Task<void> updateDocument(const WriteHandle& write, qint64 documentId, QString documentType) const;
    QCoro::Task<void> deleteDocument(const WriteHandle& write, qint64 documentId) const;
    // The file's raw bytes.
    QCoro::Task<QByteArray> document(qint64 documentId) const;
    QCoro::Task<Json> stock(qint64 id) const;
    QCoro::Task<Json> commercialHistory(QString uuid) const;

    // Company features and display order (management backend).
    // Never fails: any failure gives (false, false, true).
    QCoro::Task<CompanyFeatures> features() const;
    QCoro::Task<bool> horeca() const;
    QCoro::Task<bool> productOrderEnabled() const;
    QCoro::Task<bool> setProductOrderEnabled(const WriteHandle& write, bool enabled) const;
    QCoro::Task<QList<Json>> catalogOrder() const;
    QCoro::Task<QList<Json>> saveCatalogOrder(const WriteHandle& write, Json categoryRows, Json productRows) const;
    // None when the backend refuses with 403.
    QCoro::Task<std::optional<Json>> storeAvailability(std::optional<QString> productUuid = std::nullopt) const;
    QCoro::Task<void> saveStoreAvailability(const WriteHandle& write, QString productUuid, Json rows) const;

    // Catalog reference entities by kind ("categories", "brands",
    // "manufacturers", "units", "vat-rates", "allergens", "warehouses").
    QCoro::Task<QList<ProductRef>> refs(QString kind) const;
    QCoro::Task<QList<Json>> catalogEntities(QString kind, bool activeOnly = false) const;
    QCoro::Task<Json> saveCatalogEntity(const WriteHandle& write, QString kind, std::optional<qint64> id, Json body) const;
    QCoro::Task<void> deleteCatalogEntity(const WriteHandle& write, QString kind, qint64 id) const;
    QCoro::Task<QList<Json>> allergenStandards() const;
    QCoro::Task<int> addAllergenStandards(const WriteHandle& write) const;

    // Suppliers and supplier connectors.
    QCoro::Task<QList<SupplierConnectorDefinition>> supplierConnectors() const;
    QCoro::Task<QList<SupplierItem>> suppliers(bool activeOnly = true) const;
    QCoro::Task<SupplierItem> saveSupplier(const WriteHandle& write, std::optional<qint64> id, Json body) const;
    QCoro::Task<bool> testSupplier(const WriteHandle& write, qint64 id) const;
    QCoro::Task<void> synchronizeSupplier(const WriteHandle& write, qint64 id) const;
    QCoro::Task<void> deleteSupplier(const WriteHandle& write, qint64 id) const;
    QCoro::Task<QList<SupplierSearchResult>> searchSupplierProducts(const WriteHandle& write, QString query, qint64 supplierId) const;
    // articles: the untouched raw objects of search results.
    QCoro::Task<QList<ProductItem>> importSupplierProducts(const WriteHandle& write, QList<Json> articles, qint64 supplierId) const;

    // The decoded answer object (empty for a blank body), or a throw.
    static Json _decode(const HttpResponse& response);
    static void _ensureSuccess(const HttpResponse& response);
    static QString _errorMessage(const QByteArray& body);
    static QString _baseUrl();

private:
    BackendFrame _management() const;

    BackendFrame _backend;
};
