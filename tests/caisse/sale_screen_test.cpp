/*
 * Drives the sale screen from its first start to a closed sale, against a backend of canned
 * answers, a database in a temporary folder and a clock moved by hand. Most tests follow one path:
 * store a catalog, open the screen, tap or scan products, then compare the screen's cart with the
 * stored one and with the requests sent. FakeGate holds an answer so that a state in between can
 * be seen, and saleScreenEntries lets a test put its own payment or completion screen in place.
 * Answers and entries have to be set before the step that uses them. The pure text and layout
 * rules are checked first, without a window.
 */
#include "caisse/caisse_app.h"
#include "caisse/core/caisse_router.h"
#include "caisse/services/network/caisse_api.h"
#include "caisse/services/storage/app_database.h"
#include "caisse/services/config/caisse_config_service.h"
#include "caisse/features/sales/data/catalog_sync.h"
#include "core/platform/platform_channels.h"
#include "caisse/services/sales/category_tree.h"
#include "caisse/features/sales/presentation/sale/catalog_browser.h"
#include "caisse/features/sales/presentation/payment/payment_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen.h"
#include "caisse/features/sales/presentation/sale/sale_screen_entries.h"
#include "caisse/features/sales/presentation/sale/sale_screen_rules.h"
#include "caisse_app_kit.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/background_write.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"

#include <QDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Its scope() is the key under which the catalog, the carts and the kept payments are stored; the
// store and till ids match those of kOpenShift.
const RegisterContext kSaleTill{"boulangerie-dupont", "st-1", "Centre", "till-1", "Caisse 1", "Marie Dupont"};

// The price before tax is derived at 21 % with integer division, so it rounds down: 120 gives
// 12000 / 121 = 99 and 150 gives 123. The product sheet test relies on that 99.
Json saleProduct(const char* uuid, const char* name, qint64 ttc, const char* currency = "EUR")
{
    return Json{{"uuid", uuid}, {"name", name}, {"currency", currency}, {"unit_ht_minor", ttc * 100 / 121},
                {"unit_ttc_minor", ttc}, {"vat_rate", 21}};
}

// Chooses the category by the first letter: rfind("Z", 0) looks at position zero alone, so it
// means "starts with Z". The two Zèbre products land in Animaux and the others in Boulangerie. The
// product needs its name already.
Json withBarcode(Json product, const char* barcode)
{
    product["barcode"] = barcode;
    product["category"] = product["name"].get<std::string>().rfind("Z", 0) == 0 ? "Animaux" : "Boulangerie";
    return product;
}

// Tests refer to these by row, so the order matters: 0 and 1 are ordinary products, 2 is priced in
// another currency and has neither barcode nor category, and the last two share barcode 333 to
// make a scan ambiguous.
QList<Product> saleCatalog()
{
    return {Product::fromJson(withBarcode(saleProduct("p-1", "Baguette", 120), "111")),
            Product::fromJson(withBarcode(saleProduct("p-2", "Croissant", 150), "222")),
            Product::fromJson(saleProduct("p-usd", "Importé", 500, "USD")),
            Product::fromJson(withBarcode(saleProduct("p-z1", "Zèbre noir", 900), "333")),
            Product::fromJson(withBarcode(saleProduct("p-z2", "Zèbre blanc", 900), "333"))};
}

const char* kOpenShift = R"({"data":{"id":"sh-1","store_uuid":"st-1","till_uuid":"till-1","opening_fund_minor":5000}})";

// A quote with just a total. Without lines it carries no promotion, so the basket shows the total
// and nothing beside its lines.
QByteArray quoteTotal(qint64 total, const Json& lines = Json::array())
{
    return json::dump(Json{{"data", {{"quote_uuid", "q"}, {"totals", {{"total_minor", total}}}, {"lines", lines}}}});
}

// What the fakes of the payment and after-sale screens saw.
struct SaleFakes {
    // Empty until a test sets it; the payment then returns with no result at all.
    std::optional<SaleResult> answer;
    QList<PaymentScreenRequest> payments;
    QList<TicketPrintOutcome> outcomes;
};

// Records the request and finishes at once, without suspending. The request is taken by value and
// so lives in the coroutine; fakes is a plain pointer and must outlive the call.
QCoro::Task<std::optional<SaleResult>> fakePayment(SaleFakes* fakes, PaymentScreenRequest request)
{
    fakes->payments.append(request);
    co_return fakes->answer;
}

// The outcome is all that is kept: a list left empty tells a test that the completion screen was
// not reached.
QCoro::Task<void> fakeAfterSale(SaleFakes* fakes, TicketPrintOutcome outcome)
{
    fakes->outcomes.append(outcome);
    co_return;
}

// Sets up the till with an open shift, no unattached payments and a quote that succeeds, but
// without a catalog: storeCatalog() is a separate call so that a test can start from an empty
// till. A handler registered again for the same path replaces the one set here.
class SaleScreenTest : public caisse_kit::CaisseScreenTest {
protected:
    SaleScreenTest()
    {
        // Carts are ordered by whole seconds: each action below moves the clock on by one.
        Clock::setForTesting(QDateTime::currentDateTimeUtc());
        CaisseApp::addRoutes(*providers);
        providers->api().setAccessToken(QStringLiteral("seller-token"));
        backend.on("GET", "/api/v1/terminal/shifts/current", 200, kOpenShift);
        // With the best sellers off, the products keep the catalog's own order and the row numbers
        // used by the tests hold.
        backend.on("GET", "/api/v1/terminal/config", 200, R"({"data":{"settings":{"display":{"sort_by_best_sellers":false}}}})");
        backend.on("GET", "/api/v1/terminal/catalog/snapshot", 304, "");
        backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200, R"({"data":[]})");
        // 999 is not a sum the small catalog prices would give for the carts used here, so an
        // amount of 9,99 on the screen or in a payment must have come from the server.
        backend.on("POST", "/api/v1/terminal/sales/quote", 200, quoteTotal(999));
        backend.on("GET", "/api/v1/terminal/tax-rules", 200, R"({"data":[]})");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(providers->router().view());
        window.resize(1300, 800);
        window.show();
    }
    ~SaleScreenTest() override
    {
        // The entries and the clock are shared by the whole process and would leak into the next
        // test. The pages go before the wait for requests, and the providers after it, so nothing
        // still running loses its database.
        saleScreenEntries() = SaleScreenEntries::defaults();
        Clock::setForTesting(std::nullopt);
        providers->router().dispose();
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        kit::await(providers->dispose());
    }

    void storeCatalog()
    {
        kit::await(providers->database().replaceCatalog(kSaleTill.scope(), saleCatalog()));
        // The catalog and its version are stored as a pair; the 304 answer then leaves the stored
        // products in use.
        kit::await(SecureStorage::write(CatalogSync::versionKey(kSaleTill.scope()), QStringLiteral("v1")));
    }

    // Pass false to catch the screen while it is still loading; the caller then has to check the
    // pointer, as the wait that would use it is skipped.
    SaleScreen* open(bool waitLoaded = true)
    {
        providers->router().go(QStringLiteral("/vente"), kSaleTill);
        auto* screen = qobject_cast<SaleScreen*>(providers->router().view()->top());
        if (screen && waitLoaded)
            EXPECT_TRUE(kit::waitUntil([screen] { return !screen->loading(); }));
        return screen;
    }

    QList<Cart> storedCarts() { return kit::await(providers->database().carts(kSaleTill.scope())); }

    // Clicks a control of the screen once it shows and is enabled (drawn again, as its new self).
    void press(SaleScreen* screen, const char* key)
    {
        // Looked up again on each pass, because the screen replaces its controls when it redraws
        // and an earlier pointer could belong to one already deleted. Waiting for !busy() matters
        // too: a click during a running change could be ignored.
        QWidget* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            found = kit::byKey<QWidget>(&window, key);
            return found && found->isVisible() && found->isEnabled() && !screen->busy();
        })) << key;
        Clock::advanceForTesting(1s);
        kit::click(found);
    }

    // The tile of that row is laid out inside the grid: a press at its centre lands on it.
    static bool laidOut(QListView* grid, int row)
    {
        if (!grid || !grid->isVisible() || grid->model()->rowCount() <= row)
            return false;
        const QRect tile = grid->visualRect(grid->model()->index(row, 0));
        return !tile.isEmpty() && grid->viewport()->rect().contains(tile.center());
    }

    // A tap at the tile's centre adds the product to the cart. The row has to exist in the results
    // and be laid out in the grid, since the model can be filled before the view has placed its
    // tiles.
    void tapResult(SaleScreen* screen, int row)
    {
        auto* list = kit::byKey<QListView>(&window, "caisse-product-grid");
        ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->results().size() > row && laidOut(list, row); }));
        const QRect place = list->visualRect(list->model()->index(row, 0));
        Clock::advanceForTesting(1s);
        // The click goes to the viewport: a Qt item view receives its mouse events there, and the
        // rectangle from visualRect is in the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }

    // Waits for a change to be over and visible in the first line. Quantities are thousandths, so
    // 1000 stands for one piece. The other lines are not looked at.
    bool settledOn(SaleScreen* screen, qint64 firstLineMillis)
    {
        return kit::waitUntil([&] {
            return !screen->busy() && screen->cart() && !screen->cart()->lines().isEmpty() &&
                   screen->cart()->lines()[0].quantityMillis() == firstLineMillis;
        });
    }

    // Declared before the window, which is built from them and must be destroyed first.
    std::shared_ptr<CaisseProviders> providers = makeProviders();
    CaisseProviderScope window{providers};
};

} // namespace

