// The inventory detail with 5,000 lines: the redraw that follows each
// keystroke in its search field (the lines are filtered locally), in
// milliseconds. QT_QPA_PLATFORM=offscreen bin/bench_inventory_detail
// It stands on the test kit's fake backend and session (and its main), but
// is no test: nothing is registered with CTest.
#include "core/config/app_config.h"
#include "stock/screens/inventory_detail_page.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>

TEST(InventoryDetailBenchmark, RedrawPerKeystroke)
{
    FakeBackend backend;
    TestSession session;
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\n").arg(backend.baseUrl()));
    Json inventory = Json::parse(R"({"id":1,"name":"Inventaire","status":"counting","warehouse":{"name":"Réserve"},"lines":[]})");
    for (int i = 1; i <= 5000; ++i)
        inventory["lines"].push_back(Json{{"id", i},
                                          {"product", {{"name", "Produit numéro " + std::to_string(i)}, {"internal_reference", "REF-" + std::to_string(i)},
                                                       {"ean", std::to_string(5400000000000LL + i)}}},
                                          {"expected_quantity", i % 9},
                                          {"counted_quantity", i % 3 == 0 ? Json(nullptr) : Json(i % 7)}});
    backend.on("GET", "/p/inventory-workflows/1", 200, json::dump(inventory));
    InventoryDetailPage page(1, StockService());
    page.resize(1200, 800);
    page.show();
    kit::waitUntil([&] { return page.inventory().has_value(); });
    kit::settle(5);
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("inventory-search"));
    const QStringList typed{"p", "pr", "pro", "prod", "produit 4", "produit 49", "ref-12", "54000000012", ""};
    double total = 0;
    for (const QString& text : typed) {
        QElapsedTimer clock;
        clock.start();
        search->setText(text);
        kit::settle(2);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        total += ms;
        std::printf("search \"%s\": %zu lines shown, redraw %.2f ms\n", qPrintable(text), size_t(page.shownLines().size()), ms);
    }
    std::printf("mean redraw per keystroke: %.2f ms\n", total / typed.size());
    AppConfig::unload();
}
