/*
 * Drives the corrections panel and a worker's time history page as a user would, and checks both
 * what they draw and the exact bytes they send. A fake backend answers from the JSON samples
 * below; where an answer must change between calls, a sequence gives one per call. Clicks and
 * answers are asynchronous, so each step waits for a visible sign or a request count before the
 * next. The counts double as the proof of reloading: the first read on opening counts as one, and
 * each later reload adds one. The last corrections test covers the order of destruction at the
 * program's end.
 */
#include "rh_screen_kit.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "rh/rh_blocks.h"
#include "rh/rh_forms.h"
#include "rh/time_corrections_panel.h"
#include "rh/worker_time_history_page.h"
#include "support/held_answers.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Entry 301 is complete, and carries the status "approved" although it is served as pending, so a
// card that followed its own status would show. Entry 302 has its id and its evidence flag as
// text, no worker and a null source event. The bare 7 is no request at all.
const char* const kPending = R"({"data":[
  {"id":301,"worker":{"first_name":"Jean","last_name":"Martin"},"requested_type":"Arrivée oubliée","requested_at":"2026-12-14 08:05",
   "reason":"Badge oublié","source_event":{"id":1},"evidence_available":true,"histories":[{"to_status":"pending"},{"to_status":"approved"}],
   "review_comment":"Vu","status":"approved"},
  {"id":"302","requested_type":"Pause","requested_at":"2026-12-15 12:00","reason":"Midi","source_event":null,"evidence_available":"true",
   "histories":[]},
  7]})";
const char* const kApproved = R"({"data":[{"id":296,"worker":{"first_name":"Élodie","last_name":"Lambert"},"requested_type":"Départ",
  "requested_at":"2026-12-09 17:00","reason":"Livraison","status":"approved"}]})";
// Ids come both as numbers and as text; the batch must send them all as text.
const char* const kWorkers = R"({"data":[{"id":2,"first_name":"Luc","last_name":"Martin"},{"id":"5","first_name":"Marie","last_name":"Dupont"},
  {"id":7,"first_name":"Ana","last_name":"Lopez"}]})";

// Serves the corrections list by filter and keeps the panel under test; the batch helpers look
// their controls up through that panel.
class RhTimeTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        // Only status=approved gets the approved sample; any other status gets the pending one.
        backend.on("GET", "/rh/time-corrections", [](const RecordedRequest& request) {
            return FakeResponse::json(200, request.queryValue(QStringLiteral("status")) == u"approved" ? kApproved : kPending);
        });
    }
    // Returns once the list has been drawn. The wait is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value, so after a failure the test still goes on.
    TimeCorrectionsPanel* openPanel()
    {
        panel = std::make_unique<TimeCorrectionsPanel>(service);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return kit::byKey(panel.get(), QStringLiteral("rh-corrections-content"), true) != nullptr; }));
        return panel.get();
    }
    // Needs the batch dialog open. An ASSERT that fails here leaves only this helper, and the test
    // carries on with its next line.
    void pickPeriod(QDate start, QDate end)
    {
        kit::click(control(panel.get(), QStringLiteral("rh-batch-pick")));
        QCalendarWidget* from = nullptr;
        // The assignment inside the condition keeps the calendar found by the last poll, so it
        // need not be looked up again.
        ASSERT_TRUE(kit::waitUntil([&] { return (from = shown<QCalendarWidget>(panel.get(), QStringLiteral("date-range-start"))); }));
        from->setSelectedDate(start);
        shown<QCalendarWidget>(panel.get(), QStringLiteral("date-range-end"))->setSelectedDate(end);
        kit::click(control(panel.get(), QStringLiteral("date-range-confirm")));
        // The picker has to be gone, and the event loop given time, before the dialog's period
        // text can be read as the outcome.
        ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("date-range-start")); }));
        kit::settle();
    }
    // Looks the box up afresh on each call, since each opening of the dialog builds its boxes
    // anew; null when none is shown.
    QCheckBox* box(const QString& key) { return shown<QCheckBox>(panel.get(), key); }

    std::unique_ptr<TimeCorrectionsPanel> panel;
};

} // namespace

