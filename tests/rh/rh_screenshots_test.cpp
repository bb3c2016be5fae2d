#include "rh_test_kit.h"
#include "settings/settings_test_kit.h"

#include "core/ui/theme.h"
#include "rh/rh_blocks.h"
#include "rh/rh_page.h"
#include "rh/workers_panel.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

// Renders the HR dashboard and workers list, light and dark, wide and
// narrow, to PNG files for a look by eye: under $TISKREL_ARTIFACTS/rh when
// set, else the temporary folder. The data is the sandbox's.
namespace {

QString rhShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-rh-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/rh");
    QDir().mkpath(base);
    return base;
}

Json rhSandboxData()
{
    QFile file(settingsSourceDir() + QStringLiteral("/tools/sandbox/data/rh.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the sandbox's HR data cannot be read");
    return json::parse(file.readAll()).at("byCompany").at("boulangerie-dupont").at("rh");
}

class RhScreenshots : public rh_test::RhBackendTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        TiskrelTheme::apply(GetParam());
        const Json data = rhSandboxData();
        Json dashboard = json::at(data, "dashboard");
        dashboard["date"] = "2026-12-16";
        backend.on("GET", "/rh/dashboard", 200, json::dump(Json{{"data", dashboard}}));
        backend.on("GET", "/rh/workers", 200, json::dump(Json{{"data", json::at(data, "workers")}}));
    }
    void TearDown() override
    {
        kit::settle(5);
        TiskrelTheme::apply(false);
        RhBackendTest::TearDown();
    }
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
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-presence-0"), true) != nullptr; }));
        const QStringList wholeKeys = size.width() > 600
                                          ? QStringList{"rh-dashboard-tile-present", "rh-dashboard-tile-certificates_expired",
                                                        "rh-dashboard-refresh", "rh-dashboard-heading", "rh-presence-0"}
                                          : QStringList{"rh-dashboard-tile-present", "rh-dashboard-tile-absent", "rh-dashboard-refresh"};
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, wholeKeys));
        shot(&page, QStringLiteral("dashboard-") + width);

        page._select(1);
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&page, QStringLiteral("rh-worker-0"), true) != nullptr; }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"rh-workers-sync", "rh-worker-0", "rh-worker-avatar-0", "rh-worker-state-0"}));
        shot(&page, QStringLiteral("workers-") + width);
    }
    _RhLoadError refused(QStringLiteral("Forbidden"), [] {});
    refused.resize(700, 500);
    refused.show();
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&refused, {"rh-load-error-card", "rh-load-error-retry"}));
    shot(&refused, QStringLiteral("load-error"));
}

INSTANTIATE_TEST_SUITE_P(Themes, RhScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });
