/*
 * Tests how the shell keeps its spaces: the history in each, the order in which the back step
 * unwinds things, which space follows a closed one, the dialog that lists them, and the consent
 * asked of pages before their content goes. The tests call the shell's methods directly and await
 * those that are coroutines; where a dialog or an input event starts the work, they wait for a
 * widget or a title before they look. Spaces are named by ids that start at 1, whereas spaces() is
 * indexed from 0.
 */
#include "shell_fixture.h"

#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"

#include <QToolButton>
#include <QTest>

using View = FocusHomePage::View;

namespace {

// Counts a run and reports whether the back step was dealt with. The parameters are taken by value
// so that they live in the coroutine's own frame, whatever becomes of the lambda that called it.
QCoro::Task<bool> answer(std::shared_ptr<int> calls, bool handled)
{
    ++*calls;
    co_return handled;
}

} // namespace

TEST_F(ShellTest, HistoryKeepsTwentyContentsAndTheBackStepWalksThem)
{
    FocusHomePage& home = make();
    // The current content is not part of the history, so 25 pages leave 24 entries, P1 to P24. The
    // limit of twenty drops the oldest four, which leaves P5 to P24.
    for (int i = 1; i <= 25; ++i)
        home._openPage(QStringLiteral("P%1").arg(i), QStringLiteral("article"), plainPage(QStringLiteral("p%1").arg(i)));
    FocusSpace* space = home.activeSpace();
    ASSERT_EQ(space->history().size(), FocusSpace::kHistoryLimit);
    EXPECT_EQ(space->history().first().title, "P5");
    EXPECT_EQ(space->history().last().title, "P24");

    // Each step takes the newest entry: P25 gives way to P24, and after twenty steps P5 is shown
    // and the history is used up. The next step therefore leaves the space for the launcher.
    for (int expected = 24; expected >= 5; --expected) {
        kit::await(home._back());
        ASSERT_EQ(contentTitle(), QStringLiteral("P%1").arg(expected));
        // The content comes back with a page of its own, built anew.
        ASSERT_NE(kit::byKey(space->builtPage(), QStringLiteral("page-p%1").arg(expected)), nullptr);
    }
    EXPECT_EQ(home.view(), View::space);
    kit::await(home._back());
    EXPECT_EQ(home.view(), View::home);
    EXPECT_EQ(contentTitle(), "P5"); // the space keeps its content behind the launcher
}

TEST_F(ShellTest, TheBackStepPopsPagesThenHistoryThenViewHistoryThenHome)
{
    FocusHomePage& home = make();
    home._openPage("A", "article", plainPage("a"));
    home._openPage("B", "article", plainPage("b"));
    TiskrelPageStack* navigator = home.activeSpace()->navigator();
    ASSERT_NE(navigator, nullptr);
    // Puts a second page above B's own, so the first back step has something to pop and must leave
    // the content alone. The navigator is B's and is not read again once B has gone.
    navigator->push(new QLabel("pushed"));
    ASSERT_EQ(navigator->count(), 2);

    kit::await(home._back());
    EXPECT_EQ(navigator->count(), 1);
    EXPECT_EQ(contentTitle(), "B");
    kit::await(home._back());
    EXPECT_EQ(contentTitle(), "A");
    // A has neither pushed pages nor history left, so this step uses the view history, whose one
    // entry is the launcher A was opened from. With that used too, a further step changes nothing.
    kit::await(home._back());
    EXPECT_EQ(home.view(), View::home); // from the view history
    EXPECT_TRUE(home.viewHistory().isEmpty());
    kit::await(home._back());
    EXPECT_EQ(home.view(), View::home);
}

TEST_F(ShellTest, ABackHandlerThatAnswersTrueEndsTheBackStep)
{
    FocusHomePage& home = make();
    home._openPage("A", "article", plainPage("a"));
    home._openPage("B", "article", plainPage("b"));
    auto calls = std::make_shared<int>(0);
    // Captured by reference in the handler, so the test can change the answer between steps
    // without setting a new handler.
    bool handled = true;
    TiskrelHostSlots* hostSlots = home.activeSpace()->hostSlots();
    hostSlots->backHandler.setValue(std::make_shared<const TiskrelBackHandler>([calls, &handled] { return answer(calls, handled); }));

    // B has A in its history, so without the handler the first of these steps would already bring
    // A back.
    kit::await(home._back());
    kit::await(home._back());
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(contentTitle(), "B");

    // The handler is still asked, which makes three calls, but on false the step goes on to the
    // history. The slots belong to the space and not to its page, so the same pointer can be read
    // after the change.
    handled = false;
    kit::await(home._back());
    EXPECT_EQ(*calls, 3);
    EXPECT_EQ(contentTitle(), "A");
    // The new content starts with empty slots.
    EXPECT_TRUE(hostSlots->backHandler.isEmpty());
}

