/*
 * Checks the store, production, statistics, label and order report operations of GestionService
 * against a fake backend, from the request that goes out to the result or failure text that comes
 * back. Operations made of one exchange are rows of a table that storeCases() builds and a single
 * test hands to runOperationCases(). The bodies for creating and updating a store are checked
 * without any network, as text. The order report export has a fixture of its own because it is a
 * sequence: a POST starts the job, GETs poll it until it is done or failed, and a last GET fetches
 * the PDF.
 */
#include "gestion_test_support.h"
#include "support/test_write.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <mutex>

using namespace gestion_test;

namespace {

Json storesJson(const char* text) { return json::parse(QByteArray(text)); }

// The productionSheetPdf and productLabelPdf rows expect these bytes back whole. The same
// productionSheetPdf call answered with "<html></html>" must fail, so the leading "%PDF" has to
// stay for the good rows to pass.
const QByteArray kPdfAnswer = "%PDF-1.7 fiche";

// A row reads: label, call, method, path, query, body sent, answer given, described result and,
// for PDF calls, the headers expected. Paths are written decoded and queries encoded. The id "7
// b?" therefore stands as it is in "/g/stores/7 b?", with an empty query to show that its question
// mark did not start one, while the search " pain " appears as q=%20pain%20, its spaces kept.
QList<OperationCase> storeCases()
{
    using G = const GestionService&;
    // Rows that look alike often differ in one rule. An answer without "data" gives "{}" for
    // storeOptions but is a failure for productionPlan. An optional argument that is not passed
    // leaves its key out: storeProducts without a search sends only page=1. A Json() value is
    // different, since it is sent as null: see min_quantity in updateStoreProduct and quantity in
    // adjustProduction. updateStore takes the id from the form for the path, so {"id":7} goes to
    // /g/stores/7 and the id is absent from the body.
    return {
        {"storeOptions", [](G g) { return describedResult(g.storeOptions()); }, "GET", "/g/stores/options", "", "", R"({"kinds":[]})", "{}"},
        {"createStore", [](G g) { return describedResult(g.createStore(testWrite(), storesJson(R"({"code":"S1","name":"Centre"})"))); }, "POST", "/g/stores", "",
         R"({"kind":"own","code":"S1","name":"Centre","address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})",
         kDataAnswer, "nothing"},
        {"updateStore", [](G g) { return describedResult(g.updateStore(testWrite(), storesJson(R"({"id":"7 b?","code":"S1","name":"Centre","active":true})"))); },
         "PUT", "/g/stores/7 b?", "",
         R"({"code":"S1","name":"Centre","products_warehouse_id":null,"establishment_code":null,"address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":true})",
         kDataAnswer, "nothing"},
        {"updateStore numeric id", [](G g) { return describedResult(g.updateStore(testWrite(), storesJson(R"({"id":7})"))); }, "PUT", "/g/stores/7", "",
         R"({"code":null,"name":null,"products_warehouse_id":null,"establishment_code":null,"address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})",
         kDataAnswer, "nothing"},
        {"storeClosures", [](G g) { return describedResult(g.storeClosures(QStringLiteral("s?1"))); }, "GET", "/g/stores/s?1/closures", "", "",
         kListAnswer, kList},
        {"addStoreClosure bare", [](G g) { return describedResult(g.addStoreClosure(testWrite(), QStringLiteral("s1"), QStringLiteral("2024-12-24"))); },
         "POST", "/g/stores/s1/closures", "", R"({"starts_on":"2024-12-24"})", kListAnswer, kList},
        {"addStoreClosure full",
         [](G g) {
             // With an end date and a reason given, ends_on and reason follow starts_on. The bare
             // row above sends starts_on alone, so the missing values are left out there and not
             // written as null.
             return describedResult(g.addStoreClosure(testWrite(), QStringLiteral("s1"), QStringLiteral("2024-12-24"), QStringLiteral("2024-12-26"), QStringLiteral("Noël")));
         },
         "POST", "/g/stores/s1/closures", "", R"({"starts_on":"2024-12-24","ends_on":"2024-12-26","reason":"Noël"})", kListAnswer, kList},
        {"removeStoreClosure", [](G g) { return describedResult(g.removeStoreClosure(testWrite(), QStringLiteral("s1"), QStringLiteral("c?2"))); }, "DELETE",
         "/g/stores/s1/closures/c?2", "", "", kListAnswer, kList},
        {"storeUsers", [](G g) { return describedResult(g.storeUsers(QStringLiteral("s1"))); }, "GET", "/g/stores/s1/users", "", "", kDataAnswer,
         kData},
        {"attachStoreUser", [](G g) { return describedResult(g.attachStoreUser(testWrite(), QStringLiteral("s1"), QStringLiteral("kc-1"))); }, "POST",
         "/g/stores/s1/users", "", R"({"keycloak_id":"kc-1"})", R"({"data":null})", "{}"},
        {"detachStoreUser", [](G g) { return describedResult(g.detachStoreUser(testWrite(), QStringLiteral("s1"), QStringLiteral("kc?1"))); }, "DELETE",
         "/g/stores/s1/users/kc?1", "", "", kDataAnswer, kData},
        {"storeProducts untrimmed", [](G g) { return describedResult(g.storeProducts(QStringLiteral("s1"), 2, QStringLiteral(" pain "))); }, "GET",
         "/g/stores/s1/products", "q=%20pain%20&page=2", "", kDataAnswer, kWhole},
        {"storeProducts bare", [](G g) { return describedResult(g.storeProducts(QStringLiteral("s1"))); }, "GET", "/g/stores/s1/products",
         "page=1", "", kDataAnswer, kWhole},
        {"updateStoreProduct", [](G g) { return describedResult(g.updateStoreProduct(testWrite(), QStringLiteral("s1"), QStringLiteral("p1"), true, Json())); },
         "PUT", "/g/stores/s1/products/p1", "", R"({"available":true,"min_quantity":null})", kDataAnswer, "nothing"},
        {"storeActivity", [](G g) { return describedResult(g.storeActivity(QStringLiteral("s1"), 3, QStringLiteral("sales"))); }, "GET",
         "/g/stores/s1/activity", "type=sales&page=3", "", kDataAnswer, kWhole},
        {"storeOrderList", [](G g) { return describedResult(g.storeOrderList(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"))); },
         "GET", "/g/production/orders", "from=2024-01-01&to=2024-01-31", "", kDataAnswer, kData},
        {"storeOrderList given empty",
         [](G g) {
             // An empty store is not the same as no store. QString() passed here still produces
             // store_uuid= in the query, whereas the row above passes no third argument and has no
             // such key. Treating empty text as absent would break this row.
             return describedResult(g.storeOrderList(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"), QString(), QStringLiteral("Marie")));
         },
         "GET", "/g/production/orders", "from=2024-01-01&to=2024-01-31&store_uuid=&seller=Marie", "", kDataAnswer, kData},
        {"productionPlan", [](G g) { return describedResult(g.productionPlan()); }, "GET", "/g/production/plan", "", "", kDataAnswer, kData},
        {"productionPlan without data", [](G g) { return describedResult(g.productionPlan()); }, "GET", "/g/production/plan", "", "",
         R"({"items":[]})", "fails Réponse Gestion API invalide."},
        {"productionPlanProducts", [](G g) { return describedResult(g.productionPlanProducts({})); }, "GET", "/g/production/plan/products", "q=",
         "", kListAnswer, kList},
        {"addProductionPlanItem", [](G g) { return describedResult(g.addProductionPlanItem(testWrite(), QStringLiteral("u-1"), QStringLiteral("Baguette"))); },
         "POST", "/g/production/plan", "", R"({"product_uuid":"u-1","product_name":"Baguette"})", kDataAnswer, "nothing"},
        {"updateProductionPlanItem", [](G g) { return describedResult(g.updateProductionPlanItem(testWrite(), 3, 1, Json(12.5))); }, "PUT",
         "/g/production/plan/3", "", R"({"weekday":1,"quantity":12.5})", kDataAnswer, kData},
        {"removeProductionPlanItem", [](G g) { return describedResult(g.removeProductionPlanItem(testWrite(), 3)); }, "DELETE", "/g/production/plan/3", "", "",
         "", "nothing"},
        {"productionSheet", [](G g) { return describedResult(g.productionSheet(QStringLiteral("2024-03-05"))); }, "GET", "/g/production/sheet",
         "date=2024-03-05", "", kDataAnswer, kData},
        {"adjustProduction", [](G g) { return describedResult(g.adjustProduction(testWrite(), QStringLiteral("2024-03-05"), QStringLiteral("croissant"), Json())); },
         "PUT", "/g/production/adjustments", "", R"({"date":"2024-03-05","key":"croissant","quantity":null})", kDataAnswer, "nothing"},
        {"productionSheetPdf", [](G g) { return describedResult(g.productionSheetPdf(QStringLiteral("2024-03-05"))); }, "GET",
         "/g/production/imprimer", "date=2024-03-05", "", kPdfAnswer, "bytes %PDF-1.7 fiche", SentHeaders::pdf},
        {"productionSheetPdf not a pdf", [](G g) { return describedResult(g.productionSheetPdf(QStringLiteral("2024-03-05"))); }, "GET",
         "/g/production/imprimer", "date=2024-03-05", "", "<html></html>", "fails Le serveur n’a pas renvoyé un PDF valide.",
         SentHeaders::pdf},
        {"commonStatistics",
         [](G g) {
             // The granularity comes twice, "day" as an argument and "week" among the extra pairs.
             // The extra value wins and keeps the place of the first, so the query has one
             // granularity=week right after the dates. The store key is new and goes to the end,
             // its space written as %20. The first argument is the path below the base address.
             return describedResult(g.commonStatistics(QStringLiteral("caisse/statistics"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"),
                                                       QStringLiteral("day"), {{"granularity", "week"}, {"store", "s 1"}}));
         },
         "GET", "/g/caisse/statistics", "from=2024-01-01&to=2024-01-31&granularity=week&store=s%201", "", kDataAnswer, kWhole},
        {"statistics bare",
         [](G g) { return describedResult(g.statistics(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"), QStringLiteral("mois"))); }, "GET",
         "/g/statistics", "periode=personnalisee&debut=2024-01-01&fin=2024-01-31&granularite=mois", "", kDataAnswer, kData},
        {"statistics two clients",
         [](G g) {
             // Each list entry becomes a pair of its own under a repeated key, in list order:
             // {"1", "2"} gives clients[]=1 and then clients[]=2, the brackets encoded as %5B%5D.
             // The bare row passes no lists and has neither key.
             return describedResult(g.statistics(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"), QStringLiteral("jour"), {"1", "2"}, {"p"}));
         },
         "GET", "/g/statistics",
         "periode=personnalisee&debut=2024-01-01&fin=2024-01-31&granularite=jour&clients%5B%5D=1&clients%5B%5D=2&produits%5B%5D=p", "", kDataAnswer,
         kData},
        {"orderReport",
         [](G g) {
             // The fields are source, from, to, report, category and store. The category is
             // nullopt and disappears from the query, while the store is an empty string and is
             // still sent as store_uuid=.
             return describedResult(g.orderReport({QStringLiteral("pos"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"),
                                                   QStringLiteral("summary"), std::nullopt, QString()}));
         },
         "GET", "/g/reports/orders", "source=pos&from=2024-01-01&to=2024-01-31&report=summary&store_uuid=", "", kDataAnswer, kData},
        {"productLabel", [](G g) { return describedResult(g.productLabel(QStringLiteral("u?1"), 3, QStringLiteral("2024-03-05"))); }, "GET",
         "/g/labels/u?1", "date=2024-03-05&copies=3", "", kDataAnswer, kData},
        {"productLabelPdf", [](G g) { return describedResult(g.productLabelPdf(QStringLiteral("u 1"), 3, QStringLiteral("2024-03-05"))); }, "GET",
         "/g/labels/u 1/pdf", "date=2024-03-05&copies=3", "", kPdfAnswer, "bytes %PDF-1.7 fiche", SentHeaders::pdf},
    };
}

// Comparing the dumped text makes the order of the keys part of the check: two bodies with the
// same values in another order count as different.
QString storeBody(const Json& body) { return QString::fromUtf8(json::dump(body)); }

// Timestamps of the requests a handler saw, in milliseconds from the start.
struct RequestTimes {
    // Guards the list of times, which request handlers fill through mark() and the test reads
    // through taken(), possibly on another thread. PollsOncePerIntervalUntilDone also borrows it
    // for its own list of answers. It is not recursive, so a handler that holds it must not call
    // mark().
    std::mutex lock;
    // Started by the constructor and not restarted, so the entries share one origin and can be
    // subtracted from each other.
    QElapsedTimer clock;
    QList<qint64> at;
    RequestTimes() { clock.start(); }
    void mark()
    {
        // The clock is read with the lock already held. Two handlers marking at once therefore
        // still append their times in ascending order.
        std::lock_guard guard(lock);
        at.append(clock.elapsed());
    }
    QList<qint64> taken()
    {
        // The list is copied under the lock, so the caller can index its copy without holding
        // anything.
        std::lock_guard guard(lock);
        return at;
    }
};

} // namespace

// Adds nothing to BackendTest but a suite name of its own; the backend the test uses comes from
// the base class.
class StoresRequestsTest : public BackendTest {};

TEST_F(StoresRequestsTest, EachOperationSendsItsRequestAndGivesItsShape) { runOperationCases(backend, storeCases()); }

// Feeds the same form to both body builders and compares each result as text. The builders are
// static, so no backend or session is needed. Neither body copies the form as it stands: keys are
// picked, ordered, defaulted or dropped by rules that differ between the two.
TEST(StoreForm, CreateAndUpdateBodies)
{
    struct Case {
        const char* form;
        const char* create;
        const char* update;
    };
    // Some rules only show when the two bodies are compared. Without products_warehouse_id or
    // establishment_code in the form, the create body leaves them out and the update body sends
    // null. A null journal_mode is dropped from both. The kind and the keys for a new warehouse
    // appear on create only, and the form's id in neither body. reseller_client_id comes second on
    // create but after establishment_code on update.
    const Case cases[] = {
        // Defaults: "own", Brussels, inactive.
        {R"({"code":"S1","name":"Centre","address":"Rue 1"})",
         R"({"kind":"own","code":"S1","name":"Centre","address":"Rue 1","timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})",
         R"({"code":"S1","name":"Centre","products_warehouse_id":null,"establishment_code":null,"address":"Rue 1","timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})"},
        // One coordinate only: neither goes; the number 1 is active, blank establishment code left out on create.
        {R"({"kind":"reseller","latitude":50.6,"longitude":null,"active":1,"establishment_code":"  ","timezone":null})",
         R"({"kind":"reseller","code":null,"name":null,"address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":true})",
         R"({"code":null,"name":null,"products_warehouse_id":null,"establishment_code":"  ","address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":true})"},
        // The text "1" is not active; a null link is cleared on update only.
        {R"({"active":"1","recurring_client_id":null,"latitude":50.6,"longitude":5.5,"journal_mode":null})",
         R"({"kind":"own","code":null,"name":null,"address":null,"latitude":50.6,"longitude":5.5,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})",
         R"({"code":null,"name":null,"products_warehouse_id":null,"establishment_code":null,"address":null,"latitude":50.6,"longitude":5.5,"timezone":"Europe/Brussels","order_cutoff_time":null,"recurring_client_id":null,"active":false})"},
        // Every key, in the order each body takes them.
        {R"({"id":4,"active":true,"delivery_note_email":null,"delivery_note_time":"18:00","delivery_note_auto":true,"order_cutoff_time":"14:00",
             "timezone":"Europe/Paris","recurring_client_id":9,"longitude":5.5,"latitude":50.6,"address":"Rue 2","establishment_code":"E-1",
             "journal_mode":"shared","new_warehouse_code":" ","new_warehouse_name":"Dépôt","create_warehouse":true,"products_warehouse_id":3,
             "name":"Gare","code":"S2","reseller_client_id":5,"kind":"reseller"})",
         R"({"kind":"reseller","reseller_client_id":5,"code":"S2","name":"Gare","products_warehouse_id":3,"create_warehouse":true,"new_warehouse_name":"Dépôt","journal_mode":"shared","establishment_code":"E-1","address":"Rue 2","latitude":50.6,"longitude":5.5,"recurring_client_id":9,"timezone":"Europe/Paris","order_cutoff_time":"14:00","delivery_note_auto":true,"delivery_note_time":"18:00","delivery_note_email":null,"active":true})",
         R"({"code":"S2","name":"Gare","products_warehouse_id":3,"journal_mode":"shared","establishment_code":"E-1","reseller_client_id":5,"address":"Rue 2","latitude":50.6,"longitude":5.5,"timezone":"Europe/Paris","order_cutoff_time":"14:00","recurring_client_id":9,"delivery_note_auto":true,"delivery_note_time":"18:00","delivery_note_email":null,"active":true})"},
        // A new warehouse only when asked with the boolean true; its code only when not blank.
        {R"({"create_warehouse":"true","new_warehouse_name":"X"})",
         R"({"kind":"own","code":null,"name":null,"address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})",
         R"({"code":null,"name":null,"products_warehouse_id":null,"establishment_code":null,"address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})"},
        {R"({"create_warehouse":true,"new_warehouse_code":"D2"})",
         R"({"kind":"own","code":null,"name":null,"create_warehouse":true,"new_warehouse_name":null,"new_warehouse_code":"D2","address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})",
         R"({"code":null,"name":null,"products_warehouse_id":null,"establishment_code":null,"address":null,"timezone":"Europe/Brussels","order_cutoff_time":null,"active":false})"},
    };
    // The cases have no names, so the form text is printed on a mismatch to tell which one failed.
    // EXPECT lets the remaining cases run.
    for (const Case& c : cases) {
        const Json form = storesJson(c.form);
        EXPECT_EQ(storeBody(GestionService::_createStoreBody(form)), QString::fromUtf8(c.create)) << c.form;
        EXPECT_EQ(storeBody(GestionService::_updateStoreBody(form)), QString::fromUtf8(c.update)) << c.form;
    }
}

