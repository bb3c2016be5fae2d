/*
 * Runs the agenda page against a fake backend and checks which periods it asks for, which board it
 * shows and which calendars it hides. The answers usually repeat the date of the request in the
 * board and its title, so a test can tell which load is on screen. The tests press buttons by key,
 * then wait until the page is idle and the expected number of requests has been recorded, and only
 * then look. Dates and hours around the changes of clock are compared with what Python computes.
 * The clock, the configuration and the stored choices are set before a page is built.
 */
#include "agenda/agenda_detail_sheet.h"
#include "agenda/agenda_page.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// A board answer: the period's title names the day asked for.
QByteArray agendaBoardBody(const QString& date, bool canManage = false, const char* columns = nullptr, const char* upcoming = "[]")
{
    // The usual columns: w1 is the user, w2 has no kind and still counts as a worker, r4 is a
    // resource. Passing other columns replaces the whole list.
    const char* shown = columns ? columns
                                : R"([{"id":"w1","name":"Marie","kind":"worker","is_me":true,"color":"#2E7D32"},
                                      {"id":"w2","name":"Jean","color":"#1565C0"},{"id":"r4","name":"Camion","kind":"resource","color":"#F57C00"}])";
    // The texts are given to one arg() call, which fills the places in a single pass. With chained
    // calls, a percent sign and digit inside the inserted JSON would be taken for another place.
    return QStringLiteral(R"({"data":{"date":"%1","title":"Période du %1","columns":%2,"upcoming":%3},"meta":{"can_manage":%4}})")
        .arg(date, QString::fromUtf8(shown), QString::fromUtf8(upcoming), canManage ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// Repeats the requested date in the answer, which ties the board on screen to the request that
// brought it.
FakeResponse agendaBoardAnswer(const RecordedRequest& request, bool canManage = false)
{
    return FakeResponse::json(200, agendaBoardBody(request.queryValue(QStringLiteral("date")), canManage));
}

// There is no host widget here: each page is a window of its own, created inside the test and so
// destroyed before the fixture's backend and plugins.
class AgendaPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Built from the address of the running backend; the /g/ at its end is part of the paths
        // counted below.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        Clock::setForTesting(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
    }
    void TearDown() override
    {
        // Undoes the static settings, which would otherwise carry over into the next test.
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }

    // The page can stop loading while an older request is still open, so both are asked. The count
    // of requests belongs to the client as a whole and not to this page.
    static bool settled(const AgendaPage& page) { return !page.isLoading() && AuthenticatedHttpClient::requestsInFlight() == 0; }
    // One "view date" text per board request, in the order the backend recorded them.
    QStringList sentDates() const
    {
        QStringList dates;
        for (const RecordedRequest& request : backend.requests("GET", "/g/agenda"))
            dates << request.queryValue(QStringLiteral("vue")) + QLatin1Char(' ') + request.queryValue(QStringLiteral("date"));
        return dates;
    }
    // Waits for the control, since it may belong to a sheet that is still opening. The failure
    // message lists the texts on screen. The ASSERT ends this helper only, and the calling test
    // goes on.
    static void press(QWidget* root, const QString& key)
    {
        QWidget* target = kit::waitForControl(root->window(), key);
        ASSERT_TRUE(target) << key.toStdString() << " in " << kit::visibleTexts(root->window()).join(QStringLiteral(" | ")).toStdString();
        kit::click(target);
    }
    // Searches from the window down, so sheets and dialogs laid over the page are found too.
    static bool shows(QWidget* root, const QString& key) { return kit::byKey(root->window(), key, true) != nullptr; }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
};

