/*
 * Drives the discussion screens as a user would: the list, the creation dialog, the thread page
 * and its details panel, and checks both what shows and what was sent. The fixture tests run real
 * widgets in a page stack against a fake HTTP backend: SetUp registers default answers, a test
 * replaces some, openList or openThread builds the page and waits for its loads, then widgets are
 * found by key and requests are counted. Answers must be registered before the action that asks
 * for them. Loops that open a page per case empty the stack and flush deleted widgets before the
 * next one. The plain tests call static helpers or build single widgets, without the backend.
 */
#include "communication/discussions/discussion_create_dialog.h"
#include "communication/discussions/discussion_details_panel.h"
#include "communication/discussions/discussion_thread_elements.h"
#include "communication/discussions/discussion_thread_page.h"
#include "communication/discussions/discussions_page.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/elided_label.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/widgets/paged_list.h"
#include "kit/picture_files.h"
#include "service_test_kit.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/screen_checks.h"
#include "support/time_zone_scope.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>

#include <atomic>

namespace {

// The /g prefix has to match the DEVIS_API_BASE_URL that SetUp loads; changing one alone leaves
// the fake answers unreachable.
const QString kList = QStringLiteral("/g/discussions");
const QString kThread = QStringLiteral("/g/discussions/7");

// Three rows that differ on purpose: 7 is open and unread, 8 is closed with no latest message, 9
// is read only through "participant":false. The first id is a number and the others are strings,
// yet all tiles are looked up by the same key form, such as discussion-tile-7. openList waits for
// exactly three rows, so a row added here must be counted there too.
QByteArray discussionsAnswer()
{
    return R"({"data":[
      {"id":7,"title":"Chantier Villa","status":"open","unread_count":4,"participant":true,
       "latest_message":{"at":"2026-03-03T08:05:00Z","author_name":"Marie","excerpt":"On pose lundi","internal_note":false}},
      {"id":"8","title":"Devis cuisine","status":"closed","unread_count":0,"created_at":"2026-03-01T10:00:00Z"},
      {"id":"9","title":"Lecture seule","participant":false,"subject":{"label":"Q-2026-004"},"last_message_at":"2026-03-02T10:00:00Z"}],
      "meta":{"total":3,"last_page":1}})";
}

// A thread of count messages, oldest first, one a minute from 09:00 UTC on
// 2 March, the last one's id given.
QByteArray threadAnswer(int count, const QString& lastId = {}, const QString& status = QStringLiteral("open"))
{
    // A count of 0 gives an empty array rather than null, since the loop then adds nothing.
    Json messages = Json::array();
    for (int k = 1; k <= count; ++k) {
        Json message = Json::object();
        // Only the last id can be replaced, because the last message is what a poll compares.
        // threadAnswer(3) ends in m3 and threadAnswer(4) in m4, so one more message is enough to
        // make a new last id.
        message["id"] = json::str(k == count && !lastId.isEmpty() ? lastId : QStringLiteral("m%1").arg(k));
        // The first message is at 09:01, since k starts at 1: forty messages run from 09:01 to
        // 09:40 UTC, all on one day.
        message["created_at"] = json::str(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addSecs(60 * k).toString(Qt::ISODate));
        message["body"] = json::str(QStringLiteral("Message numéro %1\nsur deux lignes").arg(k));
        // Odd messages come from the signed-in test user and even ones from Marie, so the parity
        // of count decides whose message ends the thread.
        message["author"] = Json::parse(k % 2 ? R"({"ref":"test-user-id","name":"Moi"})" : R"({"ref":"u-2","name":"Marie Dupont"})");
        messages.push_back(message);
    }
    Json answer = Json::object();
    answer["discussion"] = Json::object();
    answer["discussion"]["id"] = 7;
    answer["discussion"]["title"] = "Chantier Villa";
    answer["discussion"]["status"] = json::str(status);
    answer["discussion"]["subject"] = Json::parse(R"({"label":"Villa Lambert"})");
    answer["messages"] = messages;
    answer["participants"] = Json::parse(R"([{"user_ref":"test-user-id","name":"Moi"},{"user_ref":"u-2","name":"Marie Dupont"},
        {"user_ref":"x-1","name":"Client Lambert","kind":"external","following":false}])");
    return json::dump(answer);
}

// Rights are given by their short name and prefixed here: {"manage"} becomes
// "gestion.messages.discussions.manage" in the permissions array. An empty list gives an empty
// array with the application still authorized, which is how a test describes a user with no right
// beyond access.
QByteArray accessWith(const QStringList& rights)
{
    QStringList quoted;
    for (const QString& right : rights)
        quoted << QStringLiteral("\"gestion.messages.discussions.") + right + u'"';
    return QStringLiteral(R"({"data":{"applications":{"tiskrel-gestion":{"authorized":true,"permissions":[%1]}}}})")
        .arg(quoted.join(u','))
        .toUtf8();
}

// Fills result only when the pushed page is popped, so an empty optional means that the page is
// still open. The pointer is taken by value: the coroutine frame keeps its own share, and the
// optional stays alive although the caller drops the task.
QCoro::Task<void> pushInto(QWidget* from, QWidget* shown, std::shared_ptr<std::optional<QVariant>> result)
{
    *result = co_await pushPageForResult(from, shown);
}

QCoro::Task<void> pickPeopleInto(DiscussionsPage* owner, std::shared_ptr<std::optional<DiscussionPeople>> out)
{
    // The picker starts with Jean already chosen, so one tick in the dialog must give two people,
    // with Jean first.
    DiscussionPeople start;
    start.append({QStringLiteral("u-1"), QStringLiteral("Jean")});
    *out = co_await owner->_pickParticipants(std::move(start));
}

// Fixture of the page tests. It owns the page stack, and through it the pages, and records what
// the thread page tells its owner: "changed" counts onChanged, "pushed" receives the result of the
// page once it closes.
class DiscussionPagesTest : public ServiceTestBase {
protected:
    // Registers an answer for each request that opening the list or threads 7 and 8 makes.
    // Registering the same method and path again in a test replaces the answer given here.
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nTISKREL_SERVER_API_URL=%1/\n").arg(backend.baseUrl()));
        // Noon on 3 March 2026 puts the seeded messages of 2 March on the day before and the
        // latest message of discussion 7 on the current day, whatever the real date.
        Clock::setForTesting(QDateTime(QDate(2026, 3, 3), QTime(12, 0), Qt::UTC));
        // The user starts with the four rights, so the default thread shows its menu entries, its
        // external guests and its journal. Tests about missing rights replace this answer before
        // they open the page.
        backend.on("GET", "/access", 200, accessWith({"view", "manage", "delete", "invite_external"}));
        backend.on("GET", kList, 200, discussionsAnswer());
        backend.on("GET", "/g/discussions/badges", 200, R"({"data":{"unread_total":3,"mention_total":0}})");
        backend.on("GET", kThread, 200, threadAnswer(3));
        backend.on("POST", kThread + "/read", 204, "");
        backend.on("GET", kThread + "/externals", 200, R"({"data":[{"id":"e1","email":"client@lambert.test","name":"Client Lambert"}]})");
        backend.on("GET", kThread + "/journal", 200, R"({"data":[{"event":"Invitation envoyée","created_at":"2026-03-02T09:30:00Z"}]})");
        // Discussion 8 is closed and has no guests or journal; it serves as the other discussion
        // when a test changes the selection.
        backend.on("GET", "/g/discussions/8", 200, threadAnswer(2, {}, "closed"));
        backend.on("POST", "/g/discussions/8/read", 204, "");
        backend.on("GET", "/g/discussions/8/externals", 200, R"({"data":[]})");
        backend.on("GET", "/g/discussions/8/journal", 200, R"({"data":[]})");
    }
    // The pages go first, then the widgets still waiting for deletion, while the backend and the
    // fixed clock are still there for them. Only then is the real clock restored and the base
    // fixture taken down.
    void TearDown() override
    {
        stack.reset();
        kit::dropDeleted();
        Clock::setForTesting(std::nullopt);
        ServiceTestBase::TearDown();
    }

    // Shows the list in a window of the given width, which decides the layout: from 900 the thread
    // opens in a pane, below it is pushed as a page. Returns once the three rows are in the model;
    // the badge request may still be running then. The page belongs to the stack and dies with it.
    DiscussionsPage* openList(int width)
    {
        stack = std::make_unique<TiskrelPageStack>();
        auto* page = new DiscussionsPage;
        stack->setRoot(page);
        stack->resize(width, 800);
        stack->show();
        // An EXPECT, because an ASSERT would need a function returning void. On a failed load the
        // page is still returned and the test goes on.
        EXPECT_TRUE(kit::waitUntil([&] { return page->list() && page->list()->model()->rowCount() == 3; }));
        return page;
    }
    // Pushes thread 7 over a bare root, so that closing the page leaves something on the stack and
    // yields a result in "pushed". Returns when the page is on top and both the thread and its
    // side data have been loaded. A load that failed also counts as finished, which the error pane
    // test relies on.
    DiscussionThreadPage* openThread(int width = 1200, int height = 700, bool embedded = false)
    {
        stack = std::make_unique<TiskrelPageStack>();
        auto* root = new QWidget;
        stack->setRoot(root);
        stack->resize(width, height);
        stack->show();
        // onChanged captures the fixture, which outlives the page because TearDown empties the
        // stack. onDeleted stays empty, so a deletion has to show through the closing of the page.
        auto* page = new DiscussionThreadPage({.discussionId = "7", .title = "Titre connu", .service = DiscussionsService(), .embedded = embedded,
                                               .onChanged = [this] { ++changed; }, .onDeleted = {}, .access = std::nullopt});
        // A new optional for each call: a loop that opens several threads must not see the result
        // of the one before.
        pushed = std::make_shared<std::optional<QVariant>>();
        launchPush(root, page);
        EXPECT_TRUE(kit::waitUntil([&] { return stack->top() == page && !page->isLoading() && page->sideLoaded(); }));
        return page;
    }
    // Discards the task on purpose. The push goes on by itself and writes into "pushed" when the
    // page closes, while the test continues with the page open.
    void launchPush(QWidget* root, QWidget* page)
    {
        (void)pushInto(root, page, pushed);
    }
    int count(const char* method, const QString& path) const { return backend.count(QLatin1String(method), path); }
    // Finds a widget of the stack only while it is shown, so a null result covers both a widget
    // that was never built and one that is hidden.
    QWidget* visible(const QString& key) const { return kit::byKey(stack.get(), key, true); }

    FakePlugins plugins;
    std::unique_ptr<TiskrelPageStack> stack;
    std::shared_ptr<std::optional<QVariant>> pushed;
    // Never reset by the helpers; a test that loops over cases sets it back to 0 itself.
    int changed = 0;
    QTemporaryDir folder;
};

// --- the list ---