// The cards follow the filter, not the request's own status: buttons while
// "pending", the status chip for the others; a request without worker
// starts with its type, no separator before it.
TEST_F(RhTimeTest, TheCardsFollowTheFilter)
{
    openPanel();
    // The first read already asks for the pending ones, before any choice in the filter.
    EXPECT_EQ(backend.requests("GET", "/rh/time-corrections").first().target, "/rh/time-corrections?status=pending");
    // The rest of the card comes from one field per line: "2026-12-14 08:05" becomes "14/12/2026
    // 08:05", the source event and the evidence each give a fixed sentence, and the two history
    // steps are joined by an arrow.
    EXPECT_EQ(textOf(panel.get(), "rh-correction-0-title"), "Jean Martin · Arrivée oubliée");
    EXPECT_EQ(textOf(panel.get(), "rh-correction-0-subtitle"),
              "14/12/2026 08:05\nBadge oublié\nPointage initial lié\nJustificatif joint\nHistorique : En attente → Approuvée\nDécision : Vu");
    EXPECT_EQ(textOf(panel.get(), "rh-correction-1-title"), "Pause");
    // The null source event, the empty history and the evidence flag given as the text "true" add
    // no line, which leaves the date and the reason.
    EXPECT_EQ(textOf(panel.get(), "rh-correction-1-subtitle"), "15/12/2026 12:00\nMidi");
    // The bare number in the list gets no card and does not stop the others from being drawn.
    EXPECT_EQ(shown(panel.get(), "rh-correction-2"), nullptr);
    EXPECT_NE(shown(panel.get(), "rh-correction-approve-0"), nullptr);
    EXPECT_EQ(shown(panel.get(), "rh-correction-status-0"), nullptr);

    choose(shown<QComboBox>(panel.get(), "rh-corrections-filter"), QStringLiteral("approved"));
    // A first card exists under both filters, so the wait is for the new title and not just for a
    // card.
    ASSERT_TRUE(kit::waitUntil([&] { return textOf(panel.get(), "rh-correction-0-title") == u"Élodie Lambert · Départ"; }));
    EXPECT_EQ(panel->filter(), "approved");
    EXPECT_EQ(shown(panel.get(), "rh-correction-approve-0"), nullptr);
    EXPECT_EQ(shown<RhChip>(panel.get(), "rh-correction-status-0")->text(), "Approuvée");
}

