/*
 * Tests how the agenda's day and week views place their blocks, and what a tap, a drag or a drop
 * sends to the server. Boards are built from JSON through AgendaBoard::fromJson and handed to a
 * view in a context whose callbacks record opened ids and count reloads; moves are read back from
 * the fake backend's requests. Many tests call the views' drop and layout functions directly with
 * pixel values, while one drives real mouse events through a shown window. The clock is fixed at
 * 10:00 on the board's own day, and clock and configuration are reset after each test.
 */
#include "agenda/agenda_day_view.h"
#include "agenda/agenda_page.h"
#include "agenda/agenda_week_view.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One day (or a week) on a 7–20 board: w1 and w2 are workers, r4 a resource.
Json viewsBoardData(const char* entries, const char* days = nullptr, const char* absences = "[]")
{
    // The three texts go into one arg call, which fills the places in a single pass, so a percent
    // sign inside the entries would not be taken for a place to fill.
    const QString text = QStringLiteral(R"({"date":"2025-03-05","title":"Mercredi 5 mars 2025",
      "days":%1,
      "columns":[{"id":"w1","name":"Marie","is_me":true,"color":"#2E7D32"},{"id":"w2","name":"Jean","color":"#1565C0"},
                 {"id":"r4","name":"Camion","kind":"resource","color":"#F57C00"}],
      "entries":%2,"absences":%3})")
                             .arg(QString::fromUtf8(days ? days : R"([{"date":"2025-03-05","weekday":"mer.","label":"5 mars","is_today":true}])"),
                                  QString::fromUtf8(entries), QString::fromUtf8(absences));
    return json::parse(text.toUtf8());
}

// The board's rights and opening hours come from the meta part, its content from the data part.
// The defaults give a managed board open from 7 to 20, with one day and no absences.
AgendaBoard viewsBoard(const char* entries, bool canManage = true, const char* hours = R"({"start":7,"end":20})", const char* days = nullptr,
                       const char* absences = "[]")
{
    const Json meta = json::parse(QStringLiteral(R"({"can_manage":%1,"hours":%2})")
                                      .arg(canManage ? QStringLiteral("true") : QStringLiteral("false"), QString::fromUtf8(hours))
                                      .toUtf8());
    return AgendaBoard::fromJson(viewsBoardData(entries, days, absences), meta);
}

// One entry per situation: "a" may be moved, "s" is short and shares its time with two other
// lanes, "m" is masked, "c" is cancelled, and "o" belongs to the next day, so the day view must
// leave it out.
const char* kViewsDayEntries = R"([
  {"id":"a","column":"w1","day":"2025-03-05","title":"Pose","time":"10:00","start_minutes":600,"duration_minutes":60},
  {"id":"s","column":"w1","day":"2025-03-05","title":"Appel","time":"12:00","start_minutes":720,"duration_minutes":20,"lane":1,"lanes":3,
   "symbol":"★","conflict":true,"type":{"icon":"phone"}},
  {"id":"m","column":"w1","day":"2025-03-05","title":"Privé","start_minutes":780,"duration_minutes":60,"masked":true},
  {"id":"c","column":"w1","day":"2025-03-05","title":"Annulé","start_minutes":900,"duration_minutes":60,"status":"cancelled"},
  {"id":"o","column":"w2","day":"2025-03-06","title":"Demain","start_minutes":600,"duration_minutes":60}])";

const char* kViewsWeekDays = R"([{"date":"2025-03-05","weekday":"mer.","label":"5 mars","is_today":true},
                                 {"date":"2025-03-06","weekday":"jeu.","label":"6 mars"}])";

class AgendaViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        // The same day as the board's date and its is_today mark, so the line for the current time
        // has a place to be drawn.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        backend.on("POST", "/g/agenda/a/deplacement", 200, "{}");
        host.resize(1000, 800);
    }
    void TearDown() override
    {
        // The fixed time is shared by the process and would otherwise reach tests that expect the
        // real clock.
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }

    // The callbacks write into the fixture, so a view must not outlive the test. A reload is just
    // counted: the board stays as it was built, and an entry keeps its old start after a move.
    AgendaViewContext context(const AgendaBoard& board, QStringList hidden = {})
    {
        return {board, std::move(hidden), AgendaService(), &host, [this](const QString& id) { opened << id; }, [this] { ++reloads; }};
    }
    // Bodies of the moves of entry "a" since the start of the test, oldest first, refused ones
    // included.
    QList<Json> moves() const
    {
        QList<Json> bodies;
        for (const RecordedRequest& request : backend.requests("POST", "/g/agenda/a/deplacement"))
            bodies << json::parse(request.body);
        return bodies;
    }
    // Text of the message shown on the host, empty when there is none.
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(&host, QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Returns a copy, which a test may change without touching the board. An unknown id gives an
    // empty entry, not a failure.
    static AgendaEntry entryOf(const AgendaBoard& board, const QString& id)
    {
        for (const AgendaEntry& entry : board.entries)
            if (entry.id == id)
                return entry;
        return {};
    }
    // Press, wait until the block is lifted, move in steps and release: the pointer as a user's hand drives it.
    static void dragBy(AgendaDragSource* source, QPoint grab, QWidget* target, QPoint release)
    {
        QWindow* window = source->window()->windowHandle();
        const QPoint start = source->mapTo(source->window(), grab);
        const QPoint end = target->mapTo(target->window(), release);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
        ASSERT_TRUE(kit::waitUntil([&] { return source->isDragging(); }));
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window, start + (end - start) * step / 6);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    // Parent of the views made with new, which it deletes with itself; the messages are looked for
    // here too.
    QWidget host;
    QStringList opened;
    int reloads = 0;
};

} // namespace

TEST_F(AgendaViewsTest, DayDropsRoundToTheQuarterInsideTheOpeningHours)
{
    // Keeps the message up for longer than the test takes, so it can still be read after the
    // waits.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    auto* view = new AgendaDayView(context(board), &host);
    host.show();
    AgendaEntry entry = entryOf(board, QStringLiteral("a"));
    // Where the entry already stands: 10:00 is 180 minutes after opening, at 56 px an hour, so 168
    // px.
    const qreal own = (600 - 420) / 60.0 * 56;
    // A drop at y px means 420 + y / 56 * 60 minutes, rounded to 15 and held between opening and
    // closing less the duration. For y = 100 that is 527.14, rounded to 525, so 08:45. Near the
    // bottom, 718 px would round to 19:45, but an hour must end by 20:00, which leaves 19:00.
    struct Case {
        const char* name;
        qint64 duration;
        const char* column;
        qreal y;
        const char* sent; // none: nothing leaves
    };
    // The durations are bounded before the limits apply: 0 counts as 15 and can start at 19:45,
    // while 1440 is longer than the open day and ends up at opening time. Seven minutes past 10:00
    // round back to the old slot, so nothing is sent unless the column differs.
    const Case cases[] = {
        {"top edge 100 px in", 60, "w1", 100, R"({"date":"2025-03-05","time":"08:45","ouvrier":"w1"})"},
        {"above the body", 60, "w1", -80, R"({"date":"2025-03-05","time":"07:00","ouvrier":"w1"})"},
        {"near the bottom", 60, "w1", 13 * 56 - 10, R"({"date":"2025-03-05","time":"19:00","ouvrier":"w1"})"},
        {"0 min counts as 15", 0, "w1", 13 * 56, R"({"date":"2025-03-05","time":"19:45","ouvrier":"w1"})"},
        {"2000 min counts as 1440", 2000, "w1", 300, R"({"date":"2025-03-05","time":"07:00","ouvrier":"w1"})"},
        // Half a step: 10:07:30 goes up to 10:15.
        {"a half away from zero", 60, "w1", own + 7.5 / 60 * 56, R"({"date":"2025-03-05","time":"10:15","ouvrier":"w1"})"},
        {"same slot, same column", 60, "w1", own, nullptr},
        {"same slot, rounded back", 60, "w1", own + 7 / 60.0 * 56, nullptr},
        {"another column, same time", 60, "w2", own, R"({"date":"2025-03-05","time":"10:00","ouvrier":"w2"})"},
    };
    // Running total, because the backend keeps the requests of the earlier cases.
    int sent = 0;
    for (const Case& drop : cases) {
        SCOPED_TRACE(drop.name);
        entry.durationMinutes = drop.duration;
        const int reloadsBefore = reloads;
        view->_dropColumn(entry, QString::fromLatin1(drop.column), drop.y);
        if (!drop.sent) {
            // There is no event to wait for when nothing should happen, so time is given for a
            // wrong request to show up.
            kit::settle();
            EXPECT_EQ(moves().size(), sent);
            EXPECT_EQ(reloads, reloadsBefore);
            continue;
        }
        ++sent;
        // Waiting for the reload as well as the request makes sure that the answer has been
        // handled before the message is read.
        ASSERT_TRUE(kit::waitUntil([&] { return moves().size() == sent && reloads == reloadsBefore + 1; }));
        EXPECT_EQ(json::dump(moves().last()), QByteArray(drop.sent));
        const Json body = json::parse(QByteArray(drop.sent));
        // The time in the message is the rounded one that was sent, not the one under the pointer.
        EXPECT_EQ(snack(), QStringLiteral("Rendez-vous déplacé à %1.").arg(json::qstr(body["time"].get<std::string>())));
    }
}

