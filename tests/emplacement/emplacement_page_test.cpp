/*
 * Drives the emplacement page and its map panel as real widgets against a fake HTTP backend, and
 * checks the requests sent, the markers drawn and the texts shown. The fixture points the
 * configuration at that backend, freezes the clock and sets default answers. A page test then
 * opens a page, waits until loading has ended with a map panel on screen, clicks widgets found by
 * key and waits again. Held answers keep a load running or deliver a reply late. Requests have to
 * end before the clock and configuration are put back.
 */
#include "core/config/app_config.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/widgets/slippy_map.h"
#include "emplacement/emplacement_page.h"
#include "emplacement/emplacement_pages.h"
#include "emplacement/widgets/emplacement_map_panel.h"
#include "emplacement/widgets/emplacement_user_selector.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QImage>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The first user has a first name and `couleur`, the second only `nom` and `color`, so both
// spellings go through the page. The list order gives the chip numbers: k1 is chip 1, k2 is chip
// 2.
constexpr const char* kUsers =
    R"({"data":[{"keycloak_id":"k1","prenom":"Marie","nom":"Dupont","couleur":"#2E7D32"},{"keycloak_id":"k2","nom":"Martin","color":"#FFD54F"}]})";

// The tracks of a request: one per technician asked (all of them without keycloak_id), named after the date.
FakeResponse emplacementTracks(const RecordedRequest& request)
{
    const QString day = request.queryValue("date");
    Json tracks = Json::array();
    for (const char* id : {"k1", "k2"}) {
        // Without keycloak_id both turns of the loop add a track. With keycloak_id=k2 the k1 turn
        // is skipped and one track is left. A request with an x-none header gets an empty list.
        if (request.hasHeader("x-none") || (!request.queryValue("keycloak_id").isEmpty() && request.queryValue("keycloak_id") != id))
            continue;
        // k2 lies 0.2 degrees north of k1, so its track starts at 50.46 + 0.2 = 50.66. The map's
        // centre therefore tells whose track is shown.
        const double shift = QString::fromLatin1(id) == "k1" ? 0 : 0.2;
        // The name is the day and not a person, so a technician's name on screen has to come from
        // the list of users. The last position's time is no date, which shows what the marker does
        // with text it cannot read.
        tracks.push_back({{"keycloak_id", id}, {"name", json::str(day)},
                          {"summary", {{"started_at", json::str(day + "T07:30:00")}, {"ended_at", json::str(day + "T16:05:00")}}},
                          {"positions", Json::array({{{"latitude", 50.46 + shift}, {"longitude", 4.86}, {"recorded_at", json::str(day + "T07:30:00")}},
                                                     {{"latitude", 50.47 + shift}, {"longitude", 4.88}, {"recorded_at", json::str(day + "T12:00:00")}},
                                                     {{"latitude", 50.48 + shift}, {"longitude", 4.90}, {"recorded_at", "hier soir"}}})}});
    }
    return FakeResponse::json(200, json::dump(Json{{"data", {{"tracks", tracks}}}}));
}

class EmplacementPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both occurrences of %1 become the fake server's address. The parts in braces stay as
        // they are for the map to fill in for each tile.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/int\nMAP_TILE_URL=%1/tiles/{z}/{x}/{y}.png\n").arg(backend.baseUrl()));
        // The frozen day is the one the page asks for first and the latest one the picker offers,
        // so texts such as 04/03/2026 hold whenever the tests run.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
        backend.on("GET", "/int/company/users", 200, kUsers);
        backend.on("GET", "/int/company/tracking", emplacementTracks);
        // Tiles are refused by default, since the tests that keep this answer look at markers,
        // lines and the centre, not at tile images.
        backend.on("GET", "/tiles/*", 404, "{}");
    }
    void TearDown() override
    {
        // Held answers are let go first, because a request that still waits for one could not end
        // and the next check would fail. The clock and the configuration are put back last, when
        // nothing is running that could read them.
        held.release();
        EXPECT_TRUE(kit::requestsEnded());
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }

    // The size is set before the page is shown, so its first layout already has the wanted width.
    // The caller owns the page, and a page local to a test is gone before TearDown runs.
    std::unique_ptr<EmplacementPage> open(int width = 1100)
    {
        auto page = std::make_unique<EmplacementPage>();
        page->resize(width, 760);
        page->show();
        return page;
    }
    static QWidget* shown(QWidget* root, const QString& key)
    {
        // Widgets due for deletion are removed before the search, so that one replaced by a reload
        // is not found instead of its successor.
        kit::dropDeleted();
        return kit::byKey(root->window(), key, true);
    }
    // The cast is unchecked and relies on this key belonging to a map panel. A search without
    // result stays null through the cast, which showsMap depends on.
    static EmplacementMapPanel* panel(QWidget* root) { return static_cast<EmplacementMapPanel*>(shown(root, "emplacement-map-panel")); }
    // The end of loading alone is not enough, as it is also reached when the error view appears. A
    // panel without positions does count as a map here, even though its map() is null.
    static bool showsMap(EmplacementPage& page) { return !page.isLoading() && panel(&page) != nullptr; }
    // The queries stay in the order the backend recorded them, so the last entry is the newest
    // request and a comparison of the whole list also catches extra ones.
    QStringList asked() const
    {
        QStringList sent;
        for (const RecordedRequest& request : backend.requests("GET", "/int/company/tracking"))
            sent << request.query;
        return sent;
    }

    // Members are destroyed in reverse order, so the backend outlives the held answers and the
    // session.
    FakeBackend backend;
    HeldAnswers held;
    TestSession session;
};