// The comment goes trimmed, an empty one as ""; a success reloads, a
// refusal shows its text and keeps the dialog and the list.
TEST_F(RhTimeTest, AReviewSendsItsTrimmedCommentAndReportsARefusal)
{
    backend.on("POST", "/rh/time-corrections/301/review", 200, R"({"data":{}})");
    backend.on("POST", "/rh/time-corrections/302/review", 422, R"({"message":"Cette demande a déjà été traitée."})");
    openPanel();

    kit::click(control(panel.get(), QStringLiteral("rh-correction-approve-0")));
    ASSERT_NE(control(panel.get(), QStringLiteral("rh-review-comment")), nullptr);
    EXPECT_NE(kit::byText(panel->window(), QStringLiteral("Approuver la correction")), nullptr);
    kit::typeText(control(panel.get(), QStringLiteral("rh-review-comment")), QStringLiteral("  Vu au planning "));
    kit::click(control(panel.get(), QStringLiteral("rh-review-confirm")));
    // Two reads: the one on opening and the reload after the success. The dialog's closing is
    // awaited separately, because the next click must land on the panel.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/time-corrections") == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-review-comment")); }));

    // The fake list does not change after a review, so the first card is still 301 and both
    // decisions go to the same route.
    kit::click(control(panel.get(), QStringLiteral("rh-correction-reject-0")));
    EXPECT_NE(kit::byText(panel->window(), QStringLiteral("Refuser la correction")), nullptr);
    kit::click(control(panel.get(), QStringLiteral("rh-review-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/time-corrections") == 3; }));
    // The bodies are compared byte by byte, so the order of the keys counts as well as their
    // values.
    EXPECT_EQ(bodies("POST", "/rh/time-corrections/301/review"),
              (QList<QByteArray>{R"({"decision":"approve","comment":"Vu au planning"})", R"({"decision":"reject","comment":""})"}));
    EXPECT_EQ(backend.requests("POST", "/rh/time-corrections/301/review").first().header(QStringLiteral("content-type")), "application/json");

    // Cancelled: nothing sent.
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-review-comment")); }));
    kit::click(control(panel.get(), QStringLiteral("rh-correction-approve-1")));
    kit::click(control(panel.get(), QStringLiteral("rh-form-cancel")));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-review-comment")); }));
    // The route is registered, so a request sent by mistake would be counted here.
    EXPECT_EQ(backend.count("POST", "/rh/time-corrections/302/review"), 0);

    kit::click(control(panel.get(), QStringLiteral("rh-correction-approve-1")));
    kit::typeText(control(panel.get(), QStringLiteral("rh-review-comment")), QStringLiteral("ok"));
    kit::click(control(panel.get(), QStringLiteral("rh-review-confirm")));
    // Comparing with a list of one text also checks that the dialog shows the refusal once and no
    // other notice with it.
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(panel.get()) == QStringList{QStringLiteral("Cette demande a déjà été traitée.")}; }));
    // What was typed must survive the refusal so that the user can try again.
    EXPECT_EQ(control<QPlainTextEdit>(panel.get(), QStringLiteral("rh-review-comment"))->toPlainText(), "ok");
    // Still three: the opening and the two successes. The refusal adds no reload.
    EXPECT_EQ(backend.count("GET", "/rh/time-corrections"), 3);
    // The refusal left the dialog open, so it is closed before the panel is destroyed.
    kit::click(control(panel.get(), QStringLiteral("rh-form-cancel")));
}