TEST_F(AgendaViewsTest, ARefusedMoveShowsTheServersTextAndReloadsAnyway)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // Replaces the 200 answer registered in SetUp.
    backend.on("POST", "/g/agenda/a/deplacement", 422, R"({"message":"Créneau déjà pris"})");
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    auto* view = new AgendaDayView(context(board), &host);
    host.show();
    // The top of the column is 07:00, and in another column, so this drop is a real move.
    view->_dropColumn(entryOf(board, QStringLiteral("a")), QStringLiteral("w2"), 0);
    ASSERT_TRUE(kit::waitUntil([&] { return reloads == 1; }));
    EXPECT_EQ(snack(), QStringLiteral("Créneau déjà pris"));

    // Opening hours of no length, or a day that does not read: nowhere to go.
    for (const char* hours : {R"({"start":9,"end":9})", R"({"start":12,"end":8})"}) {
        // Lengths of zero and of minus four hours: both leave a day without height, hence no drop
        // area and a block 0 px high.
        const AgendaBoard empty = viewsBoard(kViewsDayEntries, true, hours);
        auto* flat = new AgendaDayView(context(empty), &host);
        EXPECT_FALSE(kit::byKey(flat, QStringLiteral("agenda-drop-w1")));
        EXPECT_EQ(kit::byKey(flat, QStringLiteral("agenda-entry-a-w1"))->height(), 0);
        // Called directly, as there is no area left to drop on; it must return without sending.
        flat->_dropColumn(entryOf(empty, QStringLiteral("a")), QStringLiteral("w2"), 0);
    }
    AgendaBoard unreadable = board;
    // Day first instead of year first, so it cannot be read as the board's date and no target day
    // can be worked out.
    unreadable.date = QStringLiteral("05/03/2025");
    AgendaDayView(context(unreadable))._dropColumn(entryOf(board, QStringLiteral("a")), QStringLiteral("w2"), 0);
    kit::settle();
    // Still the refused move from the beginning; the three drops since then have sent nothing.
    EXPECT_EQ(backend.count("POST", "/g/agenda/a/deplacement"), 1);
}

