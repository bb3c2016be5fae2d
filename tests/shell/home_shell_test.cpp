/*
 * Drives the whole home shell against a scripted backend and reads back its views, bar, dock,
 * dialogs and task disc. make() builds the shell and starts its loads, so answers that must shape
 * the start are registered with backend.on before it, and a dock factory is set before it too.
 * Opening a module, creating and going back are asynchronous: a test awaits the returned operation
 * or polls with waitUntil before it reads any state. What is opened lands in the active space,
 * which holds the built page, a description of its content and a history of what it replaced. The
 * disc tests need no shell and compare pixels with a reference painted here.
 */
#include "shell_fixture.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "focus/focus_family_view.h"
#include "focus/focus_launcher.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

using View = FocusHomePage::View;

namespace {

// A copy: the shell computes its family lists afresh at every read.
std::optional<FocusFamily> familyIn(const QList<FocusFamily>& families, const QString& id)
{
    // An unknown id gives nullopt. The calls below that dereference the result at once use an id
    // that an earlier read has already found.
    for (const FocusFamily& family : families)
        if (family.id == id)
            return family;
    return std::nullopt;
}

bool hasModule(const FocusFamily& family, const QString& id)
{
    for (const FocusModule& module : family.modules)
        if (module.id == id)
            return true;
    return false;
}

} // namespace

TEST_F(ShellTest, StartsOnTheLauncherWithOneEmptySpace)
{
    FocusHomePage& home = make();
    EXPECT_EQ(home.view(), View::home);
    ASSERT_EQ(home.spaces().size(), 1);
    EXPECT_EQ(home.activeSpace()->id(), 1);
    EXPECT_FALSE(home.activeSpace()->hasContent());
    EXPECT_TRUE(home.viewHistory().isEmpty());
    EXPECT_NE(kit::byKey(&home, "focus-orb", true), nullptr);
    // The loads of the start went out for this company.
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/main/access") == 1; }));
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/api/v1/company/features") == 1; }));
    EXPECT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/main/dock-preferences") == 1; }));
    // The company travels as a header of the request; "acme" is the one make() starts with when it
    // is given none.
    EXPECT_EQ(backend.requests("GET", "/main/access").first().header("x-vortan-company-slug"), "acme");
}

TEST_F(ShellTest, OpeningAModuleShowsItsPageAndTheBarTakesItsHeader)
{
    FocusHomePage& home = make();
    kit::await(home._openModule(pageModule("m1", "Titre publié")));

    EXPECT_EQ(home.view(), View::space);
    QWidget* body = kit::byKey(home.activeSpace()->builtPage(), "body-m1", true);
    ASSERT_NE(body, nullptr);
    // The title comes from the opened page and can reach the bar after the opening itself has
    // finished, hence the wait.
    EXPECT_TRUE(kit::waitUntil([&] { return barTitle() == "Titre publié"; })) << barTitle().toStdString();
    // Looked up under the bar, not under the page: the action that belongs to the page has to be
    // shown up there.
    QWidget* action = kit::byKey(home.topBar(), "action-m1", true);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(qobject_cast<QPushButton*>(action)->text(), "Agir");
    EXPECT_TRUE(home.topBar()->backCell()->isVisible());
    EXPECT_FALSE(home.topBar()->homeCell()->isSelected());

    // Opening it again brings the same page forward: no history entry.
    QWidget* page = home.activeSpace()->builtPage();
    // Going home leaves the page in its space. The same pointer after the second opening proves
    // that it was neither rebuilt nor replaced.
    home._home();
    // A new object without the published title, but with the same id: the id alone decides that
    // this module is already open.
    kit::await(home._openModule(pageModule("m1")));
    EXPECT_EQ(home.activeSpace()->builtPage(), page);
    EXPECT_TRUE(home.activeSpace()->history().isEmpty());
}

