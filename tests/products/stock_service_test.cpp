/*
 * Checks how StockService reads the warehouse list and posts a first stock movement, against a
 * fake HTTP backend. The fixture points the products API at the backend before each test. A test
 * then registers an answer for a method and path, awaits the task, and reads the recorded request
 * or the error text. The answer has to be registered before the await, since the request goes out
 * during it.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "stock/services/stock_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/test_write.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

class StockServiceTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p/\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    // Awaits the task and gives the errorText of the exception it ends with. A task that succeeds
    // gives a marker instead, so a missing failure shows up as a mismatch in the caller's
    // comparison.
    QString failureOf(QCoro::Task<Json> task)
    {
        try {
            kit::await(std::move(task));
        } catch (const std::exception& failure) {
            return errorText(failure);
        }
        return QStringLiteral("<no failure>");
    }

    FakeBackend backend;
    TestSession session;
    StockService stock;
};

} // namespace

TEST_F(StockServiceTest, WarehousesKeepTheObjectsInOrder)
{
    // The bare string between the two objects is dropped, so three entries give two warehouses.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":2,"name":"Réserve"},"x",{"id":1}]})");
    const QList<Json> warehouses = kit::await(stock.warehouses());
    ASSERT_EQ(warehouses.size(), 2);
    EXPECT_EQ(warehouses[0]["name"], "Réserve");
    const RecordedRequest request = backend.requests().last();
    EXPECT_EQ(request.query, "per_page=100");
    EXPECT_EQ(request.header("accept"), "application/json");

    backend.on("GET", "/p/warehouses", 200, R"({"items":[]})");
    EXPECT_TRUE(kit::await(stock.warehouses()).isEmpty());
    // An answer that does not read is no empty list: it is told.
    backend.on("GET", "/p/warehouses", 200, "pas du JSON");
    try {
        kit::await(stock.warehouses());
        ADD_FAILURE() << "an unreadable answer was taken for a list";
    } catch (const std::exception&) {
        EXPECT_EQ(errorText(std::current_exception()), QStringLiteral("Réponse inattendue du serveur."));
    }
}

TEST_F(StockServiceTest, InitialStockNamesItsReferenceAndReportsRefusals)
{
    backend.on("POST", "/p/stock-movements", 201, R"({"data":{"id":1}})");
    // With an empty reference the service builds one from product and warehouse: 42 and 3 give
    // initial-stock:42:3.
    kit::await(stock.setInitialStock(testWrite(), 42, QString(), 3, 1.5));
    const RecordedRequest request = backend.requests().last();
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(QString::fromUtf8(request.body),
              R"({"product_id":42,"warehouse_id":3,"type":"inventory_adjustment","quantity":1.5,"reference_type":"gestion_stock_adjustment",)"
              R"("reference_id":"initial-stock:42:3","expected_physical_quantity":0,"reason":"Stock initial à la création du produit"})");

    struct Case {
        int status;
        QByteArray body;
        QString text;
    };
    const QList<Case> cases{
        {422, R"({"errors":{"quantity":["Quantité trop grande"],"x":["autre"]},"message":"Invalide"})", "Quantité trop grande"},
        {409, R"({"message":"Déjà saisi"})", "Déjà saisi"},
        {500, "<html>panne</html>", "Erreur Produits API 500."},
    };
    // The first field error wins over the message; with neither, as in the HTML page, the text
    // falls back to the status code.
    for (const Case& c : cases) {
        backend.on("POST", "/p/stock-movements", c.status, c.body);
        EXPECT_EQ(failureOf(stock.setInitialStock(testWrite(), 42, QStringLiteral("u-42"), 3, 1)), c.text) << c.status;
    }
}
