/*
 * Runs the product detail page against a fake backend that answers for the product, its stock
 * levels and its history, and checks what each tab shows. The page loads the product first and
 * then asks for the rest, so the tests wait for answers or widgets before they look. Where timing
 * is the subject, held or delayed answers fix the order: late rights, an overtaken stock reload,
 * an archiving left without answer. Some rules need no page, such as document names and the price
 * gap, and are called directly with tables of cases. Pages and readers set for the whole program
 * are removed at the end of the test that set them.
 */
#include "catalog_screen_fixture.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "gestion/services/gestion_service.h"
#include "products/product_detail_page.h"
#include "products/product_info.h"
#include "products/services/product_stock_level_service.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The management backend's stock levels, as the documents area reads them.
QCoro::Task<Json> detailTestStockLevel(QString productId)
{
    // The service is a local of the coroutine, so it lives in its frame and lasts until the
    // awaited call has ended. The id is taken by value for the same reason.
    const GestionService service;
    co_return co_await service.stockLevel(std::move(productId));
}

// The amounts are chosen for the price tests: 10 for sale against 6 for purchase makes a gap of 40
// %. The history runs from oldest to newest, the reverse of what the prices tab shows.
const char* kDetailProduct = R"({
  "internal_reference": "PC-01", "sku": "SKU-1",
  "prices": [{"type": "sale", "amount": 10, "currency": "EUR", "active": true},
             {"type": "purchase", "amount": 6, "currency": "EUR", "active": true}],
  "price_histories": [{"changed_at": "2026-01-05", "new_amount": 8, "type": "sale"},
                      {"changed_at": "2026-03-05", "new_amount": 9, "type": "sale"},
                      {"changed_at": "2026-06-05", "new_amount": 10, "type": "sale"}],
  "documents": [{"id": 31, "title": "Fiche: technique/v2"}]
})";

// The available total is a text while its neighbours are numbers, as both forms have to be
// accepted. The three reservations have the ids 1, 2 and 3, which the reservation test matches
// with links from the other backend.
const char* kDetailStock = R"({
  "totals": {"physical": 1500, "reserved_customer": 2, "reserved_transfer": 1, "in_transit": 0, "unsellable": 0, "available": "12.5"},
  "warehouses": [{"warehouse_id": 1, "warehouse_name": "Atelier", "physical": 10, "available": 8}],
  "valuation": {"purchase_unit_price": 6, "sale_unit_price": 10, "purchase_total": 60, "sale_total": 100},
  "reservations": [{"id": 1, "kind": "customer", "warehouse_name": "Atelier", "quantity": 2, "created_at": "2026-06-01"},
                   {"id": 2, "kind": "transfer", "warehouse_name": "Atelier", "quantity": 1, "created_at": "2026-06-02"},
                   {"id": 3, "kind": "customer", "warehouse_name": "Atelier", "quantity": 1, "created_at": "2026-06-03"}],
  "sales_by_warehouse": []
})";

