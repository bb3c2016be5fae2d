/*
 * Drives the page that orders categories and their products against a fake HTTP backend, from the
 * first GET to the PUT that stores the whole order. Tests register the answers before opening the
 * page, move rows through reorder or mouse events, save, and compare the page state with the
 * recorded request. Moves change the page's own copy and raise a changed flag, which a successful
 * save or a reload clears. Loads and saves finish later than the call that starts them, so the
 * checks wait on conditions.
 */
#include "catalog_screen_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "products/product_order_page.h"
#include "support/held_answers.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Besides the ordinary rows, this answer holds three odd ones: the entry "x" is not an object and
// is dropped from the products, the id 14.7 is read as 14, and the last category has no products
// key, which must act as an empty list.
const QByteArray kOrderAnswer = R"({"data":[
    {"id":10,"name":"Pains","products":[{"id":1,"name":"Pain de campagne"},{"id":4,"name":"Pain complet"},"x"]},
    {"id":12,"name":"Viennoiseries","products":[{"id":2,"name":"Croissant"}]},
    {"id":13,"name":"Pâtisseries","products":[{"id":3,"name":"Tarte au sucre"},{"id":6,"name":"Éclair"}]},
    {"id":14.7,"name":"Sans produits"}]})";

// Adds the page and request helpers to the catalogue fixture, whose backend the tests program
// before they call open.
class ProductOrderPageTest : public CatalogScreenTest {
protected:
    // Returns once the page has either categories or an error, so a failed load comes back too and
    // a test must check which of the two it got. The backend answer for the GET has to be
    // registered first, because opening the page starts the load.
    std::unique_ptr<ProductOrderPage> open(QSize size = {1000, 700})
    {
        auto page = std::make_unique<ProductOrderPage>();
        page->resize(size);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return page->categories() || page->error(); }));
        kit::settle(3);
        return page;
    }

    // Reads the most recent PUT. At least one must have been recorded, as last() on an empty list
    // is not allowed, so callers first wait for the request count.
    Json sentBody() const { return Json::parse(backend.requests("PUT", "/g/products/order").last().body.toStdString()); }

    // The bar is searched from the window, not from the page, because it need not be a child of
    // the page. Without a bar the result is an empty text, which lets a wait loop call this before
    // any message is shown.
    static QString snackText(QWidget* page)
    {
        auto* bar = page->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
};

// An unreadable id becomes -1, so it shows up in a failed comparison instead of shortening the
// list.
QList<qint64> orderIds(const QList<Json>& rows)
{
    QList<qint64> ids;
    for (const Json& row : rows)
        ids << json::intOf(json::at(row, "id")).value_or(-1);
    return ids;
}

} // namespace

TEST_F(ProductOrderPageTest, MovingTheThirdCategoryFirstSendsTheNewPositions)
{
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    backend.on("PUT", "/g/products/order", 200, R"({"data":[]})");
    auto page = open();
    ASSERT_TRUE(page->categories());
    EXPECT_EQ(page->categoriesList()->count(), 4);
    EXPECT_EQ(page->categoriesList()->rowAt(0)->objectName(), "c10");
    EXPECT_EQ(page->productsList()->rowAt(1)->objectName(), "p4");
    EXPECT_EQ(page->productsList()->count(), 2); // "x" is not a product
    EXPECT_FALSE(page->saveButton()->isEnabled());

    page->selectCategory(1);
    // The arguments are the list, the old index and the new index. Taking index 2 out of 10, 12,
    // 13, 14 and putting it at 0 gives 13, 10, 12, 14.
    page->reorder(ProductOrderPage::OrderList::categories, 2, 0);
    EXPECT_EQ(orderIds(*page->categories()), (QList<qint64>{13, 10, 12, 14}));
    // The selection belongs to the category, not to the index: category 12 was at 1 and is pushed
    // to 2 by the move.
    EXPECT_EQ(page->selectedIndex(), 2); // still "Viennoiseries"
    EXPECT_TRUE(page->changed());
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("product-order-changed"))->text(), "Modifications non enregistrées");
    EXPECT_TRUE(page->saveButton()->isEnabled());

    kit::click(page->saveButton());
    // Both conditions are needed: saving() alone could be false before the save has begun, and the
    // count alone could be reached before the page has handled the answer.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->saving() && backend.count("PUT", "/g/products/order") == 1; }));
    const Json body = sentBody();
    EXPECT_EQ(body["categories"], Json::parse(R"([{"id":13,"position":1},{"id":10,"position":2},{"id":12,"position":3},{"id":14,"position":4}])"));
    // Products are listed in the new category order, so those of 13 come first. display_order
    // starts again at 1 in each category: 3 and 6 get 1 and 2, then 1 and 4 get 1 and 2, then 2
    // gets 1. Category 14 has no products and adds no rows.
    EXPECT_EQ(body["products"], Json::parse(R"([{"id":3,"display_order":1},{"id":6,"display_order":2},{"id":1,"display_order":1},
        {"id":4,"display_order":2},{"id":2,"display_order":1}])"));
    // Saved: no reload, the flag and the message go, the button waits for the next move.
    EXPECT_FALSE(page->changed());
    EXPECT_TRUE(kit::byKey<QLabel>(page.get(), QStringLiteral("product-order-changed"))->text().isEmpty());
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_EQ(snackText(page.get()), "Ordre des produits enregistré.");
    EXPECT_EQ(backend.count("GET", "/g/products/order"), 1);
    EXPECT_EQ(orderIds(*page->categories()), (QList<qint64>{13, 10, 12, 14}));
}

