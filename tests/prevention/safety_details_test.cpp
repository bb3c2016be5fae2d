/*
 * Drives the analysis, LMRA and incident detail pages through clicks and typed text, and compares
 * what they show and send with answers scripted on a fake backend. A test registers its routes,
 * opens a page, acts on it, then waits on a counter or flag, because loads and writes run
 * asynchronously. A successful confirmation, decision or photo change makes the page read its
 * record again, so a higher loads() is the usual sign that the write is finished; a successful
 * delete closes the page instead. The pages share the fixture's service, and positions come either
 * from a scripted refusal or from a replayed recording. The last test exercises the picture widget
 * alone, without the fixture.
 */
#include "prevention/safety_details.h"

#include "core/config/app_config.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_route.h"
#include "core/ui/snack_bar.h"
#include "core/http/authenticated_http_client.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/load_pane.h"
#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "plugins/channels.h"
#include "plugins/geolocation_plugin.h"
#include "plugins/plugins.h"
#include "prevention/prevention_pages.h"
#include "prevention/safety_blocks.h"
#include "prevention/safety_place.h"
#include "prevention/safety_widgets.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/time_zone_scope.h"
#include "support/widget_kit.h"
#include "kit/picture_files.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A recorded fix at 50°51' N, 4°21' E.
const char* kDetailFixLog = "$GPGGA,120000.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*65\r\n"
                            "$GPRMC,120000.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*58\r\n"
                            "$GPGGA,120001.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*64\r\n"
                            "$GPRMC,120001.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*59\r\n";

Json detailJson(const QByteArray& text) { return json::parse(text); }

// Encodes an 8 by 8 red square in memory. The buffer writes straight into bytes and must be open
// for writing before save() is called.
QByteArray detailPng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A gallery picker that answers at once with paths chosen beforehand. The list is taken by value
// so that it lives in the coroutine itself and not in a caller's variable.
QCoro::Task<QStringList> detailGalleryFiles(QStringList paths) { co_return paths; }

// A flow page standing in for the real one; the test closes it.
QWidget* detailFakeFlow(const PageArgs& args, const PageContext& context, const char* pageClass)
{
    // What the page was opened with is kept in dynamic properties, for the test to read back once
    // it has found the window. The object name is the key detailWindow() is asked for.
    auto* flow = new QWidget(context.parent);
    flow->setProperty("pageClass", QString::fromLatin1(pageClass));
    flow->setObjectName(QStringLiteral("fake-flow"));
    flow->setProperty("givenRecord", QString::fromUtf8(json::dump(safetyRecordOf(args))));
    // Only whether a service was given is recorded, as a plain bool, so the property does not keep
    // the service alive. A missing or null service gives false.
    flow->setProperty("givenService", bool(args.value(SafetyArg::service).value<std::shared_ptr<SafetyService>>()));
    return flow;
}

// Keeps the result of a pushed page where a test can poll it. The target stays empty until the
// push returns, so "still open" differs from "closed without a result", which stores an invalid
// QVariant. The target must outlive the coroutine.
QCoro::Task<void> detailAwaitClose(QWidget* from, QWidget* shown, std::optional<QVariant>* into)
{
    *into = co_await pushPageForResult(from, shown);
}

// A flow opens as a window of its own, so it is searched among the top-level widgets and not under
// the fixture's page. Hidden windows are passed over, since a closed one may still be waiting for
// its deletion. Null means not there yet, which suits a polling wait.
QWidget* detailWindow(const QString& key)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == key)
            return window;
    return nullptr;
}

class SafetyDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
        registerPreventionPages();
    }
    void TearDown() override
    {
        page.reset();
        // Windows opened beside the page are not the fixture's to hold, so leftovers are found by
        // type or name. deleteLater() only queues their deletion; dropDeleted() must come after it
        // to carry it out.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<ModulePlaceholderPage*>(window) || window->objectName() == u"fake-flow")
                window->deleteLater();
        kit::dropDeleted();
        // One test registers fakes under these names. The registry outlives the fixture, so a
        // later test would open a fake if they stayed.
        for (const char* name : {"SafetyLmraFlowPage", "SafetyAnalysisFlowPage"})
            PageRegistry::unregisterPage(QString::fromLatin1(name));
        // The factory is also shared by the whole process: without this reset, the recording set
        // by replayFix() would go on answering in later tests.
        plugins::setPositionSourceFactory({});
        AppConfig::unload();
    }
    // Returns on either outcome, loaded or failed, so a failed load does not use up the whole
    // wait. The record is therefore not guaranteed on return; a test that depends on it checks
    // isLoaded() itself. The previous page, if there is one, is destroyed.
    template <typename Page>
    Page* open(const QString& id)
    {
        auto* made = new Page(service, id);
        page.reset(made);
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(kit::waitUntil([made] { return made->isLoaded() || made->pane()->error(); }));
        return made;
    }
    // Positions from the real geolocation plug-in on Qt's NMEA source.
    void replayFix()
    {
        // Call this after open(): the registrar receives page.get() as it is at this moment.
        registrar = std::make_unique<engine::PluginRegistrar>(QString::fromLatin1(channels::kGeolocationPlugin),
                                                              &engine::BinaryMessenger::instance(), page.get());
        plugins::registerGeolocationPlugin(registrar.get());
        // The lambda keeps its own share of the counter instead of the fixture pointer, so it
        // stays valid for as long as the factory is installed.
        plugins::setPositionSourceFactory([asks = positionAsks](QObject* parent) -> QGeoPositionInfoSource* {
            ++*asks;
            // In simulation mode Qt feeds the log at the pace of its time stamps, here one second
            // apart. A fix can thus take real time, and the waits that depend on one allow 20
            // seconds.
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            // Each source gets a new buffer, read from the start, so every request for a position
            // can replay the whole log. As a child of the source, the buffer goes away with it.
            auto* device = new QBuffer(source);
            device->setData(QByteArray(kDetailFixLog));
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            return source;
        });
    }
    // Looks at the page as it is now, without waiting. Null is a normal answer, used to show that
    // a control is absent.
    QWidget* control(const char* key) const { return kit::byKey(page.get(), QString::fromLatin1(key), true); }
    QStringList texts() const { return kit::visibleTexts(page.get()); }
    // Gives the body of one request to a path, counted from zero in order of arrival. If fewer
    // were sent it returns a default Json, so the comparison fails instead of reading past the end
    // of the list.
    Json body(const QString& method, const QString& path, int index = 0) const
    {
        const QList<RecordedRequest> sent = backend.requests(method, path);
        return sent.size() > index ? detailJson(sent[index].body) : Json();
    }
    void answerConfirm(const QString& key = QStringLiteral("safety-confirm-delete"))
    {
        QWidget* yes = kit::waitForControl(page.get(), key);
        ASSERT_NE(yes, nullptr);
        kit::click(yes);
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::shared_ptr<SafetyService> service = std::make_shared<SafetyService>();
    std::unique_ptr<QWidget> page;
    std::unique_ptr<engine::PluginRegistrar> registrar;
    // Counts how often a position source was created. It is shared with the factory lambda, and
    // zero proves that no position was asked for.
    std::shared_ptr<int> positionAsks = std::make_shared<int>(0);
};

// The report is unconfirmed and the decision code is null, yet a decision text is present: the
// sheet must start with that text and send it back if it is left alone. The type labels are a list
// here, which the page joins with commas.
const QByteArray kIncident = R"({"data":{"id":7,"client_name":"Garage Martin","reference":"IN-7","status_label":"Ouvert",
  "type_labels":["Chute","Coupure"],"occurred_at":"2025-06-10T08:30:00Z","declarant_name":"Léa","address":"Rue Haute 4",
  "description":"Chute d’une échelle","report_confirmed":false,"responsible_decision":null,"decision":"déjà vu",
  "pdf_url":"https://docs.example/IN-7.pdf","photos":[]}})";

} // namespace

// Opens the same page on two records with opposite flags, so the notice, the menu label and the
// risks block are each seen in both of their states.
TEST_F(SafetyDetailsTest, AnAnalysisShowsItsNoticeMenuBlocksAndRisksByItsFields)
{
    // The expected risk line shows 10:00 for a time stamped 10:00Z, which holds only if the local
    // zone is UTC.
    const TimeZoneScope zone("UTC");
    struct Case {
        const char* record;
        bool notice;
        const char* menuEntry;
        bool risks;
    };
    const QList<Case> cases{
        {R"({"data":{"id":3,"client_name":"Résidence","reference":"AN-3","complete":false,"valid":true,"valid_until":"2025-09-01",
            "structural_risks":[],"specific_constraints":[],"custom_constraint":"","lmras":[],"field_risks":[]}})",
         true, "Compléter", false},
        {R"({"data":{"id":3,"client_name":"Résidence","reference":"AN-3","complete":true,"valid":false,
            "structural_risks":["Toiture"],"custom_structural_risk":"Cave","specific_constraints":[],
            "lmras":[{"id":41,"reference":"LM-41","date":"2025-05-02","created_by":"Tom","valid":true}],
            "field_risks":[{"decision":"stop","decision_label":"Arrêt","description":"Trou","action":"","reference":"FR-1",
                            "created_at":"2025-05-02T10:00:00Z","reported_by":"Tom"}]}})",
         false, "Modifier", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuEntry);
        backend.on("GET", "/g/safety/analyses/3", 200, QByteArray(c.record));
        auto* analysis = open<SafetyAnalysisDetailPage>(QStringLiteral("3"));
        ASSERT_TRUE(analysis->isLoaded());
        EXPECT_EQ(analysis->title(), "Résidence");
        EXPECT_EQ(control("safety-analysis-incomplete") != nullptr, c.notice);
        // The label of the second menu entry follows the complete flag: Compléter while it is
        // false, Modifier once it is true.
        EXPECT_EQ(analysis->menuEntries().at(1).second, QString::fromUtf8(c.menuEntry));
        EXPECT_EQ(control("safety-risks-block") != nullptr, c.risks);
        if (c.notice) {
            // The ISO date 2025-09-01 is shown with the day first, as 01/09/2025.
            EXPECT_EQ(kit::byKey<SafetyBadge>(page.get(), "safety-validity", true)->label(), "Valide jusqu’au 01/09/2025");
            // Both lists empty, and no custom entries: two empty bullets.
            EXPECT_EQ(texts().count("Aucun élément."), 2);
            EXPECT_TRUE(texts().contains("Aucune LMRA rattachée."));
        } else {
            // The badge follows the valid flag alone here: this record has no valid_until and
            // still reads as expired.
            EXPECT_EQ(kit::byKey<SafetyBadge>(page.get(), "safety-validity", true)->label(), "Expirée");
            // A custom risk joins the list with a prefix, so Cave appears as "Autre : Cave".
            EXPECT_TRUE(texts().contains("Autre : Cave"));
            // Description and origin share one text, split by a line break. The empty action
            // leaves no line between them.
            EXPECT_TRUE(texts().contains("Trou\nFR-1 · 02/05/2025 10:00 · Tom")) << texts().join(" | ").toStdString();
            EXPECT_NE(control("safety-analysis-lmra-41"), nullptr);
        }
        // This case's page is fully gone before the next one scripts the same route anew, so no
        // old widget can be found in its place.
        page.reset();
        kit::dropDeleted();
    }
}

