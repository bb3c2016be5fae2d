/*
 * Drives the statistics page through its widgets, with a source whose loads finish only when the
 * test says so. Each test opens the page, which starts a first load, then clicks or calls a page
 * method, inspects the query that reached the source and answers it with a tagged report. The tag
 * comes back as the first key figure on screen, which tells whose answer is shown. A fixed clock
 * of 15 March 2025 makes every preset predictable, and FakePlugins supplies the paths for saved
 * files. The later tests cover the variant of the page used for store orders.
 */
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/utils/clock.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/product_segments.h"
#include "stats/stats_cards.h"
#include "stats/stats_export.h"
#include "stats/stats_page.h"
#include "stats_fake_source.h"

#include "support/fake_plugins.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using stats_test::FakeSource;
using stats_test::FakeVariantsSource;

namespace {

QDateTime midnight(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(0, 0)); }

// A report tagged by its first key figure, with a drill-down row and a shop filter.
StatsReport sampleReport(const QString& tag)
{
    // The contents are chosen for their edge cases: one table without rows, one row without a
    // filter, and one filter without options. Tests rely on these positions and keys, so a change
    // here reaches many of them.
    StatsReport report;
    report.kpis = {StatsKpi{QStringLiteral("Chiffre d’affaires"), tag, 12.46, true},
                   StatsKpi{QStringLiteral("Panier moyen"), statsMoney(1234.5), -3, true}};
    report.series = StatsSeries{QStringLiteral("Ventes"),
                                {QStringLiteral("1 mars"), QStringLiteral("2 mars")},
                                {StatsLine{QStringLiteral("CA"), {1000.5, 2000}}},
                                [](double value) { return statsMoney(value); }};
    StatsTable clients{QStringLiteral("Meilleurs clients"), {QStringLiteral("Client"), QStringLiteral("CA")}, {}, {}, {}};
    // The first row carries the filter key, its raw value and the label to show; the second leaves
    // all three empty and so cannot be drilled into.
    clients.rows = {StatsRow{{QStringLiteral("Boulangerie Dupont"), statsMoney(1004.5)}, QStringLiteral("client"), QStringLiteral("c-1"),
                             QStringLiteral("Boulangerie Dupont")},
                    StatsRow{{QStringLiteral("Autres"), statsMoney(0.5)}, {}, {}, {}}};
    report.tables = {clients, StatsTable{QStringLiteral("Vide"), {QStringLiteral("A")}, {}, {}, {}}};
    // There is no "client" filter in this list, which is why a drill-down on a client has to
    // appear as a chip and not in a dropdown.
    report.filters = {StatsFilter{QStringLiteral("store"), QStringLiteral("Magasin"),
                                  {{QStringLiteral("s1"), QStringLiteral("Namur")}, {QStringLiteral("s2"), QStringLiteral("Liège")}}},
                      StatsFilter{QStringLiteral("category"), QStringLiteral("Catégorie"),
                                  {{QStringLiteral("pains"), QStringLiteral("Pains")}}},
                      StatsFilter{QStringLiteral("empty"), QStringLiteral("Sans choix"), {}}};
    return report;
}

QString shownKpi(QWidget* root)
{
    // Gives an empty text when no key figure is found, so it can be polled while the page is still
    // drawing.
    QWidget* value = kit::byKey(root, QStringLiteral("stats-kpi-value"), true);
    return value ? value->accessibleName() : QString();
}

class StatsPageTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setForTesting(QDateTime(QDate(2025, 3, 15), QTime(10, 0))); }
    // Open loads are answered first, while the page still exists to receive them; only then is the
    // stack deleted and the event loop left to settle. The clock is restored last, so that
    // anything run until then still sees the test date. A test that deleted the stack itself must
    // have set it to null.
    void TearDown() override
    {
        source->answerAll();
        delete stack;
        kit::settle();
        Clock::setForTesting(std::nullopt);
    }

    // The page as the root of a navigator, so that its dialogs open over it.
    StatsPage* open(std::shared_ptr<FakeSource> with = nullptr)
    {
        // The source has to be swapped before the page is built, since the page takes it in its
        // constructor.
        if (with)
            source = std::move(with);
        stack = new TiskrelPageStack;
        stack->resize(1000, 800);
        page = new StatsPage(source);
        stack->setRoot(page);
        stack->show();
        // ASSERT_TRUE returns without a value, which a function returning a pointer does not
        // allow, hence the lambda around it. A failure is recorded but open() still goes on. The
        // wait asks for exactly one load, so the source must not have been used before.
        [&] { ASSERT_TRUE(kit::waitUntil([&] { return source->loads.size() == 1; })); }();
        return page;
    }
    void answerLast(const QString& tag)
    {
        // Waits for the screen as well as for the loading flag, so callers can look up widgets
        // straight afterwards. Pages that show no standard key figures cannot use it; they answer
        // the load directly.
        source->loads.last()->answer(sampleReport(tag));
        [&] { ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && shownKpi(page) == tag; })); }();
    }
    template <typename T = QWidget>
    T* control(const QString& key)
    {
        kit::dropDeleted();
        return kit::byKey<T>(stack, key, true);
    }
    // The header draws its actions again once the page has published them.
    bool exportEnabled(bool enabled)
    {
        // A missing button matches neither state, so this returns false for it whichever value is
        // asked. Checking for a disabled button therefore also proves that the button is there.
        return kit::waitUntil([&] {
            QWidget* button = control(QStringLiteral("stats-export"));
            return button && button->isEnabled() == enabled;
        });
    }
    QString snackText()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(stack->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    QAction* exportAction(const char* key)
    {
        // Returns the first match, or null when the page offers no such action; one test depends
        // on that null.
        for (QAction* action : stack->findChildren<QAction*>(QString::fromLatin1(key)))
            return action;
        return nullptr;
    }
    // Picks a free period in the date-range dialog; none cancels it.
    void pick(std::optional<std::pair<QDate, QDate>> range)
    {
        // Taken before the click, so that the wait at the end counts only the load caused by this
        // choice. On a cancel no load is awaited, and the caller checks that none came.
        const qsizetype before = source->loads.size();
        kit::click(control(QStringLiteral("stats-preset-custom")));
        QCalendarWidget* start = nullptr;
        // The dialog opens asynchronously; the condition stores the calendar as it finds it, so
        // the pointer is valid once the wait succeeds.
        ASSERT_TRUE(kit::waitUntil([&] { return (start = kit::byKey<QCalendarWidget>(stack, QStringLiteral("date-range-start"), true)); }));
        auto* end = kit::byKey<QCalendarWidget>(stack, QStringLiteral("date-range-end"), true);
        EXPECT_EQ(start->minimumDate(), QDate(2015, 1, 1));
        // A year and a day after the fixed clock of 15 March 2025.
        EXPECT_EQ(end->maximumDate(), QDate(2026, 3, 16));
        EXPECT_NE(kit::byText(stack, QStringLiteral("Période à analyser")), nullptr);
        if (range) {
            start->setSelectedDate(range->first);
            end->setSelectedDate(range->second);
            auto* confirm = kit::byKey<QPushButton>(stack, QStringLiteral("date-range-confirm"), true);
            EXPECT_EQ(confirm->text(), "Appliquer");
            kit::click(confirm);
        } else {
            kit::click(kit::byKey(stack, QStringLiteral("date-range-cancel"), true));
        }
        ASSERT_TRUE(kit::waitUntil([&] { return !kit::byKey(stack, QStringLiteral("date-range-start"), true); }));
        if (range)
            ASSERT_TRUE(kit::waitUntil([&] { return source->loads.size() == before + 1; }));
    }

    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    TiskrelPageStack* stack = nullptr;
    StatsPage* page = nullptr;
    FakePlugins plugins;
};

} // namespace

TEST_F(StatsPageTest, OnlyTheNewestLoadIsShown)
{
    open();
    EXPECT_EQ(page->query().period.start, midnight(2025, 3, 1));
    EXPECT_EQ(page->query().period.end, midnight(2025, 3, 31));
    EXPECT_TRUE(exportEnabled(false));
    // A second load while the first still runs; the first answers last.
    kit::click(control(QStringLiteral("stats-granularity-week")));
    // Needs no wait: the page calls the source during the click, and the source records the load
    // before it suspends.
    ASSERT_EQ(source->loads.size(), 2);
    EXPECT_EQ(source->loads[1]->query.granularity, StatsGranularity::week);
    answerLast(QStringLiteral("second"));
    // The older answer comes after the newer one. Settling gives the page every chance to apply it
    // by mistake before the checks that follow.
    source->loads[0]->answer(sampleReport(QStringLiteral("first")));
    kit::settle();
    EXPECT_EQ(shownKpi(page), "second");
    EXPECT_EQ(page->report()->kpis[0].value, "second");
    EXPECT_TRUE(exportEnabled(true));
    // The empty table is left out; the one with rows shows both.
    kit::dropDeleted();
    EXPECT_EQ(stack->findChildren<QWidget*>(QStringLiteral("stats-table")).size(), 1);
    EXPECT_NE(control(QStringLiteral("stats-chart")), nullptr);
}

