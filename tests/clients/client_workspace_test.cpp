/*
 * Drives ClientWorkspace through its real widgets against a scripted HTTP backend, then checks the
 * requests sent, the rows held and the texts shown. The fixture points the configuration at the
 * backend and registers dummy detail pages that record how they were opened. open() puts a
 * workspace on a page stack and waits until it is loaded; a test then clicks widgets found by key,
 * waits for idle and compares. Loading starts once the page is on the stack, so answers and
 * failures for the first load must be set before open(). The last tests leave that path and run
 * the form dialog and the client record screen directly.
 */
#include "clients/client_detail_page.h"
#include "clients/client_workspace.h"
#include "core/widgets/workspace_form.h"
#include "core/config/app_config.h"
#include "core/ui/focus_dialog.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/http/authenticated_http_client.h"
#include "core/utils/background_write.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/pdf_viewer_page.h"
#include "engine/method_channel.h"
#include "plugins/channels.h"
#include "support/fake_backend.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QCalendarWidget>
#include <QCborMap>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Puts the payload in the "data" envelope by plain concatenation, so the argument must itself be
// valid JSON: {"a":1} becomes {"data":{"a":1}}.
QByteArray workspaceAnswer(const char* data) { return QByteArray(R"({"data":)") + data + "}"; }

// Default workspace for open(). Several values matter to tests: the contact id "c/1" holds a slash
// to check path encoding, "payments" is the fourth section (index 3), and both rights are true so
// the whole actions menu is there.
const char* kWorkspace = R"({"sections":["invoices","activity","documents","payments"],
  "statistics":{"invoiced_minor":123456,"paid_minor":100000,"due_minor":null,"overdue_invoices":2},
  "can_manage":true,"can_create_gift_card":true,
  "client":{"id":5,"vat_number":"","billing":{"vat_number":"BE0403019261"},
            "contacts":[{"id":"c/1","first_name":"Sophie","last_name":"RENARD","email":"sophie@example.test"}]}})";

// What a dummy page's factory was given, kept so that a test can compare the page class and the
// arguments after the page itself is gone.
struct OpenedPage {
    QString pageClass;
    PageArgs args;
};

// Each test gets its own backend, session, plugins and temporary folder. The page registry, the
// configuration and the channel handler are reached through static calls or a channel name
// instead, so SetUp() fills them and TearDown() undoes the first two.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The "/g" added to the base address is the reason the workspace routes in these tests
        // start with "/g/".
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        for (const char* name : {"CommercialDetailPage", "GestionDocumentDetailPage", "PaymentDetailPage", "ReleveDetailPage"}) {
            const QString pageClass = QString::fromLatin1(name);
            // The factory captures pageClass by value because the loop variable is gone by the
            // time a page is opened. It returns an empty widget, so no real detail page loads
            // anything from the backend.
            PageRegistry::registerPage(pageClass, [this, pageClass](const PageArgs& args, const PageContext&) -> QWidget* {
                opened.append({pageClass, args});
                auto* page = new QWidget;
                page->setObjectName(QStringLiteral("opened-page"));
                return page;
            });
        }
        // Answers the file selector at once with a fixed path in the temporary folder, as if the
        // user had accepted the dialog. The suggested name is recorded but not used for the file,
        // so tests look for "saved.bin" whatever name was proposed.
        engine::MethodChannel(QString::fromLatin1(channels::kFileSelector))
            .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
                suggestedNames << call.arguments.toMap().value(QStringLiteral("suggestedName")).toString();
                result.success(QCborValue(dir.filePath(QStringLiteral("saved.bin"))));
            });
        // A function answers here instead of a fixed body, so setAnswer() and failOnce() take
        // effect on the next request without registering the route again.
        backend.on("GET", "/g/clients/5/history", [this](const RecordedRequest& request) { return history(request); });
    }
    void TearDown() override
    {
        // The pages go first, while the registry and the configuration they may still use are in
        // place; settling then lets pending events run before those are taken away.
        stack.reset();
        kit::settle(5);
        // The registered factories capture this fixture, so they must not stay in the registry
        // after it is destroyed. The list has to match the one in SetUp().
        for (const char* name : {"CommercialDetailPage", "GestionDocumentDetailPage", "PaymentDetailPage", "ReleveDetailPage"})
            PageRegistry::unregisterPage(QString::fromLatin1(name));
        AppConfig::unload();
    }

    // Every section answers one row per page, "meta" 1 of 1 unless set.
    FakeResponse history(const RecordedRequest& request)
    {
        // The same lock is taken by setAnswer() and failOnce(), which change the containers read
        // here.
        std::lock_guard lock(mutex);
        const QString section = request.queryValue(QStringLiteral("section"));
        const QString page = request.queryValue(QStringLiteral("page"));
        // The key joins section and page, for example "invoices:2" for the second page of
        // invoices. Tests use the same form in setAnswer(), failOnce() and historyAsked().
        const QByteArray key = (section + QLatin1Char(':') + page).toUtf8();
        // A planned failure wins over a set answer and is used up at once: the first request for
        // the key gets the 500, and a retry falls through to the normal answer below.
        if (failing.contains(key)) {
            failing.remove(key);
            return FakeResponse::json(500, R"({"message":"Historique indisponible."})");
        }
        if (answers.contains(key))
            return FakeResponse::json(200, answers.value(key));
        // The default row tells which request produced it: "activity:1" gives id 1 and title
        // "activity:1". The page is written as a bare number, so a request without one would get
        // invalid JSON.
        return FakeResponse::json(200, QByteArray(R"({"data":[{"id":)") + page.toUtf8() + R"(,"title":")" + key + R"("}]})");
    }

    // Registers the workspace answer, builds a new stack and returns once the first load has
    // succeeded. It may be called several times in one test; the earlier stack is then destroyed,
    // so a reference returned before must not be used again. A load meant to fail can't go through
    // here, since the wait also needs workspace() to be set.
    ClientWorkspace& open(const char* workspace = kWorkspace, int width = 1000)
    {
        backend.on("GET", "/g/clients/5/workspace", 200, workspaceAnswer(workspace));
        stack = std::make_unique<TiskrelPageStack>();
        ws = new ClientWorkspace(5, [this](qint64 id) { openedClients.append(id); });
        stack->push(ws);
        stack->resize(width, 800);
        stack->show();
        // EXPECT is used because ASSERT macros return without a value and so don't compile in a
        // function that returns a reference.
        EXPECT_TRUE(kit::waitUntil([&] { return !ws->isBusy() && ws->workspace(); }));
        kit::settle();
        return *ws;
    }
    // Waits for the busy state to end and asks nothing about success, so it also serves after a
    // failed load. It must come after the call or click that starts the load, or it finds the page
    // idle and goes on too early.
    void waitIdle()
    {
        EXPECT_TRUE(kit::waitUntil([&] { return !ws->isBusy(); }));
        kit::settle();
    }
    // Searches from the top-level window, so dialogs opened over the page are found too. Tests
    // read a null result as "not shown", and for that reason use it bare inside EXPECT_FALSE.
    template <typename T = QWidget>
    T* find(const char* key) const
    {
        return kit::byKey<T>(stack->window(), QLatin1String(key), true);
    }
    // Gives the section and page of one history request as "section:page". A negative index counts
    // from the end: with three requests, -1 becomes 2, the latest. An index out of range gives an
    // empty string, so the comparison fails instead of reading past the list.
    QString historyAsked(int index) const
    {
        const QList<RecordedRequest> sent = backend.requests("GET", "/g/clients/5/history");
        if (index < 0)
            index += int(sent.size());
        if (index < 0 || index >= sent.size())
            return {};
        return sent[index].queryValue(QStringLiteral("section")) + QLatin1Char(':') + sent[index].queryValue(QStringLiteral("page"));
    }
    // Without a snack bar the text is empty, so this can be polled in waitUntil() before the
    // message has appeared.
    QString snackText() const
    {
        auto* bar = stack->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
    // Null while no form is open; tests poll it both for the form to appear and for it to go away.
    WorkspaceFormDialog* form() const { return stack->window()->findChild<WorkspaceFormDialog*>(); }
    // findChildren() also returns hidden widgets, so entries of a dialog no longer on screen are
    // filtered out here. The order of the search result is kept, and tests rely on it when they
    // pick an entry by index.
    QList<QPushButton*> choiceEntries() const
    {
        QList<QPushButton*> shown;
        for (QPushButton* entry : stack->window()->findChildren<QPushButton*>(QStringLiteral("workspace-choice-entry")))
            if (entry->isVisible())
                shown << entry;
        return shown;
    }
    // Reads the key stored in each action's data and not its label, so the French wording can
    // change without touching the menu test. A missing button and a button without a menu both
    // give an empty list.
    QStringList menuEntries() const
    {
        QStringList keys;
        auto* button = find<QPushButton>("client-workspace-actions");
        if (button && button->menu())
            for (QAction* entry : button->menu()->actions())
                keys << entry->data().toString();
        return keys;
    }
    // Sets the body for one "section:page" key and replaces an earlier one. It affects later
    // requests; rows already loaded stay as they are.
    void setAnswer(const QByteArray& key, const QByteArray& body)
    {
        std::lock_guard lock(mutex);
        answers.insert(key, body);
    }
    // The keys form a set, so two calls before the request still produce a single failure.
    void failOnce(const QByteArray& key)
    {
        std::lock_guard lock(mutex);
        failing.insert(key);
    }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    // Holds the files that tests write and goes away with the fixture.
    QTemporaryDir dir;
    QStringList suggestedNames;
    std::unique_ptr<TiskrelPageStack> stack;
    // Page of the latest open(), or the one a test built by hand. It is replaced together with the
    // stack that shows it.
    ClientWorkspace* ws = nullptr;
    // Filled by the registered factories in opening order. Tests that open several pages clear it
    // before each one, so that index 0 is the page just opened.
    QList<OpenedPage> opened;
    // Ids handed to the callback given to the workspace, the way it asks for another client to be
    // shown.
    QList<qint64> openedClients;
    // Guards answers and failing; the other members are used without it.
    std::mutex mutex;
    QMap<QByteArray, QByteArray> answers;
    QSet<QByteArray> failing;
};

} // namespace

