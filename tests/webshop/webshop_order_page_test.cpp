/*
 * Tests the order page on two levels: the rules in webshop_order on small JSON orders, then the
 * whole page against a fake backend. Page tests register their answers first and then call show,
 * which builds the page and waits for its label. The e-mails section loads with a request of its
 * own and is waited for separately. The PDF viewer and the case page open as top-level windows, so
 * tests find them by object name and close them; TearDown deletes those that are left.
 */
#include "core/config/app_config.h"
#include "core/ui/page_route.h"
#include "core/widgets/detail_progress.h"
#include "webshop/webshop_loader.h"
#include "webshop/webshop_order_page.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace webshop_order;

Json parsed(const char* text) { return Json::parse(text); }

QWidget* topLevel(const char* name)
{
    // Hidden windows are passed over, so one that is closed but not yet deleted does not count as
    // open. The null result makes the function usable as a wait condition.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return window;
    return nullptr;
}

class WebshopOrderPageTest : public ::testing::Test {
protected:
    // Orders and delivery notes are asked under /w and the e-mails under /g, both on the same fake
    // server.
    void SetUp() override { AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        page.reset();
        // Windows opened from the page can outlive it, for instance when a test stops at a failed
        // ASSERT. They are removed by name so that the next test does not find them through
        // topLevel.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName().startsWith(QLatin1String("webshop-")) || window->objectName() == QLatin1String("pdf-viewer-page"))
                delete window;
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
    }

    WebshopOrderPage* show(qint64 id, int width = 1200)
    {
        // Replaces the page of an earlier call, which is deleted here, so pointers into it must
        // not be kept.
        page = std::make_unique<WebshopOrderPage>(id, service);
        page->resize(width, 900);
        page->show();
        // The label appears once the order has been loaded and drawn; the e-mails may still be on
        // their way.
        EXPECT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-order-label", true); }));
        return page.get();
    }
    // Looked up anew on each call, so a reload that rebuilds the section cannot leave a test with
    // a stale pointer.
    WebshopOrderEmailsSection* emails() const { return kit::byKey<WebshopOrderEmailsSection>(page.get(), "webshop-order-emails"); }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<WebshopService> service = std::make_shared<WebshopService>();
    // Declared last and therefore destroyed first, before the service and the backend it uses.
    std::unique_ptr<WebshopOrderPage> page;
};

} // namespace

