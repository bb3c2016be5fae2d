/*
 * Drives the whole history page against the fake backend: a test opens it, waits until it has
 * loaded, clicks controls by key, and compares what was sent with what is shown. The running
 * number of day requests is the main measure, since a week's load sends seven: 7, 14 and 21 mean
 * one, two and three loads, and mid(7) cuts off the first. Covered are moving between days and
 * weeks, filters, failures, merging, documents, the detail window, the date picker and the agenda.
 */
#include "core/http/authenticated_http_client.h"
#include "core/ui/focus_dialog.h"
#include "core/utils/exceptions.h"
#include "core/widgets/pdf_viewer_page.h"
#include "interventions_history_fixture.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace history;
using namespace std::chrono_literals;

namespace {

class InterventionsPageTest : public HistoryTest {
protected:
    // The seven ISO dates from a Monday on, which are already in sorted order and can be compared
    // with sorted() directly.
    static QStringList week(QDate monday)
    {
        QStringList dates;
        for (int i = 0; i < 7; ++i)
            dates << monday.addDays(i).toString(Qt::ISODate);
        return dates;
    }
    // The requests of one load go out together and reach the server in any order.
    static QStringList sorted(QStringList dates)
    {
        dates.sort();
        return dates;
    }
    // Gives an empty text when the key is missing or is no label, so the comparison fails with a
    // readable message instead of a crash.
    static QString text(QWidget* root, const QString& key)
    {
        auto* label = qobject_cast<QLabel*>(shown(root, key));
        return label ? label->text() : QString();
    }
};

} // namespace

TEST_F(InterventionsPageTest, ASundayShowsItsWeekAndADayOfThatWeekSendsNothing)
{
    // Must be set before the page opens, since the page starts on the clock's day. Sunday is the
    // last day of its week, so a week counted from Sunday would show up here.
    Clock::setForTesting(QDateTime(QDate(2025, 3, 9), QTime(18, 0)));
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
    EXPECT_EQ(sorted(sentDates()), week(QDate(2025, 3, 3)));
    EXPECT_EQ(text(page.get(), "interventions-week-range"), QStringLiteral("03/03/2025 – 09/03/2025"));
    QStringList queries;
    for (const RecordedRequest& request : backend.requests("GET", "/iv/interventions"))
        queries << request.query;
    // Pins the full query of one day, the order of its parameters included.
    EXPECT_TRUE(queries.contains(QStringLiteral("scope=company&include=all&date=2025-03-03"))) << queries.join(u' ').toStdString();
    // The fixture has data for Wednesday alone, so the selected Sunday is empty.
    EXPECT_TRUE(page->dayList().isEmpty());

    // Wednesday of the same week: its list, no request.
    kit::click(shown(page.get(), "intervention-day-2025-03-05"));
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 5));
    EXPECT_EQ(page->dayList().size(), 3);
    EXPECT_EQ(text(page.get(), "interventions-heading"), QStringLiteral("05/03/2025 · 3 intervention(s)"));
    EXPECT_TRUE(shown(page.get(), "intervention-row-41"));
    // Gives a stray request time to arrive; without it the count of seven would be read too early
    // to prove anything.
    kit::settle();
    EXPECT_EQ(sentDates().size(), 7);

    // The next week keeps the weekday and loads its seven days.
    kit::click(shown(page.get(), "interventions-next-week"));
    // Wednesday the 5th plus seven days, not the Monday of the new week.
    EXPECT_EQ(page->selectedDay(), QDate(2025, 3, 12));
    ASSERT_TRUE(kit::waitUntil([&] { return sentDates().size() == 14 && loaded(*page); }));
    EXPECT_EQ(sorted(sentDates().mid(7)), week(QDate(2025, 3, 10)));
    EXPECT_TRUE(shown(page.get(), "interventions-empty"));
}

