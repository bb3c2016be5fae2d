/*
 * Checks how a statistics source turns a JSON answer into a StatsReport: value formats, key
 * figures, chart, tables, filters and optional capabilities. The parsing tests hand literal JSON
 * straight to reportOf, while the loading test gives the source a loader coroutine and drives
 * load() with kit::await. Two coroutines take the place of the network: one records its arguments
 * and answers, the other throws. Lenient reading is the common thread, as input of a wrong kind
 * gives a dash, a zero or an empty list instead of an error.
 */
#include "core/utils/exceptions.h"
#include "stats/sources/api_stats_source.h"

#include <gtest/gtest.h>

#include "support/widget_kit.h"

namespace {

StatsReport reportOf(const char* answer) { return ApiStatsSource::reportOf(Json::parse(answer)); }

// Keeps the arguments of a loader call so that the test can compare them once the awaited load is
// over.
struct LoaderCall {
    QString from, to, granularity;
    StatsTextMap filters;
};

// The result goes through a raw pointer, so the LoaderCall must outlive the task. The other
// parameters are taken by value because a coroutine keeps its own copy of them, where a reference
// could dangle after the calling lambda returns.
QCoro::Task<Json> recordingLoader(LoaderCall* into, Json answer, QString from, QString to, QString granularity, StatsTextMap filters)
{
    *into = LoaderCall{from, to, granularity, filters};
    co_return answer;
}

QCoro::Task<Json> failingLoader()
{
    throw MessageException(QStringLiteral("Statistiques indisponibles (HTTP 503)."));
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // at the call itself instead of travelling inside the task to whoever awaits it.
    co_return Json::object();
}

// Adds one capability to the plain source through a second base class. The loader is left empty
// because this source is never asked to load.
class PdfStatsSource : public ApiStatsSource, public StatsPdfSource {
public:
    PdfStatsSource() : ApiStatsSource("Commandes", "commandes", {}) {}
    QCoro::Task<QByteArray> pdf(StatsQuery) const override { co_return QByteArray("%PDF"); }
};

} // namespace

// The screen finds the optional capabilities on the source object itself.
TEST(ApiStatsSourceTest, CapabilitiesAreFoundOnlyWhereImplemented)
{
    const ApiStatsSource plain("Rappels", "rappels", {});
    EXPECT_EQ(statsCapability<StatsPdfSource>(plain), nullptr);
    EXPECT_EQ(statsCapability<StatsReportVariantsSource>(plain), nullptr);
    const PdfStatsSource withPdf;
    // The lookup starts from the base type, which says nothing about PDF support, so the answer
    // has to come from the object behind the reference.
    const StatsSource& asSource = withPdf;
    ASSERT_NE(statsCapability<StatsPdfSource>(asSource), nullptr);
    EXPECT_EQ(kit::await(statsCapability<StatsPdfSource>(asSource)->pdf(StatsQuery{})), "%PDF");
    // Having the PDF capability must not make the PDF variants appear as well.
    EXPECT_EQ(statsCapability<StatsPdfVariantsSource>(asSource), nullptr);
}

TEST(ApiStatsSourceTest, LoadHandsTheQueryToTheLoaderAndReadsItsAnswer)
{
    LoaderCall call;
    const Json answer = Json::parse(R"({"kpis": [{"label": "Total", "value": 3}]})");
    // The lambda holds call by reference, so call is declared before the source and outlives it.
    // The answer is captured by copy.
    ApiStatsSource source(QStringLiteral("Caisse"), QStringLiteral("caisse"),
                          [&call, answer](QString from, QString to, QString granularity, StatsTextMap filters) {
                              return recordingLoader(&call, answer, from, to, granularity, filters);
                          });
    EXPECT_EQ(source.title(), "Caisse");
    EXPECT_EQ(source.fileName(), "caisse");
    // The year 987 checks that years are padded to four digits, giving "0987-03-04". The time of
    // day is not handed on.
    const StatsQuery query{StatsPeriod{StatsPreset::custom, QDateTime(QDate(987, 3, 4), QTime(0, 0)),
                                       QDateTime(QDate(2025, 12, 31), QTime(0, 0))},
                           StatsGranularity::week,
                           {{"shop", "7"}, {"agent", "a"}}};
    const StatsReport report = kit::await(source.load(query));
    EXPECT_EQ(call.from, "0987-03-04");
    EXPECT_EQ(call.to, "2025-12-31");
    EXPECT_EQ(call.granularity, "week");
    EXPECT_EQ(call.filters, query.filters);
    ASSERT_EQ(report.kpis.size(), 1);
    EXPECT_EQ(report.kpis.first().value, "3");
    // An answer without a scope label leaves the optional unset, not set to an empty text.
    EXPECT_FALSE(report.scopeLabel);

    const ApiStatsSource failing(QStringLiteral("Stock"), QStringLiteral("stock"),
                                 [](QString, QString, QString, StatsTextMap) { return failingLoader(); });
    // Caught by hand, not with EXPECT_THROW, because the message must also arrive unchanged.
    try {
        kit::await(failing.load(query));
        FAIL() << "the loader's failure must reach the caller";
    } catch (const MessageException& failure) {
        EXPECT_EQ(failure.message(), "Statistiques indisponibles (HTTP 503).");
    }
}

