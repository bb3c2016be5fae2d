/*
 * Tests the control that sets, per shop, whether a product is available and from which minimum
 * quantity. It loads the shops for a product from a fake backend, keeps edits in its state and
 * sends the whole list when save is called with a product uuid. The fixture points the app
 * configuration at the backend before a control is made, and each test registers its answers
 * before that too, as the control loads on its own. Saving requires a finished load, the right to
 * manage and a control that is not read-only.
 */
#include "core/config/app_config.h"
#include "products/product_store_availability.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/test_write.h"
#include "support/widget_kit.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// The three shops differ in what they leave out: s-2 has no minimum, while s-3 has a null minimum
// and no available key, so it must come up as available. The last entry is not an object and is
// dropped.
const QByteArray kStores = R"({"data":[
    {"store_uuid":"s-1","name":"Boutique Centre","reseller":false,"available":true,"min_quantity":3},
    {"store_uuid":"s-2","name":"Épicerie Martin","reseller":true,"available":false},
    {"store_uuid":"s-3","name":"Marché","min_quantity":null},
    "pas un objet"],"can_manage":true})";

class ProductStoreAvailabilityTest : public ::testing::Test {
protected:
    // The port of the backend is not known before it runs, so the base URL is built here from its
    // address. It has to be loaded before make() creates the service and the control; TearDown
    // unloads it so that it does not reach the next test.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }

    // A missing uuid stands for a product that does not exist yet. With wait off, the control is
    // returned while its load may still be running, which the test of an unfinished load needs.
    std::unique_ptr<ProductStoreAvailability> make(std::optional<QString> uuid, bool readOnly = false, bool wait = true)
    {
        auto control = std::make_unique<ProductStoreAvailability>(ProductsService(), std::move(uuid), readOnly, true);
        control->resize(480, 600);
        control->show();
        if (wait) {
            EXPECT_TRUE(kit::waitUntil([&] { return !control->state().loading; }));
        }
        return control;
    }

