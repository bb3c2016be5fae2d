/*
 * Turns each catalogue operation into one HTTP request and the JSON answer into models, plain
 * objects, flags or raw bytes. Most calls go through a frame, either the stored products one or a
 * second one derived from it for the management address. Uploads, the file download, the supplier
 * test and the availability read build their HttpRequest by hand, because they need another
 * content type, the raw body or the status itself. Those are judged by the same answer rules,
 * which come from one shared area description.
 */
#include "products/services/products_service.h"

#include "core/session/company_features_service.h"
#include "core/utils/multipart.h"

#include <QMimeDatabase>

namespace {

const BackendArea& productsArea()
{
    // Built once, on the first call, and then shared by the service's frame and by the helpers
    // that check hand-built requests, so both kinds of request fail with the same messages.
    static const BackendArea area{
        .base = &AppConfig::kProductsApiBaseUrl,
        .answers = {.noBody = backend::NoBody::Blank,
                    .notAnObject = QStringLiteral("Réponse Produits API invalide."),
                    .messages = {backend::messageOrError(), backend::statusText(QStringLiteral("Erreur Produits API %1."))}},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
        // This backend reads its query form-encoded: a blank travels as "+".
        .query = QueryForm::Form,
    };
    return area;
}

// T appears only in the return type, so each caller has to name the model it wants.
template <typename T>
QList<T> productsDataList(const Json& answer)
{
    return product_json::list<T>(json::at(answer, "data"));
}

// "data" as an object, absent counting as empty; any other kind fails.
Json productsDataObject(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    if (data.is_null())
        return Json::object();
    if (!data.is_object())
        throw FormatException(productsArea().answers.notAnObject);
    // Returned by value: the copy stays usable after the answer it came from is gone.
    return data;
}

// "data" as a list of its objects, absent counting as empty; any other kind fails.
QList<Json> productsStrictDataObjects(const Json& answer)
{
    const Json& data = json::at(answer, "data");
    // Null is let through here and becomes the empty list below; an object, a text or a number is
    // refused instead of being read as "no rows".
    if (!data.is_null() && !data.is_array())
        throw FormatException(productsArea().answers.notAnObject);
    return json::objects(data);
}

// The kind is tested before the value is taken, so 1, "true" and null all give false rather than a
// conversion or a throw.
bool productsExactlyTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Client, handle and request come by value so that they live in the coroutine's own frame while
// the answer is awaited.
QCoro::Task<Json> sendProductsRequest(AuthenticatedHttpClient client, WriteHandle write, HttpRequest request)
{
    const HttpResponse response = co_await client.send(write, std::move(request));
    co_return backend::decode(response, productsArea().answers);
}

// The query of the reference lists: per_page by kind, and the sources of categories.
ApiQuery& addReferenceListQuery(ApiQuery& query, const QString& kind)
{
    // For "categories" the query gets per_page=500, sort=name and with_sources=1; for "brands" it
    // gets per_page=100 and sort=name. No page number is added, and the callers send a single
    // request.
    const bool categories = kind == u"categories";
    query.add(QStringLiteral("per_page"), categories ? 500 : 100).add(QStringLiteral("sort"), QStringLiteral("name"));
    if (categories)
        query.add(QStringLiteral("with_sources"), QStringLiteral("1"));
    return query;
}

// Starts from an empty path so that the kind itself is the first segment: "brands" gives /brands,
// and adding the id 7 gives /brands/7.
ApiPath productsKindPath(const QString& kind) { return ApiPath(QString()).id(kind); }

} // namespace

const QList<QPair<QString, QString>>& productDocumentTypes()
{
    // A local static, so the reference handed out stays valid for the rest of the program and
    // callers may keep it.
    static const QList<QPair<QString, QString>> types{
        {QStringLiteral("datasheet"), QStringLiteral("Fiche technique")},
        {QStringLiteral("user_manual"), QStringLiteral("Mode d’emploi")},
        {QStringLiteral("installation_manual"), QStringLiteral("Notice d’installation")},
        {QStringLiteral("quick_guide"), QStringLiteral("Guide rapide")},
        {QStringLiteral("certificate"), QStringLiteral("Certificat")},
        {QStringLiteral("declaration"), QStringLiteral("Déclaration")},
        {QStringLiteral("warranty"), QStringLiteral("Garantie")},
        {QStringLiteral("technical_drawing"), QStringLiteral("Plan technique")},
        {QStringLiteral("other"), QStringLiteral("Autre")},
    };
    return types;
}

