/*
 * Draws the prevention widgets and the three record lists in the light and the dark scheme, checks
 * that the named parts are drawn, and saves each picture. The suite runs once per scheme: SetUp
 * applies the theme and stubs the backend's lists, the test builds and shows its widgets, waits
 * until they have settled, checks them and then saves. One test assembles badges, tiles, images
 * and the place form on a bare board; the other goes through the tabs of a real page.
 */
#include "core/config/app_config.h"
#include "core/ui/theme.h"
#include "prevention/prevention_page.h"
#include "prevention/safety_place.h"
#include "prevention/safety_widgets.h"

#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "prevention_shots.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The badges, tiles, images, place form and the three lists in both
// schemes, written as PNG files for a look by eye, with the checks of what
// they drew.
namespace {

// Builds a 120 by 80 picture in memory, blue above and amber below, so that the image widget can
// be tested without a file or a request.
QString screenshotDataAddress()
{
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(0x1D4ED8));
    QPainter painter(&picture);
    painter.fillRect(0, 40, 120, 40, QColor(0xF59E0B));
    // Ends the painting before the picture is encoded, so the PNG holds the finished drawing.
    painter.end();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(preventionPng(picture).toBase64());
}

// The parameter is the scheme: true for dark, false for light.
class PreventionScreenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Applied before any widget exists, so everything is built under the scheme being tested.
        TiskrelTheme::apply(GetParam());
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // Varied on purpose: a long building type, a null one with no count, and both valid and
        // expired records, so that the picture shows each kind of row.
        backend.on("GET", "/g/safety/analyses", 200, R"({"data":[
          {"id":11,"client_name":"Résidence Les Tilleuls","reference":"AN-2025-011","date":"2025-03-04","building_type":"Immeuble à appartements","lmras_count":2,"valid":true},
          {"id":12,"client_name":"Garage Martin","reference":"AN-2025-012","date":"2024-02-01","building_type":null,"valid":false},
          {"id":13,"client_name":"École communale","reference":"AN-2025-013","date":"2025-05-20","building_type":"École","lmras_count":1,"valid":true}],
          "meta":{"last_page":1,"total":3}})");
        backend.on("GET", "/g/safety/lmra", 200, R"({"data":[
          {"id":21,"client_name":"Résidence Les Tilleuls","reference":"LM-2025-021","date":"2025-03-05","created_by":"Léa Martin","field_risks_count":3,"valid":true},
          {"id":22,"client_name":"Garage Martin","reference":"LM-2025-022","date":"2024-02-02","created_by":"Tom Girard","field_risks_count":0,"valid":false}],
          "meta":{"last_page":1,"total":2}})");
        backend.on("GET", "/g/safety/incidents", 200, R"({"data":[
          {"id":31,"client_name":"Atelier Dubois","reference":"IN-2025-031","occurred_at":"2025-06-10T08:15:00Z","type_labels":"Chute de plain-pied","responsible_decision":null,"decision_label":null},
          {"id":32,"client_name":"Résidence Les Tilleuls","reference":"IN-2025-032","occurred_at":"2025-06-12T14:00:00Z","type_labels":"Coupure, Projection","responsible_decision":"continue_with_restrictions","decision_label":"Poursuite avec restrictions"},
          {"id":33,"client_name":"Garage Martin","reference":"IN-2025-033","occurred_at":"2025-06-15T09:30:00Z","type_labels":"Électrisation","responsible_decision":"stopped","decision_label":"Chantier arrêté"}],
          "meta":{"last_page":1,"total":3}})");
    }
    void TearDown() override
    {
        page.reset();
        kit::dropDeleted();
        // The theme holds for the whole application; going back to light keeps a dark run from
        // colouring the tests that follow.
        TiskrelTheme::apply(false);
        AppConfig::unload();
    }

    // Passes the scheme along with the name, as the same test saves its picture once in each.
    bool save(QWidget* widget, const QString& name)
    {
        return savePreventionShot(widget, QStringLiteral("prevention"), QStringLiteral("prevention-") + name, GetParam());
    }
    // True once the tab exists, its list has at least one page and no request is under way; false,
    // without failing, for a tab not built yet.
    bool loaded(int tab) const
    {
        auto* list = page->content(tab) ? page->content(tab)->findChild<PreventionFilteredList*>() : nullptr;
        return list && list->list() && list->list()->page() >= 1 && !list->list()->isLoading();
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<PreventionPage> page;
};

} // namespace

