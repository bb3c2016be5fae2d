/*
 * Checks the prevention statistics at two levels: the helpers that turn loosely typed JSON into
 * counts, labels and bar lengths, and the whole page fed by a fake backend. The helper test needs
 * no server. The page tests script the answer first, because the page asks for it once opened,
 * then wait on the page's load pane for content or an error before they read a widget. The fixture
 * owns the backend, the session and the page, and points the configuration at that backend.
 */
#include "prevention/prevention_statistics_page.h"

#include "core/config/app_config.h"
#include "core/ui/page_registry.h"
#include "core/widgets/load_pane.h"
#include "prevention/prevention_pages.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

Json statsJson(const char* text) { return json::parse(QByteArray(text)); }

// Mixes good and unreadable values on purpose. The greatest monthly figure is the 9 LMRAs of
// November, which sets the scale of the bars. December's "2.5" and {"n":1} count as 0, the bare
// "x" is no month, "other" is a decision that gets no line, and risks_by_decision is a list where
// the others are objects, so its card stays empty.
const QByteArray kStatistics = R"({"data":{"period":"12 derniers mois","lmras_valid":7,"analyses_without_lmra":"2",
  "monthly":[{"month":"2024-11","analyses":4,"incidents":"2","lmras":9,"risks":1},{"month":"2024-12","analyses":"2.5","incidents":{"n":1}},"x"],
  "incidents_by_decision":{"stopped":3,"continue":0,"other":5},
  "incidents_by_type":{"Chute":"4","Coupure":1},
  "risks_by_decision":[]}})";

// The lines of a distribution card, label and value.
QStringList statsLines(QWidget* card)
{
    // Labels and values are paired by position, which holds as long as a card creates both in the
    // same order. The shorter list ends the loop, so a missing value gives fewer lines rather than
    // a read past the end.
    QStringList lines;
    const QList<QLabel*> labels = card->findChildren<QLabel*>(QStringLiteral("safety-stats-line-label"));
    const QList<QLabel*> values = card->findChildren<QLabel*>(QStringLiteral("safety-stats-line-value"));
    for (qsizetype i = 0; i < labels.size() && i < values.size(); ++i)
        lines << labels[i]->text() + QLatin1Char('=') + values[i]->text();
    return lines;
}

} // namespace

TEST(PreventionStatistics, CountsLabelsAndScale)
{
    using namespace prevention_stats;
    // A string counts like a number once its outer spaces are gone, so " 4 " gives 4. A fraction
    // is not cut down to its whole part: 2.5 gives 0, not 2.
    const QList<QPair<const char*, qint64>> counts{{"3", 3},    {"\"12\"", 12}, {"\"2.5\"", 0}, {"2.5", 0},
                                                  {"{}", 0},    {"null", 0},    {"\" 4 \"", 4}, {"\"x\"", 0}};
    for (const auto& [value, count] : counts)
        EXPECT_EQ(_count(statsJson(value)), count) << value;
    EXPECT_EQ(_count(Json()), 0);

    // Only a plain year and month is turned round. A year alone or a full date is shown as it
    // came, and a missing month gives an empty label.
    const QList<QPair<const char*, const char*>> labels{
        {R"({"month":"2024-11"})", "11/2024"}, {R"({"month":"2024"})", "2024"}, {R"({"month":"2024-11-01"})", "2024-11-01"},
        {R"({})", ""}};
    for (const auto& [month, label] : labels)
        EXPECT_EQ(monthLabel(statsJson(month)), QString::fromUtf8(label)) << month;

    // The scale is the greatest readable figure over all fields and months: out of 4, "9", 2 and
    // "x" it is 9. The sum takes one field, and the month without it adds nothing.
    const QList<Json> months{statsJson(R"({"analyses":4,"incidents":"9"})"), statsJson(R"({"lmras":2,"risks":"x"})")};
    EXPECT_EQ(scaleOf(months), 9);
    EXPECT_EQ(_sum(months, "analyses"), 4);
    // Totals that pass qint64 either way are none, never a wrapped figure.
    const QList<QPair<const char*, std::optional<qint64>>> sums{
        {R"([{"analyses":9223372036854775807},{"analyses":0}])", qint64(9223372036854775807LL)},
        {R"([{"analyses":9223372036854775807},{"analyses":1}])", std::nullopt},
        {R"([{"analyses":"-9223372036854775808"},{"analyses":-1}])", std::nullopt},
        {R"([{"analyses":9223372036854775807},{"analyses":1},{"analyses":-5}])", std::nullopt},
        {R"([{"analyses":"-9223372036854775808"},{"analyses":9223372036854775807}])", qint64(-1)},
    };
    // The fourth list would end at 9223372036854775803, which fits, yet it gives none: passing the
    // limit on the way is enough. The last list goes from one limit towards the other without
    // passing either, and gives -1.
    for (const auto& [list, sum] : sums) {
        QList<Json> listed;
        for (const Json& month : statsJson(list))
            listed << month;
        EXPECT_EQ(_sum(listed, "analyses"), sum) << list;
    }
    // With nothing but zeros, or no month at all, the scale is 1 and not 0, as the bars divide by
    // it.
    EXPECT_EQ(scaleOf({statsJson(R"({"analyses":0})")}), 1);
    EXPECT_EQ(scaleOf({}), 1);
    EXPECT_DOUBLE_EQ(PreventionStatBar(4, 9).fraction(), 4.0 / 9.0);
    EXPECT_DOUBLE_EQ(PreventionStatBar(0, 1).fraction(), 0.0);
    // A bar given a zero maximum stays empty instead of dividing by it.
    EXPECT_DOUBLE_EQ(PreventionStatBar(3, 0).fraction(), 0.0);
    EXPECT_EQ(distributionColumns(719), 1);
    EXPECT_EQ(distributionColumns(720), 2);
}