// Neither record has a client name, so each title falls back to the page's own word. An LMRA keeps
// its risks block even when empty and says so inside it, whereas the analysis without risks in the
// test above has no such block.
TEST_F(SafetyDetailsTest, AnLmraWithoutRisksSaysSoAndAMissingClientKeepsTheFallbackTitle)
{
    backend.on("GET", "/g/safety/lmra/5", 200,
               R"({"data":{"id":5,"reference":"LM-5","created_by":"Léa","analysis":{"reference":"AN-9"},
                  "points":[{"label":"EPI portés"}],"workers":[{"name":"Tom"}],"field_risks":[]}})");
    auto* lmra = open<SafetyLmraDetailPage>(QStringLiteral("5"));
    EXPECT_EQ(lmra->title(), "LMRA");
    EXPECT_NE(control("safety-risks-block"), nullptr);
    EXPECT_TRUE(texts().contains("Aucun risque signalé."));
    EXPECT_TRUE(texts().contains("Léa (a réalisé la LMRA)"));
    EXPECT_TRUE(texts().contains("AN-9"));
    EXPECT_NE(kit::byKey(page.get(), "safety-bullet-check", true), nullptr);

    // This record has no decision field at all: the badge then reads as pending in the neutral
    // tone, and the button offers to take the decision. Since the report is confirmed, the confirm
    // button is absent.
    backend.on("GET", "/g/safety/incidents/8", 200, R"({"data":{"id":8,"reference":"IN-8","report_confirmed":true}})");
    auto* incident = open<SafetyIncidentDetailPage>(QStringLiteral("8"));
    EXPECT_EQ(incident->title(), "Incident");
    EXPECT_EQ(kit::byKey<SafetyBadge>(page.get(), "safety-incident-report", true)->label(), "Confirmé");
    EXPECT_EQ(control("safety-incident-confirm"), nullptr);
    EXPECT_EQ(kit::byKey<SafetyBadge>(page.get(), "safety-incident-decision", true)->label(), "En attente");
    EXPECT_EQ(kit::byKey<SafetyBadge>(page.get(), "safety-incident-decision", true)->color(), safetyTone("neutral"));
    EXPECT_TRUE(texts().contains("Prendre la décision"));
    EXPECT_TRUE(texts().contains("Aucune photo."));
}

