/*
 * Checks how a page's title and section tabs reach the shell that hosts it, and what the page
 * draws itself when there is no shell. The tests on the `Space` fixture push pages onto a stack
 * inside a header host, let the event loop run with `kit::settle()`, then read the shared slots
 * the pages have written to. Publishing is deferred, so a check made before settling sees the old
 * state. The remaining tests build scaffolds, stacks and tab rows without a host and look at the
 * header card, back button, actions and tab bar drawn in place.
 */
#include "core/ui/elided_label.h"
#include "core/ui/host_slots.h"
#include "core/ui/page_intro.h"
#include "core/ui/page_stack.h"
#include "core/ui/screen_scaffold.h"
#include "core/ui/section_tabs.h"
#include "core/ui/theme.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QVBoxLayout>

namespace {

// An empty slot gives the marker "<vide>", so a failed comparison prints a readable text instead
// of dereferencing a null value.
QString headerTitle(const TiskrelHostSlots& s)
{
    return s.header.value() ? s.header.value()->data.title : QStringLiteral("<vide>");
}

// Only the first tab's label is read, which is enough to tell whose tabs are in the slot: "Vue A"
// belongs to page A. It says nothing of the selected index, and a value with an empty tab list
// reads the same as an empty slot.
QString sectionsLabel(const TiskrelValueSlot<TiskrelSectionsSlot>& slot)
{
    return slot.value() && !slot.value()->tabs.isEmpty() ? slot.value()->tabs.first().label : QStringLiteral("<vide>");
}

// A page: a scaffold titled `title`, with section tabs when tabLabel is given.
struct Page {
    // Same object as `scaffold`, held as a plain widget. Deleting it deletes the page itself,
    // while deleting the `Page` record leaves the widget alone.
    QWidget* widget = nullptr;
    TiskrelScreenScaffold* scaffold = nullptr;
    // Stays null for a page made without a tab label, so only tests that passed one may use it.
    TiskrelSectionTabs* tabs = nullptr;
    // Indexes reported by the tabs' callback, in order of arrival.
    QList<int> picked;
};

// The record lives on the heap because the tabs' callback keeps its address: it has to stay at one
// place for as long as a tab can be picked.
Page* makePage(const QString& title, const QString& tabLabel = {})
{
    auto* page = new Page;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    if (!tabLabel.isEmpty()) {
        // Two tabs are made from one label, "Vue A" giving "Vue A" and "Vue A 2", with index 0
        // selected. A test can therefore move the selection to 1 and see the change.
        page->tabs = new TiskrelSectionTabs({{tabLabel, QStringLiteral("home"), {}}, {tabLabel + QStringLiteral(" 2"), QStringLiteral("list"), {}}},
                                            0, [page](int index) { page->picked << index; });
        layout->addWidget(page->tabs);
    }
    layout->addWidget(new QLabel(QStringLiteral("Contenu ") + title));
    page->scaffold = new TiskrelScreenScaffold(title, body);
    page->scaffold->setIcon(QStringLiteral("person"));
    page->widget = page->scaffold;
    return page;
}

// `spaceSlots` is declared before `window`, so it is destroyed after it. The host and the pages
// under the window refer to the slots and must be gone first; keep this order.
class Space : public ::testing::Test {
protected:
    void SetUp() override
    {
        TiskrelTheme::apply(false);
        window.resize(900, 700);
        stack = new TiskrelPageStack;
        host = new TiskrelHeaderHost(&spaceSlots, stack, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(host);
        // The window has to be shown, since Qt reports a child as not visible while its ancestor
        // is hidden and the visibility checks would then prove nothing.
        window.show();
    }
    // Frees the records only; the widgets go later with the window. A test that deletes a record
    // itself must take it out of `pages` first, or it would be freed twice.
    void TearDown() override { qDeleteAll(pages); }

    // Does not settle, so that a test can look at the state between the push and the publication.
    Page* push(const QString& title, const QString& tab = {})
    {
        Page* page = makePage(title, tab);
        pages << page;
        stack->push(page->widget);
        return page;
    }

    TiskrelHostSlots spaceSlots;
    QWidget window;
    TiskrelPageStack* stack = nullptr;
    TiskrelHeaderHost* host = nullptr;
    QList<Page*> pages;
};

} // namespace

TEST_F(Space, PublishesAfterTheFrameNotDuringTheBuild)
{
    push(QStringLiteral("Clients"));
    // Nothing has been published yet, although the page is already built and on the stack.
    EXPECT_TRUE(spaceSlots.header.isEmpty());
    kit::settle();
    ASSERT_FALSE(spaceSlots.header.isEmpty());
    EXPECT_EQ(spaceSlots.header.value()->data.title, QStringLiteral("Clients"));
    EXPECT_EQ(spaceSlots.header.value()->data.icon, QStringLiteral("person"));
}

TEST_F(Space, StackedPagesPublishAndWithdrawByOwner)
{
    Page* a = push(QStringLiteral("A"), QStringLiteral("Vue A"));
    kit::settle();
    EXPECT_EQ(headerTitle(spaceSlots), "A");
    EXPECT_EQ(sectionsLabel(spaceSlots.sections), "Vue A");
    // With a single page both slots carry its tabs. They part once a second page is pushed:
    // `sections` follows the top page, `rootSections` keeps those of the bottom one.
    EXPECT_EQ(sectionsLabel(spaceSlots.rootSections), "Vue A");

    push(QStringLiteral("B"), QStringLiteral("Vue B"));
    kit::settle();
    EXPECT_EQ(headerTitle(spaceSlots), "B");
    EXPECT_EQ(sectionsLabel(spaceSlots.sections), "Vue B");
    EXPECT_EQ(sectionsLabel(spaceSlots.rootSections), "Vue A");

    // The covered page rebuilding (its input changed) never takes the header back.
    a->scaffold->setTitle(QStringLiteral("A modifié"));
    // Moves A's selection from 0 to 1 while B covers it. The change must show in `rootSections`,
    // which A still owns, and leave `sections` with B.
    a->tabs->setSelectedIndex(1);
    kit::settle();
    EXPECT_EQ(headerTitle(spaceSlots), "B");
    EXPECT_EQ(sectionsLabel(spaceSlots.sections), "Vue B");
    EXPECT_EQ(spaceSlots.rootSections.value()->selectedIndex, 1);

    stack->pop();
    kit::settle();
    // The title set while A was covered was not lost: it appears once A is on top again.
    EXPECT_EQ(headerTitle(spaceSlots), "A modifié");
    EXPECT_EQ(sectionsLabel(spaceSlots.sections), "Vue A");
    EXPECT_EQ(sectionsLabel(spaceSlots.rootSections), "Vue A");
    EXPECT_EQ(stack->count(), 1);
}

TEST_F(Space, PageWithoutTabsOverAPageWithTabsLeavesSectionsEmpty)
{
    push(QStringLiteral("A"), QStringLiteral("Vue A"));
    kit::settle();
    push(QStringLiteral("B"));
    kit::settle();
    // The slot is emptied rather than left with A's tabs, which would offer choices that don't
    // belong to the visible page.
    EXPECT_TRUE(spaceSlots.sections.isEmpty());
    EXPECT_EQ(sectionsLabel(spaceSlots.rootSections), "Vue A");
    stack->pop();
    kit::settle();
    EXPECT_EQ(sectionsLabel(spaceSlots.sections), "Vue A");
}

TEST_F(Space, PickingATabInTheShellCallsThePage)
{
    Page* a = push(QStringLiteral("A"), QStringLiteral("Vue A"));
    kit::settle();
    // Once the tabs are shown by the shell, the page's own row hides and takes no height, so they
    // don't appear twice.
    EXPECT_FALSE(a->tabs->bar()->isVisible());
    EXPECT_EQ(a->tabs->height(), 0);
    ASSERT_TRUE(spaceSlots.sections.value());
    // The published value carries the page's own callback, so calling it with 1 ends in the lambda
    // from `makePage` and adds 1 to `picked`.
    spaceSlots.sections.value()->onSelected(1);
    EXPECT_EQ(a->picked, QList<int>{1});
}

TEST_F(Space, DisposedPageEmptiesOnlyWhatItStillOwns)
{
    Page* a = push(QStringLiteral("A"), QStringLiteral("Vue A"));
    kit::settle();
    // Another page published since: A's withdrawal leaves it.
    auto other = std::make_shared<TiskrelHeaderSlot>();
    other->data.title = QStringLiteral("Autre");
    // Puts a value in the slot that A did not publish, so A no longer owns the header but still
    // owns both tab slots.
    spaceSlots.header.setValue(other);
    // Out of the list first, so `TearDown` doesn't free the record again; then the widget, whose
    // callback points to the record; the record last.
    pages.removeAll(a);
    delete a->widget;
    delete a;
    kit::settle();
    EXPECT_EQ(headerTitle(spaceSlots), "Autre");
    // A still owned its tabs: they are withdrawn.
    EXPECT_TRUE(spaceSlots.sections.isEmpty());
    EXPECT_TRUE(spaceSlots.rootSections.isEmpty());

    Page* b = push(QStringLiteral("B"));
    kit::settle();
    EXPECT_EQ(headerTitle(spaceSlots), "B");
    pages.removeAll(b);
    delete b->widget;
    delete b;
    kit::settle();
    // Here B was still the owner, so its removal empties the header. The earlier "Autre" does not
    // come back.
    EXPECT_TRUE(spaceSlots.header.isEmpty());
}

TEST_F(Space, PageGoneBeforeItsCallbackWritesNothing)
{
    Page* a = push(QStringLiteral("A"), QStringLiteral("Vue A"));
    pages.removeAll(a);
    // Deleted before any settling, while its publication is still pending. The deferred call must
    // notice that the page is gone.
    delete a->widget;
    delete a;
    kit::settle();
    EXPECT_TRUE(spaceSlots.header.isEmpty());
    EXPECT_TRUE(spaceSlots.sections.isEmpty());
    EXPECT_TRUE(spaceSlots.rootSections.isEmpty());
}

TEST_F(Space, PageInsideShowsGapAndNoHeaderCard)
{
    Page* a = push(QStringLiteral("A"));
    kit::settle();
    EXPECT_EQ(a->scaffold->ownHeader(), nullptr);
    EXPECT_EQ(kit::byKey(&window, QStringLiteral("tiskrel-window-header-card"), true), nullptr);
    // The scaffold found the host's slots by itself; nothing in the test hands them to it.
    EXPECT_EQ(a->scaffold->foundSlots(), &spaceSlots);
}

TEST_F(Space, NestedScaffoldPublishesNothing)
{
    auto* inner = new TiskrelScreenScaffold(QStringLiteral("Intérieur"), new QLabel(QStringLiteral("corps intérieur")));
    auto* fab = new QPushButton(QStringLiteral("+"));
    inner->setFloatingActionButton(fab);
    // Being the body of another scaffold is what makes `inner` nested. It keeps drawing its body
    // and floating button but leaves the header to `outer`.
    auto* outer = new TiskrelScreenScaffold(QStringLiteral("Extérieur"), inner);
    stack->push(outer);
    kit::settle();
    EXPECT_TRUE(inner->isNested());
    EXPECT_EQ(inner->foundSlots(), nullptr);
    EXPECT_EQ(inner->ownHeader(), nullptr);
    EXPECT_TRUE(fab->isVisible());
    EXPECT_TRUE(kit::byText(inner, QStringLiteral("corps intérieur")));
    EXPECT_EQ(headerTitle(spaceSlots), "Extérieur");
    // A later change takes the same path as the first publication, so it must be held back too.
    inner->setTitle(QStringLiteral("Intérieur 2"));
    kit::settle();
    EXPECT_EQ(headerTitle(spaceSlots), "Extérieur");
}

TEST_F(Space, ClearEmptiesTheFourSlotsInOrder)
{
    QStringList order;
    QObject::connect(&spaceSlots, &TiskrelHostSlots::headerChanged, [&] { order << "header"; });
    QObject::connect(&spaceSlots, &TiskrelHostSlots::sectionsChanged, [&] { order << "sections"; });
    QObject::connect(&spaceSlots, &TiskrelHostSlots::rootSectionsChanged, [&] { order << "rootSections"; });
    QObject::connect(&spaceSlots, &TiskrelHostSlots::backHandlerChanged, [&] { order << "backHandler"; });
    push(QStringLiteral("A"), QStringLiteral("Vue A"));
    // The page fills the other three slots but not this one. It is set by hand because a slot that
    // is already empty sends no signal when cleared.
    spaceSlots.backHandler.setValue(std::make_shared<TiskrelBackHandler>([]() -> QCoro::Task<bool> { co_return false; }));
    kit::settle();
    // Drops the signals sent while the slots were being filled, leaving only those from `clear()`.
    order.clear();
    spaceSlots.clear();
    EXPECT_EQ(order, (QStringList{"header", "sections", "rootSections", "backHandler"}));
    spaceSlots.clear();
    EXPECT_EQ(order.size(), 4); // already empty: nobody is told
}

TEST(OwnHeader, BackButtonOnlyWhenTheNavigatorCanPop)
{
    TiskrelTheme::apply(false);
    // No navigator at all.
    TiskrelScreenScaffold alone(QStringLiteral("Seul"), new QLabel(QStringLiteral("x")));
    alone.resize(800, 400);
    alone.show();
    kit::settle();
    ASSERT_TRUE(alone.ownHeader());
    EXPECT_EQ(alone.ownHeader()->objectName(), QStringLiteral("tiskrel-window-header-card"));
    EXPECT_EQ(alone.ownHeader()->height(), 104);
    EXPECT_EQ(kit::byKey(&alone, QStringLiteral("tiskrel-header-back"), true), nullptr);
    EXPECT_TRUE(alone.ownHeader()->iconTile()->isVisible());
    EXPECT_EQ(alone.ownHeader()->eyebrowLabel()->text(), QStringLiteral("TISKREL"));

    // A navigator outside the shell.
    TiskrelPageStack stack;
    stack.resize(800, 500);
    stack.show();
    auto* first = new TiskrelScreenScaffold(QStringLiteral("Premier"), new QLabel(QStringLiteral("1")));
    stack.push(first);
    kit::settle();
    // The bottom page has nothing beneath it to return to, so being in a stack is not enough for a
    // back button.
    EXPECT_EQ(kit::byKey(first, QStringLiteral("tiskrel-header-back"), true), nullptr);
    auto* second = new TiskrelScreenScaffold(QStringLiteral("Second"), new QLabel(QStringLiteral("2")));
    stack.push(second);
    kit::settle();
    auto* back = kit::byKey<QToolButton>(second, QStringLiteral("tiskrel-header-back"), true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toolTip(), QStringLiteral("Retour"));
    // The back button takes the place of the icon tile.
    EXPECT_FALSE(second->ownHeader()->iconTile()->isVisible());
    kit::click(back);
    kit::settle();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.top(), first);