TEST_F(StatsPageTest, AFailureKeepsTheLastReportUnderTheErrorBoxAndRetryLoadsAgain)
{
    open();
    source->loads[0]->fail(QStringLiteral("Statistiques indisponibles (HTTP 503)."));
    // No report yet: the error box alone.
    ASSERT_TRUE(kit::waitUntil([&] { return control(QStringLiteral("stats-error")) != nullptr; }));
    EXPECT_EQ(control(QStringLiteral("stats-kpi")), nullptr);
    kit::click(control(QStringLiteral("stats-retry")));
    ASSERT_EQ(source->loads.size(), 2);
    answerLast(QStringLiteral("ok"));
    EXPECT_EQ(control(QStringLiteral("stats-error")), nullptr);

    // Loads the same query again, now with a report already on screen. This is the third load,
    // after the first and the retry, so the retry at the end brings the count to four.
    page->_load();
    source->loads.last()->fail(QStringLiteral("Le serveur ne répond pas."));
    ASSERT_TRUE(kit::waitUntil([&] { return control(QStringLiteral("stats-error")) != nullptr; }));
    EXPECT_EQ(control<QLabel>(QStringLiteral("stats-error-text"))->text(), "Le serveur ne répond pas.");
    EXPECT_NE(kit::byText(stack, QStringLiteral("Statistiques indisponibles")), nullptr);
    EXPECT_EQ(shownKpi(page), "ok");
    EXPECT_NE(control(QStringLiteral("stats-chart")), nullptr);
    // The figures left on screen are not those of the period asked: nothing to export.
    EXPECT_TRUE(exportEnabled(false));
    kit::click(control(QStringLiteral("stats-retry")));
    EXPECT_EQ(source->loads.size(), 4);
}

TEST_F(StatsPageTest, AnExportHoldsThePeriodItsFiguresAreFor)
{
    QTemporaryDir dir;
    open();
    answerLast(QStringLiteral("mars"));
    // Leaves a filter set through all the steps below, so that the written file can be checked for
    // it as well as for the period.
    page->_setFilter(QStringLiteral("store"), QStringLiteral("s2"));
    answerLast(QStringLiteral("Liège en mars"));
    EXPECT_TRUE(exportEnabled(true));

    // While last year loads, and once its load failed, the report shown is still March's.
    kit::click(control(QStringLiteral("stats-preset-previousYear")));
    EXPECT_TRUE(exportEnabled(false));
    // Called directly, because the disabled button would swallow a click. The method itself has to
    // refuse, and the empty list of suggested names further down shows that no save dialog was
    // reached.
    page->_export(_StatsExport::csv);
    source->loads.last()->fail(QStringLiteral("Le serveur ne répond pas."));
    ASSERT_TRUE(kit::waitUntil([&] { return control(QStringLiteral("stats-error")) != nullptr; }));
    EXPECT_TRUE(exportEnabled(false));
    page->_export(_StatsExport::excel);
    kit::settle();
    EXPECT_TRUE(plugins.suggestedSaveNames.isEmpty());
    // reportQuery() goes with the figures on screen, while the query being asked for has already
    // moved to 2024. An export has to follow the former.
    EXPECT_EQ(page->reportQuery().period.start, midnight(2025, 3, 1));

    // Once last year has answered, its period and its filter are the ones written.
    kit::click(control(QStringLiteral("stats-retry")));
    answerLast(QStringLiteral("Liège en 2024"));
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    plugins.savePathAnswers << path;
    page->_export(_StatsExport::csv);
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == "Export prêt"; }));
    // A single name in the list also confirms that neither of the two earlier attempts asked for a
    // path.
    EXPECT_EQ(plugins.suggestedSaveNames, QStringList({QStringLiteral("statistiques-clients-2024-01-01-2024-12-31.csv")}));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    // The filter is written with its label and the name of the option, Magasin and Liège, not with
    // the raw store and s2.
    EXPECT_TRUE(text.contains(QStringLiteral("Période;01/01/2024 – 31/12/2024\r\nMagasin;Liège\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Chiffre d’affaires;Liège en 2024;"))) << text.toStdString();
}