TEST(SaleScreenRules, AmountsLayoutsPayButtonAndDiscounts)
{
    // The separators are part of the text: a narrow no-break space between thousands and a
    // no-break space before the euro sign, so an amount does not break across two lines.
    EXPECT_EQ(saleAmount(123456), QString::fromUtf8("1\u202F234,56\u00A0€"));
    EXPECT_EQ(saleAmount(5), QString::fromUtf8("0,05\u00A0€"));
    EXPECT_EQ(saleQuantityText(1500), "1,5");
    EXPECT_EQ(saleQuantityText(250), "0,25");
    EXPECT_EQ(saleQuantityText(2000), "2");

    // The rows sit on both sides of each limit: 899 stacks the panels, 900 puts them side by side
    // with a 360 basket, which holds up to 1200, and 1201 widens it to 440.
    const struct {
        int width;
        bool sideBySide;
        int basket;
    } widths[] = {{899, false, 0}, {900, true, 360}, {1200, true, 360}, {1201, true, 440}};
    for (const auto& w : widths) {
        EXPECT_EQ(saleLayoutFor(w.width).sideBySide, w.sideBySide) << w.width;
        EXPECT_EQ(saleLayoutFor(w.width).basketWidth, w.basket) << w.width;
    }

    // Several reasons can hold at once, and the first row fixes which one is told: without a
    // session and offline, the session comes first. Being busy keeps the amount in the text and
    // merely disables the button, and an exchange hides the amount because the balance is not the
    // cart's total.
    const struct {
        bool session, offline, lines, exchange, busy;
        const char* text;
        bool enabled;
    } buttons[] = {
        {false, true, true, false, false, "Ouvre la session pour encaisser", false},
        {true, true, true, false, false, "Encaissement indisponible hors ligne", false},
        {true, false, true, true, false, "Encaisser l’échange", true},
        {true, false, true, false, true, "Encaisser 10,00\u00A0€ TTC", false},
        {true, false, false, false, false, "Panier vide", false},
    };
    for (const auto& b : buttons) {
        const PayButtonState state = payButtonState(b.session, b.offline, b.lines, b.exchange, b.busy, 1000);
        EXPECT_EQ(state.text, QString::fromUtf8(b.text));
        EXPECT_EQ(state.enabled, b.enabled) << b.text;
    }

    EXPECT_EQ(discountLimitText(20), "20");
    EXPECT_EQ(discountLimitText(12.5), "12,5");
    EXPECT_EQ(discountLimitText(12.25), "12,3"); // halves away from zero, where printf gives 12,2
    // The kit's figures, the decimal comma.
    EXPECT_EQ(discountPercentText(0), "0,0");
    EXPECT_EQ(discountPercentText(1250), "12,5");
    EXPECT_EQ(discountPercentText(1000), "10,0");
    EXPECT_EQ(discountPercentText(1234), "12,34");
    // Results are hundredths of a percent, checked against a limit of 10. "2,5" and "2.5" both
    // give 250; 0.125 is 12.5 hundredths and rounds up to 13, and 0,005 gives 1. Anything refused,
    // including 10,5 over the limit, comes back as no value, not as zero.
    const struct {
        const char* typed;
        std::optional<qint64> points;
    } entries[] = {{"10,5", std::nullopt}, {"10", 1000}, {"2,5", 250}, {"2.5", 250}, {"-1", std::nullopt},
                   {"abc", std::nullopt}, {"inf", std::nullopt}, {"0.125", 13}, {"0,005", 1},
                   // The kit's reader: no exponent, no unit.
                   {"1e1", std::nullopt}, {"5E-1", std::nullopt}, {"5 %", std::nullopt}};
    for (const auto& e : entries)
        EXPECT_EQ(parseDiscountEntry(QString::fromUtf8(e.typed), 10), e.points) << e.typed;

    // The first amount is the sale, the second the credit. 1000 against 2500 leaves 1500 to give
    // back; 3000 against 2500 leaves 500 to pay.
    EXPECT_EQ(exchangeBalanceText(1000, 2500), QString::fromUtf8("À rendre au client : 15,00\u00A0€"));
    EXPECT_EQ(exchangeBalanceText(3000, 2500), QString::fromUtf8("Le client paie 5,00\u00A0€"));
}

TEST_F(SaleScreenTest, AFirstStartSavesACartWaitsForTheCatalogAndOpensOfflineWhenItFails)
{
    // Each step's answer waits until the test has seen the step.
    FakeGate catalog, shift;
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", [catalog](const RecordedRequest&) {
        catalog.pass();
        return FakeResponse::json(503, R"({"message":"Indisponible"})");
    });
    // The full download fails like the snapshot. With nothing stored either, the screen must still
    // open, but offline and without products.
    backend.on("GET", "/api/v1/terminal/catalog", 503, R"({"message":"Indisponible"})");
    backend.on("GET", "/api/v1/terminal/shifts/current", [shift](const RecordedRequest&) {
        shift.pass();
        return FakeResponse::json(200, kOpenShift);
    });
    // Does not wait for the loading to end: the gates are still closed, so waiting here would run
    // out of time.
    SaleScreen* screen = open(false);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return screen->status() == QStringLiteral("Chargement du catalogue…"); }));
    EXPECT_TRUE(kit::byText(&window, "Préparation du poste")->isVisible());
    // The cart is stored before the catalog arrives, so the till already has a draft to work on if
    // everything that follows fails.
    EXPECT_EQ(storedCarts().size(), 1);
    // Opened only after the first step was seen. The handler holds a copy of the gate, and opening
    // this one releases it, as copies share their state.
    catalog.open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->status() == QStringLiteral("Vérification de la session de caisse…"); }));
    shift.open();
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(screen->offline());
    EXPECT_TRUE(screen->results().isEmpty());
    EXPECT_TRUE(kit::byKey<QWidget>(&window, "caisse-sale-offline")->isVisible());
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-pay")->text(), "Encaissement indisponible hors ligne");
    // The loading ends on the cart saved at the start; it does not make another one.
    EXPECT_EQ(screen->cart()->id(), storedCarts()[0].id());
}

TEST_F(SaleScreenTest, WithALocalCatalogItOpensBeforeTheRefreshEnds)
{
    storeCatalog();
    FakeGate refresh; // the refresh answers once the screen is seen open
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", [refresh](const RecordedRequest&) {
        refresh.pass();
        return FakeResponse::json(304, "");
    });
    // open() returns once the loading is over while the refresh is still held, which is the proof
    // that the screen does not wait for it.
    SaleScreen* screen = open();
    EXPECT_TRUE(screen->syncing());
    EXPECT_TRUE(kit::byKey<QWidget>(&window, "caisse-sale-sync")->isVisible());
    EXPECT_EQ(screen->results().size(), 5);
    refresh.open();
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->syncing(); }));
    EXPECT_FALSE(screen->offline());
    // The sync notice stays in the window and is hidden, so its visibility is checked rather than
    // its absence.
    EXPECT_FALSE(kit::byKey<QWidget>(&window, "caisse-sale-sync")->isVisible());
    // The best sellers are not asked for when the configuration says so.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/products/best-sellers"), 0);
}

TEST_F(SaleScreenTest, TheCategoriesOfALongCatalogComeFromItsTreeAndACategoryByPages)
{
    // 600 products make several pages. One in three, 200 in all, goes to Animaux and the other 400
    // to Boulangerie, so both categories are larger than one page of 120.
    QList<Product> catalog;
    for (int i = 0; i < 600; ++i) {
        // Numbers are padded to three digits so that text order and number order agree: "010"
        // sorts after "009". The constData pointers stay valid because the temporary arrays live
        // to the end of the whole expression.
        Json product = saleProduct(QStringLiteral("p-%1").arg(i, 3, 10, QChar('0')).toUtf8().constData(),
                                   QStringLiteral("%1 %2").arg(i % 3 ? "Pain" : "Zèbre").arg(i, 3, 10, QChar('0')).toUtf8().constData(), 120);
        product["category"] = i % 3 ? "Boulangerie" : "Animaux";
        catalog.append(Product::fromJson(product));
    }
    kit::await(providers->database().replaceCatalog(kSaleTill.scope(), catalog));
    kit::await(SecureStorage::write(CatalogSync::versionKey(kSaleTill.scope()), QStringLiteral("v1")));
    SaleScreen* screen = open();
    // One page of the 600. It must keep this size to the end, since browsing the categories is not
    // meant to load the full list behind it.
    ASSERT_TRUE(kit::waitUntil([&] { return screen->results().size() == 120; }));
    auto* browser = kit::byKey<CatalogBrowser>(&window, "caisse-catalog-panel");
    press(screen, "caisse-catalog-categories");
    auto* categories = kit::byKey<QListView>(&window, "caisse-category-grid");
    ASSERT_TRUE(kit::waitUntil([&] { return categories->model()->rowCount() == 2 && laidOut(categories, 1); }));
    // The tree came without the rest of the catalog.
    EXPECT_EQ(screen->results().size(), 120);
    EXPECT_EQ(categories->model()->index(1, 0).data().toString(), "Boulangerie");
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualRect(categories->model()->index(1, 0)).center());
    // The expected list is built from the entire catalog in one read, through the same
    // CategoryTree, so the paged browser can be compared with it product by product and in order.
    const QList<Product> expected =
        caisse::CategoryTree(kit::await(providers->database().catalogPage(kSaleTill.scope(), 0, 600)), false).productsAt({"Boulangerie"});
    ASSERT_EQ(expected.size(), 400);
    ASSERT_TRUE(kit::waitUntil([&] { return browser->shownProducts().size() == 120; }));
    EXPECT_EQ(browser->shownProducts(), expected.mid(0, 120));
    QScrollBar* bar = browser->productGrid()->verticalScrollBar();
    // Until the grid is laid out the bar has no range, and moving it to its maximum would be no
    // movement at all.
    ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > 0; }));
    // Reaching the end of the list is what asks for more: the 120 shown grow to the full 400.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(kit::waitUntil([&] { return browser->shownProducts().size() == 400; }));
    EXPECT_EQ(browser->shownProducts(), expected);
    EXPECT_EQ(screen->results().size(), 120);
}