// The panel must have positions: without them map() is null and this would dereference it.
QStringList kinds(const EmplacementMapPanel& panel)
{
    QStringList drawn;
    for (const SlippyMapMarker& marker : panel.map()->markers())
        drawn << marker.kind;
    return drawn;
}

TEST(EmplacementMapPanelTest, WhatEachMapDraws)
{
    // Brussels is one hour ahead of UTC in March and two in July, so 07:30Z is labelled 08:30 and
    // 06:05Z becomes 08:05 whatever the zone of the machine.
    TimeZoneScope brussels("Europe/Brussels");
    const GpsPosition a{"Marie", "#2E7D32", 50.46, 4.86, "2026-03-04T07:30:00Z"};
    const GpsPosition b{"Marie", "#2E7D32", 50.47, 4.88, "pas une date"};
    const GpsPosition c{"Paul", "#FFD54F", 50.48, 4.90, ""};
    // Her colour differs from the #2E7D32 of her positions, so the line check below proves that a
    // track is drawn in the user's colour.
    const EmplacementUser marie{1, "Marie", "#112233"};
    // For a track, one position gives only the flag, two give start and flag, and a third adds a
    // pin between them; the line starts with the second point. Last positions give one bubble
    // each, no line and a wider view, 10.5 instead of 13.2.
    const struct {
        EmplacementMapData data;
        QStringList kinds;
        int lines;
        double zoom;
    } cases[] = {{{false, marie, {a}, GpsHistorySummary{1, "", ""}}, {"flag"}, 0, 13.2},
                 {{false, marie, {a, b}, GpsHistorySummary{2, "", ""}}, {"play", "flag"}, 1, 13.2},
                 {{false, marie, {a, b, c}, GpsHistorySummary{3, "", ""}}, {"play", "pin", "flag"}, 1, 13.2},
                 {{true, std::nullopt, {a, c}, std::nullopt}, {"bubble", "bubble"}, 0, 10.5}};
    for (const auto& entry : cases) {
        EmplacementMapPanel shown(entry.data);
        shown.resize(800, 500);
        shown.show();
        // The test has to stop here without a map, since the checks below dereference it.
        ASSERT_TRUE(shown.map());
        EXPECT_EQ(kinds(shown), entry.kinds);
        EXPECT_EQ(shown.map()->polylines().size(), entry.lines);
        EXPECT_DOUBLE_EQ(shown.map()->zoom(), entry.zoom);
        EXPECT_NEAR(shown.map()->center().latitude(), 50.46, 1e-9); // the first position, not fitted
        const QList<SlippyMapMarker>& markers = shown.map()->markers();
        // Last positions are labelled with the person's name in a wide box, track points with
        // their time in a small square one.
        if (entry.data.lastPositions) {
            EXPECT_EQ(markers.at(1).label, "Paul");
            EXPECT_EQ(markers.at(0).box, QSizeF(120, 90));
            EXPECT_TRUE(kit::byText(&shown, "Dernière position connue"));
        } else {
            EXPECT_EQ(markers.at(0).box, QSizeF(48, 48));
            EXPECT_EQ(markers.at(0).label, "08:30"); // local time
            EXPECT_TRUE(kit::byText(&shown, "Marie"));
        }
        if (entry.lines) {
            const SlippyMapPolyline& line = shown.map()->polylines().constFirst();
            EXPECT_EQ(line.width, 5);
            EXPECT_EQ(line.color, QColor(0x11, 0x22, 0x33));
            // Every position is a point of the line, including those whose time is unreadable or
            // empty.
            EXPECT_EQ(line.points.size(), entry.data.positions.size());
        }
        if (entry.data.positions.size() >= 2 && !entry.data.lastPositions)
            EXPECT_EQ(markers.at(1).label, "pas une date");
    }
    // Empty text gives an empty label, a blank in place of the T is accepted, and an impossible
    // hour such as 25:00 comes back unchanged.
    EXPECT_EQ(_positionTime(""), "");
    EXPECT_EQ(_positionTime("2026-07-01 06:05:00Z"), "08:05"); // summer time
    EXPECT_EQ(_positionTime("2026-03-04T25:00:00"), "2026-03-04T25:00:00");

    // A chosen user without positions gets a sentence, and no map is built at all.
    EmplacementMapPanel empty(EmplacementMapData{false, marie, {}, GpsHistorySummary{}});
    empty.show();
    EXPECT_FALSE(empty.map());
    EXPECT_TRUE(kit::byText(&empty, "Aucune position disponible"));
}

