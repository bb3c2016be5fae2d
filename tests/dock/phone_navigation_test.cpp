/*
 * Drives the phone form of the dock through a whole shell: its cells, the menu sheet, the section
 * strip, the action bar and the create button. Most tests build a shell narrower than 600 pixels,
 * bring it to a state with a page or a family, click a widget found by its key and wait for the
 * result. Docks and sheets come and go as the shell changes, so they are looked up again after
 * such a step instead of being kept. The rule that splits a page's actions between bar and sheet
 * is also tested by itself, without a shell.
 */
#include "dock_fixture.h"

#include "focus/focus_family_view.h"
#include "focus/focus_search_field.h"
#include "focus/focus_top_bar.h"
#include "focus/phone_navigation.h"

#include <QMenu>
#include <QToolButton>

namespace {

// Leaves label and filled untouched, so the action counts as an icon button; the tooltip is then
// the text its row shows in the action sheet. The default callback does nothing but keeps
// onPressed callable.
TiskrelHeaderAction iconAction(const QString& key, const QString& tooltip, std::function<void()> pressed = [] {})
{
    TiskrelHeaderAction action;
    action.key = key;
    action.icon = QStringLiteral("star");
    action.tooltip = tooltip;
    action.onPressed = std::move(pressed);
    return action;
}

// The filled flag is what makes an action a candidate for the primary button of the phone bar.
TiskrelHeaderAction filledAction(const QString& key, const QString& label)
{
    TiskrelHeaderAction action;
    action.key = key;
    action.label = label;
    action.filled = true;
    action.onPressed = [] {};
    return action;
}

// Searches from the window of root, so the sheet is found even when it does not sit below root
// itself. The tests read a null result as "no sheet open", both when waiting for one and when
// checking that it has closed.
FocusBottomSheet* openSheet(QWidget* root)
{
    return kit::byKey<FocusBottomSheet>(root->window(), QStringLiteral("focus-sheet-route"), true);
}

} // namespace

TEST_F(DockTest, BelowSixHundredPixelsThePhoneDockReplacesTheDesktopDock)
{
    // 599 is the last width with the phone dock; the resize to 600 further down swaps the dock
    // inside the same shell.
    FocusHomePage& home = make(599, 800);
    auto* phone = qobject_cast<FocusPhoneDock*>(dock());
    ASSERT_NE(phone, nullptr);
    QStringList keys;
    for (FocusDockCell* cell : phone->cells())
        keys << cell->objectName();
    EXPECT_EQ(keys, QStringList({"focus-tasks", "focus-search", "focus-create", "focus-menu"}));
    // The integer division gives 149, and four times 149 is 596: the tolerance of 1 lets some
    // cells be 150 wide to take up the 3 pixels left over.
    for (FocusDockCell* cell : phone->cells())
        EXPECT_NEAR(cell->width(), 599 / 4, 1);
    EXPECT_TRUE(key<FocusDockCell>("focus-create")->look().onTap); // creates of every family are offered
    // Families have no cell of their own on a phone; they are reached through the menu sheet.
    EXPECT_EQ(key("focus-family-clients"), nullptr);

    home.resize(600, 800);
    kit::settle();
    EXPECT_NE(qobject_cast<FocusDesktopDock*>(dock()), nullptr);
}

TEST_F(DockTest, ThePhoneMenuGridHasFourTilesAcrossFrom320PixelsElseThree)
{
    EXPECT_EQ(FocusPhoneGrid::columnsFor(319), 3);
    EXPECT_EQ(FocusPhoneGrid::columnsFor(320), 4);
    // The sheet is as wide as the window, padded 12 on each side: 344 leaves 320.
    for (const auto& [width, columns] : QList<QPair<int, int>>{{344, 4}, {343, 3}}) {
        FocusHomePage& home = make(width, 800);
        kit::click(key("focus-menu"));
        ASSERT_TRUE(kit::waitUntil([&] { return openSheet(&home) != nullptr; }));
        FocusBottomSheet* sheet = openSheet(&home);
        kit::settle();
        auto* menu = sheet->findChild<FocusPhoneMenu*>();
        ASSERT_NE(menu, nullptr);
        FocusPhoneGrid* grid = menu->familiesGrid();
        EXPECT_EQ(grid->width(), width - 24);
        const QList<FocusPhoneTile*> tiles = grid->findChildren<FocusPhoneTile*>();
        // With more than four tiles the first row is full for both column counts, so the tiles
        // counted in it equal the number of columns.
        ASSERT_GT(tiles.size(), 4);
        int across = 0;
        // Each comparison adds 1 for a tile at the height of the first one and 0 otherwise. At
        // width 343 the grid has 319 pixels, so three tiles match.
        for (FocusPhoneTile* tile : tiles)
            across += tile->y() == tiles.first()->y();
        EXPECT_EQ(across, columns) << width;
        EXPECT_NE(kit::byKey(sheet, "focus-customize"), nullptr);
        EXPECT_TRUE(saveShot(&home, QStringLiteral("phone-menu-%1").arg(width)));
        sheet->close();
        kit::settle();
        // make() constructs the new shell before the assignment deletes the old one, so without
        // this reset two shells would exist together in the second round.
        shell.reset();
        kit::settle();
    }
}