// ---- loading

TEST_F(WorkspaceTest, FirstSectionIsTakenAndASwitchReloadsFromPageOne)
{
    ClientWorkspace& w = open();
    EXPECT_EQ(w.section(), "invoices");
    EXPECT_EQ(historyAsked(0), "invoices:1");
    ASSERT_EQ(w.rows().size(), 1);
    kit::click(find("client-workspace-section-activity"));
    waitIdle();
    EXPECT_EQ(w.section(), "activity");
    EXPECT_EQ(historyAsked(-1), "activity:1");
    // One request comes from open() and one from the click: changing section reads the workspace
    // again as well as the history.
    EXPECT_EQ(backend.count("GET", "/g/clients/5/workspace"), 2);
    ASSERT_EQ(w.rows().size(), 1);
    EXPECT_EQ(json::text(w.rows()[0], "title"), "activity:1");
}

// The current section disappears from the workspace between two loads while the page counter
// stands at 2. Keeping either the section or the counter would ask for "activity" or for
// "quotes:2".
TEST_F(WorkspaceTest, AReloadWithoutTheCurrentSectionTakesTheFirstAndRestartsPaging)
{
    setAnswer("activity:1", R"({"data":[{"id":1}],"meta":{"current_page":1,"last_page":3}})");
    setAnswer("activity:2", R"({"data":[{"id":2}],"meta":{"current_page":2,"last_page":3}})");
    ClientWorkspace& w = open(R"({"sections":["activity"]})");
    // The argument true asks for the next page, so the counter moves from 1 to 2 within the same
    // section.
    w.load(true);
    waitIdle();
    EXPECT_EQ(w.currentPage(), 2);
    backend.on("GET", "/g/clients/5/workspace", 200, workspaceAnswer(R"({"sections":["quotes","orders"]})"));
    w.load();
    waitIdle();
    EXPECT_EQ(w.section(), "quotes");
    EXPECT_EQ(historyAsked(-1), "quotes:1");
    EXPECT_EQ(w.currentPage(), 1);
    // The first section had announced three pages. The answer for "quotes:1" has no "meta", so the
    // last page goes back to 1 and doesn't keep the old 3.
    EXPECT_EQ(w.lastPage(), 1);
    // A single row shows that the two rows of the old section were replaced and not added to.
    ASSERT_EQ(w.rows().size(), 1);
}

// The default history answer carries no "meta", which counts as page 1 of 1, so there is nothing
// further to offer.
TEST_F(WorkspaceTest, NoMetaGivesOnePageAndNoLoadMore)
{
    ClientWorkspace& w = open();
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_EQ(w.lastPage(), 1);
    EXPECT_FALSE(find("client-workspace-more"));
}

TEST_F(WorkspaceTest, AFailedNextPageIsAskedAgainByRetryAndAppended)
{
    setAnswer("invoices:1", R"({"data":[{"id":1,"document_number":"F-1"}],"meta":{"current_page":1,"last_page":2}})");
    // The second entry is a plain string and not an object. It is dropped from the rows, so the
    // total below is 1 + 1 = 2 and not 3.
    setAnswer("invoices:2", R"({"data":[{"id":2,"document_number":"F-2"},"pas une ligne"],"meta":{"current_page":2,"last_page":2}})");
    failOnce("invoices:2");
    ClientWorkspace& w = open();
    kit::click(find("client-workspace-more"));
    waitIdle();
    ASSERT_TRUE(w.error());
    EXPECT_EQ(*w.error(), "Historique indisponible.");
    EXPECT_EQ(find<QLabel>("client-workspace-error-title")->text(), "Impossible de charger factures.");
    EXPECT_EQ(w.rows().size(), 1); // the rows held stay under the message
    // While the error is shown, retry takes the place of the button for more rows.
    EXPECT_FALSE(find("client-workspace-more"));
    kit::click(find("client-workspace-retry"));
    waitIdle();
    // Retry repeats the request that failed, page 2, and doesn't start over at page 1, which would
    // lose or double the row already held.
    EXPECT_EQ(historyAsked(-1), "invoices:2");
    EXPECT_FALSE(w.error());
    ASSERT_EQ(w.rows().size(), 2);
    EXPECT_EQ(json::text(w.rows()[1], "document_number"), "F-2");
    // Neither the next page nor its retry reads the workspace again; the one request comes from
    // open().
    EXPECT_EQ(backend.count("GET", "/g/clients/5/workspace"), 1);
}