TEST(DiscussionTiles, RulesOfARow)
{
    // The clock is given in local time here because the dates of the cases have no zone. Both
    // sides are then read the same way and the results do not depend on the machine's time zone.
    Clock::setForTesting(QDateTime(QDate(2026, 3, 3), QTime(12, 0)));
    struct Case {
        const char* name;
        const char* discussion;
        // True when the user has opened the discussion since the list was loaded: the answer still
        // says 2 unread, and the row must show 0.
        bool locallyRead;
        const char* title;
        qint64 unread;
        const char* preview;
        bool readOnly;
        QStringList tags;
        // Follows the distance to the fixed day of 3 March: the same day gives the time, 09:05,
        // the day before gives "Hier", and 30 December gives the short date 30/12/25. It is empty
        // when the discussion carries no usable date.
        const char* when;
    };
    // The cases also fix the fallbacks: a missing title becomes "Discussion", a missing message
    // becomes "Aucun message", and a status without a label of its own shows as it came, like
    // "paused". A subject without label adds no tag, and a latest_message that is an array instead
    // of an object counts as none.
    const QList<Case> cases{
        {"open, no subject: no third line", R"({"id":1,"title":"A","unread_count":2,"latest_message":{"at":"2026-03-03T09:05:00","author_name":"Marie","excerpt":"Bonjour"}})",
         false, "A", 2, "Marie : Bonjour", false, {}, "09:05"},
        {"read here meanwhile", R"({"id":1,"title":"A","unread_count":2})", true, "A", 0, "Aucun message", false, {}, ""},
        {"closed without subject", R"({"id":2,"status":"closed","unread_count":"3","created_at":"2026-03-02T10:00:00"})", false, "Discussion", 0,
         "Aucun message", false, {"Close"}, "Hier"},
        {"a note, subject, read only", R"({"id":3,"title":"C","status":"archived","participant":false,"subject":{"label":"Villa"},
          "last_message_at":"2025-12-30T10:00:00","latest_message":{"internal_note":true,"excerpt":"x"}})",
         false, "C", 0, "🔒  : x", true, {"Villa", "Archivée"}, "30/12/25"},
        {"an unknown status, a subject without label", R"({"id":4,"title":"D","status":"paused","subject":{},"latest_message":[]})", false, "D", 0,
         "Aucun message", false, {"paused"}, ""},
    };
    for (const Case& c : cases) {
        // Names the case in each failure, since the expectations below are shared by all of them.
        SCOPED_TRACE(c.name);
        const DiscussionTile::Look look = DiscussionTile::describe(Json::parse(c.discussion), c.locallyRead);
        EXPECT_EQ(look.title, QString::fromUtf8(c.title));
        EXPECT_EQ(look.unread, c.unread);
        EXPECT_EQ(look.preview, QString::fromUtf8(c.preview));
        EXPECT_EQ(look.readOnly, c.readOnly);
        EXPECT_EQ(look.tags, c.tags);
        EXPECT_EQ(look.when, QString::fromUtf8(c.when));
    }
    // A plain test has no TearDown, so it must give the real clock back itself, or the tests that
    // follow would run on 3 March.
    Clock::setForTesting(std::nullopt);
}

// What a hover over widget offers: its tooltip once the toolkit asked for it.
QString hoverText(QWidget* widget)
{
    const QPoint inside = widget->rect().center();
    QHelpEvent hover(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    // The event is delivered synchronously, so a tooltip set by the widget's own handler can be
    // read on return. Reading toolTip() without it would miss a text that is only decided on
    // hover.
    QApplication::sendEvent(widget, &hover);
    // Closes the popup that the event may have opened, so that it does not stay on screen for the
    // next check.
    QToolTip::hideText();
    return widget->toolTip();
}

// The same tile is laid out at two widths: at 1400 both texts fit, at 300 both are cut.
// "participant":false adds the "Lecture" mark whose place is checked against the preview.
TEST(DiscussionTiles, ACutTextEndsInAnEllipsisShowsWholeOnHoverAndLectureFollowsThePreview)
{
    const QString title = QStringLiteral("Chantier Villa des Tilleuls – pose des châssis du premier étage");
    const QString preview = QStringLiteral("Marie : Les châssis arrivent jeudi, pose prévue vendredi matin");
    const Json discussion{{"id", 5}, {"title", json::str(title)}, {"participant", false},
                          {"latest_message", {{"author_name", "Marie"}, {"excerpt", "Les châssis arrivent jeudi, pose prévue vendredi matin"}}}};
    for (const int width : {1400, 300}) {
        SCOPED_TRACE(width);
        DiscussionTile tile(discussion, {}, false, false);
        tile.resize(width, 90);
        tile.show();
        auto* titleLabel = kit::byKey<TiskrelElidedLabel>(&tile, QStringLiteral("discussion-tile-title"));
        auto* previewLabel = kit::byKey<TiskrelElidedLabel>(&tile, QStringLiteral("discussion-tile-preview"));
        QWidget* reading = kit::byKey(&tile, QStringLiteral("discussion-tile-readonly"));
        ASSERT_TRUE(titleLabel && previewLabel && reading);
        // Positions mean nothing until the layout has run: before that the mark may still stand at
        // x 0. The wait ends when the title is narrower than the tile and the mark has moved.
        ASSERT_TRUE(kit::waitUntil([&] { return titleLabel->width() > 0 && titleLabel->width() < width && reading->x() > 0; }));
        for (TiskrelElidedLabel* label : {titleLabel, previewLabel}) {
            if (width > 1000) {
                EXPECT_EQ(label->shownText(), label->text());
                // A text shown whole must offer no tooltip, since it would only repeat what can be
                // read.
                EXPECT_EQ(hoverText(label), QString());
            } else {
                EXPECT_TRUE(label->shownText().endsWith(u'…')) << label->shownText().toStdString();
                EXPECT_EQ(hoverText(label), label->text());
            }
        }
        // Right after the preview's text, whatever room the row has.
        EXPECT_EQ(reading->x(), previewLabel->geometry().right() + 1 + 6);
        // The preview label never grows beyond its text; if it took the spare width of a wide row,
        // the mark would drift away from the words. In the check above, QRect::right() is the last
        // pixel inside the label, hence the + 1 before the gap of 6.
        EXPECT_LE(previewLabel->width(), previewLabel->sizeHint().width());
    }
}

// A chip shows its count only for a JSON number above zero. 0, null and the string "3" all leave
// the bare label, while 3 gives "Non lues · 3". The total takes its plural from 2 on.
TEST(DiscussionTiles, ChipsAndTotals)
{
    EXPECT_EQ(DiscussionsPage::chipText("Non lues", Json(0)), "Non lues");
    EXPECT_EQ(DiscussionsPage::chipText("Non lues", Json()), "Non lues");
    EXPECT_EQ(DiscussionsPage::chipText("Non lues", Json("3")), "Non lues");
    EXPECT_EQ(DiscussionsPage::chipText("Non lues", Json(3)), "Non lues · 3");
    EXPECT_EQ(DiscussionsPage::chipText("@ Mentions", Json(3)), "@ Mentions · 3");
    EXPECT_EQ(DiscussionsPage::totalText(1), "1 discussion");
    EXPECT_EQ(DiscussionsPage::totalText(2), "2 discussions");
}

TEST_F(DiscussionPagesTest, BadgesComeFromDataOrTheWholeAnswer)
{
    struct Case {
        const char* name;
        // An empty answer stands for a failure: the loop turns it into a status 500.
        QByteArray answer;
        const char* unread;
    };
    // The counts are read under "data" when it is an object, and from the answer itself when there
    // is no "data". An array under "data" is neither, so the chips keep their bare labels, as they
    // do after an error.
    const QList<Case> cases{
        {"under data", R"({"data":{"unread_total":3,"mention_total":0}})", "Non lues · 3"},
        {"the whole answer", R"({"unread_total":5})", "Non lues · 5"},
        {"data of another form keeps the chips", R"({"data":[1]})", "Non lues"},
        {"a failure keeps the chips", "", "Non lues"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on("GET", "/g/discussions/badges", c.answer.isEmpty() ? 500 : 200, c.answer);
        DiscussionsPage* page = openList(1200);
        // openList only waits for the rows. The badge answer has to be in, and applied, before the
        // labels are read; otherwise the two cases that expect a bare label would pass too early.
        ASSERT_TRUE(kit::requestsEnded());
        kit::settle();
        EXPECT_EQ(kit::byKey<QPushButton>(page, "discussions-unread")->text(), QString::fromUtf8(c.unread));
        // In the first case the mention count is 0 and in the others it is absent or unreadable,
        // so this chip must stay bare throughout.
        EXPECT_EQ(kit::byKey<QPushButton>(page, "discussions-mentions")->text(), "@ Mentions");
        stack.reset();
        kit::dropDeleted();
    }
}

// Pins the limit of the two layouts from both sides: 900 is the first width that splits, 899 the
// last that pushes.
TEST_F(DiscussionPagesTest, AWindowOf900SplitsAndOf899PushesTheThread)
{
    for (const int width : {899, 900}) {
        SCOPED_TRACE(width);
        // Requests are counted per width below; without this the second pass would see two badge
        // requests.
        backend.clearRequests();
        DiscussionsPage* page = openList(width);
        EXPECT_EQ(page->_isWide(), width >= 900);
        auto* tile = kit::byKey<DiscussionTile>(page, "discussion-tile-7", true);
        ASSERT_NE(tile, nullptr);
        EXPECT_NE(kit::byKey(tile, "discussion-tile-unread"), nullptr);
        kit::click(tile);
        if (width >= 900) {
            // Still one page on the stack: the thread opened inside the list page.
            EXPECT_EQ(stack->count(), 1);
            ASSERT_TRUE(page->selection());
            EXPECT_EQ(page->selection()->id, "7");
            ASSERT_TRUE(page->paneThread());
            // The key of the thread carries the discussion's id, which tells the pane's content
            // apart from that of another row.
            EXPECT_EQ(page->paneThread()->objectName(), "thread-7");
            // The pill and the bold title go at once.
            auto* shown = kit::byKey<DiscussionTile>(page, "discussion-tile-7", true);
            // The tile is looked up again after the click, as the row may have been rebuilt to
            // show its new state.
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->look().unread, 0);
            EXPECT_TRUE(shown->isSelected());
            EXPECT_EQ(kit::byKey(shown, "discussion-tile-unread"), nullptr);
            // The chips are not counted again for it.
            EXPECT_EQ(count("GET", "/g/discussions/badges"), 1);
            // Narrow and wide again: the selection and its thread stay (a
            // reply being typed with it), hidden meanwhile.
            const QPointer<DiscussionThreadPage> kept = page->paneThread();
            stack->resize(899, 800);
            // The QPointer turns null if the thread is destroyed, so this wait succeeds only if
            // the page was hidden and kept. A rebuilt thread would lose the reply being typed.
            ASSERT_TRUE(kit::waitUntil([&] { return !page->_isWide() && kept && !kept->isVisible(); }));
            EXPECT_TRUE(page->selection());
            stack->resize(1000, 800);
            ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() == kept.data() && kept && kept->isVisible(); }));
        } else {
            ASSERT_TRUE(kit::waitUntil([&] { return stack->count() == 2; }));
            // A pushed thread leaves no selection in the list, since there is no pane for the
            // selection to describe.
            EXPECT_FALSE(page->selection());
            auto* thread = qobject_cast<DiscussionThreadPage*>(stack->top());
            ASSERT_NE(thread, nullptr);
            EXPECT_FALSE(thread->isEmbedded());
            ASSERT_TRUE(kit::waitUntil([&] { return !thread->isLoading(); }));
            // Taken before the pop, because coming back from a pushed thread reloads the list: the
            // generation must rise by exactly one.
            const int generation = page->generation();
            stack->pop();
            ASSERT_TRUE(kit::waitUntil([&] { return page->generation() == generation + 1; }));
        }
        ASSERT_TRUE(kit::requestsEnded());
        stack.reset();
        kit::dropDeleted();
    }
}