TEST_F(DockTest, ChoosingAFamilyInThePhoneMenuOpensIt)
{
    FocusHomePage& home = make(400, 800);
    kit::click(key("focus-menu"));
    ASSERT_TRUE(kit::waitUntil([&] { return openSheet(&home) != nullptr; }));
    kit::click(kit::byKey(openSheet(&home), "focus-family-ventes"));
    ASSERT_TRUE(kit::waitUntil([&] { return home.currentFamily() == QStringLiteral("ventes"); }));
    // Choosing a family closes the sheet by itself, so the next click on the menu builds a fresh
    // one with "ventes" as the current family.
    EXPECT_EQ(openSheet(&home), nullptr);

    // With a dock family the menu starts with its entries.
    kit::click(key("focus-menu"));
    ASSERT_TRUE(kit::waitUntil([&] { return openSheet(&home) != nullptr; }));
    auto* menu = openSheet(&home)->findChild<FocusPhoneMenu*>();
    ASSERT_NE(menu->entriesGrid(), nullptr);
    EXPECT_NE(kit::byKey(menu->entriesGrid(), "focus-module-commandes"), nullptr);
    auto* family = kit::byKey<FocusPhoneTile>(menu->familiesGrid(), "focus-family-ventes");
    // The families grid still lists the current family and marks its tile, next to the grid with
    // that family's entries.
    EXPECT_TRUE(family->isActive());

    kit::click(kit::byKey(menu, "focus-customize"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "dock-customize-page", true) != nullptr; }));
}

TEST_F(DockTest, APageWithSectionTabsShowsThemInAStripAboveThePhoneDock)
{
    FocusHomePage& home = make(400, 800);
    // Starts at -1, which is no tab's index, so the 1 expected at the end can only come from the
    // callback of the tabs.
    auto selected = std::make_shared<int>(-1);
    home._openPage(QStringLiteral("Onglets"), QStringLiteral("tab"),
                   tabbedPage({QStringLiteral("Un"), QStringLiteral("Deux")}, selected));
    auto* phone = qobject_cast<FocusPhoneDock*>(dock());
    ASSERT_TRUE(kit::waitUntil([&] { return phone->sectionStrip()->isVisible(); }));
    EXPECT_EQ(phone->sectionStrip()->cells().size(), 2); // no up cell on a phone
    // Two cells of 92 take 184 of the 400 pixels: strip cells keep their width, unlike the four
    // dock cells, which share the whole width.
    EXPECT_EQ(phone->sectionStrip()->cells().first()->width(), 92);
    // 137 pixels in all: the strip makes the dock taller instead of covering its cells.
    EXPECT_EQ(phone->height(), 1 + 64 + 72);
    kit::click(key("focus-section-1"));
    EXPECT_EQ(*selected, 1);
}