TEST_F(ProductOrderPageTest, MovingAProductChangesOnlyItsCategory)
{
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    backend.on("PUT", "/g/products/order", 200, "{}");
    auto page = open();
    page->selectCategory(2);
    // Category 13 holds 3 and 6; moving index 1 to 0 gives 6 and 3.
    page->reorder(ProductOrderPage::OrderList::products, 1, 0);
    EXPECT_EQ(orderIds(page->products()), (QList<qint64>{6, 3}));
    page->save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/products/order") == 1 && !page->saving(); }));
    // The body still carries the products of the other categories with their places unchanged.
    // Against the loaded order, just the last two rows are swapped.
    EXPECT_EQ(sentBody()["products"], Json::parse(R"([{"id":1,"display_order":1},{"id":4,"display_order":2},
        {"id":2,"display_order":1},{"id":6,"display_order":1},{"id":3,"display_order":2}])"));
}

// Uses the static helpers without a page or backend: workingCopy prepares the loaded rows and
// orderRows turns them into the two lists of the request body.
TEST(ProductOrderRows, TheBodyOfTwoCategories)
{
    const QList<Json> categories = ProductOrderPage::workingCopy(
        {Json::parse(R"({"id":5,"name":"A","products":[{"id":50,"name":"a1"},{"id":51.9,"name":"a2"}]})"),
         Json::parse(R"({"id":6,"name":"B","products":[{"id":60,"name":"b1"}],"extra":true})")});
    // The place in the list decides the number sent, and fractional ids are cut: 51.9 goes out as
    // 51. Product 60 gets display_order 1 again because it opens the second category.
    const auto [categoryRows, productRows] = ProductOrderPage::orderRows(categories);
    Json body = Json::object();
    body["categories"] = categoryRows;
    body["products"] = productRows;
    EXPECT_EQ(body, Json::parse(R"({"categories":[{"id":5,"position":1},{"id":6,"position":2}],
        "products":[{"id":50,"display_order":1},{"id":51,"display_order":2},{"id":60,"display_order":1}]})"));
    // The copy keeps the other keys and reads a missing or null list as empty.
    EXPECT_EQ(categories[1]["extra"], true);
    EXPECT_EQ(ProductOrderPage::workingCopy({Json::parse(R"({"id":1,"products":null})")}).first()["products"], Json::array());
}

TEST_F(ProductOrderPageTest, ADropOnItsOwnPlaceChangesNothingAndADragMoves)
{
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    auto page = open();
    ProductOrderList* list = page->categoriesList();
    QWidget* handle = list->handleAt(0);
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    // A drop three pixels lower leaves the row at its own place, so it must not raise the changed
    // flag.
    QTest::mouseMove(handle, handle->rect().center() + QPoint(0, 3));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center() + QPoint(0, 3));
    kit::settle(3);
    EXPECT_FALSE(page->changed());
    EXPECT_EQ(orderIds(*page->categories()), (QList<qint64>{10, 12, 13, 14}));

    // Dragged by the handle below the third row: it lands third.
    handle = list->handleAt(0);
    const QPoint start = handle->rect().center();
    const QWidget* third = list->rowAt(2);
    // Mouse positions are given relative to the handle, while the row geometry is relative to the
    // rows' parent, hence the mapping. The offset lands 4 pixels right of and 4 pixels above the
    // bottom-left corner of the third row, in its lower part, so the dragged row goes after it.
    const QPoint below = handle->mapFrom(list->rowAt(0)->parentWidget(), third->geometry().bottomLeft() - QPoint(-4, 4));
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, below);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    ASSERT_TRUE(kit::waitUntil([&] { return page->changed(); }));
    // Category 10 leaves index 0 and lands at index 2, so 12 and 13 move up by one. It was the
    // selected category, and the selection follows it to 2.
    EXPECT_EQ(orderIds(*page->categories()), (QList<qint64>{12, 13, 10, 14}));
    EXPECT_EQ(page->selectedIndex(), 2);

    // Moving it back keeps the flag on until a save or a load.
    page->reorder(ProductOrderPage::OrderList::categories, 2, 0);
    EXPECT_EQ(orderIds(*page->categories()), (QList<qint64>{10, 12, 13, 14}));
    EXPECT_TRUE(page->changed());
    page->reload();
    // The second GET must have been answered before the flag is looked at; the reload drops the
    // flag along with the local moves.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/products/order") == 2 && !page->changed(); }));
}