// With an empty section list there is nothing to ask the history for, so no history request may be
// sent. The empty "statistics" object also hides the figures instead of showing a panel of missing
// values.
TEST_F(WorkspaceTest, NoSectionShowsNoHistoryAndNoNavigation)
{
    ClientWorkspace& w = open(R"({"sections":[],"statistics":{}})");
    EXPECT_EQ(w.section(), "");
    EXPECT_EQ(find<QLabel>("client-workspace-empty-text")->text(), "Aucun historique accessible.");
    EXPECT_FALSE(find("client-workspace-navigation"));
    EXPECT_FALSE(find("client-workspace-figures"));
    EXPECT_EQ(backend.count("GET", "/g/clients/5/history"), 0);
}

// "rappels" has no French label in the workspace. The key then stands in for the label on the
// button and in the empty text, while the error title uses the general word for history.
TEST_F(WorkspaceTest, AnUnlabelledSectionShowsItsKeyAndTheHistoryErrorTitle)
{
    failOnce("rappels:1");
    ClientWorkspace& w = open(R"({"sections":["rappels"]})");
    EXPECT_EQ(find<QLabel>("client-workspace-error-title")->text(), "Impossible de charger l’historique.");
    // The failure was used up by the first load, so this retry succeeds with the default row. The
    // empty answer is set afterwards and needs another load to show.
    kit::click(find("client-workspace-retry"));
    waitIdle();
    setAnswer("rappels:1", R"({"data":[]})");
    w.load();
    waitIdle();
    EXPECT_EQ(find<QLabel>("client-workspace-empty-text")->text(), "Aucun élément dans « rappels ».");
    EXPECT_EQ(find<QPushButton>("client-workspace-section-rappels")->text(), "rappels");
}

// The page is built by hand because open() registers a successful workspace answer and waits for
// the workspace, which doesn't exist after a 403. The title names the client file, as no section
// is known yet, and the text is the server's own message.
TEST_F(WorkspaceTest, AFailedFirstLoadNamesTheClientFile)
{
    backend.on("GET", "/g/clients/5/workspace", 403, R"({"message":"Accès refusé."})");
    stack = std::make_unique<TiskrelPageStack>();
    ws = new ClientWorkspace(5, {});
    stack->push(ws);
    stack->show();
    waitIdle();
    EXPECT_EQ(find<QLabel>("client-workspace-error-title")->text(), "Impossible de charger le dossier client.");
    EXPECT_EQ(find<QLabel>("client-workspace-error-text")->text(), "Accès refusé.");
}

TEST_F(WorkspaceTest, ALoadStartedWhileBusySendsNothing)
{
    ClientWorkspace& w = open();
    // The load is held at the fake while the busy workspace is looked at.
    HeldAnswers slow;
    backend.on("GET", "/g/clients/5/workspace", slow.hold(FakeResponse::json(200, workspaceAnswer(kWorkspace))));
    // Drops the requests made by open(), so the counts at the end concern the held load alone.
    backend.clearRequests();
    w.load();
    // The busy state is set before load() returns. This is what lets the calls that follow be
    // refused without waiting for the network.
    ASSERT_TRUE(w.isBusy());
    // A reload, a next page and a change of section are each ignored while busy. They are not
    // queued either: after the release there is one workspace request, one history request and
    // still the section "invoices".
    w.load();
    w.load(true);
    w._selectSection(QStringLiteral("payments"));
    kit::settle();
    EXPECT_FALSE(find<QWidget>("client-workspace-refresh")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("client-workspace-vies")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("client-workspace-section-activity")->isEnabled());
    EXPECT_TRUE(find("client-workspace-progress"));
    slow.release();
    waitIdle();
    EXPECT_EQ(backend.count("GET", "/g/clients/5/workspace"), 1);
    EXPECT_EQ(backend.count("GET", "/g/clients/5/history"), 1);
    EXPECT_EQ(w.section(), "invoices");
}

// ---- rows

TEST_F(WorkspaceTest, WhichRowsOpenAndWhatTheyOpen)
{
    struct Case {
        const char* section;
        const char* row;
        bool canOpen;
        const char* pageClass; // "" when nothing opens
        const char* variant;
        const char* id;
    };
    // A known document type decides the page whatever the section, so an invoice listed under
    // payments opens as an invoice. A row without a type opens as a payment under "payments" and
    // not under "invoices". A survey opens by its nested id, 90 and not the row's 8, and doesn't
    // open when that id is absent.
    const Case cases[] = {
        {"payments", R"({"id":41,"bank_reference":"VIR-41"})", true, "PaymentDetailPage", "", "41"},
        {"invoices", R"({"id":41,"bank_reference":"VIR-41"})", false, "", "", ""},
        {"invoices", R"({"id":3,"document_type":"invoice"})", true, "CommercialDetailPage", "invoices", "3"},
        {"invoices", R"({"id":4,"document_type":"quote"})", true, "CommercialDetailPage", "quotes", "4"},
        {"invoices", R"({"id":5,"document_type":"credit_note"})", true, "GestionDocumentDetailPage", "credit-notes", "5"},
        {"invoices", R"({"id":6,"document_type":"order"})", true, "GestionDocumentDetailPage", "orders", "6"},
        {"invoices", R"({"id":7,"document_type":"delivery_note"})", true, "GestionDocumentDetailPage", "delivery-notes", "7"},
        {"invoices", R"({"id":8,"document_type":"survey","survey":{"id":90}})", true, "ReleveDetailPage", "", "90"},
        {"invoices", R"({"id":8,"document_type":"survey","survey":{}})", false, "", "", ""},
        {"invoices", R"({"id":8,"document_type":"survey"})", false, "", "", ""},
        {"payments", R"({"id":9,"document_type":"invoice"})", true, "CommercialDetailPage", "invoices", "9"},
    };
    ClientWorkspace& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.row);
        // The same row can open in one section and not in another, so the section must be in place
        // before _canOpen() and open() are asked.
        w._selectSection(QString::fromLatin1(c.section));
        waitIdle();
        const Json row = Json::parse(c.row);
        EXPECT_EQ(w._canOpen(row), c.canOpen);
        opened.clear();
        w.open(row);
        // Tests the first character: an empty string starts with its terminator, which marks a
        // case where nothing opens.
        if (!*c.pageClass) {
            EXPECT_TRUE(opened.isEmpty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].pageClass, QLatin1String(c.pageClass));
        EXPECT_EQ(opened[0].args.value(PageArg::variant).toString(), QLatin1String(c.variant));
        EXPECT_EQ(opened[0].args.value(PageArg::id).toString(), QLatin1String(c.id));
        // Takes the dummy page off again, so that the next case starts with the workspace on top.
        stack->pop();
        kit::settle();
    }
}

