/*
 * Checks the numbers the statistics cards show and where they draw them. The functions for
 * columns, change text, tone and bar geometry are called directly with hand-worked cases, while
 * the two card widgets are built and inspected through their named children. The bar cases take
 * their data from one builder, whose labels set the number of periods. The colour checks need the
 * theme applied beforehand, and the row clicks come after the card has been sized and shown.
 */
#include "core/ui/theme.h"
#include "stats/stats_cards.h"

#include "support/widget_kit.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The callback gets the line first, then the period. Without one, each line holds 1, 2, 3 and so
// on, so a one-period series peaks at 1.
StatsSeries series(int periods, int lines, std::function<double(int line, int period)> value = {})
{
    StatsSeries made;
    made.title = QStringLiteral("Ventes");
    for (int i = 0; i < periods; ++i)
        made.labels.append(QStringLiteral("P%1").arg(i));
    for (int j = 0; j < lines; ++j) {
        StatsLine line{QStringLiteral("L%1").arg(j), {}};
        for (int i = 0; i < periods; ++i)
            line.values.append(value ? value(j, i) : 1.0 + i);
        made.lines.append(line);
    }
    // QString::number writes a dot and no trailing zeros whatever the locale, hence grid labels
    // such as 0.25 and 1.
    made.format = [](double v) { return QString::number(v); };
    return made;
}

} // namespace

