/*
 * Renders the product list page and the display order page from prepared backend answers, checks
 * that named widgets are drawn well, and takes a screenshot of each state in the light and the
 * dark scheme. The fixture applies the scheme and serves two generated pictures; each test then
 * sets the routes for its own data before it builds the page. A page is shown, waited for until
 * its data and photos are in, checked, and only then shot. Later shots reuse the same page after a
 * click or a resize, so the steps inside a test depend on their order.
 */
#include "catalog_screen_fixture.h"

#include "core/ui/page_registry.h"
#include "products/product_order_page.h"
#include "products/product_photo.h"
#include "products/products_page.h"
#include "support/screen_checks.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

// Draws a 160 by 120 picture in memory, an ellipse in the crust colour on the crumb colour, and
// returns its PNG bytes, so the photos need no image files on disk.
QByteArray catalogShotPicture(QColor crust, QColor crumb)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(crumb);
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter paint(&picture);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setBrush(crust);
        paint.setPen(Qt::NoPen);
        paint.drawEllipse(QRect(18, 20, 124, 80));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// The catalogue's screens in both schemes, for a look by eye.
class CatalogScreenshots : public CatalogScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CatalogScreenTest::SetUp();
        // The parameter is true for dark, as in name(). The scheme is set before a test builds its
        // page.
        TiskrelTheme::apply(GetParam());
        product_photos::clearForTesting();
        const QByteArray bread = catalogShotPicture(QColor(0xA0, 0x62, 0x2D), QColor(0xE8, 0xC3, 0x8A));
        const QByteArray pastry = catalogShotPicture(QColor(0xD9, 0x8C, 0x3F), QColor(0xF6, 0xE2, 0xB3));
        // The handler runs long after SetUp has returned, so it captures the picture bytes by
        // value.
        backend.on("GET", "/images/pain.png", [bread](const RecordedRequest&) {
            // The JSON helper only serves to carry the bytes with a status; the content type is
            // then replaced so that the answer is declared as an image.
            FakeResponse answer = FakeResponse::json(200, bread);
            answer.contentType = "image/png";
            return answer;
        });
        backend.on("GET", "/images/tarte.png", [pastry](const RecordedRequest&) {
            FakeResponse answer = FakeResponse::json(200, pastry);
            answer.contentType = "image/png";
            return answer;
        });
    }

    // Adds the scheme to the shot's name, so the two runs do not share one: "products-rows"
    // becomes "products-rows-dark" or "products-rows-light".
    QString name(const char* what) const { return QStringLiteral("%1-%2").arg(QString::fromLatin1(what), GetParam() ? "dark" : "light"); }

    // Five products that differ in what a row or card has to show: nested categories with a brand,
    // a single category, a very long name with limited weekdays, an inactive product and an
    // archived one.
    QList<Json> sampleCatalogue() const
    {
        const std::string pictures = backend.baseUrl().toStdString();
        // The address is absolute and starts with the fake backend's base, so photo requests reach
        // the routes set in SetUp.
        const auto picture = [&](const char* file) { return R"({"images":[{"path":"x","url":")" + pictures + "/images/" + file + R"(","is_primary":true}]})"; };
        QList<Json> products{
            catalogProduct(1, QStringLiteral("Pain de campagne"), R"({"internal_reference":"PAIN-CAMP","prices":[{"type":"sale","amount":3.5}],
                "vat_rate":{"id":2,"rate":6},"unit":{"id":1,"name":"Pièce","symbol":"pc"},"brand":{"id":1,"name":"Maison Dupont"},
                "categories":[{"id":10,"name":"Boulangerie"},{"id":11,"name":"Pains","parent_id":10}]})"),
            catalogProduct(2, QStringLiteral("Croissant au beurre"), R"({"internal_reference":"VIENN-CROIS","prices":[{"type":"sale","amount":1.2}],
                "vat_rate":{"id":2,"rate":6},"category":{"id":12,"name":"Viennoiseries"}})"),
            catalogProduct(3, QStringLiteral("Tarte au sucre de Wavre, grande, pour huit à dix personnes, sur commande uniquement"),
                           R"({"ean":"5400000000003","prices":[{"type":"sale","amount":18}],"vat_rate":{"id":2,"rate":6},
                "category":{"id":13,"name":"Pâtisseries"},"available_weekdays":[5,6,7]})"),
            catalogProduct(5, QStringLiteral("Pain aux noix"), R"({"active":false,"internal_reference":"PAIN-NOIX",
                "prices":[{"type":"sale","amount":4.2}],"vat_rate":{"id":2,"rate":6}})"),
            catalogProduct(6, QStringLiteral("Baguette tradition"), R"({"archived":true,"sku":"BAG-TRAD","prices":[{"type":"sale","amount":1.4}]})"),
        };
        // These are list positions, not ids. No product has id 4, so position 2 is id 3 and
        // position 3 is id 5. The update adds the images key and leaves the other keys in place.
        products[0].update(Json::parse(picture("pain.png")));
        products[2].update(Json::parse(picture("tarte.png")));
        products[3].update(Json::parse(picture("pain.png")));
        return products;
    }

    // Returns once no photo on the page is still loading. A page without photo widgets passes at
    // once, and so does any state other than Loading. A timeout is not reported here.
    void waitForPhotos(QWidget* page)
    {
        // The widgets are looked up again on each poll, because switching views can replace them
        // while photos are loading.
        kit::waitUntil([page] {
            for (QWidget* widget : page->findChildren<QWidget*>(QStringLiteral("product-photo")))
                if (auto* photo = dynamic_cast<ProductPhoto*>(widget); photo && photo->state() == ProductPhoto::State::Loading)
                    return false;
            return true;
        });
    }
};

} // namespace

