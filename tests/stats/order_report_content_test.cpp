/*
 * Checks the order report at two levels. The rules tests build OrderReportContent directly from
 * its inputs and inspect the widgets it creates. The screen tests put a StatsPage on a page stack
 * and let it load from a fake backend, so a change of filters or period runs through a request and
 * back to the display. The PDF tests add the export job: a POST creates it, polls held back by the
 * test report its progress, and the viewer then fetches the file. Clock and configuration are set
 * for each screen test and reset after it.
 */
#include "core/config/app_config.h"
#include "core/ui/page_stack.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/pdf_viewer_page.h"
#include "stats/order_report_content.h"
#include "stats/sources/order_report_stats_source.h"
#include "stats/stats_pages.h"

#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Midnight in the local time zone, so a TimeZoneScope has to be in place before this is called.
QDateTime contentDay(int year, int month, int date) { return QDateTime(QDate(year, month, date), QTime(0, 0)); }

// Both ends are days that belong to the period, so a single day has the same start and end.
StatsPeriod contentPeriod(QDateTime start, QDateTime end) { return StatsPeriod{StatsPreset::custom, std::move(start), std::move(end)}; }

// By default the period is the single day on which now falls, and no report means that no answer
// has come yet. The variants come from the real source, so the cards match what the screen offers.
StatsOrderReportInputs contentInputs(StatsTextMap filters = {}, std::optional<StatsReport> report = std::nullopt)
{
    StatsOrderReportInputs inputs;
    inputs.query = StatsQuery{contentPeriod(contentDay(2025, 3, 15), contentDay(2025, 3, 15)), StatsGranularity::day, std::move(filters)};
    inputs.report = std::move(report);
    inputs.reportVariants = OrderReportStatsSource().reportVariants();
    inputs.now = QDateTime(QDate(2025, 3, 15), QTime(10, 0));
    return inputs;
}

// Writes each item as text=data, so one comparison covers both what the user reads and what the
// filter sends. An item with empty data ends in "=".
QStringList itemsOf(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString());
    return items;
}

TEST(OrderReportContentRules, ColumnsAndAlignment)
{
    const struct {
        int width, variants, fields, kpis;
    } widths[] = {{320, 1, 1, 1}, {330, 2, 1, 1}, {359, 2, 1, 1}, {360, 2, 1, 3}, {440, 2, 2, 3}, {650, 2, 3, 3}, {1000, 4, 3, 3}};
    // The widths sit on both sides of the layout steps: at 359 three key figures are stacked in
    // one column, at 360 they stand side by side.
    for (const auto& w : widths) {
        EXPECT_EQ(OrderReportContent::variantColumns(w.width), w.variants) << w.width;
        EXPECT_EQ(OrderReportContent::fieldColumns(w.width), w.fields) << w.width;
        EXPECT_EQ(OrderReportContent::kpiColumns(w.width, 3), w.kpis) << w.width;
    }
    // With no key figure the answer is still one column, not zero.
    EXPECT_EQ(OrderReportContent::kpiColumns(500, 0), 1);
    for (const char* title : {"Qté", "Total TTC", "Montant", "P.U. HT", "À préparer"})
        EXPECT_TRUE(_ReportTable::numericColumn(QString::fromUtf8(title))) << title;
    // The whole title has to match: "À préparer" is numeric, while "À préparer ce jour" is not.
    for (const char* title : {"Cmd.", "Poids", "Produit", "À préparer ce jour"})
        EXPECT_FALSE(_ReportTable::numericColumn(QString::fromUtf8(title))) << title;
}

