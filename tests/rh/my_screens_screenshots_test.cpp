/*
 * Renders two employee pages in both themes and saves each as a PNG, after checking that named
 * controls are properly drawn. SetUp() applies the theme, then turns one company's sandbox data
 * into the answers of the fake backend, so the pages load through their usual requests. Each page
 * is shown, awaited until its data is in, checked and only then grabbed. The boolean test
 * parameter picks the theme and ends up in the file name, so the two runs do not overwrite each
 * other.
 */
#include "rh_self_kit.h"

#include "core/ui/theme.h"
#include "rh/my_space_page.h"
#include "rh/my_time_page.h"
#include "support/screen_checks.h"

#include <QDir>
#include <QFile>

// Draws the employee's time clock and own space, light and dark, from the
// sandbox's data, to PNG files for a look by eye: under $TISKREL_ARTIFACTS/rh
// when set, else the temporary folder.
namespace {

// An empty variable counts as unset. The folder is created with its missing parents on each call,
// and mkpath() accepts one that already exists.
QString mySelfShotsFolder()
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    const QString base = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-rh-shots")
                                             : QString::fromLocal8Bit(artifacts) + QStringLiteral("/rh");
    QDir().mkpath(base);
    return base;
}

Json mySelfSandbox()
{
    // An unreadable file throws, because ASSERT_* cannot be used in a function that returns a
    // value.
    QFile file(kit::sourceDir() + QStringLiteral("/tools/sandbox/data/rh_self.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the sandbox's own-space data cannot be read");
    return json::parse(file.readAll()).at("byCompany").at("boulangerie-dupont").at("rh").at("me");
}

class MyScreensScreenshots : public rh_test::RhBackendTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        // Applied before the test builds its pages, so they are created under the theme being
        // drawn.
        TiskrelTheme::apply(GetParam());
        const Json me = mySelfSandbox();
        backend.on("GET", "/rh/me/profile", 200, json::dump(me["profile"]));
        backend.on("GET", "/rh/me/leave", 200, json::dump(me["leave"]));
        // Documents, contracts and settings are wrapped in "data" here; profile, leave and
        // qualifications are sent as the sandbox holds them.
        backend.on("GET", "/rh/me/documents", 200, json::dump(Json{{"data", me["documents"]}}));
        backend.on("GET", "/rh/me/contracts", 200, json::dump(Json{{"data", me["contracts"]}}));
        backend.on("GET", "/rh/me/qualifications", 200, json::dump(me["qualifications"]));
        Json settings = me["settings"];
        settings["geolocation_mode"] = "optional";
        backend.on("GET", "/rh/me/settings", 200, json::dump(Json{{"data", settings}}));
        backend.on("GET", "/rh/me/time-clock/status", 200, R"({"status":"working"})");
        // The sandbox's days, placed in the week of 15/12/2026.
        Json days = Json::array();
        for (const Json& day : me["history"]) {
            // days_ago counts back from 16/12/2026: 0 stays on the 16th and 2 gives the 14th.
            const QDate date = QDate(2026, 12, 16).addDays(-day["days_ago"].get<int>());
            Json made = {{"work_date", json::str(date.toString(Qt::ISODate))}, {"worked_seconds", day["worked_seconds"]}, {"anomalies", day["anomalies"]}};
            Json events = Json::array();
            // An event is a pair of type and time. A time of "08:00" on the 16th becomes
            // "2026-12-16T08:00:00", without a time zone.
            for (const Json& event : day["events"])
                events.push_back({{"type", event[0]}, {"occurred_at", json::str(date.toString(Qt::ISODate) + u'T' + json::qstr(event[1]) + QStringLiteral(":00"))}});
            made["events"] = events;
            days.push_back(made);
        }
        std::reverse(days.begin(), days.end());
        backend.on("GET", "/rh/me/time-history", 200, json::dump(Json{{"days", days}}));
    }
    void TearDown() override
    {
        kit::settle(5);
        // Puts the light theme back, so that a dark run does not colour the tests after it.
        TiskrelTheme::apply(false);
        RhBackendTest::TearDown();
    }
    void shot(QWidget* widget, const QString& name)
    {
        kit::settle(5);
        // A dark run of "my-time" gives rh-my-time-dark.png. save() returns false when the file
        // cannot be written, which fails the test.
        EXPECT_TRUE(widget->grab().save(mySelfShotsFolder() + QStringLiteral("/rh-%1-%2.png").arg(name, GetParam() ? u"dark" : u"light")));
    }
};

} // namespace

TEST_P(MyScreensScreenshots, TheTimeClockAndTheOwnSpace)
{
    {
        // The inner block destroys this page before the next one is created.
        MyTimePage page;
        page.resize(900, 900);
        page.show();
        ASSERT_TRUE(kit::waitUntil([&] { return !page.isLoading(); }));
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&page, {"my-time-card", "my-time-status", "my-time-break_start", "my-time-clock_out",
                                                      "my-time-requirements", "my-time-history-heading"}));
        shot(&page, QStringLiteral("my-time"));
    }
    MySpacePage space;
    space.resize(900, 1500);
    space.show();
    // These two buttons come from the leave and contract answers, so their presence shows that
    // both sections have been filled.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&space, QStringLiteral("my-space-leave-request"), true) != nullptr
                                            && kit::byKey(&space, QStringLiteral("my-space-contract-download"), true) != nullptr; }));
    EXPECT_TRUE(kit::drawnWellOnceLaidOut(&space, {"my-space-profile", "my-space-leave", "my-space-leave-request", "my-space-documents"}));
    shot(&space, QStringLiteral("my-space"));
}

// Names the runs Dark and Light in test reports, where the default would be their index.
INSTANTIATE_TEST_SUITE_P(Themes, MyScreensScreenshots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });
