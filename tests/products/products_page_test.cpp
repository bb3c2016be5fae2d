/*
 * Drives the products page against a faked backend and checks what it asks the server, what it
 * shows and when it reloads. The answers are set first, then the page is opened and its widgets
 * are found by object name and used. The number of GET /p/products requests is the main measure,
 * since it tells a reload from a mere redraw. Delayed or held answers let a test look at the page
 * while a request is under way, or change the order in which answers arrive. Tests without a page
 * cover the price, reference and details texts and the gallery's column count.
 */
#include "catalog_screen_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/product_segments.h"
#include "products/product_form_page.h"
#include "products/product_list.h"
#include "products/products_page.h"
#include "support/held_answers.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// "Archiver" from product 7's row menu.
void archiveProductSeven(QWidget* page)
{
    // Triggers the menu's action without opening the menu. The page must already show product 7.
    // The row is looked up on each call, so this also works after a reload has built new rows.
    auto* menu = kit::byKey<QToolButton>(kit::byKey(page, QStringLiteral("product-row-7")), QStringLiteral("product-actions"));
    for (QAction* action : menu->menu()->actions())
        if (action->objectName() == u"product-archive")
            action->trigger();
}

// The archive question's confirm button, once asked.
QPushButton* archiveConfirmation()
{
    // Searches all top-level widgets, not just the page. Null means that no question is open,
    // which the tests use both to wait for one and to prove that none came.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* button = kit::byKey<QPushButton>(top, QStringLiteral("products-archive-confirm"), true))
            return button;
    return nullptr;
}

class ProductsPageTest : public CatalogScreenTest {
protected:
    // The wait covers the list only. Features, access rights and stores are separate requests that
    // may still be under way when this returns; settleFacts() waits for those.
    std::unique_ptr<ProductsPage> open(QString search = {}, bool create = false, QSize size = {1000, 700})
    {
        auto page = std::make_unique<ProductsPage>(std::move(search), create);
        page->resize(size);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        return page;
    }

    // Waits for the start-up facts too (they come in any order).
    void settleFacts(int requests)
    {
        // The counts run since the last clearRequests(), so requests of an earlier page in the
        // same test are included. They tell that a request has reached the backend, not that the
        // page has dealt with its answer, hence the settle afterwards. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        ASSERT_TRUE(kit::waitUntil([&] {
            return backend.count("GET", "/g/company/features") >= 1 && backend.count("GET", "/m/access") >= 1 &&
                   backend.count("GET", "/g/product-store-availability") >= 1 && backend.count("GET", "/p/products") >= requests;
        }));
        kit::settle(10);
    }

    QList<RecordedRequest> lists() const { return backend.requests("GET", "/p/products"); }
    // A value of the last list request, as the server read it.
    QString lastParam(const char* key) const
    {
        // At least one list request must have been made, as last() needs a list that isn't empty.
        // The request is copied because lists() returns a temporary. A parameter that is absent
        // gives an empty string, just like one sent without a value.
        const RecordedRequest request = lists().last();
        for (const auto& [name, value] : request.params)
            if (name == QLatin1String(key))
                return value;
        return {};
    }

    // The ids run on from the first one: breads(19, 4) gives products 19, 20, 21 and 22. Tests use
    // this to make pages that overlap.
    static QList<Json> breads(int from, int count)
    {
        QList<Json> products;
        for (int id = from; id < from + count; ++id)
            products.append(catalogProduct(id, QStringLiteral("Pain n°%1").arg(id)));
        return products;
    }

    static QString menuEntry(QPushButton* button, const QString& key)
    {
        for (QAction* action : button->menu()->actions())
            if (action->objectName() == key) {
                // Triggering and returning the text lets one EXPECT_EQ both choose the entry and
                // check its wording. An unknown key triggers nothing and gives an empty text, so
                // that comparison fails.
                action->trigger();
                return action->text();
            }
        return {};
    }
};

QStringList shownNames(ProductsPage* page)
{
    QStringList names;
    for (const ProductItem& item : page->items())
        names << item.name;
    return names;
}

} // namespace

