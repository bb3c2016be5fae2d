/*
 * Tests two store screens, the activity list and the store's products, against a fake backend that
 * AppConfig is pointed at. A test registers its routes, opens a page through the fixture, works
 * its widgets and then compares the requests recorded by the backend with what the page shows.
 * Routes must stand before the page is opened, since opening it loads at once. Answers that must
 * arrive late, or be looked at in flight, are held and released by hand. Texts built from JSON
 * alone are checked through static functions, without a page.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/snack_bar.h"
#include "core/utils/json.h"
#include "gestion/stores/store_activity_page.h"
#include "gestion/stores/store_products_page.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Members are destroyed in reverse order, so the backend, session and plugins outlive the pages;
// TearDown still drops the pages earlier, while the configuration is loaded.
class StoreScreensTest : public ::testing::Test {
protected:
    // The backend is a member and so already has its address here. The /g at the end of the base
    // URL is why the routes in the tests start with /g.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    // The pages go first, then events still pending get a chance to run, and the configuration is
    // unloaded last because such work may read it.
    void TearDown() override
    {
        activity.reset();
        products.reset();
        kit::settle(5);
        AppConfig::unload();
    }
    // The width matters: at 900 the store's actions are buttons, at 500 they are gathered in a
    // menu. The id 7 makes the path /g/stores/7.
    void openActivity(int width = 900)
    {
        activity = std::make_unique<StoreActivityPage>(json::parse(R"({"id":7,"name":"Grand-Place"})"));
        activity->resize(width, 700);
        activity->show();
        ASSERT_TRUE(kit::waitUntil([&] { return !activity->isLoading(); }));
        kit::settle();
    }
    // Mind the order: this helper takes editable then embedded, while the page's constructor takes
    // embedded then editable. Both are bool, so a swap would compile unnoticed.
    void openProducts(bool editable = true, bool embedded = false)
    {
        products = std::make_unique<StoreProductsPage>(embedded, editable, GestionService(), json::parse(R"({"id":"s-1","name":"Grand-Place"})"));
        products->resize(700, 700);
        products->show();
        ASSERT_TRUE(kit::waitUntil([&] { return !products->isLoading(); }));
        kit::settle();
    }
    // Bodies come back as raw text in the order recorded, so the comparisons are strict about key
    // order and about an explicit null as against a missing key.
    QStringList sentBodies(const QString& method, const QString& path)
    {
        QStringList bodies;
        for (const RecordedRequest& request : backend.requests(method, path))
            bodies.append(QString::fromUtf8(request.body));
        return bodies;
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<StoreActivityPage> activity;
    std::unique_ptr<StoreProductsPage> products;
};

// The first order has no number, so its title falls back to its status. The second has an id with
// a slash and a total that is not a number, and the third entry is not an object. last_page lets
// the pager go on to 3.
const QByteArray kOrders = R"({"data":[{"id":1,"number":null,"date":"2026-12-01","status":"draft","total_minor":1250},
  {"id":"a/b","number":"C-2","total_minor":"abc","currency":"EUR"},"x"],"last_page":3})";

// Three cases of minimum: p1 has none of its own but 2 from its sheet, p2 has its own 1.25, p3 has
// neither and is switched off. p2 has no "available" key, which counts as offered. A last_page of
// 2 brings out the button for more.
const QByteArray kProducts = R"({"data":[
  {"uuid":"p1","name":"Baguette","reference":"B1","available":true,"min_quantity":null,"product_min_quantity":2},
  {"uuid":"p2","name":"Croissant","reference":"","min_quantity":1.25,"product_min_quantity":null},
  {"uuid":"p3","name":"Éclair","available":false,"min_quantity":null,"product_min_quantity":null}],
  "meta":{"current_page":1,"last_page":2}})";

} // namespace

TEST(StoreActivityTexts, AmountsAndAddresses)
{
    // The kit's figures: a decimal comma, thousands grouped by a narrow
    // no-break space, a no-break space before the currency; half cents away from zero.
    const struct {
        // total_minor counts hundredths: 1250 gives 12,50. 450.5 is rounded to 451 and gives 4,51,
        // and -0.4 rounds to zero, which must not show a minus sign. A missing currency is EUR,
        // and a total that cannot be read is zero.
        const char* document;
        const char* shown;
    } amounts[] = {{R"({"total_minor":1250})", "12,50\u00A0EUR"},
                   {R"({"total_minor":"abc","currency":"USD"})", "0,00\u00A0USD"},
                   {R"({"total_minor":"990","currency":"EUR"})", "9,90\u00A0EUR"},
                   {R"({})", "0,00\u00A0EUR"},
                   {R"({"total_minor":745})", "7,45\u00A0EUR"},
                   {R"({"total_minor":123456789})", "1\u202F234\u202F567,89\u00A0EUR"},
                   {R"({"total_minor":450.5})", "4,51\u00A0EUR"},
                   {R"({"total_minor":-450.5})", "-4,51\u00A0EUR"},
                   {R"({"total_minor":-0.4})", "0,00\u00A0EUR"}};
    for (const auto& c : amounts)
        EXPECT_EQ(StoreActivityPage::_amount(json::parse(c.document)), QString::fromUtf8(c.shown)) << c.document;
    // The row's second line: a French day and the status's label, never the codes.
    const std::pair<const char*, const char*> lines[] = {
        {R"({"date":"2026-12-14","status":"draft"})", "14/12/2026 · Brouillon"},
        {R"({"date":"2026-12-14","status":"completed"})", "14/12/2026 · Terminée"},
        {R"({"date":"2026-12-14T23:30:00","status":"paid"})", "14/12/2026 · Payé"},
        {R"({"date":"2026-12-14","status":"on_hold"})", "14/12/2026 · on_hold"},
        {R"({"status":"cancelled"})", "Annulée"},
        {R"({"date":"2026-12-14"})", "14/12/2026"},
        {R"({})", ""},
    };
    // The separator appears only when both parts do. A time of 23:30 does not push the day on, and
    // a status without a label, such as on_hold, is shown as its code.
    for (const auto& [document, line] : lines)
        EXPECT_EQ(StoreActivityPage::_documentLine(json::parse(document)), QString::fromUtf8(line)) << document;
    // The slash in the id is escaped so that a/b stays one segment of the path instead of adding a
    // level.
    EXPECT_EQ(StoreActivityPage::_documentPath(QStringLiteral("order"), QStringLiteral("a/b")), "/commandes/a%2Fb");
    EXPECT_EQ(StoreActivityPage::_documentPath(QStringLiteral("ticket"), QStringLiteral("5")), "/caisses/ventes/5");
}

TEST_F(StoreScreensTest, PagesThroughOrdersThenSalesFromPageOne)
{
    backend.on("GET", "/g/stores/7/activity", [](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("type")) == u"ticket")
            return FakeResponse::json(200, R"({"data":[{"id":9,"number":"T-9","total_minor":500}]})");
        return FakeResponse::json(200, kOrders);
    });
    openActivity();
    EXPECT_EQ(backend.requests("GET", "/g/stores/7/activity").first().query, "type=order&page=1");
    EXPECT_EQ(kit::byKey<QLabel>(activity.get(), QStringLiteral("store-activity-title"), true)->text(), "Brouillon");
    EXPECT_TRUE(kit::visibleTexts(activity.get()).contains(QStringLiteral("12,50\u00A0EUR")));
    EXPECT_TRUE(kit::visibleTexts(activity.get()).contains(QStringLiteral("0,00\u00A0EUR")));
    for (int page = 2; page <= 3; ++page) {
        kit::click(kit::byKey<QPushButton>(activity.get(), QStringLiteral("store-activity-next"), true));
        // Both conditions are needed: the page may be idle before the click has taken effect, or
        // have its new number while the answer is on its way.
        ASSERT_TRUE(kit::waitUntil([&] { return !activity->isLoading() && activity->page() == page; }));
        kit::settle();
    }
    EXPECT_FALSE(kit::byKey<QPushButton>(activity.get(), QStringLiteral("store-activity-next"), true)->isEnabled());
    // The pager stands at 3 here. The change of type has to go back to page 1, or the request
    // would ask for a third page of sales, past the single one there is.
    kit::click(kit::byKey<QPushButton>(activity.get(), QStringLiteral("store-activity-ticket"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !activity->isLoading() && activity->type() == u"ticket"; }));
    kit::settle();
    EXPECT_EQ(backend.requests("GET", "/g/stores/7/activity").last().query, "type=ticket&page=1");
    // The sales answer has no last_page, so it counts as one page and neither button can move.
    EXPECT_EQ(kit::byKey<QLabel>(activity.get(), QStringLiteral("store-activity-page-text"), true)->text(), "Page 1 / 1");
    EXPECT_FALSE(kit::byKey<QPushButton>(activity.get(), QStringLiteral("store-activity-previous"), true)->isEnabled());
    EXPECT_FALSE(kit::byKey<QPushButton>(activity.get(), QStringLiteral("store-activity-next"), true)->isEnabled());
}

TEST_F(StoreScreensTest, ARowOpensItsDocumentInTheBackOfficeWithItsIdAsOneSegment)
{
    backend.on("GET", "/g/stores/7/activity", 200, kOrders);
    // The fake reports that opening the address failed; the page is expected to say nothing about
    // it, which the two snack bar checks at the end confirm.
    plugins.launchResult = false;
    openActivity();
    kit::click(kit::byKey<QWidget>(activity.get(), QStringLiteral("store-activity-row-a/b"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !plugins.openedUrls.isEmpty(); }));
    EXPECT_EQ(plugins.openedUrls.first().toString(QUrl::FullyEncoded), backend.baseUrl() + "/g/commandes/a%2Fb");
    kit::settle();
    EXPECT_EQ(activity->findChild<TiskrelSnackBar*>(), nullptr);
    EXPECT_EQ(activity->findChild<QWidget*>(QStringLiteral("tiskrel-snack-bar")), nullptr);
}

TEST_F(StoreScreensTest, ANarrowWindowGathersTheActionsInAMenu)
{
    backend.on("GET", "/g/stores/7/activity", 200, R"({"data":[]})");
    openActivity(500);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QToolButton>(activity.get(), QStringLiteral("store-activity-menu"), true) != nullptr; }));
    auto* menu = kit::byKey<QToolButton>(activity.get(), QStringLiteral("store-activity-menu"), true);
    EXPECT_EQ(menu->toolTip(), "Actions du magasin");
    QStringList entries;
    for (QAction* action : menu->menu()->actions())
        entries.append(action->text());
    EXPECT_EQ(entries, (QStringList{"Utilisateurs du magasin", "Produits du magasin", "Jours de fermeture"}));
    EXPECT_EQ(kit::byKey<QWidget>(activity.get(), QStringLiteral("store-activity-users"), true), nullptr);
    EXPECT_TRUE(kit::visibleTexts(activity.get()).contains(QStringLiteral("Aucun document à afficher pour ce magasin avec vos droits.")));
    // The same page is widened, not a new one opened: the layout has to follow a resize and give
    // the buttons back.
    activity->resize(900, 700);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(activity.get(), QStringLiteral("store-activity-users"), true) != nullptr; }));
}

TEST(StoreProductsTexts, QuantitiesAndSubtitles)
{
    // At most three decimals and no trailing zeros: 1.0004 shows as 1 and 1.0005 as 1,001. A
    // quoted number is not accepted here and gives an empty text, unlike a total on the activity
    // page.
    const struct {
        const char* value;
        const char* shown;
    } quantities[] = {{"2", "2"}, {"1.25", "1,25"}, {"0.5", "0,5"}, {"10", "10"}, {"0", "0"}, {"1.0004", "1"}, {R"("2")", ""}, {"null", ""},
                      // The kit's figures: grouped, halves away from zero on the decimal shown.
                      {"1234.5", "1\u202f234,5"}, {"1.0005", "1,001"}};
    for (const auto& c : quantities)
        EXPECT_EQ(StoreProductsPage::_quantityText(json::parse(c.value)), QString::fromUtf8(c.shown)) << c.value;
    // The minimum's field opens with the exact stored value, which the save reads back as it is.
    const std::pair<const char*, const char*> fields[] = {{"2", "2"}, {"1.0004", "1,0004"}, {"1.0005", "1,0005"}, {"0.125", "0,125"},
                                                          {"1234.5", "1234,5"}, {R"("2")", ""}, {"null", ""}};
    // The field neither rounds nor groups. If 1.0004 were opened as 1, saving without a change
    // would alter the stored minimum, and a grouped form such as 1.234,5 is refused by the editor.
    for (const auto& [value, field] : fields)
        EXPECT_EQ(StoreProductsPage::_quantityField(json::parse(value)), QString::fromUtf8(field)) << value;
    // The store's own minimum wins over the sheet's, 1.25 over 3, and "(fiche)" marks the sheet's.
    // A product not offered shows no minimum at all, and a null "available" counts as offered.
    const struct {
        const char* product;
        const char* shown;
    } subtitles[] = {{R"({"reference":"B1","min_quantity":null,"product_min_quantity":2})", "B1 · min. 2 (fiche)"},
                     {R"({"reference":"","min_quantity":1.25,"product_min_quantity":3})", "min. 1,25"},
                     {R"({"reference":"E","available":false,"min_quantity":4})", "E · Non proposé ici"},
                     {R"({"available":null})", ""}};
    for (const auto& c : subtitles)
        EXPECT_EQ(StoreProductsPage::_subtitle(json::parse(c.product)), QString::fromUtf8(c.shown)) << c.product;
}

TEST_F(StoreScreensTest, SearchesOnceAfterTheLastKeystrokeAndDropsAnOlderAnswer)
{
    ScopedTunable quick(kStoreProductsSearchDelay, std::chrono::milliseconds(80));
    // The answer for "a" is held until the one for "ab" is shown.
    HeldAnswers older;
    // Shared and atomic because the handler sets it while the test polls it, possibly from another
    // thread, and the backend outlives this function's locals.
    auto olderAnswered = std::make_shared<std::atomic<bool>>(false);
    // The product's name repeats the search, so what is shown tells which request it came from.
    const auto answer = [](const RecordedRequest& request) {
        const QString q = request.queryValue(QStringLiteral("q"));
        return FakeResponse::json(
            200, QByteArray(R"({"data":[{"uuid":"q","name":")") + (q.isEmpty() ? "tout" : q.toUtf8()) + R"("}],"meta":{"current_page":1,"last_page":1}})");
    };
    const FakeBackend::Handler held = older.hold(answer);
    backend.on("GET", "/g/stores/s-1/products", [olderAnswered, answer, held](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("q")) != u"a")
            return answer(request);
        // The flag is set after the held call returns, so it cannot turn true before release().
        FakeResponse response = held(request);
        olderAnswered->store(true);
        return response;
    });
    openProducts();
    auto* search = kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-products-search"), true);
    kit::typeText(search, QStringLiteral("a"));
    // Opening the page was request 1. Waiting for the second before typing on makes sure that "a"
    // really went out alone and was not merged into "ab".
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stores/s-1/products") == 2; }));
    kit::typeText(search, QStringLiteral("b"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stores/s-1/products") == 3; }));
    EXPECT_EQ(backend.requests("GET", "/g/stores/s-1/products").last().query, "q=ab&page=1");
    ASSERT_TRUE(kit::waitUntil([&] { return !products->isLoading() && !products->products().isEmpty() &&
                                             json::text(products->products().first(), "name") == u"ab"; }));
    // The answer for "a" comes last and is dropped.
    older.release();
    // The handler's flag alone is not enough: the client may still be reading the answer. With
    // none in flight and the loop settled, an unchanged list means that the answer was dropped.
    ASSERT_TRUE(kit::waitUntil([&] { return olderAnswered->load() && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle(5);
    EXPECT_EQ(json::text(products->products().first(), "name"), "ab");

    // Two quick keystrokes make one request.
    search->clear();
    // Clearing the box is a search of its own and has to be seen as request 4; otherwise it could
    // merge with what is typed next.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stores/s-1/products") == 4; }));
    kit::typeText(search, QStringLiteral("xy"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/stores/s-1/products") == 5; }));
    // Had "x" gone out alone, it would be request 5 and the query would hold q=x.
    EXPECT_EQ(backend.requests("GET", "/g/stores/s-1/products").last().query, "q=xy&page=1");
}

TEST_F(StoreScreensTest, SwitchingOffThenOnSendsNoMinimumAndTheSheetsAppliesAgain)
{
    backend.on("GET", "/g/stores/s-1/products", 200, kProducts);
    backend.on("PUT", "/g/stores/s-1/products/p2", 200, R"({"data":{}})");
    openProducts();
    kit::click(kit::byKey<QCheckBox>(products.get(), QStringLiteral("store-product-available-p2"), true));
    // The count shows that the request arrived, isSaving() that its answer was taken in; the
    // second click waits for both so as to be a change of its own.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/stores/s-1/products/p2") == 1 && !products->isSaving(QStringLiteral("p2")); }));
    kit::settle();
    kit::click(kit::byKey<QCheckBox>(products.get(), QStringLiteral("store-product-available-p2"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/stores/s-1/products/p2") == 2 && !products->isSaving(QStringLiteral("p2")); }));
    // p2 had a minimum of 1.25. Switching it off sends null, and switching it on again sends null
    // too, so the old 1.25 is not brought back.
    EXPECT_EQ(sentBodies("PUT", "/g/stores/s-1/products/p2"),
              (QStringList{R"({"available":false,"min_quantity":null})", R"({"available":true,"min_quantity":null})"}));
    // With a sheet minimum, it shows again from the sheet.
    EXPECT_EQ(StoreProductsPage::_subtitle(json::parse(R"({"available":true,"min_quantity":null,"product_min_quantity":3})")), "min. 3 (fiche)");
}

TEST_F(StoreScreensTest, TheMinimumEditorSendsNoMinimumForZeroOrEmptyAndRefusesATypo)
{
    backend.on("GET", "/g/stores/s-1/products", 200, kProducts);
    backend.on("PUT", "/g/stores/s-1/products/p1", 200, R"({"data":{}})");
    openProducts();
    kit::click(kit::byKey<QWidget>(products.get(), QStringLiteral("store-product-p1"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true) != nullptr; }));
    kit::settle();
    EXPECT_TRUE(kit::visibleTexts(products.get()).contains(QStringLiteral("Vide = minimum de la fiche (2).")));
    // A typo used to close the dialog and clear the minimum: it is refused
    // inside, the text kept, nothing sent.
    const struct {
        // Exponents, grouping dots, units and a number of 20 digits are not taken as numbers; -2
        // is a number but not positive; 0,0004 has four decimals where three are allowed.
        const char* typed;
        const char* refusal;
    } typos[] = {
        {" abc ", "Minimum dans ce magasin : nombre attendu."},
        {"1e3", "Minimum dans ce magasin : nombre attendu."},
        {"2E2", "Minimum dans ce magasin : nombre attendu."},
        {"-2", "Minimum dans ce magasin : nombre positif attendu."},
        {"1.234,5", "Minimum dans ce magasin : nombre attendu."},
        {"0,0004", "Minimum dans ce magasin : au plus 3 décimales."},
        {"12345678901234567890", "Minimum dans ce magasin : nombre attendu."},
        {"3 pièces", "Minimum dans ce magasin : nombre attendu."},
    };
    auto* field = kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true);
    for (const auto& typo : typos) {
        SCOPED_TRACE(typo.typed);
        field->setText(QString::fromUtf8(typo.typed));
        kit::click(kit::byKey<QPushButton>(products.get(), QStringLiteral("store-product-min-save"), true));
        // No wait: the refusal has to be on screen as soon as the click returns, before any
        // request.
        EXPECT_TRUE(kit::byText(products->window(), QString::fromUtf8(typo.refusal)));
        // The same pointer means that the editor was neither closed nor built again.
        EXPECT_EQ(kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true), field);
        EXPECT_EQ(field->text(), QString::fromUtf8(typo.typed));
    }
    // Counted once the requests have ended, or a PUT still on its way would be missed.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("PUT", "/g/stores/s-1/products/p1"), 0);
    field->setText(QStringLiteral("1,5"));
    kit::click(kit::byKey<QPushButton>(products.get(), QStringLiteral("store-product-min-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/stores/s-1/products/p1") == 1 && !products->isSaving(QStringLiteral("p1")); }));
    int sent = 1;
    for (const char* text : {"0", ""}) {
        // Applied directly instead of through the editor. Zero and an empty text both mean no
        // minimum and are sent as null.
        products->_applyMinimum(QStringLiteral("p1"), QString::fromLatin1(text));
        ++sent;
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/stores/s-1/products/p1") == sent && !products->isSaving(QStringLiteral("p1")); }));
    }
    // The spaces around the figure are ignored: " 3 " is sent as the number 3.
    products->_applyMinimum(QStringLiteral("p1"), QStringLiteral(" 3 "));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/g/stores/s-1/products/p1") == sent + 1 && !products->isSaving(QStringLiteral("p1")); }));
    QStringList bodies = sentBodies("PUT", "/g/stores/s-1/products/p1");
    EXPECT_EQ(bodies.takeFirst(), R"({"available":true,"min_quantity":1.5})");
    EXPECT_EQ(bodies.takeLast(), R"({"available":true,"min_quantity":3})");
    // Four bodies were sent: "1,5", "0", the empty text and " 3 ". With the first and last taken
    // off, the two that mean no minimum remain.
    for (int i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(bodies[i], R"({"available":true,"min_quantity":null})") << i;
}

// The minimum is written from inside its editor: a refusal is told there
// with the text kept and the product as it was; once written it closes.
TEST_F(StoreScreensTest, ARefusedMinimumKeepsTheEditorWithWhatWasTyped)
{
    backend.on("GET", "/g/stores/s-1/products", 200, kProducts);
    backend.on("PUT", "/g/stores/s-1/products/p1", 422, R"({"message":"Minimum refusé."})");
    openProducts();
    const Json before = products->products()[0];
    kit::click(kit::byKey<QWidget>(products.get(), QStringLiteral("store-product-p1"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true) != nullptr; }));
    kit::settle();
    auto* field = kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true);
    field->clear();
    kit::typeText(field, QStringLiteral("4,5"));
    kit::click(kit::byKey<QPushButton>(products.get(), QStringLiteral("store-product-min-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::visibleTexts(products->window()).contains(QStringLiteral("Minimum refusé.")); }));
    ASSERT_EQ(kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true), field) << "the editor closed";
    EXPECT_EQ(field->text(), QStringLiteral("4,5"));
    EXPECT_FALSE(products->isSaving(QStringLiteral("p1")));
    EXPECT_EQ(products->products()[0], before);

    // Replaces the 422 route. The second click sends the text still in the field, 4,5, with no
    // retyping.
    backend.on("PUT", "/g/stores/s-1/products/p1", 200, R"({"data":{}})");
    kit::click(kit::byKey<QPushButton>(products.get(), QStringLiteral("store-product-min-save"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true); }));
    EXPECT_EQ(backend.count("PUT", "/g/stores/s-1/products/p1"), 2);
    EXPECT_EQ(json::at(products->products()[0], "min_quantity"), Json(4.5));
}

TEST_F(StoreScreensTest, ARefusedChangeIsPutBackWithASnackBar)
{
    backend.on("GET", "/g/stores/s-1/products", 200, kProducts);
    // The refusal is held at the fake while the change in flight is looked at.
    HeldAnswers refusal;
    backend.on("PUT", "/g/stores/s-1/products/p2",
               refusal.hold(FakeResponse::json(422, R"({"errors":{"available":["Produit obligatoire dans ce magasin."]}})")));
    openProducts();
    kit::click(kit::byKey<QCheckBox>(products.get(), QStringLiteral("store-product-available-p2"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return products->isSaving(QStringLiteral("p2")); }));
    // The change shows at once, before the backend has answered; the refusal is what undoes it.
    EXPECT_FALSE(StoreProductsPage::_offered(products->products()[1]));
    // The row drawn again shows itself on a later turn.
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(products.get(), QStringLiteral("store-product-saving-p2"), true) != nullptr; }));
    refusal.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !products->isSaving(QStringLiteral("p2")); }));
    EXPECT_TRUE(StoreProductsPage::_offered(products->products()[1]));
    // The whole product has to come back, not just the switch: switching off also sends a null
    // minimum, so 1.25 would be lost if "available" alone were restored.
    EXPECT_EQ(json::at(products->products()[1], "min_quantity"), Json(1.25));
    QCheckBox* available = nullptr;
    // The box is looked up afresh, since the row may have been drawn again since the click.
    ASSERT_TRUE(kit::waitUntil([&] {
        return (available = kit::byKey<QCheckBox>(products.get(), QStringLiteral("store-product-available-p2"), true)) != nullptr;
    }));
    EXPECT_TRUE(available->isChecked());
    TiskrelSnackBar* snack = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (snack = products->window()->findChild<TiskrelSnackBar*>()) != nullptr; }));
    // The text joins the product's name, the page's own sentence and the message found under
    // errors.available.
    EXPECT_EQ(snack->text(), "Croissant : modification non enregistrée. Produit obligatoire dans ce magasin.");
}

TEST_F(StoreScreensTest, WithoutTheRightNothingMovesAndEmbeddedDrawsNoFrame)
{
    backend.on("GET", "/g/stores/s-1/products", 200, kProducts);
    openProducts(false, true);
    EXPECT_EQ(products->findChild<TiskrelScreenScaffold*>(), nullptr);
    EXPECT_FALSE(kit::byKey<QCheckBox>(products.get(), QStringLiteral("store-product-available-p1"), true)->isEnabled());
    kit::click(kit::byKey<QWidget>(products.get(), QStringLiteral("store-product-p1"), true));
    kit::settle(5);
    EXPECT_EQ(kit::byKey<QLineEdit>(products.get(), QStringLiteral("store-product-min"), true), nullptr);
    // Goes past the disabled box: the function itself has to refuse when the page is not editable,
    // whatever calls it.
    products->_switch(QStringLiteral("p1"), false);
    kit::settle(5);
    EXPECT_EQ(backend.count("PUT", "/g/stores/s-1/products/p1"), 0);
}

TEST_F(StoreScreensTest, AFailedNextPageShowsItsErrorInsteadOfMore)
{
    backend.onSequence("GET", "/g/stores/s-1/products",
                       {FakeResponse::json(200, kProducts), FakeResponse::json(500, R"({"message":"Serveur indisponible."})")});
    openProducts();
    kit::click(kit::byKey<QPushButton>(products.get(), QStringLiteral("store-products-more"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return !products->isLoading() && products->error().has_value(); }));
    kit::settle();
    // With an empty search, q is left out of the query altogether.
    EXPECT_EQ(backend.requests("GET", "/g/stores/s-1/products").last().query, "page=2");
    // The three products already loaded stay in the list; the error takes the place of the button
    // below them.
    EXPECT_EQ(products->products().size(), 3);
    EXPECT_EQ(kit::byKey<QLabel>(products.get(), QStringLiteral("store-products-page-error"), true)->text(), "Serveur indisponible.");
    EXPECT_EQ(kit::byKey<QPushButton>(products.get(), QStringLiteral("store-products-more"), true), nullptr);
}
