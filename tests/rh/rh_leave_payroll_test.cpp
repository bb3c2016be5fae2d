/*
 * Opens the leave, leave-balance and payroll screens on a scripted backend, presses their controls
 * by key and checks both what is shown and the exact requests sent. Fixtures register the reads
 * first, since a screen loads as soon as it is shown; a test may then replace a route, often with
 * a held answer, to observe the screen while a call is pending. Loads and writes finish
 * asynchronously, so a step waits for a visible sign or a request count before the next press. The
 * number of reads tells whether an action reloaded its screen.
 */
#include "rh_screen_kit.h"

#include "core/http/authenticated_http_client.h"
#include "core/utils/background_write.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/detail_kit.h"
#include "rh/leave_requests_panel.h"
#include "rh/payroll_panel.h"
#include "rh/rh_blocks.h"
#include "rh/rh_forms.h"
#include "rh/worker_leave_balances_page.h"
#include "support/held_answers.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Three shapes in one answer: a leave counted in days only; one with a text id, hours, a file name
// containing a path and no absence type; and an entry that is not an object, which must give no
// card.
const char* const kLeavePending = R"({"data":[
  {"id":401,"worker":{"first_name":"Thomas","last_name":"Peeters"},"absence_type":{"id":1,"name":"Congé annuel"},"starts_on":"2026-12-28",
   "ends_on":"2026-12-31","duration_days":4,"reason":"Fêtes","status":"pending"},
  {"id":"402","worker":{"first_name":"Chloé","last_name":"Dubois"},"starts_on":"2026-12-21","ends_on":"2026-12-21","duration_days":0.5,
   "duration_hours":3.8,"reason":"RDV","evidence_original_name":"../../secret/certificat médical.pdf","status":"approved"},
  "texte"]})";
// Has a null duration_hours and no reason, so the card shows neither hours nor a second line of
// text.
const char* const kLeaveCancelled = R"({"data":[{"id":388,"worker":{"first_name":"Noah","last_name":"Claes"},"absence_type":{"name":"Petit chômage"},
  "starts_on":"2026-11-20","ends_on":"2026-11-20","duration_days":1,"duration_hours":null,"status":"cancelled"}]})";

// Holds one leave panel over a backend whose list depends on the status asked for.
class RhLeaveTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        // The answer is chosen when the request arrives, so one registration serves every filter
        // change. Any status other than "cancelled" receives the pending list.
        backend.on("GET", "/rh/leave-requests", [](const RecordedRequest& request) {
            return FakeResponse::json(200, request.queryValue(QStringLiteral("status")) == u"cancelled" ? kLeaveCancelled : kLeavePending);
        });
    }
    // Returns once the first list is on screen. It checks with EXPECT because an ASSERT can only
    // be used in a function returning void.
    LeaveRequestsPanel* openPanel()
    {
        panel = std::make_unique<LeaveRequestsPanel>(service);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-leave-content")) != nullptr; }));
        return panel.get();
    }
    // Owned here and not by the test body. As a member of the derived class it is destroyed before
    // the members of the base class.
    std::unique_ptr<LeaveRequestsPanel> panel;
};

} // namespace

TEST_F(RhLeaveTest, TheCardsShowHoursOnlyWhenCountedInHoursAndFollowTheFilter)
{
    openPanel();
    // The panel asks for "pending" by itself, before any choice is made.
    EXPECT_EQ(backend.requests("GET", "/rh/leave-requests").first().target, "/rh/leave-requests?status=pending");
    EXPECT_EQ(textOf(panel.get(), "rh-leave-0-title"), "Thomas Peeters · Congé annuel");
    EXPECT_EQ(textOf(panel.get(), "rh-leave-0-subtitle"), "28/12/2026 → 31/12/2026 · 4 jour(s)\nFêtes");
    // The second leave came without an absence type, so the title falls back to "Absence".
    EXPECT_EQ(textOf(panel.get(), "rh-leave-1-title"), "Chloé Dubois · Absence");
    EXPECT_EQ(textOf(panel.get(), "rh-leave-1-subtitle"), "21/12/2026 → 21/12/2026 · 0,5 jour(s) · 3,8\u00A0h\nRDV");
    // The third entry of the list is plain text and is skipped.
    EXPECT_EQ(shown(panel.get(), "rh-leave-2"), nullptr);
    // The evidence button depends on the evidence file name, which only the second leave has.
    EXPECT_EQ(shown(panel.get(), "rh-leave-evidence-0"), nullptr);
    EXPECT_NE(shown(panel.get(), "rh-leave-evidence-1"), nullptr);
    // Buttons for every card while the filter is "pending", whatever the card's status.
    EXPECT_NE(shown(panel.get(), "rh-leave-approve-1"), nullptr);

    choose(shown<QComboBox>(panel.get(), "rh-leave-filter"), QStringLiteral("cancelled"));
    // Waits for the new text and not for the key, because the pending list already had a card
    // under the same key.
    ASSERT_TRUE(kit::waitUntil([&] { return textOf(panel.get(), "rh-leave-0-title") == u"Noah Claes · Petit chômage"; }));
    // The line break stays although no reason follows it.
    EXPECT_EQ(textOf(panel.get(), "rh-leave-0-subtitle"), "20/11/2026 → 20/11/2026 · 1 jour(s)\n");
    EXPECT_EQ(shown<RhChip>(panel.get(), "rh-leave-status-0")->text(), "Annulée");
    EXPECT_EQ(shown(panel.get(), "rh-leave-approve-0"), nullptr);

    // F5 loads the same status again.
    QTest::keyClick(panel.get(), Qt::Key_F5);
    // The three reads are the opening, the change of filter and this key press.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/leave-requests") == 3; }));
    EXPECT_EQ(backend.requests("GET", "/rh/leave-requests").last().target, "/rh/leave-requests?status=cancelled");
}