TEST_F(ProductOrderPageTest, AFailedSaveKeepsTheFlagAndABadIdSendsNothing)
{
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    backend.on("PUT", "/g/products/order", 422, R"({"message":"Ordre refusé."})");
    auto page = open();
    // Swaps products 1 and 4 of the first category, which is selected after loading.
    page->reorder(ProductOrderPage::OrderList::products, 0, 1);
    page->save();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/products/order") == 1 && !page->saving(); }));
    // The message comes from the body of the 422 answer. The moved order stays on screen and the
    // button stays enabled, so the same save can be tried again.
    EXPECT_EQ(snackText(page.get()), "Ordre refusé.");
    EXPECT_TRUE(page->changed());
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_EQ(orderIds(page->products()), (QList<qint64>{4, 1}));

    // The id "dix" loads without an error and becomes a problem when the body is built, since no
    // number can be sent for it.
    backend.on("GET", "/g/products/order", 200, R"({"data":[{"id":"dix","name":"Pains","products":[]}]})");
    page->reload();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/products/order") == 2 && !page->changed(); }));
    kit::settle(3);
    page->reorder(ProductOrderPage::OrderList::categories, 0, 0); // its own place: still unchanged
    EXPECT_FALSE(page->changed());
    // Called directly because nothing has changed and the button cannot be relied on to be
    // enabled. The save stops at the bad id before any request.
    page->save();
    // The bar may still show the earlier "Ordre refusé.", so the wait looks for the start of the
    // new message instead of any text.
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page.get()).startsWith(u"Identifiant"); }));
    // The one PUT counted here is the refused save from the first half of the test.
    EXPECT_EQ(backend.count("PUT", "/g/products/order"), 1);
    EXPECT_FALSE(page->saving());
}

TEST_F(ProductOrderPageTest, MovesWaitWhileASaveRuns)
{
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    // The delay of 150 ms keeps the save running long enough for the checks and the second move
    // below to happen before the answer.
    backend.on("PUT", "/g/products/order", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, "{}");
        answer.delayMs = 150;
        return answer;
    });
    auto page = open();
    page->reorder(ProductOrderPage::OrderList::categories, 0, 1);
    page->save();
    // Not a wait: save() has to raise the saving state before it returns, or a move made right
    // after it could slip in.
    ASSERT_TRUE(page->saving());
    EXPECT_FALSE(page->categoriesList()->dragEnabled());
    EXPECT_NE(kit::byKey(page.get(), QStringLiteral("product-order-saving"), true), nullptr);
    // This move must be ignored. If it were applied, the page would show 14 before 13 while the
    // request already sent had them the other way round, yet the page would count as saved.
    page->reorder(ProductOrderPage::OrderList::categories, 2, 3);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->saving(); }));
    // What is shown as saved is what was sent.
    EXPECT_FALSE(page->changed());
    EXPECT_EQ(orderIds(*page->categories()), (QList<qint64>{12, 10, 13, 14}));
    EXPECT_EQ(sentBody()["categories"][0]["id"], 12);
    EXPECT_TRUE(page->categoriesList()->dragEnabled());
}

