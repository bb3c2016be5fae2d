/*
 * Runs ProductsService calls over HTTP against a FakeBackend and checks both the decoded result
 * and the request that arrived. A test registers an answer for a method and path, drives the call
 * to its end with kit::await, then reads the request through last(). Both APIs share the one
 * backend, told apart by the /p/ and /g/ prefixes that the fixture writes into the configuration.
 * Registering the same method and path again replaces the earlier answer, so registration, call
 * and check must stay in that order. Failures are compared as text through failureOf.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/exceptions.h"
#include "products/services/products_service.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

// Runs the task to its end and gives the text of what it threw. A task that succeeds yields the
// marker "<no failure>", so a test can compare with EXPECT_NE against the marker to require a
// failure without fixing its wording. The task's value is dropped.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // A QCoro task cannot be copied, hence the move.
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

// The service is built before SetUp loads the configuration, so it has to look up its addresses at
// call time; FeaturesNeverFail relies on this when it changes one halfway through.
class ProductsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One arg() call fills both %1 marks. The addresses end in a slash while the expected
        // paths hold a single one, as in /p/products, so joining must not double it.
        AppConfig::loadText(
            QStringLiteral("PRODUCTS_API_BASE_URL=%1/p/\nDEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    }
    // The configuration is static state, so it is dropped here to keep one test's addresses out of
    // the next.
    void TearDown() override { AppConfig::unload(); }

    // Needs at least one recorded request. It returns a copy, so a result kept in a local stays as
    // it was when later calls add requests.
    RecordedRequest last() const { return backend.requests().last(); }

    // Members are destroyed in reverse order: the service goes first and the backend it talks to
    // goes last.
    FakeBackend backend;
    TestSession session;
    ProductsService service;
};

} // namespace

TEST_F(ProductsServiceTest, ListQueryPagesAndEncoding)
{
    // The entry "x" is no object and is dropped, which leaves two items. The text "4" reads as a
    // number, and with no total in the body the result reports 2.
    backend.on("GET", "/p/products", 200, R"({"data":[{"id":1},"x",{"id":"2"}],"current_page":"3.5","last_page":"4"})");
    // A search text of blanks only counts as no search: no q parameter is sent.
    const ProductListPage first = kit::await(service.list(QStringLiteral("   ")));
    EXPECT_EQ(last().query, "active=1&page=1&per_page=50");
    EXPECT_EQ(first.items.size(), 2);
    EXPECT_EQ(first.currentPage, 1); // "3.5" does not read: the asked page
    EXPECT_EQ(first.lastPage, 4);
    EXPECT_EQ(first.total, 2);

    ProductsService::ListOptions options;
    // Turning this off removes the active parameter from the query; it does not send active=0.
    options.activeOnly = false;
    options.page = 3;
    options.perPage = 20;
    options.weekday = 6;
    const ProductListPage third = kit::await(service.list(QStringLiteral(" pain de mie é "), options));
    const RecordedRequest sent = last();
    // The text is trimmed first, then inner blanks become + and é becomes its two UTF-8 bytes,
    // %C3%A9.
    EXPECT_EQ(sent.query, "q=pain+de+mie+%C3%A9&weekday=6&page=3&per_page=20");
    // The server's own parser reads the blanks back.
    const QList<QPair<QString, QString>> expected{{"page", "3"}, {"per_page", "20"}, {"q", "pain de mie é"}, {"weekday", "6"}};
    EXPECT_EQ(sent.params, expected);
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_FALSE(sent.hasHeader("content-type"));
    // The first answer is still registered, so "3.5" is unreadable again and the page asked for,
    // now 3, takes its place.
    EXPECT_EQ(third.currentPage, 3);

    // Fractions are treated by type: the JSON number 5.9 is cut to 5, whereas the text "3.5" above
    // was refused. Page 2 of 5 leaves more to load.
    backend.on("GET", "/p/products", 200, R"({"data":[],"current_page":"2","last_page":5.9,"total":"41"})");
    const ProductListPage numbers = kit::await(service.list(QStringLiteral("x")));
    EXPECT_EQ(numbers.currentPage, 2);
    EXPECT_EQ(numbers.lastPage, 5);
    EXPECT_EQ(numbers.total, 41);
    EXPECT_TRUE(numbers.hasMore());
}

TEST_F(ProductsServiceTest, ProductOperations)
{
    backend.on("GET", "/p/products/7", 200, R"({"id":7,"name":"Pain","prices":[{"type":"sale","amount":"3.5"}]})");
    backend.on("POST", "/p/products", 204, "");
    backend.on("PUT", "/p/products/7", 200, R"({"id":7,"name":"Pain gris"})");
    backend.on("DELETE", "/p/products/7", 204, "");
    backend.on("GET", "/p/stock/levels/7", 200, R"({"data":[{"warehouse":"A","quantity":3}]})");
    backend.on("PUT", "/p/product-documents/5", 200, "{}");
    backend.on("DELETE", "/p/product-documents/5/file", 200, "");

    const ProductItem product = kit::await(service.get(7));
    EXPECT_EQ(product.name, "Pain");
    // The amount arrives as the text "3.5" and must come out as a number.
    EXPECT_EQ(product.salePrice()->amount, 3.5);
    EXPECT_EQ(last().method, "GET");
    EXPECT_FALSE(last().hasHeader("content-type"));

    // A 204 without a body reads as an empty product.
    const ProductItem created = kit::await(service.create(testWrite(), Json::parse(R"({"name":"Pain","active":true})")));
    EXPECT_EQ(created.id, 0);
    EXPECT_EQ(created.name, "Produit sans nom");
    // The comparison is on text, so Json has to keep keys in insertion order; sorted keys would
    // put active before name.
    EXPECT_EQ(last().body, R"({"name":"Pain","active":true})");
    EXPECT_EQ(last().header("content-type"), "application/json");
    EXPECT_EQ(last().header("accept"), "application/json");

    EXPECT_EQ(kit::await(service.update(testWrite(), 7, Json::parse(R"({"name":"Pain gris"})"))).name, "Pain gris");
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().header("content-type"), "application/json");

    // Archiving is a DELETE on the product, and having no body it must not announce a content
    // type.
    kit::await(service.archive(testWrite(), 7));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_FALSE(last().hasHeader("content-type"));

    const Json stock = kit::await(service.stock(7));
    EXPECT_EQ(last().query, "include_empty=1");
    EXPECT_EQ(stock["data"][0]["quantity"], 3);

    // A category outside the accepted ones is not refused but sent as "other"; "warranty" is
    // accepted and goes through unchanged.
    kit::await(service.updateDocument(testWrite(), 5, QStringLiteral("notice")));
    EXPECT_EQ(last().body, R"({"category":"other"})");
    kit::await(service.updateDocument(testWrite(), 5, QStringLiteral("warranty")));
    EXPECT_EQ(last().body, R"({"category":"warranty"})");
    // Deletion addresses the /file path below the document, unlike the update above, which
    // addresses the document itself.
    kit::await(service.deleteDocument(testWrite(), 5));
    EXPECT_EQ(last().path, "/p/product-documents/5/file");
}

TEST_F(ProductsServiceTest, DocumentIsTheRawBody)
{
    // The length is given because of the NUL at the tenth byte: without it the array would end
    // after nine bytes and the test would no longer cover binary content.
    const QByteArray pdf("%PDF-1.4\n\x00\xff\r\n", 13);
    // A handler is used here in place of a fixed body because the answer needs its own content
    // type.
    backend.on("GET", "/p/product-documents/3/file", [pdf](const RecordedRequest&) {
        FakeResponse answer;
        answer.body = pdf;
        answer.contentType = "application/pdf";
        return answer;
    });
    backend.on("GET", "/p/product-documents/4/file", 404, R"({"message":" Document introuvable "})");
    backend.on("GET", "/p/product-documents/6/file", 203, "pas du json");
    backend.on("GET", "/p/product-documents/8/file", 203, R"({"ok":true})");
    EXPECT_EQ(kit::await(service.document(3)), pdf);
    // The blanks around the server's message are trimmed.
    EXPECT_EQ(failureOf(service.document(4)), "Document introuvable");
    // Another success than 200 goes through the decoding: its body must be JSON.
    EXPECT_EQ(failureOf(service.document(6)), "Réponse inattendue du serveur.");
    EXPECT_EQ(kit::await(service.document(8)), R"({"ok":true})");
}

TEST_F(ProductsServiceTest, ErrorTexts)
{
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    // The message field wins over error, and both are trimmed. An empty message does not pass the
    // turn to error: the third case ends with the status text although error holds "x". The status
    // text is also the answer when neither field is present, as with {"detail":1}, or when the
    // body is empty.
    const QList<Case> cases{
        {422, R"({"message":"  Nom requis  ","error":"ignoré"})", "Nom requis"},
        {409, R"({"error":" Conflit de référence "})", "Conflit de référence"},
        {422, R"({"message":"","error":"x"})", "Erreur Produits API 422."},
        {500, R"({"detail":1})", "Erreur Produits API 500."},
        {500, "", "Erreur Produits API 500."},
        // A page is never shown: the status speaks.
        {502, "  <html><body><h1>502 Bad Gateway</h1></body></html>\n", "Erreur Produits API 502."},
        {503, "Maintenance en cours", "Maintenance en cours"},
        // Plain text only in the backend's French: English or bare data gives way to the status.
        {502, "Bad Gateway", "Erreur Produits API 502."},
        {503, "Service Unavailable", "Erreur Produits API 503."},
        {400, "[1,2]", "Erreur Produits API 400."},
    };
    for (const Case& c : cases) {
        // Each turn replaces the answer for the same path; the streamed status and body tell which
        // case failed.
        backend.on("GET", "/p/products/1", c.status, c.body);
        EXPECT_EQ(failureOf(service.get(1)), c.expected) << c.status << " " << c.body.constData();
    }
    // A malformed success body fails in French, not with the parser's error.
    for (const QByteArray body : {QByteArray("{pas du json"), QByteArray("<html>Portail captif</html>")}) {
        backend.on("GET", "/p/products/1", 200, body);
        EXPECT_EQ(failureOf(service.get(1)), "Réponse inattendue du serveur.") << body.constData();
    }
    // A null message, unlike an empty one, does give way to error, and the number 42 is turned
    // into text.
    EXPECT_EQ(ProductsService::_errorMessage(R"({"message":null,"error":42})"), "42");
    // An empty result means that the body has no text to show; the 502 case above shows the caller
    // then using the status.
    EXPECT_EQ(ProductsService::_errorMessage("Bad Gateway"), "");
    EXPECT_EQ(ProductsService::_errorMessage(" Référence inconnue "), "Référence inconnue");
}

TEST_F(ProductsServiceTest, IdentifiersStayOneSegment)
{
    // The star also covers further segments, so the first pattern answers the /history path too.
    backend.on("GET", "/g/products/*", 200, R"({"data":{"sales":[]}})");
    backend.on("PUT", "/g/product-store-availability/*", 200, "{}");
    backend.on("GET", "/p/*", 200, R"({"data":[]})");
    const Json history = kit::await(service.commercialHistory(QStringLiteral("ab/../cd ef")));
    // The slashes inside the identifier must travel as %2F. Sent raw, "ab/../cd ef" would split
    // into segments and the ".." could lead to another path.
    EXPECT_EQ(last().target, "/g/products/ab%2F..%2Fcd%20ef/history");
    EXPECT_TRUE(history["data"].is_object());
    kit::await(service.saveStoreAvailability(testWrite(), QStringLiteral("u/1?x"), Json::array()));
    // An unescaped ? would end the path and turn the rest of the identifier into a query.
    EXPECT_EQ(last().target, "/g/product-store-availability/u%2F1%3Fx");
    EXPECT_EQ(last().body, R"({"store_availability":[]})");
    kit::await(service.catalogEntities(QStringLiteral("vat/rates")));
    // Only the start is compared, up to the ? that opens the listing's own parameters.
    EXPECT_TRUE(last().target.startsWith("/p/vat%2Frates?")) << last().target.toStdString();
}

TEST_F(ProductsServiceTest, FeaturesNeverFail)
{
    struct Case {
        int status;
        QByteArray body;
        CompanyFeatures expected;
    };
    // The flags have opposite defaults. The first two are on only for an exact true, so "true" and
    // 1 leave them off; resellers is off only for an exact false, so null and 0 leave it on. An
    // empty body, a list or a 500 gives the defaults {false, false, true}, and the 500 row shows
    // that the body of a failed answer is ignored.
    const QList<Case> cases{
        {200, R"({"data":{"horeca":true,"product_order":true,"resellers":null}})", {true, true, true}},
        {200, R"({"data":{"horeca":"true","product_order":1,"resellers":false}})", {false, false, false}},
        {200, R"({"data":{"resellers":0}})", {false, false, true}},
        {200, "", {false, false, true}},
        {200, "[]", {false, false, true}},
        {500, R"({"data":{"horeca":true}})", {false, false, true}},
    };
    for (const Case& c : cases) {
        backend.on("GET", "/g/company/features", c.status, c.body);
        EXPECT_EQ(kit::await(service.features()), c.expected) << c.body.constData();
    }
    EXPECT_EQ(last().header("accept"), "application/json");
    backend.on("GET", "/g/company/features", 200, R"({"data":{"horeca":true}})");
    EXPECT_TRUE(kit::await(service.horeca()));

    // The management backend down: the defaults.
    const ScopedTunable retry(AuthenticatedHttpClient::kRetryDelay, std::chrono::milliseconds(1));
    // Points the second API at a local port where no server is expected. The previous answer had
    // horeca on, so getting the defaults also proves that the new address was used.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=http://127.0.0.1:1/g\n"));
    EXPECT_EQ(kit::await(service.features()), CompanyFeatures());
}

TEST_F(ProductsServiceTest, DisplayOrderAndStoreAvailability)
{
    backend.on("GET", "/g/products/order-settings", 200, R"({"data":{"manage_product_order":true}})");
    // The server answers the update with the text "true". The setter returns what the answer says,
    // read strictly, so the result is false although true was sent.
    backend.on("PUT", "/g/products/order-settings", 200, R"({"data":{"manage_product_order":"true"}})");
    EXPECT_TRUE(kit::await(service.productOrderEnabled()));
    EXPECT_FALSE(kit::await(service.setProductOrderEnabled(testWrite(), true)));
    EXPECT_EQ(last().body, R"({"manage_product_order":true})");
    EXPECT_EQ(last().header("content-type"), "application/json");
    backend.on("GET", "/g/products/order-settings", 200, "{}");
    EXPECT_FALSE(kit::await(service.productOrderEnabled()));
    // An absent value reads as off, but data of the wrong shape, here a list, has to raise an
    // error.
    backend.on("GET", "/g/products/order-settings", 200, R"({"data":[true]})");
    EXPECT_NE(failureOf(service.productOrderEnabled()), "<no failure>");

    // The bare 2 is skipped, leaving two entries.
    backend.on("GET", "/g/products/order", 200, R"({"data":[{"id":1},2,{"id":3}]})");
    EXPECT_EQ(kit::await(service.catalogOrder()).size(), 2);
    backend.on("GET", "/g/products/order", 200, R"({})");
    EXPECT_TRUE(kit::await(service.catalogOrder()).isEmpty());
    // No data at all gives an empty order, while an object where the list belongs is an error.
    backend.on("GET", "/g/products/order", 200, R"({"data":{"id":1}})");
    EXPECT_NE(failureOf(service.catalogOrder()), "<no failure>");
    backend.on("PUT", "/g/products/order", 200, R"({"data":[{"id":9}]})");
    // The returned list is taken from the server's answer, id 9, and not from the arguments.
    const QList<Json> saved =
        kit::await(service.saveCatalogOrder(testWrite(), Json::parse(R"([{"id":1,"position":0}])"), Json::parse(R"([{"id":2}])")));
    EXPECT_EQ(last().body, R"({"categories":[{"id":1,"position":0}],"products":[{"id":2}]})");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0]["id"], 9);

    // A 403 is an expected outcome, reported as an empty optional; a 500 still throws with the
    // server's message.
    backend.on("GET", "/g/product-store-availability", 403, R"({"message":"Refusé"})");
    EXPECT_FALSE(kit::await(service.storeAvailability(QStringLiteral("p 1"))).has_value());
    EXPECT_EQ(last().query, "product_uuid=p+1");
    backend.on("GET", "/g/product-store-availability", 500, R"({"message":"Panne"})");
    EXPECT_EQ(failureOf(service.storeAvailability()), "Panne");
    // Without a product the parameter is left out entirely, not sent empty.
    EXPECT_EQ(last().query, "");
    backend.on("GET", "/g/product-store-availability", 200, R"({"data":{"stores":[]}})");
    EXPECT_TRUE((*kit::await(service.storeAvailability()))["data"]["stores"].is_array());
}

TEST_F(ProductsServiceTest, ReferenceEntitiesAndAllergens)
{
    backend.on("GET", "/p/categories", 200, R"({"data":[{"id":1,"name":"Pains","parent_id":null},3]})");
    backend.on("GET", "/p/brands", 200, R"({"data":{"id":1}})");
    backend.on("POST", "/p/units", 201, R"({"data":{"id":4}})");
    backend.on("PUT", "/p/units/4", 200, R"({"data":{"id":4}})");
    backend.on("DELETE", "/p/units/4", 204, "");
    backend.on("GET", "/p/allergen-standards", 200, R"({"data":[{"code":"gluten"}]})");

    const QList<ProductRef> categories = kit::await(service.refs(QStringLiteral("categories")));
    // Categories ask for 500 entries and their sources, while brands below ask for 100 and no
    // sources. refs always limits to active entries; catalogEntities does so only when its second
    // argument is true.
    EXPECT_EQ(last().query, "active=1&per_page=500&sort=name&with_sources=1");
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories[0].name, "Pains");
    // Here an object in place of the list reads as empty, unlike catalogOrder, which fails on it.
    EXPECT_TRUE(kit::await(service.refs(QStringLiteral("brands"))).isEmpty());
    EXPECT_EQ(last().query, "active=1&per_page=100&sort=name");
    kit::await(service.catalogEntities(QStringLiteral("categories")));
    EXPECT_EQ(last().query, "per_page=500&sort=name&with_sources=1");
    kit::await(service.catalogEntities(QStringLiteral("brands"), true));
    EXPECT_EQ(last().query, "active=1&per_page=100&sort=name");

    // No identifier means creation, a POST on the collection; the identifier 4 below makes it a
    // PUT on /p/units/4.
    EXPECT_EQ(kit::await(service.saveCatalogEntity(testWrite(), QStringLiteral("units"), std::nullopt, Json::parse(R"({"name":"kg"})")))["data"]["id"], 4);
    EXPECT_EQ(last().method, "POST");
    kit::await(service.saveCatalogEntity(testWrite(), QStringLiteral("units"), 4, Json::parse(R"({"name":"kg"})")));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().body, R"({"name":"kg"})");
    kit::await(service.deleteCatalogEntity(testWrite(), QStringLiteral("units"), 4));
    EXPECT_EQ(last().method, "DELETE");

    EXPECT_EQ(kit::await(service.allergenStandards()).size(), 1);
    struct Case {
        QByteArray body;
        int created;
    };
    // The count accepts JSON numbers only: 3.7 is cut to 3, but the text "5" gives 0, unlike the
    // page numbers of a product list.
    for (const Case& c : QList<Case>{{R"({"created":3.7})", 3}, {R"({"created":"5"})", 0}, {"{}", 0}}) {
        backend.on("POST", "/p/allergen-standards", 200, c.body);
        EXPECT_EQ(kit::await(service.addAllergenStandards(testWrite())), c.created) << c.body.constData();
    }
    EXPECT_EQ(last().body, "{}");
}

TEST_F(ProductsServiceTest, Suppliers)
{
    backend.on("GET", "/p/supplier-connectors", 200, R"({"data":[{"code":"acme"},{"label":"Autre","code":"x"}]})");
    backend.on("GET", "/p/suppliers", 200, R"({"data":[{"id":"2","name":"Grossiste","active":"non"}]})");
    backend.on("POST", "/p/suppliers", 201, R"({"id":3,"name":"Nouveau"})");
    backend.on("PUT", "/p/suppliers/3", 200, R"({"id":3})");
    backend.on("POST", "/p/suppliers/3/test", 200, R"({"ok":"true"})");
    backend.on("POST", "/p/suppliers/3/synchronize", 202, "");
    backend.on("DELETE", "/p/suppliers/3", 204, "");
    backend.on("POST", "/p/suppliers/3/search", 200,
               R"({"data":[{"reference":"R1","purchase_price":"2.5","extra":{"k":[1,2]}},null]})");
    backend.on("POST", "/p/suppliers/3/import", 200, R"({"data":[{"id":11,"name":"Importé"}]})");

    const QList<SupplierConnectorDefinition> connectors = kit::await(service.supplierConnectors());
    ASSERT_EQ(connectors.size(), 2);
    // A connector without a label shows its code instead.
    EXPECT_EQ(connectors[0].label, "acme");
    EXPECT_EQ(connectors[1].label, "Autre");
    const QList<SupplierItem> suppliers = kit::await(service.suppliers());
    EXPECT_EQ(last().query, "active=1&per_page=100&sort=name");
    ASSERT_EQ(suppliers.size(), 1);
    EXPECT_EQ(suppliers[0].id, 2);
    // The text "non" reads as inactive, and the identifier "2" as the number 2.
    EXPECT_FALSE(suppliers[0].active);
    kit::await(service.suppliers(false));
    EXPECT_EQ(last().query, "per_page=100&sort=name");

    EXPECT_EQ(kit::await(service.saveSupplier(testWrite(), std::nullopt, Json::parse(R"({"name":"Nouveau"})"))).name, "Nouveau");
    // The answer {"id":3} carries no name, so the placeholder is used.
    EXPECT_EQ(kit::await(service.saveSupplier(testWrite(), 3, Json::object())).name, "Fournisseur");
    EXPECT_EQ(last().method, "PUT");

    EXPECT_FALSE(kit::await(service.testSupplier(testWrite(), 3))); // "true" is not exactly true
    const RecordedRequest test = last();
    // This POST has no body yet still announces JSON, unlike the bodiless GET and DELETE requests
    // above.
    EXPECT_TRUE(test.body.isEmpty());
    EXPECT_EQ(test.header("content-type"), "application/json");
    backend.on("POST", "/p/suppliers/3/test", 200, R"({"ok":true})");
    EXPECT_TRUE(kit::await(service.testSupplier(testWrite(), 3)));

    kit::await(service.synchronizeSupplier(testWrite(), 3));
    EXPECT_EQ(last().body, R"({"limit":500})");
    kit::await(service.deleteSupplier(testWrite(), 3));

    // The search text goes out with its blanks, whereas list() trims its own. The null entry in
    // the answer is dropped.
    const QList<SupplierSearchResult> found = kit::await(service.searchSupplierProducts(testWrite(), QStringLiteral(" vis "), 3));
    EXPECT_EQ(last().body, R"({"q":" vis ","limit":20})");
    ASSERT_EQ(found.size(), 1);
    // Without a name the reference stands in, and the price given as the text "2.5" becomes a
    // number.
    EXPECT_EQ(found[0].name, "R1");
    EXPECT_EQ(found[0].purchasePrice, 2.5);
    // raw holds the entry as received, so the import sends back fields that the typed result has
    // no part in, such as extra, and the price is still text.
    const QList<ProductItem> imported = kit::await(service.importSupplierProducts(testWrite(), {found[0].raw}, 3));
    EXPECT_EQ(last().body, R"({"articles":[{"reference":"R1","purchase_price":"2.5","extra":{"k":[1,2]}}]})");
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0].id, 11);
}

TEST_F(ProductsServiceTest, MultipartUploads)
{
    backend.on("POST", "/p/products/9/image", 200, R"({"id":9,"images":[{"url":"http://x/a.jpg","is_primary":true}]})");
    // The body is deliberately not JSON: uploading documents must succeed without decoding the
    // answer.
    backend.on("POST", "/p/products/9/documents", 201, "not read");
    // Fifteen bytes with a NUL, line breaks and "--", which a multipart body handled as text, or
    // split carelessly at dashes, would damage.
    const QByteArray picture("\x89PNG\r\n\x1a\n\x00\x01--x\r\n", 15);
    const ProductItem withImage =
        kit::await(service.uploadImage(testWrite(), 9, {QStringLiteral("/home/marie/Images/pain gris.png"), picture}));
    EXPECT_EQ(withImage.primaryImage()->displayUrl(), "http://x/a.jpg");
    RecordedRequest sent = last();
    ASSERT_EQ(sent.parts.size(), 1);
    EXPECT_EQ(sent.parts[0].name, "image_file");
    // Only the last part of the path is sent, so the user's folder names stay on the machine.
    EXPECT_EQ(sent.parts[0].fileName, "pain gris.png");
    EXPECT_EQ(sent.parts[0].contentType, "image/png");
    EXPECT_EQ(sent.parts[0].content, picture);
    EXPECT_TRUE(sent.header("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(sent.header("accept"), "application/json");

    const QByteArray first("%PDF-1\r\n\x00", 9);
    const QByteArray second("%PDF-2");
    const QByteArray third("%PDF-3");
    // The three names cover the extension rule: .pdf is added unless the name already ends in it,
    // in either case. "notice" becomes "notice.pdf", "Fiche.PDF" stays, and "plan.pdf.zip" gains a
    // second ending. Backslash paths are cut to the file name too.
    kit::await(service.uploadDocuments(testWrite(), 9,
                                       {{QStringLiteral("notice"), first},
                                        {QStringLiteral("C:\\Docs\\Fiche.PDF"), second},
                                        {QStringLiteral("plan.pdf.zip"), third}},
                                       QStringLiteral("manuel")));
    sent = last();
    // Three files share one field name, followed by a plain field for the type, where "manuel" is
    // replaced by "other".
    ASSERT_EQ(sent.parts.size(), 4);
    EXPECT_EQ(sent.parts[0].name, "document_files[]");
    EXPECT_EQ(sent.parts[0].fileName, "notice.pdf");
    EXPECT_EQ(sent.parts[0].content, first);
    EXPECT_EQ(sent.parts[1].fileName, "Fiche.PDF");
    EXPECT_EQ(sent.parts[1].content, second);
    EXPECT_EQ(sent.parts[2].fileName, "plan.pdf.zip.pdf");
    EXPECT_EQ(sent.parts[2].content, third);
    EXPECT_EQ(sent.parts[3].name, "document_type");
    EXPECT_EQ(sent.parts[3].content, "other");
    EXPECT_TRUE(sent.parts[3].fileName.isEmpty());

    kit::await(service.uploadDocuments(testWrite(), 9, {{QStringLiteral("a.pdf"), second}}, QStringLiteral("certificate")));
    EXPECT_EQ(last().parts.last().content, "certificate");

    // Clearing first makes the check meaningful: an empty list of files must finish without
    // sending anything.
    backend.clearRequests();
    kit::await(service.uploadDocuments(testWrite(), 9, {}, QStringLiteral("datasheet")));
    EXPECT_TRUE(backend.requests().isEmpty());

    backend.on("POST", "/p/products/9/documents", 413, "");
    EXPECT_EQ(failureOf(service.uploadDocuments(testWrite(), 9, {{QStringLiteral("a"), first}}, QString())),
              "Erreur Produits API 413.");
}
