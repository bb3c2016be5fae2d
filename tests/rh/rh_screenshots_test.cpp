/*
 * Feeds sandbox JSON to real HR screens through the fake backend and saves what they draw. SetUp
 * applies the theme chosen by the test parameter and sets the shared routes, and a test adds the
 * routes only it needs. The tests then wait for a widget that appears once data is there, mostly
 * check that named widgets are well drawn, and call shot. No code compares the images, so a change
 * in looks that passes the layout checks is seen only by opening the files.
 */
#include "rh_test_kit.h"
#include "settings/settings_test_kit.h"

#include "core/ui/theme.h"
#include "rh/rh_blocks.h"
#include "rh/rh_page.h"
#include "rh/training_management_panel.h"
#include "rh/worker_hr_file_page.h"
#include "rh/worker_audit_page.h"
#include "rh/worker_communication_page.h"
#include "rh/worker_contracts_page.h"
#include "rh/worker_edit_page.h"
#include "rh/workers_panel.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

// Renders the HR dashboard, the workers list and a worker's file with its
// editor, communication and audit pages, light and dark, wide and narrow, to PNG files for a look by eye: under $TISKREL_ARTIFACTS/rh when
// set, else the temporary folder. The data is the sandbox's.
namespace {

// Creates the folder with its missing parents. An existing folder is no error, so shot can call
// this for each image.
QString rhShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    // An unset variable and an empty one both read as empty, and both lead to the temporary
    // folder.
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-rh-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/rh");
    QDir().mkpath(base);
    return base;
}

// Throws when the file cannot be opened or a level of the path is missing, so the test fails at
// once and does not save pictures of empty screens.
Json rhSandboxData()
{
    QFile file(settingsSourceDir() + QStringLiteral("/tools/sandbox/data/rh.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the sandbox's HR data cannot be read");
    return json::parse(file.readAll()).at("byCompany").at("boulangerie-dupont").at("rh");
}

// The parameter is true for dark and false for light; it picks the theme and the ending of the
// file names.
class RhScreenshots : public rh_test::RhBackendTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        // Applied before a test builds its widgets, so they are made under the theme they are
        // pictured in.
        TiskrelTheme::apply(GetParam());
        const Json data = rhSandboxData();
        Json dashboard = json::at(data, "dashboard");
        // Replaces the sandbox's day with a fixed one, so the pictures show the same date whatever
        // the data file holds.
        dashboard["date"] = "2026-12-16";
        backend.on("GET", "/rh/dashboard", 200, json::dump(Json{{"data", dashboard}}));
        backend.on("GET", "/rh/workers", 200, json::dump(Json{{"data", json::at(data, "workers")}}));
        backend.on("GET", "/rh/company/users", 200, json::dump(Json{{"data", json::at(data, "companyUsers")}}));
        // The routes name worker 1, while the tests open the first worker of the list, so the
        // sandbox's first worker has to have the id 1.
        backend.on("GET", "/rh/workers/1/contracts", 200, json::dump(Json{{"data", json::at(json::at(data, "contracts"), "1")}}));
        backend.on("GET", "/rh/workers/1/photo", 404, R"({"message":"Aucune photo."})");
        backend.on("GET", "/rh/worker-devices", 200, json::dump(Json{{"data", json::at(data, "devices")}}));
        backend.on("GET", "/rh/audit", 200, json::dump(Json{{"data", json::at(data, "audit")}}));
        worker = json::at(data, "workers")[0];
    }
    void TearDown() override
    {
        // Pending events run while the theme and the backend are still in place. The light theme
        // is then put back, so a test that follows does not start in dark.
        kit::settle(5);
        TiskrelTheme::apply(false);
        RhBackendTest::TearDown();
    }
    // The sandbox's first worker, set in SetUp and handed to the pages about one worker.
    Json worker;

    // Lets pending events run before grabbing, so the picture holds the finished state. The name
    // "dashboard-wide" in dark gives rh-dashboard-wide-dark.png. An existing file of that name is
    // overwritten, so names must differ within a theme. A failed save is reported but does not
    // stop the remaining pictures.
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        EXPECT_TRUE(widget->grab().save(rhShotsFolder() + QStringLiteral("/rh-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }
};

} // namespace

TEST_P(RhScreenshots, TheDashboardAndTheWorkersList)
{
    for (const QSize size : {QSize(1280, 860), QSize(420, 860)}) {
        const QString width = size.width() > 600 ? QStringLiteral("wide") : QStringLiteral("narrow");
        RhPage page(0);
        page.resize(size);
        page.show();
        // The first presence line exists only once the dashboard's answer is shown, so the picture
        // is not taken during loading.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-presence-0"), true) != nullptr; }));
        // The narrow list leaves out the last tile, the heading and the presence line. Below 600
        // the tiles take a full row each, which pushes what follows far down.
        const QStringList wholeKeys = size.width() > 600
                                          ? QStringList{"rh-dashboard-tile-present", "rh-dashboard-tile-certificates_expired",
                                                        "rh-dashboard-refresh", "rh-dashboard-heading", "rh-presence-0"}
                                          : QStringList{"rh-dashboard-tile-present", "rh-dashboard-tile-absent", "rh-dashboard-refresh"};
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, wholeKeys));
        shot(&page, QStringLiteral("dashboard-") + width);

        // Switches the same page to its workers section, which needs a wait of its own for the
        // first card.
        page._select(1);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-worker-0"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"rh-workers-sync", "rh-worker-0", "rh-worker-avatar-0", "rh-worker-state-0"}));
        shot(&page, QStringLiteral("workers-") + width);
    }
    // The error pane is built directly with a refusal text and a retry that does nothing, so no
    // failing route is needed.
    _RhLoadError refused(QStringLiteral("Forbidden"), [] {});
    refused.resize(700, 500);
    refused.show();
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&refused, {"rh-load-error-card", "rh-load-error-retry"}));
    shot(&refused, QStringLiteral("load-error"));
}

