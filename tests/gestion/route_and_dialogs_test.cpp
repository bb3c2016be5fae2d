/*
 * Drives pushed pages and the awaitable dialogs through a real page stack and checks what their
 * tasks finish with. Each test launches a task through keepOutcome, which parks the result in a
 * shared slot, acts on the stack or the widgets, then waits for the slot to fill before reading
 * it. A dialog's own empty answer is an optional inside that slot, so a cancelled dialog and one
 * still open stay distinct.
 */
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/utils/async.h"
#include "core/widgets/choice_dialogs.h"
#include "core/widgets/date_range_picker.h"
#include "support/widget_kit.h"

#include <QCalendarWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

// The kit pieces the work-site screens brought: a pushed page's result and
// the awaitable dialogs.
namespace {

// The slot is shared because the coroutine may still be suspended when the caller moves on: the
// copy in the coroutine frame keeps the storage alive. The outer optional stays empty until the
// awaited task returns, which is what the waits test.
template <typename T>
QCoro::Task<void> keepOutcome(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    into->emplace(co_await std::move(task));
}

// The root stays at the bottom of the stack, so a count of 1 means that whatever was pushed is
// gone.
struct Shell {
    TiskrelPageStack stack;
    QWidget* root = new QWidget;
    Shell()
    {
        stack.resize(900, 700);
        stack.setRoot(root);
        stack.show();
    }
};

TEST(PageRoute, GivesTheValueItClosedWithElseNothing)
{
    Shell shell;
    auto closed = std::make_shared<std::optional<QVariant>>();
    auto* page = new QWidget;
    launch(shell.root, keepOutcome(pushPageForResult(shell.root, page), closed));
    // Holds with no wait in between, so the push must happen before launch() returns, not on a
    // later turn of the loop.
    ASSERT_EQ(shell.stack.top(), page);
    closePageWithResult(page, QVariant(42));
    ASSERT_TRUE(kit::waitUntil([&] { return closed->has_value(); }));
    EXPECT_EQ(closed->value().toInt(), 42);
    EXPECT_EQ(shell.stack.count(), 1);

    auto left = std::make_shared<std::optional<QVariant>>();
    auto* other = new QWidget;
    launch(shell.root, keepOutcome(pushPageForResult(shell.root, other), left));
    shell.stack.pop();
    ASSERT_TRUE(kit::waitUntil([&] { return left->has_value(); }));
    // Leaving by pop still ends the task, with an invalid QVariant: has_value() says that the page
    // is gone, isValid() whether it gave anything.
    EXPECT_FALSE(left->value().isValid());

    // A page that always answers: its own value when left by the back action, the one it closes with otherwise.
    for (const bool closeIt : {false, true}) {
        SCOPED_TRACE(closeIt);
        auto answered = std::make_shared<std::optional<QVariant>>();
        auto* flagged = new QWidget;
        setPageRouteResult(flagged, false);
        launch(shell.root, keepOutcome(pushPageForResult(shell.root, flagged), answered));
        // Set again after the push, so the value read has to be the one standing when the page
        // leaves: true from the back action, not the earlier false. When the page closes with 7,
        // that 7 wins over the standing true.
        setPageRouteResult(flagged, true);
        if (closeIt)
            closePageWithResult(flagged, QVariant(7));
        else
            ASSERT_TRUE(shell.stack.maybePop());
        ASSERT_TRUE(kit::waitUntil([&] { return answered->has_value(); }));
        EXPECT_EQ(answered->value(), closeIt ? QVariant(7) : QVariant(true));
    }
}

TEST(ChoiceDialogs, ChooseOneAndConfirm)
{
    Shell shell;
    // The outer optional tells that the dialog has finished, the inner one that a choice was made.
    // The choice is the option's key, "b", not its label.
    auto chosen = std::make_shared<std::optional<std::optional<QString>>>();
    launch(shell.root, keepOutcome(tiskrelChooseOne(shell.root, QStringLiteral("Statut"),
                                                    {{QStringLiteral("a"), QStringLiteral("Un")}, {QStringLiteral("b"), QStringLiteral("Deux")}},
                                                    QStringLiteral("a")),
                                   chosen));
    QPushButton* two = nullptr;
    // The assignment inside the predicate keeps the pointer found by the last try for use after
    // the wait.
    ASSERT_TRUE(kit::waitUntil([&] { return (two = kit::byKey<QPushButton>(&shell.stack, QStringLiteral("choice-b"), true)); }));
    kit::click(two);
    ASSERT_TRUE(kit::waitUntil([&] { return chosen->has_value(); }));
    EXPECT_EQ(chosen->value(), std::optional<QString>(QStringLiteral("b")));

    for (const char* answer : {"confirm-accept", "confirm-cancel"}) {
        SCOPED_TRACE(answer);
        auto confirmed = std::make_shared<std::optional<bool>>();
        launch(shell.root, keepOutcome(tiskrelConfirm(shell.root, QStringLiteral("Supprimer ?"), QStringLiteral("Définitivement.")), confirmed));
        QWidget* button = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (button = kit::byKey(&shell.stack, QString::fromLatin1(answer), true)); }));
        kit::click(button);
        ASSERT_TRUE(kit::waitUntil([&] { return confirmed->has_value(); }));
        // QByteArray compares the characters; comparing the two const char* would compare
        // addresses.
        EXPECT_EQ(confirmed->value(), QByteArray(answer) == "confirm-accept");
        // Lets the first dialog finish closing, since the next one has buttons with the same names
        // under the same stack.
        kit::settle();
    }
}