// A drop is the kit's press: a second drop while the move is written sends
// nothing, and a move whose answer never came reads the board again once.
TEST_F(AgendaViewsTest, ADropWithoutAnswerReadsTheBoardAgainAndADropMeanwhileSendsNothing)
{
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // Shortens the wait for an answer to one second, so the held request is given up within the
    // test.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    backend.on("POST", "/g/agenda/a/deplacement", held.hold(FakeResponse::json(200, "{}")));
    const kit_writes::Watch watch;
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    auto* view = new AgendaDayView(context(board), &host);
    host.show();
    const AgendaEntry entry = entryOf(board, QStringLiteral("a"));
    view->_dropColumn(entry, QStringLiteral("w2"), 0);
    // The second drop has to come while the first is being written, so the first must have reached
    // the server by then.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // 07:00 differs from the entry's 10:00, so this drop would be sent if no write were running;
    // it is the running one that stops it.
    view->_dropColumn(entry, QStringLiteral("w1"), 0);
    ASSERT_TRUE(kit::waitUntil([&] { return snack() == outcomeUnknownMessage() && reloads == 1; }));
    // Counting starts after the press has ended, when a second request or a second reload would
    // have had its chance to appear.
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(&host, QStringLiteral("agenda-move")); }));
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(AgendaViewsTest, DayBlocksTakeTheColumnsColourAndTheirLeastSizes)
{
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    AgendaDayView view(context(board));
    // Entry "s" starts 300 minutes after opening, so 280 px down. A lane is 192 / 3 = 64 px wide,
    // and lane 1 starts at 4 + 64 = 68.
    auto* shortBlock = kit::byKey<AgendaBlock>(&view, QStringLiteral("agenda-entry-s-w1"));
    ASSERT_TRUE(shortBlock);
    // 20 minutes: 26 high, not 18.67; a third of 192 wide, in the second lane.
    EXPECT_EQ(shortBlock->parentWidget()->geometry(), QRect(68, (720 - 420) * 56 / 60, 64, 26));
    // The entry has no colour of its own here; this is the colour of column w1.
    EXPECT_EQ(shortBlock->colour(), QColor("#2E7D32"));
    // The entry does have an icon, a symbol and a conflict, but at 64 by 26 px the block leaves
    // them out.
    const agenda::BlockLook look = shortBlock->look();
    EXPECT_FALSE(look.wide);
    EXPECT_FALSE(look.glyph);
    EXPECT_FALSE(look.symbol);
    EXPECT_FALSE(look.conflictMark);
    const agenda::BlockLook wide = kit::byKey<AgendaBlock>(&view, QStringLiteral("agenda-entry-a-w1"))->look();
    // An hour alone in its column gets 192 by 56 px: room for the wide form and its glyph, but not
    // enough to count as tall.
    EXPECT_TRUE(wide.wide && wide.glyph);
    EXPECT_FALSE(wide.tall);
    EXPECT_EQ(kit::byKey(&view, QStringLiteral("agenda-entry-a-w1"))->height(), 56);
    // A block that cannot be lifted stands at its own place too.
    EXPECT_EQ(kit::byKey(&view, QStringLiteral("agenda-entry-m-w1"))->geometry(), QRect(4, (780 - 420) * 56 / 60, 192, 56));

    // Other days' entries are neither drawn nor counted.
    EXPECT_FALSE(kit::byKey(&view, QStringLiteral("agenda-entry-o-w2")));
    // The one entry of w2 is on 6 March, so on the 5th the column reads as free.
    EXPECT_EQ(kit::byKey<QLabel>(&view, QStringLiteral("agenda-count-w2"))->text(), QStringLiteral("Libre"));
    // The masked and the cancelled entries count as well: a, s, m and c.
    EXPECT_EQ(kit::byKey<QLabel>(&view, QStringLiteral("agenda-count-w1"))->text(), QStringLiteral("4 rendez-vous"));
    const AgendaBoard one = viewsBoard(R"([{"id":"a","column":"w2","day":"2025-03-05","start_minutes":600}])");
    AgendaDayView single(context(one));
    EXPECT_EQ(kit::byKey<QLabel>(&single, QStringLiteral("agenda-count-w2"))->text(), QStringLiteral("1 rendez-vous"));

    // A hidden calendar has no column.
    AgendaDayView hidden(context(board, {QStringLiteral("w2")}));
    EXPECT_FALSE(kit::byKey(&hidden, QStringLiteral("agenda-drop-w2")));
    EXPECT_TRUE(kit::byKey(&hidden, QStringLiteral("agenda-drop-r4")));
}