// Gives each test a product 7 with stock and history already answered. A test that needs other
// data registers the same path again before it opens the page or reloads, and the new answer then
// takes over.
class ProductDetailPageTest : public CatalogScreenTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the answers below are registered on the backend
        // it provides.
        CatalogScreenTest::SetUp();
        product(kDetailProduct);
        backend.on("GET", "/p/stock/levels/7", 200, kDetailStock);
        // Totals come as texts in cents: " 250 " has blanks around it, and 9007199254740993 is
        // 2^53 + 1, the first whole number a double cannot hold.
        backend.on("GET", "/g/products/p-7/history", 200,
                   R"({"orders": [{"number": "CMD-1", "type": "order", "date": "2026-05-02", "client": "Dupont",
                                   "quantity": 2, "total_minor": " 250 ", "currency": "EUR", "status": "confirmed"},
                                  {"number": "CMD-2", "type": "quote", "date": "2026-05-03", "client": "Durand",
                                   "quantity": 1, "total_minor": "9007199254740993", "currency": "EUR"}],
                       "purchases": [{"date": "2026-04-01", "supplier": "Moulin", "amount": 5.5, "quantity": 20}]})");
    }

    // The keys given are added to a basic product 7, so a test states just what matters to it.
    void product(const char* extra)
    {
        backend.on("GET", "/p/products/7", 200, QByteArray::fromStdString(catalogProduct(7, QStringLiteral("Pain au chocolat"), extra).dump()));
    }

    // Passing an empty readOnly makes the page ask for the rights itself; a given value spares
    // that request.
    std::unique_ptr<ProductDetailPage> open(std::optional<bool> readOnly = false, QSize size = {1100, 800})
    {
        auto page = std::make_unique<ProductDetailPage>(7, ProductsService(), readOnly);
        page->resize(size);
        page->show();
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this method
        // has to return the page. It waits for product, stock and history, so a test in which the
        // stock fails cannot use it.
        EXPECT_TRUE(kit::waitUntil([&] { return page->product() && page->stockAnswer() && page->historyAnswer(); }));
        kit::settle(5);
        return page;
    }

    // Finds rows by the label the user reads. It returns a list, so a label that is missing or
    // shown twice fails the comparison as well.
    static QStringList infoValues(QWidget* root, const QString& label)
    {
        QStringList values;
        for (ProductInfo* info : infos(root))
            for (QLabel* text : info->findChildren<QLabel*>())
                if (text->text() == label)
                    values.append(info->shownValue());
        return values;
    }

    // ProductInfo has no meta-object of its own.
    static QList<ProductInfo*> infos(QWidget* root, const QString& key = {})
    {
        QList<ProductInfo*> found;
        // findChildren cannot look for this type, so all child widgets are walked and tried with
        // dynamic_cast; an empty key accepts any row.
        for (QWidget* child : root->findChildren<QWidget*>())
            if (auto* info = dynamic_cast<ProductInfo*>(child); info && (key.isEmpty() || info->objectName() == key))
                found.append(info);
        return found;
    }

    // Searched from the window, as the bar is not necessarily a child of the page; null until one
    // exists.
    static TiskrelSnackBar* snack(QWidget* page) { return page->window()->findChild<TiskrelSnackBar*>(); }
};

TEST_F(ProductDetailPageTest, TheProductLoadsFirstThenItsStockHistoryAndFeatures)
{
    // The product's answer takes 300 ms, which leaves a moment when the product has been asked for
    // and not yet received. A stock request sent too early would be seen in that moment.
    backend.onSequence("GET", "/p/products/7",
                       {FakeResponse{200, QByteArray::fromStdString(catalogProduct(7, QStringLiteral("Pain au chocolat"), kDetailProduct).dump()),
                                     "application/json", {}, 300}});
    auto page = std::make_unique<ProductDetailPage>(7, ProductsService(), false);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/p/products/7") == 1; }));
    EXPECT_EQ(backend.count("GET", "/p/stock/levels/7"), 0);
    ASSERT_TRUE(kit::waitUntil([&] { return page->stockAnswer() && page->historyAnswer() && backend.count("GET", "/g/company/features") == 1; }));

    QStringList order;
    for (const RecordedRequest& request : backend.requests())
        order.append(request.path);
    // The availability request is set aside, leaving the four whose number is checked: product,
    // stock, history and features. Only the product's place is fixed; the other three may come in
    // any order.
    order.removeAll(QStringLiteral("/g/product-store-availability"));
    ASSERT_EQ(order.size(), 4) << order.join(' ').toStdString();
    EXPECT_EQ(order.first(), "/p/products/7");
    EXPECT_EQ(page->scaffold()->title(), "Pain au chocolat");
    // The list gave its rights: no rights request.
    EXPECT_EQ(backend.count("GET", "/m/access"), 0);
}

