// The order-taking catalog: for 5,000 and 50,000 generated products, the
// whole read of the local rows (AppDatabase.catalogPage of the whole
// scope, as the screen reads it once the user scrolls or searches), one keystroke of the products step's filter and one rebuild of
// the store's view; prints the time of each.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_quick_order_catalog
// The browser's header leans on QLabel being known.
#include <QLabel>

#include "caisse/services/storage/app_database.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/quick_order/quick_order_products_step.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <limits>

namespace {

// Times three steps of the order-taking catalogue on generated products. For each size, measure
// writes the products to a temporary database, reads them back, hands them to the products step
// for one filter run, and derives the store's view from the same list. The database calls are
// awaited, while the filter and the view are plain calls timed on the UI thread. run takes the
// sizes one after the other and then ends the application.
const QString kBenchScope = QStringLiteral(R"(["live","bench","prise-commande"])");

// Each field derives from the index, so every run works on the same data. Index 7 gives the
// 13-digit barcode 5400000000007 and a net price of 107, whose gross price is 107 * 106 / 100 =
// 113, the fraction dropped.
QList<Product> generated(int count)
{
    QList<Product> products;
    products.reserve(count);
    for (int i = 0; i < count; ++i) {
        Product product;
        product.uuid = QStringLiteral("p-%1").arg(i);
        product.name = QStringLiteral("Tarte %1 maison").arg(i);
        product.reference = QStringLiteral("REF-%1").arg(i);
        product.barcode = QStringLiteral("54%1").arg(i, 11, 10, QLatin1Char('0'));
        product.unitHtMinor = 100 + i % 900;
        product.unitTtcMinor = product.unitHtMinor * 106 / 100;
        products.append(product);
    }
    return products;
}

QCoro::Task<void> measure(int count)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    const QList<Product> products = generated(count);
    co_await database.replaceCatalog(kBenchScope, products);
    QElapsedTimer clock;
    clock.start();
    // The largest qint64 as the limit makes this one read return the whole scope.
    const QList<Product> read = co_await database.catalogPage(kBenchScope, 0, std::numeric_limits<qint64>::max());
    const double readMs = double(clock.nsecsElapsed()) / 1e6;

    QList<QuickOrderLine> lines;
    QList<QuickCustomLine> customLines;
    QuickOrderProductsInputs inputs;
    // The step receives pointers to these lists, which are therefore declared before it and
    // outlive it.
    inputs.lines = &lines;
    inputs.customLines = &customLines;
    inputs.catalog = std::make_shared<const QList<Product>>(read);
    _ProductsStep step;
    step.resize(1200, 800);
    step.setInputs(inputs);
    // With its signals blocked, the field takes the text without anything connected to it
    // reacting, so the filter is run by the timed call below.
    step.browser()->searchField()->blockSignals(true);
    step.browser()->searchField()->setText(QStringLiteral("tarte 4"));
    step.browser()->searchField()->blockSignals(false);
    clock.start();
    step._filter();
    const double filterMs = double(clock.nsecsElapsed()) / 1e6;

    QSet<QString> excluded;
    QMap<QString, double> minimums;
    // Products 0, 50, 100 and so on are excluded, and 1, 21, 41 and so on get a minimum of 6. No
    // product is in both sets; 5,000 products give 100 exclusions and 250 minimums.
    for (int i = 0; i < count; i += 50)
        excluded.insert(QStringLiteral("p-%1").arg(i));
    for (int i = 1; i < count; i += 20)
        minimums.insert(QStringLiteral("p-%1").arg(i), 6);
    clock.start();
    const QList<Product> view = quickOrderStoreView(read, excluded, minimums);
    const double viewMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%6d products: whole local read %.1f ms, one filter keystroke %.2f ms (%lld shown), store view %.2f ms (%lld kept)\n", count,
                readMs, filterMs, static_cast<long long>(step.filtered().size()), viewMs, static_cast<long long>(view.size()));
    // Closed while the temporary folder still exists, since the folder is removed when this
    // coroutine ends.
    co_await database.close();
}

QCoro::Task<void> run()
{
    co_await measure(5'000);
    co_await measure(50'000);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Starting from a timer puts the work inside the running event loop, where the final quit()
    // takes effect; before exec() it would be lost.
    QTimer::singleShot(0, [] { (void)run(); });
    return app.exec();
}