TEST_F(ProductsPageTest, FirstFrameShowsProgressAndTypingAloneDoesNotSearch)
{
    backend.on("GET", "/p/products", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, catalogPage({catalogProduct(1, QStringLiteral("Pain de campagne"))}));
        // The delay leaves time to look at the page before its list arrives.
        answer.delayMs = 100;
        return answer;
    });
    ProductsPage page;
    page.resize(1000, 700);
    page.show();
    EXPECT_TRUE(page.isLoading());
    // A list that hasn't been answered yet must not pass for an empty catalogue, so progress is
    // shown and the empty state is not.
    EXPECT_NE(kit::byKey(&page, QStringLiteral("products-progress"), true), nullptr);
    EXPECT_EQ(kit::byKey(&page, QStringLiteral("products-empty"), true), nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
    settleFacts(1);
    EXPECT_EQ(lists().size(), 1);
    EXPECT_EQ(lists().last().query, "page=1&per_page=50");

    auto* search = kit::byKey<QLineEdit>(&page, QStringLiteral("products-search"));
    kit::typeText(search, QStringLiteral("pain de mie"));
    kit::settle(10);
    EXPECT_EQ(lists().size(), 1);

    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page.isLoading(); }));
    EXPECT_EQ(lastParam("q"), "pain de mie");

    // Applying sends a request even though the search text is the same as in the one before.
    kit::click(kit::byKey(&page, QStringLiteral("filters-apply")));
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 3 && !page.isLoading(); }));
    EXPECT_EQ(lastParam("q"), "pain de mie");

    // The chip and the clear button reload too; the list and gallery buttons only redraw.
    kit::click(kit::byKey(&page, QStringLiteral("products-active-only")));
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 4 && !page.isLoading(); }));
    EXPECT_EQ(lastParam("active"), "1");
    search->findChild<QAction*>(QStringLiteral("products-search-clear"))->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 5 && !page.isLoading(); }));
    // Clearing the search keeps the active filter, and q is left out of the query instead of being
    // sent empty.
    EXPECT_EQ(lists().last().query, "active=1&page=1&per_page=50");
    kit::click(kit::byKey(&page, QStringLiteral("products-view-gallery")));
    kit::click(kit::byKey(&page, QStringLiteral("products-view-list")));
    kit::settle(10);
    EXPECT_EQ(lists().size(), 5);
}

TEST_F(ProductsPageTest, ASlowFirstAnswerAfterAFastSecondChangesNothing)
{
    // The first answer is held until the second one is shown.
    HeldAnswers slow;
    // The held answer is page 1 of 3 with a total of 120, the newer one page 1 of 1 with a total
    // of 1. If the late answer won, the names, total() and hasMore() would all show it.
    const FakeBackend::Handler heldFirst = slow.hold(FakeResponse::json(200, catalogPage({catalogProduct(1, QStringLiteral("Ancien"))}, 1, 3, 120)));
    backend.on("GET", "/p/products", [heldFirst](const RecordedRequest& request) {
        if (request.queryValue("q").isEmpty())
            return heldFirst(request);
        return FakeResponse::json(200, catalogPage({catalogProduct(2, QStringLiteral("Nouveau"))}, 1, 1, 1));
    });
    // Built here and not with open(), which would wait for the load to end while its answer is
    // being held.
    ProductsPage page(QString(), false);
    page.resize(1000, 700);
    page.show();
    auto* search = kit::byKey<QLineEdit>(&page, QStringLiteral("products-search"));
    search->setText(QStringLiteral("nouveau"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return shownNames(&page) == QStringList{"Nouveau"}; }));
    EXPECT_FALSE(page.isLoading());
    // The slow one comes now and is dropped: list, count and flags stay the newer ones.
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2; }));
    slow.release();
    // The checks below mean something only once the late answer has been sent and no request is in
    // flight. Before that, an unchanged list could just mean that the answer hadn't arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(shownNames(&page), QStringList{"Nouveau"});
    EXPECT_EQ(page.total(), 1);
    EXPECT_FALSE(page.hasMore());
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("products-count"))->text(), "1 produit(s)");
}

TEST_F(ProductsPageTest, NextPageNearTheEndAppendsOnlyNewProducts)
{
    // Page 2 repeats the last two products of page 1 and is held until the test lets it go.
    HeldAnswers nextPage;
    const FakeBackend::Handler heldNext = nextPage.hold(FakeResponse::json(200, catalogPage(breads(19, 4), 2, 2, 99)));
    backend.on("GET", "/p/products", [heldNext](const RecordedRequest& request) {
        if (request.queryValue("page") == u"2")
            return heldNext(request);
        return FakeResponse::json(200, catalogPage(breads(1, 20), 1, 2, 99));
    });
    auto page = open(QString(), false, {900, 600});
    settleFacts(1);
    EXPECT_EQ(page->items().size(), 20);
    EXPECT_TRUE(page->hasMore());
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("products-count"))->text(), "99 produit(s)");

    QScrollBar* bar = page->list()->scrollArea()->verticalScrollBar();
    // The content must be longer than the loading distance by more than 100, so that the position
    // 10 set next is surely outside it: maximum - 10 is then still more than kLoadMoreWithin + 90.
    ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > ProductList::kLoadMoreWithin + 100; }));
    bar->setValue(10); // far from the end: nothing asked
    kit::settle(5);
    EXPECT_EQ(lists().size(), 1);
    // Exactly kLoadMoreWithin from the end, which must already count as near.
    bar->setValue(bar->maximum() - ProductList::kLoadMoreWithin);
    ASSERT_TRUE(kit::waitUntil([&] { return page->isLoadingMore() && nextPage.waiting() == 1; }));
    // While that page is on its way, scrolling asks for nothing more.
    bar->setValue(bar->maximum());
    // A scroll bar signals only a changed value, so a second, different position is needed for
    // another scroll event.
    bar->setValue(bar->maximum() - 1);
    kit::settle();
    nextPage.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoadingMore(); }));
    EXPECT_EQ(lists().size(), 2);
    EXPECT_EQ(lastParam("page"), "2");
    // Page 1 brought products 1 to 20 and page 2 products 19 to 22. As 19 and 20 are already
    // there, 20 + 2 = 22 remain. The label below keeps the server's total of 99, not the number
    // loaded.
    ASSERT_EQ(page->items().size(), 22);
    EXPECT_EQ(page->items().at(20).id, 21);
    EXPECT_EQ(page->items().at(21).id, 22);
    EXPECT_EQ(page->list()->shownItems().size(), 22);
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("products-count"))->text(), "99 produit(s)");
    // The last page is reached: nothing more is asked.
    EXPECT_FALSE(page->hasMore());
    // Going back to 0 first makes the jump to the end a real change of value, and so a real scroll
    // event.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    kit::settle(10);
    EXPECT_EQ(lists().size(), 2);
}