TEST_F(ProductDetailPageTest, RightsThatArriveLateHideTheActions)
{
    // The rights answer waits until the test has seen the actions.
    HeldAnswers rights;
    // The single role is "lecture", which makes the page read only once it arrives.
    backend.on("GET", "/m/access",
               rights.hold(FakeResponse::json(200, R"({"data":{"applications":{"produits":{"authorized":true,"roles":["lecture"]}}}})")));
    auto page = open(std::nullopt);
    // While the rights are unknown the page offers its actions, and they have to disappear
    // afterwards without a reload.
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-detail-edit", true) != nullptr; }));
    EXPECT_FALSE(page->readOnly());
    rights.release();
    ASSERT_TRUE(kit::waitUntil([&] { return page->readOnly(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-detail-edit", true) == nullptr; }));
    EXPECT_EQ(kit::byKey(page.get(), "product-detail-archive", true), nullptr);
    EXPECT_EQ(backend.count("GET", "/m/access"), 1);
}

TEST_F(ProductDetailPageTest, AStaleStockAnswerAfterAReloadIsDropped)
{
    // The page has its first stock answer before the handler is replaced, so the counter below
    // counts the two reloads alone.
    auto page = open();
    // The first answer is held until the second one has been shown.
    HeldAnswers stale;
    const FakeBackend::Handler heldStale = stale.hold(FakeResponse::json(200, R"({"totals":{"available":1}})"));
    // Shared, because the handler is copied when it is registered and the copies must count
    // together; atomic, so that counting does not depend on the thread that answers.
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/p/stock/levels/7", [calls, heldStale](const RecordedRequest& request) {
        if (++*calls == 1)
            return heldStale(request);
        return FakeResponse::json(200, R"({"totals":{"available":2}})");
    });
    page->reloadStock();
    // The second reload waits until the first request has reached the backend; otherwise the two
    // could arrive in the other order and the wrong one would be held.
    ASSERT_TRUE(kit::waitUntil([&] { return stale.waiting() == 1; }));
    page->reloadStock();
    ASSERT_TRUE(kit::waitUntil([&] { return page->stockAnswer().has_value(); }));
    stale.release();
    // The late answer must have been sent and received before the check, or the test would pass
    // simply because it never arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return stale.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    const auto available = [&] { return json::textOf(json::at(json::objectAt(*page->stockAnswer(), "totals"), "available")); };
    // The held answer said 1. Showing it would put an older figure over a newer one.
    EXPECT_EQ(available(), "2");
}

TEST(ProductDetailRules, TheHorecaSectionNeedsOneOfItsKeys)
{
    // Selling by piece, a minimum quantity of 0 and blank ingredients say nothing worth a section.
    // A shelf life of 0 days does, since 0 is a stated value there, while null counts as absent.
    // One telling key is enough, as the allergens show beside "piece".
    const struct {
        const char* raw;
        bool shown;
    } cases[] = {
        {R"({})", false},
        {R"({"sale_mode": "piece"})", false},
        {R"({"sale_mode": "piece", "order_min_quantity": 0, "ingredients": "  "})", false},
        {R"({"sale_mode": "piece", "allergens": [{"name": "Gluten"}]})", true},
        {R"({"sale_mode": "weight"})", true},
        {R"({"shelf_life_days": 0})", true},
        {R"({"order_multiple": 6})", true},
        {R"({"order_lead_time_hours": 24})", true},
        {R"({"ingredients": "<p>Farine</p>"})", true},
        {R"({"shelf_life_days": null, "order_lead_time_hours": null})", false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(product_detail::hasHorecaDetails(Json::parse(item.raw)), item.shown) << item.raw;
}

TEST_F(ProductDetailPageTest, TheHorecaSectionShowsRawValuesAndTheMissingShelfLife)
{
    // The feature and the product are set before the page opens, because it reads both while
    // loading.
    horeca(true);
    product(R"({"sale_mode": "weight", "price_per_kg": 1234.565, "allergens": [{"name": "Gluten"}]})");
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-detail-horeca", true) != nullptr; }));
    QWidget* section = kit::byKey(page.get(), "product-detail-horeca");
    EXPECT_EQ(infoValues(section, "Mode de vente"), QStringList{"Au poids"});
    // Through the kit's formatter, the half cent away from zero (Python's decimal: 1234.57).
    EXPECT_EQ(infoValues(section, "Prix au kilo"), QStringList{"1\u202F234,57\u00A0€ HT"});
    // Neither bound is in the product, so the range is open: from 0 with no upper limit.
    EXPECT_EQ(infoValues(section, "Poids par ligne"), QStringList{"0 – ∞ kg"});
    EXPECT_EQ(infoValues(section, "Durée de conservation"), QStringList{"Non renseignée — aucune DLC sur l’étiquette"});
    EXPECT_NE(kit::byText(section, "Gluten"), nullptr);
}

TEST(ProductDetailGrid, TwoCardsALineFrom800Wide)
{
    // One pixel on each side of the limit: 799 stacks the cards and 800 puts them side by side.
    for (const auto& [width, sideBySide] : {std::pair{799, false}, std::pair{800, true}}) {
        auto* first = new QLabel("A");
        auto* second = new QLabel("B");
        std::unique_ptr<QWidget> grid(ProductDetailPage::_grid({first, second}));
        grid->resize(width, 400);
        grid->show();
        kit::settle();
        EXPECT_EQ(first->y() == second->y(), sideBySide) << width;
        // The gap of 16 is taken off before halving: (800 - 16) / 2 = 392 for each card. When
        // stacked, a card takes the full width.
        if (sideBySide)
            EXPECT_EQ(first->width(), (800 - 16) / 2);
        else
            EXPECT_EQ(first->width(), width);
    }
}

TEST_F(ProductDetailPageTest, AnArchiveRefusalReachesTheSnackBarAndThePageStays)
{
    // The refusal carries a sentence meant for the user, and that sentence must be shown instead
    // of a general one.
    backend.on("DELETE", "/p/products/7", 422, R"({"message":"Produit utilisé dans une commande."})");
    auto page = open();
    kit::click(kit::byKey(page.get(), "product-detail-archive", true));
    QPushButton* accept = nullptr;
    // The confirmation opens after the click, so its button is looked for until it is there.
    ASSERT_TRUE(kit::waitUntil([&] {
        accept = kit::byKey<QPushButton>(page->window(), "confirm-accept", true);
        return accept != nullptr;
    }));
    EXPECT_NE(kit::byText(page->window(), "Archiver le produit ?"), nullptr);
    // Created before the click that archives, so that it sees the messages from the start.
    SnackTexts snacks(page->window());
    kit::click(accept);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(page.get()) && snack(page.get())->text() == u"Produit utilisé dans une commande."; }));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(backend.count("DELETE", "/p/products/7"), 1);
    // The message may appear before the press has ended. Waiting for the end and settling gives a
    // second message time to show, and the last check allows exactly one.
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(page.get(), QStringLiteral("archive")); }));
    kit::settle(10);
    EXPECT_EQ(snacks.texts, QStringList{QStringLiteral("Produit utilisé dans une commande.")});
}