TEST_F(ShellTest, ClosingTheActiveSpaceMakesTheMostRecentlyUsedActive)
{
    FocusHomePage& home = make();
    home._openPage("Un", "article", plainPage("1"));
    home._newSpace();
    home._openPage("Deux", "article", plainPage("2"));
    home._newSpace();
    home._openPage("Trois", "article", plainPage("3"));
    ASSERT_EQ(home.spaces().size(), 3);
    // Sets the order of use apart from the order of position: after both switches it runs 3, 1, 2
    // from the latest. Closing space 3 must then bring up space 1, where a choice of the nearest
    // neighbour would give space 2.
    home._switchTo(home.spaces()[0]); // space 1 used after space 2
    home._switchTo(home.spaces()[2]);
    EXPECT_EQ(home.activeSpaceId(), 3);

    home._closeSpace(home.activeSpace());
    EXPECT_EQ(home.activeSpaceId(), 1);
    EXPECT_EQ(home.view(), View::space);
    EXPECT_EQ(contentTitle(), "Un");
    EXPECT_TRUE(home.viewHistory().isEmpty());
    // The closed space's widget may last until pending events have run, so the lookup by key waits
    // for them.
    kit::settle();
    EXPECT_EQ(kit::byKey(&home, "focus-space-3"), nullptr);

    // Closing a space that is not active changes neither the active space nor the view.
    home._closeSpace(home.spaces()[1]);
    EXPECT_EQ(home.activeSpaceId(), 1);
    EXPECT_EQ(home.view(), View::space);
}

TEST_F(ShellTest, NewSpacesTakeTheNextIdEvenAfterAClose)
{
    FocusHomePage& home = make();
    home._newSpace();
    EXPECT_EQ(home.activeSpaceId(), 2);
    EXPECT_EQ(home.view(), View::home); // an empty space shows the launcher
    // Space 2 goes, yet the next one is numbered 3: ids count on and are not handed out again, so
    // the index in spaces() and the id drift apart.
    home._closeSpace(home.activeSpace());
    home._newSpace();
    EXPECT_EQ(home.activeSpaceId(), 3);
    ASSERT_EQ(home.spaces().size(), 2);
    EXPECT_EQ(home.spaces()[1]->id(), 3);

    // Closing the only space with a page leaves a new empty one; the launcher comes back.
    home._closeSpace(home.spaces()[1]);
    home._openPage("Seul", "article", plainPage("seul"));
    // Space 1 was the last one left and held "Seul". A shell keeps at least one space, so closing
    // it makes an empty one with the next id, 4.
    home._closeSpace(home.activeSpace());
    ASSERT_EQ(home.spaces().size(), 1);
    EXPECT_EQ(home.activeSpaceId(), 4);
    EXPECT_FALSE(home.activeSpace()->hasContent());
    EXPECT_EQ(home.view(), View::home);
}

TEST_F(ShellTest, SwitchingBackShowsTheSpaceAsItWasLeft)
{
    FocusHomePage& home = make();
    home._openPage("Un", "article", plainPage("1"));
    home.activeSpace()->navigator()->push(new QLabel("dedans"));
    FocusSpace* first = home.activeSpace();
    // Kept to compare identity: coming back to a space must show the very same widget, with its
    // pushed page still on the stack, whereas a history step builds the page anew.
    QWidget* page = first->builtPage();
    home._newSpace();
    home._switchTo(first);
    EXPECT_EQ(home.view(), View::space);
    EXPECT_EQ(first->builtPage(), page);
    EXPECT_EQ(first->navigator()->count(), 2);
    EXPECT_TRUE(home.viewHistory().isEmpty());
}

