// F5 as the keyboard gives it, to the widget that has the focus, on module
// pages opened in the shell's spaces: each page reloads, and only the page
// shown does.

#include "core/ui/focus_dialog.h"
#include "core/ui/page_stack.h"
#include "core/utils/clock.h"
#include "devis/survey_templates_page.h"
#include "intervention/prestation_journaliere_page.h"
#include "shell_fixture.h"
#include "support/request_kit.h"
#include "technicians/technician_interventions_page.h"
#include "technicians/services/technician_planning_data.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// A page with a refresh shortcut and the request each of its loads sends.
struct RefreshablePage {
    // Shown in the failure trace and also given to _openPage as the page's title.
    const char* name;
    // loads() counts the GET requests on this path, so it must be the path the page loads from and
    // one that SetUp answers.
    const char* path;
    std::function<QWidget*(QWidget*)> make;
};

// The order matters: the other tests take the service sheets as entry 0 and the survey settings as
// entry 2.
const QList<RefreshablePage>& refreshablePages()
{
    static const QList<RefreshablePage> pages = {
        {"service sheets", "/api/v1/daily-services/mobile", [](QWidget* parent) { return new PrestationJournalierePage(std::nullopt, parent); }},
        {"technicians' planning", "/api/v1/interventions",
         [](QWidget* parent) { return new TechnicianInterventionsPage(false, parent); }},
        {"survey settings", "/api/v1/survey-templates", [](QWidget* parent) { return new ReleveSettingsPage(parent); }},
    };
    return pages;
}

class PageKeysTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // One arg() call fills all four %1 markers, so the four base addresses lead to the test
        // backend.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main/\nDEVIS_API_BASE_URL=%1/api/v1\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\nINTERVENTIONS_API_BASE_URL=%1/api/v1/\n")
                                .arg(backend.baseUrl()));
        // One task on one day: the sheets show their list, whose panel holds the key.
        backend.on("GET", "/api/v1/daily-services/mobile", 200,
                   R"({"data":{"workers":[{"name":"Anne","color":"#16A34A","date":"2024-05-06","day":{},"interventions":[
                       {"id":512,"client":"Boulangerie Dupont","started_at":"08:00:00","ended_at":"11:45:00",
                        "presentations":[{"detail_id":512,"work_type_label":"Pose","work_type_color":"#10B981","minutes":120}]}]}]}})");
        // The detail of task 512 of the list above; the ids in both answers and in this path have
        // to agree.
        backend.on("GET", "/api/v1/daily-services/interventions/512", 200,
                   R"({"data":{"detail_id":512,"intervention_id":512,"task_index":0,"date":"2024-05-06",
                       "client":{"id":5,"name":"Boulangerie Dupont","address":"Rue Haute 12, 1000 Bruxelles"},
                       "schedule":{"started_at":"08:00:00","ended_at":"11:45:00"},"work":{"original_minutes":95},
                       "catalogs":{"job_types":[],"work_types":[],"billing_targets":[]}}})");
        backend.on("GET", "/api/v1/company/users", 200, R"({"data":[]})");
        backend.on("GET", "/api/v1/interventions", 200, R"({"data":[]})");
        backend.on("GET", "/api/v1/survey-types", 200, R"({"data":[]})");
        backend.on("GET", "/api/v1/survey-templates", 200, R"({"data":[]})");
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT: a request still running fails the test, but the base TearDown
        // below runs all the same.
        EXPECT_TRUE(kit::requestsEnded());
        ShellTest::TearDown();
    }

    static FocusPageBuilder builder(const RefreshablePage& page)
    {
        // The lambda keeps its own copy of make, so the builder does not depend on the life of the
        // page entry passed in.
        return [make = page.make](const FocusPageContext& context) { return make(context.parent); };
    }
    int loads(const RefreshablePage& page) const { return backend.count("GET", QString::fromLatin1(page.path)); }
    // Every load under way has ended: a count read now stays.
    static void quiet() { ASSERT_TRUE(kit::requestsEnded()); }
    static void pressF5()
    {
        kit::settle();
        // The key goes to whatever holds the focus, not to the page directly. A page that failed
        // to take the focus back would miss it, and that is what these tests detect.
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key_F5);
    }
    // The bar's button pressed last: the focus stands outside the page.
    void focusTheBar(FocusHomePage& home) { kit::byKey(&home, QStringLiteral("focus-account"), true)->setFocus(); }

    // A member, so the 1 ms pause is in place before SetUp and lasts until the fixture is
    // destroyed.
    ScopedTunable noDayPause{TechnicianInterventionsService::kDayPause, 1ms};
};

} // namespace