TEST_F(DockTest, TheActionBarCarriesTheFilledButtonAndTheSheetTheOthers)
{
    FocusHomePage& home = make(400, 800);
    int printed = 0;
    // The filled action stands between the two others, so the bar has to pick it by its flag and
    // not by its position.
    home._openPage(QStringLiteral("Actions"), QStringLiteral("star"),
                   actionsPage({iconAction("a-print", "Imprimer", [&printed] { ++printed; }), filledAction("a-save", "Enregistrer"),
                                iconAction("a-share", "Partager")}));
    auto* bar = qobject_cast<FocusPhoneActionBar*>(home.phoneActionArea()->findChild<QWidget*>("focus-phone-actions"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return bar->primary() != nullptr; }));
    EXPECT_EQ(bar->primary()->objectName(), "a-save");
    ASSERT_NE(bar->other(), nullptr);
    // Two actions are left beside the primary one, so they are gathered behind a single
    // "focus-more" button.
    EXPECT_EQ(bar->other()->objectName(), "focus-more");
    EXPECT_EQ(bar->other()->toolTip(), "Autres actions");
    // The compact top bar shows none of them.
    EXPECT_EQ(kit::byKey(home.topBar(), "a-print", true), nullptr);
    EXPECT_EQ(kit::byKey(home.topBar(), "focus-more", true), nullptr);
    EXPECT_TRUE(saveShot(&home, "phone-action-bar"));

    kit::click(bar->other());
    ASSERT_TRUE(kit::waitUntil([&] { return openSheet(&home) != nullptr; }));
    FocusBottomSheet* sheet = openSheet(&home);
    kit::settle();
    EXPECT_NE(kit::byText(sheet, "Imprimer"), nullptr);
    EXPECT_NE(kit::byText(sheet, "Partager"), nullptr);
    // The primary action already has its button in the bar, so the sheet must not offer it a
    // second time.
    EXPECT_EQ(kit::byText(sheet, "Enregistrer"), nullptr);
    EXPECT_GT(sheet->content()->height(), 2 * 52);
    EXPECT_TRUE(saveShot(&home, "phone-action-sheet"));
    kit::click(kit::byText(sheet, "Imprimer"));
    // Exactly 1 shows that the row ran the callback and did not run it twice; the sheet then
    // closes without another click.
    EXPECT_EQ(printed, 1);
    kit::settle();
    EXPECT_EQ(openSheet(&home), nullptr);
}

TEST_F(DockTest, OneIconButtonBesideTheFilledOneStandsInTheBarItself)
{
    FocusHomePage& home = make(400, 800);
    home._openPage(QStringLiteral("Actions"), QStringLiteral("star"),
                   actionsPage({filledAction("a-save", "Enregistrer"), iconAction("a-print", "Imprimer")}));
    auto* bar = qobject_cast<FocusPhoneActionBar*>(home.phoneActionArea()->findChild<QWidget*>("focus-phone-actions"));
    ASSERT_TRUE(kit::waitUntil([&] { return bar->other() != nullptr; }));
    // Only one action is left over here, so it keeps its own key; with two, as in the test above,
    // this would be "focus-more".
    EXPECT_EQ(bar->other()->objectName(), "a-print");
}

TEST_F(DockTest, WithoutAFilledButtonTheActionsGoToTheTopBar)
{
    FocusHomePage& home = make(400, 800);
    home._openPage(QStringLiteral("Une"), QStringLiteral("star"), actionsPage({iconAction("a-print", "Imprimer")}));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(home.topBar(), "a-print", true) != nullptr; }));
    auto* bar = qobject_cast<FocusPhoneActionBar*>(home.phoneActionArea()->findChild<QWidget*>("focus-phone-actions"));
    EXPECT_EQ(bar->primary(), nullptr);
    // The bar widget still exists without a primary action but takes no height, which leaves the
    // room to the page.
    EXPECT_EQ(bar->height(), 0);

    home._openPage(QStringLiteral("Deux"), QStringLiteral("star"),
                   actionsPage({iconAction("a-print", "Imprimer"), iconAction("a-share", "Partager")}));
    // The first page also had "a-print" in the top bar. Waiting for "focus-more" makes sure the
    // second page's actions have replaced it before its absence is checked.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(home.topBar(), "focus-more", true) != nullptr; }));
    EXPECT_EQ(kit::byKey(home.topBar(), "a-print", true), nullptr);
}