QString productDocumentType(const QString& type)
{
    // The comparison is exact and case-sensitive: "warranty" is returned as it is, while
    // "Warranty" or an empty text falls through to "other".
    for (const auto& [key, label] : productDocumentTypes())
        if (key == type)
            return key;
    return QStringLiteral("other");
}

ProductsService::ProductsService(AuthenticatedHttpClient client) : _backend(std::move(client), productsArea()) {}

// Derived from the products frame at each call and not stored, so _backend remains the only
// connection state of the service.
BackendFrame ProductsService::_management() const { return _backend.on(AppConfig::kDevisApiBaseUrl); }

QString ProductsService::_baseUrl() { return BackendFrame::baseOf(AppConfig::kProductsApiBaseUrl); }

QString ProductsService::_errorMessage(const QByteArray& body) { return backend::messageOrFrenchText(body); }

void ProductsService::_ensureSuccess(const HttpResponse& response) { backend::failIfError(response, productsArea().answers); }

Json ProductsService::_decode(const HttpResponse& response) { return backend::decode(response, productsArea().answers); }

// Products.

QCoro::Task<ProductListPage> ProductsService::list(QString query, ListOptions options) const
{
    ApiQuery parameters;
    parameters.addTrimmed(QStringLiteral("q"), query).addFlag(QStringLiteral("active"), options.activeOnly);
    // The weekday is sent only when one is set; its range of 1 to 7 is not checked here.
    if (options.weekday)
        parameters.add(QStringLiteral("weekday"), *options.weekday);
    parameters.add(QStringLiteral("page"), options.page).add(QStringLiteral("per_page"), options.perPage);
    const int page = options.page;
    // The whole answer is kept because it is read twice: the items come from "data", the page
    // numbers from the answer itself.
    const Json answer = co_await _backend.get(QStringLiteral("/products"), parameters);

    ProductListPage result;
    result.items = backend::itemsOf<ProductItem>(json::at(answer, "data"));
    backend::readPageNumbers(result, answer, page, product_json::integerOrNull);
    co_return result;
}

QCoro::Task<ProductItem> ProductsService::get(qint64 id) const
{
    co_return ProductItem::fromJson(co_await _backend.get(ApiPath("/products").id(id)));
}

QCoro::Task<ProductItem> ProductsService::create(const WriteHandle& write, Json body) const
{
    co_return ProductItem::fromJson(co_await _backend.post(write, QStringLiteral("/products"), std::move(body)));
}

QCoro::Task<ProductItem> ProductsService::update(const WriteHandle& write, qint64 id, Json body) const
{
    co_return ProductItem::fromJson(co_await _backend.put(write, ApiPath("/products").id(id), std::move(body)));
}

// Archiving is a DELETE on the product's own address; the answer's content is dropped and only a
// failure reaches the caller.
QCoro::Task<void> ProductsService::archive(const WriteHandle& write, qint64 id) const { co_await _backend.del(write, ApiPath("/products").id(id)); }

QCoro::Task<ProductItem> ProductsService::uploadImage(const WriteHandle& write, qint64 id, ProductDocumentUpload upload) const
{
    MultipartBody form;
    const QMimeDatabase types;
    // The type is worked out from the file name's extension alone, the bytes are not looked at:
    // "photo.png" is sent as image/png, and a name with an unknown extension gets Qt's default
    // type, application/octet-stream.
    form.addFile(QStringLiteral("image_file"), upload.fileName,
                 types.mimeTypeForFile(upload.fileName, QMimeDatabase::MatchExtension).name().toUtf8(), upload.bytes);
    HttpRequest request;
    request.method = "POST";
    request.url = _backend.url(ApiPath("/products").id(id).add(QStringLiteral("image")));
    // Asked for without the JSON body headers, since the next line sets the multipart type.
    request.headers = _backend.headers(false);
    // The header and the encoded body must come from the same form: the boundary announced here is
    // what separates the parts in the body.
    request.headers.set("Content-Type", form.contentType());
    request.body = form.encode();
    request.multipart = true;
    co_return ProductItem::fromJson(co_await sendProductsRequest(_backend.client(), write, std::move(request)));
}