// Follows one cart through every kind of edit with the server refusing the catalog, comparing it
// with the database on the way, then opens the sale again with nearly nothing answering. What the
// second screen shows must therefore come from the till's own storage.
TEST_F(SaleScreenTest, OfflineEveryChangeIsStoredAndARestartRestoresTheNewestDraft)
{
    storeCatalog();
    backend.on("GET", "/api/v1/terminal/catalog/snapshot", 503, "{}");
    backend.on("GET", "/api/v1/terminal/catalog", 503, "{}");
    // The limit of 10 % comes from the server's configuration and is what the discount dialog
    // states and enforces below.
    backend.on("GET", "/api/v1/terminal/config", 200,
               R"({"data":{"limits":{"discount_max_percent":10},"settings":{"display":{"sort_by_best_sellers":false}}}})");
    SaleScreen* screen = open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->offline(); }));
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-pay")->text(), "Encaissement indisponible hors ligne");
    EXPECT_FALSE(kit::byKey<QPushButton>(&window, "caisse-pay")->isEnabled());

    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    // At one piece, minus is off: it cannot take the line to zero, which is the job of the
    // separate remove button.
    EXPECT_FALSE(kit::byKey<QWidget>(&window, "caisse-line-minus-0")->isEnabled());
    press(screen, "caisse-line-plus-0");
    ASSERT_TRUE(settledOn(screen, 2000));
    press(screen, "caisse-line-minus-0");
    ASSERT_TRUE(settledOn(screen, 1000));
    // The newest stored cart comes first, and it equals the one shown without any explicit save.
    EXPECT_EQ(storedCarts()[0], *screen->cart());

    // The discount dialog: above the limit it stays, a comma reads as a point.
    press(screen, "caisse-line-discount-0");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-discount-field") != nullptr; }));
    EXPECT_NE(kit::byText(&window, "De 0 à 10 %"), nullptr);
    auto* field = kit::byKey<QLineEdit>(&window, "caisse-discount-field");
    field->setText(QStringLiteral("10,5"));
    kit::click(kit::byKey<QWidget>(&window, "caisse-discount-apply"));
    // Out of bounds: the click leaves the dialog open.
    ASSERT_FALSE(FocusRoute::of(field)->isClosed());
    // The same dialog and the same field stay in use, so the seller corrects the entry instead of
    // typing it from the start.
    ASSERT_NE(kit::byKey<QWidget>(&window, "caisse-discount-field"), nullptr);
    field->setText(QStringLiteral("2,5"));
    kit::click(kit::byKey<QWidget>(&window, "caisse-discount-apply"));
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->cart()->lines()[0].discountBasisPoints() == 250; }));
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-line-discount-0")->text(), QString::fromUtf8("−2,5 %"));
    EXPECT_EQ(storedCarts()[0].lines()[0].discountBasisPoints(), 250);

    // Parked, then taken back.
    const QString parkedId = screen->cart()->id();
    // Parking stores the filled cart and puts an empty one in its place. The id was noted before,
    // as the screen's cart is another one afterwards.
    press(screen, "caisse-park");
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->cart()->lines().isEmpty(); }));
    EXPECT_NE(kit::byText(&window, "Votre prochaine vente commence ici"), nullptr);
    press(screen, "caisse-sale-recall");
    // The recall button is named after the cart's id. The text built for the look-up is a
    // temporary that lasts until the call returns, which is long enough for the search.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, ("caisse-recall-" + parkedId).toUtf8().constData()); }));
    kit::click(kit::byKey<QWidget>(&window, ("caisse-recall-" + parkedId).toUtf8().constData()));
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->cart()->id() == parkedId; }));
    // With the parked cart taken back, the list is empty: neither the current cart nor the empty
    // one it replaced is offered.
    press(screen, "caisse-sale-recall");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Aucun autre ticket en attente.") != nullptr; }));
    FocusRoute::of(kit::byText(&window, "Aucun autre ticket en attente."))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byText(&window, "Aucun autre ticket en attente.") && !screen->busy(); }));

    // A restart on the same file, with the server gone, restores that cart.
    const Cart shown = *screen->cart();
    // Leaving the page drops the screen, so the next open() builds a new one that has to load its
    // state again.
    providers->router().go(QStringLiteral("/"));
    for (const char* path : {"/api/v1/terminal/shifts/current", "/api/v1/terminal/config", "/api/v1/terminal/terminal-payments/unattached"})
        backend.on("GET", path, 503, "{}");
    backend.on("POST", "/api/v1/terminal/sales/quote", 503, "{}");
    // Resets the configuration held in memory. With the server answering 503, the sort order
    // checked at the end can come only from the copy kept on the till.
    providers->caisseConfig().setState(CaisseConfig::builtInDefault());
    {
        // A second database object on the same folder reads what is really in the file, not what
        // the first one may hold in memory. It is closed before the screen opens again.
        AppDatabase again(folder.path());
        const QList<Cart> carts = kit::await(again.carts(kSaleTill.scope()));
        ASSERT_FALSE(carts.isEmpty());
        EXPECT_EQ(carts[0], shown);
        kit::await(again.close());
    }
    SaleScreen* restarted = open();
    EXPECT_EQ(restarted->cart(), shown);
    EXPECT_EQ(restarted->results().size(), 5);
    // The configuration kept from the last load.
    EXPECT_FALSE(providers->caisseConfig().state().bestSellersFirst);
}

TEST_F(SaleScreenTest, ARefusedChangeKeepsTheCartAndWeighedLinesGoDownToOneThousandth)
{
    storeCatalog();
    // 1001 thousandths, just over one unit: minus takes off a whole unit and leaves 1, the
    // smallest quantity, where an exact 1000 would have the button disabled.
    Cart weighed(QStringLiteral("c-weighed"), kSaleTill.scope(), CartFields{.lines = {CartLine(saleCatalog()[0], 1001)}});
    kit::await(providers->database().saveCart(weighed));
    SaleScreen* screen = open();
    ASSERT_EQ(screen->cart()->id(), "c-weighed");
    EXPECT_EQ(kit::byKey<QLabel>(&window, "caisse-line-quantity-0")->text(), "1,001");
    press(screen, "caisse-line-minus-0");
    // The press drew the basket again: the one it replaced is off the screen at once.
    const QList<QPushButton*> payButtons = window.findChildren<QPushButton*>(QStringLiteral("caisse-pay"));
    // Counts the visible buttons and not all of them, because the basket that was replaced may
    // still be a child of the window until it is deleted.
    EXPECT_EQ(std::count_if(payButtons.begin(), payButtons.end(), [](QPushButton* button) { return button->isVisible(); }), 1);
    ASSERT_TRUE(settledOn(screen, 1));

    // Another currency: the cart refuses it.
    tapResult(screen, 2);
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error().has_value(); }));
    EXPECT_EQ(screen->error(), SaleScreen::kSaveFailedText);
    // A change that fails is undone in both places: neither the screen nor the database holds the
    // refused line, so they cannot drift apart.
    EXPECT_EQ(screen->cart()->lines().size(), 1);
    EXPECT_EQ(storedCarts()[0].lines().size(), 1);
    EXPECT_TRUE(kit::byKey<QWidget>(&window, "caisse-sale-error")->isVisible());
}

