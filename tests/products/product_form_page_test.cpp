/*
 * Drives the product form through its widgets against a fake backend and checks the figures it
 * shows, the requests it sends and the order they go out in. The ProductFormValues tests need no
 * window: they call the form's static number, margin and date functions directly. The other tests
 * share a fixture that points both API addresses at the fake, opens a form with make() and waits
 * for its first loads before the test types or clicks. Answers a test needs, from the backend or
 * from the file pickers, have to be registered before the action that asks for them. Saving runs
 * in the background, so a test presses the button and then waits for the saved signal, an error
 * text or a request count before it looks at the recorded calls.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/detail_kit.h"
#include "core/widgets/form_fields.h"
#include "products/product_form_page.h"
#include "products/product_store_availability.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

// The rate stands nowhere but in the name, so the form has to read 21, 6 and 0 out of these texts.
// The ids equal the combo indexes the tests choose, because one entry precedes the rates.
const QByteArray kFormVat = R"({"data":[{"id":1,"name":"TVA 21 %"},{"id":2,"name":"TVA 6 %"},{"id":3,"name":"TVA 0 %"}]})";
// Two of these four count for the initial stock, 1 and 2: the webshop and the inactive shop are
// dropped. Number 2 also has an empty name and writes its active flag as 1 instead of true, and
// must still be kept.
const QByteArray kFormWarehouses = R"({"data":[
    {"id":1,"name":"Boutique Centre","code":"BC","active":true,"type":"shop"},
    {"id":2,"name":"","code":"GARE","active":1,"type":"shop"},
    {"id":3,"name":"Webshop","active":true,"type":"webshop"},
    {"id":4,"name":"Fermé","active":false,"type":"shop"}]})";
// With can_manage true, a save also sends the stores' choices, which is why a PUT on
// product-store-availability appears in the expected call lists.
const QByteArray kFormStores = R"({"data":[{"store_uuid":"s-1","name":"Boutique Centre","available":true}],"can_manage":true})";
// Later steps of a save depend on this answer: id 42 goes into the /p/ paths, uuid u-42 into the
// /g/ path and the stock references.
const QByteArray kFormCreated = R"({"id":42,"uuid":"u-42","name":"Tarte"})";

class ProductFormPageTest : public ::testing::Test {
protected:
    // Registers an answer for the lists the form loads. A test that needs another answer registers
    // the same path again before the request goes out.
    void SetUp() override
    {
        // Both services live on the one fake server, and the prefixes /p and /g keep their paths
        // apart in the recorded requests.
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/company/features", 200, R"({"data":{"horeca":true}})");
        backend.on("GET", "/p/categories", 200, R"({"data":[{"id":5,"name":"Pâtisserie"}]})");
        backend.on("GET", "/p/brands", 200, R"({"data":[{"id":7,"name":"Maison"}]})");
        backend.on("GET", "/p/units", 200, R"({"data":[]})");
        backend.on("GET", "/p/vat-rates", 200, kFormVat);
        backend.on("GET", "/p/allergens", 200, R"({"data":[{"id":30,"name":"Gluten"},{"id":31,"name":"Lait"}]})");
        backend.on("GET", "/p/suppliers", 200, R"({"data":[]})");
        backend.on("GET", "/p/warehouses", 200, kFormWarehouses);
        backend.on("GET", "/g/product-store-availability", 200, kFormStores);
        // The star stands for the product's uuid, so the same answer serves the created product
        // u-42 and the edited one u-9.
        backend.on("PUT", "/g/product-store-availability/*", 200, "{}");
    }
    void TearDown() override
    {
        // A QPointer turns null once its page is destroyed, and deleting null does nothing, so
        // pages that closed themselves or were deleted by a test are not deleted twice. The pages
        // go before the configuration is unloaded.
        for (const QPointer<ProductFormPage>& page : pages)
            delete page.data();
        AppConfig::unload();
    }

    // The page closes itself after a save: the fixture deletes what is left.
    ProductFormPage* make(std::optional<ProductItem> product = std::nullopt, int width = 1200)
    {
        // Without a product the form creates one, with a product it edits it. The default width of
        // 1200 is wide enough for the columns to stand side by side.
        auto* page = new ProductFormPage(ProductsService(), std::move(product));
        pages.append(page);
        page->resize(width, 900);
        page->show();
        auto* vat = kit::byKey<QComboBox>(page, "product-vat");
        // More than one VAT entry means that the rates have arrived, so chooseVat() can be used at
        // once. Warehouses, allergens and stores are not covered by this wait: a test that relies
        // on them waits for them itself. EXPECT is used because ASSERT cannot leave a function
        // that returns a value.
        EXPECT_TRUE(kit::waitUntil([&] { return vat->count() > 1 && backend.count("GET", "/p/suppliers") > 0; }));
        kit::settle(10);
        return page;
    }

    // Replaces the field's content by keystrokes, so the form reacts as it does to a user. A
    // failed ASSERT here leaves this helper, not the test that called it.
    static void type(QWidget* root, const QString& key, const QString& text)
    {
        auto* entry = kit::byKey<QLineEdit>(root, key);
        ASSERT_NE(entry, nullptr) << key.toStdString();
        entry->clear();
        kit::typeText(entry, text);
    }

    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is emitted by hand for the form to take the choice into account.
    static void chooseVat(ProductFormPage* page, int index)
    {
        auto* combo = kit::byKey<QComboBox>(page, "product-vat");
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Presses the button and does not wait for the save to end; the caller has to wait for the
    // outcome it expects.
    static void save(ProductFormPage* page)
    {
        auto* button = kit::byKey<QWidget>(page, "product-save");
        ASSERT_NE(button, nullptr);
        kit::click(button);
    }

    // Lists the writes as "METHOD path" in the order they were recorded. GETs are left out, so the
    // loading of the lists does not disturb the comparison.
    QStringList calls() const
    {
        QStringList list;
        for (const RecordedRequest& request : backend.requests())
            if (request.method != u"GET")
                list.append(request.method + QLatin1Char(' ') + request.path);
        return list;
    }

    // Members are destroyed in reverse order and after TearDown(), so the backend outlives the
    // session, the plugins and the pages.
    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    QList<QPointer<ProductFormPage>> pages;
};

// Handing the result to make() opens the form on a stored product, whose save is a PUT on its id.
ProductItem formProductOf(const char* json) { return ProductItem::fromJson(Json::parse(json)); }

} // namespace

// Covers both directions: typed text to number, with comma or point and with spaces allowed, and
// number to text with a decimal comma and no trailing zeros.
TEST(ProductFormValues, NumbersReadAndWrite)
{
    EXPECT_EQ(ProductFormPage::_decimal(" 12,5 "), 12.5);
    EXPECT_EQ(ProductFormPage::_decimal("12.5"), 12.5);
    // Trailing words make the whole text unreadable: the 5 in front is not picked out.
    EXPECT_FALSE(ProductFormPage::_decimal("5 pièces"));
    EXPECT_EQ(ProductFormPage::_decimal("1 500"), 1500);
    EXPECT_FALSE(ProductFormPage::_decimal(""));
    EXPECT_EQ(ProductFormPage::_plain(12.1, 2), "12,1");
    EXPECT_EQ(ProductFormPage::_plain(100, 2), "100");
    // 10 / 1.21 is 8.26446…, which four decimals round to 8,2645.
    EXPECT_EQ(ProductFormPage::_plain(10 / 1.21, 4), "8,2645");
    EXPECT_EQ(ProductFormPage::_plain(-12.1, 2), "-12,1");
    EXPECT_EQ(ProductFormPage::_rateInName("TVA 21 %"), 21);
    EXPECT_EQ(ProductFormPage::_rateInName("12,5 %"), 12.5);
    EXPECT_FALSE(ProductFormPage::_rateInName("Exonéré"));
    // The halves tell the rounding mode: rounding to the even neighbour would give 2 for 2.5 and
    // -2 for -2.5, where 3 and -3 are expected.
    EXPECT_EQ(ProductFormPage::_roundHalfAway(7.5), 8);
    EXPECT_EQ(ProductFormPage::_roundHalfAway(2.5), 3);
    EXPECT_EQ(ProductFormPage::_roundHalfAway(-2.5), -3);
    // Four hundred nines exceed the largest double, about 1.8e308. The result has to be no rate,
    // since an infinite one would spoil the prices worked from it.
    EXPECT_FALSE(ProductFormPage::_rateInName("TVA " + QString(400, QLatin1Char('9')) + " %"));
    // The bounds depend on the year of the given day: from 2026 they run from 1 January two years
    // back to 1 January five years ahead.
    const auto [first, last] = ProductFormPage::availabilityDateBounds(QDate(2026, 6, 15));
    EXPECT_EQ(first, QDate(2024, 1, 1));
    EXPECT_EQ(last, QDate(2031, 1, 1));
}

// Whole numbers of the form (shelf life, lead time, grams): typed text out of
// range is refused like unreadable text, never cast.
// The margin is worked on the exact prices, its tenth rounded half away from zero.
TEST(ProductFormValues, TheMarginIsRoundedOnTheExactPrices)
{
    // Goes from text to margin without a double in between. Text that does not read carries
    // through as no value and ends as a dash.
    const auto margin = [](const char* sale, const char* purchase) {
        return ProductFormPage::_marginText(ProductFormPage::_exactDecimal(QString::fromUtf8(sale)),
                                            ProductFormPage::_exactDecimal(QString::fromUtf8(purchase)));
    };
    // Sale, purchase and expected text. For 1,60 and 0,78 the margin is 0,82 / 1,60 = 51,25 %, a
    // half tenth that goes up to 51,3; 1 and 1,0005 give -0,05 %, which goes away from zero to
    // -0,1. A sale price of zero has no margin, and neither has an unreadable or empty price.
    const struct {
        const char* sale;
        const char* purchase;
        const char* shown;
    } cases[] = {
        {"1,60", "0,78", "51,3\u00a0%"},  {"10", "7,5", "25,0\u00a0%"},     {"2", "1,99", "0,5\u00a0%"},
        {"3", "2,9985", "0,1\u00a0%"},    {"1", "1,0005", "-0,1\u00a0%"},   {"3", "1", "66,7\u00a0%"},
        {"-10", "-7,5", "25,0\u00a0%"},   {"8", "8", "0,0\u00a0%"},         {"0,01", "0", "100,0\u00a0%"},
        {"1", "13,345", "-1\u202f234,5\u00a0%"}, {"0", "1", "—"},          {"abc", "1", "—"},
        {"1", "", "—"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(margin(c.sale, c.purchase), QString::fromUtf8(c.shown)) << c.sale << " / " << c.purchase;

    // Every pair of prices between 1 € and 30 € whose exact margin falls on a
    // half tenth, where a double lands on either side of it, against a
    // reference in whole numbers: round((s - p) × 1000 / s) in tenths.
    int ties = 0;
    // Both prices are counted in cents, so the reference below stays in whole numbers and has no
    // rounding of its own.
    for (qint64 sale = 100; sale <= 3000; ++sale) {
        for (qint64 purchase = 100; purchase <= 3000; ++purchase) {
            const qint64 numerator = (sale - purchase) * 1000;
            const qint64 rest = numerator % sale;
            // A half tenth is a remainder of exactly half the sale price. For 160 and 78 cents: 82
            // × 1000 = 82000, which is 512 × 160 with 80 left, and twice 80 is 160. The sign is
            // removed first because % takes the sign of the numerator.
            if (2 * (rest < 0 ? -rest : rest) != sale)
                continue;
            ++ties;
            // Division cuts toward zero, so one step away from zero completes the rounding: 512
            // becomes 513, shown as 51,3. The sign comes from the numerator, because the quotient
            // may be 0: 2000 against 2001 cents gives -0,5 tenth and has to end as -0,1.
            const qint64 tenths = numerator / sale + (numerator < 0 ? -1 : 1);
            const qint64 whole = (tenths < 0 ? -tenths : tenths) / 10;
            QString expected = (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
            // One separator is enough: with a sale of at least 100 cents and a purchase of at most
            // 3000 the margin stays within 2900 %. Counting from the end of the text leaves a
            // minus sign in place.
            if (whole >= 1000)
                expected.insert(expected.size() - 3, QChar(0x202F));
            expected += u',' + QString::number((tenths < 0 ? -tenths : tenths) % 10) + QStringLiteral("\u00a0%");
            // The 2 is the number of decimals, so 160 enters as 1,60 exactly.
            const QString shown = ProductFormPage::_marginText(exact::Decimal::of(sale, 2), exact::Decimal::of(purchase, 2));
            if (shown != expected) {
                // Stops at the first difference, since a wrong rounding rule could otherwise
                // report thousands of pairs.
                ADD_FAILURE() << sale << " / " << purchase << " cents: " << shown.toStdString() << ", expected "
                              << expected.toStdString();
                return;
            }
        }
    }
    // Pins how many pairs passed the filter. Without it, a slip in the tie condition could skip
    // the comparisons and the test would still succeed.
    EXPECT_EQ(ties, 12765);
}

TEST(ProductFormValues, WholeNumbersOutOfRangeAreRefused)
{
    // An empty optional as the expected value means the text is refused.
    struct Case {
        const char* typed;
        std::optional<qint64> whole;
    };
    // An exponent is refused even where the value would fit: 1e3 does not become 1000. The twenty
    // digit number has no exponent but lies above the largest qint64, about 9.22e18, so it fails
    // on its range.
    const Case cases[] = {
        {"7,5", 8},          {"-2,5", -3},        {"0,49", 0},          {"1 000", 1000},
        {"1e3", std::nullopt},   {"2E2", std::nullopt},    {"1,5e1", std::nullopt}, {"12345678901234567890", std::nullopt},
        {"1e300", std::nullopt}, {"-1e300", std::nullopt}, {"1e400", std::nullopt}, {"9.3e18", std::nullopt},
        {"nan", std::nullopt},   {"inf", std::nullopt},    {"-inf", std::nullopt},  {"abc", std::nullopt},
    };
    // The two functions are chained as optionals: no number from _decimal() gives no whole number
    // from _roundHalfAway().
    for (const Case& c : cases)
        EXPECT_EQ(ProductFormPage::_roundHalfAway(ProductFormPage::_decimal(QString::fromUtf8(c.typed))), c.whole) << c.typed;
    // These values go straight to the rounding. As typed text they are stopped earlier, by the
    // parser, so the cases above would not show that the rounding refuses them itself.
    EXPECT_EQ(ProductFormPage::_roundHalfAway(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(ProductFormPage::_roundHalfAway(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(ProductFormPage::_roundHalfAway(-1e300), std::nullopt);
}

// The price without tax (HT) and the one with tax (TTC) are tied by the rate: typing in one fills
// the other, and the field typed in keeps its text.
TEST_F(ProductFormPageTest, PricesFollowTheVatRate)
{
    // thenVat, when set, changes the rate after the typing, to show which of the two prices is
    // kept and which is worked out again.
    struct Case {
        const char* key;
        QString text;
        int vat; // combo index: 1 = 21 %, 2 = 6 %, 3 = 0 %
        std::optional<int> thenVat;
        const char* otherKey;
        QString expected;
    };
    // In the second case 12,10 TTC is typed at 21 % and the rate then becomes 6 %: the typed TTC
    // stays and the HT becomes 12,10 / 1,06 = 11,4151. The TTC is shown to two decimals and the HT
    // to four. For 3,50 at 21 % the exact TTC is 4,235, which goes up to 4,24. Unreadable text
    // empties the other field.
    const QList<Case> cases{
        {"product-sale-ht", "10", 1, std::nullopt, "product-sale-ttc", "12,1"},
        {"product-sale-ttc", "12,10", 1, 2, "product-sale-ht", "11,4151"},
        {"product-sale-ht", "100", 3, std::nullopt, "product-sale-ttc", "100"},
        {"product-sale-ht", "-10", 1, std::nullopt, "product-sale-ttc", "-12,1"},
        {"product-sale-ht", "10 $", 1, std::nullopt, "product-sale-ttc", ""},
        // The exact TTC, where doubles fall below the half cent, and back.
        {"product-sale-ht", "3,50", 1, std::nullopt, "product-sale-ttc", "4,24"},
        {"product-sale-ht", "5,50", 1, std::nullopt, "product-sale-ttc", "6,66"},
        {"product-sale-ht", "7,50", 1, std::nullopt, "product-sale-ttc", "9,08"},
        {"product-sale-ht", "14,50", 1, std::nullopt, "product-sale-ttc", "17,55"},
        {"product-sale-ttc", "17,545", 1, std::nullopt, "product-sale-ht", "14,5"},
        {"product-sale-ttc", "4,24", 1, std::nullopt, "product-sale-ht", "3,5041"},
    };
    // A fresh form for each case, since the checks start from a form where no rate is chosen yet.
    for (const Case& c : cases) {
        auto page = make();
        // Without a rate the TTC cannot be worked out, so its field stays closed and the form asks
        // for the rate. This is why the rate is chosen before the typing.
        EXPECT_FALSE(kit::byKey<QLineEdit>(page, "product-sale-ttc")->isEnabled());
        EXPECT_NE(kit::byText(page, "Choisissez la TVA"), nullptr);
        chooseVat(page, c.vat);
        type(page, c.key, c.text);
        if (c.thenVat)
            chooseVat(page, *c.thenVat);
        EXPECT_EQ(kit::byKey<QLineEdit>(page, c.otherKey)->text(), c.expected) << c.text.toStdString();
        // The typed text is left as it is: 12,10 does not turn into 12,1.
        EXPECT_EQ(kit::byKey<QLineEdit>(page, c.key)->text(), c.text);
    }

    // The margin compares sale and purchase without tax, so no rate is chosen here. With 10 and
    // 7,5 it is 2,5 / 10 = 25 %, with 10 and 12 it is -20 %.
    auto page = make();
    type(page, "product-sale-ht", "10");
    type(page, "product-purchase", "7,5");
    // The kit's figure: a no-break space before "%", thousands grouped.
    EXPECT_EQ(page->_margin(), QStringLiteral("25,0\u00a0%"));
    type(page, "product-purchase", "12");
    EXPECT_EQ(page->_margin(), QStringLiteral("-20,0\u00a0%"));
    type(page, "product-sale-ht", "1");
    type(page, "product-purchase", "13,345");
    EXPECT_EQ(page->_margin(), QStringLiteral("-1\u202f234,5\u00a0%"));
    // The purchase price of 13,345 is still in place: a zero sale price alone is enough for the
    // dash, as nothing can be divided by it.
    type(page, "product-sale-ht", "0");
    EXPECT_EQ(page->_margin(), "—");
}

// The file is called notes.pdf but holds plain text, so the refusal has to come from its content
// and not from its extension.
TEST_F(ProductFormPageTest, APickedDocumentThatIsNoPdfIsRefusedByName)
{
    QTemporaryDir folder;
    QFile notes(folder.filePath("notes.pdf"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Ceci n’est pas un PDF.");
    notes.close();
    // Queues what the fake picker returns at the next request for several files.
    plugins.openFilesAnswers.append(QStringList{notes.fileName()});
    auto page = make();
    ASSERT_TRUE(kit::waitUntil([&] { return page->warehouses().size() == 2; }));
    // Waits until the picking has run to its end, so the error and the list of pending documents
    // can be read at once.
    kit::await(page->_pickDocuments());
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_EQ(*page->errorText(), "« notes.pdf » n’est pas un PDF.");
    EXPECT_TRUE(page->saveState()->pendingDocuments.isEmpty());
}

// Follows a creation with a photo, two documents and two opening stocks, from the typed text to
// the bytes received.
TEST_F(ProductFormPageTest, ANewProductSendsEverythingInOrder)
{
    QTemporaryDir folder;
    const QString photo = folder.filePath("grande photo.jpg");
    // Wider than the 2 400 pixels kept, and no larger: encoding it is slow under the sanitizers.
    QImage large(2500, 800, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    ASSERT_TRUE(large.save(photo, "JPEG"));
    // The five characters %PDF- at the start are what a PDF begins with; this is enough for the
    // picker, and no real page content is needed.
    QStringList pdfs;
    for (const char* name : {"fiche.pdf", "notice.pdf"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 ");
        file.write(name);
        pdfs.append(file.fileName());
    }
    // One queue serves the single file picker used for the photo, the other the picker for several
    // files. Both are filled before the buttons are pressed.
    plugins.openFileAnswers.append(photo);
    plugins.openFilesAnswers.append(pdfs);
    backend.on("POST", "/p/products", 200, kFormCreated);
    backend.on("POST", "/p/products/42/image", 200, kFormCreated);
    backend.on("POST", "/p/products/42/documents", 200, "{}");
    backend.on("POST", "/p/stock-movements", 200, "{}");

    auto page = make();
    ASSERT_TRUE(kit::waitUntil([&] { return page->warehouses().size() == 2; }));
    // The spaces around the name are there to be trimmed: the body must hold "Tarte".
    type(page, "product-name", "  Tarte  ");
    type(page, "product-sale-ht", "10");
    chooseVat(page, 1);
    type(page, "initial-stock-1", "5");
    type(page, "initial-stock-2", "2,5");
    kit::click(kit::byKey<QWidget>(page, "product-image-gallery"));
    // The picked file is handled in the background. Saving before it is pending would send the
    // product without its photo, and the same holds for the documents below.
    ASSERT_TRUE(kit::waitUntil([&] { return page->saveState()->pendingPhoto.has_value(); }));
    kit::click(kit::byKey<QWidget>(page, "product-document-pick"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->saveState()->pendingDocuments.size() == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->storeAvailability()->state().loading; }));

    // Holds a copy of the product, because the page closes itself after the save. The signal is
    // connected before the press so that it cannot be missed.
    std::optional<ProductItem> handed;
    QObject::connect(page, &ProductFormPage::saved, page, [&](const ProductItem& item) { handed = item; });
    // The whole chain, the points of sale's choices included, goes out from the press.
    const kit_writes::Watch watch;
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return handed.has_value(); }));
    EXPECT_EQ(handed->id, 42);
    // The product goes first because the other paths and bodies need its id or uuid. The two
    // documents share one upload, while the stock takes one request for each warehouse with a
    // quantity.
    EXPECT_EQ(calls(), (QStringList{"POST /p/products", "POST /p/products/42/image", "PUT /g/product-store-availability/u-42",
                                    "POST /p/products/42/documents", "POST /p/stock-movements", "POST /p/stock-movements"}));
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");

    const Json body = Json::parse(backend.requests("POST", "/p/products").first().body.toStdString());
    QStringList keys;
    // The keys come out in the order they were written, not sorted, so the list pins the order as
    // well as the set. Fields left empty are present too, with null as their value.
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys.join(','), "name,internal_reference,manufacturer_reference,supplier_reference,ean,sku,short_description,"
                              "long_description,ingredients,shelf_life_days,order_min_quantity,order_multiple,"
                              "order_lead_time_hours,sale_mode,price_per_kg,grams_per_person,weight_min_kg,weight_max_kg,"
                              "allergen_ids,availability_mode,available_from,available_until,available_weekdays,category_id,"
                              "category_ids,brand_id,manufacturer_id,unit_id,vat_rate_id,supplier_id,purchase_price,"
                              "sale_price,currency,active,composable");
    EXPECT_EQ(body["name"], "Tarte");
    // An empty text field is sent as null, not as an empty string, and no chosen category gives
    // null as well.
    EXPECT_TRUE(body["ean"].is_null());
    EXPECT_TRUE(body["category_id"].is_null());
    EXPECT_EQ(body["sale_price"], 10.0);
    EXPECT_EQ(body["vat_rate_id"], 1);
    // A new product starts with the seven days selected.
    EXPECT_EQ(body["available_weekdays"].dump(), "[1,2,3,4,5,6,7]");
    EXPECT_EQ(body["currency"], "EUR");

    const RecordedRequest image = backend.requests("POST", "/p/products/42/image").first();
    ASSERT_EQ(image.parts.size(), 1);
    EXPECT_EQ(image.parts.first().fileName, "grande photo.jpg");
    const QString sent = folder.filePath("sent.jpg");
    QFile out(sent);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(image.parts.first().content);
    out.close();
    // The size is measured by ImageMagick's identify command, which has to be installed where the
    // tests run; if it cannot start, waitForFinished() returns false and the test stops here.
    QProcess identify;
    identify.start("identify", {"-format", "%w %h", sent});
    ASSERT_TRUE(identify.waitForFinished());
    const QStringList size = QString::fromUtf8(identify.readAllStandardOutput()).split(' ');
    ASSERT_EQ(size.size(), 2);
    EXPECT_LE(size[0].toInt(), 2400);
    EXPECT_LE(size[1].toInt(), 2400);
    // The width must be exactly 2400 and not just below the limit: 2500 × 800 is reduced no
    // further than needed.
    EXPECT_EQ(size[0].toInt(), 2400);

    // Parts without a file name are skipped, so just the uploaded files are compared, in the order
    // they were picked.
    QStringList documentNames;
    const RecordedRequest upload = backend.requests("POST", "/p/products/42/documents").first();
    for (const RecordedPart& part : upload.parts)
        if (!part.fileName.isEmpty())
            documentNames.append(part.fileName);
    EXPECT_EQ(documentNames, (QStringList{"fiche.pdf", "notice.pdf"}));

    const QList<RecordedRequest> stock = backend.requests("POST", "/p/stock-movements");
    // Compared as raw text, which fixes the key order and the 5.0. The reference joins the
    // product's uuid and the warehouse's id, so it differs for each warehouse of a product.
    EXPECT_EQ(QString::fromUtf8(stock[0].body),
              R"({"product_id":42,"warehouse_id":1,"type":"inventory_adjustment","quantity":5.0,"reference_type":"gestion_stock_adjustment",)"
              R"("reference_id":"initial-stock:u-42:1","expected_physical_quantity":0,"reason":"Stock initial à la création du produit"})");
    EXPECT_EQ(Json::parse(stock[1].body.toStdString())["quantity"], 2.5);
}

// A price or weight that does not read is refused under its field, nothing
// is sent and what was typed stays; once mended the save sends the numbers.
TEST_F(ProductFormPageTest, APriceOrWeightThatDoesNotReadIsRefusedAndNothingIsSent)
{
    // typed has to be refused with the text in refusal; mended is then typed into the same form,
    // and sent is the number expected under bodyKey.
    struct Case {
        const char* key;
        const char* typed;
        const char* refusal;
        const char* mended;
        const char* bodyKey;
        double sent;
    };
    const Case cases[] = {
        {"product-sale-ht", "1e3", "Prix de vente HT : nombre attendu.", "4,515", "sale_price", 4.515},
        {"product-purchase", "dix", "Prix d’achat HT : nombre attendu.", "1,005", "purchase_price", 1.005},
        {"product-kg-ht", "20 €", "Prix au kilo HT : nombre attendu.", "20", "price_per_kg", 20.0},
        {"product-weight-min", "0,5 kg", "Poids min. par ligne (kg) : nombre attendu.", "0,5", "weight_min_kg", 0.5},
        {"product-weight-max", "1,2,5", "Poids max. par ligne (kg) : nombre attendu.", "2,5", "weight_max_kg", 2.5},
    };
    backend.on("POST", "/p/products", 200, kFormCreated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Must come before make(): its wait counts supplier requests, and one left by the previous
        // case would end it too early. The first POST found below is then also the one of this
        // case.
        backend.clearRequests();
        auto page = make();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(page, "allergen-30", true) != nullptr; }));
        type(page, "product-name", "Tarte");
        // The price per kilo and the weights belong to sale by weight, so this mode is chosen
        // before they are filled.
        kit::click(kit::byText(page, "Au poids"));
        auto* entry = kit::byKey<QLineEdit>(page, c.key);
        entry->setText(QString::fromUtf8(c.typed));
        save(page);
        // The error belongs to the decorated field around the line edit, which is its direct
        // parent.
        auto* field = qobject_cast<TiskrelDecoratedField*>(entry->parentWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->errorText(), QString::fromUtf8(c.refusal));
        EXPECT_EQ(entry->text(), QString::fromUtf8(c.typed));
        // Read right after the press, without waiting: the refusal comes before the save starts.
        EXPECT_FALSE(page->isSaving());
        EXPECT_EQ(backend.count("POST", "/p/products"), 0);

        type(page, c.key, QString::fromUtf8(c.mended));
        std::optional<ProductItem> handed;
        QObject::connect(page, &ProductFormPage::saved, page, [&](const ProductItem& item) { handed = item; });
        save(page);
        ASSERT_TRUE(kit::waitUntil([&] { return handed.has_value(); }));
        const Json body = Json::parse(backend.requests("POST", "/p/products").first().body.toStdString());
        // 4,515 and 1,005 must arrive with their three decimals: the save does not round prices to
        // the cent.
        EXPECT_EQ(body[c.bodyKey], c.sent);
    }
}

// A stored price is prefilled with the decimal comma, never a point or an
// exponent, and an untouched form sends the same number back.
TEST_F(ProductFormPageTest, StoredPricesArePrefilledInFrenchAndSentBackUnchanged)
{
    // 10 is shown as 10,0, and 0.0000001 keeps its seven decimals, where the four decimals of a
    // worked-out HT would turn it into 0.
    const struct {
        const char* amount;
        const char* shown;
        double sent;
    } cases[] = {{"12.5", "12,5", 12.5}, {"10", "10,0", 10.0}, {"1234.565", "1234,565", 1234.565}, {"4.515", "4,515", 4.515},
                 {"0.0000001", "0,0000001", 1e-7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // The sale amount is written as a JSON number and the purchase amount as a string, since
        // the form has to read both.
        const QByteArray product = QByteArray(R"({"id":9,"uuid":"u-9","name":"Pain","prices":[{"type":"sale","amount":)") + c.amount
                                   + R"(},{"type":"purchase","amount":")" + c.amount + R"("}]})";
        auto page = make(formProductOf(product.constData()));
        EXPECT_EQ(kit::byKey<QLineEdit>(page, "product-sale-ht")->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(kit::byKey<QLineEdit>(page, "product-purchase")->text(), QString::fromUtf8(c.shown));
        // _body() builds what a save would send, so the way back can be checked without any
        // request.
        const Json body = page->_body();
        EXPECT_EQ(body["sale_price"], c.sent);
        EXPECT_EQ(body["purchase_price"], c.sent);
    }
}

// When a step after the creation fails, the product already exists on the server. The next press
// must update it and go on from there, not create another.
TEST_F(ProductFormPageTest, AFailedPhotoIsRetriedOnTheSavedProduct)
{
    QTemporaryDir folder;
    const QString photo = folder.filePath("photo.png");
    ASSERT_TRUE(QImage(20, 20, QImage::Format_RGB32).save(photo));
    plugins.openFileAnswers.append(photo);
    // Without warehouses there are no opening stocks, which keeps the expected calls down to the
    // product, the photo and the stores.
    backend.on("GET", "/p/warehouses", 200, R"({"data":[]})");
    backend.on("POST", "/p/products", 200, kFormCreated);
    backend.on("PUT", "/p/products/42", 200, kFormCreated);
    // The answers are used in order: the first upload fails, the second succeeds.
    backend.onSequence("POST", "/p/products/42/image",
                       {FakeResponse::json(500, R"({"message":"Stockage plein"})"), FakeResponse::json(200, kFormCreated)});

    auto page = make();
    type(page, "product-name", "Tarte");
    kit::click(kit::byKey<QWidget>(page, "product-image-gallery"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->saveState()->pendingPhoto.has_value(); }));
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return page->errorText().has_value(); }));
    EXPECT_EQ(*page->errorText(), "Stockage plein");
    EXPECT_NE(kit::byText(page, "Stockage plein"), nullptr);
    // The form still presents itself as a creation, although the product has been saved under id
    // 42.
    EXPECT_EQ(page->scaffold()->title(), "Nouveau produit");
    EXPECT_EQ(kit::byKey<QPushButton>(page, "product-save")->text(), "Créer le produit");

    std::optional<ProductItem> handed;
    QObject::connect(page, &ProductFormPage::saved, page, [&](const ProductItem& item) { handed = item; });
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return handed.has_value(); }));
    // The failed photo stopped the first run before the stores. The second run sends PUT on 42 in
    // place of the POST, then the photo again, then the stores.
    EXPECT_EQ(calls(), (QStringList{"POST /p/products", "POST /p/products/42/image",
                                    "PUT /p/products/42", "POST /p/products/42/image", "PUT /g/product-store-availability/u-42"}))
        << calls().join(", ").toStdString();
}

// A create whose answer never came may have made the product, which has no
// key to find it by: "Créer le produit" is not offered again (it used to come
// back at once and make a second one), and a press meanwhile sends nothing.
TEST_F(ProductFormPageTest, ACreateWithoutAnAnswerIsNotSentASecondTime)
{
    using namespace std::chrono_literals;
    // Shortens the client's wait for an answer to one second, so the test reaches the end of that
    // wait quickly.
    const ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Keeps the answer back until release(), so the server has received the request while the form
    // hears nothing.
    HeldAnswers late;
    backend.on("POST", "/p/products", late.hold(FakeResponse::json(200, kFormCreated)));
    auto page = make();
    type(page, "product-name", "Tarte");
    type(page, "product-sale-ht", "4,515");
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    EXPECT_TRUE(page->isSaving());
    auto* busy = kit::byKey<QPushButton>(page, "product-save", true);
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isEnabled());
    // A disabled button ignores real clicks, so the signal is emitted directly: the handler behind
    // it must refuse a second save by itself.
    emit busy->clicked();
    // Two things mark the end: the form has stopped saving, and the latest snack bar says that the
    // outcome is unknown.
    ASSERT_TRUE(kit::waitUntil([&] {
        const QList<TiskrelSnackBar*> bars = page->window()->findChildren<TiskrelSnackBar*>();
        return !page->isSaving() && !bars.isEmpty() && bars.constLast()->text() == outcomeUnknownMessage();
    }));
    kit::settle();
    // Looked up again once the save has ended. The button has to stay disabled now, unlike after a
    // known failure, where the save can be pressed again.
    auto* spent = kit::byKey<QPushButton>(page, "product-save", true);
    ASSERT_NE(spent, nullptr);
    EXPECT_FALSE(spent->isEnabled());
    emit spent->clicked();
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/p/products"), 1);
    EXPECT_EQ(kit::byKey<QLineEdit>(page, "product-name")->text(), "Tarte");
    late.release();
}

TEST_F(ProductFormPageTest, AFailedSecondStockIsSentAloneOnRetry)
{
    backend.on("POST", "/p/products", 200, kFormCreated);
    backend.on("PUT", "/p/products/42", 200, kFormCreated);
    // Three answers for three requests: the first warehouse passes, the second is refused, and its
    // retry passes.
    backend.onSequence("POST", "/p/stock-movements",
                       {FakeResponse::json(200, "{}"), FakeResponse::json(422, R"({"errors":{"quantity":["Dépôt fermé"]}})"),
                        FakeResponse::json(200, "{}")});
    auto page = make();
    ASSERT_TRUE(kit::waitUntil([&] { return page->warehouses().size() == 2; }));
    type(page, "product-name", "Tarte");
    // A negative quantity is refused in the form, before the creation: the list of writes is still
    // empty.
    type(page, "initial-stock-1", "-1");
    save(page);
    kit::settle(5);
    EXPECT_NE(kit::byText(page, "Quantité invalide"), nullptr);
    EXPECT_TRUE(calls().isEmpty());

    type(page, "initial-stock-1", "5");
    type(page, "initial-stock-2", "5");
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return page->errorText().has_value(); }));
    // The text comes from the errors object of the 422 answer, under the quantity key.
    EXPECT_EQ(*page->errorText(), "Dépôt fermé");
    // A stock that went through is locked, because it will not be sent again; the one that failed
    // can still be corrected.
    EXPECT_TRUE(kit::byKey<QLineEdit>(page, "initial-stock-1")->isReadOnly());
    EXPECT_FALSE(kit::byKey<QLineEdit>(page, "initial-stock-2")->isReadOnly());

    std::optional<ProductItem> handed;
    QObject::connect(page, &ProductFormPage::saved, page, [&](const ProductItem& item) { handed = item; });
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return handed.has_value(); }));
    const QList<RecordedRequest> stock = backend.requests("POST", "/p/stock-movements");
    // One request for the first warehouse and two for the second. A fourth would mean that the
    // first stock was booked twice.
    ASSERT_EQ(stock.size(), 3);
    EXPECT_EQ(Json::parse(stock[2].body.toStdString())["warehouse_id"], 2);
    EXPECT_EQ(backend.count("POST", "/p/products"), 1);
    EXPECT_EQ(backend.count("PUT", "/p/products/42"), 1);
}

TEST_F(ProductFormPageTest, AnEditSendsWhatItWasGiven)
{
    backend.on("PUT", "/p/products/9", 200, R"({"id":9,"uuid":"u-9","name":"Pain"})");
    // Holds values the lists do not know: brand 99, category 12 and allergen 77. Saving must keep
    // them, otherwise opening and saving a product would lose data nobody touched.
    auto page = make(formProductOf(R"({"id":9,"uuid":"u-9","name":"Pain","ean":"5400000000001","brand":{"id":99,"name":"Ancienne"},
        "manufacturer":{"id":4,"name":"Moulin"},"category":{"id":12,"name":"Ancienne"},
        "order_min_quantity":1500.5,"order_multiple":0,"shelf_life_days":3,"sale_mode":"kilo",
        "allergens":[{"id":30},{"id":77}],"image_url":"x",
        "suppliers":[{"supplier_id":3},{"supplier_id":4,"preferred":true}]})"));
    EXPECT_EQ(page->scaffold()->title(), "Modifier le produit");
    // The combo has no entry for brand 99 and shows "Non défini", yet the stored id stays in the
    // body until the user makes a choice.
    EXPECT_EQ(kit::byKey<QComboBox>(page, "product-brand")->currentText(), "Non défini");
    EXPECT_NE(kit::byText(page, "#12"), nullptr);
    EXPECT_EQ(kit::byKey<QLineEdit>(page, "product-order-min")->text(), "1500,5");

    Json body = page->_body();
    EXPECT_EQ(body["brand_id"], 99);
    EXPECT_EQ(body["manufacturer_id"], 4);
    // The preferred supplier wins over the first in the list.
    EXPECT_EQ(body["supplier_id"], 4);
    EXPECT_EQ(body["category_ids"].dump(), "[12]");
    EXPECT_EQ(body["order_min_quantity"], 1500.5);
    // A stored multiple of 0 counts as none, and a sale mode the form does not know falls back to
    // "piece".
    EXPECT_TRUE(body["order_multiple"].is_null());
    EXPECT_EQ(body["sale_mode"], "piece");
    EXPECT_EQ(body["allergen_ids"].dump(), "[30,77]");
    // An untouched image is left out of the body. This differs from null, which is sent further
    // down once the image is removed.
    EXPECT_FALSE(body.contains("image_url"));

    struct Case {
        const char* key;
        QString text;
        const char* field;
        Json sent;
    };
    // The cases run on one form and what they type stays there. The last two leave an exponent in
    // the minimum and in the shelf life, which the refused save further down relies on.
    const QList<Case> cases{
        {"product-shelf-life", "7,5", "shelf_life_days", 8},   {"product-shelf-life", "2,5", "shelf_life_days", 3},
        {"product-order-min", "1,5", "order_min_quantity", 1.5}, {"product-order-min", "0", "order_min_quantity", nullptr},
        {"product-ean", "", "ean", nullptr},         {"product-shelf-life", "1e300", "shelf_life_days", nullptr},
        {"product-shelf-life", "-1e300", "shelf_life_days", nullptr},
        // An exponent is no typed number: never sent as 1000.
        {"product-order-min", "1e3", "order_min_quantity", nullptr}, {"product-shelf-life", "2E2", "shelf_life_days", nullptr},
    };
    for (const Case& c : cases) {
        type(page, c.key, c.text);
        EXPECT_EQ(page->_body()[c.field], c.sent) << c.key;
    }
    type(page, "product-image-url", "photo.example/pain.jpg");
    EXPECT_EQ(page->_body()["image_url"], "photo.example/pain.jpg");
    kit::click(kit::byKey<QWidget>(page, "product-image-remove"));
    EXPECT_TRUE(page->_body()["image_url"].is_null());

    // Brand "Non défini" clears the stored id.
    auto* brand = kit::byKey<QComboBox>(page, "product-brand");
    brand->setCurrentIndex(0);
    emit brand->activated(0);
    EXPECT_TRUE(page->_body()["brand_id"].is_null());

    // The exponents left in the shelf life and the minimum are told, not sent as none.
    kit::click(kit::byKey<QWidget>(page, "product-save"));
    // Finds the decorated field around a line edit, where the error text is shown.
    const auto field = [&](const char* key) {
        return qobject_cast<TiskrelDecoratedField*>(kit::byKey<QLineEdit>(page, key)->parentWidget());
    };
    ASSERT_NE(field("product-shelf-life"), nullptr);
    EXPECT_EQ(field("product-shelf-life")->errorText(), "Durée de conservation (jours) : nombre attendu.");
    EXPECT_EQ(field("product-order-min")->errorText(), "Quantité minimum : nombre attendu.");
    EXPECT_EQ(backend.count("PUT", "/p/products/9"), 0);
    type(page, "product-shelf-life", "3");
    type(page, "product-order-min", "2");
    kit::click(kit::byKey<QWidget>(page, "product-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("PUT", "/p/products/9") == 1; }));
    // A save that goes through also clears the earlier error under the field.
    EXPECT_EQ(field("product-shelf-life")->errorText(), "");
    // Opening stock belongs to a creation, so an edit does not even ask for the warehouses.
    EXPECT_EQ(backend.count("GET", "/p/warehouses"), 0);
}

// An empty list and a failed load both leave nothing to pick, but the form has to tell them apart.
// Each answer is registered before its page opens, so that page has seen no other.
TEST_F(ProductFormPageTest, ChoisirTellsWhyThereIsNothingToChoose)
{
    backend.on("GET", "/p/categories", 200, R"({"data":[]})");
    auto page = make();
    kit::click(kit::byKey<QWidget>(page, "product-categories-pick"));
    // Searches from the window, so the message is found even if it is shown outside the page
    // itself.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page->window(), "Aucune catégorie : créez-en dans Catalogue › Catégories.") != nullptr; }));

    backend.on("GET", "/p/categories", 500, R"({"message":"Base indisponible"})");
    auto failing = make();
    kit::click(kit::byKey<QWidget>(failing, "product-categories-pick"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(failing->window(), "Catégories indisponibles : Base indisponible") != nullptr; }));
}

TEST_F(ProductFormPageTest, ColumnsAndPairsStackWhenNarrow)
{
    auto wide = make(std::nullopt, 1200);
    auto* columns = qobject_cast<DetailColumns*>(wide->columns());
    ASSERT_NE(columns, nullptr);
    EXPECT_TRUE(kit::waitUntil([&] { return columns->isSideBySide(); }));
    auto* ht = kit::byKey<QLineEdit>(wide, "product-sale-ht");
    auto* ttc = kit::byKey<QLineEdit>(wide, "product-sale-ttc");
    // The two fields have different parents, so their positions are brought into the page's
    // coordinates before they are compared. Layout takes place after the page is shown, hence the
    // wait.
    EXPECT_TRUE(kit::waitUntil([&] { return ht->mapTo(wide, QPoint()).y() == ttc->mapTo(wide, QPoint()).y(); }))
        << ht->mapTo(wide, QPoint()).x() << "," << ht->mapTo(wide, QPoint()).y() << " " << ttc->mapTo(wide, QPoint()).x() << ","
        << ttc->mapTo(wide, QPoint()).y() << " w " << ht->parentWidget()->parentWidget()->width();

    auto narrow = make(std::nullopt, 500);
    auto* narrowColumns = qobject_cast<DetailColumns*>(narrow->columns());
    EXPECT_TRUE(kit::waitUntil([&] { return !narrowColumns->isSideBySide(); }));
    auto* nht = kit::byKey<QLineEdit>(narrow, "product-sale-ht");
    auto* nttc = kit::byKey<QLineEdit>(narrow, "product-sale-ttc");
    // At 500 pixels the pair is stacked, with the price without tax above the one with tax.
    EXPECT_TRUE(kit::waitUntil([&] { return nht->mapTo(narrow, QPoint()).y() < nttc->mapTo(narrow, QPoint()).y(); }));
}

TEST_F(ProductFormPageTest, HorecaAndAvailabilityFollowTheirControls)
{
    auto page = make();
    // Allergens are loaded apart from the lists make() waits for; one is clicked further down.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QWidget>(page, "allergen-30", true) != nullptr; }));
    EXPECT_NE(kit::byText(page, "Durée à renseigner"), nullptr);
    EXPECT_NE(kit::byText(page, "Disponible"), nullptr);
    // A new form has the seven days selected, so one click on each takes them all away. The body
    // then holds an empty list, and the product still shows as available.
    for (int day = 1; day <= 7; ++day)
        kit::click(kit::byKey<QWidget>(page, QStringLiteral("weekday-%1").arg(day)));
    EXPECT_EQ(page->_body()["available_weekdays"].dump(), "[]");
    EXPECT_NE(kit::byText(page, "Disponible"), nullptr);

    kit::click(kit::byText(page, "Période"));
    // A start three days ahead makes the product unavailable today. Clearing that date leaves a
    // period without bounds, shown as "Ouvert".
    page->_setAvailabilityDate(true, QDate::currentDate().addDays(3));
    EXPECT_NE(kit::byText(page, "Indisponible"), nullptr);
    kit::click(kit::byKey<QWidget>(page, "available-from-clear"));
    EXPECT_NE(kit::byText(page, "Ouvert"), nullptr);

    kit::click(kit::byText(page, "Au poids"));
    type(page, "product-kg-ht", "20");
    type(page, "product-weight-min", "0,5");
    EXPECT_EQ(page->_body()["price_per_kg"], 20.0);
    EXPECT_EQ(page->_body()["weight_min_kg"], 0.5);
    EXPECT_TRUE(page->_body()["grams_per_person"].is_null());
    // Going back to sale by the piece takes the price per kilo and the weight out of the body,
    // although their fields were not emptied by hand.
    kit::click(kit::byText(page, "À la pièce"));
    EXPECT_TRUE(page->_body()["price_per_kg"].is_null());
    EXPECT_TRUE(page->_body()["weight_min_kg"].is_null());

    kit::click(kit::byKey<QWidget>(page, "allergen-31-chip"));
    EXPECT_EQ(page->_body()["allergen_ids"].dump(), "[31]");

    // The status card turns from success to secondary with the switch.
    auto* active = kit::byKey<QCheckBox>(page, "product-active");
    // The badge is found by its icon name; exactly one may match, or the tone below could be read
    // from another card.
    QList<DetailIconBadge*> badges;
    for (auto* badge : page->findChildren<DetailIconBadge*>())
        if (badge->iconName() == u"toggle_on")
            badges.append(badge);
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges.first()->tone(), DetailTone::success);
    active->setChecked(false);
    EXPECT_EQ(badges.first()->tone(), DetailTone::secondary);
    EXPECT_EQ(page->_body()["active"], false);
}

TEST_F(ProductFormPageTest, ManagingAllergensDropsVanishedOnes)
{
    auto page = make(formProductOf(R"({"id":9,"uuid":"u-9","name":"Pain","allergens":[{"id":30},{"id":31},{"id":77}]})"));
    // Allergen 77 is not in the loaded list and is still selected when the form opens.
    EXPECT_EQ(page->selectedAllergens(), (QList<qint64>{30, 31, 77}));
    // From here on the server knows just allergen 31, as if the others had been deleted in the
    // settings.
    backend.on("GET", "/p/allergens", 200, R"({"data":[{"id":31,"name":"Lait"}]})");
    // Started without waiting, because the task ends after the settings window has been closed,
    // which the test does itself further down.
    launch(page, page->_manageAllergens());
    ASSERT_TRUE(kit::waitUntil([&] { return page->window() != nullptr && QApplication::topLevelWidgets().size() > 0; }));
    // The register opens as a window of its own here: closing it comes back to the form.
    QWidget* settings = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("CatalogSettingsPage") && top->isVisible())
                settings = top;
        return settings != nullptr;
    }));
    // Closing the window makes the form read the allergens again. 30 and 77 are no longer in the
    // answer and leave the selection, 31 stays.
    settings->close();
    ASSERT_TRUE(kit::waitUntil([&] { return page->selectedAllergens() == QList<qint64>{31}; }));
}

// The steps after the creation must not depend on the page still being there: the opening stock
// goes out even though the user has left.
TEST_F(ProductFormPageTest, LeavingMidSaveLetsTheChainFinishWithoutTheStores)
{
    // The creation is held at the fake until the page is gone.
    HeldAnswers creation;
    backend.on("POST", "/p/products", creation.hold(FakeResponse::json(200, kFormCreated)));
    backend.on("POST", "/p/stock-movements", 200, "{}");
    auto* page = make();
    ASSERT_TRUE(kit::waitUntil([&] { return page->warehouses().size() == 2 && !page->storeAvailability()->state().loading; }));
    type(page, "product-name", "Tarte");
    type(page, "initial-stock-2", "4");
    save(page);
    // The request has to be at the server before the page is deleted, otherwise the save might not
    // have started.
    ASSERT_TRUE(kit::waitUntil([&] { return creation.waiting() == 1; }));
    // The fixture's QPointer turns null here, so TearDown() does not delete the page again.
    delete page;
    creation.release();
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/p/stock-movements") == 1; }));
    // Leaves time for a further call to arrive, so that the absence of the stores' PUT in the list
    // means something.
    kit::settle(5);
    EXPECT_EQ(calls(), (QStringList{"POST /p/products", "POST /p/stock-movements"}));
}

TEST_F(ProductFormPageTest, ThePeriodDatesArePickedWithinTheirBounds)
{
    // Fixes today's date before the page is made, so the bounds and the selected day below are
    // constants.
    Clock::setForTesting(QDateTime(QDate(2026, 6, 15), QTime(10, 0)));
    auto* page = make();
    kit::click(kit::byText(page, "Période"));
    kit::click(kit::byKey<QWidget>(page, "available-until"));
    QCalendarWidget* calendar = nullptr;
    // The calendar appears some time after the click; the condition stores it as soon as it is
    // found.
    ASSERT_TRUE(kit::waitUntil([&] { return (calendar = kit::byKey<QCalendarWidget>(page->window(), "product-date-calendar")) != nullptr; }));
    EXPECT_EQ(calendar->minimumDate(), QDate(2024, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2031, 1, 1));
    // No end date is set yet, so the calendar opens on today.
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 6, 15));
    // Emitted by hand in place of a click on the day's cell.
    emit calendar->clicked(QDate(2026, 9, 30));
    // The body holds the ISO date, while the form shows the same day as 30/09/2026.
    ASSERT_TRUE(kit::waitUntil([&] { return page->_body()["available_until"] == "2026-09-30"; }));
    EXPECT_NE(kit::byText(page, "30/09/2026"), nullptr);
    EXPECT_TRUE(page->_body()["available_from"].is_null());
    // Gives the real time back to the tests that follow.
    Clock::setForTesting(std::nullopt);
}

// Changes to stored documents are kept in the form and go out with the save, after the product and
// the stores.
TEST_F(ProductFormPageTest, DocumentsAreRetypedAndRemovedOnlyAtTheSave)
{
    backend.on("PUT", "/p/products/9", 200, R"({"id":9,"uuid":"u-9","name":"Pain"})");
    backend.on("DELETE", "/p/product-documents/5/file", 204, "");
    backend.onSequence("PUT", "/p/product-documents/4",
                       {FakeResponse::json(500, R"({"message":"Indisponible"})"), FakeResponse::json(200, "{}")});
    // A type the form does not know is shown as "Autre", and a document without a title as
    // "Document".
    auto* page = make(formProductOf(R"({"id":9,"uuid":"u-9","name":"Pain","documents":[
        {"id":4,"title":"Fiche","type":"datasheet"},{"id":5,"title":"Vieille notice","type":"bizarre"},{"id":6,"type":"bizarre"}]})"));
    EXPECT_EQ(kit::byKey<QComboBox>(page, "product-document-type-5")->currentText(), "Autre");
    EXPECT_NE(kit::byText(page, "Document"), nullptr);
    auto* type = kit::byKey<QComboBox>(page, "product-document-type-4");
    type->setCurrentIndex(1);
    emit type->activated(1);
    kit::click(kit::byKey<QWidget>(page, "product-document-delete-5"));
    // The row disappears at once, while the server has not been asked for anything yet.
    EXPECT_EQ(kit::byText(page, "Vieille notice"), nullptr);
    EXPECT_EQ(backend.count("DELETE", "/p/product-documents/5/file"), 0);

    const kit_writes::Watch watch;
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return page->errorText().has_value(); }));
    EXPECT_EQ(*page->errorText(), "Indisponible");
    // The page closes itself once a save has succeeded, so its disappearance is what tells that
    // the second press went through.
    QPointer<ProductFormPage> alive(page);
    save(page);
    ASSERT_TRUE(kit::waitUntil([&] { return !alive; }));
    // The second run sends the product and the stores again but not the deletion, which had
    // succeeded; the failed change of type is repeated. Document 6 keeps its unknown type and
    // causes no request.
    EXPECT_EQ(calls(), (QStringList{"PUT /p/products/9", "PUT /g/product-store-availability/u-9", "DELETE /p/product-documents/5/file",
                                    "PUT /p/product-documents/4", "PUT /p/products/9", "PUT /g/product-store-availability/u-9",
                                    "PUT /p/product-documents/4"}))
        << calls().join(", ").toStdString();
    // Index 1 of the combo is sent as "user_manual", and under the key category, although the
    // product's JSON calls it type.
    EXPECT_EQ(Json::parse(backend.requests("PUT", "/p/product-documents/4").last().body.toStdString())["category"], "user_manual");
    EXPECT_EQ(watch.outside().join(QStringLiteral(" | ")).toStdString(), "");
}
