/*
 * Tests the employee's own space at two levels: the service that reads and writes over HTTP, and
 * the page that shows the answers in five sections. The fixture serves answers that mix numbers
 * with numeric text and slip stray entries into lists, so the ordinary page tests also cover
 * tolerant reading. open() returns once the progress indicator is gone, and textsOf() then reads a
 * section as the list of texts a user would see. Writes are followed from the click to the request
 * body, the snack bar and the reload, which is recognised by the growing count of profile
 * requests.
 */
#include "rh_self_kit.h"

#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/widgets/pdf_viewer_page.h"
#include "rh/my_space_page.h"
#include "support/fake_plugins.h"
#include "support/test_write.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace std::chrono_literals;
using rh_test::failureOf;

namespace {

// visibleSections() walks this array, so its result follows this order and says nothing about the
// order on screen.
const char* kSections[] = {"my-space-profile", "my-space-leave", "my-space-documents", "my-space-contracts", "my-space-qualifications"};
// The addresses behind kSections, in the same order.
const char* kPaths[] = {"/rh/me/profile", "/rh/me/leave", "/rh/me/documents", "/rh/me/contracts", "/rh/me/qualifications"};

class MySpaceTest : public rh_test::RhBackendTest {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        // The blank department and the null employee number are there to be left out: neither may
        // produce a row.
        backend.on("GET", "/rh/me/profile", 200,
                   R"({"first_name":"Marie","last_name":"Dupont","job_title":"Boulangère","department":"  ","email":"marie@x.test",
                       "address":"Rue Haute 12","postal_code":"1000","city":"Bruxelles","joined_on":"2019-09-02","employee_number":null})");
        // Amounts come as numbers and as text, one balance and one request have no absence type,
        // and the last absence type is not an object. Only request 31 is pending, so only it can
        // be cancelled.
        backend.on("GET", "/rh/me/leave", 200,
                   R"({"balances":[{"absence_type":{"name":"Congés légaux"},"remaining_days":12.5,"allocated_days":"20","carried_days":2.5},
                                   {"remaining_days":"2.25","allocated_days":0.15}],
                       "requests":[{"id":31,"absence_type":{"name":"Congés légaux"},"starts_on":"2025-07-14","ends_on":"2025-07-18","status":"pending"},
                                   {"id":32,"starts_on":"2025-05-02","ends_on":"2025-05-02","status":"approved"}],
                       "absence_types":[{"id":3,"name":"Congés légaux"},{"id":"7","name":"Récupération"},"rien"]})");
        // The text between the two documents must be skipped. The second document has no category
        // and no document_date, so its label and date need fallbacks.
        backend.on("GET", "/rh/me/documents", 200,
                   R"({"data":[{"id":5,"title":"Fiche de paie juin","category":"payslip","document_date":"2025-06-30","requires_acknowledgement":true},
                               "pas un document",
                               {"id":6,"title":"Planning","original_name":"planning été.xlsx","published_at":"2025-06-01T08:00:00Z"}]})");
        backend.on("GET", "/rh/me/contracts", 200,
                   R"({"data":[{"id":9,"type":"CDI","function":"Boulangère","starts_on":"2025-03-01","weekly_hours":38,"status":"active","document_available":true}]})");
        backend.on("GET", "/rh/me/qualifications", 200,
                   R"({"trainings":[{"name":"HACCP","pivot":{"completed_on":"2024-11-05"}}],"certificates":[{"name":"Secourisme","expires_on":"2026-02-01"}],
                       "skills":[{"name":"Viennoiserie","level":4}]})");
    }
    void TearDown() override
    {
        // The page goes first, while the test clock and the backend are still in place.
        page.reset();
        Clock::setForTesting(std::nullopt);
        RhBackendTest::TearDown();
    }
    MySpacePage* open()
    {
        page = std::make_unique<MySpacePage>();
        page->resize(900, 1400);
        page->show();
        // The indicator leaves when loading ends, whether the sections succeeded or failed, so
        // tests with failing routes can use open() too.
        EXPECT_TRUE(kit::waitUntil([this] { return !kit::byKey(page.get(), QStringLiteral("my-space-progress"), true); }));
        return page.get();
    }
    QStringList visibleSections()
    {
        QStringList keys;
        for (const char* key : kSections)
            if (QWidget* part = kit::byKey(page.get(), QString::fromLatin1(key)); part && part->isVisible())
                keys << QString::fromLatin1(key);
        return keys;
    }
    // Looks the section up again on each call, so no pointer is kept across a reload.
    QStringList textsOf(const char* section)
    {
        return kit::visibleTexts(kit::byKey(page.get(), QString::fromLatin1(section)));
    }
    QString snack()
    {
        // Searched from the window and not from the page; without a bar the result is empty.
        auto* bar = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }

    // Keeps a message up for 60 seconds, so it cannot expire before a slow wait has read it.
    ScopedTunable snackStays{kSnackBarDuration, 60s};
    // The page is declared last and so destroyed first, before the service and the plugins.
    FakePlugins plugins;
    MySpaceService service;
    std::unique_ptr<MySpacePage> page;
};

} // namespace