// An archiving whose answer never came says so, reads the product again
// before "Archiver" is offered again, and the page stays.
TEST_F(ProductDetailPageTest, AnArchiveWithoutAnswerReadsTheProductAgain)
{
    // Shortens the wait for an answer to one second within this test; the earlier limit comes back
    // when the object leaves its scope.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers late;
    backend.on("DELETE", "/p/products/7", late.hold(FakeResponse::json(200, R"({"data":{"id":7,"archived":true}})")));
    auto page = open();
    // Counted after opening, which has already read the product, so that the comparison below sees
    // the new reading alone.
    const int reads = backend.count("GET", "/p/products/7");
    SnackTexts snacks(page->window());
    kit::click(kit::byKey(page.get(), "product-detail-archive", true));
    QPushButton* accept = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (accept = kit::byKey<QPushButton>(page->window(), "confirm-accept", true)) != nullptr; }));
    kit::click(accept);
    // Without an answer nobody knows whether the product was archived, so the message says neither
    // success nor failure.
    ASSERT_TRUE(kit::waitUntil([&] { return snacks.count(outcomeUnknownMessage()) == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(page.get(), QStringLiteral("archive")); }));
    // By the time the press has ended the product has been read once more, so the button returns
    // on fresh data. The deletion itself is not sent again.
    EXPECT_EQ(backend.count("GET", "/p/products/7"), reads + 1);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(backend.count("DELETE", "/p/products/7"), 1);
    // Released after the checks, so the late answer cannot change what they see.
    late.release();
}