TEST_F(EmplacementPageTest, TheModuleOpensTheLastPositionsAndPushesThePlanning)
{
    registerEmplacementPages();
    // The factory kept by the registry holds its own share of these arguments, so they stay valid
    // whether the test or the registry lets go first.
    auto planningArgs = std::make_shared<PageArgs>();
    // A plain label registered under the planning page's name records the arguments it is opened
    // with, and its object name tells when it has reached the top of the stack.
    PageRegistry::registerPage("TechnicianInterventionsPage", [planningArgs](const PageArgs& args, const PageContext&) -> QWidget* {
        *planningArgs = args;
        auto* page = new QLabel("Planning des interventions");
        page->setObjectName("planning-stand-in");
        return page;
    });
    // This replaces the fixture's immediate answer and keeps the page in its first load until
    // release.
    backend.on("GET", "/int/company/users", held.hold(FakeResponse::json(200, kUsers)));
    TiskrelPageStack stack;
    stack.resize(1100, 760);
    // Creating the page by name tests the registration too, and the cast proves which page came
    // out.
    QWidget* created = PageRegistry::createPage("EmplacementPage");
    auto* page = qobject_cast<EmplacementPage*>(created);
    ASSERT_TRUE(page);
    stack.setRoot(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    // Both buttons stay usable while the first load runs.
    EXPECT_TRUE(shown(page, "emplacement-loading"));
    EXPECT_TRUE(shown(page, "emplacement-date")->isEnabled());
    EXPECT_TRUE(shown(page, "emplacement-interventions")->isEnabled());
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
    // A single request without keycloak_id fetches the last positions of all technicians at once.
    EXPECT_EQ(asked(), QStringList{"date=2026-03-04"});
    EXPECT_TRUE(page->mapData()->lastPositions);
    EXPECT_EQ(kinds(*panel(page)), (QStringList{"bubble", "bubble"}));
    EXPECT_TRUE(panel(page)->map()->polylines().isEmpty());
    EXPECT_EQ(panel(page)->map()->markers().at(0).label, "Marie Dupont");
    EXPECT_EQ(static_cast<QPushButton*>(shown(page, "emplacement-date"))->text(), "04/03/2026");
    EXPECT_TRUE(shown(page, "emplacement-chip-all")->property("chosen").toBool());
    EXPECT_TRUE(kit::byText(page, "Martin"));

    kit::click(shown(page, "emplacement-interventions"));
    ASSERT_TRUE(kit::waitUntil([&] { return stack.top() && stack.top()->objectName() == "planning-stand-in"; }));
    EXPECT_EQ(planningArgs->value(PageArg::variant).toString(), "liste");
    // The label leaves the stack before its factory is unregistered, so later tests find neither.
    stack.pop();
    kit::settle();
    PageRegistry::unregisterPage("TechnicianInterventionsPage");
}

TEST_F(EmplacementPageTest, MarginsFollowTheWidth)
{
    // These widths are the two sides of the limit: 719 still gets the narrow margin of 12, 720
    // already gets 22.
    for (const int width : {719, 720}) {
        auto page = open(width);
        ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
        EXPECT_EQ(page->sideMargin(), width < 720 ? 12 : 22) << width;
        EXPECT_EQ(page->body()->layout()->contentsMargins().left(), width < 720 ? 12 : 22) << width;
        // The page is destroyed and its requests have ended before the next width, so the second
        // page starts with nothing in flight.
        page.reset();
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(EmplacementPageTest, AChipLoadsItsTrackAndReloadsWhenTappedAgain)
{
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
    kit::click(shown(page.get(), "emplacement-chip-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page) && !page->mapData()->lastPositions; }));
    // Chip 1 is translated back to the keycloak id k1, which is what the server is asked with.
    EXPECT_EQ(asked().constLast(), "date=2026-03-04&keycloak_id=k1");
    EXPECT_EQ(page->mapData()->user->name, "Marie Dupont");
    EXPECT_EQ(kinds(*panel(page.get())), (QStringList{"play", "pin", "flag"}));
    EXPECT_EQ(panel(page.get())->map()->markers().at(2).label, "hier soir");
    EXPECT_TRUE(kit::byText(page.get(), "Points GPS : 3"));
    // The track's ends as users read them, never the received ISO text.
    EXPECT_TRUE(kit::byText(page.get(), "Départ : 04/03/2026 07:30"));
    EXPECT_TRUE(kit::byText(page.get(), "Arrivée : 04/03/2026 16:05"));
    EXPECT_TRUE(shown(page.get(), "emplacement-chip-1")->property("chosen").toBool());
    EXPECT_FALSE(shown(page.get(), "emplacement-chip-all")->property("chosen").toBool());

    // The count is taken before the click because a map is already on screen, so showsMap alone
    // could be true before the reload starts. Only before + 1 proves a new request.
    const int before = backend.count("GET", "/int/company/tracking");
    kit::click(shown(page.get(), "emplacement-chip-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/int/company/tracking") == before + 1 && showsMap(*page); }));

    // Another day keeps the chip and reloads its track for that day, within the picker's bounds.
    kit::click(shown(page.get(), "emplacement-date"));
    // The picker is searched from the window and appears only after the click, hence the wait.
    auto* calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(page->window(), "date-pick-calendar"));
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->minimumDate(), QDate(2024, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2026, 3, 4));
    EXPECT_EQ(EmplacementPage::firstPickableDate(), QDate(2024, 1, 1));
    EXPECT_EQ(EmplacementPage::lastPickableDate(), QDate(2026, 3, 4));
    calendar->setSelectedDate(QDate(2026, 3, 2));
    kit::click(kit::waitForControl(page->window(), "date-pick-confirm"));
    // The wait covers the new query as well as the map, since the old day's map would satisfy
    // showsMap by itself.
    ASSERT_TRUE(kit::waitUntil([&] { return asked().constLast() == "date=2026-03-02&keycloak_id=k1" && showsMap(*page); }));
    EXPECT_EQ(page->selectedUserId(), 1);
    EXPECT_EQ(static_cast<QPushButton*>(shown(page.get(), "emplacement-date"))->text(), "02/03/2026");
    EXPECT_FALSE(page->mapData()->lastPositions);
}

TEST_F(EmplacementPageTest, AnEarlierChipsLateAnswerIsNotShown)
{
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
    // Only k1's answer is held back, while other requests are answered at once. The order is then:
    // k1 asked, k2 asked, k2 shown, k1 answered.
    const FakeBackend::Handler late = held.hold(emplacementTracks);
    backend.on("GET", "/int/company/tracking", [late](const RecordedRequest& request) {
        return request.queryValue("keycloak_id") == "k1" ? late(request) : emplacementTracks(request);
    });
    kit::click(shown(page.get(), "emplacement-chip-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    kit::click(shown(page.get(), "emplacement-chip-2"));
    // The user is tested before its id is read, because the view of all last positions has none.
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page) && page->mapData()->user && page->mapData()->user->id == 2; }));
    held.release();
    // A late answer could only replace the view once it is delivered and processed. The test
    // therefore waits for the answer, the end of the requests and the pending events before it
    // looks at the page.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_EQ(page->mapData()->user->name, "Martin");
    // This is the start of k2's track, 50.46 + 0.2; k1's late answer would have moved the centre
    // to 50.46.
    EXPECT_NEAR(panel(page.get())->map()->center().latitude(), 50.66, 1e-9);
    EXPECT_TRUE(shown(page.get(), "emplacement-chip-2")->property("chosen").toBool());
}