TEST_F(StatsPageTest, NothingIsAppliedOnceThePageIsGone)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        open();
        delete stack;
        // The page went with the stack. Without this, TearDown would delete the same stack again
        // after the last round.
        stack = nullptr;
        // Resumes the coroutine that the page was waiting on, once with an error and once with a
        // report. There is no value to compare afterwards: the test fails by crashing if the page
        // is touched.
        if (failing)
            source->loads.last()->fail(QStringLiteral("Trop tard."));
        else
            source->loads.last()->answer(sampleReport(QStringLiteral("late")));
        kit::settle();
        // open() waits for exactly one load, and the old source already holds one, so the second
        // round needs a new one.
        source = std::make_shared<FakeSource>();
    }
}

TEST_F(StatsPageTest, PresetsSetThePeriodAndItsGranularityAndKeepTheFilters)
{
    open();
    answerLast(QStringLiteral("x"));
    page->_setFilter(QStringLiteral("store"), QStringLiteral("s1"));
    // The granularity follows from the length: February counts 27 and gives day, the quarter
    // counts 89 and gives week, and the years count 364 and 365 and give month. currentMonth comes
    // last because the page starts on it; here it has to replace another period.
    const struct {
        const char* preset;
        QDateTime start, end;
        StatsGranularity granularity;
    } cases[] = {
        {"previousMonth", midnight(2025, 2, 1), midnight(2025, 2, 28), StatsGranularity::day},
        {"currentQuarter", midnight(2025, 1, 1), midnight(2025, 3, 31), StatsGranularity::week},
        {"currentYear", midnight(2025, 1, 1), midnight(2025, 12, 31), StatsGranularity::month},
        {"previousYear", midnight(2024, 1, 1), midnight(2024, 12, 31), StatsGranularity::month},
        {"currentMonth", midnight(2025, 3, 1), midnight(2025, 3, 31), StatsGranularity::day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        kit::click(control(QStringLiteral("stats-preset-") + QString::fromLatin1(c.preset)));
        // The load of the filter set above is never answered by this test; each preset simply
        // starts a newer one. TearDown ends the one left waiting.
        const StatsQuery& asked = source->loads.last()->query;
        EXPECT_EQ(asked.period.start, c.start);
        EXPECT_EQ(asked.period.end, c.end);
        EXPECT_EQ(asked.granularity, c.granularity);
        EXPECT_EQ(asked.filters, StatsTextMap({{QStringLiteral("store"), QStringLiteral("s1")}}));
        answerLast(QString::fromLatin1(c.preset));
        EXPECT_TRUE(control<TiskrelChoiceChip>(QStringLiteral("stats-preset-") + QString::fromLatin1(c.preset))->isSelected());
    }
}

TEST_F(StatsPageTest, AFreePeriodGetsItsGranularityUntilThePeriodChanges)
{
    open();
    answerLast(QStringLiteral("x"));
    // Counted from start to end these are 30, 91 and 121 days. The last one is the first length
    // that gives month, so a shift of one day in the count would show here.
    const struct {
        QDate start, end;
        StatsGranularity granularity;
        const char* text;
    } cases[] = {
        {QDate(2025, 3, 1), QDate(2025, 3, 31), StatsGranularity::day, "01/03/2025 – 31/03/2025"},
        {QDate(2025, 3, 1), QDate(2025, 5, 31), StatsGranularity::week, "01/03/2025 – 31/05/2025"},
        {QDate(2025, 3, 1), QDate(2025, 6, 30), StatsGranularity::month, "01/03/2025 – 30/06/2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        pick(std::pair{c.start, c.end});
        EXPECT_EQ(source->loads.last()->query.period.preset, StatsPreset::custom);
        EXPECT_EQ(source->loads.last()->query.granularity, c.granularity);
        answerLast(QString::fromLatin1(c.text));
        EXPECT_EQ(control<QPushButton>(QStringLiteral("stats-preset-custom"))->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(control<QLabel>(QStringLiteral("stats-period"))->text(), QString::fromUtf8(c.text));
    }

    // A chosen granularity stays through a filter change...
    kit::click(control(QStringLiteral("stats-granularity-day")));
    // Day is not what 121 days would give by default, so keeping it through the filter change
    // proves that the choice is remembered and not worked out again.
    answerLast(QStringLiteral("by day"));
    page->_setFilter(QStringLiteral("store"), QStringLiteral("s2"));
    EXPECT_EQ(source->loads.last()->query.granularity, StatsGranularity::day);
    answerLast(QStringLiteral("filtered"));
    EXPECT_EQ(dynamic_cast<ProductSegments*>(control(QStringLiteral("stats-granularity")))->selectedIndex(), 0);

    // ...and a cancelled picker, opened again on a custom period, changes nothing.
    const int loads = int(source->loads.size());
    // With no range given, pick() presses the cancel button of the dialog.
    pick(std::nullopt);
    kit::settle();
    EXPECT_EQ(source->loads.size(), loads);
    EXPECT_EQ(page->query().period.end, midnight(2025, 6, 30));
    EXPECT_EQ(control<QPushButton>(QStringLiteral("stats-preset-custom"))->text(), "01/03/2025 – 30/06/2025");

    // A new period brings its own granularity back.
    kit::click(control(QStringLiteral("stats-preset-currentYear")));
    // The day chosen by hand is dropped here, because the new period of 364 days brings month with
    // it.
    EXPECT_EQ(source->loads.last()->query.granularity, StatsGranularity::month);
}

TEST_F(StatsPageTest, DropdownsSetAndRemoveTheirFilter)
{
    open();
    answerLast(QStringLiteral("x"));
    // The pointer is kept across the answers below, which works only because the page keeps this
    // very list when it redraws.
    auto* store = control<QComboBox>(QStringLiteral("stats-filter-store"));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->width(), StatsPage::kFilterWidth);
    EXPECT_EQ(store->itemText(0), "Tous");
    // No selection, so that the placeholder with the name of the filter is visible instead of
    // "Tous".
    EXPECT_EQ(store->currentIndex(), -1);
    EXPECT_EQ(store->placeholderText(), "Magasin");
    // The category list has no "Tous"; a filter without options has no list.
    EXPECT_EQ(control<QComboBox>(QStringLiteral("stats-filter-category"))->itemText(0), "Pains");
    EXPECT_EQ(control(QStringLiteral("stats-filter-empty")), nullptr);

    // Qt sends activated only for a choice made by the user, so the test sends it itself. Index 0
    // is "Tous", which makes index 2 the second option, s2.
    emit store->activated(2);
    EXPECT_EQ(source->loads.last()->query.filters, StatsTextMap({{QStringLiteral("store"), QStringLiteral("s2")}}));
    answerLast(QStringLiteral("Liège"));
    // The list just used stays the one on screen.
    EXPECT_EQ(control<QComboBox>(QStringLiteral("stats-filter-store")), store);
    // Sending the signal did not move the list's own index, so the page must have set it from the
    // filter.
    EXPECT_EQ(store->currentText(), "Liège");
    // A dropdown's filter shows no drill-down chip.
    EXPECT_EQ(control(QStringLiteral("stats-drill-store")), nullptr);
    // Choosing "Tous" removes the key altogether and does not leave it with an empty value.
    emit store->activated(0);
    EXPECT_TRUE(source->loads.last()->query.filters.isEmpty());
}

TEST_F(StatsPageTest, ADrillDownRowAddsAChipThatTheSummarySheetNames)
{
    open();
    answerLast(QStringLiteral("x"));
    // A row without a filter does not react.
    kit::click(control(QStringLiteral("stats-row-1")));
    EXPECT_EQ(source->loads.size(), 1);
    kit::click(control(QStringLiteral("stats-row-0")));
    ASSERT_EQ(source->loads.size(), 2);
    EXPECT_EQ(source->loads.last()->query.filters, StatsTextMap({{QStringLiteral("client"), QStringLiteral("c-1")}}));
    answerLast(QStringLiteral("Dupont"));

    QWidget* chip = control(QStringLiteral("stats-drill-client"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(kit::byKey<QLabel>(chip, QStringLiteral("stats-drill-text"))->text(), "Client : Boulangerie Dupont");
    // Both sides are texts for the reader: the name of the filter and the label of the row, in
    // place of client and c-1.
    const StatsTextMap named = {{QStringLiteral("Client"), QStringLiteral("Boulangerie Dupont")}};
    EXPECT_EQ(page->_activeFilterLabels(), named);
    // The same labels feed the export, whose first sheet lists the active filters.
    const QList<StatsSheet> sheets = statsSheets(*source, page->query(), *page->report(), page->_activeFilterLabels());
    EXPECT_TRUE(sheets[0].rows.contains(QList<QString>({"Client", "Boulangerie Dupont"})));

    kit::click(chip);
    EXPECT_TRUE(source->loads.last()->query.filters.isEmpty());
    answerLast(QStringLiteral("all"));
    EXPECT_EQ(control(QStringLiteral("stats-drill-client")), nullptr);
    // The label went with the filter: the raw value shows when set again without one.
    page->_setFilter(QStringLiteral("client"), QStringLiteral("c-1"));
    answerLast(QStringLiteral("raw"));
    EXPECT_EQ(kit::byKey<QLabel>(control(QStringLiteral("stats-drill-client")), QStringLiteral("stats-drill-text"))->text(), "Client : c-1");
}

TEST_F(StatsPageTest, ExportsWriteTheReportShown)
{
    QTemporaryDir dir;
    open();
    answerLast(QStringLiteral("x"));
    // The expected bytes are built before any export, from the same query, report and labels the
    // page holds. This checks that the page passes the right data on; the contents of the formats
    // are not examined here.
    const QList<StatsSheet> sheets = statsSheets(*source, page->query(), *page->report(), page->_activeFilterLabels());
    const struct {
        const char* action;
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"stats-export-csv", "statistiques-clients-2025-03-01-2025-03-31.csv", statsCsv(sheets)},
        {"stats-export-excel", "statistiques-clients-2025-03-01-2025-03-31.xlsx", statsXlsx(sheets)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        plugins.savePathAnswers << path;
        ASSERT_NE(exportAction(c.action), nullptr);
        exportAction(c.action)->trigger();
        ASSERT_TRUE(kit::waitUntil([&] { return snackText() == "Export prêt"; }));
        EXPECT_EQ(plugins.suggestedSaveNames.last(), QString::fromLatin1(c.file));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), c.bytes);
        // Removes the message before the next round, whose wait would otherwise be met at once by
        // the old "Export prêt". The check for silence after a cancel depends on this too.
        delete kit::byKey<TiskrelSnackBar>(stack->window(), QStringLiteral("tiskrel-snack-bar"));
    }

    // Cancelled: nothing said.
    const qsizetype asked = plugins.suggestedSaveNames.size();
    // No path was queued for this request, which stands for a user who closes the save dialog. The
    // wait makes sure the dialog was reached before silence is checked.
    exportAction("stats-export-csv")->trigger();
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.suggestedSaveNames.size() == asked + 1; }));
    kit::settle();
    EXPECT_EQ(snackText(), "");

    // A write that fails says why.
    plugins.savePathAnswers << dir.filePath(QStringLiteral("missing/folder/x.csv"));
    exportAction("stats-export-csv")->trigger();
    // The folder in the path does not exist, so the file cannot be opened for writing. The next
    // check wants a reason after the prefix, not the prefix alone.
    ASSERT_TRUE(kit::waitUntil([&] { return snackText().startsWith("Export impossible : "); }));
    EXPECT_GT(snackText().size(), QStringLiteral("Export impossible : ").size());
}