// Dates a Debian tool gives for steps of calendar days or weeks in local time.
QStringList agendaPythonLines(const QString& program)
{
    QProcess python;
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral("-c"), program});
    // On failure the single returned line holds Python's error, which then shows in the failed
    // comparison.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError())};
    // The last print ends with a line break, and skipping empty parts keeps that from adding an
    // empty line.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST_F(AgendaPageTest, PeriodsMoveByDaysOrWeeksAndTodayShowsTheDay)
{
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) { return agendaBoardAnswer(request); });
    AgendaPage page(QStringLiteral("semaine"), false);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    press(&page, QStringLiteral("agenda-next"));
    // The page can look idle before the new request has left, so the number of requests is waited
    // for as well.
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 2; }));
    press(&page, QStringLiteral("agenda-view-liste"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 3; }));
    press(&page, QStringLiteral("agenda-previous"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 4; }));
    // Each load is answered before the next leaves: two at once may reach the server in either order.
    press(&page, QStringLiteral("agenda-view-jour"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 5; }));
    press(&page, QStringLiteral("agenda-next"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 6; }));
    press(&page, QStringLiteral("agenda-view-semaine"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 7; }));
    // Pressed in the week view on purpose: the button changes the view as well as the date.
    press(&page, QStringLiteral("agenda-today"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && sentDates().size() == 8; }));
    // From 5 March a week forward gives the 12th. The list keeps that date and steps back one day
    // to the 11th, the day view steps forward to the 12th, and the week view keeps it. Today
    // returns to the 5th in the day view.
    EXPECT_EQ(sentDates(), (QStringList{"semaine 2025-03-05", "semaine 2025-03-12", "liste 2025-03-12", "liste 2025-03-11",
                                        "jour 2025-03-11", "jour 2025-03-12", "semaine 2025-03-12", "jour 2025-03-05"}));
    EXPECT_EQ(page.view(), QStringLiteral("jour"));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("agenda-period-title"))->text(), QStringLiteral("Période du 2025-03-05"));
}

TEST_F(AgendaPageTest, APickedDayIsShownFromMidnightWithinTheCalendarsBounds)
{
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) { return agendaBoardAnswer(request); });
    AgendaPage page(QStringLiteral("jour"), false);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    press(&page, QStringLiteral("agenda-period"));
    auto* calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(page.window(), QStringLiteral("date-pick-calendar")));
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 5));
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    // Cancelled: nothing changes.
    press(&page, QStringLiteral("date-pick-cancel"));
    ASSERT_TRUE(kit::waitUntil([&] { return !shows(&page, QStringLiteral("date-pick-calendar")); }));
    // Leaves time for an unwanted load to start before the count is checked to be still 1.
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/g/agenda"), 1);

    press(&page, QStringLiteral("agenda-period"));
    // Opening the picker again may build a new calendar, so the pointer from the cancelled one is
    // not used again.
    calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(page.window(), QStringLiteral("date-pick-calendar")));
    ASSERT_TRUE(calendar);
    calendar->setSelectedDate(QDate(2025, 4, 1));
    press(&page, QStringLiteral("date-pick-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && backend.count("GET", "/g/agenda") == 2; }));
    EXPECT_EQ(sentDates().last(), QStringLiteral("jour 2025-04-01"));
    // The page began at the clock's 10:00, while a picked day starts at 00:00.
    EXPECT_EQ(page.date(), QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
}

TEST_F(AgendaPageTest, StepsAreCalendarDaysAcrossTheChangesOfClock)
{
    // Brussels moves its clocks on 30 March and 26 October 2025, and ten daily steps from either
    // group of starts cross one of them.
    TimeZoneScope brussels("Europe/Brussels");
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) { return agendaBoardAnswer(request); });
    // Both hours are needed to catch steps of 24 hours. From 29 March 23:30 such a step lands on
    // 31 March 00:30 and skips a day; from 26 October 00:30 it lands on 23:30 of the same day and
    // repeats it.
    for (const char* start : {"2025-03-27T00:30:00", "2025-03-27T23:30:00", "2025-10-23T00:30:00", "2025-10-23T23:30:00"}) {
        for (const char* view : {"jour", "semaine"}) {
            SCOPED_TRACE(std::string(start) + " " + view);
            // The eight rounds share one backend, so the record is emptied for the counts below to
            // start from zero.
            backend.clearRequests();
            // Set before the page is built, because the page takes its first date and time from
            // the clock.
            Clock::setForTesting(QDateTime::fromString(QString::fromLatin1(start), Qt::ISODate));
            const bool week = QByteArray(view) == "semaine";
            // count=11 is the starting date plus ten steps. The Python dates carry no time zone,
            // so its steps are plain calendar days or weeks, which is what the page must match.
            const QStringList expected = agendaPythonLines(
                QStringLiteral("from datetime import datetime\nfrom dateutil.rrule import rrule, DAILY, WEEKLY\n"
                               "for d in rrule(%1, dtstart=datetime.fromisoformat('%2'), count=11): print(d.strftime('%Y-%m-%d'))\n")
                    .arg(week ? QStringLiteral("WEEKLY") : QStringLiteral("DAILY"), QString::fromLatin1(start)));
            AgendaPage page(QString::fromLatin1(view), false);
            page.show();
            ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
            for (int step = 1; step <= 10; ++step) {
                press(&page, QStringLiteral("agenda-next"));
                // The page's own first load comes before the steps, hence one request more than
                // the number of steps.
                ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && backend.count("GET", "/g/agenda") == step + 1; }));
            }
            QStringList dates;
            for (const RecordedRequest& request : backend.requests("GET", "/g/agenda"))
                dates << request.queryValue(QStringLiteral("date"));
            EXPECT_EQ(dates, expected);
            // The time of day is still the starting one after ten steps, so no hour was gained or
            // lost at the change.
            EXPECT_EQ(page.date().time(), QDateTime::fromString(QString::fromLatin1(start), Qt::ISODate).time());
        }
    }
}