TEST_F(AgendaViewsTest, OnlyWhatMayMoveCanBeLiftedAndOnlyAManagedBoardTakesDrops)
{
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    AgendaDayView view(context(board));
    EXPECT_TRUE(kit::byKey(&view, QStringLiteral("agenda-drag-a-w1")));
    // Masked and cancelled entries are drawn, but without the drag source around them.
    for (const char* id : {"m", "c"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(kit::byKey(&view, QStringLiteral("agenda-entry-%1-w1").arg(QString::fromLatin1(id))));
        EXPECT_FALSE(kit::byKey(&view, QStringLiteral("agenda-drag-%1-w1").arg(QString::fromLatin1(id))));
    }
    // Without the right to manage, even "a" cannot be lifted, and the columns keep their body but
    // lose the drop area.
    const AgendaBoard readOnly = viewsBoard(kViewsDayEntries, false);
    AgendaDayView looking(context(readOnly));
    EXPECT_TRUE(looking.findChildren<AgendaDragSource*>().isEmpty());
    EXPECT_FALSE(kit::byKey(&looking, QStringLiteral("agenda-drop-w1")));
    EXPECT_TRUE(kit::byKey(&looking, QStringLiteral("agenda-body-w1")));
    AgendaWeekView week(context(viewsBoard(kViewsDayEntries, false, R"({"start":7,"end":20})", kViewsWeekDays)));
    EXPECT_TRUE(week.findChildren<AgendaDragSource*>().isEmpty());
    EXPECT_FALSE(kit::byKey(&week, QStringLiteral("agenda-drop-day-2025-03-05")));
}

TEST_F(AgendaViewsTest, AShortPressIsATapAndALongOneCarriesTheBlockToItsTopEdge)
{
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    auto* view = new AgendaDayView(context(board), &host);
    // The host has no layout, so the view gets its size by hand; otherwise the points used below
    // would not lie on the blocks.
    view->setGeometry(0, 0, 1000, 800);
    host.show();
    // The mouse events go to the window and need it to be on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* source = kit::byKey<AgendaDragSource>(view, QStringLiteral("agenda-drag-a-w1"));
    ASSERT_TRUE(source);
    QWindow* window = host.windowHandle();
    {
        // With ten minutes to wait, the press cannot turn into a lift, however slow the machine.
        // The setting ends with this block.
        ScopedTunable longWait(kAgendaLongPress, 10min);
        const QPoint at = source->mapTo(&host, QPoint(20, 20));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(opened, QStringList{QStringLiteral("a")});
        EXPECT_FALSE(source->isDragging());
    }

    // Now the shortest wait, so holding the button lifts the block almost at once.
    ScopedTunable shortWait(kAgendaLongPress, 1ms);
    auto* target = kit::byKey<AgendaDropArea>(view, QStringLiteral("agenda-drop-w2"));
    QWindow* handle = host.windowHandle();
    const QPoint grab(30, 12);
    const QPoint start = source->mapTo(&host, grab);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    // The moves must come after the lift; before it they would not carry the block.
    ASSERT_TRUE(kit::waitUntil([&] { return source->isDragging(); }));
    // The block stays at 30 %; its copy follows at the offset of the grab.
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(source->block()->graphicsEffect());
    ASSERT_TRUE(faded);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.3);
    // The pointer goes down by the grab's own 12 px more, so the block's top edge lands at 100 px.
    // As in the first test, that is 08:45.
    const QPoint end = target->mapTo(&host, QPoint(60, 100 + grab.y()));
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(handle, start + (end - start) * step / 6);
    ASSERT_TRUE(source->copy());
    // The copy's corner is the pointer less the grab, so the block does not jump under the hand
    // when lifted.
    EXPECT_EQ(source->copy()->mapTo(&host, QPoint(0, 0)), end - grab);
    EXPECT_TRUE(target->isHovered());
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, end);
    // The release clears the highlight and the fading at once, before the server has answered.
    EXPECT_FALSE(target->isHovered());
    EXPECT_FALSE(source->block()->graphicsEffect());
    ASSERT_TRUE(kit::waitUntil([&] { return moves().size() == 1 && reloads == 1; }));
    EXPECT_EQ(json::dump(moves().first()), QByteArray(R"({"date":"2025-03-05","time":"08:45","ouvrier":"w2"})"));
    // Still the single tap from before: a drag does not open the appointment as well.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AgendaViewsTest, TheTimeLineStaysInsideTheBodyOnTodayOnly)
{
    const AgendaBoard board = viewsBoard(kViewsDayEntries);
    const qreal grid = 13 * 56;
    // The day view holds the line inside the grid: 06:00 is drawn at the top and 21:30 at the
    // bottom, 728 px. 08:30 is 90 minutes after opening, so 84 px.
    const std::pair<QTime, qreal> moments[] = {{QTime(6, 0), 0}, {QTime(21, 30), grid}, {QTime(8, 30), 84}};
    for (const auto& [time, y] : moments) {
        SCOPED_TRACE(time.toString().toStdString());
        // Set before the view is built, so that its line is placed by this time.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), time));
        AgendaDayView view(context(board));
        QWidget* line = kit::byKey(&view, QStringLiteral("agenda-now-w1"));
        ASSERT_TRUE(line);
        EXPECT_DOUBLE_EQ(line->property("nowY").toReal(), y);
        // The line lies over the blocks, and clicks on it must go through to them.
        EXPECT_TRUE(line->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // The board still shows the 5th while the clock says the 6th, so the day shown is no longer
    // today.
    Clock::setForTesting(QDateTime(QDate(2025, 3, 6), QTime(10, 0)));
    AgendaDayView tomorrow(context(board));
    EXPECT_FALSE(kit::byKey(&tomorrow, QStringLiteral("agenda-now-w1")));

    // The week draws it only between opening and closing, on the day marked today.
    const AgendaBoard week = viewsBoard("[]", true, R"({"start":7,"end":20})", kViewsWeekDays);
    // Both ends belong to the open day, so the line shows at 07:00 and at 20:00. A minute outside
    // there is no line at all, where the day view would draw one at the edge.
    const std::pair<QTime, bool> weekMoments[] = {{QTime(6, 59), false}, {QTime(7, 0), true}, {QTime(20, 0), true}, {QTime(20, 1), false}};
    for (const auto& [time, shown] : weekMoments) {
        SCOPED_TRACE(time.toString().toStdString());
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), time));
        AgendaWeekView view(context(week));
        QWidget* line = kit::byKey(&view, QStringLiteral("agenda-week-now"));
        EXPECT_EQ(line != nullptr, shown);
        if (line) {
            EXPECT_EQ(line->parentWidget()->objectName(), QStringLiteral("agenda-drop-day-2025-03-05"));
            // The week has 52 px an hour, not 56: 20:00 lies at 13 * 52 = 676.
            EXPECT_DOUBLE_EQ(line->property("nowY").toReal(), (time.hour() * 60 + time.minute() - 420) / 60.0 * 52);
        }
    }
}