TEST_F(MySpaceTest, AnswersAreReadByTheSpaceRule)
{
    const QByteArray html = "<html><body>Internal Server Error</body></html>";
    // A failure takes the server's message when there is one, even a number: 42 reads "42". With a
    // null message, an empty body or HTML it falls back to "Erreur HTTP" and the status. A success
    // needs a JSON object: "{}" passes, while "[]", HTML and an empty body count as unexpected
    // answers.
    struct Case {
        int status;
        QByteArray body;
        QString failure; // empty: the call gives the answer
        // Stays 0 for an unusable body under status 200, since that failure must not report 200 as
        // its error status.
        int failedStatus = 0;
    } cases[] = {
        {422, R"({"message":"Le solde est insuffisant."})", QStringLiteral("Le solde est insuffisant."), 422},
        {500, html, QStringLiteral("Erreur HTTP 500"), 500},
        {404, R"({"message":"Aucune fiche travailleur."})", QStringLiteral("Aucune fiche travailleur."), 404},
        {404, "", QStringLiteral("Erreur HTTP 404"), 404},
        {403, R"({"message":null})", QStringLiteral("Erreur HTTP 403"), 403},
        {422, R"({"message":42,"errors":{"x":["y"]}})", QStringLiteral("42"), 422},
        {200, "", backend::unexpectedAnswer()},
        {200, "[]", backend::unexpectedAnswer()},
        {200, html, backend::unexpectedAnswer()},
        {200, R"({"first_name":"Marie"})", {}},
        {201, R"({})", {}},
    };
    for (const Case& c : cases) {
        backend.on("GET", "/rh/me/profile", c.status, c.body);
        // Reset for each case, so a status from the previous failure cannot leak into the next
        // check.
        int status = 0;
        const QString failure = failureOf([&] {
            // The status is noted on the way out and the exception thrown again, because
            // failureOf() still has to see it to return its text.
            try {
                kit::await(service.profile());
            } catch (const MySpaceException& error) {
                status = error.httpStatus();
                throw;
            }
        });
        EXPECT_EQ(failure.toStdString(), (c.failure.isEmpty() ? QStringLiteral("<no failure>") : c.failure).toStdString()) << c.status << " " << c.body.constData();
        EXPECT_EQ(status, c.failedStatus) << c.status;
    }
    // Reads ask for JSON; the writes say JSON, with the charset only with a body.
    const RecordedRequest read = backend.requests("GET", "/rh/me/profile").last();
    EXPECT_EQ(read.header("accept"), "application/json");
    EXPECT_FALSE(read.hasHeader("content-type"));
    // The identifier "a/b" contains a slash, which must travel as %2F to remain one path segment.
    // The answer is registered under both the encoded and the decoded path; the raw target is
    // checked further down.
    backend.on("POST", "/rh/me/documents/a%2Fb/acknowledge", 204, "");
    backend.on("POST", "/rh/me/documents/a/b/acknowledge", 204, "");
    // The text and the empty bodies given to these writes must not make them fail: unlike a read,
    // a write needs no JSON object back.
    backend.on("POST", "/rh/me/leave/31/cancel", 200, "pas du JSON");
    backend.on("POST", "/rh/me/leave", 201, "");
    kit::await(service.acknowledgeDocument(testWrite(), QStringLiteral("a/b")));
    kit::await(service.cancelLeave(testWrite(), QStringLiteral("31")));
    kit::await(service.requestLeave(testWrite(), Json{{"absence_type_id", "3"}}));
    for (const RecordedRequest& write : backend.requests()) {
        if (write.method != u"POST")
            continue;
        EXPECT_EQ(write.header("accept"), "application/json") << write.path.toStdString();
        // An acknowledgement and a cancellation have no body and send the bare type; the leave
        // request has one and adds the charset.
        EXPECT_EQ(write.header("content-type"), write.body.isEmpty() ? "application/json" : "application/json; charset=utf-8") << write.path.toStdString();
    }
    EXPECT_EQ(backend.requests("POST", "/rh/me/documents/a/b/acknowledge").first().target, "/rh/me/documents/a%2Fb/acknowledge");
    EXPECT_TRUE(backend.requests("POST", "/rh/me/documents/a/b/acknowledge").first().body.isEmpty());
    EXPECT_EQ(backend.requests("POST", "/rh/me/leave").first().body, R"({"absence_type_id":"3"})");
    // A refused write is not sent again; a download sends no header of its own.
    backend.on("POST", "/rh/me/leave/32/cancel", 503, "");
    EXPECT_EQ(failureOf([&] { kit::await(service.cancelLeave(testWrite(), QStringLiteral("32"))); }), "Erreur HTTP 503");
    EXPECT_EQ(backend.count("POST", "/rh/me/leave/32/cancel"), 1);
    backend.on("GET", "/rh/me/contracts/9/document", 200, "%PDF-1.4");
    EXPECT_EQ(kit::await(service.downloadContract(QStringLiteral("9"))), "%PDF-1.4");
    EXPECT_FALSE(backend.requests("GET", "/rh/me/contracts/9/document").first().hasHeader("content-type"));
    // Of the five entries only the two objects are kept; the numbers, text and null are dropped
    // without failing the list.
    backend.on("GET", "/rh/me/documents", 200, R"({"data":[1,{"id":1},"x",null,{"id":2}]})");
    EXPECT_EQ(kit::await(service.documents()).size(), 2);
}