// One press sends {"decision", "comment": null}: both buttons of the card
// wait for the answer, so a second press sends nothing; a success
// reloads, a refusal tells why and gives the buttons back.
TEST_F(RhLeaveTest, AReviewIsSentOnceAndARefusalIsTold)
{
    // Each press is the kit's: nothing goes out outside it.
    const kit_writes::Watch watch;
    // Keeps the approval's answer back, so the presses below happen while the request is still
    // pending.
    HeldAnswers held;
    backend.on("POST", "/rh/leave-requests/401/review", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    backend.on("POST", "/rh/leave-requests/402/review", 422, R"({"message":"Demande déjà traitée."})");
    openPanel();
    // These two pointers serve only until the reload, which may build new cards; later buttons are
    // looked up again by key.
    auto* approve = shown<QToolButton>(panel.get(), "rh-leave-approve-0");
    auto* reject = shown<QToolButton>(panel.get(), "rh-leave-reject-0");
    kit::click(approve);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(approve->isEnabled());
    EXPECT_FALSE(reject->isEnabled());
    // Both presses land while the answer is held. The single body checked below shows that neither
    // was sent or queued.
    kit::click(approve);
    kit::click(reject);
    held.release();
    // The second read is the sign that the success reloaded the list.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/leave-requests") == 2; }));
    EXPECT_EQ(bodies("POST", "/rh/leave-requests/401/review"), QList<QByteArray>{R"({"decision":"approve","comment":null})"});

    // The reload has to be over as well as the button present, otherwise the press could meet a
    // card about to be replaced.
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-leave-reject-1") != nullptr && kit::requestsEnded(); }));
    kit::click(shown(panel.get(), "rh-leave-reject-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Demande déjà traitée."; }));
    EXPECT_EQ(bodies("POST", "/rh/leave-requests/402/review"), QList<QByteArray>{R"({"decision":"reject","comment":null})"});
    EXPECT_TRUE(shown<QToolButton>(panel.get(), "rh-leave-reject-1")->isEnabled());
    // Still two, so the refusal did not reload the list.
    EXPECT_EQ(backend.count("GET", "/rh/leave-requests"), 2);
    EXPECT_EQ(watch.outside(), QStringList());
}

// A decision whose answer never came reads the requests again before the
// card's buttons are offered again; it went out as the kit's press.
TEST_F(RhLeaveTest, AReviewWithoutAnAnswerReadsTheRequestsAgainBeforeTheButtonsAreLive)
{
    // One second instead of the normal limit, so the held approval runs out of time quickly.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    const kit_writes::Watch watch;
    HeldAnswers late;
    backend.on("POST", "/rh/leave-requests/401/review", late.hold(FakeResponse::json(200, R"({"data":{}})")));
    openPanel();
    // Guarded pointers, because the panel may delete these buttons when it reads the list again; a
    // QPointer then becomes null instead of dangling.
    QPointer<QToolButton> approve = shown<QToolButton>(panel.get(), "rh-leave-approve-0");
    QPointer<QToolButton> reject = shown<QToolButton>(panel.get(), "rh-leave-reject-0");
    kit::click(approve);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // Registered after the first load, so it catches only the read that follows the lost answer.
    // Holding it keeps open the interval in which the buttons must not be usable.
    HeldAnswers reading;
    backend.on("GET", "/rh/leave-requests", reading.hold(FakeResponse::json(200, kLeavePending)));
    // Pressed while the approval is still unanswered; the count of 1 below covers this press too.
    kit::click(reject);
    ASSERT_TRUE(kit::waitUntil([&] { return reading.arrived() == 1; }));
    EXPECT_EQ(snack(panel.get()), outcomeUnknownMessage());
    // A button already deleted is as acceptable as a disabled one; only a live button would allow
    // a second decision.
    for (const QPointer<QToolButton>& button : {approve, reject})
        EXPECT_TRUE(!button || !button->isEnabled());
    reading.release();
    // The button is looked up at each try, since the one found earlier may be gone. All three
    // conditions are needed: the write is over, the card is back and its button is enabled.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* again = shown<QToolButton>(panel.get(), "rh-leave-approve-0");
        return !isAnyWriteRunning() && again && again->isEnabled();
    }));
    EXPECT_EQ(backend.count("POST", "/rh/leave-requests/401/review"), 1);
    EXPECT_EQ(watch.outside(), QStringList());
    // The late answer is let go and waited for, so no held request is left when the local objects
    // are destroyed.
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

