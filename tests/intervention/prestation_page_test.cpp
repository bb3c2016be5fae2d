/*
 * Drives the daily task page against the fixture's fake backend, from loading the days to
 * validating, archiving and opening the PDF of a task. The page loads the list of days, selects a
 * task and loads its detail; the bottom buttons are pressed once the validation values are there
 * too. A validation or archiving that succeeds loads the days again. Results are read from the
 * snack bar, the page's state and the recorded requests. Negative task ids combine the
 * intervention and the task's place in it: -701002 is intervention 701, second task, so task index
 * 1.
 */
#include "core/ui/page_registry.h"
#include "core/ui/leave_guard.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/async.h"
#include "core/widgets/pdf_viewer_page.h"
#include "intervention/intervention_pages.h"
#include "intervention/prestation_journaliere_page.h"
#include "intervention/widgets/prestation_right_panel.h"
#include "intervention/widgets/prestation_right_panel_content.h"
#include "prestation_sheets_fixture.h"

#include <QAction>
#include <QBuffer>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace sheets;
using namespace std::chrono_literals;

namespace {

// Opens pages and reads their state from outside: loaded data, open dialog, last message and
// requests sent. The actions span several turns of the event loop, so tests wait on these helpers
// instead of checking right after a press.
class PrestationPageTest : public SheetsTest {
protected:
    // Returns a visible page of fixed size, owned by the caller. Without an id the page selects
    // the first task itself; with an id that is listed nowhere it stays without a task.
    std::unique_ptr<PrestationJournalierePage> open(std::optional<qint64> initial = std::nullopt)
    {
        auto page = std::make_unique<PrestationJournalierePage>(initial);
        page->resize(1280, 800);
        page->show();
        return page;
    }
    // Loaded, with the panel's validation values in hand.
    static bool ready(const PrestationJournalierePage& page)
    {
        // All the conditions are needed: a detail can still be on screen while its validation
        // values are gone, as happens when another task starts loading.
        return !page.loadingTechnicians() && !page.detailLoading() && page.detail() && page.validationData();
    }
    static QString lastSnack(QWidget* page)
    {
        const QList<TiskrelSnackBar*> bars = page->window()->findChildren<TiskrelSnackBar*>();
        return bars.isEmpty() ? QString() : bars.constLast()->text();
    }
    // Returns the first dialog route in the window that is not closed, or null. Closed routes are
    // skipped because they may still be in the widget tree, and the tests read null as no dialog
    // open.
    static FocusRoute* route(QWidget* page)
    {
        for (FocusRoute* found : page->window()->findChildren<FocusRoute*>())
            if (!found->isClosed())
                return found;
        return nullptr;
    }
    // The bottom buttons take a press again once the last action has ended.
    static bool idle(QWidget* page)
    {
        // Dropping deleted widgets first keeps the search from returning buttons of a replaced
        // panel. Missing buttons count as not idle, so a wait on this also covers the time until
        // they are back.
        kit::dropDeleted();
        auto* buttons = kit::byKey<BottomButtons>(page, "prestation-bottom-buttons", true);
        return buttons && !buttons->isBusy();
    }
    int posts(const QString& path) const { return int(backend.requests("POST", path).size()); }
};

// The path names the intervention alone; the task index travels in the request body.
const QString kValidate = QStringLiteral("/api/v1/daily-services/interventions/512/validate");

} // namespace

TEST_F(PrestationPageTest, OpensOnTheFirstTaskOfTheFirstDay)
{
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // A single load, for intervention 512 and task index 0. The id checked below is built from the
    // same numbers: 512 times 1000 plus 1 for the first task, negated, gives -512001.
    EXPECT_EQ(taskLoads(), QStringList{"512:0"});
    EXPECT_EQ(page->selectedTechIndex(), 0);
    EXPECT_EQ(page->technicians().at(0).name, "Anne");
    EXPECT_EQ(page->selectedDetailId(), -512001);
    EXPECT_TRUE(shown(page.get(), "prestation-panel-content"));
    EXPECT_EQ(page->validationData()->taskIndex, 0);
    EXPECT_EQ(page->validationData()->idClient, 5);
}

