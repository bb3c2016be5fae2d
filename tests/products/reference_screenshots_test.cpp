/*
 * Draws the catalog settings page, its dialogs and the category picker from fixed data and passes
 * each to catalogScreenshot, once per colour scheme. SetUp applies the scheme and registers the
 * backend's answers before a test builds its widgets. The tests then wait for loading to end, take
 * a picture, and where there is a dialog click a row and wait again. The waits matter because
 * pages and dialogs appear asynchronously. The picker test also measures drawn pixels, so that its
 * check boxes stay visible in both schemes.
 */
#include "catalog_screen_fixture.h"

#include "products/allergens_panel.h"
#include "products/catalog_settings_page.h"
#include "products/category_picker.h"
#include "support/screen_checks.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

// A round pictogram of one colour with a letter, as a data address.
std::string referenceShotPictogram(QColor colour, const QString& letter)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; clearing it also keeps the corners around the disc
    // transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved below.
        QPainter paint(&image);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setBrush(colour);
        paint.setPen(Qt::NoPen);
        paint.drawEllipse(QRect(2, 2, 60, 60));
        paint.setPen(Qt::white);
        QFont font;
        // A size in pixels keeps the letter in proportion to the 64-pixel image whatever the
        // screen's resolution.
        font.setPixelSize(30);
        font.setBold(true);
        paint.setFont(font);
        paint.drawText(image.rect(), Qt::AlignCenter, letter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to take it from.
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
}

// Three levels deep on one branch: 3 lies under 2, which lies under 1. Entries 1, 5 and 7 have no
// parent and form the top level, and 6 is the one marked inactive.
const QByteArray kReferenceCategories = R"({"data":[
    {"id":1,"name":"Boulangerie","position":1,"integrations":["woocommerce","shopify"],"products_count":12},
    {"id":2,"name":"Pains","parent_id":1,"position":1,"integrations":["woocommerce"],"products_count":6},
    {"id":3,"name":"Pains spéciaux","parent_id":2,"integrations":["woocommerce"],"products_count":3},
    {"id":4,"name":"Viennoiseries","parent_id":1,"position":2,"integrations":["shopify"],"products_count":4},
    {"id":5,"name":"Pâtisserie","position":2,"products_count":5},
    {"id":6,"name":"Tartes","parent_id":5,"active":false},
    {"id":7,"name":"Épicerie fine","position":3,"integrations":["shopify"]}]})";

// The parameter is the colour scheme: true for dark, false for light.
class ReferenceScreenshots : public CatalogScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CatalogScreenTest::SetUp();
        TiskrelTheme::apply(GetParam());
        backend.on("GET", "/p/categories", 200, kReferenceCategories);
        // The last rate covers a decimal value and an inactive entry in the same row.
        backend.on("GET", "/p/vat-rates", 200, R"({"data":[
            {"id":1,"code":"TVA21","name":"Taux normal","rate":21},
            {"id":2,"code":"TVA6","name":"Taux réduit","rate":6},
            {"id":3,"code":"TVA55","name":"Taux super-réduit","rate":5.5,"active":false}]})");
        Json allergens = Json::parse(R"({"data":[
            {"id":1,"name":"Gluten","code":"GLU","products_count":8,"custom_image":false,"standard_code":"gluten"},
            {"id":2,"name":"Œufs","code":"OEU","products_count":1},
            {"id":3,"name":"Lait","products_count":0,"description":"Y compris le lactose"},
            {"id":4,"name":"Fruits à coque","active":0,"products_count":0},
            {"id":5,"name":"Sésame","code":"SES","products_count":2}]})");
        // Only the first three allergens get a picture, so the register is drawn with and without
        // one. The index must follow the order of the list above.
        allergens["data"][0]["image_url"] = referenceShotPictogram(QColor(0xC2, 0x8B, 0x2C), "G");
        allergens["data"][1]["image_url"] = referenceShotPictogram(QColor(0xE0, 0xA1, 0x00), "O");
        allergens["data"][2]["image_url"] = referenceShotPictogram(QColor(0x3B, 0x82, 0xC4), "L");
        backend.on("GET", "/p/allergens", 200, QByteArray::fromStdString(allergens.dump()));
        Json standards = Json::object();
        standards["data"] = Json::array();
        for (const char* name : {"Crustacés", "Poissons", "Arachides", "Soja", "Céleri", "Moutarde"})
            standards["data"].push_back({{"name", name}, {"present", false}, {"image_url", referenceShotPictogram(QColor(0x6A, 0x4C, 0x93), QString::fromUtf8(name).left(1))}});
        backend.on("GET", "/p/allergen-standards", 200, QByteArray::fromStdString(standards.dump()));
    }

    // The scheme is part of the name, for instance "reference-allergens-dark", so the two runs do
    // not share one.
    QString name(const char* what) const { return QStringLiteral("%1-%2").arg(QString::fromLatin1(what), GetParam() ? "dark" : "light"); }

    // Shows the page, waits for it to load and hands it to the caller, who owns it. Without a kind
    // the page opens on the categories.
    std::unique_ptr<CatalogSettingsPage> open(std::optional<QString> kind = std::nullopt)
    {
        auto page = std::make_unique<CatalogSettingsPage>(ProductsService(), false, std::move(kind));
        page->resize(1100, 780);
        page->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns one.
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        return page;
    }
};

} // namespace