TEST(WebshopOrderRules, FixtureOrders)
{
    // The step follows the status: picking 1, picking_completed 2, packed 3, shipped 4, and 5 once
    // a shipment has a delivery date; a null date does not count. Other words give 0, and only
    // blocked and cancelled are marked as failed.
    const struct {
        const char* order;
        int step;
        bool failed;
        // Picked over ordered, summed over the lines. In the blocked order that is 3 + 0 of 3 + 2
        // with 1 missing, and the entry that is no line is skipped. An ordered 1.5 counts as 1 and
        // a picked "abc" as 0.
        const char* prepared;
        // A missing piece gives warning, everything picked gives success, and the rest is
        // secondary, including an order without lines.
        DetailTone tone;
        // Products, shipping and discounts appear only when they are there and not zero; the total
        // paid has its row even when null. Half cents round up, so 30.005 becomes 30,01, and
        // discounts get a minus sign.
        QStringList totals;
    } cases[] = {
        {R"({"status_internal":"shipped","shipments":[{"delivered_at":"2026-03-02T10:00:00Z"}],"total_paid":"12.5"})", 5, false, "0 / 0",
         DetailTone::secondary, {"Total payé=12,50\u00a0€"}},
        {R"({"status_internal":"blocked","shipments":[{"delivered_at":null}],
             "lines":[{"quantity_ordered":3,"quantity_picked":3,"quantity_unavailable":0},
                      {"quantity_ordered":"2","quantity_picked":0,"quantity_unavailable":1}, "not a line"],
             "total_products_tax_incl":"30.005","total_shipping_tax_incl":0,"total_discounts_tax_incl":"2.5","total_paid":"27.505"})",
         0, true, "3 / 5 · 1 manquant(s)", DetailTone::warning, {"Produits=30,01\u00a0€", "Réductions=− 2,50\u00a0€", "Total payé=27,51\u00a0€"}},
        {R"({"status_internal":"picking","lines":[{"quantity_ordered":2,"quantity_picked":2}],"total_shipping_tax_incl":"4.9"})", 1, false,
         "2 / 2", DetailTone::success, {"Livraison=4,90\u00a0€", "Total payé=0,00\u00a0€"}},
        {R"({"status_internal":"picking_completed","lines":[{"quantity_ordered":1.5,"quantity_picked":"abc"}]})", 2, false, "0 / 1",
         DetailTone::secondary, {"Total payé=0,00\u00a0€"}},
        {R"({"status_internal":"packed"})", 3, false, "0 / 0", DetailTone::secondary, {"Total payé=0,00\u00a0€"}},
        {R"({"status_internal":"shipped"})", 4, false, "0 / 0", DetailTone::secondary, {"Total payé=0,00\u00a0€"}},
        {R"({"status_internal":"on_hold"})", 0, false, "0 / 0", DetailTone::secondary, {"Total payé=0,00\u00a0€"}},
        {R"({"status_internal":"cancelled"})", 0, true, "0 / 0", DetailTone::secondary, {"Total payé=0,00\u00a0€"}},
        {R"({"status_internal":"whatever","total_paid":null})", 0, false, "0 / 0", DetailTone::secondary, {"Total payé=0,00\u00a0€"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const Json order = parsed(c.order);
        EXPECT_EQ(currentStep(order), c.step);
        EXPECT_EQ(failed(order), c.failed);
        EXPECT_EQ(preparedText(order), QString::fromUtf8(c.prepared));
        EXPECT_EQ(preparedTone(order), c.tone);
        QStringList totals;
        // Label and amount are joined so that the comparison also covers the order of the rows.
        for (const auto& [label, amount] : totalsRows(order))
            totals << label + QLatin1Char('=') + amount;
        EXPECT_EQ(totals, c.totals);
    }
}

TEST(WebshopOrderRules, AddressesAndWords)
{
    // Empty, blank and null parts leave no empty line behind, and a missing postcode or city
    // leaves no stray space. Only one number is shown: the phone wins over the mobile, which is
    // used when the phone is null.
    const struct {
        const char* address;
        const char* text;
    } addresses[] = {
        {R"({"firstname":"Anne","lastname":"Lenoir","company":"","address1":"3 rue Haute","postcode":"75001","city":"Paris","country":"France",
             "phone":null,"phone_mobile":"06 11 22 33 44"})",
         "Anne Lenoir\n3 rue Haute\n75001 Paris\nFrance\n06 11 22 33 44"},
        {R"({"lastname":"  ","firstname":"Léa","address1":"1 place","address2":"Bât. B","city":"Lyon","phone":"04 00 00 00 00","phone_mobile":"06"})",
         "Léa\n1 place\nBât. B\nLyon\n04 00 00 00 00"},
        {R"({"company":"Fleurs SA","postcode":"13000"})", "Fleurs SA\n13000"},
        {R"({})", ""},
        {R"(null)", ""},
    };
    for (const auto& c : addresses)
        EXPECT_EQ(addressText(parsed(c.address)), QString::fromUtf8(c.text)) << c.address;

    EXPECT_EQ(emailStatusText(QStringLiteral("sending")), QStringLiteral("En cours d’envoi"));
    EXPECT_EQ(emailStatusText(QStringLiteral("delivered")), QStringLiteral("Reçu"));
    // A word without a translation is shown as it came.
    EXPECT_EQ(emailStatusText(QStringLiteral("bounced")), QStringLiteral("bounced"));
    // A text that is no date and a null both give an empty string rather than an error.
    EXPECT_EQ(dateTime(Json("not a date")), QString());
    EXPECT_EQ(dateTime(Json()), QString());
    EXPECT_EQ(dateTime(Json("2026-03-02T09:05:00")), QStringLiteral("02/03/2026 09:05"));
}

