/*
 * Checks the follow-up of complements and negative answers, from the task panel that needs a
 * decision to the sheet and reminder dialog that record one. The panel works out its subjects with
 * _followUpSubjects, loads the stored records and stays pending until each subject has one. The
 * sheet either posts "no follow-up" itself or opens the reminder dialog, and its coroutine ends
 * with true once something is stored and false when it is dismissed. HeldAnswers keeps a response
 * back so the loading state can be observed. Clock, FollowUpInstant and the time zone are set for
 * the whole process, so tests that change them must put them back.
 */
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/async.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "intervention/services/complement_follow_up_service.h"
#include "intervention/widgets/complement_actions.h"
#include "intervention/widgets/prestation_right_panel_content.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Keeps three states apart: empty while the sheet is open, false when it was dismissed, true when
// something was stored. The result is shared because the launched coroutine runs on beside the
// test, and a reference to a local could outlive it.
QCoro::Task<void> keepOutcome(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> outcome)
{
    *outcome = co_await std::move(task);
}

// Builds a task with one answer and perhaps a complement text. Empty text gives no complement
// subject, and the flag decides whether the answer needs a follow-up, so ({}, false) is a task
// with nothing to decide. One number serves both ids, and the follow-up route is built from it.
PrestationDetailData followUpTask(qint64 interventionId, QString complementText, bool negative)
{
    PrestationDetailData task;
    task.idDetail = interventionId;
    task.idIntervention = interventionId;
    task.complementText = std::move(complementText);
    DetailAssistantAnswer answer;
    answer.code = QStringLiteral("toit");
    answer.key = QStringLiteral("toit");
    answer.label = QStringLiteral("Toiture en ordre ?");
    answer.displayValue = QStringLiteral("Non");
    answer.negative = negative;
    task.assistantAnswers << answer;
    return task;
}

class FollowUpPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // People come from /iv and follow-ups from /main, so both addresses are needed even for
        // tests that open just one dialog.
        AppConfig::loadText(QStringLiteral("INTERVENTIONS_API_BASE_URL=%1/iv\nTISKREL_SERVER_API_URL=%1/main\n").arg(backend.baseUrl()));
    }
    void TearDown() override
    {
        // Answers still held go out first. A test that stopped early would otherwise leave a
        // request open, and the requestsEnded check below would fail for that reason instead of
        // the real one.
        held.release();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                top->close();
        kit::dropDeleted();
        EXPECT_TRUE(kit::requestsEnded());
        AppConfig::unload();
        // The clock override is global, so a date set by one test would otherwise move the next.
        Clock::setForTesting(std::nullopt);
    }

    FakeBackend backend;
    TestSession session;
    HeldAnswers held;
};

} // namespace