TEST_F(ProductDetailPageTest, AReservationOpensItsOrderItsTransferOrTheSnackBar)
{
    // The links of the reservations come from another backend, reached through a reader set for
    // the whole program; the end of the test takes it away again.
    setProductStockLevelReader(detailTestStockLevel);
    // Reservation 1 leads to order 55 and reservation 2 to transfer 9, both written partly as
    // texts, so ids have to match whether they are numbers or texts. Reservation 3 has no link.
    backend.on("GET", "/g/stock-levels/7", 200,
               R"({"reservations": [{"id": 1, "link": {"kind": "order", "id": 55}},
                                    {"id": "2", "link": {"kind": "transfer", "id": "9"}},
                                    {"id": 3, "link": null}]})");
    QList<QPair<QString, PageArgs>> opened;
    // The registered builders reach the list through this static pointer, which is set again at
    // each run because the list itself is local.
    static QList<QPair<QString, PageArgs>>* record = nullptr;
    record = &opened;
    for (const char* name : {"GestionDocumentDetailPage", "StockTransferDetailPage"}) {
        // Stands in for the real page: it notes the name and arguments it was opened with and
        // returns an empty widget.
        PageRegistry::registerPage(QString::fromLatin1(name), [name](const PageArgs& args, const PageContext& context) -> QWidget* {
            record->append({QString::fromLatin1(name), args});
            return new QWidget(context.parent);
        });
    }
    auto page = open();
    page->selectTab(QStringLiteral("Stock"));
    // The key holds the row's position and not the reservation's id: row 0 is reservation 1.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), QStringLiteral("product-reservation-%1").arg(i), true) != nullptr; }));
        kit::click(kit::byKey(page.get(), QStringLiteral("product-reservation-%1").arg(i), true));
        ASSERT_TRUE(kit::waitUntil([&] { return opened.size() == i + 1; }));
        // Closes the window just opened, so that the next click finds the product page in front
        // again.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != page.get() && top->isVisible() && top->windowType() == Qt::Window)
                top->close();
        kit::settle(5);
    }
    EXPECT_EQ(opened.at(0).first, "GestionDocumentDetailPage");
    // An order link selects the "orders" variant of the document page, while a transfer has a page
    // of its own.
    EXPECT_EQ(opened.at(0).second.value(PageArg::variant).toString(), "orders");
    EXPECT_EQ(opened.at(0).second.value(PageArg::id).toString(), "55");
    EXPECT_EQ(opened.at(1).first, "StockTransferDetailPage");
    // The link gave the id as the text "9"; it is compared here as a number.
    EXPECT_EQ(opened.at(1).second.value(PageArg::id).toLongLong(), 9);

    // Row 2 is reservation 3, whose link is null: the user is told so and no page opens, hence
    // still two entries.
    kit::click(kit::byKey(page.get(), "product-reservation-2", true));
    ASSERT_TRUE(kit::waitUntil([&] {
        return snack(page.get()) && snack(page.get())->text() == u"Aucun document Gestion ne correspond à cette réservation.";
    }));
    EXPECT_EQ(opened.size(), 2);
    // The builders write into a list that ends with this test, so they must not stay registered
    // after it.
    for (const char* name : {"GestionDocumentDetailPage", "StockTransferDetailPage"})
        PageRegistry::unregisterPage(QString::fromLatin1(name));
    setProductStockLevelReader({});
}

TEST(ProductDetailRules, DocumentNames)
{
    const struct {
        const char* row;
        const char* name;
        const char* mime;
    } cases[] = {
        {R"({"title": "Fiche: technique/v2"})", "Fiche_ technique_v2.pdf", "application/pdf"},
        {R"({"title": "a\\b*c?d\"e<f>g|h"})", "a_b_c_d_e_f_g_h.pdf", "application/pdf"},
        {R"({"title": "Notice.PDF"})", "Notice.PDF", "application/pdf"},
        {R"({"title": "Photo: face", "mime_type": "image/png"})", "Photo_ face", "image/png"},
        {R"({})", "document.pdf", "application/pdf"},
    };
    for (const auto& item : cases) {
        const product_detail::DocumentFile file = product_detail::documentFile(Json::parse(item.row));
        EXPECT_EQ(file.name, QString::fromUtf8(item.name)) << item.row;
        EXPECT_EQ(file.mimeType, QString::fromUtf8(item.mime)) << item.row;
    }
}

