/*
 * Checks how the billing, HR and store-order statistics sources turn a query into HTTP requests
 * and a JSON answer into a report of ready-to-show French texts. Request tests run a source's load
 * against a local backend and compare the recorded query strings; most figure and table tests skip
 * the network and hand parsed JSON straight to the static reportOf. The last tests follow a PDF
 * export from its creation through polling to the file. The fixture loads both API addresses from
 * the backend before each test and unloads them afterwards.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "stats/sources/gestion_stats_source.h"
#include "stats/sources/order_report_stats_source.h"
#include "stats/sources/rh_stats_source.h"

#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Midnight in the local time zone. Used as the end of a period it names the last day included: 31
// March goes out as fin=2025-03-31.
QDateTime reportDay(int year, int month, int date) { return QDateTime(QDate(year, month, date), QTime(0, 0)); }

// The preset is custom, so the sources work from the two dates given and the test doesn't depend
// on today's date.
StatsQuery reportQuery(QDateTime start, QDateTime end, StatsGranularity granularity = StatsGranularity::day, StatsTextMap filters = {})
{
    return StatsQuery{StatsPeriod{StatsPreset::custom, std::move(start), std::move(end)}, granularity, std::move(filters)};
}

Json reportParsed(const char* text) { return json::parse(QByteArray(text)); }

// Returns the message instead of letting the exception out, so a test can compare it as text. A
// run that doesn't throw gives a marker string, which makes the comparison fail with a readable
// difference.
QString reportFailureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& failure) {
        // What the statistics screen shows.
        return stripExceptionPrefix(errorText(failure));
    }
    return QStringLiteral("(no failure)");
}

// Keeps the texts alone; drill-down keys, titles and columns are checked separately where they
// matter.
QList<QList<QString>> reportCells(const StatsTable& table)
{
    QList<QList<QString>> cells;
    for (const StatsRow& row : table.rows)
        cells.append(row.cells);
    return cells;
}

// The marker tells a missing figure from one whose text is empty or wrong. The first figure with
// the label wins.
QString reportKpiValue(const StatsReport& report, const QString& label)
{
    for (const StatsKpi& kpi : report.kpis)
        if (kpi.label == label)
            return kpi.value;
    return QStringLiteral("(absent)");
}

// The pointer leads into the report's own list, so the report must outlive it: keep the report in
// a variable, don't pass a temporary. Null when no figure has the label.
const StatsKpi* reportKpi(const StatsReport& report, const QString& label)
{
    for (const StatsKpi& kpi : report.kpis)
        if (kpi.label == label)
            return &kpi;
    return nullptr;
}

// Narrow no-break space, which separates thousands in the expected texts. The euro sign is
// preceded by a different one, U+00A0, so the two can't be swapped in a comparison.
const QString kReportNarrow = QString(QChar(0x202F));

class ReportSourcesTest : public ::testing::Test {
protected:
    // One address ends with a slash and the other doesn't, yet the tests register /g/statistics
    // and /rh/statistics: both spellings must lead to a single slash in the path.
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\nRH_API_BASE_URL=%1/rh\n").arg(backend.baseUrl())); }
    void TearDown() override { AppConfig::unload(); }
    FakeBackend backend;
    TestSession session;
};

// ---- billing

TEST_F(ReportSourcesTest, BillingAsksForThePeriodInItsOwnWordsAndTheDrillDowns)
{
    backend.on("GET", "/g/statistics", 200, R"({"data":{}})");
    const GestionStatsSource source;
    // The second case pins the encoding: a space becomes %20 and the brackets of the list
    // parameters are escaped. The third lists the product first, but the client must still come
    // first in the request.
    const struct {
        StatsGranularity granularity;
        StatsTextMap filters;
        const char* query;
    } cases[] = {
        {StatsGranularity::day, {}, "periode=personnalisee&debut=2025-03-01&fin=2025-03-31&granularite=jour"},
        {StatsGranularity::week, {{"client", "c 1"}}, "periode=personnalisee&debut=2025-03-01&fin=2025-03-31&granularite=semaine&clients%5B%5D=c%201"},
        {StatsGranularity::month, {{"product", "p-2"}, {"client", "c-1"}},
         "periode=personnalisee&debut=2025-03-01&fin=2025-03-31&granularite=mois&clients%5B%5D=c-1&produits%5B%5D=p-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Requests pile up across cases; without this the count below would be 2 on the second
        // pass.
        backend.clearRequests();
        kit::await(source.load(reportQuery(reportDay(2025, 3, 1), reportDay(2025, 3, 31), c.granularity, c.filters)));
        ASSERT_EQ(backend.requests().size(), 1);
        // Compared as raw text, so parameter order and escaping are part of what is checked.
        EXPECT_EQ(backend.requests()[0].query, QString::fromLatin1(c.query));
    }
}

TEST_F(ReportSourcesTest, BillingWithNothingShowsSevenZerosAndFourEmptyTables)
{
    const StatsReport report = GestionStatsSource::reportOf(Json::object());
    ASSERT_EQ(report.kpis.size(), 7);
    for (const StatsKpi& kpi : report.kpis) {
        SCOPED_TRACE(kpi.label.toStdString());
        // The number of invoices is a plain count; the other six figures are amounts and show
        // cents even at zero.
        EXPECT_EQ(kpi.value, kpi.label == QStringLiteral("Factures émises") ? QStringLiteral("0") : QStringLiteral("0,00\u00A0€"));
        // There is no previous period in an empty answer, so there is nothing to compare with.
        EXPECT_FALSE(kpi.change);
    }
    EXPECT_FALSE(report.series);
    ASSERT_EQ(report.tables.size(), 4);
    for (const StatsTable& table : report.tables)
        EXPECT_TRUE(table.rows.isEmpty()) << table.title.toStdString();
    EXPECT_TRUE(report.filters.isEmpty());
    EXPECT_FALSE(report.scopeLabel);
}

TEST_F(ReportSourcesTest, BillingFiguresChartAndTables)
{
    // Amounts come in cents, as numbers or as numeric strings. The series and the lists also hold
    // odd entries on purpose: a bare number, a repeated month, a month without sales, null or
    // missing fields.
    const StatsReport report = GestionStatsSource::reportOf(reportParsed(R"({
      "kpis": {"en_retard_minor": 150000, "ca_ht": "100050.5", "nb_factures": "12.9", "panier_moyen": 0.5},
      "precedents": {"en_retard_minor": 100000, "ca_ht": 0},
      "serie_ventes": [{"cle": "2025-03", "libelle": "mars", "ca_ht": 1000}, {"cle": "2025-04", "libelle": "avril", "ca_ht": 2000}, 7],
      "serie_encaissements": [{"cle": "2025-03", "encaisse": 10}, {"cle": "2025-03", "encaisse": 30}, {"cle": "2030-01", "encaisse": 99}],
      "par_client": [{"libelle": "Dupont", "documents": 3, "montant": 12345, "client_uuid": "c-1"},
                     {"libelle": "Comptoir", "documents": 1, "montant": 0.5, "client_uuid": null}],
      "par_produit": [{"libelle": "Pain", "quantite": 2.5, "montant": 100, "product_uuid": "p-1"}, {"libelle": "Tarte", "quantite": 3},
                      {"libelle": "Farine", "quantite": 1e20}],
      "par_moyen": [{"moyen": "paypal", "montant": 1}, {"moyen": "CASH"}, {"moyen": "cash"}, {"moyen": "direct_debit"}, {"moyen": ""}],
      "factures_en_retard": [{"numero": "F-1", "client": "Dupont", "echeance": "2024-03-05", "solde": 200},
                             {"numero": null, "echeance": ""}]
    })"));
    const StatsKpi* late = reportKpi(report, QStringLiteral("En retard"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->value, QStringLiteral("1") + kReportNarrow + QStringLiteral("500,00\u00A0€"));
    // From 100000 to 150000 cents is a rise of 50 percent. It is flagged as bad news below, since
    // more overdue money isn't an improvement.
    EXPECT_EQ(late->change, 50.0);
    EXPECT_FALSE(late->higherIsBetter);
    // Half a cent rounds away from zero; a zero base has no change.
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Chiffre d’affaires HTVA")), QStringLiteral("1") + kReportNarrow + QStringLiteral("000,51\u00A0€"));
    EXPECT_FALSE(reportKpi(report, QStringLiteral("Chiffre d’affaires HTVA"))->change);
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Panier moyen")), QStringLiteral("0,01\u00A0€"));
    // Counts are cut, not rounded: "12.9" gives 12, whereas the amounts above round their half
    // cents up.
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Factures émises")), QStringLiteral("12"));

    ASSERT_TRUE(report.series);
    EXPECT_EQ(report.series->title, QStringLiteral("Chiffre d’affaires et encaissements"));
    // The sales series sets the months of the chart; its stray 7 isn't an object and is dropped
    // without shifting the others.
    EXPECT_EQ(report.series->labels, (QList<QString>{"mars", "avril"}));
    ASSERT_EQ(report.series->lines.size(), 2);
    // Chart values stay in cents as received; they aren't turned into euros or text here.
    EXPECT_EQ(report.series->lines[0].values, (QList<double>{1000, 2000}));
    EXPECT_EQ(report.series->lines[1].label, QStringLiteral("Encaissé"));
    // Payments are matched to the sales months by key. March appears twice and the later 30
    // replaces the 10 rather than adding to it, April has none and gives 0, and January 2030 has
    // no sales month, so its 99 is left out.
    EXPECT_EQ(report.series->lines[1].values, (QList<double>{30, 0}));

    const StatsTable& clients = report.tables[0];
    // 12345 cents read as 123,45 €, and half a cent rounds up to 0,01 €.
    EXPECT_EQ(reportCells(clients), (QList<QList<QString>>{{"Dupont", "3", "123,45\u00A0€"}, {"Comptoir", "1", "0,01\u00A0€"}}));
    EXPECT_EQ(clients.rows[0].filterKey, QStringLiteral("client"));
    EXPECT_EQ(clients.rows[0].filterValue, QStringLiteral("c-1"));
    EXPECT_EQ(clients.rows[0].filterLabel, QStringLiteral("Dupont"));
    // Without a client id there is nothing to filter on, so the row is shown but offers no
    // drill-down.
    EXPECT_FALSE(clients.rows[1].filterKey);
    const StatsTable& products = report.tables[1];
    // A quantity past 64 bits is written whole, never cast.
    const QString huge = QStringLiteral("100") + kReportNarrow + "000" + kReportNarrow + "000" + kReportNarrow + "000" + kReportNarrow + "000"
                         + kReportNarrow + "000" + kReportNarrow + "000";
    // Whole quantities show no decimals and others show two: 3 stays "3" and 2.5 becomes "2,50". A
    // missing amount counts as zero.
    EXPECT_EQ(reportCells(products),
              (QList<QList<QString>>{{"Pain", "2,50", "1,00\u00A0€"}, {"Tarte", "3", "0,00\u00A0€"}, {"Farine", huge, "0,00\u00A0€"}}));
    EXPECT_EQ(products.rows[0].filterKey, QStringLiteral("product"));
    EXPECT_FALSE(products.rows[1].filterKey);
    // Codes are matched by exact case: "cash" becomes Espèces while "CASH" stays as received. An
    // empty code shows a dash.
    EXPECT_EQ(reportCells(report.tables[2]), (QList<QList<QString>>{{"Paypal", "0,01\u00A0€"}, {"CASH", "0,00\u00A0€"}, {"Espèces", "0,00\u00A0€"},
                                                                {"Domiciliation", "0,00\u00A0€"}, {"—", "0,00\u00A0€"}}));
    // A null number, a missing client and an empty date each show a dash, so the second row keeps
    // its four cells; its missing balance reads as 0,00 €.
    EXPECT_EQ(reportCells(report.tables[3]), (QList<QList<QString>>{{"F-1", "Dupont", "05/03/2024", "2,00\u00A0€"}, {"—", "—", "—", "0,00\u00A0€"}}));
}

// A list that arrives as something else must stop the report with one readable message instead of
// showing an empty table that looks like a real result.
TEST_F(ReportSourcesTest, AnswersOfTheWrongKindFailInFrench)
{
    const QString expected = QStringLiteral("Réponse inattendue du serveur.");
    for (const char* answer : {R"({"par_client": {"a": 1}})", R"({"serie_ventes": "x"})", R"({"factures_en_retard": 3})"})
        EXPECT_EQ(reportFailureOf([&] { GestionStatsSource::reportOf(reportParsed(answer)); }), expected) << answer;
    // Objects of the wrong kind read as empty.
    EXPECT_EQ(GestionStatsSource::reportOf(reportParsed(R"({"kpis": [1], "par_moyen": null})")).kpis.size(), 7);
    for (const char* answer : {R"({"workers": {}})", R"({"options": {"establishments": "Namur"}})", R"({"series": 1})"})
        EXPECT_EQ(reportFailureOf([&] { RhStatsSource::reportOf(reportParsed(answer), Json::object()); }), expected) << answer;
    // The store-order source is stricter about objects than billing: a list in place of kpis fails
    // here. The bad preparation fails too although the clients variant is asked for, so the check
    // isn't limited to the chosen form.
    for (const char* answer : {R"({"kpis": []})", R"({"by_client": 1})", R"({"preparation": {"categories": "x"}})", R"({"scope_label": 4})"})
        EXPECT_EQ(reportFailureOf([&] { OrderReportStatsSource::reportOf(reportParsed(answer), "clients"); }), expected) << answer;
}

// ---- HR

TEST_F(ReportSourcesTest, TheHrPreviousPeriodStepsInCalendarDays)
{
    // Fixes the zone so that the clock changes below fall on the same dates on whatever machine
    // runs the test.
    const TimeZoneScope brussels("Europe/Brussels");
    // The previous period has as many days as the current one and ends the day before it starts: 1
    // to 30 June is 30 days, hence 2 to 31 May. Counting in hours would go wrong for 31 March: 30
    // March has 23 hours, so going back 24 hours from midnight lands at 23:00 on the 29th instead
    // of on the 30th.
    const struct {
        QDateTime start, end;
        QDate previousStart, previousEnd;
    } cases[] = {
        {reportDay(2025, 6, 1), reportDay(2025, 6, 30), QDate(2025, 5, 2), QDate(2025, 5, 31)},
        {reportDay(2025, 6, 12), reportDay(2025, 6, 12), QDate(2025, 6, 11), QDate(2025, 6, 11)},
        // The clock goes forward on 30 March 2025 and back on 26 October.
        {reportDay(2025, 4, 1), reportDay(2025, 4, 1), QDate(2025, 3, 31), QDate(2025, 3, 31)},
        {reportDay(2025, 3, 31), reportDay(2025, 4, 6), QDate(2025, 3, 24), QDate(2025, 3, 30)},
        {reportDay(2025, 3, 24), reportDay(2025, 3, 31), QDate(2025, 3, 16), QDate(2025, 3, 23)},
        {reportDay(2025, 10, 27), reportDay(2025, 10, 27), QDate(2025, 10, 26), QDate(2025, 10, 26)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString());
        const auto [start, end] = RhStatsSource::previousPeriod(StatsPeriod{StatsPreset::custom, c.start, c.end});
        EXPECT_EQ(start, c.previousStart);
        EXPECT_EQ(end, c.previousEnd);
    }
}

// One load sends two requests, for the chosen period and for the one before it. Both must carry
// the same filters, or the changes would compare different groups of people. The unknown filter
// "other" is left out, and establishment precedes worker_id whatever the order given.
TEST_F(ReportSourcesTest, BothHrRequestsCarryTheSameParameters)
{
    backend.on("GET", "/rh/statistics", 200, R"({})");
    const RhStatsSource source;
    kit::await(source.load(reportQuery(reportDay(2025, 6, 1), reportDay(2025, 6, 30), StatsGranularity::week,
                                   {{"worker_id", "w 7"}, {"other", "x"}, {"establishment", "Namur"}})));
    QStringList queries;
    for (const RecordedRequest& request : backend.requests())
        queries.append(request.query);
    // The two requests may arrive in either order; sorting puts the one starting in May first.
    queries.sort();
    EXPECT_EQ(queries, (QStringList{"from=2025-05-02&to=2025-05-31&granularity=week&establishment=Namur&worker_id=w%207",
                                    "from=2025-06-01&to=2025-06-30&granularity=week&establishment=Namur&worker_id=w%207"}));
}

TEST_F(ReportSourcesTest, BothHrRequestsAreInFlightTogether)
{
    // Each answer waits until the other request has arrived: asked one
    // after the other, the first would give up and answer 500.
    std::mutex lock;
    // Shared by both runs of the handler, which captures them by reference. That holds because the
    // load is awaited before they go out of scope. The handler blocks while it waits, so the
    // backend has to serve the two requests on separate threads.
    std::condition_variable arrived;
    int waiting = 0;
    backend.on("GET", "/rh/statistics", [&](const RecordedRequest& request) {
        std::unique_lock<std::mutex> hold(lock);
        ++waiting;
        arrived.notify_all();
        // Waiting releases the lock, which lets the second request in to raise the count. The
        // condition is checked before sleeping, so the second one finds 2 and goes straight on. On
        // a timeout the result is false.
        const bool both = arrived.wait_for(hold, 5s, [&] { return waiting >= 2; });
        if (!both)
            return FakeResponse::json(500, R"({"message":"seul"})");
        // The start date tells the two periods apart, since arrival order doesn't. 7200 seconds
        // against 3600 gives +100 percent; mixed up, the answers would give -50.
        const bool current = request.queryValue(QStringLiteral("from")) == u"2025-06-01";
        return FakeResponse::json(200, current ? R"({"totals":{"worked_seconds":7200}})" : R"({"totals":{"worked_seconds":3600}})");
    });
    const StatsReport report = kit::await(RhStatsSource().load(reportQuery(reportDay(2025, 6, 1), reportDay(2025, 6, 30))));
    EXPECT_EQ(reportKpi(report, QStringLiteral("Heures prestées"))->change, 100.0);
}

// The comparison is an extra: when its request fails, the report still appears, with the same
// values and no changes. When the current period fails, the load fails with the server's message.
TEST_F(ReportSourcesTest, AFailingPreviousHrPeriodOnlyLosesTheChanges)
{
    const QByteArray answer = R"({"totals":{"worked_seconds":5430,"approved_leave_days":2.5,"anomalies":3}})";
    backend.on("GET", "/rh/statistics", [answer](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("from")) == u"2025-06-01")
            return FakeResponse::json(200, answer);
        return FakeResponse::json(503, R"({"message":"Service en maintenance"})");
    });
    const StatsReport report = kit::await(RhStatsSource().load(reportQuery(reportDay(2025, 6, 1), reportDay(2025, 6, 30))));
    // The same answer read with an empty previous period gives the values the load should reach.
    const StatsReport alone = RhStatsSource::reportOf(json::parse(answer), Json::object());
    ASSERT_EQ(report.kpis.size(), 6);
    for (int i = 0; i < report.kpis.size(); ++i) {
        EXPECT_EQ(report.kpis[i].value, alone.kpis[i].value);
        EXPECT_FALSE(report.kpis[i].change);
    }
    // 5430 seconds are 90.5 minutes, rounded to 91, that is 1 h 31.
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Heures prestées")), QStringLiteral("1 h 31"));

    // The current period's failure is the load's.
    backend.on("GET", "/rh/statistics", 422, R"({"message":"Période invalide"})");
    EXPECT_EQ(reportFailureOf([] { kit::await(RhStatsSource().load(reportQuery(reportDay(2025, 6, 1), reportDay(2025, 6, 30)))); }), QStringLiteral("Période invalide"));
}

TEST_F(ReportSourcesTest, HrFiguresTableAndFilters)
{
    // Unlike the billing amounts, the costs here are in euros, not cents: 1234.5 shows as 1 234,50
    // €. Ids and establishments come as numbers or as text, and the lists hold entries of the
    // wrong kind that must be skipped.
    const Json current = reportParsed(R"({
      "totals": {"worked_seconds": 36000, "overtime_seconds": 1800, "approved_leave_days": 2.26, "anomalies": 4.7,
                 "estimated_internal_cost": 1234.5},
      "series": [{"label": "S1", "worked_seconds": 3600}, "x"],
      "workers": [{"worker": {"id": 7, "first_name": "Ana", "last_name": "Lopez"}, "days_worked": 4.5, "worked_seconds": 3600,
                   "estimated_internal_cost": 10.005},
                  {"worker": {"id": "w-2", "last_name": "Martin"}}],
      "options": {"establishments": [12, "Namur"], "departments": null,
                  "workers": [{"id": 7, "first_name": "Ana", "last_name": "Lopez"}, 3]}
    })");
    const StatsReport report = RhStatsSource::reportOf(current, reportParsed(R"({"totals":{"worked_seconds":72000}})"));
    // The seventh figure is the estimated cost, there because the totals carry one.
    ASSERT_EQ(report.kpis.size(), 7);
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Heures prestées")), QStringLiteral("10 h"));
    // 36000 seconds against 72000 is half, hence -50 percent.
    EXPECT_EQ(report.kpis[0].change, -50.0);
    // Days of leave round to one decimal, 2.26 to 2,3, while the anomaly count below is cut, 4.7
    // to 4.
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Jours de congé")), QStringLiteral("2,3"));
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Anomalies de pointage")), QStringLiteral("4"));
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Coût interne estimé")), QStringLiteral("1") + kReportNarrow + QStringLiteral("234,50\u00A0€"));
    EXPECT_FALSE(reportKpi(report, QStringLiteral("Coût interne estimé"))->higherIsBetter);
    ASSERT_TRUE(report.series);
    EXPECT_EQ(report.series->labels, QList<QString>{"S1"});
    // A value missing from a point counts as 0, which keeps this line as long as the labels.
    EXPECT_EQ(report.series->lines[1].values, QList<double>{0});

    ASSERT_EQ(report.tables.size(), 1);
    const StatsTable& table = report.tables[0];
    EXPECT_EQ(table.columns.size(), 7);
    EXPECT_EQ(table.columns.last(), QStringLiteral("Coût estimé"));
    // Half a cent of cost rounds away from zero.
    EXPECT_EQ(reportCells(table), (QList<QList<QString>>{{"Ana Lopez", "4,5", "1 h", "0 h", "0 h", "0", "10,01\u00A0€"},
                                                     {"Martin", "0", "0 h", "0 h", "0 h", "0", "0,00\u00A0€"}}));
    EXPECT_EQ(table.rows[0].filterKey, QStringLiteral("worker_id"));
    // The numeric id 7 becomes text, because filters travel as text and must match the key in the
    // options below.
    EXPECT_EQ(table.rows[0].filterValue, QStringLiteral("7"));
    // With no first name the label is the last name alone, with no space left in front.
    EXPECT_EQ(table.rows[1].filterLabel, QStringLiteral("Martin"));

    ASSERT_EQ(report.filters.size(), 3);
    // Establishments are plain values, so each one is both the key and the label, the number 12
    // included.
    EXPECT_EQ(report.filters[0].options, (StatsTextMap{{"12", "12"}, {"Namur", "Namur"}}));
    // Null departments give an empty choice, but the filter keeps its place, so the workers stay
    // third.
    EXPECT_TRUE(report.filters[1].options.isEmpty());
    EXPECT_EQ(report.filters[1].label, QStringLiteral("Service"));
    // The stray 3 in the list isn't a worker and is dropped.
    EXPECT_EQ(report.filters[2].options, (StatsTextMap{{"7", "Ana Lopez"}}));

    // Without a cost (or with null): six figures, six columns.
    for (const char* totals : {R"({"totals":{"approved_leave_days":3}})", R"({"totals":{"estimated_internal_cost":null,"approved_leave_days":2.5}})"}) {
        // A null cost is treated like a missing one: the figure and its column both disappear
        // rather than show 0,00 €.
        const StatsReport plain = RhStatsSource::reportOf(reportParsed(totals), Json::object());
        EXPECT_EQ(plain.kpis.size(), 6) << totals;
        EXPECT_EQ(plain.tables[0].columns.size(), 6) << totals;
        EXPECT_EQ(reportKpiValue(plain, QStringLiteral("Jours de congé")), QString::fromLatin1(json::parse(QByteArray(totals))["totals"]["approved_leave_days"].get<double>() == 3 ? "3" : "2,5"));
    }
}

// Costs are received euros taken to cents on their decimals: on doubles
// 1,005 € × 100 is 100,499… and showed 1,00 €. Expected cents from Python's
// decimal, ROUND_HALF_UP.
TEST_F(ReportSourcesTest, HrCostsAreExactCents)
{
    // Each value sits on half a cent, where multiplying a double by 100 can fall just below the
    // half. One is sent as text, and the negative one must round away from zero too, to -0,01 €.
    const Json current = reportParsed(R"({
      "totals": {"estimated_internal_cost": 4.515},
      "workers": [{"worker": {"id": 1, "last_name": "Un"}, "estimated_internal_cost": 1.005},
                  {"worker": {"id": 2, "last_name": "Deux"}, "estimated_internal_cost": 4.515},
                  {"worker": {"id": 3, "last_name": "Trois"}, "estimated_internal_cost": 0.285},
                  {"worker": {"id": 4, "last_name": "Quatre"}, "estimated_internal_cost": "2.675"},
                  {"worker": {"id": 5, "last_name": "Cinq"}, "estimated_internal_cost": -0.005}]
    })");
    const StatsReport report = RhStatsSource::reportOf(current, Json::object());
    // The total is its own field, not the sum of the rows: the five costs add up to 8.475, not
    // 4.515.
    EXPECT_EQ(reportKpiValue(report, QStringLiteral("Coût interne estimé")), QStringLiteral("4,52\u00A0€"));
    QList<QString> costs;
    for (const QList<QString>& row : reportCells(report.tables[0]))
        costs.append(row.last());
    EXPECT_EQ(costs, (QList<QString>{"1,01\u00A0€", "4,52\u00A0€", "0,29\u00A0€", "2,68\u00A0€", "-0,01\u00A0€"}));
}

// ---- store orders

TEST_F(ReportSourcesTest, StoreOrderRequestsNameOnlyWhatIsChosen)
{
    backend.on("GET", "/g/reports/orders", 200, R"({"data":{}})");
    const OrderReportStatsSource source;
    // Without filters the origin falls back to store_order and no other filter is named. The
    // second case replaces that origin with "all" and adds the rest in a fixed order. The
    // granularity of the query isn't sent in either case.
    const struct {
        StatsTextMap filters;
        const char* query;
    } cases[] = {
        {{}, "source=store_order&from=2025-03-01&to=2025-03-31"},
        {{{"report", "preparation"}, {"category", "Pains"}, {"store_uuid", "s-1"}, {"source", "all"}},
         "source=all&from=2025-03-01&to=2025-03-31&report=preparation&category=Pains&store_uuid=s-1"},
    };
    for (const auto& c : cases) {
        backend.clearRequests();
        kit::await(source.load(reportQuery(reportDay(2025, 3, 1), reportDay(2025, 3, 31), StatsGranularity::day, c.filters)));
        ASSERT_EQ(backend.requests().size(), 1);
        EXPECT_EQ(backend.requests()[0].query, QString::fromLatin1(c.query));
    }
    EXPECT_EQ(source.reportVariants().size(), 4);
    // The position matters as well as the text: the variants are an ordered list and preparation
    // comes last.
    EXPECT_EQ(source.reportVariants()[3], (std::pair<QString, QString>{"preparation", "Préparation par date et catégorie"}));
}

TEST_F(ReportSourcesTest, QuantityTexts)
{
    // At most three decimals, without trailing zeros. Zeros are dropped after the comma alone, so
    // 10 stays "10", and a value that rounds to zero loses its minus sign: -0.0001 gives "0".
    const struct {
        double value;
        const char* text;
    } cases[] = {{2.5, "2,5"}, {3, "3"}, {0.125, "0,125"}, {10, "10"}, {1.0006, "1,001"}, {0, "0"}, {-0.0001, "0"},
                 // Halves away from zero on the decimal shown (printf gives 1,000 and 2,001), grouped.
                 {1.0005, "1,001"}, {2.0015, "2,002"}, {1234.5, "1\u202f234,5"}};
    for (const auto& c : cases)
        EXPECT_EQ(OrderReportStatsSource::quantityText(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST_F(ReportSourcesTest, StoreOrderTablesOfEachVariant)
{
    // One answer feeds the four variants. It holds both order_details and by_client, where the
    // details must win, but has by_category_client without category_products, so the categories
    // variant uses the summed form. Several lines lack a name, date, unit or category to exercise
    // the replacement texts.
    const Json data = reportParsed(R"({
      "kpis": {"orders": 2.6, "clients": "1", "total_minor": 1000.5},
      "order_details": [{"date": "2025-03-05", "client_name": "Dupont", "number": "C-1", "note": "Sans sel", "total_minor": 450,
                         "lines": [{"product_name": "Pain", "quantity": 1.5, "unit": "kg", "unit_price_minor": 300, "total_minor": 450}]},
                        {"number": null}],
      "by_client": {"rows": [{"client_name": "Ignoré"}]},
      "by_category_client": {"rows": [{"client_name": "Dupont", "quantity": 2, "total_minor": 10}], "total_quantity": 2, "total_minor": 10},
      "product_quantities": [{"date": "2025-03-05", "category": "Pains", "product_name": "Baguette", "quantity": 4, "estimated_weight_kg": 0.75},
                             {"date": "2025-03-05", "product_name": "Sel", "quantity": 1, "estimated_weight_kg": 0},
                             {"category": "Pains", "quantity": 2, "unit": "pc"}],
      "preparation": {"groups": [{"date": "2025-03-06", "category": "Pains",
                                  "lines": [{"product_name": "Baguette", "quantity": 1.5, "unit": "kg", "weight_kg": 1.5,
                                             "clients": [{"client_name": "Dupont", "quantity": 1}, {"quantity": 0.5}]},
                                            {"quantity": 2, "clients": "x"}]}],
                      "categories": ["Pains", "Tartes"]},
      "stores": [{"id": "s-1", "name": "Namur"}],
      "scope_label": "Commandes magasin, retraits du 1 au 31 mars"
    })");
    const StatsReport clients = OrderReportStatsSource::reportOf(data, "clients");
    // Rounded here, 2.6 to 3, where the billing source cuts its count.
    EXPECT_EQ(reportKpiValue(clients, QStringLiteral("Commandes")), QStringLiteral("3"));
    EXPECT_EQ(reportKpiValue(clients, QStringLiteral("Clients")), QStringLiteral("1"));
    EXPECT_EQ(reportKpiValue(clients, QStringLiteral("Montant TTC")), QStringLiteral("10,01\u00A0€"));
    EXPECT_EQ(clients.scopeLabel, QStringLiteral("Commandes magasin, retraits du 1 au 31 mars"));
    // One table per order, the nearly empty second order included; the by_client row named Ignoré
    // doesn't appear.
    ASSERT_EQ(clients.tables.size(), 2);
    EXPECT_EQ(clients.tables[0].title, QStringLiteral("05/03/2025 · Dupont"));
    // The note goes on a second line under the order number; without a note there is no second
    // line.
    EXPECT_EQ(clients.tables[0].subtitle, QStringLiteral("Commande C-1\nSans sel"));
    EXPECT_EQ(clients.tables[0].variant, QStringLiteral("clients"));
    // The last row comes from the order's own total_minor, and its blank cells keep it as wide as
    // the product rows.
    EXPECT_EQ(reportCells(clients.tables[0]), (QList<QList<QString>>{{"Pain", "Sans catégorie", "1,5", "kg", "3,00\u00A0€", "4,50\u00A0€"},
                                                                 {"Total commande", "", "", "", "", "4,50\u00A0€"}}));
    EXPECT_EQ(clients.tables[1].title, QStringLiteral("— · Client non renseigné"));
    EXPECT_EQ(clients.tables[1].subtitle, QStringLiteral("Commande "));
    EXPECT_EQ(clients.filters.size(), 2); // origin and store, no category outside preparation
    EXPECT_EQ(clients.filters[1].options, (StatsTextMap{{"s-1", "Namur"}}));

    const StatsReport categories = OrderReportStatsSource::reportOf(data, "categories");
    ASSERT_EQ(categories.tables.size(), 1);
    EXPECT_EQ(categories.tables[0].title, QStringLiteral("Par catégorie et client"));
    // The closing row takes total_quantity and total_minor from the answer: 10 cents show as 0,10
    // €.
    EXPECT_EQ(reportCells(categories.tables[0]), (QList<QList<QString>>{{"Sans catégorie", "Dupont", "2", "0,10\u00A0€"}, {"Total", "", "2", "0,10\u00A0€"}}));

    const StatsReport quantities = OrderReportStatsSource::reportOf(data, "quantities");
    // Dates and categories become heading rows inside a single table, the category indented by two
    // spaces. A new date starts its categories afresh, which is why Pains is headed twice. A
    // weight of 0 is left blank, like a missing one.
    EXPECT_EQ(reportCells(quantities.tables[0]), (QList<QList<QString>>{{"05/03/2025", "", "", "", ""},
                                                                    {"  Pains", "", "", "", ""},
                                                                    {"", "Baguette", "4", "", "0,75 kg"},
                                                                    {"  Sans catégorie", "", "", "", ""},
                                                                    {"", "Sel", "1", "", ""},
                                                                    {"—", "", "", "", ""},
                                                                    {"  Pains", "", "", "", ""},
                                                                    {"", "Produit non renseigné", "2", "pc", ""}}));

    const StatsReport preparation = OrderReportStatsSource::reportOf(data, "preparation");
    // Clients are joined in one cell with their share, and a nameless one is called Client. A
    // clients value that isn't a list reads as none, so the second line survives with a blank
    // cell.
    EXPECT_EQ(reportCells(preparation.tables[0]),
              (QList<QList<QString>>{{"06/03/2025", "Pains", "Baguette", "1,5 kg", "1,5 kg", "Dupont · 1, Client · 0,5"},
                                     {"06/03/2025", "Pains", "Produit non renseigné", "2", "", ""}}));
    // The category filter is offered for preparation. Its options come from the categories list,
    // so Tartes can be chosen although no group uses it.
    ASSERT_EQ(preparation.filters.size(), 3);
    EXPECT_EQ(preparation.filters[2].key, QStringLiteral("category"));
    EXPECT_EQ(preparation.filters[2].options, (StatsTextMap{{"Pains", "Pains"}, {"Tartes", "Tartes"}}));
}

// The presence of a key picks the form, not its content. A null or empty order_details still means
// the detailed form and gives no tables; the summed by_client table appears when that key is
// missing altogether.
TEST_F(ReportSourcesTest, TheKeyOfAFormDecidesItsTables)
{
    // The summed table ends with a total row, so an empty answer gives 1 row and one client gives
    // 2. The category tables have no such row: the two A lines, though not adjacent, share one
    // table of 2 rows, and a null category gets its own.
    const struct {
        const char* data;
        const char* variant;
        QList<QString> titles;
        int rows; // of the first table
    } cases[] = {
        {R"({"order_details": []})", "clients", {}, 0},
        {R"({"order_details": null, "by_client": {"rows": [{}]}})", "clients", {}, 0},
        {R"({})", "clients", {"Par date et client"}, 1},
        {R"({"by_client": {"rows": [{"orders": 1.5, "total_minor": 3}], "total_orders": 1.5}})", "clients", {"Par date et client"}, 2},
        {R"({"category_products": [{"category": "A"}, {"category": null}, {"category": "A"}]})", "categories", {"A", "Sans catégorie"}, 2},
        {R"({"category_products": null})", "categories", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const StatsReport report = OrderReportStatsSource::reportOf(reportParsed(c.data), QString::fromLatin1(c.variant));
        QList<QString> titles;
        for (const StatsTable& table : report.tables)
            titles.append(table.title);
        EXPECT_EQ(titles, c.titles);
        // Some cases expect no tables, and reading the first one would then be out of range.
        if (!report.tables.isEmpty())
            EXPECT_EQ(report.tables[0].rows.size(), c.rows);
        EXPECT_EQ(report.filters.size(), 1); // no stores listed
    }
}

// ---- store-order PDF

class OrderReportPdfTest : public ReportSourcesTest {
protected:
    // Shortens the pause between status requests while a test runs; at the normal pace each poll
    // would hold up the tests.
    ScopedTunable fast{GestionService::kExportPollInterval, 5ms};
};

// Follows a job to its end: a POST creates it, status requests repeat until it is done, then the
// file is fetched and its bytes are returned unchanged.
TEST_F(OrderReportPdfTest, ThePdfOfAVariantSendsItsFiltersAndFollowsTheJob)
{
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j1","status":"queued","progress":0,"step":"En file d’attente"}})");
    // The answers are given in order, so the first poll sees 40 percent and the second sees the
    // job done.
    backend.onSequence("GET", "/g/reports/orders/exports/j1",
                       {FakeResponse::json(200, R"({"data":{"id":"j1","status":"running","progress":40,"step":"Mise en page"}})"),
                        FakeResponse::json(200, R"({"data":{"id":"j1","status":"done","progress":100,"step":"Prêt"}})")});
    FakeResponse file;
    file.body = "%PDF-1.4 fake";
    file.contentType = "application/pdf";
    backend.on("GET", "/g/reports/orders/exports/j1/file", [file](const RecordedRequest&) { return file; });

    const OrderReportStatsSource source;
    const StatsQuery query = reportQuery(reportDay(2025, 3, 1), reportDay(2025, 3, 31), StatsGranularity::day,
                                     {{"report", "preparation"}, {"category", "Pains"}, {"store_uuid", "s-1"}});
    QList<std::pair<int, QString>> steps;
    const QByteArray bytes = kit::await(source.pdfVariantWithProgress(query, "preparation", [&steps](int percent, QString step) {
        steps.append({percent, step});
    }));
    EXPECT_EQ(bytes, "%PDF-1.4 fake");
    // The creation answer is reported as well, which is why two polls give three steps.
    EXPECT_EQ(steps, (QList<std::pair<int, QString>>{{0, "En file d’attente"}, {40, "Mise en page"}, {100, "Prêt"}}));
    // The export carries the same filters as the on-screen report plus the format, so the PDF
    // covers the same orders.
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/reports/orders/exports").last().body),
              reportParsed(R"({"format":"pdf","source":"store_order","from":"2025-03-01","to":"2025-03-31","report":"preparation",
                         "category":"Pains","store_uuid":"s-1"})"));

    // Other variants never send the category; pdf() asks for the clients.
    kit::await(source.pdfVariant(query, "quantities"));
    EXPECT_FALSE(json::has(json::parse(backend.requests("POST", "/g/reports/orders/exports").last().body), "category"));
    kit::await(source.pdf(query));
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/reports/orders/exports").last().body)["report"], "clients");
}

TEST_F(OrderReportPdfTest, AFailedJobGivesItsErrorAndAGoneOwnerStopsThePolling)
{
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j2","status":"failed","error":"Trop de commandes."}})");
    const OrderReportStatsSource source;
    const StatsQuery query = reportQuery(reportDay(2025, 3, 1), reportDay(2025, 3, 31));
    // The job has already failed in the creation answer, so its error comes out without a status
    // request.
    EXPECT_EQ(reportFailureOf([&] { kit::await(source.pdfVariant(query, "clients")); }), QStringLiteral("Trop de commandes."));

    // This job stays at running in each answer, so the polling can't end by itself; the owner's
    // deletion has to stop it.
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j3","status":"running","progress":10}})");
    backend.on("GET", "/g/reports/orders/exports/j3", 200, R"({"data":{"id":"j3","status":"running","progress":20}})");
    auto* owner = new QObject;
    bool ended = false;
    // Sets the flag whether the task returns or throws, because the test asks that it ends, not
    // how. The flag is held by reference, so it must outlive the coroutine.
    auto follow = [](QCoro::Task<QByteArray> task, bool& ended) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        ended = true;
    };
    int progressCalls = 0;
    // The first call reports the creation answer and the second the first poll. Deleting the owner
    // there, from inside the callback, is the hardest moment: the polling is still in the middle
    // of its round.
    QCoro::Task<void> running = follow(source.pdfVariantWithProgress(query, "clients", [&](int, QString) {
        if (++progressCalls == 2)
            delete owner;
    }, owner), ended);
    ASSERT_TRUE(kit::waitUntil([&] { return ended; }));
    // Exactly one status request: the deletion during the second report must prevent the next one.
    EXPECT_EQ(backend.count("GET", "/g/reports/orders/exports/j3"), 1);
}

} // namespace
