/*
 * Tests the reading of paged answers and the list that loads them page by page as the user
 * scrolls. The list gets a loader that records each request and then waits until the test supplies
 * a result or an error, so a test decides when and in what order answers arrive. The usual
 * sequence is to show the list, wait for a request to be recorded, answer it by its index, and
 * wait for loading to end. That control makes reloads, failures, late answers and a destroyed list
 * repeatable.
 */
#include "core/widgets/paged_list.h"

#include "core/utils/async.h"
#include "core/utils/exceptions.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(PagedResultTest, ReadsPagingFromMetaOrTopLevel)
{
    // The two levels disagree on purpose: the values in "meta" must win over 9 and 1.
    const Json withMeta = Json::parse(R"({"data": [{"id": 1}, 7, "x", {"id": 2}],
                                          "meta": {"current_page": 2, "last_page": 5, "total": 93},
                                          "last_page": 9, "total": 1})");
    const PagedResult a = PagedResult::fromResponse(withMeta);
    ASSERT_EQ(a.items.size(), 2); // non-objects skipped
    EXPECT_EQ(a.items[1]["id"], 2);
    EXPECT_EQ(a.lastPage, 5);
    EXPECT_EQ(a.total, 93);

    const PagedResult b = PagedResult::fromResponse(Json::parse(R"({"data": [], "last_page": 5, "total": 93})"));
    EXPECT_EQ(b.lastPage, 5);
    EXPECT_EQ(b.total, 93);

    struct Case {
        const char* body;
        int lastPage;
        std::optional<qint64> total;
    };
    // No body here has "data", which reads as an empty list. Unreadable paging falls back to one
    // page and no total, while digits in a string such as "6" are accepted.
    const QList<Case> cases{
        {R"({"meta": [1, 2], "last_page": 4, "total": 10})", 4, 10}, // a list "meta" counts as absent
        {R"({"meta": "x", "last_page": "6", "total": "12"})", 6, 12},
        {R"({"meta": {}, "last_page": 4, "total": 10})", 1, std::nullopt}, // only "meta" is read
        {R"({"last_page": 3.0, "total": 2.5})", 1, std::nullopt},          // a fraction does not read
        {R"({"last_page": "trois", "total": null})", 1, std::nullopt},
        {R"({})", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const PagedResult r = PagedResult::fromResponse(Json::parse(c.body));
        EXPECT_EQ(r.lastPage, c.lastPage) << c.body;
        EXPECT_EQ(r.total, c.total) << c.body;
        EXPECT_TRUE(r.items.isEmpty()) << c.body;
    }
    // Missing data is tolerated, but data of the wrong type is an error.
    EXPECT_THROW(PagedResult::fromResponse(Json::parse(R"({"data": {"id": 1}})")), FormatException);
}

namespace {

// A loader whose answers the test gives, page by page.
struct PendingPage {
    int page = 0;
    bool done = false;
    bool taken = false; // the loader has seen the answer
    // Must be filled before done is set, unless error is: the loader reads it without a check.
    std::optional<PagedResult> result;
    QString error;
};

// Polls every millisecond, handing control back to the event loop in between. The shared pointer
// is taken by value, so the coroutine keeps the record alive even when the list has gone.
QCoro::Task<PagedResult> waitFor(std::shared_ptr<PendingPage> pending)
{
    while (!pending->done)
        co_await delay(1ms);
    // Set before a possible throw, so it marks failures as well as results.
    pending->taken = true;
    if (!pending->error.isEmpty())
        throw Exception(pending->error);
    co_return *pending->result;
}

// Row names carry the page number given here, as in "p9-0". A test can pass a number other than
// the requested one to tell which answer the rows came from.
PagedResult pageOf(int page, int count, int lastPage, std::optional<qint64> total = std::nullopt)
{
    PagedResult r;
    for (int i = 0; i < count; ++i)
        r.items.append(Json{{"name", "p" + std::to_string(page) + "-" + std::to_string(i)}});
    r.lastPage = lastPage;
    r.total = total;
    return r;
}

class PagedListTest : public ::testing::Test {
protected:
    // In the order of the requests, not by page: after a reload, index 2 may hold page 1 again.
    std::vector<std::shared_ptr<PendingPage>> calls;
    std::function<void(PendingPage&)> autoAnswer; // answers at once when set