TEST_F(WebshopOrderPageTest, ABlockedOrderWithItsSectionsAndItsEmails)
{
    // The empty order_number makes the page fall back on the external reference. The two addresses
    // differ only by an empty mobile number, so they read the same.
    backend.on("GET", "/w/pilotage/orders/7", 200, R"({"data":{"id":7,"integration_id":3,"integration":{"name":"Maison Bleue"},
      "order_number":"","external_reference":"EXT-7","status_internal":"blocked","status_presentation":{"label":"Bloquée en stock"},
      "ordered_at":"2026-03-01T10:00:00","total_paid":"45.905","carrier_name":null,"customer_name":"Anne Lenoir","customer_email":"anne@example.test",
      "delivery_address":{"firstname":"Anne","lastname":"Lenoir","address1":"3 rue Haute","city":"Paris"},
      "invoice_address":{"firstname":"Anne","lastname":"Lenoir","address1":"3 rue Haute","city":"Paris","phone_mobile":""},
      "lines":[{"name":"Tasse","quantity_ordered":2,"quantity_picked":1,"quantity_unavailable":1,"barcode":null,"sku":"TAS-1","picking_excluded":true,
                "total_tax_incl":"9.995"}],
      "sav_cases":[{"id":55,"status":"open","origin":"delivery"}],"status_history":[]}})");
    backend.on("GET", "/g/communication/messages", 200, R"({"data":[
      {"id":1,"subject":"Votre commande","created_at":"2026-03-01T10:00:00","status":"bounced","recipient":"anne@example.test"},
      {"id":2,"subject":"","status":"failed"}]})");
    show(7);
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-order-label")->text(), QStringLiteral("EXT-7"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-order-shop")->text(), QStringLiteral("Maison Bleue"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("État de la commande · Bloquée en stock")));
    auto* progress = kit::byKey<DetailProgress>(page.get(), "webshop-order-progress");
    ASSERT_TRUE(progress);
    // Asks the static rule directly: a failed order is in danger tone at its current step.
    EXPECT_EQ(DetailProgress::toneOf(0, 0, true), DetailTone::danger);
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("1 / 2 · 1 manquant(s)")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("45,91\u00a0€")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("—")));
    // With a null barcode the article shows its sku, and picking_excluded adds the words after it.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-order-line-details")->text(), QStringLiteral("TAS-1 · sans préparation"));
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-order-line-missing")->text(), QStringLiteral("1 manquant(s)"));
    // Rounded up from 9.995.
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-order-line-amount")->text(), QStringLiteral("10,00\u00a0€"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Livraison"), false));
    // Both addresses give the same text, so no separate invoice block is drawn. Order 8 below has
    // two different cities and does get one.
    EXPECT_FALSE(kit::byText(page.get(), QStringLiteral("Facturation"), false));
    // An empty history and absent shipments leave out the whole section, not just its rows.
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-order-history"));
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-order-shipments"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Reçu abîmé")));

    // The e-mails: folded at first, the unknown word as it is, "—" for no date.
    ASSERT_TRUE(kit::waitUntil([this] { return emails()->isLoaded() && emails()->isVisible(); }));
    auto* section = emails()->findChild<DetailSection*>();
    ASSERT_TRUE(section);
    EXPECT_FALSE(section->isOpen());
    section->toggle();
    kit::settle();
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("01/03/2026 · bounced · anne@example.test")));
    // This message has neither date nor recipient: the date becomes a dash and the recipient is
    // dropped without a trailing separator. Its empty subject is replaced by "E-mail".
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("— · Échec")));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("E-mail")));
    // The reference is webshop-order:7, with the colon percent-encoded in the query. value(0)
    // gives a default request when none was sent, so the check fails instead of reading past the
    // end.
    EXPECT_EQ(backend.requests("GET", "/g/communication/messages").value(0).query, QStringLiteral("document_ref=webshop-order%3A7&per_page=100"));

    // The delivery note asks with the shop header.
    backend.on("GET", "/w/admin/commandes/7/bon-de-livraison", [](const RecordedRequest&) {
        FakeResponse pdf = FakeResponse::json(200, "%PDF-1.4\n%%EOF\n");
        pdf.contentType = "application/pdf";
        return pdf;
    });
    kit::click(kit::byKey(page.get(), "webshop-order-delivery-note"));
    ASSERT_TRUE(kit::waitUntil([] { return topLevel("pdf-viewer-page"); }));
    // The viewer window can be up before its request reaches the backend, so the two are waited
    // for one after the other.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/admin/commandes/7/bon-de-livraison") == 1; }));
    // The header carries the order's integration_id, 3, as text.
    for (const RecordedRequest& request : backend.requests())
        if (request.path.endsWith(QLatin1String("bon-de-livraison")))
            EXPECT_EQ(request.header(QStringLiteral("x-webshop-integration")), QStringLiteral("3"));
    EXPECT_TRUE(kit::byText(topLevel("pdf-viewer-page"), QStringLiteral("Bon de livraison")));
    closePageWithResult(topLevel("pdf-viewer-page"));
    kit::settle();
}