TEST_F(InterventionsPageTest, AWeekAcrossAMonthOrAYearSendsSevenConsecutiveDates)
{
    // Wednesday 1 January 2025 belongs to a week begun on 30 December 2024, and Saturday 1 March
    // 2025 to one begun on 24 February. The week of Sunday 3 March 2024 runs through 29 February,
    // so a skipped leap day would be noticed.
    const struct {
        QDate day;
        QDate monday;
    } cases[] = {{QDate(2025, 1, 1), QDate(2024, 12, 30)}, {QDate(2025, 3, 1), QDate(2025, 2, 24)}, {QDate(2024, 3, 3), QDate(2024, 2, 26)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        // The backend lives through the whole loop, so the dates of the case before are dropped
        // first.
        backend.clearRequests();
        Clock::setForTesting(QDateTime(c.day, QTime(9, 0)));
        auto page = openHistory();
        ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
        EXPECT_EQ(sorted(sentDates()), week(c.monday));
        EXPECT_EQ(page->days().constLast(), c.monday.addDays(6));
    }
}

TEST_F(InterventionsPageTest, AFilterChangedMidLoadShowsOnlyTheSecondLoad)
{
    // The first week's answers are held while the status filter changes.
    const FakeBackend::Handler first = held.hold(FakeResponse::json(200, kWednesday));
    // Takes the place of the fixture's handler. Requests without a status belong to the first load
    // and are held; those with one are answered at once. The order is thereby turned round: the
    // old load ends after the new one has begun.
    backend.on("GET", "/iv/interventions", [this, first](const RecordedRequest& request) {
        if (request.queryValue("status").isEmpty())
            return first(request);
        return FakeResponse::json(200, R"({"data": [{"id": 99, "nomClient": "Archivée", "statut": {"code": "archivee"}}]})");
    });
    auto page = openHistory();
    // The client sends six at a time to one host: the seventh waits its turn.
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 6; }));
    kit::click(shown(page.get(), "interventions-filters"));
    auto* status = qobject_cast<QComboBox*>(shown(page.get(), "intervention-status-"));
    ASSERT_NE(status, nullptr);
    // Chosen by its code and not by position, so a new entry in the list does not disturb the
    // test.
    status->setCurrentIndex(status->findData(QStringLiteral("archivee")));
    EXPECT_TRUE(page->isLoading());
    held.release();
    // Waits for the seven old answers as well as for the fourteen requests. Were the late answers
    // still on their way, the checks below could pass without having met them.
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 7 && sentDates().size() == 14 && loaded(*page); }));
    kit::settle();
    EXPECT_FALSE(page->isLoading());
    // The old answers carry three interventions for each day and the new ones carry number 99
    // alone, so a size of one shows that the old load was dropped.
    ASSERT_EQ(page->dayList().size(), 1);
    EXPECT_EQ(page->dayList().first().at("id"), 99);
    EXPECT_TRUE(shown(page.get(), "intervention-row-99"));

    // "archivee" went with all seven days of the second load, alone.
    QStringList statuses;
    for (const RecordedRequest& request : backend.requests("GET", "/iv/interventions"))
        if (!request.queryValue("status").isEmpty())
            statuses << request.queryValue("status");
    // Exactly seven requests carry a status: the choice caused one load, not two.
    EXPECT_EQ(statuses, QStringList(7, QStringLiteral("archivee")));
    EXPECT_EQ(qobject_cast<QPushButton*>(shown(page.get(), "interventions-filters"))->text(), QStringLiteral("Filtres actifs"));
    kit::click(shown(page.get(), "interventions-filters-reset"));
    // Resetting the filters is a load of its own, the third, hence 21.
    ASSERT_TRUE(kit::waitUntil([&] { return page->statusFilter().isEmpty() && loaded(*page) && sentDates().size() == 21; }));
}