    // The loader captures the fixture, which outlives the list because tests hold the list as a
    // local. The height of 600 px matters, as it decides how many rows fill the screen and so when
    // another page is asked for.
    std::unique_ptr<PagedList> makeList(int rowHeight = 40)
    {
        auto list = std::make_unique<PagedList>(
            [this](int page) {
                auto pending = std::make_shared<PendingPage>();
                pending->page = page;
                calls.push_back(pending);
                // The record is complete before waitFor looks at it, so its loop is skipped and
                // the answer comes without delay.
                if (autoAnswer) {
                    autoAnswer(*pending);
                    pending->done = true;
                }
                return waitFor(pending);
            },
            [rowHeight](const Json& item, QWidget* parent) {
                auto* label = new QLabel(json::qstr(item["name"].get<std::string>()), parent);
                label->setFixedHeight(rowHeight);
                return label;
            },
            QStringLiteral("Aucun devis pour ces filtres."),
            [](qint64 total) { return QString::number(total) + QStringLiteral(" devis"); });
        list->resize(400, 600);
        return list;
    }

    QStringList rowTexts(PagedList& list)
    {
        QStringList out;
        for (const Json& item : list.model()->items())
            out << json::qstr(item["name"].get<std::string>());
        return out;
    }

    // The index must belong to a request already made, otherwise at() throws; tests therefore wait
    // on the size of calls first.
    void answer(int index, PagedResult result)
    {
        calls.at(size_t(index))->result = std::move(result);
        calls.at(size_t(index))->done = true;
    }
    void fail(int index, QString text)
    {
        calls.at(size_t(index))->error = std::move(text);
        calls.at(size_t(index))->done = true;
    }
};

} // namespace

TEST_F(PagedListTest, ShortPagesAreFollowedUntilTheScreenIsFilled)
{
    // 5 rows of 40 px per page: the list keeps asking until 600 px remain below.
    autoAnswer = [](PendingPage& p) { p.result = pageOf(p.page, 5, 20, 100); };
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return list->page() >= 2 && !list->isLoading(); }));
    kit::settle(10);
    const int pages = list->page();
    EXPECT_GE(list->view()->remainingBelow(), PagedList::kPrefetchPixels);
    // Fewer than the 20 pages on offer, so loading stopped because enough was loaded and not
    // because the pages ran out.
    EXPECT_LT(pages, 20);
    EXPECT_EQ(calls.size(), size_t(pages)); // one request per page, in order
    for (int i = 0; i < pages; ++i)
        EXPECT_EQ(calls[size_t(i)]->page, i + 1);
    EXPECT_EQ(kit::byKey<QLabel>(list.get(), "paged-list-count")->text(), "100 devis");
    // Rows are built for the visible part only.
    EXPECT_LT(list->view()->builtRowCount(), 30);
    // More pages remain, so the footer still shows progress although nothing is loading.
    EXPECT_TRUE(kit::byKey(list.get(), "paged-list-footer-progress", true));
}

TEST_F(PagedListTest, ScrollingNearTheEndLoadsOnceAndTheLastPageEndsWithAGap)
{
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 1; }));
    answer(0, pageOf(1, 40, 2)); // 40 rows × 50 px: well past the screen
    ASSERT_TRUE(kit::waitUntil([&] { return list->page() == 1 && !list->isLoading(); }));
    kit::settle(5);
    EXPECT_EQ(calls.size(), 1u);

    QScrollBar* bar = list->view()->verticalScrollBar();
    // Stops 100 px short of the end: coming near it must be enough to ask for page 2.
    bar->setValue(bar->maximum() - 100);
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1]->page, 2);
    bar->setValue(bar->maximum()); // again while page 2 is loading: nothing more
    kit::settle(5);
    EXPECT_EQ(calls.size(), 2u);

    answer(1, pageOf(2, 3, 2));
    ASSERT_TRUE(kit::waitUntil([&] { return list->page() == 2 && !list->isLoading(); }));
    // Page 2 is the last one, so reaching the bottom again must ask for nothing. The 43 rows are
    // 40 from the first page and 3 from the second.
    bar->setValue(bar->maximum());
    kit::settle(5);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(list->model()->rowCount(), 43);
    EXPECT_FALSE(kit::byKey(list.get(), "paged-list-footer-progress", true));
    EXPECT_FALSE(kit::byKey(list.get(), "paged-list-footer-retry", true));
    EXPECT_FALSE(kit::byKey(list.get(), "paged-list-count", true)); // no total, no count line
}