TEST_F(ShellTest, TheSpacesDialogListsClosesAndMakesSpaces)
{
    FocusHomePage& home = make();
    // Not awaited yet, because the coroutine ends with the dialog and the test has to click in it
    // first.
    auto dialog = home._showSpaces();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-space-row-1", true) != nullptr; }));
    EXPECT_NE(kit::byText(&home, "Espaces"), nullptr);
    EXPECT_EQ(kit::byKey(&home, "focus-space-close-1"), nullptr); // the only space is empty
    kit::click(kit::byKey(&home, "focus-new-space", true));
    kit::await(std::move(dialog));
    EXPECT_EQ(home.spaces().size(), 2);
    EXPECT_EQ(home.activeSpaceId(), 2);

    // Goes into space 2, the active one. Space 1 stays empty but can now be closed, as it is no
    // longer the only space, and its button names it by the title for an empty space.
    home._openPage("Deux", "article", plainPage("2"));
    dialog = home._showSpaces();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-space-close-1", true) != nullptr; }));
    auto* row = kit::byKey<FocusRow>(&home, "focus-space-row-2", true);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isSelectedRow());
    EXPECT_EQ(row->titleLabel()->text(), "Deux");
    EXPECT_EQ(kit::byKey(&home, "focus-space-close-2")->toolTip(), "Fermer Deux");
    EXPECT_EQ(kit::byKey(&home, "focus-space-close-1")->toolTip(), "Fermer Nouvel espace");

    // A close made in the dialog is immediate; the dialog stays open.
    kit::click(kit::byKey(&home, "focus-space-close-1", true));
    kit::settle();
    EXPECT_EQ(home.spaces().size(), 1);
    ASSERT_NE(kit::byKey(&home, "focus-space-row-2", true), nullptr);
    EXPECT_EQ(kit::byKey(&home, "focus-space-row-1", true), nullptr);
    // Choosing a row ends the dialog, so the await below can return; the close button above left
    // it open.
    kit::click(kit::byKey(&home, "focus-space-row-2", true));
    kit::await(std::move(dialog));
    EXPECT_EQ(home.activeSpaceId(), 2);
    EXPECT_EQ(home.view(), View::space);
}

TEST_F(ShellTest, TheSystemBackActionRunsTheBackStepAwayFromHome)
{
    FocusHomePage& home = make();
    home._openPage("A", "article", plainPage("a"));
    home._openPage("B", "article", plainPage("b"));
    // Input events give the test no coroutine to await, so it polls for the outcome. The mouse
    // button takes the history step from B to A; the key then finds no history and leads to the
    // launcher.
    QTest::mousePress(&home, Qt::BackButton, Qt::NoModifier, QPoint(5, 300));
    ASSERT_TRUE(kit::waitUntil([&] { return contentTitle() == "A"; }));
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, which is why the event can live on
    // the stack.
    QApplication::sendEvent(&home, &back);
    ASSERT_TRUE(kit::waitUntil([&] { return home.view() == View::home; }));
}

// Every way of replacing or dropping a content asks its pages first; a page
// that refuses keeps the content, its page and its state.
TEST_F(ShellTest, APageThatRefusesToBeLeftKeepsItsContent)
{
    // The second company is needed for the switch tried near the end.
    FocusHomePage& home = make({acme(), beta()});
    home._openPage("A", "article", plainPage("a"));
    home._openPage("B", "article", plainPage("b"));
    FocusSpace* space = home.activeSpace();
    // A QPointer turns null when the page is deleted, so keptB can tell a lost page from a kept
    // one without touching freed memory.
    const QPointer<QWidget> built = space->builtPage();
    TiskrelPageStack* navigator = space->navigator();
    ASSERT_NE(navigator, nullptr);
    int asked = 0;
    bool agrees = false;
    // Both variables are captured by reference: asked counts the questions put to the page, and
    // agrees lets the test change the answer later without a new guard.
    navigator->setPopGuard(navigator->top(), [&] {
        ++asked;
        return agrees;
    });
    // Settles first, so that a replacement made late is seen as well. The history must still hold
    // just A, and no space may have been added or closed.
    const auto keptB = [&] {
        kit::settle();
        return home.activeSpace() == space && contentTitle() == "B" && built && space->builtPage() == built
            && space->history().size() == 1 && home.spaces().size() == 1;
    };

    EXPECT_FALSE(home._openPage("C", "article", plainPage("c")));
    EXPECT_TRUE(keptB());
    kit::await(home._openModule(pageModule("clients")));
    EXPECT_TRUE(keptB());
    FocusCreate create;
    create.id = QStringLiteral("client");
    create.label = QStringLiteral("Nouveau client");
    create.module = QStringLiteral("clients");
    create.builder = plainPage("creating");
    kit::await(home._chooseCreate({create}, true));
    EXPECT_TRUE(keptB());
    home.openSearch();
    home.setSearchText(QStringLiteral("Dupont"));
    home._search(QStringLiteral("Dupont"));
    EXPECT_TRUE(keptB());
    // A refused search also keeps the typed text, so the user need not enter it again.
    EXPECT_EQ(home.searchText(), "Dupont");
    kit::await(home._back()); // the history step would bring "A" back
    EXPECT_TRUE(keptB());
    EXPECT_FALSE(home._closeSpace(space));
    EXPECT_TRUE(keptB());
    // From the launcher too: the space keeps its page behind it.
    home._home();
    kit::await(home._openModule(pageModule("produits")));
    EXPECT_TRUE(keptB());
    EXPECT_EQ(home.view(), View::home);
    // One question for each attempt: the page, the module, the creation, the search, the back
    // step, the close and the module opened from the launcher. A higher count would mean that a
    // page is asked twice for one action.
    EXPECT_EQ(asked, 7);

    // The company switch: confirmed, then refused by the page.
    auto asking = home._chooseCompany();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-company-beta", true) != nullptr; }));
    kit::click(kit::byKey(&home, "focus-company-beta", true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, "focus-confirm", true) != nullptr; }));
    // The page is asked after the user has confirmed. Its refusal stops the switch before the
    // shell's callback runs, so selected stays empty although beta was chosen.
    kit::click(kit::byKey(&home, "focus-confirm", true));
    kit::await(std::move(asking));
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_EQ(asked, 8);

    // Once the page agrees, the content goes.
    agrees = true;
    // The ninth question is the first to be answered with true, and the same call that failed
    // above now replaces B.
    EXPECT_TRUE(home._openPage("C", "article", plainPage("c")));
    EXPECT_EQ(contentTitle(), "C");
    EXPECT_EQ(asked, 9);
}