TEST_F(EmplacementPageTest, RetryAfterAFailedTrackReloadsThatTrack)
{
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
    // The body is HTML, so the message shown has to be derived from the status and not from the
    // answer.
    backend.on("GET", "/int/company/tracking", 503, "<html>down</html>");
    kit::click(shown(page.get(), "emplacement-chip-2"));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && shown(page.get(), "emplacement-error"); }));
    EXPECT_TRUE(kit::byText(page.get(), "Localisation indisponible"));
    EXPECT_TRUE(kit::byText(page.get(), "Le service de localisation est momentanément indisponible."));
    EXPECT_TRUE(shown(page.get(), "emplacement-date")->isEnabled());

    backend.on("GET", "/int/company/tracking", emplacementTracks);
    // A retry loads the users again and then the track of the chip that was chosen when the load
    // failed. The users count therefore rises by one and the last query still names k2.
    const int usersBefore = backend.count("GET", "/int/company/users");
    kit::click(kit::byText(shown(page.get(), "emplacement-error"), "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
    EXPECT_EQ(backend.count("GET", "/int/company/users"), usersBefore + 1);
    EXPECT_EQ(asked().constLast(), "date=2026-03-04&keycloak_id=k2");
    EXPECT_FALSE(page->mapData()->lastPositions);
    EXPECT_EQ(page->mapData()->user->name, "Martin");
    EXPECT_TRUE(shown(page.get(), "emplacement-chip-2")->property("chosen").toBool());

    // Back to "Tous", an answer that is not JSON: the frame's French text, not the parser's.
    backend.on("GET", "/int/company/tracking", 200, "{oops");
    kit::click(shown(page.get(), "emplacement-chip-all"));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && shown(page.get(), "emplacement-error"); }));
    EXPECT_TRUE(kit::byText(page.get(), "Réponse inattendue du serveur."));
    // An empty list of tracks is a valid answer: the error view gives way to a panel that says
    // there is no position.
    backend.on("GET", "/int/company/tracking", 200, R"({"data":{"tracks":[]}})");
    kit::click(kit::byText(shown(page.get(), "emplacement-error"), "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
    EXPECT_TRUE(page->mapData()->lastPositions);
    EXPECT_TRUE(kit::byText(page.get(), "Aucune position disponible"));
}

// The two maps, light and dark, for a look by eye.
TEST_F(EmplacementPageTest, Screenshots)
{
    // An unset variable and an empty one both read as empty, and the pictures then go to the
    // temporary folder.
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/emplacement");
    QDir().mkpath(folder);
    // Tiles of a plain ground with their edges drawn, one tile refused (grey).
    QImage ground(256, 256, QImage::Format_RGB32);
    ground.fill(QColor(0xF2, 0xEF, 0xE9));
    // Only the top row and the left column are coloured; side by side, the tiles complete each
    // other's edges into a grid.
    for (int i = 0; i < 256; ++i)
        ground.setPixelColor(i, 0, QColor(0xD8, 0xD2, 0xC4)), ground.setPixelColor(0, i, QColor(0xD8, 0xD2, 0xC4));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ground.save(&buffer, "PNG");
    // The handler keeps its own copy of the bytes, so the image has to be saved into the buffer
    // before this line.
    backend.on("GET", "/tiles/*", [png](const RecordedRequest& request) {
        FakeResponse answer = FakeResponse::json(request.path.endsWith("/1/1.png") ? 404 : 200, png);
        answer.contentType = "image/png";
        return answer;
    });
    // Four pictures result, the last positions and a track in each theme. The theme is applied
    // before the page is created, so the page is built with it.
    for (const bool dark : {false, true}) {
        TiskrelTheme::apply(dark);
        for (const bool track : {false, true}) {
            auto page = open(1280);
            ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page); }));
            if (track) {
                kit::click(shown(page.get(), "emplacement-chip-1"));
                ASSERT_TRUE(kit::waitUntil([&] { return showsMap(*page) && !page->mapData()->lastPositions; }));
            }
            // The page can have finished loading while tiles are still on their way, so the
            // picture waits for them.
            ASSERT_TRUE(kit::waitUntil([&] { return panel(page.get())->map()->tilesSettled(); }));
            kit::settle(5);
            const QString name = QStringLiteral("/emplacement-%1-%2.png").arg(track ? "track" : "last", dark ? "dark" : "light");
            EXPECT_TRUE(page->grab().save(folder + name));
            EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"emplacement-panel", "emplacement-users", "emplacement-date",
                                                              "emplacement-interventions", "emplacement-map-panel", "emplacement-info-card"}))
                << name.toStdString();
            page.reset();
            ASSERT_TRUE(kit::requestsEnded());
        }
    }
    // The theme is set through a static call and outlives the page, so the light one is put back
    // for the tests that follow.
    TiskrelTheme::apply(false);
}

} // namespace