TEST_F(StatsPageTest, ThePreparationListChoosesTheFirstCategoryBeforeShowing)
{
    // The source also offers report variants, and with it the page has no ordinary export action,
    // as the first check shows. Loads are answered directly from here on, since answerLast() would
    // wait for a key figure widget.
    auto variants = std::make_shared<FakeVariantsSource>();
    open(variants);
    EXPECT_EQ(exportAction("stats-export-csv"), nullptr);
    source->loads[0]->answer(sampleReport(QStringLiteral("clients")));
    ASSERT_TRUE(kit::waitUntil([&] { return page->report().has_value(); }));
    page->_setFilter(QStringLiteral("category"), QStringLiteral("pains"));
    source->loads.last()->answer(sampleReport(QStringLiteral("pains")));

    // Choosing the preparation drops the category; its first answer is not shown.
    page->_setFilter(QStringLiteral("report"), QStringLiteral("preparation"));
    EXPECT_EQ(source->loads.last()->query.filters, StatsTextMap({{QStringLiteral("report"), QStringLiteral("preparation")}}));
    // Counted after the choice has started its own load, so that the wait below sees only the
    // further one the page starts by itself.
    const qsizetype before = source->loads.size();
    source->loads.last()->answer(sampleReport(QStringLiteral("no category")));
    ASSERT_TRUE(kit::waitUntil([&] { return source->loads.size() == before + 1; }));
    EXPECT_EQ(source->loads.last()->query.filters,
              StatsTextMap({{QStringLiteral("report"), QStringLiteral("preparation")}, {QStringLiteral("category"), QStringLiteral("pains")}}));
    // Between the two loads the previous report stays in place; the answer without a category must
    // not slip in even for a moment.
    EXPECT_EQ(page->report()->kpis[0].value, "pains");
    source->loads.last()->answer(sampleReport(QStringLiteral("preparation")));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->report()->kpis[0].value, "preparation");
    // Exporting the preparation is allowed now that a category is part of the query.
    EXPECT_TRUE(page->_canExportOrderReport());

    // No category offered at all: the answer is shown and nothing can be exported.
    page->_setFilter(QStringLiteral("store"), QStringLiteral("s1"));
    // Removes only the category filter from the answer, so the page has no first category to pick
    // and must not start yet another load in search of one.
    StatsReport bare = sampleReport(QStringLiteral("bare"));
    bare.filters.removeIf([](const StatsFilter& filter) { return filter.key == "category"; });
    source->loads.last()->answer(bare);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->report()->kpis[0].value, "bare");
    EXPECT_FALSE(page->_canExportOrderReport());
}