// Without any worker nothing opens; with workers the ids go in the order
// they were ticked, "Tous les travailleurs" follows the selection, the
// period starts on this week's Monday and a picked range is kept only up
// to 31 calendar days. The summary is told and the list is not reloaded.
TEST_F(RhTimeTest, TheBatchSendsTheTickedWorkersOverTheKeptPeriod)
{
    // The first opening finds no worker, the second finds three. The last answer has to serve the
    // later openings too, as the loop further down opens the dialog twice more.
    backend.onSequence("GET", "/rh/workers", {FakeResponse::json(200, R"({"data":[]})"), FakeResponse::json(200, kWorkers)});
    // One answer for each of the three batches sent below: a summary, an empty object, a refusal.
    // The 12.0 checks that a count given as a decimal is told as "12".
    backend.onSequence("POST", "/rh/time-validations/batch",
                       {FakeResponse::json(200, R"({"data":{},"summary":{"validated":12.0,"rejected":3}})"), FakeResponse::json(200, "{}"),
                        FakeResponse::json(422, R"({"message":"La période ne peut dépasser 31 jours."})")});
    openPanel();
    kit::click(control(panel.get(), QStringLiteral("rh-corrections-batch")));
    // That nothing opened can only be judged once the answer has been received and handled, hence
    // the wait for the request's end and the settling after it.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers") == 1 && kit::requestsEnded(); }));
    kit::settle();
    EXPECT_EQ(shown(panel.get(), QStringLiteral("rh-batch-all")), nullptr);

    kit::click(control(panel.get(), QStringLiteral("rh-corrections-batch")));
    ASSERT_NE(control(panel.get(), QStringLiteral("rh-batch-all")), nullptr);
    // The workers are asked for without any query.
    EXPECT_EQ(backend.requests("GET", "/rh/workers").last().target, "/rh/workers");
    // 17 December 2026 is a Thursday, so its week's Monday is the 14th.
    EXPECT_EQ(textOf(panel.get(), "rh-batch-period"), "14/12/2026 → 17/12/2026");
    // The surname comes first here, unlike on the correction cards.
    EXPECT_EQ(box("rh-batch-worker-0")->text(), "Martin Luc");
    // The pointer is good only while this dialog is open; later openings look the button up again.
    auto* confirm = shown<QPushButton>(panel.get(), "rh-batch-confirm");
    EXPECT_FALSE(confirm->isEnabled());

    // Ticked out of list order on purpose; with two of three ticked, the box for all stays off.
    kit::click(box("rh-batch-worker-1"));
    kit::click(box("rh-batch-worker-0"));
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_FALSE(box("rh-batch-all")->isChecked());
    kit::click(box("rh-batch-worker-2"));
    EXPECT_TRUE(box("rh-batch-all")->isChecked());
    // Clicking the full box clears each worker, which in turn disables the confirmation.
    kit::click(box("rh-batch-all"));
    EXPECT_FALSE(box("rh-batch-worker-1")->isChecked());
    EXPECT_FALSE(confirm->isEnabled());
    kit::click(box("rh-batch-all"));
    EXPECT_TRUE(box("rh-batch-worker-0")->isChecked() && box("rh-batch-worker-2")->isChecked());
    // Decides the order sent. Ticking all gave 2, 5, 7; unticking the first worker leaves 5, 7,
    // and ticking it again puts 2 at the end.
    kit::click(box("rh-batch-worker-0"));
    EXPECT_FALSE(box("rh-batch-all")->isChecked());
    kit::click(box("rh-batch-worker-0"));
    EXPECT_TRUE(box("rh-batch-all")->isChecked());

    // 31 calendar days are taken; 32 leave the period as it was.
    pickPeriod(QDate(2026, 11, 16), QDate(2026, 12, 16));
    // Both ends count: 15 days from 16 to 30 November and 16 in December make 31.
    EXPECT_EQ(textOf(panel.get(), "rh-batch-period"), "16/11/2026 → 16/12/2026");
    // One day earlier makes 32, so the text must still show the range picked before.
    pickPeriod(QDate(2026, 11, 15), QDate(2026, 12, 16));
    EXPECT_EQ(textOf(panel.get(), "rh-batch-period"), "16/11/2026 → 16/12/2026");

    // Off until clicked: the batch sent later without this click carries false.
    kit::click(box("rh-batch-overtime"));
    kit::typeText(control(panel.get(), QStringLiteral("rh-batch-comment")), QStringLiteral(" fin de mois "));
    kit::click(confirm);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"12 journée(s) validée(s), 3 ignorée(s)."; }));
    // The ids follow the ticking, the picked range is sent as ISO dates, and the comment has lost
    // its outer spaces.
    EXPECT_EQ(bodies("POST", "/rh/time-validations/batch"),
              QList<QByteArray>{R"({"worker_ids":["5","7","2"],"from":"2026-11-16","to":"2026-12-16","comment":"fin de mois","approve_overtime":true})"});
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-batch-all")); }));

    // An answer without summary counts nothing; a refusal tells why and keeps the dialog.
    for (const char* expected : {"0 journée(s) validée(s), 0 ignorée(s).", "La période ne peut dépasser 31 jours."}) {
        kit::click(control(panel.get(), QStringLiteral("rh-corrections-batch")));
        kit::click(control(panel.get(), QStringLiteral("rh-batch-worker-2")));
        kit::click(control(panel.get(), QStringLiteral("rh-batch-confirm")));
        // Each expected text differs from the one told just before it, so a message left over from
        // the previous round cannot end the wait.
        ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == QString::fromUtf8(expected); })) << expected;
    }
    // The dialog starts afresh on each opening: the earlier range, comment and overtime choice are
    // gone, and the period is this week's again.
    EXPECT_EQ(bodies("POST", "/rh/time-validations/batch").last(),
              R"({"worker_ids":["7"],"from":"2026-12-14","to":"2026-12-17","comment":"","approve_overtime":false})");
    EXPECT_NE(shown(panel.get(), QStringLiteral("rh-batch-all")), nullptr);
    kit::click(control(panel.get(), QStringLiteral("rh-form-cancel")));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-batch-all")); }));
    // Only the opening read the list; none of the three batches did.
    EXPECT_EQ(backend.count("GET", "/rh/time-corrections"), 1);
}

