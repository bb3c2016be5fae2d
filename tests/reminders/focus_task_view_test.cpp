/*
 * Draws the task view and the tasks panel from tasks built by hand, then reads back the texts,
 * buttons and colours they show. The hub is the state shared in the view tests: each view is given
 * a pointer to it, so a mark or a new list set on the hub changes a view that already stands. The
 * hub is therefore declared before the views, which puts its destruction after theirs. What a
 * press leads to is caught by callbacks or a signal that write to local variables. The label
 * checks run under a fixed clock.
 */
#include "core/ui/focus_dialog.h"
#include "core/ui/focus_palette.h"
#include "core/ui/page_registry.h"
#include "focus/focus_task_view.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

// No due date is set here, which is why the panel test reads "Sans date". The title comes from the
// id, so a test can tell which task is shown: id 2 gives "Tâche 2".
ReminderItem makeTask(qint64 id, const char* contextJson = "{}", const char* module = "general")
{
    ReminderItem task;
    task.id = id;
    task.title = QStringLiteral("Tâche %1").arg(id);
    task.module = QString::fromLatin1(module);
    task.context = Json::parse(contextJson);
    return task;
}

// Fixes the clock for one scope. The destructor gives the real time back even when an assertion
// leaves the test early. It has to be a named local, as a temporary would end on the same line.
struct ClockAt {
    explicit ClockAt(QDateTime now) { Clock::setForTesting(now); }
    ~ClockAt() { Clock::setForTesting(std::nullopt); }
};

// Lists the buttons in the order of the object tree, so a test that reads the first entries also
// checks which action leads. The prefix tells a large action tile from an ordinary button.
QStringList actionTiles(QWidget* root)
{
    QStringList labels;
    for (auto* button : root->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(root))
            labels << (qobject_cast<FocusActionButton*>(button) ? "tile:" : "button:") + button->text();
    return labels;
}

} // namespace

TEST(FocusTaskLabels, DueAndModule)
{
    ClockAt clock(QDateTime(QDate(2025, 6, 10), QTime(8, 0)));
    EXPECT_EQ(focusDueLabel(std::nullopt), "Sans date");
    EXPECT_EQ(focusDueLabel(QDateTime(QDate(2025, 6, 10), QTime(9, 5))), "Aujourd’hui · 09:05");
    EXPECT_EQ(focusDueLabel(QDateTime(QDate(2025, 2, 3), QTime(17, 30))), "03/02 · 17:30");
    // Same day and month as the fixed clock, a year earlier: the comparison must take the year
    // into account, though the label doesn't print it.
    EXPECT_EQ(focusDueLabel(QDateTime(QDate(2024, 6, 10), QTime(17, 30))), "10/06 · 17:30");

    // An empty module falls back to the label of "general". "rH" giving "RH" shows that the first
    // letter is raised and the rest kept, not lowered to "Rh".
    const struct {
        const char* module;
        const char* label;
    } cases[] = {{"intervention", "Interventions"}, {"general", "Rappels"}, {"", "Rappels"}, {"agenda", "Agenda"}, {"rH", "RH"}};
    for (const auto& c : cases)
        EXPECT_EQ(focusTaskModuleLabel(makeTask(1, "{}", c.module)), c.label) << c.module;
}

TEST(FocusTaskView, ActionsFollowTheTaskAndTheHub)
{
    FocusTaskHub hub;
    const ReminderItem plain = makeTask(1);
    const ReminderItem module = makeTask(2, R"({"action":"prestations_journalieres"})");
    const ReminderItem complement = makeTask(3, R"({"action":"intervention_complement","intervention_id":"12","created_by_name":"Léa"})");
    // An intervention id that isn't a number offers nothing to open, so this task gets the same
    // leading tile as a plain one.
    const ReminderItem badComplement = makeTask(4, R"({"action":"intervention_complement","intervention_id":"douze"})");
    hub.setTasks({plain, module, complement, badComplement});

    std::optional<qint64> opened;
    bool wentHome = false;
    // Only the callbacks that this test's presses reach are filled in; the marks are made on the
    // hub directly.
    FocusTaskView::Actions actions;
    actions.openTask = [&](ReminderItem task) { opened = task.id; };
    actions.home = [&] { wentHome = true; };

    FocusTaskView plainView(plain, &hub, actions);
    EXPECT_EQ(actionTiles(&plainView),
              (QStringList{"tile:Marquer comme fait", "button:Reporter d’une heure", "button:Passer cette tâche"}));
    FocusTaskView moduleView(module, &hub, actions);
    EXPECT_EQ(actionTiles(&moduleView).mid(0, 2), (QStringList{"tile:Valider la prestation", "button:Marquer comme fait"}));
    FocusTaskView complementView(complement, &hub, actions);
    EXPECT_EQ(actionTiles(&complementView).mid(0, 2), (QStringList{"tile:Ouvrir l’intervention", "button:Marquer comme fait"}));
    EXPECT_NE(kit::byText(&complementView, "De Léa", false), nullptr);
    FocusTaskView badView(badComplement, &hub, actions);
    EXPECT_EQ(actionTiles(&badView).first(), "tile:Marquer comme fait");

    kit::click(kit::byText(&plainView, "Passer cette tâche", false));
    // Task 2 follows task 1 in the hub's list. The optional also makes this fail if the callback
    // never ran.
    EXPECT_EQ(opened, 2);

    // Marked: the finished block at once, with the next task.
    hub.mark(1, FocusTaskOutcome::done);
    EXPECT_NE(kit::byText(&plainView, "Tâche terminée", false), nullptr);
    auto* proceed = qobject_cast<FocusActionButton*>(kit::byText(&plainView, "Continuer", false));
    ASSERT_NE(proceed, nullptr);
    EXPECT_EQ(proceed->subtitle(), "Tâche 2");

    // The last one handled: home.
    hub.setTasks({plain});
    // Task 1 was already marked done: the later mark replaces the earlier one, and the text
    // changes with it.
    hub.mark(1, FocusTaskOutcome::snoozed);
    EXPECT_NE(kit::byText(&plainView, "Reportée d’une heure", false), nullptr);
    kit::click(kit::byText(&plainView, "Accueil", false));
    EXPECT_TRUE(wentHome);
}