// The first row has a known type, so it opens and shows a chevron. The second has the unknown type
// "autre" and an unknown status, which is shown as it was received, and it gets no chevron.
TEST_F(WorkspaceTest, ARowShowsItsFactsAndAChevronOnlyWhenItOpens)
{
    setAnswer("invoices:1", R"({"data":[
      {"id":3,"document_number":"F-2026-0003","document_type":"invoice","status":"paid","total_minor":12100,"document_date":"2026-03-05"},
      {"id":4,"title":"Note interne","status":"mystere","document_type":"autre"}]})");
    open();
    const QList<QWidget*> rows = stack->findChildren<QWidget*>(QStringLiteral("client-workspace-row"));
    ASSERT_EQ(rows.size(), 2);
    const QStringList first = kit::visibleTexts(rows[0]);
    EXPECT_TRUE(first.contains("F-2026-0003"));
    EXPECT_TRUE(first.contains("Facture"));
    EXPECT_TRUE(first.contains("05/03/2026"));
    // Amounts arrive in hundredths: 12100 is 121,00. A no-break space stands before the euro sign,
    // so a plain space in the expected text would not match.
    EXPECT_TRUE(first.contains("121,00\u00a0€"));
    EXPECT_TRUE(kit::byKey<QWidget>(rows[0], QStringLiteral("client-workspace-row-chevron")));
    EXPECT_TRUE(kit::visibleTexts(rows[1]).contains("mystere"));
    EXPECT_FALSE(kit::byKey<QWidget>(rows[1], QStringLiteral("client-workspace-row-chevron")));
    kit::click(rows[0]);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].args.value(PageArg::id).toString(), "3");
}

// Known statuses are translated, and an unknown one such as "mystere" is shown unchanged.
TEST_F(WorkspaceTest, ARowShowsItsStatusInWords)
{
    const struct {
        const char* status;
        const char* word;
    } cases[] = {
        {"paid", "Payé"},       {"draft", "Brouillon"}, {"sent", "Envoyé"},   {"to_validate", "À valider"},
        {"rejected", "Refusé"}, {"expired", "Expiré"},  {"accepted", "Accepté"}, {"mystere", "mystere"},
    };
    Json rows = Json::array();
    int id = 1;
    for (const auto& c : cases) {
        Json row = Json::object();
        row["id"] = id++;
        // The id has already been increased on the line before, so the row with id 1 gets the
        // number "D-2". The numbers just have to be present; the check below goes by position.
        row["document_number"] = "D-" + std::to_string(id);
        row["document_type"] = "quote";
        row["status"] = c.status;
        rows.push_back(row);
    }
    Json answer = Json::object();
    answer["data"] = rows;
    setAnswer("invoices:1", QByteArray::fromStdString(answer.dump()));
    open();
    const QList<QWidget*> shown = stack->findChildren<QWidget*>(QStringLiteral("client-workspace-row"));
    // The sizes must agree before the loop, because row i is compared with cases[i]. This also
    // relies on the rows being shown in the order of the answer.
    ASSERT_EQ(shown.size(), int(std::size(cases)));
    for (int i = 0; i < shown.size(); ++i) {
        auto* status = kit::byKey<QLabel>(shown[i], QStringLiteral("client-workspace-row-status"));
        ASSERT_NE(status, nullptr) << cases[i].status;
        EXPECT_EQ(status->text(), QString::fromUtf8(cases[i].word)) << cases[i].status;
    }
}

TEST_F(WorkspaceTest, EventDates)
{
    // The text is made from a local time and carries no offset, so the expected 09:07 holds in
    // whatever time zone the test runs.
    const QString local = QDateTime(QDate(2025, 3, 5), QTime(9, 7)).toString(Qt::ISODate);
    EXPECT_EQ(ClientWorkspace::_eventDate(json::str(local)), "05/03/2025 à 09:07");
    EXPECT_EQ(ClientWorkspace::_eventDate("pas une date"), "Date indisponible");
    // A null value gives the same wording as unreadable text, so a row with a missing date can
    // still be drawn.
    EXPECT_EQ(ClientWorkspace::_eventDate(Json()), "Date indisponible");
}

// An event is named by its description, then by its event_type, and by the word "Action" when it
// has neither. The last entry is a string and not an object, and must not stop the others from
// being shown.
TEST_F(WorkspaceTest, ActivityRowsListTheirEvents)
{
    setAnswer("activity:1", R"({"data":[{"id":1,"title":"Relance","events":[
      {"description":"Facture envoyée","occurred_at":"pas une date"},{"event_type":"call"},{}, "x"]}]})");
    ClientWorkspace& w = open(R"({"sections":["activity"]})");
    ASSERT_EQ(w.rows().size(), 1);
    const QStringList texts = kit::visibleTexts(stack.get());
    EXPECT_TRUE(texts.contains("Facture envoyée"));
    EXPECT_TRUE(texts.contains("Date indisponible"));
    EXPECT_TRUE(texts.contains("call"));
    EXPECT_TRUE(texts.contains("Action"));
}

// ---- figures and header

TEST_F(WorkspaceTest, FiguresShowUnavailableForWhatIsMissing)
{
    open(R"({"sections":["invoices"],"statistics":{"invoiced_minor":123456}})");
    const QStringList values = [&] {
        QStringList shown;
        for (QLabel* value : find("client-workspace-figures")->findChildren<QLabel*>(QStringLiteral("client-workspace-figure-value")))
            shown << value->text();
        return shown;
    }();
    // 123456 hundredths become 1 234,56 with a narrow no-break space between the thousands and a
    // no-break space before the euro sign. The three absent figures say so in words instead of
    // showing zero.
    EXPECT_EQ(values, QStringList({"1\u202f234,56\u00a0€", "Indisponible", "Indisponible", "Indisponible"}));
    // This workspace has no VAT number and no rights, so neither the VIES button nor the actions
    // menu appears.
    EXPECT_FALSE(find("client-workspace-vies"));
    EXPECT_FALSE(find("client-workspace-actions"));
}

// The right to manage brings the menu, and the gift card entry needs its own right on top. In the
// last case "true" is a string and doesn't count as the right, so the gift card right alone gives
// no menu. The VIES button depends on the VAT number and not on these rights.
TEST_F(WorkspaceTest, TheMenuFollowsTheRights)
{
    struct Case {
        const char* workspace;
        QStringList entries;
        bool menu;
    };
    const Case cases[] = {
        {R"({"sections":["invoices"],"can_manage":true,"can_create_gift_card":true})", {"merge", "invite", "supplier", "voucher", "gift_card"}, true},
        {R"({"sections":["invoices"],"can_manage":true})", {"merge", "invite", "supplier", "voucher"}, true},
        {R"({"sections":["invoices"],"can_manage":"true","can_create_gift_card":true,"client":{"vat_number":" BE1 "}})", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workspace);
        ClientWorkspace& w = open(c.workspace);
        EXPECT_EQ(bool(find("client-workspace-actions")), c.menu);
        EXPECT_EQ(menuEntries(), c.entries);
        if (!c.menu) {
            EXPECT_TRUE(find("client-workspace-vies"));
            // The spaces around " BE1 " are removed.
            EXPECT_EQ(w.vatNumber(), "BE1");
        }
    }
}

TEST_F(WorkspaceTest, ViesAndSupplierTellTheirAnswer)
{
    // One answer for each press, in order: a status to show, a success without a status, and a
    // failure whose message comes from the server.
    backend.onSequence("POST", "/g/clients/5/vies",
                       {FakeResponse::json(200, R"({"data":{"status":"valid"}})"), FakeResponse::json(200, R"({"data":{}})"),
                        FakeResponse::json(502, R"({"message":"VIES ne répond pas."})")});
    backend.on("POST", "/g/clients/5/supplier", 200, R"({"data":{}})");
    ClientWorkspace& w = open();
    for (const char* expected : {"VIES : valid", "VIES : indisponible", "VIES ne répond pas."}) {
        kit::click(find("client-workspace-vies"));
        // The wait is for the exact text because the message of the previous press may still be on
        // screen when this one is made.
        EXPECT_TRUE(kit::waitUntil([&] { return snackText() == QString::fromUtf8(expected); })) << expected << " / " << snackText().toStdString();
    }
    w.action(QStringLiteral("supplier"));
    EXPECT_TRUE(kit::waitUntil([&] { return snackText() == "Fournisseur créé dans Produits."; }));
}

