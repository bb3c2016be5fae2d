/*
 * Drives the home page's desktop dock through clicks, wheel turns and drags, then reads back the
 * row of cells, the scroll offset and the colours. The home holds the current family, the view,
 * the preferences and the open search; the dock redraws from these, so a test changes the home or
 * clicks a cell, waits for the home to follow, and compares the cells by object name. Scroll tests
 * first wait until the cells overflow the strip, since offsets mean nothing before that. Two tests
 * need less: one builds bare cells to check their colours, and the last builds homes in windows
 * that are never shown.
 */
#include "dock_fixture.h"

#include "core/ui/focus_palette.h"
#include "focus/dock_customisation_page.h"
#include "focus/focus_module_table.h"
#include "focus/focus_search_field.h"
#include "focus/phone_navigation.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace std::chrono_literals;

namespace {

// Names come back in the strip's order, so comparing two lists checks order, presence and absence
// in one go.
QStringList cellKeys(const FocusDockStrip* strip)
{
    QStringList keys;
    for (const FocusDockCell* cell : strip->cells())
        keys << cell->objectName();
    return keys;
}

// The pixel delta is left null, so the strip has to work from the angle delta. sendEvent delivers
// synchronously, which lets callers read the scroll bar on the next line without waiting.
void wheel(QWidget* target, QPoint angle)
{
    const QPointF at = QPointF(target->rect().center());
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST_F(DockTest, ShowsTheFamiliesThenOneFamilysEntriesThenTheFamiliesAgain)
{
    FocusHomePage& home = make();
    auto* desktop = qobject_cast<FocusDesktopDock*>(dock());
    // The cast gives null when the home has another kind of dock; the assert ends the test before
    // anything is dereferenced.
    ASSERT_NE(desktop, nullptr);
    FocusDockStrip* strip = desktop->strip();

    // Built from the home's own families, so a family added to the module table does not break the
    // test. The customise cell closes the row.
    QStringList expected;
    for (const FocusFamily& family : home._families())
        expected << QStringLiteral("focus-family-") + family.id;
    expected << QStringLiteral("focus-customize");
    EXPECT_EQ(cellKeys(strip), expected);
    EXPECT_FALSE(strip->isTinted());
    EXPECT_NE(key("focus-tasks"), nullptr);
    EXPECT_NE(key("focus-search"), nullptr);
    EXPECT_TRUE(desktop->tasksCell()->look().highlighted); // the launcher is shown

    kit::click(key("focus-family-clients"));
    // Opening a family goes through the home, so the test waits for the home's state first and
    // lets the dock settle before it reads the cells.
    ASSERT_TRUE(kit::waitUntil([&] { return home.currentFamily() == QStringLiteral("clients"); }));
    kit::settle();
    const QStringList entries = cellKeys(strip);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), "focus-dock-up");
    EXPECT_TRUE(entries.contains("focus-module-clients"));
    EXPECT_TRUE(entries.contains("focus-module-stats_clients"));
    EXPECT_TRUE(strip->isTinted());
    EXPECT_EQ(desktop->targetBackground(), FocusPalette::standard().accent); // no family colour
    auto* clients = key<FocusDockCell>("focus-module-clients");
    ASSERT_NE(clients, nullptr);
    // Whether a page opens along with the family is left open here: the module's cell must be
    // active exactly when the home shows a space.
    EXPECT_EQ(clients->look().active, home.view() == FocusHomePage::View::space);
    EXPECT_EQ(clients->text(), "Clients");

    kit::click(key("focus-dock-up"));
    // Either outcome counts as being back: no current family, or the launcher in view. The row of
    // cells must be the same in both.
    ASSERT_TRUE(kit::waitUntil([&] { return !home.currentFamily() || home.view() == FocusHomePage::View::home; }));
    kit::settle();
    EXPECT_EQ(cellKeys(strip), expected);
}