// The double nearest to 0.15 lies slightly below it, so rounding its exact value would give 0,1.
// Rounding the text "0.15" gives 0,2, which is what the page must show.
TEST_F(MySpaceTest, NumbersRoundHalfUpOnTheirDecimalText)
{
    const Json values[] = {2.5, 2.25, 0.15, 38, 12.5, 22.5, 2.35, 0.05, 1.45, 0.95, 7.0, "20", "2.25", "abc", nullptr, -2.25, 1e-7, 2.96};
    QStringList ours;
    QStringList inputs;
    for (const Json& value : values) {
        ours << MySpacePage::numberText(value);
        // Mirrors how the page reads a value: numeric text such as "20" counts as its number,
        // while "abc" and null count as 0.
        const double number = value.is_number() ? value.get<double>() : value.is_string() ? json::doubleOf(value).value_or(0) : 0;
        // Writes one number without spaces per value, since the script splits its input on blanks
        // and must return as many results.
        inputs << QString::fromStdString(Json(number).dump());
    }
    // Python's decimal on the shortest text of each number.
    const QString python = rh_self::python(QStringLiteral(
        "import sys\nfrom decimal import Decimal, ROUND_HALF_UP\nout = []\n"
        "for x in sys.stdin.read().split():\n"
        "    d = Decimal(repr(float(x)))\n"
        "    out.append(str(int(d)) if d == d.to_integral_value() else str(d.quantize(Decimal('0.1'), rounding=ROUND_HALF_UP)).replace('.', ','))\n"
        "print(' '.join(out))"),
        inputs.join(u' ').toUtf8());
    // Wholeness is decided before rounding: 7.0 gives "7", but 2.96 gives "3,0" and 1e-7 gives
    // "0,0". A negative half moves away from zero, so -2.25 gives "-2,3".
    EXPECT_EQ(ours.join(u' '), python);
    // Fixes a few results as literals, so the rule does not rest on the comparison with the script
    // alone.
    EXPECT_EQ(ours.mid(0, 4).join(u' '), "2,5 2,3 0,2 38");
}