TEST_F(AgendaPageTest, StartsAreShownInLocalTimeAsZoneinfoSays)
{
    TimeZoneScope brussels("Europe/Brussels");
    // One instant on either side of each change. In October 00:30Z and 01:30Z both read 02:30 in
    // Brussels, since that hour comes twice; in March they read 01:30 and 03:30, since 02:30 does
    // not exist that day.
    for (const char* instant : {"2025-10-26T00:30:00Z", "2025-10-26T01:30:00Z", "2025-03-30T00:30:00Z", "2025-03-30T01:30:00Z"}) {
        SCOPED_TRACE(instant);
        // The Z is replaced by +00:00 because older versions of fromisoformat do not accept it.
        const QStringList expected = agendaPythonLines(
            QStringLiteral("from datetime import datetime\nfrom zoneinfo import ZoneInfo\n"
                           "print(datetime.fromisoformat('%1'.replace('Z', '+00:00')).astimezone(ZoneInfo('Europe/Brussels')).strftime('%H:%M'))\n")
                .arg(QString::fromLatin1(instant)));
        const AgendaEventDetail appointment = AgendaEventDetail::fromJson(Json{{"starts_at", instant}});
        ASSERT_TRUE(appointment.startsAt);
        EXPECT_EQ(QStringList{AgendaDetailSheet::_clock(*appointment.startsAt)}, expected);
    }
    // A fixed value besides Python's, so the result does not rest on comparing two computations
    // alone.
    EXPECT_EQ(AgendaDetailSheet::_clock(*AgendaEventDetail::fromJson(Json{{"starts_at", "2025-10-26T00:30:00Z"}}).startsAt), QStringLiteral("02:30"));
}