// A batch whose answer never came is no refusal: the corrections are read
// again and the dialog's confirm sends it no second time.
TEST_F(RhTimeTest, ABatchWithoutAnAnswerIsNotSentTwice)
{
    // Shortens the wait for an answer's head to one second, so that the held answer below runs out
    // quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    backend.on("GET", "/rh/workers", 200, kWorkers);
    HeldAnswers late;
    // The request reaches the backend and is counted, but its answer is kept back until release().
    backend.on("POST", "/rh/time-validations/batch", late.hold(FakeResponse::json(200, "{}")));
    openPanel();
    kit::click(control(panel.get(), QStringLiteral("rh-corrections-batch")));
    kit::click(control(panel.get(), QStringLiteral("rh-batch-worker-2")));
    kit::click(control(panel.get(), QStringLiteral("rh-batch-confirm")));
    // Shows that the batch did arrive before its time ran out, which is the case where sending it
    // again could do harm.
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    auto* confirm = shown<QPushButton>(panel.get(), "rh-batch-confirm");
    // Waits for both effects of the missing answer: the second read of the corrections, and the
    // button being usable again for the click that follows.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/time-corrections") == 2 && confirm->isEnabled(); }));
    ASSERT_NE(shown(panel.get(), QStringLiteral("rh-batch-all")), nullptr);
    kit::click(confirm);
    // The count is taken once no request is under way, so that it does not miss one still on its
    // way.
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
    EXPECT_EQ(backend.count("POST", "/rh/time-validations/batch"), 1);
    // Lets the held answer go and waits until it is given, so that the backend has nothing pending
    // when the test ends.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

// The program ends by deleting its view, then gives the event loop one
// turn; the window goes after. The batch dialog closes with the view, and
// its period picker with it: the coroutine waiting on the picker ends in
// that turn instead of waiting for ever.
TEST_F(RhTimeTest, TheBatchPeriodPickerEndsWithTheViewAtTheProgramsEnd)
{
    backend.on("GET", "/rh/workers", 200, kWorkers);
    // The window owns the view and the view owns the panel. Deleting the view by hand is sound,
    // since a deleted child leaves its parent's list and the window does not delete it again.
    auto window = std::make_unique<QWidget>();
    window->resize(1000, 900);
    auto* view = new QWidget(window.get());
    view->resize(1000, 900);
    auto* corrections = new TimeCorrectionsPanel(service, view);
    corrections->resize(1000, 900);
    window->show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(corrections, QStringLiteral("rh-corrections-content"), true) != nullptr; }));
    // Kept in a variable instead of being launched, so that its end can be asked for after the
    // widgets are gone.
    QCoro::Task<void> batch = corrections->validateBatch();
    ASSERT_NE(control(corrections, QStringLiteral("rh-batch-all")), nullptr);
    kit::click(control(corrections, QStringLiteral("rh-batch-pick")));
    QCalendarWidget* from = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (from = shown<QCalendarWidget>(corrections, QStringLiteral("date-range-start"))) != nullptr; }));
    // Found from the calendar inside it. Only a weak reference to its state is kept, as a shared
    // one would itself keep the state alive and spoil the check at the end.
    FocusRoute* picker = FocusRoute::of(from);
    ASSERT_NE(picker, nullptr);
    // Held by the picker's route and by the coroutine awaiting it.
    const std::weak_ptr<FocusRouteState> awaited = picker->state();

    // Takes the panel with it, so the raw pointers to the panel, the calendar and the picker must
    // not be used from here on.
    delete view;
    // A single turn and no waiting loop, because the program gives no more than that.
    QCoreApplication::processEvents();
    window.reset();
    // Speaks for the batch's own coroutine; the expired state below speaks for the one that
    // awaited the picker.
    EXPECT_TRUE(batch.isReady());
    EXPECT_TRUE(awaited.expired()) << "a coroutine still waits on the period picker";
}