TEST(StatsCards, KpiGridColumns)
{
    // Gaps of 12 px come off before the division: 700 - 2 × 12 = 676 shared by three, 460 - 12 =
    // 448 shared by two. A width of 0 still gives one column.
    const struct {
        double width;
        int columns;
        double cardWidth;
    } cases[] = {{700, 3, 676.0 / 3}, {200, 1, 200}, {229, 1, 229}, {460, 2, 224}, {0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const StatsKpiColumns got = statsKpiColumns(c.width);
        EXPECT_EQ(got.columns, c.columns);
        EXPECT_NEAR(got.cardWidth, c.cardWidth, 1e-9);
    }
    EXPECT_NEAR(statsKpiColumns(700).cardWidth, 225.33, 0.01);
}

TEST(StatsCards, ChangeTextAndColour)
{
    // Text and tone both follow the figure rounded to one decimal, halves away from zero: -0.04
    // shows as -0,0 and is no fall, -0.05 shows as -0,1 and is bad. A rounded zero is good
    // whichever direction is better.
    const struct {
        std::optional<double> change;
        bool higherIsBetter;
        const char* text;
        StatsChangeTone tone;
    } cases[] = {
        {std::nullopt, true, "Pas de comparaison", StatsChangeTone::muted},
        {12.46, true, "+12,5\u00a0% vs période précédente", StatsChangeTone::good},
        {-3, true, "-3,0\u00a0% vs période précédente", StatsChangeTone::bad},
        {-0.04, true, "-0,0\u00a0% vs période précédente", StatsChangeTone::good},
        {-0.05, true, "-0,1\u00a0% vs période précédente", StatsChangeTone::bad},
        {0.25, true, "+0,3\u00a0% vs période précédente", StatsChangeTone::good},
        {0, true, "+0,0\u00a0% vs période précédente", StatsChangeTone::good},
        {8, false, "+8,0\u00a0% vs période précédente", StatsChangeTone::bad},
        {-8, false, "-8,0\u00a0% vs période précédente", StatsChangeTone::good},
        {0.04, false, "+0,0\u00a0% vs période précédente", StatsChangeTone::good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(statsChangeText(c.change), QString::fromUtf8(c.text));
        EXPECT_EQ(statsChangeTone(StatsKpi{QStringLiteral("x"), QStringLiteral("1"), c.change, c.higherIsBetter}), c.tone);
    }
    // The card paints the tone: green, the theme's error colour, or muted.
    TiskrelTheme::apply(false);
    const auto colourOf = [](std::optional<double> change) {
        _KpiCard card(StatsKpi{QStringLiteral("CA"), QStringLiteral("1 234,56 €"), change, true});
        return card.findChild<QLabel*>(QStringLiteral("stats-kpi-change"))->property("tone").value<QColor>();
    };
    EXPECT_EQ(colourOf(-0.04), QColor("#2E7D4F"));
    EXPECT_EQ(colourOf(-0.05), TiskrelTheme::colors().error);
    EXPECT_EQ(colourOf(std::nullopt), TiskrelTheme::colors().onSurfaceVariant);
}

TEST(StatsCards, BarsGeometry)
{
    // The plot leaves out 92 px on the left and 24 px at the bottom. A bar gets 0.8 of its slot
    // divided by the lines, held between 1.5 and 22 px: 365 days give slots of 608 / 365 = 1.67
    // px, whose 1.33 px share is raised to 1.5. Labels at periods 0, 43 and so on up to 344 make
    // nine.
    const struct {
        const char* name;
        StatsSeries series;
        QSizeF size;
        double barWidth;
        int every;
        qsizetype labels;
    } cases[] = {
        {"365 days", series(365, 1), {700, 220}, 1.5, 43, 9},
        {"three lines in 20 px", series(2, 3), {92 + 40, 220}, 0.8 * 20 / 3, 2, 1},
        {"twenty lines in 20 px", series(1, 20), {92 + 20, 220}, 1.5, 1, 1},
        {"wide slots", series(2, 1), {792, 220}, 22, 1, 2},
        {"one period", series(1, 2), {500, 220}, 22, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StatsBarsGeometry g = statsBarsGeometry(c.series, c.size);
        EXPECT_NEAR(g.barWidth, c.barWidth, 1e-9);
        EXPECT_EQ(g.labelEvery, c.every);
        ASSERT_EQ(g.labels.size(), c.labels);
        for (int n = 0; n < g.labels.size(); ++n) {
            EXPECT_EQ(g.labels[n].period, n * c.every);
            EXPECT_DOUBLE_EQ(g.labels[n].centerX, 92 + n * c.every * g.slot + g.slot / 2);
            EXPECT_DOUBLE_EQ(g.labels[n].centerY, 220 - 24 + 12);
        }
        EXPECT_DOUBLE_EQ(g.slot, (c.size.width() - 92) / c.series.labels.size());
    }

    // One period: a single slot as wide as the plot, its bars centred in it.
    const StatsBarsGeometry one = statsBarsGeometry(series(1, 2), {500, 220});
    EXPECT_DOUBLE_EQ(one.slot, 408);
    ASSERT_EQ(one.bars.size(), 2);
    // Two bars of 22 px take 44 of the 408, which leaves 182 on either side.
    EXPECT_DOUBLE_EQ(one.bars[0].rect.left(), 92 + (408 - 44) / 2.0);
    EXPECT_DOUBLE_EQ(one.bars[1].rect.left(), one.bars[0].rect.right());
    // The highest value reaches 1 ÷ 1.1 of the plot.
    EXPECT_DOUBLE_EQ(one.top, 1.1);
    EXPECT_DOUBLE_EQ(one.bars[0].rect.top(), 196 - 196 / 1.1);
    EXPECT_DOUBLE_EQ(one.bars[0].rect.bottom(), 196);

    // Twenty lines overflow their slot on both sides.
    const StatsBarsGeometry crowded = statsBarsGeometry(series(1, 20), {112, 220});
    // Twenty bars at the 1.5 px minimum need 30 px in a slot of 20, so the group runs from 87 to
    // 117 instead of 92 to 112.
    EXPECT_DOUBLE_EQ(crowded.bars.first().rect.left(), 92 + (20 - 30) / 2.0);
    EXPECT_DOUBLE_EQ(crowded.bars.last().rect.right(), 92 + 20 + 5);
}

TEST(StatsCards, BarsOfNothing)
{
    // All values at 0 or below: a scale of 0 to 1 and no bar.
    const StatsBarsGeometry flat = statsBarsGeometry(series(3, 2, [](int, int i) { return -double(i); }), {600, 220});
    EXPECT_TRUE(flat.bars.isEmpty());
    ASSERT_EQ(flat.grid.size(), 5);
    QStringList labels;
    QList<double> ys;
    for (const auto& line : flat.grid) {
        labels.append(line.label);
        ys.append(line.y);
    }
    EXPECT_EQ(labels, QStringList({"0", "0.25", "0.5", "0.75", "1"}));
    // The fallback scale ends at exactly 1, at y 0, without the 1.1 headroom that positive values
    // get.
    EXPECT_EQ(ys, QList<double>({196, 147, 98, 49, 0}));
    // A negative value among positive ones draws no bar of its own.
    const StatsBarsGeometry mixed = statsBarsGeometry(series(2, 1, [](int, int i) { return i == 0 ? -5 : 10; }), {600, 220});
    ASSERT_EQ(mixed.bars.size(), 1);
    // The bar keeps its own period number although the one before it drew nothing.
    EXPECT_EQ(mixed.bars[0].period, 1);
    // No labels: nothing at all, whatever the lines.
    StatsSeries empty = series(0, 2);
    const StatsBarsGeometry none = statsBarsGeometry(empty, {600, 220});
    EXPECT_TRUE(none.grid.isEmpty() && none.bars.isEmpty() && none.labels.isEmpty());
}

TEST(StatsCards, TableRowsReactOnlyWithAFilter)
{
    StatsTable table{QStringLiteral("Clients"), {QStringLiteral("Client"), QStringLiteral("CA")}, {}, {}, {}};
    table.rows = {StatsRow{{QStringLiteral("Dupont"), QStringLiteral("10,05 €")}, QStringLiteral("client"), QStringLiteral("7"), QStringLiteral("Dupont")},
                  StatsRow{{QStringLiteral("Autres"), QStringLiteral("0,01 €")}, {}, {}, {}}};
    QList<QString> tapped;
    // The callback reads filterValue unchecked, so a row without one must not reach it.
    _TableCard card(table, [&tapped](const StatsRow& row) { tapped.append(*row.filterValue); });
    card.resize(600, 300);
    card.show();
    // The row without a filter is clicked first: a list holding just 7 afterwards shows that this
    // click did nothing.
    kit::click(kit::byKey(&card, QStringLiteral("stats-row-1")));
    kit::click(kit::byKey(&card, QStringLiteral("stats-row-0")));
    EXPECT_EQ(tapped, QList<QString>({"7"}));
    QWidget* icon = kit::byKey(&card, QStringLiteral("stats-row-filter"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "Filtrer sur cette ligne");
    EXPECT_EQ(card.findChildren<QWidget*>(QStringLiteral("stats-row-filter")).size(), 1);
}