TEST_F(AgendaViewsTest, WeekLanesAsTheClustersOpenThem)
{
    // A group of one entry, given by start and end in minutes since midnight; 540 is 09:00.
    const auto group = [](const char* id, qint64 start, qint64 end) {
        AgendaEntry entry;
        entry.id = QString::fromLatin1(id);
        entry.startMinutes = start;
        entry.durationMinutes = end - start;
        return AgendaWeekView::Group{entry};
    };
    struct Case {
        const char* name;
        QList<AgendaWeekView::Group> groups;
        QStringList laid; // id:lane/lanes, in the order they come out
    };
    // Groups are taken by start, the longer first on a tie, and each gets the first free lane. In
    // the second case A takes lane 0 and B lane 1; B ends at 600, just when C starts, so C takes
    // lane 1. The lane count belongs to the cluster, so it is 2 for all three. A group starting
    // after everything before it has ended opens a new cluster at lane 0.
    const QList<Case> cases = {
        {"touching is not overlapping", {group("A", 540, 600), group("B", 600, 660)}, {"A:0/1", "B:0/1"}},
        {"a freed lane is taken again", {group("C", 600, 660), group("A", 540, 720), group("B", 540, 600)}, {"A:0/2", "B:1/2", "C:1/2"}},
        {"the longer first at one start", {group("A", 540, 600), group("B", 540, 660)}, {"B:0/2", "A:1/2"}},
        {"clusters apart", {group("A", 540, 600), group("B", 550, 600), group("C", 700, 760)}, {"A:0/2", "B:1/2", "C:0/1"}},
        {"none", {}, {}},
    };
    for (const Case& laneCase : cases) {
        SCOPED_TRACE(laneCase.name);
        QStringList laid;
        for (const AgendaWeekView::LaneItem& item : AgendaWeekView::_laneItems(laneCase.groups))
            laid << QStringLiteral("%1:%2/%3").arg(item.entries.first().id).arg(item.lane).arg(item.lanes);
        EXPECT_EQ(laid, laneCase.laid);
    }
}