// The page reaches the flows by their registered names, which lets fakes take their place. Each
// round goes from the menu to the opened window, checks what was passed to it, and closes it with
// a result that decides whether the record is read again.
TEST_F(SafetyDetailsTest, TheAnalysisMenuOpensTheFlowsThroughTheRegistryAndAResultReloads)
{
    backend.on("GET", "/g/safety/analyses/3", 200, R"({"data":{"id":3,"reference":"AN-3","complete":false}})");
    PageRegistry::registerPage(QStringLiteral("SafetyLmraFlowPage"), [](const PageArgs& args, const PageContext& context) {
        return detailFakeFlow(args, context, "SafetyLmraFlowPage");
    });
    PageRegistry::registerPage(QStringLiteral("SafetyAnalysisFlowPage"), [](const PageArgs& args, const PageContext& context) {
        return detailFakeFlow(args, context, "SafetyAnalysisFlowPage");
    });
    auto* analysis = open<SafetyAnalysisDetailPage>(QStringLiteral("3"));
    struct Case {
        const char* choice;
        const char* pageClass;
        QVariant result;
        int loads;
    };
    // The load counts are totals over both rounds, so the order matters. Closing the first flow
    // with an invalid QVariant leaves the count at 1; closing the second with a record raises it
    // to 2.
    for (const Case& c : {Case{"choice-lmra", "SafetyLmraFlowPage", QVariant(), 1},
                          Case{"choice-complete", "SafetyAnalysisFlowPage", QVariant(QStringLiteral(R"({"id":3})")), 2}}) {
        SCOPED_TRACE(c.choice);
        kit::click(kit::waitForControl(page.get(), QStringLiteral("safety-detail-menu")));
        kit::click(kit::waitForControl(page.get(), QString::fromLatin1(c.choice)));
        QWidget* flow = nullptr;
        ASSERT_TRUE(kit::waitUntil([&] { return (flow = detailWindow("fake-flow")) != nullptr; }));
        EXPECT_EQ(flow->property("pageClass").toString(), c.pageClass);
        // The flow receives the content of the data object, without its wrapper and with the keys
        // in their original order.
        EXPECT_EQ(flow->property("givenRecord").toString(), R"({"id":3,"reference":"AN-3","complete":false})");
        EXPECT_TRUE(flow->property("givenService").toBool());
        closePageWithResult(flow, c.result);
        // The pane must be idle as well, so that a load still under way is not taken for a
        // finished one.
        ASSERT_TRUE(kit::waitUntil([&] { return analysis->loads() == c.loads && !analysis->pane()->isLoading(); }));
        EXPECT_EQ(backend.count("GET", "/g/safety/analyses/3"), c.loads);
    }
}

// The same page is asked to delete twice. The 403 keeps it open with a message and the 200 closes
// it, so a failed delete must leave the button working.
TEST_F(SafetyDetailsTest, ADeleteClosesWithTrueAndAFailedOneShowsItsSnack)
{
    backend.on("GET", "/g/safety/lmra/5", 200, R"({"data":{"id":5,"reference":"LM-5"}})");
    backend.onSequence("DELETE", "/g/safety/lmra/5",
                       {FakeResponse::json(403, R"({"message":"non"})"), FakeResponse::json(200, R"({"data":null})")});
    // A page hands its result to whoever awaits its push, so it is pushed from a separate opener
    // here. open() would show it with nobody waiting.
    auto* opener = new QWidget;
    page.reset(opener);
    opener->resize(1000, 900);
    opener->show();
    std::optional<QVariant> result;
    // The fixture does not hold this page. It closes after the second delete, so the final checks
    // use only the result and the backend, not this pointer.
    auto* lmra = new SafetyLmraDetailPage(service, QStringLiteral("5"));
    launch(opener, detailAwaitClose(opener, lmra, &result));
    ASSERT_TRUE(kit::waitUntil([&] { return lmra->isLoaded(); }));

    kit::click(kit::waitForControl(lmra->window(), QStringLiteral("safety-detail-delete")));
    QWidget* yes = kit::waitForControl(lmra->window(), QStringLiteral("safety-confirm-delete"));
    ASSERT_NE(yes, nullptr);
    EXPECT_TRUE(kit::visibleTexts(lmra->window()).contains("Supprimer la LMRA LM-5 ?"));
    kit::click(yes);
    ASSERT_TRUE(kit::waitUntil([&] { return lmra->window()->findChild<TiskrelSnackBar*>() != nullptr; }));
    // A 403 is told in the application's own words; the server's "non" does not appear.
    EXPECT_EQ(lmra->window()->findChild<TiskrelSnackBar*>()->text(), "Accès refusé par Gestion.");
    // Still empty, so the push has not returned and the page was not closed by the failed delete.
    EXPECT_FALSE(result);

    kit::click(kit::waitForControl(lmra->window(), QStringLiteral("safety-detail-delete")));
    kit::click(kit::waitForControl(lmra->window(), QStringLiteral("safety-confirm-delete")));
    ASSERT_TRUE(kit::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QVariant(true));
    EXPECT_EQ(backend.count("DELETE", "/g/safety/lmra/5"), 2);
}