// The save dialog first, under the server's name made safe; the bytes
// written unchanged; a cancel fetches nothing; a failure writes nothing.
TEST_F(RhLeaveTest, TheEvidenceIsSavedWhereChosenByteForByte)
{
    // The length is given because the text holds a zero byte: 8 + 2 + 1 + 1 + 8 = 20. Without it
    // the array would stop after the first 10 bytes.
    const QByteArray pdf("%PDF-1.4\r\n\0\xff binaire", 20);
    // Two answers for three presses, because the press whose dialog is cancelled must not use one
    // up.
    backend.onSequence("GET", "/rh/leave-requests/402/evidence",
                       {FakeResponse{200, pdf, "application/pdf"}, FakeResponse::json(404, R"({"message":"Aucun justificatif."})")});
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("justificatif.pdf"));
    const QString failed = folder.filePath(QStringLiteral("rate.pdf"));
    // One answer per save dialog, in order: cancelled, saved, then a path for the download that
    // fails.
    plugins.savePathAnswers = {std::nullopt, saved, failed};
    openPanel();
    kit::click(shown(panel.get(), "rh-leave-evidence-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.suggestedSaveNames.size() == 1; }));
    // Gives an unwanted request the time to go out before the count of zero is read.
    kit::settle();
    EXPECT_EQ(backend.count("GET", "/rh/leave-requests/402/evidence"), 0);
    // Only the last segment of "../../secret/certificat médical.pdf" is suggested, so the server's
    // name cannot lead the dialog to another folder.
    EXPECT_EQ(plugins.suggestedSaveNames.first(), "certificat médical.pdf");

    kit::click(shown(panel.get(), "rh-leave-evidence-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return QFile::exists(saved); }));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pdf);

    kit::click(shown(panel.get(), "rh-leave-evidence-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Aucun justificatif."; }));
    // The path had been chosen, so its absence shows that no file is created before the download
    // has succeeded.
    EXPECT_FALSE(QFile::exists(failed));
}

namespace {

// Type 4 has the text "true" and type 5 is false, so only types 1, 3 and 6 become rows, numbered
// 0, 1 and 2.
const char* const kTypes = R"({"data":[
  {"id":1,"name":"Congé annuel","active":true},{"id":3,"name":"Petit chômage","active":true},{"id":4,"name":"Sans solde","active":"true"},
  {"id":5,"name":"Ancien repos","active":false},{"id":6,"name":"Formation","active":true}]})";
// Type 3 lacks its allocated and carried days, type 5 has a balance but is not active, and type 6
// has no balance at all.
const char* const kBalances = R"({"data":[
  {"absence_type_id":1,"allocated_days":20,"carried_days":2.5,"used_days":9,"remaining_days":13.5},
  {"absence_type_id":"3","used_days":1,"remaining_days":3},{"absence_type_id":5,"used_days":0,"remaining_days":3}]})";

// Serves worker 4's balances and the absence types for the page tests.
class RhBalancesTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        backend.on("GET", "/rh/workers/4/leave-balances", 200, kBalances);
        backend.on("GET", "/rh/absence-types/manage", 200, kTypes);
        // The answers are used in order: the first two saves succeed and the third is refused. The
        // write test depends on that order.
        backend.onSequence("PUT", "/rh/workers/4/leave-balance",
                           {FakeResponse::json(200, R"({"data":{}})"), FakeResponse::json(200, R"({"data":{}})"),
                            FakeResponse::json(422, R"({"message":"Type d’absence inconnu."})")});
    }
};

} // namespace

// Only the JSON true makes a type active; a balance finds its type by the
// id as text ("3" is type 3); the year walks one step at a time.
TEST_F(RhBalancesTest, ActiveTypesShowTheirBalanceAndTheYearWalks)
{
    WorkerLeaveBalancesPage page(Json{{"id", 4}, {"first_name", "Thomas"}, {"last_name", "Peeters"}}, service);
    show(&page);
    ASSERT_TRUE(kit::waitUntil([&] { return shown(&page, QStringLiteral("rh-balances-content")) != nullptr; }));
    const QList<RecordedRequest> sent = backend.requests();
    // An ASSERT, because both entries are indexed next.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].target, "/rh/workers/4/leave-balances?year=2026");
    EXPECT_EQ(sent[1].target, "/rh/absence-types/manage");
    EXPECT_EQ(textOf(&page, "rh-balance-0-title"), "Congé annuel");
    EXPECT_EQ(textOf(&page, "rh-balance-0-subtitle"), "13,5 restant(s) · 9 utilisé(s)");
    EXPECT_EQ(textOf(&page, "rh-balance-1-title"), "Petit chômage");
    EXPECT_EQ(textOf(&page, "rh-balance-1-subtitle"), "3 restant(s) · 1 utilisé(s)");
    EXPECT_EQ(textOf(&page, "rh-balance-2-title"), "Formation");
    EXPECT_EQ(textOf(&page, "rh-balance-2-subtitle"), "Aucun solde configuré");
    // The balance of the inactive type 5 does not bring its row back.
    EXPECT_EQ(shown(&page, "rh-balance-3"), nullptr);

    // Finds the list box anew at each call, since the page may rebuild it after a choice. While it
    // is absent the result is empty, so the waits below simply try again.
    const auto years = [&] {
        QStringList texts;
        auto* choice = shown<QComboBox>(&page, QStringLiteral("rh-balances-year"));
        for (int index = 0; choice && index < choice->count(); ++index)
            texts << choice->itemText(index);
        return texts;
    };
    EXPECT_EQ(years(), (QStringList{"2025", "2026", "2027"}));
    choose(shown<QComboBox>(&page, "rh-balances-year"), QStringLiteral("2025"));
    // The choices are the shown year and its two neighbours: after 2025 is chosen, 2024 appears
    // and 2027 is gone.
    ASSERT_TRUE(kit::waitUntil([&] { return years() == QStringList{"2024", "2025", "2026"}; }));
    EXPECT_EQ(backend.requests("GET", "/rh/workers/4/leave-balances").last().target, "/rh/workers/4/leave-balances?year=2025");
    choose(shown<QComboBox>(&page, "rh-balances-year"), QStringLiteral("2024"));
    ASSERT_TRUE(kit::waitUntil([&] { return years() == QStringList{"2023", "2024", "2025"}; }));
    EXPECT_NE(kit::byText(&page, QStringLiteral("Soldes 2024")), nullptr);
}