TEST_F(DiscussionPagesTest, TheStatusAndTheSearchShapeTheRequest)
{
    DiscussionsPage* page = openList(1200);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // each choice below sets the index and then emits the signal by hand.
    auto* status = kit::byKey<QComboBox>(page, "discussions-status");
    const auto lastQuery = [&] { return backend.requests("GET", kList).last(); };
    status->setCurrentIndex(3);
    emit status->activated(3);
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", kList) == 2; }));
    // The last entry asks for "all" explicitly, whereas the first one, tested next, sends no
    // status parameter and leaves the default to the server.
    EXPECT_EQ(lastQuery().queryValue("status"), "all");
    status->setCurrentIndex(0);
    emit status->activated(0);
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", kList) == 3; }));
    EXPECT_FALSE(lastQuery().query.contains("status"));

    // One request for a burst of typing.
    {
        // The short delay lasts only for this block; the scoped object restores the former value
        // at its end. One millisecond still groups the three keys, since they are typed in one go
        // before the timer can fire.
        ScopedTunable quick(kDiscussionSearchDelay, std::chrono::milliseconds(1));
        kit::typeText(kit::byKey(page, "discussions-search"), QStringLiteral("vil"));
        ASSERT_TRUE(kit::waitUntil([&] { return count("GET", kList) == 4; }));
        // Waits for further requests before counting again: the fourth one alone does not prove
        // that no fifth was on its way.
        ASSERT_TRUE(kit::requestsEnded());
        kit::settle();
        EXPECT_EQ(count("GET", kList), 4);
        EXPECT_EQ(lastQuery().queryValue("q"), "vil");
    }
    // Enter goes at once.
    ScopedTunable never(kDiscussionSearchDelay, std::chrono::minutes(10));
    kit::typeText(kit::byKey(page, "discussions-search"), QStringLiteral("la"));
    QTest::keyClick(kit::byKey(page, "discussions-search"), Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return count("GET", kList) == 5; }));
    // The field still held "vil" from the burst, and "la" was typed after it.
    EXPECT_EQ(lastQuery().queryValue("q"), "villa");
    // The list's object name carries the generation, so the list on screen must be the one built
    // for the latest reload.
    EXPECT_EQ(page->list()->objectName(), QStringLiteral("discussions-%1").arg(page->generation()));
}

// Covers the life of the thread in the pane: kept for a tap on the same row, replaced for another
// row, and removed with its selection when the discussion is deleted.
TEST_F(DiscussionPagesTest, ThePaneKeepsItsThreadForTheSameTapAndDeletingClearsIt)
{
    backend.on("DELETE", kThread, 204, "");
    DiscussionsPage* page = openList(1200);
    kit::click(kit::byKey(page, "discussion-tile-7", true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() && !page->paneThread()->isLoading(); }));
    const QPointer<DiscussionThreadPage> first = page->paneThread();
    // A second tap on the selected row must not rebuild the thread: the pointer compared below
    // stays the same, and with it whatever the page holds.
    kit::click(kit::byKey(page, "discussion-tile-7", true));
    kit::settle();
    EXPECT_EQ(page->paneThread(), first.data());
    kit::click(kit::byKey(page, "discussion-tile-8", true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() && page->paneThread()->discussionId() == "8"; }));
    // The replaced page must really be destroyed and not only hidden, or its polling could go on
    // behind the new one.
    ASSERT_TRUE(kit::waitUntil([&] { return first.isNull(); }));
    kit::click(kit::byKey(page, "discussion-tile-7", true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() && page->paneThread()->discussionId() == "7" && !page->paneThread()->isLoading(); }));

    const int generation = page->generation();
    // Goes in through the same entry as the menu, which asks for a confirmation before it sends
    // anything.
    page->paneThread()->choose(QStringLiteral("delete"));
    kit::click(kit::waitForControl(stack.get(), "discussion-delete-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return count("DELETE", kThread) == 1 && !page->selection(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return visible("discussions-no-selection-text") != nullptr; }));
    // A lower bound: the list must have been reloaded after the deletion, but how many times is
    // left open.
    EXPECT_GE(page->generation(), generation + 1);
}

// A reply typed in the pane is asked about before another discussion takes
// its place, and narrowing the window keeps it: kept, it stays as typed;
// abandoned, the other discussion shows.
TEST_F(DiscussionPagesTest, AReplyTypedInThePaneIsAskedAboutBeforeAnotherDiscussionReplacesIt)
{
    DiscussionsPage* page = openList(1200);
    kit::click(kit::byKey(page, "discussion-tile-7", true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() && !page->paneThread()->isLoading(); }));
    const QPointer<DiscussionThreadPage> first = page->paneThread();
    // The field is looked up once and read again after each step, so the checks on its text are
    // also checks that this same widget survived.
    auto* field = qobject_cast<QPlainTextEdit*>(kit::waitForControl(first, "discussion-composer-field"));
    ASSERT_NE(field, nullptr);
    kit::typeText(field, QStringLiteral("Je passe demain"));

    kit::click(kit::byKey(page, "discussion-tile-8", true));
    QWidget* keep = kit::waitForControl(stack.get(), "confirm-cancel");
    ASSERT_NE(keep, nullptr) << "no question";
    kit::click(keep);
    // The question has to be gone before the pane is examined, since the page acts on the choice
    // only once the dialog has closed.
    ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(stack.get(), "confirm-cancel", true); }));
    kit::settle();
    ASSERT_TRUE(first);
    EXPECT_EQ(page->paneThread(), first.data());
    EXPECT_EQ(field->toPlainText(), "Je passe demain");

    stack->resize(899, 800);
    // Narrowing hides the pane without asking: nothing is lost, because the thread comes back with
    // its text when the window is wide again.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->_isWide() && first && !first->isVisible(); }));
    stack->resize(1200, 800);
    ASSERT_TRUE(kit::waitUntil([&] { return first && first->isVisible(); }));
    EXPECT_EQ(field->toPlainText(), "Je passe demain");

    kit::click(kit::byKey(page, "discussion-tile-8", true));
    // Keeping the reply the first time must not count for later: the next attempt to leave asks
    // again.
    QWidget* abandon = kit::waitForControl(stack.get(), "confirm-accept");
    ASSERT_NE(abandon, nullptr) << "no question the second time";
    kit::click(abandon);
    ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() && page->paneThread()->discussionId() == "8"; }));
    // Abandoning destroys the old thread together with its reply.
    ASSERT_TRUE(kit::waitUntil([&] { return first.isNull(); }));
}

// --- the creation dialog ---

TEST_F(DiscussionPagesTest, CreatingChecksTheTitleThenTheObject)
{
    // The stray "x" beside the real object must not keep the picker from listing Q1.
    backend.on("GET", "/g/discussions/objets", 200, R"({"data":[{"id":"Q1","label":"Devis Q1","detail":"Lambert"},"x"]})");
    // Created, but without an id, so the page has nothing to open.
    backend.on("POST", kList, 201, R"({"data":{}})");
    DiscussionsPage* page = openList(1200);
    launch(page, page->_create());
    auto* dialog = kit::byKey<DiscussionCreateDialog>(stack.get(), "discussion-create");
    // The dialog opens asynchronously; the condition assigns the pointer on each try and ends when
    // the dialog is shown.
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<DiscussionCreateDialog>(stack.get(), "discussion-create", true)); }));
    dialog->titleField()->setText(QStringLiteral("   "));
    kit::click(kit::byKey(stack.get(), "discussion-create-submit"));
    // A title made only of spaces counts as empty. The title is checked before the object, so this
    // message comes first.
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->errorText() == "Donnez un titre à la discussion."; }));
    dialog->titleField()->setText(QStringLiteral("  Pose châssis "));
    dialog->chooseSubjectType(QStringLiteral("quote"));
    kit::click(kit::waitForControl(stack.get(), "discussion-create-choose-subject"));
    kit::click(kit::waitForControl(stack.get(), "discussion-subject-row-Q1"));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->subject().has_value(); }));
    // The chosen object keeps its id and label, gains the type it was searched under and loses the
    // "detail" that the picker's row received.
    EXPECT_EQ(json::dump(*dialog->subject()), R"({"id":"Q1","label":"Devis Q1","type":"quote"})");
    // Another type clears the object; creating then asks for one.
    dialog->chooseSubjectType(QStringLiteral("chantier"));
    // An object belongs to its type: keeping Q1 under "chantier" would send a quote as a site.
    EXPECT_FALSE(dialog->subject());
    kit::click(kit::byKey(stack.get(), "discussion-create-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->errorText() == "Choisissez un objet dans la liste."; }));
    // Both refusals so far were decided in the dialog, without any request.
    EXPECT_EQ(count("POST", kList), 0);

    // No object: the creation goes; an answer without id closes without reloading.
    dialog->chooseSubjectType(std::nullopt);
    // Both counters are taken just before the creation, to prove below that nothing was reloaded
    // after it.
    const int generation = page->generation();
    const int lists = count("GET", kList);
    kit::click(kit::byKey(stack.get(), "discussion-create-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), "discussion-create", true) == nullptr; }));
    ASSERT_EQ(count("POST", kList), 1);
    // The title goes out as typed, spaces included; they are only ignored for the empty check.
    // With no object and no participant chosen, neither key is sent at all.
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", kList).first().body)), R"({"title":"  Pose châssis ","visibility":"private"})");
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    // Without an id in the answer the dialog closes and the list stays as it was, with no
    // selection.
    EXPECT_EQ(page->generation(), generation);
    EXPECT_EQ(count("GET", kList), lists);
    EXPECT_FALSE(page->selection());
}

TEST_F(DiscussionPagesTest, ACreationHoldsItsRouteThenOpensTheNewDiscussion)
{
    HeldAnswers held;
    // The server receives the request but answers only on release(), which keeps the dialog in its
    // writing state for as long as the checks need.
    backend.on("POST", kList, held.hold(FakeResponse::json(201, R"({"data":{"id":7}})")));
    DiscussionsPage* page = openList(1200);
    launch(page, page->_create());
    DiscussionCreateDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<DiscussionCreateDialog>(stack.get(), "discussion-create", true)); }));
    dialog->titleField()->setText(QStringLiteral(" Pose "));
    dialog->chooseVisibility(QStringLiteral("public"));
    dialog->setParticipants(DiscussionPeople{{QStringLiteral("u-2"), QStringLiteral("Marie")}, {QStringLiteral("u-1"), QStringLiteral("Jean")}});
    kit::click(kit::byKey(stack.get(), "discussion-create-submit"));
    // The request has reached the server and has no answer yet: from here on the state checked is
    // that of a running write.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_FALSE(kit::byKey<QPushButton>(stack.get(), "discussion-create-cancel")->isEnabled());
    // Escape leaves the route open while it writes.
    FocusRoute* route = FocusRoute::of(dialog);
    ASSERT_NE(route, nullptr);
    // While the route is held open, closing it would leave the user without the outcome of a
    // creation that may still succeed. Cancel is disabled for the same reason, and Escape does
    // nothing.
    EXPECT_TRUE(route->isHeldOpen());
    QTest::keyClick(route, Qt::Key_Escape);
    kit::settle();
    EXPECT_NE(kit::byKey(stack.get(), "discussion-create", true), nullptr);
    const int generation = page->generation();
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return page->selection() && page->paneThread(); }));
    // The request carried " Pose " as typed, but the selection shows the trimmed title.
    EXPECT_EQ(page->selection()->title, "Pose");
    // Exactly one reload brings the new discussion into the list before its thread opens in the
    // pane.
    EXPECT_EQ(page->generation(), generation + 1);
    EXPECT_EQ(json::dump(json::parse(backend.requests("POST", kList).first().body)),
              R"({"title":" Pose ","visibility":"public","participants":[{"user_ref":"u-2"},{"user_ref":"u-1"}]})");
}