namespace {

// Each day carries one case: no overtime, 59 seconds of it, no events, anomalies in mixed forms
// with no overtime key, and a validated day. The validation "2026-12" is too short to name a day
// and must mark none.
const char* const kHistory = R"({"days":[
  {"date":"2026-12-10","net_seconds":27000,"overtime_seconds":0,"anomalies":[],"events":[{"type":"in"}]},
  {"date":"2026-12-11","net_seconds":27059,"overtime_seconds":59,"anomalies":[],"events":[{"type":"in"}]},
  {"date":"2026-12-12","net_seconds":0,"anomalies":[],"events":[]},
  {"date":"2026-12-13","net_seconds":3600,"events":[{"type":"in"}],
   "anomalies":[{"type":"missing_break","description":"Pause non pointée"},{"type":"late"},"texte","late_arrival",{"x":1},3]},
  {"date":"2026-12-14","net_seconds":28800,"overtime_seconds":1800,"anomalies":[],"events":[{"type":"in"}]}],
  "validations":[{"work_date":"2026-12-14T00:00:00+01:00"},{"work_date":"2026-12"}]})";

// Serves the history of worker 5 and, in turn, two accepted validations and a refusal. The tests
// give the id once as a number and once as text, and both must lead to the same path.
class RhTimeHistoryTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        backend.on("GET", "/rh/workers/5/time-history", 200, kHistory);
        backend.onSequence("POST", "/rh/workers/5/time-validations",
                           {FakeResponse::json(201, R"({"data":{}})"), FakeResponse::json(201, R"({"data":{}})"),
                            FakeResponse::json(422, R"({"message":"Journée déjà clôturée."})")});
    }
};

} // namespace

// Days without events are left out, the others newest first; durations in
// hours and minutes; a validation's date-time marks its day; an anomaly
// object reads as its description, else its kind.
TEST_F(RhTimeHistoryTest, TheDaysShowTheirTimeAnomaliesAndValidation)
{
    WorkerTimeHistoryPage page(Json{{"id", 5}, {"first_name", "Marie"}, {"last_name", "Dupont"}}, service);
    show(&page);
    ASSERT_TRUE(kit::waitUntil([&] { return shown(&page, QStringLiteral("rh-time-content")) != nullptr; }));
    // The range asked for goes from 30 days back up to the current day.
    EXPECT_EQ(backend.requests("GET", "/rh/workers/5/time-history").first().target,
              "/rh/workers/5/time-history?from=2026-11-17&to=2026-12-17");
    // Cards are numbered after the empty day is dropped and the order turned round: 0 is the 14th,
    // 1 the 13th, 2 the 11th and 3 the 10th. 27059 seconds are 7 h 30 min 59 s, and the seconds
    // are cut off.
    const QStringList titles{"14/12/2026 · 8 h 00", "13/12/2026 · 1 h 00", "11/12/2026 · 7 h 30", "10/12/2026 · 7 h 30"};
    // 1800 seconds read as 0 h 30. The 59 seconds still get their line although they read as 0 h
    // 00. Among the anomalies, the text "late_arrival" is translated, other text stays as it is,
    // and an object with neither description nor type is shown as its JSON.
    const QStringList subtitles{"Heures supplémentaires : 0 h 30", "Pause non pointée, late, texte, Arrivée tardive, {\"x\":1}, 3",
                                "Heures supplémentaires : 0 h 00", "Aucune anomalie"};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(textOf(&page, QStringLiteral("rh-day-%1-title").arg(index)), titles[index]);
        EXPECT_EQ(textOf(&page, QStringLiteral("rh-day-%1-subtitle").arg(index)), subtitles[index]);
    }
    // Five days were sent, and the one without events has no card.
    EXPECT_EQ(shown(&page, QStringLiteral("rh-day-4")), nullptr);
    // A validated day shows its mark in place of the button.
    EXPECT_NE(shown(&page, QStringLiteral("rh-day-validated-0")), nullptr);
    EXPECT_EQ(shown(&page, QStringLiteral("rh-day-validate-0")), nullptr);
    // The day with anomalies keeps its button, but disabled; the day after it in the list has none
    // and can be validated.
    EXPECT_FALSE(shown<QPushButton>(&page, QStringLiteral("rh-day-validate-1"))->isEnabled());
    EXPECT_TRUE(shown<QPushButton>(&page, QStringLiteral("rh-day-validate-2"))->isEnabled());
    EXPECT_EQ(WorkerTimeHistoryPage::duration(27000), "7 h 30");
    // Under a minute gives zero: durations are cut, not rounded.
    EXPECT_EQ(WorkerTimeHistoryPage::duration(59), "0 h 00");
}