// A delete whose answer never came may have removed the record: the page
// reads it again before the delete is offered again, and a press meanwhile
// asks nothing and sends nothing.
TEST_F(SafetyDetailsTest, ADeleteWithoutAnswerReadsTheRecordAgainBeforeItIsOfferedAgain)
{
    // Limits the wait for the start of a response to two seconds, so the delete held below runs
    // out of time quickly.
    ScopedTunable quick{AuthenticatedHttpClient::kResponseHeadLimit, 2000ms};
    backend.on("GET", "/g/safety/lmra/5", 200, R"({"data":{"id":5,"reference":"LM-5"}})");
    // The backend takes the request but keeps its answer until release(), which leaves the page in
    // the middle of its delete for as long as the test needs.
    HeldAnswers held;
    backend.on("DELETE", "/g/safety/lmra/5", held.hold(FakeResponse::json(200, R"({"data":null})")));
    auto* lmra = open<SafetyLmraDetailPage>(QStringLiteral("5"));
    ASSERT_EQ(lmra->loads(), 1);

    kit::click(kit::waitForControl(lmra->window(), QStringLiteral("safety-detail-delete")));
    kit::click(kit::waitForControl(lmra->window(), QStringLiteral("safety-confirm-delete")));
    // From here the request is known to have reached the backend, so the next press surely falls
    // while the delete is running.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    ASSERT_TRUE(isPressRunning(lmra, SafetyDetailShell::kDeleteKey));
    kit::click(kit::byKey(lmra->window(), QStringLiteral("safety-detail-delete")));
    // An absence cannot be waited for. The event loop gets some time first, so a confirmation that
    // was going to open would be there by now.
    kit::settle(5);
    EXPECT_EQ(kit::byKey(lmra->window(), QStringLiteral("safety-confirm-delete"), true), nullptr);

    // The answer never comes in time: once the delete is offered again the record was read again.
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(lmra, SafetyDetailShell::kDeleteKey); }));
    // One read from opening the page and one after the missing answer.
    EXPECT_EQ(backend.count("GET", "/g/safety/lmra/5"), 2);
    EXPECT_EQ(lmra->loads(), 2);
    // Released only after the unanswered state was checked. The single DELETE below shows that the
    // press in between sent nothing.
    held.release();
    EXPECT_EQ(backend.count("DELETE", "/g/safety/lmra/5"), 1);
}

