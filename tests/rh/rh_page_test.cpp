#include "rh_test_kit.h"

#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/page_stack.h"
#include "rh/rh_blocks.h"
#include "rh/rh_dashboard_panel.h"
#include "rh/rh_page.h"
#include "rh/workers_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Builds a worker list body with the rows wrapped under "data". Ids start at 1 while last names
// start at "0", so a count of 40 gives ids 1 to 40 and names "0" to "39".
QByteArray rhManyWorkers(int count)
{
    Json data = Json::array();
    for (int index = 0; index < count; ++index)
        data.push_back({{"id", index + 1}, {"first_name", "Prénom"}, {"last_name", json::str(QString::number(index))}, {"active", true}});
    return json::dump(Json{{"data", data}});
}

// Gives each page test a dashboard with no data and a list of 40 workers, long enough to scroll in
// a 600-pixel-high page. Pages registered through standIn are removed again in TearDown.
class RhPageTest : public rh_test::RhBackendTest {
protected:
    void SetUp() override
    {
        RhBackendTest::SetUp();
        backend.on("GET", "/rh/dashboard", 200, R"({"data":{}})");
        backend.on("GET", "/rh/workers", 200, rhManyWorkers(40));
    }
    void TearDown() override
    {
        // The registry is reached through static calls and outlives a single test. A factory left
        // in it would keep a pointer to a list that was local to the finished test.
        for (const QString& name : registered)
            PageRegistry::unregisterPage(name);
        RhBackendTest::TearDown();
    }
    // A page of the area's later screens, standing in: counts its openings.
    void standIn(const QString& name, QList<PageArgs>* opened)
    {
        registered << name;
        // The factory copies the name but keeps only the pointer to the list, so the caller's list
        // must outlive every opening of the page.
        PageRegistry::registerPage(name, [opened, name](const PageArgs& args, const PageContext&) -> QWidget* {
            opened->append(args);
            auto* page = new QLabel(name);
            page->setObjectName(name);
            return page;
        });
    }

    QStringList registered;
};

} // namespace

TEST_F(RhPageTest, TheFirstTabIsClampedAndOnlyItsPanelLoads)
{
    struct Case {
        int initial;
        int selected;
        int dashboardLoads;
        QString placeholder; // the tab's label when its panel comes later
    } cases[] = {{-3, 0, 1, {}}, {4, 4, 0, QStringLiteral("Paie")}, {9, 6, 0, QStringLiteral("Formations")}};
    // Out-of-range tabs go to the nearest end: -3 selects 0 and 9 selects 6, while 4 is kept.
    for (const Case& c : cases) {
        backend.clearRequests();
        {
            // The inner scope destroys the page before the next case clears the request log.
            RhPage page(c.initial);
            page.resize(1100, 800);
            page.show();
            EXPECT_EQ(page.selectedIndex(), c.selected) << c.initial;
            // Panels are built on demand: an unselected tab has a null panel.
            for (int index = 0; index < RhPage::kTabCount; ++index)
                EXPECT_EQ(page.panel(index) != nullptr, index == c.selected) << c.initial << " " << index;
            if (c.dashboardLoads)
                ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/dashboard") == 1; }));
            // The cast gives null for the dashboard, which then compares as an empty name with the
            // case's empty placeholder.
            auto* placeholder = qobject_cast<ModulePlaceholderPage*>(page.panel(c.selected));
            EXPECT_EQ(placeholder ? placeholder->moduleName() : QString(), c.placeholder);
            ASSERT_TRUE(kit::requestsEnded());
            EXPECT_EQ(backend.count("GET", "/rh/workers"), 0);
        }
    }
}

TEST_F(RhPageTest, AChosenTabComesBackAsItWasWithoutARequest)
{
    RhPage page(0);
    page.resize(900, 600);
    page.show();
    page._select(1);
    auto* workers = qobject_cast<WorkersPanel*>(page.panel(1));
    ASSERT_NE(workers, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return workers->area()->content() && workers->area()->content()->isVisible(); }));
    auto* scroll = qobject_cast<QScrollArea*>(workers->area()->content());
    ASSERT_NE(scroll, nullptr);
    // A scroll bar limits setValue to its current range, so the content must be laid out far
    // enough before 300 can be set and later compared.
    ASSERT_TRUE(kit::waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 300; }));
    scroll->verticalScrollBar()->setValue(300);

    page._select(4);
    page._select(1);
    // Selecting the tab that is already current must not reload or rebuild it either.
    page._select(1);
    kit::settle();
    // Comparing pointers shows that the same panel and content survived, not equal copies built
    // again.
    EXPECT_EQ(page.panel(1), workers);
    EXPECT_EQ(workers->area()->content(), scroll);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
    ASSERT_TRUE(kit::requestsEnded());
    EXPECT_EQ(backend.count("GET", "/rh/workers"), 1);
    // This one request comes from the page opening on tab 0.
    EXPECT_EQ(backend.count("GET", "/rh/dashboard"), 1);
}