class PreventionStatisticsTest : public ::testing::Test {
protected:
    // The base address ends in /g/, which is why the scripted paths start with /g/safety.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // The page goes first, then the objects waiting for deferred deletion, and the
        // configuration last, so that no widget outlives the settings it was opened under.
        page.reset();
        kit::dropDeleted();
        AppConfig::unload();
    }
    // Opens the page by name through the registry, so its registration is tested too. The fixture
    // owns whatever widget comes back; if that is a placeholder, the cast gives null, which the
    // caller has to check.
    PreventionStatisticsPage* open(int width)
    {
        registerPreventionPages();
        QWidget* made = PageRegistry::pageOrPlaceholder(QStringLiteral("PreventionStatisticsPage"), {}, {});
        auto* statistics = qobject_cast<PreventionStatisticsPage*>(made);
        page.reset(made);
        page->resize(width, 1400);
        page->show();
        return statistics;
    }

    // Members are destroyed from last to first, so the page, if still there, goes before the
    // session and the backend.
    FakeBackend backend;
    TestSession session;
    std::unique_ptr<QWidget> page;
};

TEST_F(PreventionStatisticsTest, TilesBarsAndDistributions)
{
    backend.on("GET", "/g/safety/statistics", 200, kStatistics);
    PreventionStatisticsPage* statistics = open(1000);
    ASSERT_NE(statistics, nullptr);
    // The content appears only after the answer; the settling that follows gives the layout time
    // to place it before texts and positions are read.
    ASSERT_TRUE(kit::waitUntil([statistics] { return statistics->pane()->content() != nullptr; }));
    kit::settle();
    const QStringList texts = kit::visibleTexts(page.get());
    EXPECT_TRUE(texts.contains("12 derniers mois"));
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("safety-stats-tile")).size(), 6);
    // The sums skip what does not read as a whole number.
    for (const char* shown : {"LMRA valides", "7", "Analyses", "4", "Incidents", "2", "9", "Analyses sans LMRA"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;

    // Three entries were sent, but the bare "x" makes no row.
    const QList<QWidget*> months = page->findChildren<QWidget*>(QStringLiteral("safety-stats-month"));
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(kit::byKey<QLabel>(months[0], "safety-stats-month-label")->text(), "11/2024");
    auto* lmras = kit::byKey<PreventionStatBar>(months[0], "safety-stats-bar-lmras");
    // The scale is shared by all months and fields: 9 of 9 fills the bar, 4 analyses fill 4/9, and
    // December's unreadable "2.5" leaves its bar empty.
    EXPECT_DOUBLE_EQ(lmras->fraction(), 1.0);
    EXPECT_DOUBLE_EQ(kit::byKey<PreventionStatBar>(months[0], "safety-stats-bar-analyses")->fraction(), 4.0 / 9.0);
    EXPECT_DOUBLE_EQ(kit::byKey<PreventionStatBar>(months[1], "safety-stats-bar-analyses")->fraction(), 0.0);
    EXPECT_EQ(lmras->height(), 6);

    const QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("safety-stats-distribution"));
    ASSERT_EQ(cards.size(), 3);
    // Only keys the table knows and the data has, in the table's order.
    EXPECT_EQ(statsLines(cards[0]), (QStringList{"Poursuivis=0", "Arrêtés=3"}));
    EXPECT_EQ(statsLines(cards[1]), (QStringList{"Chute=4", "Coupure=1"}));
    EXPECT_TRUE(statsLines(cards[2]).isEmpty());
    EXPECT_NE(kit::byKey(cards[2], "safety-stats-distribution-empty"), nullptr);
    // Two per row at 1000 pixels, one at 700.
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_GT(cards[2]->y(), cards[0]->y());
    // 700 is below the 720 from which distributionColumns() gives two columns, so the second card
    // has to move under the first.
    page->resize(700, 1400);
    kit::settle();
    ASSERT_TRUE(kit::waitUntil([&] { return cards[1]->y() > cards[0]->y(); }));
    EXPECT_EQ(cards[0]->width(), cards[1]->width());
}

