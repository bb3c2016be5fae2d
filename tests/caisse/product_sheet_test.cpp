/*
 * Tests the product sheet: how quantities are written, which details appear, how a stock count is
 * checked and sent, and which picture addresses are loaded. The panels work on a real CaisseApi
 * pointed at a fake backend, so a test first registers its answers, then creates a panel under the
 * host window and waits until the expected text appears. The number formats need no backend and
 * are tested without the fixture.
 */
#include "caisse/services/network/caisse_api.h"
#include "caisse/features/sales/presentation/sale/product_image.h"
#include "caisse/features/sales/presentation/sale/product_sheet.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "support/fake_backend.h"
#include "support/request_kit.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The order of the members matters: the api is built from the clients and the backend above it.
// The host comes last, so it goes first and takes the panels it owns with it while the api they
// use still exists.
class ProductSheetTest : public ::testing::Test {
protected:
    ProductSheetTest() : api(http, device, backend.url("/api")) { host.resize(600, 800); host.show(); }
    void TearDown() override
    {
        // Checked before the clients are closed, so a request that is still running is noticed.
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QWidget host;
};

} // namespace

TEST(CaisseProductSheet, QuantitiesAndCorrectionMessages)
{
    EXPECT_EQ(sheetQuantityText(12), "12");
    EXPECT_EQ(sheetQuantityText(10.5), "10,50");
    // The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
    // 2,67. The expected 2,68 means that the decimal form is what gets rounded.
    EXPECT_EQ(sheetQuantityText(2.675), "2,68");
    // Thousands are separated by a narrow no-break space.
    EXPECT_EQ(sheetQuantityText(1234), QStringLiteral("1\u202f234"));
    // A received 1e20 is written, never cast to a whole number.
    EXPECT_EQ(sheetQuantityText(1e20), QStringLiteral("100\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000"));
    // A gain carries its plus sign, and a difference of zero gets a sentence of its own.
    EXPECT_EQ(stockCorrectionMessage(2), "Stock corrigé (+2).");
    EXPECT_EQ(stockCorrectionMessage(-1.25), "Stock corrigé (-1,25).");
    EXPECT_EQ(stockCorrectionMessage(0), "Le stock était déjà juste.");
}

TEST_F(ProductSheetTest, DetailsHideTheDescriptionTextsOnlyWhenAsked)
{
    // The bare 3 among the allergens is no object and must not spoil the rest of the sheet. The
    // wildcard lets this one answer serve each product used below.
    backend.on("GET", "/api/v1/terminal/products/*", 200,
               R"({"data":{"allergens":[{"name":"Gluten"},3],"sections":[{"title":"Nutrition","rows":[{"label":"Énergie","value":250}]}],
                   "texts":[{"title":"Description du produit","text":"Un pain."},{"title":"Conseils","text":"Au frais."}]}})");
    auto* shown = new ProductSheetDetails(api, QStringLiteral("p/1"), false, &host);
    shown->show();
    // This text is shown with and without the description, so seeing it tells that the answer is
    // drawn. Only then does a check for an absent text mean anything.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(shown, "Conseils") != nullptr; }));
    EXPECT_NE(kit::byText(shown, "Description du produit"), nullptr);
    EXPECT_NE(kit::byText(shown, "250"), nullptr);
    // The slash in the identifier has to travel as %2F, otherwise it would split the path. The
    // request is found by its decoded path, while the target keeps what was really sent.
    EXPECT_EQ(backend.requests("GET", "/api/v1/terminal/products/p/1/sheet")[0].target, "/api/v1/terminal/products/p%2F1/sheet");
    auto* hidden = new ProductSheetDetails(api, QStringLiteral("p-1"), true, &host);
    hidden->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(hidden, "Conseils") != nullptr; }));
    EXPECT_EQ(kit::byText(hidden, "Description du produit"), nullptr);

    // Takes the place of the first answer: a sheet with nothing to show must say so and not stay
    // blank.
    backend.on("GET", "/api/v1/terminal/products/*", 200, R"({"data":{"texts":[]}})");
    auto* empty = new ProductSheetDetails(api, QStringLiteral("p-2"), false, &host);
    empty->show();
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(empty, "Aucune information complémentaire sur cette fiche.") != nullptr; }));
}