TEST(OrderReportContentRules, ShortcutsAreSelectedOnlyOnTheirExactPeriod)
{
    // The clock goes back on 26 October 2025 in Brussels: tomorrow is still the next calendar day.
    const TimeZoneScope brussels("Europe/Brussels");
    const QDateTime now(QDate(2025, 10, 25), QTime(23, 30));
    const QList<std::pair<QString, StatsPeriod>> shortcuts = OrderReportContent::shortcuts(now);
    ASSERT_EQ(shortcuts.size(), 4);
    EXPECT_EQ(shortcuts[1].first, QStringLiteral("Demain"));
    EXPECT_EQ(shortcuts[1].second.start, contentDay(2025, 10, 26));
    EXPECT_EQ(shortcuts[1].second.end, contentDay(2025, 10, 26));
    // Seven days counting today, from 25 to 31 October. Adding six times 24 hours to midnight on
    // the 25th would give 23:00 on the 30th, because the 26th lasts 25 hours here.
    EXPECT_EQ(shortcuts[2].second.end, contentDay(2025, 10, 31));
    EXPECT_EQ(shortcuts[3].second.start, contentDay(2025, 10, 1));

    // Start and end must both match. The 26th to the 27th starts like "Demain" but selects
    // nothing, and today alone selects chip 0 although chip 2 starts on the same day.
    const struct {
        StatsPeriod period;
        int selected; // the shortcut chip, -1 for none
    } cases[] = {
        {contentPeriod(contentDay(2025, 10, 26), contentDay(2025, 10, 26)), 1},
        {contentPeriod(contentDay(2025, 10, 26), contentDay(2025, 10, 27)), -1},
        {contentPeriod(contentDay(2025, 10, 25), contentDay(2025, 10, 25)), 0},
        {contentPeriod(contentDay(2025, 10, 25), contentDay(2025, 10, 31)), 2},
    };
    for (const auto& c : cases) {
        StatsOrderReportInputs inputs = contentInputs();
        inputs.query.period = c.period;
        inputs.now = now;
        OrderReportContent content(inputs);
        for (int i = 0; i < 4; ++i) {
            auto* chip = kit::byKey<TiskrelChoiceChip>(&content, QStringLiteral("order-report-shortcut-%1").arg(i));
            ASSERT_TRUE(chip);
            EXPECT_EQ(chip->isSelected(), i == c.selected) << i << " " << c.period.end.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(OrderReportContentRules, DropdownsAskForWhatTheirLabelSays)
{
    // This is the inner part of an answer: the backend wraps it in "data", as the screen tests
    // below do, but reportOf expects it unwrapped.
    const Json data = json::parse(QByteArray(R"({"stores":[{"id":"s-1","name":"Namur"}],"preparation":{"categories":[]}})"));
    StatsOrderReportInputs inputs = contentInputs({{"report", "preparation"}, {"store_uuid", "s-1"}},
                                                  OrderReportStatsSource::reportOf(data, "preparation"));
    // Collects the requested filters in order. The activated signal is emitted by hand further
    // down because Qt sends it only for a user's choice, not when code changes the current index.
    QList<std::pair<QString, QString>> chosen;
    inputs.onFilter = [&chosen](QString key, QString value) { chosen.append({key, value}); };
    OrderReportContent content(inputs);

    auto* origin = kit::byKey<QComboBox>(&content, QStringLiteral("order-report-filter-source"));
    auto* store = kit::byKey<QComboBox>(&content, QStringLiteral("order-report-filter-store_uuid"));
    auto* category = kit::byKey<QComboBox>(&content, QStringLiteral("order-report-filter-category"));
    ASSERT_TRUE(origin && store && category);
    EXPECT_EQ(itemsOf(origin), (QStringList{"Toutes les origines=all", "Commandes magasin=store_order", "Webshop=webshop", "Saisies dans Gestion=manual"}));
    // No source filter was given, and the dropdown then shows store orders, not every origin. This
    // is why every origin needs a value of its own, "all", instead of an empty one.
    EXPECT_EQ(origin->currentText(), QStringLiteral("Commandes magasin"));
    EXPECT_EQ(store->currentText(), QStringLiteral("Namur"));
    // An empty list of categories leaves one explanatory item with no data, and the dropdown is
    // disabled so that it cannot be chosen.
    EXPECT_EQ(itemsOf(category), QStringList{"Aucune catégorie sur cette période="});
    EXPECT_FALSE(category->isEnabled());
    // Every origin is asked as such; every store removes the store filter.
    emit origin->activated(0);
    emit store->activated(0);
    EXPECT_EQ(chosen, (QList<std::pair<QString, QString>>{{"source", "all"}, {"store_uuid", ""}}));

    // With every origin chosen, the dropdown stays on it.
    StatsOrderReportInputs every = contentInputs({{"source", "all"}}, OrderReportStatsSource::reportOf(data, "clients"));
    OrderReportContent again(every);
    EXPECT_EQ(kit::byKey<QComboBox>(&again, QStringLiteral("order-report-filter-source"))->currentText(), QStringLiteral("Toutes les origines"));
}

TEST(OrderReportContentRules, BeforeTheFirstAnswerAndAnEmptyReport)
{
    // Loading without a report is the state before the first answer: period and variants can
    // already be shown, but there are no dropdowns or key figures, and the exports are off.
    StatsOrderReportInputs waiting = contentInputs();
    waiting.loading = true;
    OrderReportContent first(waiting);
    EXPECT_TRUE(kit::byKey<QWidget>(&first, QStringLiteral("order-report-loading")));
    EXPECT_TRUE(kit::byKey<QWidget>(&first, QStringLiteral("order-report-range")));
    EXPECT_TRUE(first.findChildren<QComboBox*>().isEmpty());
    for (const char* key : {"order-report-excel", "order-report-pdf", "order-report-csv"})
        EXPECT_FALSE(kit::byKey<QPushButton>(&first, QString::fromLatin1(key))->isEnabled()) << key;
    EXPECT_TRUE(kit::byKey<QWidget>(&first, QStringLiteral("order-report-footnote")));
    EXPECT_FALSE(kit::byKey<QWidget>(&first, QStringLiteral("order-report-kpi")));
    // Without a "report" filter the client variant is the selected one.
    auto* selected = kit::byKey<QWidget>(&first, QStringLiteral("order-report-variant-clients"));
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->property("selected").toBool());
    // The selection is also put into words, so that a screen reader can announce it.
    EXPECT_EQ(selected->accessibleName(), QStringLiteral("Par client, sélectionné"));

    // An answer without orders differs from no answer: the three key figures are shown along with
    // the message.
    OrderReportContent empty(contentInputs({}, OrderReportStatsSource::reportOf(json::parse(QByteArray(R"({"order_details":[]})")), "clients")));
    EXPECT_TRUE(kit::byText(&empty, QStringLiteral("Aucune commande sur cette période."), false));
    EXPECT_EQ(empty.findChildren<QWidget*>(QStringLiteral("order-report-kpi")).size(), 3);
}

// ---- on the statistics screen, against the management backend

class OrderReportScreenTest : public ::testing::Test {
protected:
    // The configuration must be loaded before a page is opened, so that its requests go to this
    // backend. The base URL ends in /g, hence the /g prefix of the routes below. The clock is
    // fixed so that today does not depend on the day of the run.
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        Clock::setForTesting(QDateTime(QDate(2025, 3, 15), QTime(10, 0)));
        registerStatsPages();
    }
    void TearDown() override
    {
        // The stack goes first, and settle() lets pending work finish while clock and
        // configuration are still in place. Deleting a null stack is harmless if a test never
        // opened one.
        delete stack;
        kit::settle();
        statsOrderReportContent() = nullptr;
        Clock::setForTesting(std::nullopt);
        AppConfig::unload();
    }
    // Opens the screen and, when filters are given, applies them after the first load. The
    // recorded requests are cleared in between, so tests that pass filters count only what those
    // filters caused. The new load may still be running on return, so callers wait with settled().
    StatsPage* open(StatsTextMap filters = {})
    {
        stack = new TiskrelPageStack;
        stack->resize(1100, 800);
        page = new StatsPage(std::make_shared<OrderReportStatsSource>());
        stack->setRoot(page);
        stack->show();
        if (!filters.isEmpty()) {
            // ASSERT macros return from the enclosing function without a value, which does not
            // compile in a function returning a pointer, hence the lambda. A failure leaves the
            // lambda only, and open() goes on.
            [&] { ASSERT_TRUE(settled()); }();
            backend.clearRequests();
            page->_update(page->query().copyWith({.filters = filters}));
        }
        return page;
    }
    // Needs a report as well as the end of loading, so a load that ends without one runs into the
    // time limit and gives false.
    bool settled() { return kit::waitUntil([&] { return !page->isLoading() && page->report(); }); }
    // Looks the button up again on each call, after clearing deleted widgets, because the content
    // can be rebuilt when an answer arrives. Don't keep the pointer across a load. It may be null,
    // so waiting tests check that first.
    QPushButton* button(const char* key)
    {
        kit::dropDeleted();
        return kit::byKey<QPushButton>(stack, QString::fromLatin1(key), true);
    }
    FakeBackend backend;
    TestSession session;
    TiskrelPageStack* stack = nullptr;
    StatsPage* page = nullptr;
};

TEST_F(OrderReportScreenTest, APreparationWithoutCategoryIsAskedAgainWithTheFirstOne)
{
    backend.on("GET", "/g/reports/orders", [](const RecordedRequest& request) {
        // The answer depends on whether a category was asked for, so the label on screen tells
        // which of the two requests it came from.
        const bool withCategory = !request.queryValue(QStringLiteral("category")).isEmpty();
        return FakeResponse::json(200, withCategory ? R"({"data":{"scope_label":"second","preparation":{"categories":["Pains","Tartes"]}}})"
                                                    : R"({"data":{"scope_label":"premier","preparation":{"categories":["Pains","Tartes"]}}})");
    });
    open({{"report", "preparation"}});
    ASSERT_TRUE(settled());
    const QList<RecordedRequest> sent = backend.requests("GET", "/g/reports/orders");
    // At least two: one without a category and one with the first category of that answer. Only
    // the last one is checked for "Pains".
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.last().queryValue(QStringLiteral("category")), "Pains");
    EXPECT_EQ(page->report()->scopeLabel, QStringLiteral("second"));
    EXPECT_TRUE(kit::byText(stack, QStringLiteral("second")));
    // The intermediate answer must not remain visible once the second has replaced it.
    EXPECT_FALSE(kit::byText(stack, QStringLiteral("premier"), false));
    ASSERT_TRUE(kit::waitUntil([&] { return button("order-report-pdf") && button("order-report-pdf")->isEnabled(); }));
}

