/*
 * Feeds the dashboard panel one answer in which each tile receives a different shape of value,
 * then finds the labels by key and compares their text, covering numbers sent as text, null,
 * unreadable or huge values, grouping and rounding.
 */
#include "rh_test_kit.h"

#include "rh/rh_dashboard_panel.h"

#include <QLabel>

#include <limits>

namespace {

class RhDashboardFiguresTest : public rh_test::RhBackendTest {};

// Each tile gets one received shape; what it shows is read on screen.
TEST_F(RhDashboardFiguresTest, EachTileShowsItsReceivedFigureAsAFrenchReaderReadsIt)
{
    struct Case {
        const char* group;
        const char* key;
        // Kept as Json so that a number and the same number sent as text stay distinct inputs.
        Json received;
        const char* shown;
    };
    // Null counts as 0, while "abc" and 1e300 give a dash: a value that cannot be shown is not
    // passed off as zero.
    const Case cases[] = {
        {"states", "present", Json("3.5"), "3,5"},
        {"states", "absent", Json(3.5), "3,5"},
        {"states", "on_break", Json("12"), "12"},
        {"states", "incomplete", Json(nullptr), "0"},
        {"alerts", "anomalies", Json("abc"), "—"},
        {"alerts", "validations_pending", Json(1e300), "—"},
        {"alerts", "corrections_pending", Json(std::numeric_limits<qint64>::max()), "9\u202f223\u202f372\u202f036\u202f854\u202f775\u202f807"},
        // Half a hundredth, rounded away from zero on the decimal received.
        {"alerts", "leave_pending", Json(4.515), "4,52"},
        {"alerts", "certificates_expired", Json(1234567), "1\u202f234\u202f567"},
    };
    Json dashboard = {{"states", Json::object()}, {"alerts", Json::object()}};
    for (const Case& c : cases)
        dashboard[c.group][c.key] = c.received;
    backend.on("GET", "/rh/dashboard", 200, QByteArray::fromStdString(Json{{"data", dashboard}}.dump()));

    RhDashboardPanel panel{RhService()};
    panel.resize(1000, 900);
    panel.show();
    // Only the first tile is waited for; the others are looked up once, so they must appear
    // together with it.
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey<QLabel>(&panel, QStringLiteral("rh-dashboard-value-present")) != nullptr; }));
    for (const Case& c : cases) {
        auto* label = kit::byKey<QLabel>(&panel, QStringLiteral("rh-dashboard-value-") + QString::fromLatin1(c.key));
        ASSERT_NE(label, nullptr) << c.key;
        EXPECT_EQ(label->text().toStdString(), std::string(c.shown)) << c.key << " " << c.received.dump();
    }
}

} // namespace