TEST_F(PrestationPageTest, ATaskIdSelectsItsDayAndAnUnknownOneLoadsNothing)
{
    // The page is created by name, so its registration has to come before createPage.
    registerInterventionPages();
    std::unique_ptr<QWidget> widget(PageRegistry::createPage("PrestationJournalierePage", {{PageArg::id, -701002}}));
    auto* page = qobject_cast<PrestationJournalierePage*>(widget.get());
    ASSERT_TRUE(page);
    page->resize(1280, 800);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // The task is on the third day listed, hence index 2. The first day's task is not fetched on
    // the way, as the single load below shows.
    EXPECT_EQ(page->selectedTechIndex(), 2);
    EXPECT_EQ(taskLoads(), QStringList{"701:1"});
    EXPECT_EQ(page->detail()->idIntervention, 701);
    widget.reset();
    // Requests of the closed page must end before the log is cleared, or a late one would be
    // counted for the next page.
    ASSERT_TRUE(kit::requestsEnded());

    backend.clearRequests();
    auto unknown = open(999);
    ASSERT_TRUE(kit::waitUntil([&] { return !unknown->loadingTechnicians(); }));
    // Pending work runs before the checks, so that a load which should not happen would have shown
    // up in the list.
    kit::settle();
    EXPECT_EQ(unknown->selectedTechIndex(), 0);
    EXPECT_TRUE(taskLoads().isEmpty());
    EXPECT_TRUE(shown(unknown.get(), "prestation-detail-empty"));
    EXPECT_EQ(unknown->subtitle(), "1 interventions à traiter · 3 techniciens");
}

TEST_F(PrestationPageTest, TheThreeRefusalsSendNothingAndOpenNoDialog)
{
    // No task: the id is listed nowhere.
    auto page = open(999);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->loadingTechnicians(); }));
    // Awaiting the call to its end means the message and the missing dialog are checked after the
    // method has decided.
    kit::await(page->_validateSelectedIntervention(testWrite()));
    EXPECT_EQ(lastSnack(page.get()), "Aucune intervention sélectionnée.");
    EXPECT_FALSE(route(page.get()));

    // A task still shown while the next one loads: its values are gone.
    page->_selectTech(0);
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // Intervention 600 stays in loading until released, which gives the test a page whose day is
    // chosen but whose task is not there yet.
    backend.on("GET", "/api/v1/daily-services/interventions/600", held.hold(FakeResponse::json(200, json::dump(Json{{"data", task(600, 0)}}))));
    page->_selectTech(1);
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    EXPECT_FALSE(page->detail()); // choosing a day clears the task first
    launch(page.get(), page->_loadDetail(-512001));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    launch(page.get(), page->_loadDetail(-512003));
    // There is no wait after the launch: the old detail stays on screen while the new one loads,
    // but its values go as soon as the load starts. Validating in that gap has to be refused,
    // since detail and values no longer belong to one finished load.
    EXPECT_TRUE(page->detail());
    EXPECT_FALSE(page->validationData());
    kit::await(page->_validateSelectedIntervention(testWrite()));
    EXPECT_EQ(lastSnack(page.get()), "Les données de validation ne sont pas prêtes.");
    EXPECT_FALSE(route(page.get()));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    held.release();

    // A provisional client nobody replaced.
    provisional << 512;
    // The fixture's change applies to the next load of 512, so the task is loaded again and the
    // wait includes aConfirmer.
    launch(page.get(), page->_loadDetail(-512001));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail()->client.aConfirmer; }));
    kit::click(shown(page.get(), "prestation-validate"));
    // The earlier refusals left messages in the same window, so the wait looks for the beginning
    // of this one.
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()).startsWith("Associe"); }));
    EXPECT_EQ(lastSnack(page.get()), "Associe la prestation à un client existant ou crée le client avant de valider.");
    EXPECT_FALSE(route(page.get()));
    EXPECT_EQ(posts(kValidate), 0);
}