// The supplier is made by the kit's press: a second ask meanwhile sends
// nothing, and one whose answer never came is never asked again here (no
// key finds the supplier made meanwhile).
TEST_F(WorkspaceTest, ASupplierWithoutAnswerIsNotAskedAgain)
{
    using namespace std::chrono_literals;
    // Keeps the message on screen for a minute, so that it can't vanish before it is read below.
    ScopedTunable snackStays(kSnackBarDuration, 60s);
    // Shortens the wait for response headers to one second. The held request then runs out of time
    // quickly and ends with its outcome unknown.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    HeldAnswers held;
    backend.on("POST", "/g/clients/5/supplier", held.hold(FakeResponse::json(200, R"({"data":{}})")));
    ClientWorkspace& w = open();
    const kit_writes::Watch watch;
    w.action(QStringLiteral("supplier"));
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    // Asked while the first request is still held, so it must not reach the backend.
    w.action(QStringLiteral("supplier"));
    ASSERT_TRUE(kit::waitUntil([&] { return !isPressRunning(&w, QStringLiteral("client-workspace-supplier")); }));
    EXPECT_EQ(snackText(), outcomeUnknownMessage());
    // The press has ended by now, so this ask is refused because the outcome is unknown and no
    // longer because a request is running. The count of arrivals stays at 1.
    w.action(QStringLiteral("supplier"));
    kit::settle();
    EXPECT_EQ(held.arrived(), 1);
    EXPECT_EQ(watch.outside(), QStringList());
    // The held request is let go and waited for, so that it is finished before the fixture is
    // taken down.
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
}

// ---- navigation

TEST_F(WorkspaceTest, ButtonsFrom700PixelsElseTheDropDown)
{
    // The limit itself belongs to the wide form: 700 gives buttons, 699 the drop-down.
    EXPECT_TRUE(ClientWorkspace::navigationWide(700));
    EXPECT_FALSE(ClientWorkspace::navigationWide(699));
    ClientWorkspace& w = open();
    for (const int target : {700, 699, 700}) {
        // The navigation need not be as wide as the stack, so the stack is resized by the missing
        // difference. If the navigation measured 960 in a stack of 1000, a target of 700 would
        // give 1000 + 700 - 960 = 740.
        stack->resize(stack->width() + target - w.navigationWidth(), 800);
        kit::settle();
        ASSERT_EQ(w.navigationWidth(), target);
        auto* button = find<QPushButton>("client-workspace-section-invoices");
        auto* select = find<QComboBox>("client-workspace-section-select");
        EXPECT_EQ(bool(button), target == 700);
        EXPECT_EQ(bool(select), target == 699);
        if (button) {
            EXPECT_TRUE(button->isChecked());
            // Buttons must measure at least 44 by 44 pixels, whatever the length of their label.
            EXPECT_GE(button->height(), 44);
            EXPECT_GE(button->width(), 44);
        }
        if (select) {
            EXPECT_EQ(select->currentText(), "Factures");
            EXPECT_EQ(select->count(), 4);
        }
    }
    // The loop ended at exactly 700, so one pixel less brings the drop-down back.
    stack->resize(stack->width() - 1, 800);
    kit::settle();
    auto* select = find<QComboBox>("client-workspace-section-select");
    ASSERT_TRUE(select);
    select->setCurrentIndex(3);
    // Qt sends activated() for a choice made by the user and not for setCurrentIndex(), so the
    // signal is sent by hand. Index 3 is "payments" in the default section list.
    emit select->activated(3);
    waitIdle();
    EXPECT_EQ(w.section(), "payments");
}

// ---- attachments

namespace {

// A one-page A4 PDF written by an independent tool (qpdf, from its JSON form).
QByteArray workspaceToolPdf(const QTemporaryDir& dir)
{
    const QString description = dir.filePath(QStringLiteral("page.json"));
    const QString path = dir.filePath(QStringLiteral("made.pdf"));
    QFile json(description);
    EXPECT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"qpdf": [{"jsonversion": 2, "pdfversion": "1.4", "pushedinheritedpageresources": false,
                    "calledgetallpages": false, "maxobjectid": 3},
        {"obj:1 0 R": {"value": {"/Type": "/Catalog", "/Pages": "2 0 R"}},
         "obj:2 0 R": {"value": {"/Type": "/Pages", "/Kids": ["3 0 R"], "/Count": 1}},
         "obj:3 0 R": {"value": {"/Type": "/Page", "/Parent": "2 0 R", "/MediaBox": [0, 0, 595, 842]}},
         "trailer": {"value": {"/Root": "1 0 R", "/Size": 4}}}]})");
    // Closing writes out what is still buffered; qpdf reads the file from disk in the next step.
    json.close();
    EXPECT_EQ(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--json-input"), description, path}), 0);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Builds an answer with a free content type, for attachments whose body is not JSON.
FakeResponse workspaceBytes(QByteArray bytes, QByteArray type)
{
    FakeResponse response;
    response.body = std::move(bytes);
    response.contentType = std::move(type);
    return response;
}

} // namespace

TEST_F(WorkspaceTest, AnUpperCasePdfNameOpensTheViewerOnOneEncodedSegment)
{
    const QByteArray pdf = workspaceToolPdf(dir);
    // The type sent is a general one on purpose: the viewer must be chosen from the name
    // "CONTRAT.PDF", whatever its letter case.
    backend.on("GET", "/g/quotes/*", [pdf](const RecordedRequest&) { return workspaceBytes(pdf, "application/octet-stream"); });
    setAnswer("documents:1", R"({"data":[{"id":"q/7","title":"Devis signé","attachments":[{"id":"a/1","name":"CONTRAT.PDF"}]}]})");
    open(R"({"sections":["documents"]})");
    kit::click(find("client-workspace-attachment"));
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<PdfViewerPage*>(stack->top()); }));
    auto* viewer = qobject_cast<PdfViewerPage*>(stack->top());
    // Waits for the state to leave waiting and not for ready, so a failed load shows up as a clear
    // mismatch on the next line instead of a timeout.
    ASSERT_TRUE(kit::waitUntil([&] { return viewer->state() != PdfViewerPage::State::waiting; }));
    EXPECT_EQ(viewer->state(), PdfViewerPage::State::ready);
    EXPECT_EQ(viewer->bytes(), pdf);
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_FALSE(sent.isEmpty());
    // Both ids contain a slash, sent as %2F. Left as it is, "q/7" would become two path segments
    // and address something else.
    EXPECT_EQ(sent.last().target, "/g/quotes/q%2F7/attachments/a%2F1");
    EXPECT_EQ(sent.last().header(QStringLiteral("accept")), "application/pdf");
}

