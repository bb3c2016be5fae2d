/*
 * Checks the statistics sources and the page built on them against a fake HTTP backend. The
 * fixture points four API base URLs at that backend and fixes the clock, so the default period is
 * known. One test loads a report from each module source and compares the request sent; the other
 * creates pages through the registry and looks at which source they received. Configuration and
 * clock are process-wide, so teardown resets both.
 */
#include "core/config/app_config.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/utils/clock.h"
#include "stats/sources/module_stats_sources.h"
#include "stats/stats_page.h"
#include "stats/stats_pages.h"

#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The smallest answer with something to read back: one money figure, and a filter named store like
// the one the test puts in its query.
const QByteArray kAnswer = R"({"kpis":[{"label":"Ventes","value":1234.5,"previous":1000,"format":"money"}],
  "filters":[{"key":"store","label":"Magasin","options":{"s1":"Namur"}}]})";

class StatsModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // arg() replaces all the %1 markers at once, and the different suffixes (/c, /g, /i, /m)
        // let the recorded path tell which base URL a source used.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c/\nDEVIS_API_BASE_URL=%1/g\nINTERVENTIONS_API_BASE_URL=%1/i\n"
                                           "TISKREL_SERVER_API_URL=%1/m\n")
                                .arg(backend.baseUrl()));
        // With today at 15 March, the initial query covers 2025-03-01 to 2025-03-31: the whole
        // month, not just the days gone by.
        Clock::setForTesting(QDateTime(QDate(2025, 3, 15), QTime(10, 0)));
    }
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_F(StatsModulesTest, EachModuleAsksItsBackendAndOnlyTheTillForwardsTheFilters)
{
    const struct {
        const char* variant;
        const char* title;
        const char* file;
        const char* path;
        bool forwards;
    } cases[] = {
        {"clients", "Clients", "clients", "/c/clients/statistics", false},
        {"agenda", "Agenda", "agenda", "/i/interventions/statistics", false},
        {"caisse", "Caisse", "caisse", "/g/caisse/statistics", true},
        {"chantiers", "Chantiers", "chantiers", "/g/chantiers/statistics", false},
        {"stock", "Produits / Stock", "stock", "/g/stock-statistics", false},
        {"rappels", "Rappels", "rappels", "/m/reminders/statistics", false},
    };
    StatsQuery query = StatsQuery::initial();
    query.granularity = StatsGranularity::week;
    // The filter is set for all six modules, so its absence from a request means the source left
    // it out. The space and the plus sign would come back changed if the value were badly encoded.
    query.filters = {{QStringLiteral("store"), QStringLiteral("s 1+2")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        backend.on("GET", QString::fromLatin1(c.path), 200, kAnswer);
        // Drops the requests of the previous module, so that the count of 1 and index 0 below
        // refer to this one.
        backend.clearRequests();
        const std::shared_ptr<StatsSource> source = moduleStatsSource(QString::fromLatin1(c.variant));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(source->fileName(), QString::fromLatin1(c.file));
        const StatsReport report = kit::await(source->load(query));
        ASSERT_EQ(report.kpis.size(), 1);
        EXPECT_EQ(report.kpis[0].value, statsMoney(1234.5));
        ASSERT_EQ(backend.requests().size(), 1);
        QList<QPair<QString, QString>> expected = {{"from", "2025-03-01"}, {"to", "2025-03-31"}, {"granularity", "week"}};
        if (c.forwards)
            expected.append(QPair<QString, QString>("store", "s 1+2"));
        EXPECT_EQ(backend.requests()[0].path, QString::fromLatin1(c.path));
        // The server's parser gives the entries by key.
        QList<QPair<QString, QString>> sent = backend.requests()[0].params;
        // Both lists are sorted because parameter order carries no meaning; for the till they
        // become from, granularity, store, to.
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected);
    }
    // The billing variant has no module source; the page finds its source another way, as the next
    // test shows.
    EXPECT_EQ(moduleStatsSource(QStringLiteral("gestion")), nullptr);
}

TEST_F(StatsModulesTest, ThePageOpensOnTheModulesSourcesAndThePlaceholderElsewhere)
{
    registerStatsPages();
    for (const char* variant : {"clients", "agenda", "caisse", "chantiers", "stock", "rappels"}) {
        SCOPED_TRACE(variant);
        std::unique_ptr<QWidget> page(PageRegistry::createPage(QStringLiteral("StatsPage"), {{PageArg::variant, QString::fromLatin1(variant)}},
                                                               PageContext{QStringLiteral("Statistiques"), nullptr}));
        auto* stats = qobject_cast<StatsPage*>(page.get());
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->source().fileName(), moduleStatsSource(QString::fromLatin1(variant))->fileName());
        EXPECT_EQ(stats->title(), stats->source().title());
    }
    // The billing, HR and store-order reports have sources of their own.
    for (const auto& [variant, fileName] : {std::pair{"gestion", "facturation"}, {"rh", "rh"}, {"order_report", "commandes"}}) {
        SCOPED_TRACE(variant);
        std::unique_ptr<QWidget> page(PageRegistry::createPage(QStringLiteral("StatsPage"), {{PageArg::variant, QString::fromLatin1(variant)}},
                                                               PageContext{QStringLiteral("Statistiques"), nullptr}));
        auto* stats = qobject_cast<StatsPage*>(page.get());
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->source().fileName(), QString::fromLatin1(fileName));
        // True for the last of the three variants and false for the other two.
        EXPECT_EQ(stats->isOrderReport(), QLatin1String(variant) == QLatin1String("order_report"));
    }
    // An unregistered variant still gives a widget, a placeholder named after the title in the
    // context and not after the variant.
    std::unique_ptr<QWidget> unknown(PageRegistry::createPage(QStringLiteral("StatsPage"), {{PageArg::variant, QStringLiteral("inconnu")}},
                                                              PageContext{QStringLiteral("Statistiques"), nullptr}));
    auto* placeholder = qobject_cast<ModulePlaceholderPage*>(unknown.get());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->moduleName(), "Statistiques");
    // The registry is reached through static calls, so the entry would otherwise remain for the
    // tests that follow.
    PageRegistry::unregisterPage(QStringLiteral("StatsPage"));
}