TEST(OrderReportExport, PollsEveryOneAndAHalfSecondsByDefault)
{
    // The tests below put their own interval in place with ScopedTunable. This reads the value
    // that applies when none is in force.
    EXPECT_EQ(GestionService::kExportPollInterval.value(), std::chrono::milliseconds(1500));
}

// Holds what the export tests share: one filter, and a log of the progress calls that record()
// fills.
class OrderReportExportTest : public BackendTest {
protected:
    // The two std::nullopt fields do not end up alike in the body of the POST: the report is
    // written as null, while the store, the last field, is left out. "pain" is sent as the
    // category.
    GestionOrderReportFilter filter{QStringLiteral("pos"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"), std::nullopt,
                                    QStringLiteral("pain"), std::nullopt};
    // One entry for each progress call, in order of arrival, so a test can check the number of
    // calls as well as their values.
    QList<QPair<int, QString>> progress;
    // The callback keeps a pointer to the fixture, so it must not be called after the test has
    // ended. The tests that use it await the export before they return.
    std::function<void(int, QString)> record()
    {
        return [this](int value, QString step) { progress.append({value, step}); };
    }
};

// A job that is already done in the answer to its start needs no poll: the whole export is two
// requests, the POST and the download.
TEST_F(OrderReportExportTest, ImmediateDoneDownloadsWithoutWaiting)
{
    // A wait would outlast the test's own deadline.
    ScopedTunable interval(GestionService::kExportPollInterval, std::chrono::seconds(60));
    // The id is a number here and text in the tests below. Both kinds go into the path, 7 giving
    // /exports/7/file.
    backend.on("POST", "/g/reports/orders/exports", 201, R"({"data":{"id":7,"status":"done","progress":100,"step":"Prêt"}})");
    backend.on("GET", "/g/reports/orders/exports/7/file", [](const RecordedRequest&) { return reply(200, "%PDF-1.7 rapport", "application/pdf"); });
    const GestionService gestion;
    EXPECT_EQ(kit::await(gestion.orderReportPdf(testWrite(), nullptr, filter, record())), QByteArray("%PDF-1.7 rapport"));
    // The answer to the start is itself reported as progress, so there is one call even though
    // nothing was polled.
    EXPECT_EQ(progress, (QList<QPair<int, QString>>{{100, QStringLiteral("Prêt")}}));
    const auto sent = backend.requests();
    // Stops the test here if a request is missing, because the lines below index the list.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].body, R"({"format":"pdf","source":"pos","from":"2024-01-01","to":"2024-01-31","report":null,"category":"pain"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(sent[1].path, "/g/reports/orders/exports/7/file");
    EXPECT_EQ(sent[1].header("accept"), "application/pdf");
}

// Covers the three ways a start answer can end the export at once. The calls pass no owner and no
// progress callback, so both must be optional. outcome() wants a Json, hence the size of the
// bytes; it is the failure text that is compared.
TEST_F(OrderReportExportTest, FailedJobsFailWithTheirText)
{
    // With a null error the general text is used.
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j1","status":"failed","error":null}})");
    const GestionService gestion;
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.orderReportPdf(testWrite(), nullptr, filter)).size()); }),
              "fails L’export n’a pas pu être préparé.");
    // Registering the route again replaces its answer for the next call. This time the job brings
    // its own error text, which must come through unchanged.
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j1","status":"failed","error":"Aucune commande"}})");
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.orderReportPdf(testWrite(), nullptr, filter)).size()); }), "fails Aucune commande");
    // The job stands at the top level and not under "data". It must be refused even though its
    // status says done, so the status alone is not enough to go on to the download.
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"id":"j1","status":"done"})");
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.orderReportPdf(testWrite(), nullptr, filter)).size()); }), "fails Réponse Gestion API invalide.");
}