TEST_F(ProductDetailPageTest, PricesOrdersAndHistoryAsTheTabsShowThem)
{
    auto page = open();
    page->selectTab(QStringLiteral("Commandes & ventes"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-order-amount", true) != nullptr; }));
    // The 250 cents of the first order, blanks removed, read as 2,50 €.
    EXPECT_EQ(infos(page.get(), "product-order-amount").value(0)->shownValue(), "2 unité(s) · 2,50\u00a0€");
    // Past 2^53 cents a double would have dropped the last cent.
    EXPECT_EQ(infos(page.get(), "product-order-amount").value(1)->shownValue(),
              "1 unité(s) · 90\u202f071\u202f992\u202f547\u202f409,93\u00a0€");

    page->selectTab(QStringLiteral("Prix & fournisseurs"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-prices-current", true) != nullptr; }));
    // The gap is a share of the sale price: (10 - 6) / 10 = 40 %.
    EXPECT_EQ(infoValues(page.get(), "Écart achat / vente"), QStringList{"40 %"});
    // Collected in the order shown: the newest price comes first, although the product lists the
    // oldest first.
    QStringList history;
    for (ProductInfo* row : infos(kit::byKey(page.get(), "product-price-history"), "product-price-history-row"))
        history.append(row->shownValue());
    EXPECT_EQ(history, (QStringList{"10,00\u00a0€", "9,00\u00a0€", "8,00\u00a0€"}));
    // The chart: the product's own history in its order, then the purchases.
    const QList<Json> points = product_detail::chartPoints(*page->product(), page->historyAnswer());
    // Three changes of price and one purchase make four points. The first is the oldest change, 8,
    // and the last is the purchase from the history answer.
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(json::textOf(points.at(0)["amount"]), "8");
    EXPECT_EQ(json::textOf(points.at(3)["type"]), "purchase");

    // A sale price of 0 cannot be divided by, so the gap is a dash and not a number.
    ProductItem free = *page->product();
    free.prices = {ProductPrice{QStringLiteral("sale"), 0.0}, ProductPrice{QStringLiteral("purchase"), 6.0}};
    EXPECT_EQ(product_detail::priceGap(free), "—");
    // The gap on the exact amounts, its hundredth rounded half away from zero.
    const struct {
        // Several cases end exactly on half a hundredth, where arithmetic on doubles could fall on
        // either side: (8 - 3.47) / 8 is 56.625 % and gives 56,63. Away from zero also holds below
        // it: (1.28 - 8.28) / 1.28 is -546.875 % and gives -546,88.
        double sale;
        double purchase;
        const char* gap;
    } gaps[] = {{8, 3.47, "56,63 %"},   {8, 7.11, "11,13 %"},    {1.28, 8.28, "-546,88 %"}, {1.6, 0.78, "51,25 %"},
                {10, 6, "40 %"},        {3, 1, "66,67 %"},       {8, 8, "0 %"},              {0.01, 0, "100 %"}};
    // Decimals that add nothing are left off, so 40 % stays without ",00".
    for (const auto& g : gaps) {
        free.prices = {ProductPrice{QStringLiteral("sale"), g.sale}, ProductPrice{QStringLiteral("purchase"), g.purchase}};
        EXPECT_EQ(product_detail::priceGap(free), QString::fromUtf8(g.gap)) << g.sale << " / " << g.purchase;
    }
}

TEST_F(ProductDetailPageTest, AFailedStockLoadShowsInBothTabsAndOneRetryRefreshesBoth)
{
    // The first request fails and the second succeeds, so a single press on retry has to be
    // enough.
    backend.onSequence("GET", "/p/stock/levels/7", {FakeResponse::json(500, R"({"message":"Stock en panne."})"), FakeResponse::json(200, kDetailStock)});
    // Built by hand because open() waits for a stock answer, which does not come here before the
    // retry.
    auto page = std::make_unique<ProductDetailPage>(7, ProductsService(), false);
    page->resize(1100, 800);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return page->stockError().has_value(); }));
    page->selectTab(QStringLiteral("Commandes & ventes"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-sales-retry", true) != nullptr; }));
    kit::click(kit::byKey(page.get(), "product-sales-retry", true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->stockAnswer().has_value(); }));
    // Retried from the sales tab and read in the stock tab: both show the same answer, so the
    // error must be gone here too.
    page->selectTab(QStringLiteral("Stock"));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-stock-depot-0", true) != nullptr; }));
    EXPECT_EQ(kit::byKey(page.get(), "product-stock-error", true), nullptr);
}

TEST_F(ProductDetailPageTest, DepotsWithoutANameShowNoNull)
{
    // A name is null in one warehouse and left out of the other, and the sales row has a null
    // count and date. Printed as they are, these values would put the word "null" on the screen.
    backend.on("GET", "/p/stock/levels/7", 200, R"({
      "totals": {"physical": 3, "available": 3},
      "warehouses": [{"warehouse_id": 1, "warehouse_name": null, "physical": 3, "available": 3}, {"warehouse_id": 2}],
      "reservations": [{"id": 1, "kind": "customer", "warehouse_name": null, "quantity": 1, "created_at": "2026-06-01"}],
      "sales_by_warehouse": [{"warehouse_name": null, "quantity_sold": 2, "sales_count": null, "last_sale_at": null}]})");
    auto page = open();
    // Collects the labels that would be seen if the page were shown, which leaves out those of
    // hidden tabs; hence one collection for each tab.
    const auto shown = [&] {
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page.get()))
                texts.append(label->text());
        return texts;
    };
    page->selectTab(QStringLiteral("Stock"));
    // The second warehouse has no figures and no name, yet still gets its row.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-stock-depot-1", true) != nullptr; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.get(), "product-reservation-0", true) != nullptr; }));
    QStringList texts = shown();
    page->selectTab(QStringLiteral("Commandes & ventes"));
    // Waits for a text of the sales tab, so that the collection is not made before its rows exist.
    ASSERT_TRUE(kit::waitUntil([&] { return shown().contains(QStringLiteral("Dernière vente")); }));
    texts += shown();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(QStringLiteral("null"), Qt::CaseInsensitive)) << text.toStdString();
}