TEST(StatsPageRules, StoreOrderExportsCountCalendarDays)
{
    // Brussels moves its clock on 30 March 2025: the April period is an hour
    // short, yet it holds 32 days and stays too long.
    const TimeZoneScope brussels("Europe/Brussels");
    // Counting both ends, a period may hold 31 days but not 32. By seconds, 1 March to 1 April
    // lasts 30 days and 23 hours here, which cut to whole days would pass as short enough. The
    // January case is just as long without a clock change.
    const struct {
        QDate start, end;
        bool tooLong;
    } cases[] = {
        {QDate(2025, 3, 1), QDate(2025, 3, 31), false},
        {QDate(2025, 2, 1), QDate(2025, 2, 28), false},
        {QDate(2025, 3, 1), QDate(2025, 4, 1), true},
        {QDate(2025, 1, 1), QDate(2025, 2, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end.toString(Qt::ISODate).toStdString());
        const StatsPeriod period{StatsPreset::custom, QDateTime(c.start, QTime(0, 0)), QDateTime(c.end, QTime(0, 0))};
        EXPECT_EQ(StatsPage::_periodTooLong(period), c.tooLong);
    }
}

TEST_F(StatsPageTest, TheStoreOrderContentIsToldWhenExportsAreOpen)
{
    std::optional<StatsOrderReportInputs> seen;
    // Replaces the function that builds the store-order content with one that keeps a copy of its
    // inputs and creates no widget. The test reads what the page hands over and uses the callbacks
    // in it as the real content would.
    statsOrderReportContent() = [&seen](const StatsOrderReportInputs& inputs, QWidget*) -> QWidget* {
        seen = inputs;
        return nullptr;
    };
    auto variants = std::make_shared<FakeVariantsSource>();
    open(variants);
    source->loads[0]->answer(sampleReport(QStringLiteral("march")));
    // The content is asked for again as the state changes, so the wait runs until the inputs carry
    // a report.
    ASSERT_TRUE(kit::waitUntil([&] { return seen && seen->report.has_value(); }));
    // Whether exports are open is told by the callback itself: it is set when they are and empty
    // when they are not.
    EXPECT_TRUE(bool(seen->onExportCsv));
    EXPECT_FALSE(seen->exportNotice.has_value());
    EXPECT_EQ(seen->reportVariants.size(), 2);

    // 1 March to 1 April is one day over the limit. The period goes through the callback, as a
    // choice in the content would, and starts a new load.
    seen->onPeriod(StatsPeriod{StatsPreset::custom, midnight(2025, 3, 1), midnight(2025, 4, 1)});
    source->loads.last()->answer(sampleReport(QStringLiteral("long")));
    // Waiting for the tag matters because the inputs seen until then may still describe the March
    // report.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && seen->report && seen->report->kpis[0].value == "long"; }));
    EXPECT_FALSE(bool(seen->onExportCsv));
    EXPECT_EQ(seen->exportNotice, "Exports limités à un mois : réduis la période.");
    // The function is shared by all tests in the process and refers to the local variable seen, so
    // it has to be cleared before that variable goes away.
    statsOrderReportContent() = nullptr;
}