TEST_F(ShellTest, ModulesTheRightsRefuseAreNotOffered)
{
    // Registered before make(), which asks for the rights at the start. With the rights for orders
    // and tills, commandes stays on offer and bons_livraison does not.
    backend.on("GET", "/main/access", 200,
               R"({"data": {"applications": {"tiskrel-gestion": {"authorized": true,
                   "permissions": ["gestion.orders.view", "gestion.tills.view"]}}}})");
    FocusHomePage& home = make({acme()}, 500);
    // Until the rights have arrived the lists below would not reflect them.
    ASSERT_TRUE(kit::waitUntil([&] { return home.rights().contains("tiskrel-gestion"); }));

    // The family as the fixed table has it, before any rights. It supplies the id to search for
    // and the label expected in the bar.
    const FocusFamily* table = focusFamilyOf("bons_livraison");
    ASSERT_NE(table, nullptr);
    const std::optional<FocusFamily> family = familyIn(home._allowedFamilies(), table->id);
    ASSERT_TRUE(family);
    EXPECT_TRUE(hasModule(*family, "commandes"));
    EXPECT_FALSE(hasModule(*family, "bons_livraison"));

    // Keep visible only entries that cannot stand for the family (statistics,
    // settings) and the refused module: opening the family shows its view.
    QList<DockEntryPref> entries;
    for (const FocusModule& module : family->modules) {
        const bool keep = module.id.startsWith("stats_") || module.id == "caisse_parametres";
        // The second field means hidden. A stats_ module gives keep = true and so false, which
        // shows it; commandes gives keep = false and so true, which hides it.
        entries.append(DockEntryPref{module.id, !keep});
    }
    // Added by hand, since the allowed family no longer lists it. A preference that shows a module
    // must not bring back one that the rights refuse.
    entries.append(DockEntryPref{"bons_livraison", false});
    home.setDockPreferences(DockPreferences({}, {{family->id, entries}}));
    // Read again instead of reusing the earlier copy, which was taken before these preferences
    // were set.
    home._openFamily(*familyIn(home._families(), family->id));
    ASSERT_EQ(home.view(), View::category);
    EXPECT_EQ(home.currentFamily(), family->id);
    EXPECT_EQ(barTitle(), table->label);
    EXPECT_NE(kit::byKey(&home, "focus-module-caisse_parametres", true), nullptr);
    EXPECT_EQ(kit::byKey(&home, "focus-module-bons_livraison"), nullptr);
    EXPECT_EQ(kit::byKey(&home, "focus-module-commandes"), nullptr);

    // A tile opens its module.
    kit::click(kit::byKey(&home, "focus-module-caisse_parametres", true));
    ASSERT_TRUE(kit::waitUntil([&] { return home.view() == View::space; }));
    EXPECT_EQ(home.activeSpace()->content()->moduleId, "caisse_parametres");
}

TEST_F(ShellTest, AFamilyOpensItsPreferredOrItsOnlyModule)
{
    FocusHomePage& home = make();
    const std::optional<FocusFamily> communication = familyIn(home._families(), "communication");
    ASSERT_TRUE(communication);
    // No preference is set here: the family has a module of its own choice and goes straight to
    // it, without the category view.
    home._openFamily(*communication);
    ASSERT_TRUE(kit::waitUntil([&] { return home.view() == View::space; }));
    EXPECT_EQ(home.activeSpace()->content()->moduleId, "communication_reception");
    EXPECT_EQ(home.currentFamily(), "communication");

    // A family whose dock shows one module opens that module at once.
    const std::optional<FocusFamily> agenda = familyIn(home._families(), "agenda");
    ASSERT_TRUE(agenda);
    QList<DockEntryPref> entries;
    // Hides every module of the family but planning_liste, for which the comparison gives false.
    for (const FocusModule& module : agenda->modules)
        entries.append(DockEntryPref{module.id, module.id != "planning_liste"});
    // The create entry takes a place in the dock as well, so it is hidden too; planning_liste is
    // then the only one left.
    entries.append(DockEntryPref{DockPreferences::kCreateEntry, true});
    home.setDockPreferences(DockPreferences({}, {{"agenda", entries}}));
    home._openFamily(*familyIn(home._families(), "agenda"));
    // Waits for the module and not for the view: the view is still the space from the first half,
    // so waiting for it would succeed before anything had opened.
    ASSERT_TRUE(kit::waitUntil([&] { return home.activeSpace()->content()->moduleId == "planning_liste"; }));
    EXPECT_EQ(home.currentFamily(), "agenda");
}