TEST_F(AgendaPageTest, TheLaterStartedOfTwoLoadsIsTheOneShown)
{
    // Keeps the answer for 5 March back until the one for 6 March is on screen.
    HeldAnswers firstLoad;
    const FakeBackend::Handler heldFirst = firstLoad.hold([](const RecordedRequest& request) { return agendaBoardAnswer(request); });
    auto loads = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/g/agenda", [loads, heldFirst](const RecordedRequest& request) {
        // Only the first request is held. It is known to be the older load because the test waits
        // for its arrival before pressing next.
        if (++*loads == 1)
            return heldFirst(request);
        return agendaBoardAnswer(request);
    });
    AgendaPage page(QStringLiteral("jour"), false);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return firstLoad.waiting() == 1; }));
    press(&page, QStringLiteral("agenda-next"));
    ASSERT_TRUE(kit::waitUntil([&] { return page.currentBoard().has_value(); }));
    // The first request is still open at this point: the loading state follows the newest load and
    // not the number of open requests.
    EXPECT_FALSE(page.isLoading());
    firstLoad.release();
    // The old answer must have reached the client before anything is checked, or the test would
    // pass without its ever having had the chance to replace the newer board.
    ASSERT_TRUE(kit::waitUntil([&] { return firstLoad.answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle();
    EXPECT_EQ(page.currentBoard()->date, QStringLiteral("2025-03-06"));
    EXPECT_EQ(page.date().date(), QDate(2025, 3, 6));
    EXPECT_EQ(kit::byKey<QLabel>(&page, QStringLiteral("agenda-period-title"))->text(), QStringLiteral("Période du 2025-03-06"));
    EXPECT_FALSE(page.isLoading());
}

TEST_F(AgendaPageTest, AFailedLoadShowsItsTextAndRetryShowsTheNewBoard)
{
    // A board, a refusal, then another board. The last carries the 7th although the page stays on
    // the 5th, so its date proves that the third answer is the one shown.
    backend.onSequence("GET", "/g/agenda", {FakeResponse::json(200, agendaBoardBody("2025-03-05")),
                                            FakeResponse::json(422, R"({"message":"Planning verrouillé"})"),
                                            FakeResponse::json(200, agendaBoardBody("2025-03-07"))});
    AgendaPage page(QStringLiteral("liste"), false);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    press(&page, QStringLiteral("agenda-refresh"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-error")); }));
    EXPECT_TRUE(kit::byText(&page, QStringLiteral("Planning verrouillé")));
    // The failure takes the place of the list, so an error is not mistaken for a period without
    // appointments.
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-list-empty")));
    kit::click(kit::byText(&page, QStringLiteral("Réessayer")));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-list-empty")); }));
    EXPECT_EQ(page.currentBoard()->date, QStringLiteral("2025-03-07"));
}

TEST_F(AgendaPageTest, StoredHiddenCalendarsAreReadAsTextsOnly)
{
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) { return agendaBoardAnswer(request); });
    // Each case is the stored text and the ids it should hide. An object or a text that is not
    // JSON hides nothing; in a list, values other than texts and repeats are dropped and the order
    // is kept.
    const std::pair<const char*, QStringList> cases[] = {
        {"{}", {}}, {R"([4,"w1",null,"w1"])", {QStringLiteral("w1")}}, {"pas du JSON", {}}, {R"(["r4","w2"])", {"r4", "w2"}}};
    for (const auto& [stored, hidden] : cases) {
        SCOPED_TRACE(stored);
        // Stored before the page is built, since that is where the page gets its hidden calendars
        // from.
        plugins.storage[AgendaPage::kHiddenKey] = QString::fromUtf8(stored);
        AgendaPage page(QStringLiteral("jour"), false);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
        kit::settle();
        EXPECT_EQ(page.hiddenColumns(), hidden);
        // The dot on the calendars button is there exactly when something is hidden.
        EXPECT_EQ(kit::byKey(&page, QStringLiteral("agenda-calendars-dot"), true) != nullptr, !hidden.isEmpty());
    }
    // Storage that fails counts as nothing hidden, and the board still loads.
    plugins.failStorage = true;
    AgendaPage failing(QStringLiteral("jour"), false);
    ASSERT_TRUE(kit::waitUntil([&] { return settled(failing); }));
    EXPECT_TRUE(failing.hiddenColumns().isEmpty());
}

TEST_F(AgendaPageTest, TheChooserHidesAtOnceAndTheDeviceKeepsIt)
{
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) {
        // "a" has neither worker nor resource, "b" has resource 4 alone, "c" has it together with
        // w2. Resource 4 belongs to column r4, so hiding that column separates the three.
        return FakeResponse::json(200, agendaBoardBody(request.queryValue(QStringLiteral("date")), false, nullptr,
                                                       R"([{"id":"a","title":"Libre"},{"id":"b","title":"Camion seul","resources":[{"id":4}]},
                                                           {"id":"c","title":"Jean","workers":[{"keycloak_id":"w2"}],"resources":[{"id":4}]}])"));
    });
    AgendaPage page(QStringLiteral("liste"), false);
    page.resize(800, 700);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    press(&page, QStringLiteral("agenda-calendars"));
    ASSERT_TRUE(kit::waitUntil([&] { return shows(&page, QStringLiteral("agenda-calendar-r4")); }));
    EXPECT_EQ(kit::byKey<QCheckBox>(page.window(), QStringLiteral("agenda-calendar-w1"))->text(), QStringLiteral("Marie (moi)"));

    press(&page, QStringLiteral("agenda-calendar-r4"));
    // Read without waiting: the choice applies within the click, while the list and the stored
    // copy are waited for below.
    EXPECT_EQ(page.hiddenColumns(), QStringList{QStringLiteral("r4")});
    // "b" goes because its one calendar is hidden. "c" stays through w2, and "a" stays because it
    // belongs to no calendar.
    ASSERT_TRUE(kit::waitUntil([&] { return shows(&page, QStringLiteral("agenda-list-c")) && !shows(&page, QStringLiteral("agenda-list-b")); }));
    EXPECT_TRUE(shows(&page, QStringLiteral("agenda-list-a")));
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.storage.value(AgendaPage::kHiddenKey) == QStringLiteral(R"(["r4"])"); }));

    press(&page, QStringLiteral("agenda-calendars-resources"));
    // The chip replaces the choice instead of adding to it: both workers become hidden and r4,
    // hidden until now, is shown again.
    EXPECT_EQ(page.hiddenColumns(), (QStringList{"w1", "w2"}));
    EXPECT_FALSE(kit::byKey<QCheckBox>(page.window(), QStringLiteral("agenda-calendar-w1"))->isChecked());
    EXPECT_TRUE(kit::byKey<QCheckBox>(page.window(), QStringLiteral("agenda-calendar-r4"))->isChecked());
    // Hides the last visible calendar, which puts r4 at the end of the stored list.
    press(&page, QStringLiteral("agenda-calendar-r4"));
    // Every calendar hidden: the same state in each view, the chooser still at hand.
    for (const char* view : {"agenda-view-liste", "agenda-view-jour", "agenda-view-semaine"}) {
        SCOPED_TRACE(view);
        // The sheet is open in the first round only. It is closed and waited out before the view
        // button beneath it is pressed.
        FocusRoute* sheet = FocusRoute::of(kit::byKey(page.window(), QStringLiteral("agenda-calendars-sheet")));
        if (sheet)
            sheet->close();
        ASSERT_TRUE(kit::waitUntil([&] { return !shows(&page, QStringLiteral("agenda-calendars-sheet")); }));
        press(&page, QString::fromLatin1(view));
        ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-all-hidden")); }));
        EXPECT_TRUE(kit::byText(&page, QStringLiteral("Aucun agenda coché")));
        EXPECT_TRUE(shows(&page, QStringLiteral("agenda-calendars")));
    }
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.storage.value(AgendaPage::kHiddenKey) == QStringLiteral(R"(["w1","w2","r4"])"); }));

    // A new page reads them back.
    AgendaPage again(QStringLiteral("liste"), false);
    // The stored choice may arrive after the page is built, so its three ids are waited for.
    ASSERT_TRUE(kit::waitUntil([&] { return settled(again) && again.hiddenColumns().size() == 3; }));
    EXPECT_EQ(again.hiddenColumns(), (QStringList{"w1", "w2", "r4"}));
}

TEST_F(AgendaPageTest, WorkersChipOnABoardWithoutResourcesHidesNothing)
{
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) {
        // A single column without a kind, which counts as a worker.
        return FakeResponse::json(200, agendaBoardBody(request.queryValue(QStringLiteral("date")), false, R"([{"id":"w1","name":"Marie"}])"));
    });
    AgendaPage page(QStringLiteral("liste"), false);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    press(&page, QStringLiteral("agenda-calendars"));
    press(&page, QStringLiteral("agenda-calendars-workers"));
    // There are no resources to hide, so showing workers only changes nothing. The resources chip
    // then hides w1, and the third chip shows it again.
    EXPECT_TRUE(page.hiddenColumns().isEmpty());
    press(&page, QStringLiteral("agenda-calendars-resources"));
    EXPECT_EQ(page.hiddenColumns(), QStringList{QStringLiteral("w1")});
    press(&page, QStringLiteral("agenda-calendars-all"));
    EXPECT_TRUE(page.hiddenColumns().isEmpty());
}

TEST_F(AgendaPageTest, CreateOnOpenWaitsForAManagingBoardThenOpensOnce)
{
    // Switches the right to manage between two loads; shared and atomic because the handler reads
    // it while the test sets it.
    auto manage = std::make_shared<std::atomic<bool>>(false);
    backend.on("GET", "/g/agenda", [manage](const RecordedRequest& request) { return agendaBoardAnswer(request, *manage); });
    AgendaPage page(QStringLiteral("jour"), true);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page); }));
    // Time for the editor to open by mistake, before it is checked to be absent.
    kit::settle();
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-editor-dialog")));
    // The wish to create is kept and not dropped when the first board does not allow it, and a
    // later load can still fulfil it.
    EXPECT_TRUE(page.pendingCreate());
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-new")));

    *manage = true;
    press(&page, QStringLiteral("agenda-refresh"));
    ASSERT_TRUE(kit::waitUntil([&] { return shows(&page, QStringLiteral("agenda-editor-dialog")); }));
    EXPECT_FALSE(page.pendingCreate());
    FocusRoute::of(kit::byKey(page.window(), QStringLiteral("agenda-editor-dialog")))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !shows(&page, QStringLiteral("agenda-editor-dialog")); }));
    // The third board allows managing too, but the wish was used up when the editor opened, so a
    // reload must not bring it back.
    press(&page, QStringLiteral("agenda-refresh"));
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && backend.count("GET", "/g/agenda") == 3; }));
    kit::settle();
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-editor-dialog")));
}

