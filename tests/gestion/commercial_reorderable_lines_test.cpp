/*
 * Checks the reorderable list of document lines: its move commands, its drag and drop and its
 * scrolling near the edges of the view. The list does not reorder itself; it reports a pair (from,
 * to) through onReorder, and the owner changes its own data and hands the lines back with
 * setLines. The fixture just records these pairs, so the lines keep their places between the moves
 * of a test. The target is an insertion slot counted before the line is taken out, which the
 * form's reorder must read the same way.
 */
#include "gestion/document_editor_form.h"
#include "gestion/widgets/commercial_reorderable_lines.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

struct ReorderFixture {
    QScrollArea area;
    // Owned by the scroll area once setWidget has been called, so the fixture must not delete it.
    CommercialReorderableLines* list = new CommercialReorderableLines;
    QList<QWidget*> lines;
    QList<std::pair<int, int>> reports;

    explicit ReorderFixture(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto* line = new QLabel(QStringLiteral("L%1").arg(i));
            // Two lines of 300 px already exceed the 400 px area, so there is something to scroll.
            line->setMinimumHeight(300);
            lines.append(line);
        }
        list->setLines(lines);
        // Captures the fixture's address: the fixture must stay where it was built.
        list->onReorder = [this](int from, int to) { reports.append({from, to}); };
        area.setWidget(list);
        area.setWidgetResizable(true);
        area.resize(400, 400);
        area.show();
        kit::settle();
    }
    QStringList titles() const
    {
        QStringList out;
        for (QLabel* label : list->findChildren<QLabel*>(QStringLiteral("line-title")))
            out << label->text();
        // Sorted so that the comparison does not depend on the order in which the child labels are
        // found.
        out.sort();
        return out;
    }
};

TEST(CommercialReorderableLines, MenuReportsAndTheOwnerMovesTheLine)
{
    ReorderFixture f(3);
    EXPECT_EQ(f.titles(), (QStringList{"Ligne 1", "Ligne 2", "Ligne 3"}));
    EXPECT_TRUE(f.list->moveDown(0));
    EXPECT_TRUE(f.list->moveUp(2));
    EXPECT_FALSE(f.list->moveUp(0));
    EXPECT_FALSE(f.list->moveDown(2));
    EXPECT_EQ(f.reports, (QList<std::pair<int, int>>{{0, 2}, {2, 1}}));

    // The first entry's menu offers only "Descendre".
    auto menus = f.list->findChildren<QToolButton*>(QStringLiteral("line-move-menu"));
    ASSERT_EQ(menus.size(), 3);
    QStringList offered;
    for (QAction* action : menus.first()->menu()->actions())
        offered << action->text();
    EXPECT_EQ(offered, QStringList{QStringLiteral("Descendre")});

    DocumentEditorForm form(GestionNewDocument::quote, std::nullopt, QDateTime::currentDateTime());
    form.lines[0].description = QStringLiteral("a");
    form.addLine(QStringLiteral("b"));
    form.addLine(QStringLiteral("c"));
    // With a, b, c and the report (0, 2), a is put before c, which gives b, a, c: its final index
    // is 1, not 2.
    form.reorder(f.reports.at(0).first, f.reports.at(0).second);
    EXPECT_EQ(form.lines[1].description, QStringLiteral("a"));

    // Reordered widgets are kept, not rebuilt.
    QWidget* first = f.lines.at(0);
    f.list->setLines({f.lines.at(1), first, f.lines.at(2)});
    EXPECT_EQ(first->parentWidget()->parentWidget(), f.list);
    EXPECT_EQ(f.list->count(), 3);
}

TEST(CommercialReorderableLines, DragReportsTheFinalPlace)
{
    ReorderFixture f(3);
    // Measured in global coordinates at each call, so a scroll between two drags does not leave a
    // stale position.
    const auto middleOf = [&f](int i) {
        QWidget* line = f.lines.at(i);
        return line->mapToGlobal(QPoint(0, line->height() / 2)).y();
    };
    f.list->startDrag(0, middleOf(0));
    EXPECT_TRUE(f.list->autoScrolling());
    // Just past the middle of the last line, which selects the slot after it: 3 for three lines.
    f.list->dragTo(middleOf(2) + 5);
    f.list->endDrag();
    EXPECT_FALSE(f.list->autoScrolling());
    f.list->startDrag(2, middleOf(2));
    f.list->dragTo(middleOf(0) - 400);
    f.list->endDrag();
    f.list->startDrag(1, middleOf(1));
    f.list->endDrag(); // dropped in place
    // The third drag ended where it began and added no report.
    EXPECT_EQ(f.reports, (QList<std::pair<int, int>>{{0, 3}, {2, 0}}));
}

TEST(CommercialReorderableLines, AutoScrollStopsAtTheTopAndOnRelease)
{
    ScopedTunable tick(kReorderAutoScrollTick, std::chrono::milliseconds(1));
    ReorderFixture f(6);
    QScrollBar* bar = f.area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(35);
    const int top = f.area.viewport()->mapToGlobal(QPoint(0, 0)).y();
    // The pointer is held 5 px below the top edge and never moved; the timer alone must bring the
    // bar from 35 to 0.
    f.list->startDrag(1, top + 5);
    ASSERT_TRUE(kit::waitUntil([bar] { return bar->value() == 0; }));
    // One more tick at the limit must leave the bar at 0.
    f.list->autoScrollTick();
    EXPECT_EQ(bar->value(), 0);
    f.list->dragTo(top + f.area.viewport()->height() - 5);
    ASSERT_TRUE(kit::waitUntil([bar] { return bar->value() >= 20; }));
    f.list->endDrag();
    EXPECT_FALSE(f.list->autoScrolling());
    // The value at release is kept to show that no later tick scrolls on, although the pointer was
    // last seen near the bottom edge.
    const int stopped = bar->value();
    kit::settle();
    EXPECT_EQ(bar->value(), stopped);
    // Away from the edges a tick moves nothing.
    f.list->dragTo(top + 200);
    f.list->autoScrollTick();
    EXPECT_EQ(bar->value(), stopped);
}

} // namespace