TEST_F(ProductDetailPageTest, ScreenshotsOfTheFiveTabs)
{
    horeca(true);
    // A fuller product than the fixture's, so that each tab has something to draw.
    product(R"({"internal_reference": "PC-01", "ean": "5400000000099", "shelf_life_days": 2, "ingredients": "Farine, beurre, chocolat",
                "allergens": [{"name": "Gluten"}, {"name": "Lait"}], "brand": {"id": 1, "name": "Maison Dupont"},
                "category": {"id": 2, "name": "Viennoiseries"}, "vat_rate": {"id": 1, "name": "6 %", "rate": 6},
                "prices": [{"type": "sale", "amount": 1.6, "active": true}, {"type": "purchase", "amount": 0.55, "active": true}],
                "suppliers": [{"supplier_name": "Moulin", "supplier_reference": "M-1", "purchase_price": 0.55, "preferred": true}],
                "price_histories": [{"changed_at": "2026-01-05", "new_amount": 1.4, "type": "sale"}, {"changed_at": "2026-06-05", "new_amount": 1.6, "type": "sale"}],
                "documents": [{"id": 31, "title": "Fiche technique", "type": "Fiche", "language": "fr"}],
                "certifications": [{"type": "Bio", "number": "BE-BIO-01"}]})");
    for (const bool dark : {false, true}) {
        // Applied before the page is built, and a new page is made for each scheme.
        TiskrelTheme::apply(dark);
        auto page = open(false, {1100, 900});
        int index = 0;
        for (const QString& tab : product_detail::tabs()) {
            page->selectTab(tab);
            kit::settle(5);
            // The number keeps the pictures in the order of the tabs.
            catalogScreenshot(page.get(), QStringLiteral("product-detail-%1-%2").arg(++index).arg(dark ? "dark" : "light"));
        }
        // The drawing check names the header and the actions, so the page is put back on its first
        // tab, the state it opens in.
        page->selectTab(product_detail::tabs().first());
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"product-detail-edit", "product-detail-archive", "product-detail-tabs", "product-detail-header", "product-detail-scroll"}))
            << (dark ? "dark" : "light");
    }
    // The scheme belongs to the whole program, so light is restored for the tests that follow.
    TiskrelTheme::apply(false);
}

} // namespace