// The name has no extension, so here it is the declared type that picks the viewer. The body is
// then checked as well: HTML ends in the failed state with a message, although the request itself
// succeeded.
TEST_F(WorkspaceTest, AnAnswerThatIsNoPdfFailsInTheViewer)
{
    backend.on("GET", "/g/quotes/7/attachments/1", [](const RecordedRequest&) { return workspaceBytes("<html>", "text/html"); });
    setAnswer("documents:1", R"({"data":[{"id":7,"attachments":[{"id":1,"name":"facture","mime_type":"application/pdf"}]}]})");
    open(R"({"sections":["documents"]})");
    kit::click(find("client-workspace-attachment"));
    ASSERT_TRUE(kit::waitUntil([&] { return qobject_cast<PdfViewerPage*>(stack->top()); }));
    auto* viewer = qobject_cast<PdfViewerPage*>(stack->top());
    ASSERT_TRUE(kit::waitUntil([&] { return viewer->state() == PdfViewerPage::State::failed; }));
    EXPECT_TRUE(kit::byText(viewer, QStringLiteral("Le serveur n’a pas renvoyé un PDF valide.")));
}

// The attachment's name comes from the server and contains a path. The suggested name must keep
// the file's own name at its end and lose the separators and the "..", so that it can't point to
// another folder.
TEST_F(WorkspaceTest, AnotherFileGoesToTheSaveDialogUnderASafeName)
{
    backend.on("GET", "/g/quotes/7/attachments/2", [](const RecordedRequest&) { return workspaceBytes("bonjour", "text/plain"); });
    backend.on("GET", "/g/quotes/7/attachments/3", 404, R"({"message":"Pièce jointe introuvable."})");
    setAnswer("documents:1", R"({"data":[{"id":7,"attachments":[{"id":2,"name":"../../notes/lisez-moi.txt","mime_type":"text/plain"},
                                                                  {"id":3,"mime_type":"text/plain"}]}]})");
    open(R"({"sections":["documents"]})");
    const QList<QPushButton*> buttons = stack->findChildren<QPushButton*>(QStringLiteral("client-workspace-attachment"));
    ASSERT_EQ(buttons.size(), 2);
    // An attachment without a name gets this general label.
    EXPECT_EQ(buttons[1]->text(), "Document");
    kit::click(buttons[0]);
    ASSERT_TRUE(kit::waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("saved.bin"))); }));
    ASSERT_EQ(suggestedNames.size(), 1);
    EXPECT_FALSE(suggestedNames[0].contains(QLatin1Char('/')));
    EXPECT_FALSE(suggestedNames[0].contains(QLatin1String("..")));
    EXPECT_TRUE(suggestedNames[0].endsWith(QLatin1String("lisez-moi.txt")));
    QFile saved(dir.filePath(QStringLiteral("saved.bin")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "bonjour");
    kit::click(buttons[1]);
    EXPECT_TRUE(kit::waitUntil([&] { return snackText() == "Pièce jointe introuvable."; }));
    // The failed download ends in a message on the workspace itself; no viewer page is opened for
    // it.
    EXPECT_FALSE(qobject_cast<PdfViewerPage*>(stack->top()));
}

// ---- actions

