/*
 * Tests the small shared pieces of the safety pages: moving an entry in a list, the emoji of a
 * reminder, the blocks for facts and bullets, and the delete confirmation. Most are called
 * directly; the confirmation is a coroutine, so it runs on a real page stack while the test waits
 * for its answer.
 */
#include "prevention/safety_blocks.h"

#include "core/ui/page_stack.h"
#include "core/utils/async.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lets a test poll for a coroutine's answer. The optional stays empty until the task ends, and
// sharing it keeps it alive for as long as the coroutine may write to it.
QCoro::Task<void> keepAnswer(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into)
{
    into->emplace(co_await std::move(task));
}

} // namespace

TEST(SafetyBlocks, AMoveCountsTheDropWithoutTheMovedEntry)
{
    const QList<int> three{1, 2, 3};
    struct Case {
        qsizetype from, to;
        std::optional<QList<int>> moved;
    };
    // The target counts after the entry is taken out: moving 0 to 2 takes 1 out of 1, 2, 3 and
    // puts it behind 2, 3. Staying in place or an index outside 0 to 2 gives no list.
    const QList<Case> cases{
        {0, 2, QList<int>{2, 3, 1}}, {2, 0, QList<int>{3, 1, 2}}, {1, 2, QList<int>{1, 3, 2}},
        {1, 1, std::nullopt}, {0, 3, std::nullopt}, {-1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(safetyMovedEntries(three, c.from, c.to), c.moved);
    }
}

TEST(SafetyBlocks, ReminderEmojiAndEmptyValues)
{
    // Keys are matched with their case. What is unknown, missing or no text falls back to the
    // book.
    EXPECT_EQ(safetyReminderEmoji(Json("fire")), QStringLiteral("🔥"));
    EXPECT_EQ(safetyReminderEmoji(Json("Fire")), QStringLiteral("📘"));
    EXPECT_EQ(safetyReminderEmoji(Json()), QStringLiteral("📘"));
    EXPECT_EQ(safetyReminderEmoji(Json(3)), QStringLiteral("📘"));
    EXPECT_EQ(safetyReminderEmojiOf(QStringLiteral("ladder")), std::optional<QString>(QStringLiteral("🪜")));
    EXPECT_EQ(safetyReminderEmojiOf(QStringLiteral("rocket")), std::nullopt);

    std::unique_ptr<QWidget> fact(safetyFact(QStringLiteral("Adresse"), QStringLiteral("  ")));
    EXPECT_EQ(kit::byKey<QLabel>(fact.get(), QStringLiteral("safety-fact-value"))->text(), QStringLiteral("—"));
    std::unique_ptr<QWidget> none(safetyBullets({}));
    EXPECT_TRUE(kit::byText(none.get(), QStringLiteral("Aucun élément."), false));
    std::unique_ptr<QWidget> ticks(safetyBullets({QStringLiteral("Casque"), QStringLiteral("Gants")}, true));
    EXPECT_EQ(ticks->findChildren<QWidget*>(QStringLiteral("safety-bullet-check")).size(), 2);
}

TEST(SafetyBlocks, TheDeleteConfirmationSaysYesOnlyThroughItsKey)
{
    TiskrelPageStack stack;
    auto* root = new QWidget;
    stack.resize(900, 700);
    stack.setRoot(root);
    stack.show();
    for (const bool longForm : {true, false}) {
        for (const char* answer : {"safety-delete-confirm", "confirm-cancel"}) {
            SCOPED_TRACE(answer);
            auto confirmed = std::make_shared<std::optional<bool>>();
            launch(root, keepAnswer(safetyConfirmDelete(root, QStringLiteral("Échafaudage"), longForm), confirmed));
            QWidget* button = nullptr;
            ASSERT_TRUE(kit::waitUntil([&] { return (button = kit::byKey(&stack, QString::fromLatin1(answer), true)); }));
            EXPECT_TRUE(kit::byText(&stack, longForm ? QStringLiteral("« Échafaudage » sera supprimé définitivement.")
                                                     : QStringLiteral("« Échafaudage » sera supprimé.")));
            kit::click(button);
            ASSERT_TRUE(kit::waitUntil([&] { return confirmed->has_value(); }));
            EXPECT_EQ(confirmed->value(), QByteArray(answer) == "safety-delete-confirm");
            // Lets the closed dialog go, so that the next round does not find its buttons.
            kit::settle();
        }
    }
}