TEST(DateRangePicker, KeepsItsLimitsAndNeverEndsBeforeItStarts)
{
    Shell shell;
    auto picked = std::make_shared<std::optional<std::optional<TiskrelDateRange>>>();
    launch(shell.root, keepOutcome(pickDateRange(shell.root, TiskrelDateRange{QDate(2025, 3, 3), QDate(2025, 3, 17)},
                                                 QDate(2021, 1, 1), QDate(2027, 1, 1)),
                                   picked));
    QCalendarWidget* start = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (start = kit::byKey<QCalendarWidget>(&shell.stack, QStringLiteral("date-range-start"), true)); }));
    auto* end = kit::byKey<QCalendarWidget>(&shell.stack, QStringLiteral("date-range-end"));
    EXPECT_EQ(start->selectedDate(), QDate(2025, 3, 3));
    EXPECT_EQ(end->selectedDate(), QDate(2025, 3, 17));
    EXPECT_EQ(end->maximumDate(), QDate(2027, 1, 1));
    // 2 April lies after the end of 17 March, so the picker has to pull the end along: the range
    // comes back as 2 April to 2 April, a single day, not reversed.
    start->setSelectedDate(QDate(2025, 4, 2));
    kit::click(kit::byKey(&shell.stack, QStringLiteral("date-range-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return picked->has_value(); }));
    EXPECT_EQ(picked->value(), std::optional(TiskrelDateRange{QDate(2025, 4, 2), QDate(2025, 4, 2)}));
    kit::settle();

    auto cancelled = std::make_shared<std::optional<std::optional<TiskrelDateRange>>>();
    launch(shell.root, keepOutcome(pickDateRange(shell.root, std::nullopt, QDate(2021, 1, 1), QDate(2027, 1, 1)), cancelled));
    QWidget* cancel = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (cancel = kit::byKey(&shell.stack, QStringLiteral("date-range-cancel"), true)); }));
    kit::click(cancel);
    ASSERT_TRUE(kit::waitUntil([&] { return cancelled->has_value(); }));
    // Cancelling ends the task too: the outer optional is filled with an empty inner one.
    EXPECT_FALSE(cancelled->value().has_value());
}

TEST(DatePicker, StartsOnTheDayWithinItsLimits)
{
    Shell shell;
    auto picked = std::make_shared<std::optional<std::optional<QDate>>>();
    launch(shell.root, keepOutcome(pickDate(shell.root, QDate(1990, 5, 1), QDate(2000, 1, 1), QDate(2100, 1, 1)), picked));
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (calendar = kit::byKey<QCalendarWidget>(&shell.stack, QStringLiteral("date-pick-calendar"), true)); }));
    // The 1 May 1990 asked for lies before the lower limit, so the calendar opens on that limit, 1
    // January 2000.
    EXPECT_EQ(calendar->selectedDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    calendar->setSelectedDate(QDate(2026, 4, 9));
    kit::click(kit::byKey(&shell.stack, QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return picked->has_value(); }));
    EXPECT_EQ(picked->value(), std::optional(QDate(2026, 4, 9)));
    kit::settle();

    auto cancelled = std::make_shared<std::optional<std::optional<QDate>>>();
    launch(shell.root, keepOutcome(pickDate(shell.root, std::nullopt, QDate(2000, 1, 1), QDate(2100, 1, 1)), cancelled));
    QWidget* cancel = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (cancel = kit::byKey(&shell.stack, QStringLiteral("date-pick-cancel"), true)); }));
    kit::click(cancel);
    ASSERT_TRUE(kit::waitUntil([&] { return cancelled->has_value(); }));
    EXPECT_FALSE(cancelled->value().has_value());
}

} // namespace