TEST_F(SaleScreenTest, ThePreviewPricesTheLastCartOnceAndKeepsItsQuoteWhenTheServerFails)
{
    // The preview is a named job of the kit: none of its quotes goes out outside it.
    const kit_writes::Watch watch;
    storeCatalog();
    // The pause before pricing outlasts the test: the three taps land inside it, and the test ends it.
    const ScopedTunable preview(SaleScreen::kPreviewDelay, 1h);
    // The answer names the products at each position as the request sent them; a promotion on the first.
    backend.on("POST", "/api/v1/terminal/sales/quote", [](const RecordedRequest& request) {
        const Json lines = Json::parse(request.body.toStdString())["lines"];
        Json priced = Json::array();
        for (const Json& line : lines)
            priced.push_back({{"product_uuid", line["product_uuid"]}, {"promo_minor", 30}, {"promo_label", ""}});
        std::swap(priced.front(), priced.back()); // only a matching position shows its promotion
        // The total encodes the number of lines, 100 for each plus 7: two lines give 207, a figure
        // the local prices would not produce.
        return FakeResponse::json(200, quoteTotal(100 * qint64(lines.size()) + 7, priced));
    });
    SaleScreen* screen = open();
    // Three changes follow each other, giving two of the first product and one of the second. Each
    // wait makes sure that the earlier change is finished, so that none of them is lost.
    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    press(screen, "caisse-line-plus-0");
    ASSERT_TRUE(settledOn(screen, 2000));
    tapResult(screen, 1);
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->cart()->lines().size() == 2; }));
    // The pause is running and nothing has been sent: changes made during it are gathered instead
    // of being priced one by one.
    ASSERT_TRUE(screen->promoPreviewWaitingForTesting());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/quote"), 0);
    screen->endPromoPreviewWaitForTesting();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->quote().has_value(); }));
    const QList<RecordedRequest> sent = backend.requests("POST", "/api/v1/terminal/sales/quote");
    ASSERT_EQ(sent.size(), 1);
    // One request, holding the final cart: 2000 thousandths go out as 2.0, and the states in
    // between were not sent.
    EXPECT_EQ(sent[0].body, R"({"lines":[{"product_uuid":"p-1","quantity":2.0},{"product_uuid":"p-2","quantity":1.0}]})");
    EXPECT_EQ(screen->quote()->totals.totalMinor, 207);
    // Positions swapped: neither line shows the other's promotion.
    EXPECT_EQ(kit::byKey<QWidget>(&window, "caisse-line-promo-0"), nullptr);
    EXPECT_EQ(kit::byKey<QWidget>(&window, "caisse-line-promo-1"), nullptr);
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-pay")->text(), QString::fromUtf8("Encaisser 2,07\u00A0€ TTC"));

    // The server down: the last quote stays.
    backend.on("POST", "/api/v1/terminal/sales/quote", 503, "{}");
    // The cart now has one line, so a new pricing is due; it is let through at once to meet the
    // 503.
    press(screen, "caisse-line-remove-1");
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->promoPreviewWaitingForTesting(); }));
    screen->endPromoPreviewWaitForTesting();
    // The refusal has come back once no request is left in flight.
    ASSERT_TRUE(kit::waitUntil([&] {
        return backend.count("POST", "/api/v1/terminal/sales/quote") == 2 && AuthenticatedHttpClient::requestsInFlight() == 0;
    }));
    ASSERT_TRUE(screen->quote().has_value());
    // The amount is still that of the two lines: a failed pricing leaves the earlier quote alone
    // instead of clearing it.
    EXPECT_EQ(screen->quote()->totals.totalMinor, 207);
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();

    // The last line removed: the local totals at once.
    press(screen, "caisse-line-remove-0");
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && screen->cart()->lines().isEmpty(); }));
    // An empty cart has nothing to price, so the quote goes without asking the server, and the tax
    // shown is an estimate again.
    EXPECT_FALSE(screen->quote().has_value());
    EXPECT_NE(kit::byText(&window, "TVA estimée"), nullptr);
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-pay", true)->text(), "Panier vide");
}

TEST_F(SaleScreenTest, AChangeDuringAPricingDropsItsAnswer)
{
    storeCatalog();
    // A short pause that really runs out, unlike in the previous test: here the first pricing has
    // to leave by itself before the second tap.
    const ScopedTunable preview(SaleScreen::kPreviewDelay, 50ms);
    FakeGate oneUnit; // the pricing of one unit answers once the two units are priced
    backend.on("POST", "/api/v1/terminal/sales/quote", [oneUnit](const RecordedRequest& request) {
        // The quantity tells the two requests apart: 1.0 is below 1.5 and is held, 2.0 passes. The
        // total is the quantity times 100, so 200 can only be the answer for two units.
        const double quantity = Json::parse(request.body.toStdString())["lines"][0]["quantity"].get<double>();
        if (quantity < 1.5)
            oneUnit.pass();
        return FakeResponse::json(200, quoteTotal(qint64(quantity * 100)));
    });
    SaleScreen* screen = open();
    tapResult(screen, 0);
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/api/v1/terminal/sales/quote") == 1; }));
    press(screen, "caisse-line-plus-0");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->quote().has_value(); }));
    EXPECT_EQ(screen->quote()->totals.totalMinor, 200);
    // The slow answer for one unit arrives later and is dropped.
    EXPECT_EQ(oneUnit.held(), 1);
    oneUnit.open();
    // Once the requests have ended, the late answer has been delivered, and a total of 100 here
    // would mean that it had replaced the newer one.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(screen->quote()->totals.totalMinor, 200);
}

// Goes through the three ways a checkout can end: the seller turns back, the sale stays pending,
// the sale is completed. The customer step is the real one; payment and completion are faked, so
// that each result can be chosen.
TEST_F(SaleScreenTest, CheckoutBackPendingAndCompletedSales)
{
    storeCatalog();
    // A printer is configured but automatic printing is off, which is why the completion screen is
    // told "skipped" and no print is attempted.
    backend.on("GET", "/api/v1/terminal/config", 200,
               R"({"data":{"settings":{"printer":{"auto_print":false,"enabled":true,"host":"10.0.0.9"}}}})");
    SaleFakes fakes;
    // Replaces the payment screen for this test alone; the fixture's destructor puts the defaults
    // back.
    saleScreenEntries().paymentScreen = [&fakes](QWidget*, CaisseApi&, PaymentScreenRequest request) {
        return fakePayment(&fakes, std::move(request));
    };
    saleScreenEntries().saleCompleteScreen = [&fakes](QWidget*, CaisseApi&, std::function<QCoro::Task<void>()>,
                                                      TicketPrintOutcome outcome, std::function<QCoro::Task<void>()>, Ticket) {
        return fakeAfterSale(&fakes, outcome);
    };
    SaleScreen* screen = open();
    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    const Cart cart = *screen->cart();

    // Back from the step: the cart stays, the controls come back.
    press(screen, "caisse-pay");
    // The step is a page over the sale. The sale stays busy underneath for as long as the checkout
    // lasts, so its cart cannot change meanwhile.
    ASSERT_TRUE(kit::waitUntil([&] { return providers->router().topName() == "/etape-client"; }));
    EXPECT_TRUE(screen->busy());
    QWidget* back = nullptr;
    // The page can refuse to be left for a moment, and a click on back would then be lost. The
    // wait is over when the button exists and the page accepts it.
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        back = kit::byKey<QWidget>(&window, "checkout-back", true);
        return back && !providers->router().topRefusesBack();
    }));
    kit::click(back);
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(*screen->cart(), cart);
    EXPECT_TRUE(fakes.payments.isEmpty());
    EXPECT_TRUE(kit::byKey<QWidget>(&window, "caisse-line-plus-0")->isEnabled());

    // Ends when the whole checkout is over, whatever its result, since the screen is busy from the
    // press on the pay button until then. The fakes answer at once, so nothing else has to be
    // waited for.
    const auto payThroughTheStep = [&] {
        press(screen, "caisse-pay");
        QWidget* go = kit::waitForControl(&window, "checkout-pay");
        ASSERT_NE(go, nullptr);
        kit::click(go);
        ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy(); }));
    };
    // A pending sale may still be recorded, so the cart has to stay exactly as it was: an emptied
    // basket would leave the seller nothing to try again with.
    fakes.answer = SaleResult::fromJson(Json::parse(R"({"sale_uuid":"s-1","state":"pending"})"));
    payThroughTheStep();
    EXPECT_EQ(screen->error(), SaleScreen::kPendingText);
    EXPECT_EQ(*screen->cart(), cart);
    ASSERT_EQ(fakes.payments.size(), 1);
    // 999 is the server's price; the product's local price is 120. The payment must be asked for
    // the quoted amount.
    EXPECT_EQ(fakes.payments[0].quote.totals.totalMinor, 999);
    EXPECT_EQ(fakes.payments[0].tillId, "till-1");
    EXPECT_TRUE(fakes.payments[0].manualCashAllowed);

    // Completed: an empty basket, no exchange, the sold cart closed for good.
    screen->setExchange(ExchangeCredit{.documentNumber = QStringLiteral("T-9"), .dueMinor = 2500});
    ASSERT_NE(kit::byText(&window, "Encaisser l’échange"), nullptr);
    fakes.answer = SaleResult::fromJson(Json::parse(R"({"sale_uuid":"s-2","state":"completed","response":{"sale_uuid":"s-2"}})"));
    payThroughTheStep();
    EXPECT_EQ(screen->error(), std::nullopt);
    EXPECT_TRUE(screen->cart()->lines().isEmpty());
    EXPECT_NE(screen->cart()->id(), cart.id());
    EXPECT_FALSE(screen->exchange().has_value());
    EXPECT_EQ(fakes.outcomes, QList<TicketPrintOutcome>{TicketPrintOutcome::skipped});
    const QList<Cart> carts = storedCarts();
    // Two carts: the sold one, kept with its lines under the status "sold", and the empty one that
    // replaced it.
    ASSERT_EQ(carts.size(), 2);
    const auto sold = std::find_if(carts.begin(), carts.end(), [&](const Cart& c) { return c.id() == cart.id(); });
    ASSERT_NE(sold, carts.end());
    EXPECT_EQ(sold->status(), "sold");
    EXPECT_EQ(sold->lines(), cart.lines());
    // A restart opens the new cart, not the sold one.
    const QString fresh = screen->cart()->id();
    providers->router().go(QStringLiteral("/"));
    EXPECT_EQ(open()->cart()->id(), fresh);
    // The earlier screen went away with its page, so the pointer is fetched again before it is
    // used.
    screen = qobject_cast<SaleScreen*>(providers->router().view()->top());
    press(screen, "caisse-sale-recall");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Aucun autre ticket en attente.") != nullptr; }));
    FocusRoute::of(kit::byText(&window, "Aucun autre ticket en attente."))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byText(&window, "Aucun autre ticket en attente.") && !screen->busy(); }));
}

