/*
 * Drives one shell widget through launcher, module, space, dialogs, family view, compact width and
 * task panel, and at each stop writes a PNG and checks that the widgets named by key are drawn
 * well. The stops form a single scenario on one page, so the spaces, preferences and width left by
 * one stop carry over to those after it; moving a block changes the later pictures. Each dialog is
 * a coroutine that is started, waited for by key, pictured, closed through its route and then
 * awaited.
 */
#include "shell_fixture.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/theme.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QPixmap>
#include <QStandardPaths>

// Renders the shell in its forms and schemes to PNG files for a look by eye:
// under $TISKREL_ARTIFACTS when set, else a folder of the temporary directory.
namespace {

// An empty variable counts as unset. With TISKREL_ARTIFACTS=/out the pictures go to /out/shell.
// The folder is made on each call, so save() needs no setup step before it.
QString shotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-shell-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/shell");
    QDir().mkpath(base);
    return base;
}

// Gives false for an empty grab or a failed write, so the caller's EXPECT_TRUE reports that
// picture and the scenario still goes on to the next. The extension is added here:
// "desktop-launcher-light" becomes desktop-launcher-light.png, over any earlier file of that name.
bool save(QWidget* widget, const QString& name)
{
    kit::settle(5);
    const QPixmap shot = widget->grab();
    const QString path = shotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    return !shot.isNull() && shot.save(path);
}

} // namespace

// The shell draws its one light palette whatever the application's scheme
// (a dark theme reaches only what opens outside it): one set of pictures.
class ShellScreenshots : public ShellTest {};

TEST_F(ShellScreenshots, DesktopAndCompact)
{
    // Without a slide time the task panel cannot be caught partway through its movement by the
    // last picture.
    ScopedTunable instantSlide{kFocusPanelSlide, std::chrono::milliseconds(0)};
    const QString scheme = QStringLiteral("light");
    // Set before make(), because the shell built there loads its tasks. The ids 1 and 2 return at
    // the end as focus-task-1 and focus-task-2.
    backend.on("GET", "/main/reminders", 200,
               R"({"data": [{"id": 1, "title": "Rappeler le client Dupont"}, {"id": 2, "title": "Valider la prestation"}]})");

    FocusHomePage& home = make({acme(), beta()}, 1200, 760);
    ASSERT_TRUE(kit::waitUntil([&] { return home.tasks()->hub()->tasks().has_value(); }));
    EXPECT_TRUE(save(&home, "desktop-launcher-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-company", "focus-launcher", "focus-orb", "focus-orb-count",
                                       "focus-see-list", "focus-body"}));

    kit::await(home._openModule(pageModule("clients", "Clients et prospects")));
    kit::waitUntil([&] { return barTitle() == "Clients et prospects"; });
    EXPECT_TRUE(save(&home, "desktop-module-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-bar-title", "focus-bar-actions", "action-clients",
                                       "focus-space-page-1", "focus-body"}, true));
    // The search page goes into a second space, so space 1 keeps the clients module. Both the two
    // rows of the spaces dialog and the later compact picture of space 1 rely on this.
    home._newSpace();
    home._openPage("Recherche · Dupont", "search", plainPage("search"));
    EXPECT_TRUE(save(&home, "desktop-space-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-bar-title", "page-search", "focus-body"}, true));

    // Held rather than awaited: the coroutine ends with the dialog, so awaiting it here would
    // leave nobody to picture and close it.
    auto spaces = home._showSpaces();
    kit::waitUntil([&] { return kit::byKey(&home, "focus-space-row-1", true) != nullptr; });
    EXPECT_TRUE(save(&home, "desktop-spaces-dialog-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-dialog", "focus-space-row-1", "focus-space-row-2", "focus-new-space"}, true));
    qobject_cast<FocusRoute*>(kit::byKey(&home, "focus-dialog-route"))->close();
    kit::await(std::move(spaces));

    auto picker = home._chooseCompany();
    kit::waitUntil([&] { return kit::byKey(&home, "focus-company-beta", true) != nullptr; });
    EXPECT_TRUE(save(&home, "desktop-company-picker-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-dialog", "focus-company-acme", "focus-company-beta"}, true));
    // Closing the route chooses no company, so the scenario goes on with the same shell.
    qobject_cast<FocusRoute*>(kit::byKey(&home, "focus-dialog-route"))->close();
    kit::await(std::move(picker));

    // A family view: only entries that cannot stand for the family stay visible.
    const FocusFamily* table = focusFamilyOf(QStringLiteral("caisse_parametres"));
    ASSERT_NE(table, nullptr);
    QList<DockEntryPref> entries;
    for (const FocusModule& module : table->modules)
        entries.append(DockEntryPref{module.id, !(module.id.startsWith("stats_") || module.id == "caisse_parametres")});
    // The preferences come before the family is looked up, and the family opened is the shell's
    // own entry with the table's id, not the table's entry, so that the arrangement just set is
    // what gets drawn.
    home.setDockPreferences(DockPreferences({}, {{table->id, entries}}));
    for (const FocusFamily& family : home._families())
        if (family.id == table->id)
            home._openFamily(family);
    EXPECT_TRUE(save(&home, "desktop-family-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-family-icon", "focus-family-label", "focus-body"}, true));
    // The same page is narrowed with its family view still open, which also tests the change of
    // form in place.
    home.resize(420, 800);
    EXPECT_TRUE(save(&home, "compact-family-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-family-view", "focus-body"}));
    home._home();
    EXPECT_TRUE(save(&home, "compact-launcher-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-orb", "focus-orb-count", "focus-see-list", "focus-body"}));
    home._switchTo(home.spaces().first());
    EXPECT_TRUE(save(&home, "compact-space-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-top-bar", "focus-bar-title", "focus-space-page-1", "focus-body"}));
    home._home();
    home._showTasks();
    kit::waitUntil([&] { return kit::byKey(&home, "focus-panel-route", true) != nullptr; });
    kit::settle(5);
    EXPECT_TRUE(save(&home, "compact-tasks-panel-" + scheme));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&home, {"focus-side-panel", "focus-panel-title", "focus-task-1", "focus-task-2"}, true));
    std::cout << "Screenshots in " << shotsFolder().toStdString() << std::endl;
}