TEST_F(PageKeysTest, F5ReloadsThePageShownInItsSpaceAfterRoutesDialogsAndSpaceSwitches)
{
    const QList<RefreshablePage>& pages = refreshablePages();
    for (int k = 0; k < int(pages.size()); ++k) {
        const RefreshablePage& page = pages[k];
        // The next entry, wrapping at the end: with three pages, k = 2 gives (2 + 1) % 3 = 0. The
        // two pages therefore always differ, and so do the paths counted.
        const RefreshablePage& other = pages[(k + 1) % int(pages.size())];
        SCOPED_TRACE(page.name);
        FocusHomePage& home = make({acme()}, 1280, 800);
        home.activateWindow();
        // Activation is asynchronous, and keyboard focus belongs to the active window, so nothing
        // about the focus is tested before this holds.
        ASSERT_TRUE(kit::waitUntil([&] { return home.isActiveWindow(); }));
        // One press of F5 reloads the page once.
        const auto reloadsOnF5 = [&] {
            // A load still on its way would otherwise be counted as the answer to F5.
            quiet();
            const int before = loads(page);
            pressF5();
            // With one load before the press, the count must be seen at 2: it stays at 1 if the
            // key is lost, and a count already at 3 does not match either.
            return kit::waitUntil([&] { return loads(page) == before + 1; });
        };

        // With the focus on the bar first, the page has to take it on opening; F5 would otherwise
        // go to the bar's button.
        focusTheBar(home);
        ASSERT_TRUE(home._openPage(QString::fromLatin1(page.name), QStringLiteral("article"), builder(page)));
        ASSERT_TRUE(kit::waitUntil([&] { return loads(page) >= 1; }));
        EXPECT_TRUE(reloadsOnF5()) << "opened";

        // A page pushed over it and gone back from.
        TiskrelPageStack* stack = home.activeSpace()->navigator();
        ASSERT_TRUE(stack);
        auto* above = new QLabel(QStringLiteral("Au-dessus"));
        // A QLabel takes no focus by default; with this policy the covering page can hold it.
        above->setFocusPolicy(Qt::StrongFocus);
        stack->push(above);
        quiet();
        // The focus is outside the stack when the route goes, so going back must bring it to the
        // page again.
        focusTheBar(home);
        stack->pop();
        kit::dropDeleted();
        EXPECT_TRUE(reloadsOnF5()) << "after a route";

        // A dialog over it, closed.
        FocusRoute* route = FocusRoute::open(stack->top(), FocusRoute::Kind::dialog, [](FocusRoute*) { return new QLabel(QStringLiteral("Question")); });
        ASSERT_TRUE(route);
        // Unlike the route and space steps, the focus is not moved to the bar first: closing the
        // dialog alone must leave F5 working.
        route->close();
        kit::dropDeleted();
        EXPECT_TRUE(reloadsOnF5()) << "after a dialog";

        // Another space with the next page of the table, then this one again:
        // only the page shown reloads.
        quiet();
        const int otherBefore = loads(other);
        home._newSpace();
        ASSERT_TRUE(home._openPage(QString::fromLatin1(other.name), QStringLiteral("article"), builder(other)));
        ASSERT_TRUE(kit::waitUntil([&] { return loads(other) > otherBefore; }));
        quiet();
        // Read once the requests have ended, so the opening of the other page is fully counted
        // before the switch back.
        const int otherOpened = loads(other);
        focusTheBar(home);
        home._switchTo(home.spaces().first());
        EXPECT_TRUE(reloadsOnF5()) << "back in its space";
        // reloadsOnF5 returns as soon as this page's load is counted; a load by the hidden page
        // gets time to end before the comparison.
        quiet();
        EXPECT_EQ(loads(other), otherOpened);

        shell.reset();
        kit::dropDeleted();
        quiet();
        // The counts must restart at zero: the other page of this round is the tested page of the
        // next, and its old loads would satisfy the wait for a first load at once.
        backend.clearRequests();
    }
}

TEST_F(PageKeysTest, AFieldTypedInOutsideThePageKeepsTheFocus)
{
    FocusHomePage& home = make();
    home.activateWindow();
    ASSERT_TRUE(kit::waitUntil([&] { return home.isActiveWindow(); }));
    auto* field = new QLineEdit(home.topBar());
    // A child added to a parent already on screen stays hidden until shown, and a hidden field
    // cannot hold the focus.
    field->show();
    field->setFocus();
    ASSERT_TRUE(kit::waitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(home._openPage(QStringLiteral("A"), QStringLiteral("article"), builder(refreshablePages()[2])));
    ASSERT_TRUE(kit::waitUntil([&] { return loads(refreshablePages()[2]) >= 1; }));
    // Focus changes still queued by the opening are handled first, so the check below sees where
    // the focus ends up.
    kit::settle();
    EXPECT_TRUE(field->hasFocus());
}

// The service sheets without a day list to show (no task, or the load
// failed): F5 still reloads, though the list that holds the key is hidden.
TEST_F(PageKeysTest, F5ReloadsTheServiceSheetsFromTheScreenShownInPlaceOfTheirList)
{
    const RefreshablePage& page = refreshablePages()[0];
    const struct {
        const char* name;
        int status;
        const char* body;
        // Key of the widget that stands in place of the list for this answer.
        const char* pane;
    } screens[] = {
        {"nothing to show", 200, R"({"data":{"workers":[]}})", "prestation-empty"},
        {"load failed", 500, R"({"message":"Indisponible"})", "prestation-error"},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        // Set before the page opens, so its first load gets this answer and not the day list from
        // SetUp.
        backend.on("GET", QString::fromLatin1(page.path), screen.status, screen.body);
        FocusHomePage& home = make({acme()}, 1280, 800);
        home.activateWindow();
        ASSERT_TRUE(kit::waitUntil([&] { return home.isActiveWindow(); }));
        focusTheBar(home);
        ASSERT_TRUE(home._openPage(QString::fromLatin1(page.name), QStringLiteral("article"), builder(page)));
        // Waiting for the pane, not just for a request, makes sure the list is really replaced
        // when F5 is pressed.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, QString::fromLatin1(screen.pane), true) != nullptr; }));
        quiet();
        const int before = loads(page);
        pressF5();
        EXPECT_TRUE(kit::waitUntil([&] { return loads(page) > before; }));
        // The backend's answer has not changed, so the reload must end on the same pane.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&home, QString::fromLatin1(screen.pane), true) != nullptr; }));

        shell.reset();
        kit::dropDeleted();
        quiet();
        backend.clearRequests();
    }
}
