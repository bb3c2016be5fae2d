/*
 * Draws the statistics page in light and dark and saves pictures of three states: a full report, a
 * failed reload and a year of daily points. A fake source holds its loads open until the test
 * answers or fails them, which makes each state reachable on demand. After each picture, the named
 * widgets are also checked for sound drawing, so the test can fail without anyone looking at the
 * images. The order matters: the failure is shown over the report loaded before it, and the year
 * then replaces that failure.
 */
#include "core/ui/page_stack.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "stats/stats_page.h"
#include "stats_fake_source.h"

#include "support/fake_plugins.h"
#include "support/screen_checks.h"
#include "support/widget_kit.h"

#include <QDir>

#include <cmath>

#include <gtest/gtest.h>

using stats_test::FakeSource;

namespace {

// Builds a report whose length follows the given number of days, with long labels, large amounts
// and accents to strain the layout.
StatsReport fullReport(int days)
{
    StatsReport report;
    // The third value goes through a gain, a change so small that it rounds to zero at one
    // decimal, a loss and no value at all; one card also has its last flag turned off.
    report.kpis = {StatsKpi{QStringLiteral("Chiffre d’affaires"), statsMoney(184502050.5), 12.46, true},
                   StatsKpi{QStringLiteral("Tickets"), QStringLiteral("6120"), -0.04, true},
                   StatsKpi{QStringLiteral("Panier moyen"), statsMoney(3014.5), -3, true},
                   StatsKpi{QStringLiteral("Remboursements"), statsMoney(12500.5), 8, false},
                   StatsKpi{QStringLiteral("Clients servis"), QStringLiteral("214"), std::nullopt, true}};
    StatsSeries series{QStringLiteral("Ventes de la caisse"), {}, {StatsLine{QStringLiteral("Chiffre d’affaires"), {}},
                                                               StatsLine{QStringLiteral("Remises"), {}}},
                       [](double value) { return statsMoney(value); }};
    const QDate first(2025, 1, 1);
    // A sine wave keeps the points between 65% and 135% of their base, the same on each run. Day 0
    // gives 6150050.5 and 323300. The half is added after rounding, so the first line always has
    // decimals to print. With 365 days the labels end at 31/12.
    for (int i = 0; i < days; ++i) {
        series.labels.append(first.addDays(i).toString(QStringLiteral("dd/MM")));
        series.lines[0].values.append(std::round(6150050 * (1 + 0.35 * std::sin(i * 0.9))) + 0.5);
        series.lines[1].values.append(std::round(240000 * (1 + 0.35 * std::sin(i * 0.9 + 1.7))));
    }
    report.series = series;
    StatsTable clients{QStringLiteral("Meilleurs clients"), {QStringLiteral("Client"), QStringLiteral("Commandes"), QStringLiteral("Chiffre d’affaires")},
                       {}, {}, {}};
    // The first row carries a kind, an id and a name after its cells, the same three values the
    // test later passes to _setFilter; the second row leaves them empty.
    clients.rows = {StatsRow{{QStringLiteral("Hôtel du Parc et des Thermes de la vallée"), QStringLiteral("42"), statsMoney(351245.5)},
                             QStringLiteral("client"), QStringLiteral("c-1"), QStringLiteral("Hôtel du Parc")},
                    StatsRow{{QStringLiteral("Restaurant Le Tilleul"), QStringLiteral("31"), statsMoney(220405)}, {}, {}, {}}};
    report.tables = {clients};
    report.filters = {StatsFilter{QStringLiteral("store"), QStringLiteral("Magasin"),
                                  {{QStringLiteral("1"), QStringLiteral("Boulangerie de la Place")}, {QStringLiteral("2"), QStringLiteral("Épicerie des Tilleuls")}}}};
    return report;
}

class StatsScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed day keeps the pictures comparable between runs and settles which year the
        // previous-year preset means.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 15), QTime(10, 0)));
        const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
        // An unset variable reads as empty, so the pictures then go to the temporary folder.
        folder = (artifacts.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(artifacts)) + QStringLiteral("/stats");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // The theme is shared by the whole process; without this the dark one would leak into
        // later tests.
        TiskrelTheme::apply(false);
        Clock::setForTesting(std::nullopt);
    }
    void save(QWidget* window, const QString& name, bool dark)
    {
        // The grab takes the window as it stands, so it is settled first. A file is named, for
        // example, stats-report-dark.png, and a failed write fails the test.
        kit::settle(5);
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/stats-%1-%2.png").arg(name, dark ? "dark" : "light")));
    }
    FakePlugins plugins;
    QString folder;
};

} // namespace

TEST_F(StatsScreenshotsTest, FullReportFailureAndAYearByDay)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Applied before the widgets are built, so the page starts out in the theme being
        // pictured.
        TiskrelTheme::apply(dark);
        auto source = std::make_shared<FakeSource>(QStringLiteral("Caisse"), QStringLiteral("caisse"));
        TiskrelPageStack stack;
        stack.resize(1000, 1100);
        auto* page = new StatsPage(source);
        stack.setRoot(page);
        stack.show();
        // The page starts its first load by itself; loads[0] must not be read before it exists.
        ASSERT_TRUE(kit::waitUntil([&] { return source->loads.size() == 1; }));
        source->loads[0]->answer(fullReport(31));
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && kit::byKey(&stack, QStringLiteral("stats-chart"), true); }));
        // The next line answers loads.last() without waiting, which relies on the new load being
        // recorded before this call returns. The reloads further down rely on the same.
        page->_setFilter(QStringLiteral("client"), QStringLiteral("c-1"), QStringLiteral("Hôtel du Parc"));
        source->loads.last()->answer(fullReport(31));
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        save(&stack, QStringLiteral("report"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"stats-export", "stats-preset-currentMonth", "stats-preset-custom", "stats-period",
                                                        "stats-granularity", "stats-filter-store", "stats-drill-client", "stats-chart",
                                                        "stats-table"}));

        // Reloads with the same query and fails it. The chart is still among the widgets checked
        // afterwards, since a failure leaves the earlier report on screen.
        page->_load();
        source->loads.last()->fail(QStringLiteral("Le serveur ne répond pas. Vérifie ta connexion puis réessaie."));
        ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(&stack, QStringLiteral("stats-error"), true); }));
        save(&stack, QStringLiteral("failure"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"stats-error", "stats-retry", "stats-chart"}));

        page->_update(page->query().copyWith({.period = StatsPeriod::fromPreset(StatsPreset::previousYear)}));
        source->loads.last()->answer(fullReport(365));
        // Waits for the error to go as well, or the picture could still show the previous state.
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && !kit::byKey(&stack, QStringLiteral("stats-error"), true); }));
        save(&stack, QStringLiteral("year-by-day"), dark);
        EXPECT_TRUE(kit::drawnWellOnceLaidOut(&stack, {"stats-chart", "stats-kpis"}));
        // Leaves no load pending when the stack goes out of scope at the end of the pass.
        source->answerAll();
    }
}