TEST_F(DiscussionPagesTest, AFailedCreationKeepsEverything)
{
    // The message shown comes from the "errors" object of the answer, here the first text given
    // for "title".
    backend.on("POST", kList, 422, R"({"errors":{"title":["Titre déjà pris"]}})");
    DiscussionsPage* page = openList(1200);
    launch(page, page->_create());
    DiscussionCreateDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = kit::byKey<DiscussionCreateDialog>(stack.get(), "discussion-create", true)); }));
    dialog->titleField()->setText(QStringLiteral("Pose"));
    dialog->setParticipants(DiscussionPeople{{QStringLiteral("u-2"), QStringLiteral("Marie")}});
    kit::click(kit::byKey(stack.get(), "discussion-create-submit"));
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->errorText() == "Titre déjà pris"; }));
    // After a failure the dialog has to be usable again: both buttons enabled, and the title and
    // people still there for a second try.
    EXPECT_TRUE(kit::byKey<QPushButton>(stack.get(), "discussion-create-submit")->isEnabled());
    EXPECT_TRUE(kit::byKey<QPushButton>(stack.get(), "discussion-create-cancel")->isEnabled());
    EXPECT_EQ(dialog->titleField()->text(), "Pose");
    EXPECT_EQ(dialog->participants().size(), 1);
}

// The picker works on its own copy of the people and returns it even when it is closed by a click
// outside, so a tick made before that is not lost.
TEST_F(DiscussionPagesTest, TheColleaguePickerGivesItsCopyBackHoweverItCloses)
{
    // The rows go from complete to unusable: Sophie has a name, 6 shows its email instead, 9 has
    // neither and shows "Collègue", and the bare 3 is not an object.
    backend.on("GET", "/g/discussions/participants", 200,
               R"({"data":[{"id":5,"name":"Sophie","detail":"Atelier"},{"id":6,"email":"jean@x.test"},{"id":9},3]})");
    DiscussionsPage* page = openList(1200);
    ScopedTunable quick(kDiscussionPickerDelay, std::chrono::milliseconds(1));
    auto result = std::make_shared<std::optional<DiscussionPeople>>();
    (void)pickPeopleInto(page, result);
    QLineEdit* field = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (field = kit::byKey<QLineEdit>(stack.get(), "discussion-people-search", true)); }));
    kit::typeText(field, QStringLiteral("s"));
    ASSERT_NE(kit::waitForControl(stack.get(), "discussion-people-prompt"), nullptr);
    kit::settle();
    // One letter is too short to search: the prompt stays and nothing is sent. The second letter
    // makes "so", which is sent.
    EXPECT_EQ(count("GET", "/g/discussions/participants"), 0);
    kit::typeText(field, QStringLiteral("o"));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), "discussion-people-row-5", true) != nullptr; }));
    EXPECT_EQ(backend.requests("GET", "/g/discussions/participants").last().queryValue("q"), "so");
    EXPECT_NE(kit::byText(stack.get(), "jean@x.test"), nullptr);
    EXPECT_NE(kit::byText(stack.get(), "Collègue"), nullptr);
    kit::click(kit::byKey(stack.get(), "discussion-people-row-5", true));
    // A tap beside the dialog closes it; the tick counts.
    FocusRoute* route = FocusRoute::of(kit::byKey(stack.get(), "discussion-people-picker", true));
    ASSERT_NE(route, nullptr);
    // The route covers the area around the dialog, so a point near its corner lies beside the
    // dialog and closes it.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(kit::waitUntil([&] { return result->has_value(); }));
    // Jean, given at the start, comes first and the ticked Sophie is added after him. Her numeric
    // id 5 comes back as the string "5".
    ASSERT_EQ((*result)->size(), 2);
    EXPECT_EQ((*result)->at(1), (QPair<QString, QString>{"5", "Sophie"}));
}

// --- the thread ---

TEST(DiscussionThread, DaySeparatorsFollowLocalDays)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    struct Case {
        const char* zone;
        QStringList times;
        QList<int> separated; // message indexes that get a separator
    };
    // Brussels is one hour ahead of UTC on these dates and Tokyo nine. In the second case 14:30
    // and 15:10 UTC are 23:30 and 00:10 in Tokyo, two days; in the third 23:30 and 00:10 UTC are
    // 08:30 and 09:10 on 3 March, one day. "pas une date" is treated like a missing date.
    const QList<Case> cases{
        // 23:30 and 00:10 local on consecutive days, the same UTC date.
        {"Europe/Brussels", {"2026-03-02T22:30:00Z", "2026-03-02T23:10:00Z"}, {0, 1}},
        {"Asia/Tokyo", {"2026-03-02T14:30:00Z", "2026-03-02T15:10:00Z"}, {0, 1}},
        // Across UTC midnight but the same local day.
        {"Asia/Tokyo", {"2026-03-02T23:30:00Z", "2026-03-03T00:10:00Z"}, {0}},
        // A message without a date neither separates nor changes the day.
        {"Europe/Brussels", {"2026-03-02T10:00:00Z", "", "2026-03-02T11:00:00Z", "pas une date"}, {0}},
        {"Europe/Brussels", {"", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.times.join(' ').toStdString());
        // The zone is in force until the end of the iteration, so the day split below runs under
        // it and the next case starts from the former zone.
        TimeZoneScope zone(c.zone);
        QList<Json> messages;
        for (const QString& time : c.times)
            messages.append(time.isEmpty() ? Json::object() : Json{{"created_at", json::str(time)}});
        QList<int> indexes;
        // The result pairs the index of a message with the label to draw above it; messages that
        // need no separator are simply absent.
        for (const auto& [index, label] : DiscussionThreadPage::daySeparators(messages)) {
            indexes << index;
            EXPECT_FALSE(label.isEmpty());
        }
        EXPECT_EQ(indexes, c.separated);
    }
    Clock::setForTesting(std::nullopt);
}

// A message is the user's own when its author's ref equals the id of the signed-in user. The name
// plays no part: here it is "Autre nom", and the message still matches.
TEST(DiscussionThread, OwnMessagesNeedASignedInUser)
{
    const Json mine = Json::parse(R"({"author":{"ref":"test-user-id","name":"Autre nom"}})");
    // An empty ref must match nobody, or unsigned messages could be drawn as the user's own.
    const Json blank = Json::parse(R"({"author":{"ref":""}})");
    EXPECT_FALSE(DiscussionThreadPage::_isMine(mine));
    {
        // The session lives for this block only, so the same message is tested before, during and
        // after the sign-in.
        TestSession session;
        EXPECT_TRUE(DiscussionThreadPage::_isMine(mine));
        EXPECT_FALSE(DiscussionThreadPage::_isMine(blank));
        // An author given as a plain string is not an object with a ref and cannot match, even
        // with the right text.
        EXPECT_FALSE(DiscussionThreadPage::_isMine(Json::parse(R"({"author":"test-user-id"})")));
    }
    EXPECT_FALSE(DiscussionThreadPage::_isMine(mine));
}

// A poll is compared by its last message id alone. With the same id nothing is redrawn or marked
// as read, even if something else in the answer has changed.
TEST_F(DiscussionPagesTest, APollWithTheSameLastMessageChangesNothing)
{
    // With ten minutes between ticks the only polls are the calls to _refresh made here, so the
    // counts below are exact.
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    DiscussionThreadPage* page = openThread();
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    const int redraws = page->redrawCount();
    const int reads = count("POST", kThread + "/read");
    // The first load marks the thread as read once; this is the base the polls must not raise.
    EXPECT_EQ(reads, 1);
    // Same last message, another status: nothing shows.
    backend.on("GET", kThread, 200, threadAnswer(3, {}, "closed"));
    kit::await(page->_refresh());
    EXPECT_EQ(page->redrawCount(), redraws);
    EXPECT_EQ(count("POST", kThread + "/read"), reads);
    // The composer stays although the answer now says "closed": the new status was dropped
    // together with the rest of the poll.
    EXPECT_NE(visible("discussion-composer"), nullptr);
    // No message at all: dropped too.
    backend.on("GET", kThread, 200, R"({"discussion":{"title":"Autre"},"messages":[]})");
    kit::await(page->_refresh());
    EXPECT_EQ(page->redrawCount(), redraws);
}