TEST_F(ShellTest, ATabSwitchAsksThePagesAboveTheFirst)
{
    FocusHomePage& home = make();
    const FocusModule* stock = focusModuleById(QStringLiteral("stock"));
    const FocusModule* damaged = focusModuleById(QStringLiteral("abimes"));
    // Sharing a tab group is what makes opening the second module a tab switch instead of a new
    // content, so the test means nothing without it.
    ASSERT_TRUE(stock && damaged && stock->tabGroup && stock->tabGroup == damaged->tabGroup);
    // A copy, because the table's module is const and the test needs a plain page as its builder.
    FocusModule first = *stock;
    first.builder = plainPage("stock");
    kit::await(home._openModule(first));
    FocusSpace* space = home.activeSpace();
    QList<int> selectedTabs;
    // The plain page publishes no tabs, so the test fills the space's slot itself and records each
    // index the shell selects.
    auto root = std::make_shared<TiskrelSectionsSlot>();
    root->ownerId = 77;
    root->tabs = {{"Stock", "inventory_2", {}}, {"Abîmés", "broken_image", {}}};
    root->onSelected = [&selectedTabs](int index) { selectedTabs << index; };
    space->hostSlots()->rootSections.setValue(root);
    TiskrelPageStack* navigator = space->navigator();
    ASSERT_NE(navigator, nullptr);
    int firstAsked = 0;
    // Counts and refuses: if a tab switch asked this page too, the second attempt would fail and
    // firstAsked would not be 0.
    navigator->setPopGuard(navigator->top(), [&] { return ++firstAsked, false; }); // the first page stays anyway
    auto* editor = new QLabel("éditeur");
    navigator->push(editor);
    bool agrees = false;
    navigator->setPopGuard(editor, [&] { return agrees; });

    FocusModule second = *damaged;
    // The editor refuses, so no tab is selected, the content keeps its module id, and the shell
    // does not fall back on opening the module as a page of its own.
    kit::await(home._openModule(second));
    EXPECT_EQ(navigator->top(), editor);
    EXPECT_TRUE(selectedTabs.isEmpty());
    EXPECT_EQ(space->content()->moduleId, "stock");
    EXPECT_TRUE(space->history().isEmpty()); // not opened as a new content either

    agrees = true;
    // With consent the editor is popped, the tab at the module's tabIndex is selected, and the
    // content takes the new module id while the first page stays on the stack.
    kit::await(home._openModule(second));
    EXPECT_EQ(navigator->count(), 1);
    EXPECT_EQ(selectedTabs, QList<int>{*damaged->tabIndex});
    EXPECT_EQ(space->content()->moduleId, "abimes");
    EXPECT_EQ(firstAsked, 0);
}