// The days allocated and carried are added on their decimals, then shown
// rounded once: 10,1 + 0,45 is 10,55, so "10,6" (on doubles the sum is
// 10,549… and showed "10,5"). Python's decimal, ROUND_HALF_UP, for each row.
TEST_F(MySpaceTest, AllocatedAndCarriedDaysAreAddedExactly)
{
    // Row B adds text and number to 0.3. Row C gives 2.675 + 1.3 = 3.975, shown as "4,0" because
    // the sum is not whole before rounding. In row D the unreadable carried days count as zero,
    // which leaves a whole 20 without decimals.
    backend.on("GET", "/rh/me/leave", 200,
               R"({"balances":[{"absence_type":{"name":"A"},"remaining_days":3,"allocated_days":10.1,"carried_days":0.45},
                               {"absence_type":{"name":"B"},"remaining_days":1,"allocated_days":"0.1","carried_days":0.2},
                               {"absence_type":{"name":"C"},"remaining_days":0,"allocated_days":2.675,"carried_days":"1.3"},
                               {"absence_type":{"name":"D"},"remaining_days":0,"allocated_days":20,"carried_days":"beaucoup"}],
                   "requests":[]})");
    open();
    // Read once for the four rows; a failing row prints the whole list.
    const QStringList leave = textsOf("my-space-leave");
    for (const char* expected : {"3 jour(s) restant(s) sur 10,6", "1 jour(s) restant(s) sur 0,3", "0 jour(s) restant(s) sur 4,0",
                                 "0 jour(s) restant(s) sur 20"})
        EXPECT_TRUE(leave.contains(QString::fromUtf8(expected))) << expected << " in " << leave.join(u'|').toStdString();
}