TEST_F(DiscussionPagesTest, ANewMessageScrollsAReaderNearTheEndOnly)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    // Shortens the scroll animation, so the wait for the end position does not depend on its
    // duration.
    ScopedTunable quick(kDiscussionScrollDuration, std::chrono::milliseconds(1));
    // Forty messages of two lines overflow the window of 600, so there is something to scroll. The
    // wait below also makes sure that the first jump to the end is over before the bar is moved by
    // hand.
    backend.on("GET", kThread, 200, threadAnswer(40));
    DiscussionThreadPage* page = openThread(1200, 600);
    QScrollBar* bar = page->scroll()->verticalScrollBar();
    ASSERT_TRUE(kit::waitUntil([&] { return bar->maximum() > 400 && bar->value() == bar->maximum(); }));
    // The first load's read mark is counted before each poll's is waited for.
    ASSERT_TRUE(kit::requestsEnded());
    ASSERT_EQ(count("POST", kThread + "/read"), 1);
    struct Case {
        int fromEnd;
        bool follows;
    };
    int size = 40;
    // The limit for following lies between the two distances: a reader 100 pixels from the end is
    // taken along, one at 200 is left in place.
    for (const Case c : {Case{100, true}, Case{200, false}}) {
        SCOPED_TRACE(c.fromEnd);
        const int reads = count("POST", kThread + "/read");
        bar->setValue(bar->maximum() - c.fromEnd);
        const int before = bar->value();
        // Each pass adds a message, so the last id becomes m41, then m42, and the poll counts as
        // new.
        backend.on("GET", kThread, 200, threadAnswer(++size));
        kit::await(page->_refresh());
        // The read mark follows a poll that brought something new, so it tells that the answer was
        // taken in.
        ASSERT_TRUE(kit::waitUntil([&] { return count("POST", kThread + "/read") == reads + 1; }));
        if (c.follows) {
            // before + fromEnd is the old maximum. Asking for more than that ensures the bar
            // reached the end of the longer thread: with an old maximum of 2000 and 100 from the
            // end, before is 1900 and the new maximum must exceed 2000.
            ASSERT_TRUE(kit::waitUntil([&] { return bar->value() == bar->maximum() && bar->maximum() > before + c.fromEnd; }));
        } else {
            // Nothing is expected to move, so there is no condition to wait for; a few turns of
            // the event loop give a wrong scroll the time to show.
            kit::settle(5);
            EXPECT_EQ(bar->value(), before);
        }
    }
    EXPECT_EQ(changed, 0); // polls tell nobody
}

// The timer keeps ticking during a load or a send, but its ticks must start no poll. The test
// tells ticks from polls through two counters: tickCount has to rise while pollCount stands still.
TEST_F(DiscussionPagesTest, NoTickDuringTheFirstLoadOrASend)
{
    ScopedTunable often(kDiscussionPollInterval, std::chrono::milliseconds(5));
    {
        HeldAnswers held;
        backend.on("GET", kThread, held.hold(FakeResponse::json(200, threadAnswer(3))));
        stack = std::make_unique<TiskrelPageStack>();
        // Built by hand and set as root, since openThread would wait for the very load that is
        // held back here.
        auto* page = new DiscussionThreadPage({.discussionId = "7", .title = "T", .service = DiscussionsService(), .embedded = false, .onChanged = {},
                                               .onDeleted = {}, .access = std::nullopt});
        stack->setRoot(page);
        stack->show();
        ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
        // Five ticks have passed with the first load still unanswered, which makes the absence of
        // a poll a real result and not a matter of timing.
        ASSERT_TRUE(kit::waitUntil([&] { return page->tickCount() >= 5; }));
        EXPECT_EQ(held.arrived(), 1);
        EXPECT_EQ(page->pollCount(), 0);
        held.release();
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    }
    // The held answer ends with its block, so a plain one must take its place before the polls go
    // on.
    backend.on("GET", kThread, 200, threadAnswer(3));
    auto* page = qobject_cast<DiscussionThreadPage*>(stack->top());
    // First proves that polling does start after the load; otherwise the standstill during the
    // send would prove nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return page->pollCount() >= 2; }));
    HeldAnswers sending;
    backend.on("POST", kThread + "/messages", sending.hold(FakeResponse::json(201, R"({"data":{"id":"m4"}})")));
    page->field()->setPlainText(QStringLiteral("Bonjour"));
    kit::click(kit::waitForControl(page, "discussion-composer-send"));
    ASSERT_TRUE(kit::waitUntil([&] { return sending.waiting() == 1; }));
    // A poll may have started just before the click. It has to end before the count is taken, as
    // only new polls are ruled out.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isPolling(); }));
    const int polls = page->pollCount();
    const int ticks = page->tickCount();
    ASSERT_TRUE(kit::waitUntil([&] { return page->tickCount() >= ticks + 5; }));
    EXPECT_EQ(page->pollCount(), polls);
    EXPECT_TRUE(page->isSending());
    // Widgets replaced when the send began are removed first, so the lookup by key finds the
    // button that is now in use.
    kit::dropDeleted();
    auto* send = kit::byKey<QPushButton>(page, "discussion-composer-send");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());
    // Only the send button is blocked; the note switch stays usable while the message is on its
    // way.
    EXPECT_TRUE(kit::byKey<QToolButton>(page, "discussion-composer-note")->isEnabled());
    sending.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isSending() && page->field()->toPlainText().isEmpty(); }));
}

TEST_F(DiscussionPagesTest, OnePollAtATimeAndALateOlderAnswerNeverWins)
{
    ScopedTunable often(kDiscussionPollInterval, std::chrono::milliseconds(5));
    HeldAnswers held;
    // The handler holds its own share of the counter, so the count stays valid for as long as the
    // handler is registered.
    auto requests = std::make_shared<std::atomic<int>>(0);
    const FakeBackend::Handler poll = held.hold(FakeResponse::json(200, threadAnswer(4, "du-sondage")));
    backend.on("GET", kThread, [requests, poll](const RecordedRequest& request) {
        // The order of arrival picks the answer: request 0 is the first load, 1 is the poll that
        // is held back, and the rest are reloads and later polls. Those all end in the same id, so
        // they cannot disturb the final check.
        const int n = requests->fetch_add(1);
        if (n == 0)
            return FakeResponse::json(200, threadAnswer(3));
        if (n == 1)
            return poll(request);
        return FakeResponse::json(200, threadAnswer(5, "du-rechargement"));
    });
    DiscussionThreadPage* page = openThread();
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    const int ticks = page->tickCount();
    ASSERT_TRUE(kit::waitUntil([&] { return page->tickCount() >= ticks + 5; }));
    EXPECT_EQ(requests->load(), 2); // the ticks wait for the poll under way
    // A reload told by the change counter answers first.
    DiscussionsService::changes().raise();
    // The reload overtakes the poll that is still waiting, and the thread now ends in the newer
    // message.
    ASSERT_TRUE(kit::waitUntil([&] { return page->data() && DiscussionThreadPage::_lastMessageId(*page->data()) == "du-rechargement"; }));
    held.release();
    // The old poll must have been answered and finished before the last check, otherwise its
    // result could still arrive afterwards. It carries four messages against the five already
    // shown, and must be dropped.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isPolling(); }));
    kit::settle();
    EXPECT_EQ(DiscussionThreadPage::_lastMessageId(*page->data()), "du-rechargement");
}

// After a failed load, a successful poll stores the thread and marks it as read but leaves the
// error pane up; only the retry button replaces it.
TEST_F(DiscussionPagesTest, TheErrorPaneStaysAfterAPoll)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    backend.on("GET", kThread, 500, R"({"message":"Base indisponible"})");
    DiscussionThreadPage* page = openThread();
    ASSERT_NE(visible("discussion-error"), nullptr);
    EXPECT_NE(kit::byText(page, "Base indisponible"), nullptr);
    backend.on("GET", kThread, 200, threadAnswer(3));
    kit::await(page->_refresh());
    ASSERT_TRUE(kit::waitUntil([&] { return count("POST", kThread + "/read") == 1; }));
    // The data is there without being shown, which is why the composer must still be missing.
    EXPECT_TRUE(page->data());
    EXPECT_NE(visible("discussion-error"), nullptr);
    EXPECT_EQ(visible("discussion-composer"), nullptr);
    // The retry loads and the thread shows.
    kit::click(visible("discussion-error-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return visible("discussion-composer") != nullptr; }));
    EXPECT_EQ(visible("discussion-error"), nullptr);
}

TEST_F(DiscussionPagesTest, SendingNeedsTextOrAFileAndAFailureKeepsEverything)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    backend.on("POST", kThread + "/messages", 500, R"({"message":"Envoi refusé"})");
    DiscussionThreadPage* page = openThread();
    // Spaces alone, with no file, are not a message: the click sends nothing.
    page->field()->setPlainText(QStringLiteral("   "));
    kit::click(kit::waitForControl(page, "discussion-composer-send"));
    kit::settle();
    EXPECT_EQ(count("POST", kThread + "/messages"), 0);

    // The folder's name has a space, and neither the folder nor the rest of the path may appear in
    // the request.
    QDir(folder.path()).mkpath(QStringLiteral("dossier client"));
    const QString path = folder.filePath(QStringLiteral("dossier client/plan.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    // A phone photo named .jpeg: stored sideways with its orientation, and its GPS position.
    QImage portrait(400, 200, QImage::Format_RGB32);
    // The stored pixels are 400 wide and 200 high, and the orientation written below turns them by
    // a quarter, so the upright picture must measure 200x400.
    portrait.fill(Qt::darkGreen);
    const QString photo = folder.filePath(QStringLiteral("dossier client/photo.jpeg"));
    QFile photoFile(photo);
    ASSERT_TRUE(photoFile.open(QIODevice::WriteOnly));
    photoFile.write(picture_files::withExif(picture_files::jpegOf(portrait), picture_files::exifSegment(6, true)));
    photoFile.close();
    // The next file dialog answers with these two paths without opening.
    plugins.openFilesAnswers.append({path, photo});
    kit::click(kit::waitForControl(page, "discussion-composer-attach"));
    ASSERT_TRUE(kit::waitUntil([&] { return page->files().size() == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page, "plan.pdf") != nullptr; }));
    kit::click(kit::waitForControl(page, "discussion-composer-note"));
    EXPECT_TRUE(page->internalNote());
    EXPECT_EQ(page->field()->placeholderText(), "Note interne — jamais visible du client");
    // The field still holds only spaces, but with files attached that is enough to send.
    kit::click(kit::waitForControl(page, "discussion-composer-send"));
    ASSERT_TRUE(kit::waitUntil([&] { return count("POST", kThread + "/messages") == 1 && !page->isSending(); }));
    auto* snack = stack->findChild<TiskrelSnackBar*>();
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->text(), "Envoi refusé");
    // A failure gives everything back exactly as it was: the text, spaces included, both files and
    // the note switch.
    EXPECT_EQ(page->field()->toPlainText(), "   ");
    EXPECT_EQ(page->files().size(), 2);
    EXPECT_TRUE(page->internalNote());
    EXPECT_NE(kit::waitForControl(page, "discussion-composer-send"), nullptr); // enabled again
    // Looks at the parts of the multipart body in their order. Files are listed with their name
    // and content type, other parts with their value.
    const RecordedRequest sent = backend.requests("POST", kThread + "/messages").first();
    QStringList names;
    for (const RecordedPart& part : sent.parts)
        names << part.name + u'=' + (part.fileName.isEmpty() ? QString::fromUtf8(part.content) : part.fileName + u' ' + part.contentType);
    // No part carries the message text, as it was only spaces. The files show their base names
    // without the folder, and the .jpeg suffix is sent as image/jpeg.
    EXPECT_EQ(names, (QStringList{"attachments[]=plan.pdf application/pdf", "attachments[]=photo.jpeg image/jpeg", "internal_note=true"}));
    // The photo went upright, with nothing beside its pixels.
    const QByteArray sentPhoto = sent.parts[1].content;
    // The bytes sent are examined, not the file on disk: the rotation is now in the pixels and the
    // metadata that held the orientation and the position is gone.
    EXPECT_EQ(picture_files::identifyBytes(sentPhoto, QStringLiteral("%m %wx%h")), "JPEG 200x400");
    EXPECT_FALSE(picture_files::identifyBytes(sentPhoto).contains("exif:"));

    // Control+Enter sends again; a success resets the note and the files.
    backend.on("POST", kThread + "/messages", 201, R"({"data":{"id":"m9"}})");
    page->field()->setPlainText(QStringLiteral("Voici le plan"));
    page->field()->setFocus();
    QTest::keyClick(page->field(), Qt::Key_Return, Qt::ControlModifier);
    // "changed" reaches 1 only now: the earlier failure told the owner nothing, the success tells
    // it once.
    ASSERT_TRUE(kit::waitUntil([&] { return count("POST", kThread + "/messages") == 2 && changed == 1; }));
    EXPECT_FALSE(page->internalNote());
    // Left in place, the files or the note switch would go into the next message, and a reply
    // meant for the client would stay internal.
    EXPECT_TRUE(page->files().isEmpty());
    EXPECT_TRUE(page->field()->toPlainText().isEmpty());
    // Enter alone adds a line.
    page->field()->setFocus();
    QTest::keyClick(page->field(), Qt::Key_Return);
    kit::settle();
    EXPECT_EQ(count("POST", kThread + "/messages"), 2);
    EXPECT_EQ(page->field()->toPlainText(), "\n");
}