TEST_F(ProductsPageTest, TheNextPageKeepsTheSearchInForceNotTextTypedWithoutEnter)
{
    // Page 1 of "pain" has more; "brioche" typed without Enter must not leak
    // into page 2, else its products would join the list under the old count.
    backend.on("GET", "/p/products", [](const RecordedRequest& request) {
        const bool second = request.queryValue("page") == u"2";
        // Reached only if the typed text leaks into a request. Product 500 would then join the
        // list, which the checks at the end would notice.
        if (request.queryValue("q") == u"brioche")
            return FakeResponse::json(200, catalogPage({catalogProduct(500, QStringLiteral("Brioche"))}, 2, 2, 3));
        return FakeResponse::json(200, second ? catalogPage(breads(21, 5), 2, 2, 25) : catalogPage(breads(1, 20), 1, 2, 25));
    });
    auto page = open(QStringLiteral("pain"), false, {900, 600});
    settleFacts(1);
    EXPECT_EQ(lastParam("q"), "pain");
    auto* search = kit::byKey<QLineEdit>(page.get(), QStringLiteral("products-search"));
    search->clear();
    kit::typeText(search, QStringLiteral("brioche"));
    QScrollBar* bar = page->list()->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > ProductList::kLoadMoreWithin + 100; }));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page->isLoadingMore(); }));
    EXPECT_EQ(lastParam("page"), "2");
    EXPECT_EQ(lastParam("q"), "pain");
    EXPECT_EQ(page->items().size(), 25);
    EXPECT_FALSE(shownNames(page.get()).contains("Brioche"));
    EXPECT_EQ(page->total(), 25);
    // The field keeps what was typed, although the list still belongs to "pain".
    EXPECT_EQ(search->text(), "brioche");
}

TEST_F(ProductsPageTest, ShortContentThatDoesNotScrollAsksNothing)
{
    // Page 1 of 5 with only two rows: there is more to load, but nothing to scroll. With a maximum
    // of 0 the bar is at its end from the start, so the distance to the end alone must not set off
    // a request.
    backend.on("GET", "/p/products", 200, catalogPage(breads(1, 2), 1, 5, 99));
    auto page = open();
    settleFacts(1);
    EXPECT_TRUE(page->hasMore());
    EXPECT_EQ(page->list()->scrollArea()->verticalScrollBar()->maximum(), 0);
    kit::settle(10);
    EXPECT_EQ(lists().size(), 1);
}

TEST_F(ProductsPageTest, TheWeekdayIsSentOnlyForHoreca)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Tarte"))}));
    for (const bool isHoreca : {true, false}) {
        SCOPED_TRACE(isHoreca ? "horeca" : "not horeca");
        // Set before open(), because the page asks for the company's features when it starts.
        horeca(isHoreca);
        // Each round starts its count anew. Without this, the sizes 2 and 3 expected below would
        // include the requests of the round before.
        backend.clearRequests();
        auto page = open();
        settleFacts(1);
        auto* menu = kit::byKey<QPushButton>(page.get(), QStringLiteral("products-weekday"));
        EXPECT_EQ(menu->isVisible(), isHoreca);
        EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("products-price-mode"))->isVisible(), isHoreca);
        EXPECT_EQ(menu->text(), "Tous les jours");

        // The entry is triggered even when its button is hidden. Without horeca the choice still
        // changes the text and reloads the list, but the request carries no weekday.
        EXPECT_EQ(menuEntry(menu, QStringLiteral("products-weekday-6")), "Samedi");
        ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page->isLoading(); }));
        EXPECT_EQ(lastParam("weekday"), isHoreca ? "6" : "");
        EXPECT_EQ(menu->text(), "Disponible le samedi");

        // The entry without a filter removes the parameter; it doesn't send weekday=0.
        EXPECT_EQ(menuEntry(menu, QStringLiteral("products-weekday-0")), "Tous les jours (sans filtre)");
        ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 3 && !page->isLoading(); }));
        EXPECT_EQ(lists().last().query, "page=1&per_page=50");
        EXPECT_EQ(menu->text(), "Tous les jours");
    }
}