// Follows a job through its whole life: start, three polls, download. The start and the polls
// record their times, and the download does not, which is why four times are expected.
TEST_F(OrderReportExportTest, PollsOncePerIntervalUntilDone)
{
    // Short enough to keep the test quick, yet far larger than the 5 ms of tolerance used below.
    const std::chrono::milliseconds every(120);
    ScopedTunable interval(GestionService::kExportPollInterval, every);
    RequestTimes times;
    backend.on("POST", "/g/reports/orders/exports", [&](const RecordedRequest&) {
        times.mark();
        return reply(201, R"({"data":{"id":"j 1","status":"queued"}})");
    });
    // One answer for each expected poll, in order. They also exercise the reading of progress:
    // 10.7 is cut to 10, and a step that is null or absent becomes an empty text.
    QList<FakeResponse> polls{reply(200, R"({"data":{"id":"j 1","status":"running","progress":10.7,"step":"Calcul"}})"),
                              reply(200, R"({"data":{"id":"j 1","status":"running","progress":"50","step":null}})"),
                              reply(200, R"({"data":{"id":"j 1","status":"done","progress":100}})")};
    backend.on("GET", "/g/reports/orders/exports/j 1", [&](const RecordedRequest&) {
        // mark() has to come before the guard below, since it takes and releases the same lock.
        // The other way round, the handler would wait for itself. takeFirst() needs a list that is
        // not empty, so this handler can serve three polls and no more.
        times.mark();
        std::lock_guard guard(times.lock);
        return polls.takeFirst();
    });
    backend.on("GET", "/g/reports/orders/exports/j 1/file", [](const RecordedRequest&) { return reply(200, "%PDF-1.7", "application/pdf"); });
    // Lives until the export has been awaited, so this run is not cut short; the next test deletes
    // its owner midway.
    QObject owner;
    const GestionService gestion;
    EXPECT_EQ(kit::await(gestion.orderReportPdf(testWrite(), &owner, filter, record())), QByteArray("%PDF-1.7"));
    // The answer to the start first, then one call per poll; a progress that is not a number reads 0.
    EXPECT_EQ(progress, (QList<QPair<int, QString>>{{0, ""}, {10, "Calcul"}, {0, ""}, {100, ""}}));
    const QList<qint64> at = times.taken();
    ASSERT_EQ(at.size(), 4) << "the start and three polls, none between";
    // Each gap must be at least 120 - 5 = 115 ms. There is no upper limit, so a slow machine does
    // not fail the test.
    for (int i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], every.count() - 5) << "poll " << i;
    // The count is for this exact path, so the download under /file is not part of the three.
    EXPECT_EQ(backend.count("GET", "/g/reports/orders/exports/j 1"), 3);
    EXPECT_EQ(backend.requests("GET", "/g/reports/orders/exports/j 1")[0].header("content-type"), "application/json; charset=utf-8");
}

