/*
 * Drives StockService against a local HTTP server and checks both directions: the exact request an
 * operation sends, and the value or error text its caller gets back. The fixture gives the two API
 * base URLs different prefixes on the same server, /p/ and /w/, so a recorded target also shows
 * which API was called. The request test walks a table of calls and empties the server's log
 * before each one. The answer tests register a new route for each reply and count on the newest
 * matching route winning. The last test uses no server and covers the conversion between
 * quantities and text.
 */
#include "core/config/app_config.h"
#include "core/utils/typed_number.h"
#include "stock/services/stock_service.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The members, and so the server with its port, exist before SetUp runs. The service is therefore
// built before the configuration that holds its base URLs is loaded.
class StockRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p/\nWEBSHOP_API_BASE_URL=%1/w/\n").arg(backend.baseUrl()));
    }
    // Each test's server picks its own port, so the URLs must not outlive the test.
    void TearDown() override { AppConfig::unload(); }

    // Awaits a task that is expected to fail and turns the exception into the text errorText gives
    // for it. The task is moved in, so it can be awaited only once.
    QString failureOf(QCoro::Task<Json> task)
    {
        try {
            kit::await(std::move(task));
        } catch (const std::exception& failure) {
            return errorText(failure);
        }
        // A task that succeeds gives this marker, which makes the caller's comparison fail with a
        // readable reason.
        return QStringLiteral("<no failure>");
    }

    // Members are destroyed in reverse order, so the service goes first and the server it talks to
    // goes last.
    FakeBackend backend;
    TestSession session;
    StockService stock;
};

// One row of the request table. The call is a function, not a started task, so building the table
// sends nothing and each request leaves in its own round of the loop.
struct StockCall {
    const char* name;
    std::function<QCoro::Task<Json>(const StockService&)> call;
    QString method;
    QString target;  // raw path and query
    QByteArray body; // exact bytes; "" for none
};

// Wraps a list operation so that it fits StockCall::call, which must give a single Json. The inner
// task is taken by value and lives in this coroutine's frame while it is suspended; a failure in
// it passes on to the awaiting caller.
QCoro::Task<Json> stockListAsObject(QCoro::Task<QList<Json>> list)
{
    const QList<Json> items = co_await std::move(list);
    // Started as an array so that an empty list gives {"items":[]} and not a null.
    Json answer = Json::array();
    for (const Json& item : items)
        answer.push_back(item);
    co_return Json{{"items", answer}};
}

} // namespace