TEST_F(PrestationPageTest, NoSendsNothingAndARefusalKeepsTheTask)
{
    // Status 200 with success set to false is a refusal too: the page has to read the body and not
    // just the status.
    backend.on("POST", kValidate, 200, R"({"success": false, "message": "Tâche verrouillée par la comptabilité"})");
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    kit::click(shown(page.get(), "prestation-validate"));
    ASSERT_TRUE(kit::waitForControl(page->window(), "confirm-cancel"));
    EXPECT_TRUE(kit::byText(page->window(), "Es-tu certain de vouloir valider l’intervention ?"));
    EXPECT_TRUE(kit::byText(page->window(), "Oui"));
    kit::click(kit::waitForControl(page->window(), "confirm-cancel"));
    // A closed dialog is not enough: the buttons must be idle as well, or the next press might not
    // be taken.
    ASSERT_TRUE(kit::waitUntil([&] { return !route(page.get()) && idle(page.get()); }));
    EXPECT_EQ(posts(kValidate), 0);
    EXPECT_EQ(lastSnack(page.get()), QString());

    // Any other close is a no as well.
    kit::click(shown(page.get(), "prestation-validate"));
    ASSERT_TRUE(kit::waitForControl(page->window(), "confirm-cancel"));
    route(page.get())->close();
    ASSERT_TRUE(kit::waitUntil([&] { return !route(page.get()) && idle(page.get()); }));
    EXPECT_EQ(posts(kValidate), 0);

    kit::click(shown(page.get(), "prestation-validate"));
    kit::click(kit::waitForControl(page->window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()).startsWith("Erreur"); }));
    EXPECT_EQ(lastSnack(page.get()), "Erreur validation : Tâche verrouillée par la comptabilité");
    EXPECT_EQ(posts(kValidate), 1);
    EXPECT_EQ(page->detail()->idIntervention, 512);
    // This is still the one load from opening the page; a refusal does not fetch the days again.
    EXPECT_EQ(int(backend.requests("GET", "/api/v1/daily-services/mobile").size()), 1);
}

TEST_F(PrestationPageTest, AValidationReloadsTheDaysOnTheFirstDay)
{
    const QString path = QStringLiteral("/api/v1/daily-services/interventions/701/validate");
    backend.on("POST", path, 200, R"({"success": true, "data": {"billing_record": {"id": 42}}})");
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // The third day opens on its first task, 700. Task 701 is then loaded by hand to have an index
    // other than 0.
    page->_selectTech(2);
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail()->idIntervention == 700; }));
    launch(page.get(), page->_loadDetail(-701002));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail()->idIntervention == 701; }));
    kit::click(shown(page.get(), "prestation-validate"));
    kit::click(kit::waitForControl(page->window(), "confirm-accept"));
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == "Intervention validée."; }));
    // Being ready could still describe 701, so the wait also asks for the intervention that the
    // reload should select.
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail()->idIntervention == 512; }));
    EXPECT_EQ(page->selectedTechIndex(), 0);
    ASSERT_EQ(posts(path), 1);
    // The id -701002 ends in 2 for the second task, while the body counts from 0 and so carries 1.
    EXPECT_EQ(json::at(Json::parse(backend.requests("POST", path).at(0).body.toStdString()), "task_index"), 1);
    EXPECT_EQ(int(backend.requests("GET", "/api/v1/daily-services/mobile").size()), 2);
    // The full trace: the opening, the third day, its second task, then the first day again after
    // the reload.
    EXPECT_EQ(taskLoads(), (QStringList{"512:0", "700:0", "701:1", "512:0"}));
}