TEST_F(MySpaceTest, SectionsShowTheirRowsAndTheirFailures)
{
    // Registered before open(), so the first load already meets the failure.
    backend.on("GET", "/rh/me/contracts", 500, "<html>oops</html>");
    open();
    // The failed contracts section still counts as visible: a 500 is shown in its place, unlike
    // the 403 and 404 of the next test.
    EXPECT_EQ(visibleSections().size(), 5);
    // Labels and values alternate after the heading. Street, postal code and city are joined into
    // one address, and the ISO date is turned into day/month/year.
    EXPECT_EQ(textsOf("my-space-profile"),
              QStringList({"Mon profil", "Nom", "Marie Dupont", "Fonction", "Boulangère", "E-mail", "marie@x.test", "Adresse",
                           "Rue Haute 12, 1000 Bruxelles", "Entrée", "02/09/2019"}));
    const QStringList leave = textsOf("my-space-leave");
    // The 20 allocated days arrive as text and the 2.5 carried ones as a number: together 22,5.
    EXPECT_TRUE(leave.contains("12,5 jour(s) restant(s) sur 22,5")) << leave.join(u'|').toStdString();
    // The second balance has no carried days, so 0.15 is rounded alone to 0,2, and the remaining
    // 2.25 to 2,3. Having no absence type, it is titled "Solde".
    EXPECT_TRUE(leave.contains("2,3 jour(s) restant(s) sur 0,2")) << leave.join(u'|').toStdString();
    EXPECT_TRUE(leave.contains("Solde"));
    EXPECT_TRUE(leave.contains("Congés légaux · 14/07/2025 → 18/07/2025"));
    // A request without an absence type falls back to "Absence", and a single day is still written
    // as a range.
    EXPECT_TRUE(leave.contains("Absence · 02/05/2025 → 02/05/2025"));
    EXPECT_TRUE(leave.contains("En attente"));
    EXPECT_TRUE(leave.contains("Acceptée"));
    // Request 31 is pending and gets the button; the approved request 32 gets none.
    EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("my-space-leave-cancel-request")).size(), 1);
    const QStringList documents = textsOf("my-space-documents");
    EXPECT_TRUE(documents.contains("Fiche de salaire · 30/06/2025 · Lecture à confirmer")) << documents.join(u'|').toStdString();
    // Without a category the label is "Document", and the date comes from published_at.
    EXPECT_TRUE(documents.contains("Document · 01/06/2025"));
    EXPECT_TRUE(documents.contains("J’ai lu"));
    EXPECT_EQ(textsOf("my-space-contracts"), QStringList({"Mes contrats", "Erreur HTTP 500"}));
    EXPECT_EQ(textsOf("my-space-qualifications"),
              QStringList({"Mes qualifications", "Formation", "HACCP · 05/11/2024", "Certificat", "Secourisme · expire le 01/02/2026",
                           "Compétence", "Viennoiserie · niveau 4"}));

    // The contract of the example, and empty lists.
    backend.on("GET", "/rh/me/contracts", 200,
               R"({"data":[{"id":9,"type":"CDI","function":"Boulangère","starts_on":"2025-03-01","weekly_hours":38,"status":"active"}]})");
    backend.on("GET", "/rh/me/leave", 200, R"({"balances":[],"requests":[],"absence_types":[]})");
    backend.on("GET", "/rh/me/documents", 200, R"({"data":[]})");
    backend.on("GET", "/rh/me/qualifications", 200, R"({})");
    page->reload();
    // The old text was an error, so this line proves that the new answer has arrived. Waiting only
    // for the indicator to be absent could succeed before the reload had shown it.
    ASSERT_TRUE(kit::waitUntil([this] { return textsOf("my-space-contracts").contains("Du 01/03/2025 · 38 h/semaine · en cours"); }));
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(page.get(), QStringLiteral("my-space-progress"), true); }));
    // An answered but empty section keeps its heading and says so in a sentence, so it stays
    // distinct from a refused one.
    EXPECT_EQ(textsOf("my-space-leave"), QStringList({"Mes congés", "Aucune demande."}));
    // Without absence types there is nothing to request, so the button is gone.
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("my-space-leave-request"), true));
    EXPECT_EQ(textsOf("my-space-documents"), QStringList({"Mes documents", "Aucun document."}));
    EXPECT_EQ(textsOf("my-space-qualifications"), QStringList({"Mes qualifications", "Aucune qualification."}));
    // This contract has no document_available field, unlike the one in SetUp(), and so offers no
    // download.
    EXPECT_FALSE(kit::byKey(page.get(), QStringLiteral("my-space-contract-download"), true));
}

TEST_F(MySpaceTest, RefusedOrMissingSectionsDisappear)
{
    // Only the documents are refused at first, which shows that one section can disappear without
    // taking the others along.
    backend.on("GET", "/rh/me/documents", 403, R"({"message":"Accès refusé"})");
    open();
    EXPECT_EQ(visibleSections(), QStringList({"my-space-profile", "my-space-leave", "my-space-contracts", "my-space-qualifications"}));
    for (const char* path : kPaths)
        backend.on("GET", QString::fromLatin1(path), 404, R"({"message":"Aucune fiche travailleur Tiskrel RH."})");
    // The sections shown so far must be removed by the reload too, not merely left out on opening.
    kit::click(kit::byKey(page.get(), QStringLiteral("my-space-refresh"), true));
    ASSERT_TRUE(kit::waitUntil([this] { return visibleSections().isEmpty(); }));
    // One request from open() and one from the click.
    EXPECT_EQ(backend.count("GET", "/rh/me/profile"), 2);
}