TEST_F(InterventionsPageTest, OneFailingDayFailsTheWeekAndRetrySendsSevenAgain)
{
    // Set before the page exists, so no handler can be reading it yet and no lock is needed.
    failingDays << QStringLiteral("2025-03-07");
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
    ASSERT_TRUE(page->error().has_value());
    // The page shows its own general message, not the text of the HTTP error.
    EXPECT_TRUE(kit::byText(page.get(), InterventionsPage::kLoadFailure));
    EXPECT_FALSE(kit::byText(page.get(), QStringLiteral("Erreur HTTP 500")));
    // No counts while failed: each cell waits.
    EXPECT_EQ(shown(page.get(), "intervention-day-2025-03-05")->toolTip(), QStringLiteral("05/03/2025 · Chargement"));

    // After a failure even a day of the same week reloads it.
    kit::click(shown(page.get(), "intervention-day-2025-03-04"));
    // With no complete week at hand the page cannot show another day from memory, so the same
    // click that costs nothing after a good load sends seven requests here.
    ASSERT_TRUE(kit::waitUntil([&] { return sentDates().size() == 14 && loaded(*page); }));
    {
        // The page is open now, so the field is changed under the lock the handler takes. The
        // braces free it before the retry; held any longer it would block the answers.
        std::lock_guard<std::mutex> lock(mutex);
        failingDays.clear();
    }
    kit::click(shown(page.get(), "interventions-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return sentDates().size() == 21 && loaded(*page); }));
    EXPECT_FALSE(page->error().has_value());
    EXPECT_EQ(sorted(sentDates().mid(14)), week(QDate(2025, 3, 3)));
    EXPECT_EQ(shown(page.get(), "intervention-day-2025-03-05")->toolTip(), QStringLiteral("05/03/2025 · 3 intervention(s)"));
}

TEST_F(InterventionsPageTest, UsersAreAskedAgainOnlyWhileNoneAreKnown)
{
    // An empty list is a good answer with nobody in it, and that is the case in which the next
    // load asks again.
    users = R"({"data": []})";
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
    EXPECT_EQ(userLoads(), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        users = kUsers;
    }
    kit::click(shown(page.get(), "interventions-next-week"));
    ASSERT_TRUE(kit::waitUntil([&] { return sentDates().size() == 14 && loaded(*page); }));
    // The second week's load asked again because the first answer named nobody. The third, further
    // down, finds three users known and leaves the count at two.
    EXPECT_EQ(userLoads(), 2);
    EXPECT_EQ(page->companyUsers().size(), 3);
    kit::click(shown(page.get(), "interventions-previous-week"));
    ASSERT_TRUE(kit::waitUntil([&] { return sentDates().size() == 21 && loaded(*page); }));
    EXPECT_EQ(userLoads(), 2);

    // The technician filter offers the users with a keycloak id.
    kit::click(shown(page.get(), "interventions-filters"));
    // The key contains the chosen keycloak id, empty as long as nobody is chosen; after the choice
    // below the box is found under kc-2.
    auto* technician = qobject_cast<QComboBox*>(shown(page.get(), "intervention-user--3"));
    ASSERT_NE(technician, nullptr);
    QStringList entries;
    for (int i = 0; i < technician->count(); ++i)
        entries << technician->itemText(i);
    // A user without a name is offered by email. The one with an empty keycloak id is left out,
    // though companyUsers() counts him, since there is nothing to filter by.
    EXPECT_EQ(entries, (QStringList{"Tous les techniciens", "Anne Lambert", "bruno@acme.be"}));
    technician->setCurrentIndex(2);
    ASSERT_TRUE(kit::waitUntil([&] { return sentDates().size() == 28 && loaded(*page); }));
    const QList<RecordedRequest> loads = backend.requests("GET", "/iv/interventions");
    // The first 21 requests belong to the three loads made before the filter, so the check starts
    // at the fourth.
    for (qsizetype i = 21; i < loads.size(); ++i)
        EXPECT_TRUE(loads[i].query.startsWith(u"scope=company&include=all&date=2025-03-") && loads[i].query.endsWith(u"&keycloak_id=kc-2"))
            << loads[i].query.toStdString();
    EXPECT_TRUE(shown(page.get(), "intervention-user-kc-2-3"));
}

TEST_F(InterventionsPageTest, MergeSendsAscendingIdsAndAFailureKeepsTheSelection)
{
    // The first attempt is refused with a message and the second accepted, so one test sees both
    // outcomes with the same selection.
    backend.onSequence("POST", "/iv/interventions/merge-batch",
                       {FakeResponse::json(422, R"({"message": "Interventions de techniciens différents."})"), FakeResponse::json(200, "{}")});
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page) && page->dayList().size() == 3; }));
    // Starts from the cards to show that merge mode switches to the list, where the rows can be
    // ticked.
    kit::click(shown(page.get(), "interventions-view-cards"));
    ASSERT_EQ(page->view(), InterventionView::cards);
    kit::click(shown(page.get(), "interventions-merge-mode"));
    EXPECT_TRUE(page->mergeMode());
    EXPECT_EQ(page->view(), InterventionView::list);
    EXPECT_EQ(text(page.get(), "interventions-merge-text"), QStringLiteral("Cochez les interventions d’un même technicien à fusionner."));
    // Looked up afresh at each use, because the page may rebuild its controls and a kept pointer
    // could be left pointing at a deleted button.
    auto confirm = [&] { return shown(page.get(), "interventions-merge-confirm"); };

    // In merge mode a click on the row ticks it instead of opening the detail.
    kit::click(shown(page.get(), "intervention-row-41"));
    EXPECT_EQ(page->selection(), QSet<qint64>{41});
    EXPECT_TRUE(shown(page.get(), "intervention-select-41"));
    EXPECT_EQ(text(page.get(), "interventions-merge-text"), QStringLiteral("1 intervention sélectionnée"));
    // A merge needs at least two interventions, so with one ticked the button stays disabled.
    EXPECT_FALSE(confirm()->isEnabled());
    // Without a number it is neither selected nor opened.
    kit::click(shown(page.get(), "intervention-row-0"));
    EXPECT_EQ(page->selection(), QSet<qint64>{41});
    kit::click(shown(page.get(), "intervention-row-17"));
    EXPECT_EQ(text(page.get(), "interventions-merge-text"), QStringLiteral("2 interventions sélectionnées"));
    ASSERT_TRUE(confirm()->isEnabled());
    kit::click(confirm());
    // Relies on isMerging() being true as soon as the click returns; otherwise the wait would end
    // before the request had been answered.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isMerging(); }));
    EXPECT_EQ(lastSnack(page.get()), QStringLiteral("Interventions de techniciens différents."));
    EXPECT_TRUE(page->mergeMode());
    // The ticks survive a refusal, so the user can try again without choosing anew.
    EXPECT_EQ(page->selection(), (QSet<qint64>{41, 17}));

    kit::click(confirm());
    // Success leaves merge mode and loads the week again. A total of 14 also shows that the
    // refused attempt caused no reload.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isMerging() && !page->mergeMode() && loaded(*page) && sentDates().size() == 14; }));
    EXPECT_EQ(lastSnack(page.get()), QStringLiteral("Interventions fusionnées."));
    EXPECT_TRUE(page->selection().isEmpty());
    const QList<RecordedRequest> posts = backend.requests("POST", "/iv/interventions/merge-batch");
    ASSERT_EQ(posts.size(), 2);
    // Ticked as 41, then 17, but both requests carry 17 first: the ids are sorted before sending
    // and do not follow the order of the clicks or of the set.
    for (const RecordedRequest& post : posts)
        EXPECT_EQ(json::parse(post.body), Json::parse(R"({"ids": [17, 41]})"));
}