TEST_F(PreventionStatisticsTest, OnlyTheProgressWhileLoadingAndTheErrorWithRetry)
{
    HeldAnswers held;
    backend.onSequence("GET", "/g/safety/statistics", {FakeResponse::json(403, "{}")});
    PreventionStatisticsPage* statistics = open(800);
    ASSERT_TRUE(kit::waitUntil([statistics] { return statistics->pane()->error().has_value(); }));
    EXPECT_EQ(*statistics->pane()->error(), "Accès refusé par Gestion.");

    // Replaces the refused answer with one that is held back, so that the loading state lasts
    // until release() and can be looked at.
    backend.on("GET", "/g/safety/statistics", held.hold(FakeResponse::json(200, R"({"data":{"monthly":[]}})")));
    kit::click(kit::waitForControl(page.get(), QStringLiteral("safety-stats-refresh")));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(statistics->pane()->isLoading());
    // The progress is the pane's current widget, so the earlier error is no longer on show during
    // the reload.
    EXPECT_EQ(statistics->pane()->currentWidget(), statistics->pane()->progress());
    held.release();
    ASSERT_TRUE(kit::waitUntil([statistics] { return statistics->pane()->content() && !statistics->pane()->isLoading(); }));
    const QStringList texts = kit::visibleTexts(page.get());
    EXPECT_TRUE(texts.contains("Aucune donnée sur la période."));
    // The count matches whole texts, so the longer sentence for the months is not among these
    // three, one for each distribution card.
    EXPECT_EQ(texts.count("Aucune donnée."), 3);
    EXPECT_NE(kit::waitForControl(page.get(), QStringLiteral("safety-stats-refresh")), nullptr);
}

// A month's count that brings a total past what a whole number holds is an
// unreadable answer, told with a retry, not a wrapped or undefined figure.
TEST_F(PreventionStatisticsTest, ATotalPastAWholeNumberIsAnUnreadableAnswer)
{
    // 9223372036854775807 is the greatest qint64, so the "1" of the second month takes the sum
    // past it, although each count is readable by itself.
    backend.on("GET", "/g/safety/statistics", 200,
               R"({"data":{"monthly":[{"month":"2024-11","incidents":9223372036854775807},{"month":"2024-12","incidents":"1"}]}})");
    PreventionStatisticsPage* statistics = open(800);
    ASSERT_TRUE(kit::waitUntil([statistics] { return statistics->pane()->error().has_value(); }));
    EXPECT_EQ(*statistics->pane()->error(), "Réponse inattendue du serveur.");
    // The whole answer is refused: no page with the remaining figures is built.
    EXPECT_EQ(statistics->pane()->content(), nullptr);
}
