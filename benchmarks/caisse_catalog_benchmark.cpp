// The till's local catalog with 50,000 generated products, beside the
// sqlite3 tool on the same table, the same pragmas and the same folder:
//  (1) CatalogSync::refresh from a snapshot served on loopback, and
//      AppDatabase::replaceCatalog alone, in rows per second, beside the
//      tool's ".import --csv" of the same rows (without any search index);
//  (2) AppDatabase::searchProducts (empty query, a frequent word, a rare
//      one, a barcode, no hit; each answer as long as the limit), median
//      milliseconds, beside the tool's LIKE scan of the same SELECT, and the empty query's first page
//      (AppDatabase::catalogPage) beside the tool's LIMIT of that page;
//  (3) the till's category view: the tree opened and a category's first
//      page, from the tree kept with the catalog (AppDatabase::categoryTree,
//      categoryPage) beside the whole catalog decoded and its tree built
//      (what the view did before), and the tree of a file stored without
//      it, counted once from its rows;
//  (4) the order-taking screen's first products drawn after opening: the
//      first page, beside the whole catalog read first;
//  (5) the peak memory of a process that opens the till's catalog, its
//      categories, one category and a search, at 10,000 and 50,000
//      products, both ways.
// It ends with the targets met or not, and the numbers from before the
// search index and before the faster sync.
// Run: QT_QPA_PLATFORM=offscreen bin/bench_caisse_catalog (sqlite3 on PATH);
// "--sync N" runs (1) alone, N rounds (for a profile, or medians of more
// rounds); "--sync N shuffled" with the products in no key order, in the
// snapshot, the replace and the tool's rows alike.
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse/services/sales/category_tree.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/quick_order/quick_order_products_step.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kProducts = 50'000;
constexpr int kRounds = 5;
constexpr int kSearchRounds = 21;
// About two screens of tiles.
constexpr int kFirstPage = 120;

// Before the search index, RelWithDebInfo: every search scanned
// search_text LIKE '%...%' over each row, the empty query decoded all
// 50,000 payloads, the tool ran after all of our rounds. Two sets: one
// unloaded, one on the 8-core machine loaded by other builds (load ~30).
const char* const kEarlierNumbers =
    "earlier numbers: before the search index (ours vs the tool's LIKE scan)\n"
    "  unloaded:  words 34-38 ms vs 35-39 ms; empty query 452 ms vs 207 ms;\n"
    "             refresh 29,743 rows/s (0.35x), replace 61,630 rows/s (0.73x), .import 84,291 rows/s\n"
    "  loaded:    frequent 312 ms vs 125, rare 186 vs 154, no hit 207 vs 232; empty query 5,089 ms vs 658;\n"
    "             refresh 0.29x-0.34x, replace 0.59x-0.80x of .import (7,205-25,415 rows/s)\n"
    "  before the parallel snapshot read and the rows in key order (load ~10):\n"
    "             refresh 16,713 rows/s (0.28x), replace 36,696 rows/s (0.61x), .import 59,918 rows/s\n"
    "  before the index counted while the rows are written and the empty query paged (load ~25):\n"
    "             refresh 43,462 rows/s (0.45x), replace 68,220 rows/s (0.71x), .import 96,258 rows/s;\n"
    "             empty query 1,085 ms (50,000 decoded) vs 137 ms\n"
    "  before the snapshot's products written as they are read (load ~5, 13 cores, 5 runs of 7 rounds):\n"
    "             refresh 0.86x-1.08x (median 1.05x), replace 1.11x-1.56x of .import (106,850-127,248 rows/s)\n"
    "  before each product read straight from its text (two cores, taskset -c 0,1, two runs of 7 rounds):\n"
    "             refresh 0.62x-0.66x, replace 0.97x-1.02x of .import; with the stored products read\n"
    "             through the tree too: empty query 0.91-1.15 ms, its first page 0.98-1.60 ms,\n"
    "             a category's first page 1.00-1.55 ms (all cores)\n";
const QString kBenchScope = QStringLiteral(R"(["acme","magasin-1","caisse-1"])");