TEST_F(OrderReportScreenTest, NoCategoryAtAllShowsTheAnswerWithTheExportsOff)
{
    backend.on("GET", "/g/reports/orders", 200, R"({"data":{"scope_label":"seul","preparation":{"categories":[]}}})");
    open({{"report", "preparation"}});
    ASSERT_TRUE(settled());
    // With no category to choose there is nothing to ask again, so exactly one request follows the
    // filter change. A second would mean that the screen repeats a question it cannot complete.
    EXPECT_EQ(backend.count("GET", "/g/reports/orders"), 1);
    EXPECT_EQ(page->report()->scopeLabel, QStringLiteral("seul"));
    for (const char* key : {"order-report-excel", "order-report-pdf", "order-report-csv"}) {
        ASSERT_TRUE(button(key)) << key;
        EXPECT_FALSE(button(key)->isEnabled()) << key;
    }
}

TEST_F(OrderReportScreenTest, ExportsStopAtAMonth)
{
    backend.on("GET", "/g/reports/orders", 200, R"({"data":{}})");
    open();
    // Both ends count: 1 to 31 March is 31 days and allowed, while 1 March to 1 April is 32 days
    // and refused.
    const struct {
        QDateTime end;
        bool allowed;
    } cases[] = {{contentDay(2025, 3, 31), true}, {contentDay(2025, 4, 1), false}};
    // Both periods run on the same page, so the second also checks that buttons already enabled
    // are turned off again.
    for (const auto& c : cases) {
        page->_update(page->query().copyWith({.period = contentPeriod(contentDay(2025, 3, 1), c.end)}));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(kit::waitUntil([&] { return button("order-report-excel") && button("order-report-excel")->isEnabled() == c.allowed; }))
            << c.allowed;
        EXPECT_EQ(bool(kit::byText(stack, QStringLiteral("Exports limités à un mois : réduis la période."))), !c.allowed);
    }
}