TEST_F(PagedListTest, AReloadSupersedesThePageUnderWay)
{
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 1; }));
    answer(0, pageOf(1, 40, 3));
    ASSERT_TRUE(kit::waitUntil([&] { return list->page() == 1 && !list->isLoading(); }));
    // Starts page 2, which stays unanswered so that the reload below overtakes it.
    list->view()->verticalScrollBar()->setValue(list->view()->verticalScrollBar()->maximum());
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 2; }));

    list->refreshAction()->trigger(); // the pull-to-refresh
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls[2]->page, 1);
    EXPECT_TRUE(kit::byKey(list.get(), "paged-list-reload-progress", true)); // over the old rows
    answer(1, pageOf(2, 40, 3)); // the superseded page answers: dropped
    kit::settle(10);
    // Had the late page been added, there would be 80 rows. Loading goes on because the reload
    // itself has no answer yet.
    EXPECT_EQ(list->model()->rowCount(), 40);
    EXPECT_TRUE(list->isLoading());
    // Marked 9 although page 1 was asked for, so the names prove that the reload replaced the old
    // rows.
    answer(2, pageOf(9, 2, 1));
    ASSERT_TRUE(kit::waitUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(rowTexts(*list), QStringList({"p9-0", "p9-1"}));
    EXPECT_EQ(list->page(), 1);
}

TEST_F(PagedListTest, AFailedReloadKeepsTheRowsAndItsRetryReloads)
{
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 1; }));
    answer(0, pageOf(1, 40, 1));
    ASSERT_TRUE(kit::waitUntil([&] { return list->page() == 1 && !list->isLoading(); }));

    list->refreshAction()->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 2; }));
    fail(1, QStringLiteral("Serveur injoignable."));
    ASSERT_TRUE(kit::waitUntil([&] { return list->error().has_value(); }));
    EXPECT_EQ(list->model()->rowCount(), 40);
    // Brings the footer into view, and also checks that reaching the bottom starts no request
    // while an error stands.
    list->view()->verticalScrollBar()->setValue(list->view()->verticalScrollBar()->maximum());
    kit::settle(5);
    auto* retry = kit::byKey<QPushButton>(list.get(), "paged-list-footer-retry", true);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), "Erreur : Serveur injoignable. — réessayer");
    EXPECT_EQ(calls.size(), 2u); // automatic loading stops

    kit::click(retry);
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 3; }));
    // The retry repeats what failed, the reload from page 1, and does not go on to page 2.
    EXPECT_EQ(calls[2]->page, 1);
    answer(2, pageOf(5, 1, 1));
    ASSERT_TRUE(kit::waitUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(rowTexts(*list), QStringList({"p5-0"}));
}

TEST_F(PagedListTest, AFailedNextPageIsRetriedAsThatPage)
{
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 1; }));
    // Three rows don't fill the screen, so page 2 is requested without any scrolling.
    answer(0, pageOf(1, 3, 2));
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 2; })); // short first page
    fail(1, QStringLiteral("Délai dépassé."));
    ASSERT_TRUE(kit::waitUntil([&] { return list->error().has_value(); }));
    kit::click(kit::byKey<QPushButton>(list.get(), "paged-list-footer-retry", true));
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 3; }));
    // The failed page is asked for again, not the first; its 2 rows then join the 3 already there.
    EXPECT_EQ(calls[2]->page, 2);
    answer(2, pageOf(2, 2, 2));
    ASSERT_TRUE(kit::waitUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(list->model()->rowCount(), 5);
}

TEST_F(PagedListTest, EmptyAndFailedFirstLoads)
{
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 1; }));
    EXPECT_TRUE(kit::byKey<QProgressBar>(list.get(), "paged-list-progress", true));
    // With no rows to keep, the error takes a place of its own with its own retry button, not the
    // footer.
    fail(0, QStringLiteral("Accès refusé."));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(list.get(), "paged-list-error", true) != nullptr; }));
    EXPECT_EQ(kit::byKey<QLabel>(list.get(), "paged-list-error")->text(), "Accès refusé.");
    kit::click(kit::byText(list.get(), "Réessayer"));
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 2; }));
    answer(1, pageOf(1, 0, 1));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(list.get(), "Aucun devis pour ces filtres.") != nullptr; }));
    // An empty last page must not set off another request, even though the screen is far from
    // filled.
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(PagedListTest, AnswerAfterTheListIsGoneIsDropped)
{
    auto list = makeList();
    list->show();
    ASSERT_TRUE(kit::waitUntil([&] { return calls.size() == 1; }));
    // Destroys the list while its loader is still waiting; the record survives in calls and in the
    // coroutine.
    list.reset();
    answer(0, pageOf(1, 3, 1));
    // Makes sure the loader has really resumed, otherwise the test could end before the answer
    // reached anything.
    ASSERT_TRUE(kit::waitUntil([&] { return calls[0]->taken; }));
    kit::settle(10); // nothing to touch: must not crash
    SUCCEED();
}