// The dialog starts from the balance (0 for a missing value or balance),
// reads "2,5" as 2.5 and an empty field as 0, and sends the type's id as
// text in the body's order; a refusal tells why and reloads nothing.
TEST_F(RhBalancesTest, ABalanceIsWrittenAsTypedInTheBodysOrder)
{
    // The id is text here and a number in the test above; both must lead to the same path.
    WorkerLeaveBalancesPage page(Json{{"id", "4"}, {"first_name", "Thomas"}, {"last_name", "Peeters"}}, service);
    show(&page);
    // Row 1 is type 3, whose balance came without allocated or carried days, hence the two zeros
    // below.
    kit::click(control(&page, QStringLiteral("rh-balance-edit-1")));
    auto* allocated = control<QLineEdit>(&page, QStringLiteral("rh-balance-allocated"));
    ASSERT_NE(allocated, nullptr);
    EXPECT_NE(kit::byText(page.window(), QStringLiteral("Petit chômage · 2026")), nullptr);
    EXPECT_EQ(allocated->text(), "0");
    EXPECT_EQ(shown<QLineEdit>(&page, "rh-balance-carried")->text(), "0");
    allocated->setText(QStringLiteral("2,5"));
    shown<QLineEdit>(&page, "rh-balance-carried")->clear();
    kit::click(control(&page, QStringLiteral("rh-balance-confirm")));
    // The page read the types once on opening, so a second read means the save succeeded and
    // reloaded.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/absence-types/manage") == 2; }));
    // The next dialog uses the same keys, so this one has to be gone before another is opened.
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(&page, QStringLiteral("rh-balance-allocated")); }));

    kit::click(control(&page, QStringLiteral("rh-balance-edit-0")));
    EXPECT_EQ(control<QLineEdit>(&page, QStringLiteral("rh-balance-allocated"))->text(), "20");
    // A stored 2.5 is shown with a point, although a comma is accepted when typing.
    EXPECT_EQ(shown<QLineEdit>(&page, "rh-balance-carried")->text(), "2.5");
    // Confirmed untouched, to show that the values filled in go back unchanged as 20.0 and 2.5.
    kit::click(control(&page, QStringLiteral("rh-balance-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/absence-types/manage") == 3; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(&page, QStringLiteral("rh-balance-allocated")); }));

    // Row 2 is type 6, which has no balance yet.
    kit::click(control(&page, QStringLiteral("rh-balance-edit-2")));
    // A typo is refused in the dialog, never saved as 0 days.
    control<QLineEdit>(&page, QStringLiteral("rh-balance-allocated"))->setText(QStringLiteral("beaucoup"));
    kit::click(control(&page, QStringLiteral("rh-balance-confirm")));
    // The same label is read again in the loop below, while the dialog stays open.
    auto* problem = control<QLabel>(&page, "rh-form-problem");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text(), "Jours attribués : nombre attendu.");
    EXPECT_EQ(bodies("PUT", "/rh/workers/4/leave-balance").size(), 2);
    // A unit, a word, a negative number and an exponent. A plain number parser would take "1e3" as
    // 1000 days and "-2" as a negative allowance.
    for (const char* typo : {"20 j", "vingt", "-2", "1e3"}) {
        control<QLineEdit>(&page, QStringLiteral("rh-balance-allocated"))->setText(QString::fromUtf8(typo));
        kit::click(control(&page, QStringLiteral("rh-balance-confirm")));
        EXPECT_FALSE(problem->text().isEmpty()) << typo;
    }
    // Still the two earlier saves, so none of the refused entries was sent.
    EXPECT_EQ(bodies("PUT", "/rh/workers/4/leave-balance").size(), 2);
    control<QLineEdit>(&page, QStringLiteral("rh-balance-allocated"))->setText(QStringLiteral("1,5"));
    kit::click(control(&page, QStringLiteral("rh-balance-confirm")));
    // The text is valid now, so the request goes out and meets the third scripted answer, the
    // refusal.
    ASSERT_TRUE(kit::waitUntil([&] { return rh_test::dialogTold(&page) == QStringList{QStringLiteral("Type d’absence inconnu.")}; }));
    // The type id goes as text whether it was received as 1 or "3", the year as a number, and
    // whole days with their ".0". The empty carried field of the first save became 0.0.
    EXPECT_EQ(bodies("PUT", "/rh/workers/4/leave-balance"),
              (QList<QByteArray>{R"({"absence_type_id":"3","year":2026,"allocated_days":2.5,"carried_days":0.0})",
                                 R"({"absence_type_id":"1","year":2026,"allocated_days":20.0,"carried_days":2.5})",
                                 R"({"absence_type_id":"6","year":2026,"allocated_days":1.5,"carried_days":0.0})"}));
    EXPECT_EQ(backend.count("GET", "/rh/absence-types/manage"), 3);
    // A refusal leaves the dialog open, so the test closes it itself.
    kit::click(control(&page, QStringLiteral("rh-form-cancel")));
}