TEST_F(AgendaViewsTest, WeekWidthsScrollSidewaysAndBlocksKeepTheirLeastHeight)
{
    // The hours at the side take 44 px: (900 - 44) / 7 = 122.29.
    EXPECT_NEAR(AgendaWeekView::_dayWidth(900, 7), 122.29, 0.005);
    // 556 / 7 would be 79.4, so the least width applies, 96 px here.
    EXPECT_DOUBLE_EQ(AgendaWeekView::_dayWidth(600, 7), 96);
    // The least width grows with the number of days: ten days would get 95.6 px and are given 110.
    EXPECT_DOUBLE_EQ(AgendaWeekView::_dayWidth(1000, 10), 110);
    // No days count as one, which avoids a division by zero and leaves 800 - 44.
    EXPECT_DOUBLE_EQ(AgendaWeekView::_dayWidth(800, 0), 756);

    const char* days = R"([{"date":"2025-03-03","label":"3 mars"},{"date":"2025-03-04","label":"4 mars"},{"date":"2025-03-05","label":"5 mars","is_today":true},
                           {"date":"2025-03-06","label":"6"},{"date":"2025-03-07","label":"7"},{"date":"2025-03-08","label":"8"},{"date":"2025-03-09","label":"9"}])";
    const AgendaBoard board =
        viewsBoard(R"([{"id":"q","column":"w1","day":"2025-03-04","start_minutes":600,"duration_minutes":15}])", true, R"({"start":8,"end":12})", days);
    auto* view = new AgendaWeekView(context(board), &host);
    view->setGeometry(0, 0, 900, 700);
    host.show();
    EXPECT_NEAR(view->dayWidth(), 122.29, 0.005);
    QWidget* block = kit::byKey(view, QStringLiteral("agenda-week-event-q"));
    ASSERT_TRUE(block);
    // Fifteen minutes would be 13 px at 52 px an hour; 22 is the least height of a block in the
    // week.
    EXPECT_EQ(block->height(), 22);
    // This board opens at 8, so 10:00 lies two hours down.
    EXPECT_EQ(block->y(), 2 * 52);
    EXPECT_EQ(block->parentWidget()->objectName(), QStringLiteral("agenda-drop-day-2025-03-04"));
    EXPECT_TRUE(kit::byKey(view, QStringLiteral("agenda-week-today")));
    EXPECT_FALSE(view->hasWholeDayRow());

    // The view is already on screen, so this also checks that the days get new widths on a resize.
    // Seven days of 96 px and the 44 px of hours come to 716, more than the 600 available.
    view->setGeometry(0, 0, 600, 700);
    EXPECT_DOUBLE_EQ(view->dayWidth(), 96);
    auto* grid = kit::byKey<QScrollArea>(view, QStringLiteral("agenda-week-grid"));
    // A scroll bar cuts a value down to its maximum, so 50 can be set only once the range has been
    // worked out.
    ASSERT_TRUE(kit::waitUntil([&] { return grid->horizontalScrollBar()->maximum() > 0; }));
    grid->horizontalScrollBar()->setValue(50);
    // The header is a scroll area of its own and has to follow the grid, or the day names would
    // stand over the wrong days.
    EXPECT_EQ(kit::byKey<QScrollArea>(view, QStringLiteral("agenda-week-header"))->horizontalScrollBar()->value(), 50);
}

TEST_F(AgendaViewsTest, WeekGroupsShowOnceWithTheDotsOfTheirVisibleColumns)
{
    const char* entries = R"([
      {"id":"t","column":"w1","day":"2025-03-05","title":"À deux","start_minutes":600,"duration_minutes":60,"color":"#000000"},
      {"id":"t","column":"w2","day":"2025-03-05","title":"À deux","start_minutes":600,"duration_minutes":60},
      {"id":"t","column":"w1","day":"2025-03-06","title":"À deux","start_minutes":600,"duration_minutes":60},
      {"id":"g","column":"gone","day":"2025-03-05","title":"Sans colonne","start_minutes":700,"duration_minutes":30,"color":"#AA0000"},
      {"id":"j","column":"w2","day":"2025-03-06","title":"Journée","start_minutes":0,"duration_minutes":1440,"all_day":true}])";
    const AgendaBoard board = viewsBoard(entries, true, R"({"start":7,"end":20})", kViewsWeekDays);
    AgendaWeekView week(context(board));
    week.resize(900, 600);
    week.show();
    const QList<AgendaWeekView::Group> groups = AgendaWeekView::_groups(board, {});
    // Entries are grouped by id and day: "t" on the 5th with both workers, "t" on the 6th, "g" and
    // "j".
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups.first().size(), 2);

    // Two blocks bear this name, one per day; the check on its parent tells that this is the one
    // on the 5th.
    QWidget* first = kit::byKey(&week, QStringLiteral("agenda-week-event-t"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget()->objectName(), QStringLiteral("agenda-drop-day-2025-03-05"));
    auto* block = kit::byKey<AgendaBlock>(first, QStringLiteral("agenda-entry-t-w1"));
    // The column's colour wins over the entry's own #000000.
    EXPECT_EQ(block->colour(), QColor("#2E7D32"));
    // One dot per column, in the order w1, w2, since the block stands for both workers.
    EXPECT_EQ(block->dots(), (QList<QColor>{QColor("#2E7D32"), QColor("#1565C0")}));
    // A column not on the board: the entry's own colour.
    EXPECT_EQ(kit::byKey<AgendaBlock>(&week, QStringLiteral("agenda-entry-g-gone"))->colour(), QColor("#AA0000"));
    // Whole-day: a chip only.
    EXPECT_TRUE(week.hasWholeDayRow());
    EXPECT_TRUE(kit::byKey(&week, QStringLiteral("agenda-week-all-day-j")));
    EXPECT_FALSE(kit::byKey(&week, QStringLiteral("agenda-week-event-j")));
    kit::click(kit::byKey(&week, QStringLiteral("agenda-week-all-day-j")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("j")});

    // w2 hidden: no dots, in the colour of the column left; nothing whole-day is left.
    AgendaWeekView hidden(context(board, {QStringLiteral("w2")}));
    auto* alone = kit::byKey<AgendaBlock>(&hidden, QStringLiteral("agenda-entry-t-w1"));
    // With one visible column left, a dot would say no more than the block's colour.
    EXPECT_TRUE(alone->dots().isEmpty());
    EXPECT_EQ(alone->colour(), QColor("#2E7D32"));
    EXPECT_FALSE(hidden.hasWholeDayRow());
    EXPECT_FALSE(kit::byKey(&hidden, QStringLiteral("agenda-entry-t-w2")));

    // An absence alone brings the row back; closed periods and travels are not drawn at all.
    const AgendaBoard absent = viewsBoard("[]", true, R"({"start":7,"end":20})", kViewsWeekDays,
                                          R"([{"column":"w1","day":"2025-03-06","label":"Congé","top_minutes":420,"height_minutes":780}])");
    AgendaWeekView away(context(absent));
    away.resize(900, 600);
    away.show();
    EXPECT_TRUE(away.hasWholeDayRow());
    EXPECT_TRUE(kit::byText(&away, QStringLiteral("Marie · Congé")));
}

