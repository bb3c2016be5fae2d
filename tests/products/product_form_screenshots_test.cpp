/*
 * Renders the product form from canned backend replies and takes its picture in each scheme at two
 * widths. The test builds a page, shows it, waits until the replies have reached it, and passes it
 * to shoot(), which checks a list of widgets by key before each picture. The bool parameter picks
 * the scheme and also goes into the picture's name, so the light and dark runs keep separate
 * names.
 */
#include "products/catalog_screen_fixture.h"
#include "products/product_form_page.h"
#include "products/product_photo.h"
#include "support/screen_checks.h"

#include <QComboBox>

// The product form in both schemes, wide and narrow, with and without the
// horeca section, for a look by eye.
class ProductFormScreenshots : public CatalogScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the base set-up has to be called by hand.
        CatalogScreenTest::SetUp();
        TiskrelTheme::apply(GetParam());
        product_photos::clearForTesting();
        // The edited product below refers to ids served here: category 11 under 10, brand 1, unit
        // 1, VAT rate 2 and allergen 1. Keep both sides in step.
        backend.on("GET", "/p/categories", 200, R"({"data":[{"id":10,"name":"Boulangerie"},{"id":11,"name":"Pains","parent_id":10}]})");
        backend.on("GET", "/p/brands", 200, R"({"data":[{"id":1,"name":"Maison Dupont"}]})");
        backend.on("GET", "/p/units", 200, R"({"data":[{"id":1,"name":"Pièce"}]})");
        backend.on("GET", "/p/vat-rates", 200, R"({"data":[{"id":2,"name":"TVA réduite 6 %"}]})");
        backend.on("GET", "/p/allergens", 200, R"({"data":[{"id":1,"name":"Gluten"},{"id":7,"name":"Lait"}]})");
        backend.on("GET", "/p/suppliers", 200, R"({"data":[{"id":1,"name":"Moulins de Wavre"}]})");
        // NewAndEdited waits for exactly two warehouses, so a change in their number must be made
        // there too.
        backend.on("GET", "/p/warehouses", 200, R"({"data":[{"id":1,"name":"Boutique Grand-Place","active":true},{"id":2,"name":"Réserve","active":true}]})");
        backend.on("GET", "/g/product-store-availability", 200,
                   R"({"data":[{"store_uuid":"s-1","name":"Boulangerie Dupont – Grand-Place","available":true}],"can_manage":true})");
    }

    // With true, "product-form-new" becomes "product-form-new-dark"; shoot() then adds "-wide" or
    // "-narrow".
    QString name(const char* what) const { return QStringLiteral("%1-%2").arg(QString::fromLatin1(what), GetParam() ? "dark" : "light"); }

    void shoot(ProductFormPage* page, const char* what, const QStringList& keys)
    {
        for (int width : {1280, 520}) {
            // The narrow form gets nearly twice the height, 5200 against 2800, because its content
            // stacks up further.
            page->resize(width, width < 600 ? 5200 : 2800); // tall enough to show the whole form
            kit::settle(10);
            // An EXPECT, so the picture is still taken when a widget fails the check.
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page, QStringList{"product-form", "product-name", "product-ean", "product-vat", "product-unit",
                                                                    "product-brand", "product-categories-pick", "product-sale-ht",
                                                                    "product-sale-ttc", "product-purchase", "product-margin", "product-active",
                                                                    "product-save"} + keys))
                << what << " " << width;
            catalogScreenshot(page, name(what) + (width < 600 ? QStringLiteral("-narrow") : QStringLiteral("-wide")));
        }
    }
};

TEST_P(ProductFormScreenshots, NewAndEdited)
{
    {
        // No product means an empty form. The block destroys this page before horeca is switched
        // on for the next one.
        ProductFormPage page(ProductsService(), std::nullopt);
        page.show();
        // One VAT rate is served but two entries are awaited: the box holds one more than the
        // reply.
        ASSERT_TRUE(kit::waitUntil([&] { return page.warehouses().size() == 2 && kit::byKey<QComboBox>(&page, "product-vat")->count() == 2; }));
        shoot(&page, "product-form-new", {});
    }
    // Switched on before the second page is built, so that page starts with the setting in place.
    horeca(true);
    const ProductItem product = ProductItem::fromJson(Json::parse(R"({"id":1,"uuid":"p-1","name":"Pain de campagne",
        "internal_reference":"PAIN-CAMP","ean":"5400000000001","prices":[{"type":"sale","amount":3.3},{"type":"purchase","amount":1.1}],
        "vat_rate":{"id":2,"name":"TVA réduite 6 %"},"unit":{"id":1,"name":"Pièce"},"brand":{"id":1,"name":"Maison Dupont"},
        "categories":[{"id":11,"name":"Pains","parent_id":10}],"shelf_life_days":3,"ingredients":"Farine de froment, eau, levain, sel",
        "order_min_quantity":2,"sale_mode":"weight_or_persons","price_per_kg":8.5,"grams_per_person":250,"allergens":[{"id":1}],
        "documents":[{"id":4,"title":"Fiche technique.pdf","type":"datasheet"}],"availability_mode":"period",
        "available_from":"2026-01-01","available_weekdays":[2,3,4,5,6]})"));
    ProductFormPage page(ProductsService(), product);
    page.show();
    // The allergen widget must exist before shoot() looks it up by its key.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(&page, "allergen-1", true) != nullptr; }));
    shoot(&page, "product-form-horeca", {"product-allergens-manage", "allergen-1", "product-kg-ht", "product-kg-ttc", "product-shelf-life",
                                         "product-order-min", "available-from"});
}

INSTANTIATE_TEST_SUITE_P(Schemes, ProductFormScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