    // A refusing page stays.
    auto* guarded = new TiskrelScreenScaffold(QStringLiteral("Gardé"), new QLabel(QStringLiteral("3")));
    stack.push(guarded);
    stack.setPopGuard(guarded, [] { return false; });
    kit::settle();
    kit::click(kit::byKey(guarded, QStringLiteral("tiskrel-header-back"), true));
    EXPECT_EQ(stack.top(), guarded);

    // Leaving the whole stack asks every page from the top down and stops at the first refusal.
    QStringList asked;
    // The comma operator logs the call and then returns the right-hand value, so this guard agrees
    // to leave and the next one refuses.
    stack.setPopGuard(guarded, [&asked] { return asked << QStringLiteral("gardé"), true; });
    stack.setPopGuard(first, [&asked] { return asked << QStringLiteral("premier"), false; });
    EXPECT_FALSE(stack.mayLeave());
    EXPECT_EQ(asked, (QStringList{"gardé", "premier"}));
    asked.clear();
    // With two pages on the stack and an argument of 1, only the top page is asked, so the refusal
    // of `first` no longer counts.
    EXPECT_TRUE(stack.mayLeave(1));
    EXPECT_EQ(asked, QStringList{"gardé"});
    // The guards hold a reference to `asked`, which is declared after `stack` and so destroyed
    // before it. They are removed while it still exists.
    stack.setPopGuard(guarded, {});
    stack.setPopGuard(first, {});
}