TEST_F(AgendaViewsTest, WeekDropsKeepTheWorkersAndSendNothingForTheSameSlot)
{
    const AgendaBoard board = viewsBoard(kViewsDayEntries, true, R"({"start":7,"end":20})", kViewsWeekDays);
    AgendaWeekView week(context(board));
    const AgendaEntry entry = entryOf(board, QStringLiteral("a"));
    // 180 minutes at 52 px an hour, so 156 px: the entry's present place on its present day.
    week._dropWeekDay(entry, QStringLiteral("2025-03-05"), (600 - 420) / 60.0 * 52);
    kit::settle();
    EXPECT_TRUE(moves().isEmpty());
    // 847 minutes is 14:07, which rounds back to 14:00.
    week._dropWeekDay(entry, QStringLiteral("2025-03-06"), (847 - 420) / 60.0 * 52);
    ASSERT_TRUE(kit::waitUntil([&] { return moves().size() == 1 && reloads == 1; }));
    // The body has no "ouvrier", unlike a drop in the day view: a day in the week has no worker to
    // hand the entry to.
    EXPECT_EQ(json::dump(moves().first()), QByteArray(R"({"date":"2025-03-06","time":"14:00"})"));
}

TEST_F(AgendaViewsTest, ThePageDrawsTheDayAndWeekViewsOfItsBoard)
{
    // Day and week come from the same route; the "vue" parameter decides which list of days is
    // sent.
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) {
        const bool week = request.queryValue(QStringLiteral("vue")) == u"semaine";
        Json data = viewsBoardData(kViewsDayEntries, week ? kViewsWeekDays : nullptr);
        return FakeResponse::json(200, json::dump(Json{{"data", data}, {"meta", {{"can_manage", true}}}}));
    });
    AgendaPage page(QStringLiteral("jour"), false);
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(kit::waitForControl(&page, QStringLiteral("agenda-day-view")));
    kit::click(kit::waitForControl(&page, QStringLiteral("agenda-view-semaine")));
    ASSERT_TRUE(kit::waitForControl(&page, QStringLiteral("agenda-week-view")));
    // A tap on a block opens the appointment.
    backend.on("GET", "/g/agenda/a", 200, R"({"data":{"id":"a","title":"Pose"}})");
    // The day view's block has the same name as the week's. Widgets waiting to be deleted are
    // cleared first, so the search cannot return one of the old view.
    kit::dropDeleted();
    auto* block = kit::byKey<AgendaBlock>(&page, QStringLiteral("agenda-entry-a-w1"), true);
    ASSERT_TRUE(block);
    block->tap();
    // Searched from the window, since the sheet need not be a child of the page.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page.window(), QStringLiteral("agenda-detail-sheet"), true); }));
}