TEST(ProductListPrices, AsTheCatalogueWritesThem)
{
    // VAT is added only for horeca, and withoutVat counts only there. An amount of 10 at 21 %
    // gives 10 × 1.21 = 12.10 with VAT and 10.00 marked HT without it. When horeca is false, both
    // modes give 10.00 with no mark.
    struct Case {
        const char* product;
        bool horeca;
        bool withoutVat;
        QString price;
    };
    const char* ten = R"({"prices":[{"type":"sale","amount":10}],"vat_rate":{"id":1,"rate":21}})";
    // Half cents round up: 2.5 × 1.21 = 3.025 gives 3.03, and 14.50 × 1.21 = 17.545 gives 17.55.
    // Amounts and rates sent as text count like numbers, and a price without a rate stays as it
    // is. The unit's symbol is trimmed and goes before its name; a dash or blanks count as no
    // unit. A purchase price, a null amount or an inactive price leaves only a dash.
    const QList<Case> cases{
        {ten, true, false, QStringLiteral("12,10\u00a0€")},
        {ten, true, true, QStringLiteral("10,00\u00a0€ HT")},
        {ten, false, false, QStringLiteral("10,00\u00a0€")},
        {ten, false, true, QStringLiteral("10,00\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":2.5}],"vat_rate":{"id":1,"rate":21}})", true, false, QStringLiteral("3,03\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":"2.5"}],"vat_rate":{"id":1,"rate":"21"}})", true, false, QStringLiteral("3,03\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":4}]})", true, false, QStringLiteral("4,00\u00a0€")},
        // The exact price with VAT, where doubles fall below the half cent.
        {R"({"prices":[{"type":"sale","amount":3.5}],"vat_rate":{"id":1,"rate":21}})", true, false, QStringLiteral("4,24\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":5.5}],"vat_rate":{"id":1,"rate":21}})", true, false, QStringLiteral("6,66\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":7.5}],"vat_rate":{"id":1,"rate":21}})", true, false, QStringLiteral("9,08\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":"14.50"}],"vat_rate":{"id":1,"rate":21}})", true, false, QStringLiteral("17,55\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":1234.5,"currency":"CHF"}]})", false, false, QStringLiteral("1\u202f234,50\u00a0CHF")},
        {R"({"prices":[{"type":"sale","amount":3.5}],"unit":{"id":1,"name":"Kilogramme","symbol":" kg "}})", false, false,
         QStringLiteral("3,50\u00a0€ / kg")},
        {R"({"prices":[{"type":"sale","amount":3.5}],"unit":{"id":1,"name":"Pièce"}})", false, false, QStringLiteral("3,50\u00a0€ / Pièce")},
        {R"({"prices":[{"type":"sale","amount":3.5}],"unit":{"id":1,"name":"—"}})", false, false, QStringLiteral("3,50\u00a0€")},
        {R"({"prices":[{"type":"sale","amount":3.5}],"unit":{"id":1,"symbol":"  "}})", false, false, QStringLiteral("3,50\u00a0€")},
        {R"({"prices":[{"type":"purchase","amount":3.5}]})", false, false, QStringLiteral("—")},
        {R"({"prices":[{"type":"sale","amount":null}]})", true, false, QStringLiteral("—")},
        {R"({"prices":[{"type":"sale","amount":3,"active":false}]})", false, false, QStringLiteral("—")},
    };
    for (const Case& c : cases) {
        const ProductItem product = ProductItem::fromJson(Json::parse(c.product));
        // The expected texts hold no-break spaces: U+00A0 before the currency and a narrow U+202F
        // between the thousands. They look like plain spaces in a failure message but don't
        // compare equal to them.
        EXPECT_EQ(productListPrice(product, c.horeca, c.withoutVat), c.price)
            << c.product << " horeca=" << c.horeca << " ht=" << c.withoutVat;
    }
}