TEST_F(WorkspaceTest, MergeNeverListsTheClientAndOpensTheTarget)
{
    // The results include client 5, the one being merged. The second id is a string, and the third
    // entry has a name but no display_name.
    backend.on("GET", "/g/clients/search", 200,
               R"({"data":[{"id":5,"display_name":"Dupont SA"},{"id":"8","display_name":"Dupont Group"},{"id":9,"name":"Dupont & Fils"}]})");
    backend.onSequence("POST", "/g/clients/5/merge",
                       {FakeResponse::json(409, R"({"message":"Fusion impossible pour le moment."})"), FakeResponse::json(200, R"({"data":{}})")});
    ClientWorkspace& w = open();
    w.action(QStringLiteral("merge"));
    ASSERT_TRUE(kit::waitUntil([&] { return form(); }));
    // Saving with the search field empty shows the field error and keeps the form open.
    kit::click(find("workspace-form-save"));
    EXPECT_EQ(find<QWidget>("workspace-form")->findChild<TiskrelDecoratedField*>()->errorText(), "Champ obligatoire.");
    kit::typeText(find("workspace-form-q"), QStringLiteral("Dupont"));
    kit::click(find("workspace-form-save"));
    // Three results leave two choices, since a client can't be merged into itself.
    ASSERT_TRUE(kit::waitUntil([&] { return choiceEntries().size() == 2; }));
    EXPECT_EQ(backend.requests("GET", "/g/clients/search").last().queryValue(QStringLiteral("q")), "Dupont");
    EXPECT_EQ(choiceEntries()[0]->text(), "Dupont Group");
    EXPECT_EQ(choiceEntries()[1]->text(), "Dupont & Fils");
    kit::click(choiceEntries()[0]);
    ASSERT_TRUE(kit::waitUntil([&] { return form() && form()->isVisible(); }));
    EXPECT_TRUE(kit::byText(stack->window(), QStringLiteral("Fusionner ce client vers Dupont Group ? Les contacts, adresses et documents seront "
                                                            "rattachés au client cible.")));
    // The first attempt gets the 409. The form stays open with the server's message and no client
    // is opened, so the same form can be saved again below.
    kit::click(find("workspace-form-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return form() && form()->error(); }));
    EXPECT_EQ(*form()->error(), "Fusion impossible pour le moment.");
    EXPECT_TRUE(openedClients.isEmpty());
    kit::click(find("workspace-form-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return !openedClients.isEmpty(); }));
    EXPECT_EQ(openedClients, QList<qint64>({8}));
    // The id goes back to the server as the string "8", as the search gave it, while the callback
    // receives the number 8.
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/clients/5/merge").last().body), Json::parse(R"({"target_client_id":"8"})"));
}

TEST_F(WorkspaceTest, InviteWithoutContactsSendsNothing)
{
    ClientWorkspace& w = open(R"({"sections":["invoices"],"can_manage":true,"client":{"contacts":[]}})");
    w.action(QStringLiteral("invite"));
    ASSERT_TRUE(kit::waitUntil([&] { return find("workspace-choice-empty"); }));
    EXPECT_EQ(find<QLabel>("workspace-choice-empty")->text(), "Ajoutez d’abord un contact.");
    // The empty choice is a dialog of its own and is closed before the requests are checked, so a
    // request sent on closing would be caught too.
    FocusRoute::of(find("workspace-choice-empty"))->close();
    kit::settle(5);
    for (const RecordedRequest& request : backend.requests())
        EXPECT_NE(request.method, "POST");
}

// The contact id "c/1" must stay a single path segment, c%2F1. The address is filled in from the
// contact and is sent in the body.
TEST_F(WorkspaceTest, InviteSendsTheAddressToTheContactsOwnSegment)
{
    backend.on("POST", "/g/clients/5/contacts/*", 200, R"({"data":{}})");
    ClientWorkspace& w = open();
    w.action(QStringLiteral("invite"));
    ASSERT_TRUE(kit::waitUntil([&] { return choiceEntries().size() == 1; }));
    EXPECT_EQ(choiceEntries()[0]->text(), "Sophie RENARD · sophie@example.test");
    kit::click(choiceEntries()[0]);
    ASSERT_TRUE(kit::waitUntil([&] { return find<QLineEdit>("workspace-form-email"); }));
    EXPECT_EQ(find<QLineEdit>("workspace-form-email")->text(), "sophie@example.test");
    kit::click(find("workspace-form-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return !form(); }));
    const RecordedRequest sent = backend.requests().last();
    EXPECT_EQ(sent.target, "/g/clients/5/contacts/c%2F1/portal-invitation");
    EXPECT_EQ(json::parse(sent.body), Json::parse(R"({"email":"sophie@example.test"})"));
}

TEST_F(WorkspaceTest, AGiftCardKeepsItsReferenceAcrossAttemptsAndOpensItsInvoice)
{
    backend.on("GET", "/g/clients/5/gift-card-shops", 200, R"({"data":[{"uuid":"s-1","name":"Boutique"},{"uuid":"s-2","name":"Web"}]})");
    // The first attempt is refused with a field error and the second succeeds, both from the same
    // open form.
    backend.onSequence("POST", "/g/clients/5/gift-cards",
                       {FakeResponse::json(422, R"({"errors":{"amount":["Montant trop élevé."]}})"),
                        FakeResponse::json(200, R"({"data":{"code":"GC-1","invoice_id":77}})")});
    ClientWorkspace& w = open();
    w.action(QStringLiteral("gift_card"));
    ASSERT_TRUE(kit::waitUntil([&] { return form(); }));
    auto* source = find<QComboBox>("workspace-form-integration_uuid");
    EXPECT_EQ(source->currentText(), "Boutique");
    EXPECT_EQ(find<QLineEdit>("workspace-form-valid_months")->text(), "12");
    // Words, exponents and units are no number for the kit's reader.
    for (const char* typo : {"abc", "2e1", "25 €"}) {
        find<QLineEdit>("workspace-form-amount")->setText(QString::fromUtf8(typo));
        kit::click(find("workspace-form-save"));
        kit::settle();
        // Unreadable amounts are stopped in the form, so none of the three texts reaches the
        // backend.
        EXPECT_EQ(backend.count("POST", "/g/clients/5/gift-cards"), 0) << typo;
        EXPECT_TRUE(kit::byText(stack->window(), QStringLiteral("Nombre invalide."))) << typo;
    }
    // A decimal comma is accepted and sent as the JSON number 25.5.
    find<QLineEdit>("workspace-form-amount")->setText(QStringLiteral("25,5"));
    kit::click(find("workspace-form-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return form() && form()->error(); }));
    EXPECT_EQ(*form()->error(), "Montant trop élevé.");
    kit::click(find("workspace-form-save"));
    ASSERT_TRUE(kit::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened[0].pageClass, "CommercialDetailPage");
    EXPECT_EQ(opened[0].args.value(PageArg::variant).toString(), "invoices");
    EXPECT_EQ(opened[0].args.value(PageArg::id).toString(), "77");

    const QList<RecordedRequest> sent = backend.requests("POST", "/g/clients/5/gift-cards");
    ASSERT_EQ(sent.size(), 2);
    const Json first = json::parse(sent[0].body);
    const Json second = json::parse(sent[1].body);
    // The whole bodies are equal, so the retry carries the reference of the first attempt. A
    // reference made anew at each save would fail here.
    EXPECT_EQ(first, second);
    // The reference differs from run to run, so the expected body borrows the one that was sent.
    // This line therefore checks the other fields; the form of the reference is checked next.
    EXPECT_EQ(first, Json::parse(QByteArray(R"({"integration_uuid":"s-1","amount":25.5,"description":"","valid_months":12,"reference":)") +
                                 "\"" + json::text(first, "reference").toUtf8() + "\"}"));
    // Python's uuid module reads the reference independently of Qt. A text that is no UUID raises
    // an error and leaves the output empty, so it fails the comparison with "4". The test needs
    // python3 on the path.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import sys, uuid; print(uuid.UUID(sys.argv[1]).version)"),
                                             json::text(first, "reference")});
    ASSERT_TRUE(python.waitForFinished());
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "4");
}

TEST_F(WorkspaceTest, AGiftCardWithoutInvoiceTellsItsCodeAndNoSourceEndsAtOnce)
{
    // The first ask finds no shop and ends with a message instead of a form that could not be
    // completed. The second finds one and goes on.
    backend.onSequence("GET", "/g/clients/5/gift-card-shops",
                       {FakeResponse::json(200, R"({"data":[]})"), FakeResponse::json(200, R"({"data":[{"uuid":"s-1","name":"Boutique"}]})")});
    // An empty invoice_id counts as no invoice: the code is told in a message and no page is
    // opened.
    backend.on("POST", "/g/clients/5/gift-cards", 200, R"({"data":{"code":"GC-2","invoice_id":""}})");
    ClientWorkspace& w = open();
    w.action(QStringLiteral("gift_card"));
    EXPECT_TRUE(kit::waitUntil([&] { return snackText() == "Aucune source d’émission disponible."; }));
    w.action(QStringLiteral("gift_card"));
    ASSERT_TRUE(kit::waitUntil([&] { return form(); }));
    find<QLineEdit>("workspace-form-amount")->setText(QStringLiteral("10"));
    kit::click(find("workspace-form-save"));
    EXPECT_TRUE(kit::waitUntil([&] { return snackText() == "Carte GC-2 créée."; }));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WorkspaceTest, APromoCodeTellsItsCode)
{
    backend.on("GET", "/g/clients/5/shops", 200, R"({"data":[{"uuid":"s-9","name":"Boutique"}]})");
    backend.on("POST", "/g/clients/5/voucher", 200, R"({"data":{"code":"PROMO-5"}})");
    ClientWorkspace& w = open();
    w.action(QStringLiteral("voucher"));
    ASSERT_TRUE(kit::waitUntil([&] { return form(); }));
    find<QLineEdit>("workspace-form-amount")->setText(QStringLiteral("15"));
    // Clearing the months sends null, not 0 and not an empty string, as the expected body below
    // shows.
    find<QLineEdit>("workspace-form-valid_months")->setText(QString());
    kit::click(find("workspace-form-save"));
    EXPECT_TRUE(kit::waitUntil([&] { return snackText() == "Code : PROMO-5"; }));
    EXPECT_EQ(json::parse(backend.requests("POST", "/g/clients/5/voucher").last().body),
              Json::parse(R"({"integration_uuid":"s-9","amount":15,"description":"","valid_months":null})"));
}

// ---- screenshots

TEST_F(WorkspaceTest, Screenshots)
{
    const QByteArray artifacts = qgetenv("TISKREL_ARTIFACTS");
    // The pictures go under the folder named by the environment variable, or else under the
    // system's temporary folder, and they stay there after the test.
    const QString folder = artifacts.isEmpty() ? QDir::tempPath() + QStringLiteral("/tiskrel-client-shots")
                                               : QString::fromLocal8Bit(artifacts) + QStringLiteral("/clients");
    QDir().mkpath(folder);
    setAnswer("invoices:1", R"({"data":[
      {"id":3,"document_number":"F-2026-0003","document_type":"invoice","status":"paid","total_minor":12100,"document_date":"2026-03-05"},
      {"id":4,"document_number":"F-2026-0004","document_type":"invoice","status":"sent","total_minor":48000,"document_date":"2026-03-09"},
      {"id":5,"document_number":"AV-2026-0001","document_type":"credit_note","status":"draft","total_minor":-2500,"document_date":"2026-03-10"}],
      "meta":{"current_page":1,"last_page":2}})");
    for (const bool dark : {false, true}) {
        // The theme is applied before the page is built, so the widgets are created under it. Two
        // themes and two widths give four pictures.
        TiskrelTheme::apply(dark);
        for (const int width : {1000, 560}) {
            open(kWorkspace, width);
            kit::settle(5);
            // The name follows the width asked for and not the layout actually shown: 1000 gives
            // "buttons", 560 gives "dropdown".
            const QString name = QStringLiteral("/workspace-%1-%2.png")
                                     .arg(width > 700 ? QStringLiteral("buttons") : QStringLiteral("dropdown"),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // Just the saving is checked; the pictures are not compared with anything.
            EXPECT_TRUE(stack->grab().save(folder + name));
        }
    }
    // The theme is set through a static call and not through the fixture, so it is put back to
    // light for the tests that run after this one.
    TiskrelTheme::apply(false);
}

// ---- the form and the record screen

namespace {

// A save that records its values at once and then stays running until the test sets release. The
// parameters are taken by value because a coroutine keeps its own copies of them, while a
// reference could outlive what it refers to.
QCoro::Task<void> workspaceHeldSave(std::shared_ptr<bool> release, std::shared_ptr<Json> seen, Json values)
{
    *seen = values;
    while (!*release)
        co_await delay(1ms);
}

// Runs the form and leaves its result where the test can see it. The pointers are shared because
// the coroutine may still be waiting when the caller has moved on. The result is written before
// done is set, so a test that sees done may read it.
QCoro::Task<void> workspaceRunForm(QWidget* context, WorkspaceFormLayout layout, WorkspaceFormSave save, std::shared_ptr<std::optional<Json>> out,
                                   std::shared_ptr<bool> done)
{
    WorkspaceFormWrite write{std::move(save), AfterUnknown::nothingToRead("a test write reads nothing back")};
    *out = co_await workspaceForm(context, std::move(layout), std::move(write));
    *done = true;
}

} // namespace

TEST_F(WorkspaceTest, TheFormBlocksLeavingWhileSavingAndDatesComeFromThePicker)
{
    auto host = std::make_unique<QWidget>();
    host->resize(900, 700);
    host->show();
    WorkspaceFormLayout layout;
    layout.title = QStringLiteral("Essai");
    layout.fields = {{QStringLiteral("due_date"), QStringLiteral("Échéance")}, {QStringLiteral("note"), QStringLiteral("Note")}};
    // The initial value carries a time of day. It shows the difference between an untouched date,
    // which is returned as it came, and a picked one, which is returned as a plain day.
    layout.initial["due_date"] = "2026-03-05T10:00:00";
    auto release = std::make_shared<bool>(false);
    auto seen = std::make_shared<Json>();
    // A plain lambda that passes its captures on by value. The coroutine holds its own copies and
    // doesn't depend on the lambda staying alive.
    WorkspaceFormSave save = [release, seen](Json values) { return workspaceHeldSave(release, seen, std::move(values)); };
    auto out = std::make_shared<std::optional<Json>>();
    auto done = std::make_shared<bool>(false);
    launch(host.get(), workspaceRunForm(host.get(), layout, save, out, done));
    WorkspaceFormDialog* dialog = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] { return (dialog = host->findChild<WorkspaceFormDialog*>()); }));
    kit::settle();
    auto* date = qobject_cast<QLineEdit*>(dialog->input(QStringLiteral("due_date")));
    ASSERT_TRUE(date);
    // The field can't be typed in, so the picker is the way to change the date and no unreadable
    // text can get in.
    EXPECT_TRUE(date->isReadOnly());
    // The day in French on screen; the form sends the server's ISO text.
    EXPECT_EQ(date->text(), "05/03/2026");
    // Nothing has been picked yet, so the original text comes back whole, with its time.
    EXPECT_EQ(dialog->_values()["due_date"], "2026-03-05T10:00:00");
    kit::click(date);
    // The kit's date picker.
    auto* calendar = qobject_cast<QCalendarWidget*>(kit::waitForControl(host.get(), QStringLiteral("date-pick-calendar")));
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 5));
    EXPECT_EQ(calendar->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2200, 1, 1));
    calendar->setSelectedDate(QDate(2026, 4, 30));
    kit::click(kit::waitForControl(host.get(), QStringLiteral("date-pick-confirm")));
    ASSERT_TRUE(kit::waitUntil([&] { return date->text() == u"30/04/2026"; }));

    FocusRoute* route = FocusRoute::of(dialog);
    // A click near the corner of the route, outside the dialog.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(2, 2));
    kit::settle();
    EXPECT_FALSE(route->isClosed()); // a tap outside does not close the form
    dialog->_save();
    ASSERT_TRUE(kit::waitUntil([&] { return dialog->isSaving(); }));
    // The save is held at this point. Escape must not close the form and cancel is disabled, since
    // leaving now would lose the outcome of a running write.
    QTest::keyClick(route, Qt::Key_Escape);
    kit::settle();
    EXPECT_FALSE(route->isClosed());
    EXPECT_FALSE(host->findChild<QPushButton*>(QStringLiteral("workspace-form-cancel"))->isEnabled());
    *release = true;
    ASSERT_TRUE(kit::waitUntil([&] { return *done; }));
    ASSERT_TRUE(out->has_value());
    // The picked day has lost the time that the initial value had, and the untouched note is sent
    // as an empty string and not left out.
    EXPECT_EQ(**out, Json::parse(R"({"due_date":"2026-04-30","note":""})"));
    EXPECT_EQ(*seen, **out);
}