TEST_F(ShellTest, MainModuleSkipsStatisticsSettingsAndLaunchers)
{
    FocusHomePage& home = make();
    FocusFamily family;
    family.id = QStringLiteral("x");
    auto module = [](const char* id, bool available = true, bool launcher = false) {
        FocusModule m;
        m.id = QString::fromLatin1(id);
        m.available = available;
        m.launcher = launcher;
        return m;
    };
    // Each of the five entries before "real" is ruled out for its id, for being unavailable or for
    // being a launcher. The valid one stands last, so a plain "take the first" would be caught.
    family.modules = {module("stats_x"), module("param_x"), module("caisse_parametres"), module("off", false),
                      module("till", true, true), module("real")};
    const QStringList all = {"stats_x", "param_x", "caisse_parametres", "off", "till", "real"};
    ASSERT_NE(home._mainModule(family, all), nullptr);
    EXPECT_EQ(home._mainModule(family, all)->id, "real");
    // The second argument limits the choice: "real" would qualify but is not in it, so nothing
    // remains. Callers have to reckon with null.
    EXPECT_EQ(home._mainModule(family, {"stats_x", "till"}), nullptr);
}

TEST_F(ShellTest, ACreateEntryOpensItsPageInCreationMode)
{
    FocusHomePage& home = make();
    auto entry = [](const char* id, const char* module) {
        FocusCreate create;
        create.id = QString::fromLatin1(id);
        create.label = QStringLiteral("Nouveau ") + create.id;
        create.icon = QStringLiteral("add");
        create.module = QString::fromLatin1(module);
        create.page.create = true;
        // The builder runs after this lambda has returned, when its local create is gone, so it
        // captures its own copy of the name.
        const QString name = create.id;
        create.builder = [name](const FocusPageContext& context) -> QWidget* {
            auto* label = new QLabel(QStringLiteral("Création ") + name, context.parent);
            // This object name is how the tests recognise which entry's builder has run.
            label->setObjectName(QStringLiteral("creating-") + name);
            return label;
        };
        return create;
    };

    // Direct: the only entry opens at once, titled by its module.
    kit::await(home._chooseCreate({entry("client", "clients")}, true));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(home.activeSpace()->builtPage(), "creating-client", true) != nullptr; }));
    EXPECT_EQ(home.activeSpace()->content()->moduleId, "clients");
    EXPECT_EQ(contentTitle(), focusModuleById(QStringLiteral("clients"))->label);

    // Several: the create dialog offers a tile per entry.
    auto chooser = home._chooseCreate({entry("a", "nowhere"), entry("b", "nowhere")}, false);
    // Filled by the assignment inside the wait's condition below: the wait ends once the lookup
    // gives a non-null tile, and the pointer is then ready for the click.
    QWidget* tile = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (tile = kit::byKey(&home, "focus-create-b", true)); }));
    EXPECT_NE(kit::byText(&home, "Que veux-tu créer ?"), nullptr);
    kit::click(tile);
    // The chooser stays pending while its dialog is open, so awaiting it before the click would
    // not return.
    kit::await(std::move(chooser));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(home.activeSpace()->builtPage(), "creating-b", true) != nullptr; }));
    EXPECT_EQ(contentTitle(), "Nouveau b"); // no module of that id: the entry's label
    // The page of "client" was open in the same space and became the one history entry when "b"
    // replaced it.
    EXPECT_EQ(home.activeSpace()->history().size(), 1);
}

TEST_F(ShellTest, TheSalesFamilyAlwaysAsksWhichEntry)
{
    FocusHomePage& home = make();
    FocusFamily ventes;
    // One entry leaves nothing to choose, yet for this id the dialog still has to appear.
    ventes.id = QStringLiteral("ventes");
    FocusCreate only;
    only.id = QStringLiteral("ticket");
    only.label = QStringLiteral("Ticket");
    only.module = QStringLiteral("x");
    ventes.creates = {only};
    auto start = home._startCreate(ventes);
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-create-ticket", true) != nullptr; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(kit::byKey(&home, "focus-dialog-route"), &escape);
    // Escape must complete the operation and not leave it pending; the space stays empty because
    // no entry was picked.
    kit::await(std::move(start));
    EXPECT_FALSE(home.activeSpace()->hasContent());
}

