/*
 * Walks one shell through a single long scenario and saves a picture at each stop: the desktop
 * dock, its section tabs, the phone dock, then the customising page. The same window serves
 * throughout, so each step starts from the family, page and size the step before it left behind.
 * Named widgets are also checked for being drawn well, so the test can fail without anyone looking
 * at the pictures.
 */
#include "dock_fixture.h"

#include "core/ui/theme.h"
#include "focus/phone_navigation.h"
#include "support/screen_checks.h"

// Renders the dock in its forms and modes, in both schemes, to PNG files.
class DockScreenshots : public DockTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        // The base class destroys the shell first; light is then applied again so that a dark run
        // does not hand its scheme to later tests in the same process.
        DockTest::TearDown();
        TiskrelTheme::apply(false);
    }
};

TEST_P(DockScreenshots, DesktopAndPhone)
{
    const bool dark = GetParam();
    TiskrelTheme::apply(dark);
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // The reply must be registered before make() builds the shell, because the wait after it ends
    // only once non-empty preferences have arrived.
    backend.on("GET", "/main/dock-preferences", 200,
               R"({"data": {"families": [{"id": "ventes", "hidden": false, "color": "#DC2626"},
                                         {"id": "agenda", "hidden": false, "color": "#FBBF24"}], "modules": {}}})");

    FocusHomePage& home = make(1200, 700);
    ASSERT_TRUE(kit::waitUntil([&] { return !home.dockPreferences().isEmpty(); }));
    EXPECT_TRUE(saveShot(dock(), "desktop-families-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-body", "focus-dock", "focus-dock-strip", "focus-family-ventes"}, true));
    home.setCurrentFamily(QStringLiteral("ventes"));
    EXPECT_TRUE(saveShot(dock(), "desktop-ventes-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-body", "focus-dock", "focus-dock-strip"}));
    home.setCurrentFamily(QStringLiteral("agenda"));
    EXPECT_TRUE(saveShot(dock(), "desktop-agenda-" + scheme));
    // Leaves "agenda" before the page opens, so the section pictures do not start from a chosen
    // family.
    home.setCurrentFamily(std::nullopt);
    auto selected = std::make_shared<int>(0);
    home._openPage(QStringLiteral("Onglets"), QStringLiteral("tab"),
                   tabbedPage({QStringLiteral("Général"), QStringLiteral("Adresses et contacts de livraison"),
                               QStringLiteral("Notes")},
                              selected));
    ASSERT_TRUE(kit::waitUntil([&] { return key("focus-section-0") != nullptr; }));
    EXPECT_TRUE(saveShot(dock(), "desktop-sections-" + scheme));
    EXPECT_TRUE(saveShot(&home, "desktop-shell-sections-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-body", "focus-section-0", "focus-section-1", "focus-section-2"}, true));

    // 400 is under the 600 pixel limit, so the phone dock takes over; dock() searches again on
    // each call and therefore returns the new widget.
    home.resize(400, 760);
    kit::settle();
    ASSERT_NE(qobject_cast<FocusPhoneDock*>(dock()), nullptr);
    EXPECT_TRUE(saveShot(dock(), "phone-sections-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-body", "focus-dock"}));
    home._home();
    EXPECT_TRUE(saveShot(dock(), "phone-" + scheme));
    EXPECT_TRUE(saveShot(&home, "phone-shell-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-body", "focus-dock", "focus-orb"}));
    focusCustomizeDock(&home);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "dock-customize-page", true) != nullptr; }));
    // The page was opened at phone width and stays open while the window grows past the limit
    // again.
    home.resize(900, 800);
    kit::click(key("dock-family-expand-ventes"));
    EXPECT_TRUE(saveShot(&home, "customise-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"dock-customize-page", "dock-reset", "dock-family-expand-ventes", "dock-entries-ventes"}));
    kit::click(key("dock-family-color-ventes"));
    // The swatch key carries its colour, here the one the canned reply gives to "ventes".
    ASSERT_TRUE(kit::waitUntil([&] { return key("dock-color-#DC2626") != nullptr; }));
    EXPECT_TRUE(saveShot(&home, "customise-colours-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"dock-color-swatches", "dock-color-#DC2626", "dock-color-default"}));
}

INSTANTIATE_TEST_SUITE_P(Schemes, DockScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