TEST_F(RhPageTest, TheWorkerEditorOpensAfterTheFirstFrameOnlyWhileShown)
{
    QList<PageArgs> editors;
    standIn(QStringLiteral("WorkerEditPage"), &editors);
    {
        RhPage page(1, RhCreate::worker);
        page.resize(900, 600);
        EXPECT_TRUE(editors.isEmpty());
        page.show();
        // Showing the page only schedules the editor; it opens once the event loop runs, which the
        // wait below allows.
        EXPECT_TRUE(editors.isEmpty()); // not before the first frame
        ASSERT_TRUE(kit::waitUntil([&] { return editors.size() == 1; }));
        EXPECT_TRUE(editors.first().value(RhPageArg::service).canConvert<RhService>());
        ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/workers") == 1; }));
        // Closing the editor leaves the list as it was first loaded.
        QWidget* editor = nullptr;
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->objectName() == u"WorkerEditPage")
                editor = widget;
        ASSERT_NE(editor, nullptr);
        // Even a result of true from the editor must not trigger a second load, so the worker
        // count stays at 1.
        closePageWithResult(editor, QVariant(true));
        kit::settle();
        ASSERT_TRUE(kit::requestsEnded());
        EXPECT_EQ(backend.count("GET", "/rh/workers"), 1);
    }
    // Closed before its first frame: no editor.
    {
        // Two ways to lose the first frame: this page is hidden but still alive while events run,
        // the next one is deleted with its opening still pending.
        auto* page = new RhPage(1, RhCreate::worker);
        page->show();
        page->hide();
        kit::settle();
        auto* gone = new RhPage(1, RhCreate::worker);
        gone->show();
        delete gone;
        kit::settle();
        delete page;
    }
    ASSERT_TRUE(kit::requestsEnded());
    // The single entry is the editor from the first block.
    EXPECT_EQ(editors.size(), 1);
}

TEST_F(RhPageTest, TheTrainingPanelIsAskedToOpenItsFormOnlyForATrainingCreation)
{
    QList<PageArgs> panels;
    standIn(QStringLiteral("TrainingManagementPanel"), &panels);
    RhPage training(6, RhCreate::training);
    RhPage plain(6);
    RhPage worker(0, RhCreate::worker);
    worker._select(6);
    // The pages are never shown, so the panels must be created during construction or selection.
    // Entries follow that order: training, plain, worker; the size check guards the indexing
    // below.
    ASSERT_EQ(panels.size(), 3);
    EXPECT_TRUE(panels[0].value(QStringLiteral("openCreate")).toBool());
    EXPECT_FALSE(panels[1].value(QStringLiteral("openCreate")).toBool());
    // A missing argument also reads as false, so this holds whether the key is absent or set to
    // false.
    EXPECT_FALSE(panels[2].value(QStringLiteral("openCreate")).toBool());
    EXPECT_EQ(training.panel(6)->objectName(), "TrainingManagementPanel");
    EXPECT_TRUE(kit::requestsEnded());
}