TEST_F(DockTest, FamilyColoursAndHiddenFamiliesFollowTheArrangement)
{
    // Registered before make(), so that the answer is in place when the home loads its
    // preferences. "clients" is both listed and hidden, which checks that hiding removes the cell
    // and does not merely move it.
    backend.on("GET", "/main/dock-preferences", 200,
               R"({"data": {"families": [{"id": "ventes", "hidden": false, "color": "#DC2626"},
                                         {"id": "clients", "hidden": true, "color": null}], "modules": {}}})");
    FocusHomePage& home = make();
    ASSERT_TRUE(kit::waitUntil([&] { return !home.dockPreferences().isEmpty(); }));
    kit::settle();
    auto* desktop = qobject_cast<FocusDesktopDock*>(dock());
    const QStringList keys = cellKeys(desktop->strip());
    EXPECT_EQ(keys.first(), "focus-family-ventes");
    EXPECT_FALSE(keys.contains("focus-family-clients"));
    auto* ventes = key<FocusDockCell>("focus-family-ventes");
    // In the untinted row the family's colour is the cell's foreground. Once the family is open
    // the same colour becomes the dock's background.
    EXPECT_EQ(ventes->foreground(), QColor(0xDC2626));

    home.setCurrentFamily(QStringLiteral("ventes"));
    kit::settle();
    EXPECT_EQ(desktop->targetBackground(), QColor(0xDC2626));
    EXPECT_EQ(key<FocusDockCell>("focus-dock-up")->look().color, QColor(0xDC2626));
    // "Ventes" offers creates: the "Ajouter" cell acts.
    auto* create = key<FocusDockCell>("focus-create");
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(bool(create->look().onTap));
}

TEST_F(DockTest, SectionTabsTurnTheDockIntoATabBarUntilSentAway)
{
    FocusHomePage& home = make();
    auto* desktop = qobject_cast<FocusDesktopDock*>(dock());
    // Shared with the page, which writes the index of the chosen tab into it; -1 stands for no
    // choice yet.
    auto selected = std::make_shared<int>(-1);
    home._openPage(QStringLiteral("Onglets"), QStringLiteral("tab"),
                   tabbedPage({QStringLiteral("Général"), QStringLiteral("Adresses"), QStringLiteral("Notes")}, selected));
    // Waiting for the last of the three tabs means the row is complete when it is compared.
    ASSERT_TRUE(kit::waitUntil([&] { return key("focus-section-2") != nullptr; }));
    EXPECT_EQ(cellKeys(desktop->strip()),
              QStringList({"focus-dock-up", "focus-section-0", "focus-section-1", "focus-section-2"}));
    EXPECT_TRUE(desktop->strip()->isTinted());
    EXPECT_TRUE(key<FocusDockCell>("focus-section-0")->look().active);
    EXPECT_EQ(key<FocusDockCell>("focus-section-1")->text(), "Adresses");

    kit::click(key("focus-section-1"));
    // Read without a wait: the click has to reach the page's callback before it returns.
    EXPECT_EQ(*selected, 1);

    // The up cell sends the tabs away; the same page's tabs stay away.
    kit::click(key("focus-dock-up"));
    kit::settle();
    EXPECT_EQ(key("focus-section-0"), nullptr);
    EXPECT_TRUE(cellKeys(desktop->strip()).contains("focus-family-clients"));
    // The tint belongs to the tab bar and goes away with it, although the page that published the
    // tabs is still open.
    EXPECT_FALSE(desktop->strip()->isTinted());
}

TEST_F(DockTest, AWheelTurnScrollsTheStripSidewaysAndTheArrowsPage)
{
    // A short glide keeps the two waits on the arrows brief. The wheel steps do not glide: their
    // new offset is read straight after the event.
    ScopedTunable quick{kDockStripScrollDuration, 20ms};
    make(1000);
    auto* desktop = qobject_cast<FocusDesktopDock*>(dock());
    FocusDockStrip* strip = desktop->strip();
    QScrollBar* bar = strip->scrollBar();
    // The maximum is 0 as long as nothing overflows, and the arrow checks below would then be
    // meaningless.
    ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > 0; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(strip->canScrollBack());
    EXPECT_TRUE(strip->canScrollForward());
    EXPECT_TRUE(strip->forwardArrow()->isVisible());
    EXPECT_FALSE(strip->backArrow()->isVisible());
    EXPECT_EQ(strip->forwardArrow()->toolTip(), "Suivant");

    wheel(strip->scrollArea()->viewport(), QPoint(0, -120)); // one notch down: sideways forward
    EXPECT_EQ(bar->value(), 120);
    EXPECT_TRUE(strip->backArrow()->isVisible());
    // From 120, a turn of 480 the other way would lead to -360, so the bar stops at 0.
    wheel(strip->scrollArea()->viewport(), QPoint(0, 480));
    EXPECT_EQ(bar->value(), 0); // clamped at the start
    // 40 sideways outweighs 10 upwards, and a negative angle scrolls forward: 0 + 40 = 40. Adding
    // both components would give 30.
    wheel(strip->scrollArea()->viewport(), QPoint(-40, 10)); // the larger component wins
    EXPECT_EQ(bar->value(), 40);

    // An arrow moves by 70 % of the visible width, cut to a whole number. A viewport 800 wide
    // would go from 40 to 40 + 560 = 600, and the back arrow takes off the same 560 to return to
    // 40.
    const int width = strip->scrollArea()->viewport()->width();
    kit::click(strip->forwardArrow());
    ASSERT_TRUE(kit::waitUntil([&] { return bar->value() == 40 + int(0.7 * width); }));
    kit::click(strip->backArrow());
    ASSERT_TRUE(kit::waitUntil([&] { return bar->value() == 40; }));
}

