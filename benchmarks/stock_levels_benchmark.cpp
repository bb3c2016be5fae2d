// The stock levels tab with 300 rows, each holding a quick stock editor (one
// depot): the time to draw the first screen and to scroll to the end, in
// milliseconds. QT_QPA_PLATFORM=offscreen bin/bench_stock_levels
// It stands on the test kit's fake backend and session (and its main), but
// is no test: nothing is registered with CTest.
#include "core/config/app_config.h"
#include "stock/screens/stock_page.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QElapsedTimer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdio>

TEST(StockLevelsBenchmark, DrawAndScrollRowsWithEditors)
{
    FakeBackend backend;
    TestSession session;
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    Json answer = Json::parse(R"({"data":[],"meta":{"last_page":1,"total":300}})");
    for (int i = 1; i <= 300; ++i)
        answer["data"].push_back(Json{{"id", i}, {"name", "Produit numéro " + std::to_string(i)}, {"sku", "REF-" + std::to_string(i)},
                                      {"physical_quantity", std::to_string(i % 40)}, {"available_quantity", std::to_string(i % 40 - 2)},
                                      {"reserved_customer_quantity", i % 3}, {"in_transit_quantity", i % 5 == 0 ? 1 : 0}});
    backend.on("GET", "/g/stock-levels", 200, json::dump(answer));
    backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":2,"name":"Réserve","active":true}]})");
    backend.on("GET", "/p/categories", 200, R"({"data":[]})");
    backend.on("GET", "/p/brands", 200, R"({"data":[]})");

    QElapsedTimer clock;
    clock.start();
    StockLevels tab{GestionService()};
    tab.resize(1200, 800);
    tab.show();
    kit::waitUntil([&] { return backend.count("GET", "/g/stock-levels") == 2 && !tab.list()->isLoading() && tab.list()->model()->rowCount() == 300; });
    kit::settle(3);
    std::printf("first screen with editors: %.2f ms (%d rows built)\n", double(clock.nsecsElapsed()) / 1e6, tab.list()->view()->builtRowCount());

    QScrollBar* bar = tab.list()->view()->verticalScrollBar();
    clock.restart();
    int steps = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + 400);
        kit::settle(1);
        ++steps;
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("scroll to the end: %.2f ms in %d steps, %.2f ms a step\n", ms, steps, steps ? ms / steps : 0.0);
    AppConfig::unload();
}