// Bodies are compared byte for byte, so key order and number form count as well: a count of 4 must
// leave as 4.0, not 4.
TEST_F(StockRequests, EveryOperationSendsItsRequest)
{
    // Several operations appear twice, with and without an optional argument, to show that an
    // absent option leaves its key out of the body or the query altogether.
    const QList<StockCall> calls{
        {"inventories", [](const StockService& s) { return s.inventories(2); }, "GET", "/p/inventory-workflows?page=2&per_page=30", ""},
        {"inventory", [](const StockService& s) { return s.inventory(7); }, "GET", "/p/inventory-workflows/7", ""},
        {"inventoryCatalog", [](const StockService& s) { return stockListAsObject(s.inventoryCatalog(7)); }, "GET",
         "/p/inventory-workflows/7/catalog", ""},
        {"startScanInventory", [](const StockService& s) { return s.startScanInventory(testWrite(), QStringLiteral("Inventaire Réserve"), true, 3); },
         "POST", "/p/inventory-workflows", R"({"warehouse_id":3,"name":"Inventaire Réserve","mode":"scan","reset_to_zero":true})"},
        {"recordInventoryScans",
         [](const StockService& s) {
             // The second map holds expected quantities by product and only adds to scans that
             // exist. Product 4 is scanned, so its 1.0 is sent; product 9 has no expected value,
             // so the key is left out; product 11 was not scanned and is dropped. A count without
             // a value is sent as null, not omitted.
             return s.recordInventoryScans(testWrite(), 7, {{9, 2.5}, {4, std::nullopt}}, {{4, 1.0}, {11, 3.0}});
         },
         "POST", "/p/inventory-workflows/7/scans",
         R"({"scans":[{"product_id":9,"counted_quantity":2.5},{"product_id":4,"counted_quantity":null,"expected_physical_quantity":1.0}]})"},
        {"recordInventoryScansNoExpected", [](const StockService& s) { return s.recordInventoryScans(testWrite(), 7, {{9, 1.0}}); }, "POST",
         "/p/inventory-workflows/7/scans", R"({"scans":[{"product_id":9,"counted_quantity":1.0}]})"},
        {"countLine", [](const StockService& s) { return s.countLine(testWrite(), 55, exact::Decimal::of(4)); }, "PUT", "/p/inventory-workflows/lines/55/count",
         R"({"counted_quantity":4.0})"},
        // Quantities go as the exact decimals they are: typed, or summed on exact values.
        {"countLineTyped", [](const StockService& s) { return s.countLine(testWrite(), 55, *typed::number(u"1,255")); }, "PUT",
         "/p/inventory-workflows/lines/55/count", R"({"counted_quantity":1.255})"},
        {"countLineSum", [](const StockService& s) { return s.countLine(testWrite(), 55, exact::Decimal::of(1, 1) + exact::Decimal::of(2, 1)); },
         "PUT", "/p/inventory-workflows/lines/55/count", R"({"counted_quantity":0.3})"},
        {"validateInventory", [](const StockService& s) { return s.validateInventory(testWrite(), 7); }, "POST",
         "/p/inventory-workflows/7/validate", "{}"},
        {"validateInventoryChecked", [](const StockService& s) { return s.validateInventory(testWrite(), 7, true); }, "POST",
         "/p/inventory-workflows/7/validate", R"({"check_stock_unchanged":true})"},
        {"setInitialStock", [](const StockService& s) { return s.setInitialStock(testWrite(), 42, QStringLiteral("u-42"), 3, 2); }, "POST",
         "/p/stock-movements",
         R"({"product_id":42,"warehouse_id":3,"type":"inventory_adjustment","quantity":2.0,"reference_type":"gestion_stock_adjustment",)"
         R"("reference_id":"initial-stock:u-42:3","expected_physical_quantity":0,"reason":"Stock initial à la création du produit"})"},
        {"adjustPhysical",
         [](const StockService& s) {
             // 12345 with 4 decimals is 1.2345, so 2 - 1.2345 gives 0.7655. The body must carry
             // all four digits, without rounding or binary noise.
             return s.adjustPhysical(testWrite(), 42, QStringLiteral("ref-1"), 3, *typed::number(u"2") - exact::Decimal::of(12345, 4), exact::Decimal::of(5));
         },
         "POST", "/p/stock-movements",
         R"({"product_id":42,"warehouse_id":3,"type":"inventory_adjustment","quantity":0.7655,"reference_type":"gestion_stock_adjustment",)"
         R"x("reference_id":"ref-1","expected_physical_quantity":5.0,"reason":"Ajustement rapide (TIskreL)"})x"},
        {"countWebshopPhysical", [](const StockService& s) { return s.countWebshopPhysical(testWrite(), 42, QStringLiteral("shop-1"), 6, 4); },
         "POST", "/w/mobile/products/42/stock", R"({"shop_uuid":"shop-1","quantity":6,"expected_physical_quantity":4})"},
        {"countWebshopPhysicalNoExpected", [](const StockService& s) { return s.countWebshopPhysical(testWrite(), 42, QStringLiteral("shop-1"), 6); },
         "POST", "/w/mobile/products/42/stock", R"({"shop_uuid":"shop-1","quantity":6})"},
        {"transfers", [](const StockService& s) { return s.transfers(1, QString()); }, "GET", "/p/stock-transfers?page=1&per_page=30", ""},
        {"transfersReceived", [](const StockService& s) { return s.transfers(3, QStringLiteral("received")); }, "GET",
         "/p/stock-transfers?status=received&page=3&per_page=30", ""},
        {"transfer", [](const StockService& s) { return s.transfer(12); }, "GET", "/p/stock-transfers/12", ""},
        {"createTransfer",
         [](const StockService& s) {
             // Lines keep the order given, product 9 before product 4. The notes and the picking
             // flag are both sent here; the plain call that follows, with no notes and false,
             // sends neither key.
             return s.createTransfer(testWrite(), 1, 2, {{9, 2}, {4, 0.5}}, QStringLiteral("Pour samedi"), true);
         },
         "POST", "/p/stock-transfers",
         R"({"source_warehouse_id":1,"destination_warehouse_id":2,"notes":"Pour samedi","picking_requested":true,)"
         R"("lines":[{"product_id":9,"quantity":2.0},{"product_id":4,"quantity":0.5}]})"},
        {"createTransferPlain", [](const StockService& s) { return s.createTransfer(testWrite(), 1, 2, {{9, 1}}, std::nullopt, false); }, "POST",
         "/p/stock-transfers", R"({"source_warehouse_id":1,"destination_warehouse_id":2,"lines":[{"product_id":9,"quantity":1.0}]})"},
        {"validateTransfer", [](const StockService& s) { return s.validateTransfer(testWrite(), 12); }, "POST", "/p/stock-transfers/12/validate", ""},
        {"cancelTransfer", [](const StockService& s) { return s.cancelTransfer(testWrite(), 12); }, "POST", "/p/stock-transfers/12/cancel", ""},
        {"shipLine", [](const StockService& s) { return s.shipLine(testWrite(), 12, 5, exact::Decimal::of(15, 1)); }, "POST", "/p/stock-transfers/12/lines/5/ship",
         R"({"quantity":1.5})"},
        {"shipLineTyped", [](const StockService& s) { return s.shipLine(testWrite(), 12, 5, *typed::number(u"1,255")); }, "POST",
         "/p/stock-transfers/12/lines/5/ship", R"({"quantity":1.255})"},
        {"receiveLine", [](const StockService& s) { return s.receiveLine(testWrite(), 12, 5, exact::Decimal::of(2)); }, "POST", "/p/stock-transfers/12/lines/5/receive",
         R"({"quantity":2.0})"},
        {"receiveLineSum", [](const StockService& s) { return s.receiveLine(testWrite(), 12, 5, exact::Decimal::of(1, 1) + exact::Decimal::of(2, 1)); },
         "POST", "/p/stock-transfers/12/lines/5/receive", R"({"quantity":0.3})"},
        {"warehouses", [](const StockService& s) { return stockListAsObject(s.warehouses()); }, "GET", "/p/warehouses?per_page=100", ""},
        {"brands", [](const StockService& s) { return stockListAsObject(s.brands()); }, "GET", "/p/brands?active=1&per_page=200&sort=name",
         ""},
        {"categories", [](const StockService& s) { return stockListAsObject(s.categories()); }, "GET",
         "/p/categories?active=1&per_page=500&sort=name&with_sources=1", ""},
    };
    // Broad answers that let the calls complete: an empty data list satisfies the list readers,
    // and the same object will do for single reads. A request outside these methods and prefixes
    // gets the server's 404.
    backend.on("GET", "/p/*", 200, R"({"data":[]})");
    backend.on("POST", "/p/*", 200, R"({"id":1})");
    backend.on("PUT", "/p/*", 200, R"({"id":1})");
    backend.on("POST", "/w/*", 200, R"({"ok":true})");
    for (const StockCall& c : calls) {
        // Without this the log would still hold the earlier rounds and the count of one would fail
        // from the second call on.
        backend.clearRequests();
        // The server logs a request before it answers, so once the call has completed its request
        // is certain to be in the log.
        kit::await(c.call(stock));
        const QList<RecordedRequest> sent = backend.requests();
        // An assertion that stops the test, because first() on an empty list is not allowed. It
        // also catches an operation that sends more than one request.
        ASSERT_EQ(sent.size(), 1) << c.name;
        const RecordedRequest& request = sent.first();
        EXPECT_EQ(request.method, c.method) << c.name;
        EXPECT_EQ(request.target, c.target) << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
        EXPECT_EQ(request.header("accept"), "application/json") << c.name;
        // Writes carry the content type even without a body; reads never do.
        EXPECT_EQ(request.header("content-type"), c.method == u"GET" ? QString() : QStringLiteral("application/json")) << c.name;
    }
}