namespace {

// Builds the given number of audit entries, each with its own number in the action so that they
// can be told apart.
Json rhAudit(int count)
{
    Json entries = Json::array();
    for (int index = 0; index < count; ++index)
        entries.push_back({{"action", json::str(QStringLiteral("Action %1").arg(index))}, {"occurred_at", "2026-12-10 09:14"}, {"result", "succès"}});
    return entries;
}

// The totals mix usable seconds, a null and amounts with decimals, and the second worker is a bare
// 3, which must give no row.
const char* const kStatistics = R"({"from":"2026-12-01","totals":{"worked_seconds":5913000,"normal_seconds":5400,"overtime_seconds":59,
  "late_seconds":null,"approved_leave_days":6.5,"validations":182,"anomalies":4,"estimated_internal_cost":1234.5},
  "workers":[{"worker":{"first_name":"Marie","last_name":"Dupont"},"worked_seconds":5400,"overtime_seconds":1800,"late_seconds":900,"anomalies":2},3]})";
// One closed month and one reopened month, since only the closed one may offer to be reopened.
const char* const kPeriods = R"({"data":[{"id":71,"starts_on":"2026-10-01","ends_on":"2026-10-31","status":"closed"},
  {"id":72,"starts_on":"2026-11-01","ends_on":"2026-11-30","status":"reopened"}]})";
// The second profile's "true" is text, so it counts as archived and cannot generate an export.
const char* const kProfiles = R"({"data":[{"id":81,"name":"Export SD Worx","provider":"sd_worx","format":"csv","version":2,"active":true},
  {"id":80,"name":"Ancien","provider":"securex","format":"xlsx","version":1,"active":"true"}]})";
// One export already transmitted and one only generated. The first name holds a folder step and a
// colon, for the download test.
const char* const kExports = R"({"data":[{"id":91,"filename":"../paie:oct.csv","starts_on":"2026-10-01","ends_on":"2026-10-31","row_count":3,
  "status":"transmitted"},{"id":92,"filename":"paie-nov.csv","starts_on":"2026-11-01","ends_on":"2026-11-30","row_count":2,"status":"generated"}]})";

// Registers the five reads of the payroll panel and gives short ways to inspect its tiles and
// count its loads.
class RhPayrollTest : public rh_test::RhScreenTest {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        // The second answer has no cost, so the panel drops from 8 tiles to 7. A test can thereby
        // see that the reloaded figures are on screen and not just requested.
        backend.onSequence("GET", "/rh/statistics",
                           {FakeResponse::json(200, kStatistics), FakeResponse::json(200, R"({"totals":{"worked_seconds":3600}})")});
        backend.on("GET", "/rh/payroll/periods", 200, kPeriods);
        backend.on("GET", "/rh/audit", 200, json::dump(Json{{"data", rhAudit(35)}}));
        backend.on("GET", "/rh/payroll/export-profiles", 200, kProfiles);
        backend.on("GET", "/rh/payroll/exports", 200, kExports);
    }
    // Returns once the content is on screen, hence after the first load. Tests that pin another
    // moment must do so before this call.
    PayrollPanel* openPanel()
    {
        panel = std::make_unique<PayrollPanel>(service);
        show(panel.get());
        EXPECT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-payroll-content")) != nullptr; }));
        return panel.get();
    }
    // Counts upwards from key 0 and stops at the first gap.
    int tiles() const
    {
        int count = 0;
        while (shown(panel.get(), QStringLiteral("rh-payroll-tile-%1").arg(count)))
            ++count;
        return count;
    }
    // A missing tile gives an empty text, so the comparison fails with its index instead of
    // reading through a null pointer.
    QString tileValue(int index) const
    {
        auto* tile = shown<_RhMetric>(panel.get(), QStringLiteral("rh-payroll-tile-%1").arg(index));
        return tile ? tile->valueLabel()->text() : QString();
    }
    // The exports are the last of the five reads, so their count tells how many loads went through
    // the whole series.
    int loads() const { return backend.count("GET", "/rh/payroll/exports"); }

    std::unique_ptr<PayrollPanel> panel;
};

} // namespace