TEST_F(DiscussionPagesTest, TheMenuFollowsTheRightsAndTheStatus)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    struct Case {
        const char* name;
        QStringList rights;
        QString status;
        // Labels in the order of the menu. Closing, archiving and their opposites need "manage"
        // and deleting needs "delete", while the export is there for everyone. An archived thread
        // offers only to be unarchived, not to be reopened.
        QStringList entries;
        const char* barButton; // "" for none, nullptr for the composer
    };
    const QList<Case> cases{
        {"every right, open", {"manage", "delete"}, "open", {"Exporter en PDF", "Clore", "Archiver", "Supprimer"}, nullptr},
        {"closed", {"manage", "delete"}, "closed", {"Exporter en PDF", "Rouvrir", "Archiver", "Supprimer"}, "Rouvrir"},
        {"archived", {"manage"}, "archived", {"Exporter en PDF", "Désarchiver"}, "Désarchiver"},
        {"no manage", {"delete"}, "closed", {"Exporter en PDF", "Supprimer"}, ""},
        {"nothing", {}, "archived", {"Exporter en PDF"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both answers must be in place before the page opens, since it asks for them at once.
        backend.on("GET", "/access", 200, accessWith(c.rights));
        backend.on("GET", kThread, 200, threadAnswer(2, {}, c.status));
        DiscussionThreadPage* page = openThread(1200, 700, true);
        // The rights come from a request of their own; until they are in, the menu would lack
        // entries the user is entitled to.
        ASSERT_TRUE(kit::waitUntil([&] { return page->accessLoaded(); }));
        QStringList labels;
        for (const auto& entry : page->menuEntries())
            labels << entry.second;
        EXPECT_EQ(labels, c.entries);
        if (!c.barButton) {
            EXPECT_TRUE(kit::waitUntil([&] { return visible("discussion-composer") != nullptr; }));
        } else {
            ASSERT_TRUE(kit::waitUntil([&] { return visible("discussion-closed-bar") != nullptr; }));
            EXPECT_EQ(kit::byKey<QLabel>(page, "discussion-closed-text", true)->text(), DiscussionClosedBar::text(c.status));
            auto* button = kit::byKey<QPushButton>(page, "discussion-closed-reopen", true);
            // A missing button reads as an empty text, which matches the "" of the cases without
            // "manage": the bar is shown, but offers nothing to press.
            EXPECT_EQ(button ? button->text() : QString(), QString::fromUtf8(c.barButton));
        }
        // The server has a guest to offer, but without the right to invite the page keeps its list
        // empty.
        EXPECT_EQ(page->externals().isEmpty(), true); // no "invite_external"
        ASSERT_TRUE(kit::requestsEnded());
        stack.reset();
        kit::dropDeleted();
    }
    EXPECT_EQ(DiscussionClosedBar::text("archived"), "Discussion archivée");
    EXPECT_EQ(DiscussionClosedBar::text("closed"), "Discussion close");
    // A status without a text of its own falls back on "Discussion fermée".
    EXPECT_EQ(DiscussionClosedBar::text("paused"), "Discussion fermée");
}

// The bar's one button does what the status calls for: here the archived thread posts to
// /unarchive, not to /reopen.
TEST_F(DiscussionPagesTest, ReopeningAnArchivedThreadUnarchivesAndTellsTheList)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    backend.on("GET", kThread, 200, threadAnswer(2, {}, "archived"));
    backend.on("POST", kThread + "/unarchive", 200, R"({"data":{}})");
    DiscussionThreadPage* page = openThread();
    // Replaced after the page has opened, so the reload that follows the write finds the thread
    // open and brings the composer back.
    backend.on("GET", kThread, 200, threadAnswer(2, {}, "open"));
    kit::click(kit::waitForControl(page, "discussion-closed-reopen"));
    ASSERT_TRUE(kit::waitUntil([&] { return changed == 1 && visible("discussion-composer") != nullptr; }));
    EXPECT_EQ(count("POST", kThread + "/unarchive"), 1);
}

// Each write of the thread's status (a menu entry, the closed bar's button)
// is a press: disabled while it runs, so that a second choice sends
// nothing, and after a time-out the discussion is read again before it is
// offered; a deletion without an answer is looked up, and one that went
// through closes the page.
TEST_F(DiscussionPagesTest, AStatusWriteRunsOnceAndOneWithoutAnswerIsReadAgain)
{
    using namespace std::chrono_literals;
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    // Long enough for the request to reach the server on a loaded machine; the answer never comes in time.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    struct Case {
        const char* name;
        QString status;
        QString value; // the menu entry, or the bar's button for "reopen"
        const char* method;
        QString path;
        bool goneAfter; // the discussion is not found when read again
    };
    // Each entry of the menu is tied to the method and path it must use. Deletion appears twice,
    // because its outcome is told by reading the thread again: still found means nothing happened,
    // not found means that it went through.
    const QList<Case> cases{
        {"Clore", "open", "close", "POST", kThread + "/close", false},
        {"Archiver", "open", "archive", "POST", kThread + "/archive", false},
        {"Rouvrir", "closed", "reopen", "POST", kThread + "/reopen", false},
        {"Supprimer, still there", "open", "delete", "DELETE", kThread, false},
        {"Supprimer, gone", "open", "delete", "DELETE", kThread, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        // The counter belongs to the fixture, so the notice of a former case must be cleared
        // before this one is judged.
        changed = 0;
        backend.on("GET", kThread, 200, threadAnswer(2, {}, c.status));
        HeldAnswers late;
        // The write reaches the server but gets no answer until release(), so the client gives up
        // after its limit of one second.
        backend.on(c.method, c.path, late.hold(FakeResponse::json(200, R"({"data":{}})")));
        DiscussionThreadPage* page = openThread();
        // The page destroys itself when the deletion went through; the helpers test this pointer
        // before they touch it.
        const QPointer<DiscussionThreadPage> alive(page);
        ASSERT_TRUE(kit::waitUntil([&] { return page->accessLoaded(); }));
        kit::settle();
        const QString entryKey = QStringLiteral("discussion-action-") + c.value;
        // Every copy of the entry (and the bar's button) that is shown now.
        const auto controls = [&] {
            QList<QObject*> found;
            if (!alive)
                return found;
            // All actions of that name are collected, since the same entry can exist in more than
            // one menu; each has to be disabled, not just the one that was pressed.
            for (QAction* entry : page->findChildren<QAction*>(entryKey))
                found << entry;
            if (c.value == u"reopen")
                if (QWidget* button = kit::byKey(page, QStringLiteral("discussion-closed-reopen"), true))
                    found << button;
            return found;
        };
        // QAction and QWidget each have their own isEnabled and share only QObject. The cast at
        // the end holds because controls() collects nothing but actions and widgets.
        const auto enabled = [](QObject* control) {
            if (auto* entry = qobject_cast<QAction*>(control))
                return entry->isEnabled();
            return static_cast<QWidget*>(control)->isEnabled();
        };
        // Uses the bar's button for reopening and the menu's action for the rest, the same ways a
        // user has.
        const auto press = [&] {
            if (c.value == u"reopen")
                kit::click(kit::byKey(page, QStringLiteral("discussion-closed-reopen"), true));
            else
                page->findChildren<QAction*>(entryKey).first()->trigger();
        };
        ASSERT_FALSE(controls().isEmpty());
        press();
        if (c.value == u"delete")
            kit::click(kit::waitForControl(stack.get(), "discussion-delete-accept"));
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        EXPECT_TRUE(page->isStatusWriteRunning());
        for (QObject* control : controls())
            EXPECT_FALSE(enabled(control)) << control->objectName().toStdString();
        // A second choice while it runs sends nothing, and asks nothing.
        press();
        // choose() goes past the disabled entry, so this checks that the page itself refuses a
        // second write and not only its controls. For a deletion it must not even ask again.
        page->choose(c.value);
        kit::settle();
        EXPECT_EQ(kit::byKey(stack.get(), "discussion-delete-dialog", true), nullptr);
        // Taken while the write is still pending, so the read that follows the time-out can be
        // told from earlier ones.
        const int reads = count("GET", kThread);
        // Has to be registered before the one-second limit runs out, because the page looks the
        // discussion up as soon as it gives up waiting.
        if (c.goneAfter)
            backend.on("GET", kThread, 404, R"({"message":"Not found"})");
        ASSERT_TRUE(kit::waitUntil([&] { return stack->findChild<TiskrelSnackBar*>() != nullptr; }));
        // The user is told that the outcome is unknown, not that the write failed: the server may
        // have carried it out.
        EXPECT_EQ(stack->findChild<TiskrelSnackBar*>()->text(), outcomeUnknownMessage());
        if (c.goneAfter) {
            // Looked up and not found: the deletion went through.
            ASSERT_TRUE(kit::waitUntil([&] { return pushed->has_value(); }));
            EXPECT_EQ(changed, 1);
        } else {
            // Offered again only once the discussion was read again.
            ASSERT_TRUE(kit::waitUntil([&] { return !page->isStatusWriteRunning(); }));
            // At least one read lies between the time-out and the moment the controls are offered
            // again.
            EXPECT_GT(count("GET", kThread), reads);
            kit::settle();
            ASSERT_FALSE(controls().isEmpty());
            for (QObject* control : controls())
                EXPECT_TRUE(enabled(control)) << control->objectName().toStdString();
            EXPECT_EQ(stack->top(), page);
        }
        // The write was not repeated by itself at any point, neither by the second press nor after
        // the time-out.
        EXPECT_EQ(late.arrived(), 1);
        // Lets the held request finish; until then waiting for the end of all requests could not
        // succeed.
        late.release();
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(count(c.method, c.path), 1);
        stack.reset();
        kit::dropDeleted();
    }
}