// All writes run on one page, so the counts build on each other: opening is load 1, the first
// confirmation load 2, the first decision load 3. The position is refused at first and replayed
// later, and the coordinate keys may appear only in the second part.
TEST_F(SafetyDetailsTest, ConfirmAndDecideSendTheirBodiesWithAndWithoutAPosition)
{
    backend.on("GET", "/g/safety/incidents/7", 200, kIncident);
    backend.on("POST", "/g/safety/incidents/7/confirm", 200, R"({"data":{}})");
    backend.on("POST", "/g/safety/incidents/7/decide", 200, R"({"data":{}})");
    backend.on("GET", "/g/safety/lists", 200,
               R"({"data":{"incident_decisions":{"continue":"Poursuivre","stopped":"Arrêter"}}})");
    auto* incident = open<SafetyIncidentDetailPage>(QStringLiteral("7"));
    EXPECT_EQ(incident->title(), "Garage Martin");
    EXPECT_TRUE(texts().contains("Chute, Coupure"));

    // No position: the keys are left out.
    plugins.geolocationError = QStringLiteral("denied");
    kit::click(control("safety-incident-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return incident->loads() == 2; }));
    EXPECT_EQ(json::dump(body("POST", "/g/safety/incidents/7/confirm")), R"({"report_confirmed":true})");

    // Still no position: the decision goes without its coordinates.
    kit::click(control("safety-incident-decide"));
    QWidget* first = kit::waitForControl(page.get(), QStringLiteral("safety-decide-sheet"));
    ASSERT_NE(first, nullptr);
    kit::click(kit::byKey(first, "safety-decide-stopped"));
    ASSERT_TRUE(kit::waitUntil([&] { return incident->loads() == 3; }));
    // The comment field was left alone, so the record's own text goes back with the new code.
    EXPECT_EQ(json::dump(body("POST", "/g/safety/incidents/7/decide")), R"({"responsible_decision":"stopped","decision":"déjà vu"})");

    // A sheet closed without a choice sends nothing and takes no position.
    replayFix();
    kit::click(control("safety-incident-decide"));
    QWidget* sheet = kit::waitForControl(page.get(), QStringLiteral("safety-decide-sheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(kit::byKey<QLineEdit>(sheet, "safety-decide-comment")->text(), "déjà vu");
    QTest::keyClick(sheet, Qt::Key_Escape);
    // A cancelled sheet causes no reload, so the end is read from the busy key and not from
    // loads(). The count of 1 below is the decision sent earlier.
    ASSERT_TRUE(kit::waitUntil([&] { return !incident->isBusy(SafetyIncidentDetailPage::kDecideKey); }));
    EXPECT_EQ(backend.count("POST", "/g/safety/incidents/7/decide"), 1);
    EXPECT_EQ(*positionAsks, 0);

    struct Case {
        const char* comment;
        const char* code;
        const char* sent;
    };
    // A comment of blanks only is dropped, while one with text is sent exactly as typed: three
    // spaces give no decision key, and " ok " keeps both of its spaces.
    for (const Case& c : {Case{"   ", "stopped", R"({"responsible_decision":"stopped"})"},
                          Case{" ok ", "continue", R"({"responsible_decision":"continue","decision":" ok "})"}}) {
        SCOPED_TRACE(c.comment);
        // The count so far is also the index of the next request. With one decision already sent,
        // the new body is at index 1.
        const int before = backend.count("POST", "/g/safety/incidents/7/decide");
        ASSERT_GE(before, 1);
        const int loads = incident->loads();
        kit::click(control("safety-incident-decide"));
        QWidget* shown = kit::waitForControl(page.get(), QStringLiteral("safety-decide-sheet"));
        ASSERT_NE(shown, nullptr);
        auto* field = kit::byKey<QLineEdit>(shown, "safety-decide-comment");
        // The sheet opens with the record's text in the field; without clearing it, the typed
        // comment would be added to that text.
        field->clear();
        kit::typeText(field, QString::fromUtf8(c.comment));
        kit::click(kit::byKey(shown, QStringLiteral("safety-decide-") + QString::fromLatin1(c.code)));
        ASSERT_TRUE(kit::waitUntil([&] { return incident->loads() == loads + 1; }, 20s));
        ASSERT_EQ(backend.count("POST", "/g/safety/incidents/7/decide"), before + 1);
        Json sent = body("POST", "/g/safety/incidents/7/decide", before);
        // The position of the recorded fix, as JSON numbers after the other keys.
        ASSERT_TRUE(sent["decision_latitude"].is_number());
        // The log writes degrees and minutes together: 5051.000 is 50 degrees and 51 minutes, so
        // 50 + 51/60 = 50.85. Likewise 00421.000 is 4 + 21/60 = 4.35.
        EXPECT_NEAR(sent["decision_latitude"].get<double>(), 50.85, 1e-6);
        EXPECT_NEAR(sent["decision_longitude"].get<double>(), 4.35, 1e-6);
        // The coordinates were compared with a tolerance above. With them removed, the rest can be
        // compared as exact text.
        sent.erase("decision_latitude");
        sent.erase("decision_longitude");
        EXPECT_EQ(json::dump(sent), c.sent);
        // The key order is checked on the bytes as they were sent, not on a parsed copy.
        const QByteArray raw = backend.requests("POST", "/g/safety/incidents/7/decide")[before].body;
        EXPECT_LT(raw.indexOf("responsible_decision"), raw.indexOf("decision_latitude"));
        EXPECT_LT(raw.indexOf("decision_latitude"), raw.indexOf("decision_longitude"));
    }

    // The position with the confirmation too.
    kit::click(control("safety-incident-confirm"));
    // Waits for the request itself, since its body is what is examined next. Index 1 is the second
    // confirmation; the first one went out without a position.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("POST", "/g/safety/incidents/7/confirm") == 2; }, 20s));
    const Json confirmed = body("POST", "/g/safety/incidents/7/confirm", 1);
    EXPECT_TRUE(json::isTrue(confirmed, "report_confirmed"));
    EXPECT_NEAR(confirmed["confirmation_latitude"].get<double>(), 50.85, 1e-6);
    EXPECT_NEAR(confirmed["confirmation_longitude"].get<double>(), 4.35, 1e-6);
}

// The confirmation is held open so that further presses fall while it runs, then it is answered
// with a failure. After that a failing list shows how the decision behaves when its choices cannot
// be read.
TEST_F(SafetyDetailsTest, ASecondPressWhileBusySendsNothingAndFailuresShowTheirSnack)
{
    backend.on("GET", "/g/safety/incidents/7", 200, kIncident);
    plugins.geolocationError = QStringLiteral("denied");
    HeldAnswers held;
    // Unlike the 403 of the delete test, the message of this 422 is expected on screen word for
    // word.
    backend.on("POST", "/g/safety/incidents/7/confirm", held.hold(FakeResponse::json(422, R"({"message":"Déjà confirmé."})")));
    backend.on("GET", "/g/safety/lists", 500, R"({"message":"Panne"})");
    auto* incident = open<SafetyIncidentDetailPage>(QStringLiteral("7"));

    kit::click(control("safety-incident-confirm"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(control("safety-incident-confirm")->isEnabled());
    // Qt delivers no mouse press to a disabled widget, so this click should have no effect.
    kit::click(control("safety-incident-confirm"));
    // Started from elsewhere while it runs: refused, nothing started.
    EXPECT_FALSE(runPress(nullptr, incident, [incident](WriteHandle write) { return incident->_confirmReport(write); }, {.unknown = AfterUnknown::nothingToRead("a test write reads nothing back"), .key = SafetyIncidentDetailPage::kConfirmKey}));
    // Gives a request that was sent by mistake time to arrive before the requests are counted.
    kit::settle(5);
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return incident->findChild<TiskrelSnackBar*>() != nullptr; }));
    EXPECT_EQ(incident->findChild<TiskrelSnackBar*>()->text(), "Déjà confirmé.");
    EXPECT_EQ(backend.count("POST", "/g/safety/incidents/7/confirm"), 1);
    // The failure must free the button for another try, and it does not read the record again: the
    // load count stays at 1.
    EXPECT_TRUE(control("safety-incident-confirm")->isEnabled());
    EXPECT_EQ(incident->loads(), 1);

    // The decisions that cannot be read are said; no sheet opens.
    kit::click(control("safety-incident-decide"));
    // Waits for the text and not just for a snack bar, because the one from the failed
    // confirmation may still be among the page's children.
    ASSERT_TRUE(kit::waitUntil([&] {
        auto* snack = incident->findChild<TiskrelSnackBar*>();
        return snack && snack->text() == u"Panne";
    }));
    EXPECT_EQ(kit::byKey(page.get(), "safety-decide-sheet", true), nullptr);
}

// Follows the photos of one incident from display to upload to deletion. The load count marks the
// steps: 1 after opening, 2 after the upload, 3 after the deletion.
TEST_F(SafetyDetailsTest, PhotosAreAddedTogetherFetchedPlainlyAndDeletedOnALongPress)
{
    // The folder is removed with its files when the test ends, so the paths are valid only within
    // it.
    QTemporaryDir folder;
    QStringList files;
    for (const char* name : {"a.png", "b.png"}) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        files << folder.filePath(QString::fromLatin1(name));
        image.save(files.last());
    }
    backend.on("GET", "/photos/a.png", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, detailPng());
        answer.contentType = "image/png";
        return answer;
    });
    // Three photos for three outcomes: p1 is served, p2 has a file address and gets no picture
    // widget, and p3 has a web address without a route and ends as missing.
    const QByteArray record = QStringLiteral(R"({"data":{"id":7,"reference":"IN-7","photos":[
        {"id":"p1","url":"%1/photos/a.png"},{"id":"p2","url":"file:///etc/passwd"},{"id":"p3","url":"%1/photos/gone.png"}]}})")
                                  .arg(backend.baseUrl())
                                  .toUtf8();
    backend.on("GET", "/g/safety/incidents/7", 200, record);
    backend.on("POST", "/g/safety/incidents/7/photos", 200, R"({"data":{}})");
    backend.on("DELETE", "/g/safety/incidents/7/photos/p1", 200, R"({"data":{}})");
    auto* incident = open<SafetyIncidentDetailPage>(QStringLiteral("7"));
    // Replaces the picker's gallery with one that returns both files at once. The camera stays
    // unset, and only the gallery is chosen below.
    incident->setPhotoPicker({.camera = {}, .gallery = [files] { return detailGalleryFiles(files); }});

    auto* shown = kit::byKey<SafetyPhotoTile>(page.get(), "safety-photo-p1", true);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->size(), QSize(100, 100));
    auto* picture = qobject_cast<SafetyImage*>(shown->picture());
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(kit::waitUntil([&] { return picture->hasPicture(); }));
    // Photos are fetched without the session: neither the authorization nor the company header may
    // go along. The picture has arrived by now, so there is a request to look at.
    for (const RecordedRequest& photo : backend.requests("GET", "/photos/a.png"))
        EXPECT_FALSE(photo.hasHeader("authorization") || photo.hasHeader("x-vortan-company-slug"));
    EXPECT_EQ(kit::byKey<SafetyPhotoTile>(page.get(), "safety-photo-p2", true)->picture(), nullptr);
    auto* gone = qobject_cast<SafetyImage*>(kit::byKey<SafetyPhotoTile>(page.get(), "safety-photo-p3", true)->picture());
    ASSERT_TRUE(kit::waitUntil([&] { return gone->isMissing(); }));

    kit::click(shown);
    ASSERT_TRUE(kit::waitUntil([&] { return plugins.openedUrls.size() == 1; }));
    // A short click hands the photo's full address to the platform to open.
    EXPECT_EQ(plugins.openedUrls[0].toString(), backend.baseUrl() + "/photos/a.png");

    kit::click(control("safety-incident-add-photo"));
    kit::click(kit::waitForControl(page.get(), QStringLiteral("safety-photo-gallery")));
    // Two files make one request and therefore one reload, from 1 to 2. Settling before the second
    // check would reveal a further load.
    ASSERT_TRUE(kit::waitUntil([&] { return incident->loads() == 2; }));
    kit::settle(5);
    EXPECT_EQ(incident->loads(), 2);
    const Json sent = body("POST", "/g/safety/incidents/7/photos");
    ASSERT_EQ(json::at(sent, "photos_base64").size(), 2u);
    // Re-encoded on the way: named and typed as the JPEG it now is.
    EXPECT_EQ(json::text(sent["photos_base64"][1], "filename"), "b.jpg");
    EXPECT_EQ(json::text(sent["photos_base64"][1], "mime_type"), "image/jpeg");
    EXPECT_FALSE(QByteArray::fromBase64(json::text(sent["photos_base64"][0], "data").toLatin1()).isEmpty());

    // The reload may have replaced the tiles, so the earlier pointer is not reused and the tile is
    // looked up again.
    shown = kit::byKey<SafetyPhotoTile>(page.get(), "safety-photo-p1", true);
    // A long press reaches the widget as a context menu event, so one is sent directly. The point
    // (50, 50) is the middle of the 100 by 100 tile and is also given in screen coordinates.
    QContextMenuEvent hold(QContextMenuEvent::Mouse, QPoint(50, 50), shown->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(shown, &hold);
    QWidget* yes = kit::waitForControl(page.get(), QStringLiteral("safety-confirm-delete"));
    ASSERT_NE(yes, nullptr);
    EXPECT_TRUE(texts().contains("Supprimer cette photo ?"));
    kit::click(yes);
    ASSERT_TRUE(kit::waitUntil([&] { return incident->loads() == 3; }));
    EXPECT_EQ(backend.count("DELETE", "/g/safety/incidents/7/photos/p1"), 1);
}