// Matching ignores case and depends on particular wordings: "Accès Vortan refusé…" counts as a
// refusal, yet the shorter "Accès refusé." does not and gets the general title.
TEST(RhLoadErrorTest, ARefusedAccessIsToldFromAnyOtherFailureByItsWords)
{
    struct Case {
        QString text;
        bool refused;
    } cases[] = {
        {QStringLiteral("Forbidden"), true},
        {QStringLiteral("FORBIDDEN resource"), true},
        {QStringLiteral("Accès Vortan refusé pour cette société"), true},
        {QStringLiteral("ACCESS VORTAN DENIED"), true},
        {QStringLiteral("Permission refusée"), true},
        {QStringLiteral("permission_denied"), true},
        {QStringLiteral("Erreur 403"), true},
        {QStringLiteral("Tiskrel RH indisponible"), false},
        {QStringLiteral("Accès refusé."), false},
        {QStringLiteral("Le serveur ne répond pas."), false},
    };
    for (const Case& c : cases) {
        _RhLoadError pane(c.text);
        EXPECT_EQ(pane.refused(), c.refused) << c.text.toStdString();
        auto* title = kit::byKey<QLabel>(&pane, QStringLiteral("rh-load-error-title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), c.refused ? "Accès RH indisponible" : "Chargement impossible");
        // The error's own text is never shown.
        for (const QLabel* label : pane.findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(c.text)) << c.text.toStdString();
    }
}

TEST(RhLoadErrorTest, ItsButtonRowHoldsRetryAndBackOnlyWhenThereAreSome)
{
    {
        // With neither a retry callback nor a page stack around it, the pane builds no row at all,
        // rather than an empty one.
        _RhLoadError alone(QStringLiteral("Tiskrel RH indisponible"));
        alone.show();
        kit::settle();
        EXPECT_EQ(alone.buttonRow(), nullptr);
        EXPECT_EQ(kit::byKey(&alone, QStringLiteral("rh-load-error-buttons"), true), nullptr);
    }
    {
        int retries = 0;
        _RhLoadError withRetry(QStringLiteral("x"), [&retries] { ++retries; });
        withRetry.show();
        kit::settle();
        ASSERT_NE(withRetry.buttonRow(), nullptr);
        EXPECT_EQ(kit::byKey(&withRetry, QStringLiteral("rh-load-error-back")), nullptr);
        kit::click(kit::byKey(&withRetry, QStringLiteral("rh-load-error-retry")));
        EXPECT_EQ(retries, 1);
    }
    {
        TiskrelPageStack stack;
        stack.resize(800, 600);
        // A page underneath gives Back somewhere to return to; clicking it takes the stack from
        // two pages to one.
        stack.push(new QWidget);
        auto* pane = new _RhLoadError(QStringLiteral("Forbidden"));
        stack.push(pane);
        stack.show();
        kit::settle();
        ASSERT_NE(kit::byKey(pane, QStringLiteral("rh-load-error-back"), true), nullptr);
        EXPECT_EQ(kit::byKey(pane, QStringLiteral("rh-load-error-retry")), nullptr);
        kit::click(kit::byKey(pane, QStringLiteral("rh-load-error-back"), true));
        kit::settle();
        EXPECT_EQ(stack.count(), 1);
    }
}

TEST(RhBlocksTest, TheAdminListShowsObjectsAndTapsOnlyWithAnAction)
{
    // Only the two objects become cards; the number and the plain string are skipped. "VCA",
    // fourth in the input, is therefore cards()[1].
    const QList<Json> items{Json{{"name", "Permis C"}, {"note", "5 ans"}}, Json(3), Json("texte"), Json{{"name", "VCA"}}};
    QStringList tapped;
    int adds = 0;
    // The callbacks supply, in order, title, subtitle, add action, trailing widget and tap action.
    // The trailing one may return null, as it does for "VCA", which has no note.
    _AdminList list(
        items, QStringLiteral("badge"), [](const Json& item) { return json::text(item, "name"); },
        [](const Json& item) { return json::text(item, "note"); }, [&adds] { ++adds; },
        [](const Json& item) { return json::has(item, "note") ? new QLabel(QStringLiteral("fin")) : nullptr; },
        [&tapped](const Json& item) { tapped << json::text(item, "name"); });
    list.resize(600, 400);
    list.show();
    ASSERT_EQ(list.cards().size(), 2);
    EXPECT_NE(kit::byText(list.cards()[0], QStringLiteral("fin")), nullptr);
    EXPECT_EQ(kit::byText(list.cards()[1], QStringLiteral("fin")), nullptr);
    kit::click(list.cards()[1]);
    kit::click(list.addButton());
    EXPECT_EQ(tapped, QStringList{QStringLiteral("VCA")});
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(list.addButton()->text(), "Ajouter");

    // Without a tap callback a card must not look clickable, so the hand cursor is absent.
    _AdminList still({Json{{"name", "A"}}}, QStringLiteral("badge"), {}, {}, {});
    EXPECT_NE(still.cards().first()->cursor().shape(), Qt::PointingHandCursor);

    _RhMetric metric(QStringLiteral("Heures"), QStringLiteral("151,5"), QStringLiteral("schedule"));
    EXPECT_EQ(metric.width(), _RhMetric::kWidth);
    EXPECT_EQ(metric.valueLabel()->text(), "151,5");
}