// "Enregistrer l’ordre" is the kit's press: a double press sends once, a
// save whose answer never came says so in the kit's words and keeps the
// changes to save, and since the whole order is put the next press sends
// the same order again. Nothing goes out outside the kit.
TEST_F(ProductOrderPageTest, ASaveWithoutAnAnswerKeepsTheChangesAndTheNextPressPutsTheSameOrder)
{
    using namespace std::chrono_literals;
    // With the limit for the response head cut to one second, the unanswered PUT gives up soon
    // enough for the test to wait for it.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    HeldAnswers late;
    const FakeBackend::Handler lost = late.hold(FakeResponse::json(200, "{}"));
    backend.on("PUT", "/g/products/order", [this, lost](const RecordedRequest& request) {
        // The first PUT is held back and later ones are answered at once. This relies on the
        // backend counting a request before it calls the handler, so the first one already sees a
        // count of 1.
        return backend.count("PUT", "/g/products/order") == 1 ? lost(request) : FakeResponse::json(200, "{}");
    });
    auto page = open();
    const kit_writes::Watch watch;
    page->reorder(ProductOrderPage::OrderList::categories, 0, 2);
    QPushButton* save = page->saveButton();
    kit::click(save);
    // Waits until the request has reached the backend, so the presses below fall in the middle of
    // a running save.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(page->saving());
    // Emitting the signal works even on a disabled or hidden button, so this and the direct call
    // test the page's own guard against a second save and not just the state of the button.
    emit save->clicked();
    page->save();
    ASSERT_TRUE(kit::waitUntil([&] { return snackText(page.get()) == outcomeUnknownMessage() && !page->saving(); }));
    EXPECT_EQ(backend.count("PUT", "/g/products/order"), 1);
    EXPECT_TRUE(page->changed());
    EXPECT_TRUE(page->categoriesList()->dragEnabled());
    // The button has to be back and enabled before the next press, or that click could be lost.
    ASSERT_TRUE(kit::waitUntil([&] { return save->isVisible() && save->isEnabled(); }));
    // Kept before the second save so that the two bodies can be compared; they are parsed first,
    // so formatting does not matter.
    const std::string first = backend.requests("PUT", "/g/products/order").first().body.toStdString();

    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/products/order") == 2 && !page->saving(); }));
    EXPECT_EQ(sentBody(), Json::parse(first));
    EXPECT_FALSE(page->changed());
    // Joining the entries makes a failure print the writes that were made outside the kit.
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
    late.release();
}

TEST_F(ProductOrderPageTest, EmptyAndFailedLoads)
{
    backend.on("GET", "/g/products/order", 200, R"({"data":[]})");
    {
        // The inner scope destroys this page before the backend's answer is changed to the
        // failure.
        auto page = open();
        EXPECT_NE(kit::byText(page.get(), QStringLiteral("Aucun produit actif")), nullptr);
        EXPECT_NE(kit::byText(page.get(), QStringLiteral("Les catégories apparaissent ici dès qu’elles contiennent des produits actifs.")),
                  nullptr);
        EXPECT_EQ(kit::byKey(page.get(), QStringLiteral("product-order-save"), true), nullptr);
    }
    backend.on("GET", "/g/products/order", 500, R"({"message":"Gestion en maintenance"})");
    auto page = open();
    EXPECT_NE(kit::byText(page.get(), QStringLiteral("Ordre indisponible")), nullptr);
    EXPECT_NE(kit::byText(page.get(), QStringLiteral("Gestion en maintenance")), nullptr);
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    // The retry button must load again in the same page, so the good answer is registered before
    // the click and the wait asks for the error to be gone as well.
    kit::click(kit::byText(page.get(), QStringLiteral("Réessayer")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->categories() && !page->error(); }));
    kit::settle(3);
    EXPECT_NE(kit::byKey(page.get(), QStringLiteral("product-order-save"), true), nullptr);
}

TEST_F(ProductOrderPageTest, SideBySideFrom720ElseOnePanelAtATime)
{
    backend.on("GET", "/g/products/order", 200, kOrderAnswer);
    auto page = open({900, 600});
    QWidget* categories = kit::byKey(page.get(), QStringLiteral("product-order-categories-panel"));
    QWidget* products = kit::byKey(page.get(), QStringLiteral("product-order-products-panel"));
    EXPECT_TRUE(page->isWide());
    EXPECT_TRUE(categories->isVisible() && products->isVisible());
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("product-order-view"))->isVisible());
    // The products panel is about twice as wide as the categories panel; the tolerance leaves room
    // for margins and whole pixels.
    EXPECT_NEAR(double(products->width()) / categories->width(), 2.0, 0.15);
    EXPECT_EQ(products->geometry().top(), categories->geometry().top());

    // 700 is below the limit of 720, so the page changes to one panel, starting with the
    // categories, and shows the switch between the two.
    page->resize(700, 600);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isWide(); }));
    kit::settle(3);
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("product-order-view"))->isVisible());
    EXPECT_TRUE(categories->isVisible());
    EXPECT_FALSE(products->isVisible());
    // A tap on a category shows its products; the segment goes back.
    kit::click(page->categoriesList()->rowAt(3));
    kit::settle(3);
    EXPECT_EQ(page->selectedIndex(), 3);
    EXPECT_TRUE(page->narrowShowsProducts());
    EXPECT_TRUE(products->isVisible());
    EXPECT_FALSE(categories->isVisible());
    EXPECT_NE(kit::byText(page.get(), QStringLiteral("Produits · Sans produits")), nullptr);
    EXPECT_EQ(page->productsList()->count(), 0);
    kit::click(kit::byKey(page.get(), QStringLiteral("product-order-show-categories")));
    kit::settle(3);
    EXPECT_TRUE(categories->isVisible());
    EXPECT_NE(kit::byText(page->categoriesList()->rowAt(3), QStringLiteral("0 produit(s)")), nullptr);
}