// The five reads go one after the other, each once the one before has
// answered; then the figures, the profiles, exports, closings and the
// first 20 of 35 audit entries.
TEST_F(RhPayrollTest, TheFiveReadsGoInTurnAndTheMonthIsShown)
{
    HeldAnswers held;
    backend.on("GET", "/rh/statistics", held.hold(FakeResponse::json(200, kStatistics)));
    // Built here and not through openPanel(), which waits for content that cannot come while the
    // first answer is held.
    panel = std::make_unique<PayrollPanel>(service);
    show(panel.get());
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    kit::settle();
    // With the first answer held back, none of the other four reads may have started.
    EXPECT_EQ(backend.requests().size(), 1);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), QStringLiteral("rh-payroll-content")) != nullptr; }));
    QStringList targets;
    for (const RecordedRequest& request : backend.requests())
        targets << request.target;
    EXPECT_EQ(targets, (QStringList{"/rh/statistics?from=2026-12-01&to=2026-12-31", "/rh/payroll/periods", "/rh/audit",
                                    "/rh/payroll/export-profiles", "/rh/payroll/exports"}));

    // 5913000 seconds are 1642.5 hours; the total is cut to whole hours, not rounded.
    EXPECT_NE(kit::byText(panel.get(), QStringLiteral("1\u202F642 h au total · 4 anomalie(s)")), nullptr);
    ASSERT_EQ(tiles(), 8);
    // Normal time of 5400 s is 1,5 h, overtime of 59 s rounds to 0,0 h and the null lateness
    // counts as 0. The two lone zeros are figures for which the totals hold no value.
    const QStringList values{"1,5\u00A0h", "0,0\u00A0h", "0,0\u00A0h", "6,5\u00A0j", "182", "0", "0", "1\u202F234,50\u00A0€"};
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(tileValue(index), values[index]) << index;
    EXPECT_EQ(textOf(panel.get(), "rh-payroll-worker-0-title"), "Marie Dupont");
    // 5400 s are cut to 1 h, while 1800 s and 900 s keep one decimal: 0,5 h, and 0.25 rounded up
    // to 0,3 h.
    EXPECT_EQ(textOf(panel.get(), "rh-payroll-worker-0-subtitle"), "1 h · 0,5\u00A0h suppl. · 0,3\u00A0h retard · 2 anomalie(s)");
    EXPECT_EQ(shown(panel.get(), "rh-payroll-worker-1"), nullptr);

    EXPECT_EQ(textOf(panel.get(), "rh-profile-0-title"), "Export SD Worx · CSV");
    // The provider by its name, never its code.
    EXPECT_EQ(textOf(panel.get(), "rh-profile-0-subtitle"), "SD Worx · version 2 ");
    EXPECT_EQ(textOf(panel.get(), "rh-profile-1-subtitle"), "Securex · version 1 · archivée");
    // A provider without a known name is shown with the code received.
    EXPECT_EQ(PayrollPanel::profileSubtitle(json::parse(R"({"provider":"maison","version":3,"active":true})")), "maison · version 3 ");
    EXPECT_NE(shown(panel.get(), "rh-profile-generate-0"), nullptr);
    EXPECT_EQ(shown(panel.get(), "rh-profile-generate-1"), nullptr);
    EXPECT_EQ(textOf(panel.get(), "rh-export-0-subtitle"), "01/10/2026 → 31/10/2026 · 3 ligne(s) · Transmis");
    EXPECT_EQ(textOf(panel.get(), "rh-export-1-subtitle"), "01/11/2026 → 30/11/2026 · 2 ligne(s) · Généré");
    EXPECT_EQ(textOf(panel.get(), "rh-period-0-title"), "01/10/2026 → 31/10/2026");
    EXPECT_EQ(textOf(panel.get(), "rh-period-0-subtitle"), "Clôturée");
    EXPECT_EQ(textOf(panel.get(), "rh-period-1-subtitle"), "Rouverte");
    EXPECT_NE(shown(panel.get(), "rh-export-download-0"), nullptr);
    // An export already transmitted cannot be marked again, so its button is absent.
    EXPECT_EQ(shown(panel.get(), "rh-export-transmit-0"), nullptr);
    EXPECT_NE(shown(panel.get(), "rh-export-transmit-1"), nullptr);
    EXPECT_NE(shown(panel.get(), "rh-period-reopen-0"), nullptr);
    EXPECT_EQ(shown(panel.get(), "rh-period-reopen-1"), nullptr);
    // Entries are numbered from 0, so 19 is the twentieth and last one shown.
    EXPECT_NE(shown(panel.get(), "rh-payroll-audit-19"), nullptr);
    EXPECT_EQ(shown(panel.get(), "rh-payroll-audit-20"), nullptr);
}

