/*
 * Feeds fixed JSON from a fake backend to the webshop widgets, waits until each is laid out,
 * checks its named parts and then grabs it to disk. The bool test parameter picks the theme in
 * SetUp and the end of the file name in save. Each test hands its widget to shown, which owns it,
 * so save grabs whatever was put there last and TearDown destroys it before checking that no
 * request is left. No picture is compared with a reference: a test fails on a wait that runs out,
 * a layout check or a file that cannot be written.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "webshop/return_receipt_dialog.h"
#include "webshop/sav_case_page.h"
#include "webshop/webshop_order_page.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

// The order page, the case page and the receipt dialog, wide and narrow, in
// both schemes, written as PNG files for a look by eye.
namespace {

// Fills the callback slot of the dialog's inputs and finishes at once without any request. The
// dialog test never clicks confirm, so nothing here depends on its result.
QCoro::Task<void> acceptedReceipt(Json) { co_return; }

class WebshopDetailScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The theme is set before a test builds its widget, so the widget is created in the scheme
        // it is grabbed in.
        TiskrelTheme::apply(GetParam());
        // Both APIs live on the one fake server; the prefixes /w and /g keep their routes apart,
        // which is why each route below starts with one of them.
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/w\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        // The amounts add up: 32.4 + 4.9 - 3.245 = 34.055, paid as 34.06. One line is fully picked
        // and the other has 1 picked and 1 unavailable, so a complete and a short line are both
        // drawn, and the two addresses differ.
        backend.on("GET", "/w/pilotage/orders/503", 200, R"json({"data":{"id":503,"order_number":"WEB-1038","integration_id":1,
          "integration":{"name":"Boutique en ligne Dupont"},"status_internal":"shipped","status_presentation":{"label":"Expédiée","color":"#2E7D32"},
          "ordered_at":"2026-12-12T14:00:00","total_paid":34.06,"total_products_tax_incl":32.4,"total_shipping_tax_incl":4.9,"total_discounts_tax_incl":3.245,
          "carrier_name":"Mondial Relay","customer_name":"Paul Renard","customer_email":"paul.renard@example.test","sav_status":"submitted",
          "imported_at":"2026-12-12T14:00:00","picked_at":"2026-12-12T16:30:00","shipped_at":"2026-12-13T09:00:00",
          "delivery_address":{"firstname":"Paul","lastname":"Renard","address1":"Point relais Tabac du Centre","postcode":"59800","city":"Lille","phone":"03 20 11 22 33"},
          "invoice_address":{"firstname":"Paul","lastname":"Renard","address1":"8 avenue Foch","postcode":"59700","city":"Marcq-en-Barœul"},
          "lines":[{"name":"Spéculoos maison (500 g)","quantity_ordered":2,"quantity_picked":2,"product_location":"C-02","barcode":"5412345000222","total_tax_incl":19.8},
                   {"name":"Confiture de rhubarbe","quantity_ordered":2,"quantity_picked":1,"quantity_unavailable":1,"sku":"CF-RH","total_tax_incl":12.6}],
          "shipments":[{"tracking_number":"MR-4471902","carrier_code":"mondial_relay","status":"Livré","delivered_at":"2026-12-15T11:40:00"}],
          "sav_cases":[{"id":701,"status":"submitted","origin":"delivery"}],
          "status_history":[{"label":"Importée","occurred_at":"2026-12-12T14:00:00"}]}})json");
        // The second message has no created_at and has failed, so an undated row is drawn beside a
        // normal one.
        backend.on("GET", "/g/communication/messages", 200, R"json({"data":[
          {"id":41,"subject":"Votre commande WEB-1038 est expédiée","created_at":"2026-12-13T09:05:00","status":"delivered","recipient":"paul.renard@example.test"},
          {"id":42,"subject":"Retour de votre commande","status":"failed","recipient":"paul.renard@example.test"}]})json");
        // total_minor counts cents: 1260 is the 12.6 of the jam line in the order above. One issue
        // is open with two photos, the other cancelled without any.
        backend.on("GET", "/w/pilotage/sav/701", 200, R"json({"data":{"id":701,"origin":"preparation","status":"open","integration_id":1,
          "created_at":"2026-12-15T12:00:00","amounts":{"total_minor":1260},"requested_resolution":"replacement","email_error":"Adresse e-mail refusée.",
          "complaint_note":"Le pot de confiture est arrivé fêlé.","contact_channel":"email","response_due_at":"2026-12-18T12:00:00",
          "order":{"order_number":"WEB-1038","customer_name":"Paul Renard","customer_email":"paul.renard@example.test",
                   "delivery_address":{"phone":"03 20 11 22 33"},"invoice_address":{"phone_mobile":"07 61 22 33 44"},"integration":{"name":"Boutique en ligne Dupont"}},
          "issues":[{"id":9001,"status":"open","type":"broken","product_name":"Confiture de rhubarbe","quantity":1,"note":"Couvercle fendu","photo_count":2},
                    {"id":9002,"status":"cancelled","type":"missing","product_name":"Spéculoos maison (500 g)","quantity":1}]}})json");
        // The photo is painted in memory, so the test needs no image file.
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(0x8D, 0x6E, 0x63));
        QBuffer buffer(&_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QByteArray png = _png;
        // The query n=1 gets a 404 and other queries get the picture, so the page is drawn with
        // one photo there and one missing. The bytes are captured by value, which keeps the
        // handler independent of the fixture's member.
        backend.on("GET", "/w/pilotage/sav/issues/9001/photo", [png](const RecordedRequest& request) {
            if (request.query == QLatin1String("n=1"))
                return FakeResponse::json(404, "");
            // The json helper is used only to carry the bytes; the content type is then
            // overwritten so that the answer is announced as a picture.
            FakeResponse answer = FakeResponse::json(200, png);
            answer.contentType = "image/png";
            return answer;
        });
    }
    void TearDown() override
    {
        // The widget goes first, while the configuration and the backend it works with are still
        // there. The theme is then put back to light, because it would otherwise carry over to
        // later tests in the same process.
        shown.reset();
        EXPECT_TRUE(kit::requestsEnded());
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }

    bool save(const QString& name)
    {
        // An unset variable and an empty one both read as empty here, and both lead to the
        // temporary folder.
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/webshop");
        QDir().mkpath(folder);
        kit::settle(5);
        const QString scheme = GetParam() ? QStringLiteral("dark") : QStringLiteral("light");
        // The name "order-wide" in the dark scheme gives webshop-order-wide-dark.png. The result
        // is false when the file cannot be written, which the tests report.
        return shown->grab().save(folder + QStringLiteral("/webshop-%1-%2.png").arg(name, scheme));
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QByteArray _png;
    // Declared last, so it is destroyed before the backend, session and plugins above it.
    std::unique_ptr<QWidget> shown;
};

} // namespace

TEST_P(WebshopDetailScreenshots, TheOrderPage)
{
    for (const int width : {1200, 420}) {
        auto* page = new WebshopOrderPage(503, std::make_shared<WebshopService>());
        // The reset also deletes the page of the previous width; the raw pointer is kept only for
        // typed access.
        shown.reset(page);
        // The grab covers the widget at its own size, so the height decides how much of the page
        // gets into the picture.
        page->resize(width, width > 600 ? 1500 : 2600);
        page->show();
        // The e-mails come from a request of their own, so the page can be up without them;
        // grabbing earlier could miss that section.
        ASSERT_TRUE(kit::waitUntil([page] {
            auto* mails = kit::byKey<WebshopOrderEmailsSection>(page, "webshop-order-emails");
            return mails && mails->isLoaded() && mails->isVisible();
        }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"webshop-order-header", "webshop-order-label", "webshop-order-delivery-note",
                                                     "webshop-order-prepared", "webshop-order-progress", "webshop-order-totals",
                                                     "webshop-order-shipments", "webshop-order-customer", "webshop-order-sav"}));
        EXPECT_TRUE(save(width > 600 ? QStringLiteral("order-wide") : QStringLiteral("order-narrow")));
    }
}

TEST_P(WebshopDetailScreenshots, TheCasePage)
{
    for (const int width : {1200, 420}) {
        auto* page = new SavCasePage(701, std::make_shared<WebshopService>());
        shown.reset(page);
        // Narrow, the key figures stand one under another.
        page->resize(width, width > 600 ? 1300 : 1450);
        page->show();
        ASSERT_TRUE(kit::waitUntil([page] {
            auto* photo = kit::byKey<SavPhotoTile>(page, "webshop-sav-photo-0");
            return photo && photo->hasPicture();
        }));
        // The picture of photo 0 may arrive before the other answers, so the grab also waits for
        // those, the 404 included.
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, {"webshop-sav-header", "webshop-sav-title", "webshop-sav-figures", "webshop-sav-items",
                                                     "webshop-sav-customer", "webshop-sav-exchanges"}));
        EXPECT_TRUE(save(width > 600 ? QStringLiteral("sav-wide") : QStringLiteral("sav-narrow")));
    }
}

TEST_P(WebshopDetailScreenshots, TheReceiptDialog)
{
    for (const bool narrow : {false, true}) {
        // The narrow pass changes more than the width: it also turns on two flags of the inputs
        // and the last constructor argument.
        ReturnReceiptDialog::Inputs inputs{{{"9003", "Spéculoos maison (500 g)", 2}, {"9004", "Confiture de rhubarbe", 1}},
                                           false, narrow, narrow, acceptedReceipt};
        auto* dialog = new ReturnReceiptDialog(nullptr, inputs, narrow);
        shown.reset(dialog);
        dialog->resize(narrow ? 400 : 720, 1250);
        dialog->show();
        // Only 1 of the 2 pieces of 9003 is received, so a partial return is drawn. The two widths
        // choose different solutions, which puts both in the pictures.
        dialog->setReceived("9003", 1);
        dialog->choose(narrow ? QStringLiteral("refund") : QStringLiteral("voucher"));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(dialog, {"return-receipt-title", "return-receipt-close", "return-receipt-shipping",
                                                       "return-receipt-remark", "return-receipt-confirm"}));
        EXPECT_TRUE(save(narrow ? QStringLiteral("receipt-narrow") : QStringLiteral("receipt-wide")));
    }
}

// Bool() runs every test with false and true; the lambda turns these into the readable suffixes
// "light" and "dark".
INSTANTIATE_TEST_SUITE_P(Schemes, WebshopDetailScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