// Sends the same cart to checkout four times, with a refusal, a pending sale, an unavailable
// server and a success. The uuid is what lets a repeated request mean the same sale: it must be
// written with the cart before the request leaves, survive a restart, and change only after a
// clear refusal.
TEST_F(SaleScreenTest, APendingOrUnansweredSaleIsPaidAgainUnderTheUuidKeptWithItsCart)
{
    storeCatalog();
    backend.on("GET", "/api/v1/terminal/config", 200, R"({"data":{"settings":{"printer":{"auto_print":false}}}})");
    SaleFakes fakes;
    saleScreenEntries().saleCompleteScreen = [&fakes](QWidget*, CaisseApi&, std::function<QCoro::Task<void>()>,
                                                      TicketPrintOutcome outcome, std::function<QCoro::Task<void>()>, Ticket) {
        return fakeAfterSale(&fakes, outcome);
    };
    // Each checkout as sent, and the key the till's file held for the cart at that moment.
    struct Sent {
        std::string uuid;
        std::optional<std::string> kept;
        std::string payments;
    };
    // Shared between the test and the handler, which works on its own copy of the captured values;
    // a plain list captured by value would never reach the test.
    auto sent = std::make_shared<QList<Sent>>();
    const std::string file = QDir(folder.path()).filePath(AppDatabase::fileName()).toStdString();
    // Served in this order: refused, pending, unavailable, completed. The first says that no sale
    // exists; the next two leave that open.
    const QList<FakeResponse> answers{FakeResponse::json(422, R"({"message":"Quote expirée."})"),
                                      FakeResponse::json(200, R"({"data":{"sale_uuid":"s","state":"pending"}})"),
                                      FakeResponse::json(503, R"({"message":"Service indisponible."})"),
                                      FakeResponse::json(200, R"({"data":{"sale_uuid":"s","state":"completed","response":{"document_number":"T-1"}}})")};
    backend.on("POST", "/api/v1/terminal/sales/checkout", [sent, file, answers](const RecordedRequest& request) {
        // A separate read-only connection sees just what has been committed to the file. Reading
        // at the moment the request arrives shows that the key was kept before it was sent, not
        // shortly after.
        SQLite::Database reader(file, SQLite::OPEN_READONLY);
        // One row is enough: a single cart holds a key in this test. No row leaves kept empty, and
        // the comparison at the end then fails.
        SQLite::Statement query(reader, "SELECT sale_uuid FROM draft_carts WHERE sale_uuid IS NOT NULL");
        std::optional<std::string> kept;
        if (query.executeStep())
            kept = query.getColumn(0).getString();
        const Json body = Json::parse(request.body.toStdString());
        sent->append({body["sale_uuid"].get<std::string>(), kept, body["payments"].dump()});
        // The request has already been added, so the first one has size 1 and takes answer 0. The
        // min keeps an unexpected fifth request on the last answer instead of reading past the
        // list.
        return answers[std::min<qsizetype>(sent->size(), answers.size()) - 1];
    });
    SaleScreen* screen = open();
    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    const Cart cart = *screen->cart();
    // Unlike press(), this does not wait for the sale to be idle: it works on the pages of a
    // checkout, during which the sale is busy throughout.
    const auto tap = [&](const char* key) {
        QWidget* found = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] {
            kit::dropDeleted();
            found = kit::byKey<QWidget>(&window, key, true);
            return found && found->isEnabled();
        })) << key;
        kit::click(found);
        kit::deliverPosted();
    };
    const auto toPayment = [&] {
        press(screen, "caisse-pay");
        tap("checkout-pay");
    };
    // An answer that keeps the seller on the payment page enables the validate button again. The
    // count alone would be true as soon as the request arrives, too early for the next tap.
    const auto answered = [&](qsizetype count) {
        return kit::waitUntil([&] {
            kit::dropDeleted();
            auto* validate = kit::byKey<QWidget>(&window, "validate-payment", true);
            return sent->size() == count && validate && validate->isEnabled();
        });
    };

    // Refused: the screen stays and the next validation makes a new sale.
    toPayment();
    tap("method-bancontact");
    tap("add-payment");
    tap("validate-payment");
    ASSERT_TRUE(answered(1));
    // The same payment is sent a second time from the same page. After the refusal it must carry a
    // new uuid, which the comparison at the end checks.
    tap("validate-payment");
    // Pending: back to the sale, the cart kept as a draft with its key and its payment.
    ASSERT_TRUE(kit::waitUntil([&] { return sent->size() == 2 && !screen->busy(); }));
    EXPECT_EQ(screen->error(), SaleScreen::kPendingText);
    EXPECT_EQ(*screen->cart(), cart);
    // Paid again: the payment taken is shown and sent again, never asked for
    // a second time; no answer this time, and the seller leaves.
    toPayment();
    ASSERT_TRUE(kit::waitUntil([&] { kit::dropDeleted(); return kit::byKey<QWidget>(&window, "recorded-payment-0", true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QWidget>(&window, "method-bancontact", true), nullptr);
    EXPECT_NE(kit::byText(&window, PaymentScreen::kResumedText), nullptr);
    tap("validate-payment");
    ASSERT_TRUE(answered(3));
    // Leaving asks for a confirmation here, because a payment is recorded and its sale has had no
    // clear answer.
    tap("payment-back");
    tap("payment-leave-confirm");
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->busy() && providers->router().topName() != QStringLiteral("/encaissement"); }));

    // The till goes down: the key and the payment are in the file, and the next start sends them again.
    providers->router().go(QStringLiteral("/"));
    {
        AppDatabase again(folder.path());
        // The second request's uuid: the third one repeated it, and leaving the page did not clear
        // it from the file.
        EXPECT_EQ(kit::await(again.cartSaleUuid(kSaleTill.scope(), cart.id())), QString::fromStdString((*sent)[1].uuid));
        EXPECT_EQ(kit::await(again.cartPayments(kSaleTill.scope(), cart.id())).size(), 1u);
        kit::await(again.close());
    }
    screen = open();
    ASSERT_EQ(*screen->cart(), cart);
    toPayment();
    tap("validate-payment");
    ASSERT_TRUE(kit::waitUntil([&] { return fakes.outcomes.size() == 1 && !screen->busy(); }));

    ASSERT_EQ(sent->size(), 4);
    // The same holds for all four: the key in the file was the one being sent, and the payment was
    // the single one of 999 taken at the start, so the customer is charged once.
    for (const Sent& each : *sent) {
        EXPECT_EQ(each.kept, each.uuid) << "sent before it was kept";
        EXPECT_EQ(each.payments, R"([{"method":"bancontact","amount_minor":999}])");
    }
    EXPECT_NE((*sent)[0].uuid, (*sent)[1].uuid); // after the refusal
    EXPECT_EQ((*sent)[1].uuid, (*sent)[2].uuid);
    EXPECT_EQ((*sent)[2].uuid, (*sent)[3].uuid);
    // Recorded: the sold cart no longer holds a key nor payments.
    EXPECT_EQ(kit::await(providers->database().cartSaleUuid(kSaleTill.scope(), cart.id())), std::nullopt);
    EXPECT_TRUE(kit::await(providers->database().cartPayments(kSaleTill.scope(), cart.id())).empty());
    const QList<Cart> carts = storedCarts();
    const auto sold = std::find_if(carts.begin(), carts.end(), [&](const Cart& c) { return c.id() == cart.id(); });
    ASSERT_NE(sold, carts.end());
    EXPECT_EQ(sold->status(), "sold");
}

// The till knows the change, since it is the seller who enters the cash received. The test follows
// that amount from the payment page to the ticket handed to the completion screen.
TEST_F(SaleScreenTest, TheChangeOfACashSaleReachesTheCompleteScreensTicket)
{
    storeCatalog();
    backend.on("GET", "/api/v1/terminal/config", 200, R"({"data":{"settings":{"printer":{"auto_print":false}}}})");
    // The server's answer carries no change.
    backend.on("POST", "/api/v1/terminal/sales/checkout", 200,
               R"({"data":{"sale_uuid":"s","state":"completed","response":{"document_number":"T-1","totals":{"total_minor":999}}}})");
    QList<Ticket> shown;
    saleScreenEntries().saleCompleteScreen = [&shown](QWidget*, CaisseApi&, std::function<QCoro::Task<void>()>, TicketPrintOutcome,
                                                      std::function<QCoro::Task<void>()>, Ticket ticket) -> QCoro::Task<void> {
        shown.append(ticket);
        // The outer lambda is no coroutine: it records the ticket right away and returns one that
        // captures nothing, so the returned task does not depend on a captured reference.
        return []() -> QCoro::Task<void> { co_return; }();
    };
    SaleScreen* screen = open();
    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    const auto tap = [&](QWidget* found) {
        ASSERT_NE(found, nullptr);
        kit::click(found);
        kit::deliverPosted();
    };
    press(screen, "caisse-pay");
    tap(kit::waitForControl(&window, "checkout-pay"));
    tap(kit::waitForControl(&window, "method-cash"));
    // The suggested notes appear after the cash method is chosen and are found by their text, in
    // which the space before the euro sign is a no-break one.
    ASSERT_TRUE(kit::waitUntil([&] { kit::dropDeleted(); return kit::byText(&window, "20\u00A0€ reçus") != nullptr; }));
    tap(kit::byText(&window, "20\u00A0€ reçus"));
    tap(kit::waitForControl(&window, "add-payment"));
    tap(kit::waitForControl(&window, "validate-payment"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown.size() == 1 && !screen->busy(); }));
    // 20,00\u00A0€ received for 9,99\u00A0€ due.
    EXPECT_EQ(shown[0].changeMinor, 1001);
    // The change is also written to the ticket's JSON and read back, so a ticket stored and
    // printed again would keep it.
    EXPECT_EQ(Ticket::fromJson(shown[0].toJson()).changeMinor, 1001);
}