TEST_F(RhPayrollTest, TheFiguresAreWrittenAsTheirRulesSay)
{
    // One received value with the three ways it can be written: hours with a decimal, whole hours,
    // and cost.
    struct Case {
        Json value;
        QString hours, whole, cost;
    } cases[] = {
        {5400, "1,5\u00A0h", "1", "5\u202F400,00\u00A0€"},   {nullptr, "0,0\u00A0h", "0", ""},
        {59, "0,0\u00A0h", "0", "59,00\u00A0€"},              {900, "0,3\u00A0h", "0", "900,00\u00A0€"},
        {1234.5, "0,3\u00A0h", "0", "1\u202F234,50\u00A0€"}, {4.515, "0,0\u00A0h", "0", "4,52\u00A0€"},
        {1.005, "0,0\u00A0h", "0", "1,01\u00A0€"},           {0.285, "0,0\u00A0h", "0", "0,29\u00A0€"},
        {0.125, "0,0\u00A0h", "0", "0,13\u00A0€"},           {7199, "2,0\u00A0h", "1", "7\u202F199,00\u00A0€"},
        {5913000, "1\u202F642,5\u00A0h", "1\u202F642", "5\u202F913\u202F000,00\u00A0€"}, {"abc", "0,0\u00A0h", "0", ""},
    };
    // Hours are seconds / 3600 rounded to one decimal, whole hours are cut: 7199 s give 2,0 h but
    // 1. Cost rounds the decimal as received, so 1.005 becomes 1,01 although its nearest double
    // lies just below. A null or unreadable value counts as zero hours but gives an empty cost, so
    // an unknown amount is not shown as 0 €.
    for (const Case& c : cases) {
        EXPECT_EQ(PayrollPanel::hours(c.value), c.hours) << c.value.dump();
        EXPECT_EQ(PayrollPanel::wholeHours(c.value), c.whole) << c.value.dump();
        EXPECT_EQ(PayrollPanel::cost(c.value), c.cost) << c.value.dump();
    }
    // A null cost and a missing one both drop the cost tile, leaving 7 of the 8.
    EXPECT_EQ(PayrollPanel::tiles(Json{{"estimated_internal_cost", nullptr}}).size(), 7);
    EXPECT_EQ(PayrollPanel::tiles(Json::object()).size(), 7);
}