TEST(OwnHeader, LeadingReplacesBackButtonAndTile)
{
    TiskrelTheme::apply(false);
    TiskrelPageStack stack;
    // A page underneath is needed: without it the second page would have no back button anyway,
    // and its absence would prove nothing.
    stack.push(new TiskrelScreenScaffold(QStringLiteral("Premier"), new QLabel));
    auto* page = new TiskrelScreenScaffold(QStringLiteral("Second"), new QLabel);
    auto* close = new QPushButton(QStringLiteral("Fermer"));
    page->setLeading(close);
    page->setSubtitle(QStringLiteral("   "));
    stack.push(page);
    stack.resize(800, 500);
    stack.show();
    kit::settle();
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(kit::byKey(page, QStringLiteral("tiskrel-header-back"), true), nullptr);
    EXPECT_FALSE(page->ownHeader()->iconTile()->isVisible());
    // A subtitle of spaces shows no line; no actions, no trailing area.
    EXPECT_FALSE(page->ownHeader()->subtitleLabel()->isVisible());
    EXPECT_EQ(page->ownHeader()->trailing(), nullptr);
}

TEST(OwnHeader, ActionsShowWithTheirKeys)
{
    TiskrelTheme::apply(false);
    int pressed = 0;
    TiskrelScreenScaffold page(QStringLiteral("Produits"), new QLabel);
    // The first string is the key by which the button is found below, the last member the callback
    // run on a click.
    page.setActions({{QStringLiteral("products-add"), QStringLiteral("add"), QStringLiteral("Nouveau"), {}, [&] { ++pressed; }}});
    page.resize(800, 400);
    page.show();
    kit::settle();
    auto* add = kit::byKey<QPushButton>(&page, QStringLiteral("products-add"), true);
    ASSERT_TRUE(add);
    kit::click(add);
    EXPECT_EQ(pressed, 1);
}