// Goes from the menu to the return look-up, chooses one item to exchange, then sells another
// product. The credit has to travel from the return dialog to the sale screen, and from there into
// the payment request.
TEST_F(SaleScreenTest, AnExchangeFromTheReturnLookupIsPaidWithTheNextSale)
{
    storeCatalog();
    backend.on("GET", "/api/v1/terminal/sales/returns/pending", 200, R"({"data":[]})");
    // The ticket found holds three items for 900 in all; returning one of them is worth the 300
    // that the preview answers.
    backend.on("GET", "/api/v1/terminal/sales/lookup", 200, R"({"data":{"sale_uuid":"s-0","state":"completed","response":{"document_number":"T-9",
        "totals":{"total_minor":900},"quote":{"lines":[{"product_uuid":"p-1","description":"Pull","quantity":3,"line_ttc_minor":900}]}}}})");
    backend.on("POST", "/api/v1/terminal/sales/s-0/returns/preview", 200, R"({"data":{"due_minor":300}})");
    SaleFakes fakes;
    saleScreenEntries().paymentScreen = [&fakes](QWidget*, CaisseApi&, PaymentScreenRequest request) {
        return fakePayment(&fakes, std::move(request));
    };
    SaleScreen* screen = open();
    press(screen, "caisse-sale-menu");
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (menu = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr; }));
    QAction* returns = menu->findChild<QAction*>("caisse-action-returns");
    ASSERT_NE(returns, nullptr);
    // The menu is closed first so that its popup does not stand over the look-up that the action
    // opens; the action itself stays usable.
    menu->close();
    returns->trigger();
    QLineEdit* field = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(&window, "caisse-return-ticket", true)) != nullptr; }));
    field->setText(QStringLiteral("T-9"));
    QTest::keyClick(field, Qt::Key_Return);
    QWidget* plus = kit::waitForControl(&window, "caisse-return-plus-0");
    ASSERT_NE(plus, nullptr);
    // One press on plus selects one of the three items. The mode and the submit button are then
    // clicked in turn, as the credit is made for an exchange and not for a refund.
    kit::click(plus);
    kit::click(kit::byKey<QWidget>(&window, "caisse-return-mode-exchange", true));
    kit::click(kit::byKey<QWidget>(&window, "caisse-return-submit", true));
    // The return dialog and the lookup both close; the credit stays with the cart.
    ASSERT_TRUE(kit::waitUntil([&] { return screen->exchange().has_value() && !kit::byKey<QWidget>(&window, "caisse-return-ticket", true); }));
    EXPECT_EQ(screen->exchange()->documentNumber, "T-9");
    EXPECT_EQ(screen->exchange()->dueMinor, 300);
    EXPECT_EQ(screen->exchange()->saleUuid, "s-0");

    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Encaisser l’échange") != nullptr; }));
    EXPECT_EQ(screen->exchange()->dueMinor, 300); // a line added keeps the credit
    press(screen, "caisse-pay");
    QWidget* go = kit::waitForControl(&window, "checkout-pay");
    ASSERT_NE(go, nullptr);
    kit::click(go);
    ASSERT_TRUE(kit::waitUntil([&] { return fakes.payments.size() == 1 && !screen->busy(); }));
    // Compared as a whole: the document, the sale and the amount all reach the payment unchanged.
    EXPECT_EQ(fakes.payments[0].exchange, screen->exchange());
}

// The server has recorded the sale, but the till cannot read the receipt in its answer. The cart
// has to be closed all the same: left open, it would be charged a second time.
TEST_F(SaleScreenTest, ASaleRecordedButNotFinishedOnTheTillIsClosedAndSaidSo)
{
    storeCatalog();
    SaleFakes fakes;
    saleScreenEntries().paymentScreen = [&fakes](QWidget*, CaisseApi&, PaymentScreenRequest request) {
        return fakePayment(&fakes, std::move(request));
    };
    saleScreenEntries().saleCompleteScreen = [&fakes](QWidget*, CaisseApi&, std::function<QCoro::Task<void>()>,
                                                      TicketPrintOutcome outcome, std::function<QCoro::Task<void>()>, Ticket) {
        return fakeAfterSale(&fakes, outcome);
    };
    SaleScreen* screen = open();
    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    const Cart cart = *screen->cart();
    // A receipt that cannot be made from the answer.
    fakes.answer = SaleResult::fromJson(Json::parse(R"({"sale_uuid":"s-3","state":"completed","response":{"sale_uuid":7}})"));
    press(screen, "caisse-pay");
    QWidget* go = kit::waitForControl(&window, "checkout-pay");
    ASSERT_NE(go, nullptr);
    kit::click(go);
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error().has_value() && !screen->busy(); }));
    // The sale_uuid is a number where a text is expected, so the receipt fails. The message says
    // that the sale exists, which keeps the seller from repeating it.
    EXPECT_EQ(screen->error(), SaleScreen::kRecordedButNotFinishedText);
    EXPECT_TRUE(screen->cart()->lines().isEmpty());
    // No outcome was recorded, so the completion screen was not opened on a ticket that could not
    // be made.
    EXPECT_TRUE(fakes.outcomes.isEmpty());
    const QList<Cart> carts = storedCarts();
    ASSERT_EQ(carts.size(), 2);
    const auto sold = std::find_if(carts.begin(), carts.end(), [&](const Cart& c) { return c.id() == cart.id(); });
    ASSERT_NE(sold, carts.end());
    EXPECT_EQ(sold->status(), "sold");
}

TEST_F(SaleScreenTest, ScansAddExplainAndWaitForARunningChange)
{
    storeCatalog();
    SaleScreen* screen = open();
    auto* field = kit::byKey<QLineEdit>(&window, "caisse-search");
    // Acts like a barcode reader, which types the code and ends with Enter: the field's
    // returnPressed signal is emitted directly, so neither focus nor an active window is needed.
    const auto scan = [&](const char* code) {
        field->setText(QString::fromUtf8(code));
        QMetaObject::invokeMethod(field, "returnPressed");
    };
    // The spaces around the code must not count: it still finds product 111.
    scan(" 111 ");
    ASSERT_TRUE(settledOn(screen, 1000));
    // After a hit the field is cleared for the next scan, and the full list of five comes back.
    ASSERT_TRUE(kit::waitUntil([&] { return field->text().isEmpty() && screen->results().size() == 5; }));
    EXPECT_EQ(screen->cart()->lines()[0].product().uuid, "p-1");

    scan("000");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error().has_value(); }));
    EXPECT_EQ(screen->error(), "Code-barres inconnu. Recherche le produit par son nom.");
    // An unknown code stays in the field, so the seller can correct it or read it out.
    EXPECT_EQ(field->text(), "000");

    scan("333");
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error() == "Plusieurs produits portent ce code. Sélectionne le bon produit."; }));
    // Two products carry this code, so none is added: the list narrows to both and the choice is
    // left to the seller.
    ASSERT_TRUE(kit::waitUntil([&] { return screen->results().size() == 2; }));
    EXPECT_EQ(field->text(), "333");
    EXPECT_EQ(screen->cart()->lines().size(), 1);

    // Three scans while the checkout runs: each lands once, in order, after it.
    field->clear();
    press(screen, "caisse-pay");
    ASSERT_TRUE(kit::waitUntil([&] { return providers->router().topName() == "/etape-client"; }));
    for (const char* code : {"222", "111", "222"})
        scan(code);
    // The field is emptied at once for each code although the cart has not moved: the codes are
    // waiting elsewhere, and a later scan cannot run into the text of an earlier one.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(screen->cart()->lines().size(), 1);
    QWidget* back = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        kit::dropDeleted();
        back = kit::byKey<QWidget>(&window, "checkout-back", true);
        return back && !providers->router().topRefusesBack();
    }));
    kit::click(back);
    ASSERT_TRUE(kit::waitUntil([&] {
        // Waits for the effect of the last scan. The cart starts with one of the first product;
        // 222, 111 and 222 again bring it to two of each, with the second product as a new second
        // line.
        return !screen->busy() && screen->cart()->lines().size() == 2 && screen->cart()->lines()[1].quantityMillis() == 2000;
    }));
    EXPECT_EQ(screen->cart()->lines()[0].product().uuid, "p-1");
    EXPECT_EQ(screen->cart()->lines()[0].quantityMillis(), 2000);
    EXPECT_EQ(screen->cart()->lines()[1].product().uuid, "p-2");
    EXPECT_EQ(storedCarts()[0], *screen->cart());
}