TEST_F(PrestationPageTest, TheTaskValidatedIsTheOneOnScreenWhenAsked)
{
    backend.on("POST", kValidate, 200, R"({"success": true, "data": {"billing_record": {"id": 42}}})");
    // Held for the second case, which leaves the page between two tasks; the first case does not
    // ask for 600.
    backend.on("GET", "/api/v1/daily-services/interventions/600", held.hold(FakeResponse::json(200, json::dump(Json{{"data", task(600, 0)}}))));
    // While the question is open another task lands, or one is still on its way.
    const std::vector<std::function<void(PrestationJournalierePage*)>> meanwhile = {
        [](PrestationJournalierePage* page) {
            launch(page, page->_loadDetail(-701002));
            ASSERT_TRUE(kit::waitUntil([&] { return ready(*page) && page->detail()->idIntervention == 701; }));
        },
        [this](PrestationJournalierePage* page) {
            page->_selectTech(1);
            ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
            EXPECT_FALSE(page->validationData());
        },
    };
    for (size_t i = 0; i < meanwhile.size(); ++i) {
        SCOPED_TRACE(i);
        // Each case counts its own requests, so it starts with an empty log and a new page.
        backend.clearRequests();
        auto page = open();
        ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
        kit::click(shown(page.get(), "prestation-validate"));
        QWidget* accept = kit::waitForControl(page->window(), "confirm-accept");
        ASSERT_TRUE(accept);
        // The selection changes after the question is put and before it is answered. The POST must
        // still go to 512 with index 0, whatever the page shows by then.
        meanwhile[i](page.get());
        kit::click(accept);
        ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == "Intervention validée."; }));
        ASSERT_EQ(posts(kValidate), 1);
        EXPECT_EQ(json::at(Json::parse(backend.requests("POST", kValidate).at(0).body.toStdString()), "task_index"), 0);
        EXPECT_EQ(posts("/api/v1/daily-services/interventions/701/validate"), 0);
        EXPECT_EQ(posts("/api/v1/daily-services/interventions/600/validate"), 0);
        // Let go once held: it would let every later answer through.
        if (held.waiting() > 0)
            held.release();
        // The reload that follows the validation has to finish before this page is destroyed and
        // the log is cleared for the next case.
        ASSERT_TRUE(kit::waitUntil([&] { return idle(page.get()) && !page->loadingTechnicians(); }));
        ASSERT_TRUE(kit::requestsEnded());
    }
}

TEST_F(PrestationPageTest, TheCountdownAnswersYesAfterThreeTicks)
{
    // Ticks only when the test says so.
    ScopedTunable still{kArchiveCountdownTick, 1h};
    const QString path = QStringLiteral("/api/v1/daily-services/interventions/512/archive");
    backend.on("POST", path, 200, R"({"success": true})");
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    kit::click(shown(page.get(), "prestation-archive"));
    ASSERT_TRUE(kit::waitUntil([&] { return shown(page->window(), "prestation-countdown") != nullptr; }));
    // The static_cast checks nothing at run time, so this object name must belong to a
    // ValidateCountdownDialog. The wait above has already ruled out null.
    auto* countdown = static_cast<ValidateCountdownDialog*>(shown(page->window(), "prestation-countdown"));
    EXPECT_TRUE(kit::byText(page->window(), "Validation de l’intervention"));
    QStringList seen;
    // The label is read before each tick: 3, then 2, and 1 after the loop. At 1 no request has
    // gone out yet.
    for (int tick = 0; tick < 2; ++tick) {
        seen << kit::byKey<QLabel>(countdown, "prestation-countdown-count")->text();
        countdown->_tick();
    }
    seen << kit::byKey<QLabel>(countdown, "prestation-countdown-count")->text();
    EXPECT_EQ(seen, (QStringList{"3", "2", "1"}));
    EXPECT_EQ(posts(path), 0);
    // The third tick is the one that answers yes and sends the archive request.
    countdown->_tick();
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == "Intervention archivée."; }));
    EXPECT_EQ(posts(path), 1);
    // The body is compared byte for byte, so a change in spacing or wording fails here as well.
    EXPECT_EQ(backend.requests("POST", path).at(0).body, R"({"reason":"Archivée depuis TIskreL"})");
    // The second load of the days shows that archiving refreshes the list, as a validation does.
    ASSERT_TRUE(kit::waitUntil([&] { return int(backend.requests("GET", "/api/v1/daily-services/mobile").size()) == 2 && ready(*page); }));
}