TEST(ProductListTexts, ReferenceAndDetails)
{
    // The first four checks fix the order of choice: internal reference, SKU, EAN, supplier
    // reference. Each one leaves out the field that won before, and with none left the text is a
    // dash.
    const auto item = [](const char* json) { return ProductItem::fromJson(Json::parse(json)); };
    EXPECT_EQ(productListReference(item(R"({"internal_reference":"PAIN","sku":"S","ean":"540"})")), "PAIN");
    EXPECT_EQ(productListReference(item(R"({"sku":"S","ean":"540"})")), "S");
    EXPECT_EQ(productListReference(item(R"({"ean":"540","supplier_reference":"F-1"})")), "540");
    EXPECT_EQ(productListReference(item(R"({"supplier_reference":"F-1"})")), "F-1");
    EXPECT_EQ(productListReference(item("{}")), "—");
    // "Pains" names category 10 as its parent, so the two are joined into one path and
    // "Boulangerie" isn't listed a second time. "Bio" has no parent and follows after a comma.
    EXPECT_EQ(productListDetails(item(R"({"brand":{"id":1,"name":"Maison"},"categories":[
        {"id":10,"name":"Boulangerie"},{"id":11,"name":"Pains","parent_id":10},{"id":12,"name":"Bio"}]})")),
              "Maison · Boulangerie › Pains, Bio");
    // A single "category" object serves when there is no "categories" list.
    EXPECT_EQ(productListDetails(item(R"({"category":{"id":3,"name":"Tartes"}})")), "Tartes");
    EXPECT_EQ(productListDetails(item(R"({"brand":{"id":1,"name":"Maison"}})")), "Maison");
    EXPECT_EQ(productListDetails(item("{}")), "");
}

TEST_F(ProductsPageTest, RowsShowThePriceModeAndRememberIt)
{
    horeca(true);
    // Stored before the page opens, so that the page finds the mode when it starts.
    plugins.storage.insert(kProductsPriceModeKey, QStringLiteral("ht"));
    backend.on("GET", "/p/products", 200,
               catalogPage({catalogProduct(1, QStringLiteral("Pain"),
                                           R"({"prices":[{"type":"sale","amount":10}],"vat_rate":{"id":1,"rate":21},
                                               "unit":{"id":1,"name":"Pièce","symbol":"pc"}})")}));
    auto page = open();
    settleFacts(1);
    // The HT text needs both the stored mode and the horeca feature, and either may become known
    // after the list is shown.
    ASSERT_TRUE(kit::waitUntil([&] { return page->withoutVat() && page->horeca(); }));
    auto* row = kit::byKey(page.get(), QStringLiteral("product-row-1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(row, QStringLiteral("product-price"))->text(), "10,00\u00a0€ HT / pc");
    EXPECT_NE(kit::byKey(row, QStringLiteral("product-weekdays")), nullptr);

    kit::click(kit::byKey(page.get(), QStringLiteral("products-price-mode-ttc")));
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.storage.value(kProductsPriceModeKey) == u"ttc"; }));
    // Looked up again, since the redraw may have replaced the row found before.
    row = kit::byKey(page.get(), QStringLiteral("product-row-1"));
    EXPECT_EQ(kit::byKey<QLabel>(row, QStringLiteral("product-price"))->text(), "12,10\u00a0€ / pc");
    EXPECT_EQ(lists().size(), 1); // a redraw, not a reload
    kit::click(kit::byKey(page.get(), QStringLiteral("products-price-mode-ht")));
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.storage.value(kProductsPriceModeKey) == u"ht"; }));

    // Read back by the next page; a storage that fails keeps prices with VAT.
    EXPECT_TRUE(open()->withoutVat());
    // The stored mode is "ht" at this point, so prices with VAT on the next page can only come
    // from the failed read.
    plugins.failStorage = true;
    auto failing = open();
    settleFacts(1);
    EXPECT_FALSE(failing->withoutVat());
    // Without horeca the stored mode is not applied to the text.
    horeca(false);
    plugins.failStorage = false;
    auto plain = open();
    settleFacts(1);
    // The requests of the earlier pages already satisfy settleFacts(1), so this page gets some
    // more time for its own answers.
    kit::settle(10);
    EXPECT_EQ(kit::byKey<QLabel>(kit::byKey(plain.get(), QStringLiteral("product-row-1")), QStringLiteral("product-price"))->text(),
              "10,00\u00a0€ / pc");
}

TEST_F(ProductsPageTest, ThePriceGoesUnderTheRowWhenNarrow)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"), R"({"prices":[{"type":"sale","amount":2}]})")}));
    auto page = open(QString(), false, {1000, 600});
    auto* row = kit::byKey<ProductListRow>(page.get(), QStringLiteral("product-row-1"));
    // Before the layout has run, the row doesn't have its real width, and priceUnder() would prove
    // nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return row->width() > 800; }));
    EXPECT_FALSE(row->priceUnder());
    EXPECT_TRUE(kit::byKey(row, QStringLiteral("product-price"))->isVisible());
    page->resize(560, 600);
    ASSERT_TRUE(kit::waitUntil([&] { return row->priceUnder(); }));
    // The price has one label beside the text and another below it. The narrow row shows the lower
    // one and hides the other, so the price isn't shown twice.
    EXPECT_TRUE(kit::byKey(row, QStringLiteral("product-price-below"))->isVisible());
    EXPECT_FALSE(kit::byKey(row, QStringLiteral("product-price"))->isVisible());
}