// A reply, an invitation and an access withdrawn are each a press of the
// page: a second press while one runs sends nothing, and one whose answer
// never came is offered again only once the thread is read again; a reply
// found there is not left to send a second time. Nothing the page sends,
// the read mark included, goes out outside the kit.
TEST_F(DiscussionPagesTest, ARepliesAndAccessWritesRunOnceAndOneWithoutAnswerIsReadAgain)
{
    using namespace std::chrono_literals;
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    struct Case {
        const char* name;
        const char* method;
        QString path;
        const char* control;
        bool replyRecorded; // the thread read again shows the reply
        bool fieldKept;     // the reply is still there to send
    };
    // Only the first case empties the field, because the text was found in the thread. For the
    // invitation and the withdrawal the typed reply is not concerned and must survive the reload
    // they cause.
    const QList<Case> cases{
        {"a reply recorded", "POST", kThread + "/messages", "discussion-composer-send", true, false},
        {"a reply not recorded", "POST", kThread + "/messages", "discussion-composer-send", false, true},
        {"Inviter", "POST", kThread + "/externals", "discussion-invite", false, true},
        {"Retirer", "DELETE", kThread + "/externals/e1", "discussion-external-revoke", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One watch per case, created before the page opens so that its first requests are covered
        // too.
        const kit_writes::Watch watch;
        backend.clearRequests();
        backend.on("GET", kThread, 200, threadAnswer(2));
        HeldAnswers late;
        backend.on(c.method, c.path, late.hold(FakeResponse::json(200, R"({"data":{}})")));
        DiscussionThreadPage* page = openThread();
        // The invitation and the withdrawal have their buttons in the details panel, which must be
        // open for them to be found.
        page->_toggleDetails(true);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, "discussion-invite", true) != nullptr; }));
        // Typed in each case, even where no reply is sent, to see that the other writes leave it
        // alone.
        page->field()->setPlainText(QStringLiteral("Bonjour"));
        kit::byKey<QLineEdit>(page, "discussion-invite-email", true)->setText(QStringLiteral("compta@lambert.test"));
        // Looks the button up each time, since the panel or the composer may be rebuilt while the
        // write runs and a kept pointer would then dangle.
        const auto control = [&] { return kit::byKey<QPushButton>(page, QString::fromLatin1(c.control), true); };
        ASSERT_NE(control(), nullptr);
        kit::click(control());
        ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
        // Waits for a button that is shown and disabled: a null during a rebuild does not count as
        // blocked.
        ASSERT_TRUE(kit::waitUntil([&] { return control() && !control()->isEnabled(); }));
        // A second press (and for a reply Control+Enter) sends nothing.
        control()->click();
        if (c.path.endsWith(u"/messages"))
            QTest::keyClick(page->field(), Qt::Key_Return, Qt::ControlModifier);
        kit::settle();
        const int reads = count("GET", kThread);
        if (c.replyRecorded) {
            // Same number of messages, but the last one now has the typed text as its body. It
            // must be registered before the time-out, since the page reads the thread right after
            // it.
            Json answer = Json::parse(threadAnswer(2));
            answer["messages"].back()["body"] = "Bonjour";
            backend.on("GET", kThread, 200, json::dump(answer));
        }
        ASSERT_TRUE(kit::waitUntil([&] { return stack->findChild<TiskrelSnackBar*>() != nullptr; }));
        EXPECT_EQ(stack->findChild<TiskrelSnackBar*>()->text(), outcomeUnknownMessage());
        // Offered again only once the thread was read again.
        ASSERT_TRUE(kit::waitUntil([&] { return control() && control()->isEnabled(); }));
        EXPECT_GT(count("GET", kThread), reads);
        // Compares two booleans: in the cases that keep the reply the field must still say
        // "Bonjour", in the other it must not, as sending it again would post it twice.
        EXPECT_EQ(page->field()->toPlainText() == u"Bonjour", c.fieldKept);
        EXPECT_EQ(late.arrived(), 1);
        late.release();
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(count(c.method, c.path), 1);
        EXPECT_GE(count("POST", kThread + "/read"), 1); // marked read as it is shown
        // Lists the writes that went round the kit; the list must be empty with the read mark
        // included.
        EXPECT_EQ(watch.outside(), QStringList());
        stack.reset();
        kit::dropDeleted();
    }
}

TEST_F(DiscussionPagesTest, DeletingAPushedThreadClosesItAndCancellingSendsNothing)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    backend.on("DELETE", kThread, 204, "");
    DiscussionThreadPage* page = openThread();
    page->choose(QStringLiteral("delete"));
    kit::click(kit::waitForControl(stack.get(), "discussion-delete-cancel"));
    // The question must be closed before it is opened again below, or the second lookup could find
    // the first dialog.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(stack.get(), "discussion-delete-dialog", true) == nullptr; }));
    kit::settle();
    EXPECT_EQ(count("DELETE", kThread), 0);
    page->choose(QStringLiteral("delete"));
    kit::click(kit::waitForControl(stack.get(), "discussion-delete-accept"));
    // The optional is filled when the page has left the stack, so the deletion both closed the
    // page and completed the push.
    ASSERT_TRUE(kit::waitUntil([&] { return pushed->has_value(); }));
    EXPECT_EQ(count("DELETE", kThread), 1);
    EXPECT_EQ(changed, 1);
    // Only the bare root remains.
    EXPECT_EQ(stack->count(), 1);
}

// The same details have two forms: a panel beside the thread in a wide window, a sheet over it in
// a narrow one. The panel's open state outlives a narrow spell, so widening brings it back without
// another press.
TEST_F(DiscussionPagesTest, DetailsBesideTheThreadOrCentredOnANarrowWindow)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    DiscussionThreadPage* page = openThread(1200, 700);
    page->_toggleDetails(true);
    ASSERT_NE(visible("discussion-details"), nullptr);
    EXPECT_EQ(page->findChild<QScrollArea*>("discussion-side")->width(), DiscussionThreadPage::kSidePanelWidth);
    EXPECT_NE(visible("discussion-details-close"), nullptr);
    auto* email = kit::byKey<QLineEdit>(page, "discussion-invite-email", true);
    ASSERT_NE(email, nullptr);
    email->setText(QStringLiteral("en cours"));
    // Narrower: the panel goes; wider again, it comes back.
    stack->resize(899, 700);
    ASSERT_TRUE(kit::waitUntil([&] { return visible("discussion-details") == nullptr; }));
    stack->resize(1200, 700);
    ASSERT_TRUE(kit::waitUntil([&] { return visible("discussion-details") != nullptr; }));
    kit::click(visible("discussion-details-close"));
    ASSERT_TRUE(kit::waitUntil([&] { return visible("discussion-details") == nullptr; }));

    stack->resize(800, 700);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isWide(); }));
    // In a narrow window the call opens the sheet, although the panel was closed just before.
    page->_toggleDetails(false);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (sheet = visible("discussion-details-sheet")) != nullptr; }));
    // The sheet has no close button of either kind; Escape closes it, as the end of the test
    // shows.
    EXPECT_EQ(kit::byKey(sheet, "discussion-details-close", true), nullptr);
    EXPECT_EQ(sheet->findChild<FocusCloseButton*>(), nullptr);
    // At least six tenths of the window's height: 700 gives 420, less one pixel for rounding.
    EXPECT_GE(sheet->height(), int(700 * 0.6) - 1);
    QTest::keyClick(FocusRoute::of(sheet), Qt::Key_Escape);
    ASSERT_TRUE(kit::waitUntil([&] { return visible("discussion-details-sheet") == nullptr; }));
}

// --- the details panel ---

