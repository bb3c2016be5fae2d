/*
 * Turns operations on tills, catalog, products and clients into calls on the shared CaisseApi, all
 * with the seller's token since asDevice stays false. Each method builds its path, query and body,
 * starts a load or a write, and wraps the task in a reader that unpacks the answer. Most use the
 * caisse_answer readers; the paged catalog and the snapshot have their own, because they need more
 * than "data".
 */
#include "caisse/services/network/terminal_catalog_service.h"

#include "caisse/services/json_fields.h"

namespace {

// The list under "data", which must be there, moved out of the answer.
Json catalogProductsOf(Json& answer)
{
    // Checked before the move because answer["data"] on a missing key would insert a null and
    // return that. Unlike caisse_answer::list, an absent list is a failure here, not an empty one.
    const Json* data = caisse_json::member(answer, "data");
    if (!data || !data->is_array())
        caisse_json::wrongKind("data");
    return std::move(answer["data"]);
}

QCoro::Task<TerminalCatalogPage> catalogPageOf(QCoro::Task<Json> call)
{
    Json answer = co_await std::move(call);
    TerminalCatalogPage page;
    page.products = catalogProductsOf(answer);
    // Still readable after the move, which empties "data" alone. Absent gives 1, 3 gives 3, and
    // 3.0 fails as it is not an integer.
    page.lastPage = caisse_json::optionalInteger(answer, "last_page").value_or(1);
    co_return page;
}

QCoro::Task<TerminalCatalogSnapshot> catalogSnapshotOf(QCoro::Task<std::optional<QByteArray>> call)
{
    std::optional<QByteArray> body = co_await std::move(call);
    TerminalCatalogSnapshot snapshot;
    // No body means a 304. A success with zero bytes is still a body, so notModified stays false
    // for it.
    snapshot.notModified = !body;
    if (body)
        snapshot.body = std::move(*body);
    co_return snapshot;
}

ApiPath productPath(const QString& uuid) { return ApiPath("/v1/terminal/products").id(uuid); }

// Shared by searchClients and clientSearchUrl so that the address shown for a search matches the
// one sent; change the parameters here, not in one of them.
ApiQuery clientSearchQuery(const QString& query, const std::optional<QString>& storeUuid)
{
    ApiQuery parameters;
    parameters.add(QStringLiteral("q"), query);
    if (storeUuid)
        parameters.addNonEmpty(QStringLiteral("store_uuid"), *storeUuid);
    return parameters;
}

} // namespace

QCoro::Task<Json> TerminalCatalogService::tills() const { return caisse_answer::data(_api.load("/v1/terminal/tills")); }

QCoro::Task<void> TerminalCatalogService::claimTill(const WriteHandle& write, Json tillId) const
{
    // The id is kept as the Json it came as, number or text. The doubled braces make the object
    // {"till_id": 7}; a single pair would make a list of two.
    return caisse_answer::done(
        _api.call(write, "/v1/terminal/tills/claim", CaisseCall{.method = "POST", .body = Json{{"till_id", std::move(tillId)}}}));
}

QCoro::Task<Json> TerminalCatalogService::config() const { return caisse_answer::data(_api.load("/v1/terminal/config")); }

QCoro::Task<TerminalCatalogPage> TerminalCatalogService::catalogPage(int page) const
{
    CaisseCall call;
    call.query.add(QStringLiteral("page"), page);
    return catalogPageOf(_api.load("/v1/terminal/catalog", std::move(call)));
}

QCoro::Task<TerminalCatalogSnapshot> TerminalCatalogService::catalogSnapshot(std::optional<QString> version,
                                                                             std::chrono::milliseconds limit) const
{
    CaisseCall call;
    call.timeout = limit;
    // A whole catalog: tens of thousands of products in one answer.
    call.answerSize = AnswerSize::large;
    // HTTP entity tags are quoted: version v12 goes out as "v12" with its quotes. Without a
    // version the header is absent and the server has nothing to compare.
    if (version)
        call.headers.set("If-None-Match", QStringLiteral("\"%1\"").arg(*version).toUtf8());
    return catalogSnapshotOf(_api.loadBody("/v1/terminal/catalog/snapshot", std::move(call)));
}

QCoro::Task<Json> TerminalCatalogService::productSheet(QString productUuid) const
{
    return caisse_answer::object(_api.load(productPath(productUuid).add("sheet")));
}

QCoro::Task<Json> TerminalCatalogService::productStock(QString productUuid) const
{
    return caisse_answer::object(_api.load(productPath(productUuid).add("stock")));
}

QCoro::Task<Json> TerminalCatalogService::countStock(const WriteHandle& write, QString productUuid, Json body) const
{
    return caisse_answer::object(
        _api.call(write, productPath(productUuid).add("stock-count"), CaisseCall{.method = "POST", .body = std::move(body)}));
}

QCoro::Task<Json> TerminalCatalogService::bestSellers() const
{
    return caisse_answer::data(_api.load("/v1/terminal/products/best-sellers"));
}

QCoro::Task<Json> TerminalCatalogService::searchClients(QString query, std::optional<QString> storeUuid) const
{
    CaisseCall call;
    call.query = clientSearchQuery(query, storeUuid);
    // A blank goes out as "+": "jean petit" becomes "jean+petit". clientSearchUrl must use the
    // same form.
    call.queryForm = QueryForm::Form;
    return caisse_answer::data(_api.load("/v1/terminal/clients/search", std::move(call)));
}

QUrl TerminalCatalogService::clientSearchUrl(const QString& query, const std::optional<QString>& storeUuid) const
{
    return _api.url("/v1/terminal/clients/search", clientSearchQuery(query, storeUuid), QueryForm::Form);
}

QCoro::Task<Json> TerminalCatalogService::saveClient(const WriteHandle& write, std::optional<QString> clientId, Json body) const
{
    // Only the presence of an id counts: with one the client at that path is changed by PUT,
    // without one a POST goes to the collection.
    if (clientId)
        return caisse_answer::object(
            _api.call(write, ApiPath("/v1/terminal/clients").id(*clientId), CaisseCall{.method = "PUT", .body = std::move(body)}));
    return caisse_answer::object(_api.call(write, "/v1/terminal/clients", CaisseCall{.method = "POST", .body = std::move(body)}));
}