TEST_F(ShellTest, ChoosingAnotherModuleOfTheTabGroupSelectsItsTab)
{
    FocusHomePage& home = make();
    const FocusModule* stock = focusModuleById(QStringLiteral("stock"));
    const FocusModule* damaged = focusModuleById(QStringLiteral("abimes"));
    // The premise of the test: both modules exist and name the same tab group. Without it, the
    // second opening would be an ordinary one.
    ASSERT_TRUE(stock && damaged && stock->tabGroup && stock->tabGroup == damaged->tabGroup);
    // The modules in the table are const, so copies take the plain builders and the real pages are
    // never built.
    FocusModule first = *stock;
    first.builder = plainPage("stock");
    kit::await(home._openModule(first));
    QWidget* page = home.activeSpace()->builtPage();

    // Without root tabs published the module opens as a new content.
    FocusModule second = *damaged;
    second.builder = plainPage("abimes");
    kit::await(home._openModule(second));
    EXPECT_EQ(home.activeSpace()->history().size(), 1);
    kit::await(home._back());
    // Taken again after going back, so that the comparison at the end holds whether or not the
    // step back rebuilt the page.
    page = home.activeSpace()->builtPage();

    QList<int> selectedTabs;
    auto root = std::make_shared<TiskrelSectionsSlot>();
    root->ownerId = 77;
    root->tabs = {{"Stock", "inventory_2", {}}, {"Abîmés", "broken_image", {}}};
    root->selectedIndex = 0;
    // Only records the index and changes no page, so any change seen afterwards is the shell's own
    // doing.
    root->onSelected = [&selectedTabs](int index) { selectedTabs << index; };
    // Plays the part of a page that publishes its tabs. From here on the shell can reach abimes by
    // choosing a tab.
    home.activeSpace()->hostSlots()->rootSections.setValue(root);

    kit::await(home._openModule(second));
    // Comparing whole lists checks the number of calls as well as the index: exactly one, with the
    // tab of the chosen module. The page and the empty history stay as they were; only the
    // content's id and title change.
    EXPECT_EQ(selectedTabs, QList<int>{*damaged->tabIndex});
    EXPECT_EQ(home.activeSpace()->builtPage(), page);
    EXPECT_EQ(home.activeSpace()->content()->moduleId, "abimes");
    EXPECT_EQ(contentTitle(), damaged->label);
    EXPECT_TRUE(home.activeSpace()->history().isEmpty());
}

TEST_F(ShellTest, MyRemindersOpensThePanelOrShowsTheFailure)
{
    FocusHomePage& home = make();
    const FocusModule* reminders = focusModuleById(QStringLiteral("mes_rappels"));
    ASSERT_NE(reminders, nullptr);
    kit::await(home._openModule(*reminders));
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-panel-route", true) != nullptr; }));
    // This module opens a panel over the shell, so the active space must stay untouched.
    EXPECT_FALSE(home.activeSpace()->hasContent());
    dynamic_cast<FocusRoute*>(kit::byKey(&home, "focus-panel-route"))->close();
    kit::settle();

    // Failing loads on a fresh shell: the hub's error in a snack bar.
    shell.reset();
    backend.on("GET", "/main/reminders", 500, R"({"message": "Rappels indisponibles."})");
    // The earlier reference home points to the shell just destroyed, so only this one may be used
    // from here on. The failing answer had to be registered first, because make() starts the
    // loads.
    FocusHomePage& failing = make();
    // Without this wait the module could be opened before the load has failed, and there would be
    // no error to show yet.
    ASSERT_TRUE(kit::waitUntil([&] { return failing.tasks()->hub()->error().has_value(); }));
    kit::await(failing._openModule(*reminders));
    auto* bar = kit::byKey<TiskrelSnackBar>(&failing, "tiskrel-snack-bar", true);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), *failing.tasks()->hub()->error());
    EXPECT_EQ(kit::byKey(&failing, "focus-panel-route", true), nullptr);
}