// In February of a leap year the month runs to the 29th, and stays that
// month later on. A pressed action cannot be pressed again until its answer;
// a refusal tells why, gives the button back and reloads nothing.
TEST_F(RhPayrollTest, TheMonthsActionsAreSentOnceForTheFixedMonth)
{
    // Pinned before the panel is built, because the panel takes its month from the clock once.
    Clock::setForTesting(QDateTime(QDate(2024, 2, 10), QTime(9, 0), Qt::LocalTime));
    HeldAnswers held;
    backend.on("POST", "/rh/payroll/periods/close", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    backend.on("POST", "/rh/payroll/export-profiles/81/generate", 422, R"({"message":"Aucune prestation validée."})");
    backend.on("POST", "/rh/payroll/exports/92/transmitted", 200, R"({"data":{}})");
    openPanel();
    EXPECT_EQ(backend.requests("GET", "/rh/statistics").first().target, "/rh/statistics?from=2024-02-01&to=2024-02-29");
    // The clock moves into March while the panel stays open. From here on, a request with March
    // dates would mean the month had been read from the clock again.
    Clock::setForTesting(QDateTime(QDate(2024, 3, 2), QTime(9, 0), Qt::LocalTime));

    auto* close = shown<QPushButton>(panel.get(), "rh-payroll-close");
    kit::click(close);
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(close->isEnabled());
    // The button is waiting for the held answer, so this press must add nothing to the bodies
    // checked below.
    kit::click(close);
    held.release();
    // Waits for the tiles as well as the read, so the buttons looked up next belong to the redrawn
    // panel.
    ASSERT_TRUE(kit::waitUntil([&] { return loads() == 2 && tiles() == 7; }));
    EXPECT_EQ(bodies("POST", "/rh/payroll/periods/close"), QList<QByteArray>{R"({"starts_on":"2024-02-01","ends_on":"2024-02-29"})"});
    EXPECT_EQ(backend.requests("GET", "/rh/statistics").last().target, "/rh/statistics?from=2024-02-01&to=2024-02-29");

    // Stays valid after the answer because a refusal does not reload the panel.
    auto* generate = shown<QPushButton>(panel.get(), "rh-profile-generate-0");
    kit::click(generate);
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Aucune prestation validée."; }));
    EXPECT_TRUE(generate->isEnabled());
    EXPECT_EQ(bodies("POST", "/rh/payroll/export-profiles/81/generate"), QList<QByteArray>{R"({"starts_on":"2024-02-01","ends_on":"2024-02-29"})"});
    EXPECT_EQ(loads(), 2);

    kit::click(shown(panel.get(), "rh-export-transmit-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return loads() == 3; }));
    const RecordedRequest transmitted = backend.requests("POST", "/rh/payroll/exports/92/transmitted").first();
    // Marking an export as transmitted sends nothing but the path, so there is neither a body nor
    // a content type.
    EXPECT_TRUE(transmitted.body.isEmpty());
    EXPECT_FALSE(transmitted.hasHeader(QStringLiteral("content-type")));
}

// A justification of fewer than 3 characters sends nothing; a longer one
// goes trimmed. The untouched profile dialog sends the fixed profile; an
// empty name sends nothing.
TEST_F(RhPayrollTest, ReopeningAndANewProfileSendWhatTheDialogsHold)
{
    backend.on("POST", "/rh/payroll/periods/71/reopen", 200, R"({"data":{}})");
    backend.on("POST", "/rh/payroll/export-profiles", 201, R"({"data":{}})");
    openPanel();
    kit::click(shown(panel.get(), "rh-period-reopen-0"));
    // Five characters as typed but two once trimmed, so the length is judged after trimming.
    kit::typeText(control(panel.get(), QStringLiteral("rh-reopen-justification")), QStringLiteral(" ab  "));
    kit::click(control(panel.get(), QStringLiteral("rh-reopen-confirm")));
    // The dialog closes even though nothing is sent, so its closing alone is no sign of success.
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-reopen-justification")); }));
    kit::settle();
    EXPECT_EQ(backend.count("POST", "/rh/payroll/periods/71/reopen"), 0);
    EXPECT_EQ(loads(), 1);

    kit::click(shown(panel.get(), "rh-period-reopen-0"));
    control<QPlainTextEdit>(panel.get(), QStringLiteral("rh-reopen-justification"))->setPlainText(QStringLiteral("  Heures corrigées "));
    kit::click(control(panel.get(), QStringLiteral("rh-reopen-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return loads() == 2; }));
    // The outer spaces are gone, the one between the words stays.
    EXPECT_EQ(bodies("POST", "/rh/payroll/periods/71/reopen"), QList<QByteArray>{R"({"justification":"Heures corrigées"})"});

    // The reload after the reopening must be over before the next press, as it may replace this
    // button.
    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-payroll-new-profile") != nullptr && kit::requestsEnded(); }));
    kit::click(shown(panel.get(), "rh-payroll-new-profile"));
    EXPECT_EQ(control<QLineEdit>(panel.get(), QStringLiteral("rh-profile-name"))->text(), "Export secrétariat social");
    EXPECT_EQ(shown<QComboBox>(panel.get(), "rh-profile-provider")->count(), 10);
    EXPECT_EQ(shown<QComboBox>(panel.get(), "rh-profile-format")->currentText(), "CSV");
    kit::click(control(panel.get(), QStringLiteral("rh-profile-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return loads() == 3; }));
    // Compared as a whole, so the order of the nine columns counts too. The decimal separator is a
    // comma, which is why the fields are separated by a semicolon.
    EXPECT_EQ(bodies("POST", "/rh/payroll/export-profiles"),
              QList<QByteArray>{
                  R"({"name":"Export secrétariat social","provider":"generic","format":"csv","separator":";","decimal_separator":",","columns":[)"
                  R"({"key":"employee_number","label":"Matricule"},{"key":"last_name","label":"Nom"},{"key":"first_name","label":"Prénom"},)"
                  R"({"key":"date","label":"Date"},{"key":"worked_hours","label":"Heures"},{"key":"normal_hours","label":"Heures normales"},)"
                  R"({"key":"overtime_hours","label":"Heures supplémentaires"},{"key":"break_hours","label":"Pauses"},)"
                  R"({"key":"anomalies","label":"Anomalies"}]})"});

    ASSERT_TRUE(kit::waitUntil([&] { return shown(panel.get(), "rh-payroll-new-profile") != nullptr && kit::requestsEnded(); }));
    kit::click(shown(panel.get(), "rh-payroll-new-profile"));
    // Spaces alone count as an empty name.
    control<QLineEdit>(panel.get(), QStringLiteral("rh-profile-name"))->setText(QStringLiteral("   "));
    kit::click(control(panel.get(), QStringLiteral("rh-profile-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(panel.get(), QStringLiteral("rh-profile-name")); }));
    kit::settle();
    // Still the one profile saved before.
    EXPECT_EQ(backend.count("POST", "/rh/payroll/export-profiles"), 1);
}

// The export's bytes land unchanged under the chosen name (compared by
// cmp), the server's name made safe; a refusal writes nothing.
TEST_F(RhPayrollTest, AnExportIsSavedByteForByte)
{
    // The length is given because the text holds a zero byte, at which the array would otherwise
    // end. That byte and the byte order mark in the middle would show a download treated as text.
    const QByteArray csv = QByteArray("Matricule;Nom;Prénom\r\nB001;Dupont;Marie\r\n\xEF\xBB\xBF;\0;fin", 50);
    backend.onSequence("GET", "/rh/payroll/exports/91/download",
                       {FakeResponse{200, csv, "text/csv"}, FakeResponse::json(404, R"({"message":"Export introuvable."})")});
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("paie.csv"));
    const QString reference = folder.filePath(QStringLiteral("reference.csv"));
    const QString failed = folder.filePath(QStringLiteral("rate.csv"));
    {
        // The inner block closes the file, so its bytes are on disk before cmp reads it.
        QFile file(reference);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(csv);
    }
    plugins.savePathAnswers = {saved, failed};
    openPanel();
    kit::click(shown(panel.get(), "rh-export-download-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return QFile::exists(saved); }));
    // From "../paie:oct.csv" the folder step is dropped and the colon, not allowed in file names
    // on Windows, becomes an underscore.
    EXPECT_EQ(plugins.suggestedSaveNames.first(), "paie_oct.csv");
    QProcess cmp;
    cmp.start(QStringLiteral("cmp"), {reference, saved});
    ASSERT_TRUE(cmp.waitForFinished(30000));
    // cmp exits with 0 only when both files are identical; its output names the first difference.
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().toStdString();

    kit::click(shown(panel.get(), "rh-export-download-0"));
    ASSERT_TRUE(kit::waitUntil([&] { return snack(panel.get()) == u"Export introuvable."; }));
    EXPECT_FALSE(QFile::exists(failed));
    // Neither the download nor its refusal reloads the panel.
    EXPECT_EQ(loads(), 1);
}