// A one-page PDF written by an independent tool (qpdf, from its JSON form).
QByteArray contentToolPdf()
{
    // The directory and both files are removed on return, so the PDF is handed back as bytes, not
    // as a path.
    QTemporaryDir dir;
    const QString description = dir.filePath(QStringLiteral("page.json"));
    const QString path = dir.filePath(QStringLiteral("made.pdf"));
    QFile json(description);
    EXPECT_TRUE(json.open(QIODevice::WriteOnly));
    // The smallest document that has a page: a catalog, a page tree and one empty A4 page of 595
    // by 842 points. /Size is one more than the highest object number.
    json.write(R"({"qpdf": [{"jsonversion": 2, "pdfversion": "1.4", "pushedinheritedpageresources": false,
                    "calledgetallpages": false, "maxobjectid": 3},
        {"obj:1 0 R": {"value": {"/Type": "/Catalog", "/Pages": "2 0 R"}},
         "obj:2 0 R": {"value": {"/Type": "/Pages", "/Kids": ["3 0 R"], "/Count": 1}},
         "obj:3 0 R": {"value": {"/Type": "/Page", "/Parent": "2 0 R", "/MediaBox": [0, 0, 595, 842]}},
         "trailer": {"value": {"/Root": "1 0 R", "/Size": 4}}}]})");
    // Closing writes the buffered text to disk; qpdf could otherwise read an incomplete
    // description.
    json.close();
    // Runs qpdf from the PATH and waits for it to end. If the tool is not installed, execute()
    // returns a negative code and the expectation fails.
    EXPECT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--json-input"), description, path}), 0);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The export job's polls wait until the test lets them answer.
