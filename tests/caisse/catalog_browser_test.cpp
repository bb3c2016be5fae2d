/*
 * Checks how products are grouped into a category tree, and how the catalog browser shows products
 * and categories on a real widget. Products are built by hand, handed to the browser through
 * setInputs, and read back through shownProducts and path. Clicks go through the views as a
 * cashier's would, while callbacks stand for the owner that holds the data. The paging tests close
 * the loop: the browser asks, the callback enlarges the inputs, and setInputs brings them back,
 * either from the event loop or inside the ask.
 */
#include "caisse/services/sales/category_tree.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tile of that row is laid out inside the view: a press at its centre lands on it.
bool tileInView(QListView* view, int row)
{
    // visualRect answers in viewport coordinates, the same ones the clicks use. A row the model
    // does not have yet gives an empty rectangle, so the answer is false and waitUntil can simply
    // try again.
    const QRect tile = view->visualRect(view->model()->index(row, 0));
    return view->isVisible() && !tile.isEmpty() && view->viewport()->rect().contains(tile.center());
}

// With no paths, only the bare category files the product. The name falls back to the uuid, and
// the strings are copied, so a caller may pass the data of a temporary.
Product treeProduct(const char* uuid, const char* category, std::initializer_list<std::pair<const char*, QStringList>> paths,
                    std::optional<qint64> position = std::nullopt, const char* name = nullptr)
{
    Product product;
    product.uuid = QString::fromLatin1(uuid);
    product.name = QString::fromUtf8(name ? name : uuid);
    product.category = QString::fromUtf8(category);
    product.unitHtMinor = 100;
    product.unitTtcMinor = 121;
    product.categoryPosition = position;
    // Repeated paths are kept as given: p4 below needs its duplicate to reach the tree.
    for (const auto& [integration, path] : paths)
        product.categoryPaths.append(CategoryPath{QString::fromUtf8(integration), path});
    return product;
}

// The order counts: lists are compared position by position, so each expected level also states
// its sort order.
QList<caisse::CategoryNode> nodes(std::initializer_list<std::pair<const char*, int>> list)
{
    QList<caisse::CategoryNode> out;
    for (const auto& [name, count] : list)
        out.append(caisse::CategoryNode{QString::fromUtf8(name), count});
    return out;
}

} // namespace

TEST(CaisseCategoryTree, LevelsCountsAndOrder)
{
    const QList<Product> products = {
        treeProduct("p1", "Pains", {{"Boutique", {"Pains", "Blancs"}}, {"Caisse", {"Comptoir"}}}),
        treeProduct("p2", "Pains", {}),
        treeProduct("p3", "", {}),
        // Listed twice under one path: counted once.
        treeProduct("p4", "Blancs", {{"Boutique", {"Pains", "Blancs"}}, {"Boutique", {"Pains", "Blancs"}}}),
        // The same product listed again further on: still counted once.
        treeProduct("p1", "Pains", {{"Boutique", {"Pains", "Blancs"}}}),
    };
    // Two integrations make their names the top level. Boutique counts p1 and p4, Caisse counts p1
    // again, and Pains is p2's bare category standing beside them. p3 has neither path nor
    // category and is counted nowhere; p4's bare "Blancs" is not listed, because its paths file it
    // already.
    const caisse::CategoryTree tree(products, false);
    EXPECT_TRUE(tree.multiIntegration());
    // Products belong to the exact path only: Boutique counts two below it but lists none itself.
    // An unknown path gives empty lists, not a failure.
    const struct {
        QStringList path;
        QList<caisse::CategoryNode> children;
        QStringList products;
    } cases[] = {
        {{}, nodes({{"Boutique", 2}, {"Caisse", 1}, {"Pains", 1}}), {}},
        {{"Boutique"}, nodes({{"Pains", 2}}), {}},
        {{"Boutique", "Pains", "Blancs"}, {}, {"p1", "p4"}},
        {{"Pains"}, {}, {"p2"}},
        {{"Nulle part"}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tree.childrenOf(c.path), c.children) << c.path.join('/').toStdString();
        QStringList found;
        for (const Product& product : tree.productsAt(c.path))
            found << product.uuid;
        EXPECT_EQ(found, c.products) << c.path.join('/').toStdString();
    }

    // One integration: its first segments at the top; positions only with the product order.
    const QList<Product> ordered = {
        treeProduct("a", "Zeta", {{"", {"Zeta"}}}, 5), treeProduct("b", "alpha", {{"", {"alpha"}}}),
        treeProduct("c", "Mid", {{"", {"Mid"}}}, 7), treeProduct("d", "Mid", {{"", {"Mid"}}}, 3),
        treeProduct("e", "Beta", {{"", {"Beta"}}})};
    // Mid holds positions 7 and 3 and still comes before Zeta at 5, so its 3 is the one that
    // counts. Categories without a position follow by name, ignoring case: a plain byte order
    // would put Beta before alpha.
    EXPECT_EQ(caisse::CategoryTree(ordered, true).childrenOf({}),
              nodes({{"Mid", 2}, {"Zeta", 1}, {"alpha", 1}, {"Beta", 1}}));
    EXPECT_EQ(caisse::CategoryTree(ordered, false).childrenOf({}),
              nodes({{"alpha", 1}, {"Beta", 1}, {"Mid", 2}, {"Zeta", 1}}));
    EXPECT_TRUE(caisse::CategoryTree({treeProduct("x", "", {})}, false).isEmpty());
}

