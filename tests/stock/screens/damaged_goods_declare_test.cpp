/*
 * Checks the sheet that declares damaged goods, from the search for a product to the request that
 * saves the loss. Most tests go through open(), which types a barcode, presses Enter and waits for
 * the product and its stock level; they then set a quantity and a photo and read labels, buttons
 * or recorded requests. Tests about timing hold the server's answers and release them at a chosen
 * moment. The text helpers for loss, photo name and references are checked without a sheet or a
 * backend.
 */
#include "inventory_wizard_fixture.h"
#include "stock/screens/damaged_goods_declare_sheet.h"

#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/received_formats.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The first barcode is a prefix of the second, so a search for 5410 returns both products and the
// sheet has to take the exact match, id 7.
constexpr const char* kDeclareSearch =
    R"({"data":[{"id":7,"name":"Verre","sku":"V-1","ean":"5410"},{"id":8,"name":"Verre XL","sku":"V-2","ean":"54100"}]})";
// One depot is empty and the other holds 3.5 units, which leaves a single possible choice and a
// stock limit that is not a whole number. The price has three decimals so that the loss needs
// exact arithmetic.
constexpr const char* kDeclareLevel =
    R"({"product":{"name":"Verre 25 cl"},"warehouses":[{"warehouse_id":3,"warehouse_name":"Vide","physical":0},{"warehouse_id":4,"warehouse_name":"Réserve","physical":3.5}],"valuation":{"purchase_unit_price":1.235}})";

// Adds the sheet and its two API addresses to the inventory fixture, which supplies the backend.
class DamagedDeclareTest : public InventoryWizardTest {
protected:
    void SetUp() override
    {
        InventoryWizardTest::SetUp();
        AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // The pointer is a QPointer, so it is null when the sheet is already gone or was never
        // opened, and deleting null does nothing. The sheet goes before the base teardown, with a
        // short settling in between.
        delete sheet;
        kit::settle(5);
        InventoryWizardTest::TearDown();
    }

    // Opens the sheet and returns it with product 7 chosen and its level loaded. A test passes its
    // own level to change the stock or the price.
    DamagedGoodsDeclareSheet* open(const char* level = kDeclareLevel)
    {
        backend.on("GET", "/g/stock-levels", 200, kDeclareSearch);
        // An answer is set up for product 7 alone, the one the barcode must lead to.
        backend.on("GET", "/g/stock-levels/7", 200, level);
        sheet = new DamagedGoodsDeclareSheet(nullptr, GestionService());
        sheet->resize(900, 800);
        sheet->show();
        kit::waitUntil([&] { return sheet->isVisible(); });
        kit::settle();
        auto* search = kit::byKey<QLineEdit>(sheet, QStringLiteral("damaged-search"));
        search->setText(QStringLiteral("5410"));
        QTest::keyClick(search, Qt::Key_Return);
        // The product is set from the search answer before its level arrives, so both conditions
        // are needed; stock and price are not known earlier.
        kit::waitUntil([&] { return sheet->product() && !sheet->isLoadingProduct(); });
        kit::settle();
        return sheet;
    }

    QString text(const char* key) { return kit::byKey<QLabel>(sheet, QLatin1String(key))->text(); }
    QLineEdit* quantity() { return kit::byKey<QLineEdit>(sheet, QStringLiteral("damaged-quantity")); }

    QPointer<DamagedGoodsDeclareSheet> sheet;
};

} // namespace