// "Fusionner" is the kit's press: a second press while the merge is under
// way sends nothing, and a merge whose answer never came reads the week
// again before it is offered again, the ticks dropped (the two may be one
// now: they are ticked again from what the list shows).
TEST_F(InterventionsPageTest, ADoublePressMergesOnceAndAMergeWithoutAnswerReadsTheWeekAgain)
{
    // The merge below gets no answer, so it ends when this limit runs out. One second keeps the
    // test short.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // Not released in this test; the fixture does that in TearDown, so the outcome stays unknown
    // to the page throughout.
    backend.on("POST", "/iv/interventions/merge-batch", held.hold(FakeResponse::json(200, "{}")));
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page) && page->dayList().size() == 3; }));
    kit::click(shown(page.get(), "interventions-merge-mode"));
    kit::click(shown(page.get(), "intervention-row-41"));
    kit::click(shown(page.get(), "intervention-row-17"));
    auto confirm = [&] { return shown(page.get(), "interventions-merge-confirm"); };
    ASSERT_TRUE(confirm()->isEnabled());
    // A double click and one more click, sent without waiting in between, must lead to a single
    // request.
    QTest::mouseDClick(confirm(), Qt::LeftButton);
    kit::click(confirm());
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(page->isMerging());
    EXPECT_FALSE(confirm()->isEnabled());
    // Still the first load: the week is not read again while the merge is under way.
    EXPECT_EQ(sentDates().size(), 7);

    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == outcomeUnknownMessage(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isMerging() && loaded(*page); }));
    EXPECT_EQ(sentDates().size(), 14) << "the week is read again before the merge is offered again";
    EXPECT_TRUE(page->mergeMode());
    // Empty here, unlike after a refusal, where the server has said that nothing was merged. The
    // button is back but disabled until two are ticked again.
    EXPECT_TRUE(page->selection().isEmpty());
    ASSERT_TRUE(confirm());
    EXPECT_FALSE(confirm()->isEnabled());
    // Counted at the very end, so it also shows that the merge was not sent again after the limit
    // ran out.
    EXPECT_EQ(backend.count("POST", "/iv/interventions/merge-batch"), 1);
}

