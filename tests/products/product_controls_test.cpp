/*
 * Checks the small widgets a product page is built from: the label and value row, the weekday
 * badges, the price chart and the photo. Each is built from JSON or an address, then examined
 * through its accessors, its accessible name and, where drawing matters, the pixels of an image it
 * is rendered into. Photos load from a fake backend through a store shared by address, so the
 * fixture empties that store around each test and the tests wait for a state before they look. The
 * last test draws the controls in both colour schemes and saves the pictures.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_palette.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/widgets/product_section.h"
#include "products/services/product_format.h"
#include "products/product_info.h"
#include "products/product_photo.h"
#include "products/product_price_chart.h"
#include "products/product_weekdays.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "kit/picture_files.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The default is twice as wide as high, so that fitting it in a square leaves bands above and
// below for the photo test to look at.
QByteArray pngOf(const QColor& colour, QSize size = {40, 20})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeResponse pictureAnswer(const QByteArray& png)
{
    FakeResponse answer;
    answer.body = png;
    answer.contentType = "image/png";
    return answer;
}

// Splits a JSON array into the list of points the chart takes, keeping the order of the text.
QList<Json> pointsOf(const char* text)
{
    QList<Json> points;
    for (const Json& point : Json::parse(text))
        points.append(point);
    return points;
}

QImage renderOf(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is painted white before the widget draws over it.
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

// The photo store outlives a single widget and would carry pictures from one test to the next,
// which would upset the download counts. It is emptied before and after each test.
class ProductControlsTest : public ::testing::Test {
protected:
    void SetUp() override { product_photos::clearForTesting(); }
    void TearDown() override
    {
        product_photos::clearForTesting();
        // The screenshot test switches the scheme to dark; going back to light keeps the colours
        // of later tests as they expect them.
        TiskrelTheme::apply(false);
    }
};

} // namespace

TEST_F(ProductControlsTest, InfoRowShowsAndCopies)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Three kinds of input: a text of blanks, a JSON number, and a null JSON value, which stands
    // for an absent field. The last argument asks for a copy button.
    auto* blank = new ProductInfo(QStringLiteral("Référence"), std::optional<QString>(QStringLiteral("   ")), true);
    auto* plain = new ProductInfo(QStringLiteral("EAN"), Json(5400112), false);
    auto* absent = new ProductInfo(QStringLiteral("SKU"), Json(), true);
    for (QWidget* row : {static_cast<QWidget*>(blank), static_cast<QWidget*>(plain), static_cast<QWidget*>(absent)})
        layout->addWidget(row);
    window.resize(400, 200);
    window.show();

    EXPECT_EQ(blank->shownValue(), "—");
    EXPECT_EQ(plain->shownValue(), "5400112");
    EXPECT_EQ(absent->shownValue(), "—");
    // No button here because none was asked for; the next row did ask for one but has no value to
    // copy.
    EXPECT_EQ(plain->copyButton(), nullptr);
    EXPECT_EQ(absent->copyButton(), nullptr);
    // A value of blanks still has its copy button, which copies the blanks.
    ASSERT_NE(blank->copyButton(), nullptr);
    EXPECT_EQ(blank->copyButton()->toolTip(), "Copier Référence");
    kit::click(blank->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "   ");
    // The message bar is found from the window and not from the row, because it appears as a
    // descendant of the window.
    auto* bar = window.findChild<TiskrelSnackBar*>(QStringLiteral("tiskrel-snack-bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Copié");
}

TEST_F(ProductControlsTest, WeekdaysReadAsOneElement)
{
    // Days run from 1 for Monday to 7 for Sunday. The text "3" counts like a number, 9 is out of
    // range and dropped, and the result is sorted: "3",1,9 becomes 1,3.
    const ProductWeekdays some(ProductItem::fromJson(Json::parse(R"({"available_weekdays":["3",1,9]})")));
    EXPECT_EQ(some.accessibleName(), "Proposé : lundi, mercredi");
    EXPECT_EQ(some.offeredDays(), QList<int>({1, 3}));
    // An empty list means no restriction, so it reads as the full week and not as no day at all.
    const ProductWeekdays every(ProductItem::fromJson(Json::parse(R"({"available_weekdays":[]})")));
    EXPECT_EQ(every.accessibleName(), "Proposé : lundi, mardi, mercredi, jeudi, vendredi, samedi, dimanche");
    // The badges are painted by the widget itself, so there are no child labels for a screen
    // reader to read one by one; the accessible name carries the whole meaning.
    EXPECT_TRUE(some.findChildren<QWidget*>().isEmpty());

    // Rendering needs a non-const widget, hence the cast.
    const QImage image = renderOf(const_cast<ProductWeekdays*>(&some));
    const TiskrelColors& colors = TiskrelTheme::colors();
    // Samples a point two pixels below the badge's top edge, where the fill shows: day 1 is
    // offered and day 2 is not.
    EXPECT_EQ(image.pixelColor(ProductWeekdays::badgeRect(1).topLeft() + QPoint(11, 2)), colors.primaryContainer);
    EXPECT_EQ(image.pixelColor(ProductWeekdays::badgeRect(2).topLeft() + QPoint(11, 2)), colors.surfaceContainerHigh);
}

TEST_F(ProductControlsTest, PriceChartDotsWhereTheyBelong)
{
    // Neither point can be placed: the first has no readable date and the second no readable
    // amount. With nothing left, the chart shows its sentence and creates no plot area.
    const ProductPriceChart empty(pointsOf(R"([{"date":"hier","amount":3,"type":"sale"},{"date":"2026-01-01","amount":"x"}])"));
    EXPECT_EQ(empty.area(), nullptr);
    EXPECT_NE(kit::byText(const_cast<ProductPriceChart*>(&empty), QStringLiteral("Aucun historique de prix."), false), nullptr);

    // The points come out of date order and mix numbers with texts such as "4.5", so both sorting
    // and reading are put to the test. The dates run from 1 to 11 January, which puts 6 January
    // exactly halfway.
    ProductPriceChart chart(pointsOf(R"([
        {"date":"2026-01-11","amount":"12","type":"sale"},
        {"date":"2026-01-01","amount":10,"type":"sale"},
        {"date":"2026-01-06","amount":5,"type":"purchase"},
        {"date":"2026-01-11","amount":"4.5","type":"purchase"}])"));
    chart.resize(400, 260);
    chart.show();
    // The layout has to run before the plot area has its final width, on which the expected
    // positions depend.
    kit::settle();
    ASSERT_NE(chart.area(), nullptr);
    EXPECT_EQ(chart.area()->accessibleName(),
              "Évolution des prix de vente et d’achat. Les montants et dates sont détaillés ci-dessous.");
    EXPECT_EQ(kit::byKey<QLabel>(&chart, "product-price-first")->text(), "01/01/2026");
    EXPECT_EQ(kit::byKey<QLabel>(&chart, "product-price-last")->text(), "11/01/2026");

    const QSizeF area(chart.area()->size());
    ASSERT_EQ(area.height(), 180);
    const double W = area.width();
    // The scale ends a tenth above the highest amount of both series together: 12 gives 13.2.
    const double top = 12 * 1.1;
    // Horizontal place from the share f of the time span: the plot starts at 58 and ends 10 short
    // of the right edge, since 58 + (W - 68) is W - 10.
    const auto x = [W](double f) { return 58 + f * (W - 68); };
    // Vertical place on a plot 164 high that starts at 8. Zero lands on 172, and 12 lands at 8 +
    // (1 - 12 / 13.2) * 164, about 22.9.
    const auto y = [top](double amount) { return 8 + (1 - amount / top) * 164; };
    const FocusPalette& palette = FocusPalette::standard();
    // A second painter built from the chart's own points gives the positions without having to
    // draw.
    const ProductPricePainter painter(chart.points(), {palette.accent, palette.line, palette.muted});
    EXPECT_DOUBLE_EQ(painter.top(), top);
    const QList<QPointF> sale = painter.positions(QStringLiteral("sale"), area);
    const QList<QPointF> purchase = painter.positions(QStringLiteral("purchase"), area);
    ASSERT_EQ(sale.size(), 2);
    ASSERT_EQ(purchase.size(), 2);
    EXPECT_DOUBLE_EQ(sale[0].x(), x(0));
    EXPECT_DOUBLE_EQ(sale[0].y(), y(10));
    EXPECT_DOUBLE_EQ(sale[1].x(), x(1));
    EXPECT_DOUBLE_EQ(sale[1].y(), y(12));
    EXPECT_DOUBLE_EQ(purchase[0].x(), x(0.5));
    EXPECT_DOUBLE_EQ(purchase[0].y(), y(5));
    EXPECT_DOUBLE_EQ(ProductPricePainter::gridY(3, area), 172);
    EXPECT_DOUBLE_EQ(painter.gridAmount(3), 0);

    // The dots are drawn there, in their series' colours.
    const QImage image = renderOf(chart.area());
    // Each position is rounded to its nearest pixel, which must lie inside the dot and have the
    // exact series colour.
    for (const QPointF& dot : sale)
        EXPECT_EQ(image.pixelColor(dot.toPoint()), palette.accent) << dot.x() << "," << dot.y();
    for (const QPointF& dot : purchase)
        EXPECT_EQ(image.pixelColor(dot.toPoint()), ProductPricePainter::kPurchaseColour) << dot.x() << "," << dot.y();
}

TEST_F(ProductControlsTest, PriceChartOneDateAndOneSeries)
{
    // Both points share one moment, so the time span is zero and a share of it cannot be computed
    // by division. The dots then stand in the middle, at f = 0.5. Dates with a time are read too.
    ProductPriceChart chart(pointsOf(R"([{"date":"2026-03-02T08:00:00","amount":2,"type":"purchase"},
                                         {"date":"2026-03-02T08:00:00","amount":"4","type":"purchase"}])"));
    chart.resize(300, 260);
    chart.show();
    kit::settle();
    const QSizeF area(chart.area()->size());
    const FocusPalette& palette = FocusPalette::standard();
    const ProductPricePainter painter(chart.points(), {palette.accent, palette.line, palette.muted});
    const QList<QPointF> dots = painter.positions(QStringLiteral("purchase"), area);
    ASSERT_EQ(dots.size(), 2);
    for (const QPointF& dot : dots)
        EXPECT_DOUBLE_EQ(dot.x(), 58 + 0.5 * (area.width() - 68));
    EXPECT_TRUE(painter.positions(QStringLiteral("sale"), area).isEmpty());
    // No sale colour anywhere in the plot; the legend still names both.
    const QImage image = renderOf(chart.area());
    // Looks for the sale colour from x = 58 on, where the plot begins, and stops at the first
    // pixel found.
    bool accent = false;
    for (int yy = 0; yy < image.height() && !accent; ++yy)
        for (int xx = 58; xx < image.width() && !accent; ++xx)
            accent = image.pixelColor(xx, yy) == palette.accent;
    EXPECT_FALSE(accent);
    EXPECT_NE(kit::byText(&chart, QStringLiteral("● Vente")), nullptr);
    EXPECT_NE(kit::byText(&chart, QStringLiteral("● Achat")), nullptr);
}

TEST_F(ProductControlsTest, PhotoDownloadsPlainlyOncePerAddress)
{
    FakeBackend pictures;
    TestSession session;
    // The product API is given the same address as the pictures, so the missing headers checked
    // below are not explained by the picture being on another host.
    AppConfig::loadText(QStringLiteral("PRODUCTS_API_BASE_URL=%1\n").arg(pictures.baseUrl()));
    const QByteArray png = pngOf(QColor(200, 40, 40));
    pictures.on("GET", "/images/pain.png", [png](const RecordedRequest&) { return pictureAnswer(png); });

    // No address at all is a state of its own, with its own icon, different from a picture that
    // failed to load.
    const ProductPhoto none(std::nullopt, 64);
    EXPECT_EQ(none.state(), ProductPhoto::State::NoAddress);
    EXPECT_EQ(none.iconName(), "inventory_2");
    EXPECT_EQ(none.size(), QSize(64, 64));

    QList<ProductPhoto*> rows;
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    // Fifty photos ask for one address before any answer can be handled, so they have to share a
    // single running download.
    for (int i = 0; i < 50; ++i) {
        rows.append(new ProductPhoto(pictures.url(QStringLiteral("/images/pain.png")), 48));
        layout->addWidget(rows.last());
    }
    ASSERT_TRUE(kit::waitUntil([&] {
        return std::all_of(rows.begin(), rows.end(), [](ProductPhoto* p) { return p->state() == ProductPhoto::State::Shown; });
    }));
    EXPECT_EQ(pictures.count("GET", "/images/pain.png"), 1);
    const RecordedRequest sent = pictures.requests().first();
    // A picture is fetched without the session's token or company, even though a session is open.
    EXPECT_FALSE(sent.hasHeader("authorization"));
    EXPECT_FALSE(sent.hasHeader("x-vortan-company-slug"));
    // The picture keeps its own size in memory; fitting it to the square happens when it is drawn.
    EXPECT_EQ(rows[0]->image().size(), QSize(40, 20));
    // Fitted without cropping, in the middle of the square.
    const QImage shown = renderOf(rows[0]);
    EXPECT_EQ(shown.pixelColor(24, 24), QColor(200, 40, 40));
    // Fitted to 48 wide, the picture is 24 high and covers rows 12 to 36, so row 8 shows the
    // background. Cropped to fill the square, it would cover row 8 in red.
    EXPECT_EQ(shown.pixelColor(24, 8), FocusPalette::standard().hover);
    // A photo made later finds the picture without another download.
    const ProductPhoto later(pictures.url(QStringLiteral("/images/pain.png")), 48);
    ASSERT_TRUE(kit::waitUntil([&] { return later.state() == ProductPhoto::State::Shown; }));
    EXPECT_EQ(pictures.count("GET", "/images/pain.png"), 1);
    AppConfig::unload();
}

// A product photo is decoded straight to the size kept and upright: a
// phone's portrait, stored sideways with its turn noted, stands; a large one
// comes bounded; a header that claims a picture too large to decode is unavailable.
TEST_F(ProductControlsTest, PhotosComeUprightAndBoundedOrUnavailable)
{
    FakeBackend pictures;
    // Stored 400 by 200 with red on the left and blue on the right. Orientation 6 asks for a
    // quarter turn clockwise, so it must appear 200 by 400 with red on top.
    QImage sideways(400, 200, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so the image is finished before it
    // is encoded below.
    QPainter(&sideways).fillRect(0, 0, 200, 200, Qt::red);
    const QByteArray portrait = picture_files::withExif(picture_files::jpegOf(sideways), picture_files::exifSegment(6, false));
    const QByteArray large = pngOf(QColor(20, 120, 40), QSize(2048, 1024));
    pictures.on("GET", "/images/portrait.jpg", [portrait](const RecordedRequest&) { return pictureAnswer(portrait); });
    pictures.on("GET", "/images/large.png", [large](const RecordedRequest&) { return pictureAnswer(large); });
    pictures.on("GET", "/images/immense.png", [](const RecordedRequest&) { return pictureAnswer(picture_files::hugePngHeader()); });
    const ProductPhoto upright(pictures.url(QStringLiteral("/images/portrait.jpg")), 80);
    const ProductPhoto bounded(pictures.url(QStringLiteral("/images/large.png")), 80);
    const ProductPhoto immense(pictures.url(QStringLiteral("/images/immense.png")), 80);
    ASSERT_TRUE(kit::waitUntil([&] { return upright.state() == ProductPhoto::State::Shown; }));
    EXPECT_EQ(upright.image().size(), QSize(200, 400));
    // JPEG compression shifts colours slightly, so the test asks for a strong red and a strong
    // blue instead of exact values.
    EXPECT_GT(upright.image().pixelColor(100, 50).red(), 200);
    EXPECT_GT(upright.image().pixelColor(100, 350).blue(), 200);
    ASSERT_TRUE(kit::waitUntil([&] { return bounded.state() == ProductPhoto::State::Shown; }));
    // The longer side is brought from 2048 down to 512 and the other follows at the same quarter:
    // 1024 becomes 256.
    EXPECT_EQ(bounded.image().size(), QSize(512, 256));
    // The size claimed in the header is enough to refuse the picture.
    ASSERT_TRUE(kit::waitUntil([&] { return immense.state() == ProductPhoto::State::Unavailable; }));
}

TEST_F(ProductControlsTest, PhotoUnavailable)
{
    FakeBackend pictures;
    // A successful status with a body that is not an image must still count as a failure.
    pictures.on("GET", "/images/texte.png", 200, "pas une image");
    // Four ways to fail: an address the backend has no picture for, a body that cannot be decoded,
    // a scheme other than the web's, and a relative path.
    for (const QString& address : {pictures.url(QStringLiteral("/images/absente.png")), pictures.url(QStringLiteral("/images/texte.png")),
                                   QStringLiteral("file:///etc/hostname"), QStringLiteral("produits/12.png")}) {
        const ProductPhoto photo(address, 80);
        ASSERT_TRUE(kit::waitUntil([&] { return photo.state() == ProductPhoto::State::Unavailable; })) << address.toStdString();
        EXPECT_EQ(photo.iconName(), "broken_image");
    }
    // A failure is not kept: the next photo asks again.
    const ProductPhoto again(pictures.url(QStringLiteral("/images/absente.png")), 80);
    ASSERT_TRUE(kit::waitUntil([&] { return again.state() == ProductPhoto::State::Unavailable; }));
    // One request from the loop above and one from this photo. If the store kept failures, a
    // picture that was missing for a moment would stay broken for later photos.
    EXPECT_EQ(pictures.count("GET", "/images/absente.png"), 2);
    // A photo gone before its picture came ends quietly.
    pictures.on("GET", "/images/lente.png", [](const RecordedRequest&) {
        FakeResponse answer = pictureAnswer(pngOf(Qt::blue));
        // The delay leaves time to destroy the photo and to take its running download from the
        // store before the answer arrives.
        answer.delayMs = 150;
        return answer;
    });
    const QString slowAddress = pictures.url(QStringLiteral("/images/lente.png"));
    { const ProductPhoto gone(slowAddress, 80); }
    // The photo has already left its scope here; the request must still reach the backend, which
    // shows that the download does not belong to the widget.
    kit::waitUntil([&] { return pictures.count("GET", "/images/lente.png") == 1; });
    // The download goes on to its end, then finds the photo gone.
    const SharedTask<QImage> download = product_photos::store().tasks.value(slowAddress);
    ASSERT_TRUE(download.isValid());
    ASSERT_TRUE(kit::waitUntil([&] { return download.isDone(); }));
    // Lets whatever was waiting on the download run; touching the destroyed photo would show up
    // here.
    kit::settle();
}

// The five controls in both schemes, for a look by eye.
class ProductControlsScreenshots : public ProductControlsTest, public ::testing::WithParamInterface<bool> {};

// The colour scheme is applied before the widgets are built, and the fixture's TearDown puts the
// light one back.
TEST_P(ProductControlsScreenshots, FiveControls)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    FakeBackend pictures;
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(0xE8, 0xC3, 0x8A));
    {
        // The inner block ends the painter before the picture is saved, as Qt wants a paint device
        // free of its painter first.
        QPainter paint(&picture);
        paint.setBrush(QColor(0xA0, 0x62, 0x2D));
        paint.setPen(Qt::NoPen);
        paint.drawEllipse(QRect(14, 14, 92, 52));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    pictures.on("GET", "/images/pain.png", [png](const RecordedRequest&) { return pictureAnswer(png); });

    const ProductItem product = ProductItem::fromJson(Json::parse(R"({"available_weekdays":[2,3,4,5,6]})"));
    QWidget page;
    page.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The three photos side by side show a loaded picture, no address, and a failed load.
    auto* photos = new QHBoxLayout;
    photos->setContentsMargins(0, 0, 0, 0);
    auto* shown = new ProductPhoto(pictures.url(QStringLiteral("/images/pain.png")), 96);
    photos->addWidget(shown);
    photos->addWidget(new ProductPhoto(std::nullopt, 96));
    auto* broken = new ProductPhoto(pictures.url(QStringLiteral("/images/absente.png")), 96);
    photos->addWidget(broken);
    photos->addStretch(1);
    auto* photoRow = new QWidget;
    photoRow->setLayout(photos);
    column->addWidget(new ProductSection(
        QStringLiteral("Identité"), QStringLiteral("inventory_2"),
        {new ProductInfo(QStringLiteral("Référence interne"), std::optional<QString>(QStringLiteral("PAIN-CAMP")), true),
         new ProductInfo(QStringLiteral("EAN"), Json()),
         new ProductInfo(QStringLiteral("Prix de vente"), std::optional<QString>(productMoney(Json(1234.5)))),
         new ProductWeekdays(product), photoRow}));
    column->addWidget(new ProductSection(QStringLiteral("Historique des prix"), QStringLiteral("show_chart"),
                                         {new ProductPriceChart(pointsOf(R"([
        {"date":"2025-09-01","amount":3.2,"type":"sale"},{"date":"2025-11-15","amount":3.5,"type":"sale"},
        {"date":"2026-01-10","amount":"3.9","type":"sale"},{"date":"2025-09-01","amount":1.1,"type":"purchase"},
        {"date":"2025-12-01","amount":1.4,"type":"purchase"},{"date":"2026-01-10","amount":1.35,"type":"purchase"}])"))}));
    // A second chart without points puts the empty sentence in the picture as well.
    column->addWidget(new ProductPriceChart({}));
    page.resize(640, 760);
    page.show();
    // Both downloads must have ended, one well and one badly, or the grab would catch the photos
    // while they still load.
    ASSERT_TRUE(kit::waitUntil([&] {
        return shown->state() == ProductPhoto::State::Shown && broken->state() == ProductPhoto::State::Unavailable;
    }));
    kit::settle(5);

    // The environment variable chooses the folder; without it the pictures go under the system's
    // temporary directory.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-product-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/products");
    QDir().mkpath(folder);
    const QPixmap shot = page.grab();
    // The test checks that the picture could be written, not what it looks like.
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/controls-%1.png").arg(dark ? "dark" : "light")));
}

// The name generator makes the two runs end in "light" and "dark" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Schemes, ProductControlsScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
