/*
 * Draws the time, leave and payroll screens on sample data served by a fake backend, at wide and
 * narrow sizes for the sections, and saves each as a picture. The fixture takes the theme as its
 * parameter, so each test runs once light and once dark. SetUp applies the theme first, then
 * registers the answers, filtering by the status asked for where a screen has a filter. Each test
 * follows the same order: size and show the widget, wait for a late row or the content, check
 * named controls, then take the shot.
 */
#include "rh_screen_kit.h"
#include "settings/settings_test_kit.h"

#include "core/ui/theme.h"
#include "rh/leave_requests_panel.h"
#include "rh/payroll_panel.h"
#include "rh/time_corrections_panel.h"
#include "rh/worker_leave_balances_page.h"
#include "rh/worker_time_history_page.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFile>

// Renders the corrections, leave and payroll sections, a worker's time
// history and balances and the batch dialog, light and dark, to PNG files
// for a look by eye: under $TISKREL_ARTIFACTS/rh when set, else the
// temporary folder. The data is the sandbox's.
namespace {

// Reads an empty variable like an unset one, and creates the folder on the way because saving a
// picture would not.
QString rhTimeShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-rh-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/rh");
    QDir().mkpath(base);
    return base;
}

// A file that cannot be opened throws, which fails the test in SetUp before any widget is built.
Json rhTimeSandbox()
{
    QFile file(settingsSourceDir() + QStringLiteral("/tools/sandbox/data/rh.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the sandbox's HR data cannot be read");
    return json::parse(file.readAll()).at("byCompany").at("boulangerie-dupont").at("rh");
}

QByteArray rhData(const Json& list) { return json::dump(Json{{"data", list}}); }

// Statuses picked from a sample list.
QByteArray rhWithStatus(const Json& list, const QString& status)
{
    // Starts as an array so that a status nobody has gives {"data":[]} and not null.
    Json kept = Json::array();
    for (const Json& entry : list)
        if (json::text(entry, "status") == status)
            kept.push_back(entry);
    return rhData(kept);
}

// The parameter is true for dark; it chooses both the theme and the ending of the file names.
class RhTimeScreenshots : public rh_test::RhScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RhScreenTest::SetUp();
        TiskrelTheme::apply(GetParam());
        const Json data = rhTimeSandbox();
        const Json corrections = json::at(data, "timeCorrections");
        const Json leave = json::at(data, "leaveRequests");
        // The handler runs long after SetUp has returned, so it captures its own copy of the list.
        // Asked with status=pending, it answers with the pending entries alone.
        backend.on("GET", "/rh/time-corrections", [corrections](const RecordedRequest& request) {
            return FakeResponse::json(200, rhWithStatus(corrections, request.queryValue(QStringLiteral("status"))));
        });
        backend.on("GET", "/rh/leave-requests", [leave](const RecordedRequest& request) {
            return FakeResponse::json(200, rhWithStatus(leave, request.queryValue(QStringLiteral("status"))));
        });
        backend.on("GET", "/rh/workers", 200, rhData(json::at(data, "workers")));
        backend.on("GET", "/rh/statistics", 200, json::dump(json::at(data, "statistics")));
        backend.on("GET", "/rh/payroll/periods", 200, rhData(json::at(data, "payrollPeriods")));
        backend.on("GET", "/rh/audit", 200, rhData(json::at(data, "audit")));
        backend.on("GET", "/rh/payroll/export-profiles", 200, rhData(json::at(data, "payrollProfiles")));
        backend.on("GET", "/rh/payroll/exports", 200, rhData(json::at(data, "payrollExports")));
        backend.on("GET", "/rh/absence-types/manage", 200, rhData(json::at(data, "absenceTypes")));
        // The path is fixed to worker 1, as is the time history below. The pages are opened for
        // the sample's first worker, so that entry must keep the id 1 for these answers to reach
        // them.
        backend.on("GET", "/rh/workers/1/leave-balances", 200, rhData(json::at(data, "leaveBalances")));
        // The sample week laid over the last days, as the sandbox does.
        Json days = Json::array();
        const Json week = json::at(data, "timeHistoryWeek");
        // Seventeen days are filled from a week that starts on Monday. 1 December 2026 is a
        // Tuesday, so dayOfWeek() is 2 and entry 1 is taken; a Sunday takes entry 6, so the sample
        // week needs seven entries.
        for (QDate day(2026, 12, 1); day <= QDate(2026, 12, 17); day = day.addDays(1)) {
            Json entry = week[day.dayOfWeek() - 1];
            entry["date"] = json::str(day.toString(Qt::ISODate));
            // A day with worked time gets one event, a day without gets none; the history page
            // shows no card for a day without events.
            entry["events"] = entry.value("net_seconds", 0) > 0 ? Json::array({{{"type", "clock_in"}}}) : Json::array();
            days.push_back(entry);
        }
        // One validation gives a plain date and the other a date with time and offset, so both
        // forms are drawn as validated days.
        backend.on("GET", "/rh/workers/1/time-history", 200,
                   json::dump(Json{{"days", days}, {"validations", Json::array({{{"work_date", "2026-12-14"}}, {{"work_date", "2026-12-15T00:00:00+01:00"}}})}}));
        // Kept in the fixture because the worker's pages take the whole entry, not just its id.
        worker = json::at(data, "workers")[0];
    }
    void TearDown() override
    {
        kit::settle(5);
        // Undoes the theme for whatever test runs next in this process.
        TiskrelTheme::apply(false);
        RhScreenTest::TearDown();
    }
    // Lets pending layout and painting finish before the grab. The name "leave-wide" under the
    // dark theme gives rh-leave-wide-dark.png.
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(rhTimeShotsFolder() + QStringLiteral("/rh-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }
    Json worker;
};

} // namespace