TEST_F(AgendaPageTest, ListRowsOpenTheSheetAndItsCloseReloads)
{
    backend.on("GET", "/g/agenda", [](const RecordedRequest& request) {
        // "a1" is cancelled and has an hour, a client and a worker; "b" has just a title, to show
        // what a row does without them.
        return FakeResponse::json(200, agendaBoardBody(request.queryValue(QStringLiteral("date")), true, nullptr,
                                                       R"([{"id":"a1","title":"Pose","starts_at":"2025-03-05T08:00:00","status":"cancelled",
                                                            "status_label":"Annulé","client":{"name":"Dupont"},"workers":[{"keycloak_id":"w1","name":"Marie"}]},
                                                           {"id":"b","title":"Sans heure"}])"));
    });
    backend.on("GET", "/g/agenda/a1", 200, R"({"data":{"id":"a1","title":"Pose","status":"cancelled"}})");
    // The row is on the board but its details are gone, so opening it has to fail with the
    // server's message.
    backend.on("GET", "/g/agenda/b", 404, R"({"message":"Rendez-vous introuvable"})");
    // Keeps the message up for 20 s, so that it cannot disappear before the test has read it.
    ScopedTunable snack(kSnackBarDuration, 20s);
    AgendaPage page(QStringLiteral("liste"), false);
    page.show();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && shows(&page, QStringLiteral("agenda-list-b")); }));
    QWidget* first = kit::byKey(&page, QStringLiteral("agenda-list-a1"));
    EXPECT_TRUE(kit::byText(first, QStringLiteral("08:00")));
    EXPECT_TRUE(kit::byText(first, QStringLiteral("05/03")));
    EXPECT_TRUE(kit::byText(first, QStringLiteral("Dupont · Marie")));
    // A dash stands where the hour would be.
    EXPECT_TRUE(kit::byText(kit::byKey(&page, QStringLiteral("agenda-list-b")), QStringLiteral("—")));

    kit::click(kit::byKey(&page, QStringLiteral("agenda-list-b")));
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* bar = kit::byKey<TiskrelSnackBar>(page.window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar && bar->text() == QStringLiteral("Rendez-vous introuvable");
    }));
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-detail-sheet")));

    kit::click(first);
    ASSERT_TRUE(kit::waitUntil([&] { return shows(&page, QStringLiteral("agenda-detail-sheet")); }));
    // The appointment is already cancelled, so it can no longer be cancelled but can still be
    // deleted.
    EXPECT_FALSE(shows(&page, QStringLiteral("agenda-cancel-event")));
    EXPECT_TRUE(shows(&page, QStringLiteral("agenda-delete-event")));
    // Still the first load: neither the failed opening nor the open sheet read the board again,
    // and closing the sheet is what brings the second.
    EXPECT_EQ(backend.count("GET", "/g/agenda"), 1);
    FocusRoute::of(kit::byKey(page.window(), QStringLiteral("agenda-detail-sheet")))->close();
    ASSERT_TRUE(kit::waitUntil([&] { return settled(page) && backend.count("GET", "/g/agenda") == 2; }));
}