TEST_F(DockTest, APopupMenuActionShowsOneRowPerEntryAndDisabledEntriesDoNothing)
{
    FocusHomePage& home = make(400, 800);
    // Shared and captured by value, because the button and its connections can live until
    // TearDown() destroys the shell, after the locals of this test are gone.
    auto chosen = std::make_shared<QString>();
    TiskrelHeaderAction popup;
    popup.key = QStringLiteral("a-popup");
    // The action has neither label nor callback, only a builder; the sheet has to take its rows
    // from the menu of the button built here. The menu is a child of the button and is deleted
    // with it.
    popup.build = [chosen](QWidget* parent) -> QWidget* {
        auto* button = new QToolButton(parent);
        auto* menu = new QMenu(button);
        QObject::connect(menu->addAction(QStringLiteral("Dupliquer")), &QAction::triggered, button, [chosen] { *chosen = "dup"; });
        QAction* off = menu->addAction(QStringLiteral("Archiver"));
        off->setEnabled(false);
        // The disabled entry is connected all the same, so a string that stays empty after the
        // click proves that the row blocked it, not that nothing was listening.
        QObject::connect(off, &QAction::triggered, button, [chosen] { *chosen = "arch"; });
        button->setMenu(menu);
        return button;
    };
    home._openPage(QStringLiteral("Menu"), QStringLiteral("star"), actionsPage({popup, iconAction("a-print", "Imprimer")}));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(home.topBar(), "focus-more", true) != nullptr; }));
    kit::click(kit::byKey(home.topBar(), "focus-more", true));
    ASSERT_TRUE(kit::waitUntil([&] { return openSheet(&home) != nullptr; }));
    FocusBottomSheet* sheet = openSheet(&home);
    auto* archive = qobject_cast<QAbstractButton*>(kit::byText(sheet, "Archiver"));
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(archive->isEnabled());
    // The disabled row is tried first, while the sheet is surely open; choosing an enabled row can
    // close it.
    kit::click(archive);
    EXPECT_TRUE(chosen->isEmpty());
    kit::click(kit::byText(sheet, "Dupliquer"));
    EXPECT_EQ(*chosen, "dup");
}

TEST(PhoneActionSplitTest, ThePrimaryIsTheLastFilledButton)
{
    // Reduces the actions to their keys, which keeps their order in the comparison.
    auto keys = [](const QList<TiskrelHeaderAction>& actions) {
        QStringList out;
        for (const TiskrelHeaderAction& a : actions)
            out << a.key;
        return out;
    };
    const TiskrelHeaderAction a = filledAction("a", "Un");
    const TiskrelHeaderAction b = iconAction("b", "Deux");
    const TiskrelHeaderAction c = filledAction("c", "Trois");
    // Both "a" and "c" are filled and the later one wins. The filled "a" then joins the others,
    // which keep the order they were given in.
    FocusPhoneActionSplit split = focusSplitPhoneActions({a, b, c});
    ASSERT_TRUE(split.primary);
    EXPECT_EQ(split.primary->key, "c");
    EXPECT_EQ(keys(split.others), QStringList({"a", "b"}));
    split = focusSplitPhoneActions({b});
    EXPECT_FALSE(split.primary);
    EXPECT_EQ(keys(split.others), QStringList({"b"}));
    // An empty list is valid input and simply yields no primary action.
    EXPECT_FALSE(focusSplitPhoneActions({}).primary);
}

TEST_F(DockTest, AddOpensASingleEntryDirectlyExceptInVentes)
{
    FocusHomePage& home = make(400, 800);
    home.setCurrentFamily(QStringLiteral("clients")); // one create entry: "client"
    kit::settle();
    kit::click(key("focus-create"));
    // Content in the active space, with no dialog route, shows that the single entry opened
    // straight away.
    ASSERT_TRUE(kit::waitUntil([&] { return home.activeSpace()->content().has_value(); }));
    EXPECT_EQ(home.activeSpace()->content()->moduleId, QStringLiteral("clients"));
    EXPECT_EQ(kit::byKey(&home, "focus-dialog-route", true), nullptr);

    // Only "Magasin" is left in "ventes": the create dialog still asks.
    home.setDockPreferences(DockPreferences(
        {}, {{"ventes", {DockEntryPref{"commandes", true}, DockEntryPref{"bons_livraison", true}}}}));
    // The clients step left a module open, so the shell goes home before the other family is
    // chosen.
    home._home();
    home.setCurrentFamily(QStringLiteral("ventes"));
    kit::settle();
    kit::click(key("focus-create"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-create-magasin", true) != nullptr; }));
    // Hiding entries in the dock preferences also takes their creates out of the dialog.
    EXPECT_EQ(kit::byKey(&home, "focus-create-bon_commande", true), nullptr);
}