TEST_F(DockTest, ANewNumberOfCellsStartsTheStripAgainAndTheSameNumberKeepsTheOffset)
{
    FocusHomePage& home = make(1000);
    FocusDockStrip* strip = qobject_cast<FocusDesktopDock*>(dock())->strip();
    // setValue clamps to the maximum, so the bar must reach beyond 200 or the offset compared
    // below would never have been set.
    ASSERT_TRUE(kit::waitUntil([&] { return strip->scrollBar()->maximum() > 200; }));
    strip->scrollBar()->setValue(200);

    // A new colour: same cells, same offset.
    home.setDockPreferences(DockPreferences({DockFamilyPref{QStringLiteral("clients"), false, QColor(0x2563EB)}}, {}));
    kit::settle();
    EXPECT_EQ(strip->scrollBar()->value(), 200);

    // Opening a family swaps the families for its entries. The old offset would point at an
    // arbitrary place in the new row, so the strip starts from 0.
    home.setCurrentFamily(QStringLiteral("clients"));
    kit::settle();
    EXPECT_EQ(strip->scrollBar()->value(), 0);
}

TEST_F(DockTest, DraggingWithThePointerScrollsWithoutATap)
{
    FocusHomePage& home = make(1000);
    FocusDockStrip* strip = qobject_cast<FocusDesktopDock*>(dock())->strip();
    ASSERT_TRUE(kit::waitUntil([&] { return strip->scrollBar()->maximum() > 200; }));
    FocusDockCell* cell = strip->cells().at(3);
    const QPoint start = cell->rect().center();
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, start);
    // Built by hand to state that the left button is held: a move event has no button of its own,
    // hence NoButton first and LeftButton in the set of pressed buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(150, 0)), cell->mapToGlobal(QPointF(start - QPoint(150, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cell, &move);
    // The content follows the pointer: 150 to the left raises the offset from 0 to 150.
    EXPECT_EQ(strip->scrollBar()->value(), 150);
    // The release lands on the same cell that took the press, so the cell has to remember that a
    // drag took place and not treat it as a tap.
    QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, start - QPoint(150, 0));
    kit::settle();
    EXPECT_EQ(home.view(), FocusHomePage::View::home); // no family opened
    EXPECT_FALSE(home.currentFamily().has_value());
}

TEST_F(DockTest, AMoveByHandStopsTheArrowsGlideAndADragLetsTheCellGo)
{
    // The glide would last a minute: only a move by hand ends it early.
    ScopedTunable slow(kDockStripScrollDuration, std::chrono::minutes(1));
    make(1000);
    FocusDockStrip* strip = qobject_cast<FocusDesktopDock*>(dock())->strip();
    // Leaves room for the wheel step of 120, the start of a second glide and the drag of 60
    // without touching the end, where clamping would spoil the sums.
    ASSERT_TRUE(kit::waitUntil([&] { return strip->scrollBar()->maximum() > 400; }));
    auto* glide = strip->findChild<QPropertyAnimation*>();
    ASSERT_NE(glide, nullptr);
    QScrollBar* bar = strip->scrollBar();

    kit::click(strip->forwardArrow());
    ASSERT_EQ(glide->state(), QAbstractAnimation::Running);
    // The wheel turn comes while the glide runs. If the glide went on, it would overwrite the
    // offset the user has just chosen.
    wheel(strip->scrollArea()->viewport(), QPoint(0, -120));
    EXPECT_EQ(glide->state(), QAbstractAnimation::Stopped);
    const int afterWheel = bar->value();

    kit::click(strip->forwardArrow());
    ASSERT_EQ(glide->state(), QAbstractAnimation::Running);
    FocusDockCell* cell = strip->cells().at(2);
    const QPoint start = cell->rect().center();
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(cell->isDown());
    // Read after the press and right before the move. No event loop runs in between, so the glide
    // cannot advance and the 60 added by the drag is exact.
    const int pressed = bar->value();
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(60, 0)), cell->mapToGlobal(QPointF(start - QPoint(60, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cell, &move);
    EXPECT_EQ(glide->state(), QAbstractAnimation::Stopped);
    // Once the press has become a drag the cell is no longer held down, so the release that
    // follows cannot click it.
    EXPECT_FALSE(cell->isDown());
    EXPECT_EQ(bar->value(), pressed + 60);
    QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, start - QPoint(60, 0));
    EXPECT_FALSE(cell->isDown());
    // Both the second glide and the drag go forward, so the offset cannot end up below the one the
    // wheel left.
    EXPECT_GE(bar->value(), afterWheel);
}