TEST(ProductListGallery, ColumnsByPanelWidth)
{
    // Each limit is checked on both sides: four columns from 1100, three from 750, two from 480,
    // and one below that.
    const QList<std::pair<int, int>> cases{{1400, 4}, {1100, 4}, {1099, 3}, {750, 3}, {749, 2}, {480, 2}, {479, 1}, {200, 1}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(ProductList::galleryColumns(width), columns) << width;
}

TEST_F(ProductsPageTest, ReadOnlyHidesTheActions)
{
    // The role "lecture" alone makes the page read-only. With "admin" beside it, as in the last
    // part of the test, the actions are back.
    backend.on("GET", "/m/access", 200, R"({"data":{"applications":{"produits":{"authorized":true,"roles":["lecture"]}}}})");
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    auto page = open();
    settleFacts(1);
    // The list can be drawn before the access answer is in, so the missing buttons may be checked
    // only after this wait.
    ASSERT_TRUE(kit::waitUntil([&] { return page->readOnly(); }));
    kit::settle(10);
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("products-add"), true), nullptr);
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("products-suppliers"), true), nullptr);
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("products-catalog-settings"), true), nullptr);
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("product-actions")), nullptr);

    // Nor does the empty catalogue offer to create one.
    backend.on("GET", "/p/products", 200, catalogPage({}));
    // Refreshing the same page keeps its read-only state, so the empty catalogue is judged under
    // that right.
    kit::click(kit::byKey(page.get(), QStringLiteral("products-refresh")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("products-empty"), true) != nullptr; }));
    EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("products-empty-add")), nullptr);

    // With every right, all are there.
    backend.on("GET", "/m/access", 200, R"({"data":{"applications":{"produits":{"authorized":true,"roles":["lecture","admin"]}}}})");
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    auto editable = open();
    settleFacts(2);
    EXPECT_FALSE(editable->readOnly());
    EXPECT_NE(kit::byKey(editable.get(), QStringLiteral("products-add"), true), nullptr);
    EXPECT_NE(kit::byKey(editable.get(), QStringLiteral("product-actions"), true), nullptr);
}

TEST_F(ProductsPageTest, EmptyStatesAndTheWholeCatalogue)
{
    backend.on("GET", "/p/products", 200, catalogPage({}));
    auto page = open(QStringLiteral("   "));
    settleFacts(1);
    // Blanks only, no filter: the catalogue is empty.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("products-empty-title"))->text(), "Aucun produit dans le catalogue.");
    EXPECT_NE(kit::byKey(page.get(), QStringLiteral("products-empty-add"), true), nullptr);

    // With a filter on, an empty answer means that nothing matched, not that the catalogue is
    // empty. The title changes, and the page proposes the whole catalogue.
    kit::click(kit::byKey(page.get(), QStringLiteral("products-active-only")));
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page->isLoading(); }));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("products-empty-title"))->text(), "Aucun produit pour cette recherche.");
    EXPECT_NE(kit::byText(page.get(), QStringLiteral("Élargissez la recherche ou affichez tout le catalogue, produits inactifs compris.")),
              nullptr);
    // The text is set without Enter, so it has not been searched. Showing the whole catalogue must
    // still empty the field, along with the filter, or "noix" would stand above a list that
    // ignores it.
    kit::byKey<QLineEdit>(page.get(), QStringLiteral("products-search"))->setText(QStringLiteral("noix"));
    kit::click(kit::byKey(page.get(), QStringLiteral("products-whole-catalog")));
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 3 && !page->isLoading(); }));
    EXPECT_EQ(lists().last().query, "page=1&per_page=50");
    EXPECT_TRUE(kit::byKey<QLineEdit>(page.get(), QStringLiteral("products-search"))->text().isEmpty());
    EXPECT_FALSE(kit::byKey<QPushButton>(page.get(), QStringLiteral("products-active-only"))->isChecked());
}

TEST_F(ProductsPageTest, AFailedLoadShowsTheErrorWithItsPrefix)
{
    backend.on("GET", "/p/products", 500, R"({"message":"Base indisponible"})");
    auto page = open();
    // The server's message is passed on unchanged, both by error() and in the label.
    EXPECT_EQ(page->error(), "Base indisponible");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("products-error-text"))->text(), "Base indisponible");
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    kit::click(kit::byKey(page.get(), QStringLiteral("products-retry")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("product-row-1"), true) != nullptr; }));
    // A successful retry must clear the error as well as fill the list.
    EXPECT_FALSE(page->error());
}