TEST(DamagedDeclareTexts, LossNamesAndReferences)
{
    // Half a cent rounds up on the decimal text: 1.005 gives 100.5 cents, hence 101. As a binary
    // double 1.005 lies slightly below that and would give 100.
    EXPECT_EQ(damagedLossCents("1.005", "1"), 101);
    EXPECT_EQ(damagedLossCents("1.235", "2"), 247);
    EXPECT_EQ(damagedLossCents("abc", "2"), std::nullopt);
    EXPECT_EQ(damagedLossCents("2.675", "1"), 268);
    // Commas are read as decimal separators: 0.333 × 1.5 = 0.4995, or 49.95 cents, rounded to 50.
    EXPECT_EQ(damagedLossCents("0,333", "1,5"), 50);
    EXPECT_EQ(damagedLossCents("1.235", "-2"), std::nullopt);
    // Exponents are refused in the price and in the quantity, although a general number parser
    // would accept them.
    EXPECT_EQ(damagedLossCents("1.235", "1e3"), std::nullopt);
    EXPECT_EQ(damagedLossCents("1e1", "1"), std::nullopt);
    EXPECT_EQ(damagedLossCents("2,5E1", "2"), std::nullopt);
    // The name is what follows the last slash or backslash, so Windows paths work on any platform.
    // When nothing follows it, a default name is used.
    for (const auto& [path, name] : QList<std::pair<QString, QString>>{{"/home/u/Photos/IMG 1.jpg", "IMG 1.jpg"},
                                                                       {"C:\\Photos\\casse 2.jpg", "casse 2.jpg"},
                                                                       {"/home/u/Photos/", "casse.jpg"},
                                                                       {"C:\\Photos\\", "casse.jpg"},
                                                                       {"", "casse.jpg"}})
        EXPECT_EQ(damagedPhotoName(path), name) << path.toStdString();
    // References are joined in a fixed order, with a label on the internal one. Equal values are
    // shown once, and an empty product gets a text of its own.
    EXPECT_EQ(damagedRefs(Json::parse(R"({"sku":"A-12","internal_reference":"INT7","ean":"541"})")), "A-12 · Réf. INT7 · 541");
    EXPECT_EQ(damagedRefs(Json::parse(R"({"sku":"A","internal_reference":"A","ean":"A"})")), "A");
    EXPECT_EQ(damagedRefs(Json::object()), "Sans référence");
}

TEST_F(DamagedDeclareTest, EnterPicksTheBarcodeMatchAndTheQuantityStaysWithinStock)
{
    open();
    // The id comes from the search answer, since the level has none, while the name comes from the
    // level and replaces the shorter one of the search.
    EXPECT_EQ(json::textOf(json::at(*sheet->product(), "id")), "7");
    EXPECT_EQ(json::text(*sheet->product(), "name"), "Verre 25 cl");
    EXPECT_EQ(sheet->depot(), 4); // the empty depot is left out
    EXPECT_EQ(kit::byKey(sheet, QStringLiteral("damaged-warehouse-3")), nullptr);

    // One more would make 4, above the 3.5 in stock, so the plus button is off before it can
    // overshoot.
    quantity()->setText(QStringLiteral("3"));
    EXPECT_FALSE(kit::byKey(sheet, QStringLiteral("damaged-plus"))->isEnabled());
    // Leaving the field brings a readable number back within range: 5 comes down to the stock of
    // 3.5 and 0 goes up to 1. The signal is emitted by hand because setText does not send
    // editingFinished.
    for (const auto& [typed, shown] : QList<std::pair<QString, QString>>{{"5", "3,5"}, {"0", "1"}}) {
        quantity()->setText(typed);
        emit quantity()->editingFinished();
        EXPECT_EQ(quantity()->text(), shown) << typed.toStdString();
    }
    // What does not read stays as typed, its refusal in the status, and cannot be sent.
    const QList<std::pair<QString, QString>> refused{{"-2", "Quantité : nombre positif attendu."},
                                                     {"1e0", "Quantité : nombre attendu."},
                                                     {"2 pièces", "Quantité : nombre attendu."},
                                                     {"1,0005", "Quantité : au plus 3 décimales."}};
    for (const auto& [typed, refusal] : refused) {
        quantity()->setText(typed);
        emit quantity()->editingFinished();
        EXPECT_EQ(quantity()->text(), typed);
        EXPECT_EQ(text("damaged-status"), refusal) << typed.toStdString();
        EXPECT_EQ(text("damaged-loss"), "—") << typed.toStdString();
        EXPECT_FALSE(kit::byKey(sheet, QStringLiteral("damaged-plus"))->isEnabled());
    }
    // A valid quantity brings the loss back, 2 × 1.235 = 2.47 or 247 cents, but saving still waits
    // for a photo.
    quantity()->setText(QStringLiteral("2"));
    EXPECT_EQ(text("damaged-loss"), figures::amount(qint64(247)));
    EXPECT_EQ(text("damaged-status"), "Photo de la casse requise");
    EXPECT_FALSE(kit::byKey(sheet, QStringLiteral("damaged-save"))->isEnabled());
}