TEST_F(InterventionsPageTest, AnInterventionWithoutNumberOpensNoDetailButItsSheet)
{
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page) && page->dayList().size() == 3; }));
    kit::click(shown(page.get(), "intervention-row-0"));
    // Without this pause the missing detail window would prove nothing, as one could still be
    // about to open.
    kit::settle();
    EXPECT_EQ(detailWindow(), nullptr);

    kit::click(shown(page.get(), "intervention-documents-0"));
    QWidget* entry = kit::waitForControl(page->window(), "intervention-document-preview-0");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(kit::byText(page->window(), QStringLiteral("Fiche PDF · Visite")));
    // This intervention has a task sheet but no reports, so the list offers the one and not the
    // other.
    EXPECT_FALSE(kit::byKey(page->window(), "intervention-document-report-0", true));
    kit::click(entry);
    PdfViewerPage* viewer = nullptr;
    // The viewer opens as a window of its own, so it is looked for among the top-level windows and
    // not inside the page.
    ASSERT_TRUE(kit::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PdfViewerPage*>(top); found && found->isVisible())
                viewer = found;
        return viewer != nullptr;
    }));
    EXPECT_EQ(viewer->fileName(), QStringLiteral("fiche-intervention-0-1.pdf"));
    // The sheet is asked for even under number 0. The fixture answers 404, so the test checks the
    // request and the file name, not a displayed document.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/iv/daily-services/interventions/0/pdf") == 1; }));
    viewer->close();
}

TEST_F(InterventionsPageTest, ADetailThatChangedTheInterventionReloadsTheWeekAndGoingBackDoesNot)
{
    backend.on("POST", "/iv/interventions/41/archive", 200, "{}");
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page) && page->dayList().size() == 3; }));

    kit::click(shown(page.get(), "intervention-row-41"));
    InterventionDetailPage* detail = nullptr;
    // Assigns the window while waiting and also asks for its data, because the window can be there
    // before its detail has arrived.
    ASSERT_TRUE(kit::waitUntil([&] { return (detail = detailWindow()) && detail->detail(); }));
    EXPECT_EQ(detail->interventionId(), 41);
    // The validator's name comes from the history's users.
    EXPECT_EQ(detail->detail()->validator, QStringLiteral("Anne Lambert"));
    kit::click(shown(detail, "intervention-detail-back"));
    ASSERT_TRUE(kit::waitUntil([&] { return detailWindow() == nullptr; }));
    kit::settle();
    // Going back without a change keeps the loaded week.
    EXPECT_EQ(sentDates().size(), 7);

    kit::click(shown(page.get(), "intervention-row-41"));
    // Assigned anew: the pointer from the first visit belongs to a window that has since been
    // closed.
    ASSERT_TRUE(kit::waitUntil([&] { return (detail = detailWindow()) && detail->detail(); }));
    // Its documents are the history's.
    kit::click(shown(detail, "intervention-detail-documents"));
    ASSERT_NE(kit::waitForControl(page->window(), "intervention-document-report-0"), nullptr);
    // The documents dialog is closed before the archive button is pressed, so the two dialogs do
    // not overlap.
    FocusRoute::of(kit::byKey(page->window(), "intervention-document-report-0"))->close();
    kit::click(shown(detail, "intervention-archive"));
    QWidget* confirm = kit::waitForControl(detail->window(), "intervention-archive-confirm");
    ASSERT_NE(confirm, nullptr);
    kit::click(confirm);
    // Archiving closes the detail by itself and makes the history load its week a second time,
    // hence 14.
    ASSERT_TRUE(kit::waitUntil([&] { return detailWindow() == nullptr && sentDates().size() == 14 && loaded(*page); }));
    EXPECT_EQ(backend.count("POST", "/iv/interventions/41/archive"), 1);
}