// Checks what the caller sees for good, blank, unreadable and refused answers.
TEST_F(StockRequests, AnswersAndRefusals)
{
    backend.on("GET", "/p/inventory-workflows/7", 200, R"({"id":7,"status":"counting","lines":[]})");
    EXPECT_EQ(kit::await(stock.inventory(7))["status"], "counting");

    // Success and failure share one expected text, so a case that throws when it should answer, or
    // the reverse, shows up as a plain mismatch.
    struct Case {
        int status;
        QByteArray body;
        QString result; // the answer's dump, or the failure's text
    };
    // An empty body, a blank one and a JSON array all read as {}. For a refusal, the first text
    // under errors wins over message; when errors holds no text, message is used; when the body
    // gives neither, the text is built from the status, as in 502.
    const QList<Case> cases{
        {204, "", "{}"},
        {200, "[1,2]", "{}"},
        {200, "  \n", "{}"},
        // A success whose body does not read is no success: a proxy's page.
        {200, "<html>ok</html>", "Réponse inattendue du serveur."},
        {201, "{\"id\":", "Réponse inattendue du serveur."},
        {422, R"({"message":"Invalide","errors":{"quantity":["Trop grand","Négatif"],"x":["autre"]}})", "Trop grand"},
        {422, R"({"errors":{},"message":"Invalide"})", "Invalide"},
        {422, R"({"errors":{"quantity":[]},"message":"Invalide"})", "Invalide"},
        {502, "<html><body>Bad gateway</body></html>", "Erreur Produits API 502."},
        {500, "", "Erreur Produits API 500."},
    };
    for (const Case& c : cases) {
        // Each round adds a route over the previous one for the same path. The newest wins, so the
        // 204 of the first case does not answer the later ones.
        backend.on("POST", "/p/stock-transfers/3/validate", c.status, c.body);
        QString result;
        try {
            result = json::qstr(kit::await(stock.validateTransfer(testWrite(), 3)).dump());
        } catch (const std::exception& failure) {
            result = errorText(failure);
        }
        EXPECT_EQ(result, c.result) << c.status << " " << c.body.constData();
    }

    // The webshop API's refusals go through the same reading: a 409 surfaces with the server's own
    // message.
    backend.on("POST", "/w/mobile/products/1/stock", 409, R"({"message":"Stock modifié entre-temps"})");
    EXPECT_EQ(failureOf(stock.countWebshopPhysical(testWrite(), 1, QStringLiteral("s"), 2)), "Stock modifié entre-temps");
}