TEST(DiscussionDetails, RowsSectionsAndTheInvitation)
{
    EXPECT_EQ(DiscussionDetailsPanel::participantSubtitle(Json::parse(R"({"kind":"external","following":false})")), "Client invité · ne suit pas");
    EXPECT_EQ(DiscussionDetailsPanel::participantSubtitle(Json::parse(R"({"kind":"external"})")), "Client invité");
    // Only a real boolean false adds "ne suit pas". The string "false" is ignored, and without a
    // kind the subtitle is empty.
    EXPECT_EQ(DiscussionDetailsPanel::participantSubtitle(Json::parse(R"({"following":"false"})")), "");
    // An absent or active status adds nothing to the address, a known one adds its French wording,
    // and an unknown one such as "blocked" is shown as it came.
    for (const auto& [external, subtitle] : {std::pair{R"({"email":"a@x.test"})", "a@x.test"},
                                             std::pair{R"({"email":"a@x.test","status":"active"})", "a@x.test"},
                                             std::pair{R"({"email":"a@x.test","status":"revoked"})", "a@x.test · accès retiré"},
                                             std::pair{R"({"email":"a@x.test","status":"expired"})", "a@x.test · accès expiré"},
                                             std::pair{R"({"email":"a@x.test","status":"blocked"})", "a@x.test · blocked"}}) {
        SCOPED_TRACE(external);
        EXPECT_EQ(DiscussionDetailsPanel::externalSubtitle(Json::parse(external)), QString::fromUtf8(subtitle));
    }
    {
        TimeZoneScope zone("Europe/Brussels");
        // 22:30 UTC is 23:30 in Brussels on that date. Without a readable date the line starts
        // with a dash, and without a detail the separator is left out too.
        EXPECT_EQ(DiscussionDetailsPanel::journalLine(Json::parse(R"({"created_at":"2026-03-02T22:30:00Z","detail":"par Marie"})")),
                  "02/03/2026 23:30 · par Marie");
        EXPECT_EQ(DiscussionDetailsPanel::journalLine(Json::parse(R"({"detail":"sans date"})")), "— · sans date");
        EXPECT_EQ(DiscussionDetailsPanel::journalLine(Json::parse(R"({"created_at":"hier"})")), "—");
    }

    // The panel sends nothing: it hands the page its buttons, and reads what
    // is typed as "Inviter" is pressed.
    QStringList invites;
    QStringList revoked;
    // Builds a panel with two participants and two guests, varying only the rights and the
    // journal. The handlers write into the two lists above, which are declared first so that they
    // outlive each panel.
    const auto build = [&](bool invite, bool manage, QList<Json> journal) {
        return std::make_unique<DiscussionDetailsPanel>(DiscussionDetailsPanel::Inputs{
            .participants = {Json::parse(R"({"user_ref":"u-9"})"), Json::parse(R"({"user_ref":"x-1","name":"Client","kind":"external","following":false})")},
            .externals = {Json::parse(R"({"id":1,"email":"a@x.test","name":"Alain"})"), Json::parse(R"({"id":2,"email":"b@x.test","status":"revoked"})")},
            .journal = std::move(journal),
            .mayInvite = invite,
            .mayManage = manage,
            .wireInvite =
                [&invites](QPushButton* button, std::function<QPair<QString, QString>()> typed) {
                    // typed is kept and called inside the click, so it reads the fields as they
                    // are at that moment; calling it while wiring would give the empty fields of a
                    // new panel.
                    QObject::connect(button, &QPushButton::clicked, [&invites, typed] { invites << typed().first + u'|' + typed().second; });
                },
            .wireRevoke = [&revoked](QPushButton* button,
                                     QString id) { QObject::connect(button, &QPushButton::clicked, [&revoked, id] { revoked << id; }); },
            .onClose = {}});
    };
    const QList<Json> journal{Json::parse(R"({"created_at":"2026-03-02T09:30:00Z"})")};
    {
        auto panel = build(true, true, journal);
        // An empty onClose means that there is no way to close from inside, so no button is drawn
        // for it.
        EXPECT_EQ(kit::byKey(panel.get(), "discussion-details-close"), nullptr);
        // A participant without a name is shown by its reference.
        EXPECT_NE(kit::byText(panel.get(), "u-9", false), nullptr);
        EXPECT_NE(kit::byText(panel.get(), "Client invité · ne suit pas", false), nullptr);
        EXPECT_NE(kit::byText(panel.get(), "b@x.test · accès retiré", false), nullptr);
        // Two guests but one button: the access of the second is already revoked and cannot be
        // withdrawn again.
        EXPECT_EQ(panel->findChildren<QPushButton*>("discussion-external-revoke").size(), 1);
        EXPECT_NE(kit::byKey(panel.get(), "discussion-section-journal"), nullptr);
        EXPECT_NE(kit::byText(panel.get(), "—", false), nullptr);
        panel->findChild<QPushButton*>("discussion-external-revoke")->click();
        EXPECT_EQ(revoked, QStringList{"1"});
        panel->emailField()->setText(QStringLiteral(" c@x.test "));
        panel->nameField()->setText(QStringLiteral("Nom"));
        panel->findChild<QPushButton*>("discussion-invite")->click();
        // The text is handed over untouched, spaces included; the panel itself does no trimming.
        EXPECT_EQ(invites, QStringList{" c@x.test |Nom"});
    }
    {
        auto panel = build(false, true, {});
        // Without the right to invite the whole section of guests is left out, even though there
        // are guests to list. The journal section is missing because the journal is empty.
        EXPECT_EQ(kit::byKey(panel.get(), "discussion-section-externals"), nullptr);
        EXPECT_EQ(kit::byKey(panel.get(), "discussion-section-journal"), nullptr);
    }
    {
        auto panel = build(true, false, journal);
        EXPECT_NE(kit::byKey(panel.get(), "discussion-section-externals"), nullptr);
        // The journal has an entry this time, but it is shown only to those who may manage.
        EXPECT_EQ(kit::byKey(panel.get(), "discussion-section-journal"), nullptr);
    }
}

// --- the elements ---

TEST(DiscussionElements, BubblesAndTheirLabels)
{
    Clock::setForTesting(QDateTime(QDate(2026, 3, 3), QTime(12, 0)));
    {
        // A message with as little as possible: the missing name shows as a dash, a body of spaces
        // becomes empty, and an unreadable date leaves out the time.
        DiscussionMessageBubble other(Json::parse(R"({"id":1,"author":{"ref":"u-2"},"body":"  ","created_at":"x",
            "attachments":[{"name":"a.pdf"},{},"x"]})"),
                                      false);
        EXPECT_EQ(other.look(), DiscussionMessageBubble::Look::other);
        EXPECT_NE(kit::byText(&other, "—", false), nullptr);
        EXPECT_EQ(other.bodyText(), "");
        // An attachment without a name is shown as "pièce", and the entry that is not an object is
        // skipped.
        EXPECT_EQ(other.attachmentNames(), (QStringList{"a.pdf", "pièce"}));
        EXPECT_EQ(kit::byKey(&other, "discussion-bubble-time"), nullptr);
        EXPECT_EQ(other.bubble()->maximumWidth(), 560);
    }
    {
        DiscussionMessageBubble note(Json::parse(R"({"id":2,"author":{"ref":"me","name":"Moi"},"internal_note":true,"body":"<b>gras</b>",
            "created_at":"2026-03-03T09:05:00"})"),
                                     true);
        // The note look wins over the user's own: the message is marked as his, yet it must stand
        // out as internal. Being his, it shows neither author nor avatar.
        EXPECT_EQ(note.look(), DiscussionMessageBubble::Look::note);
        EXPECT_EQ(kit::byKey(&note, "discussion-bubble-author"), nullptr);
        EXPECT_EQ(kit::byKey(&note, "discussion-bubble-avatar"), nullptr);
        EXPECT_NE(kit::byText(&note, "note interne", false), nullptr);
        EXPECT_NE(kit::byText(&note, "09:05", false), nullptr);
        EXPECT_EQ(note.bodyText(), "<b>gras</b>");
        // The label renders rich text, so the body is escaped for display; bodyText() still
        // returns what was written.
        EXPECT_TRUE(kit::byKey<QLabel>(&note, "discussion-bubble-body")->text().contains("&lt;b&gt;"));
    }
    {
        DiscussionMessageBubble client(Json::parse(R"({"id":3,"author":{"ref":"x","name":"Client","kind":"external"},"body":"Bonjour"})"), false);
        EXPECT_NE(kit::byText(&client, "client", false), nullptr);
    }
    // Only the base name of a picked file travels and shows.
    EXPECT_EQ(discussionFileName("/home/marie/dossier client/plan.pdf"), "plan.pdf");
    // Backslashes separate folders as well, whatever the platform the test runs on.
    EXPECT_EQ(discussionFileName("C:\\Users\\marie\\plan.pdf"), "plan.pdf");
    Clock::setForTesting(std::nullopt);
}

// An open status without a subject gives no tag, so the row of tags is not built at all instead of
// standing empty.
TEST(DiscussionElements, TheEmbeddedHeaderShowsTagsOnlyWhenThereAreSome)
{
    DiscussionEmbeddedHeader plain("Titre", Json::parse(R"({"status":"open"})"), {});
    EXPECT_EQ(kit::byKey(&plain, "discussion-embedded-tags"), nullptr);
    DiscussionEmbeddedHeader tagged("Titre", Json::parse(R"({"status":"archived","subject":{"label":"Villa"}})"), {});
    EXPECT_NE(kit::byText(&tagged, "Villa", false), nullptr);
    EXPECT_NE(kit::byText(&tagged, "Archivée", false), nullptr);
}

} // namespace

// --- looks ---

namespace {

// Pictures go under the folder named by TISKREL_ARTIFACTS, or the temporary folder when the
// variable is unset or empty. The folder is created here because saving an image does not create
// it.
QString discussionShotFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/communication");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// Takes the wide, detailed and narrow screens in both themes, and checks that the widgets listed
// by key are properly drawn once laid out. The pictures are only saved; nothing compares them.
TEST_F(DiscussionPagesTest, ScreensLightAndDark)
{
    ScopedTunable never(kDiscussionPollInterval, std::chrono::minutes(10));
    // One message of each look: a colleague's, the user's own with a file, an internal note and a
    // client's, spread over two days so that separators show.
    backend.on("GET", kThread, 200, R"({"discussion":{"id":7,"title":"Chantier Villa Lambert","status":"open","subject":{"label":"Villa Lambert"}},
      "messages":[
        {"id":1,"created_at":"2026-03-02T08:10:00Z","author":{"ref":"u-2","name":"Marie Dupont"},"body":"Bonjour,\nla pose des châssis peut commencer lundi."},
        {"id":2,"created_at":"2026-03-02T08:30:00Z","author":{"ref":"test-user-id","name":"Moi"},"body":"Parfait, je préviens le client.","attachments":[{"name":"plan-etage.pdf"}]},
        {"id":3,"created_at":"2026-03-03T07:45:00Z","author":{"ref":"u-2","name":"Marie Dupont"},"internal_note":true,"body":"Attention : acompte pas encore reçu."},
        {"id":4,"created_at":"2026-03-03T09:00:00Z","author":{"ref":"x-1","name":"Client Lambert","kind":"external"},"body":"Merci, à lundi !"}],
      "participants":[{"user_ref":"test-user-id","name":"Moi"},{"user_ref":"u-2","name":"Marie Dupont"},
        {"user_ref":"x-1","name":"Client Lambert","kind":"external","following":false}]})");
    const QString folder = discussionShotFolder();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Applied before the pages are built, so they are created in the theme they are
        // photographed in.
        TiskrelTheme::apply(dark);
        DiscussionsPage* page = openList(1280);
        kit::click(kit::byKey(page, "discussion-tile-7", true));
        ASSERT_TRUE(kit::waitUntil([&] { return page->paneThread() && !page->paneThread()->isLoading() && page->paneThread()->sideLoaded(); }));
        ASSERT_TRUE(kit::requestsEnded());
        // Gives the last layout and repaint a few turns before the picture is taken.
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/discussions-wide-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"discussion-tile-7", "discussion-tile-8", "discussion-tile-9", "discussions-search",
                                                            "discussions-unread", "discussions-status", "discussion-embedded-header",
                                                            "discussion-composer", "discussion-composer-send", "discussions-new"}));
        page->paneThread()->_toggleDetails(true);
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/discussions-details-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"discussion-section-participants", "discussion-invite", "discussion-details-close"}));

        stack->resize(720, 800);
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/discussions-narrow-%1.png").arg(scheme)));
        // In the narrow window a tap pushes the thread as a page, even though the same discussion
        // is still selected in the hidden pane.
        kit::click(kit::byKey(page, "discussion-tile-7", true));
        ASSERT_TRUE(kit::waitUntil([&] {
            auto* thread = qobject_cast<DiscussionThreadPage*>(stack->top());
            return thread && !thread->isLoading() && thread->sideLoaded();
        }));
        ASSERT_TRUE(kit::requestsEnded());
        kit::settle(5);
        EXPECT_TRUE(stack->grab().save(folder + QStringLiteral("/discussions-thread-narrow-%1.png").arg(scheme)));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(stack.get(), {"discussion-composer", "discussion-composer-send", "discussion-message-3"}));
        stack.reset();
        kit::dropDeleted();
        // Destroying the pages may leave requests behind; they end before the next theme starts.
        ASSERT_TRUE(kit::requestsEnded());
    }
    // The theme is shared by the whole program, so the light one is put back for the tests that
    // follow.
    TiskrelTheme::apply(false);
}