template <typename T>
T awaitBench(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    // Blocked in an event loop until the task ends, not polling: a spinning
    // thread would take a core from the work being timed.
    QEventLoop loop;
    auto drive = [](QCoro::Task<T> inner, std::optional<T>* out, std::exception_ptr* error, bool* finished,
                    QEventLoop* waiting) -> QCoro::Task<void> {
        try {
            out->emplace(co_await std::move(inner));
        } catch (...) {
            *error = std::current_exception();
        }
        *finished = true;
        waiting->quit();
    };
    QCoro::Task<void> running = drive(std::move(task), &value, &failure, &done, &loop);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

void awaitBench(QCoro::Task<void> task)
{
    auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    (void)awaitBench<bool>(wrapped(std::move(task)));
}

QList<Product> generatedProducts(int count = kProducts)
{
    static const QStringList words{"pain", "croissant", "tarte", "baguette", "brioche", "éclair", "gâteau", "cookie"};
    QList<Product> products;
    for (int i = 1; i <= count; ++i) {
        Product product;
        product.uuid = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
        product.name = QStringLiteral("%1 %2 n°%3").arg(words[i % words.size()], words[(i / 8) % words.size()]).arg(i);
        if (i == 4242)
            product.name = QStringLiteral("Zéphyr aux amandes");
        product.reference = QStringLiteral("REF-%1").arg(i);
        product.barcode = QStringLiteral("54%1").arg(i, 11, 10, QChar('0'));
        product.category = words[i % 5];
        product.unitHtMinor = 100 + i % 900;
        product.unitTtcMinor = product.unitHtMinor * 106 / 100;
        product.availableQty = double(i % 40);
        product.categoryPaths = {CategoryPath{QStringLiteral("magasin"), {QStringLiteral("Boulangerie"), words[i % 5]}}};
        products.append(product);
    }
    return products;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString runTool(const QString& file, const QString& input)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    tool.write(input.toUtf8());
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    if (tool.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", tool.readAllStandardError().constData());
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString csvField(const QString& text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The rows of the table, as the tool's .import reads them.
void writeCsv(const QString& path, const QList<Product>& products)
{
    QFile csv(path);
    csv.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const Product& product : products) {
        const QString line = QStringList{csvField(kBenchScope), csvField(product.uuid), csvField(AppDatabase::searchTextOf(product)),
                                         csvField(product.barcode), csvField(QString::fromUtf8(json::dump(product.toJson())))}
                                 .join(u',');
        csv.write(line.toUtf8() + "\n");
    }
}

// The tool's median "Run Time: real" of the same SELECT on the same file.
double toolSearchMs(const QString& file, const QString& pattern)
{
    QString statement = QStringLiteral("SELECT payload FROM catalog_entries WHERE scope = '%1' AND search_text LIKE '%2' ESCAPE '\\' "
                                       "ORDER BY search_text LIMIT 80;\n")
                            .arg(QString(kBenchScope).replace(u'\'', QStringLiteral("''")), QString(pattern).replace(u'\'', QStringLiteral("''")));
    QString input = QStringLiteral(".timer on\n");
    for (int i = 0; i < kSearchRounds; ++i)
        input += statement;
    static const QRegularExpression runTime(QStringLiteral(R"(Run Time: real ([0-9.]+))"));
    std::vector<double> times;
    const QString output = runTool(file, input);
    for (auto match = runTime.globalMatch(output); match.hasNext();)
        times.push_back(match.next().captured(1).toDouble() * 1000.0);
    return times.empty() ? -1 : median(times);
}

// The tool's median time for the first page of the empty query, by the
// plain statement (the whole sort, then the LIMIT).
double toolFirstPageMs(const QString& file)
{
    const QString statement = QStringLiteral("SELECT payload FROM catalog_entries WHERE scope = '%1' ORDER BY search_text LIMIT %2;\n")
                                  .arg(QString(kBenchScope).replace(u'\'', QStringLiteral("''")))
                                  .arg(kFirstPage);
    QString input = QStringLiteral(".timer on\n");
    for (int i = 0; i < kSearchRounds; ++i)
        input += statement;
    static const QRegularExpression runTime(QStringLiteral(R"(Run Time: real ([0-9.]+))"));
    std::vector<double> times;
    const QString output = runTool(file, input);
    for (auto match = runTime.globalMatch(output); match.hasNext();)
        times.push_back(match.next().captured(1).toDouble() * 1000.0);
    return times.empty() ? -1 : median(times);
}

const QStringList kOpenedCategory{QStringLiteral("Boulangerie"), QStringLiteral("pain")};

template <typename Step>
double medianMs(int rounds, Step step)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        step();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// The widget painted once, as the first frame that shows it would.
void drawn(QWidget& widget)
{
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&target);
}

// Peak resident memory of this process, in MB.
double peakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// A process of its own: opens the till's catalog in folder as the sale
// screen does, the category view, one category and a search, in a browser
// drawn at each step;
// "whole": as before, the whole catalog decoded and its tree built.
int tillMemory(const QString& folder, bool whole)
{
    AppDatabase database(folder);
    CatalogBrowser browser;
    browser.resize(1200, 800);
    CatalogBrowserInputs inputs;
    inputs.catalogSize = awaitBench(database.catalogCount(kBenchScope));
    inputs.products = awaitBench(database.catalogPage(kBenchScope, 0, kFirstPage));
    browser.setInputs(inputs);
    drawn(browser);
    if (whole) {
        inputs.products = awaitBench(database.catalogPage(kBenchScope, 0, std::numeric_limits<qint64>::max()));
        const caisse::CategoryTree tree(inputs.products, false);
        inputs.categoryProducts = tree.productsAt(kOpenedCategory);
    } else {
        inputs.categoryTree = std::make_shared<const caisse::CategoryTree>(*awaitBench(database.categoryTree(kBenchScope, false)));
        inputs.categoryProducts = awaitBench(database.categoryPage(kBenchScope, kOpenedCategory, false, 0, kFirstPage));
    }
    inputs.categoryPath = kOpenedCategory;
    inputs.categorySize = qint64(inputs.categoryProducts.size());
    browser.setInputs(inputs);
    browser.findChild<QPushButton*>(QStringLiteral("caisse-catalog-categories"))->click();
    drawn(browser);
    // A search typed: its answer drawn in place of the catalog.
    browser.searchField()->setText(QStringLiteral("pain"));
    inputs.products = awaitBench(database.searchProducts(kBenchScope, QStringLiteral("pain")));
    inputs.catalogSize.reset();
    browser.setInputs(inputs);
    drawn(browser);
    awaitBench(database.close());
    std::printf("%.1f\n", peakMemoryMb());
    return 0;
}

double tillMemoryOf(const QString& program, const QString& folder, bool whole)
{
    QProcess child;
    child.start(program, {QStringLiteral("--till-memory"), folder, whole ? QStringLiteral("whole") : QStringLiteral("paged")});
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--till-memory") == 0)
        return tillMemory(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[3], "whole") == 0);
    const bool syncOnly = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--sync") == 0;
    const int rounds = syncOnly ? std::max(1, std::atoi(argv[2])) : kRounds;
    QTemporaryDir folder;
    QList<Product> products = generatedProducts();
    if (syncOnly && argc == 4 && std::strcmp(argv[3], "shuffled") == 0) {
        std::mt19937 order(7);
        std::shuffle(products.begin(), products.end(), order);
    }

    // The snapshot, served on loopback.
    Json list = Json::array();
    for (const Product& product : products)
        list.push_back(product.toJson());
    const std::string snapshot = json::dump(Json{{"data", list}, {"version", "bench-1"}}).toStdString();
    httplib::Server server;
    // A content type that the server does not compress: its gzip of 15 MB
    // takes close to a minute (the client asks for gzip, as Qt always does).
    server.Get("/api/v1/terminal/catalog/snapshot", [&snapshot](const httplib::Request&, httplib::Response& response) {
        response.set_content(snapshot, "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api(http, device, QStringLiteral("http://127.0.0.1:%1/api").arg(port));
    AppDatabase database(folder.path());
    CatalogSync sync(api, database);

    // The tool's rows, written once.
    const QString csv = folder.filePath(QStringLiteral("rows.csv"));
    writeCsv(csv, products);
    // Each round times the three one after the other, so that a machine
    // loaded by other work weighs on all three alike.
    std::vector<double> refreshRates, replaceRates, importRates;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        // Without a stored version (no secure storage here) every refresh downloads the whole snapshot.
        awaitBench(sync.refresh(kBenchScope));
        refreshRates.push_back(kProducts / (clock.nsecsElapsed() / 1e9));
        clock.restart();
        awaitBench(database.replaceCatalog(kBenchScope, products));
        replaceRates.push_back(kProducts / (clock.nsecsElapsed() / 1e9));

        const QString importFile = folder.filePath(QStringLiteral("import-%1.sqlite").arg(round));
        runTool(importFile, QStringLiteral("PRAGMA journal_mode = WAL;\n"
                                           "CREATE TABLE catalog_entries (scope TEXT NOT NULL, uuid TEXT NOT NULL, search_text TEXT NOT NULL, "
                                           "barcode TEXT NOT NULL, payload TEXT NOT NULL, PRIMARY KEY (scope, uuid));\n"));
        clock.restart();
        runTool(importFile, QStringLiteral("PRAGMA synchronous = FULL;\n.import --csv %1 catalog_entries\n").arg(csv));
        importRates.push_back(kProducts / (clock.nsecsElapsed() / 1e9));
        QFile::remove(importFile);
        QFile::remove(importFile + QStringLiteral("-wal"));
        // Each round as it ends: a slow run shows where it is.
        std::printf("  round %d/%d: CatalogSync.refresh %.0f rows/s, AppDatabase.replaceCatalog %.0f rows/s, "
                    "sqlite3 .import --csv %.0f rows/s\n",
                    round + 1, rounds, refreshRates.back(), replaceRates.back(), importRates.back());
        std::fflush(stdout);
    }

    const double refreshRate = median(refreshRates);
    const double replaceRate = median(replaceRates);
    const double importRate = median(importRates);
    std::printf("catalog of %d products (medians of %d rounds)\n", kProducts, rounds);
    std::printf("  CatalogSync.refresh (loopback snapshot)   %10.0f rows/s  %.2fx .import\n", refreshRate, refreshRate / importRate);
    std::printf("  AppDatabase.replaceCatalog                %10.0f rows/s  %.2fx .import\n", replaceRate, replaceRate / importRate);
    std::printf("  sqlite3 .import --csv (same table, pragmas) %8.0f rows/s\n", importRate);
    if (syncOnly) {
        awaitBench(database.close());
        http.close();
        device.close();
        server.stop();
        serving.join();
        return 0;
    }

    awaitBench(database.close());
    const QString file = folder.filePath(AppDatabase::fileName());
    AppDatabase searching(folder.path());
    struct Query {
        const char* name;
        QString text;
    };
    const QList<Query> queries{{"empty query", QString()},
                               {"frequent word", QStringLiteral("pain")},
                               {"rare word", QStringLiteral("zéphyr")},
                               {"barcode", QStringLiteral("5400000031337")},
                               {"no hit", QStringLiteral("xyzzy")}};
    std::printf("searchProducts over %d products, median of %d (ms)   ours   sqlite3 tool (LIKE scan)\n", kProducts, kSearchRounds);
    double slowestWord = 0;
    double emptyQuery = 0;
    for (const Query& query : queries) {
        std::vector<double> times;
        int found = 0;
        for (int i = 0; i < kSearchRounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            found = int(awaitBench(searching.searchProducts(kBenchScope, query.text)).size());
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        if (query.text.trimmed().isEmpty())
            emptyQuery = median(times);
        else
            slowestWord = std::max(slowestWord, median(times));
        std::printf("  %-14s (%5d found)                   %8.2f   %8.2f\n", query.name, found, median(times),
                    toolSearchMs(file, AppDatabase::likePatternOf(query.text)));
        std::fflush(stdout);
    }
    // The empty query as the sale screen's grid reads it: the first page.
    std::vector<double> pageTimes;
    int pageSize = 0;
    for (int i = 0; i < kSearchRounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        pageSize = int(awaitBench(searching.catalogPage(kBenchScope, 0, kFirstPage)).size());
        pageTimes.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double firstPage = median(pageTimes);
    std::printf("  empty query, first page (%4d products)     %8.2f   %8.2f\n", pageSize, firstPage, toolFirstPageMs(file));

    // The category view, both ways, on the same file.
    std::optional<caisse::CategoryTree> keptTree;
    const double treeMs = medianMs(kSearchRounds, [&] { keptTree = awaitBench(searching.categoryTree(kBenchScope, false)); });
    int categoryShown = 0;
    const double categoryMs = medianMs(kSearchRounds, [&] {
        categoryShown = int(awaitBench(searching.categoryPage(kBenchScope, kOpenedCategory, false, 0, kFirstPage)).size());
    });
    std::optional<caisse::CategoryTree> decodedTree;
    const double decodedTreeMs = medianMs(5, [&] {
        decodedTree.emplace(awaitBench(searching.catalogPage(kBenchScope, 0, std::numeric_limits<qint64>::max())), false);
    });
    const double decodedCategoryMs = medianMs(kSearchRounds, [&] { (void)decodedTree->productsAt(kOpenedCategory); });
    std::printf("category view of %d products (median ms)                 kept tree   whole catalog decoded\n", kProducts);
    std::printf("  open the tree (%lld at the top)                          %8.2f   %8.2f\n",
                static_cast<long long>(keptTree ? keptTree->childrenOf({}).size() : -1), treeMs, decodedTreeMs);
    std::printf("  open a category, first page (%d of %d)             %8.2f   %8.2f (after the above)\n", categoryShown,
                keptTree ? keptTree->productCountAt(kOpenedCategory) : -1, categoryMs, decodedCategoryMs);
    // A catalog stored without its tree (an older program's file): the
    // first opening counts it from what the rows file them under, and keeps it.
    runTool(file, QStringLiteral("DELETE FROM catalog_trigrams WHERE trigram = -3 OR trigram <= -16;\n"));
    QElapsedTimer repairing;
    repairing.start();
    const bool repaired = awaitBench(searching.categoryTree(kBenchScope, false)).has_value();
    const double repairMs = repairing.nsecsElapsed() / 1e6;
    std::printf("  open the tree of a file stored without it, once        %8.2f   %8.2f (%s)\n", repairMs, decodedTreeMs,
                repaired ? "kept after" : "NONE");
    std::fflush(stdout);

    // The order-taking screen: opening to its first products drawn.
    const auto orderTaking = [&](bool whole) {
        QList<QuickOrderLine> lines;
        QList<QuickCustomLine> customLines;
        return medianMs(whole ? 5 : kSearchRounds, [&] {
            const QList<Product> read = awaitBench(searching.catalogPage(kBenchScope, 0, whole ? std::numeric_limits<qint64>::max() : kFirstPage));
            QuickOrderProductsInputs inputs;
            inputs.lines = &lines;
            inputs.customLines = &customLines;
            inputs.catalog = std::make_shared<const QList<Product>>(read);
            if (!whole)
                inputs.catalogSize = kProducts;
            _ProductsStep step;
            step.resize(1200, 800);
            step.setInputs(inputs);
            drawn(step);
        });
    };
    const double orderFirstMs = orderTaking(false);
    const double orderWholeMs = orderTaking(true);
    std::printf("order-taking screen, opening to its first products drawn  %8.2f   %8.2f (whole catalog first)\n", orderFirstMs,
                orderWholeMs);
    std::fflush(stdout);
    awaitBench(searching.close());

    // Peak memory of the till, at two catalog sizes, in processes of their own.
    std::printf("peak memory of the till (catalog, category view, one category, a search drawn), MB   paged   whole decoded\n");
    for (const int size : {10'000, kProducts}) {
        const QString tillFolder = folder.filePath(QStringLiteral("till-%1").arg(size));
        {
            AppDatabase filling(tillFolder);
            awaitBench(filling.replaceCatalog(kBenchScope, generatedProducts(size)));
            awaitBench(filling.close());
        }
        std::vector<double> paged, whole;
        for (int i = 0; i < 3; ++i) {
            paged.push_back(tillMemoryOf(QString::fromLocal8Bit(argv[0]), tillFolder, false));
            whole.push_back(tillMemoryOf(QString::fromLocal8Bit(argv[0]), tillFolder, true));
        }
        std::printf("  %6d products                                                  %6.1f   %6.1f\n", size, median(paged), median(whole));
        std::fflush(stdout);
    }

    const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::printf("targets\n");
    std::printf("  word search <= 5 ms median (slowest %.2f ms)            %s\n", slowestWord, verdict(slowestWord <= 5.0));
    std::printf("  empty query <= 200 ms (%.2f ms)                         %s\n", emptyQuery, verdict(emptyQuery <= 200.0));
    std::printf("  empty query's first page <= 20 ms (%.2f ms)             %s\n", firstPage, verdict(firstPage <= 20.0));
    std::printf("  refresh >= 0.9x .import (%.2fx)                         %s\n", refreshRate / importRate,
                verdict(refreshRate >= 0.9 * importRate));
    std::printf("  replaceCatalog >= 0.9x .import (%.2fx)                  %s\n", replaceRate / importRate,
                verdict(replaceRate >= 0.9 * importRate));
    std::printf("  category tree <= 20 ms (%.2f ms)                        %s\n", treeMs, verdict(treeMs <= 20.0));
    std::printf("  a category's first page <= 5 ms (%.2f ms)               %s\n", categoryMs, verdict(categoryMs <= 5.0));
    std::printf("  order-taking first products drawn <= 50 ms (%.2f ms)    %s\n", orderFirstMs, verdict(orderFirstMs <= 50.0));
    std::printf("%s", kEarlierNumbers);
    http.close();
    device.close();
    server.stop();
    serving.join();
    return 0;
}