TEST_P(RhTimeScreenshots, TheCorrectionsAndLeaveSections)
{
    // The 600 px limit only sorts the two sizes: 1100 is named "wide" and 420 "narrow".
    for (const QSize size : {QSize(1100, 860), QSize(420, 860)}) {
        const QString width = size.width() > 600 ? QStringLiteral("wide") : QStringLiteral("narrow");
        TimeCorrectionsPanel corrections(service);
        corrections.resize(size);
        corrections.show();
        // Cards are numbered from 0, so this waits for the third one. The sample must therefore
        // hold at least three corrections of the status first shown.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&corrections, QStringLiteral("rh-correction-2"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&corrections, {"rh-corrections-filter", "rh-corrections-batch", "rh-correction-approve-0",
                                                             "rh-correction-reject-0", "rh-correction-1-subtitle"}));
        shot(&corrections, QStringLiteral("corrections-") + width);
        // The batch dialog is pictured at the wide size alone.
        if (size.width() > 600) {
            // The coroutine stays suspended while its dialog is open, so it is launched and not
            // awaited; the next line waits for the dialog's own control. The dialog is looked up
            // from the window.
            launch(&corrections, corrections.validateBatch());
            ASSERT_NE(kit::waitForControl(corrections.window(), QStringLiteral("rh-batch-all")), nullptr);
            // Ticks the second worker so that the picture shows a ticked row beside unticked ones.
            kit::click(kit::byKey(corrections.window(), QStringLiteral("rh-batch-worker-1")));
            shot(corrections.window(), QStringLiteral("corrections-batch"));
        }
        LeaveRequestsPanel leave(service);
        leave.resize(size);
        leave.show();
        // Here the fourth card is awaited, so the leave sample needs four requests of the first
        // status.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&leave, QStringLiteral("rh-leave-3"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&leave, {"rh-leave-filter", "rh-leave-approve-0", "rh-leave-evidence-2", "rh-leave-1-subtitle"}));
        shot(&leave, QStringLiteral("leave-") + width);
    }
}

TEST_P(RhTimeScreenshots, ThePayrollSection)
{
    // grab() draws the widget at its own size, so the height decides how much of the section the
    // picture holds; the narrow one is given 900 px more.
    for (const QSize size : {QSize(1100, 2000), QSize(420, 2900)}) {
        PayrollPanel payroll(service);
        payroll.resize(size);
        payroll.show();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&payroll, QStringLiteral("rh-payroll-content"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&payroll, {"rh-payroll-close", "rh-payroll-tile-0", "rh-payroll-tile-7", "rh-payroll-new-profile",
                                                         "rh-profile-generate-0"}));
        shot(&payroll, size.width() > 600 ? QStringLiteral("payroll-wide") : QStringLiteral("payroll-narrow"));
    }
}

TEST_P(RhTimeScreenshots, TheWorkersTimeAndBalances)
{
    WorkerTimeHistoryPage history(worker, service);
    history.resize(900, 900);
    history.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&history, QStringLiteral("rh-day-0"), true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&history, {"rh-day-0", "rh-day-validate-0", "rh-day-1-subtitle"}));
    shot(&history, QStringLiteral("time-history"));
    // Opens the validation dialog directly for a given day instead of clicking a card's button, so
    // the shot does not depend on where that day stands in the list.
    launch(&history, history.validate(QStringLiteral("2026-12-16"), 3600));
    ASSERT_NE(kit::waitForControl(history.window(), QStringLiteral("rh-day-confirm")), nullptr);
    shot(history.window(), QStringLiteral("time-history-validate"));

    // The history page and its open dialog remain alive until the test returns; the balances are a
    // separate widget with its own window.
    WorkerLeaveBalancesPage balances(worker, service);
    balances.resize(900, 700);
    balances.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&balances, QStringLiteral("rh-balance-0"), true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&balances, {"rh-balances-year", "rh-balance-0", "rh-balance-edit-0", "rh-balance-2-subtitle"}));
    shot(&balances, QStringLiteral("balances"));
}

// The generator turns the parameter into the end of the test name, such as
// Themes/RhTimeScreenshots.ThePayrollSection/dark, which lets one theme be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Themes, RhTimeScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