TEST(ApiStatsSourceTest, ValueFormatsByWord)
{
    const QString nnbsp(QChar(0x202F));
    // Percent and decimal keep one decimal unless the value is whole. That is judged before
    // rounding, so 12.96 gives "13,0 %" but 12 gives "12 %". Halves round away from zero: 12.25
    // becomes "12,3" and -2.5 becomes "-3". Money arrives in cents, so 123456 is 1 234,56 €. Hours
    // arrive in seconds: 5430 is 90.5 minutes, shown as 1 h 31. Format words are case-sensitive,
    // so "Percent" is treated as a count, like an empty word.
    const std::tuple<double, const char*, QString> cases[] = {
        {12.96, "percent", "13,0 %"},
        {12, "percent", "12 %"},
        {12.34, "decimal", "12,3"},
        {12.25, "decimal", "12,3"},
        {-12.25, "decimal", "-12,3"},
        {12.0, "decimal", "12"},
        {-0.04, "decimal", "-0,0"},
        {123456, "money", "1" + nnbsp + "234,56\u00A0€"},
        {5430, "hours", "1 h 31"},
        {2.5, "count", "3"},
        {-2.5, "count", "-3"},
        {2.5, "", "3"},
        {2.4, "Percent", "2"},
        {1234567, "count", "1234567"},
        // Beyond a 64-bit count (found by fuzzing): written, not cast, and
        // grouped like every figure.
        {1e20, "count", "100" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000"},
        {-1e20, "count", "-100" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000"},
        {1e20, "decimal", "100" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000"},
        {-1e20, "percent", "-100" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000 %"},
    };
    for (const auto& [value, format, expected] : cases)
        EXPECT_EQ(formatStatsValue(value, QString::fromUtf8(format)), expected) << value << " " << format;
}

TEST(ApiStatsSourceTest, KeyFiguresReadLeniently)
{
    // The last two entries are not objects and are dropped, so ten entries give eight key figures.
    const StatsReport report = reportOf(R"({"kpis": [
        {"label": "Marge", "value": 12.96, "previous": 10, "format": "percent"},
        {"label": "Nul", "value": null, "previous": 4},
        {"label": "Sans base", "value": 7, "previous": 0},
        {"label": "Texte", "value": "12.5", "previous": "10", "format": "decimal", "higher_is_better": "false"},
        {"label": "Retards", "value": 2.5, "higher_is_better": false},
        {"label": "Virgule", "value": "1,5", "format": "decimal", "higher_is_better": null},
        {"label": "Absent", "previous": 3},
        {"label": "Vrai", "value": true},
        "not an object", 5
    ]})");
    struct Expected {
        const char* label;
        const char* value;
        std::optional<double> change;
        bool higherIsBetter;
    };
    // The change is a percentage of the previous value: (12.96 - 10) / 10 gives 29.6, and the
    // texts "12.5" and "10" give 25. A previous value of 0, or a null or absent value, leaves no
    // change. A text with a comma and a boolean both read as 0, while null and absent show a dash.
    // Only a real false clears higherIsBetter; the text "false" and null leave it true.
    const Expected expected[] = {
        {"Marge", "13,0 %", 29.6, true},   {"Nul", "—", std::nullopt, true},    {"Sans base", "7", std::nullopt, true},
        {"Texte", "12,5", 25.0, true},     {"Retards", "3", std::nullopt, false}, {"Virgule", "0", std::nullopt, true},
        {"Absent", "—", std::nullopt, true}, {"Vrai", "0", std::nullopt, true},
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(report.kpis.size(), std::size(expected));
    for (qsizetype i = 0; i < report.kpis.size(); ++i) {
        const StatsKpi& kpi = report.kpis.at(i);
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(kpi.label, expected[i].label);
        EXPECT_EQ(kpi.value, expected[i].value);
        // Both sides must agree on having a change before either optional is dereferenced below.
        ASSERT_EQ(kpi.change.has_value(), expected[i].change.has_value());
        if (kpi.change)
            EXPECT_NEAR(*kpi.change, *expected[i].change, 1e-9);
        EXPECT_EQ(kpi.higherIsBetter, expected[i].higherIsBetter);
    }
}

TEST(ApiStatsSourceTest, ChartTablesAndFilters)
{
    const StatsReport report = reportOf(R"({
        "series": {"title": "CA", "labels": ["janv.", 2], "format": "money",
                   "lines": [{"label": "2025", "values": [150, "2.5", "x"]}, 3, {"label": "Vide"}]},
        "tables": [{"title": "Top", "columns": ["Client", 2], "rows": [[null, 5, "a"], {"c": 1}, [1.5, true]]}, "x"],
        "filters": [{"key": "shop", "label": "Boutique", "options": {"9": "Nord", "1": 42, "5": null}}, {"key": "x"}]
    })");
    ASSERT_TRUE(report.series);
    EXPECT_EQ(report.series->title, "CA");
    EXPECT_EQ(report.series->labels, (QList<QString>{"janv.", "2"}));
    // The bare 3 is dropped, but the line without values stays, with an empty list.
    ASSERT_EQ(report.series->lines.size(), 2);
    // A numeric text is read as its number, and a text that is no number becomes 0, so the points
    // stay aligned with their labels.
    EXPECT_EQ(report.series->lines.at(0).values, (QList<double>{150, 2.5, 0}));
    EXPECT_TRUE(report.series->lines.at(1).values.isEmpty());
    EXPECT_EQ(report.series->format(123456), "1" + QString(QChar(0x202F)) + "234,56\u00A0€");

    ASSERT_EQ(report.tables.size(), 1);
    const StatsTable& table = report.tables.first();
    EXPECT_EQ(table.columns, (QList<QString>{"Client", "2"}));
    // A row that is not a list keeps its place as an empty row, unlike a table that is not an
    // object, which disappears.
    ASSERT_EQ(table.rows.size(), 3);
    EXPECT_EQ(table.rows.at(0).cells, (QList<QString>{"—", "5", "a"}));
    EXPECT_TRUE(table.rows.at(1).cells.isEmpty());
    // A number cell is a French figure, never a decimal point.
    EXPECT_EQ(table.rows.at(2).cells, (QList<QString>{"1,5", "true"}));
    // Cells keep their decimals, so 4.515 is not cut to one, and large figures are grouped. A text
    // cell stays as sent: "12.5" keeps its point.
    const StatsReport figuresReport = reportOf(R"({"tables": [{"title": "T", "columns": ["a"],
        "rows": [[4.515, -0.05, 1234567.25, 12.0, 1e20, "12.5", 0]]}]})");
    const QString nnbsp(QChar(0x202F));
    EXPECT_EQ(figuresReport.tables.first().rows.first().cells,
              (QList<QString>{"4,515", "-0,05", "1" + nnbsp + "234" + nnbsp + "567,25", "12",
                              "100" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000" + nnbsp + "000", "12.5", "0"}));
    EXPECT_FALSE(table.rows.at(0).filterKey);
    EXPECT_FALSE(table.variant);

    ASSERT_EQ(report.filters.size(), 2);
    // A null option label becomes an empty text, whereas a null table cell becomes a dash.
    EXPECT_EQ(report.filters.at(0).options, (StatsTextMap{{"9", "Nord"}, {"1", "42"}, {"5", ""}}));
    EXPECT_TRUE(report.filters.at(1).options.isEmpty());

    // Labels decide the chart: lines without labels none, labels without lines one; a missing format counts.
    EXPECT_FALSE(reportOf(R"({"series": {"lines": [{"label": "a", "values": [1]}]}})").series);
    // An empty list of labels counts as no labels at all.
    EXPECT_FALSE(reportOf(R"({"series": {"labels": [], "lines": [{"label": "a", "values": [1]}]}})").series);
    const StatsReport bare = reportOf(R"({"series": {"labels": ["a"], "format": null}})");
    ASSERT_TRUE(bare.series);
    EXPECT_TRUE(bare.series->lines.isEmpty());
    EXPECT_EQ(bare.series->title, "");
    EXPECT_EQ(bare.series->format(2.5), "3");

    // Wrong kinds read as empty.
    for (const char* answer : {R"({})", R"({"kpis": {}, "series": [], "tables": 3, "filters": "x"})"}) {
        // The first answer lacks the four fields; the second has them all, each with the wrong
        // type.
        const StatsReport empty = reportOf(answer);
        EXPECT_TRUE(empty.kpis.isEmpty());
        EXPECT_FALSE(empty.series);
        EXPECT_TRUE(empty.tables.isEmpty());
        EXPECT_TRUE(empty.filters.isEmpty());
    }
}