TEST_F(ProductsPageTest, ArchivingAsksFirstThenReloads)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(7, QStringLiteral("Pain aux noix"))}));
    backend.on("DELETE", "/p/products/7", 200, R"({"data":{"id":7,"archived":true}})");
    auto page = open();
    settleFacts(1);
    // Finds the row and its menu on each call, because the reload after an archiving may have
    // replaced them.
    auto archive = [&] {
        auto* row = kit::byKey(page.get(), QStringLiteral("product-row-7"));
        auto* menu = kit::byKey<QToolButton>(row, QStringLiteral("product-actions"));
        for (QAction* action : menu->menu()->actions())
            if (action->objectName() == u"product-archive")
                action->trigger();
    };
    // The question need not be open as soon as the action has been triggered, so this waits for
    // its button. The result is null if the wait runs out.
    const auto confirmButton = [&](const char* key) {
        QPushButton* found = nullptr;
        kit::waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* button = kit::byKey<QPushButton>(top, QString::fromLatin1(key), true))
                    found = button;
            return found != nullptr;
        });
        return found;
    };

    archive();
    QPushButton* cancel = confirmButton("products-archive-cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_NE(kit::byText(cancel->window(), QStringLiteral("Archiver le produit ?")), nullptr);
    EXPECT_NE(kit::byText(cancel->window(), QStringLiteral("Pain aux noix")), nullptr);
    kit::click(cancel);
    kit::settle(10);
    EXPECT_EQ(backend.count("DELETE", "/p/products/7"), 0);

    archive();
    kit::click(confirmButton("products-archive-confirm"));
    // Two list requests: the one at opening and the reload after the archiving.
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page->isLoading(); }));
    EXPECT_EQ(backend.count("DELETE", "/p/products/7"), 1);
    auto* bar = page->window()->findChild<TiskrelSnackBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Pain aux noix archivé.");

    // A refusal: its snack bar tells it, and the list stays.
    backend.on("DELETE", "/p/products/7", 422, R"({"message":"Produit utilisé dans une commande."})");
    archive();
    kit::click(confirmButton("products-archive-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* shown = page->window()->findChild<TiskrelSnackBar*>();
        return shown && shown->text() == u"Produit utilisé dans une commande.";
    }));
    kit::settle(10);
    // A refused archiving changes nothing on the server, so the count stays at 2 and the list
    // isn't read again.
    EXPECT_EQ(lists().size(), 2);
}

// A failed archiving is told once, by the press; one whose answer never came
// says so and reads the list again before "Archiver" is offered again.
TEST_F(ProductsPageTest, AnArchiveRefusalIsToldOnceAndAnUnknownOutcomeReadsTheListAgain)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(7, QStringLiteral("Pain aux noix"))}));
    backend.on("DELETE", "/p/products/7", 422, R"({"message":"Produit utilisé dans une commande."})");
    auto page = open();
    settleFacts(1);
    // Set up before the first press, so that a second message about the same refusal would be
    // noticed too.
    SnackTexts snacks(page->window());
    const auto archive = [&] { archiveProductSeven(page.get()); };
    const auto asked = [] { return archiveConfirmation(); };

    archive();
    ASSERT_TRUE(kit::waitUntil([&] { return asked() != nullptr; }));
    kit::click(asked());
    ASSERT_TRUE(kit::waitUntil([&] { return snacks.count(QStringLiteral("Produit utilisé dans une commande.")) == 1; }));
    // The message comes while the press may still be running. Only after its end can the test be
    // sure that no second message or reload follows from it.
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(page.get(), QStringLiteral("archive")); }));
    kit::settle(10);
    EXPECT_EQ(snacks.texts, QStringList{QStringLiteral("Produit utilisé dans une commande.")});
    EXPECT_EQ(lists().size(), 1);

    // With a limit of one second, the held DELETE below runs out of time quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers late;
    // The request reaches the backend but its answer is held back, so the page can't know whether
    // the product was archived.
    backend.on("DELETE", "/p/products/7", late.hold(FakeResponse::json(200, R"({"data":{"id":7,"archived":true}})")));
    archive();
    ASSERT_TRUE(kit::waitUntil([&] { return asked() != nullptr; }));
    kit::click(asked());
    ASSERT_TRUE(kit::waitUntil([&] { return snacks.count(outcomeUnknownMessage()) == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(page.get(), QStringLiteral("archive")); }));
    // The list was read again before the press ended.
    EXPECT_EQ(lists().size(), 2);
    // One DELETE was refused and one stayed without an answer. An unknown outcome must not make
    // the page send the request again by itself.
    EXPECT_EQ(backend.count("DELETE", "/p/products/7"), 2);
    EXPECT_EQ(snacks.count(outcomeUnknownMessage()), 1);
    late.release();
}