// Goes through the registry instead of a constructor, to show that the arguments carry both the
// record id and the caller's service to the new page.
TEST_F(SafetyDetailsTest, TheRegistryGivesThePagesTheOpenersClient)
{
    backend.on("GET", "/g/safety/incidents/9", 200, R"({"data":{"id":9,"client_name":"Chez Paul","reference":"IN-9"}})");
    PageArgs args = safetyPageArgs(service);
    args.insert(PageArg::id, QStringLiteral("9"));
    // The cast tells the real page from whatever else the registry may return: another type gives
    // null and stops the test.
    QWidget* made = PageRegistry::pageOrPlaceholder(QStringLiteral("SafetyIncidentDetailPage"), args, PageContext{});
    auto* incident = qobject_cast<SafetyIncidentDetailPage*>(made);
    ASSERT_NE(incident, nullptr);
    page.reset(made);
    // Compares the pointers: the page must use this very service, not an equal one of its own.
    EXPECT_EQ(incident->service(), service);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return incident->isLoaded(); }));
    EXPECT_EQ(incident->title(), "Chez Paul");
    // Only the type matters here. The temporary owner keeps the page alive for the cast and
    // deletes it at the end of the comparison.
    EXPECT_NE(qobject_cast<SafetyAnalysisDetailPage*>(
                  std::unique_ptr<QWidget>(PageRegistry::pageOrPlaceholder(QStringLiteral("SafetyAnalysisDetailPage"), args, {})).get()),
              nullptr);
}

