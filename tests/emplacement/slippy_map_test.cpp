/*
 * Checks which tiles the map widget asks for, how it scales a fractional zoom and what it paints
 * where a tile fails. The fixture serves one plain coloured square for each tile path, so a
 * painted pixel tells a loaded tile from the bare ground. A test shows a map, waits until its
 * tiles are settled and then reads the recorded requests or the grabbed pixels. One test compares
 * with a Node script and needs node installed.
 */
#include "core/config/app_config.h"
#include "core/utils/json.h"
#include "core/widgets/slippy_map.h"
#include "engine/version.h"
#include "support/fake_backend.h"
#include "support/screen_checks.h"
#include "support/source_dir.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QString sourceDir() { return kit::sourceDir(); }

// PNG is lossless, so the colour can be compared exactly once the tile is painted at its own size.
QByteArray tilePng(const QColor& color)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SlippyMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("MAP_TILE_URL=%1/tiles/{z}/{x}/{y}.png\n").arg(backend.baseUrl()));
        // The image is encoded once, when the handler is created, and reused for each answer.
        backend.on("GET", "/tiles/*", [png = tilePng(QColor(200, 40, 40))](const RecordedRequest&) {
            FakeResponse answer = FakeResponse::json(200, png);
            // The helper is used for its status and body only, so the content type is set to that
            // of an image afterwards.
            answer.contentType = "image/png";
            return answer;
        });
    }
    void TearDown() override { AppConfig::unload(); }

    QStringList askedTiles() const
    {
        QStringList asked;
        // The prefix and the four characters of ".png" are cut off, so /tiles/10/524/343.png
        // becomes 10/524/343. Sorting makes the list independent of the order of requests, and
        // repeated tiles stay in it, so a tile asked for twice breaks the comparison.
        for (const RecordedRequest& request : backend.requests())
            asked << request.path.mid(QStringLiteral("/tiles/").size()).chopped(4);
        asked.sort();
        return asked;
    }

    FakeBackend backend;
};