// "Archiver" pressed again while the first archiving is sent asks nothing and sends nothing.
TEST_F(ProductsPageTest, ArchivingAgainWhileTheFirstIsSentSendsOnce)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(7, QStringLiteral("Pain aux noix"))}));
    HeldAnswers held;
    backend.on("DELETE", "/p/products/7", held.hold(FakeResponse::json(200, R"({"data":{"id":7,"archived":true}})")));
    auto page = open();
    settleFacts(1);
    const auto archive = [&] { archiveProductSeven(page.get()); };
    const auto asked = [] { return archiveConfirmation(); };
    archive();
    ASSERT_TRUE(kit::waitUntil([&] { return asked() != nullptr; }));
    kit::click(asked());
    // Both conditions matter: the DELETE is at the backend, and the first question has closed.
    // From here on, a button that is found can only belong to a new question.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1 && asked() == nullptr; }));
    archive();
    // Handles the events already posted, so that a question opened through the event queue would
    // be there for the next check.
    kit::deliverPosted();
    EXPECT_EQ(asked(), nullptr);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2 && !page->isLoading(); }));
    archive();
    ASSERT_TRUE(kit::waitUntil([&] { return asked() != nullptr; })) << "offered again once ended";
    // Still 1: the second press was ignored while the first was being sent, and the third has only
    // opened its question.
    EXPECT_EQ(backend.count("DELETE", "/p/products/7"), 1);
    // Closes the question left open by the third press. Otherwise a later test that searches the
    // top-level widgets could find its buttons.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* cancel = kit::byKey<QPushButton>(top, QStringLiteral("products-archive-cancel"), true))
            kit::click(cancel);
}

TEST_F(ProductsPageTest, OpenedWithTheCreateFlagItShowsTheFormAndReloadsOnlyOnAnOpen)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    // The page opens the form and the detail page on top of itself in this stack, so a count of 2
    // means that one of them is showing.
    TiskrelPageStack stack;
    auto* page = new ProductsPage(QString(), true);
    stack.push(page);
    stack.resize(1000, 700);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2; }));
    EXPECT_NE(qobject_cast<ProductFormPage*>(stack.top()), nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    stack.pop(); // the form closed without a product: no reload
    kit::settle(10);
    EXPECT_EQ(lists().size(), 1);

    // The detail page reloads the list when it closes.
    kit::click(kit::byKey(page, QStringLiteral("product-row-1")));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2; }));
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2; }));
}

// A create whose answer never came may have made the product: the list reads
// again once the form is left, though nothing was handed back.
TEST_F(ProductsPageTest, ACreateWithoutAnAnswerReadsTheListAgainOnceTheFormIsLeft)
{
    using namespace std::chrono_literals;
    // The short limit makes the form stop waiting for the held POST after about a second.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    HeldAnswers late;
    backend.on("POST", "/p/products", late.hold(FakeResponse::json(200, R"({"id":42,"uuid":"u-42","name":"Tarte"})")));
    TiskrelPageStack stack;
    auto* page = new ProductsPage(QString(), true);
    stack.push(page);
    stack.resize(1000, 700);
    stack.show();
    // The list must have been loaded too, so that its single request is settled before the form is
    // used and left.
    ASSERT_TRUE(kit::waitUntil([&] { return stack.count() == 2 && !page->isLoading(); }));
    auto* form = qobject_cast<ProductFormPage*>(stack.top());
    ASSERT_NE(form, nullptr);
    kit::byKey<QLineEdit>(form, QStringLiteral("product-name"))->setText(QStringLiteral("Tarte"));
    kit::click(kit::byKey(form, QStringLiteral("product-save"), true));
    // The first wait shows that the POST reached the backend, the second that the form has given
    // up on the answer. Only both together make the outcome unknown: the product may exist
    // although the form has nothing to hand back.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !form->isSaving(); }));
    // Nothing is read while the form is still on top; the reload comes with the pop.
    EXPECT_EQ(lists().size(), 1);
    stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return lists().size() == 2; }));
    late.release();
}

TEST_F(ProductsPageTest, PointsOfSaleOfferedOnlyWhenAnswered)
{
    backend.on("GET", "/p/products", 200, catalogPage({catalogProduct(1, QStringLiteral("Pain"))}));
    {
        // The block ends the first page before the answer changes and the requests are cleared, so
        // the counts below belong to the second page only.
        auto page = open();
        settleFacts(1);
        EXPECT_FALSE(page->storesOffered());
        EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("products-view-switch"))->isVisible());
    }
    backend.on("GET", "/g/product-store-availability", 200,
               R"({"data":[{"store_uuid":"s-1","name":"Grand-Place"}],"can_manage":true})");
    backend.clearRequests();
    auto page = open();
    // Waits for the store answer itself, because open() returns as soon as the list is loaded.
    ASSERT_TRUE(kit::waitUntil([&] { return page->storesOffered(); }));
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("products-view-switch"))->isVisible());
    kit::click(kit::byKey(page.get(), QStringLiteral("products-view-stores")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("product-stores-tab-store"), true) != nullptr; }));
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("products-search"))->isVisible());
    kit::click(kit::byKey(page.get(), QStringLiteral("products-view-catalogue")));
    kit::settle(5);
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("products-search"))->isVisible());
    // One request since clearRequests(), made when the page opened. Changing views hides the
    // catalogue but keeps the list it has loaded.
    EXPECT_EQ(lists().size(), 1); // back to the list without a reload
}