TEST(CaisseCatalogBrowser, StockBadgeTexts)
{
    EXPECT_EQ(stockBadgeText(3), "3 en stock");
    EXPECT_EQ(stockBadgeText(2.5), "2,5 en stock");
    // 0.25 is exact in binary, so this is a true tie: it must go up to 0,3, where rounding half to
    // even would give 0,2.
    EXPECT_EQ(stockBadgeText(0.25), "0,3 en stock");
    // Thousands are separated by U+202F, the narrow no-break space; an ordinary space would not
    // compare equal.
    EXPECT_EQ(stockBadgeText(1234), QStringLiteral("1\u202f234 en stock"));
    EXPECT_EQ(stockBadgeText(0), "Rupture de stock");
    EXPECT_EQ(stockBadgeText(-1), "Rupture de stock");
}

TEST(CaisseCatalogBrowser, SwitchHeadingBreadcrumbAndBestSellerOrder)
{
    CatalogBrowser browser;
    browser.resize(900, 700);
    browser.show();
    int searches = 0;
    browser.onSearch = [&] { ++searches; };
    QList<Product> added;
    browser.onAdd = [&](const Product& product) { added.append(product); };
    const QList<Product> products = {treeProduct("p1", "Pains", {{"", {"Pains", "Blancs"}}}, {}, "Baguette"),
                                     treeProduct("p2", "Pains", {{"", {"Pains"}}}, {}, "Campagne"),
                                     treeProduct("p3", "Viennoiseries", {{"", {"Viennoiseries"}}}, {}, "Croissant")};
    // p3 and p2 are ranked first and second. p1 has no rank and must come last, though it is first
    // in the list.
    CatalogBrowserInputs inputs{.products = products,
                                .cartQuantities = {},
                                .bestSellerRanks = QHash<QString, int>{{"p3", 1}, {"p2", 2}},
                                .sortByBestSellers = true};
    browser.setInputs(inputs);
    const auto shown = [&] {
        QStringList uuids;
        for (const Product& product : browser.shownProducts())
            uuids << product.uuid;
        return uuids;
    };
    EXPECT_EQ(shown(), (QStringList{"p3", "p2", "p1"}));
    EXPECT_NE(kit::byText(&browser, "3 produits · Touchez un produit pour l’ajouter"), nullptr);

    // By category: the top level lists no products; a category opens with its breadcrumb.
    kit::click(kit::byText(&browser, "Par catégorie"));
    EXPECT_TRUE(shown().isEmpty());
    auto* categories = kit::byKey<QListView>(&browser, "caisse-category-grid");
    // Pains and Viennoiseries only: Blancs lies one level down. The assertion stops the test
    // before a missing row is clicked.
    ASSERT_EQ(categories->model()->rowCount(), 2);
    ASSERT_TRUE(kit::waitUntil([&] { return tileInView(categories, 0); }));
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualRect(categories->model()->index(0, 0)).center());
    EXPECT_EQ(browser.path(), QStringList{"Pains"});
    // p1 is filed under Pains / Blancs, so opening Pains lists p2 alone.
    EXPECT_EQ(shown(), QStringList{"p2"});
    EXPECT_NE(kit::byKey<QWidget>(&browser, "caisse-breadcrumb"), nullptr);
    // A refreshed product list keeps the open path.
    inputs.products = QList<Product>(products);
    browser.setInputs(inputs);
    EXPECT_EQ(browser.path(), QStringList{"Pains"});

    // Typing: back to the top level, no switch, the given order even with best sellers on.
    kit::typeText(browser.searchField(), "a");
    // onSearch only counts here and filters nothing, which is why the three products are still
    // expected after typing. The exact number of calls is left open.
    EXPECT_GT(searches, 0);
    EXPECT_TRUE(browser.path().isEmpty());
    EXPECT_FALSE(kit::byKey<QWidget>(&browser, "caisse-catalog-categories")->isVisible());
    EXPECT_EQ(shown(), (QStringList{"p1", "p2", "p3"}));

    // A tap adds; disabled tiles add nothing.
    auto* grid = browser.productGrid();
    ASSERT_TRUE(kit::waitUntil([&] { return tileInView(grid, 0); }));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].uuid, "p1");
    inputs.enabled = false;
    browser.setInputs(inputs);
    // Sent with no wait after setInputs, so the disabled state must hold as soon as that call
    // returns.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_EQ(added.size(), 1);
}