TEST_P(RhScreenshots, TheWorkerFileAndItsPages)
{
    RhService service;
    {
        // Given a worker, the page edits that one; without a worker, as further down, it creates
        // one and offers the rh-edit-user field this test waits for.
        WorkerEditPage editor(service, worker);
        editor.resize(900, 1000);
        editor.show();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&editor, QStringLiteral("rh-edit-manager"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&editor, {"rh-edit-identity", "rh-edit-manager", "rh-edit-field-employee_number"}));
        shot(&editor, QStringLiteral("worker-edit"));
        WorkerEditPage creation(service);
        creation.resize(900, 700);
        creation.show();
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&creation, QStringLiteral("rh-edit-user"), true) != nullptr; }));
        shot(&creation, QStringLiteral("worker-create"));
    }
    for (const QSize size : {QSize(1100, 1000), QSize(420, 900)}) {
        WorkerContractsPage file(worker, service);
        file.resize(size);
        file.show();
        // Keys count from zero, so this waits for a fourth contract: the sandbox must keep at
        // least four for worker 1, or the wait runs out.
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&file, QStringLiteral("rh-contract-3"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&file, {"rh-file-overview", "rh-file-button-contract", "rh-contract-0"}));
        shot(&file, size.width() > 600 ? QStringLiteral("worker-file-wide") : QStringLiteral("worker-file-narrow"));
    }
    WorkerCommunicationPage communication(worker, service);
    communication.resize(900, 700);
    communication.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&communication, QStringLiteral("rh-device-1"), true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&communication, {"rh-device-0", "rh-device-revoke-0", "rh-communication-notify"}));
    shot(&communication, QStringLiteral("worker-communication"));
    WorkerAuditPage audit(worker, service);
    audit.resize(900, 700);
    audit.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&audit, QStringLiteral("rh-audit-row-1"), true) != nullptr; }));
    // Opens the second entry, whose details are then part of the layout check and the picture.
    kit::click(kit::byKey(&audit, QStringLiteral("rh-audit-row-1")));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&audit, {"rh-audit-row-0", "rh-audit-details-1"}));
    shot(&audit, QStringLiteral("worker-audit"));
}

// The HR file's four sections, the trainings section and their dialogs.
TEST_P(RhScreenshots, TheHrFileAndTheTrainings)
{
    // Read again because SetUp keeps only the worker from it.
    const Json data = rhSandboxData();
    backend.on("GET", "/rh/workers/1/documents", 200, json::dump(Json{{"data", json::at(json::at(data, "hrDocuments"), "1")}}));
    // Sent as it stands in the sandbox, without the "data" wrapper that the other answers here
    // get.
    backend.on("GET", "/rh/workers/1/qualifications", 200, json::dump(json::at(json::at(data, "qualifications"), "1")));
    backend.on("GET", "/rh/trainings", 200, json::dump(Json{{"data", json::at(data, "trainings")}}));
    backend.on("GET", "/rh/training-sessions", 200, json::dump(Json{{"data", json::at(data, "trainingSessions")}}));
    backend.on("GET", "/rh/training-reminders", 200, json::dump(Json{{"data", json::at(data, "trainingReminders")}}));
    // With no slide time, a section picked by _select is in place when it is grabbed and not
    // halfway across. The former duration returns when the test ends.
    ScopedTunable still(kRhSectionSlide, std::chrono::milliseconds(0));
    RhService service;
    {
        WorkerHrFilePage file(worker, service);
        file.resize(900, 760);
        file.show();
        ASSERT_TRUE(kit::waitUntil([&] { return file.sections() != nullptr; }));
        // One name per section, in index order. The loop runs to kSectionCount, so a section added
        // to the page needs a name here, or the read goes past the end.
        const char* names[] = {"hr-documents", "hr-path", "hr-certificates", "hr-skills"};
        for (int section = 0; section < WorkerHrFilePage::kSectionCount; ++section) {
            file._select(section);
            shot(&file, QString::fromLatin1(names[section]));
        }
        // The loop ended on the last section, so the path section is picked again to stand behind
        // its own dialog.
        file._select(1);
        // Started without waiting for its result, since the dialog stays open and nobody answers
        // it. The confirm button taking input shows that the dialog is ready for its picture.
        launch(&file, file.addTraining());
        ASSERT_NE(kit::waitForControl(file.window(), QStringLiteral("rh-path-confirm")), nullptr);
        shot(file.window(), QStringLiteral("hr-path-add"));
    }
    TrainingManagementPanel panel(service, false);
    panel.resize(1000, 1100);
    panel.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&panel, QStringLiteral("rh-session-0"), true) != nullptr; }));
    // Unfolds the first session, so that its enrol button can be checked below.
    kit::click(kit::byKey(&panel, QStringLiteral("rh-session-expand-0")));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&panel, {"rh-reminders", "rh-reminder-chip-0", "rh-session-enrol-0", "rh-trainings-new-training"}));
    shot(&panel, QStringLiteral("trainings"));
    launch(&panel, panel.createCatalog());
    ASSERT_NE(kit::waitForControl(panel.window(), QStringLiteral("rh-catalog-confirm")), nullptr);
    shot(panel.window(), QStringLiteral("trainings-new"));
}

// Runs each test once per theme and ends its name in "light" or "dark" in place of an index, so a
// failure names the theme.
INSTANTIATE_TEST_SUITE_P(Themes, RhScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