TEST_F(WorkspaceTest, TheOpenClientCallbackReplacesTheRecordScreenInItsStack)
{
    // Replaces the configuration made by SetUp(), because the record screen also uses the clients
    // API. The two prefixes, /c and /g, keep the routes of the two services apart on one backend.
    AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
    backend.on("GET", "/c/clients/5", 200, R"({"data":{"id":5,"type":"entreprise","display_name":"Dupont SA"}})");
    backend.on("GET", "/c/clients/9", 200, R"({"data":{"id":9,"type":"entreprise","display_name":"Dupont Group"}})");
    backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
    stack = std::make_unique<TiskrelPageStack>();
    // A page below the record lets the count tell a replacement from a push: two pages remain
    // after a replacement, three would mean the old record was left underneath.
    stack->push(new QWidget);
    auto* record = new ClientDetailPage(5);
    stack->push(record);
    stack->resize(1100, 800);
    stack->show();
    ASSERT_TRUE(kit::waitUntil([&] { return record->client().has_value(); }));
    record->_select(ClientSection::commercial);
    // The workspace is not there until the commercial section has been selected.
    ASSERT_TRUE(kit::waitUntil([&] { return record->findChild<ClientWorkspace*>(); }));
    EXPECT_EQ(record->findChild<ClientWorkspace*>()->clientId(), 5);
    // Makes the callback and calls it directly with client 9, without going through a merge.
    clientRecordReplacer(record, ClientsService())(9);
    EXPECT_EQ(stack->count(), 2);
    auto* next = qobject_cast<ClientDetailPage*>(stack->top());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->clientId(), 9);
    // Lets the work started by the new record run before the stack is taken down.
    kit::settle(5);
}