TEST_F(InterventionsPageTest, ThePickerOpensOnTheNearestAllowedDay)
{
    Clock::setForTesting(QDateTime(QDate(2024, 1, 10), QTime(12, 0)));
    auto page = openHistory();
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
    // 365 days after the clock's day. The span contains 29 February 2024, so it ends on the 9th
    // and not on the 10th.
    EXPECT_EQ(InterventionsPage::lastPickableDate(), QDate(2025, 1, 9));
    // Two weeks back lies before the first allowed day.
    kit::click(shown(page.get(), "interventions-previous-week"));
    kit::click(shown(page.get(), "interventions-previous-week"));
    // The week buttons are not bound by the picker's range: 10 January less fourteen days is 27
    // December 2023.
    EXPECT_EQ(page->selectedDay(), QDate(2023, 12, 27));
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
    kit::click(shown(page.get(), "interventions-pick-date"));
    auto* calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(page->window(), "date-pick-calendar"));
    ASSERT_NE(calendar, nullptr);
    // The selected day lies outside the range, so the calendar opens on the closest day inside it,
    // 1 January 2024.
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 1, 1));
    calendar->setSelectedDate(QDate(2024, 6, 12));
    kit::click(kit::byKey(page->window(), "date-pick-confirm", true));
    ASSERT_TRUE(kit::waitUntil([&] { return page->selectedDay() == QDate(2024, 6, 12) && loaded(*page); }));
    // Takes the last seven requests instead of a fixed position, as the two quick steps back make
    // the number sent before less certain. 12 June 2024 is a Wednesday, so its week starts on the
    // 10th.
    EXPECT_EQ(sorted(sentDates().mid(sentDates().size() - 7)), week(QDate(2024, 6, 10)));
}

TEST_F(InterventionsPageTest, TheAgendaShowsTheWeekWhenWideAndTheSelectedDayOtherwise)
{
    // At 1280 there is room for the seven days side by side; at 900 the agenda falls back to the
    // selected day.
    auto page = openHistory(1280);
    ASSERT_TRUE(kit::waitUntil([&] { return loaded(*page); }));
    kit::click(shown(page.get(), "interventions-view-agenda"));
    EXPECT_EQ(text(page.get(), "interventions-heading"), QStringLiteral("Interventions de la semaine"));
    EXPECT_TRUE(shown(page.get(), "intervention-agenda-2025-03-03"));
    EXPECT_TRUE(shown(page.get(), "intervention-agenda-2025-03-09"));
    // Sorted by start text; one without a start would come last.
    page->resize(900, 900);
    // Monday's column disappearing is the sign that the narrow form is in place; the Wednesday
    // checked next is the clock's day.
    ASSERT_TRUE(kit::waitUntil([&] { return !shown(page.get(), "intervention-agenda-2025-03-03"); }));
    EXPECT_TRUE(shown(page.get(), "intervention-agenda-2025-03-05"));
    kit::click(shown(page.get(), "intervention-day-2025-03-06"));
    EXPECT_TRUE(shown(page.get(), "intervention-agenda-2025-03-06"));
    kit::settle();
    // Changing the view, the width and the day are all served from the loaded week, so the count
    // stays at seven.
    EXPECT_EQ(sentDates().size(), 7);
}