TEST_F(SaleScreenTest, TheProductSheetShowsThePricesAndAddsToTheCart)
{
    storeCatalog();
    // The wildcard answers both the stock and the details of a product with one body, which is
    // enough for the stock text checked below.
    backend.on("GET", "/api/v1/terminal/products/*", 200, R"({"data":{"physical":4,"available":4,"can_adjust":false}})");
    SaleScreen* screen = open();
    auto* grid = kit::byKey<QListView>(&window, "caisse-product-grid");
    ASSERT_TRUE(kit::waitUntil([&] { return grid->model()->rowCount() == 5 && laidOut(grid, 0); }));
    const QRect tile = grid->visualRect(grid->model()->index(0, 0));
    // A spot 29 pixels in from the tile's top right corner opens the sheet; the centre, which
    // tapResult uses, would add the product instead.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(tile.right() - 29, tile.top() + 29));
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* add = kit::byKey<QWidget>(&window, "caisse-sheet-add");
        return add && add->isVisible();
    }));
    EXPECT_TRUE(screen->cart()->lines().isEmpty());
    // Both prices come from the stored product: 120 with tax and 12000 / 121 = 99 before it.
    EXPECT_EQ(kit::byKey<QLabel>(&window, "caisse-sheet-price")->text(), QString::fromUtf8("1,20\u00A0€ TTC · 0,99\u00A0€ HT"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "4 en magasin · 4 disponible(s)") != nullptr; }));
    kit::click(kit::byKey<QWidget>(&window, "caisse-sheet-add"));
    ASSERT_TRUE(settledOn(screen, 1000));
    EXPECT_EQ(screen->cart()->lines()[0].product().uuid, "p-1");
}

TEST_F(SaleScreenTest, LayoutsShortcutBadgeAndNoSessionStrip)
{
    storeCatalog();
    // Three empty entries: the badge shows how many there are, so their content does not matter.
    backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200, R"({"data":[{},{},{}]})");
    backend.on("GET", "/api/v1/terminal/shifts/current", 200, R"({"data":null})");
    SaleScreen* screen = open();
    // The header's actions are made again as the screen's state comes in,
    // the badge with them: looked up afresh, never held across a wait.
    const auto shownBadge = [&]() -> QLabel* {
        kit::dropDeleted();
        auto* found = kit::byKey<QLabel>(&window, "caisse-sale-menu-badge");
        return found && found->isVisible() ? found : nullptr;
    };
    // Kept from the look-up that ended the wait: a second one could fall
    // between two headers and find none.
    QLabel* badge = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (badge = shownBadge()) != nullptr; }));
    EXPECT_EQ(badge->text(), "3");
    // A pill of its own, whole inside the menu button that clips it.
    ASSERT_EQ(badge->parentWidget()->objectName(), "caisse-sale-menu");
    const QRect within = badge->parentWidget()->rect();
    EXPECT_TRUE(within.contains(badge->geometry())) << badge->x() << ',' << badge->y() << ' ' << badge->width() << 'x'
                                                     << badge->height() << " in " << within.width() << 'x' << within.height();
    EXPECT_EQ(badge->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(kit::byKey<QWidget>(&window, "caisse-sale-no-session")->isVisible());
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-pay")->text(), "Ouvre la session pour encaisser");
    // The fixture's window is 1300 wide, above the 1200 limit, hence the wide basket of 440 and no
    // tabs.
    EXPECT_EQ(kit::byKey<QWidget>(&window, "caisse-basket-host")->width(), 440);
    EXPECT_FALSE(kit::byKey<QWidget>(&window, "caisse-tab-catalog")->isVisible());

    // Below 900 the two panels no longer fit side by side; they become two tabs, and only one of
    // them shows at a time.
    window.resize(800, 700);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-tab-catalog")->isVisible(); }));
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-tab-basket")->text(), QString::fromUtf8("Panier · 0"));
    EXPECT_EQ(kit::byKey<QPushButton>(&window, "caisse-see-basket")->text(), QString::fromUtf8("Voir le panier · 0,00\u00A0€ TTC"));
    EXPECT_FALSE(kit::byKey<QWidget>(&window, "caisse-basket-host")->isVisible());
    press(screen, "caisse-see-basket");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-basket-host")->isVisible(); }));
    EXPECT_FALSE(kit::byKey<QWidget>(&window, "caisse-catalog-panel")->isVisible());
    press(screen, "caisse-tab-catalog");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-catalog-panel")->isVisible(); }));

    // Shortcuts and focus belong to the active window.
    window.activateWindow();
    ASSERT_TRUE(kit::waitUntil([&] { return window.isActiveWindow(); }));
    auto* search = kit::byKey<QLineEdit>(&window, "caisse-search");
    kit::byKey<QWidget>(&window, "caisse-see-basket")->setFocus();
    // The focus is put elsewhere first and checked, so that Ctrl+F alone can explain why the
    // search field has it afterwards.
    ASSERT_FALSE(search->hasFocus());
    QTest::keyClick(kit::byKey<QWidget>(&window, "caisse-see-basket"), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(kit::waitUntil([&] { return search->hasFocus(); }));
}

// Saves pictures of the screen in both themes and at two widths for a person to look at. The
// checks make sure that each view was reached and its file written; they do not compare pixels.
TEST_F(SaleScreenTest, Screenshots)
{
    storeCatalog();
    backend.on("GET", "/api/v1/terminal/products/*", [](const RecordedRequest& request) {
        // Two requests share the wildcard: the path ending in /stock gets the quantities, the
        // other one the product's texts.
        if (request.path.endsWith(QStringLiteral("/stock")))
            return FakeResponse::json(200, R"({"data":{"physical":12,"available":10.5,"can_adjust":true}})");
        return FakeResponse::json(200, R"({"data":{"allergens":[{"name":"Gluten"}],"sections":[{"title":"Nutrition","rows":[{"label":"Énergie","value":"250 kcal"}]}],
            "texts":[{"title":"Conseils","text":"À conserver au sec."}]}})");
    });
    backend.on("POST", "/api/v1/terminal/sales/quote", 200,
               R"({"data":{"quote_uuid":"q","totals":{"subtotal_minor":390,"discount_minor":30,"tax_minor":62,"total_minor":360,"promo_minor":30,
                   "tax_breakdown":[{"rate":21,"tax_minor":62}]},"lines":[{"product_uuid":"p-1","promo_minor":30,"promo_label":"2e à moitié prix"}]}})");
    // The environment variable chooses the folder; without it the pictures go to the system's
    // temporary folder. mkpath creates what is needed and accepts a folder that already exists.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-caisse-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/caisse");
    QDir().mkpath(base);
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        // Set in each pass, because the previous one ends at the narrow width of 700.
        window.resize(1300, 800);
        SaleScreen* screen = open();
        if (!dark) {
            // The dark pass opens on the same saved cart.
            tapResult(screen, 0);
            ASSERT_TRUE(settledOn(screen, 1000));
            press(screen, "caisse-line-plus-0");
        }
        // The quote brings the promotion and the totals; a picture taken earlier would show the
        // local estimate.
        ASSERT_TRUE(kit::waitUntil([&] { return screen->quote().has_value() && !screen->busy(); }));
        kit::settle(5);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(window.grab().save(base + QStringLiteral("/sale-wide-") + scheme + QStringLiteral(".png")));
        // The categories with the breadcrumb, then the product sheet.
        press(screen, "caisse-catalog-categories");
        auto* categories = kit::byKey<QListView>(&window, "caisse-category-grid");
        ASSERT_TRUE(kit::waitUntil([&] { return categories->model()->rowCount() == 2 && laidOut(categories, 1); }));
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {},
                          categories->visualRect(categories->model()->index(1, 0)).center());
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-breadcrumb") != nullptr; }));
        kit::settle(5);
        EXPECT_TRUE(window.grab().save(base + QStringLiteral("/sale-categories-") + scheme + QStringLiteral(".png")));
        auto* grid = kit::byKey<QListView>(&window, "caisse-product-grid");
        const QRect tile = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(tile.right() - 29, tile.top() + 29));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&window, "Conseils") != nullptr; }));
        kit::settle(5);
        EXPECT_TRUE(window.grab().save(base + QStringLiteral("/sale-sheet-") + scheme + QStringLiteral(".png")));
        // The sheet has to be closed before the catalog can be used again; going back to all
        // products then leaves the narrow picture without a chosen category.
        FocusRoute::of(kit::byKey<QWidget>(&window, "caisse-sheet-add"))->close();
        press(screen, "caisse-catalog-all");

        window.resize(700, 800);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&window, "caisse-tab-catalog")->isVisible(); }));
        kit::settle(5);
        EXPECT_TRUE(window.grab().save(base + QStringLiteral("/sale-narrow-") + scheme + QStringLiteral(".png")));
        // Leaves the sale so that the next pass builds its screen under the other theme.
        providers->router().go(QStringLiteral("/"));
    }
    // The theme belongs to the whole process, so the light one is put back for the tests that
    // follow.
    TiskrelTheme::apply(false);
}