TEST_F(SlippyMapTest, AsksForTheTilesTilebeltGivesForTheView)
{
    struct View {
        double lat, lon;
        int z, width, height;
    };
    // The views cover both hemispheres and several levels. The one at longitude 179.95 reaches
    // across the 180th meridian, where the tile columns start again at 0.
    const QList<View> views = {{50.8503, 4.3517, 10, 600, 400}, {50.4669, 4.8675, 19, 600, 400}, {-33.8688, 151.2093, 12, 900, 500},
                               {64.1466, -21.9426, 6, 500, 300},  {10.0, 179.95, 4, 600, 400},      {-54.8, -68.3, 2, 700, 600},
                               {40.7128, -74.006, 15, 333, 777},  {0.3, 0.3, 1, 300, 300}};
    Json cases = Json::array();
    for (const View& view : views)
        cases.push_back({{"lat", view.lat}, {"lon", view.lon}, {"z", view.z}, {"width", view.width}, {"height", view.height}});
    // A missing node fails the test rather than skipping it, so the comparison cannot silently
    // drop out.
    if (QStandardPaths::findExecutable("node").isEmpty())
        GTEST_FAIL() << "node is missing: run scripts/install-deps";
    QProcess node;
    node.setWorkingDirectory(sourceDir());
    node.start("node", {sourceDir() + "/tests/emplacement/tilebelt_view.mjs", QString::fromStdString(cases.dump())});
    ASSERT_TRUE(node.waitForFinished(60000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const Json expected = json::parse(node.readAllStandardOutput());
    ASSERT_EQ(expected.size(), views.size());

    for (int i = 0; i < views.size(); ++i) {
        const View& view = views.at(i);
        // The views share one backend, so the requests of the previous view have to be cleared
        // first.
        backend.clearRequests();
        TiskrelSlippyMap map(GeoPoint(view.lat, view.lon), view.z);
        map.resize(view.width, view.height);
        map.show();
        QStringList tiles;
        // The script's order is taken as it is, so it has to list the tiles in the same text order
        // that askedTiles sorts into.
        for (const Json& tile : expected.at(i).at("tiles"))
            tiles << json::qstr(tile.get<std::string>());
        ASSERT_TRUE(kit::waitUntil([&] { return map.tilesSettled(); })) << i;
        kit::settle();
        EXPECT_EQ(askedTiles(), tiles) << i;
        EXPECT_TRUE(tiles.contains(json::qstr(expected.at(i).at("centre").get<std::string>()))) << i;
        const QPoint centre = web_mercator::tileOf(GeoPoint(view.lat, view.lon), view.z);
        EXPECT_EQ(QStringLiteral("%1/%2/%3").arg(view.z).arg(centre.x()).arg(centre.y()),
                  json::qstr(expected.at(i).at("centre").get<std::string>()));
        for (const RecordedRequest& request : backend.requests()) {
            // Tile requests name the application but must carry nothing of the user's session.
            EXPECT_EQ(request.header("user-agent"), QStringLiteral("TIskreL/%1 (app.tiskrel.desktop)").arg(tiskrel::kVersion));
            EXPECT_FALSE(request.hasHeader("authorization"));
            EXPECT_FALSE(request.hasHeader("x-vortan-company-slug"));
            EXPECT_FALSE(request.hasHeader("cookie"));
        }
    }
}

TEST_F(SlippyMapTest, FractionalZoomScalesTheLevelBelow)
{
    TiskrelSlippyMap map(GeoPoint(50.8503, 4.3517), 10.5);
    map.resize(600, 400);
    map.show();
    ASSERT_TRUE(kit::waitUntil([&] { return map.tilesSettled(); }));
    for (const QString& tile : askedTiles())
        EXPECT_TRUE(tile.startsWith("10/")) << tile.toStdString();
    // Level 10 is drawn enlarged by 2 to the power 0.5, so a tile of 256 pixels is about 362 wide.
    EXPECT_NEAR(map.tileRect({10, 524, 343}).width(), 256 * std::sqrt(2.0), 0.01);
    // The centre stays where it is: the centre's point is drawn in the middle.
    const QPointF middle = map.screenPoint(GeoPoint(50.8503, 4.3517));
    EXPECT_NEAR(middle.x(), 300, 1e-6);
    EXPECT_NEAR(middle.y(), 200, 1e-6);
    // The second argument is added to the zoom: 10.5 + 1 = 11.5.
    map.zoomAround(QPointF(100, 100), 1);
    EXPECT_NEAR(map.zoom(), 11.5, 1e-9);
    EXPECT_EQ(map.rotation(), 0);
}

TEST_F(SlippyMapTest, AFailedTileStaysGreyAndIsNotAskedAgain)
{
    const GeoPoint namur(50.4669, 4.8675);
    const QPoint centre = web_mercator::tileOf(namur, 13);
    const QString refused = QStringLiteral("/tiles/13/%1/%2.png").arg(centre.x()).arg(centre.y());
    const QString tooBig = QStringLiteral("/tiles/13/%1/%2.png").arg(centre.x() + 1).arg(centre.y());
    // These two exact paths take precedence over the fixture's wildcard, so the other tiles still
    // load.
    backend.on("GET", refused, 404, "{}");
    backend.on("GET", tooBig, [](const RecordedRequest&) {
        // The body is ten bytes over the largest size the map accepts.
        FakeResponse answer = FakeResponse::json(200, QByteArray(TiskrelSlippyMap::kMaxTileBytes + 10, 'x'));
        answer.contentType = "image/png";
        return answer;
    });
    TiskrelSlippyMap map(namur, 13);
    map.resize(700, 500);
    map.show();
    ASSERT_TRUE(kit::waitUntil([&] { return map.tilesSettled(); }));
    kit::settle();
    const QRect shown = map.rect();
    // Tiles can reach beyond the widget, so each is cut to the visible part; its centre is then a
    // pixel that exists in the grabbed image.
    const QRect failedRect = map.tileRect({13, centre.x(), centre.y()}).toAlignedRect().intersected(shown);
    const QRect bigRect = map.tileRect({13, centre.x() + 1, centre.y()}).toAlignedRect().intersected(shown);
    const QRect loadedRect = map.tileRect({13, centre.x() - 1, centre.y()}).toAlignedRect().intersected(shown);
    const QImage drawn = map.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(failedRect.center())), TiskrelSlippyMap::kGround);
    EXPECT_EQ(QColor(drawn.pixel(bigRect.center())), TiskrelSlippyMap::kGround);
    EXPECT_EQ(QColor(drawn.pixel(loadedRect.center())), QColor(200, 40, 40));
    EXPECT_FALSE(map.hasTile({13, centre.x(), centre.y()}));

    // A small pan keeps the same tiles in view and gives the map a reason to ask again; the counts
    // of 1 show that it remembers both failures.
    map.panBy(QPointF(3, 2));
    ASSERT_TRUE(kit::waitUntil([&] { return map.tilesSettled(); }));
    EXPECT_EQ(backend.count("GET", refused), 1);
    EXPECT_EQ(backend.count("GET", tooBig), 1);
}

TEST_F(SlippyMapTest, OnlyWebAddressesAreAsked)
{
    // This replaces the fixture's address with one that is not a web address. The tiles still
    // count as settled, so the wait below ends.
    AppConfig::loadText(QStringLiteral("MAP_TILE_URL=file:///etc/{z}/{x}/{y}.png\n"));
    TiskrelSlippyMap map(GeoPoint(50.4669, 4.8675), 12);
    map.resize(400, 300);
    map.show();
    ASSERT_TRUE(kit::waitUntil([&] { return map.tilesSettled(); }));
    // Tiles are in view, so the empty list of requests is due to the address and not to an empty
    // map.
    EXPECT_FALSE(map.visibleTiles().isEmpty());
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_EQ(map.pendingTiles(), 0);
    EXPECT_EQ(QColor(map.grab().toImage().pixel(200, 150)), TiskrelSlippyMap::kGround);
}

} // namespace