// 59 s of overtime offer the switch, on; a day without overtime has none
// and sends false. A success says so and reloads; a refusal tells why.
TEST_F(RhTimeHistoryTest, AValidatedDaySendsItsSwitchAndComment)
{
    WorkerTimeHistoryPage page(Json{{"id", "5"}, {"first_name", "Marie"}, {"last_name", "Dupont"}}, service);
    show(&page);
    // Card 2 is the 11th, the day with 59 seconds of overtime.
    kit::click(control(&page, QStringLiteral("rh-day-validate-2")));
    ASSERT_NE(control(&page, QStringLiteral("rh-day-comment")), nullptr);
    // The title's day reads as the cards' do.
    EXPECT_NE(kit::byText(page.window(), QStringLiteral("Valider le 11/12/2026")), nullptr);
    EXPECT_EQ(kit::byText(page.window(), QStringLiteral("Valider le 2026-12-11")), nullptr);
    EXPECT_TRUE(shown<QCheckBox>(&page, QStringLiteral("rh-day-overtime"))->isChecked());
    // The switch depends on the seconds, not on the text shown: 59 is above zero, so it is offered
    // even though the amount reads as nothing.
    EXPECT_EQ(textOf(&page, QStringLiteral("rh-day-overtime-amount")), "0 h 00");
    kit::typeText(control(&page, QStringLiteral("rh-day-comment")), QStringLiteral("  ok "));
    kit::click(control(&page, QStringLiteral("rh-day-confirm")));
    // The message and the second read may come in either order, so the wait asks for both at once.
    ASSERT_TRUE(kit::waitUntil([&] { return snack(&page) == u"Journée validée." && backend.count("GET", "/rh/workers/5/time-history") == 2; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(&page, QStringLiteral("rh-day-comment")); }));

    // Card 3 is the 10th, which has no overtime.
    kit::click(control(&page, QStringLiteral("rh-day-validate-3")));
    ASSERT_NE(control(&page, QStringLiteral("rh-day-comment")), nullptr);
    EXPECT_EQ(shown(&page, QStringLiteral("rh-day-overtime")), nullptr);
    kit::click(control(&page, QStringLiteral("rh-day-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers/5/time-history") == 3; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(&page, QStringLiteral("rh-day-comment")); }));

    // The 11th can be opened again because the fake history is the same after each reload.
    kit::click(control(&page, QStringLiteral("rh-day-validate-2")));
    // The switch starts on, so this click turns it off, and the third body must say false for a
    // day that has overtime.
    kit::click(control(&page, QStringLiteral("rh-day-overtime")));
    kit::click(control(&page, QStringLiteral("rh-day-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(&page) == QStringList{QStringLiteral("Journée déjà clôturée.")}; }));
    // The refused request is among the three: it was sent in full, and the refusal came from the
    // answer.
    EXPECT_EQ(bodies("POST", "/rh/workers/5/time-validations"),
              (QList<QByteArray>{R"({"work_date":"2026-12-11","comment":"ok","approve_overtime":true})",
                                 R"({"work_date":"2026-12-10","comment":"","approve_overtime":false})",
                                 R"({"work_date":"2026-12-11","comment":"","approve_overtime":false})"}));
    // The opening and the two successes; the refusal reloads nothing.
    EXPECT_EQ(backend.count("GET", "/rh/workers/5/time-history"), 3);
    kit::click(control(&page, QStringLiteral("rh-form-cancel")));
}