TEST(FocusTaskView, AloneAndUrgent)
{
    FocusTaskHub hub;
    ReminderItem task = makeTask(1);
    task.severity = "urgent";
    task.ruleType = "manual";
    hub.setTasks({task});
    FocusTaskView view(task, &hub, {});
    // With a single task in the hub there is no next one to pass to, so the button is absent.
    EXPECT_EQ(kit::byText(&view, "Passer cette tâche", false), nullptr);
    auto* priority = qobject_cast<QLabel*>(kit::byText(&view, "Urgente", false));
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ(priority->palette().color(QPalette::WindowText), FocusPalette::standard().danger);
    EXPECT_NE(kit::byText(&view, "Attribué", false), nullptr);
}

TEST(FocusTasksPanel, RowsAndEmpty)
{
    FocusTasksPanel empty({});
    EXPECT_NE(kit::byText(&empty, "Tout est fait", false), nullptr);

    ReminderItem urgent = makeTask(5);
    urgent.severity = "urgent";
    urgent.detail = "Appeler";
    urgent.unread = true;
    FocusTasksPanel panel({urgent, makeTask(6)});
    std::optional<qint64> chosen;
    QObject::connect(&panel, &FocusTasksPanel::taskChosen, [&](const ReminderItem& task) { chosen = task.id; });
    auto* row = kit::byKey<FocusRow>(&panel, "focus-task-5");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->subtitleLabel(), nullptr);
    // The detail comes first, then the due label, joined by a middle dot.
    EXPECT_EQ(row->subtitleLabel()->text(), "Appeler · Sans date");
    EXPECT_EQ(row->subtitleLabel()->palette().color(QPalette::WindowText), FocusPalette::standard().danger);
    EXPECT_TRUE(row->unreadDot()->isVisibleTo(row));
    auto* other = kit::byKey<FocusRow>(&panel, "focus-task-6");
    EXPECT_FALSE(other->unreadDot()->isVisibleTo(other));
    EXPECT_EQ(other->subtitleLabel()->palette().color(QPalette::WindowText), FocusPalette::standard().muted);
    kit::click(kit::byKey(&panel, "focus-task-6"));
    EXPECT_EQ(chosen, 6);
}

// The complement photos come from the area that registers them, made once
// per view whatever the redraws; without the area nothing stands there.
TEST(FocusTaskView, AComplementTaskEmbedsThePhotosOfItsIntervention)
{
    FocusTaskHub hub;
    const ReminderItem complement = makeTask(3, R"({"action":"intervention_complement","intervention_id":"12"})");
    const ReminderItem plain = makeTask(4);
    hub.setTasks({complement, plain});
    {
        // Built before the registration below and gone by then, so it shows the view without the
        // area.
        FocusTaskView unregistered(complement, &hub, {});
        EXPECT_EQ(kit::byKey(&unregistered, "test-complement-photos"), nullptr);
    }

    auto made = std::make_shared<QList<qint64>>();
    // The list is shared with the lambda by value, so it lives as long as the registry keeps the
    // lambda. The label is parented to the widget passed in, which then owns it.
    PageRegistry::registerWidget(QStringLiteral("ComplementReminderPhotos"), [made](const PageArgs& args, QWidget* parent) -> QWidget* {
        made->append(args.value(PageArg::id).toLongLong());
        auto* photos = new QLabel(QStringLiteral("photos"), parent);
        photos->setObjectName(QStringLiteral("test-complement-photos"));
        return photos;
    });
    FocusTaskView view(complement, &hub, {});
    view.resize(800, 900);
    view.show();
    QWidget* photos = kit::byKey(&view, "test-complement-photos", true);
    ASSERT_NE(photos, nullptr);
    // The id passed on is the intervention's, read from the text "12" in the context, not the
    // task's own id 3.
    EXPECT_EQ(*made, (QList<qint64>{12}));
    hub.mark(3, FocusTaskOutcome::done);
    kit::dropDeleted();
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(&view, "test-complement-photos", true) == photos; })) << "the same photos after a redraw";
    EXPECT_NE(kit::byText(&view, QStringLiteral("Tâche terminée")), nullptr);
    // The count completes the pointer check above: a new widget could happen to reuse the address
    // of a freed one, but it would add a second entry here.
    EXPECT_EQ(made->size(), 1);

    FocusTaskView other(plain, &hub, {});
    EXPECT_EQ(kit::byKey(&other, "test-complement-photos"), nullptr);
    EXPECT_EQ(made->size(), 1);
    // The registry outlives this test, so the entry is taken out for the tests that run after it.
    PageRegistry::unregisterWidget(QStringLiteral("ComplementReminderPhotos"));
}