TEST_F(PrestationPageTest, LeftAloneTheCountdownArchivesAndCancelOrOutsideDoNot)
{
    const QString path = QStringLiteral("/api/v1/daily-services/interventions/512/archive");
    backend.on("POST", path, 200, R"({"success": true})");
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    {
        // At one hour a tick the countdown cannot answer during the two closings. The inner block
        // ends this setting before the short tick is set below.
        ScopedTunable still{kArchiveCountdownTick, 1h};
        kit::click(shown(page.get(), "prestation-archive"));
        QWidget* cancel = kit::waitForControl(page->window(), "prestation-countdown-cancel");
        ASSERT_TRUE(cancel);
        // The dialog is fetched before cancel is pressed, while it is still visible and can be
        // found by its name.
        auto* countdown = static_cast<ValidateCountdownDialog*>(shown(page->window(), "prestation-countdown"));
        kit::click(cancel);
        countdown->_tick(); // a tick after closing does nothing
        ASSERT_TRUE(kit::waitUntil([&] { return !route(page.get()) && idle(page.get()); }));

        kit::click(shown(page.get(), "prestation-archive"));
        ASSERT_TRUE(kit::waitForControl(page->window(), "prestation-countdown-cancel"));
        FocusRoute* barrier = route(page.get());
        // The point (2, 2) is in the corner of the barrier, away from the dialog. sendEvent
        // delivers the press at once and does not take ownership, so the event can live on the
        // stack.
        QMouseEvent outside(QEvent::MouseButtonPress, QPointF(2, 2), barrier->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(barrier, &outside);
        ASSERT_TRUE(kit::waitUntil([&] { return !route(page.get()) && idle(page.get()); }));
        EXPECT_EQ(posts(path), 0);
    }
    // Nothing is pressed after the archive button this time: the short ticks run out by
    // themselves. The final count of one POST covers the whole test, so it includes the two
    // closings that sent none.
    ScopedTunable quick{kArchiveCountdownTick, 1ms};
    kit::click(shown(page.get(), "prestation-archive"));
    ASSERT_TRUE(kit::waitUntil([&] { return lastSnack(page.get()) == "Intervention archivée."; }));
    EXPECT_EQ(posts(path), 1);
}

TEST_F(PrestationPageTest, TheSheetOpensUnderItsInterventionAndDate)
{
    QByteArray sheet;
    {
        // The inner block has to end before the bytes are used. Destruction in reverse order ends
        // the painter, which completes the PDF, then the writer, then the buffer they write to; a
        // copy of the sheet taken earlier would be unfinished.
        QBuffer buffer(&sheet);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(200, 200, QStringLiteral("Fiche intervention 512"));
    }
    backend.on("GET", "/api/v1/daily-services/interventions/512/pdf",
               [sheet](const RecordedRequest&) { return FakeResponse{200, sheet, "application/pdf"}; });
    auto page = open(-512003);
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // The id -512003 is the third task of 512, so its index is 2, and the PDF request below has to
    // carry the same number.
    EXPECT_EQ(page->detail()->taskIndex, 2);
    kit::click(shown(page.get(), "prestation-pdf"));
    PdfViewerPage* viewer = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // The viewer opens as a window of its own, so it is searched for among the application's
        // top-level widgets and closed by the test at the end. The wait lasts until it leaves its
        // waiting state.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PdfViewerPage*>(top))
                viewer = found;
        return viewer && viewer->state() != PdfViewerPage::State::waiting;
    }));
    EXPECT_EQ(viewer->fileName(), "fiche-intervention-512-2024-05-06.pdf");
    ASSERT_EQ(backend.requests("GET", "/api/v1/daily-services/interventions/512/pdf").size(), 1);
    EXPECT_EQ(backend.requests("GET", "/api/v1/daily-services/interventions/512/pdf").at(0).queryValue("task_index"), "2");
    viewer->close();
}