    // Members are destroyed in reverse order, so the backend outlives the session. Both exist
    // before SetUp runs, which needs the backend's address.
    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_F(ProductStoreAvailabilityTest, MinimumsAreCheckedLikeTheForm)
{
    struct Case {
        QString text;
        bool valid;
        std::optional<double> sent;
    };
    // An empty text is valid and sends no minimum, while "abc" gives no number either but is an
    // error, so minimumOf alone cannot tell the two apart. Out of range values are still parsed:
    // 100000 and -1 come back as numbers and are refused by minimumError. A comma is the decimal
    // mark and a space may group digits, so "99 999" is 99999. Both 0 and 99999 are allowed.
    const QList<Case> cases{
        {"", true, std::nullopt},     {"   ", true, std::nullopt}, {"2,5", true, 2.5},       {" 3 ", true, 3},
        {"0", true, 0},               {"99999", true, 99999},      {"99999,0", true, 99999}, {"100000", false, 100000},
        {"99 999", true, 99999},      {"-1", false, -1},           {"abc", false, std::nullopt},
        // The kit's reader: no exponent, no unit.
        {"1e3", false, std::nullopt}, {"2E2", false, std::nullopt}, {"5 kg", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> error = ProductStoreAvailabilityState::minimumError(c.text);
        EXPECT_EQ(!error, c.valid) << c.text.toStdString();
        if (error) {
            EXPECT_EQ(*error, "Indiquez un minimum entre 0 et 99 999.");
        }
        EXPECT_EQ(ProductStoreAvailabilityState::minimumOf(c.text), c.sent) << c.text.toStdString();
    }
}

TEST_F(ProductStoreAvailabilityTest, LoadsEditsAndSaves)
{
    backend.on("GET", "/g/product-store-availability", 200, kStores);
    backend.on("PUT", "/g/product-store-availability/*", 200, "{}");
    auto control = make(QStringLiteral("p-1"));
    EXPECT_EQ(backend.requests().first().query, "product_uuid=p-1");
    ASSERT_TRUE(control->state().rows);
    EXPECT_EQ(control->state().rows->size(), 3);
    EXPECT_NE(kit::byText(control.get(), QStringLiteral("Points de vente")), nullptr);
    EXPECT_NE(kit::byText(control.get(), QStringLiteral("Revendeur")), nullptr);
    EXPECT_NE(kit::byText(control.get(), QStringLiteral("Minimum à Boutique Centre (facultatif)")), nullptr);

    // Field names end in the shop's uuid, so the tests find a row without relying on its place in
    // the list.
    auto* first = kit::byKey<QLineEdit>(control.get(), QStringLiteral("product-store-minimum-s-1"));
    auto* second = kit::byKey<QLineEdit>(control.get(), QStringLiteral("product-store-minimum-s-2"));
    auto* third = kit::byKey<QLineEdit>(control.get(), QStringLiteral("product-store-minimum-s-3"));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->text(), "3");
    EXPECT_EQ(third->text(), "");
    EXPECT_FALSE(kit::byKey<QCheckBox>(control.get(), QStringLiteral("product-store-available-s-2"))->isChecked());
    EXPECT_TRUE(kit::byKey<QCheckBox>(control.get(), QStringLiteral("product-store-available-s-3"))->isChecked());

    // Nothing is sent while editing; a refused minimum fails the form's check.
    kit::click(kit::byKey<QCheckBox>(control.get(), QStringLiteral("product-store-available-s-1")));
    second->setText(QStringLiteral("100000"));
    EXPECT_FALSE(control->validate());
    EXPECT_NE(kit::byText(control.get(), QStringLiteral("Indiquez un minimum entre 0 et 99 999.")), nullptr);
    second->setText(QStringLiteral("2,5"));
    EXPECT_TRUE(control->validate());
    EXPECT_EQ(backend.count("PUT", "/g/product-store-availability/p-9"), 0);

    // The uuid is handed over at the time of saving: the control was loaded for p-1, yet the
    // request goes to p-9. A product created after the control was opened can therefore be saved
    // under its new uuid.
    kit::await(control->state().save(testWrite(), QStringLiteral("p-9")));
    const QList<RecordedRequest> saved = backend.requests("PUT", "/g/product-store-availability/p-9");
    ASSERT_EQ(saved.size(), 1);
    // The body is compared as text, so key order and number format count: the untouched minimum
    // goes out as 3.0, "2,5" as 2.5 and the empty field as null. Rows that were not edited are
    // sent as well.
    EXPECT_EQ(saved[0].body, R"({"store_availability":[)"
                             R"({"store_uuid":"s-1","available":false,"min_quantity":3.0},)"
                             R"({"store_uuid":"s-2","available":false,"min_quantity":2.5},)"
                             R"({"store_uuid":"s-3","available":true,"min_quantity":null}]})");
    // The rows stay as they are: no reload.
    EXPECT_EQ(backend.count("GET", "/g/product-store-availability"), 1);
}

TEST_F(ProductStoreAvailabilityTest, ANewProductAsksTheListWithoutAProduct)
{
    backend.on("GET", "/g/product-store-availability", 200, R"({"data":[],"can_manage":true})");
    auto control = make(std::nullopt);
    // Without a uuid the parameter is left out altogether, not sent with an empty value.
    EXPECT_EQ(backend.requests().first().query, "");
    EXPECT_NE(kit::byText(control.get(), QStringLiteral("Aucun point de vente actif.")), nullptr);
}

TEST_F(ProductStoreAvailabilityTest, ReadOnlyShowsTheMinimumAsText)
{
    backend.on("GET", "/g/product-store-availability", 200, kStores);
    auto control = make(QStringLiteral("p-1"), true);
    EXPECT_NE(kit::byText(control.get(), QStringLiteral("Minimum : 3")), nullptr);
    EXPECT_EQ(kit::byKey<QLineEdit>(control.get(), QStringLiteral("product-store-minimum-s-1")), nullptr);
    EXPECT_FALSE(kit::byKey<QCheckBox>(control.get(), QStringLiteral("product-store-available-s-1"))->isEnabled());
    // The answer grants can_manage, so it is the read-only mode that stops this save. The call
    // still completes and simply sends nothing.
    kit::await(control->state().save(testWrite(), QStringLiteral("p-1")));
    EXPECT_EQ(backend.count("PUT", "/g/product-store-availability/p-1"), 0);
}

TEST_F(ProductStoreAvailabilityTest, SendsNothingUnlessLoadedAndManaged)
{
    backend.on("PUT", "/g/product-store-availability/*", 200, "{}");
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        int delayMs;
    };
    // Four ways of not being ready to save. In the third, can_manage is the text "true" and not
    // the JSON boolean, so it does not grant the right. The last has a good answer that arrives
    // 400 ms late, so the save is tried before the rows are there.
    const QList<Case> cases{
        {"refused", 403, R"({"message":"Non"})", 0},
        {"failed", 500, R"({"message":"Panne"})", 0},
        {"not a manager", 200, R"({"data":[{"store_uuid":"s-1","name":"A","min_quantity":3}],"can_manage":"true"})", 0},
        {"still loading", 200, kStores, 400},
    };
    for (const Case& c : cases) {
        // The case is captured by copy because the backend keeps the handler beyond this call.
        backend.on("GET", "/g/product-store-availability", [c](const RecordedRequest&) {
            FakeResponse answer = FakeResponse::json(c.status, c.body);
            answer.delayMs = c.delayMs;
            return answer;
        });
        auto control = make(QStringLiteral("p-1"), false, c.delayMs == 0);
        EXPECT_FALSE(control->state().canSave()) << c.name;
        kit::await(control->state().save(testWrite(), QStringLiteral("p-1")));
        EXPECT_EQ(backend.count("PUT", "/g/product-store-availability/p-1"), 0) << c.name;
        // Lets the late answer arrive while the control still exists, before the end of the loop
        // body destroys it.
        if (c.delayMs)
            kit::waitUntil([&] { return !control->state().loading; });
    }
}

TEST_F(ProductStoreAvailabilityTest, RefusedShowsNothingFailedOffersARetry)
{
    backend.on("GET", "/g/product-store-availability", 403, "");
    auto refused = make(QStringLiteral("p-1"));
    EXPECT_FALSE(refused->state().rows);
    // A 403 hides the control completely: no rows, no message and no retry, unlike the 500 below.
    EXPECT_TRUE(kit::visibleTexts(refused.get()).isEmpty());

    backend.on("GET", "/g/product-store-availability", 500, R"({"message":"Panne du serveur"})");
    auto failed = make(QStringLiteral("p-1"));
    EXPECT_NE(kit::byText(failed.get(), QStringLiteral("Impossible de charger les points de vente.")), nullptr);
    // The server's own message is not shown; the control uses its fixed text for a failed load.
    EXPECT_EQ(kit::byText(failed.get(), QStringLiteral("Panne du serveur")), nullptr);
    backend.on("GET", "/g/product-store-availability", 200, kStores);
    kit::click(kit::byText(failed.get(), QStringLiteral("Réessayer")));
    // Waits for the rows as well as the end of loading, since loading may also be false just
    // before the retry starts.
    ASSERT_TRUE(kit::waitUntil([&] { return failed->state().rows.has_value() && !failed->state().loading; }));
    EXPECT_TRUE(failed->state().canSave());
    EXPECT_NE(kit::byText(failed.get(), QStringLiteral("Boutique Centre")), nullptr);
}