// A record's picture, held as a data address or fetched, comes upright (a
// phone's portrait is stored sideways with its turn noted); one whose header
// claims a picture too large to decode is shown as missing.
TEST(SafetyImagePictures, ComeUprightOrAreMissing)
{
    using namespace picture_files;
    // Stored 400 wide and 200 high with red on the left and blue on the right. EXIF orientation 6
    // asks for a quarter turn clockwise, which makes it 200 by 400 with red on top.
    QImage sideways(400, 200, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is free again before it is
    // encoded.
    QPainter(&sideways).fillRect(0, 0, 200, 200, Qt::red);
    const QByteArray portrait = withExif(jpegOf(sideways), exifSegment(6, false));
    // There is no fixture here, so the test brings its own backend. The pictures are given by full
    // addresses and need no configured base address.
    FakeBackend pictures;
    pictures.on("GET", "/photos/portrait.jpg", [portrait](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, portrait);
        answer.contentType = "image/jpeg";
        return answer;
    });
    pictures.on("GET", "/photos/immense.png", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, hugePngHeader());
        answer.contentType = "image/png";
        return answer;
    });
    // The address says PNG even when it carries the JPEG portrait, so that case also shows that
    // the picture is decoded whatever type is declared.
    const auto dataAddress = [](const QByteArray& bytes) { return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()); };
    for (const QString& source : {dataAddress(portrait), pictures.url(QStringLiteral("/photos/portrait.jpg"))}) {
        SafetyImage image(source, 100);
        ASSERT_TRUE(kit::waitUntil([&] { return !image.isLoading(); })) << source.left(40).toStdString();
        ASSERT_TRUE(image.hasPicture());
        // Covering a 100 pixel square scales the upright 200 by 400 picture to 100 by 200. Keeping
        // the middle half puts the border between the colours at row 50, so rows 10 and 90 lie
        // well inside red and blue. The limit of 200 leaves room for JPEG losses.
        const QImage shown = image.grab().toImage();
        // Cropped to cover the square: red above, blue below.
        EXPECT_GT(shown.pixelColor(50, 10).red(), 200) << source.left(40).toStdString();
        EXPECT_GT(shown.pixelColor(50, 90).blue(), 200) << source.left(40).toStdString();
    }
    for (const QString& source : {dataAddress(hugePngHeader()), pictures.url(QStringLiteral("/photos/immense.png"))}) {
        SafetyImage image(source, 100);
        // Loading must be over first, so that missing is the final state and not one passed
        // through on the way.
        ASSERT_TRUE(kit::waitUntil([&] { return !image.isLoading(); })) << source.left(40).toStdString();
        EXPECT_TRUE(image.isMissing());
    }
}