TEST_F(MySpaceTest, AHalfDayRequestSendsOneDayAndNoBlankReason)
{
    // Fixes today before the page opens: the dialog's first date and the calendar's limits are
    // both derived from it.
    Clock::setForTesting(QDateTime(QDate(2025, 6, 10), QTime(9, 0)));
    backend.on("POST", "/rh/me/leave", 201, "{}");
    open();
    kit::click(kit::byKey(page.get(), QStringLiteral("my-space-leave-request"), true));
    QWidget* window = page->window();
    kit::waitForControl(window, QStringLiteral("my-space-leave-dialog"));
    auto* start = kit::byKey<QPushButton>(window, QStringLiteral("my-space-leave-start"), true);
    auto* end = kit::byKey<QPushButton>(window, QStringLiteral("my-space-leave-end"), true);
    EXPECT_EQ(start->text(), "Du 10/06/2025");
    // A later end first, then a start after it: the end follows the start.
    kit::click(end);
    auto* calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(window, QStringLiteral("date-pick-calendar")));
    // From today, 10/06/2025, the picker reaches one year back and two years ahead.
    EXPECT_EQ(calendar->minimumDate(), QDate(2024, 6, 10));
    EXPECT_EQ(calendar->maximumDate(), QDate(2027, 6, 10));
    calendar->setSelectedDate(QDate(2025, 6, 12));
    kit::click(kit::byKey(window, QStringLiteral("date-pick-confirm"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return end->text() == "Au 12/06/2025"; }));
    kit::click(start);
    // Looked up again for the second picker; the pointer from the first one is not reused.
    calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(window, QStringLiteral("date-pick-calendar")));
    calendar->setSelectedDate(QDate(2025, 6, 16));
    kit::click(kit::byKey(window, QStringLiteral("date-pick-confirm"), true));
    // The new start, the 16th, lies after the chosen end, the 12th. The end must move along so
    // that the range never runs backwards.
    ASSERT_TRUE(kit::waitUntil([&] { return start->text() == "Du 16/06/2025" && end->text() == "Au 16/06/2025"; }));
    // A half day covers a single date: the start label changes from "Du" to "Le" and the end
    // button is hidden.
    kit::click(kit::byKey(window, QStringLiteral("my-space-leave-half-day"), true));
    EXPECT_EQ(start->text(), "Le 16/06/2025");
    EXPECT_FALSE(end->isVisible());
    // Three spaces count as no reason, so the field must be absent from the body below and not
    // sent empty.
    kit::byKey<QPlainTextEdit>(window, QStringLiteral("my-space-leave-reason"), true)->setPlainText(QStringLiteral("   "));
    kit::click(kit::byKey(window, QStringLiteral("my-space-leave-submit"), true));
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/rh/me/leave") == 1; }));
    // The full text is compared, so an extra field fails the test. The type's number 3 goes out as
    // text, the end repeats the start, and "morning" is sent although no period was picked.
    EXPECT_EQ(backend.requests("POST", "/rh/me/leave").first().body,
              R"({"absence_type_id":"3","starts_on":"2025-06-16","ends_on":"2025-06-16","request_unit":"half_day","half_day_period":"morning"})");
    ASSERT_TRUE(kit::waitUntil([this] { return snack() == "Demande envoyée."; }));
    // The profile request stands for the whole reload: the first came from open(), the second
    // follows the accepted request.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/rh/me/profile") == 2; }));

    // Cancel and acknowledge, each followed by a reload; a refusal says why.
    ASSERT_TRUE(kit::waitUntil([this] { return !kit::byKey(page.get(), QStringLiteral("my-space-progress"), true); }));
    // The message of a refused cancellation must reach the user word for word.
    backend.on("POST", "/rh/me/leave/31/cancel", 422, R"({"message":"Demande déjà traitée."})");
    kit::click(kit::byKey(page.get(), QStringLiteral("my-space-leave-cancel-request"), true));
    ASSERT_TRUE(kit::waitUntil([this] { return snack() == "Demande déjà traitée."; }));
    // An empty body is enough for a write to count as done.
    backend.on("POST", "/rh/me/documents/5/acknowledge", 200, "");
    kit::click(kit::byKey(page.get(), QStringLiteral("my-space-document-acknowledge"), true));
    ASSERT_TRUE(kit::waitUntil([this] { return snack() == "Lecture confirmée."; }));
    // Opening and the accepted request account for two loads; the third is expected after the
    // acknowledgement.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("GET", "/rh/me/profile") == 3; }));
}