TEST_F(DamagedDeclareTest, PlusAndMinusStepTheExactQuantity)
{
    // A quantity of 1,255 used to be written back at two decimals ("2,26").
    open();
    quantity()->setText(QStringLiteral("1,255"));
    kit::click(kit::byKey(sheet, QStringLiteral("damaged-plus")));
    EXPECT_EQ(quantity()->text(), QStringLiteral("2,255"));
    // The comparison is exact, so an addition that left an error in the last bits of the double
    // would fail here.
    EXPECT_EQ(sheet->quantity(), 2.255);
    kit::click(kit::byKey(sheet, QStringLiteral("damaged-minus")));
    EXPECT_EQ(quantity()->text(), QStringLiteral("1,255"));
    EXPECT_EQ(sheet->quantity(), 1.255);
}

TEST_F(DamagedDeclareTest, NoStockAndUnknownPrice)
{
    // The only depot is empty and the answer has no valuation, so the sheet has neither stock to
    // take from nor a price. The save button is then hidden, not merely disabled.
    open(R"({"warehouses":[{"warehouse_id":3,"physical":0}]})");
    EXPECT_TRUE(kit::byKey(sheet, QStringLiteral("damaged-no-stock"))->isVisible());
    EXPECT_FALSE(kit::byKey(sheet, QStringLiteral("damaged-save"))->isVisible());
    EXPECT_EQ(text("damaged-loss"), "Prix d’achat inconnu");
}

TEST_F(DamagedDeclareTest, RetriesCarryOneKeyAndTheTypedQuantity)
{
    // A refusal, a server failure and a success, in that order, so the same declaration is sent
    // three times.
    backend.onSequence("POST", "/g/damaged-goods/manual",
                       {FakeResponse{422, R"({"message":"Refusé"})"}, FakeResponse{500, R"({"message":"Panne"})"}, FakeResponse{200, R"({"id":1})"}});
    open();
    sheet->_setPhoto("jpeg-bytes", QStringLiteral("/home/u/Photos/IMG 1.jpg"));
    // The remainder is 3.5 − 2 = 1.5. The trailing zero is typed on purpose: it shows below
    // whether the text or a reformatted number is sent.
    quantity()->setText(QStringLiteral("2,0"));
    EXPECT_EQ(text("damaged-status"), "1,50 en stock après retrait");
    // Each save ends before the next: its step draws the sheet busy only
    // while it runs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        kit::await(sheet->_save());
        EXPECT_FALSE(sheet->isSaving());
    }
    const QList<RecordedRequest> sent = backend.requests("POST", "/g/damaged-goods/manual");
    ASSERT_EQ(sent.size(), 3);
    for (const RecordedRequest& request : sent) {
        // Parts are indexed by name so that their order in the form does not matter.
        QMap<QString, RecordedPart> parts;
        for (const RecordedPart& part : request.parts)
            parts[part.name] = part;
        // The sheet has one key, compared here with all three requests. A key renewed between
        // attempts would make a retry look like a new declaration.
        EXPECT_EQ(parts.value("idempotency_key").content, sheet->idempotencyKey().toUtf8());
        // The comma becomes a point and the typed zero stays: 2,0 is sent as 2.0.
        EXPECT_EQ(parts.value("quantity").content, "2.0");
        EXPECT_EQ(parts.value("product_id").content, "7");
        EXPECT_EQ(parts.value("warehouse_id").content, "4");
        // No note was typed, so the part is left out instead of being sent empty.
        EXPECT_FALSE(parts.contains("notes"));
        // The folder is dropped from the path given to _setPhoto; only the file name is sent.
        EXPECT_EQ(parts.value("photo").fileName, "IMG 1.jpg");
        EXPECT_EQ(parts.value("photo").contentType, "application/octet-stream");
        EXPECT_EQ(parts.value("photo").content, "jpeg-bytes");
    }
}

// The sheet draws the save step's own state: still while the held save
// runs, a second save meanwhile sending nothing, live again once it ended.
TEST_F(DamagedDeclareTest, AHeldSaveKeepsTheSheetStillAndSendsOnce)
{
    HeldAnswers saving;
    backend.on("POST", "/g/damaged-goods/manual", saving.hold(FakeResponse::json(200, R"({"id":1})")));
    open();
    sheet->_setPhoto("jpeg-bytes", QStringLiteral("casse.jpg"));
    quantity()->setText(QStringLiteral("1,255"));
    // Started without waiting: the answer is held until release(), so awaiting this save here
    // would block the test.
    launch(sheet, sheet->_save());
    ASSERT_TRUE(kit::waitUntil([&] { return saving.arrived() == 1; }));
    EXPECT_TRUE(sheet->isSaving());
    EXPECT_FALSE(sheet->body()->isEnabled());
    EXPECT_FALSE(sheet->titleRow()->isEnabled());
    // This await ends while the first save is still held, which is possible only if the second
    // call returns without waiting for the server.
    kit::await(sheet->_save());
    saving.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !sheet->isSaving(); }));
    EXPECT_TRUE(sheet->body()->isEnabled());
    EXPECT_TRUE(sheet->titleRow()->isEnabled());
    // The count is read once no request is left, otherwise a second one still on its way could be
    // missed.
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("POST", "/g/damaged-goods/manual"), 1);
}