TEST(CaisseCatalogBrowser, FiftyThousandProductsMakeNoWidgetPerTile)
{
    QList<Product> products;
    products.reserve(50'000);
    // The temporary Latin-1 bytes live until the end of the append statement, long enough for
    // treeProduct to copy them.
    for (int i = 0; i < 50'000; ++i)
        products.append(treeProduct(QStringLiteral("p%1").arg(i).toLatin1().constData(), "Pains", {}));
    CatalogBrowser browser;
    browser.resize(1000, 800);
    browser.show();
    browser.setInputs(CatalogBrowserInputs{.products = products});
    // Whatever is queued runs, then every tile in view is painted, now.
    const auto drawn = [&] {
        QCoreApplication::sendPostedEvents();
        browser.grab();
    };
    drawn();
    // Counted after a first paint, so widgets made on first display are not taken for growth while
    // scrolling.
    const qsizetype before = browser.findChildren<QWidget*>().size();
    QScrollBar* bar = browser.productGrid()->verticalScrollBar();
    // Without a scroll range the loop would stay on the same tiles and prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    for (int step = 1; step <= 5; ++step) {
        bar->setValue(bar->maximum() * step / 5);
        drawn();
    }
    EXPECT_EQ(browser.findChildren<QWidget*>().size(), before);
    // The equality above would also hold if 50,000 widgets had been made up front; this bound
    // rules that out.
    EXPECT_LT(before, 100);
}

TEST(CaisseCatalogBrowser, ALongListIsAskedForAsTheGridScrolls)
{
    QList<Product> catalog;
    // Odd numbers go to Pains, even ones to Tartes. Padding to four digits makes row 239 of the
    // whole list "p0239".
    for (int i = 0; i < 2'000; ++i)
        catalog.append(treeProduct(QStringLiteral("p%1").arg(i, 4, 10, QChar('0')).toLatin1().constData(), i % 2 ? "Pains" : "Tartes",
                                   {{"", {i % 2 ? "Pains" : "Tartes"}}}));
    CatalogBrowser browser;
    browser.resize(1000, 800);
    browser.show();
    CatalogBrowserInputs inputs{.products = catalog.mid(0, 120)};
    // The browser holds 120 products but is told of 2,000: the heading shows this total, and the
    // gap tells it there is more to ask for.
    inputs.catalogSize = catalog.size();
    // The owner appends a page at each ask; all of the rest when asked for the whole.
    QList<bool> asks;
    bool pending = false;
    // Each ask is noted, but one arriving while an answer is pending gets none of its own; the
    // browser has to ask again after the next setInputs. The answer is queued so that setInputs
    // runs from the event loop and not inside the ask, and whole is captured by value because the
    // parameter is gone by then.
    browser.onMoreProducts = [&](bool whole) {
        asks.append(whole);
        if (pending)
            return;
        pending = true;
        QMetaObject::invokeMethod(
            &browser,
            [&, whole] {
                pending = false;
                // The list is replaced by a longer prefix, not by the new page alone: 120 products
                // become 240.
                inputs.products = catalog.mid(0, whole ? catalog.size() : inputs.products.size() + 120);
                browser.setInputs(inputs);
            },
            Qt::QueuedConnection);
    };
    browser.setInputs(inputs);
    EXPECT_NE(kit::byText(&browser, "2000 produits · Touchez un produit pour l’ajouter"), nullptr);
    QScrollBar* bar = browser.productGrid()->verticalScrollBar();
    ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > 0; }));
    EXPECT_EQ(browser.shownProducts().size(), 120);
    // At the end of what it has, the grid asks for more, and keeps its place.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(kit::waitUntil([&] { return browser.shownProducts().size() >= 240; }));
    ASSERT_FALSE(asks.isEmpty());
    EXPECT_FALSE(asks.first());
    EXPECT_LT(browser.shownProducts().size(), catalog.size());
    // Back at 0, the cashier would be thrown to the top each time a page arrives.
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(browser.shownProducts()[239].uuid, "p0239");
    // The categories are those of the whole list: it is asked for whole.
    kit::click(kit::byText(&browser, "Par catégorie"));
    // No onCategories is set in this test, so the browser can only build its categories from the
    // full list and asks for it with whole set to true.
    ASSERT_TRUE(kit::waitUntil([&] { return browser.shownProducts().isEmpty() && inputs.products.size() == catalog.size(); }));
    EXPECT_EQ(asks.last(), true);
    auto* categories = kit::byKey<QListView>(&browser, "caisse-category-grid");
    ASSERT_TRUE(kit::waitUntil([&] { return categories->model()->rowCount() == 2; }));
    const qsizetype asked = asks.size();
    kit::click(kit::byText(&browser, "Tous les produits"));
    bar->setValue(bar->maximum());
    // Lets anything queued by the scroll run first, so a late ask would still be caught by the
    // count.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(asks.size(), asked); // nothing more to ask
    EXPECT_EQ(browser.shownProducts().size(), catalog.size());
}