TEST_F(MySpaceTest, DownloadsOpenByTheirNameAndType)
{
    // Without an original name the title is used, with ".pdf" added. An original name wins over
    // the title and is kept as it is, and its extension decides the type whatever its case:
    // "Note.PDF" is a PDF, "Planning.XLSX" a plain binary file.
    EXPECT_EQ(MySpacePage::documentFile(Json{{"title", "Fiche de paie juin"}}), std::make_pair(QString("Fiche de paie juin.pdf"), QString("application/pdf")));
    EXPECT_EQ(MySpacePage::documentFile(Json{{"title", "x"}, {"original_name", "Planning.XLSX"}}),
              std::make_pair(QString("Planning.XLSX"), QString("application/octet-stream")));
    EXPECT_EQ(MySpacePage::documentFile(Json{{"original_name", "Note.PDF"}}), std::make_pair(QString("Note.PDF"), QString("application/pdf")));
    // A contract with no name at all still gets a usable one.
    EXPECT_EQ(MySpacePage::contractFile(Json::object()), std::make_pair(QString("contrat.pdf"), QString("application/pdf")));
    EXPECT_EQ(MySpacePage::contractFile(Json{{"document_name", "avenant.docx"}}), std::make_pair(QString("avenant.docx"), QString("application/octet-stream")));

    const QByteArray sheet = QByteArray("PK\x03\x04", 4) + "planning";
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and then the writer, which completes the PDF in the
        // buffer before its bytes are handed to the backend.
        QPdfWriter writer(&pdf);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Fiche de paie"));
    }
    backend.on("GET", "/rh/me/documents/5/download", 200, pdf.data());
    backend.on("GET", "/rh/me/documents/6/download", 200, sheet);
    open();
    // Two buttons for three entries: the stray text has none. The checks below take the first as
    // document 5 and the second as document 6.
    QList<QToolButton*> downloads = page->findChildren<QToolButton*>(QStringLiteral("my-space-document-download"));
    ASSERT_EQ(downloads.size(), 2);
    // The PDF viewer, under the title followed by ".pdf".
    kit::click(downloads[0]);
    PdfViewerPage* viewer = nullptr;
    // The viewer is a window of its own, so it is sought among the top-level widgets and counts
    // only once visible.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PdfViewerPage*>(top); found && found->isVisible())
                viewer = found;
        return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->windowTitle(), "Fiche de paie juin.pdf");
    viewer->close();
    // The spreadsheet is offered for saving under its own name, bytes unchanged.
    QTemporaryDir dir;
    // Answers the save dialog in advance, so it must be set before the click. The path uses
    // another name than the one suggested, which lets the test tell the suggestion from the user's
    // choice.
    plugins.savePathAnswers = {dir.filePath(QStringLiteral("planning.xlsx"))};
    kit::click(downloads[1]);
    ASSERT_TRUE(kit::waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("planning.xlsx"))); }));
    EXPECT_EQ(plugins.suggestedSaveNames, QStringList({"planning été.xlsx"}));
    QFile saved(dir.filePath(QStringLiteral("planning.xlsx")));
    // The file can exist before its content is complete, so its size is awaited before it is read.
    ASSERT_TRUE(kit::waitUntil([&] { return saved.size() == sheet.size(); }));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), sheet);
}

// The sections stand clear of the window's edges by the admin panels' 20 px.
TEST_F(MySpaceTest, SectionsKeepTheAdminPanelsMargin)
{
    open();
    for (const char* key : kSections) {
        QWidget* part = kit::byKey(page.get(), QString::fromLatin1(key));
        // Stops here when a section is missing, since the next lines use the pointer.
        ASSERT_NE(part, nullptr) << key;
        // Translates the section's corner into page coordinates, however deeply it is nested.
        const QPoint at = part->mapTo(page.get(), QPoint(0, 0));
        EXPECT_GE(at.x(), 20) << key;
        // On a page 900 px wide the right edge may reach 880 at most, so a section starting at 20
        // can be up to 860 wide. A narrower one also passes.
        EXPECT_LE(at.x() + part->width(), page->width() - 20) << key;
    }
}