struct HeldJob {
    // Guards both counters, which are shared between the backend's handler and the test.
    std::mutex lock;
    std::condition_variable changed;
    int allowed = 0;
    int answered = 0;

    // Called from the backend's handler. It blocks until the test has allowed this poll, which
    // lets the test look at the screen between two answers.
    FakeResponse poll(QList<QByteArray> answers)
    {
        std::unique_lock<std::mutex> hold(lock);
        // Polls are numbered from 0: the first needs one allow(), the second needs two. As
        // permissions are counted, one given before its poll arrives is not lost. The index is
        // taken before waiting, so polls are expected one at a time.
        const int index = answered;
        // The limit keeps a forgotten allow() from hanging the run: after ten seconds the poll is
        // answered anyway.
        changed.wait_for(hold, 10s, [&] { return allowed > index; });
        ++answered;
        changed.notify_all();
        // Polls beyond the list repeat its last answer. The list must not be empty, because last()
        // is evaluated on every call.
        return FakeResponse::json(200, answers.value(index, answers.last()));
    }
    void allow()
    {
        const std::lock_guard<std::mutex> hold(lock);
        ++allowed;
        changed.notify_all();
    }
    int answeredCount()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return answered;
    }
};

class OrderReportPdfScreenTest : public OrderReportScreenTest {
protected:
    // Frees polls that are still held before the page is torn down, so that no handler has to sit
    // out its ten seconds. The handlers use job, which is destroyed before the backend in the base
    // class, so none may still be waiting by then.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            job.allow();
        OrderReportScreenTest::TearDown();
    }
    // Reads the progress text afresh on each call. It is empty while no such label exists, so a
    // waiting comparison simply tries again.
    QString preparing()
    {
        kit::dropDeleted();
        auto* text = kit::byKey<QLabel>(stack, QStringLiteral("pdf-preparing-text"), true);
        return text ? text->text() : QString();
    }
    // Shortens the pause between two polls for as long as the fixture lives, so the tests don't
    // wait for the normal interval.
    ScopedTunable fast{GestionService::kExportPollInterval, 5ms};
    HeldJob job;
};