TEST_F(SaleScreenTest, ActionsMenuEntriesAndTheSessionOpenedFromIt)
{
    storeCatalog();
    backend.on("GET", "/api/v1/terminal/terminal-payments/unattached", 200, R"({"data":[{},{}]})");
    backend.on("GET", "/api/v1/terminal/shifts/current", 200, R"({"data":null})");
    backend.on("POST", "/api/v1/terminal/shifts", 201, kOpenShift);
    SaleScreen* screen = open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->unattached() == 2; }));
    press(screen, "caisse-sale-menu");
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (menu = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr; }));
    // Writes the menu as one list of texts, with separators as a dash and disabled entries marked
    // "(off)", so that names, order and state are compared together.
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("—") : action->text() + (action->isEnabled() ? "" : " (off)"));
    // The one entry that is off is the order for a date, which needs lines in the cart. The count
    // of 2 in the payments entry comes from the two unattached ones.
    EXPECT_EQ(entries, QStringList({"Ouvrir la session", "Promotions actives", "Ventes à confirmer", "Retraits web",
                                    "Commande pour une date (off)", "Commandes à encaisser", "Mises de côté",
                                    "Mes ventes du jour", "2 paiement(s) à rapprocher", "Retour sur ticket",
                                    "Facture sur ticket", "Vendre une carte cadeau", "—",
                                    "Imprimante et tiroir-caisse", "Monnayeur", "Actualiser le catalogue"}));
    QAction* first = menu->actions().first();
    menu->close();
    first->trigger();
    ASSERT_NE(kit::waitForControl(&window, "caisse-open-shift-submit"), nullptr) << kit::visibleTexts(&window).join("|").toStdString();
    // Zero is a valid opening fund and must be sent as 0, not treated as an empty entry.
    kit::byKey<QLineEdit>(&window, "caisse-shift-fund", true)->setText("0");
    kit::click(kit::byKey<QWidget>(&window, "caisse-open-shift-submit", true));
    ASSERT_TRUE(kit::waitUntil([&] { return screen->shift().has_value(); }));
    EXPECT_EQ(screen->shift()->id, "sh-1");
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<QWidget>(&window, "caisse-sale-no-session")->isVisible(); }));
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/shifts").at(0).body, R"({"opening_fund_minor":0})");

    press(screen, "caisse-sale-menu");
    // Visibility is checked as well, because the menu closed earlier may still be found under the
    // same name.
    ASSERT_TRUE(kit::waitUntil([&] { return (menu = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr &&
                                            menu->isVisible(); }));
    // The first entry follows the session: it opened one before and now gives its report.
    EXPECT_EQ(menu->actions().first()->text(), "Rapport de session");
    menu->close();
}

TEST_F(SaleScreenTest, SalesSummaryFailures)
{
    storeCatalog();
    // Answers are used in turn. The first press fails on reading the report; the second gets it
    // and fails at the printer, as no printer is configured in this test.
    backend.onSequence("GET", "/api/v1/terminal/shifts/sh-1/report",
                       {FakeResponse::json(500, R"({"message":"Panne."})"),
                        FakeResponse::json(200, R"({"data":{"kind":"X","report":{"sales":{"count":1}}}})")});
    SaleScreen* screen = open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->shift().has_value(); }));
    // The texts are in the order of the answers, so each press must give the message of its own
    // step, not a common one.
    for (const char* text : {"Résumé indisponible : réessaie dans un instant.",
                             "Impression impossible : vérifie l’imprimante dans les réglages."}) {
        press(screen, "caisse-sale-print-summary");
        ASSERT_TRUE(kit::waitUntil([&] {
            auto* bar = kit::byKey<QWidget>(&window, "tiskrel-snack-bar", true);
            return bar && kit::byText(bar, QString::fromUtf8(text)) != nullptr;
        })) << text;
        // A press during a running print is ignored, so the next round starts once this one is
        // over.
        ASSERT_TRUE(kit::waitUntil([&] { return !screen->printing(); }));
    }
}

// The sales summary is one press from its report's read to the printer: a
// second tap while the report is read asks nothing more.
TEST_F(SaleScreenTest, ASecondTapWhileTheSummaryRunsAsksNothingMore)
{
    storeCatalog();
    FakeGate held;
    backend.on("GET", "/api/v1/terminal/shifts/sh-1/report", [held](const RecordedRequest&) {
        held.pass();
        return FakeResponse::json(200, R"({"data":{"kind":"X","report":{"sales":{"count":1}}}})");
    });
    SaleScreen* screen = open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->shift().has_value(); }));
    press(screen, "caisse-sale-print-summary");
    ASSERT_TRUE(kit::waitUntil([&] { return held.held() == 1; }));
    EXPECT_TRUE(screen->printing());
    kit::dropDeleted();
    // The click is sent whatever state the button is in; it must have no effect because the report
    // is still being read.
    kit::click(kit::byKey<QWidget>(&window, "caisse-sale-print-summary"));
    held.open();
    ASSERT_TRUE(kit::waitUntil([&] { return !screen->printing(); }));
    // Counted after the held answer has passed and the printing is over, when a second read would
    // have had its chance to be sent.
    EXPECT_EQ(backend.count("GET", "/api/v1/terminal/shifts/sh-1/report"), 1);
}

TEST_F(SaleScreenTest, BuiltInConfigurationKeepsGiftCardsOffAndRefreshLoadsAgain)
{
    storeCatalog();
    // The server gives no configuration and the till has none stored, so the built-in one applies,
    // and it does not offer gift cards.
    backend.on("GET", "/api/v1/terminal/config", 500, R"({"message":"Panne."})");
    SaleScreen* screen = open();
    // Counted once the screen has loaded. Refreshing must raise it, which shows that the
    // configuration is asked for again even though it failed before.
    const int configs = backend.count("GET", "/api/v1/terminal/config");
    press(screen, "caisse-sale-menu");
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (menu = kit::byKey<QMenu>(&window, "caisse-sale-actions")) != nullptr; }));
    QAction* giftCard = menu->findChild<QAction*>("caisse-action-giftCard");
    QAction* refresh = menu->findChild<QAction*>("caisse-action-refresh");
    ASSERT_TRUE(giftCard && refresh);
    EXPECT_FALSE(giftCard->isEnabled());
    menu->close();
    refresh->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/terminal/config") > configs && !screen->loading(); }));
}

// The seller's lock is the kit's press: busy until the lock has an answer,
// so a second press sends nothing, and nothing of it goes out outside the kit.
TEST_F(SaleScreenTest, TheSellersLockIsOnePressOfTheKit)
{
    // Starts watching before the screen exists, so a request sent while it opens is seen as well.
    const kit_writes::Watch watch;
    FakeGate held;
    backend.on("POST", "/api/v1/terminal/lock", [held](const RecordedRequest&) {
        held.pass();
        return FakeResponse::json(200, R"({"data":null})");
    });
    backend.on("GET", "/api/v1/terminal/users", 200, R"({"data":[]})");
    SaleScreen* screen = open();
    press(screen, "caisse-sale-lock");
    // The request has reached the server and waits there: the moment between the press and its
    // answer, in which a second press could do harm.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    kit::dropDeleted();
    QWidget* lock = kit::byKey<QWidget>(&window, "caisse-sale-lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->isEnabled());
    kit::click(lock);
    held.open();
    // The page changes after the answer, so arriving at "/" shows that the lock was accepted.
    ASSERT_TRUE(kit::waitUntil([&] { return providers->router().location() == "/"; }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/lock"), 1);
    QStringList locks;
    // Looks at the lines that mention the lock and no others, as this test makes no claim about
    // the remaining traffic of the screen.
    for (const QString& line : watch.outside())
        if (line.contains(QStringLiteral("lock")))
            locks << line;
    EXPECT_TRUE(locks.isEmpty()) << locks.join(QStringLiteral(", ")).toStdString();
}

// The checkout is the pay button's press: while its quote is held at the
// server the button is the kit's busy one, a second press and Enter price
// nothing more, and the sale's controls wait with it.
TEST_F(SaleScreenTest, TheCheckoutIsThePayButtonsPressAndPricesOnce)
{
    const kit_writes::Watch watch;
    storeCatalog();
    // The preview would send quotes to the same path. Held back for an hour, it leaves the
    // checkout's own quote as the one that can be counted.
    const ScopedTunable preview(SaleScreen::kPreviewDelay, 1h);
    FakeGate held;
    backend.on("POST", "/api/v1/terminal/sales/quote", [held](const RecordedRequest&) {
        held.pass();
        // A refusal ends the checkout on the sale screen, with the server's message, and no
        // payment page has to be dealt with.
        return FakeResponse::json(422, R"({"message":"Panier refusé."})");
    });
    SaleScreen* screen = open();
    tapResult(screen, 0);
    ASSERT_TRUE(settledOn(screen, 1000));
    press(screen, "caisse-pay");
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    auto* pay = kit::byKey<QPushButton>(&window, "caisse-pay", true);
    ASSERT_NE(pay, nullptr);
    EXPECT_TRUE(pay->property("tkBusy").toBool());
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(kit::byKey<QWidget>(&window, "caisse-line-plus-0")->isEnabled());
    // Tries both ways of pressing again while the quote is held, the mouse and then the Return key
    // with the focus on the button; neither may start another pricing.
    kit::click(pay);
    pay->setFocus();
    QTest::keyClick(pay, Qt::Key_Return);
    held.open();
    ASSERT_TRUE(kit::waitUntil([&] { return screen->error() == std::optional<QString>(QStringLiteral("Panier refusé.")) && !screen->busy(); }));
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/sales/quote"), 1);
    // The controls must come back after a refusal, or the seller could not change the cart that
    // was refused.
    EXPECT_TRUE(kit::byKey<QWidget>(&window, "caisse-line-plus-0")->isEnabled());
    EXPECT_TRUE(watch.outside().isEmpty()) << watch.outside().join(QStringLiteral(", ")).toStdString();
}