TEST_F(WebshopOrderPageTest, ClosingACaseReloadsTheWholeOrder)
{
    backend.on("GET", "/w/pilotage/orders/8", 200, R"({"data":{"id":8,"order_number":"CMD-8","status_internal":"cancelled",
      "sav_cases":[{"id":56,"status":"open","origin":"preparation"}],"status_history":[{"label":"Importée","occurred_at":"2026-03-01T08:00:00"},{"internal_status":"cancelled"}],
      "delivery_address":{"city":"Paris"},"invoice_address":{"city":"Lyon"}}})");
    backend.on("GET", "/g/communication/messages", 200, R"({"data":[]})");
    show(8);
    // A cancelled order offers no delivery note, even though its flag is absent.
    EXPECT_FALSE(kit::byKey(page.get(), "webshop-order-delivery-note"));
    EXPECT_TRUE(kit::byText(page.get(), QStringLiteral("Facturation"), false));
    EXPECT_TRUE(kit::byKey(page.get(), "webshop-order-history"));
    ASSERT_TRUE(kit::waitUntil([this] { return emails()->isLoaded(); }));
    // An empty list counts as loaded but keeps the section hidden, so waiting for visibility here
    // would never end.
    EXPECT_FALSE(emails()->isVisible());
    EXPECT_EQ(backend.count("GET", "/g/communication/messages"), 1);

    kit::click(kit::byKey(page.get(), "webshop-order-sav-56"));
    QWidget* opened = nullptr;
    // No answer is registered for case 56: only the window matters here, since closing it is what
    // triggers the reload.
    ASSERT_TRUE(kit::waitUntil([&opened] { return (opened = topLevel("webshop-sav-case-page")) != nullptr; }));
    closePageWithResult(opened);
    // The counts start at 1 from the first load, so 2 means that the order and its e-mails were
    // both asked for again.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/w/pilotage/orders/8") == 2 && backend.count("GET", "/g/communication/messages") == 2; }));
    // Waits until the reloaded page is drawn, so TearDown does not begin with a request still
    // under way.
    ASSERT_TRUE(kit::waitUntil([this] { return kit::byKey(page.get(), "webshop-order-label", true) && emails()->isLoaded(); }));
}

TEST_F(WebshopOrderPageTest, TheDeliveryNoteFollowsItsFlag)
{
    // Only an explicit false takes the button away; a missing flag counts as true.
    const struct {
        const char* order;
        bool note;
    } cases[] = {
        {R"({"data":{"id":9,"status_internal":"packed","use_delivery_note":false}})", false},
        {R"({"data":{"id":9,"status_internal":"packed","use_delivery_note":true}})", true},
        {R"({"data":{"id":9,"status_internal":"packed"}})", true},
    };
    // The e-mails fail in all three cases, so the label and the button must appear without them.
    backend.on("GET", "/g/communication/messages", 500, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        // Registering the path again puts the next case's order in place of the last one.
        backend.on("GET", "/w/pilotage/orders/9", 200, c.order);
        show(9);
        EXPECT_EQ(kit::byKey(page.get(), "webshop-order-delivery-note") != nullptr, c.note);
        // With neither an order number nor an external reference, the label falls back on the id.
        EXPECT_EQ(kit::byKey<QLabel>(page.get(), "webshop-order-label")->text(), QStringLiteral("#9"));
        ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/g/communication/messages") > 0; }));
        EXPECT_TRUE(kit::requestsEnded());
        // The page is gone before the next answer is registered, so it cannot ask for an order
        // meant for the next pass.
        page.reset();
    }
}