TEST_P(ReferenceScreenshots, TheCategoryTreeAndItsDialog)
{
    auto page = open();
    catalogScreenshot(page.get(), name("reference-categories"));
    // The row of "Pains", which has both a parent and a child.
    kit::click(kit::byKey(page.get(), QStringLiteral("catalog-row-2")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->findChild<CatalogEntityDialog*>() != nullptr; }));
    catalogScreenshot(page.get(), name("reference-category-dialog"));
}

TEST_P(ReferenceScreenshots, AFlatList)
{
    auto page = open(QStringLiteral("vat-rates"));
    catalogScreenshot(page.get(), name("reference-vat-rates"));
}

TEST_P(ReferenceScreenshots, TheAllergenRegisterAndItsDialog)
{
    auto page = open(QStringLiteral("allergens"));
    // The panel loads separately from the page and may not exist yet when the page is ready, so
    // both conditions are awaited.
    ASSERT_TRUE(kit::waitUntil([&] { return page->allergensPanel() && !page->allergensPanel()->isLoading(); }));
    catalogScreenshot(page.get(), name("reference-allergens"));
    kit::click(kit::byKey(page.get(), QStringLiteral("allergen-3")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->findChild<AllergenDialog*>() != nullptr; }));
    catalogScreenshot(page.get(), name("reference-allergen-dialog"));
}

TEST_P(ReferenceScreenshots, TheCategoryPicker)
{
    QWidget host;
    host.resize(1000, 760);
    host.show();
    QList<ProductRef> categories;
    const Json answer = Json::parse(kReferenceCategories.toStdString());
    for (const Json& entry : answer["data"])
        categories << ProductRef::fromJson(entry);
    // The task stays pending while the dialog is open, so it is kept and awaited only at the end.
    // Of the two preselected identifiers, 2 is in the list and 99 is not.
    auto task = pickCategories(&host, categories, {2, 99});
    CategoryPickerDialog* dialog = nullptr;
    // The condition also stores the dialog it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host.findChild<CategoryPickerDialog*>()) != nullptr; }));
    // Category 2 sits below 1, and the checks that follow need its row on show.
    dialog->_toggleExpanded(1);
    catalogScreenshot(&host, name("reference-category-picker"));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&host, {"category-check-1", "category-check-2", "category-expand-1"}));
    // Both boxes show on the dialog's ground, the empty one by its outline.
    for (const char* key : {"category-check-1", "category-check-2"}) {
        QWidget* check = kit::byKey(&host, key);
        ASSERT_NE(check, nullptr) << key;
        // The corner pixel stands for the background, and at least 20 pixels of the box must
        // differ from it.
        const QColor ground = kit::drawnColorAt(check, {0, 0});
        EXPECT_GE(kit::pixelsStandingOut(check, check->rect(), ground), 20) << key << (GetParam() ? " dark" : " light");
    }
    // Answering the dialog lets the pending task finish; awaiting it with the dialog still open
    // would not end.
    kit::click(dialog->actions().first());
    kit::await(std::move(task));
}

// Names the runs by scheme, as in Schemes/ReferenceScreenshots.AFlatList/dark, instead of by
// index.
INSTANTIATE_TEST_SUITE_P(Schemes, ReferenceScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