TEST(SectionTabsOwnBar, TapReportsIndexAndChangesNothing)
{
    TiskrelTheme::apply(false);
    QList<int> picked;
    TiskrelSectionTabs tabs({{QStringLiteral("Vue RH"), QStringLiteral("dashboard"), QStringLiteral("space_dashboard")},
                             {QStringLiteral("Travailleurs"), QStringLiteral("people"), {}},
                             {QStringLiteral("Absences"), QStringLiteral("event_busy"), {}}},
                            1, [&](int i) { picked << i; });
    tabs.resize(600, 60);
    tabs.show();
    kit::settle();
    ASSERT_TRUE(kit::byKey(&tabs, QStringLiteral("tiskrel-section-tabs-scroll"), true));
    auto* first = kit::byKey<QPushButton>(&tabs, QStringLiteral("tiskrel-section-tab-0"), true);
    auto* second = kit::byKey<QPushButton>(&tabs, QStringLiteral("tiskrel-section-tab-1"), true);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
    kit::click(first);
    kit::click(second);
    // Clicking the tab that is already selected is reported as well, hence both 0 and 1.
    EXPECT_EQ(picked, (QList<int>{0, 1}));
    EXPECT_FALSE(first->isChecked()); // the page decides
    EXPECT_TRUE(second->isChecked());

    // There are three tabs, so 7 matches none of them and every button ends up unchecked.
    tabs.setSelectedIndex(7);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(kit::byKey<QPushButton>(&tabs, QStringLiteral("tiskrel-section-tab-%1").arg(i))->isChecked());
    // The buttons are gone after this; `first` and `second` must not be used any more.
    tabs.setTabs({});
    EXPECT_EQ(kit::byKey(&tabs, QStringLiteral("tiskrel-section-tab-0")), nullptr);
}