// Shows which odd list answers are tolerated and which one is an error.
TEST_F(StockRequests, ListsReadTheirData)
{
    // The bare 3 is not an object and is skipped, so three entries give two brands. The entry
    // without a name is kept.
    backend.on("GET", "/p/brands", 200, R"({"data":[{"id":2,"name":"Bio"},3,{"id":1}]})");
    const QList<Json> brands = kit::await(stock.brands());
    ASSERT_EQ(brands.size(), 2);
    EXPECT_EQ(brands[0]["name"], "Bio");
    // A missing data key means an empty list, while data of the wrong kind, an object in the next
    // answer, throws.
    backend.on("GET", "/p/brands", 200, R"({"meta":{}})");
    EXPECT_TRUE(kit::await(stock.brands()).isEmpty());
    backend.on("GET", "/p/brands", 200, R"({"data":{"id":1}})");
    EXPECT_THROW(kit::await(stock.brands()), FormatException);
}

TEST(StockQuantityText, WritesAndReadsQuantities)
{
    // Whole numbers show no decimals, others show two, even when rounding makes them whole: 1.999
    // gives 2,00. Halves round up on the decimal digits, so 2.675 gives 2,68 although its binary
    // value lies just below. Numeric text is read as a number; other text and null give 0.
    // Thousands are split by a narrow no-break space.
    const QList<std::pair<Json, QString>> written{
        {Json(3), "3"},       {Json(-3), "-3"},        {Json(2.5), "2,50"},  {Json(1.999), "2,00"}, {Json(0.333), "0,33"},
        {Json("4.5"), "4,50"}, {Json("abc"), "0"},     {Json(nullptr), "0"}, {Json(12345678), "12\u202f345\u202f678"},
        {Json(2.675), "2,68"}, {Json(1.005), "1,01"},
    };
    for (const auto& [value, text] : written)
        EXPECT_EQ(stockQuantityText(value), text) << value.dump();

    // Comma and dot both mark decimals and never thousands, so "1,000" is 1. Spaces around or
    // inside the digits are ignored. Negative values are refused with either minus sign, but "-0"
    // reads as 0. Exponents, trailing words and a fourth decimal give no value.
    const QList<std::pair<QString, std::optional<double>>> typed{
        {"1,5", 1.5},    {" 7 ", 7.0},     {"1.5", 1.5},          {"-2", std::nullopt}, {"−0,5", std::nullopt}, {"0", 0.0}, {"-0", 0.0},         {"1,000", 1.0},
        {"+3", 3.0},     {"1e2", std::nullopt}, {"1 200", 1200.0}, {"3 pièces", std::nullopt},   {"abc", std::nullopt}, {"", std::nullopt},   {"1,2,3", std::nullopt},
        {"inf", std::nullopt}, {"1,234", 1.234}, {"1,2345", std::nullopt},
    };
    for (const auto& [text, value] : typed)
        EXPECT_EQ(readStockQuantity(text), value) << text.toStdString();
}
