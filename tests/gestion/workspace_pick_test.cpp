/*
 * Drives the picker in a shown host widget, with a loader that answers from memory. Every load is
 * recorded in a shared PickCalls before its answer is built, so the test can compare what was
 * asked with what is on screen. The picker's task is launched beside the test, and keepPick stores
 * its outcome for the test to poll while it clicks. The steps build on each other: a second page,
 * a new search, then the empty choice.
 */
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "gestion/widgets/workspace_pick.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct PickCalls {
    QList<std::pair<QString, int>> asked;
};

// Two pages of work sites for an empty search, one page without "meta" for any other.
QCoro::Task<Json> pickPage(std::shared_ptr<PickCalls> calls, QString search, int page)
{
    calls->asked.append({search, page});
    if (!search.isEmpty())
        co_return Json{{"data", Json::array({Json{{"id", 9}, {"title", "Toiture"}}})}};
    co_return Json{{"data", Json::array({Json{{"id", page * 10}, {"title", "Site " + std::to_string(page)}}})},
                   {"meta", Json{{"current_page", page}, {"last_page", 2}}}};
}

// The outer optional tells whether the task has ended, the inner one whether it gave a choice.
QCoro::Task<void> keepPick(QCoro::Task<std::optional<Json>> task, std::shared_ptr<std::optional<std::optional<Json>>> into)
{
    into->emplace(co_await std::move(task));
}

TEST(WorkspacePick, PagesAppendANewSearchStartsAgainAndAucunGivesAnEmptyId)
{
    QWidget host;
    host.resize(900, 700);
    host.show();
    auto calls = std::make_shared<PickCalls>();
    auto result = std::make_shared<std::optional<std::optional<Json>>>();
    // pickPage takes its arguments by value, so the coroutine frame keeps them alive after this
    // lambda returns.
    WorkspacePickLoader loader = [calls](QString search, int page) { return pickPage(calls, std::move(search), page); };
    launch(&host, keepPick(workspacePick(&host, [](const Json& e) { return json::text(e, "title"); }, loader), result));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&host, QStringLiteral("workspace-pick-more"), true); }));
    EXPECT_EQ(calls->asked, (QList<std::pair<QString, int>>{{"", 1}}));

    kit::click(kit::byKey(&host, QStringLiteral("workspace-pick-more"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, QStringLiteral("Site 2")); }));
    EXPECT_TRUE(kit::byText(&host, QStringLiteral("Site 1")));
    // Page 2 equals last_page, so nothing is left to load.
    EXPECT_FALSE(kit::byKey(&host, QStringLiteral("workspace-pick-more"), true));

    auto* search = kit::byKey<QLineEdit>(&host, QStringLiteral("workspace-pick-search"));
    search->setText(QStringLiteral("  toit "));
    kit::settle();
    EXPECT_EQ(calls->asked.size(), 2); // typing alone loads nothing
    kit::click(kit::byKey(&host, QStringLiteral("workspace-pick-search-button"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(&host, QStringLiteral("Toiture")); }));
    // The typed spaces are trimmed, and the page goes back to 1 after page 2 was loaded.
    EXPECT_EQ(calls->asked.last(), (std::pair<QString, int>{"toit", 1}));
    EXPECT_FALSE(kit::byText(&host, QStringLiteral("Site 1")));
    EXPECT_FALSE(kit::byKey(&host, QStringLiteral("workspace-pick-more"), true));

    kit::click(kit::byKey(&host, QStringLiteral("workspace-pick-none"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(json::dump(*result->value()), QByteArray(R"({"id":""})"));
}

} // namespace