TEST_F(DamagedDeclareTest, LateAnswersAndRepeatedCameraReadsAreIgnored)
{
    backend.on("GET", "/g/stock-levels", 200, kDeclareSearch);
    // The product's level is held until the product has been changed.
    HeldAnswers level;
    backend.on("GET", "/g/stock-levels/7", level.hold(FakeResponse::json(200, kDeclareLevel)));
    sheet = new DamagedGoodsDeclareSheet(nullptr, GestionService());
    sheet->show();
    kit::waitUntil([&] { return sheet->isVisible(); });
    auto* search = kit::byKey<QLineEdit>(sheet, QStringLiteral("damaged-search"));
    // The text is set without Enter, so no search has started when the camera reads the same code.
    search->setText(QStringLiteral("5410"));
    sheet->_onCamera(QStringLiteral("5410")); // the code already searched
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/stock-levels"), 0);

    // A product answer that comes after "Changer de produit" is dropped.
    sheet->_onCamera(QStringLiteral("V-1"));
    // The product can be seen here although its level is still held, which is the moment when the
    // user may change their mind.
    ASSERT_TRUE(kit::waitUntil([&] { return sheet->product().has_value(); }));
    sheet->_change();
    // The level request must have reached the backend before release, or there would be no late
    // answer to test.
    ASSERT_TRUE(kit::waitUntil([&] { return level.waiting() == 1; }));
    // The held answer must not bring the product back.
    level.release();
    // Waits for both ends: the backend has answered and the client has nothing left in flight.
    // Checking sooner could pass just because the answer had not arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return level.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_FALSE(sheet->product().has_value());
    EXPECT_FALSE(sheet->isCameraOpen());
    // The same code that was ignored above is accepted now, as the search has moved on and no
    // product is chosen.
    sheet->_onCamera(QStringLiteral("5410"));
    ASSERT_TRUE(kit::waitUntil([&] { return sheet->product() && !sheet->isLoadingProduct(); }));
    sheet->_onCamera(QStringLiteral("54100")); // a product is chosen
    kit::settle();
    // Two searches, for V-1 and for the second 5410; the reads of 5410 at the start and of 54100
    // at the end sent none.
    EXPECT_EQ(backend.count("GET", "/g/stock-levels"), 2);
}

TEST_F(DamagedDeclareTest, OpensWideAndTallAndAnOutsideClickKeepsIt)
{
    QWidget window;
    window.resize(1280, 720);
    window.show();
    kit::waitUntil([&] { return window.isVisible(); });
    // The call that shows the sheet finishes when the sheet closes, so it is driven alongside the
    // test and its end is read from this shared state.
    auto state = std::make_shared<kit::detail::AwaitState<bool>>();
    QCoro::Task<void> driving = kit::detail::drive(showDamagedGoodsDeclareSheet(&window, GestionService()), state);
    ASSERT_TRUE(kit::waitUntil([&] { return window.findChild<DamagedGoodsDeclareSheet*>() != nullptr; }));
    auto* opened = window.findChild<DamagedGoodsDeclareSheet*>();
    kit::settle();
    EXPECT_EQ(opened->width(), 900);
    // The height is nine tenths of the window's 720, while the width stays at 900 in a window of
    // 1280.
    EXPECT_EQ(opened->height(), 648);
    // The click goes to the route around the sheet, near its corner and so outside the sheet
    // itself.
    QTest::mouseClick(FocusRoute::of(opened), Qt::LeftButton, {}, QPoint(5, 5));
    kit::settle();
    EXPECT_FALSE(FocusRoute::of(opened)->isClosed());
    // Closing the route ends the pending call; without it the wait below would run out.
    FocusRoute::of(opened)->close();
    ASSERT_TRUE(kit::waitUntil([&] { return state->done; }));
}