TEST_P(CatalogScreenshots, TheCatalogue)
{
    horeca(true);
    backend.on("GET", "/g/product-store-availability", 200, R"({"data":[
        {"store_uuid":"s-1","name":"Boulangerie Dupont – Grand-Place","reseller":false},
        {"store_uuid":"s-2","name":"Épicerie fine Lemaire","reseller":true}],"can_manage":true})");
    backend.on("GET", "/p/products", 200, catalogPage(sampleCatalogue(), 1, 1, 5));
    ProductsPage page;
    page.resize(1180, 820);
    page.show();
    // Three things are waited for, since the products, the horeca setting and the stores need not
    // arrive together.
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && page.horeca() && page.storesOffered(); }));
    waitForPhotos(&page);
    const QStringList header{"products-search", "products-view-switch", "products-count", "products-view-list", "products-view-gallery"};
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, header + QStringList{"products-list", "product-row-1", "product-row-2", "product-row-3"}));
    catalogScreenshot(&page, name("products-rows"));

    kit::click(kit::byKey(&page, QStringLiteral("products-view-gallery")));
    waitForPhotos(&page);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, header + QStringList{"products-list", "product-card-1", "product-card-2", "product-card-3"}));
    catalogScreenshot(&page, name("products-gallery"));
    // At 640 wide fewer cards are asked for: only the first must be drawn well.
    page.resize(640, 820);
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, header + QStringList{"products-list", "product-card-1"}));
    catalogScreenshot(&page, name("products-gallery-narrow"));
    kit::click(kit::byKey(&page, QStringLiteral("products-view-list")));
    waitForPhotos(&page);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, header + QStringList{"products-list", "product-row-1", "product-row-2"}));
    catalogScreenshot(&page, name("products-rows-narrow"));

    // Back to the full width, so the points of sale are not shot in the narrow layout.
    page.resize(1180, 820);
    kit::click(kit::byKey(&page, QStringLiteral("products-view-stores")));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("product-stores-tab-store"), true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"products-view-switch", "product-stores-tab", "product-stores-tab-store"}));
    catalogScreenshot(&page, name("products-points-of-sale"));
}

TEST_P(CatalogScreenshots, EmptyCatalogues)
{
    backend.on("GET", "/p/products", 200, catalogPage({}));
    ProductsPage page;
    page.resize(900, 640);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
    kit::settle(10);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"products-search", "products-active-only", "products-empty", "products-empty-title",
                                                  "products-empty-text", "products-empty-add"}));
    catalogScreenshot(&page, name("products-empty"));
    kit::click(kit::byKey(&page, QStringLiteral("products-active-only")));
    // The text is waited for as well, because isLoading() alone may still be false just after the
    // click, before a new load has begun.
    ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading() && kit::byText(&page, QStringLiteral("Tout le catalogue")); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"products-search", "products-active-only", "products-empty", "products-empty-title",
                                                  "products-empty-text"}));
    catalogScreenshot(&page, name("products-empty-search"));
}

TEST_P(CatalogScreenshots, TheDisplayOrder)
{
    backend.on("GET", "/g/products/order", 200, R"({"data":[
        {"id":10,"name":"Pains","products":[{"id":1,"name":"Pain de campagne"},{"id":4,"name":"Pain complet"},{"id":7,"name":"Pain aux céréales"}]},
        {"id":12,"name":"Viennoiseries","products":[{"id":2,"name":"Croissant au beurre"},{"id":8,"name":"Pain au chocolat"}]},
        {"id":13,"name":"Pâtisseries","products":[{"id":3,"name":"Tarte au sucre"}]}]})");
    ProductOrderPage page;
    page.resize(1100, 640);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return page.categories().has_value(); }));
    // Leaves an unsaved change, so that the changed notice is there for the check below. Only the
    // first category has a position 2, "Pain aux céréales".
    page.reorder(ProductOrderPage::OrderList::products, 2, 0);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"product-order-categories-panel", "product-order-categories", "product-order-products-panel",
                                                  "product-order-products", "product-order-changed", "product-order-save"}));
    catalogScreenshot(&page, name("product-order-wide"));
    // In the narrow layout the check asks for the two buttons that switch between the lists, and
    // for the categories list only.
    page.resize(520, 700);
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"product-order-view", "product-order-show-categories", "product-order-show-products",
                                                  "product-order-categories", "product-order-save"}));
    catalogScreenshot(&page, name("product-order-narrow"));
    // The argument is a position, not an id: the ids here are 10, 12 and 13, so 1 means
    // "Viennoiseries". Selecting it brings up the products list in the narrow layout.
    page.selectCategory(1);
    kit::settle(5);
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"product-order-view", "product-order-products", "product-order-save"}));
    catalogScreenshot(&page, name("product-order-narrow-products"));
}

// Runs each test twice, light first. The suffix makes names such as TheCatalogue/dark.
INSTANTIATE_TEST_SUITE_P(Schemes, CatalogScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