TEST_F(ShellTest, ALauncherModuleHidesTheDock)
{
    // The factory is static and outlives the shell, so it is cleared on the last line. The checks
    // in between are all EXPECT, since a failing ASSERT would return and leave it set for later
    // tests.
    FocusHomePage::setDockFactory([](FocusHomePage*, bool, QWidget* parent) {
        auto* dock = new QWidget(parent);
        dock->setObjectName("test-dock");
        dock->setFixedHeight(40);
        return dock;
    });
    FocusHomePage& home = make();
    EXPECT_TRUE(home.dockArea()->isVisible());
    FocusModule till = pageModule("till");
    // This flag alone takes the dock away; the ordinary module opened next must bring it back.
    till.launcher = true;
    kit::await(home._openModule(till));
    EXPECT_FALSE(home.dockArea()->isVisible());
    kit::await(home._openModule(pageModule("other")));
    EXPECT_TRUE(home.dockArea()->isVisible());
    FocusHomePage::setDockFactory({});
}

// A window width and whether the shell must take its compact form at that width.
struct FormCase {
    int width;
    bool compact;
};

// ShellTest already brings the test base class, so only the parameter interface is added to it.
// Each width runs with a shell of its own.
class ShellFormTest : public ShellTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ShellFormTest, CompactUnderSixHundredPixels)
{
    const FormCase c = GetParam();
    bool told = false;
    // Captures a local by reference, so the factory must be cleared before the test returns;
    // otherwise a later shell would write to a variable that no longer exists.
    FocusHomePage::setDockFactory([&told](FocusHomePage*, bool compact, QWidget* parent) {
        auto* dock = new QWidget(parent);
        dock->setObjectName(compact ? "phone-dock" : "desktop-dock");
        told = true;
        return dock;
    });
    // Starts on the other side of the limit, at 800 before 599 and at 500 before 600, so that the
    // resize really has to switch the form and replace the dock.
    FocusHomePage& home = make({acme()}, c.compact ? 800 : 500);
    home.resize(c.width, 700);
    kit::settle();
    EXPECT_EQ(home.isCompact(), c.compact);
    // In both forms the bar stands one pixel taller than its height constant.
    EXPECT_EQ(home.topBar()->height(), (c.compact ? FocusTopBar::kCompactHeight : FocusTopBar::kHeight) + 1);
    EXPECT_EQ(home.topBar()->homeCell()->width(), c.compact ? 48 : 58);
    EXPECT_NE(kit::byKey(&home, c.compact ? "phone-dock" : "desktop-dock", true), nullptr);
    EXPECT_TRUE(told);
    FocusHomePage::setDockFactory({});
}

// The two sides of the limit: 600 itself is no longer compact.
INSTANTIATE_TEST_SUITE_P(Widths, ShellFormTest, ::testing::Values(FormCase{599, true}, FormCase{600, false}));

TEST(FocusLauncher, DiscSizes)
{
    // The disc grows with the width in the wide form, from 240 to 300 to 340. These widths sample
    // the steps and do not pin where one ends.
    EXPECT_EQ(FocusLauncherView::discSizeFor(700, false), 240);
    EXPECT_EQ(FocusLauncherView::discSizeFor(1000, false), 300);
    EXPECT_EQ(FocusLauncherView::discSizeFor(1400, false), 340);
    EXPECT_EQ(FocusLauncherView::discSizeFor(599, true), 230);
}

namespace {

// The disc as the widget drew it straight onto its surface.
QImage discPaintedInPlace(int size, const QBrush& brush)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it leaves the corners outside the disc at
    // alpha 0, which the comparison also checks.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The radius is a little under half the size, so this is not quite a circle: at 240 it is
    // 110.4, which leaves 240 - 220.8 = 19.2 pixels of straight edge on each side.
    path.addRoundedRect(QRectF(0, 0, size, size), size * 0.46, size * 0.46);
    painter.fillPath(path, brush);
    return image;
}

QLinearGradient discGradient(int size)
{
    // Ends on the last pixel, not one past it: for 240 the gradient runs to (239, 239). Another
    // end point would shift the colours along the whole diagonal.
    QLinearGradient gradient(QPointF(0, 0), QPointF(size - 1, size - 1));
    gradient.setColorAt(0, FocusOrb::kGradientStart);
    gradient.setColorAt(1, FocusOrb::kGradientEnd);
    return gradient;
}