TEST_F(ProductSheetTest, StockPanelShowsAndCorrectsTheStock)
{
    backend.on("GET", "/api/v1/terminal/products/p-1/stock", 200, R"({"data":{"physical":12,"available":10.5,"can_adjust":true}})");
    // Echoes the count it receives and keeps no state: the delta is always measured from 12, so
    // 3.5 gives -8.5 and a later 12 gives 0.
    backend.on("POST", "/api/v1/terminal/products/p-1/stock-count", [](const RecordedRequest& request) {
        const double counted = Json::parse(request.body.toStdString())["counted_quantity"].get<double>();
        return FakeResponse::json(200, json::dump(Json{{"data", {{"physical", counted}, {"available", counted}, {"can_adjust", true},
                                                                 {"delta", counted == 12 ? 0.0 : counted - 12}}}}));
    });
    auto* panel = new ProductStockPanel(api, QStringLiteral("p-1"), &host);
    panel->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel, "12 en magasin · 10,50 disponible(s)") != nullptr; }));

    const auto count = [&](const char* typed) {
        // After a refused value the input is still open and is used again; after an accepted one
        // it is closed and has to be opened with the button first.
        if (!kit::byKey<QLineEdit>(panel, "caisse-stock-count")) {
            ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel, "Corriger le stock") != nullptr; }));
            kit::click(kit::byText(panel, "Corriger le stock"));
        }
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLineEdit>(panel, "caisse-stock-count") != nullptr; }));
        kit::byKey<QLineEdit>(panel, "caisse-stock-count")->setText(QString::fromUtf8(typed));
        kit::click(kit::byKey<QWidget>(panel, "caisse-stock-save"));
    };
    // A sign, letters, an exponent, a unit and a fourth decimal are each refused.
    for (const char* wrong : {"-1", "abc", "1e3", "3 pièces", "2,0005"}) {
        count(wrong);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel, "Saisis la quantité réellement présente.") != nullptr; }));
    }
    // The refused entries were stopped in the panel, so the server heard nothing of them.
    EXPECT_EQ(backend.count("POST", "/api/v1/terminal/products/p-1/stock-count"), 0);
    // A decimal comma is accepted and leaves as the JSON number 3.5.
    count("3,5");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(panel, "Stock corrigé (-8,50).") != nullptr; }));
    EXPECT_EQ(backend.requests("POST", "/api/v1/terminal/products/p-1/stock-count")[0].body,
              R"({"counted_quantity":3.5,"reason":"Comptage"})");
    // Not waited for: the message and the new quantities come from the same answer.
    EXPECT_NE(kit::byText(panel, "3,50 en magasin · 3,50 disponible(s)"), nullptr);
    count("12");
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(panel, "Le stock était déjà juste.") != nullptr; }));
}

TEST_F(ProductSheetTest, PicturesComeWithoutTheTillsCredentialsWithinTheCap)
{
    // The picture is made in memory, so the test needs no image file. The same bytes are served by
    // the backend and put into a data address further down.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    backend.on("GET", "/img/ok.png", [png](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, png);
        return answer;
    });
    // Ten bytes over the cap, so the size alone is reason enough to refuse it.
    backend.on("GET", "/img/big.png", 200, QByteArray(caisse::PictureLoader::kMaxBytes + 10, 'x'));
    // Accepted are a picture from the backend and one held in the address itself. An answer over
    // the cap, another scheme, broken base64 and a bare name end in the fallback.
    const struct {
        QString address;
        bool picture;
    } cases[] = {
        {backend.url("/img/ok.png"), true},
        {backend.url("/img/big.png"), false},
        {QStringLiteral("ftp://example.org/a.png"), false},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()), true},
        {QStringLiteral("data:image/png;base64,!!!"), false},
        {QStringLiteral("pictogramme.png"), false},
    };
    for (const auto& c : cases) {
        caisse::ProductImage image(c.address, 40, &host);
        image.show();
        // Waiting for either outcome lets a wrong one fail at the comparison below, and not as a
        // timeout.
        ASSERT_TRUE(kit::waitUntil([&] { return image.hasPicture() || image.showsFallback(); })) << c.address.left(40).toStdString();
        EXPECT_EQ(image.hasPicture(), c.picture) << c.address.left(40).toStdString();
    }
    // One request in all: the picture held in its own address was shown without asking the server.
    const QList<RecordedRequest> fetched = backend.requests("GET", "/img/ok.png");
    ASSERT_EQ(fetched.size(), 1);
    // The host of a picture can be a third party, so neither the till's token nor its instance
    // identifier may go with the request.
    EXPECT_EQ(fetched[0].header("authorization"), "");
    EXPECT_EQ(fetched[0].header("x-caisse-instance-id"), "");
}