TEST_F(FollowUpPanelTest, SubjectsOfATask)
{
    // Neither text nor a negative answer: the single photo alone has to bring up the complements
    // subject.
    PrestationDetailData photosOnly = followUpTask(1, {}, false);
    photosOnly.complementPhotos << DetailPhoto{};
    // Two answers with the same code and key must give one subject. A third, also negative,
    // carries the code informations_complementaires and must give none, so three negative answers
    // end as just answer:toit.
    PrestationDetailData twice = followUpTask(2, {}, true);
    twice.assistantAnswers << twice.assistantAnswers[0];
    DetailAssistantAnswer info = twice.assistantAnswers[0];
    info.code = QStringLiteral("informations_complementaires");
    info.key = QStringLiteral("info");
    twice.assistantAnswers << info;
    // The complements come before the answers in the list, and the subject of an answer is
    // "answer:" followed by its key, here toit.
    const struct {
        PrestationDetailData task;
        QStringList subjects;
    } cases[] = {
        {photosOnly, {"complements"}},
        {followUpTask(3, QStringLiteral("Reste une plinthe"), true), {"complements", "answer:toit"}},
        {twice, {"answer:toit"}},
        {followUpTask(4, {}, false), {}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(_followUpSubjects(entry.task), entry.subjects) << entry.task.idIntervention;
}

// One panel goes through four tasks: 10 is held while loading, 20 fails, 30 has its records and 40
// has no subject. Loading and failure both count as missing, because validation must not go ahead
// on follow-ups nobody has read.
TEST_F(FollowUpPanelTest, ValidationWaitsForEverySubjectAndStaleAnswersAreDropped)
{
    // The answer holds a record that would satisfy the complements. If it landed on task 20 later,
    // followUps would gain a value, and that is what the check after the release looks for.
    backend.on("GET", "/main/intervention-complements/10/follow-ups", held.hold(FakeResponse::json(200, R"({"data": [{"action": "no_follow_up"}]})")));
    backend.on("GET", "/main/intervention-complements/20/follow-ups", 500, R"({"message": "Base indisponible"})");
    backend.on("GET", "/main/intervention-complements/30/follow-ups", 200,
               R"({"data": [{"action": "no_follow_up", "created_by_name": "Anne"}, {"subject": "answer:toit", "action": "reminder"}]})");
    RightPanelContent panel(followUpTask(10, QStringLiteral("Reste une plinthe"), true), {});
    panel.resize(900, 1000);
    panel.show();
    // The request must have reached the backend before the loading state is checked and the task
    // is changed, otherwise there would be no late answer to test.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_TRUE(panel._followUpsPending()) << "loading counts as missing";
    EXPECT_NE(kit::byKey<QWidget>(&panel, "complements-progress", true), nullptr);
    EXPECT_FALSE(kit::byKey<QPushButton>(&panel, "complements-action", true)->isEnabled());

    // Another intervention while the first answer is held: that answer never lands.
    panel.setDetail(followUpTask(20, QStringLiteral("Autre"), false));
    ASSERT_TRUE(kit::waitUntil([&] { return panel.followUpsError().has_value(); }));
    EXPECT_EQ(*panel.followUpsError(), "Base indisponible");
    EXPECT_TRUE(panel._followUpsPending()) << "a failed load counts as missing";
    held.release();
    // Waits until the late answer has really gone out, then settles so the panel has had its
    // chance to take it. Checked earlier, an empty value would prove nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    kit::settle();
    EXPECT_FALSE(panel.followUps().has_value());
    EXPECT_EQ(panel.detail().idIntervention, 20);

    // Two subjects and two records: the one without a subject covers the complements and the other
    // covers answer:toit, so nothing is pending any more.
    panel.setDetail(followUpTask(30, QStringLiteral("Reste"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return panel.followUps().has_value(); }));
    EXPECT_FALSE(panel._followUpsPending()) << "a record without subject counts for the complements";
    const QString texts = kit::visibleTexts(&panel).join(u'|');
    EXPECT_TRUE(texts.contains(QStringLiteral("Traité sans suite"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Par Anne")));

    // A task without subjects asks nothing.
    backend.clearRequests();
    panel.setDetail(followUpTask(40, {}, false));
    kit::settle();
    EXPECT_FALSE(panel._followUpsPending());
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(FollowUpPanelTest, DueDatesStayAtEightLocalAcrossMidnightAndTheSpringChange)
{
    // The scope must come before the dates: the QDateTime values below carry no zone and are read
    // as local time.
    const TimeZoneScope zone("Europe/Brussels");
    // Expected instants from Python's zoneinfo for Europe/Brussels.
    Clock::setForTesting(QDateTime(QDate(2026, 12, 13), QTime(23, 50)));
    EXPECT_EQ(_dueAt(ReminderDue::tomorrow, std::nullopt).toIsoUtc(), "2026-12-14T07:00:00.000Z");
    // Seven days later is 29 March, the day after summer time starts. The due time stays 08:00
    // local, now two hours ahead of UTC, so 06:00Z and not 07:00Z.
    Clock::setForTesting(QDateTime(QDate(2027, 3, 22), QTime(23, 0)));
    EXPECT_EQ(_dueAt(ReminderDue::nextWeek, std::nullopt).toIsoUtc(), "2027-03-29T06:00:00.000Z");
    // QDateTime stops at milliseconds, so the microseconds of "now" are fixed separately. With
    // 431, the present 23:00:00 local becomes 22:00:00.000431Z, while a chosen or computed time
    // keeps three zeros.
    FollowUpInstant::setMicrosecondsForTesting(431);
    // The same picked date is given to both calls below. ReminderDue::now must ignore it, and
    // ReminderDue::custom must turn 14:30 summer time into 12:30Z.
    const QDateTime picked(QDate(2027, 4, 2), QTime(14, 30));
    EXPECT_EQ(_dueAt(ReminderDue::now, picked).toIsoUtc(), "2027-03-22T22:00:00.000431Z");
    EXPECT_EQ(_dueAt(ReminderDue::custom, picked).toIsoUtc(), "2027-04-02T12:30:00.000Z");
    // TearDown restores the clock but not this value, so it is cleared here.
    FollowUpInstant::setMicrosecondsForTesting(std::nullopt);
}

TEST_F(FollowUpPanelTest, TheReminderDialogLoadsPeopleRefusesWithoutOneAndKeepsAFailedSave)
{
    backend.on("GET", "/iv/company/users", held.hold(FakeResponse::json(200, R"({"data": [{"keycloak_id": "kc-1", "prenom": "Bob", "nom": "Martin"}]})")));
    // The handler reads the status through the shared pointer at each request, so the test can
    // turn the refusal into a success between two presses of the same button.
    std::shared_ptr<int> status = std::make_shared<int>(422);
    backend.on("POST", "/main/intervention-complements/10/follow-ups", [status](const RecordedRequest&) {
        return FakeResponse::json(*status, R"({"message": "Échéance refusée"})");
    });
    QWidget host;
    host.resize(1000, 800);
    host.show();
    auto outcome = std::make_shared<std::optional<bool>>();
    // The 10 is the intervention in the follow-up path and the 2 is the photo count shown in the
    // link line of the dialog.
    launch(&host, keepOutcome(showComplementActions(&host, QStringLiteral("Dupont"), QString(), 10, 2, ComplementFollowUpService()), outcome));
    kit::click(kit::waitForControl(host.window(), QStringLiteral("follow-up-choice-reminder")));
    ASSERT_NE(kit::waitForControl(host.window(), QStringLiteral("reminder-close")), nullptr);
    auto* save = kit::byKey<QPushButton>(host.window(), "reminder-save", true);
    // People are still held here: the dialog is open with its progress shown, and saving is off
    // because there is nobody to choose yet.
    EXPECT_NE(kit::byKey<QWidget>(host.window(), "reminder-people-progress", true), nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(kit::byKey<QLabel>(host.window(), "reminder-link", true)->text(), "Lien vers l’intervention et 2 photo(s)");
    held.release();
    auto* person = qobject_cast<QComboBox*>(kit::waitForControl(host.window(), QStringLiteral("reminder-person")));
    ASSERT_NE(person, nullptr);
    EXPECT_FALSE(save->isEnabled()) << "nobody chosen yet";
    // The first entry stands for no choice, so the loaded person is at index 1. Choosing it is
    // what enables saving.
    person->setCurrentIndex(1);
    ASSERT_TRUE(save->isEnabled());
    // The spaces around the text must be gone in the posted message, which is checked on the
    // second request.
    kit::typeText(kit::byKey<QWidget>(host.window(), "reminder-message", true), QStringLiteral("  Passer voir  "));
    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(host.window(), QStringLiteral("Échéance refusée")) != nullptr; }));
    EXPECT_TRUE(save->isEnabled()) << "a failed save keeps the dialog and its input";
    EXPECT_EQ(person->currentText(), "Bob Martin");
    // A refused save must not end the coroutine: the caller would take that as an answer while the
    // dialog is still open.
    EXPECT_FALSE(outcome->has_value());
    *status = 201;
    kit::click(save);
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    // The first star goes through the shared pointer and the second through the optional, which is
    // why its value is waited for first.
    EXPECT_TRUE(**outcome);
    const QList<RecordedRequest> posts = backend.requests("POST", "/main/intervention-complements/10/follow-ups");
    // One refused post and one accepted. The second is read, so it also proves that the message
    // and the person survived the refusal.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(json::parse(posts[1].body)["message"], "Passer voir");
    EXPECT_EQ(json::parse(posts[1].body)["assignee_keycloak_id"], "kc-1");
}

// "Annuler" is written from inside the sheet: a refusal is told there and
// the sheet stays, the next press sends again, and the sheet closes once
// the trace is stored; nothing goes out outside the kit.
TEST_F(FollowUpPanelTest, NoFollowUpIsWrittenFromTheSheetWhichTellsARefusal)
{
    // The order matters: the first press gets the refusal and the second the success.
    backend.onSequence("POST", "/main/intervention-complements/10/follow-ups",
                       {FakeResponse::json(422, R"({"message":"Intervention clôturée."})"), FakeResponse::json(201, "{}")});
    // Starts watching before the sheet exists, so a write from any moment of the test is seen.
    const kit_writes::Watch watch;
    QWidget host;
    host.resize(1000, 800);
    host.show();
    auto outcome = std::make_shared<std::optional<bool>>();
    launch(&host, keepOutcome(showComplementActions(&host, {}, {}, 10, 0, ComplementFollowUpService(), QStringLiteral("answer:toit"),
                                                    QStringLiteral("Toiture"), QStringLiteral("Toiture")),
                              outcome));
    QWidget* none = kit::waitForControl(host.window(), QStringLiteral("follow-up-choice-none"));
    ASSERT_NE(none, nullptr);
    kit::click(none);
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(host.window(), QStringLiteral("Intervention clôturée.")) != nullptr; }));
    EXPECT_FALSE(outcome->has_value());
    // A disabled widget ignores clicks, so the second press has to wait until the row is usable
    // again after the refusal.
    ASSERT_TRUE(kit::waitUntil([&] { return none->isEnabled(); }));
    kit::click(none);
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    EXPECT_TRUE(**outcome);
    EXPECT_EQ(backend.requests("POST", "/main/intervention-complements/10/follow-ups").size(), 2);
    EXPECT_EQ(watch.outside(), QStringList());
}

// Two ways out without a record. Closing the sheet before a choice ends it with false and no post;
// closing the reminder dialog, after the list of people failed, ends it with false as well.
TEST_F(FollowUpPanelTest, PeopleFailureKeepsItsPrefixAndADismissedSheetStoresNothing)
{
    backend.on("GET", "/iv/company/users", 503, "<html>down</html>");
    QWidget host;
    host.resize(1000, 800);
    host.show();
    auto dismissed = std::make_shared<std::optional<bool>>();
    launch(&host, keepOutcome(showComplementActions(&host, {}, {}, 10, 0, ComplementFollowUpService()), dismissed));
    QWidget* row = kit::waitForControl(host.window(), QStringLiteral("follow-up-choice-none"));
    ASSERT_NE(row, nullptr);
    // Closes the route that holds the row, as a dismissal does, without pressing a choice.
    FocusRoute::of(row)->close();
    ASSERT_TRUE(kit::waitUntil([&] { return dismissed->has_value(); }));
    EXPECT_FALSE(**dismissed);
    EXPECT_EQ(backend.requests("POST", "/main/intervention-complements/10/follow-ups").size(), 0);

    // A second result for the second sheet, since the first already holds false and waiting on it
    // would end at once.
    auto outcome = std::make_shared<std::optional<bool>>();
    launch(&host, keepOutcome(showComplementActions(&host, {}, {}, 10, 0, ComplementFollowUpService(), QStringLiteral("answer:toit"),
                                                    QStringLiteral("Toiture"), QStringLiteral("Toiture")),
                              outcome));
    kit::click(kit::waitForControl(host.window(), QStringLiteral("follow-up-choice-reminder")));
    auto* error = qobject_cast<QLabel*>(kit::waitForControl(host.window(), QStringLiteral("reminder-people-error")));
    ASSERT_NE(error, nullptr);
    // Only the start is fixed: the rest depends on how the failure is worded, and the prefix tells
    // the user which part of the dialog is unavailable.
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Liste des personnes indisponible : "))) << error->text().toStdString();
    // With 0 photos the count is left out of the line, where 2 photos gave "et 2 photo(s)".
    EXPECT_EQ(kit::byKey<QLabel>(host.window(), "reminder-link", true)->text(), "Lien vers l’intervention");
    EXPECT_FALSE(kit::byKey<QPushButton>(host.window(), "reminder-save", true)->isEnabled());
    kit::click(kit::byKey<QPushButton>(host.window(), "reminder-close", true));
    ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
    EXPECT_FALSE(**outcome);
}

namespace {

// What Python's zoneinfo prints for a short program.
QString python(const QString& program)
{
    // A second implementation of time zones gives the expected value, so the C++ result is not
    // compared with its own arithmetic.
    QProcess run;
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    // The program is passed as one argument without a shell, so its quotes and line breaks arrive
    // unchanged.
    run.start(interpreter, {QStringLiteral("-c"), program});
    // A failure comes back as text and not as an empty string. It can't equal a date, so the
    // comparison fails and shows Python's own error.
    if (!run.waitForFinished(30000) || run.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(run.readAllStandardError());
    // print ends its line with a break, which would make equal dates differ.
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// Europe/Brussels: 08:00 local days after the given local present, in UTC with milliseconds.
QString zoneinfoEightOClock(const char* present, int days)
{
    // The days are added to the date and 08:00 is set afterwards, so the offset is the one of the
    // due day. Adding 24 hours per day to the instant would drift by an hour across a clock
    // change. QString::arg replaces a percent sign followed by a digit, so the strftime codes stay
    // as they are.
    return python(QStringLiteral("from datetime import datetime, timedelta, time, timezone\nfrom zoneinfo import ZoneInfo\n"
                                 "z = ZoneInfo('Europe/Brussels')\nnow = datetime.fromisoformat('%1').replace(tzinfo=z)\n"
                                 "due = datetime.combine(now.date() + timedelta(days=%2), time(8, 0), tzinfo=z)\n"
                                 "print(due.astimezone(timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.000Z'))\n")
                      .arg(QString::fromLatin1(present))
                      .arg(days));
}

} // namespace

// Each chip of the dialog, saved at a set present, against zoneinfo.
TEST_F(FollowUpPanelTest, TheDueChipsSendWhatZoneinfoComputes)
{
    const TimeZoneScope zone("Europe/Brussels");
    backend.on("GET", "/iv/company/users", 200, R"({"data": [{"keycloak_id": "kc-1", "prenom": "Bob", "nom": "Martin"}]})");
    backend.on("POST", "/main/intervention-complements/10/follow-ups", 201, "{}");
    // The rows cover a present close to midnight, the change to summer time and the change back:
    // from 30 October 2027, tomorrow is 31 October, when the offset falls to one hour and 08:00 is
    // 07:00Z. Zero days marks the "now" chip, which sends the present itself instead of eight
    // o'clock.
    const struct {
        const char* present;
        const char* chip;
        int days;
    } cases[] = {
        {"2026-12-13T23:50:00", "reminder-due-tomorrow", 1},
        {"2027-03-22T23:00:00", "reminder-due-next-week", 7},
        {"2027-10-30T09:15:00", "reminder-due-tomorrow", 1},
        {"2026-12-13T23:50:00", "reminder-due-now", 0},
    };
    FollowUpInstant::setMicrosecondsForTesting(431);
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.present) + " " + entry.chip);
        // The text has no offset, so it is read as local time in the zone set above, the same
        // reading the Python side gives it with replace(tzinfo).
        Clock::setForTesting(QDateTime::fromString(QString::fromLatin1(entry.present), Qt::ISODate));
        QWidget host;
        host.resize(1000, 800);
        host.show();
        auto outcome = std::make_shared<std::optional<bool>>();
        launch(&host, keepOutcome(showComplementActions(&host, QStringLiteral("Dupont"), QStringLiteral("Voir"), 10, 0, ComplementFollowUpService()),
                                  outcome));
        kit::click(kit::waitForControl(host.window(), QStringLiteral("follow-up-choice-reminder")));
        auto* person = qobject_cast<QComboBox*>(kit::waitForControl(host.window(), QStringLiteral("reminder-person")));
        ASSERT_NE(person, nullptr);
        // Saving needs a person, whatever the chip.
        person->setCurrentIndex(1);
        kit::click(kit::byKey(host.window(), QString::fromLatin1(entry.chip), true));
        kit::click(kit::byKey<QPushButton>(host.window(), "reminder-save", true));
        ASSERT_TRUE(kit::waitUntil([&] { return outcome->has_value(); }));
        EXPECT_TRUE(**outcome);
        // The backend lives through all four rows and its list grows, so the last post is the one
        // of this row.
        const QList<RecordedRequest> posts = backend.requests("POST", "/main/intervention-complements/10/follow-ups");
        ASSERT_FALSE(posts.isEmpty());
        const QString sent = QString::fromStdString(json::parse(posts.last().body)["due_at"].get<std::string>());
        // The "now" row needs its own program: it keeps the time of day and prints six decimals,
        // with the same 431 microseconds as the dialog. 23:50 in December gives 22:50:00.000431Z.
        const QString expected =
            entry.days > 0
                ? zoneinfoEightOClock(entry.present, entry.days)
                : python(QStringLiteral("from datetime import datetime, timezone\nfrom zoneinfo import ZoneInfo\n"
                                        "now = datetime.fromisoformat('%1').replace(tzinfo=ZoneInfo('Europe/Brussels'), microsecond=431)\n"
                                        "print(now.astimezone(timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.%fZ'))\n")
                             .arg(QString::fromLatin1(entry.present)));
        EXPECT_EQ(sent, expected);
        // The window and what it deferred for deletion go before the next row, so its searches
        // can't find a dialog of this one.
        host.close();
        kit::dropDeleted();
    }
    FollowUpInstant::setMicrosecondsForTesting(std::nullopt);
}