TEST_F(PrestationPageTest, ASlowAnswerForAnEarlierTaskIsNotShown)
{
    // With the first answer held, the page moves on to the second day while the load of 512 is
    // still open.
    backend.on("GET", "/api/v1/daily-services/interventions/512", held.hold(FakeResponse::json(200, json::dump(Json{{"data", task(512, 0)}}))));
    auto page = open();
    ASSERT_TRUE(kit::waitUntil([&] { return held.waiting() == 1; }));
    page->_selectTech(1);
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    EXPECT_EQ(page->detail()->idIntervention, 600);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    // The late answer is followed to its end and pending work runs before the checks. Right after
    // the release an unchanged 600 would prove nothing, as the answer might not have arrived.
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_EQ(page->detail()->idIntervention, 600);
    EXPECT_EQ(page->selectedDetailId(), 600);
    EXPECT_EQ(page->validationData()->taskIndex, 0);
}

TEST_F(PrestationPageTest, AReloadWithoutTheGivenTaskLeavesNothingToValidate)
{
    auto page = open(-701002);
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // The task went (validated elsewhere): the days come back without it.
    Json days = Json::parse(kDays);
    // These positions are those of the raw answer, where the task sits under the first worker,
    // while the page lists its day third.
    days["data"]["workers"][0]["interventions"].erase(1);
    backend.on("GET", "/api/v1/daily-services/mobile", 200, QByteArray::fromStdString(days.dump()));
    // The given id is not in the new list, and the page does not fall back on the first task:
    // detail, values, client and selection are all empty afterwards.
    kit::await(page->_loadTechnicians());
    EXPECT_FALSE(page->detail());
    EXPECT_FALSE(page->validationData());
    EXPECT_FALSE(page->chosenClient());
    EXPECT_FALSE(page->selectedDetailId());
    EXPECT_TRUE(shown(page.get(), "prestation-detail-empty"));
    kit::await(page->_validateSelectedIntervention(testWrite()));
    EXPECT_EQ(lastSnack(page.get()), "Aucune intervention sélectionnée.");
    EXPECT_EQ(posts("/api/v1/daily-services/interventions/701/validate"), 0);
}

TEST_F(PrestationPageTest, AFailedLoadOfTheDaysKeepsItsExceptionPrefix)
{
    backend.on("GET", "/api/v1/daily-services/mobile", 500, R"({"message": "Base indisponible"})");
    auto page = open();
    // The wait is on the error because the page cannot become ready here: without days there is no
    // task to load.
    ASSERT_TRUE(kit::waitUntil([&] { return page->techniciansError().has_value(); }));
    // The stored error is the message field of the answer alone; neither the status nor other text
    // is added to it.
    EXPECT_EQ(*page->techniciansError(), "Base indisponible");
    EXPECT_TRUE(shown(page.get(), "prestation-error"));
    EXPECT_EQ(page->subtitle(), "Chargement des interventions…");
    // The good answer has to be registered before retry is pressed, since the press starts the new
    // load.
    backend.on("GET", "/api/v1/daily-services/mobile", 200, kDays);
    kit::click(shown(page.get(), "prestation-retry"));
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
}