TEST_F(DockTest, ARightClickOnAFamilyModuleOrCreateCellOpensTheCustomisationPage)
{
    FocusHomePage& home = make();
    QTest::mouseClick(key("focus-family-ventes"), Qt::RightButton);
    // The page is looked up from the home and not from the dock, because it opens as the content
    // of a space.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "dock-customize-page", true) != nullptr; }));
    EXPECT_EQ(home.activeSpace()->content()->title, "Personnaliser le menu");
    EXPECT_EQ(home.activeSpace()->content()->icon, "tune");

    // A change made on the page reaches the dock at once.
    kit::click(kit::byKey(&home, "dock-family-visible-ventes", true));
    // Checked with no wait: the page reports its change to the home during the click, well before
    // any save is answered.
    EXPECT_TRUE(home.dockPreferences().isFamilyHidden(QStringLiteral("ventes")));

    // The tasks, search and customise cells have no long-press action.
    EXPECT_FALSE(bool(key<FocusDockCell>("focus-tasks")->look().onCustomize));
    EXPECT_FALSE(bool(key<FocusDockCell>("focus-search")->look().onCustomize));
}

TEST_F(DockTest, TheSearchCellOpensTheFieldInPlaceOfTheStrip)
{
    FocusHomePage& home = make();
    auto* desktop = qobject_cast<FocusDesktopDock*>(dock());
    kit::click(key("focus-search"));
    EXPECT_TRUE(home.isSearchOpen());
    ASSERT_NE(desktop->searchField(), nullptr);
    EXPECT_TRUE(desktop->searchField()->isVisible());
    EXPECT_FALSE(desktop->strip()->isVisible());
    // The search cell goes as well as the strip, since the open field takes over its role and
    // brings its own close button.
    EXPECT_FALSE(desktop->searchCell()->isVisible());
    QLineEdit* field = key<QLineEdit>("focus-search-field");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    kit::click(key("focus-search-close"));
    kit::settle();
    EXPECT_FALSE(home.isSearchOpen());
    EXPECT_TRUE(desktop->strip()->isVisible());
}

// Uses plain TEST because a cell needs no home: its colours and tooltip follow from its look
// alone. A new cell is built for each row, so no state carries over from one to the next.
TEST(DockCellTest, ColoursFollowTheCellState)
{
    const FocusPalette& p = FocusPalette::standard();
    const QColor red(0xDC2626);
    struct Case {
        const char* name;
        bool active, highlighted, muted, tinted;
        std::optional<QColor> color;
        QColor background, foreground;
    };
    QColor mutedWhite(Qt::white);
    mutedWhite.setAlphaF(0.7);
    // A coloured family's tile is nine tenths tile colour and one tenth family colour. For a tile
    // channel of 255, red's green channel of 38 gives 229.5 + 3.8, about 233.
    QColor overTile = QColor::fromRgbF(p.tile.redF() * 0.9 + red.redF() * 0.1, p.tile.greenF() * 0.9 + red.greenF() * 0.1,
                                       p.tile.blueF() * 0.9 + red.blueF() * 0.1);
    // The rows fix the precedence: active wins over the tint and the cell's own colour; under a
    // tint, that colour fills the background and the text is chosen to contrast with it; without a
    // tint, it colours the text and only a trace of it reaches the tile.
    const QList<Case> cases{
        {"active", true, false, false, true, red, p.accentSoft, p.onAccent},
        {"plain", false, false, false, false, std::nullopt, p.tile, p.ink},
        {"plain muted", false, false, true, false, std::nullopt, p.tile, p.muted},
        {"coloured family", false, false, false, false, red, overTile, red},
        {"tinted without colour", false, false, false, true, std::nullopt, p.accent, Qt::white},
        {"tinted muted", false, false, true, true, std::nullopt, p.accent, mutedWhite},
        {"tinted coloured", false, false, false, true, red, red, dockForegroundOn(red)},
        {"highlighted", false, true, false, false, std::nullopt, p.hover, p.ink},
        {"highlighted tinted", false, true, false, true, std::nullopt, QColor::fromRgba(0xFF6B7BD3), Qt::white},
    };
    for (const Case& c : cases) {
        FocusDockCellLook look;
        look.key = QStringLiteral("cell");
        look.label = QStringLiteral("Libellé");
        look.active = c.active;
        look.highlighted = c.highlighted;
        look.muted = c.muted;
        look.tinted = c.tinted;
        look.color = c.color;
        FocusDockCell cell(look);
        // Compared as 8-bit rgba values because QColor keeps finer components, and the mixed or
        // translucent colours could differ there by rounding alone.
        EXPECT_EQ(cell.targetBackground().rgba(), c.background.rgba()) << c.name;
        EXPECT_EQ(cell.foreground().rgba(), c.foreground.rgba()) << c.name;
        EXPECT_EQ(cell.toolTip(), "Libellé · À venir") << c.name; // no action
    }
    FocusDockCellLook bare;
    // An empty label falls back to "Rubrique" in the tooltip, still followed by the mark for a
    // cell without an action.
    FocusDockCell unnamed(bare);
    EXPECT_EQ(unnamed.toolTip(), "Rubrique · À venir");
    bare.onTap = [] {};
    // With an action the tooltip becomes empty, even though the label still is: the text serves
    // cells that cannot be tapped.
    unnamed.setLook(bare);
    EXPECT_EQ(unnamed.toolTip(), "");
}