TEST_F(OrderReportPdfScreenTest, TheViewerFollowsTheJobToThePdf)
{
    backend.on("GET", "/g/reports/orders", 200, R"({"data":{}})");
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j1","status":"queued","progress":0,"step":"En file d’attente"}})");
    backend.on("GET", "/g/reports/orders/exports/j1", [this](const RecordedRequest&) {
        // The first allow() releases the 40 % answer, the second the finished one.
        return job.poll({R"({"data":{"id":"j1","status":"running","progress":40,"step":"Mise en page"}})",
                         R"({"data":{"id":"j1","status":"done","progress":100,"step":"Prêt"}})"});
    });
    FakeResponse file;
    file.body = contentToolPdf();
    file.contentType = "application/pdf";
    backend.on("GET", "/g/reports/orders/exports/j1/file", [file](const RecordedRequest&) { return file; });
    // The export job is posted as a named background job of the viewer.
    const kit_writes::Watch watch;
    open();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(kit::waitUntil([&] { return button("order-report-pdf") && button("order-report-pdf")->isEnabled(); }));
    kit::click(button("order-report-pdf"));
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<PdfViewerPage*>(stack->top()); }));
    auto* viewer = qobject_cast<PdfViewerPage*>(stack->top());
    // This text comes from the answer to the POST, since the first poll is still held back.
    EXPECT_TRUE(kit::waitUntil([&] { return preparing() == QStringLiteral("0 % · En file d’attente"); })) << preparing().toStdString();
    job.allow();
    EXPECT_TRUE(kit::waitUntil([&] { return preparing() == QStringLiteral("40 % · Mise en page"); })) << preparing().toStdString();
    job.allow();
    // Waits for the end of the waiting state, not for ready, so that a failure is reported by the
    // next line at once instead of as a timeout.
    ASSERT_TRUE(kit::waitUntil([&] { return viewer->state() != PdfViewerPage::State::waiting; }));
    EXPECT_EQ(viewer->state(), PdfViewerPage::State::ready);
    // The viewer must hold the downloaded file byte for byte.
    EXPECT_EQ(viewer->bytes(), file.body);
    EXPECT_EQ(watch.outside(), QStringList());
}

TEST_F(OrderReportPdfScreenTest, ClosingTheViewerEndsThePollingAndAFailedJobShowsItsError)
{
    backend.on("GET", "/g/reports/orders", 200, R"({"data":{}})");
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j2","status":"running","progress":10}})");
    backend.on("GET", "/g/reports/orders/exports/j2", [this](const RecordedRequest&) {
        return job.poll({R"({"data":{"id":"j2","status":"running","progress":20}})"});
    });
    open();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(kit::waitUntil([&] { return button("order-report-pdf") && button("order-report-pdf")->isEnabled(); }));
    kit::click(button("order-report-pdf"));
    // The poll has to be under way before the viewer is closed; this way the test covers an answer
    // that arrives after its viewer has gone.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/g/reports/orders/exports/j2") == 1; }));
    stack->pop();
    ASSERT_TRUE(kit::waitUntil([&] { return !qobject_cast<PdfViewerPage*>(stack->top()); }));
    // Lets the closing finish before the answer is released.
    kit::settle();
    // The released answer says "running", which would call for another poll if anything were still
    // following the job.
    job.allow();
    ASSERT_TRUE(kit::waitUntil([&] { return job.answeredCount() == 1; }));
    // Leaves time for a further poll to show up, so that the count of 1 below means something.
    kit::settle(10);
    EXPECT_EQ(backend.count("GET", "/g/reports/orders/exports/j2"), 1);

    // This job has already failed in the answer to the POST, so the viewer must show the error
    // without a poll; no route exists for j3.
    backend.on("POST", "/g/reports/orders/exports", 200, R"({"data":{"id":"j3","status":"failed","error":"Trop de commandes."}})");
    kit::click(button("order-report-pdf"));
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<PdfViewerPage*>(stack->top()); }));
    auto* viewer = qobject_cast<PdfViewerPage*>(stack->top());
    ASSERT_TRUE(kit::waitUntil([&] { return viewer->state() == PdfViewerPage::State::failed; }));
    EXPECT_TRUE(kit::byText(viewer, QStringLiteral("Trop de commandes.")));
}

} // namespace