// What is typed in the sheet's panel (plain fields) is asked about before
// another task, the refresh or a way out of the page replaces it: kept, it
// stays as typed; abandoned, the other task shows.
TEST_F(PrestationPageTest, TypedValuesAreAskedAboutBeforeAnotherTaskOrARefreshReplacesThem)
{
    TiskrelPageStack stack;
    stack.resize(1280, 800);
    // A plain page below gives maybePop somewhere to go back to, so a false result comes from the
    // guard and not from an empty stack.
    auto* root = new QWidget;
    stack.push(root);
    auto* page = new PrestationJournalierePage(std::nullopt);
    stack.push(page);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return ready(*page); }));
    // QPointer turns null if the field is destroyed. The check near the end therefore shows that
    // the same field survived, not a new one filled with the same text.
    QPointer<QLineEdit> minutes = kit::byKey<QLineEdit>(page, QStringLiteral("prestation-values-travail"), true);
    ASSERT_TRUE(minutes);
    // Selecting the content first makes the typing replace the loaded value instead of adding to
    // it.
    minutes->selectAll();
    kit::typeText(minutes, QStringLiteral("95"));
    const QString typed = minutes->text();
    ASSERT_TRUE(TiskrelLeaveGuard::isWatched(minutes));
    // Finds a badge by its idDetail property among the visible ones. It is called again for each
    // press, so no pointer is kept in case the list is rebuilt.
    const auto badge = [&](qint64 id) -> QPushButton* {
        for (QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("prestation-badge")))
            if (button->isVisible() && button->property("idDetail").toLongLong() == id)
                return button;
        return nullptr;
    };
    // Waits for the question, presses the given button, waits until it is gone and lets pending
    // work run. After a cancel that last step gives a task change that went ahead anyway the time
    // to show.
    const auto answer = [&](const char* key) {
        QWidget* button = kit::waitForControl(&stack, key);
        ASSERT_NE(button, nullptr) << "no question";
        kit::click(button);
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(&stack, key, true); }));
        kit::settle();
    };
    // The count to compare with at the end: a declined refresh must leave it as it is.
    const int dayLoads = int(backend.requests("GET", "/api/v1/daily-services/mobile").size());

    ASSERT_NE(badge(-512003), nullptr);
    kit::click(badge(-512003));
    answer("confirm-cancel");
    // F5, as the list's refresh button.
    auto* refresh = page->findChild<QAction*>(QStringLiteral("prestation-f5"));
    ASSERT_NE(refresh, nullptr);
    refresh->trigger();
    answer("confirm-cancel");
    // Another technician's day.
    QFrame* otherDay = nullptr;
    for (QFrame* card : page->findChildren<QFrame*>(QStringLiteral("prestation-tech-card")))
        if (card->isVisible() && card->property("index").toInt() == 1)
            otherDay = card;
    ASSERT_NE(otherDay, nullptr);
    // The card is a QFrame without a click method, so it gets a real mouse event near its top left
    // corner.
    QTest::mouseClick(otherDay, Qt::LeftButton, {}, QPoint(12, 12));
    answer("confirm-cancel");
    EXPECT_EQ(page->selectedTechIndex(), 0);
    // maybePop returns false while its question is still open; the cancel that follows leaves the
    // page on top.
    EXPECT_FALSE(stack.maybePop());
    answer("confirm-cancel");
    kit::settle();
    ASSERT_TRUE(minutes);
    EXPECT_EQ(minutes->text(), typed);
    EXPECT_EQ(page->selectedDetailId(), -512001);
    EXPECT_EQ(int(backend.requests("GET", "/api/v1/daily-services/mobile").size()), dayLoads);
    EXPECT_EQ(stack.top(), page);

    // The same badge as in the first attempt, now accepted: the typed value is given up and the
    // third task of 512 loads.
    kit::click(badge(-512003));
    answer("confirm-accept");
    EXPECT_TRUE(kit::waitUntil([&] { return page->selectedDetailId() == -512003 && ready(*page); }));
}
#include "support/test_write.h"