TEST_F(DockTest, ModulesOfATabGroupAreActiveByTabIndex)
{
    FocusHomePage& home = make();
    QList<FocusModule> members;
    for (const FocusFamily& family : home._families())
        if (family.id == QStringLiteral("rh"))
            for (const FocusModule& m : family.modules)
                if (m.tabGroup == QStringLiteral("rh"))
                    members << m;
    // The loop below proves little unless several members share the group, and first() needs a
    // list that is not empty.
    ASSERT_GE(members.size(), 3);

    // The page of the first module publishes root tabs on its second tab.
    FocusModule first = members.first();
    // Only this copy gets the new builder; the home's own modules stay as they are. The tabs open
    // on index 1, the second one, and choosing another does nothing.
    first.builder = [](const FocusPageContext& context) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->addWidget(new TiskrelSectionTabs({{"Un", "star", {}}, {"Deux", "star", {}}, {"Trois", "star", {}}}, 1, [](int) {}));
        return new TiskrelScreenScaffold(QStringLiteral("Groupe"), body, context.parent);
    };
    kit::await(home._openModule(first));
    // The first page's tabs are also the space's root tabs.
    ASSERT_TRUE(kit::waitUntil([&] { return home.activeSpace()->hostSlots()->rootSections.value() != nullptr; }));
    kit::settle();
    const FocusDockModel model = FocusDockModel::of(home);
    EXPECT_EQ(model.sections, nullptr); // the family's cells stand for the tabs
    // A module without a tab index counts as tab 0. With the page on tab 1, a member of index 1 is
    // active, while one of index 0, 2 or none is not.
    for (const FocusModule& m : members)
        EXPECT_EQ(model.isActive(m), m.tabIndex.value_or(0) == 1) << m.id.toStdString();
}

// The shell is built before its window shows: its dock must be the one of
// the window's width from the start, not a phone dock replaced on the
// first resize.
TEST_F(DockTest, AShellBuiltInAWindowNotShownYetBuildsTheDockOfTheWindowsWidth)
{
    // The two widths lie on either side of the limit between the phone and the desktop dock.
    for (const auto& [width, phone] : {std::pair{1280, false}, std::pair{400, true}}) {
        SCOPED_TRACE(width);
        QWidget window;
        window.resize(width, 720);
        // The holder is given no size of its own, so the right width can only come from the
        // window. The home is declared after the window and is therefore destroyed first, before
        // the window deletes the holder.
        auto* holder = new QWidget(&window);
        FocusHomePage home({acme()}, acme(), [](CompanyChoice) { return done(); }, holder, false);
        // Counting both kinds shows that exactly one dock was built, not one that was later joined
        // or replaced by the other.
        EXPECT_EQ(home.dockArea()->findChildren<FocusPhoneDock*>().size(), phone ? 1 : 0);
        EXPECT_EQ(home.dockArea()->findChildren<FocusDesktopDock*>().size(), phone ? 0 : 1);
    }
}