QCoro::Task<void> ProductsService::uploadDocuments(const WriteHandle& write, qint64 id, QList<ProductDocumentUpload> uploads, QString documentType) const
{
    if (uploads.isEmpty())
        co_return;
    MultipartBody form;
    // One type covers the whole batch, and a key outside the table is sent as "other".
    form.addField(QStringLiteral("document_type"), productDocumentType(documentType));
    for (const ProductDocumentUpload& upload : uploads) {
        QString name = upload.fileName;
        // The test ignores case, so "Notice.PDF" keeps its name, "notice" becomes "notice.pdf" and
        // "plan.docx" becomes "plan.docx.pdf". Every part is declared as application/pdf, whatever
        // its name was.
        if (!name.toLower().endsWith(QLatin1String(".pdf")))
            name += QStringLiteral(".pdf");
        form.addFile(QStringLiteral("document_files[]"), name, "application/pdf", upload.bytes);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = _backend.url(ApiPath("/products").id(id).add(QStringLiteral("documents")));
    request.headers = _backend.headers(false);
    request.headers.set("Content-Type", form.contentType());
    request.body = form.encode();
    request.multipart = true;
    const AuthenticatedHttpClient client = _backend.client();
    const HttpResponse response = co_await client.send(write, std::move(request));
    // Only success matters here, so the body is not decoded; the caller has to read the product
    // again to see the new documents.
    _ensureSuccess(response);
}

QCoro::Task<void> ProductsService::updateDocument(const WriteHandle& write, qint64 documentId, QString documentType) const
{
    Json body = Json::object();
    // The same set of keys as at upload, but this address takes it as "category" where the upload
    // form says "document_type".
    body["category"] = json::str(productDocumentType(documentType));
    co_await _backend.put(write, ApiPath("/product-documents").id(documentId), std::move(body));
}

QCoro::Task<void> ProductsService::deleteDocument(const WriteHandle& write, qint64 documentId) const
{
    // Uses the address document() reads from: id 5 gives /product-documents/5/file.
    co_await _backend.del(write, ApiPath("/product-documents").id(documentId).add(QStringLiteral("file")));
}

QCoro::Task<QByteArray> ProductsService::document(qint64 documentId) const
{
    HttpRequest request;
    request.url = _backend.url(ApiPath("/product-documents").id(documentId).add(QStringLiteral("file")));
    request.headers = _backend.headers(false);
    const AuthenticatedHttpClient client = _backend.client();
    const HttpResponse response = co_await client.load(std::move(request));
    // Called for the throw it makes on an error answer, which carries the backend's message; the
    // decoded value is dropped, because the caller wants the bytes untouched.
    if (response.status != 200)
        _decode(response);
    co_return response.body;
}

QCoro::Task<Json> ProductsService::stock(qint64 id) const
{
    ApiQuery query;
    query.add(QStringLiteral("include_empty"), QStringLiteral("1"));
    return _backend.get(ApiPath("/stock/levels").id(id), query);
}

QCoro::Task<Json> ProductsService::commercialHistory(QString uuid) const
{
    return _management().get(ApiPath("/products").id(uuid).add(QStringLiteral("history")));
}

// Company features and display order.

QCoro::Task<CompanyFeatures> ProductsService::features() const
{
    // A reader made for this one call, working with this service's client and its headers without
    // the JSON body type.
    const CompanyFeaturesService reader(_backend.client(), _backend.headers(false));
    co_return co_await reader.features();
}

QCoro::Task<bool> ProductsService::horeca() const
{
    const CompanyFeatures company = co_await features();
    co_return company.horeca;
}

QCoro::Task<bool> ProductsService::productOrderEnabled() const
{
    const Json answer = co_await _management().get(QStringLiteral("/products/order-settings"));
    // Only a literal true counts as enabled. The temporary object lives until the end of this
    // statement, long enough for the value read out of it to be tested.
    co_return productsExactlyTrue(json::at(productsDataObject(answer), "manage_product_order"));
}

QCoro::Task<bool> ProductsService::setProductOrderEnabled(const WriteHandle& write, bool enabled) const
{
    Json body = Json::object();
    body["manage_product_order"] = enabled;
    const Json answer = co_await _management().put(write, QStringLiteral("/products/order-settings"), std::move(body));
    // Reports the setting as the backend answered it, not the value that was asked for, so a
    // caller should display this result.
    co_return productsExactlyTrue(json::at(productsDataObject(answer), "manage_product_order"));
}

QCoro::Task<QList<Json>> ProductsService::catalogOrder() const
{
    // Read strictly: a "data" of the wrong kind throws, so a malformed answer cannot pass for an
    // empty order.
    co_return productsStrictDataObjects(co_await _management().get(QStringLiteral("/products/order")));
}

QCoro::Task<QList<Json>> ProductsService::saveCatalogOrder(const WriteHandle& write, Json categoryRows, Json productRows) const
{
    // Categories and products travel in one PUT, so both orders are saved by the same request; the
    // list returned is read from its answer.
    Json body = Json::object();
    body["categories"] = std::move(categoryRows);
    body["products"] = std::move(productRows);
    co_return productsStrictDataObjects(co_await _management().put(write, QStringLiteral("/products/order"), std::move(body)));
}

QCoro::Task<std::optional<Json>> ProductsService::storeAvailability(std::optional<QString> productUuid) const
{
    const BackendFrame management = _management();
    ApiQuery query;
    // Without a product the parameter is left out altogether rather than sent empty.
    if (productUuid)
        query.add(QStringLiteral("product_uuid"), *productUuid);
    HttpRequest request;
    request.url = management.url(QStringLiteral("/product-store-availability"), query);
    request.headers = management.headers(false);
    const AuthenticatedHttpClient client = management.client();
    const HttpResponse response = co_await client.load(std::move(request));
    // Has to be tested before _decode, which treats an error status as a failure. This is why the
    // request is built by hand: the status must still be at hand when the answer comes.
    if (response.status == 403)
        co_return std::nullopt;
    co_return _decode(response);
}

QCoro::Task<void> ProductsService::saveStoreAvailability(const WriteHandle& write, QString productUuid, Json rows) const
{
    Json body = Json::object();
    body["store_availability"] = std::move(rows);
    co_await _management().put(write, ApiPath("/product-store-availability").id(productUuid), std::move(body));
}

// Catalog reference entities and allergens.

QCoro::Task<QList<ProductRef>> ProductsService::refs(QString kind) const
{
    ApiQuery query;
    // These typed references are always limited to active entries, whereas catalogEntities leaves
    // that choice to its caller and returns the raw objects.
    query.add(QStringLiteral("active"), QStringLiteral("1"));
    addReferenceListQuery(query, kind);
    co_return productsDataList<ProductRef>(co_await _backend.get(productsKindPath(kind), query));
}

QCoro::Task<QList<Json>> ProductsService::catalogEntities(QString kind, bool activeOnly) const
{
    ApiQuery query;
    query.addFlag(QStringLiteral("active"), activeOnly);
    addReferenceListQuery(query, kind);
    co_return json::objectsAt(co_await _backend.get(productsKindPath(kind), query), "data");
}

QCoro::Task<Json> ProductsService::saveCatalogEntity(const WriteHandle& write, QString kind, std::optional<qint64> id, Json body) const
{
    // The id decides between creating and changing: no id posts to /brands, id 7 puts to
    // /brands/7. The answer goes back as received, without being turned into a model.
    if (!id)
        return _backend.post(write, productsKindPath(kind), std::move(body));
    return _backend.put(write, productsKindPath(kind).id(*id), std::move(body));
}

QCoro::Task<void> ProductsService::deleteCatalogEntity(const WriteHandle& write, QString kind, qint64 id) const
{
    co_await _backend.del(write, productsKindPath(kind).id(id));
}

QCoro::Task<QList<Json>> ProductsService::allergenStandards() const
{
    co_return json::objectsAt(co_await _backend.get(QStringLiteral("/allergen-standards")), "data");
}

QCoro::Task<int> ProductsService::addAllergenStandards(const WriteHandle& write) const
{
    const Json answer = co_await _backend.post(write, QStringLiteral("/allergen-standards"), Json::object());
    const Json& created = json::at(answer, "created");
    // A missing or non-numeric "created" counts as zero additions instead of failing a request
    // that has already been accepted.
    co_return created.is_number() ? int(product_json::integer(created)) : 0;
}

// Suppliers and supplier connectors.

QCoro::Task<QList<SupplierConnectorDefinition>> ProductsService::supplierConnectors() const
{
    co_return productsDataList<SupplierConnectorDefinition>(co_await _backend.get(QStringLiteral("/supplier-connectors")));
}

QCoro::Task<QList<SupplierItem>> ProductsService::suppliers(bool activeOnly) const
{
    ApiQuery query;
    query.addFlag(QStringLiteral("active"), activeOnly)
        .add(QStringLiteral("per_page"), 100)
        .add(QStringLiteral("sort"), QStringLiteral("name"));
    co_return productsDataList<SupplierItem>(co_await _backend.get(QStringLiteral("/suppliers"), query));
}

QCoro::Task<SupplierItem> ProductsService::saveSupplier(const WriteHandle& write, std::optional<qint64> id, Json body) const
{
    // Same rule as saveCatalogEntity, POST without an id and PUT with one, but the answer is read
    // into a SupplierItem.
    if (!id)
        co_return SupplierItem::fromJson(co_await _backend.post(write, QStringLiteral("/suppliers"), std::move(body)));
    co_return SupplierItem::fromJson(co_await _backend.put(write, ApiPath("/suppliers").id(*id), std::move(body)));
}

QCoro::Task<bool> ProductsService::testSupplier(const WriteHandle& write, qint64 id) const
{
    // No body, but the JSON headers all the same.
    HttpRequest request;
    request.method = "POST";
    request.url = _backend.url(ApiPath("/suppliers").id(id).add(QStringLiteral("test")));
    request.headers = _backend.headers(true);
    const Json answer = co_await sendProductsRequest(_backend.client(), write, std::move(request));
    // An error answer throws before this point, so false means the backend did answer but without
    // "ok" being literally true.
    co_return productsExactlyTrue(json::at(answer, "ok"));
}

QCoro::Task<void> ProductsService::synchronizeSupplier(const WriteHandle& write, qint64 id) const
{
    Json body = Json::object();
    body["limit"] = 500;
    // The answer is dropped, so the caller learns that the request was accepted but not what it
    // changed.
    co_await _backend.post(write, ApiPath("/suppliers").id(id).add(QStringLiteral("synchronize")), std::move(body));
}

QCoro::Task<void> ProductsService::deleteSupplier(const WriteHandle& write, qint64 id) const { co_await _backend.del(write, ApiPath("/suppliers").id(id)); }

// Needs a write handle although it only looks things up, because the search is sent as a POST.
QCoro::Task<QList<SupplierSearchResult>> ProductsService::searchSupplierProducts(const WriteHandle& write, QString query, qint64 supplierId) const
{
    Json body = Json::object();
    body["q"] = json::str(query);
    body["limit"] = 20;
    co_return productsDataList<SupplierSearchResult>(
        co_await _backend.post(write, ApiPath("/suppliers").id(supplierId).add(QStringLiteral("search")), std::move(body)));
}

QCoro::Task<QList<ProductItem>> ProductsService::importSupplierProducts(const WriteHandle& write, QList<Json> articles, qint64 supplierId) const
{
    Json list = Json::array();
    // The list is this coroutine's own: iterating it for writing detaches it from any copy that
    // shares its data, so moving the objects out leaves the caller's articles whole.
    for (Json& article : articles)
        list.push_back(std::move(article));
    Json body = Json::object();
    body["articles"] = std::move(list);
    co_return productsDataList<ProductItem>(
        co_await _backend.post(write, ApiPath("/suppliers").id(supplierId).add(QStringLiteral("import")), std::move(body)));
}