// The job stays "running" on each poll, so only the loss of the owner can end this export. It must
// then stop waiting, raise Cancelled and send nothing more.
TEST_F(OrderReportExportTest, EndsQuietlyOnceItsOwnerIsGone)
{
    const std::chrono::milliseconds every(150);
    ScopedTunable interval(GestionService::kExportPollInterval, every);
    backend.on("POST", "/g/reports/orders/exports", 201, R"({"data":{"id":"j2","status":"queued"}})");
    backend.on("GET", "/g/reports/orders/exports/j2", 200, R"({"data":{"id":"j2","status":"running","progress":5}})");
    // Created with new because the timer below deletes it while the export is still being awaited.
    // The QPointer turns null at that moment and lets the test check the deletion without touching
    // the object.
    auto* owner = new QObject;
    QPointer<QObject> watch(owner);
    int calls = 0;
    // The first call reports the start and the second the first poll. The deletion comes 150 / 2 =
    // 75 ms after that, inside the wait of 150 ms before the next poll. The owner is also the
    // timer's context object, so the timer cannot fire on an owner that is already gone.
    const auto onProgress = [&](int, QString) {
        // The screen goes away in the middle of the wait after the first poll.
        if (++calls == 2)
            QTimer::singleShot(every / 2, owner, [owner] { delete owner; });
    };
    const GestionService gestion;
    bool cancelled = false;
    // Cancelled has to reach the caller through the await. A normal return would leave the flag
    // false and fail the test.
    try {
        kit::await(gestion.orderReportPdf(testWrite(), owner, filter, onProgress));
    } catch (const Cancelled&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(calls, 2);
    // The export has ended: nothing is left to ask again.
    kit::settle();
    // Two separate checks: no request is still under way, and the poll made before the deletion
    // remained the only one.
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
    EXPECT_EQ(backend.count("GET", "/g/reports/orders/exports/j2"), 1) << "no request once the owner is gone";
}