// At a narrow width no scroll bar covers the tabs: the row moves by wheel and drag.
TEST(SectionTabsOwnBar, NarrowRowScrollsByWheelAndDragWithoutABar)
{
    TiskrelTheme::apply(false);
    QList<int> picked;
    TiskrelSectionTabs tabs({{QStringLiteral("Vue RH"), QStringLiteral("dashboard"), {}},
                             {QStringLiteral("Travailleurs"), QStringLiteral("people"), {}},
                             {QStringLiteral("Absences et congés"), QStringLiteral("event_busy"), {}},
                             {QStringLiteral("Documents"), QStringLiteral("description"), {}}},
                            0, [&](int i) { picked << i; });
    tabs.resize(220, 60);
    tabs.show();
    kit::settle();
    QScrollArea* area = tabs.scrollArea();
    QScrollBar* bar = area->horizontalScrollBar();
    // The row has to overflow, as a scroll bar clamps its value to its maximum and the positions
    // checked below could not be reached.
    ASSERT_GT(bar->maximum(), 100);
    // Hidden, yet it still holds the scroll position, which is why the test reads its value.
    EXPECT_FALSE(bar->isVisible());
    auto* second = kit::byKey<QPushButton>(&tabs, QStringLiteral("tiskrel-section-tab-1"), true);
    ASSERT_TRUE(second);
    EXPECT_GE(area->viewport()->height(), second->height()); // the tabs are not cut at the bottom

    // One notch of an ordinary vertical wheel, -120, must move the row sideways: the position goes
    // from 0 to 120.
    QWheelEvent down(QPointF(10, 10), area->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &down);
    EXPECT_EQ(bar->value(), 120);

    const QPoint start = second->rect().center();
    QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, start);
    // Built by hand to state that the left button is held during the move. The pointer goes 60 to
    // the right and the row follows it, so the position falls from 120 to 60.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(60, 0)), second->mapToGlobal(QPointF(start + QPoint(60, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(second, &move);
    EXPECT_EQ(bar->value(), 60);
    QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, start + QPoint(60, 0));
    kit::settle();
    EXPECT_TRUE(picked.isEmpty()); // a drag is no tap
    // A plain click right after the drag is reported again, so the drag leaves nothing behind that
    // would swallow it.
    kit::click(second);
    EXPECT_EQ(picked, QList<int>{1});
}

TEST(OwnHeader, CompactUnder440ShrinksActionsToTheirIcons)
{
    TiskrelTheme::apply(false);
    TiskrelScreenScaffold page(QStringLiteral("Produits"), new QLabel);
    page.setActions({{QStringLiteral("products-edit"), QStringLiteral("edit"), QStringLiteral("Modifier"), {}, [] {}}});
    // One pixel under the limit; 440 below is the first width that is no longer compact.
    page.resize(439, 300);
    page.show();
    kit::settle();
    auto* edit = kit::byKey<QPushButton>(&page, QStringLiteral("products-edit"), true);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(page.ownHeader()->isCompact());
    EXPECT_EQ(page.ownHeader()->iconTile()->width(), 52);
    EXPECT_TRUE(edit->text().isEmpty());
    // The label moves to the tooltip when the text is dropped, so the action can still be
    // identified.
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Modifier"));
    page.resize(440, 300);
    kit::settle();
    EXPECT_FALSE(page.ownHeader()->isCompact());
    EXPECT_EQ(page.ownHeader()->iconTile()->width(), 64);
    // Read through the pointer found before the resize: the header has to adapt the existing
    // button, not replace it.
    EXPECT_EQ(edit->text(), QStringLiteral("Modifier"));
}