TEST_P(PreventionScreenshots, BadgesTilesImagesAndThePlaceForm)
{
    QWidget board;
    board.setObjectName(QStringLiteral("board"));
    board.setAutoFillBackground(true);
    board.resize(760, 760);
    auto* column = new QVBoxLayout(&board);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    const QList<QPair<const char*, const char*>> words{{"Valide", "valid"},     {"En attente", "pending"}, {"Grave", "serious"},
                                                       {"Expirée", "expired"}, {"Autre", "neutral"}};
    for (const auto& [label, tone] : words) {
        auto* badge = new SafetyBadge(QString::fromUtf8(label), QString::fromLatin1(tone), &board);
        // Named after the tone, which is unique in the list above; the drawing checks further down
        // look the badges up by these names.
        badge->setObjectName(QStringLiteral("badge-") + QString::fromLatin1(tone));
        badges->addWidget(badge);
    }
    badges->addStretch(1);
    column->addLayout(badges);

    auto* tiles = new QGridLayout;
    tiles->setSpacing(10);
    // Crosses the two kinds of tile: single choice with a tone, multiple choice without, each once
    // selected with a subtitle and once unselected with an empty one.
    const struct {
        const char* key;
        const char* title;
        const char* subtitle;
        bool selected;
        bool single;
        std::optional<QString> tone;
    } choices[] = {{"tile-1", "Poursuivre", "Les risques sont maîtrisés", true, true, QStringLiteral("continue")},
                   {"tile-2", "Arrêter le travail", "", false, true, QStringLiteral("stop")},
                   {"tile-3", "Travail en hauteur", "Échafaudage, nacelle ou échelle", true, false, std::nullopt},
                   {"tile-4", "Espace confiné", "", false, false, std::nullopt}};
    int at = 0;
    for (const auto& choice : choices) {
        auto* tile = new SafetyChoice(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle), choice.selected,
                                      choice.single, choice.tone, {}, &board);
        tile->setObjectName(QString::fromLatin1(choice.key));
        // Two tiles to a row: the third, with at = 2, goes to row 1, column 0.
        tiles->addWidget(tile, at / 2, at % 2);
        ++at;
    }
    column->addLayout(tiles);

    auto* images = new QHBoxLayout;
    images->setSpacing(12);
    SafetyImage* picture = safetyImage(Json(screenshotDataAddress().toStdString()), 72, &board);
    ASSERT_NE(picture, nullptr);
    picture->setObjectName(QStringLiteral("image-data"));
    // Well-formed base64 whose bytes are no picture: the widget is still created and reports
    // itself as missing.
    SafetyImage* broken = safetyImage(Json("data:image/png;base64,AAAA"), 72, &board);
    ASSERT_NE(broken, nullptr);
    broken->setObjectName(QStringLiteral("image-broken"));
    // An address of an unsupported scheme and a null value give no widget at all, so callers have
    // to test the pointer before using it.
    EXPECT_EQ(safetyImage(Json("ftp://example.be/a.png"), 72), nullptr);
    EXPECT_EQ(safetyImage(Json(), 72), nullptr);
    images->addWidget(picture);
    images->addWidget(broken);
    images->addStretch(1);
    column->addLayout(images);
    // Both outcomes are waited for before anything is drawn; otherwise the saved picture could
    // show an image still being loaded.
    ASSERT_TRUE(kit::waitUntil([&] { return picture->hasPicture() && broken->isMissing(); }));
    EXPECT_TRUE(broken->isMissing());

    SafetyService service;
    SafetyPlaceController place(json::parse(QByteArray(
        R"({"client_name":"Résidence Les Tilleuls","street":"Avenue des Tilleuls","street_number":"14","postal_code":"1180","city":"Uccle"})")));
    auto* form = new SafetyPlaceForm(&place, service, {}, &safetyPosition, &board);
    column->addWidget(form);
    column->addStretch(1);
    board.show();

    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&board, {"badge-valid", "badge-pending", "badge-serious", "badge-expired", "badge-neutral",
                                                   "tile-1", "tile-2", "tile-3", "tile-4", "image-data", "image-broken",
                                                   "safety-place-client", "safety-place-street", "safety-place-postal",
                                                   "safety-place-city", "safety-locate", "safety-place-status"}));
    // The badge's text in its tone, on a faint fill of it.
    auto* expired = kit::byKey<SafetyBadge>(&board, "badge-expired");
    // The same red is expected in both schemes, as the parameter plays no part here.
    EXPECT_EQ(expired->color().rgba(), 0xFFB91C1Cu);
    // The background is sampled 2 pixels from the left edge at mid-height, beside the text; a
    // count above zero means that something, the label, is drawn over the fill.
    EXPECT_GT(kit::pixelsStandingOut(expired, expired->rect(), kit::drawnColorAt(expired, QPoint(2, expired->height() / 2))), 0);
    EXPECT_TRUE(save(&board, QStringLiteral("widgets")));
}

TEST_P(PreventionScreenshots, TheThreeLists)
{
    // Pins the zone so the timestamps of the incidents read the same on every machine: 14:00 UTC
    // on 12 June is 16:00 in Brussels, still the same day.
    const TimeZoneScope zone("Europe/Brussels");
    page = std::make_unique<PreventionPage>(1);
    page->resize(1100, 700);
    page->show();
    // Waiting for the last record's row as well makes sure the rows are built, not only the answer
    // received. The other two tabs wait in the same way, for rows 22 and 33.
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(1) && kit::byKey(page.get(), "safety-analysis-13", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-search", "safety-filter-all", "safety-filter-without_lmra",
                                                       "safety-analysis-11", "safety-analysis-12", "safety-analysis-new"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("analyses")));

    // The content of this tab is built on selection, so its list has to be waited for anew.
    page->_selectPage(2);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(2) && kit::byKey(page.get(), "safety-lmra-22", true); }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-filter-with_risk", "safety-lmra-21", "safety-lmra-22", "safety-lmra-new"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("lmra")));

    page->_selectPage(3);
    ASSERT_TRUE(kit::waitUntil([this] { return loaded(3) && kit::byKey(page.get(), "safety-incident-33", true); }));
    // Checks all three incidents, which show an undecided case, a restricted one and a stopped
    // one.
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(page.get(), {"safety-filter-pending", "safety-filter-continue_with_restrictions",
                                                       "safety-incident-31", "safety-incident-32", "safety-incident-33",
                                                       "safety-incident-new"}));
    EXPECT_TRUE(save(page.get(), QStringLiteral("incidents")));
}

// Bool() yields false, then true, and the lambda turns them into the "light" and "dark" endings of
// the test names.
INSTANTIATE_TEST_SUITE_P(Schemes, PreventionScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