TEST(CaisseCatalogBrowser, TheCategoriesOfALongListComeFromTheOwnersTreeAndACategoryByPages)
{
    QList<Product> catalog;
    for (int i = 0; i < 2'000; ++i)
        catalog.append(treeProduct(QStringLiteral("p%1").arg(i, 4, 10, QChar('0')).toLatin1().constData(), i % 2 ? "Pains" : "Tartes",
                                   {{"", {i % 2 ? "Pains" : "Tartes"}}}));
    const caisse::CategoryTree tree(catalog, false);
    // The owner answers later, as a read of its database would, or at once,
    // inside the ask (a read already done when it is awaited).
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "answered at once" : "answered later");
        CatalogBrowser browser;
        browser.resize(1000, 800);
        browser.show();
        CatalogBrowserInputs inputs{.products = catalog.mid(0, 120)};
        inputs.catalogSize = catalog.size();
        // At once means setInputs is called again from within the browser's own callback, so the
        // browser must bear that re-entry as well as a late answer.
        const auto answer = [&browser, atOnce](std::function<void()> step) {
            if (atOnce)
                step();
            else
                QMetaObject::invokeMethod(&browser, step, Qt::QueuedConnection);
        };
        int wholeAsks = 0;
        int treeAsks = 0;
        QList<std::pair<QStringList, qint64>> categoryAsks;
        browser.onMoreProducts = [&](bool whole) { wholeAsks += whole ? 1 : 0; };
        browser.onCategories = [&] {
            ++treeAsks;
            answer([&] {
                inputs.categoryTree = std::make_shared<const caisse::CategoryTree>(tree);
                browser.setInputs(inputs);
            });
        };
        // The same ask made twice in a row is answered once, so categoryAsks holds one entry per
        // page and can be checked by index. It is recorded before answering, because an immediate
        // answer may bring the next ask before this call returns.
        browser.onCategoryProducts = [&](const QStringList& path, qint64 have) {
            if (!categoryAsks.isEmpty() && categoryAsks.last() == std::pair(path, have))
                return;
            categoryAsks.append({path, have});
            answer([&, path, have] {
                inputs.categoryPath = path;
                // have is the number already held, and the answer repeats those: 0 gives the first
                // 120, 120 gives the first 240. categorySize is the full 1,000 of the category,
                // which tells the browser that more remain.
                inputs.categoryProducts = tree.productsAt(path).mid(0, have + 120);
                inputs.categorySize = tree.productCountAt(path);
                browser.setInputs(inputs);
            });
        };
        browser.setInputs(inputs);
        kit::click(kit::byText(&browser, "Par catégorie"));
        auto* categories = kit::byKey<QListView>(&browser, "caisse-category-grid");
        ASSERT_TRUE(kit::waitUntil([&] { return categories->model()->rowCount() == 2 && tileInView(categories, 0); }));
        EXPECT_EQ(treeAsks, 1);
        // With onCategories set, the levels come from the owner's tree, so the browser never needs
        // the whole list and its products stay at 120.
        EXPECT_EQ(wholeAsks, 0);
        EXPECT_EQ(inputs.products.size(), 120);
        EXPECT_TRUE(browser.shownProducts().isEmpty());

        // A category opens on its first page, and reads on as the grid scrolls.
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualRect(categories->model()->index(0, 0)).center());
        EXPECT_EQ(browser.path(), QStringList{"Pains"});
        ASSERT_TRUE(kit::waitUntil([&] { return browser.shownProducts().size() == 120; }));
        EXPECT_EQ(categoryAsks.value(0), std::pair(QStringList{"Pains"}, qint64(0)));
        // Pains sorts before Tartes, so row 0 is Pains even though p0000 is a tart; its first
        // product is the first odd number.
        EXPECT_EQ(browser.shownProducts().constFirst().uuid, "p0001");
        QScrollBar* bar = browser.productGrid()->verticalScrollBar();
        ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > 0; }));
        bar->setValue(bar->maximum());
        ASSERT_TRUE(kit::waitUntil([&] { return browser.shownProducts().size() == 240; }));
        EXPECT_EQ(categoryAsks.value(1), std::pair(QStringList{"Pains"}, qint64(120)));
        // Row 239 of the odd numbers is 2 × 239 + 1 = 479: the second page follows the first with
        // no gap or repeat.
        EXPECT_EQ(browser.shownProducts()[239].uuid, "p0479");
        EXPECT_EQ(wholeAsks, 0);
    }
}