// Largest difference of one channel over all pixels.
int largestDifference(const QImage& a, const QImage& b)
{
    // Keeps the worst channel of the worst pixel, because an average would hide a single wrong
    // edge. The loops follow the size of a, so b must be at least as large.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

} // namespace

TEST(FocusOrbDisc, IsDrawnAheadAsItLooksPaintedInPlace)
{
    // Gradient and plain, and on a surface of twice the pixels.
    for (const int size : {240, 301}) {
        // The fields are the size, the pixel ratio, whether to use the gradient, and the plain
        // fill colour, which is given as 0 with the gradient.
        const QImage gradient = FocusOrb::drawDisc({size, 1, true, 0});
        ASSERT_EQ(gradient.size(), QSize(size, size));
        // One step per channel leaves room for rounding between the two ways of drawing, but not
        // for a shifted edge or gradient.
        EXPECT_LE(largestDifference(gradient, discPaintedInPlace(size, discGradient(size))), 1) << size;
        const QColor hover = QColor::fromRgba(0xFFE8ECF4);
        EXPECT_LE(largestDifference(FocusOrb::drawDisc({size, 1, false, hover.rgba()}), discPaintedInPlace(size, hover)), 1);
    }
    const QImage sharp = FocusOrb::drawDisc({120, 2, true, 0});
    // A disc of 120 at a ratio of 2 holds 120 * 2 = 240 pixels a side, so (120, 120) below is its
    // opaque middle and (0, 0) a corner outside it.
    EXPECT_EQ(sharp.size(), QSize(240, 240));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    EXPECT_EQ(qAlpha(sharp.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(sharp.pixel(120, 120)), 255);

    // The disc the next paint shows is on its way before any paint, and
    // again as soon as its size changes.
    FocusOrb orb(nullptr);
    EXPECT_TRUE(orb.discReady());
    const auto paintedAlone = [&orb] {
        // Takes the orb's size at the time of the call, so the same lambda serves before and after
        // setDiscSize.
        QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        orb.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // neither background nor children
        return image;
    };
    EXPECT_LE(largestDifference(paintedAlone(), discPaintedInPlace(240, discGradient(240))), 1);
    orb.setDiscSize(300);
    EXPECT_TRUE(orb.discReady());
    EXPECT_LE(largestDifference(paintedAlone(), discPaintedInPlace(300, discGradient(300))), 1);
}

TEST_F(ShellTest, TheDiscFollowsTheHub)
{
    // Set before make(), so that the very first load fails and the disc goes to its failed state
    // without any action.
    backend.on("GET", "/main/reminders", 500, R"({"message": "Rappels indisponibles."})");
    FocusHomePage& home = make();
    auto* orb = kit::byKey<FocusOrb>(&home, "focus-orb");
    ASSERT_NE(orb, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return orb->state() == FocusOrb::State::failed; }));
    EXPECT_NE(kit::byText(orb, "Tâches indisponibles"), nullptr);
    EXPECT_EQ(kit::byKey(&home, "focus-see-list", true), nullptr);

    // Replaces the failing answer for the same request. The shell stays the same, so the change to
    // pending can only come from the retry.
    backend.on("GET", "/main/reminders", 200, R"({"data": [{"id": 4, "title": "Appeler"}, {"id": 5, "title": "Relancer"}]})");
    kit::click(kit::byKey(orb, "focus-orb-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return orb->state() == FocusOrb::State::pending; }));
    auto* count = kit::byKey<QLabel>(orb, "focus-orb-count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "2");
    EXPECT_NE(kit::byText(orb, "tâches restantes"), nullptr);
    EXPECT_NE(kit::byKey(&home, "focus-see-list", true), nullptr);

    // The disc opens the first pending task in the active space.
    kit::click(orb);
    ASSERT_TRUE(kit::waitUntil([&] { return home.view() == View::space; }));
    // Both reminders are pending; 4 comes first in the answer, so it is the one that opens, under
    // the title of the reminder itself.
    EXPECT_EQ(home.activeSpace()->content()->reminderId, 4);
    EXPECT_EQ(contentTitle(), "Appeler");
}
